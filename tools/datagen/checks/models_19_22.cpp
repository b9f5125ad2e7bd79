// Checks of the stated facts of models 19 to 22: the records, the
// correlation scales, the sample weights, the values at the samples and at
// the uniform designs, and the behaviour far away and at non-finite inputs.
#include <algorithm>
#include <charconv>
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

using rec = model_record;
using check_text::at;
using check_text::num;
using check_text::same_bits;
using set_h_records::distance_sum;

double predict(const rec &r, const std::vector<double> &x) { return naive_predict(r, x.data()); }

double pair_distance(const rec &r, int i, int j) { return distance_sum(r, r.row(i), j); }

// Significant digits of the shortest decimal form of v.
int digits(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    std::string mant = s.substr(0, s.find('e'));
    int n = 0;
    for (char c : mant)
        if (c >= '0' && c <= '9') ++n;
    return n;
}

// Distance of v from the nearest multiple of 10^-places.
double off_grid(double v, int places)
{
    const double scale = std::pow(10.0, places);
    const double m = std::nearbyint(v * scale);
    return std::fabs(v - m / scale);
}

double nearest_on_grid(double v, int places)
{
    const double scale = std::pow(10.0, places);
    return std::nearbyint(v * scale) / scale;
}

void expect_bits(violations &v, const std::string &what, double got, double want)
{
    v.expect(same_bits(got, want), what + " is " + num(got) + ", stated " + num(want));
}

void expect_near(violations &v, const std::string &what, double got, double want, double tol)
{
    v.expect(std::fabs(got - want) <= tol, what + " is " + num(got) + ", stated " + num(want) + " within " + num(tol));
}

// The scalars and trend every one of the four records states.
void record_scalars(const rec &r, violations &v, int ns, double beta1)
{
    v.expect(r.n_x == 124 && r.n_s == ns && r.nused == ns, "sizes " + at(r.n_x) + " x " + at(r.n_s) + ", nused " + at(r.nused));
    v.expect(r.uselog == 0, "output is not plain");
    expect_bits(v, "p", r.p, 1.9);
    expect_bits(v, "evp", r.evp, 0.0);
    expect_bits(v, "offset", r.offset, 0.0);
    expect_bits(v, "beta(1)", r.beta.at(0), beta1);
    for (int k = 1; k <= 124; ++k)
        if (!same_bits(r.beta.at(k), 0.0)) v.add("slope of input " + at(k) + " is " + num(r.beta[k]) + ", not +0.0");
}

// Far-field and non-finite inputs: the trend constant far away, NaN for
// any NaN or infinite element.
void far_and_nonfinite(const rec &r, violations &v, const std::vector<double> &far_values)
{
    for (double f : far_values) {
        std::vector<double> x(124, f);
        expect_bits(v, "value with every input " + num(f), predict(r, x), r.beta[0]);
    }
    const std::vector<double> inside = uniform_design(0.5);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
        for (int k : {0, 60, 123}) {
            std::vector<double> x = inside;
            x[k] = bad;
            v.expect(std::isnan(predict(r, x)), "value with " + num(bad) + " in input " + at(k + 1) + " is not NaN");
        }
}

struct weight_stats {
    int pos = 0, neg = 0, zero = 0;
    bool distinct = true, finite = true;
    double exact = 0, running = 0, abs_sum = 0, pos_sum = 0, neg_sum = 0;
    int argmin = 0, argmax = 0, argminabs = 0;
};

weight_stats stats_of(const std::vector<double> &w)
{
    weight_stats s;
    std::set<double> seen;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double x = w[i];
        if (!std::isfinite(x)) s.finite = false;
        if (x > 0) ++s.pos, s.pos_sum += x;
        else if (x < 0) ++s.neg, s.neg_sum += x;
        else ++s.zero;
        if (!seen.insert(x).second) s.distinct = false;
        s.abs_sum += std::fabs(x);
        if (x < w[s.argmin]) s.argmin = static_cast<int>(i);
        if (x > w[s.argmax]) s.argmax = static_cast<int>(i);
        if (std::fabs(x) < std::fabs(w[s.argminabs])) s.argminabs = static_cast<int>(i);
    }
    s.exact = quad_sum_rounded(w);
    s.running = index_order_sum(w);
    return s;
}

void weight_basics(const rec &r, violations &v, int pos, int neg, int argmin, int argmax, int argminabs)
{
    const weight_stats s = stats_of(r.pcoef);
    v.expect(s.finite, "a weight is not finite");
    v.expect(s.zero == 0, at(s.zero) + " weights are zero");
    v.expect(s.distinct, "two weights are equal");
    v.expect(s.pos == pos && s.neg == neg, at(s.pos) + " positive and " + at(s.neg) + " negative weights, stated " +
                                               at(pos) + " and " + at(neg));
    if (argmin) v.expect(s.argmin + 1 == argmin, "smallest weight is at sample " + at(s.argmin + 1) + ", stated " + at(argmin));
    if (argmax) v.expect(s.argmax + 1 == argmax, "largest weight is at sample " + at(s.argmax + 1) + ", stated " + at(argmax));
    if (argminabs)
        v.expect(s.argminabs + 1 == argminabs,
                 "smallest weight magnitude is at sample " + at(s.argminabs + 1) + ", stated " + at(argminabs));
}

void stated_weights(const rec &r, violations &v, const std::vector<std::pair<int, double>> &stated)
{
    for (auto [i, w] : stated) expect_bits(v, "pcoef(" + at(i) + ")", r.pcoef.at(i - 1), w);
}

// The values at every stored sample: each within tol of the grid of the
// given number of decimal places.  Returns the values.
std::vector<double> sample_values(const rec &r, violations &v, int places, double tol)
{
    std::vector<double> out(r.n_s);
    int bad = 0;
    for (int i = 0; i < r.n_s; ++i) {
        out[i] = predict(r, r.row(i));
        const double off = off_grid(out[i], places);
        if (!(off <= tol)) {
            if (++bad <= 10) v.add("value at sample " + at(i + 1) + " is " + num(out[i]) + ", " + num(off) + " off the grid");
        }
    }
    if (bad > 10) v.add(at(bad) + " sample values off the grid in all");
    return out;
}

void value_range(violations &v, const std::vector<double> &vals, int places, double lo, int at_lo, double hi, int at_hi)
{
    std::size_t imin = std::min_element(vals.begin(), vals.end()) - vals.begin();
    std::size_t imax = std::max_element(vals.begin(), vals.end()) - vals.begin();
    v.expect(static_cast<int>(imin) + 1 == at_lo && nearest_on_grid(vals[imin], places) == lo,
             "smallest sample value " + num(vals[imin]) + " at sample " + at(static_cast<int>(imin) + 1) + ", stated " +
                 num(lo) + " at " + at(at_lo));
    v.expect(static_cast<int>(imax) + 1 == at_hi && nearest_on_grid(vals[imax], places) == hi,
             "largest sample value " + num(vals[imax]) + " at sample " + at(static_cast<int>(imax) + 1) + ", stated " +
                 num(hi) + " at " + at(at_hi));
}

