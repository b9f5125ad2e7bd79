// Checks of models 48 to 55's records as stored and of what they deliver,
// beyond those in the models' main check file: the stated weights and
// their sums, the order and sizes of the scales, the slopes of model 54,
// the values far from the samples, the digits of the constants, and the
// tables that belong to one model alone.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "../record.h"
#include "check_text.h"
#include "set_h_records.h"

namespace datagen {

namespace {

using check_text::at;
using check_text::model_at;
using check_text::num;
using check_text::ranked;
using check_text::same_bits;
using check_text::ulps_apart;
using set_h_records::input_list;
using set_h_records::inputs_with_scale;
using set_h_records::normalised_scales;
using set_h_records::sized;
using set_h_records::stated_weight;

// ------------------------------------------------------------ weights

// Every weight the models state by its sample, as written.
const stated_weight weights[] = {
    {48, 1, -17.6365076828463},   {48, 339, -17336.7719163139}, {48, 357, 9939.47492529554},
    {48, 514, -11521.3822773067},
    {49, 1, -1.53093212944984},   {49, 21, -24.911147409804},   {49, 56, 0.0189402630739129},
    {49, 494, 15.8643852146412},  {49, 514, -1.91698694291036},
    {50, 1, 329.307008900792},    {50, 2, 668.333767882796},    {50, 3, -338.082827738523},
    {50, 4, -1855.2220766081},    {50, 5, -77.6682016038922},   {50, 236, -1.38015734731218},
    {50, 467, 11597.7040728191},  {50, 491, -12052.3600162807}, {50, 507, 11157.560710464},
    {50, 510, -9423.99225924138}, {50, 511, -178.241342892845}, {50, 512, 10674.4317635644},
    {50, 513, 1498.05800056946},  {50, 514, -5557.42888173818},
    {51, 1, -0.399283244231208},  {51, 11, 18.4786238387653},   {51, 17, 12.2687870983332},
    {51, 21, -29.3751922447173},  {51, 54, 5.01665644067983},   {51, 88, -0.00511412786950492},
    {51, 233, 0.00823372380980757}, {51, 371, 12.4147705019315}, {51, 387, -13.1781631546721},
    {51, 396, 12.619447213773},   {51, 461, -15.2113764106334}, {51, 491, -14.4976738212193},
    {51, 494, 16.5475932945816},  {51, 511, -16.1332916576838}, {51, 514, 8.97280780530567},
    {52, 1, 174.366732495247},    {52, 375, -3581.53840090675}, {52, 428, 4501.28893676978},
    {52, 504, 3912.3255510206},   {52, 514, 317.008318820867},
    {53, 1, -0.781165662982734},  {53, 17, 16.1342384476213},   {53, 512, -23.579576155334},
    {53, 514, 14.7351897907195},
    {54, 1, 0.315241351807905},   {54, 63, 2797.1755836964},    {54, 188, -0.124488563405177},
    {54, 387, -2792.98087004288}, {54, 514, -711.760108523968},
    {55, 1, 0.256751039881625},   {55, 21, 11.9367120399946},   {55, 354, -8.6754249866136},
    {55, 367, -0.002206545902407}, {55, 514, 3.87979307621412},
};

void stated_weights(const record_lookup &records, violations &v)
{
    set_h_records::expect_stated_weights(records, weights, v);
}

// Model 51's weights add up to more than a thousand in magnitude; model
// 52's largest weight is that of sample 428, the next that of sample 504.
void weight_magnitudes_and_ranks(const record_lookup &records, violations &v)
{
    const model_record &r51 = records(51);
    if (sized(r51, v)) {
        double mag = 0;
        for (double w : r51.pcoef) mag += std::fabs(w);
        v.expect(mag > 1000, model_at(51) + "the magnitudes of the weights add up to " + num(mag) + ", stated above 1000");
    }
    const model_record &r52 = records(52);
    if (sized(r52, v)) {
        const std::vector<int> by_value = ranked(r52.pcoef);
        v.expect(by_value[0] == 428 && by_value[1] == 504, model_at(52) + "the two largest weights are those of samples " +
                                                              at(by_value[0]) + " and " + at(by_value[1]) + ", stated 428 and 504");
    }
}

// The sums the models state of their weights: the positive and the
// negative ones each in magnitude (models 49 and 50), all of them in
// magnitude (model 55), read to within half a unit of the last stated
// digit.
struct weight_sums {
    int model;
    double pos, neg, all, tol;  // 0: not stated
};

const weight_sums sums[] = {
    {49, 521, 521, 0, 0.5},
    {50, 2.7e5, 2.7e5, 0, 0.05e5},
    {55, 0, 0, 544, 0.5},
};

// With them model 49's prediction before the exponential ranges from about
// -518 to 524, and model 50's weights sum exactly to about -1.6e-10.
void weight_sums_stated(const record_lookup &records, violations &v)
{
    for (const weight_sums &f : sums) {
        const model_record &r = records(f.model);
        if (!sized(r, v)) continue;
        double pos = 0, neg = 0;
        for (double w : r.pcoef) (w > 0 ? pos : neg) += std::fabs(w);
        if (f.pos)
            v.expect(std::fabs(pos - f.pos) <= f.tol && std::fabs(neg - f.neg) <= f.tol,
                     model_at(f.model) + "the positive weights add up to " + num(pos) + " and the negative ones to -" + num(neg) +
                         ", stated about " + num(f.pos) + " and -" + num(f.neg));
        if (f.all)
            v.expect(std::fabs(pos + neg - f.all) <= f.tol, model_at(f.model) + "the magnitudes of the weights add up to " +
                                                                num(pos + neg) + ", stated about " + num(f.all));
        // Model 49's prediction before the exponential stays between beta(1)
        // plus the negative weights and beta(1) plus the positive ones.
        if (f.model == 49) {
            const double lo = r.beta[0] - neg, hi = r.beta[0] + pos;
            v.expect(std::nearbyint(lo) == -518 && std::nearbyint(hi) == 524,
                     model_at(49) + "the prediction before the exponential ranges from " + num(lo) + " to " + num(hi) +
                         ", stated about -518 and 524");
        }
        if (f.model == 50) {
            const double s = quad_sum_rounded(r.pcoef);
            v.expect(std::fabs(s + 1.6e-10) <= 0.05e-10,
                     model_at(50) + "the exact sum of the weights is " + num(s) + ", stated about -1.6e-10");
        }
    }
}

// ------------------------------------------------------------ scales

// The inputs that hold one value: listed, or every input but those listed.
struct holders {
    double value;
    std::vector<int> inputs;
    bool all_but = false;
};

struct scale_order {
    int model;
    std::vector<int> largest;                   // the largest scales' inputs, in falling order
    std::vector<std::pair<double, int>> above;  // how many scales exceed each value
    std::vector<holders> held;
    int held_count_value_n = 0;                 // how many inputs hold held_count_value (0: not stated)
    double held_count_value = 0;
};

const scale_order orders[] = {
    {48,
     {112, 104, 103, 100, 49, 42, 106, 46},
     {},
     {{0.000462835441774405,
       {10, 13, 18, 20, 22, 24, 27, 32, 34, 37, 40, 42, 46, 47, 49, 67, 72, 77, 78, 82, 83, 86, 92, 98, 100, 101, 103, 104,
        106, 112, 113, 116, 117, 118, 119, 120, 121, 122, 123, 124},
       true},
      {0.000364877471230023, {10, 118, 119, 120, 121}},
      {0.000327327309140129, {67, 113}},
      {0.000267943365634073, {116, 117}},
      {0.00373213196614723, {122, 123}}},
     84,
     0.000462835441774405},
    {49,
     {122, 123, 32, 116, 119},
     {{0.1, 2}},
     {{0.000364877471230023, {10, 121}}},
     0,
     0},
    {50, {112, 42, 100, 49, 47}, {{0.01, 10}, {0.1, 4}, {1.0, 1}}, {}, 0, 0},
    {52,
     {112, 49, 42, 100, 32},
     {},
     {{0.000364877471230023, {10, 118, 119, 121}}, {0.000267943365634073, {116, 117}}},
     0,
     0},
};

// How many scales exceed a value (model 49), and how many inputs hold the
// floor of range 1.5 (model 52).
const scale_order counted[] = {
    {49, {}, {{0.001, 45}, {0.01, 17}}, {}, 0, 0},
    {52, {}, {}, {}, 79, 0.000462835441774405},
};

template <const scale_order *T, std::size_t N>
void scale_orders(const record_lookup &records, violations &v)
{
    for (const scale_order *p = T; p != T + N; ++p) {
        const scale_order &f = *p;
        const model_record &r = records(f.model);
        const std::string w = model_at(f.model);
        if (!sized(r, v)) continue;
        const std::vector<int> by_value = ranked(r.theta);
        const std::vector<int> top(by_value.begin(), by_value.begin() + static_cast<long>(f.largest.size()));
        v.expect(top == f.largest, w + "the largest scales in falling order are those of inputs " + input_list(top) +
                                       ", stated " + input_list(f.largest));
        for (auto [t, n] : f.above) {
            int c = 0;
            for (double x : r.theta) c += x > t;
            v.expect(c == n, w + at(c) + " scales exceed " + num(t) + ", stated " + at(n));
        }
        for (const holders &h : f.held) {
            std::vector<int> want = h.inputs;
            if (h.all_but) {
                want.clear();
                for (int k = 1; k <= 124; ++k)
                    if (std::find(h.inputs.begin(), h.inputs.end(), k) == h.inputs.end()) want.push_back(k);
            }
            const std::vector<int> got = inputs_with_scale(r, h.value);
            v.expect(got == want, w + "the scale " + num(h.value) + " stands at inputs " + input_list(got) + ", stated " + input_list(want));
        }
        if (f.held_count_value_n) {
            const int n = static_cast<int>(inputs_with_scale(r, f.held_count_value).size());
            v.expect(n == f.held_count_value_n,
                     w + "the scale " + num(f.held_count_value) + " stands at " + at(n) + " inputs, stated " + at(f.held_count_value_n));
        }
    }
}

// The scales against the widths of their inputs: model 50's largest
// normalised scale, about 4.41 at input 112; model 55's all between 0.001
// and 1, 71 at the lower end, input 116 alone at the upper end and 52
// strictly between; model 53's add up to little enough that every
// correlation term within the bounds is at least 0.158.
void normalised_ends(const record_lookup &records, violations &v)
{
    {
        const model_record &r = records(50);
        if (sized(r, v)) {
            const std::vector<double> n = normalised_scales(r);
            const int top = ranked(n)[0];
            v.expect(top == 112 && std::fabs(n[top - 1] - 4.41) <= 0.005,
                     model_at(50) + "the largest normalised scale is " + num(n[top - 1]) + " at input " + at(top) +
                         ", stated about 4.41 at 112");
        }
    }
    {
        const model_record &r = records(55);
        if (sized(r, v)) {
            const std::vector<double> n = normalised_scales(r);
            int low = 0, between = 0, outside = 0;
            std::vector<int> high;
            for (int k = 1; k <= 124; ++k) {
                const double x = n[k - 1];
                // "To the 15 significant digits stored": the product of a
                // 15-digit scale and a power carries a few units of the 15th
                // digit.
                if (std::fabs(x / 0.001 - 1) < 2e-14) ++low;
                else if (std::fabs(x - 1) < 2e-14) high.push_back(k);
                else if (x > 0.001 && x < 1) ++between;
                else ++outside;
            }
            v.expect(outside == 0, model_at(55) + at(outside) + " normalised scales lie outside [0.001, 1]");
            v.expect(low == 71 && between == 52 && high == std::vector<int>{116},
                     model_at(55) + at(low) + " normalised scales at 0.001, " + at(between) + " strictly between, at 1 inputs " +
                         input_list(high) + "; stated 71, 52 and {116}");
        }
    }
    {
        const model_record &r = records(53);
        if (sized(r, v)) {
            double total = 0;
            for (double x : normalised_scales(r)) total += x;
            const double least = std::exp(-total);
            v.expect(least >= 0.158, model_at(53) + "normalised scales add up to " + num(total) +
                                         ", so a correlation term within the bounds can fall to " + num(least) +
                                         ", stated at least 0.158");
        }
    }
}

// ------------------------------------------------------------ slopes

// Model 54: input 79 far the steepest, input 76 next; every other slope
// between that of input 90 (the least) and that of input 6 (the greatest);
// the smallest in magnitude that of input 102.
void model_54_slopes(const record_lookup &records, violations &v)
{
    const model_record &r = records(54);
    if (!sized(r, v)) return;
    const std::vector<double> b(r.beta.begin() + 1, r.beta.end());
    std::vector<double> mag(124);
    for (int k = 0; k < 124; ++k) mag[k] = std::fabs(b[k]);
    const std::vector<int> steep = ranked(mag);
    v.expect(steep[0] == 79 && steep[1] == 76,
             model_at(54) + "the steepest slopes are those of inputs " + at(steep[0]) + " and " + at(steep[1]) + ", stated 79 and 76");
    int lo = 0, hi = 0;
    for (int k = 1; k <= 124; ++k) {
        if (k == 79 || k == 76) continue;
        if (lo == 0 || b[k - 1] < b[lo - 1]) lo = k;
        if (hi == 0 || b[k - 1] > b[hi - 1]) hi = k;
    }
    v.expect(lo == 90 && hi == 6, model_at(54) + "besides inputs 76 and 79 the slopes run from that of input " + at(lo) +
                                      " to that of input " + at(hi) + ", stated 90 and 6");
    const int least = ranked(mag).back();
    v.expect(least == 102, model_at(54) + "the smallest slope in magnitude is that of input " + at(least) + ", stated 102");
    // The two steepest inputs hold the two largest scales.
    const std::vector<int> big = ranked(r.theta);
    v.expect(std::set<int>{big[0], big[1]} == std::set<int>{76, 79},
             model_at(54) + "the two largest scales are those of inputs " + at(big[0]) + " and " + at(big[1]) + ", stated 79 and 76");
}

// ------------------------------------------------------------ far field

enum class far_at { every, one_at_design, below_sample_1 };

struct far_case {
    int model;
    far_at where;
    int k;         // the input set apart (one_at_design)
    double value;  // its value, or every input's, or the distance below sample 1
    double design; // the normalised design of the other inputs (one_at_design)
    double want;
};

// The stated values far from every sample, each as written: the trend
// constant of a plain model, exp of it plus the offset of a log-scale one.
const far_case far_cases[] = {
    {48, far_at::every, 0, 10, 0, 658.204032451115},
    {48, far_at::every, 0, -1000, 0, 658.204032451115},
    {49, far_at::every, 0, 1e6, 0, std::exp(2.96801237608351) + 2.73398814055856},
    {49, far_at::one_at_design, 1, 1e300, 0.5, std::exp(2.96801237608351) + 2.73398814055856},
    {50, far_at::every, 0, 1e6, 0, 680.888598994938},
    {50, far_at::one_at_design, 112, 1000, 0.0, 680.888598994938},
    {50, far_at::one_at_design, 112, 1000, 0.5, 680.888598994938},
    {50, far_at::one_at_design, 112, 1000, 1.0, 680.888598994938},
    {51, far_at::every, 0, 1e6, 0, std::exp(3.43548788422239) + 0.607417922270109},
    {52, far_at::every, 0, 100, 0, 691.075029983261},
    {53, far_at::every, 0, 1000, 0, 29.74389603414665},
    {53, far_at::below_sample_1, 0, 1000, 0, 29.74389603414665},
    {53, far_at::one_at_design, 62, 1e300, 0.5, 29.74389603414665},
    {55, far_at::every, 0, 100, 0, std::exp(2.50486716349869) + -3.21075962547746},
};

void far_values(const record_lookup &records, violations &v)
{
    for (const far_case &c : far_cases) {
        const model_record &r = records(c.model);
        if (!sized(r, v)) continue;
        std::vector<double> x;
        std::string where;
        switch (c.where) {
        case far_at::every:
            x.assign(124, c.value);
            where = "every input " + num(c.value);
            break;
        case far_at::one_at_design:
            x = uniform_design(c.design);
            x[c.k - 1] = c.value;
            where = "input " + at(c.k) + " at " + num(c.value) + ", the others at the design " + num(c.design);
            break;
        case far_at::below_sample_1:
            x = r.row(0);
            for (double &e : x) e -= c.value;
            where = "every input " + num(c.value) + " below sample 1";
            break;
        }
        const double got = naive_predict(r, x.data());
        v.expect(same_bits(got, c.want), model_at(c.model) + "the value with " + where + " is " + num(got) + ", stated " + num(c.want));
    }
    // Model 50: with input 112 at 1000 that input alone adds more than a
    // million to the distance sum of every sample.
    {
        const model_record &r = records(50);
        if (sized(r, v)) {
            double least = std::numeric_limits<double>::infinity();
            for (int i = 0; i < r.n_s; ++i)
                least = std::min(least, r.theta[111] * std::pow(std::fabs(1000 - r.sample(i, 111)), r.p));
            v.expect(least > 1e6, model_at(50) + "input 112 at 1000 adds at least " + num(least) +
                                      " to a distance sum, stated more than 1e6 for every sample");
        }
    }
    // Model 54 far from every sample by input 79 alone delivers its linear
    // trend, whatever the other inputs within their bounds.
    const model_record &r = records(54);
    if (!sized(r, v)) return;
    for (double d : {0.0, 0.5, 1.0}) {
        std::vector<double> x = uniform_design(d);
        x[78] = 100;
        const double got = naive_predict(r, x.data()), want = trend_of(r, x.data());
        v.expect(same_bits(got, want), model_at(54) + "the value with input 79 at 100, the others at the design " + num(d) + ", is " +
                                           num(got) + ", its linear trend " + num(want));
    }
}

// ------------------------------------------------------------ digits

// Each stated constant is the double nearest to a decimal of at most 15
// significant digits; model 51's are all finite and none is subnormal.
struct digit_facts {
    int model;
    bool scalars;  // p, evp and offset too
};

const digit_facts digit_models[] = {{49, true}, {50, false}, {51, false}, {52, false}, {55, true}};

void fifteen_digits(const record_lookup &records, violations &v)
{
    for (const digit_facts &f : digit_models) {
        const model_record &r = records(f.model);
        if (!sized(r, v)) continue;
        int bad = 0;
        std::string first;
        auto test = [&](const char *name, int i, double x) {
            if (round15(x) == x) return;
            if (bad++ == 0) first = std::string(name) + "(" + at(i) + ") = " + num(x);
        };
        for (int k = 0; k < 124; ++k) test("theta", k + 1, r.theta[k]);
        for (int k = 0; k < 125; ++k) test("beta", k + 1, r.beta[k]);
        for (int i = 0; i < 514; ++i) test("pcoef", i + 1, r.pcoef[i]);
        if (f.scalars) {
            test("p", 1, r.p);
            test("evp", 1, r.evp);
            test("offset", 1, r.offset);
        }
        v.expect(bad == 0, model_at(f.model) + at(bad) + " constants are no decimal of 15 significant digits, the first " + first);
    }
    // Model 51: every constant finite and none subnormal.
    const model_record &r = records(51);
    int odd = 0;
    auto normal_or_zero = [&](double x) { odd += !(std::isfinite(x) && (x == 0 || std::isnormal(x))); };
    for (double x : r.theta) normal_or_zero(x);
    for (double x : r.beta) normal_or_zero(x);
    for (double x : r.pcoef) normal_or_zero(x);
    for (double x : r.s) normal_or_zero(x);
    for (double x : {r.p, r.evp, r.offset}) normal_or_zero(x);
    v.expect(odd == 0, model_at(51) + at(odd) + " constants are not finite or subnormal, stated none");
}

// ------------------------------------------------------------ own tables

// Models 51, 53, 54 and 55 hold scales, trend and weights that no other
// model holds; model 51's weights and trend constant occur in no other
// model, and of its scales only the three at the floor recur elsewhere;
// the trend constant of model 53 and the offsets of models 53 and 55 are
// no other model's.
void own_tables(const record_lookup &records, violations &v)
{
    for (int m : {51, 53, 54, 55}) set_h_records::expect_own_tables(records, m, true, true, v);
    const model_record &r51 = records(51);
    const std::set<double> w51(r51.pcoef.begin(), r51.pcoef.end()), t51(r51.theta.begin(), r51.theta.end());
    std::set<double> recurring;
    for (int o = 1; o <= 68; ++o) {
        if (o == 51) continue;
        const model_record &q = records(o);
        int shared = 0;
        for (double w : q.pcoef) shared += w51.count(w) > 0;
        v.expect(shared == 0, model_at(51) + at(shared) + " of its weights occur in model " + at(o));
        v.expect(q.beta.empty() || q.beta[0] != r51.beta[0], model_at(51) + "its trend constant is model " + at(o) + "'s too");
        for (double t : q.theta)
            if (t51.count(t)) recurring.insert(t);
    }
    const std::set<double> floors = {0.000462835441774405, 0.000364877471230023, 0.001};
    std::string got;
    for (double t : recurring) got += (got.empty() ? "" : ", ") + num(t);
    v.expect(recurring == floors, model_at(51) + "the scales that recur in other models are {" + got +
                                      "}, stated 0.000462835441774405, 0.000364877471230023 and 0.001");
    for (int o = 1; o <= 68; ++o) {
        const model_record &q = records(o);
        if (o != 53) {
            v.expect(q.beta.empty() || q.beta[0] != records(53).beta[0], model_at(53) + "its trend constant is model " + at(o) + "'s too");
            v.expect(q.offset != records(53).offset, model_at(53) + "its offset is model " + at(o) + "'s too");
        }
        if (o != 55) v.expect(q.offset != records(55).offset, model_at(55) + "its offset is model " + at(o) + "'s too");
    }
}


// ------------------------------------------------------------ model 53's order of operations

// Model 53's prediction with its products fused into the additions that
// follow them, or with the sample terms added from sample 514 down, or
// with their sum rounded once from the exact sum.
enum class variant { fused, descending, exact_sum };

double model_53_variant(const model_record &r, const std::vector<double> &x, variant how)
{
    std::vector<double> terms(r.n_s);
    for (int i = 0; i < r.n_s; ++i) {
        double sum = 0.0;
        for (int k = 0; k < r.n_x; ++k) {
            const double d = std::pow(std::fabs(x[k] - r.sample(i, k)), r.p);
            sum = how == variant::fused ? std::fma(r.theta[k], d, sum) : r.theta[k] * d + sum;
        }
        terms[i] = std::exp(-sum);
    }
    double yj = r.beta[0];
    for (int k = 0; k < r.n_x; ++k) yj = how == variant::fused ? std::fma(r.beta[k + 1], x[k], yj) : r.beta[k + 1] * x[k] + yj;
    switch (how) {
    case variant::fused:
        for (int i = 0; i < r.n_s; ++i) yj = std::fma(terms[i], (1.0 - r.evp) * r.pcoef[i], yj);
        break;
    case variant::descending:
        for (int i = r.n_s - 1; i >= 0; --i) yj = terms[i] * ((1.0 - r.evp) * r.pcoef[i]) + yj;
        break;
    case variant::exact_sum: {
        std::vector<double> t(r.n_s + 1);
        t[0] = yj;
        for (int i = 0; i < r.n_s; ++i) t[i + 1] = terms[i] * ((1.0 - r.evp) * r.pcoef[i]);
        yj = quad_sum_rounded(t);
        break;
    }
    }
    return std::exp(yj) + r.offset;
}

// How many doubles lie between a and b (both finite, of one sign).
std::vector<std::vector<double>> model_53_references(const model_record &r)
{
    return {uniform_design(0.0), uniform_design(0.5), uniform_design(1.0), r.row(0), r.row(r.n_s - 1)};
}

// Model 53's terms cancel so far that the order of operations reaches the
// last bits: another order of the sample terms (here from sample 514
// down) or their exactly rounded sum moves the value at the five
// reference inputs (the designs 0, 0.5 and 1, samples 1 and 514) by up to
// 214 units in the last place, and at the samples by up to 872.
void model_53_order(const record_lookup &records, violations &v)
{
    const model_record &r = records(53);
    if (!sized(r, v)) return;
    long long at_refs = 0, at_samples = 0;
    for (const std::vector<double> &x : model_53_references(r)) {
        const double y = naive_predict(r, x.data());
        for (variant how : {variant::descending, variant::exact_sum})
            at_refs = std::max(at_refs, ulps_apart(model_53_variant(r, x, how), y));
    }
    for (int i = 0; i < r.n_s; ++i) {
        const std::vector<double> x = r.row(i);
        const double y = naive_predict(r, x.data());
        for (variant how : {variant::descending, variant::exact_sum})
            at_samples = std::max(at_samples, ulps_apart(model_53_variant(r, x, how), y));
    }
    v.expect(at_refs <= 214, model_at(53) + "another order of the terms moves the value at a reference input by " +
                                 at(static_cast<int>(at_refs)) + " units in the last place, stated up to 214");
    v.expect(at_samples <= 872, model_at(53) + "another order of the terms moves the value at a sample by " +
                                    at(static_cast<int>(at_samples)) + " units in the last place, stated up to 872");
}

// Model 53 with every product fused into the addition that follows it
// moves the value at the five reference inputs by up to 92 units in the
// last place, every product of the prediction (distance sums, trend and
// sample terms) fused.
void model_53_fused(const record_lookup &records, violations &v)
{
    const model_record &r = records(53);
    if (!sized(r, v)) return;
    long long fused = 0;
    for (const std::vector<double> &x : model_53_references(r))
        fused = std::max(fused, ulps_apart(model_53_variant(r, x, variant::fused), naive_predict(r, x.data())));
    v.expect(fused <= 92, model_at(53) + "fused products move the value at a reference input by " + at(static_cast<int>(fused)) +
                              " units in the last place, stated up to 92");
}

}  // namespace

std::vector<fact_check> checks_models_48_55_records()
{
    return {
        {"models 48 to 55 stated weights", stated_weights},
        {"models 51 and 52 weight magnitudes and ranks", weight_magnitudes_and_ranks},
        {"models 49, 50 and 55 weight sums", weight_sums_stated},
        {"models 48 to 52 scale order, sizes and holders", scale_orders<orders, std::size(orders)>},
        {"models 49 and 52 scale counts", scale_orders<counted, std::size(counted)>},
        {"models 50, 53 and 55 normalised scales at their ends", normalised_ends},
        {"model 54 steepest, bounding and smallest slopes", model_54_slopes},
        {"models 48 to 55 values far from the samples", far_values},
        {"models 49 to 52 and 55 constants of 15 digits, model 51's none subnormal", fifteen_digits},
        {"models 51, 53, 54 and 55 tables of their own", own_tables},
        {"model 53 order of the sample terms in the last bits", model_53_order},
        {"model 53 fused products in the last bits", model_53_fused},
    };
}

}  // namespace datagen
