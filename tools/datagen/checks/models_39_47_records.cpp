// Checks of models 39 to 47's records as stored and of what they deliver,
// beyond those in the models' main check file: the stated weights and
// digits, tables no other model shares, the order and bounds of the
// scales, the steepest slopes, values with infinite or huge inputs, the
// normalised values, the value before the exponential, and how far other
// orders of summation move model 39's values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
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
using set_h_records::ceiling_of;
using set_h_records::distance_sum;
using set_h_records::floor_of;
using set_h_records::input_list;
using set_h_records::sized;
using set_h_records::stated_weight;
using set_h_records::width_of;

// The sample terms at input x, each exp(-sum) times its weight.
std::vector<double> sample_terms(const model_record &r, const std::vector<double> &x)
{
    std::vector<double> t(r.n_s);
    for (int i = 0; i < r.n_s; ++i) {
        const double w = (1.0 - r.evp) * r.pcoef[i];
        t[i] = std::exp(-distance_sum(r, x, i)) * w;
    }
    return t;
}

// The prediction before any back-transform: the trend, then the sample
// terms in sample order.
double latent(const model_record &r, const std::vector<double> &x)
{
    double yj = trend_of(r, x.data());
    for (double t : sample_terms(r, x)) yj = t + yj;
    return yj;
}

double predict(const model_record &r, const std::vector<double> &x) { return naive_predict(r, x.data()); }

// The scaled design with every input at its upper bound plus a.
std::vector<double> beyond_upper(double a)
{
    std::vector<double> x(124);
    for (int k = 1; k <= 124; ++k) x[k - 1] = design_upper(k) + a;
    return x;
}

// ------------------------------------------------------------ weights

const stated_weight stated_weights[] = {
    {39, 1, 2.13434827207264},     {39, 406, -131.773660964514},   {39, 509, 175.941023427769},
    {39, 514, -76.5754674059991},  {40, 1, -505.834852869242},     {40, 2, -1039.91550029869},
    {40, 130, -0.518172588658397}, {40, 401, -22507.4506304786},   {40, 513, 7183.77224685677},
    {40, 514, 19400.6595905527},   {41, 1, 0.95415574670249},      {41, 2, -1.80065648600038},
    {41, 263, 0.00859455857598179}, {41, 513, -35.4930552667029},  {41, 514, 59.7255849275231},
    {42, 1, -0.0365173550597472},  {42, 512, 2.3488291768936},     {42, 514, -1.51606575883336},
    {43, 1, -0.681708532575845},   {43, 2, 0.402304703976595},     {43, 21, -13.6071479906482},
    {43, 69, -0.00091748959781863}, {43, 471, 10.3340463655191},   {43, 513, 5.36584003047786},
    {43, 514, 4.66978219253377},   {44, 1, -0.0408789704689694},   {44, 21, -1.17649852629742},
    {44, 512, 1.81060886392186},   {44, 514, -1.11402246043825},   {45, 1, -0.318444315025499},
    {45, 465, 3.73702629520551},   {45, 512, -7.0970657727073},    {45, 514, 2.93377593968282},
    {46, 1, 334.529413001987},     {46, 2, 507.134202714185},      {46, 103, -1.46939535768073},
    {46, 461, 8611.73257120108},   {46, 513, -5360.95846070973},   {46, 514, -8800.76102981419},
    {47, 1, -1.15887582144869},    {47, 17, 14.9411306627501},     {47, 21, -24.6651141820571},
    {47, 502, -14.931196169353},   {47, 510, -14.8440306389612},   {47, 512, -16.0977596901189},
    {47, 514, -4.88269555905764},
};

// The weights each model states, to the bit.
void stated_weights_39_47(const record_lookup &records, violations &v)
{
    set_h_records::expect_stated_weights(records, stated_weights, v);
}

// Model 43: the magnitudes of the weights add up to about 613.
void weight_magnitudes_43(const record_lookup &records, violations &v)
{
    const model_record &r = records(43);
    if (!sized(r, v)) return;
    double mag = 0;
    for (double w : r.pcoef) mag += std::fabs(w);
    v.expect(std::fabs(mag - 613) <= 0.5, model_at(43) + "magnitudes of the weights add up to " + num(mag) + ", stated about 613");
}

