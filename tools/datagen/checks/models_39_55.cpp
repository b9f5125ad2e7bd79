// Checks of the stated facts of models 39 to 55 (all over sample set H):
// the weights (signs, extremes, zero sum, orthogonality to a linear trend),
// the scales (floor, distinct values, extremes), the slopes, the values far
// away and at non-finite inputs, the values at the samples, and the exact
// reference values of the models that state them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../models_39_55_facts.h"
#include "../record.h"
#include "check_text.h"
#include "set_h_records.h"

namespace datagen {

namespace {

using rec = model_record;
using m3955::facts_of;
using m3955::model_facts;

using check_text::at;
using check_text::num;
using check_text::ranked;
using check_text::same_bits;
using set_h_records::distance_sum;
using set_h_records::floor_of;
using set_h_records::normalised_scales;

double predict(const rec &r, const std::vector<double> &x) { return naive_predict(r, x.data()); }


int first_argmin(const std::vector<double> &v)
{
    return static_cast<int>(std::min_element(v.begin(), v.end()) - v.begin()) + 1;
}
int first_argmax(const std::vector<double> &v)
{
    return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin()) + 1;
}

// The value far from every sample that the model states.
double far_expected(const rec &r, const model_facts &f, const std::vector<double> &x)
{
    switch (f.far) {
    case m3955::far_kind::constant: return r.beta[0];
    case m3955::far_kind::exp_constant: return std::exp(r.beta[0]) + r.offset;
    default: {
        double yj = r.beta[0];
        for (int k = 0; k < r.n_x; ++k) {
            double t = r.beta[k + 1] * x[k];
            yj = t + yj;
        }
        return r.uselog ? std::exp(yj) + r.offset : yj;
    }
    }
}

std::vector<double> far_input_of(const model_facts &f)
{
    std::vector<double> x;
    switch (f.far_at) {
    case m3955::far_input::every: x.assign(124, f.far_value); break;
    case m3955::far_input::one:
        x = uniform_design(0.5);
        x[f.far_k - 1] = f.far_value;
        break;
    default:
        x.resize(124);
        for (int k = 1; k <= 124; ++k) x[k - 1] = design_upper(k) + f.far_value;
    }
    return x;
}

// Signs, distinctness, extremes and zero sum of the weights, and their
// orthogonality to the columns of the samples under a linear trend.
template <int M>
void weights(const record_lookup &records, violations &v)
{
    const rec &r = records(M);
    const model_facts &f = facts_of(M);
    const std::vector<double> &w = r.pcoef;
    int neg = 0, pos = 0;
    std::set<double> seen;
    for (double x : w) {
        v.expect(std::isfinite(x), "a weight is not finite");
        neg += x < 0, pos += x > 0;
        seen.insert(x);
    }
    v.expect(neg == f.neg && pos == f.pos,
             at(neg) + " negative and " + at(pos) + " positive weights, stated " + at(f.neg) + " and " + at(f.pos));
    v.expect(static_cast<int>(seen.size()) == r.n_s, "only " + at(static_cast<int>(seen.size())) + " distinct weights");
    v.expect(first_argmin(w) == f.argmin, "smallest weight at sample " + at(first_argmin(w)) + ", stated " + at(f.argmin));
    v.expect(first_argmax(w) == f.argmax, "largest weight at sample " + at(first_argmax(w)) + ", stated " + at(f.argmax));
    if (f.argminabs) {
        int a = 0;
        for (int i = 1; i < r.n_s; ++i)
            if (std::fabs(w[i]) < std::fabs(w[a])) a = i;
        v.expect(a + 1 == f.argminabs, "smallest weight in magnitude at sample " + at(a + 1) + ", stated " + at(f.argminabs));
    }
    if (f.sum_how != m3955::sum_kind::running) {
        const long double s = quad_sum(w);
        v.expect(std::fabs(static_cast<double>(s)) <= f.sum_tol,
                 "exact sum of the weights " + num(static_cast<double>(s)) + ", stated below " + num(f.sum_tol));
    }
    if (f.sum_how != m3955::sum_kind::exact) {
        const double s = index_order_sum(w);
        v.expect(std::fabs(s) <= f.sum_tol, "running sum of the weights " + num(s) + ", stated below " + num(f.sum_tol));
    }
    if (f.linear) {
        double abs_all = 0;
        for (double x : w) abs_all += std::fabs(x);
        if (f.orth_rel > 0)
            v.expect(std::fabs(static_cast<double>(quad_sum(w))) <= f.orth_rel * abs_all,
                     "sum of the weights is not zero relative to their magnitudes");
        for (int k = 0; k < r.n_x; ++k) {
            std::vector<double> terms(r.n_s);
            double mag = 0;
            for (int i = 0; i < r.n_s; ++i) terms[i] = w[i] * r.sample(i, k), mag += std::fabs(terms[i]);
            const double s = static_cast<double>(quad_sum(terms));
            bool ok = true;
            if (f.orth_rel > 0) ok = ok && std::fabs(s) <= f.orth_rel * mag;
            if (f.orth_abs > 0) ok = ok && std::fabs(s) <= f.orth_abs;
            v.expect(ok, "weights times input " + at(k + 1) + " sum to " + num(s) + " (terms of magnitude " + num(mag) + ")");
        }
    }
}

// The scales: positive, none below the floor of its input, the stated
// number on it and of distinct values, the extremes where they are.
template <int M>
void scales(const record_lookup &records, violations &v)
{
    const rec &r = records(M);
    const model_facts &f = facts_of(M);
    int on_floor = 0;
    for (int k = 1; k <= 124; ++k) {
        const double t = r.theta[k - 1], fl = floor_of(k);
        v.expect(t > 0 && std::isfinite(t), "scale of input " + at(k) + " is not positive");
        v.expect(t >= fl * (1 - 2e-15), "scale of input " + at(k) + " " + num(t) + " lies below its floor " + num(fl));
        on_floor += t == fl;
    }
    if (f.theta_floor >= 0)
        v.expect(on_floor == f.theta_floor, at(on_floor) + " scales on their floor, stated " + at(f.theta_floor));
    const int distinct = static_cast<int>(std::set<double>(r.theta.begin(), r.theta.end()).size());
    if (f.theta_distinct > 0)
        v.expect(distinct == f.theta_distinct, at(distinct) + " distinct scales, stated " + at(f.theta_distinct));
    v.expect(first_argmin(r.theta) == f.theta_argmin,
             "smallest scale at input " + at(first_argmin(r.theta)) + ", stated " + at(f.theta_argmin));
    v.expect(first_argmax(r.theta) == f.theta_argmax,
             "largest scale at input " + at(first_argmax(r.theta)) + ", stated " + at(f.theta_argmax));
}

// The trend: zero slopes for a constant trend; for a linear one, every
// slope non-zero and distinct, with the stated signs and extremes.
template <int M>
void trend(const record_lookup &records, violations &v)
{
    const rec &r = records(M);
    const model_facts &f = facts_of(M);
    const std::vector<double> slopes(r.beta.begin() + 1, r.beta.end());
    if (!f.linear) {
        for (int k = 0; k < 124; ++k)
            v.expect(same_bits(slopes[k], 0.0), "slope of input " + at(k + 1) + " is " + num(slopes[k]) + ", not +0.0");
        return;
    }
    int neg = 0, pos = 0;
    for (double b : slopes) neg += b < 0, pos += b > 0;
    v.expect(neg == f.slope_neg && pos == f.slope_pos,
             at(neg) + " negative and " + at(pos) + " positive slopes, stated " + at(f.slope_neg) + " and " + at(f.slope_pos));
    v.expect(std::set<double>(slopes.begin(), slopes.end()).size() == slopes.size(), "two slopes are equal");
    v.expect(first_argmin(slopes) == f.slope_argmin,
             "least slope at input " + at(first_argmin(slopes)) + ", stated " + at(f.slope_argmin));
    v.expect(first_argmax(slopes) == f.slope_argmax,
             "greatest slope at input " + at(first_argmax(slopes)) + ", stated " + at(f.slope_argmax));
}

// Far from every sample the trend alone; NaN for a NaN input; a sample
// reproduced by its own weight; never below the offset in log scale.
template <int M>
void far_and_edges(const record_lookup &records, violations &v)
{
    const rec &r = records(M);
    const model_facts &f = facts_of(M);
    const std::vector<double> far = far_input_of(f);
    const double got = predict(r, far), want = far_expected(r, f, far);
    v.expect(same_bits(got, want), "value far from the samples is " + num(got) + ", the trend gives " + num(want));
    const std::vector<double> inside = uniform_design(0.5);
    for (int k : {0, 61, 123}) {
        std::vector<double> x = inside;
        x[k] = std::numeric_limits<double>::quiet_NaN();
        v.expect(std::isnan(predict(r, x)), "value with NaN in input " + at(k + 1) + " is not NaN");
        if (!f.linear)
            for (double inf : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
                x[k] = inf;
                v.expect(std::isnan(predict(r, x)), "value with " + num(inf) + " in input " + at(k + 1) + " is not NaN");
            }
    }
    if (r.uselog)
        for (double d : {-2.0, 0.0, 0.5, 1.0, 3.0}) {
            const double y = predict(r, uniform_design(d));
            v.expect(y >= r.offset, "value at the design " + num(d) + " lies below the offset");
        }
}

// Values at the samples on the stated decimal grid.
template <int M>
void sample_grid(const record_lookup &records, violations &v)
{
    const rec &r = records(M);
    const model_facts &f = facts_of(M);
    int bad = 0;
    double worst = 0;
    int worst_i = 0;
    for (int i = 0; i < r.n_s; ++i) {
        const double y = predict(r, r.row(i));
        const double g = std::nearbyint(y / f.grid_step) * f.grid_step;
        const double d = std::fabs(y - g);
        if (d > f.grid_tol) ++bad;
        if (d > worst) worst = d, worst_i = i + 1;
    }
    v.expect(bad == 0, at(bad) + " values at the samples lie more than " + num(f.grid_tol) + " from a multiple of " +
                           num(f.grid_step) + " (worst " + num(worst) + " at sample " + at(worst_i) + ")");
}

void expect_bits(violations &v, const std::string &what, double got, double want)
{
    v.expect(same_bits(got, want), what + " is " + num(got) + ", stated " + num(want));
}

// Reference values stated to the bit: at the uniform designs, at named
// samples, at the extremes over the samples.
struct reference {
    int model;
    std::vector<std::pair<double, double>> designs;  // d, value
    std::vector<std::pair<int, double>> samples;     // sample, value
    int min_at, max_at;
};

const reference references[] = {
    {39,
     {{0.0, 22.677060834696285}, {0.5, 18.227692940635464}, {1.0, 15.693976963538221}},
     {{1, 21.008185999999505}, {2, 20.31329299999917}, {3, 15.85691599999969}, {514, 21.044019999999392},
      {191, 13.996243999999713}, {441, 25.595448000000097}},
     191, 441},
    {47,
     {{0.0, 50.06920094602428}, {0.5, 44.555366213791345}, {1.0, 37.332251605187395}},
     {{1, 42.02232699999607}, {514, 45.90068099999042}},
     0, 0},
    {53,
     {{0.0, 36.02089377616332}, {0.5, 32.475091717645434}, {1.0, 28.713708099669695}},
     {{1, 29.508137000001007}, {514, 33.477425000002945}, {160, 18.74430999999996}, {275, 50.30914699999831}},
     160, 275},
};

template <int M>
void reference_values(const record_lookup &records, violations &v)
{
    const rec &r = records(M);
    for (const reference &ref : references) {
        if (ref.model != M) continue;
        for (auto [d, want] : ref.designs) expect_bits(v, "value at the design " + num(d), predict(r, uniform_design(d)), want);
        for (auto [i, want] : ref.samples) expect_bits(v, "value at sample " + at(i), predict(r, r.row(i - 1)), want);
        if (ref.min_at) {
            std::vector<double> y(r.n_s);
            for (int i = 0; i < r.n_s; ++i) y[i] = predict(r, r.row(i));
            const int lo = first_argmin(y), hi = first_argmax(y);
            v.expect(lo == ref.min_at, "least value " + num(y[lo - 1]) + " at sample " + at(lo) + ", stated at " + at(ref.min_at));
            v.expect(hi == ref.max_at, "greatest value " + num(y[hi - 1]) + " at sample " + at(hi) + ", stated at " + at(ref.max_at));
        }
    }
}

// Model 39's weights: the exact sum, the sum of the magnitudes, their
// growth along the samples, where the largest are; and its largest
// normalised scale.
void model_39_weights(const record_lookup &records, violations &v)
{
    const rec &r = records(39);
    expect_bits(v, "exact sum of the weights", quad_sum_rounded(r.pcoef), -9.187720029224522e-13);
    double mag = 0;
    for (double w : r.pcoef) mag += std::fabs(w);
    v.expect(std::fabs(mag - 9136.289262915865) <= 1e-9, "sum of the magnitudes of the weights is " + num(mag));
    double m1 = 0, m2 = 0;
    for (int i = 0; i < 300; ++i) m1 += std::fabs(r.pcoef[i]) / 300;
    for (int i = 300; i < 514; ++i) m2 += std::fabs(r.pcoef[i]) / 214;
    v.expect(std::fabs(m1 - 5.53) <= 0.005 && std::fabs(m2 - 34.94) <= 0.005,
             "mean magnitudes of the weights " + num(m1) + " (samples 1-300) and " + num(m2) + " (301-514)");
    std::vector<int> order(514);
    for (int i = 0; i < 514; ++i) order[i] = i;
    std::partial_sort(order.begin(), order.begin() + 10, order.end(),
                      [&](int a, int b) { return std::fabs(r.pcoef[a]) > std::fabs(r.pcoef[b]); });
    for (int n = 0; n < 10; ++n)
        v.expect(order[n] + 1 >= 372 && order[n] + 1 <= 513,
                 "weight " + at(n + 1) + " largest in magnitude is sample " + at(order[n] + 1));
    double big = 0;
    int big_k = 0;
    for (int k = 1; k <= 124; ++k) {
        const double s = r.theta[k - 1] * std::pow(design_upper(k) - design_lower(k), 1.9);
        if (s > big) big = s, big_k = k;
    }
    v.expect(big_k == 22 && std::fabs(big - 1.411) <= 0.0005, "largest normalised scale " + num(big) + " at input " + at(big_k));
}

// Model 39's outputs: the mean of the values at the samples, the value one
// beyond the upper bounds, the far values.
void model_39_outputs(const record_lookup &records, violations &v)
{
    const rec &r = records(39);
    double mean = 0;
    for (int i = 0; i < r.n_s; ++i) mean += predict(r, r.row(i));
    mean /= r.n_s;
    v.expect(std::fabs(mean - 19.190668603112414) <= 1e-12, "mean of the values at the samples is " + num(mean));
    std::vector<double> x(124);
    for (int k = 1; k <= 124; ++k) x[k - 1] = design_upper(k) + 1;
    expect_bits(v, "value one beyond the upper bounds", predict(r, x), 18.826889827205278);
    for (int k = 1; k <= 124; ++k) x[k - 1] = design_upper(k) + 5;
    expect_bits(v, "value five beyond the upper bounds", predict(r, x), r.beta[0]);
    x = uniform_design(0.5);
    x[122] = 1000;
    expect_bits(v, "value with input 123 at 1000", predict(r, x), r.beta[0]);
    expect_bits(v, "value with every input at -1000", predict(r, std::vector<double>(124, -1000.0)), r.beta[0]);
}

// Model 39: at the uniform designs every correlation factor with a sample
// lies between 0.0519 and 0.885.
void model_39_factors(const record_lookup &records, violations &v)
{
    const rec &r = records(39);
    for (double d : {0.0, 0.5, 1.0}) {
        const std::vector<double> in = uniform_design(d);
        double lo = 1, hi = 0;
        for (int i = 0; i < r.n_s; ++i) {
            double sum = 0;
            for (int k = 0; k < 124; ++k) {
                double t = r.theta[k] * std::pow(std::fabs(in[k] - r.sample(i, k)), r.p);
                sum = t + sum;
            }
            const double c = std::exp(-sum);
            lo = std::min(lo, c), hi = std::max(hi, c);
        }
        v.expect(lo >= 0.0519 && hi <= 0.885, "correlation factors at the design " + num(d) + " run from " + num(lo) +
                                                   " to " + num(hi));
    }
}

// Model 41: no weight recurs in another model over set H.
void model_41_own_weights(const record_lookup &records, violations &v)
{
    const std::set<double> mine(records(41).pcoef.begin(), records(41).pcoef.end());
    for (int m = 22; m <= 55; ++m) {
        if (m == 41) continue;
        int shared = 0;
        for (double w : records(m).pcoef) shared += mine.count(w) > 0;
        v.expect(shared == 0, at(shared) + " weights of model 41 recur in model " + at(m));
    }
}

// Model 44: every value at a sample within 1e-8 of a multiple of 0.001,
// sample 313 at the constraint limit.
void model_44_limit(const record_lookup &records, violations &v)
{
    const rec &r = records(44);
    const double y = predict(r, r.row(312));
    v.expect(std::fabs(y - 14658.682) <= 1e-9, "value at sample 313 is " + num(y) + ", stated 14658.682");
}

// Model 47's weights: their running sum, and the five largest magnitudes
// (the two extremes and the three next), in the order of their stated
// values.
void model_47_weights(const record_lookup &records, violations &v)
{
    const rec &r = records(47);
    expect_bits(v, "running sum of the weights", index_order_sum(r.pcoef), -1.7763568394002505e-13);
    std::vector<int> order(514);
    for (int i = 0; i < 514; ++i) order[i] = i;
    std::partial_sort(order.begin(), order.begin() + 5, order.end(),
                      [&](int a, int b) { return std::fabs(r.pcoef[a]) > std::fabs(r.pcoef[b]); });
    const int want[5] = {21, 512, 17, 502, 510};
    for (int n = 0; n < 5; ++n)
        v.expect(order[n] + 1 == want[n], "weight " + at(n + 1) + " largest in magnitude is sample " + at(order[n] + 1) +
                                             ", stated " + at(want[n]));
    double mag = 0;
    for (double w : r.pcoef) mag += std::fabs(w);
    v.expect(std::fabs(mag - 1048.13) <= 0.005, "magnitudes of the weights add up to " + num(mag) + ", stated about 1048.13");
}

// Model 47: each value at a sample between 2.08e-12 and 1.32e-11 below a
// number with six decimals.
void model_47_sample_values(const record_lookup &records, violations &v)
{
    const rec &r = records(47);
    int bad = 0;
    for (int i = 0; i < r.n_s; ++i) {
        const double y = predict(r, r.row(i));
        const double g = std::ceil(y * 1e6) / 1e6;
        const double below = g - y;
        bad += !(below >= 2.08e-12 && below <= 1.32e-11);
    }
    v.expect(bad == 0, at(bad) + " values at the samples do not lie 2.08e-12 to 1.32e-11 below six decimals");
}

// Model 50: the magnitude classes of the weights, and no balance of the
// weights against any input column.
void model_50_details(const record_lookup &records, violations &v)
{
    const rec &r = records(50);
    int cls[5] = {0, 0, 0, 0, 0};
    for (double w : r.pcoef) {
        const double a = std::fabs(w);
        cls[a < 10 ? 0 : a < 100 ? 1 : a < 1000 ? 2 : a < 10000 ? 3 : 4]++;
    }
    const int want[5] = {5, 66, 307, 132, 4};
    for (int c = 0; c < 5; ++c)
        v.expect(cls[c] == want[c], at(cls[c]) + " weights in magnitude class " + at(c) + ", stated " + at(want[c]));
    for (int k = 0; k < 124; ++k) {
        std::vector<double> t(r.n_s);
        for (int i = 0; i < r.n_s; ++i) t[i] = r.pcoef[i] * r.sample(i, k);
        const double s = quad_sum_rounded(t);
        v.expect(std::fabs(s) > 10, "weights times input " + at(k + 1) + " sum to " + num(s) + ", stated above 10");
    }
}

// Model 51: magnitude counts, the five most negative and most positive.
void model_51_details(const record_lookup &records, violations &v)
{
    const rec &r = records(51);
    int below01 = 0, over1 = 0, over5 = 0, over10 = 0, over15 = 0, over20 = 0;
    for (double w : r.pcoef) {
        const double a = std::fabs(w);
        below01 += a < 0.1, over1 += a > 1, over5 += a > 5, over10 += a > 10, over15 += a > 15, over20 += a > 20;
    }
    v.expect(below01 == 17 && over1 == 282 && over5 == 47 && over10 == 18 && over15 == 5 && over20 == 1,
             "magnitude counts " + at(below01) + " below 0.1, " + at(over1) + " > 1, " + at(over5) + " > 5, " +
                 at(over10) + " > 10, " + at(over15) + " > 15, " + at(over20) + " > 20");
    std::vector<int> order(514);
    for (int i = 0; i < 514; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return r.pcoef[a] < r.pcoef[b]; });
    const int lowest[5] = {21, 511, 461, 491, 387}, highest[5] = {11, 494, 396, 371, 17};
    for (int n = 0; n < 5; ++n) {
        v.expect(order[n] + 1 == lowest[n], "weight " + at(n + 1) + " most negative is sample " + at(order[n] + 1));
        v.expect(order[513 - n] + 1 == highest[n], "weight " + at(n + 1) + " most positive is sample " + at(order[513 - n] + 1));
    }
    int a = 0, b = 1;
    for (int i = 0; i < 514; ++i) {
        const double m = std::fabs(r.pcoef[i]);
        if (m < std::fabs(r.pcoef[a])) b = a, a = i;
        else if (i != a && m < std::fabs(r.pcoef[b])) b = i;
    }
    v.expect(a + 1 == 88 && b + 1 == 233, "smallest magnitudes at samples " + at(a + 1) + " and " + at(b + 1));
}

