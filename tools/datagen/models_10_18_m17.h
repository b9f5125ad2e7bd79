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
//   1. the values the shaped weights give are rounded to the grid;
//   2. a short whole-step move of a subset of them meets the ten conditions
//      (lattice reduction of the embedding of the conditions, scaled by one
//      over their tolerance);
//   3. the weights and slopes are solved in long double, rounded to
//      doubles, and corrected against the library's own arithmetic until
//      every value lies on its grid value and every orthogonality sum is
//      zero to rounding.
// A good conditioning of R (the free scales well above the floor) keeps
// the changes of the weights and slopes small, so their signs and extremes
// stay those of the shape.  Deterministic; safe to call from several
// threads.
#ifndef KRIGEVAL_DATAGEN_MODELS_10_18_M17_H
#define KRIGEVAL_DATAGEN_MODELS_10_18_M17_H

#include <vector>

#include "datagen.h"
#include "models_10_18_facts.h"

namespace datagen::models_10_18 {

// Moves fm's free weights and the slopes not in `fixed_slope` (1-based
// input index) so that every value at a sample is on the grid; returns
// true when the grid, the orthogonality sums and the fixed values hold.
// Writes its report lines to fm.report.
bool grid_fit_17(const context &c, const sample_set &st, const model_facts &f, const std::vector<bool> &fixed_slope,
                 fitted_model &fm);

}  // namespace datagen::models_10_18

#endif