// Model 44: the exact sum of its weights is about -1.7e-14, about 2e-16 of
// the sum of their magnitudes.
void exact_weight_sum_44(const record_lookup &records, violations &v)
{
    const model_record &r = records(44);
    if (!sized(r, v)) return;
    const double s = quad_sum_rounded(r.pcoef);
    v.expect(s >= -1.75e-14 && s < -1.65e-14, model_at(44) + "exact sum of the weights is " + num(s) + ", stated about -1.7e-14");
    double mag = 0;
    for (double w : r.pcoef) mag += std::fabs(w);
    const double rel = std::fabs(s) / mag;
    v.expect(rel >= 1.5e-16 && rel < 2.5e-16, model_at(44) + "the sum is " + num(rel) + " of the magnitudes, stated about 2e-16");
}

// ------------------------------------------------------------ digits

// Models whose stated constants are all decimals of at most 15 significant
// digits: the scales, the trend and the weights, and for models 41 and 44
// the scalars too.  Model 44 also holds no NaN, infinity, subnormal or zero
// in any table.
void decimal_digits(const record_lookup &records, violations &v)
{
    struct digits_case {
        int model;
        bool scalars, all_normal;
    };
    const digits_case cases[] = {{39, false, false}, {41, true, false}, {43, false, false}, {44, true, true}};
    for (const digits_case &c : cases) {
        const model_record &r = records(c.model);
        if (!sized(r, v)) continue;
        const std::string w = model_at(c.model);
        std::vector<std::pair<std::string, const std::vector<double> *>> tables = {
            {"theta", &r.theta}, {"beta", &r.beta}, {"pcoef", &r.pcoef}};
        for (auto [name, t] : tables) {
            int bad = 0, first = 0;
            for (std::size_t i = 0; i < t->size(); ++i)
                if (round15((*t)[i]) != (*t)[i] && !bad++) first = static_cast<int>(i) + 1;
            v.expect(bad == 0, w + at(bad) + " elements of " + name + " have more than 15 significant digits, the first " + name + "(" +
                                   at(first) + ")");
        }
        if (c.scalars)
            for (auto [name, x] : {std::pair<const char *, double>{"p", r.p}, {"offset", r.offset}})
                v.expect(round15(x) == x, w + name + " " + num(x) + " has more than 15 significant digits");
        if (c.all_normal) {
            tables.push_back({"s", &r.s});
            for (auto [name, t] : tables) {
                int bad = 0;
                for (double x : *t) bad += !std::isnormal(x);
                v.expect(bad == 0, w + at(bad) + " elements of " + name + " are zero, subnormal, infinite or NaN");
            }
        }
    }
}

// ------------------------------------------------------------ own tables

// Tables that no other model holds: model 41's scales and weights (no
// weight of it recurs anywhere), model 42's and 45's scales, slopes and
// weights, and model 47's, against every other model.
void tables_of_their_own(const record_lookup &records, violations &v)
{
    struct own_case {
        int model;
        bool theta, beta, no_shared_weight;
    };
    const own_case cases[] = {{41, true, false, true}, {42, true, true, false}, {45, true, true, false}, {47, true, true, false}};
    for (const own_case &c : cases) {
        const model_record &r = records(c.model);
        if (!sized(r, v)) continue;
        set_h_records::expect_own_tables(records, c.model, c.theta, c.beta, v);
        if (!c.no_shared_weight) continue;
        // Within set H the main checks already look for shared weights.
        const std::set<double> mine(r.pcoef.begin(), r.pcoef.end());
        for (int m = 1; m <= 68; ++m) {
            if (m == c.model || (m >= 22 && m <= 55)) continue;
            int shared = 0;
            for (double x : records(m).pcoef) shared += mine.count(x) > 0;
            v.expect(shared == 0, model_at(c.model) + at(shared) + " of its weights recur in model " + at(m));
        }
    }
}

// ------------------------------------------------------------ scales

