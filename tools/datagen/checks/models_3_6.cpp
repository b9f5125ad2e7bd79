// Checks of the stated facts of models 3 to 6, the four plain-output,
// constant-trend models over sample set B (96 inputs of xeeee: positions 1
// to 59 carry design variables, 60 to 96 reference values).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../record.h"
#include "check_text.h"

namespace datagen {

namespace {

// Positions and samples are numbered from 1 in the tables and messages, so position k is read at
// theta[k - 1] and sample i at pcoef[i - 1]. Beta is the exception: beta[0] is the constant and
// beta[k] the slope of position k. Positions 60 to 96 are 37 entries, the size of reference_value.
constexpr int nx = 96, ns = 188, first_reference = 60;

bool is_design(int k) { return k < first_reference; }  // 1-based position

// The reference value that the entry places at each reference position 60
// to 96 (the values of aaaa that the index map of xeeee reads).
constexpr double reference_value[37] = {
    0.871430143, 0.357418513, 0.357418513, 0.723048449, 0.37912345,  0.37912345,  0.529695378, 0.806790788,
    0.806790788, 0.606549664, 0.357418513, 0.529695378, 0.529695378, 0.529695378, 0.406802796, 0.529695378,
    0.406802796, 1.110428158, 0.529695378, 1.110428158, 0.529695378, 0.357418513, 0.871430143, 0.871430143,
    0.357418513, 0.357418513, 0.806790788, 0.723048449, 0.871430143, 0.806790788, 0.529695378, 0.529695378,
    0.529695378, 0.871430143, 0.723048449, 0.723048449, 0.723048449};

// The format must consume exactly one double. Text beyond 159 characters is cut off by snprintf
// rather than written past the buffer.
std::string fmt(const char *f, double a)
{
    char b[160];
    std::snprintf(b, sizeof b, f, a);
    return b;
}
using check_text::num17;
std::string list(const std::vector<int> &v)
{
    std::string s;
    for (int x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}

// Expands pairs that include both ends, so {13, 13} gives the single position 13 and a pair whose
// first number is larger gives nothing. Pairs are neither sorted nor merged; a list that is later
// compared as a whole must be written in ascending order without overlaps.
std::vector<int> ranges(std::initializer_list<std::pair<int, int>> rs)
{
    std::vector<int> out;
    for (auto [a, b] : rs)
        for (int k = a; k <= b; ++k) out.push_back(k);
    return out;
}

// Stricter than == because +0.0 and -0.0 differ here, and more lenient because two NaNs of the
// same sign match whatever their payload.
bool same_bits(double a, double b) { return std::signbit(a) == std::signbit(b) && (a == b || (a != a && b != b)); }
// The tolerance scales with b, so the expected value belongs in second place. With b equal to 0
// the two must be equal, and a NaN on either side gives false.
bool rel_close(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::fabs(b); }

// The value nearest to v with 15 significant digits.
double digits15(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.14e", v);
    return std::strtod(b, nullptr);
}

// One unit in the 15th significant digit of v.
double unit15(double v)
{
    if (v == 0.0) return 0.0;
    return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14);
}

// Spread of column k (1-based) of a record's samples.
double spread(const model_record &r, int k)
{
    double lo = r.sample(0, k - 1), hi = lo;
    for (int i = 1; i < r.n_s; ++i) {
        lo = std::min(lo, r.sample(i, k - 1));
        hi = std::max(hi, r.sample(i, k - 1));
    }
    return hi - lo;
}
// A column with spread 1.5 has 1.5^-1.9 = 0.4628, so its ends are 0.0004628 and 0.4628. With
// spread 2 they are 0.0002679 and 0.2679. These four values recur in the scale tables below.
double lower_end(const model_record &r, int k) { return 0.001 * std::pow(spread(r, k), -1.9); }
double upper_end(const model_record &r, int k) { return std::pow(spread(r, k), -1.9); }

// theta(k) * r(k)^1.9, the scale on inputs rescaled to unit spread.
double unit_scale(const model_record &r, int k) { return r.theta[k - 1] * std::pow(spread(r, k), 1.9); }


// Only the pointer is handed on, without a length, so x must hold a value for each of the model's
// inputs.
double predict(const model_record &r, const std::vector<double> &x) { return naive_predict(r, x.data()); }

// ---------------------------------------------------------------- record

void check_record(const model_record &r, double beta1, violations &v)
{
    v.expect(r.n_x == nx && r.n_s == ns, "96 inputs and 188 samples");
    v.expect(r.nused == ns, "nused is 188");
    v.expect(r.uselog == 0, "plain output");
    v.expect(r.p == 1.9, "p is 1.9");
    v.expect(same_bits(r.evp, 0.0), "evp is +0.0");
    v.expect(same_bits(r.offset, 0.0), "offset is +0.0");
    // The loops here index the tables with nx and not with their own size, so a table of the wrong
    // length ends the check before beta is read. The 97 trend coefficients are one constant and 96
    // slopes.
    if (static_cast<int>(r.beta.size()) != nx + 1 || static_cast<int>(r.theta.size()) != nx ||
        static_cast<int>(r.pcoef.size()) != ns) {
        v.add("table sizes: 97 trend coefficients, 96 scales, 188 weights");
        return;
    }
    v.expect(same_bits(r.beta[0], beta1), "beta(1) is " + num17(beta1) + ", found " + num17(r.beta[0]));
    for (int k = 1; k <= nx; ++k)
        v.expect(same_bits(r.beta[k], 0.0), "slope " + std::to_string(k) + " is +0.0");
}

// ---------------------------------------------------------------- scales

struct scale_facts {
    int model;
    double smallest;
    std::vector<int> smallest_at;  // exactly these positions
    double largest;
    std::vector<int> largest_at;   // exactly these positions
    int distinct;
    // Zero skips both the count and the comparison with the other scales.
    int most_frequent_count;       // of 0.000462835441774405, all at design positions
    // Pairs of a 1-based position and its scale, compared bit for bit.
    std::vector<std::pair<int, double>> stated;
    double big;                    // the listed scales are exactly those of at least this (0: no list)
    std::vector<int> big_at;       // largest first
};

// The lower end for a column with spread 1.5: 0.001 * 1.5^-1.9. It is compared with == against
// theta, so it must be written with the same digits as the scales themselves.
constexpr double spread_15_lower = 0.000462835441774405;

// One pass over the scales collects the positions of the stated extremes and the number of times
// each value occurs; the expectations then read these. Scales are compared exactly, without a
// tolerance, since they are fixed constants and not computed here.
void check_scale_table(const model_record &r, const scale_facts &f, violations &v)
{
    const std::vector<double> &t = r.theta;
    std::vector<int> at_min, at_max;
    std::map<double, int> count;
    bool positive = true;
    for (int k = 1; k <= nx; ++k) {
        // A NaN compares false with 0 and so counts as not positive.
        positive &= t[k - 1] > 0.0;
        if (t[k - 1] == f.smallest) at_min.push_back(k);
        if (t[k - 1] == f.largest) at_max.push_back(k);
        // Equal doubles share one key, so the size of the map is the number of distinct scales.
        ++count[t[k - 1]];
    }
    v.expect(positive, "every scale is positive");
    // The true extremes are needed besides at_min and at_max. Those find the stated values only,
    // and would still match if some other position held a still smaller or larger scale.
    const double lo = *std::min_element(t.begin(), t.end()), hi = *std::max_element(t.begin(), t.end());
    v.expect(lo == f.smallest, "smallest scale " + num17(f.smallest) + ", found " + num17(lo));
    v.expect(hi == f.largest, "largest scale " + num17(f.largest) + ", found " + num17(hi));
    v.expect(at_min == f.smallest_at, "smallest scale at " + list(f.smallest_at) + ", found at " + list(at_min));
    v.expect(at_max == f.largest_at, "largest scale at " + list(f.largest_at) + ", found at " + list(at_max));
    v.expect(static_cast<int>(count.size()) == f.distinct,
             std::to_string(f.distinct) + " distinct scales, found " + std::to_string(count.size()));
    for (auto [k, value] : f.stated)
        v.expect(same_bits(t[k - 1], value), "theta(" + std::to_string(k) + ") is " + num17(value) + ", found " + num17(t[k - 1]));

    if (f.most_frequent_count > 0) {
        std::vector<int> at;
        for (int k = 1; k <= nx; ++k)
            if (t[k - 1] == spread_15_lower) at.push_back(k);
        v.expect(static_cast<int>(at.size()) == f.most_frequent_count,
                 num17(spread_15_lower) + " at " + std::to_string(f.most_frequent_count) + " positions, found " +
                     std::to_string(at.size()));
        v.expect(std::all_of(at.begin(), at.end(), is_design), num17(spread_15_lower) + " at design positions only");
        // The comparison is strict, so a second value that occurs equally often, 21 times in
        // models 3 and 4, would be reported as well.
        for (auto [value, n] : count)
            if (value != spread_15_lower)
                v.expect(n < static_cast<int>(at.size()),
                         num17(spread_15_lower) + " is the most frequent scale; " + num17(value) + " occurs " +
                             std::to_string(n) + " times");
    }
    if (f.big > 0) {
        std::vector<std::pair<double, int>> big;
        // The scale is stored negated so that the ascending sort puts the largest first, and equal
        // scales fall in order of position. In model 4, 267.8 at position 80 becomes -267.8 and
        // comes before -2.18 at position 73.
        for (int k = 1; k <= nx; ++k)
            if (t[k - 1] >= f.big) big.push_back({-t[k - 1], k});
        std::sort(big.begin(), big.end());
        std::vector<int> order;
        for (auto [neg, k] : big) order.push_back(k);
        v.expect(order == f.big_at, "scales of at least " + num17(f.big) + ", largest first, at " + list(f.big_at) +
                                        "; found " + list(order));
    }
}

// Models 3 and 4: reference positions and design positions.
void check_scale_kinds(const model_record &r, double reference_least, const std::vector<int> &least_at,
                       int design_below_001, violations &v)
{
    std::vector<int> at;
    for (int k = first_reference; k <= nx; ++k) {
        v.expect(r.theta[k - 1] >= reference_least,
                 "reference position " + std::to_string(k) + " has a scale of at least " + num17(reference_least));
        if (r.theta[k - 1] == reference_least) at.push_back(k);
    }
    v.expect(at == least_at, "smallest reference scale at " + list(least_at) + ", found at " + list(at));
    int below = 0;
    // Each comparison adds 0 or 1.
    for (int k = 1; k < first_reference; ++k) below += r.theta[k - 1] < 0.001;
    v.expect(below == design_below_001, std::to_string(design_below_001) + " design positions with scales below 0.001, found " +
                                            std::to_string(below));
}

// The band [0.001, 1] of the scales on inputs rescaled to unit spread.
struct band_facts {
    std::vector<int> above;           // positions above 1 (model 3)
    int lower_design, lower_reference;
    std::vector<int> lower_includes;  // positions among those at the lower end
    std::vector<int> upper_exactly;   // the positions at the upper end
    std::vector<int> inside;          // positions strictly inside the band
};

// Relative slack. A scale rounded to 15 digits can be off by up to 5e-15 of its value, and the
// powers add rounding of their own, so a scale at an end rarely gives exactly 1 or 0.001.
constexpr double band_tol = 1e-14;

// Rescales each position with unit_scale and sorts it by where it lands. For position 52 of model
// 4, with spread 2, 0.000267943365634073 * 2^1.9 is 0.001, so it counts as a design position at
// the lower end.
void check_band(const model_record &r, const band_facts &f, violations &v)
{
    int lower_design = 0, lower_reference = 0;
    std::set<int> lower, upper;
    for (int k = 1; k <= nx; ++k) {
        const double u = unit_scale(r, k);
        const bool above = std::find(f.above.begin(), f.above.end(), k) != f.above.end();
        v.expect(u >= 0.001 * (1 - band_tol), "position " + std::to_string(k) + ": theta r^1.9 at least 0.001, found " + num17(u));
        // Positions listed as above must pass 1 strictly, while the others may exceed it by the
        // rounding slack only. A position moved from one group to the other is therefore reported
        // either way.
        if (above) v.expect(u > 1.0, "position " + std::to_string(k) + ": theta r^1.9 above 1, found " + num17(u));
        else v.expect(u <= 1.0 * (1 + band_tol), "position " + std::to_string(k) + ": theta r^1.9 at most 1, found " + num17(u));
        if (rel_close(u, 0.001, band_tol)) {
            // The set records which position it was; the conditional below picks the one counter,
            // design or reference, that is raised.
            lower.insert(k);
            (is_design(k) ? lower_design : lower_reference)++;
        }
        if (rel_close(u, 1.0, band_tol)) upper.insert(k);
    }
    v.expect(lower_design == f.lower_design && lower_reference == f.lower_reference,
             "at the lower end: " + std::to_string(f.lower_design) + " design and " + std::to_string(f.lower_reference) +
                 " reference positions; found " + std::to_string(lower_design) + " and " + std::to_string(lower_reference));
    for (int k : f.lower_includes)
        v.expect(lower.count(k) == 1, "position " + std::to_string(k) + " at the lower end");
    // The set yields ascending positions, so upper_exactly must be ascending too. An empty list
    // demands that no position sits at the upper end.
    const std::vector<int> up(upper.begin(), upper.end());
    v.expect(up == f.upper_exactly, "at the upper end exactly " + list(f.upper_exactly) + ", found " + list(up));
    // The two set tests also exclude positions that lie within the tolerance of an end, which the
    // plain comparisons with 0.001 and 1 could let through.
    for (int k : f.inside)
        v.expect(!lower.count(k) && !upper.count(k) && unit_scale(r, k) > 0.001 && unit_scale(r, k) < 1.0,
                 "position " + std::to_string(k) + " strictly inside the band");
}

// Models 5 and 6: the exact lists of positions at each end, each end
// written to 15 digits (within one unit of the last), and the positions in
// between, each with a scale of its own.
void check_ends(const model_record &r, const std::vector<int> &upper, const std::vector<int> &between, violations &v)
{
    std::map<double, int> count;
    for (double t : r.theta) ++count[t];
    for (int k = 1; k <= nx; ++k) {
        const double t = r.theta[k - 1];
        const bool up = std::find(upper.begin(), upper.end(), k) != upper.end();
        const bool mid = std::find(between.begin(), between.end(), k) != between.end();
        const std::string at = "position " + std::to_string(k);
        if (mid) {
            v.expect(t > lower_end(r, k) * (1 + band_tol) && t < upper_end(r, k) * (1 - band_tol),
                     at + " strictly between the ends, found " + num17(t));
            // Exact equality is enough to tell scales apart, as they are stored constants. A
            // repeated value suggests a shared end for columns of equal spread, which a scale in
            // between must not be.
            v.expect(count[t] == 1, at + ": its scale occurs once, found " + std::to_string(count[t]) + " times");
        } else {
            const double end = up ? upper_end(r, k) : lower_end(r, k);
            // The end is computed with pow, whose rounding can shift the 15th digit by one; hence
            // a whole unit is allowed. The factor 1.0001 absorbs the rounding of the subtraction
            // and of unit15, which would otherwise reject a difference of exactly one unit.
            v.expect(std::fabs(t - digits15(end)) <= 1.0001 * unit15(end),
                     at + std::string(up ? ": the upper end " : ": the lower end ") + num17(digits15(end)) +
                         " to 15 digits, found " + num17(t));
        }
    }
}

// ---------------------------------------------------------------- weights

struct weight_facts {
    int model;
    std::vector<std::pair<int, double>> stated;
    // Smallest is meant with its sign, so it is the most negative weight. In model 5 that is
    // -3389.1 at sample 188, while the weight nearest to zero is -1.33 at sample 125.
    int smallest_at, largest_at;     // the smallest and the largest weight
    int negative, positive;
    int least_magnitude_at;          // 0: not stated
    std::vector<int> at_least_1000;  // empty: not stated
    bool distinct;
};

// Checks stated values, signs, extremes and the zero sum of the 188 weights. The loops run to ns
// without testing the size of pcoef, so the table must have that length; check_record tests it.
void check_weights(const model_record &r, const weight_facts &f, violations &v)
{
    const std::vector<double> &w = r.pcoef;
    for (auto [i, value] : f.stated)
        v.expect(same_bits(w[i - 1], value), "pcoef(" + std::to_string(i) + ") is " + num17(value) + ", found " + num17(w[i - 1]));
    int neg = 0, pos = 0, zero = 0;
    // Picks one of three counters. A NaN fails both comparisons and lands in zero, so it is
    // reported by the next expectation, as is a zero of either sign.
    for (double x : w) (x < 0 ? neg : x > 0 ? pos : zero)++;
    v.expect(zero == 0, "no weight is zero");
    v.expect(neg == f.negative && pos == f.positive, std::to_string(f.negative) + " negative and " + std::to_string(f.positive) +
                                                         " positive weights, found " + std::to_string(neg) + " and " +
                                                         std::to_string(pos));
    // With equal weights the first sample is found. The added 1 turns the offset into a sample
    // number.
    const int imin = static_cast<int>(std::min_element(w.begin(), w.end()) - w.begin()) + 1;
    const int imax = static_cast<int>(std::max_element(w.begin(), w.end()) - w.begin()) + 1;
    v.expect(imin == f.smallest_at, "smallest weight at sample " + std::to_string(f.smallest_at) + ", found " + std::to_string(imin));
    v.expect(imax == f.largest_at, "largest weight at sample " + std::to_string(f.largest_at) + ", found " + std::to_string(imax));
    int mag_max = 0, mag_min = 0;
    for (int i = 1; i < ns; ++i) {
        if (std::fabs(w[i]) > std::fabs(w[mag_max])) mag_max = i;
        if (std::fabs(w[i]) < std::fabs(w[mag_min])) mag_min = i;
    }
    // Comparing with every other sample, and strictly, also rules out a tie in magnitude. In model
    // 3 the weight -12571.7 at sample 188 must exceed even the largest positive one, 8047.4 at
    // sample 111.
    for (int i = 0; i < ns; ++i)
        if (i != f.smallest_at - 1)
            v.expect(std::fabs(w[i]) < std::fabs(w[f.smallest_at - 1]),
                     "the smallest weight is also the largest in magnitude; sample " + std::to_string(i + 1) + " is not smaller");
    if (f.least_magnitude_at > 0)
        for (int i = 0; i < ns; ++i)
            if (i != f.least_magnitude_at - 1)
                v.expect(std::fabs(w[i]) > std::fabs(w[f.least_magnitude_at - 1]),
                         "weight of smallest magnitude at sample " + std::to_string(f.least_magnitude_at) + "; sample " +
                             std::to_string(i + 1) + " is not larger");
    if (!f.at_least_1000.empty()) {
        std::vector<int> big;
        // The sign is ignored and samples are collected in ascending order, the order the stated
        // list must have. In model 5 sample 67 with 1037.7 belongs to it and sample 187 with 806.9
        // does not.
        for (int i = 0; i < ns; ++i)
            if (std::fabs(w[i]) >= 1000.0) big.push_back(i + 1);
        v.expect(big == f.at_least_1000, "weights of magnitude 1000 or more at " + list(f.at_least_1000) + ", found " + list(big));
    }
    if (f.distinct) {
        std::set<double> seen(w.begin(), w.end());
        v.expect(static_cast<int>(seen.size()) == ns, "all 188 weights distinct, found " + std::to_string(seen.size()));
    }
    // The bound is relative: for magnitudes that add up to 1e5 the sum must stay below 1e-10. An
    // ordinary running sum of 188 doubles could pick up rounding of that size by itself, so the
    // sum is formed by compensated_sum.
    long double magnitudes = 0;
    for (double x : w) magnitudes += std::fabs(x);
    const long double sum = compensated_sum(w);
    v.expect(std::fabs(static_cast<double>(sum)) < 1e-15 * static_cast<double>(magnitudes),
             "the weights sum to zero within 1e-15 of their magnitudes; sum " + fmt("%.3e", static_cast<double>(sum)) +
                 ", magnitudes " + fmt("%.6e", static_cast<double>(magnitudes)));
}

// Every constant is the double nearest to a decimal of at most 15 digits.
void check_decimals(const model_record &r, violations &v)
{
    // The round trip through digits15 must return the same double. Zero passes, so the zero slopes
    // in beta need no exception.
    auto test = [&](const std::vector<double> &xs, const char *what) {
        for (std::size_t i = 0; i < xs.size(); ++i)
            v.expect(digits15(xs[i]) == xs[i], std::string(what) + "(" + std::to_string(i + 1) + ") = " + num17(xs[i]) +
                                                   " is not a decimal of 15 digits");
    };
    test(r.s, "s");
    test(r.theta, "theta");
    test(r.beta, "beta");
    test(r.pcoef, "pcoef");
}

// ---------------------------------------------------------------- behaviour

// Inputs far from every sample give beta(1) exactly; NaN and infinities
// give NaN (the zero slopes times an infinite input).
void check_far_field(const model_record &r, violations &v)
{
    const double beta1 = r.beta[0];
    // At DBL_MAX the power of the distance overflows to infinity, and exp of minus infinity is 0.
    // The input itself is still finite, so a zero slope times it is 0 and not NaN, which separates
    // these cases from the infinite ones below.
    for (double x : {50.0, -50.0, DBL_MAX, -DBL_MAX}) {
        const double y = predict(r, std::vector<double>(nx, x));
        v.expect(same_bits(y, beta1), "every position at " + num17(x) + ": beta(1) exactly, found " + num17(y));
    }
    for (double x : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL})
        for (int k : {1, 52, 80, 96}) {
            std::vector<double> in = r.row(0);
            in[k - 1] = x;
            v.expect(std::isnan(predict(r, in)), "position " + std::to_string(k) + " at " + num17(x) + ": NaN");
        }
}

// One position at the value given, every other finite (at worst equal to
// the sample's own row): every distance sum exceeds the bound, so every
// term is 0 and y is beta(1) exactly, checked on every sample row.
void check_one_position(const model_record &r, int k, double x, double bound, violations &v)
{
    double least = HUGE_VAL;
    for (int i = 0; i < ns; ++i)
        least = std::min(least, r.theta[k - 1] * std::pow(std::fabs(x - r.sample(i, k - 1)), 1.9));
    v.expect(least > bound, "position " + std::to_string(k) + " at " + num17(x) + ": every distance sum exceeds " + num17(bound) +
                                ", least " + num17(least));
    for (int i = 0; i < ns; ++i) {
        std::vector<double> in = r.row(i);
        in[k - 1] = x;
        const double y = predict(r, in);
        // Stops at the first failing row, so one broken position gives one message here and not up
        // to 188.
        if (!v.expect(same_bits(y, r.beta[0]), "position " + std::to_string(k) + " at " + num17(x) + ", others as sample " +
                                                   std::to_string(i + 1) + ": beta(1) exactly, found " + num17(y)))
            break;
    }
}

// The samples that differ from the reference values at some reference
// position keep a positive part of their distance sum there, so at the
// entry's reference values their term stays below their full weight.
void check_reference_parts(const model_record &r, violations &v)
{
    for (int i = 0; i < ns; ++i) {
        double part = 0.0;
        bool differs = false;
        for (int k = first_reference; k <= nx; ++k) {
            const double d = reference_value[k - first_reference] - r.sample(i, k - 1);
            differs |= d != 0.0;
            part = r.theta[k - 1] * std::pow(std::fabs(d), 1.9) + part;
        }
        // Both conditions are needed. A tiny difference can underflow to a part of 0, and a
        // positive part below about 5.5e-17 still gives exp(-part) equal to 1 after rounding.
        if (differs)
            v.expect(part > 0.0 && std::exp(-part) < 1.0,
                     "sample " + std::to_string(i + 1) + " keeps a positive distance part at the reference positions");
    }
}

// An input equal to one sample leaves every other sample a positive
// distance sum: no two rows are equal where the scales are positive.
void check_samples_apart(const model_record &r, violations &v)
{
    for (int i = 0; i < ns; ++i)
        for (int j = 0; j < i; ++j) {
            double sum = 0.0;
            for (int k = 0; k < nx; ++k)
                sum = r.theta[k] * std::pow(std::fabs(r.sample(i, k) - r.sample(j, k)), 1.9) + sum;
            if (!v.expect(sum > 0.0, "model " + std::to_string(r.model) + ": samples " + std::to_string(j + 1) + " and " +
                                         std::to_string(i + 1) + " have a zero distance sum"))
                return;
        }
}

// ---------------------------------------------------------------- the four models

const scale_facts scales3 = {
    3, 0.000267943365634073, {51, 52}, 2.39137718681972, {26}, 64, 21,
    {{1, 0.000493629147530498}, {16, 0.481682991601412}, {26, 2.39137718681972}, {38, 0.128393576774333},
     {51, 0.000267943365634073}, {52, 0.000267943365634073}, {62, 0.00155735616705852}, {63, 0.390420193316609},
     {64, 0.552692500445168}, {67, 0.111276724838745}, {71, 0.339247969657019}, {73, 2.17869433859494},
     {80, 0.963865771704687}, {85, 0.163407276265445}, {92, 0.00155735616705852}, {96, 0.0873462881725071}},
    0.1, {26, 73, 80, 64, 16, 63, 71, 85, 38, 67}};

// Unlike in model 3, position 52 alone has the smallest scale. Position 48 holds 0.4628, the upper
// end for spread 1.5 and 1000 times spread_15_lower.
const scale_facts scales4 = {
    4, 0.000267943365634073, {52}, 267.799283474551, {80}, 68, 21,
    {{1, 0.0454474680416101}, {11, 0.128578808443337}, {14, 0.346526150086827}, {16, 0.238395834530323},
     {21, 0.267368323794592}, {25, 0.239978500743914}, {35, 0.11334959261267}, {44, 0.215487016367293},
     {48, 0.462835441774405}, {52, 0.000267943365634073}, {57, 0.733649028078239}, {62, 0.00155735616705852},
     {63, 0.361312164356793}, {64, 0.552692500445168}, {67, 0.111276724838745}, {70, 1.72851907010599},
     {73, 2.17869433859494}, {80, 267.799283474551}, {84, 0.15787383604046}, {85, 0.163407276265445},
     {92, 0.00155735616705852}, {95, 0.338110483565361}, {96, 0.00640505123854832}},
    0.1, {80, 73, 70, 57, 64, 48, 63, 14, 95, 21, 25, 16, 44, 85, 84, 11, 35, 67}};

// Models 5 and 6 state which scale sits where; the largest and smallest are
// checked, the rest by their ends.
const scale_facts scales5 = {
    5, 0.000267943365634073, {51}, 2.17869433859494, {73}, 63, 0,
    {{1, 0.0249292359744833}, {16, 0.462835441774405}, {25, 0.493629147530498}, {28, 0.462835441774405},
     {48, 0.462835441774405}, {51, 0.000267943365634073}, {52, 0.267943365634073}, {73, 2.17869433859494},
     {95, 1.27375913729735}, {96, 0.00640505123854832}},
    0, {}};

// Positions 12, 37 and 45 share 0.000493629147530498, a lower end for a spread other than 1.5, and
// are therefore absent from spread15_6.
const scale_facts scales6 = {
    6, 0.000267943365634073, {51, 52}, 3.4777077284991, {95}, 63, 0,
    {{1, 0.0224242345775843}, {12, 0.000493629147530498}, {21, 0.462835441774405}, {28, 0.462835441774405},
     {37, 0.000493629147530498}, {45, 0.000493629147530498}, {48, 0.462835441774405},
     {51, 0.000267943365634073}, {52, 0.000267943365634073}, {73, 2.17869433859494}, {95, 3.4777077284991},
     {96, 0.00640505123854832}},
    0, {}};

// With the 5 positions of upper5 these 26 leave 65 for the lower end, which must agree with the 29
// design and 36 reference positions given to check_band. Moving a position between the lists means
// changing those counts too.
const std::vector<int> between5 = {1, 4, 10, 11, 12, 14, 15, 17, 19, 26, 27, 32, 35,
                                   37, 38, 40, 42, 43, 44, 45, 46, 47, 49, 53, 57, 95};
const std::vector<int> upper5 = {16, 25, 28, 48, 52};
const std::vector<int> spread15_5 = ranges({{2, 3}, {5, 9}, {13, 13}, {18, 18}, {20, 24}, {29, 29}, {31, 31},
                                            {33, 34}, {36, 36}, {39, 39}, {41, 41}, {50, 50}});
// These 30 and the 3 positions of upper6 leave 63 for the lower end, matching the counts 31 and 32
// given to check_band.
const std::vector<int> between6 = {1,  4,  5,  13, 14, 15, 16, 23, 25, 26, 29, 30, 31, 32, 36,
                                   38, 39, 42, 44, 46, 47, 49, 53, 57, 58, 63, 71, 81, 89, 95};
const std::vector<int> upper6 = {21, 28, 48};
const std::vector<int> spread15_6 = ranges({{2, 3}, {6, 9}, {11, 11}, {17, 20}, {22, 22}, {24, 24}, {27, 27},
                                            {33, 35}, {40, 41}, {43, 43}, {50, 50}});
// The inputs at which models 5 and 6 hold the same scale.
const std::vector<int> shared_5_6 = ranges({{2, 3}, {6, 9}, {18, 18}, {20, 20}, {22, 22}, {24, 24}, {28, 28},
                                            {33, 34}, {41, 41}, {48, 48}, {50, 51}, {54, 56}, {59, 62},
                                            {64, 70}, {72, 80}, {82, 88}, {90, 94}, {96, 96}});

// Zero, the empty list and false at the end leave out the checks of least magnitude, of weights of
// 1000 or more and of distinctness. The negative and positive counts, 95 and 93, must add up to
// 188 because no weight may be zero.
const weight_facts weights3 = {3, {{1, 215.651899851995}, {111, 8047.41780363896}, {188, -12571.7354661325}},
                               188, 111, 95, 93, 0, {}, false};
const weight_facts weights4 = {4, {{1, -720.10833975542}, {100, 7040.61581051411}, {188, -12734.9339948281}},
                               188, 100, 93, 95, 0, {}, false};
const weight_facts weights5 = {5,
                               {{1, -136.90957738686}, {2, -58.9994005557162}, {67, 1037.73340781632},
                                {100, 1291.30422240016}, {108, 1421.31455812884}, {123, 1227.34688772614},
                                {125, -1.32841585797205}, {179, -2071.50015826218}, {183, 1350.78421566462},
                                {184, 1404.07182126316}, {187, 806.871951234018}, {188, -3389.14493652823}},
                               188, 108, 99, 89, 125, {67, 100, 108, 123, 179, 183, 184, 188}, true};
const weight_facts weights6 = {6,
                               {{1, -34.7200510069373}, {2, -22.581044354438}, {25, -0.777455374539528},
                                {90, -1034.57123611849}, {100, 1266.02664882763}, {108, 1364.6825404402},
                                {123, 1731.71198324748}, {154, -1141.82514815371}, {167, 1096.13157194134},
                                {184, 1631.83032595839}, {187, 1272.1813160968}, {188, -2964.83189447055}},
                               188, 123, 102, 86, 25, {90, 100, 108, 123, 154, 167, 184, 187, 188}, true};

// Scales strictly between the ends of model m, by position.
std::vector<double> between_scales(const model_record &r, const std::vector<int> &between)
{
    std::vector<double> out;
    for (int k : between) out.push_back(r.theta[k - 1]);
    return out;
}

// Models 5 and 6 against the other models of set B: the shared scales, and
// no between scale or weight in common.
void check_against_others(const record_lookup &records, int m, const std::vector<int> &between, violations &v)
{
    const model_record &r = records(m);
    const std::vector<double> mine = between_scales(r, between);
    const std::set<double> own_weights(r.pcoef.begin(), r.pcoef.end());
    // Starts at 2, so the lookup must supply model 2 as well as models 3 to 6.
    for (int other = 2; other <= 6; ++other) {
        if (other == m) continue;
        const model_record &o = records(other);
        for (std::size_t a = 0; a < mine.size(); ++a)
            v.expect(std::find(o.theta.begin(), o.theta.end(), mine[a]) == o.theta.end(),
                     "scale at position " + std::to_string(between[a]) + " is not a scale of model " + std::to_string(other));
        for (double w : o.pcoef)
            v.expect(!own_weights.count(w), "weight " + num17(w) + " is not a weight of model " + std::to_string(other));
    }
}

}  // namespace

