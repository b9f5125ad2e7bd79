// The last digits of a few free weights of a model over sample set H,
// moved so that outputs stated at given inputs (to a tolerance, or to the
// bit) and the exact sum of the weights come out, with the other weights
// left as they are.
//
// Every output is evaluated as the library evaluates it: the correlation
// of each sample with each input is computed once in the library's order,
// and the prediction is then the trend plus the terms added in sample
// order, bit for bit the library's value.  The chosen weights first move
// together by the least-norm change that removes the errors (repeated, since
// every move is rounded to 15 significant digits), then one at a time by
// whole units of their 15th digit while the number of conditions met and
// the errors left fall.
//
// A trial is measured either in full or incrementally, with the same
// outcome bit for bit.  Incrementally, the terms and the running values of
// the library's sum are kept for the current weights, so a trial that
// moves the weights from index m on is summed from the running value
// before m, the unchanged terms as they are; and a trial is given up as
// soon as the conditions it breaks already outweigh the best measure (the
// measure is the unmet conditions' weight times 1e6 plus the errors, all
// non-negative, so it can only grow): the conditions are tried in the
// order of how recently they broke a trial, and a trial that is not given
// up is measured in full, in the order of the terms of the measure.  That
// pays for many outputs of many terms, and for moves of late weights.
#ifndef KRIGEVAL_DATAGEN_MODELS_23_38_SETTLE_H
#define KRIGEVAL_DATAGEN_MODELS_23_38_SETTLE_H

#include <map>
#include <string>
#include <vector>

#include "record.h"

namespace datagen::h_models {

// A model's values before any exponential at fixed inputs, for weights
// that change: each input's correlations with the samples and its trend are
// computed once, and a value is then the trend plus the terms added in
// sample order, bit for bit the library's.
struct outputs_at {
    const model_record &model;
    std::vector<std::vector<double>> corr;  // per input: correlation with every sample
    std::vector<double> trend;              // per input

    // `known`: per input (in order, as far as it goes), its correlations
    // with the first samples as the library forms them; the rest are
    // computed.
    outputs_at(const model_record &m, const std::vector<std::vector<double>> &inputs,
               const std::vector<std::vector<double>> *known = nullptr);
    // Sample j's term in output c, as the library forms it: the weight
    // times (1 - evp), then times the correlation.
    double term(int c, int j, const std::vector<double> &w) const;
    double output(int c, const std::vector<double> &w) const;
};

struct settle_output {
    std::vector<double> x;
    double want = 0;
    double tol = 0;  // 0: the same bits
    double priority = 1;  // how many unmet ordinary conditions it outweighs
    std::string what;
};

struct settle_problem {
    model_record model;                 // with the weights to settle
    std::vector<settle_output> outputs;
    bool sum = false;                   // the exact sum of the weights ...
    double sum_tol = 0;                 // ... within this of zero
    double sum_priority = 1;            // as for an output
    // With `sum`: instead of the exact sum, the sum as a plain loop in
    // sample order forms it, bit for bit running_target (off by default).
    bool running = false;
    double running_target = 0;
    // With `sum`: the least-norm moves of the chosen weights meet the sum's
    // row exactly and the outputs' errors (in units of their tolerance)
    // least in the square, instead of every row in the least square alike,
    // where many outputs outweigh the one sum row (off by default).
    bool sum_exact_in_moves = false;
    std::vector<int> movable;           // the weights that may move (0-based)
    std::map<int, double> fixed;        // weights that never move
    // A bound on the sweeps of the search, not on its time, so that the
    // result does not depend on the speed or the load of the machine.
    int max_sweeps = 1000;
    // Each trial measured incrementally (see above) rather than in full.
    bool incremental = false;
    // Per output (in order, as far as it goes), the correlations of its
    // input with the first samples when the caller has them, or null.
    const std::vector<std::vector<double>> *known = nullptr;
};

// The settled weights; the report says what holds.
std::vector<double> settle_last_digits(const settle_problem &p, std::vector<std::string> &report);

}  // namespace datagen::h_models

#endif