// Model 51: the weights by group of samples.  Spread samples: rows 1 to
// 312 but 2, 120, 281, 309 and the nine off the grid; clustered: 2, 120,
// 281, 309 and 313 to 514.  Mean magnitudes about 1.0, 3.5 and 8.4 (read
// as within 0.05), the largest of each group, and which hold the 18
// weights above 10.
void model_51_groups(const record_lookup &records, violations &v)
{
    const rec &r = records(51);
    const std::set<int> off = {4, 9, 11, 13, 17, 21, 27, 48, 204}, early_clustered = {2, 120, 281, 309};
    double sum[3] = {0, 0, 0}, most[3] = {0, 0, 0};
    int count[3] = {0, 0, 0}, arg[3] = {0, 0, 0}, over10[3] = {0, 0, 0};
    for (int i = 1; i <= 514; ++i) {
        const int g = off.count(i) ? 2 : (i > 312 || early_clustered.count(i)) ? 1 : 0;
        const double a = std::fabs(r.pcoef[i - 1]);
        sum[g] += a, ++count[g], over10[g] += a > 10;
        if (a > most[g]) most[g] = a, arg[g] = i;
    }
    const char *names[3] = {"spread", "clustered", "off-grid"};
    const double mean_want[3] = {1.0, 3.5, 8.4};
    const int arg_want[3] = {54, 494, 21}, over_want[3] = {0, 15, 3};
    for (int g = 0; g < 3; ++g) {
        const double mean = sum[g] / count[g];
        v.expect(std::fabs(mean - mean_want[g]) <= 0.05,
                 std::string(names[g]) + " samples' mean weight magnitude " + num(mean) + ", stated about " + num(mean_want[g]));
        v.expect(arg[g] == arg_want[g], std::string(names[g]) + " samples' largest weight magnitude at sample " + at(arg[g]) +
                                            ", stated " + at(arg_want[g]));
        v.expect(over10[g] == over_want[g], std::string(names[g]) + " samples hold " + at(over10[g]) +
                                                " weights above 10, stated " + at(over_want[g]));
    }
}

