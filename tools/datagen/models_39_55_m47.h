// Model 47: a value stated to the bit in a second order of addition.
//
// The value at the centre design is stated twice: as the library forms it
// (the sample terms added from sample 1 up) and with the same terms added
// from the last sample down.  Both are the same exact sum rounded along
// different paths, so no change of the weights moves one without the
// other except through the roundings.  With every value in the library's
// order already to the bit, moves of the last digits of the weights that
// shift every stated value by less than the spacing of its running sum
// (short vectors of a lattice of their effects) are tried, each a new draw
// of the roundings, and kept while every value in the library's order and
// the running sum of the weights still come out and the value in the
// other order comes no farther from its own.
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_M47_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_M47_H

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "record.h"

namespace datagen::m3955 {

struct ordered_value {
    std::vector<double> corr;   // the correlation of the design with each sample
    bool descending = false;    // terms added from the last sample down
    double want = 0;            // the value before the exponential
    std::string what;
};

struct order_problem {
    double beta = 0;                       // the constant trend (every slope zero)
    std::vector<ordered_value> values;
    bool has_running = false;              // the running sum of the weights, bit for bit
    double running = 0;
    // Values that must stay inside windows (before the exponential, summed
    // as the library sums them): per window the correlations and the two
    // ends.
    std::vector<const std::vector<double> *> window_corr;
    std::vector<double> window_lo, window_hi;
    std::vector<int> adjustable;           // weights whose last digits may move
    long trials = 400000;                  // trial moves (a count, not a time)
    int rounds = 4;                        // lattices, each from the point reached
    std::uint64_t seed = 1;
};

// The value `v` forms with weights w, in its order.
double ordered_sum(const order_problem &q, const ordered_value &v, const std::vector<double> &w);

// Moves the weights (only where nothing stated is lost and the distance
// of the values in the other order falls) and returns how many values are
// still off (0: all hold); the report tells how far.
int order_bits(const order_problem &q, std::vector<double> &w, std::vector<std::string> &report);

// The values at the samples (before the exponential) taken into windows
// by whole moves of the last digits of the free weights: the moves that
// bring the values nearest to the windows' middles, each value measured in
// its window's half width, by nearest-plane rounding against a QR
// factorisation with column pivoting of the moves' effects (each GS
// direction then rounds off by at most half its length, a small part of a
// half width).  A few rounds, each from the values the library's
// arithmetic gives.  `corr` holds per sample its correlation with every
// sample; returns how many values lie outside their windows.
// Rows after the first `counted_rows` (-1: none) only steer the moves:
// values that must stay near where they are (narrow windows), not counted
// among those outside.
int onto_windows(const std::vector<std::vector<double>> &corr, double beta, const std::vector<double> &lo,
                 const std::vector<double> &hi, const std::vector<int> &movable, std::vector<double> &w,
                 std::vector<std::string> &report, int counted_rows = -1);

// The value at sample i in the library's order of addition.
double value_at(const std::vector<double> &corr, double beta, const std::vector<double> &w);

// The least change of the free weights (each inside its box) that brings
// every value before the exponential at a sample into [lo, hi] while the
// stated outputs (before the exponential), the sum of the weights and the
// sum of their magnitudes (signs held) stay where they should be: all
// linear in the weights (nearest_feasible.h).  Each row of `kept` (a . w)
// keeps its value as well.
std::vector<double> flat_samples_47(const model_record &rec, const std::map<int, double> &fixed, double lo, double hi,
                                    const std::vector<double> &box_lo, const std::vector<double> &box_hi,
                                    const std::vector<std::pair<std::vector<double>, double>> &outputs,
                                    const std::vector<std::vector<double>> &kept, std::vector<std::string> &report);

}  // namespace datagen::m3955

#endif
