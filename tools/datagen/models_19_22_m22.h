// Model 22's weights with the values at its samples of the stated shape:
// 318 samples above the limit and 196 below, seven near it, sample 313 just
// below it, the two blocks of samples (1-312 and 314-514) within their
// ranges, the extremes at samples 95 and 116; every value on its grid of
// five decimals; and the weights' own facts (signs, magnitude classes,
// exact sum, sum of magnitudes, running sum) kept throughout.
//
// Stages: the values' bounds and the weights' bands together (alternating
// projections, h_models::ranged_shape); the stated values exactly by the
// least change; grid values chosen by whole steps so that the values stay
// reachable with the stated weights, the exact sum, the sum of magnitudes
// and the outputs at the designs (a lattice reduction across the affine set
// of reachable values), the weights by the least change; every sample onto
// its grid value by the least largest error; the last digits of weights
// below 1000 for sample 313, the other stated values and the exact sum; and
// last the running sum by pairs of last digits.
//
// Not reached: the stated values and the designs to the bit (the settle
// holds them within 1e-12 to 3e-11), and the least terms at the designs.
// The least terms at the designs 0.5 and 1 cannot take their stated sizes
// (0.15 and 0.027): the stated weight of sample 151 with its correlation
// under the stated scales already gives 0.1177 and 0.00097 there.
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
