// Checks of the stated facts of models 56 to 68: the weights, the values
// far from every sample, non-finite inputs, and the values reproduced at
// the samples.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "../models_56_68_facts.h"
#include "../record.h"
#include "../set_i_facts.h"
#include "set_i_records.h"

namespace datagen {

namespace {

using namespace models_56_68;

std::string fmt(const char *f, double a = 0, double b = 0, double c = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

long double exact_dot(const std::vector<double> &w, const model_record &r, int k)
{
    // Products of weights with grid values, summed in long double: exact
    // enough for bounds many orders above the weights' last digits.
    long double s = 0;
    for (int i = 0; i < r.n_s; ++i) s += static_cast<long double>(w[i]) * (k < 0 ? 1.0L : r.sample(i, k));
    return s;
}

void weights_of_model(const model_record &r, const weight_facts &f, violations &v)
{
    const std::string mm = "model " + std::to_string(f.model) + ": ";
    const std::vector<double> &w = r.pcoef;
    for (int g = 0; g < f.n_given; ++g)
        v.expect(w[f.given[g].i - 1] == f.given[g].v, mm + fmt("pcoef(%g) is %.17g, stated %.15g", f.given[g].i, w[f.given[g].i - 1], f.given[g].v));
    int pos = 0, neg = 0, imin = 0, imax = 0, ileast = 0;
    std::set<double> distinct;
    for (int i = 0; i < r.n_s; ++i) {
        pos += w[i] > 0, neg += w[i] < 0;
        distinct.insert(w[i]);
        if (w[i] < w[imin]) imin = i;
        if (w[i] > w[imax]) imax = i;
        if (std::fabs(w[i]) < std::fabs(w[ileast])) ileast = i;
    }
    v.expect(pos == f.positive && neg == f.negative, mm + fmt("%g positive and %g negative weights, stated %g", pos, neg, f.positive));
    v.expect(static_cast<int>(distinct.size()) == r.n_s, mm + "the weights are not all distinct");
    v.expect(imin + 1 == f.min_at, mm + fmt("the smallest weight is pcoef(%g), stated pcoef(%g)", imin + 1, f.min_at));
    v.expect(imax + 1 == f.max_at, mm + fmt("the largest weight is pcoef(%g), stated pcoef(%g)", imax + 1, f.max_at));
    if (f.least_at) v.expect(ileast + 1 == f.least_at, mm + fmt("the smallest magnitude is pcoef(%g), stated pcoef(%g)", ileast + 1, f.least_at));
    if (f.least > 0) v.expect(std::fabs(w[ileast]) == f.least, mm + fmt("the smallest magnitude is %.15g, stated %.15g", std::fabs(w[ileast]), f.least));
    double index = 0;
    for (double x : w) index = index + x;
    const double exact = static_cast<double>(exact_dot(w, r, -1));
    switch (f.kind) {
    case exact_below:
        v.expect(std::fabs(exact) < f.sum_bound, mm + fmt("the weights sum to %.3g, not within %.3g of zero", exact, f.sum_bound));
        break;
    case index_order_below:
        v.expect(std::fabs(index) < f.sum_bound, mm + fmt("the weights summed in index order give %.3g, not within %.3g", index, f.sum_bound));
        if (f.model == 67) v.expect(std::fabs(exact) < f.sum_bound, mm + fmt("the exact sum is %.3g, not within 1e-12", exact));
        break;
    case index_order_equals:
        v.expect(index == f.sum_bound, mm + fmt("the weights summed in index order give %.17g, stated %.17g", index, f.sum_bound));
        break;
    }
    if (f.linear) {
        for (int k = 0; k < r.n_x; ++k) {
            double s;
            if (f.kind == index_order_below) {
                s = 0;
                for (int i = 0; i < r.n_s; ++i) { double t = w[i] * r.sample(i, k); s = s + t; }
            } else {
                s = static_cast<double>(exact_dot(w, r, k));
            }
            v.expect(std::fabs(s) < f.slope_sum_bound, mm + fmt("the weights times input %g sum to %.3g", k + 1, s));
        }
    }
}

void weights_check(const record_lookup &records, violations &v)
{
    for (const weight_facts &f : weights) weights_of_model(records(f.model), f, v);

    // Facts particular to one model.
    {
        const std::vector<double> &w = records(56).pcoef;
        double mag = 0;
        for (double x : w) mag += std::fabs(x);
        v.expect(std::fabs(static_cast<double>(exact_dot(w, records(56), -1))) < 1e-15 * mag, "model 56: the sum exceeds 1e-15 of the magnitudes");
    }
    {
        const model_record &r = records(60);
        double sd = 0, so = 0, all = 0;
        for (int i = 0; i < r.n_s; ++i) {
            double a = std::fabs(r.pcoef[i]);
            all += a;
            (set_i::d_row(i + 1) ? sd : so) += a;
        }
        sd /= 141, so /= 77;
        v.expect(all > 3000, fmt("model 60: the weights' magnitudes add up to %g, stated more than 3000", all));
        v.expect(std::fabs(sd - 18.5) < 0.5 && std::fabs(so - 7.3) < 0.5,
                 fmt("model 60: mean magnitudes %g in the D rows and %g in the others, stated about 18.5 and 7.3", sd, so));
    }
    {
        const model_record &r = records(61);
        double all = 0;
        for (double x : r.pcoef) all += std::fabs(x);
        v.expect(all > 9000 && all < 10000, fmt("model 61: the magnitudes add up to %g, stated nearly ten thousand", all));
        std::set<double> mine(r.pcoef.begin(), r.pcoef.end());
        for (int m = 56; m <= 68; ++m)
            if (m != 61)
                for (double x : records(m).pcoef) v.expect(!mine.count(x), fmt("model %g holds a weight of model 61", m));
    }
    {
        const std::vector<double> &w = records(63).pcoef;
        std::vector<int> idx(w.size());
        for (std::size_t i = 0; i < w.size(); ++i) idx[i] = static_cast<int>(i);
        std::partial_sort(idx.begin(), idx.begin() + 5, idx.end(), [&](int a, int b) { return std::fabs(w[a]) > std::fabs(w[b]); });
        for (int a = 0; a < 5; ++a)
            v.expect(idx[a] + 1 == m63_top[a], fmt("model 63: magnitude rank %g is pcoef(%g), stated pcoef(%g)", a + 1, idx[a] + 1, m63_top[a]));
    }
    {
        const std::vector<double> &w = records(66).pcoef;
        const double edge = std::fabs(w[18]);
        int above = 0;
        for (int i = 0; i < 218; ++i) {
            if (!set_i::d_row(i + 1)) v.expect(std::fabs(w[i]) <= edge, fmt("model 66: own sample %g has a weight above sample 19's", i + 1));
            if (std::fabs(w[i]) > edge) {
                ++above;
                v.expect(set_i::d_row(i + 1), fmt("model 66: weight %g above sample 19's is not in the clustered group", i + 1));
            }
        }
        v.expect(above == m66_above, fmt("model 66: %g weights exceed sample 19's magnitude, stated 70", above));
    }
    {
        const std::vector<double> &w = records(68).pcoef;
        for (std::size_t i = 0; i < w.size(); ++i)
            v.expect(std::fabs(w[i]) <= std::fabs(w[98]), "model 68: pcoef(99) is not the largest in magnitude");
    }
}

// Values far from every sample and at non-finite inputs.
void far_field_check(const record_lookup &records, violations &v)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (int m = 56; m <= 68; ++m) {
        const model_record &r = records(m);
        const std::string mm = "model " + std::to_string(m) + ": ";
        const double far = r.uselog ? std::exp(r.beta[0]) + r.offset : r.beta[0];
        const bool linear = r.beta[1] != 0.0;
        auto at = [&](double x) { std::vector<double> in(44, x); return naive_predict(r, in.data()); };
        if (!linear) {
            for (double x : {30.0, -100.0, 100.0, 1000.0, -1000.0, 1e200})
                v.expect(at(x) == far, mm + fmt("every input at %g gives %.17g, not the trend alone", x));
            std::vector<double> in(44, 1.45);
            in[43] = 1.6;
            in[0] = inf;
            v.expect(std::isnan(naive_predict(r, in.data())), mm + "an infinite input does not give NaN");
        } else {
            std::vector<double> in(44, 10.0);
            double trend = r.beta[0];
            for (int k = 0; k < 44; ++k) { double t = r.beta[k + 1] * in[k]; trend = t + trend; }
            double want = r.uselog ? std::exp(trend) + r.offset : trend;
            v.expect(naive_predict(r, in.data()) == want, mm + "every input at 10 does not give the trend alone");
        }
        std::vector<double> in(44, 1.2);
        in[7] = nan;
        v.expect(std::isnan(naive_predict(r, in.data())), mm + "a NaN input does not give NaN");
    }
    v.expect(records(56).beta[0] == 41.4687006522808 &&
                 [&] { std::vector<double> in(44, 10.0); return naive_predict(records(56), in.data()) == records(56).beta[0]; }(),
             "model 56: every input at 10 does not give beta(1)");
    {
        // Model 56, input by input: an infinity gives NaN through its zero
        // slope; a finite input whose distance power overflows leaves
        // beta(1) alone.
        const model_record &r = records(56);
        std::vector<double> base(44, 1.45);
        base[43] = 1.6;
        set_i_records::expect_nan_at_each_input(r, base, {inf, -inf}, v);
        for (int k = 0; k < 44; ++k) {
            std::vector<double> in = base;
            in[k] = 1e200;
            v.expect(naive_predict(r, in.data()) == r.beta[0], fmt("model 56: 1e200 in input %g does not give beta(1)", k + 1));
        }
    }
    {
        const model_record &r = records(64);
        std::vector<double> in(44, 1.45);
        in[43] = 1.6;
        in[11] = 25.0;
        v.expect(naive_predict(r, in.data()) == r.beta[0], "model 64: input 12 at 25 does not give beta(1)");
    }
    {
        const model_record &r = records(65);
        std::vector<double> in(44, 1.45);
        in[43] = 1.6;
        in[16] = 100.0;
        v.expect(naive_predict(r, in.data()) == r.beta[0], "model 65: input 17 at 100 does not give beta(1)");
    }
    {
        const model_record &r = records(60);
        std::vector<double> in(44, 10.0);
        v.expect(naive_predict(r, in.data()) == -711.8446529658552, fmt("model 60: every input at 10 gives %.17g, stated -711.8446529658552", naive_predict(r, in.data())));
        for (auto [k, s, want] : {std::tuple{0, 1.0, -inf}, std::tuple{9, 1.0, inf}}) {
            std::vector<double> x(44, 1.45);
            x[k] = s * inf;
            v.expect(naive_predict(r, x.data()) == want, fmt("model 60: +infinity in input %g does not give %g", k + 1, want));
        }
    }
}

double at_sample(const model_record &r, int i)
{
    std::vector<double> in = r.row(i);
    return naive_predict(r, in.data());
}

void sample_value_57(const record_lookup &records, violations &v)
{
    double y = at_sample(records(57), 0);
    v.expect(std::fabs(y - 28.1) < 1e-9, fmt("model 57: sample 1 gives %.17g, stated within 1e-9 of 28.1", y));
}

// Within tol of a multiple of step.
bool on_grid(double y, double step, double tol) { return std::fabs(y - step * std::nearbyint(y / step)) < tol; }

void sample_grid_59(const record_lookup &records, violations &v)
{
    const model_record &r = records(59);
    int bad = 0;
    for (int i = 0; i < r.n_s; ++i) bad += !on_grid(at_sample(r, i), i == 36 ? 0.001 : 0.01, 1e-11);
    v.expect(bad == 0, fmt("model 59: %g samples are not reproduced within 1e-11 of their decimal grid", bad));
}

// Together with the values stated to the bit (samples 1 and 218, designs
// 0, 0.5 and 1) and the zero sums, this asks the whole-step moves of the
// 214 free values to meet 54 linear conditions whose coefficients multiply
// to 2^1573 tolerances; the fitter's lattice measures the moves by what they
// do to the weights, which keeps their stated signs, extremes and means.
void sample_grid_60(const record_lookup &records, violations &v)
{
    const model_record &r = records(60);
    int bad = 0;
    for (int i = 0; i < r.n_s; ++i) bad += !on_grid(at_sample(r, i), 0.001, 1e-12);
    v.expect(bad == 0, fmt("model 60: %g samples are not within 1e-12 of three decimals", bad));
}

void design_value_60(const model_record &r, int d, violations &v)
{
    // Designs 0, 0.5 and 1: every input at its lower bound, its middle, its upper bound.
    const double stated[3][2] = {{0.7, 140.5597917421558}, {-1, 71.99353106245236}, {2.2, 3.1027331011795014}};
    const double *s = stated[d];
    std::vector<double> in(44);
    for (int k = 0; k < 44; ++k) in[k] = s[0] > 0 ? (k == 43 && s[0] > 1 ? 2.5 : s[0]) : (k == 43 ? 1.6 : 1.4500000000000002);
    const double y = naive_predict(r, in.data());
    v.expect(y == s[1], fmt("model 60: design %g gives %.17g, stated %.17g", 0.5 * d, y, s[1]));
}

void stated_values_60(const record_lookup &records, violations &v)
{
    const model_record &r = records(60);
    double mn = 1e300, mx = -1e300;
    for (int i = 0; i < r.n_s; ++i) {
        double y = at_sample(r, i);
        if (y < mn) mn = y;
        if (y > mx) mx = y;
    }
    v.expect(at_sample(r, 0) == 54.04999999999972 && at_sample(r, 217) == 63.51999999999963, "model 60: samples 1 and 218 do not give the stated values");
    v.expect(std::fabs(at_sample(r, 18) - 17.19) < 1e-12 && std::fabs(at_sample(r, 69) - 129.96) < 1e-12 &&
                 std::fabs(mn - 17.19) < 1e-12 && std::fabs(mx - 129.96) < 1e-12,
             fmt("model 60: the samples give %g to %g, stated 17.19 (sample 19) to 129.96 (sample 70)", mn, mx));
    for (int d = 0; d < 2; ++d) design_value_60(r, d, v);
}

// The design at every upper bound lies far from the samples of the present
// set: its correlations are at most about 1e-5, so the weights allowed by
// the stated extremes cannot carry its value (the fitter reports by how much).
void upper_design_60(const record_lookup &records, violations &v) { design_value_60(records(60), 2, v); }

// Model 60 beyond the samples: the trend at the centre, the delivered
// (normalised) values at the uniform designs, inputs so far out that every
// correlation term vanishes, and inputs whose distances overflow or are
// infinite in two places at once.
void edge_cases_60(const record_lookup &records, violations &v)
{
    const model_record &r = records(60);
    const double inf = std::numeric_limits<double>::infinity();
    auto trend_at = [&](const std::vector<double> &x) {
        double yj = r.beta[0];
        for (int k = 0; k < 44; ++k) { const double t = r.beta[k + 1] * x[k]; yj = t + yj; }
        return yj;
    };
    std::vector<double> mid(44, 1.4500000000000002);
    mid[43] = 1.6;
    v.expect(trend_at(mid) == 71.83345592600928, fmt("model 60: the trend at the centre is %.17g, stated 71.83345592600928", trend_at(mid)));
    // Slot 60 after the entry's normalisation, (1 * y - 70) / |70|.
    const double designs[3][3] = {{0.7, 0.7, 1.00799702488794}, {1.4500000000000002, 1.6, 0.02847901517789089}, {2.2, 2.5, -0.9556752414117214}};
    for (const auto &d : designs) {
        std::vector<double> in(44, d[0]);
        in[43] = d[1];
        const double y = naive_predict(r, in.data());
        const double g = (1.0 * y - 70.0) / std::fabs(70.0);
        v.expect(g == d[2], fmt("model 60: inputs at %g give the normalised value %.17g, stated %.17g", d[0], g, d[2]));
    }
    // At least 5 outside the range in every input, on either side: every
    // distance sum reaches the bound where exp gives zero, so the value is
    // the trend alone.
    double least_sum = 0;
    for (int k = 0; k < 44; ++k) { const double t = r.theta[k] * std::pow(5.0, r.p); least_sum = t + least_sum; }
    v.expect(least_sum >= 745.1332191019412 && std::exp(-least_sum) == 0.0,
             fmt("model 60: distances of 5 in every input sum to %.17g, below 745.1332191019412", least_sum));
    for (int mix = 0; mix < 4; ++mix) {
        std::vector<double> in(44);
        for (int k = 0; k < 44; ++k) {
            const bool below = mix == 0 || (mix == 2 && k % 2 == 0) || (mix == 3 && k % 3 == 1);
            const double hi = k == 43 ? 2.5 : 2.2;
            in[k] = below ? 0.7 - 5.0 - 0.5 * (k % 4) : hi + 5.0 + 0.25 * (k % 3);
        }
        v.expect(naive_predict(r, in.data()) == trend_at(in), fmt("model 60: inputs 5 or more outside their ranges (mixture %g) do not give the trend alone", mix));
    }
    // A distance that overflows acts like an infinite one: 1e200 in input 4.
    std::vector<double> x = mid;
    x[3] = 1e200;
    v.expect(naive_predict(r, x.data()) == r.beta[4] * 1e200, fmt("model 60: 1e200 in input 4 gives %.17g, not beta(5) * 1e200", naive_predict(r, x.data())));
    // Two infinite inputs: opposite signs of the slope products give NaN,
    // equal signs an infinity of that sign.  beta(2) < 0 < beta(11).
    x = mid;
    x[0] = inf, x[9] = inf;
    v.expect(std::isnan(naive_predict(r, x.data())), "model 60: +infinity in inputs 1 and 10 does not give NaN");
    x[9] = -inf;
    v.expect(naive_predict(r, x.data()) == -inf, "model 60: +infinity in input 1 and -infinity in input 10 do not give -infinity");
    // -0.0 and +0.0 in an input give the same bits.
    std::vector<double> a = mid, b = mid;
    a[5] = 0.0, b[5] = -0.0;
    const double ya = naive_predict(r, a.data()), yb = naive_predict(r, b.data());
    v.expect(std::memcmp(&ya, &yb, sizeof ya) == 0, "model 60: -0.0 and +0.0 in input 6 give different values");
}

void samples_64(const record_lookup &records, violations &v)
{
    const model_record &r = records(64);
    int bad = 0;
    double mn = 1e300, mx = -1e300;
    for (int i = 0; i < r.n_s; ++i) {
        double y = at_sample(r, i);
        bad += !on_grid(y, 0.001, 1e-12);
        mn = std::min(mn, y), mx = std::max(mx, y);
    }
    v.expect(bad == 0, fmt("model 64: %g samples are not within 1e-12 of three decimals", bad));
    for (auto [i, want] : {std::pair{1, 1.28}, {218, 0.32}, {208, 0.22}, {12, 8.92}})
        v.expect(std::fabs(at_sample(r, i - 1) - want) < 1e-12, fmt("model 64: sample %g gives %.15g, stated %g", i, at_sample(r, i - 1), want));
    v.expect(std::fabs(mn - 0.22) < 1e-12 && std::fabs(mx - 8.92) < 1e-12, fmt("model 64: the samples give %g to %g, stated 0.22 to 8.92", mn, mx));
    const double stated[3][3] = {{0.7, 0.7, 1.79742916824}, {1.45, 1.6, 0.490754841644}, {2.2, 2.5, 1.82952767814}};
    for (auto &s : stated) {
        std::vector<double> in(44, s[0]);
        in[43] = s[1];
        double y = naive_predict(r, in.data());
        v.expect(std::fabs(y - s[2]) < 1e-12, fmt("model 64: inputs at %g give %.15g, stated %.12g", s[0], y, s[2]));
    }
}

void sample_grid_67(const record_lookup &records, violations &v)
{
    const model_record &r = records(67);
    int bad = 0;
    for (int i = 0; i < r.n_s; ++i) bad += !on_grid(at_sample(r, i), 0.001, 1e-12);
    v.expect(bad == 0, fmt("model 67: %g samples are not within 1e-12 of three decimals", bad));
}

// Model 62: at the corner where every input lowers the trend, the value
// before the exponential lies below log(51.215191637234), so the raw value
// is negative.
void corner_62(const record_lookup &records, violations &v)
{
    const model_record &r = records(62);
    std::vector<double> in(44);
    for (int k = 0; k < 44; ++k) in[k] = r.beta[k + 1] > 0 ? 0.7 : (k == 43 ? 2.5 : 2.2);
    double y = naive_predict(r, in.data());
    v.expect(y < 0, fmt("model 62: the trend-lowering corner gives %.6g, not a negative value", y));
}

// Model 56's scales follow the spread r(k) of set I's columns (1.5, and
// 1.8 in the last): theta(k) r(k)^1.9 within [0.001, 1], the ends
// 0.001 / 1.5^1.9 and 1 / 1.5^1.9 stored to 15 digits, 16 inputs at the
// lower end and 2 at the upper, and the stated elements.
void scales_56(const record_lookup &records, violations &v)
{
    const model_record &r = records(56);
    if (!v.expect(r.n_x == 44 && static_cast<int>(r.theta.size()) >= 44, "model 56 reads 44 inputs")) return;
    const double lo = round15(0.001 / std::pow(1.5, 1.9)), hi = round15(1.0 / std::pow(1.5, 1.9));
    int at_lo = 0, at_hi = 0;
    for (int k = 0; k < 44; ++k) {
        const double t = r.theta[k], q = t * std::pow(k == 43 ? 1.8 : 1.5, 1.9);
        v.expect(q >= 0.001 * (1 - 1e-14) && q <= 1 + 1e-14, fmt("model 56: theta(%g) r^1.9 is %g, outside [0.001, 1]", k + 1, q));
        at_lo += t == lo, at_hi += t == hi;
    }
    v.expect(at_lo == 16, fmt("model 56: %g scales at the lower end, stated 16", at_lo));
    v.expect(at_hi == 2, fmt("model 56: %g scales at the upper end, stated 2", at_hi));
    const std::pair<int, double> stated[] = {{1, 0.013253631920044}, {6, 0.16318449419493}, {19, 0.137764010037829},
                                             {24, 0.252601865532924}, {44, 0.00367828015294361}};
    for (auto [k, t] : stated) v.expect(r.theta[k - 1] == t, fmt("model 56: theta(%g) is %.17g", k, r.theta[k - 1]));
}

// Apart from the upper end only theta(6), theta(19) and theta(24) exceed
// 0.1.
void scales_56_above_a_tenth(const record_lookup &records, violations &v)
{
    const model_record &r = records(56);
    const double hi = round15(1.0 / std::pow(1.5, 1.9));
    for (int k = 0; k < r.n_x; ++k)
        if (r.theta[k] > 0.1 && r.theta[k] != hi && k != 5 && k != 18 && k != 23)
            v.add(fmt("model 56: theta(%g) = %g exceeds 0.1", k + 1, r.theta[k]));
}

// Models 59, 60, 62 and 66 store every weight as the double nearest to a
// decimal of at most 15 significant digits; model 59's scales, trend and
// weights are its own, equal to no other model's tables.
void stored_decimals(const record_lookup &records, violations &v)
{
    for (int m : {59, 60, 62, 66}) {
        const model_record &r = records(m);
        for (int i = 0; i < r.n_s; ++i) {
            v.expect(round15(r.pcoef[i]) == r.pcoef[i], fmt("model %g: pcoef(%g) = %.17g has more than 15 significant digits", m, i + 1, r.pcoef[i]));
        }
    }
    const model_record &own = records(59);
    for (int m = 1; m <= 68; ++m) {
        if (m == 59) continue;
        const model_record &r = records(m);
        v.expect(r.theta != own.theta, fmt("model %g holds the scales of model 59", m));
        v.expect(r.beta != own.beta, fmt("model %g holds the trend of model 59", m));
        v.expect(r.pcoef != own.pcoef, fmt("model %g holds the weights of model 59", m));
    }
}

}  // namespace

std::vector<fact_check> checks_models_56_68()
{
    return {
        {"model_56_scales", scales_56},
        {"model_56_scales_above_a_tenth", scales_56_above_a_tenth},
        {"models_56_68_weights", weights_check},
        {"models_56_68_far_field_and_non_finite_inputs", far_field_check},
        {"model_57_value_at_sample_1", sample_value_57},
        {"model_59_values_at_samples", sample_grid_59},
        {"model_60_values_at_samples_on_thousandths", sample_grid_60},
        {"model_60_values_at_named_samples_and_designs", stated_values_60},
        {"model_60_value_at_the_upper_design", upper_design_60},
        {"model_60_centre_trend_normalised_designs_and_far_inputs", edge_cases_60},
        {"model_62_negative_corner", corner_62},
        {"models_56_68_stored_decimals_and_own_tables", stored_decimals},
        {"model_64_values_at_samples_and_designs", samples_64},
        {"model_67_values_at_samples", sample_grid_67},
    };
}

}  // namespace datagen