// Builds a list of named checks; no record is read until one of the functions is called. Each
// function captures nothing and fetches its records by model number from the lookup it is given,
// so the checks can run in any order.
std::vector<fact_check> checks_models_3_6()
{
    return {
        {"models 3 to 6 keep every other sample apart from an input at a sample",
         [](const record_lookup &rs, violations &v) {
             for (int m = 3; m <= 6; ++m) check_samples_apart(rs(m), v);
         }},
        {"model 3 record",
         [](const record_lookup &rs, violations &v) { check_record(rs(3), 103.399081450788, v); }},
        {"model 4 record",
         [](const record_lookup &rs, violations &v) { check_record(rs(4), 197.041279165543, v); }},
        {"model 5 record",
         [](const record_lookup &rs, violations &v) { check_record(rs(5), 83.4632241949127, v); }},
        {"model 6 record",
         [](const record_lookup &rs, violations &v) { check_record(rs(6), 45.7939271254677, v); }},

        {"model 3 scales",
         [](const record_lookup &rs, violations &v) {
             const model_record &r = rs(3);
             check_scale_table(r, scales3, v);
             check_scale_kinds(r, 0.00155735616705852, {62, 92}, 33, v);
         }},
        {"model 4 scales",
         [](const record_lookup &rs, violations &v) {
             const model_record &r = rs(4);
             check_scale_table(r, scales4, v);
             check_scale_kinds(r, 0.00155735616705852, {62, 92}, 30, v);
         }},
        {"model 5 scales",
         [](const record_lookup &rs, violations &v) { check_scale_table(rs(5), scales5, v); }},
        {"model 6 scales",
         [](const record_lookup &rs, violations &v) { check_scale_table(rs(6), scales6, v); }},

        {"model 3 scales follow the spreads of set B",
         [](const record_lookup &rs, violations &v) {
             const model_record &r = rs(3);
             // Starts with the two columns of spread 2 and adds the positions that hold
             // spread_15_lower, 21 according to scales3. These are 23 of the 32 design positions
             // at the lower end; the other 9 are covered by the count alone.
             std::vector<int> lower = {51, 52};
             for (int k = 1; k <= nx; ++k)
                 if (r.theta[k - 1] == spread_15_lower) lower.push_back(k);
             // Position 16 is above the band because 0.48168 exceeds the upper end 0.46284 of its
             // spread of 1.5, a ratio of about 1.041. The two empty lists state that nothing sits
             // at the upper end and that no position is singled out as inside.
             check_band(r, {{16, 26}, 32, 33, lower, {}, {}}, v);
             for (int k : {51, 52}) v.expect(spread(r, k) == 2.0, "column " + std::to_string(k) + " spans 2.0");
             // The difference of two decimal sample values may not be exactly 1.5 in binary, hence
             // the small absolute slack.
             for (int k = 1; k <= nx; ++k)
                 if (r.theta[k - 1] == spread_15_lower)
                     v.expect(std::fabs(spread(r, k) - 1.5) < 1e-12, "column " + std::to_string(k) + " spans 1.5");
         }},
        {"model 4 scales follow the spreads of set B",
         [](const record_lookup &rs, violations &v) {
             const model_record &r = rs(4);
             std::vector<int> lower = {52};
             for (int k = 1; k <= nx; ++k)
                 if (r.theta[k - 1] == spread_15_lower) lower.push_back(k);
             // Position 80 holds the model's largest scale and yet must lie strictly inside the
             // band: 267.8 * r^1.9 below 1 means that its column spans less than about 0.053.
             check_band(r, {{}, 29, 30, lower, {48}, {80}}, v);
             v.expect(spread(r, 52) == 2.0, "column 52 spans 2.0");
             v.expect(std::fabs(spread(r, 48) - 1.5) < 1e-12, "column 48 spans 1.5");
             for (int k = 1; k <= nx; ++k)
                 if (r.theta[k - 1] == spread_15_lower)
                     v.expect(std::fabs(spread(r, k) - 1.5) < 1e-12, "column " + std::to_string(k) + " spans 1.5");
         }},
        {"model 5 scales follow the spreads of set B",
         [](const record_lookup &rs, violations &v) {
             const model_record &r = rs(5);
             // The lower end is derived as all positions in neither list, so it cannot drift from
             // between5 and upper5. Here lower_includes then names every position at that end.
             std::vector<int> lower;
             for (int k = 1; k <= nx; ++k)
                 if (std::find(between5.begin(), between5.end(), k) == between5.end() &&
                     std::find(upper5.begin(), upper5.end(), k) == upper5.end())
                     lower.push_back(k);
             check_band(r, {{}, 29, 36, lower, upper5, between5}, v);
             // The two checks complement each other: check_band tests the rescaled value with a
             // relative tolerance and counts the kinds, while check_ends compares the scale itself
             // with its end written to 15 digits.
             check_ends(r, upper5, between5, v);
             for (int k = 1; k <= nx; ++k) {
                 const bool listed = std::find(spread15_5.begin(), spread15_5.end(), k) != spread15_5.end();
                 // Comparing the two truth values catches both a listed position with another
                 // scale and an unlisted one that holds this scale.
                 v.expect((r.theta[k - 1] == spread_15_lower) == listed,
                          "position " + std::to_string(k) + (listed ? " holds " : " does not hold ") + num17(spread_15_lower));
             }
         }},
        {"model 6 scales follow the spreads of set B",
         [](const record_lookup &rs, violations &v) {
             const model_record &r = rs(6);
             std::vector<int> lower;
             for (int k = 1; k <= nx; ++k)
                 if (std::find(between6.begin(), between6.end(), k) == between6.end() &&
                     std::find(upper6.begin(), upper6.end(), k) == upper6.end())
                     lower.push_back(k);
             // Positions 63, 71, 81 and 89 lie in between here but at the lower end in model 5,
             // which lowers the reference count from 36 to 32.
             check_band(r, {{}, 31, 32, lower, upper6, between6}, v);
             check_ends(r, upper6, between6, v);
             for (int k = 1; k <= nx; ++k) {
                 const bool listed = std::find(spread15_6.begin(), spread15_6.end(), k) != spread15_6.end();
                 v.expect((r.theta[k - 1] == spread_15_lower) == listed,
                          "position " + std::to_string(k) + (listed ? " holds " : " does not hold ") + num17(spread_15_lower));
             }
         }},
        {"models 5 and 6 share their scales where both sit at the same end",
         [](const record_lookup &rs, violations &v) {
             const model_record &a = rs(5), &b = rs(6);
             std::vector<int> same;
             for (int k = 1; k <= nx; ++k)
                 if (same_bits(a.theta[k - 1], b.theta[k - 1])) same.push_back(k);
             v.expect(same == shared_5_6, "identical scales at " + list(shared_5_6) + "; found at " + list(same));
         }},
        {"models 5 and 6 have between-scales and weights of their own",
         [](const record_lookup &rs, violations &v) {
             check_against_others(rs, 5, between5, v);
             check_against_others(rs, 6, between6, v);
         }},
        {"model 4 upper scale against model 3",
         [](const record_lookup &rs, violations &v) {
             const model_record &a = rs(3), &b = rs(4);
             const double top3 = *std::max_element(a.theta.begin(), a.theta.end());
             const double top4 = *std::max_element(b.theta.begin(), b.theta.end());
             // 267.799 / 2.39138 is about 111.99 and rounds to 112. The next line divides by
             // 0.96387, the scale at position 80 stored at index 79, and gets about 277.8, rounded
             // to 278.
             v.expect(std::lround(top4 / top3) == 112, "model 4's largest scale about 112 times model 3's");
             v.expect(std::lround(top4 / a.theta[79]) == 278, "model 4's largest scale about 278 times model 3's at 80");
         }},

        {"model 3 weights", [](const record_lookup &rs, violations &v) { check_weights(rs(3), weights3, v); }},
        {"model 4 weights", [](const record_lookup &rs, violations &v) { check_weights(rs(4), weights4, v); }},
        {"model 5 weights", [](const record_lookup &rs, violations &v) { check_weights(rs(5), weights5, v); }},
        {"model 6 weights", [](const record_lookup &rs, violations &v) { check_weights(rs(6), weights6, v); }},
        {"models 5 and 6 constants are decimals of 15 digits",
         [](const record_lookup &rs, violations &v) {
             check_decimals(rs(5), v);
             check_decimals(rs(6), v);
         }},

        {"model 3 far from every sample",
         [](const record_lookup &rs, violations &v) {
             const model_record &r = rs(3);
             check_far_field(r, v);
             // Position 26 has model 3's largest scale. To pass 900 with 2.391 the distance must
             // exceed about 22.7, so 25.0 works as long as no sample lies above about 2.3 there.
             check_one_position(r, 26, 25.0, 900.0, v);
             const double y = predict(r, std::vector<double>(nx, 4.5));
             // The terms need not underflow to 0 for this. A total below about 7e-15, half a unit
             // in the last place of 103.4, leaves beta(1) unchanged when added.
             v.expect(same_bits(y, r.beta[0]), "every position at 4.5: beta(1) exactly, found " + num17(y));
             check_reference_parts(r, v);
         }},
        {"model 4 far from every sample",
         [](const record_lookup &rs, violations &v) {
             const model_record &r = rs(4);
             check_far_field(r, v);
             // With a scale of 267.8 a distance of about 1.72 is enough to pass 750, so values
             // this close already switch off every term. The two inputs approach the samples from
             // both sides.
             for (double x : {2.25, -1.25}) check_one_position(r, 80, x, 750.0, v);
             const double y = predict(r, std::vector<double>(nx, 4.2));
             v.expect(same_bits(y, r.beta[0]), "every position at 4.2: beta(1) exactly, found " + num17(y));
             check_reference_parts(r, v);
         }},
        {"models 5 and 6 far from every sample",
         [](const record_lookup &rs, violations &v) {
             for (int m : {5, 6}) {
                 const model_record &r = rs(m);
                 check_far_field(r, v);
                 // Any one position at a magnitude of 1e4, every other finite.
                 for (int k = 1; k <= nx; ++k)
                     for (double x : {1e4, -1e4}) {
                         double least = HUGE_VAL;
                         for (int i = 0; i < ns; ++i)
                             least = std::min(least, r.theta[k - 1] * std::pow(std::fabs(x - r.sample(i, k - 1)), 1.9));
                         // Underflow itself is tested here, not just a bound. Even the smallest
                         // scale suffices: 0.00026794 * 1e4^1.9 is about 10667 when the sample
                         // values are small beside 1e4, far beyond the 745 needed.
                         v.expect(std::exp(-least) == 0.0, "model " + std::to_string(m) + ", position " + std::to_string(k) +
                                                               " at " + num17(x) + ": every term underflows to 0");
                     }
                 // The loop above covers all 96 positions by their bound alone; full predictions
                 // are made at three of them. The other inputs come from sample 188, whose weight
                 // is the largest in magnitude in both models, so a term that failed to vanish
                 // would show most clearly.
                 for (int k : {1, 51, 96}) {
                     std::vector<double> in = r.row(ns - 1);
                     in[k - 1] = 1e4;
                     v.expect(same_bits(predict(r, in), r.beta[0]),
                              "model " + std::to_string(m) + ", position " + std::to_string(k) + " at 1e4: beta(1) exactly");
                 }
                 check_reference_parts(r, v);
             }
         }},
    };
}

}  // namespace datagen