// Model 44: the magnitudes of the weights add up to about 77 (read as
// within 0.5).
void model_44_magnitudes(const record_lookup &records, violations &v)
{
    double mag = 0;
    for (double w : records(44).pcoef) mag += std::fabs(w);
    v.expect(std::fabs(mag - 77) <= 0.5, "magnitudes of the weights add up to " + num(mag) + ", stated about 77");
}

// Model 53: 285 weights of magnitude below 1 and 12 above 10; the positive
// and the negative weights each add up to about 449 in magnitude (read as
// within 0.5).
void model_53_magnitudes(const record_lookup &records, violations &v)
{
    int below1 = 0, over10 = 0;
    double pos = 0, neg = 0;
    for (double w : records(53).pcoef) {
        below1 += std::fabs(w) < 1, over10 += std::fabs(w) > 10;
        (w > 0 ? pos : neg) += std::fabs(w);
    }
    v.expect(below1 == 285 && over10 == 12,
             at(below1) + " weights of magnitude below 1 and " + at(over10) + " above 10, stated 285 and 12");
    v.expect(std::fabs(pos - 449) <= 0.5 && std::fabs(neg - 449) <= 0.5,
             "positive weights add up to " + num(pos) + " and negative ones to -" + num(neg) + ", stated about 449 each");
}