int count_if_theta(const rec &r, double lo, double hi)
{
    int n = 0;
    for (double t : r.theta) n += t >= lo && t < hi;
    return n;
}

int distinct_count(const std::vector<double> &v) { return static_cast<int>(std::set<double>(v.begin(), v.end()).size()); }

std::vector<int> inputs_equal(const rec &r, double value)
{
    std::vector<int> out;
    for (int k = 0; k < r.n_x; ++k)
        if (r.theta[k] == value) out.push_back(k + 1);
    return out;
}

std::vector<int> ranges(std::initializer_list<std::pair<int, int>> spans)
{
    std::vector<int> out;
    for (auto [a, b] : spans)
        for (int k = a; k <= b; ++k) out.push_back(k);
    return out;
}

std::string list(const std::vector<int> &v)
{
    std::string s;
    for (int x : v) s += (s.empty() ? "" : " ") + at(x);
    return s;
}

void theta_basics(const rec &r, violations &v)
{
    for (int k = 0; k < r.n_x; ++k)
        v.expect(std::isfinite(r.theta[k]) && r.theta[k] > 0, "theta(" + at(k + 1) + ") is not finite and positive");
}

// Normalised values of the designs, (sign × raw − gu) / |gu|.
double normalised(double raw, double sign, double gu)
{
    const double t = sign * raw;
    return (t - gu) / std::fabs(gu);
}

struct design_ref {
    double d, raw, norm;
};

void design_values(const rec &r, violations &v, const std::vector<design_ref> &refs, double sign, double gu,
                   double raw_tol, double norm_tol, bool exact)
{
    for (const design_ref &ref : refs) {
        const double y = predict(r, uniform_design(ref.d));
        const double n = normalised(y, sign, gu);
        const std::string what = "value at the uniform design " + num(ref.d);
        if (exact) {
            expect_bits(v, what, y, ref.raw);
            if (!std::isnan(ref.norm)) expect_bits(v, "normalised " + what, n, ref.norm);
        } else {
            expect_near(v, what, y, ref.raw, raw_tol);
            if (!std::isnan(ref.norm)) expect_near(v, "normalised " + what, n, ref.norm, norm_tol);
        }
    }
}

// ---------------------------------------------------------------- model 19

const std::vector<design_ref> refs19 = {
    {0.0, 32.86719748973465, 0.060937214579009996},
    {0.5, 41.83099165386898, -0.1951711901105422},
    {1.0, 44.243059593467514, -0.2640874169562147},
};

void m19_scales(const record_lookup &records, violations &v)
{
    const rec &r = records(19);
    theta_basics(r, v);
    auto [mn, mx] = std::minmax_element(r.theta.begin(), r.theta.end());
    v.expect(mn - r.theta.begin() == 115 && *mn == 0.000267943365634073, "smallest scale is theta(" + at(int(mn - r.theta.begin()) + 1) + ")");
    v.expect(mx - r.theta.begin() == 91 && *mx == 0.0744248069029678, "largest scale is theta(" + at(int(mx - r.theta.begin()) + 1) + ")");
    expect_bits(v, "theta(1)", r.theta[0], 0.000462835441774405);
    expect_bits(v, "theta(124)", r.theta[123], 0.001);
    v.expect(distinct_count(r.theta) == 46, at(distinct_count(r.theta)) + " distinct scales, stated 46");
    int at_floor = 0;
    std::set<double> floors;
    std::map<double, int> count;
    for (double t : r.theta) ++count[t];
    double ratio_min = 1e300, ratio_max = 0, norm_max = 0;
    int kmin = 0, kmax = 0;
    for (int k = 1; k <= 124; ++k) {
        double lo, hi;
        design_bounds(k, lo, hi);
        const double w = hi - lo;
        const double floor = round15(0.001 / std::pow(w, 1.9));
        const double t = r.theta[k - 1];
        v.expect(t >= floor, "theta(" + at(k) + ") lies below its floor " + num(floor));
        if (t == floor) {
            ++at_floor;
            floors.insert(t);
        } else {
            if (t / floor < ratio_min) ratio_min = t / floor, kmin = k;
            if (t / floor > ratio_max) ratio_max = t / floor, kmax = k;
            norm_max = std::max(norm_max, t * std::pow(w, 1.9));
            v.expect(count[t] == 1, "theta(" + at(k) + ") above its floor is repeated");
        }
    }
    v.expect(at_floor == 84, at(at_floor) + " scales at their floor, stated 84");
    v.expect(kmin == 117 && ratio_min > 1.04 && ratio_min < 1.06, "least factor over the floor " + num(ratio_min) + " at input " + at(kmin));
    v.expect(kmax == 92 && ratio_max > 160 && ratio_max < 162, "largest factor over the floor " + num(ratio_max) + " at input " + at(kmax));
    v.expect(norm_max > 0.15 && norm_max < 0.17, "largest normalised scale " + num(norm_max) + ", stated about 0.16");
    for (auto [t, n] : count)
        if (n > 1) v.expect(floors.count(t) == 1, "repeated scale " + num(t) + " is no floor value");
    const std::vector<int> shared = ranges({{1, 9}, {11, 13}, {18, 20}, {23, 25}, {27, 31}, {33, 40}, {44, 44}, {47, 48},
                                            {50, 50}, {53, 66}, {68, 75}, {79, 79}, {81, 82}, {84, 85}, {94, 94},
                                            {99, 99}, {102, 102}, {105, 109}, {112, 112}, {114, 115}});
    v.expect(inputs_equal(r, 0.000462835441774405) == shared, "inputs at 0.000462835441774405: " + list(inputs_equal(r, 0.000462835441774405)));
    v.expect(inputs_equal(r, 0.000364877471230023) == std::vector<int>{10, 118, 119, 120, 121}, "inputs at 0.000364877471230023");
    v.expect(inputs_equal(r, 0.000327327309140129) == std::vector<int>{67, 113}, "inputs at 0.000327327309140129");
    v.expect(inputs_equal(r, 0.00373213196614723) == std::vector<int>{122, 123}, "inputs at 0.00373213196614723");
    for (double t : r.theta) v.expect(round15(t) == t, "scale " + num(t) + " has more than 15 digits");
}