// The largest scales in their order, and the bound below which every other
// scale lies (0: none stated).
void largest_scales(const record_lookup &records, violations &v)
{
    struct top_case {
        int model;
        std::vector<int> top;
        double rest_below;
    };
    const top_case cases[] = {
        {41, {116, 122, 123, 66, 5}, 0},
        {42, {37, 6, 39, 40, 38, 36, 5}, 0.01},
        {44, {37, 6, 39, 40, 38}, 0},
    };
    for (const top_case &c : cases) {
        const model_record &r = records(c.model);
        if (!sized(r, v)) continue;
        const std::vector<int> by_value = ranked(r.theta);
        const std::vector<int> got(by_value.begin(), by_value.begin() + static_cast<long>(c.top.size()));
        v.expect(got == c.top, model_at(c.model) + "largest scales at inputs " + input_list(got) + ", stated " + input_list(c.top));
        if (c.rest_below > 0) {
            const double next = r.theta[by_value[c.top.size()] - 1];
            v.expect(next < c.rest_below, model_at(c.model) + "the scale of input " + at(by_value[c.top.size()]) + " is " + num(next) +
                                              ", stated below " + num(c.rest_below));
        }
    }
}

// Model 42: no scale above ten thousand times its lower bound, input 37
// on that upper bound, and 57 inputs at 0.000462835441774405.
void scale_upper_bound_42(const record_lookup &records, violations &v)
{
    const model_record &r = records(42);
    if (!sized(r, v)) return;
    const std::string w = model_at(42);
    std::vector<int> on_ceiling;
    int at_share = 0;
    for (int k = 1; k <= 124; ++k) {
        const double t = r.theta[k - 1], hi = ceiling_of(k);
        v.expect(t <= hi, w + "scale of input " + at(k) + " " + num(t) + " lies above " + num(hi));
        at_share += t == 0.000462835441774405;
        if (t == hi) on_ceiling.push_back(k);
    }
    v.expect(at_share == 57, w + at(at_share) + " inputs hold 0.000462835441774405, stated 57");
    v.expect(on_ceiling == std::vector<int>{37}, w + "inputs on the upper bound " + input_list(on_ceiling) + ", stated {37}");
}

// Model 42: the inputs on the lower bound; the sixteen well above it (the
// least of them about 3.2 times it, input 54), every other within one part
// in ten thousand of it.
void scales_near_the_floor_42(const record_lookup &records, violations &v)
{
    const model_record &r = records(42);
    if (!sized(r, v)) return;
    const std::string w = model_at(42);
    const std::vector<int> on_floor_stated = {1,  4,  11, 12, 13, 14, 16, 17,  18,  20,  21,  22,  26,  31,  32,  35,
                                              41, 43, 44, 45, 47, 48, 50, 51,  52,  55,  57,  63,  64,  66,  70,  72,
                                              73, 74, 78, 79, 81, 86, 88, 89,  90,  93,  94,  96,  97,  98,  99,  100,
                                              101, 103, 105, 106, 107, 108, 111, 112, 113, 114, 116, 120, 121, 123, 124};
    const std::vector<int> well_above_stated = {5, 6, 7, 28, 30, 33, 34, 36, 37, 38, 39, 40, 54, 60, 61, 67};
    std::vector<int> on_floor, well_above;
    int least_k = 0;
    double least_ratio = 0;
    for (int k = 1; k <= 124; ++k) {
        const double t = r.theta[k - 1], lo = floor_of(k);
        if (t == lo) on_floor.push_back(k);
        if (t > lo * (1 + 1e-4)) {
            well_above.push_back(k);
            if (!least_k || t / lo < least_ratio) least_ratio = t / lo, least_k = k;
        }
    }
    v.expect(on_floor == on_floor_stated, w + "inputs on the lower bound " + input_list(on_floor) + ", stated " + input_list(on_floor_stated));
    v.expect(well_above == well_above_stated,
             w + "inputs well above the lower bound " + input_list(well_above) + ", stated " + input_list(well_above_stated));
    v.expect(least_k == 54 && std::fabs(least_ratio - 3.2) < 0.05,
             w + "the least of them is " + num(least_ratio) + " times the bound at input " + at(least_k) + ", stated about 3.2 at 54");
}

// Model 44: every scale at most its upper bound, input 37 on it, and the
// fourteen inputs strictly between the bounds, each with a value of its own.
void scale_bounds_44(const record_lookup &records, violations &v)
{
    const model_record &r = records(44);
    if (!sized(r, v)) return;
    const std::string w = model_at(44);
    const std::vector<int> between_stated = {5, 6, 7, 15, 30, 33, 34, 36, 38, 40, 54, 60, 61, 67};
    std::vector<int> between, on_ceiling;
    std::map<double, int> count;
    for (double t : r.theta) ++count[t];
    for (int k = 1; k <= 124; ++k) {
        const double t = r.theta[k - 1], lo = floor_of(k), hi = ceiling_of(k);
        v.expect(t <= hi, w + "scale of input " + at(k) + " " + num(t) + " lies above " + num(hi));
        if (t == hi) on_ceiling.push_back(k);
        if (t > lo && t < hi && k != 39) {
            between.push_back(k);
            v.expect(count[t] == 1, w + "the scale of input " + at(k) + " is held by " + at(count[t]) + " inputs");
        }
    }
    v.expect(on_ceiling == std::vector<int>{37}, w + "inputs on the upper bound " + input_list(on_ceiling) + ", stated {37}");
    v.expect(between == between_stated, w + "inputs between the bounds " + input_list(between) + ", stated " + input_list(between_stated));
}

