// Model 17's values at its samples on the 0.01 grid.
//
// Model 17 has a linear trend of which only the constant and five slopes
// are fixed; the other 119 slopes are free, like the 540 weights that are
// not fixed.  With the values at the samples y = step * n (n whole), the
// free weights w and free slopes b solve
//     R w + F b = y - (fixed part)     (544 values at the samples)
//     F' w      = -(fixed part)        (the weights orthogonal to the trend:
//                                       their sum and their 124 sums
//                                       against each input)
// with R the correlations among the samples and F the trend's basis: 669
// equations in 659 unknowns.  The system is consistent exactly when n meets
// ten linear conditions, N' rhs(n) = 0 with N the left null space of the
// system (one condition per fixed weight or trend coefficient).  So:
//   1. the shape: the weights the general fit gave, with the stated counts
//      of signs, each free weight and slope at least a few times what the
//      rounding of the values and the lattice's steps can move it by (a
//      step of one value moves the unknowns by a column of the system's
//      inverse; the near pairs of samples make some weights sensitive),
//      brought back onto the zero sums;
//   2. the values the shape gives are rounded to the grid, and weights
//      that lost their sign are pushed back by steps of their own value;
//   3. whole-step moves of the values whose steps have the most room meet
//      the ten conditions: lattice reduction of the embedding of the
//      conditions (scaled by one over their tolerance), at coarse
//      tolerances first; each candidate is improved by the short relations
//      of the reduced basis;
//   4. what is left of the conditions is spread over all 669 rows by the
//      least largest share of their tolerances (Lawson's reweighting);
//   5. the weights and slopes are solved in long double, rounded to
//      doubles, and corrected against the library's own arithmetic.
// Steps 2 to 4 are repeated (a bounded number of rounds) while a weight or
// slope is left without room.  Deterministic; safe to call from several
// threads.
#ifndef KRIGEVAL_DATAGEN_MODELS_10_18_M17_H
#define KRIGEVAL_DATAGEN_MODELS_10_18_M17_H

#include <string>
#include <vector>

#include "datagen.h"
#include "models_10_18_facts.h"
#include "models_10_18_trend.h"

namespace datagen::models_10_18 {

// Moves fm's free weights and the slopes not in `fixed_slope` (1-based
// input index) so that every value at a sample is on the grid; returns
// true when the grid, the orthogonality sums and the fixed values hold.
// Writes its report lines to fm.report.
bool grid_fit_17(const context &c, const sample_set &st, const model_facts &f, const std::vector<bool> &fixed_slope,
                 fitted_model &fm);

// The same fit for another model of set D with a linear trend, plain or on
// log scale (fm.uselog, fm.offset).  On log scale the value at sample i is
// exp(y_i) + offset with y_i the kriging sum, so the grid values n_i give the
// latent values log(step n_i - offset): the lattice works with their
// derivatives and cannot meet the conditions exactly; it brings them near,
// and Newton's method on the scales named in `newton` (models_10_18_trend.h)
// takes the rest, with the grid values held.
struct trend_grid_options {
    std::string label;                 // "model 14" ...
    std::vector<bool> fixed_slope;     // 1-based input - 1: slope not moved
    double cap_pos = 0, cap_neg = 0;   // the free weights' magnitudes stay below these
    double w_min = 0.01;               // with slope bands: and above this
    // Bands of the free slopes' magnitudes (per input; empty: at least 0.002).
    std::vector<double> slope_lo, slope_hi;
    std::vector<long double> lattice_tols = {1e-5L, 1e-9L, 1e-13L};
    std::vector<scale_band> newton;    // scales that move (log scale)
    scale_total newton_total;          // and what they add up to (empty: free)
    int newton_steps = 30;
};
bool grid_fit_trend(const context &c, const sample_set &st, const model_facts &f, const trend_grid_options &o,
                    fitted_model &fm);

}  // namespace datagen::models_10_18

#endif