void m19_weights(const record_lookup &records, violations &v)
{
    const rec &r = records(19);
    record_scalars(r, v, 411, 32.6755945302182);
    weight_basics(r, v, 202, 209, 383, 48, 87);
    stated_weights(r, v, {{1, 8.47123920049187}, {48, 106.765082083279}, {87, -0.0124564696618806},
                          {383, -122.299377176759}, {411, -119.252881286169}});
    std::vector<int> big;
    for (int i = 0; i < r.n_s; ++i)
        if (std::fabs(r.pcoef[i]) > 100) big.push_back(i + 1);
    v.expect(big == std::vector<int>{10, 48, 383, 411}, "weights above 100 in magnitude: " + list(big));
    const weight_stats s = stats_of(r.pcoef);
    v.expect(std::fabs(s.exact) < 2e-13, "exact weight sum " + num(s.exact) + " not below 2e-13");
    v.expect(s.abs_sum > 6000, "weight magnitudes add up to " + num(s.abs_sum));
    v.expect(s.pos_sum > 3000 && -s.neg_sum > 3000,
             "magnitudes on the two sides " + num(s.pos_sum) + " and " + num(-s.neg_sum) + ", each not above 3000");
    for (double w : r.pcoef) v.expect(round15(w) == w, "weight " + num(w) + " has more than 15 digits");
}

void m19_samples(const record_lookup &records, violations &v)
{
    const rec &r = records(19);
    const std::vector<double> vals = sample_values(r, v, 2, 3e-12);
    value_range(v, vals, 2, 34.17, 262, 42.79, 44);
    expect_near(v, "value at sample 2", vals[1], 35.87, 3e-12);
}

void m19_sample_bits(const record_lookup &records, violations &v)
{
    const rec &r = records(19);
    expect_bits(v, "value at sample 1", predict(r, r.row(0)), 40.7800000000002);
    expect_bits(v, "value at sample 411", predict(r, r.row(410)), 37.10000000000075);
}

void m19_designs(const record_lookup &records, violations &v)
{
    design_values(records(19), v, refs19, -1, -35.0, 2e-12, 1e-13, false);
}

void m19_design_bits(const record_lookup &records, violations &v)
{
    design_values(records(19), v, refs19, -1, -35.0, 0, 0, true);
}

void m19_far(const record_lookup &records, violations &v)
{
    const rec &r = records(19);
    far_and_nonfinite(r, v, {1000.0, 1e300});
    const std::vector<double> x = uniform_design(10.0);
    expect_bits(v, "value at the uniform design 10", predict(r, x), r.beta[0]);
    const std::vector<double> thousand(124, 1000.0);
    for (int i = 0; i < r.n_s; ++i) {
        v.expect(distance_sum(r, thousand, i) > 3.3e5, "distance of sample " + at(i + 1) + " from every input 1000");
        const double d = distance_sum(r, x, i);
        v.expect(d > 100 && std::fabs(std::exp(-d) * r.pcoef[i]) < 1e-40, "term of sample " + at(i + 1) + " at the design 10");
    }
}

// ---------------------------------------------------------------- model 20

void m20_scales(const record_lookup &records, violations &v)
{
    const rec &r = records(20);
    record_scalars(r, v, 479, 37.6082514879943);
    theta_basics(r, v);
    const double shared = 0.000462835441774405;
    const std::vector<int> at_shared =
        ranges({{1, 1}, {4, 4}, {7, 7}, {9, 9}, {11, 15}, {18, 18}, {23, 25}, {29, 29}, {31, 31}, {33, 33}, {41, 41},
                {43, 48}, {50, 52}, {54, 54}, {59, 59}, {64, 65}, {69, 71}, {73, 76}, {79, 85}, {87, 89}, {94, 94},
                {96, 96}, {98, 99}, {101, 112}});
    v.expect(inputs_equal(r, shared) == at_shared, "inputs at " + num(shared) + ": " + list(inputs_equal(r, shared)));
    std::map<double, int> count;
    for (double t : r.theta) ++count[t];
    for (int k = 0; k < 124; ++k)
        if (r.theta[k] != shared) v.expect(count[r.theta[k]] == 1, "theta(" + at(k + 1) + ") is shared");
    v.expect(distinct_count(r.theta) == 62, at(distinct_count(r.theta)) + " distinct scales, stated 62");
    std::vector<int> below;
    for (int k = 0; k < 124; ++k)
        if (r.theta[k] < shared) below.push_back(k + 1);
    v.expect(below == std::vector<int>{10, 113, 117, 121}, "inputs below the shared scale: " + list(below));
    std::vector<int> order(124);
    for (int k = 0; k < 124; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return r.theta[a] > r.theta[b]; });
    const int top[] = {35, 68, 40, 6, 5};
    for (int n = 0; n < 5; ++n) v.expect(order[n] + 1 == top[n], "scale of rank " + at(n + 1) + " is theta(" + at(order[n] + 1) + ")");
    v.expect(order[123] + 1 == 113, "smallest scale is theta(" + at(order[123] + 1) + ")");
    expect_bits(v, "theta(124)", r.theta[123], 0.001);
    const int bins[3] = {count_if_theta(r, 0, 0.001), count_if_theta(r, 0.001, 0.01), count_if_theta(r, 0.01, 0.1)};
    v.expect(bins[0] == 80 && bins[1] == 30 && bins[2] == 14,
             "scales by size " + at(bins[0]) + ", " + at(bins[1]) + ", " + at(bins[2]) + "; stated 80, 30, 14");
}

void m20_weights(const record_lookup &records, violations &v)
{
    const rec &r = records(20);
    weight_basics(r, v, 226, 253, 11, 50, 164);
    stated_weights(r, v, {{1, 2.34636956118138}, {2, -15.4628271900265}, {11, -124.234020401408},
                          {50, 127.227181234246}, {164, 0.00716044462388304}, {479, 7.1862203856182}});
    int bins[6] = {};
    for (double w : r.pcoef) {
        const double a = std::fabs(w);
        bins[a < 0.01 ? 0 : a < 0.1 ? 1 : a < 1 ? 2 : a < 10 ? 3 : a < 100 ? 4 : 5]++;
    }
    const int want[6] = {1, 4, 35, 253, 180, 6};
    for (int b = 0; b < 6; ++b)
        v.expect(bins[b] == want[b], "weight magnitude class " + at(b) + " holds " + at(bins[b]) + ", stated " + at(want[b]));
    // Zero to within the rounding of the additions.
    const weight_stats s = stats_of(r.pcoef);
    v.expect(std::fabs(s.running) <= s.abs_sum * 0x1p-52, "weights add up to " + num(s.running));
}

void m20_samples(const record_lookup &records, violations &v)
{
    sample_values(records(20), v, 2, 1e-10);
}

void m20_far(const record_lookup &records, violations &v) { far_and_nonfinite(records(20), v, {1000.0, 1e300}); }

// ---------------------------------------------------------------- model 21

const std::vector<design_ref> refs21 = {
    {0.0, 42.39682010118453, -0.05992050252961327},
    {0.5, 52.13881058322127, -0.3034702645805318},
    {1.0, 55.11320452968661, -0.3778301132421653},
};

// Span of each column of the model's samples.
std::vector<double> spans(const rec &r)
{
    std::vector<double> out(r.n_x);
    for (int k = 0; k < r.n_x; ++k) {
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < r.n_s; ++i) lo = std::min(lo, r.sample(i, k)), hi = std::max(hi, r.sample(i, k));
        out[k] = hi - lo;
    }
    return out;
}