// Model 45: on the normalised design every scale lies between 0.001 and 1
// (to 2e-15 relative), and 0.001 is held by input 124 alone.
void scale_range_45(const record_lookup &records, violations &v)
{
    const model_record &r = records(45);
    if (!sized(r, v)) return;
    const std::string w = model_at(45);
    for (int k = 1; k <= 124; ++k) {
        const double n = r.theta[k - 1] * std::pow(width_of(k), 1.9);
        v.expect(n >= 0.001 * (1 - 2e-15) && n <= 1 + 2e-15, w + "normalised scale of input " + at(k) + " is " + num(n));
    }
    int ones = 0;
    for (double t : r.theta) ones += t == 0.001;
    v.expect(ones == 1 && r.theta[123] == 0.001, w + "0.001 held by " + at(ones) + " inputs, theta(124) " + num(r.theta[123]) +
                                                     ", stated by input 124 alone");
}

// Model 45: input 37 at 1 on the normalised design, and how many inputs
// share each repeated scale.
void scale_shares_45(const record_lookup &records, violations &v)
{
    const model_record &r = records(45);
    if (!sized(r, v)) return;
    const std::string w = model_at(45);
    const double n37 = r.theta[36] * std::pow(width_of(37), 1.9);
    v.expect(std::fabs(n37 - 1) <= 2e-15, w + "normalised scale of input 37 is " + num(n37) + ", stated 1");
    std::map<double, int> count;
    for (double t : r.theta) ++count[t];
    const std::pair<double, int> shares[] = {{0.000462835441774405, 87}, {0.000364877471230023, 3}, {0.000327327309140129, 2}};
    for (auto [t, c] : shares) v.expect(count[t] == c, w + num(t) + " held by " + at(count[t]) + " inputs, stated " + at(c));
}

// ------------------------------------------------------------ slopes

// The steepest slopes, in order of magnitude, belong to the inputs with
// the largest scales; every other slope within the stated range; the
// smallest magnitudes.
void steepest_slopes(const record_lookup &records, violations &v)
{
    struct slope_case {
        int model;
        std::vector<int> steepest;
        double rest_lo, rest_hi;  // every other slope within [rest_lo, rest_hi]
        int least_at;             // input of the smallest magnitude, 0 if not stated
        double least;             // the smallest magnitude to the bit, 0 if not stated
    };
    const slope_case cases[] = {
        {42, {37, 39, 6}, -0.00558375338893818, 0.000943634616915322, 0, 0},
        {44, {37, 39, 6}, -4e-3, 4e-3, 29, 0.00000226139904548618},
    };
    for (const slope_case &c : cases) {
        const model_record &r = records(c.model);
        if (!sized(r, v)) continue;
        const std::string w = model_at(c.model);
        std::vector<double> mag(124);
        for (int k = 0; k < 124; ++k) mag[k] = std::fabs(r.beta[k + 1]);
        const std::vector<int> by_mag = ranked(mag);
        if (!c.steepest.empty()) {
            const std::vector<int> got(by_mag.begin(), by_mag.begin() + static_cast<long>(c.steepest.size()));
            v.expect(got == c.steepest, w + "steepest slopes at inputs " + input_list(got) + ", stated " + input_list(c.steepest));
            const std::vector<int> top_scales = ranked(r.theta);
            std::vector<int> a(got), b(top_scales.begin(), top_scales.begin() + static_cast<long>(got.size()));
            std::sort(a.begin(), a.end()), std::sort(b.begin(), b.end());
            v.expect(a == b, w + "steepest slopes at inputs " + input_list(a) + ", the largest scales at " + input_list(b));
            for (std::size_t n = c.steepest.size(); n < by_mag.size(); ++n) {
                const double b1 = r.beta[by_mag[n]];
                v.expect(b1 >= c.rest_lo && b1 <= c.rest_hi, w + "slope of input " + at(by_mag[n]) + " is " + num(b1) + ", stated within " +
                                                                 num(c.rest_lo) + " to " + num(c.rest_hi));
            }
        }
        const int least_k = by_mag.back();
        if (c.least_at) v.expect(least_k == c.least_at, w + "smallest slope magnitude at input " + at(least_k) + ", stated " + at(c.least_at));
        if (c.least > 0)
            v.expect(mag[least_k - 1] == c.least, w + "smallest slope magnitude is " + num(mag[least_k - 1]) + ", stated " + num(c.least));
    }
}

