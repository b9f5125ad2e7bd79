// What the checks of the thirteen models over sample set I share: the
// sizes of their records, the inputs that hold a given scale, the centre of
// their box, the distance sums at one input vector and the inputs that
// make a prediction NaN.
#ifndef KRIGEVAL_DATAGEN_CHECKS_SET_I_RECORDS_H
#define KRIGEVAL_DATAGEN_CHECKS_SET_I_RECORDS_H

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../record.h"
#include "check_text.h"
#include "record_sizes.h"

namespace datagen::set_i_records {

constexpr int n_inputs = 44, n_samples = 218;

// Whether a record holds 44 inputs and 218 samples with every table of
// those sizes; the checks index with them.
inline bool sized(const model_record &r, violations &v) { return sized_as(r, n_inputs, n_samples, v); }

// The inputs (1-based) whose scale is x.
inline std::vector<int> inputs_with_scale(const model_record &r, double x)
{
    std::vector<int> ks;
    for (int k = 0; k < r.n_x; ++k)
        if (r.theta[k] == x) ks.push_back(k + 1);
    return ks;
}

// Input numbers for a message: "3, 9, 10", or "none".
inline std::string input_list(const std::vector<int> &ks)
{
    std::string s;
    for (int k : ks) s += (s.empty() ? "" : ", ") + std::to_string(k);
    return s.empty() ? "none" : s;
}

inline int distinct_scales(const model_record &r)
{
    return static_cast<int>(std::set<double>(r.theta.begin(), r.theta.end()).size());
}

// Every scale equal to the stated one to the bit, and positive.
inline void expect_scales(const model_record &r, const double (&stated)[n_inputs], violations &v)
{
    using check_text::num;
    const std::string m = "model " + std::to_string(r.model) + ": ";
    for (int k = 0; k < n_inputs; ++k) {
        const std::string t = "theta(" + std::to_string(k + 1) + ")";
        v.expect(check_text::same_bits(r.theta[k], stated[k]), m + t + " is " + num(r.theta[k]) + ", stated " + num(stated[k]));
        v.expect(r.theta[k] > 0, m + t + " is " + num(r.theta[k]) + ", not positive");
    }
}

// The centre of the box as the entry forms it from the normalised value
// 0.5: just above 1.45 in inputs 1 to 43, exactly 1.6 in input 44.
inline std::vector<double> centre_of_box()
{
    std::vector<double> x(n_inputs, 1.4500000000000002);
    x[43] = 1.6;
    return x;
}

// The least and the largest weighted distance sum over the samples at one
// input vector, each summed in input order as the prediction sums it.
inline std::pair<double, double> distance_sum_range(const model_record &r, const std::vector<double> &in)
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int i = 0; i < r.n_s; ++i) {
        double sum = 0.0;
        for (int k = 0; k < r.n_x; ++k) {
            const double t = r.theta[k] * std::pow(std::fabs(in[k] - r.sample(i, k)), r.p);
            sum = t + sum;
        }
        lo = std::min(lo, sum), hi = std::max(hi, sum);
    }
    return {lo, hi};
}

// Each value in turn in each input, the other inputs from base, gives NaN.
inline void expect_nan_at_each_input(const model_record &r, const std::vector<double> &base, std::initializer_list<double> values,
                                     violations &v)
{
    for (int k = 0; k < r.n_x; ++k)
        for (double x : values) {
            std::vector<double> in = base;
            in[k] = x;
            const double y = naive_predict(r, in.data());
            v.expect(std::isnan(y), "model " + std::to_string(r.model) + ": " + check_text::num(x) + " in input " +
                                        std::to_string(k + 1) + " gives " + check_text::num(y) + ", stated NaN");
        }
}

}  // namespace datagen::set_i_records

#endif