// Model 39: its ten largest scales, in their order of size (every other
// scale lies below the least of them).
void model_39_largest_scales(const record_lookup &records, violations &v)
{
    const std::vector<int> by_value = ranked(records(39).theta);
    const int top[10] = {123, 22, 122, 66, 24, 11, 4, 12, 13, 79};
    for (int n = 0; n < 10; ++n)
        v.expect(by_value[n] == top[n], "scale " + at(n + 1) + " largest is that of input " + at(by_value[n]) + ", stated " + at(top[n]));
}

// Model 47: the sizes of its scales: 0.000462835441774405 at 62 inputs,
// the least value at inputs 10 and 121 only, every other value at one
// input; the five largest in their order; how many lie in each decade.
void model_47_scale_sizes(const record_lookup &records, violations &v)
{
    const rec &r = records(47);
    std::map<double, int> count;
    for (double t : r.theta) ++count[t];
    v.expect(count[0.000462835441774405] == 62, "0.000462835441774405 held by " + at(count[0.000462835441774405]) + " inputs, stated 62");
    const double least = *std::min_element(r.theta.begin(), r.theta.end());
    v.expect(least == 0.000364877471230023 && count[least] == 2 && r.theta[9] == least && r.theta[120] == least,
             "least scale " + num(least) + " held by " + at(count[least]) + " inputs, stated 0.000364877471230023 at 10 and 121");
    int repeated = 0;
    for (auto [t, c] : count) repeated += c > 1;
    v.expect(repeated == 2, at(repeated) + " scales held by more than one input, stated 2");
    const std::vector<int> by_value = ranked(r.theta);
    const int top[5] = {122, 123, 32, 116, 119};
    for (int n = 0; n < 5; ++n)
        v.expect(by_value[n] == top[n], "scale " + at(n + 1) + " largest is that of input " + at(by_value[n]) + ", stated " + at(top[n]));
    int decade[4] = {0, 0, 0, 0};
    for (double t : r.theta) ++decade[t < 0.001 ? 0 : t < 0.01 ? 1 : t < 0.1 ? 2 : 3];
    const int want[4] = {79, 26, 17, 2};
    const char *names[4] = {"below 0.001", "from 0.001 up to 0.01", "from 0.01 up to 0.1", "from 0.1 up to 1"};
    for (int d = 0; d < 4; ++d)
        v.expect(decade[d] == want[d], at(decade[d]) + " scales " + names[d] + ", stated " + at(want[d]));
    v.expect(r.theta[by_value[0] - 1] < 1, "a scale of 1 or more");
}