// Model 45: the smallest slope magnitude, 0.0000366210504127077.
void least_slope_45(const record_lookup &records, violations &v)
{
    const model_record &r = records(45);
    if (!sized(r, v)) return;
    double least = std::fabs(r.beta[1]);
    for (int k = 2; k <= 124; ++k) least = std::min(least, std::fabs(r.beta[k]));
    v.expect(least == 0.0000366210504127077, model_at(45) + "smallest slope magnitude is " + num(least) + ", stated 0.0000366210504127077");
}

// ------------------------------------------------------------ extreme inputs

// Model 41 with one finite input so large that its powered distances
// overflow, the others at the centre: exactly exp(beta(1)) + offset.
// Model 42 with one infinite input: +infinity where that input's slope
// term is +infinity, exactly the offset where it is -infinity.  Model 44
// with input 37 at -1e6 (yj overflows in the exponential: +infinity) and at
// +1e6 (it underflows: exactly the offset).
void extreme_inputs(const record_lookup &records, violations &v)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> centre = uniform_design(0.5);
    {
        const model_record &r = records(41);
        if (sized(r, v)) {
            const double want = std::exp(r.beta[0]) + r.offset;
            for (int k : {1, 37, 62, 116, 124}) {
                std::vector<double> x = centre;
                x[k - 1] = 1e200;
                const double y = predict(r, x);
                v.expect(same_bits(y, want), model_at(41) + "1e200 in input " + at(k) + " gives " + num(y) + ", stated exactly " + num(want));
            }
        }
    }
    {
        const model_record &r = records(42);
        if (sized(r, v)) {
            int bad = 0;
            std::string first;
            for (int k = 1; k <= 124; ++k)
                for (double s : {inf, -inf}) {
                    std::vector<double> x = centre;
                    x[k - 1] = s;
                    const double y = predict(r, x);
                    const double want = r.beta[k] * s > 0 ? inf : 7252.10343727807;
                    if (!same_bits(y, want) && !bad++)
                        first = num(s) + " in input " + at(k) + " gives " + num(y) + ", stated " + num(want);
                }
            v.expect(bad == 0, model_at(42) + at(bad) + " infinite inputs give another value; " + first);
        }
    }
    {
        const model_record &r = records(44);
        if (sized(r, v))
            for (double s : {-1e6, 1e6}) {
                std::vector<double> x = centre;
                x[36] = s;
                const double y = predict(r, x);
                const double want = s < 0 ? inf : 7234.63344372176;
                v.expect(same_bits(y, want), model_at(44) + "input 37 at " + num(s) + " gives " + num(y) + ", stated " + num(want));
            }
    }
}

// Model 39 five beyond the upper bounds: no sample term is zero.
void far_terms_nonzero_39(const record_lookup &records, violations &v)
{
    const model_record &r = records(39);
    if (!sized(r, v)) return;
    int zero = 0;
    for (double t : sample_terms(r, beyond_upper(5))) zero += t == 0;
    v.expect(zero == 0, model_at(39) + "at xu + 5 " + at(zero) + " sample terms are zero, stated none");
}

// Model 39 beyond the upper bounds: at xu + 5 every sample term lies below
// 2e-28; at xu + 1 the largest is about 0.0108.
void far_term_sizes_39(const record_lookup &records, violations &v)
{
    const model_record &r = records(39);
    if (!sized(r, v)) return;
    double most = 0;
    for (double t : sample_terms(r, beyond_upper(5))) most = std::max(most, std::fabs(t));
    v.expect(most < 2e-28, model_at(39) + "at xu + 5 the largest sample term is " + num(most) + ", stated all below 2e-28");
    double reach = 0;
    for (double t : sample_terms(r, beyond_upper(1))) reach = std::max(reach, std::fabs(t));
    v.expect(reach >= 0.01075 && reach < 0.01085, model_at(39) + "at xu + 1 the terms reach " + num(reach) + ", stated about 0.0108");
}

