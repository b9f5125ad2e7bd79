// Checks of models 10 to 18's records as stored and of what they deliver,
// beyond those in the models' main check file: the digits of the stored
// constants, the scales measured on the normalised design, the weight sums
// stated only roughly, the values far from every sample, the normalised
// slots, the facts of model 18's tables that tie it to the other models, and
// model 18's reference values with correctly rounded pow and exp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "../digits.h"
#include "../models_10_18_facts.h"
#include "../record.h"
#include "check_text.h"

namespace datagen {

namespace {

using check_text::at;
using check_text::num;
using check_text::same_bits;
using models_10_18::floor_scale;
using models_10_18::width;
using rec = model_record;

std::string model_at(int m) { return "model " + at(m) + ": "; }

// The scale of input k (1-based) measured on the design normalised to [0, 1].
double normalised(const rec &r, int k) { return r.theta[k - 1] * std::pow(width(k), 1.9); }

// The scale 1 / 1.5^1.9 to 15 significant digits: the upper end of the
// scales of the inputs of range 1.5.
constexpr double top_scale = 0.462835441774405;

// v rounded to the given number of decimals, as the double of that decimal.
double round_decimals(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return std::strtod(buf, nullptr);
}

// Units in the last place from a to b, signed (positive when b lies above a).
double ulps_from(double a, double b)
{
    const double u = std::nextafter(std::fabs(a), HUGE_VAL) - std::fabs(a);
    return (b - a) / u;
}

// The distance sums of every sample at input x, formed as the prediction
// forms them (each power rounded, each product rounded before it is added).
std::vector<double> distance_sums(const rec &r, const std::vector<double> &x)
{
    std::vector<double> sums(r.n_s);
    for (int i = 0; i < r.n_s; ++i) {
        double sum = 0.0;
        for (int k = 0; k < r.n_x; ++k) {
            const double d = std::fabs(x[k] - r.sample(i, k));
            const double t = r.theta[k] * std::pow(d, r.p);
            sum = t + sum;
        }
        sums[i] = sum;
    }
    return sums;
}

// The prediction before the output transform (the log-scale value of a
// log-scale model).
double latent(const rec &r, const std::vector<double> &x)
{
    rec plain = r;
    plain.uselog = 0;
    return naive_predict(plain, x.data());
}

double predict(const rec &r, const std::vector<double> &x) { return naive_predict(r, x.data()); }

// The delivered value with every sample term gone: the trend alone, through
// the output transform.
double trend_alone(const rec &r)
{
    return r.uselog ? std::exp(r.beta[0]) + r.offset : r.beta[0];
}

// The entry's normalisation of a raw value of a constraint with sign -1.
double normalised_slot(double y, double limit)
{
    const double signed_value = -1.0 * y;
    return (signed_value - limit) / std::fabs(limit);
}

std::uint64_t bits_of(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// ------------------------------------------------------------ digits

// Models whose stored constants are each the double nearest to a decimal of
// at most 15 significant digits.
struct digit_facts {
    int model;
    bool scalars;  // offset and p as well as the tables
};

const digit_facts digit_models[] = {{11, true}, {13, false}};

void constant_digits(const record_lookup &records, violations &v)
{
    for (const digit_facts &f : digit_models) {
        const rec &r = records(f.model);
        struct table { const char *name; const std::vector<double> &x; };
        const std::vector<double> scalars = {r.p, r.offset};
        std::vector<table> tables = {{"theta", r.theta}, {"beta", r.beta}, {"pcoef", r.pcoef}};
        if (f.scalars) tables.push_back({"p and offset", scalars});
        for (const table &t : tables)
            for (std::size_t q = 0; q < t.x.size(); ++q)
                v.expect(significant_digits(t.x[q]) <= 15,
                         model_at(f.model) + t.name + " element " + at(static_cast<int>(q) + 1) + " is " + num(t.x[q]) +
                             ", more than 15 significant digits");
    }
}

// ------------------------------------------------------------ scales on the normalised design

// Whether a normalised scale is c to 15 significant digits: within half a
// unit of the 15th digit of c.  (Rounding the product itself to 15 digits
// would not do: just below 0.001 it rounds to 0.000999999999999999.)
bool at_end(double n, double c) { return std::fabs(n - c) <= 5e-15 * c; }

// Inputs whose scale lies strictly between the lower end 0.001 and the upper
// end 1 on the normalised design.
std::vector<int> between_ends(const rec &r)
{
    std::vector<int> out;
    for (int k = 1; k <= 124; ++k) {
        const double n = normalised(r, k);
        if (!at_end(n, 0.001) && !at_end(n, 1.0)) out.push_back(k);
    }
    return out;
}

struct named_scale {
    int model, input;
    double stated;
    int digits;  // significant digits the value is stated to
};

const named_scale named_scales[] = {
    {10, 112, 0.19, 2}, {13, 87, 0.002557, 4}, {13, 76, 0.5672, 4}, {13, 21, 0.1343, 4},
    {13, 78, 0.1023, 4}, {13, 90, 0.08634, 4}, {16, 42, 0.31, 2},
};

// Between the ends, the inputs ranked by their normalised scale: the stated
// largest ones in falling order, the smallest, and for model 16 the count
// above 0.1.
struct between_facts {
    int model;
    int count;               // inputs between the ends (0: not stated here)
    std::vector<int> top;    // largest first
    int least;               // input of the smallest (0: not stated)
    int above_tenth;         // how many exceed 0.1 (-1: not stated)
};

const between_facts between_models[] = {
    {10, 51, {112}, 0, -1},
    {13, 20, {76, 21, 78, 90}, 87, -1},
    {16, 25, {42, 49, 76, 22, 72, 41, 43}, 102, 7},
};

void scales_normalised(const record_lookup &records, violations &v)
{
    for (const named_scale &s : named_scales) {
        const double n = normalised(records(s.model), s.input);
        v.expect(round_digits(n, s.digits) == s.stated,
                 model_at(s.model) + "the normalised scale of input " + at(s.input) + " is " + num(n) + ", stated about " +
                     num(s.stated));
    }
    for (const between_facts &f : between_models) {
        const rec &r = records(f.model);
        std::vector<int> b = between_ends(r);
        v.expect(static_cast<int>(b.size()) == f.count, model_at(f.model) + at(static_cast<int>(b.size())) +
                                                            " inputs lie strictly between the ends, stated " + at(f.count));
        std::stable_sort(b.begin(), b.end(), [&](int a, int c) { return normalised(r, a) > normalised(r, c); });
        for (std::size_t q = 0; q < f.top.size() && q < b.size(); ++q)
            v.expect(b[q] == f.top[q], model_at(f.model) + "between the ends, rank " + at(static_cast<int>(q) + 1) +
                                           " of the normalised scales is input " + at(b[q]) + ", stated " + at(f.top[q]));
        if (f.least && !b.empty())
            v.expect(b.back() == f.least, model_at(f.model) + "between the ends, the smallest normalised scale is input " +
                                              at(b.back()) + ", stated " + at(f.least));
        if (f.above_tenth >= 0) {
            int n = 0;
            for (int k : b) n += normalised(r, k) > 0.1;
            v.expect(n == f.above_tenth, model_at(f.model) + at(n) + " inputs between the ends exceed 0.1, stated " +
                                             at(f.above_tenth));
        }
    }
    // Model 13: the six largest normalised scales are those of inputs 100
    // and 112 (at the upper end), then 76, 21, 78 and 90.
    {
        const rec &r = records(13);
        std::vector<int> k(124);
        for (int i = 0; i < 124; ++i) k[i] = i + 1;
        std::stable_sort(k.begin(), k.end(), [&](int a, int c) { return normalised(r, a) > normalised(r, c); });
        const std::set<int> ends(k.begin(), k.begin() + 2);
        v.expect(ends == std::set<int>{100, 112}, model_at(13) + "the two largest normalised scales are not those of inputs 100 and 112");
        const int rest[] = {76, 21, 78, 90};
        for (int q = 0; q < 4; ++q)
            v.expect(k[q + 2] == rest[q], model_at(13) + "normalised scale rank " + at(q + 3) + " is input " + at(k[q + 2]) +
                                              ", stated " + at(rest[q]));
    }
    // Model 11: the 46 scales above the lower end run from just above it to
    // about 200 times it.
    {
        const rec &r = records(11);
        double lo = HUGE_VAL, hi = 0;
        int above = 0;
        for (int k = 1; k <= 124; ++k) {
            if (same_bits(r.theta[k - 1], floor_scale(k))) continue;
            const double q = r.theta[k - 1] / floor_scale(k);
            ++above;
            lo = std::min(lo, q), hi = std::max(hi, q);
        }
        v.expect(above == 46 && lo > 1 && lo < 1.1 && round_digits(hi, 1) == 200,
                 model_at(11) + at(above) + " scales above the lower end, from " + num(lo) + " to " + num(hi) +
                     " times it, stated 46 from just above it to about 200 times it");
    }
}

// Model 14: across the box a distance sum is at most the sum of the
// normalised scales, a little over 3.36 (so every correlation factor is at
// least exp(-3.37)).  (Inputs 100 and 112 give 2, the 103 at the lower end
// 0.103, inputs 21 and 76 0.160 and 0.616: the other 17 between the ends
// have a little over 0.48 left.)
void scale_total_14(const record_lookup &records, violations &v)
{
    const rec &r = records(14);
    double total = 0.0;
    for (int k = 1; k <= 124; ++k) total = normalised(r, k) + total;
    v.expect(total > 3.36 && total < 3.37, model_at(14) + "the normalised scales add up to " + num(total) +
                                               ", stated a little over 3.36 and below 3.37");
}

// The scales at the two ends: model 16's stored ends against the quotient
// taken directly in double arithmetic, and the upper end as a thousand
// times the lower one for range 1.5.
void scale_ends(const record_lookup &records, violations &v)
{
    // Model 13's inputs 100 and 112 and model 18's input 22 hold exactly
    // 1000 times the lower end of range 1.5 (input 1's scale), as doubles.
    struct top_input { int model, input; } tops[] = {{13, 100}, {13, 112}, {18, 22}};
    for (const top_input &t : tops) {
        const rec &m = records(t.model);
        const double product = 1000.0 * m.theta[0];
        v.expect(same_bits(m.theta[0], 0.000462835441774405) && same_bits(product, m.theta[t.input - 1]),
                 model_at(t.model) + "1000 times theta(1) = " + num(m.theta[0]) + " is " + num(product) + ", theta(" +
                     at(t.input) + ") is " + num(m.theta[t.input - 1]));
    }
    const rec &r = records(16);
    int at_low = 0, at_high = 0;
    for (int k = 1; k <= 124; ++k) {
        const double t = r.theta[k - 1];
        const bool low = same_bits(t, floor_scale(k)), high = same_bits(t, top_scale);
        if (!low && !high) continue;
        at_low += low, at_high += high;
        const double c = low ? 0.001 : 1.0;
        double lo, hi;
        design_bounds(k, lo, hi);
        // The range as the difference of the bounds and as its exact decimal.
        const double stated_width = std::round(width(k) * 10.0) / 10.0;
        for (double w : {hi - lo, stated_width}) {
            const double q = c / std::pow(w, 1.9);
            const double d = ulps_from(t, q);
            bool ok = std::fabs(d) <= 7;
            if (std::fabs(stated_width - 1.5) < 1e-12) ok = ok && d <= -5 && d >= -7;
            v.expect(ok, model_at(16) + "theta(" + at(k) + ") = " + num(t) + " against the quotient " + num(q) +
                             " from the range " + num(w) + ": " + num(d) +
                             " units in the last place, stated within 7 (5 to 7 below for range 1.5)");
        }
        const double n = normalised(r, k);
        v.expect(at_end(n, c), model_at(16) + "the normalised scale of input " + at(k) + " is " + num(n) +
                                   ", not " + num(c) + " to 15 digits");
    }
    v.expect(at_low == 97 && at_high == 2, model_at(16) + at(at_low) + " inputs at the lower end and " + at(at_high) +
                                               " at the upper end, stated 97 and 2");
}

// Model 13's scales in input order fall into 42 runs of equal values.
void scale_runs_13(const record_lookup &records, violations &v)
{
    const rec &r = records(13);
    int runs = 1;
    for (int k = 1; k < 124; ++k) runs += !same_bits(r.theta[k], r.theta[k - 1]);
    v.expect(runs == 42, model_at(13) + "the scales form " + at(runs) + " runs of equal values, stated 42");
}

// ------------------------------------------------------------ weight sums

// Sum over the samples of pcoef(i) s(i, k), the products taken exactly (as
// the rounded product and its rounding error) and added in quadruple
// precision.
double exact_input_sum(const rec &r, int k)
{
    __float128 s = 0;
    for (int i = 0; i < r.n_s; ++i) {
        const double p = r.pcoef[i] * r.sample(i, k);
        s += static_cast<__float128>(p);
        s += static_cast<__float128>(std::fma(r.pcoef[i], r.sample(i, k), -p));
    }
    return static_cast<double>(s);
}

// Model 11: the exact sum of the weights is about 2e-14.
void weight_sum_11(const record_lookup &records, violations &v)
{
    const double s = quad_sum_rounded(records(11).pcoef);
    v.expect(round_digits(s, 1) == 2e-14, model_at(11) + "the exact sum of the weights is " + num(s) + ", stated about 2e-14");
}

void weight_sums(const record_lookup &records, violations &v)
{
    // Model 12: the positive and the negative weights each add up to a few
    // hundred in magnitude.
    {
        double pos = 0, neg = 0;
        for (double w : records(12).pcoef) (w > 0 ? pos : neg) += w;
        v.expect(pos >= 200 && pos < 1000 && -neg >= 200 && -neg < 1000,
                 model_at(12) + "the positive weights add up to " + num(pos) + " and the negative to " + num(neg) +
                     ", stated a few hundred either way");
    }
    // Model 13: summed exactly, every input-weighted sum is below 4.2e-13,
    // the largest at input 116.
    {
        const rec &r = records(13);
        double worst = 0;
        int worst_at = 0;
        for (int k = 0; k < 124; ++k) {
            const double s = std::fabs(exact_input_sum(r, k));
            if (s > worst) worst = s, worst_at = k + 1;
        }
        v.expect(worst < 4.2e-13 && worst_at == 116, model_at(13) + "the largest exact input-weighted sum is " + num(worst) +
                                                         " at input " + at(worst_at) + ", stated below 4.2e-13 at input 116");
        // Exchanging samples 11 and 12 without their weights moves those
        // sums far from zero.
        double moved = 0;
        for (int k = 0; k < 124; ++k) {
            double s = 0.0;
            for (int i = 0; i < 544; ++i) {
                const int row = i == 10 ? 11 : i == 11 ? 10 : i;
                s = r.pcoef[i] * r.sample(row, k) + s;
            }
            moved = std::max(moved, std::fabs(s));
        }
        v.expect(moved > 1e-3, model_at(13) + "with samples 11 and 12 exchanged the largest input-weighted sum is only " + num(moved));
    }
    // Model 14: the weights added in double precision in sample order sum
    // to within 1e-12 of zero.
    {
        const double s = index_order_sum(records(14).pcoef);
        v.expect(std::fabs(s) <= 1e-12, model_at(14) + "the weights added in sample order sum to " + num(s) + ", stated within 1e-12 of 0");
    }
}

// Model 14 inside the box delivers finite values above its offset -4.36.
// The bound from the weights alone is far too wide to show it (the log-scale
// value could lie anywhere in [-316, 321] as far as the weight sums tell), so
// the check takes the designs at the bounds, at the centre and at corners
// and inner points of a fixed pseudo-random sequence.
void inside_box_14(const record_lookup &records, violations &v)
{
    const rec &r = records(14);
    std::vector<std::vector<double>> designs = {uniform_design(0), uniform_design(0.5), uniform_design(1)};
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    for (int d = 0; d < 24; ++d) {
        std::vector<double> x(124);
        for (int k = 1; k <= 124; ++k) {
            double lo, hi;
            design_bounds(k, lo, hi);
            const double u = next();
            x[k - 1] = d % 2 ? (u < 0.5 ? lo : hi) : (hi - lo) * u + lo;
        }
        designs.push_back(x);
    }
    for (std::size_t q = 0; q < designs.size(); ++q) {
        const double y = predict(r, designs[q]);
        v.expect(std::isfinite(y) && y > -4.36, model_at(14) + "design " + at(static_cast<int>(q)) + " inside the box delivers " +
                                                    num(y) + ", stated finite and above -4.36");
    }
}

// ------------------------------------------------------------ far from the samples

struct far_case {
    int model;
    const char *where;
    std::vector<double> (*design)(const rec &);
    bool every_term_zero;  // every exp(-sum) underflows to 0 (else only too small to change yj)
    double stated;         // the value to two decimals (0: not stated)
    double limit;          // the limit of the normalisation (0: no slot value stated)
    double slot;           // the slot to two decimals
};

std::vector<double> at_value(double c) { return std::vector<double>(124, c); }
std::vector<double> outside_by(double d, int pattern)
{
    std::vector<double> x(124);
    for (int k = 1; k <= 124; ++k) {
        double lo, hi;
        design_bounds(k, lo, hi);
        const bool below = pattern == 0 || (pattern == 2 && k % 2 == 0);
        x[k - 1] = below ? lo - d : hi + d;
    }
    return x;
}
std::vector<double> input_61_at_120(const rec &)
{
    std::vector<double> x = uniform_design(0.5);
    x[60] = 120.0;
    return x;
}

const far_case far_cases[] = {
    {10, "every input at 100", [](const rec &) { return at_value(100.0); }, false, 8.84, 0, 0},
    {11, "input 61 at 120, the others at the centre", input_61_at_120, true, 7.08, -10.0, 0.29},
    {12, "every input 20 below its lower bound", [](const rec &) { return outside_by(20, 0); }, false, 0, 0, 0},
    {12, "every input 20 above its upper bound", [](const rec &) { return outside_by(20, 1); }, false, 0, 0, 0},
    {12, "every input 20 outside, in alternating directions", [](const rec &) { return outside_by(20, 2); }, false, 0, 0, 0},
    {15, "every input at 40", [](const rec &) { return at_value(40.0); }, true, 0, 0, 0},
    {15, "every input at -1e6", [](const rec &) { return at_value(-1e6); }, true, 0, 0, 0},
};

void far_field(const record_lookup &records, violations &v)
{
    for (const far_case &c : far_cases) {
        const rec &r = records(c.model);
        const std::vector<double> x = c.design(r);
        const double y = predict(r, x), want = trend_alone(r);
        const std::string w = model_at(c.model) + c.where + ": ";
        v.expect(same_bits(y, want), w + "delivers " + num(y) + ", not the trend alone " + num(want));
        if (c.every_term_zero) {
            const std::vector<double> sums = distance_sums(r, x);
            const double least = *std::min_element(sums.begin(), sums.end());
            v.expect(std::exp(-least) == 0.0, w + "the smallest distance sum " + num(least) + " leaves a non-zero term");
        }
        if (c.stated != 0)
            v.expect(round_decimals(y, 2) == c.stated, w + "delivers " + num(y) + ", stated about " + num(c.stated));
        if (c.limit != 0) {
            const double g = normalised_slot(y, c.limit);
            v.expect(round_decimals(g, 2) == c.slot, w + "the slot normalises to " + num(g) + ", stated about " + num(c.slot));
        }
    }
    // Model 12, for any input twenty units outside its range in any mix of
    // directions: the least distance sum is 20^1.9 times the sum of the
    // scales, and no term can then change beta(1) (half a unit in its last
    // place is 2^-53); one input a thousand units outside suffices by
    // itself.
    const rec &r = records(12);
    double wmax = 0, tsum = 0, tmin = HUGE_VAL;
    for (double w : r.pcoef) wmax = std::max(wmax, std::fabs(w));
    for (double t : r.theta) tsum += t, tmin = std::min(tmin, t);
    const double half_unit = std::ldexp(1.0, -53);
    const double at20 = wmax * std::exp(-std::pow(20.0, 1.9) * tsum * (1 - 1e-12));
    v.expect(at20 < half_unit, model_at(12) + "twenty units outside a term can reach " + num(at20) +
                                   ", enough to change beta(1)");
    const double at1000 = wmax * std::exp(-std::pow(1000.0, 1.9) * tmin * (1 - 1e-12));
    v.expect(at1000 < half_unit, model_at(12) + "one input a thousand units outside leaves a term of up to " + num(at1000));
}

// Model 12: from fifty units outside every range on, every correlation term
// is exactly 0.  Measured in alternating directions, and bounded for any
// mix of directions by 50^1.9 times the sum of the scales: exp(-s) is 0 in
// double once s exceeds about 745.13, so the scales must add up to more
// than 0.4407.
void fifty_units_out_12(const record_lookup &records, violations &v)
{
    const rec &r = records(12);
    const std::vector<double> x = outside_by(50, 2);
    const std::vector<double> sums = distance_sums(r, x);
    const double least = *std::min_element(sums.begin(), sums.end());
    v.expect(std::exp(-least) == 0.0, model_at(12) + "fifty units outside the least distance sum is " + num(least) +
                                          ", whose correlation term " + num(std::exp(-least)) + " is not 0");
    double tsum = 0;
    for (double t : r.theta) tsum += t;
    const double bound = std::exp(-std::pow(50.0, 1.9) * tsum * (1 - 1e-12));
    v.expect(bound == 0.0, model_at(12) + "with scales adding up to " + num(tsum) + ", fifty units outside a correlation term can be " +
                               num(bound));
}

// ------------------------------------------------------------ normalised slots and model 16's offset

struct slot_case {
    int model;
    const char *where;
    std::vector<double> (*design)(const rec &);
    double limit;
    double stated;
    double tolerance;  // units in the last place
};

const slot_case slot_cases[] = {
    {16, "the design of all halves", [](const rec &) { return uniform_design(0.5); }, -36.7199999999999, -0.22150494001179366, 4},
    {18, "the design of all zeros", [](const rec &) { return uniform_design(0); }, -5.0, 0.11982671340420765, 0},
    {18, "the design of all halves", [](const rec &) { return uniform_design(0.5); }, -5.0, -2.0960660907242104, 0},
    {18, "the design of all ones", [](const rec &) { return uniform_design(1); }, -5.0, -5.197427487281961, 0},
    {18, "sample 1", [](const rec &r) { return r.row(0); }, -5.0, -1.213999999999967, 0},
};

void normalised_slots(const record_lookup &records, violations &v)
{
    for (const slot_case &c : slot_cases) {
        const rec &r = records(c.model);
        const double g = normalised_slot(predict(r, c.design(r)), c.limit);
        const double d = std::fabs(ulps_from(c.stated, g));
        v.expect(d <= c.tolerance, model_at(c.model) + c.where + " normalises to " + num(g) + ", stated " + num(c.stated));
    }
    // Model 16's offset is the double 23 units in the last place further
    // from zero than the double nearest -3.76.
    const double o = records(16).offset;
    const std::int64_t steps = static_cast<std::int64_t>(bits_of(o)) - static_cast<std::int64_t>(bits_of(-3.76));
    v.expect(o < 0 && steps == 23, model_at(16) + "the offset " + num(o) + " lies " + std::to_string(steps) +
                                       " units from -3.76, stated 23 further from zero");
}

// ------------------------------------------------------------ model 16's trend across the ranges

void trend_changes_16(const record_lookup &records, violations &v)
{
    const rec &r = records(16);
    struct change { int input; double stated; } changes[] = {{112, 0.25}, {49, 0.14}, {76, 0.12}, {100, 0.12}, {43, -0.09}};
    for (const change &c : changes) {
        const double d = r.beta[c.input] * width(c.input);
        v.expect(round_decimals(d, 2) == c.stated, model_at(16) + "across the range of input " + at(c.input) +
                                                       " the trend changes by " + num(d) + ", stated about " + num(c.stated));
    }
}

// ------------------------------------------------------------ model 18 among the others

void model_18_tables(const record_lookup &records, violations &v)
{
    const rec &r = records(18);
    // The largest scales in falling order; every other one is at most that
    // of input 12.
    std::vector<int> k(124);
    for (int i = 0; i < 124; ++i) k[i] = i + 1;
    std::stable_sort(k.begin(), k.end(), [&](int a, int c) { return r.theta[a - 1] > r.theta[c - 1]; });
    const int top[] = {22, 24, 42, 41, 43, 100, 23, 71, 99, 72, 104, 69};
    for (int q = 0; q < 12; ++q)
        v.expect(k[q] == top[q], model_at(18) + "scale rank " + at(q + 1) + " is input " + at(k[q]) + ", stated " + at(top[q]));
    for (int q = 12; q < 124; ++q)
        v.expect(r.theta[k[q] - 1] <= 0.0208623762495969,
                 model_at(18) + "theta(" + at(k[q]) + ") = " + num(r.theta[k[q] - 1]) + " exceeds that of input 12");
    // Where another model of the set agrees input by input, both hold the
    // lower end, or at input 22 in model 17 the upper end.
    for (int m = 10; m <= 17; ++m) {
        const rec &o = records(m);
        for (int i = 1; i <= 124; ++i) {
            const double t = r.theta[i - 1];
            if (t != o.theta[i - 1]) continue;
            const bool ok = same_bits(t, floor_scale(i)) || (m == 17 && i == 22 && same_bits(t, top_scale));
            v.expect(ok, model_at(18) + "theta(" + at(i) + ") = " + num(t) + " agrees with model " + at(m) +
                             " and is neither end value stated for that");
        }
    }
    // No value of the trend table occurs in the trend table of another model.
    const std::set<double> own(r.beta.begin(), r.beta.end());
    for (int m = 1; m <= 68; ++m) {
        if (m == 18) continue;
        for (double b : records(m).beta)
            v.expect(!own.count(b), model_at(18) + "trend value " + num(b) + " also occurs in model " + at(m));
    }
    // Inputs 22 and 24 make more than half of the trend's width over the box.
    const double lo = 2.4667770357680516, hi = 3.6948588066100343;
    const double two = std::fabs(r.beta[22]) * width(22) + std::fabs(r.beta[24]) * width(24);
    v.expect(two > 0.5 * (hi - lo), model_at(18) + "inputs 22 and 24 change the trend by " + num(two) + " of a width of " +
                                        num(hi - lo) + ", stated more than half");
    // The doubles the set-up stores take 1,428 distinct values; those of s
    // take 724, p is one of them, and evp is the only zero.
    std::set<std::uint64_t> all, of_s;
    for (double x : r.s) all.insert(bits_of(x)), of_s.insert(bits_of(x));
    for (const std::vector<double> *t : {&r.theta, &r.beta, &r.pcoef})
        for (double x : *t) all.insert(bits_of(x));
    for (double x : {r.p, r.evp, r.offset}) all.insert(bits_of(x));
    v.expect(all.size() == 1428, model_at(18) + "the stored doubles take " + at(static_cast<int>(all.size())) +
                                     " distinct values, stated 1,428");
    v.expect(of_s.size() == 724, model_at(18) + "s takes " + at(static_cast<int>(of_s.size())) + " distinct values, stated 724");
    v.expect(of_s.count(bits_of(r.p)) > 0, model_at(18) + "p is not one of the values of s");
    int zeros = 0;
    for (double x : r.s) zeros += x == 0;
    for (const std::vector<double> *t : {&r.theta, &r.beta, &r.pcoef})
        for (double x : *t) zeros += x == 0;
    zeros += r.offset == 0 || r.p == 0;
    v.expect(zeros == 0 && same_bits(r.evp, 0.0), model_at(18) + at(zeros) + " stored values besides evp are zero");
    // The log-scale value at sample 1.
    const double yj = latent(r, r.row(0));
    v.expect(same_bits(yj, 2.9851119357123745), model_at(18) + "the log-scale value at sample 1 is " + num(yj) +
                                                    ", stated 2.9851119357123745");
}

// ------------------------------------------------------------ model 18 with correctly rounded pow and exp

// exp and log in quadruple precision, from the basic operations alone, to
// stand in for correctly rounded double functions: a result rounded once to
// a double is the correctly rounded one unless it lies within about 1e-30 of
// a tie, which the callers test.
using quad = __float128;

quad exp_q(quad x)
{
    static const quad ln2 = [] {
        // ln 2 = 2 atanh(1/3).
        quad t = quad(1) / 3, t2 = t * t, s = 0, p = t;
        for (int n = 0; n < 60; ++n, p *= t2) s += p / (2 * n + 1);
        return 2 * s;
    }();
    const long k = std::lround(static_cast<double>(x / ln2));
    const quad r = x - quad(k) * ln2;
    quad term = 1, sum = 1;
    for (int n = 1; n < 40; ++n) {
        term *= r / n;
        sum += term;
    }
    const quad two = k >= 0 ? quad(2) : quad(0.5);
    for (long q = 0; q < std::labs(k); ++q) sum *= two;
    return sum;
}

quad log_q(double d)
{
    quad y = std::log(d);
    for (int n = 0; n < 3; ++n) {
        const quad e = exp_q(y);
        y += 2 * (quad(d) - e) / (quad(d) + e);
    }
    return y;
}

// How far v lies from the nearest tie between two doubles, in units of the
// last place of the double it rounds to.
double from_tie(quad v)
{
    const double r = static_cast<double>(v);
    const double up = std::nextafter(r, HUGE_VAL), down = std::nextafter(r, -HUGE_VAL);
    const quad mid = v >= quad(r) ? (quad(r) + quad(up)) / 2 : (quad(r) + quad(down)) / 2;
    const quad gap = v >= quad(r) ? quad(up) - quad(r) : quad(r) - quad(down);
    const quad d = (mid - v) / gap;
    return std::fabs(static_cast<double>(d));
}

// The prediction in the library's order of operations with pow and exp
// correctly rounded; the log-scale value, and the exponential of it before
// its rounding.  Counts the results that lie too near a tie to round
// safely.
struct rounded_prediction {
    double yj;
    quad e;
    int unsafe = 0;
};

rounded_prediction predict_rounded(const rec &r, const std::vector<double> &x)
{
    rounded_prediction out;
    const quad p = r.p;
    std::vector<double> dxp(static_cast<std::size_t>(r.n_x) * r.n_s);
    for (int k = 0; k < r.n_x; ++k)
        for (int i = 0; i < r.n_s; ++i) {
            const double d = std::fabs(x[k] - r.sample(i, k));
            double v = 0.0;
            if (d != 0) {
                const quad q = exp_q(p * log_q(d));
                out.unsafe += from_tie(q) < 1e-12;
                v = static_cast<double>(q);
            }
            dxp[static_cast<std::size_t>(k) * r.n_s + i] = v;
        }
    double yj = trend_of(r, x.data());
    for (int i = 0; i < r.nused; ++i) {
        double sum = 0.0;
        for (int k = 0; k < r.n_x; ++k) {
            const double t = r.theta[k] * dxp[static_cast<std::size_t>(k) * r.n_s + i];
            sum = t + sum;
        }
        double c = 1.0;
        if (sum != 0) {
            const quad q = exp_q(-quad(sum));
            out.unsafe += from_tie(q) < 1e-12;
            c = static_cast<double>(q);
        }
        double w = 1.0 - r.evp;
        w = w * r.pcoef[i];
        const double term = c * w;
        yj = term + yj;
    }
    out.yj = yj;
    out.e = exp_q(quad(yj));
    return out;
}

// Model 18's reference values with correctly rounded pow and exp: the same
// log-scale values as the platform's at the four inputs, and the same
// delivered values and slots except at the upper bounds, where the
// exponential lies within 0.0002 units in the last place of a tie and
// rounds the other way.
void correctly_rounded_18(const record_lookup &records, violations &v)
{
    const rec &r = records(18);
    struct reference {
        const char *where;
        std::vector<double> x;
        double yj, y, slot;
    } refs[] = {
        {"the design of all zeros", uniform_design(0), 2.5741060459342497, 4.400866432978962, 0.11982671340420765},
        {"the design of all halves", uniform_design(0.5), 3.1863132782633676, 15.480330453621052, -2.0960660907242104},
        {"the design of all ones", uniform_design(1), 3.6814986481796748, 30.987137436409796, -5.197427487281959},
        {"sample 1", r.row(0), 2.9851119357123745, 11.069999999999835, -1.213999999999967},
    };
    for (const reference &q : refs) {
        const rounded_prediction pr = predict_rounded(r, q.x);
        const std::string w = model_at(18) + q.where + " with correctly rounded pow and exp: ";
        v.expect(pr.unsafe == 0, w + at(pr.unsafe) + " results too near a tie to round safely");
        v.expect(same_bits(pr.yj, q.yj), w + "the log-scale value is " + num(pr.yj) + ", stated " + num(q.yj));
        const double y = static_cast<double>(pr.e) + r.offset;
        v.expect(same_bits(y, q.y), w + "delivers " + num(y) + ", stated " + num(q.y));
        const double g = normalised_slot(y, -5.0);
        v.expect(same_bits(g, q.slot), w + "the slot is " + num(g) + ", stated " + num(q.slot));
        const double tie = from_tie(pr.e);
        if (q.y == 30.987137436409796)
            v.expect(tie < 0.0002, w + "the exponential lies " + num(tie) + " units from a tie, stated within 0.0002");
    }
}


// ------------------------------------------------------------ stated values to their precision

// Model 13's values at the design of all halves meet their stated decimals
// within a relative 1e-12: the log-scale value and the trend alone.
void halves_13(const record_lookup &records, violations &v)
{
    const rec &r = records(13);
    const std::vector<double> x = uniform_design(0.5);
    struct value { const char *what; double got, stated; } values[] = {
        {"the log-scale value", latent(r, x), 2.8292705125},
        {"the trend alone", trend_of(r, x.data()), 2.64695014944},
    };
    for (const value &q : values)
        v.expect(std::fabs(q.got - q.stated) <= 1e-12 * std::fabs(q.stated),
                 model_at(13) + "at the design of all halves " + q.what + " is " + num(q.got) + ", not within a relative 1e-12 of " +
                     num(q.stated));
}

// Model 18's values at its samples run from 5.76 (sample 544) to 23.74, both
// ends reached within 5e-13.
void sample_extremes_18(const record_lookup &records, violations &v)
{
    const rec &r = records(18);
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < 544; ++i) {
        const double y = predict(r, r.row(i));
        lo = std::min(lo, y), hi = std::max(hi, y);
    }
    v.expect(std::fabs(lo - 5.76) <= 5e-13 && std::fabs(hi - 23.74) <= 5e-13,
             model_at(18) + "the values at the samples run from " + num(lo) + " to " + num(hi) + ", stated 5.76 to 23.74");
}

}  // namespace

std::vector<fact_check> checks_models_10_18_records()
{
    return {
        {"models 11 and 13 constants of at most 15 digits", constant_digits},
        {"models 10 to 16 scales on the normalised design", scales_normalised},
        {"models 13, 16 and 18 scales at the ends", scale_ends},
        {"model 13 scales in 42 runs", scale_runs_13},
        {"model 14 scales add up to a little over 3.36", scale_total_14},
        {"model 11 weights sum to about 2e-14", weight_sum_11},
        {"models 12 to 14 weight sums", weight_sums},
        {"model 14 finite above its offset inside the box", inside_box_14},
        {"models 10, 11, 12 and 15 far from the samples", far_field},
        {"model 12 terms vanish fifty units outside", fifty_units_out_12},
        {"models 16 and 18 normalised slots and model 16 offset", normalised_slots},
        {"model 16 trend changes across the ranges", trend_changes_16},
        {"model 18 tables among the other models", model_18_tables},
        {"model 18 reference values with correctly rounded pow and exp", correctly_rounded_18},
        {"model 13 values at the design of all halves to a relative 1e-12", halves_13},
        {"model 18 values at the samples reach 5.76 and 23.74", sample_extremes_18},
    };
}

}  // namespace datagen