void m21_scales(const record_lookup &records, violations &v)
{
    const rec &r = records(21);
    record_scalars(r, v, 445, 44.1307768287099);
    theta_basics(r, v);
    v.expect(distinct_count(r.theta) == 64, at(distinct_count(r.theta)) + " distinct scales, stated 64");
    auto [mn, mx] = std::minmax_element(r.theta.begin(), r.theta.end());
    v.expect(mn - r.theta.begin() == 115, "smallest scale is theta(" + at(int(mn - r.theta.begin()) + 1) + ")");
    v.expect(mx - r.theta.begin() == 27, "largest scale is theta(" + at(int(mx - r.theta.begin()) + 1) + ")");
    int d15 = 0, d14 = 0, others = 0;
    for (int k = 0; k < 123; ++k) {
        const int n = digits(r.theta[k]);
        d15 += n == 15, d14 += n == 14, others += n != 15 && n != 14;
    }
    v.expect(d15 == 120 && d14 == 3 && others == 0 && digits(r.theta[123]) == 1,
             "scales with 15 and 14 digits: " + at(d15) + ", " + at(d14) + "; stated 120 and 3");
    const int bins[4] = {count_if_theta(r, 0, 0.001), count_if_theta(r, 0.001, 0.01), count_if_theta(r, 0.01, 0.1),
                         count_if_theta(r, 0.1, 1e300)};
    v.expect(bins[0] == 72 && bins[1] == 35 && bins[2] == 16 && bins[3] == 1,
             "scales by size " + at(bins[0]) + ", " + at(bins[1]) + ", " + at(bins[2]) + ", " + at(bins[3]) +
                 "; stated 72, 35, 16, 1");

    const std::vector<double> span = spans(r);
    const std::vector<int> floor_inputs =
        ranges({{7, 13}, {15, 17}, {23, 27}, {29, 29}, {31, 31}, {35, 35}, {44, 44}, {47, 48}, {52, 52}, {54, 57},
                {59, 60}, {64, 65}, {68, 68}, {70, 71}, {73, 73}, {75, 75}, {77, 82}, {96, 98}, {101, 103},
                {105, 116}, {117, 124}});
    std::vector<int> at_floor;
    std::map<double, int> count;
    for (double t : r.theta) ++count[t];
    std::set<double> floor_values;
    double nmin = 1e300, nmax = 0, reach = 0, floor_reach = 0;
    int kmin = 0, kmax = 0;
    for (int k = 1; k <= 124; ++k) {
        const double floor = round15(0.001 / std::pow(span[k - 1], 1.9));
        const double t = r.theta[k - 1];
        double lo, hi;
        design_bounds(k, lo, hi);
        reach += t * std::pow(hi - lo, 1.9);
        v.expect(t >= floor, "theta(" + at(k) + ") lies below its floor " + num(floor));
        if (t == floor) {
            at_floor.push_back(k);
            floor_values.insert(t);
            floor_reach += t * std::pow(hi - lo, 1.9);
        } else {
            v.expect(count[t] == 1, "theta(" + at(k) + ") above its floor is repeated");
            const double n = t * std::pow(span[k - 1], 1.9);
            if (n < nmin) nmin = n, kmin = k;
            if (n > nmax) nmax = n, kmax = k;
        }
    }
    v.expect(at_floor == floor_inputs, "inputs at their floor: " + list(at_floor));
    for (auto [t, n] : count)
        if (n > 1) v.expect(floor_values.count(t) == 1, "repeated scale " + num(t) + " is no floor value");
    v.expect(kmin == 91 && std::fabs(nmin - 0.00102) < 5e-6, "least normalised scale above the floor " + num(nmin) + " at input " + at(kmin));
    v.expect(kmax == 28 && std::fabs(nmax - 0.3013) < 5e-5, "largest normalised scale " + num(nmax) + " at input " + at(kmax));
    v.expect(reach < 1.5354 && std::exp(-reach) >= 0.2153, "reach of the scales " + num(reach) + ", stated below 1.5354");
    v.expect(floor_reach < 0.068, "reach of the floor scales " + num(floor_reach));
    std::vector<int> order(124);
    for (int k = 0; k < 124; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return r.theta[a] > r.theta[b]; });
    const int top[] = {28, 32, 83, 42, 6, 87};
    const double top_norm[] = {0.3013, 0.1353, 0.1105, 0.0879, 0.0736, 0.0584};
    for (int n = 0; n < 6; ++n) {
        const int k = order[n] + 1;
        v.expect(k == top[n], "scale of rank " + at(n + 1) + " is theta(" + at(k) + "), stated theta(" + at(top[n]) + ")");
        const double nv = r.theta[top[n] - 1] * std::pow(1.5, 1.9);
        v.expect(std::fabs(nv - top_norm[n]) <= 5e-5, "theta(" + at(top[n]) + ") x 1.5^1.9 is " + num(nv));
        // The samples are decimals in thousandths: 2.2 - 0.7 spans 1.5 as
        // decimals, though the difference of the two nearest doubles is
        // 1.5000000000000002.
        v.expect(std::llround(span[top[n] - 1] * 1000) == 1500, "column " + at(top[n]) + " does not span 1.5");
    }
}

void m21_weights(const record_lookup &records, violations &v)
{
    const rec &r = records(21);
    weight_basics(r, v, 217, 228, 284, 396, 160);
    stated_weights(r, v, {{1, 5.45566523836727}, {2, -31.1400129814736}, {17, -69.7165515703669},
                          {111, 0.0502172198006602}, {160, -0.0467407912062427}, {193, 87.6634555499608},
                          {284, -97.4664058945793}, {353, -68.9955077143589}, {396, 105.264689553658},
                          {444, -75.0519138442795}, {445, -59.3084035165348}});
    std::vector<int> order(r.n_s);
    for (int i = 0; i < r.n_s; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(r.pcoef[a]) > std::fabs(r.pcoef[b]); });
    const int top[] = {396, 284, 193, 444, 17, 353};
    for (int n = 0; n < 6; ++n)
        v.expect(order[n] + 1 == top[n], "weight of magnitude rank " + at(n + 1) + " is pcoef(" + at(order[n] + 1) + ")");
    v.expect(order[r.n_s - 1] + 1 == 160 && order[r.n_s - 2] + 1 == 111, "the two smallest magnitudes are not 160, 111");
    std::vector<double> mags;
    for (double w : r.pcoef) mags.push_back(std::fabs(w));
    std::sort(mags.begin(), mags.end());
    v.expect(std::fabs(mags[222] - 7.3435) <= 5e-5, "median weight magnitude " + num(mags[222]));
    const int below10 = static_cast<int>(std::lower_bound(mags.begin(), mags.end(), 10.0) - mags.begin());
    v.expect(below10 == 265, at(below10) + " magnitudes below 10, stated 265");
    v.expect(mags[r.n_s - 2] <= 100 && mags[r.n_s - 1] > 100, "not exactly one magnitude above 100");
    const weight_stats s = stats_of(r.pcoef);
    expect_near(v, "sum of the positive weights", s.pos_sum, 2967.38376, 5e-6);
    expect_near(v, "sum of the negative weights", s.neg_sum, -2967.38376, 5e-6);
    expect_near(v, "sum of the weight magnitudes", s.abs_sum, 5934.7675, 5e-5);
    int d15 = 0, d14 = 0, d13 = 0;
    for (double w : r.pcoef) {
        const int n = digits(w);
        d15 += n == 15, d14 += n == 14, d13 += n == 13;
    }
    v.expect(d15 == 407 && d14 == 34 && d13 == 4,
             "weights with 15, 14, 13 digits: " + at(d15) + ", " + at(d14) + ", " + at(d13) + "; stated 407, 34, 4");
}