// Model 47's distance sums at the centre design: the least about 0.077
// (sample 28), the largest about 0.284 (sample 450).
void model_47_centre_extremes(const record_lookup &records, violations &v)
{
    const rec &r = records(47);
    const std::vector<double> x = uniform_design(0.5);
    std::vector<double> sums(r.n_s);
    for (int i = 0; i < r.n_s; ++i) sums[i] = distance_sum(r, x, i);
    const int lo = first_argmin(sums), hi = first_argmax(sums);
    v.expect(lo == 28 && std::fabs(sums[lo - 1] - 0.077) <= 0.0005,
             "least distance sum at the centre " + num(sums[lo - 1]) + " at sample " + at(lo) + ", stated about 0.077 at 28");
    v.expect(hi == 450 && std::fabs(sums[hi - 1] - 0.284) <= 0.0005,
             "largest distance sum at the centre " + num(sums[hi - 1]) + " at sample " + at(hi) + ", stated about 0.284 at 450");
}

// Model 47: at the centre design the magnitudes of the sample terms add
// up to about 874; within the bounds every distance sum stays below 1.23
// (each is largest at the corner of the bounds farthest from its sample).
void model_47_terms_and_bounds(const record_lookup &records, violations &v)
{
    const rec &r = records(47);
    const std::vector<double> x = uniform_design(0.5);
    double mag = 0;
    for (int i = 0; i < r.n_s; ++i) mag += std::fabs(std::exp(-distance_sum(r, x, i)) * r.pcoef[i]);
    v.expect(std::fabs(mag - 874) <= 0.5, "magnitudes of the terms at the centre add up to " + num(mag) + ", stated about 874");
    double worst = 0;
    int worst_i = 0;
    for (int i = 0; i < r.n_s; ++i) {
        double sum = 0;
        for (int k = 0; k < 124; ++k) {
            const double s = r.sample(i, k);
            const double far = std::max(s - design_lower(k + 1), design_upper(k + 1) - s);
            sum += r.theta[k] * std::pow(far, r.p);
        }
        if (sum > worst) worst = sum, worst_i = i + 1;
    }
    v.expect(worst < 1.23, "largest distance sum within the bounds " + num(worst) + " at sample " + at(worst_i) + ", stated below 1.23");
}

