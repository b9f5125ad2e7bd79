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
#include <string>
#include <vector>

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

}  // namespace datagen::m3955

#endif