void m21_weight_sums(const record_lookup &records, violations &v)
{
    const weight_stats s = stats_of(records(21).pcoef);
    expect_bits(v, "exact total of the weights", s.exact, -4.311134782497561e-14);
    expect_bits(v, "running sum of the weights in index order", s.running, 4.973799150320701e-14);
}

// Every value on its 0.01 grid, strictly inside the stated range but for
// the two samples that hold its ends.
void m21_samples(const record_lookup &records, violations &v)
{
    const rec &r = records(21);
    const std::vector<double> vals = sample_values(r, v, 2, 1e-11);
    value_range(v, vals, 2, 47.4, 398, 52.42, 318);
    expect_near(v, "value at sample 1", vals[0], 49.68, 1e-11);
    expect_near(v, "value at sample 445", vals[444], 48.53, 1e-11);
}

// The values at the designs, the sample terms' totals there and the bands
// of the correlation terms.  The smallest term at the centre is the tight
// one: sample 160's weight is -0.04674, so its term above 0.04 needs its
// distance sum at the centre below 0.15574, while samples 135, 177 and 207
// need theirs above 0.09146 (terms at most 0.9126) and sample 365 its own
// below 0.27444 (terms above 0.76).  Every distance sum is linear in the 50
// free scales, and with sample 160 where the first sets put it (0.137 from
// the centre under the stated and floor scales alone) no free scales meet
// these together.  The set build therefore moves sample 160's row towards
// the centre in inputs of large stated scales (to 0.106), and the fit holds
// its distance sum, and that of sample 111 (the other stated weight too
// small for such a term at the band's edge), below their limits with the
// other bands.
void m21_designs(const record_lookup &records, violations &v)
{
    const rec &r = records(21);
    design_values(r, v, refs21, -1, -40.0, 1e-11, 1e-12, false);
    // The sample terms at the three designs: their total, and the sums of
    // the positive and of the negative terms.
    const double term_totals[] = {-1.7339567275253671, 8.008033754511374, 10.982427700976714};
    for (int n = 0; n < 3; ++n) {
        const double d = n * 0.5;
        const std::vector<double> x = uniform_design(d);
        double pos = 0, neg = 0, cmin = 1e300, cmax = 0, tmin = 1e300;
        for (int i = 0; i < r.n_s; ++i) {
            const double c = std::exp(-distance_sum(r, x, i));
            const double t = c * r.pcoef[i];
            (t > 0 ? pos : neg) += t;
            cmin = std::min(cmin, c), cmax = std::max(cmax, c), tmin = std::min(tmin, std::fabs(t));
        }
        expect_near(v, "sample terms at the design " + num(d), predict(r, x) - r.beta[0], term_totals[n], 1e-11);
        v.expect(pos > 1300 && -neg > 1300, "positive and negative terms at the design " + num(d) + ": " + num(pos) + ", " + num(neg));
        v.expect(cmin >= 0.3566 && cmax <= 0.9126, "correlation terms at the design " + num(d) + " run " + num(cmin) + " to " + num(cmax));
        if (n == 1) {
            v.expect(cmin > 0.76 && cmax < 0.92, "correlation terms at the centre run " + num(cmin) + " to " + num(cmax));
            v.expect(tmin > 0.04, "smallest term at the centre " + num(tmin));
        }
    }
}

void m21_design_bits(const record_lookup &records, violations &v)
{
    design_values(records(21), v, refs21, -1, -40.0, 0, 0, true);
}

// The value at x with the sample terms added in a given order, from a
// given start, each distance sum taken forwards or backwards over the inputs.
double arranged(const rec &r, const std::vector<double> &x, const std::vector<int> &order, bool trend_first, bool backwards)
{
    double yj = trend_first ? r.beta[0] : 0.0;
    for (int i : order) {
        double sum = 0.0;
        for (int n = 0; n < r.n_x; ++n) {
            const int k = backwards ? r.n_x - 1 - n : n;
            double t = r.theta[k] * std::pow(std::fabs(x[k] - r.sample(i, k)), r.p);
            sum = t + sum;
        }
        double w = 1.0 - r.evp;
        w = w * r.pcoef[i];
        yj = std::exp(-sum) * w + yj;
    }
    return trend_first ? yj : yj + r.beta[0];
}

// The same weights added up in other orders.  The last two terms of each
// sum belong to stated weights, so whether a stated value can come out at
// all is settled by the scales before any free weight is chosen: the fit
// moves a free scale by a few units of its last digit until every one of
// these values (and those in index order) can, then walks the last digits.
void m21_arrangements(const record_lookup &records, violations &v)
{
    const rec &r = records(21);
    std::vector<int> g_order(r.n_s);
    for (int i = 0; i < r.n_s; ++i) g_order[i] = i;
    expect_bits(v, "sum from zero at the centre", arranged(r, uniform_design(0.5), g_order, false, false), 52.13881058322122);
    expect_bits(v, "sum from zero at xl", arranged(r, uniform_design(0.0), g_order, false, false), 42.396820101184304);
    expect_bits(v, "distance sums backwards at xl", arranged(r, uniform_design(0.0), g_order, true, true), 42.39682010118414);
    // The same pairs in the order of sample set D (model 10's samples).
    const rec &d = records(10);
    std::map<std::vector<double>, int> d_rows;
    for (int i = 0; i < d.n_s; ++i) d_rows[d.row(i)] = i;
    std::vector<std::pair<int, int>> by_d;
    for (int i = 0; i < r.n_s; ++i) {
        auto it = d_rows.find(r.row(i));
        if (it == d_rows.end()) {
            v.add("sample " + at(i + 1) + " is not a sample of D");
            return;
        }
        by_d.push_back({it->second, i});
    }
    std::sort(by_d.begin(), by_d.end());
    std::vector<int> d_order;
    for (auto [dn, i] : by_d) d_order.push_back(i);
    const int ulps[] = {-76, 4, 8};
    for (int n = 0; n < 3; ++n) {
        const std::vector<double> x = uniform_design(n * 0.5);
        const double y = predict(r, x), z = arranged(r, x, d_order, true, false);
        const double ulp = std::nextafter(y, 1e300) - y;
        v.expect(z == y + ulps[n] * ulp, "in the order of D at the design " + num(n * 0.5) + ": " + num((z - y) / ulp) +
                                             " units in the last place, stated " + at(ulps[n]));
    }
}