// Model 47 at the centre design with the sample terms added from sample
// 514 down to sample 1.
void model_47_descending(const record_lookup &records, violations &v)
{
    const rec &r = records(47);
    const std::vector<double> x = uniform_design(0.5);
    double y = r.beta[0];
    for (int k = 0; k < 124; ++k) y = r.beta[k + 1] * x[k] + y;
    for (int i = r.n_s - 1; i >= 0; --i) {
        const double term = std::exp(-distance_sum(r, x, i)) * r.pcoef[i];
        y = term + y;
    }
    expect_bits(v, "value at the centre design with the samples in descending order", std::exp(y) + r.offset, 44.555366213790386);
}

// Model 51: the sizes of the scales, their digits, the ten largest and the
// order of the normalised ones, and their sum.
void model_51_scale_details(const record_lookup &records, violations &v)
{
    const rec &r = records(51);
    int sizes[4] = {0, 0, 0, 0};
    double total = 0;
    for (double t : r.theta) {
        sizes[t >= 0.1 ? 0 : t >= 0.01 ? 1 : t >= 0.001 ? 2 : 3]++;
        total += t;
    }
    const int want[4] = {2, 15, 32, 75};
    for (int c = 0; c < 4; ++c)
        v.expect(sizes[c] == want[c], at(sizes[c]) + " scales in size class " + at(c + 1) + ", stated " + at(want[c]));
    const std::vector<int> by_value = ranked(r.theta);
    const int top[10] = {122, 123, 116, 32, 119, 72, 66, 49, 5, 74};
    for (int n = 0; n < 10; ++n)
        v.expect(by_value[n] == top[n], "scale " + at(n + 1) + " largest is that of input " + at(by_value[n]) + ", stated " + at(top[n]));
    v.expect(r.theta[121] > 0.5 * total, "the scale of input 122 does not hold half the sum of the scales");
    // Input 124's scale 0.001 is the only short decimal; every other scale
    // has 14 or 15 significant digits.
    for (int k = 1; k <= 124; ++k) {
        char buf[64];
        auto e = std::to_chars(buf, buf + sizeof buf, r.theta[k - 1], std::chars_format::scientific);
        int digits = 0;
        for (char *p = buf; p < e.ptr && *p != 'e'; ++p) digits += *p >= '0' && *p <= '9';
        const bool ok = k == 124 ? r.theta[k - 1] == 0.001 : digits >= 14;
        v.expect(ok, "scale of input " + at(k) + " " + num(r.theta[k - 1]) + " has " + at(digits) + " significant digits");
    }
    const std::vector<double> ns = normalised_scales(r);
    const std::vector<int> by_norm = ranked(ns);
    const int ntop[5] = {122, 116, 119, 32, 72};
    for (int n = 0; n < 5; ++n)
        v.expect(by_norm[n] == ntop[n], "normalised scale " + at(n + 1) + " largest is that of input " + at(by_norm[n]) +
                                             ", stated " + at(ntop[n]));
    v.expect(by_norm[9] == 123, "tenth largest normalised scale is that of input " + at(by_norm[9]) + ", stated 123");
    double nsum = 0;
    for (double x : ns) nsum += x;
    v.expect(nsum < 1.34, "normalised scales add up to " + num(nsum) + ", stated below 1.34");
}

