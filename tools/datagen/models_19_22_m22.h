// Model 22's weights with the values at its samples of the stated shape:
// 318 samples above the limit and 196 below, seven near it, sample 313 just
// below it, the two blocks of samples (1-312 and 314-514) within their
// ranges, the extremes at samples 95 and 116; every value on its grid of
// five decimals, the named samples and the uniform designs to the bit; and
// the weights' own facts (signs, magnitude classes, exact sum, sum of
// magnitudes, running sum) kept throughout.
//
// Stages: the values' bounds and the weights' bands together (alternating
// projections, h_models::ranged_shape), then whole grid steps by the
// lattice (exact sum, sum of magnitudes, outputs at the designs), the
// last digits for the exact values, every sample onto its grid value by
// the least largest error, the last digits again with the grid held, and
// last the running sum by pairs of last digits.
//
// State: the shape stage meets the values' bounds to about 0.15 with every
// weight in its band and every row exact; the lattice then meets the grid
// to about 1e-8 with targets moved by 0.05 at most, but through the badly
// conditioned correlations those whole steps move single weights by up to
// 1e3, so signs and magnitude classes no longer hold.  The caller keeps
// this fit switched off until the grid values are chosen so that the
// weights stay in their bands.
//
// The least terms at the designs 0.5 and 1 cannot take their stated sizes
// (0.15 and 0.027): the stated weight of sample 151 with its correlation
// under the stated scales already gives 0.1177 and 0.00097 there.  Only
// the design 0 can be held (terms_held).
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_M22_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_M22_H

#include <map>
#include <string>
#include <vector>

#include "datagen.h"

namespace datagen::m22 {

struct weight_classes {
    std::map<int, double> pinned;  // stated weights (0-based)
    int positive = 242;            // positive weights in all
    int small = 78;                // magnitudes below 100
    double least = 0.512697720114327;
    double abs_sum = 533167.02;
    double total = -3.96e-11;
    double running = -2.773958840407431e-11;
};

// The weights, from `start` (weights of the stated shape whose values may
// be anywhere).
std::vector<double> fit(const context &c, const fitted_model &fm, const fact_file &ff, const weight_classes &wc,
                        const std::vector<double> &start, std::vector<std::string> &report);

}  // namespace datagen::m22

#endif