// Pending.  With sample set G as it is built, some of these distances hold
// for no admissible scales, since every free scale only adds to each sum:
// the 67 floor scales and the 7 stated ones alone put grid samples 284 and
// 329 (103 inputs apart) 0.0207 apart, far above the stated 1.318e-3 (grid
// samples 318 and 383, 12 inputs apart, stay within 4.5e-4), fine sample 21
// 0.0960 from grid sample 228 (stated 0.01557), and two fine samples (11
// and 21) 0.0294 apart (stated 0.02459 at most).  Input 83 alone does most
// of it: its stated scale 0.0511 over 0.45 between samples 284 and 329 is
// 0.0112, over 0.95 between samples 21 and 228 it is 0.0464.  At the centre
// the same scales put sample 52, stated nearest at 0.09146, 0.1028 away.
// The nearest and farthest samples from the three designs at their stated
// distance sums are out of reach together as well: with each free scale
// between its floor and theta(87) and nothing else asked, the linear
// program over the free scales leaves one of the six at least 0.0357 off.
void m21_distances(const record_lookup &records, violations &v)
{
    const rec &r = records(21);
    const int fine[] = {4, 8, 11, 14, 17, 21, 25, 36, 51, 193};
    std::set<int> is_fine(std::begin(fine), std::end(fine));
    double dmin = 1e300, dmax = 0, gmin = 1e300;
    int a = 0, b = 0, c = 0, e = 0, ga = 0, gb = 0;
    std::vector<double> dist(static_cast<std::size_t>(r.n_s) * r.n_s);
    for (int i = 0; i < r.n_s; ++i)
        for (int j = 0; j < r.n_s; ++j) dist[static_cast<std::size_t>(i) * r.n_s + j] = i == j ? 0 : pair_distance(r, i, j);
    auto D = [&](int i, int j) { return dist[static_cast<std::size_t>(i) * r.n_s + j]; };
    for (int i = 0; i < r.n_s; ++i)
        for (int j = i + 1; j < r.n_s; ++j) {
            const double d = D(i, j);
            if (d < dmin) dmin = d, a = i + 1, b = j + 1;
            if (d > dmax) dmax = d, c = i + 1, e = j + 1;
            if (!is_fine.count(i + 1) && !is_fine.count(j + 1) && d < gmin) gmin = d, ga = i + 1, gb = j + 1;
        }
    v.expect(a == 11 && b == 51 && std::fabs(dmin - 1.612e-4) < 5e-8, "closest samples " + at(a) + ", " + at(b) + " at " + num(dmin));
    v.expect(c == 194 && e == 255 && std::fabs(dmax - 0.6838) < 5e-5, "farthest samples " + at(c) + ", " + at(e) + " at " + num(dmax));
    v.expect(ga == 284 && gb == 329 && std::fabs(gmin - 1.318e-3) < 5e-7, "closest grid samples " + at(ga) + ", " + at(gb) + " at " + num(gmin));
    double fine_max = 0, fine_grid = 1e300;
    int fg_fine = 0, fg_grid = 0;
    for (int f : fine) {
        int nearest = -1;
        for (int j = 0; j < r.n_s; ++j)
            if (j != f - 1 && (nearest < 0 || D(f - 1, j) < D(f - 1, nearest))) nearest = j;
        v.expect(is_fine.count(nearest + 1) == 1, "nearest sample to fine sample " + at(f) + " is grid sample " + at(nearest + 1));
        for (int g : fine)
            if (g != f) fine_max = std::max(fine_max, D(f - 1, g - 1));
        for (int j = 0; j < r.n_s; ++j)
            if (!is_fine.count(j + 1) && D(f - 1, j) < fine_grid) fine_grid = D(f - 1, j), fg_fine = f, fg_grid = j + 1;
    }
    v.expect(fine_max <= 0.02459 && fine_max > 0.02458, "fine samples lie up to " + num(fine_max) + " apart");
    v.expect(fg_fine == 21 && fg_grid == 228 && std::fabs(fine_grid - 0.01557) < 5e-6,
             "nearest grid sample to a fine one: " + at(fg_grid) + " from " + at(fg_fine) + " at " + num(fine_grid));
    struct far_near { double d; int nearest; double dn; int farthest; double df; };
    const far_near designs[] = {{0.0, 398, 0.2196, 194, 0.7765}, {0.5, 52, 0.09146, 255, 0.2709}, {1.0, 66, 0.3433, 398, 1.031}};
    for (const far_near &fn : designs) {
        const std::vector<double> x = uniform_design(fn.d);
        int in = 0, jf = 0;
        std::vector<double> ds(r.n_s);
        for (int i = 0; i < r.n_s; ++i) ds[i] = distance_sum(r, x, i);
        for (int i = 0; i < r.n_s; ++i) {
            if (ds[i] < ds[in]) in = i;
            if (ds[i] > ds[jf]) jf = i;
        }
        const double tol_n = fn.dn < 0.1 ? 5e-6 : 5e-5, tol_f = fn.df > 1 ? 5e-4 : 5e-5;
        v.expect(in + 1 == fn.nearest && std::fabs(ds[in] - fn.dn) <= tol_n,
                 "nearest sample to the design " + num(fn.d) + " is " + at(in + 1) + " at " + num(ds[in]));
        v.expect(jf + 1 == fn.farthest && std::fabs(ds[jf] - fn.df) <= tol_f,
                 "farthest sample from the design " + num(fn.d) + " is " + at(jf + 1) + " at " + num(ds[jf]));
    }
}

void m21_far(const record_lookup &records, violations &v)
{
    const rec &r = records(21);
    far_and_nonfinite(r, v, {100.0, std::numeric_limits<double>::max()});
    const std::vector<double> x(124, 100.0);
    for (int i = 0; i < r.n_s; ++i) v.expect(distance_sum(r, x, i) > 4000, "distance of sample " + at(i + 1) + " from every input 100");
}

// ---------------------------------------------------------------- model 22

const double gu22 = 394.778349999999;

const std::vector<design_ref> refs22 = {
    {0.0, 1161.9722866226268, 1.94335362266606},     {0.25, 754.3859311452162, 0.9109100870025372},
    {0.5, 456.61257526583745, 0.1566302338156046},   {0.55, 417.5518563025146, 0.05768681667197711},
    {0.6, 382.7891763162721, -0.03036937989058147},  {0.75, 330.9269652039526, -0.16173983400064007},
    {0.8, 329.5010645238727, -0.1653517359199827},   {1.0, 438.0273135139783, 0.1095525210893135},
    {2.0, 816.845213930934, 1.0691236333779095},     {-1.0, 816.8588341137521, 1.0691581342131709},
    {3.0, 816.847293438227, 1.0691289009091531},     {-2.0, 816.847293438227, 1.0691289009091531},
    {100.0, 816.847293438227, 1.0691289009091531},   {-10.0, 816.847293438227, 1.0691289009091531},
};