// Model 51: the largest distance sum that an input within the bounds can
// reach over the samples, below 1.12 and at sample 450 (every input at the
// bound farther from that sample's value).
void model_51_largest_distance(const record_lookup &records, violations &v)
{
    const rec &r = records(51);
    double most = 0;
    int most_at = 0;
    for (int i = 0; i < r.n_s; ++i) {
        double d = 0;
        for (int k = 1; k <= 124; ++k) {
            const double s = r.sample(i, k - 1);
            d += r.theta[k - 1] * std::pow(std::max(s - design_lower(k), design_upper(k) - s), 1.9);
        }
        if (d > most) most = d, most_at = i + 1;
    }
    v.expect(most < 1.12 && most_at == 450,
             "largest distance sum within the bounds " + num(most) + " at sample " + at(most_at) + ", stated below 1.12 at 450");
}

// Model 53: the scales on the floor and held twice, the largest ones, the
// normalised scales, and the correlation terms at sample 1 and at the
// reference inputs.
void model_53_scale_details(const record_lookup &records, violations &v)
{
    const rec &r = records(53);
    const std::vector<double> ns = normalised_scales(r);
    int at_floor = 0, above = 0;
    // "0.001 to 15 significant digits" of a scale that is itself stored to
    // 15 digits: within a few units of the 15th digit.
    for (double x : ns) {
        const bool on = std::fabs(x / 0.001 - 1) < 2e-14;
        at_floor += on, above += !on && x > 0.001;
    }
    v.expect(at_floor == 69 && above == 55,
             at(at_floor) + " normalised scales at 0.001 and " + at(above) + " above, stated 69 and 55");
    const std::vector<int> by_norm = ranked(ns);
    v.expect(by_norm[0] == 32 && std::fabs(ns[31] - 0.21) <= 0.005,
             "largest normalised scale " + num(ns[by_norm[0] - 1]) + " at input " + at(by_norm[0]) + ", stated about 0.21 at 32");
    std::map<double, int> count;
    for (double t : r.theta) ++count[t];
    int twice = 0;
    for (auto [t, c] : count)
        if (c > 1) {
            ++twice;
            const bool ok = (t == 0.000462835441774405 && c == 64) || (t == 0.000364877471230023 && c == 2);
            v.expect(ok, "scale " + num(t) + " held by " + at(c) + " inputs");
        }
    v.expect(twice == 2, at(twice) + " scales held by more than one input, stated 2");
    const std::vector<int> by_value = ranked(r.theta);
    const int top[10] = {123, 32, 116, 83, 61, 69, 5, 119, 62, 74};
    for (int n = 0; n < 10; ++n)
        v.expect(by_value[n] == top[n], "scale " + at(n + 1) + " largest is that of input " + at(by_value[n]) + ", stated " + at(top[n]));
    double nsum = 0;
    for (double x : ns) nsum += x;
    v.expect(std::fabs(nsum - 1.84) <= 0.005, "normalised scales add up to " + num(nsum) + ", stated about 1.84");
    // With xin equal to sample 1, the terms of the other samples between
    // about 0.52 and 0.85 (read as within 0.005).
    double lo = 1, hi = 0;
    const std::vector<double> x1 = r.row(0);
    for (int i = 1; i < r.n_s; ++i) {
        const std::vector<double> xi = r.row(i);
        double sum = 0;
        for (int k = 0; k < 124; ++k) {
            const double t = r.theta[k] * std::pow(std::fabs(x1[k] - xi[k]), r.p);
            sum = t + sum;
        }
        const double c = std::exp(-sum);
        lo = std::min(lo, c), hi = std::max(hi, c);
    }
    v.expect(lo >= 0.515 && lo <= 0.525 && hi >= 0.845 && hi <= 0.855,
             "at sample 1 the other samples' terms run from " + num(lo) + " to " + num(hi) + ", stated about 0.52 to 0.85");
    // At the three designs and samples 1 and 514 the magnitudes of the terms
    // add up to between 400 and 780 while their sum stays within 0.2 of 0.
    std::vector<std::vector<double>> inputs = {uniform_design(0.0), uniform_design(0.5), uniform_design(1.0), r.row(0),
                                               r.row(r.n_s - 1)};
    for (std::size_t q = 0; q < inputs.size(); ++q) {
        double mag = 0, sum = 0;
        for (int i = 0; i < r.n_s; ++i) {
            double d = 0;
            for (int k = 0; k < 124; ++k) {
                const double t = r.theta[k] * std::pow(std::fabs(inputs[q][k] - r.sample(i, k)), r.p);
                d = t + d;
            }
            const double term = std::exp(-d) * r.pcoef[i];
            mag += std::fabs(term), sum += term;
        }
        v.expect(mag >= 400 && mag <= 780 && std::fabs(sum) <= 0.2,
                 "reference input " + at(static_cast<int>(q) + 1) + ": terms of magnitude " + num(mag) + " adding up to " + num(sum));
    }
}