// ------------------------------------------------------------ normalised values

// Values normalised as the entry does with the stated sign +1 and limit:
// model 39's at the uniform designs and the range over its samples, model
// 44's at sample 313 (0 within 1e-13).
void normalised_values(const record_lookup &records, violations &v)
{
    auto normalised = [](double y, double limit) { return (1.0 * y - limit) / std::fabs(limit); };
    const model_record &r = records(39);
    if (sized(r, v)) {
        const std::pair<double, double> designs[] = {
            {0.0, -0.8740163286961318}, {0.5, -0.8987350392186919}, {1.0, -0.9128112390914542}};
        for (auto [d, want] : designs) {
            const double g = normalised(predict(r, uniform_design(d)), 180.0);
            v.expect(same_bits(g, want), model_at(39) + "normalised value at the design " + num(d) + " is " + num(g) + ", stated " + num(want));
        }
        double lo = 0, hi = -2;
        for (int i = 0; i < r.n_s; ++i) {
            const double g = normalised(predict(r, r.row(i)), 180.0);
            lo = std::min(lo, g), hi = std::max(hi, g);
        }
        v.expect(same_bits(lo, -0.9222430888888905) && same_bits(hi, -0.8578030666666662),
                 model_at(39) + "normalised values at the samples run from " + num(lo) + " to " + num(hi) +
                     ", stated -0.9222430888888905 to -0.8578030666666662");
    }
    const model_record &r44 = records(44);
    if (sized(r44, v)) {
        const double g = normalised(predict(r44, r44.row(312)), 14658.682);
        v.expect(std::fabs(g) <= 1e-13, model_at(44) + "normalised value at sample 313 is " + num(g) + ", stated 0 within 1e-13");
    }
}

// ------------------------------------------------------------ before the exponential

// Model 47's value before the exponential at the uniform designs and at
// samples 1 and 514, to the bit; at the centre the sample terms raise it
// by about 0.245 above the trend.
void latent_values_47(const record_lookup &records, violations &v)
{
    const model_record &r = records(47);
    if (!sized(r, v)) return;
    const std::string w = model_at(47);
    const std::pair<double, double> designs[] = {{0.0, 3.8193303737918525}, {0.5, 3.6903744869374044}, {1.0, 3.49154774945669}};
    for (auto [d, want] : designs) {
        const double yj = latent(r, uniform_design(d));
        v.expect(same_bits(yj, want), w + "yj at the design " + num(d) + " is " + num(yj) + ", stated " + num(want));
    }
    const std::pair<int, double> samples[] = {{1, 3.6250555262308937}, {514, 3.7234055306439506}};
    for (auto [i, want] : samples) {
        const double yj = latent(r, r.row(i - 1));
        v.expect(same_bits(yj, want), w + "yj at sample " + at(i) + " is " + num(yj) + ", stated " + num(want));
    }
    const double rise = latent(r, uniform_design(0.5)) - r.beta[0];
    v.expect(std::fabs(rise - 0.245) <= 0.0005, w + "the terms at the centre raise yj by " + num(rise) + ", stated about 0.245");
}

// ------------------------------------------------------------ order of summation

// Model 39's values at the uniform designs formed in another order: each
// distance sum from input 124 down, the samples from 514 down, or every
// product fused with the addition that follows.
double other_order(const model_record &r, const std::vector<double> &x, int how)
{
    double yj = r.beta[0];
    for (int k = 0; k < r.n_x; ++k) yj = how == 2 ? std::fma(r.beta[k + 1], x[k], yj) : r.beta[k + 1] * x[k] + yj;
    for (int n = 0; n < r.n_s; ++n) {
        const int i = how == 1 ? r.n_s - 1 - n : n;
        double sum = 0.0;
        for (int m = 0; m < r.n_x; ++m) {
            const int k = how == 0 ? r.n_x - 1 - m : m;
            const double d = std::pow(std::fabs(x[k] - r.sample(i, k)), r.p);
            sum = how == 2 ? std::fma(r.theta[k], d, sum) : r.theta[k] * d + sum;
        }
        const double w = (1.0 - r.evp) * r.pcoef[i];
        yj = how == 2 ? std::fma(std::exp(-sum), w, yj) : std::exp(-sum) * w + yj;
    }
    return yj;
}