void m22_scales(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    record_scalars(r, v, 514, 816.847293438227);
    theta_basics(r, v);
    const double shared = 0.000462835441774405;
    const std::vector<int> at_shared =
        ranges({{1, 4}, {7, 7}, {9, 9}, {11, 13}, {15, 17}, {19, 20}, {22, 28}, {31, 31}, {33, 33}, {35, 35},
                {41, 60}, {63, 66}, {68, 70}, {72, 81}, {83, 83}, {85, 92}, {94, 94}, {96, 97}, {99, 110},
                {112, 112}, {115, 115}});
    v.expect(inputs_equal(r, shared) == at_shared, "inputs at the shared scale: " + list(inputs_equal(r, shared)));
    expect_bits(v, "1000 times the shared scale", 1000.0 * shared, 0.462835441774405);
    v.expect(inputs_equal(r, 0.462835441774405) == std::vector<int>{5, 38}, "inputs at 1000 times the shared scale");
    for (int k = 0; k < 124; ++k) {
        const double q = r.theta[k] / shared;
        if (r.theta[k] != shared && k != 4 && k != 37)
            v.expect(q != std::nearbyint(q), "theta(" + at(k + 1) + ") is a whole multiple of the shared scale");
    }
    std::vector<int> order(124);
    for (int k = 0; k < 124; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return r.theta[a] > r.theta[b]; });
    const int top[] = {37, 5, 38, 61, 39};
    for (int n = 0; n < 5; ++n) v.expect(order[n] + 1 == top[n], "scale of rank " + at(n + 1) + " is theta(" + at(order[n] + 1) + ")");
    std::vector<int> below;
    for (int k = 0; k < 124; ++k)
        if (r.theta[k] < shared) below.push_back(k + 1);
    v.expect(below == std::vector<int>{10, 67, 117, 118, 119, 120, 121}, "inputs below the shared scale: " + list(below));
    v.expect(order[123] + 1 == 67, "smallest scale is theta(" + at(order[123] + 1) + ")");
    expect_bits(v, "theta(124)", r.theta[123], 0.001);
    int quotient = 0;
    double nmin = 1e300, nmax = 0;
    int kmin = 0, kmax = 0;
    for (int k = 1; k <= 124; ++k) {
        double lo, hi;
        design_bounds(k, lo, hi);
        const double w = std::pow(hi - lo, 1.9);
        const double t = r.theta[k - 1];
        if (t == round15(0.001 / w) || t == round15(1.0 / w)) {
            ++quotient;
        } else {
            const double n = t * w;
            if (n < nmin) nmin = n, kmin = k;
            if (n > nmax) nmax = n, kmax = k;
        }
        v.expect(t * w >= 0.000999999, "normalised theta(" + at(k) + ") below 0.001");
    }
    v.expect(quotient == 97, at(quotient) + " scales are quotients of a round normalised scale, stated 97");
    v.expect(kmin == 118 && std::fabs(nmin - 0.00100695) < 5e-9, "least other normalised scale " + num(nmin) + " at " + at(kmin));
    v.expect(kmax == 37 && std::fabs(nmax - 6.5696) < 5e-5, "largest normalised scale " + num(nmax) + " at " + at(kmax));
}

void m22_weights(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    weight_basics(r, v, 242, 272, 395, 375, 151);
    stated_weights(r, v, {{1, 18.1899027714291}, {2, 1026.46947460191}, {3, -441.692099701176},
                          {151, 0.512697720114327}, {313, 3292.65173557554}, {354, 10189.460957397},
                          {375, 12264.5400251604}, {395, -14869.1337352324}, {514, -1529.20363529812}});
    int mid = 0;
    std::vector<int> big;
    for (int i = 0; i < r.n_s; ++i) {
        const double a = std::fabs(r.pcoef[i]);
        mid += a >= 100 && a <= 10000;
        if (a > 10000) big.push_back(i + 1);
    }
    v.expect(mid == 433, at(mid) + " magnitudes between 100 and 10000, stated 433");
    v.expect(big == std::vector<int>{354, 375, 395}, "magnitudes above 10000: " + list(big));
    const weight_stats s = stats_of(r.pcoef);
    expect_near(v, "exact sum of the weights", s.exact, -3.96e-11, 5e-14);
    expect_near(v, "sum of the weight magnitudes", s.abs_sum, 533167.02, 5e-3);
}

void m22_weight_sum_bits(const record_lookup &records, violations &v)
{
    expect_bits(v, "running sum of the weights in index order", stats_of(records(22).pcoef).running, -2.773958840407431e-11);
}

void m22_samples(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    const std::vector<double> vals = sample_values(r, v, 5, 7.91e-11);
    value_range(v, vals, 5, 320.45114, 116, 1321.3654, 95);
    int above = 0, below = 0;
    std::vector<int> close;
    for (int i = 0; i < r.n_s; ++i) {
        above += vals[i] > gu22, below += vals[i] < gu22;
        if (std::fabs(vals[i] - gu22) < 1.0) close.push_back(i + 1);
    }
    v.expect(above == 318 && below == 196, at(above) + " values above the limit and " + at(below) + " below, stated 318 and 196");
    v.expect(close == std::vector<int>{2, 117, 313, 324, 358, 381, 400, 484}, "values within 1.0 of the limit at samples " + list(close));
    double lo1 = 1e300, hi1 = -1e300, lo2 = 1e300, hi2 = -1e300;
    for (int i = 0; i < 312; ++i) lo1 = std::min(lo1, vals[i]), hi1 = std::max(hi1, vals[i]);
    for (int i = 313; i < 514; ++i) lo2 = std::min(lo2, vals[i]), hi2 = std::max(hi2, vals[i]);
    v.expect(nearest_on_grid(lo1, 2) == 320.45 && nearest_on_grid(hi1, 2) == 1321.37, "samples 1 to 312 run " + num(lo1) + " to " + num(hi1));
    v.expect(nearest_on_grid(lo2, 2) == 334.05 && nearest_on_grid(hi2, 2) == 525.36, "samples 314 to 514 run " + num(lo2) + " to " + num(hi2));
    const double stated[][2] = {{1, 946.7428}, {2, 395.03821}, {95, 1321.3654}, {116, 320.45114}, {313, 394.77835}, {514, 477.99442}};
    for (auto &s : stated) expect_near(v, "value at sample " + at(int(s[0])), vals[int(s[0]) - 1], s[1], 7.91e-11);
    v.expect(vals[312] < gu22 && gu22 - vals[312] < 1e-11, "value at sample 313 is not just below the limit");
}