// Model 53: the values far away, the value before the exponential at the
// centre design.
void model_53_details(const record_lookup &records, violations &v)
{
    const rec &r = records(53);
    expect_bits(v, "value with every input 1000", predict(r, std::vector<double>(124, 1000.0)), 29.74389603414665);
    const double y = predict(r, uniform_design(0.5));
    v.expect(std::fabs(std::log(y - r.offset) - 3.581187153759778) <= 1e-14, "value before the exponential at 0.5");
}

template <int M>
void add_model(std::vector<fact_check> &out, bool w_pending, bool t_pending, bool f_pending)
{
    static const std::string names[4] = {"model " + at(M) + " weights", "model " + at(M) + " scales",
                                         "model " + at(M) + " trend", "model " + at(M) + " far field and edges"};
    out.push_back({names[0].c_str(), weights<M>, w_pending});
    out.push_back({names[1].c_str(), scales<M>, t_pending});
    out.push_back({names[2].c_str(), trend<M>, false});
    out.push_back({names[3].c_str(), far_and_edges<M>, f_pending});
}

}  // namespace

std::vector<fact_check> checks_models_39_55()
{
    std::vector<fact_check> v;
    add_model<39>(v, false, false, false);
    add_model<40>(v, false, false, false);
    add_model<41>(v, false, false, false);
    add_model<42>(v, false, false, false);
    add_model<43>(v, false, false, false);
    add_model<44>(v, false, false, false);
    add_model<45>(v, false, false, false);
    add_model<46>(v, false, false, false);
    add_model<47>(v, false, false, false);
    add_model<48>(v, false, false, false);
    add_model<49>(v, false, false, false);
    add_model<50>(v, false, false, false);
    add_model<51>(v, false, false, false);
    add_model<52>(v, false, false, false);
    add_model<53>(v, false, false, false);
    add_model<54>(v, false, false, false);
    add_model<55>(v, false, false, false);
    v.push_back({"model 39 values at the samples on six decimals", sample_grid<39>, false});
    v.push_back({"model 44 values at the samples on thousandths", sample_grid<44>, false});
    v.push_back({"model 51 values at the samples on six decimals", sample_grid<51>, false});
    v.push_back({"model 53 values at the samples on six decimals", sample_grid<53>, false});
    v.push_back({"model 39 reference values", reference_values<39>, false});
    v.push_back({"model 47 reference values", reference_values<47>, false});
    v.push_back({"model 53 reference values", reference_values<53>, false});
    v.push_back({"model 39 weight sums and growth, largest scale", model_39_weights, false});
    v.push_back({"model 39 mean value and far values", model_39_outputs, false});
    v.push_back({"model 39 correlation factors at the uniform designs", model_39_factors, false});
    v.push_back({"model 41 weights of its own", model_41_own_weights, false});
    v.push_back({"model 44 value at the constraint limit", model_44_limit, false});
    v.push_back({"model 44 sum of the weight magnitudes", model_44_magnitudes, false});
    v.push_back({"model 47 weight sum and largest weights", model_47_weights, false});
    v.push_back({"model 47 values below six decimals", model_47_sample_values, false});
    v.push_back({"model 39 ten largest scales", model_39_largest_scales, false});
    v.push_back({"model 47 scale sizes and the five largest", model_47_scale_sizes, false});
    v.push_back({"model 47 least and largest distance sums at the centre", model_47_centre_extremes, false});
    v.push_back({"model 47 term magnitudes at the centre and distance sums within the bounds", model_47_terms_and_bounds, false});
    v.push_back({"model 47 value at the centre in descending sample order", model_47_descending, false});
    v.push_back({"model 50 weight magnitudes and column sums", model_50_details, false});
    v.push_back({"model 51 weight magnitudes and extremes", model_51_details, false});
    v.push_back({"model 51 weights by group of samples", model_51_groups, false});
    v.push_back({"model 53 far value and value before the exponential", model_53_details, false});
    v.push_back({"model 53 weight magnitudes", model_53_magnitudes, false});
    v.push_back({"model 51 scale sizes, digits, order and sum", model_51_scale_details, false});
    v.push_back({"model 51 largest distance sum within the bounds", model_51_largest_distance, false});
    v.push_back({"model 53 scale floor, order and correlation terms", model_53_scale_details, false});
    return v;
}

}  // namespace datagen
