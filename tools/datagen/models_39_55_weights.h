// Weights of models 39 to 55 drawn directly in the shape their facts give:
// every free weight gets a sign and a band of magnitudes (so that the
// stated counts of signs and of magnitude classes, the extremes and the
// smallest magnitude hold by construction), then the linear conditions on
// the weights (zero sum, orthogonality to the input columns of a linear
// trend, stated sums of magnitudes) are met by the least relative change,
// alternating with the bands until both hold; the weights are rounded to
// 15 significant digits, the sums settled by their last digits, and the
// stated outputs (at designs and samples) met against the library's own
// prediction by the last digits of a few small weights.
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_WEIGHTS_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_WEIGHTS_H

#include <map>
#include <string>
#include <vector>

#include "datagen.h"

namespace datagen::m3955 {

// A linear condition a . w within [target - tol, target + tol], the sum
// taken exactly.
struct linear_condition {
    std::vector<double> a;
    double target = 0, tol = 0;
    std::string what;
};

// A stated output at an input, met against the library's own prediction:
// to the bit when `bits`, else before the exponential within tol.
struct output_target {
    std::vector<double> x;
    double value = 0, tol = 0;
    bool bits = false;
    std::string what;
};

// What the weights must meet besides the row of facts_table.
struct weight_request {
    int model = 0;
    int n = 0;
    std::map<int, double> fixed;              // 0-based sample -> stated weight
    std::vector<linear_condition> conditions; // met exactly up to tol
    // The sum of the weights as a plain loop in sample order forms it, or
    // their exact sum rounded once: bit for bit, when stated.
    // running_tol > 0: the plain loop's sum within running_tol of
    // running_sum.
    bool running_sum_bits = false, exact_sum_bits = false;
    double running_sum = 0, exact_sum = 0, running_tol = 0;
    // Outputs at stated inputs, and the model they are predicted with (its
    // weights ignored).
    std::vector<output_target> outputs;
    model_record rec;
};

// Draws, projects, rounds and settles; the report says what was done and
// anything not met.  Deterministic for a given rng state.
std::vector<double> shaped_weights(const weight_request &q, rng &r, std::vector<std::string> &report);

}  // namespace datagen::m3955

#endif