const char *order_names[3] = {"inputs from 124 down", "samples from 514 down", "fused products"};

// The most each other order moves the three values, in units in the last
// place.
std::vector<long long> order_moves(const model_record &r)
{
    std::vector<long long> most(3, 0);
    for (int how = 0; how < 3; ++how)
        for (double d : {0.0, 0.5, 1.0}) {
            const std::vector<double> x = uniform_design(d);
            most[how] = std::max(most[how], ulps_apart(other_order(r, x, how), predict(r, x)));
        }
    return most;
}

// No other order reproduces all three values, and none moves them by more
// than 54 units in the last place.
void summation_order_39(const record_lookup &records, violations &v)
{
    const model_record &r = records(39);
    if (!sized(r, v)) return;
    const std::vector<long long> most = order_moves(r);
    for (int how = 0; how < 3; ++how)
        v.expect(most[how] > 0 && most[how] <= 54, model_at(39) + order_names[how] + " move the values at the uniform designs by up to " +
                                                       std::to_string(most[how]) + " units in the last place, stated up to 54 and not none");
}

// The largest of those moves is 54 units in the last place.
void summation_order_largest_39(const record_lookup &records, violations &v)
{
    const model_record &r = records(39);
    if (!sized(r, v)) return;
    const std::vector<long long> most = order_moves(r);
    const long long top = *std::max_element(most.begin(), most.end());
    v.expect(top == 54, model_at(39) + "the other orders move the values at the uniform designs by up to " + std::to_string(top) +
                            " units in the last place, stated 54");
}

}  // namespace

std::vector<fact_check> checks_models_39_47_records()
{
    return {
        {"models_39_47_stated_weights", stated_weights_39_47},
        // About 569 in the data.
        {"model_43_weight_magnitudes", weight_magnitudes_43},
        // -3.552713678800501e-15 in the data, 4.6e-17 of the magnitudes.
        {"model_44_exact_weight_sum", exact_weight_sum_44},
        {"models_39_44_decimal_digits", decimal_digits},
        {"models_41_47_tables_of_their_own", tables_of_their_own},
        {"models_41_44_largest_scales", largest_scales},
        {"model_42_scale_upper_bound", scale_upper_bound_42},
        // In the data input 122 sits on the lower bound instead of 123, and
        // 60 inputs lie more than one part in ten thousand above it, the
        // least of them 1.074 times it (input 8).
        {"model_42_scales_near_the_lower_bound", scales_near_the_floor_42},
        {"model_44_scale_bounds", scale_bounds_44},
        {"model_45_scale_range", scale_range_45},
        // In the data input 37's scale sits on its lower bound (0.001 on the
        // normalised design), and 0.000462835441774405,
        // 0.000364877471230023 and 0.000327327309140129 are held by 90, 1
        // and 1 inputs.
        {"model_45_scale_shares", scale_shares_45},
        {"models_42_44_steepest_slopes", steepest_slopes},
        // 0.000101154992948968 in the data.
        {"model_45_least_slope", least_slope_45},
        {"models_41_44_huge_and_infinite_inputs", extreme_inputs},
        {"model_39_terms_beyond_the_upper_bounds_nonzero", far_terms_nonzero_39},
        // In the data the largest term is 2.69e-26 at xu + 5 (its factor
        // exp(-sum) up to 3.3e-27) and 0.286 at xu + 1 (factor up to 0.0155).
        // Over today's set H no scales meet this together with the factors
        // at the uniform designs (at least 0.0519): with the open scales
        // anywhere between their floors and the tenth largest scale, the
        // stated weights of samples 406 and 509 leave terms of at least
        // 0.0232 and 0.0185 at xu + 1.
        {"model_39_term_sizes_beyond_the_upper_bounds", far_term_sizes_39, true},
        {"models_39_44_normalised_values", normalised_values},
        {"model_47_values_before_the_exponential", latent_values_47},
        // In the data: inputs from 124 down 44 units, samples from 514 down
        // 54, fused products 32.
        {"model_39_other_orders_of_summation", summation_order_39},
        {"model_39_largest_move_of_another_order", summation_order_largest_39},
    };
}

}  // namespace datagen
