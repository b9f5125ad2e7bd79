// What the checks of the models over sample set H share: the sizes of
// their records, input numbers for messages, the least and most scale of
// an input, the normalised scales, the weighted distance sums, the weights
// stated by their samples and the tables that no other model holds.
#ifndef KRIGEVAL_DATAGEN_CHECKS_SET_H_RECORDS_H
#define KRIGEVAL_DATAGEN_CHECKS_SET_H_RECORDS_H

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "../record.h"
#include "check_text.h"
#include "record_sizes.h"

namespace datagen::set_h_records {

constexpr int n_inputs = 124, n_samples = 514;

// Whether a record holds 124 inputs and 514 samples with every table of
// those sizes; the checks index with them.
inline bool sized(const model_record &r, violations &v) { return sized_as(r, n_inputs, n_samples, v); }

// Input numbers for a message: "{3,9,10}".
inline std::string input_list(const std::vector<int> &ks)
{
    std::string s;
    for (int k : ks) s += (s.empty() ? "" : ",") + std::to_string(k);
    return "{" + s + "}";
}

// The inputs (1-based) whose scale is t.
inline std::vector<int> inputs_with_scale(const model_record &r, double t)
{
    std::vector<int> ks;
    for (int k = 1; k <= r.n_x; ++k)
        if (r.theta[k - 1] == t) ks.push_back(k);
    return ks;
}

// The width of input k (1-based) between its bounds.
inline double width_of(int k) { return design_upper(k) - design_lower(k); }

// The least scale of input k: 0.001 over its width to the power 1.9, to 15
// significant digits; and the most, ten thousand times that before rounding.
inline double floor_of(int k) { return round15(0.001 / std::pow(width_of(k), 1.9)); }
inline double ceiling_of(int k) { return round15(10.0 / std::pow(width_of(k), 1.9)); }

// The normalised scales: theta(k) times the width of input k to the power
// 1.9, the most input k adds to a distance sum within the bounds.
inline std::vector<double> normalised_scales(const model_record &r)
{
    std::vector<double> n(n_inputs);
    for (int k = 1; k <= n_inputs; ++k) n[k - 1] = r.theta[k - 1] * std::pow(width_of(k), 1.9);
    return n;
}

// The weighted distance sum of sample i (0-based) at input x, the inputs'
// terms added in input order as the prediction adds them.
inline double distance_sum(const model_record &r, const std::vector<double> &x, int i)
{
    double sum = 0.0;
    for (int k = 0; k < r.n_x; ++k) {
        const double t = r.theta[k] * std::pow(std::fabs(x[k] - r.sample(i, k)), r.p);
        sum = t + sum;
    }
    return sum;
}

// A weight a model states by its sample (1-based), as written.
struct stated_weight {
    int model, sample;
    double value;
};

// Each stated weight is the model's to the bit.
template <std::size_t N>
inline void expect_stated_weights(const record_lookup &records, const stated_weight (&stated)[N], violations &v)
{
    using check_text::num;
    for (const stated_weight &s : stated) {
        const model_record &r = records(s.model);
        if (!sized(r, v)) continue;
        const double w = r.pcoef[s.sample - 1];
        v.expect(check_text::same_bits(w, s.value), check_text::model_at(s.model) + "pcoef(" + std::to_string(s.sample) + ") is " +
                                                        num(w) + ", stated " + num(s.value));
    }
}

// Model m's weights, and where asked its scales and its trend, are held by
// no other model.
inline void expect_own_tables(const record_lookup &records, int m, bool theta, bool beta, violations &v)
{
    const model_record &r = records(m);
    const std::string w = check_text::model_at(m);
    for (int o = 1; o <= 68; ++o) {
        if (o == m) continue;
        const model_record &q = records(o);
        const std::string other = w + "model " + std::to_string(o);
        if (theta) v.expect(q.theta != r.theta, other + " holds the same scales");
        if (beta) v.expect(q.beta != r.beta, other + " holds the same trend");
        v.expect(q.pcoef != r.pcoef, other + " holds the same weights");
    }
}

}  // namespace datagen::set_h_records

#endif