// The library adds the terms in sample order after the trend, each product
// rounded first, so every value is fl(P + t) with t the term of sample 514,
// the last one.  At sample i, t = c(i, 514) w(514), and both are stated or
// follow from set H alone (every scale is stated), so t does not depend on
// any free weight: whether a stated value can come out at all is decided by
// H's rows (at samples 2 and 116 the sum before the last term lies in
// [512, 1024), on the grid of 2^-43, so t must have the parity of the stated
// value in units of 2^-44).  The set build trades values into those rows
// until every value stated here can come out; the fit then reaches them.
void m22_sample_bits(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    const double stated[][3] = {{1, 946.742799999998, 1.3981629185085769},
                                {2, 395.03820999995264, 0.0006582427834596799},
                                {95, 1321.3654, 2.3471070538696033},
                                {116, 320.45113999996033, -0.18827580083872095},
                                {313, 394.77834999999027, -2.2174180789206035e-14},
                                {514, 477.99441999998453, 0.21079187853129663}};
    for (auto &s : stated) {
        const double y = predict(r, r.row(int(s[0]) - 1));
        expect_bits(v, "value at sample " + at(int(s[0])), y, s[1]);
        expect_bits(v, "normalised value at sample " + at(int(s[0])), normalised(y, 1, gu22), s[2]);
    }
}

// The least ratio of the terms' magnitudes to the value (14, at the design
// 0) is a thin condition: with the values at the samples on their sides of
// the limit and in their blocks' ranges, the stated values, weights and
// sums, the values at every stated design, the greatest ratio (396, at the
// design 0.5) and every term at the three designs above its least, the
// least ratio at the design 0 that the weights can reach lies between
// about 13 and 24, depending on which samples lie above the limit, while
// the check leaves a window of half a unit of the ratio (some 580 in the
// sum of the magnitudes there).
void m22_designs(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    for (const design_ref &ref : refs22) {
        const double y = predict(r, uniform_design(ref.d));
        expect_near(v, "value at the uniform design " + num(ref.d), y, ref.raw, 1e-13 * std::fabs(ref.raw));
    }
    // Every term counts at the designs 0, 0.5 and 1: the smallest changes
    // the value by the stated amount (to its two digits), and the
    // magnitudes add up to 14 to 396 times the value (the least and the
    // greatest of the three ratios, to whole units).
    const double smallest[][2] = {{0.0014, 5e-5}, {0.15, 5e-3}, {0.027, 5e-4}};
    double lo = 1e300, hi = 0;
    for (int n = 0; n < 3; ++n) {
        const std::vector<double> x = uniform_design(n * 0.5);
        double tmin = 1e300, mags = 0;
        for (int i = 0; i < r.n_s; ++i) {
            const double t = std::fabs(std::exp(-distance_sum(r, x, i)) * r.pcoef[i]);
            tmin = std::min(tmin, t), mags += t;
        }
        const double y = predict(r, x);
        v.expect(std::fabs(tmin - smallest[n][0]) <= smallest[n][1], "smallest term at the design " + num(n * 0.5) + " is " + num(tmin));
        v.expect(mags >= 14 * y && mags <= 397 * y, "term magnitudes at the design " + num(n * 0.5) + " are " + num(mags / y) + " times the value");
        lo = std::min(lo, mags / y), hi = std::max(hi, mags / y);
    }
    v.expect(std::nearbyint(lo) == 14 && std::nearbyint(hi) == 396,
             "term magnitudes at the designs 0, 0.5 and 1 run from " + num(lo) + " to " + num(hi) + " times the value, stated 14 to 396");
}

// At the designs 2 and -1 every term is below 0.08 and the running sum
// stays in [512, 1024) from the trend on, so the library's value is the
// trend plus each term rounded to 2^-43: the exact value plus the sum of
// the 514 terms' rounding errors: the values there to the bit rest on those
// errors as much as on the weights' exact sums.
void m22_design_bits(const record_lookup &records, violations &v)
{
    design_values(records(22), v, refs22, 1, gu22, 0, 0, true);
}

// Pending.  Every scale is stated, so these correlations follow from set H
// alone.  As it is built, the least is 0.7605 at sample 192 (nearest 23;
// sample 220 has 0.8836, nearest 369), the greatest 0.99998 at samples 382
// and 445, and samples 17 and 21 are not each other's nearest (17: 27,
// 21: 4; between them 0.9979).
void m22_neighbours(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    double cmin = 1e300, cmax = 0;
    int imin = 0;
    std::vector<int> nearest(r.n_s);
    for (int i = 0; i < r.n_s; ++i) {
        double best = 1e300;
        for (int j = 0; j < r.n_s; ++j)
            if (j != i) {
                const double d = pair_distance(r, i, j);
                if (d < best) best = d, nearest[i] = j;
            }
        const double c = std::exp(-best);
        if (c < cmin) cmin = c, imin = i + 1;
        cmax = std::max(cmax, c);
    }
    v.expect(imin == 220 && std::fabs(cmin - 0.773) < 5e-4, "least nearest-neighbour correlation " + num(cmin) + " at sample " + at(imin));
    v.expect(std::fabs(cmax - 0.99972) < 5e-6 && nearest[16] == 20 && nearest[20] == 16,
             "largest nearest-neighbour correlation " + num(cmax) + " (samples 17 and 21 stated)");
}

void m22_far(const record_lookup &records, violations &v) { far_and_nonfinite(records(22), v, {50.0, 100.0, -10.0}); }

}  // namespace

std::vector<fact_check> checks_models_19_22()
{
    return {
        {"model 19 scales", m19_scales},
        {"model 19 record and weights", m19_weights},
        {"model 19 values at the samples", m19_samples},
        {"model 19 values at samples 1 and 411, bit for bit", m19_sample_bits},
        {"model 19 values at the uniform designs", m19_designs},
        {"model 19 values at the uniform designs, bit for bit", m19_design_bits},
        {"model 19 far field and non-finite inputs", m19_far},
        {"model 20 record and scales", m20_scales},
        {"model 20 weights", m20_weights},
        {"model 20 values at the samples", m20_samples},
        {"model 20 far field and non-finite inputs", m20_far},
        {"model 21 record and scales", m21_scales},
        {"model 21 weights", m21_weights},
        {"model 21 weight sums, bit for bit", m21_weight_sums},
        {"model 21 values at the samples", m21_samples},
        {"model 21 values and terms at the uniform designs", m21_designs},
        {"model 21 values at the uniform designs, bit for bit", m21_design_bits},
        {"model 21 other orders of the arithmetic", m21_arrangements},
        {"model 21 distances among samples and designs", m21_distances, true},
        {"model 21 far field and non-finite inputs", m21_far},
        {"model 22 record and scales", m22_scales},
        {"model 22 weights", m22_weights},
        {"model 22 running sum of the weights, bit for bit", m22_weight_sum_bits},
        {"model 22 values at the samples", m22_samples},
        {"model 22 values at the samples, bit for bit", m22_sample_bits},
        {"model 22 values at the uniform designs", m22_designs},
        {"model 22 values at the uniform designs, bit for bit", m22_design_bits},
        {"model 22 nearest neighbours under its scales", m22_neighbours, true},
        {"model 22 far field and non-finite inputs", m22_far},
    };
}

}  // namespace datagen
