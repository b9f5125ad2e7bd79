// Model 21 (set G): scales that let the bit-exact values come out, and
// weights whose values at every sample lie on the 0.01 grid.
//
// Order of the stages:
//   1. Grid values.  From weights of the stated shape, the integer values at
//      the samples are chosen in weight space (m1922::solve_grid): each weight
//      measured against its room in its magnitude class, the values against
//      their distance from the middle of the stated range, the stated sample
//      values held; the conditions on the weights (the stated weights, the
//      weight at the stated median, the values at the designs, the total and
//      the sum of the magnitudes) are met only roughly, to about 1e-4.  A free
//      value that the lattice takes outside the stated range (or onto one of
//      its ends, which belong to two held samples) becomes a condition at the
//      nearest value inside, and the conditions are taken again.
//   2. Scales.  With the grid values held, Newton's method on the free scales
//      (the reach of the scales over the design bounds kept, each scale in its
//      decade) takes the conditions the rest of the way.  The weights' facts
//      ask for counts (signs, magnitudes below the median and below 10, the
//      least and the sixth largest magnitude, a few below 0.0625 whose last
//      digits reach the finest bits of the exact total), not for classes:
//      where the lattice's weights miss a count, the weights nearest to the
//      edge in question become conditions too, taken just across it, and the
//      method is taken again while its own move breaks another count.
//   3. Reach.  The last two weights are stated, so the last two terms of
//      every value at the uniform designs are fixed by the scales alone, and
//      the running sum before them may lie in a binade whose spacing is two or
//      four units in the last place of the value: only every second or fourth
//      value can come out.  A free scale (15 digits, not on its floor, not
//      input 91) is moved by whole units of its last digit until every stated
//      value can come out, the values in other orders of the arithmetic (from
//      zero with the trend last, distance sums backwards, the samples in the
//      order of set D) tested the same way and preferred.  Such a move shifts
//      the values at the samples by some 1e-14 only.
//   4. The weights of the grid values with the final scales, what is left of
//      the conditions by the least change of the values; the stated counts of
//      weights with 14 and 13 digits among the smallest free weights (whose
//      shortening moves the values least); every value onto its grid value by
//      the least largest error (h_models::minimax_grid), the designs kept.
// The last digits (the values at the designs in every order and the
// weights' sums bit for bit) follow in the caller, every sample held within
// its grid window.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_M21_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_M21_H

#include <Eigen/Dense>

#include <map>
#include <string>
#include <vector>

#include "datagen.h"
#include "record.h"

namespace datagen::m21 {

// The value of one design, stated to the bit, in one order of the
// arithmetic.
struct tail_output {
    std::vector<double> x;   // the design
    double want;             // its stated value
    bool from_zero = false;  // the sum over the samples from zero, the trend added last
    bool backwards = false;  // each distance sum from input 124 down to 1
    bool optional = false;   // preferred, not required
};

// Whether want = fl(fl(P + t1) + t2) (then + trend, from zero) for some
// double P near the one the two terms leave.
bool tail_reach(double t1, double t2, double want, bool from_zero, double trend);

// Moves one of the movable scales by whole units of its last digit until
// every required output can come out with the last two (stated) weights;
// among those moves the first that also lets every optional one come out
// is taken, else the one that lets most of them.  Returns false (scales
// unchanged) when no move within the bounded search serves.  `theta` is
// changed in place; `used` holds every scale value already taken.
bool reach_scales(model_record rec, std::vector<double> &theta, const std::vector<int> &movable,
                  const std::vector<tail_output> &outs, double reach_cap, std::vector<std::string> &report);

struct grid_input {
    Eigen::MatrixXd R;                       // correlations among the samples
    double trend = 0;
    std::vector<double> shaped;              // weights of the stated shape
    std::map<int, double> fixed;             // stated weights and the one at the median (0-based)
    std::map<int, double> held;              // stated values at samples (0-based)
    double lo = 0, hi = 0;                   // the stated range of the values
    std::vector<std::vector<double>> design_x;
    std::vector<double> design_want;
    std::vector<Eigen::VectorXd> design_corr;
    double total = 0, abs_sum = 0;
    std::vector<std::pair<int, int>> digit_counts;  // shorter weights: digits, count
    double least = 0.0502172198006602;       // free magnitudes above this
    double cap = 68.9955077143589;           // and below this
    int positive = 217;                      // positive weights in all
    int below_median = 222;                  // magnitudes below the median 7.3435
    int below_ten = 265;                     // magnitudes below 10
};

// The weights (stated ones as stated), every value at the samples within
// a few 1e-12 of its grid value.  The lattice meets the conditions only
// roughly (each within `row_tol`); the scales `newton` (indices into
// rec.theta, free ones) then take up the rest with the grid values held
// (Newton's method, the reach of the scales over the design bounds kept),
// and `outs` are made reachable again by reach_scales over `movable`.
// `theta` receives the final scales.
struct scale_freedom {
    std::vector<int> newton, movable;
    std::vector<tail_output> outs;
    double reach_cap = 1.5354;
    double row_tol = 1e-4;
};
// `ok` tells whether the scales met the conditions and every count: when
// not, the caller fits without the grid.
std::vector<double> grid_fit(const model_record &rec, const grid_input &in, const scale_freedom &sf,
                             std::vector<double> &theta, bool &ok, std::vector<std::string> &report);

}  // namespace datagen::m21

#endif
