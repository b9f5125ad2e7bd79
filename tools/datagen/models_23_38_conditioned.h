// Weights of a model over sample set H whose shape is chosen directly (a
// sign and a magnitude band per sample) while a few linear conditions hold
// to their stated precision: outputs at given inputs, exact sums of the
// weights, sums over chosen samples, and the sum as a plain loop forms it.
//
// The outputs carry no condition at the other samples, so the weights are
// free within their bands: the conditions are met by moving them, first
// continuously (alternating projections between the bands and the affine
// set of the conditions), then at 15 significant digits against the
// library's own arithmetic, and last by whole units in the 15th digit.
#ifndef KRIGEVAL_DATAGEN_MODELS_23_38_CONDITIONED_H
#define KRIGEVAL_DATAGEN_MODELS_23_38_CONDITIONED_H

#include <map>
#include <string>
#include <vector>

#include "datagen.h"
#include "record.h"

namespace datagen::h_models {

// The output at input x (output space, after exp and offset for a
// log-scale model) within tol of want.
struct output_target {
    std::vector<double> x;
    double want = 0, tol = 0;
    std::string what;
};

// lo <= sum_i a(i) * w(i) <= hi, the sum taken exactly; the continuous
// stages aim at `aim`.
struct sum_target {
    std::vector<double> a;
    double aim = 0, lo = 0, hi = 0;
    std::string what;
};

struct conditioned_problem {
    model_record model;                    // pcoef ignored
    std::vector<double> w0;                // starting weights (held ones at their values)
    std::vector<double> lo, hi;            // signed band of every weight not held
    std::map<int, double> held;            // weights held exactly (0-based)
    std::vector<output_target> outputs;
    std::vector<sum_target> sums;  // the first one the exact sum of the weights, if any
    // The weights added in sample order from +0 in double arithmetic: the
    // exact value wanted (running_exact), or within [run_lo, run_hi].
    bool running = false, running_exact = false;
    double run_lo = 0, run_hi = 0;
    // The weights whose last units settle the conditions (empty: the 60
    // smallest free ones).
    std::vector<int> tune;
    std::uint64_t seed = 1;
};

// The weights, every one not held rounded to 15 significant digits; the
// report says what was done and what does not hold.
std::vector<double> conditioned_weights(const conditioned_problem &p, std::vector<std::string> &report);

}  // namespace datagen::h_models

#endif
