// The log-scale grid fits of models 51 and 53 over set H: the fit of
// models_39_55_more.h, with what these two models need on top.
//
// Model 51: its free weights carry stated sums of magnitudes by groups of
// samples.  The flattening of the values before the exponential keeps the
// sum of every group's weights of each sign (so the group sums, the signs'
// sums and the total stay as the shape has them), and the grid values are
// chosen in weight space with each group's sum of magnitudes as a
// condition and every weight kept in its sign and magnitude class.
//
// Both models take the grid values chosen in weight space, every weight
// in its box.  The stated values to the bit that the library's arithmetic
// cannot deliver (the last weight is stated, and the running sum before it
// and its term lie in binades coarser than the wanted double's) are
// reported and left out of the search of the last digits, which holds
// every value at a sample inside its grid window before any value to the
// bit.
//
// Further passes of the weight-space stage (off by default) start from the
// exact weights of the last pass, with the values free to move by a step or
// two: the lattice works on the delivered values linearised at its starting
// weights, and the error of that linearisation, carried through the inverse
// of the correlations, leaves the stated weights, the sum and the outputs at
// the designs off by amounts whose absorption moves the values off their
// grid.  On the sets tried the later passes did not lower that cost (the
// lattice met the conditions only with moves as large as the first pass's).
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_M5153_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_M5153_H

#include <map>
#include <string>
#include <vector>

#include "models_39_55_more.h"

namespace datagen::m3955 {

struct extras {
    // Groups of samples (per sample: 0, 1, ...; empty: none) and per group
    // the wanted sum of the magnitudes of its weights.
    std::vector<int> group;
    std::vector<double> group_sum;
    // The groups' sums as conditions of the weight-space stage, with the
    // signs of the weights it starts from (their boxes keep them).
    bool weight_rows_from_groups = false;
    // Weight space: the number of passes, the samples free after the
    // first, the window of their moves (steps), and the absorption cost (in
    // units of the grid tolerance) at which the passes stop.
    int passes = 1;
    int pass_free = 160;
    long long pass_window = 2;
    double pass_aim = 0.1;
    // In the passes after the first: a value move of this size counts like
    // a weight's whole margin (0: as in the first), so that the lattice
    // keeps to small moves around the exact weights.
    double pass_vmargin = 0;
    // The last digits: how many values at the samples inside their grid
    // window a value stated to the bit outweighs (the grid holds first).
    double bit_priority = 0.5;
    // ... and how much a value at a sample inside its window weighs: as
    // much as the sum of the weights, so that the first joint move of the
    // last digits does not trade windows for the sum.
    double window_priority = 1000;
    // Free weights of at least this magnitude are held, as rounded, in the
    // least-largest-error move, whose other weights take their rounding in.
    double hold_above = 10;
    // The least margin a weight is given in the weight-space lattice, as a
    // share of its box (weights that start at the edge of their box would
    // otherwise make the lattice's numbers too large for its fast
    // arithmetic).
    double margin_floor = 0;
    // The boxes of the weight-space stage where they differ from those of
    // the flattening (empty: the same): a little wider, so that weights the
    // flattening left at the edge of its box start inside.
    std::vector<double> ws_box_lo, ws_box_hi;
    // The conditions of the weight-space lattice as combinations whose
    // value moves are orthonormal (see whiten in the source).
    bool whiten_rows = false;
    // After the flattening, the sum and the stated outputs brought back by
    // the least change of the free weights.
    bool restore_outputs = false;
    int restore_rounds = 3;
    double sign_sum = 0;  // the weights of each sign add up to this in magnitude
    // The flattening into a band of its own per sample (values before the
    // exponential; lo == hi: held there) instead of the common one
    // (empty: the common one).
    std::vector<double> band_lo, band_hi;
    int band_iterations = 2000;
    double band_slack = 3e-4;  // how far beyond its band a value may be left
    // With the bands: the weights are first flattened with their signs
    // kept only (inside the extremes neg_floor and pos_cap), then dealt
    // into magnitude classes by rank (below_one of all weights below 1,
    // above_ten above 10) and flattened again inside their classes.
    double neg_floor = 0, pos_cap = 0;
    int below_one = 0, above_ten = 0;
};

// The free magnitudes of every group scaled by a factor of its own, each
// clipped to its box (lo, hi: signed), so that the group's magnitudes add up
// to its wanted sum; the report says what each group reached.
void scale_groups(std::vector<double> &w, const std::map<int, double> &fixed, const extras &x,
                  const std::vector<double> &lo, const std::vector<double> &hi, std::vector<std::string> &report);

std::vector<double> log_grid_weights_5153(const log_grid_request &q, const extras &x, std::vector<std::string> &report);

}  // namespace datagen::m3955

#endif
