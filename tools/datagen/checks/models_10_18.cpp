// Checks of the stated facts of models 10 to 18, the nine models over sample
// set D: their scales, slopes and weights, the values they deliver at the
// samples, at the uniform designs and far away.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../digits.h"
#include "../models_10_18_facts.h"
#include "../record.h"
#include "check_text.h"

namespace datagen {

namespace {

using namespace models_10_18;
using rec = model_record;
using check_text::num;
using check_text::same_bits;

std::string m_(int m) { return "model " + std::to_string(m) + ": "; }

// Measures |a - b| in steps of the double grid just above |b|, so b is the reference and the
// result need not be whole: with b = 1 the step is 2^-52, and the double just below 1, which is
// 2^-53 away, counts as 0.5. A NaN in a carries through, so a caller's "<= tolerance" comparison
// fails as it should.
double ulps(double a, double b)
{
    // Equal infinities or NaNs would otherwise turn into NaN in the subtraction below.
    if (same_bits(a, b)) return 0;
    return std::fabs(a - b) / (std::nextafter(std::fabs(b), 1e308) - std::fabs(b));
}


// The input number k is 1-based, while theta is stored from 0. Multiplying by the width to the
// power 1.9 makes scales of inputs with different ranges comparable; scale_floor_of takes 1 on
// this measure as the ceiling. The power is written out here and not read from r.p.
double normalised(const rec &r, int k) { return r.theta[k - 1] * std::pow(width(k), 1.9); }

// ------------------------------------------------------------ weights

void weights_of(const rec &r, const model_facts &f, violations &v)
{
    // The facts speak of samples by 1-based numbers and the vector counts from 0, so positions
    // gain 1 before they are compared with a stated sample, and stated samples lose 1 before they
    // index w.
    const int m = f.model;
    const std::vector<double> &w = r.pcoef;
    // The rest of the function indexes 544 entries without looking at the size, so a record of
    // another length has to stop here, with this one message.
    if (!v.expect(static_cast<int>(w.size()) == 544, m_(m) + "544 weights")) return;
    // A weight of exactly zero falls in neither count, so when the stated counts add up to 544 a
    // zero shows up as a mismatch.
    int pos = 0, neg = 0;
    for (double x : w) pos += x > 0, neg += x < 0;
    v.expect(pos == f.positive && neg == f.negative,
             m_(m) + std::to_string(pos) + " positive and " + std::to_string(neg) + " negative weights, stated " +
                 std::to_string(f.positive) + " and " + std::to_string(f.negative));
    // The set compares by value, so the two signed zeros would count as one weight.
    std::set<double> distinct(w.begin(), w.end());
    v.expect(distinct.size() == w.size(), m_(m) + "the weights are not all distinct");
    for (const weight &g : f.given)
        v.expect(same_bits(w[g.i - 1], g.v), m_(m) + "pcoef(" + std::to_string(g.i) + ") is " + num(w[g.i - 1]) +
                                                 ", stated " + num(g.v));
    // On a tie, min_element and max_element both give the earliest sample.
    const int imin = static_cast<int>(std::min_element(w.begin(), w.end()) - w.begin()) + 1;
    const int imax = static_cast<int>(std::max_element(w.begin(), w.end()) - w.begin()) + 1;
    v.expect(imin == f.min_at, m_(m) + "the smallest weight is at sample " + std::to_string(imin) + ", stated " +
                                   std::to_string(f.min_at));
    v.expect(imax == f.max_at, m_(m) + "the largest weight is at sample " + std::to_string(imax) + ", stated " +
                                   std::to_string(f.max_at));
    // Sample indices from 0, sorted by falling magnitude. The stable sort leaves equal magnitudes
    // in sample order, so the ranks are the same on each run; order[0] is the largest weight and
    // order.back() the smallest in magnitude.
    std::vector<int> order(544);
    for (int i = 0; i < 544; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(w[a]) > std::fabs(w[b]); });
    // A stated sample of 0 means that the facts name none, which works because sample numbers
    // start at 1.
    if (f.least_at)
        v.expect(order.back() + 1 == f.least_at, m_(m) + "the weight smallest in magnitude is at sample " +
                                                     std::to_string(order.back() + 1) + ", stated " +
                                                     std::to_string(f.least_at));
    // Only as many ranks are compared as the facts list, so a short list leaves the lower ranks
    // open.
    for (std::size_t q = 0; q < f.largest.size(); ++q)
        v.expect(order[q] + 1 == f.largest[q], m_(m) + "magnitude rank " + std::to_string(q + 1) + " is sample " +
                                                   std::to_string(order[q] + 1) + ", stated " +
                                                   std::to_string(f.largest[q]));
    // Weights are orthogonal to the trend: a zero sum for every model, and a
    // zero sum against every input for the linear ones.
    if (f.sum_bound > 0) {
        // A bound of zero switches this check off. The magnitude is compared with <=, so a NaN sum
        // is reported too.
        const long double s = quad_sum(w);
        v.expect(std::fabs(s) <= f.sum_bound, m_(m) + "the weights sum to " + num(static_cast<double>(s)) +
                                                  ", not within " + num(f.sum_bound) + " of zero");
    }
    // As above, a bound of zero means there is nothing to check. Here the sums are taken in plain
    // double arithmetic in sample order, so the bound has to leave room for the rounding of 544
    // products and additions as well as for the true sum.
    if (f.slope_sum_bound > 0) {
        double worst = 0;
        int at = 0;
        for (int k = 0; k < 124; ++k) {
            double s = 0.0;
            for (int i = 0; i < 544; ++i) s = w[i] * r.sample(i, k) + s;
            if (std::fabs(s) > worst) worst = std::fabs(s), at = k + 1;
        }
        v.expect(worst <= f.slope_sum_bound, m_(m) + "the weights against input " + std::to_string(at) + " sum to " +
                                                 num(worst) + ", above " + num(f.slope_sum_bound));
    }
}

// ------------------------------------------------------------ outputs

std::vector<double> sample_values(const rec &r)
{
    // Runs a full prediction at each of the 544 samples, and nothing is kept between calls:
    // grid_of, range_of and stated_samples_of each pay for it again. Entry i belongs to sample i +
    // 1.
    std::vector<double> vals(544);
    for (int i = 0; i < 544; ++i) {
        std::vector<double> x = r.row(i);
        vals[i] = naive_predict(r, x.data());
    }
    return vals;
}

// The values at the samples lie on the stated grid.
void grid_of(const rec &r, const model_facts &f, violations &v)
{
    // Rounds each value to the nearest multiple of the step and measures what is left over. With a
    // step of 0.01, a value of 13.454 becomes 1345.4 steps, rounds to 1345 and is 0.004 off. The
    // step is a divisor, so the facts of a model checked here must give one that is not zero.
    const int m = f.model;
    // All 544 samples are gone through before anything is reported, so that one message can give
    // both the number off the grid and the worst of them.
    double worst = 0;
    int off = 0, worst_at = 0;
    const std::vector<double> vals = sample_values(r);
    for (int i = 0; i < 544; ++i) {
        const double g = std::nearbyint(vals[i] / f.grid_step) * f.grid_step;
        const double d = std::fabs(vals[i] - g);
        if (d > f.grid_tol) ++off;
        if (d > worst) worst = d, worst_at = i + 1;
    }
    v.expect(off == 0, m_(m) + std::to_string(off) + " samples are not within " + num(f.grid_tol) +
                           " of a multiple of " + num(f.grid_step) + " (worst " + num(worst) + " at sample " +
                           std::to_string(worst_at) + ")");
}

// The values at the samples lie in the stated range (model 10: "about"
// its ends, so the extremes round to them).
void range_of(const rec &r, const model_facts &f, violations &v)
{
    // The grid tolerance widens both ends, since a value meant to lie on an end may miss it by
    // that much. Model 10 must also reach its ends: samples running only from 13.5 to 24.0 would
    // fail, because the smallest has to be below 13.45 and the largest at least 24.05.
    const std::vector<double> vals = sample_values(r);
    const double lo = *std::min_element(vals.begin(), vals.end()), hi = *std::max_element(vals.begin(), vals.end());
    v.expect(lo >= f.out_lo - f.grid_tol && hi <= f.out_hi + f.grid_tol &&
                 (f.model != 10 || (lo < 13.45 && hi >= 24.05)),
             m_(f.model) + "the samples give " + num(lo) + " to " + num(hi) + ", stated " + num(f.out_lo) + " to " +
                 num(f.out_hi));
}

// Values stated at named samples.
void stated_samples_of(const rec &r, const model_facts &f, violations &v)
{
    // The weight struct serves here as a plain pair of sample number and stated value; no weight
    // is involved.
    const std::vector<double> vals = sample_values(r);
    for (const weight &s : f.sample_values) {
        const double y = vals[s.i - 1];
        // Without a grid tolerance the allowance is relative: a stated 11.07 may be missed by
        // about 1.1e-11. A stated value of zero would then have to be met exactly.
        const double tol = f.grid_tol > 0 ? f.grid_tol : 1e-12 * std::fabs(s.v);
        v.expect(std::fabs(y - s.v) <= tol, m_(f.model) + "sample " + std::to_string(s.i) + " gives " + num(y) +
                                                ", stated " + num(s.v));
    }
}

// Compares the prediction at each stated uniform design with its stated value. The meaning of
// design_tol depends on design_rel: a fraction of the stated value when that is set, otherwise a
// number of steps of the double grid as ulps counts them. Changing the flag without the tolerance
// changes the strictness by many orders of magnitude.
void design_values_of(const rec &r, const model_facts &f, violations &v)
{
    for (const design_value &d : f.designs) {
        std::vector<double> x = uniform_design(d.d);
        const double y = naive_predict(r, x.data());
        bool ok;
        // Model 10 ignores design_tol and has two fixed allowances: 0.005 at design 0, half a unit
        // of the second decimal, and 0.05 at the others, half a unit of the first. A relative
        // tolerance, where the facts set one, comes before this case.
        if (f.design_rel) ok = std::fabs(y - d.v) <= f.design_tol * std::fabs(d.v);
        else if (f.model == 10) ok = std::fabs(y - d.v) <= (d.d == 0 ? 0.005 : 0.05);
        else ok = ulps(y, d.v) <= f.design_tol;
        v.expect(ok, m_(f.model) + "design " + num(d.d) + " gives " + num(y) + ", stated " + num(d.v));
    }
}

// Far from every sample the value is the trend alone, and a NaN input gives
// NaN.
void far_field_of(const rec &r, violations &v)
{
    // An input value of 1000 throughout has to be so far out that the weighted correlations no
    // longer change a single bit of the prediction, because the comparison below is exact.
    std::vector<double> x(124, 1000.0);
    const double y = naive_predict(r, x.data());
    // Builds the trend from the constant upwards, one input after another. The result is compared
    // to the bit, so another order of the additions could change the last digit and fail a correct
    // record. beta must hold 125 entries.
    double t = r.beta[0];
    for (int k = 0; k < 124; ++k) t = r.beta[k + 1] * x[k] + t;
    // For a log-scale model the exponential is taken first and the offset added afterwards;
    // otherwise the trend itself is the value and the offset plays no part.
    const double want = r.uselog ? std::exp(t) + r.offset : t;
    v.expect(same_bits(y, want), m_(r.model) + "far from every sample gives " + num(y) + ", not the trend " +
                                     num(want));
    // The point is set back to the middle design first, so the NaN in input 61 is the only unusual
    // thing about it.
    x = uniform_design(0.5);
    x[60] = std::numeric_limits<double>::quiet_NaN();
    v.expect(std::isnan(naive_predict(r, x.data())), m_(r.model) + "a NaN input does not give NaN");
}

// ------------------------------------------------------------ scales

struct scale_counts {
    int distinct;
    int at_floor;
};

// Checks that no scale lies below the floor of its input and, when capped is set, that none lies
// above the ceiling. Models 12 and 15 are checked without the ceiling.
void scale_floor_of(const rec &r, violations &v, bool capped)
{
    // The floor is compared with no slack, so a stored scale one bit below floor_scale(k) is
    // reported.
    for (int k = 1; k <= 124; ++k) {
        const double t = r.theta[k - 1];
        v.expect(t >= floor_scale(k), m_(r.model) + "theta(" + std::to_string(k) + ") " + num(t) +
                                          " lies below the floor " + num(floor_scale(k)));
        // The normalised scale comes out of a power and a product, both rounded, so a scale
        // exactly at the ceiling can land slightly above 1; the 1e-12 absorbs that.
        if (capped)
            v.expect(normalised(r, k) <= 1.0 + 1e-12,
                     m_(r.model) + "theta(" + std::to_string(k) + ") lies above the ceiling");
    }
}

// Counts distinct values, not distinct inputs: inputs sharing a scale add one between them.
int distinct_of(const std::vector<double> &t) { return static_cast<int>(std::set<double>(t.begin(), t.end()).size()); }

// Counts the scales that equal their input's floor to the bit. A scale one bit above its floor
// counts as fitted, not as a floor, which is also how the callers tell the two kinds apart.
int floors_of(const rec &r)
{
    int n = 0;
    for (int k = 1; k <= 124; ++k) n += same_bits(r.theta[k - 1], floor_scale(k));
    return n;
}

// Compares two whole numbers and reports both when they differ. Callers also use it for positions,
// such as the input with the largest slope, so "got" and "want" may be input or sample numbers and
// not only counts.
void count(violations &v, int m, const std::string &what, int got, int want)
{
    v.expect(got == want, m_(m) + what + ": " + std::to_string(got) + ", stated " + std::to_string(want));
}

// Inputs (1-based) ranked by theta, largest first.
std::vector<int> ranked(const rec &r, bool by_normalised)
{
    // The entries are input numbers from 1, so they can be compared with stated lists directly but
    // need 1 taken off before they index theta.
    std::vector<int> k(124);
    for (int i = 0; i < 124; ++i) k[i] = i + 1;
    // The two keys can give different orders, since the normalised one also weighs the width of
    // the input. Ties keep the lower input number first.
    std::stable_sort(k.begin(), k.end(), [&](int a, int b) {
        return by_normalised ? normalised(r, a) > normalised(r, b) : r.theta[a - 1] > r.theta[b - 1];
    });
    return k;
}

// Compares rank by rank for as long as the stated list runs; ranks beyond it are left open. The
// list got must be at least as long as want.
void expect_top(violations &v, int m, const std::string &what, const std::vector<int> &got,
                const std::vector<int> &want)
{
    for (std::size_t q = 0; q < want.size(); ++q)
        v.expect(got[q] == want[q], m_(m) + what + " rank " + std::to_string(q + 1) + " is input " +
                                        std::to_string(got[q]) + ", stated " + std::to_string(want[q]));
}

// The 73 scales at the floor leave 51 others, yet 57 values are distinct, so the floors alone must
// supply at least 6 of them: the floor is not one number but depends on the input.
void scales_10(const rec &r, violations &v)
{
    scale_floor_of(r, v, true);
    count(v, 10, "distinct scales", distinct_of(r.theta), 57);
    count(v, 10, "scales at the floor", floors_of(r), 73);
    int below = 0, mid = 0, high = 0, shared = 0;
    for (int k = 1; k <= 124; ++k) {
        const double t = r.theta[k - 1];
        // The three ranges cover every scale once, and the stated counts 81, 33 and 10 add up to
        // 124. A scale of exactly 0.001 belongs to the middle range and one of exactly 0.01 to the
        // top one.
        below += t < 0.001, mid += t >= 0.001 && t < 0.01, high += t >= 0.01;
        shared += same_bits(t, 0.000462835441774405);
        // Only scales off the floor are held to this range of normalised values, with both ends
        // excluded.
        if (!same_bits(t, floor_scale(k)))
            v.expect(normalised(r, k) > 0.001 && normalised(r, k) < 0.2,
                     m_(10) + "normalised scale of input " + std::to_string(k) + " outside 0.001 to 0.19");
    }
    count(v, 10, "scales below 0.001", below, 81);
    count(v, 10, "scales from 0.001 to below 0.01", mid, 33);
    count(v, 10, "scales at 0.01 or above", high, 10);
    count(v, 10, "inputs at 0.000462835441774405", shared, 61);
    expect_top(v, 10, "scale", ranked(r, false), {112, 37, 100, 76, 21});
}

void scales_12(const rec &r, violations &v)
{
    // No ceiling is checked for this model; how far its scales rise is covered by the bands below
    // and by the total at the end.
    scale_floor_of(r, v, false);
    count(v, 12, "distinct scales", distinct_of(r.theta), 54);
    count(v, 12, "scales at the floor", floors_of(r), 76);
    int bands[4] = {0, 0, 0, 0};
    double closest = 1e300;
    int closest_at = 0;
    for (int k = 1; k <= 124; ++k) {
        const double q = r.theta[k - 1] / floor_scale(k);
        // Scales at the floor are left out before the banding, so the four bands share the
        // remaining 48 inputs: 12 + 18 + 16 + 2 = 124 - 76.
        if (same_bits(r.theta[k - 1], floor_scale(k))) continue;
        // Each band includes its lower end: a ratio of exactly 2 goes to the second band and one
        // of exactly 100 to the last.
        bands[q < 2 ? 0 : q < 10 ? 1 : q < 100 ? 2 : 3]++;
        if (q < closest) closest = q, closest_at = k;
    }
    count(v, 12, "scales less than twice the floor", bands[0], 12);
    count(v, 12, "scales two to ten times the floor", bands[1], 18);
    count(v, 12, "scales ten to a hundred times the floor", bands[2], 16);
    count(v, 12, "scales more than a hundred times the floor", bands[3], 2);
    // The two numbers compared here are input numbers: input 33 has to have the smallest ratio to
    // its floor among the scales that are off it.
    count(v, 12, "the scale closest above its floor, input", closest_at, 33);
    expect_top(v, 12, "scale", ranked(r, false), {61, 38});
    // Within the bounds every correlation term exceeds one third: the
    // normalised scales add up to less than log 3.
    double total = 0;
    // Two points a full width apart in every input have the correlation exp(-total), the least
    // within the bounds. The limit log 3 is about 1.0986, where that correlation is exactly one
    // third.
    for (int k = 1; k <= 124; ++k) total += normalised(r, k);
    v.expect(total < std::log(3.0), m_(12) + "normalised scales add up to " + num(total) + ", not below log 3");
}

// Places every input in one of three groups: inputs 100 and 112 at the ceiling, the 19 listed ones
// strictly between the ends, and the remaining 103 at their floors. The numbers add up to 124 and
// agree with the count of floors, so a change to the list has to change that count too.
void scales_14(const rec &r, violations &v)
{
    scale_floor_of(r, v, true);
    count(v, 14, "distinct scales", distinct_of(r.theta), 26);
    count(v, 14, "scales at the floor", floors_of(r), 103);
    const std::set<int> between = {21, 22, 49, 50, 51, 76, 77, 78, 79, 83, 86, 87, 89, 90, 92, 104, 108, 111, 113};
    for (int k = 1; k <= 124; ++k) {
        const bool top = k == 100 || k == 112;
        if (top) v.expect(same_bits(r.theta[k - 1], ceiling_scale_15), m_(14) + "input " + std::to_string(k) +
                                                                              " not at the ceiling");
        else if (between.count(k))
            v.expect(normalised(r, k) > 0.001 && normalised(r, k) < 1.0,
                     m_(14) + "input " + std::to_string(k) + " not strictly between floor and ceiling");
        else v.expect(same_bits(r.theta[k - 1], floor_scale(k)), m_(14) + "input " + std::to_string(k) + " not at the floor");
    }
    // Inputs 100 and 112 hold the same theta. Should their normalised scales be equal as well, the
    // stable sort puts 100 first, as the stated order has it.
    expect_top(v, 14, "normalised scale", ranked(r, true), {100, 112, 76, 21});
    std::vector<int> top6 = ranked(r, true);
    // The first four ranks were checked in order above; the six are compared as a set, so the
    // order of inputs 90 and 78 is left open.
    std::set<int> six(top6.begin(), top6.begin() + 6), want = {76, 100, 112, 21, 90, 78};
    v.expect(six == want, m_(14) + "the six largest scales are not those of inputs 76, 100, 112, 21, 90, 78");
}

void scales_15(const rec &r, violations &v)
{
    scale_floor_of(r, v, false);
    count(v, 15, "distinct scales", distinct_of(r.theta), 57);
    count(v, 15, "scales at the floor", floors_of(r), 73);
    const std::set<int> high = {5, 22, 32, 38, 41, 42, 43, 49, 72, 76, 90, 100, 112};
    int n_high = 0;
    // Each scale of 0.01 or more has to belong to a listed input, and there have to be 13 of them.
    // As the list has 13 entries, the two conditions together mean that exactly the listed inputs
    // reach 0.01.
    for (int k = 1; k <= 124; ++k) {
        if (r.theta[k - 1] >= 0.01) {
            ++n_high;
            v.expect(high.count(k) > 0, m_(15) + "theta(" + std::to_string(k) + ") is 0.01 or more");
        }
    }
    count(v, 15, "scales of 0.01 or more", n_high, 13);
    expect_top(v, 15, "scale", ranked(r, false), {112, 100, 49, 42, 76, 22});
}

void scales_17(const rec &r, violations &v)
{
    scale_floor_of(r, v, true);
    count(v, 17, "scales at the floor", floors_of(r), 91);
    // Both shared values are matched to the bit, so a scale that merely prints much the same is
    // not counted.
    int shared = 0, ones = 0;
    for (int k = 1; k <= 124; ++k) {
        shared += same_bits(r.theta[k - 1], 0.000462835441774405);
        ones += same_bits(r.theta[k - 1], 0.001);
    }
    count(v, 17, "inputs at 0.000462835441774405", shared, 82);
    count(v, 17, "inputs at 0.001", ones, 1);
    // Inputs 11 and 22 may take the first two ranks in either order. The third rank must be
    // strictly below theta[10], the scale of input 11, so no other input can tie with it.
    const std::vector<int> top = ranked(r, false);
    v.expect(std::min(top[0], top[1]) == 11 && std::max(top[0], top[1]) == 22 && r.theta[top[2] - 1] < r.theta[10],
             m_(17) + "inputs 11 and 22 do not alone hold the largest scale");
    // Position 116 is input 117. min_element gives the first of equal values, so every input
    // before it has a strictly larger scale.
    v.expect(std::min_element(r.theta.begin(), r.theta.end()) - r.theta.begin() == 116 &&
                 r.theta[115] > r.theta[116],
             m_(17) + "input 117 does not alone hold the smallest scale");
}

// Scales given in full: the floors, ceilings and counts follow from them.
void scales_given(const rec &r, violations &v, int distinct, int floors)
{
    // A stated distinct count of 0 means that none is given, as for models 11 and 16, and only the
    // floors and the ceiling are then checked.
    scale_floor_of(r, v, true);
    if (distinct) count(v, r.model, "distinct scales", distinct_of(r.theta), distinct);
    count(v, r.model, "scales at the floor", floors_of(r), floors);
}

// ------------------------------------------------------------ slopes

std::vector<double> slopes(const rec &r) { return {r.beta.begin() + 1, r.beta.end()}; }

// The positions passed in are input numbers from 1. In every call the two sign counts add up to
// 124, so a slope of exactly zero, which falls in neither count, is always reported.
void slope_signs(violations &v, const rec &r, int pos, int neg, int min_at, int max_at, int least_at)
{
    const std::vector<double> b = slopes(r);
    int p = 0, n = 0;
    for (double x : b) p += x > 0, n += x < 0;
    count(v, r.model, "positive slopes", p, pos);
    count(v, r.model, "negative slopes", n, neg);
    count(v, r.model, "input of the most negative slope", static_cast<int>(std::min_element(b.begin(), b.end()) - b.begin()) + 1, min_at);
    count(v, r.model, "input of the largest slope", static_cast<int>(std::max_element(b.begin(), b.end()) - b.begin()) + 1, max_at);
    // Starts from the first slope and replaces it only by a strictly smaller magnitude, so the
    // earliest input wins a tie between slopes of equal size and opposite sign. The distinctness
    // check below would not notice such a pair.
    int least = 0;
    for (int k = 1; k < 124; ++k)
        if (std::fabs(b[k]) < std::fabs(b[least])) least = k;
    count(v, r.model, "input of the slope smallest in magnitude", least + 1, least_at);
    v.expect(distinct_of(b) == 124, m_(r.model) + "the slopes are not all distinct");
}

// Adds the inputs' terms to the constant in input order. The checks of models 16 and 18 compare
// the result to the bit, so the order of the additions is part of what is stated: regrouping them
// can change the last digit.
double trend_at(const rec &r, const std::vector<double> &x)
{
    double t = r.beta[0];
    for (int k = 0; k < 124; ++k) {
        double p = r.beta[k + 1] * x[k];
        t = p + t;
    }
    return t;
}

void slopes_13(const rec &r, violations &v)
{
    slope_signs(v, r, 94, 30, 108, 76, 40);
    // Input numbers from 1 index beta directly, because beta[0] is the constant. The order is by
    // signed slope, so large negative slopes come last, not first.
    std::vector<int> by(124);
    for (int k = 0; k < 124; ++k) by[k] = k + 1;
    std::stable_sort(by.begin(), by.end(), [&](int a, int b) { return r.beta[a] > r.beta[b]; });
    expect_top(v, 13, "slope", by, {76, 100, 112, 90, 21, 78});
    const double t = trend_at(r, uniform_design(0.5));
    // The stated trend has eleven decimals, and 5e-12 is half a unit of the last one.
    v.expect(std::fabs(t - 2.64695014944) <= 5e-12, m_(13) + "the trend at design 0.5 is " + num(t));
}

void slopes_14(const rec &r, violations &v)
{
    slope_signs(v, r, 97, 27, 35, 76, 23);
    // The list has 27 entries, the same number as the negative slopes counted above. Since the
    // counts leave no room for a zero slope, every input outside the list has a positive one.
    const std::set<int> negative = {3, 7, 8, 10, 12, 13, 16, 19, 23, 35, 44, 47, 54, 57,
                                    60, 68, 96, 98, 108, 114, 115, 116, 117, 119, 121, 122, 123};
    for (int k = 1; k <= 124; ++k)
        v.expect((r.beta[k] < 0) == (negative.count(k) > 0), m_(14) + "slope of input " + std::to_string(k) + " has the wrong sign");
    std::vector<int> by(124);
    for (int k = 0; k < 124; ++k) by[k] = k + 1;
    std::stable_sort(by.begin(), by.end(), [&](int a, int b) { return r.beta[a] > r.beta[b]; });
    // These are the six inputs that scales_14 requires to have the largest normalised scales, here
    // in a fixed order.
    expect_top(v, 14, "slope", by, {76, 100, 112, 21, 90, 78});
}

void slopes_16(const rec &r, violations &v)
{
    slope_signs(v, r, 78, 46, 43, 112, 117);
    std::vector<int> by(124);
    for (int k = 0; k < 124; ++k) by[k] = k + 1;
    // The key is the slope times the width of the input, without its sign: how far the trend moves
    // when that input crosses its whole range. A small slope over a wide range can therefore rank
    // above a steep one over a narrow range.
    std::stable_sort(by.begin(), by.end(),
                     [&](int a, int b) { return std::fabs(r.beta[a] * width(a)) > std::fabs(r.beta[b] * width(b)); });
    expect_top(v, 16, "change of the trend across the range", by, {112, 49, 76, 100, 43});
    // The list holds all 124 inputs, but only its first nine entries are searched. A find that
    // runs to the ninth position without a match means that the input is not among them.
    const std::vector<int> nine = ranked(r, true);
    for (int q = 0; q < 5; ++q)
        v.expect(std::find(nine.begin(), nine.begin() + 9, by[q]) != nine.begin() + 9,
                 m_(16) + "input " + std::to_string(by[q]) + " is not among the nine largest scales");
    // Designs 0 and 1 are the lower and the upper bounds of every input. Both trend values are
    // stated in full, so they must agree to the bit, unlike the rounded value of model 13.
    const double t0 = trend_at(r, uniform_design(0)), t1 = trend_at(r, uniform_design(1));
    v.expect(same_bits(t0, 3.0192069835376643), m_(16) + "the trend at the lower bounds is " + num(t0));
    v.expect(same_bits(t1, 4.4729600247122985), m_(16) + "the trend at the upper bounds is " + num(t1));
}

void slopes_17(const rec &r, violations &v) { slope_signs(v, r, 85, 39, 49, 22, 91); }

void slopes_18(const rec &r, violations &v)
{
    const std::vector<double> b = slopes(r);
    slope_signs(v, r, 86, 38, 11, 22, 28);
    // slope_signs has compared the slopes only with each other; this adds the constant.
    v.expect(std::find(b.begin(), b.end(), r.beta[0]) == b.end(), m_(18) + "a slope equals beta(1)");
    // The 38 inputs listed match the 38 negative slopes counted above, so the list fixes the sign
    // of every slope.
    const std::set<int> negative = {2,  3,  7,  9,  10, 11, 14, 17, 18, 28, 29, 36, 37, 39, 40, 50, 52, 57, 59,
                                    75, 77, 78, 79, 80, 87, 89, 91, 92, 93, 97, 98, 103, 104, 114, 115, 116, 118, 119};
    for (int k = 1; k <= 124; ++k)
        v.expect((r.beta[k] < 0) == (negative.count(k) > 0), m_(18) + "slope of input " + std::to_string(k) + " has the wrong sign");
    int big = 0, mid = 0;
    // Goes by magnitude. Exactly 0.1 belongs to the middle range, so no slope is counted twice,
    // and the stated counts 2 and 10 leave 112 slopes below 0.01.
    for (int k = 0; k < 124; ++k) big += std::fabs(b[k]) > 0.1, mid += std::fabs(b[k]) >= 0.01 && std::fabs(b[k]) <= 0.1;
    count(v, 18, "slopes above 0.1", big, 2);
    count(v, 18, "slopes between 0.01 and 0.1", mid, 10);
    std::vector<int> by(124);
    for (int k = 0; k < 124; ++k) by[k] = k + 1;
    std::stable_sort(by.begin(), by.end(), [&](int a, int c) { return r.beta[a] > r.beta[c]; });
    expect_top(v, 18, "slope", by, {22, 24, 42, 41, 100, 43, 23, 99, 49, 21, 71, 26});
    struct at { double d; double want; } pts[] = {{0, 2.511464238707851}, {0.5, 3.0808179211890434}, {1, 3.6501716036702354}};
    for (const at &p : pts) {
        const double t = trend_at(r, uniform_design(p.d));
        v.expect(same_bits(t, p.want), m_(18) + "the trend at design " + num(p.d) + " is " + num(t) + ", stated " + num(p.want));
    }
    const double t1 = trend_at(r, r.row(0));
    v.expect(same_bits(t1, 2.920795858151102), m_(18) + "the trend at sample 1 is " + num(t1));
    // A linear trend takes its extremes over a box at two opposite corners. The low corner uses
    // the lower bound where the slope is positive and the upper bound otherwise, the high corner
    // the reverse: input 2, whose slope is negative, sits at its upper bound in lo and at its
    // lower bound in hi.
    std::vector<double> lo(124), hi(124);
    for (int k = 1; k <= 124; ++k) {
        double a, c;
        design_bounds(k, a, c);
        lo[k - 1] = r.beta[k] > 0 ? a : c;
        hi[k - 1] = r.beta[k] > 0 ? c : a;
    }
    v.expect(same_bits(trend_at(r, lo), 2.4667770357680516) && same_bits(trend_at(r, hi), 3.6948588066100343),
             m_(18) + "the trend over the box runs from " + num(trend_at(r, lo)) + " to " + num(trend_at(r, hi)));
}

// ------------------------------------------------------------ particular weight facts

void weights_12_extra(const rec &r, violations &v)
{
    // Unlike the models with a linear trend, this one must not have weights that cancel against an
    // input: each of the 124 sums has to reach at least 1e-9 in magnitude.
    int zero = 0;
    for (int k = 0; k < 124; ++k) {
        double s = 0.0;
        for (int i = 0; i < 544; ++i) s = r.pcoef[i] * r.sample(i, k) + s;
        zero += std::fabs(s) < 1e-9;
    }
    v.expect(zero == 0, m_(12) + std::to_string(zero) + " input-weighted sums of the weights vanish");
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < 544; ++i) {
        std::vector<double> x = r.row(i);
        const double y = naive_predict(r, x.data());
        lo = std::min(lo, y), hi = std::max(hi, y);
    }
    // Measured from 3.96, the largest value has to be twice the smallest: if the smallest were
    // 4.96, the largest would have to be 5.96, give or take 1e-11.
    v.expect(std::fabs((hi - 3.96) - 2 * (lo - 3.96)) <= 1e-11,
             m_(12) + "the largest sample value less 3.96 (" + num(hi - 3.96) + ") is not twice the smallest (" + num(lo - 3.96) + ")");
    // The left side is what the constant alone gives on the output scale, so the smallest sample
    // value has to lie above the value the model falls back to far away.
    v.expect(std::exp(r.beta[0]) + 3.96 < lo, m_(12) + "exp(beta(1)) + 3.96 does not lie below every sample value");
}

// Model 10's weights sum to about 1.1e-13: exactly, and added in sample
// order as a plain loop adds them.
void weights_10_extra(const rec &r, violations &v)
{
    // Both ways of adding must land in the same range, since rounding along a plain loop can shift
    // so small a total visibly. The range runs from 1.05e-13 up to but not including 1.15e-13, the
    // numbers that round to 1.1e-13.
    const double exact = static_cast<double>(quad_sum(r.pcoef)), plain = index_order_sum(r.pcoef);
    v.expect(exact >= 1.05e-13 && exact < 1.15e-13, m_(10) + "the exact sum of the weights is " + num(exact) + ", not about 1.1e-13");
    v.expect(plain >= 1.05e-13 && plain < 1.15e-13, m_(10) + "the weights added in sample order sum to " + num(plain) + ", not about 1.1e-13");
}

// Stored constants that are decimals of at most 15 significant digits:
// model 12's scales, and every constant of model 15.
void digits_of(const std::string &what, const std::vector<double> &vals, int m, violations &v)
{
    // Each value is judged alone, so a long vector can give many messages; the number in brackets
    // counts from 1.
    for (std::size_t q = 0; q < vals.size(); ++q)
        v.expect(significant_digits(vals[q]) <= 15, m_(m) + what + "(" + std::to_string(q + 1) + ") " + num(vals[q]) +
                                                    " has more than 15 significant digits");
}

void digits_12(const rec &r, violations &v) { digits_of("theta", r.theta, 12, v); }

void digits_15(const rec &r, violations &v)
{
    digits_of("theta", r.theta, 15, v);
    digits_of("beta", r.beta, 15, v);
    digits_of("pcoef", r.pcoef, 15, v);
    // The offset is wrapped in a vector of one so that it passes through the same check; a message
    // would call it offset(1).
    digits_of("offset", {r.offset}, 15, v);
}

void weights_13_extra(const rec &r, violations &v)
{
    int over1 = 0, over3 = 0;
    // The counts are nested: the 6 weights beyond 3 are also among the 70 beyond 1.
    for (double w : r.pcoef) over1 += std::fabs(w) > 1, over3 += std::fabs(w) > 3;
    count(v, 13, "weights above 1 in magnitude", over1, 70);
    count(v, 13, "weights above 3 in magnitude", over3, 6);
    v.expect(std::fabs(index_order_sum(r.pcoef)) < 5e-15, m_(13) + "the weights in index order sum to " + num(index_order_sum(r.pcoef)));
    double worst = 0;
    int at = 0;
    for (int k = 0; k < 124; ++k) {
        // Each product is rounded to a double before quad_sum adds them, so only the summation is
        // the careful part. exact_input_sum, used for model 18, keeps the rounding errors of the
        // products as well.
        std::vector<double> t(544);
        for (int i = 0; i < 544; ++i) t[i] = r.pcoef[i] * r.sample(i, k);
        const double s = static_cast<double>(quad_sum(t));
        if (std::fabs(s) > worst) worst = std::fabs(s), at = k + 1;
    }
    count(v, 13, "input of the largest weighted sum", at, 116);
    std::vector<double> x = uniform_design(0.5);
    // Undoes the output step by taking off the offset and then the logarithm. That rounds again,
    // which is acceptable here because the stated value has ten decimals and the allowance is half
    // a unit of the last.
    double yj = std::log(naive_predict(r, x.data()) - r.offset);
    v.expect(std::fabs(yj - 2.8292705125) <= 5e-11, m_(13) + "the log-scale value at design 0.5 is " + num(yj));
}

void weights_15_extra(const rec &r, violations &v)
{
    double p = 0, n = 0;
    // Collects the two signs in separate totals; n stays negative or zero, hence the minus sign in
    // the comparison below.
    for (double w : r.pcoef) (w > 0 ? p : n) += w;
    v.expect(p < 331 && -n < 331, m_(15) + "the positive and negative weights add up to " + num(p) + " and " + num(n));
}

void weights_16_extra(const rec &r, violations &v)
{
    // Splits the samples after number 300. The stated figures support each other: 300 weights of
    // mean magnitude 0.23 and 244 of 0.81 add up to 69 + 197.64 = 266.64, within the 0.5 allowed
    // around 267.
    double mag = 0, early = 0, late = 0;
    int over1 = 0, over1_late = 0, over2 = 0, over2_late = 0;
    for (int i = 0; i < 544; ++i) {
        const double a = std::fabs(r.pcoef[i]);
        mag += a;
        (i < 300 ? early : late) += a;
        // A weight beyond 2 also counts as beyond 1. The stated counts leave 70 - 63 = 7 weights
        // beyond 1 and 21 - 18 = 3 beyond 2 among the first 300 samples.
        over1 += a > 1, over2 += a > 2;
        over1_late += a > 1 && i >= 300, over2_late += a > 2 && i >= 300;
    }
    v.expect(std::fabs(mag - 267) < 0.5, m_(16) + "the magnitudes of the weights add up to " + num(mag));
    v.expect(std::fabs(late / 244 - 0.81) < 0.005 && std::fabs(early / 300 - 0.23) < 0.005,
             m_(16) + "mean magnitudes " + num(early / 300) + " (samples 1 to 300) and " + num(late / 244) + " (301 to 544)");
    count(v, 16, "weights beyond 1", over1, 70);
    count(v, 16, "weights beyond 1 among samples 301 to 544", over1_late, 63);
    count(v, 16, "weights beyond 2", over2, 21);
    count(v, 16, "weights beyond 2 among samples 301 to 544", over2_late, 18);
    std::vector<int> order(544);
    for (int i = 0; i < 544; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(r.pcoef[a]) > std::fabs(r.pcoef[b]); });
    // order starts at rank 1, so order[3] is rank 4.
    count(v, 16, "magnitude rank 4, sample", order[3] + 1, 17);
    // Samples 37 and 17 set the lower and the upper limit and are themselves in the list, so the
    // comparisons have to allow equality. In pcoef they are entries 36 and 16.
    const int fine[] = {4, 9, 11, 13, 17, 21, 24, 37, 53, 207};
    for (int i : fine)
        v.expect(std::fabs(r.pcoef[i - 1]) >= std::fabs(r.pcoef[36]) && std::fabs(r.pcoef[i - 1]) <= std::fabs(r.pcoef[16]),
                 m_(16) + "the weight of fine sample " + std::to_string(i) + " lies outside those of 37 and 17");
    for (int k = 0; k < 124; ++k) {
        // Adds the magnitudes of the terms, not the terms: this is the size of what has to cancel
        // in the sum against the input, not the sum itself.
        double terms = 0;
        for (int i = 0; i < 544; ++i) terms += std::fabs(r.pcoef[i] * r.sample(i, k));
        v.expect(terms > 100 && terms < 1100, m_(16) + "the terms of the sum against input " + std::to_string(k + 1) + " add up to " + num(terms));
    }
}

void weights_17_extra(const rec &r, violations &v)
{
    double s = 0, mag = 0;
    for (double w : r.pcoef) s += w, mag += std::fabs(w);
    // The bound grows with the weights: if their magnitudes add up to 100, the sum may be at most
    // 1e-13. The sums against the inputs below are judged in the same way, each by its own terms.
    v.expect(std::fabs(s) <= 1e-15 * mag, m_(17) + "the weights sum to " + num(s) + " against magnitudes " + num(mag));
    for (int k = 0; k < 124; ++k) {
        double t = 0, m = 0;
        for (int i = 0; i < 544; ++i) t += r.pcoef[i] * r.sample(i, k), m += std::fabs(r.pcoef[i] * r.sample(i, k));
        v.expect(std::fabs(t) <= 1e-15 * m, m_(17) + "the weights against input " + std::to_string(k + 1) + " sum to " + num(t));
    }
}

// The exact sum of doubles rounded once to the nearest double (Shewchuk's
// partials with the correction for halfway cases).
double exactly_rounded_sum(const std::vector<double> &xs)
{
    // Holds the running total as doubles of rising magnitude whose exact sum is the exact sum so
    // far. For 1e16, 1, -1e16 the partials become {1e16}, then {1, 1e16}, then {1, 0}, and the
    // result is 1, where a plain loop gives 0.
    std::vector<double> partials;
    for (double x : xs) {
        std::size_t i = 0;
        for (double y : partials) {
            // The error formula on the next line is exact only when x is the larger of the two in
            // magnitude.
            if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
            // lo is exactly what rounding hi lost. An optimiser allowed to regroup floating-point
            // arithmetic would reduce it to zero and leave a plain sum.
            const double hi = x + y, lo = y - (hi - x);
            // Writing into the vector during the loop over it is sound because i never passes the
            // element being read, and y is a copy.
            if (lo != 0.0) partials[i++] = lo;
            x = hi;
        }
        // Drops the old partials that were merged away before the new largest one is appended.
        partials.resize(i);
        partials.push_back(x);
    }
    std::size_t n = partials.size();
    // An empty input leaves no partials and sums to zero.
    if (n == 0) return 0.0;
    double hi = partials[--n], lo = 0.0;
    // Adds from the largest partial downwards and stops at the first addition that is not exact:
    // from there on the smaller partials matter only if lo is exactly half a step.
    while (n > 0) {
        const double x = hi, y = partials[--n];
        hi = x + y;
        lo = y - (hi - x);
        if (lo != 0.0) break;
    }
    // If lo is half a step, the addition above rounded to even without knowing what lies below. A
    // further partial of the same sign puts the true sum past the halfway point. For 1 + 2^-53 and
    // a tiny positive rest, hi is 1 and has to become 1 + 2^-52.
    if (n > 0 && ((lo < 0 && partials[n - 1] < 0) || (lo > 0 && partials[n - 1] > 0))) {
        const double y = lo * 2, x = hi + y;
        // Holds only if doubling lo moved hi by exactly that amount, so only if lo was half a
        // step. With lo = 2^-54 beside 1, x stays 1 and hi is left as it is.
        if (y == x - hi) hi = x;
    }
    return hi;
}

// Sum over the samples of pcoef(i) s(i, k), the products and the sum taken
// exactly and rounded once (each product is split into its rounded value
// and the error of that rounding).
double exact_input_sum(const rec &r, int k)
{
    // Two entries per sample, the rounded product and its error; k counts from 0 here.
    std::vector<double> parts;
    parts.reserve(2 * 544);
    for (int i = 0; i < 544; ++i) {
        const double p = r.pcoef[i] * r.sample(i, k);
        parts.push_back(p);
        // fma rounds only once, so subtracting the rounded product leaves exactly the part lost in
        // rounding it, as long as nothing underflows.
        parts.push_back(std::fma(r.pcoef[i], r.sample(i, k), -p));
    }
    return exactly_rounded_sum(parts);
}

void weights_18_extra(const rec &r, violations &v)
{
    std::vector<double> pos, neg, mag;
    for (double w : r.pcoef) {
        (w > 0 ? pos : neg).push_back(w);
        mag.push_back(std::fabs(w));
        // Zero, subnormal numbers, infinities and NaN all fail this, so the sign split above needs
        // no case of its own for zero.
        v.expect(std::isnormal(w), m_(18) + "weight " + num(w) + " is not a normal number");
    }
    // Stricter than the distinctness check in weights_of: 0.5 and -0.5 are different weights but
    // share a magnitude.
    v.expect(std::set<double>(mag.begin(), mag.end()).size() == 544, m_(18) + "two weights share a magnitude");
    // Each total is summed and compared separately. Doubles near 53.7 lie about 7.1e-15 apart, so
    // the stated total of all weights, about -9.88e-15, cannot be had by adding the two rounded
    // totals of one sign.
    struct s { const char *what; const std::vector<double> &w; double want; } sums[] = {
        {"positive weights", pos, 53.70806709645108},
        {"negative weights", neg, -53.708067096451096},
        {"all weights", r.pcoef, -9.881527020250136e-15},
        {"magnitudes", mag, 107.41613419290218},
    };
    for (const s &q : sums) {
        // Adds in quadruple precision and converts once at the end, so that the comparison to the
        // bit is not disturbed by the rounding of each single addition.
        const double got = static_cast<double>(static_cast<__float128>(0) + [&] {
            __float128 t = 0;
            for (double w : q.w) t += static_cast<__float128>(w);
            return t;
        }());
        v.expect(same_bits(got, q.want), m_(18) + "the " + q.what + " sum to " + num(got) + ", stated " + num(q.want));
    }
    int big = 0;
    for (double w : r.pcoef) big += std::fabs(w) >= 1;
    count(v, 18, "weights of magnitude 1 or more", big, 8);
    // (Rounded products summed in any order give a whole number of units of
    // 2^-65, the last bit of the product of the smallest weight; the stated
    // largest sum is an odd number of units of 2^-92: it is the exact sum
    // of the exact products, rounded once.)
    double worst = 0;
    // The strict comparison below keeps the earliest input on a tie, and at is its number from 1.
    int at = 0;
    for (int k = 0; k < 124; ++k) {
        const double e = exact_input_sum(r, k);
        if (std::fabs(e) > worst) worst = std::fabs(e), at = k + 1;
    }
    v.expect(same_bits(worst, 1.1747572522859283e-13) && at == 67,
             m_(18) + "the largest input-weighted sum is " + num(worst) + " at input " + std::to_string(at));
    struct yjv { double d, yj; } ys[] = {{0, 2.5741060459342497}, {0.5, 3.1863132782633676}, {1, 3.6814986481796748}};
    for (const yjv &q : ys) {
        std::vector<double> x = uniform_design(q.d);
        // A copy with the log output switched off makes the prediction return the value before the
        // exponential. Taking the logarithm of the finished output, as model 13 does, would round
        // further and could miss the stated bits.
        rec lin = r;
        lin.uselog = 0;
        const double yj = naive_predict(lin, x.data());
        v.expect(same_bits(yj, q.yj), m_(18) + "the log-scale value at design " + num(q.d) + " is " + num(yj));
    }
    std::vector<double> x = r.row(0);
    const double y1 = naive_predict(r, x.data());
    // The stated value is about 1.65e-13 below 11.07 and is required to the bit; 11.07 itself
    // would fail.
    v.expect(same_bits(y1, 11.069999999999835), m_(18) + "sample 1 gives " + num(y1) + ", stated 11.069999999999835");
}

// Model 16 stores its fitted fields with at most 15 significant digits.
void digits_16(const rec &r, violations &v)
{
    // The entries refer to the record's own vectors and copy nothing, so the table must not
    // outlive r.
    struct field { const char *what; const std::vector<double> &x; } fields[] = {
        {"theta", r.theta}, {"beta", r.beta}, {"pcoef", r.pcoef}};
    for (const field &f : fields)
        for (std::size_t q = 0; q < f.x.size(); ++q)
            v.expect(significant_digits(f.x[q]) <= 15, m_(16) + f.what + "(" + std::to_string(q + 1) + ") = " + num(f.x[q]) +
                                                            " has more than 15 significant digits");
    // The offset is compared with its stated value to the bit; that value has 15 digits itself and
    // lies 1e-14 from -3.76.
    v.expect(same_bits(r.offset, -3.76000000000001), m_(16) + "the offset is " + num(r.offset));
}

// Model 18's 125 trend coefficients all differ.
void trend_distinct_18(const rec &r, violations &v)
{
    v.expect(std::set<double>(r.beta.begin(), r.beta.end()).size() == r.beta.size(),
             m_(18) + "two trend coefficients are equal");
}

// Every weight of each model is its own: none occurs in another model of
// set D.
void weights_own(const record_lookup &records, violations &v)
{
    // Remembers for each weight the first model it was seen in.
    std::map<double, int> seen;
    for (int m = 10; m <= 18; ++m)
        for (double w : records(m).pcoef) {
            // emplace leaves an existing entry alone, so it->second stays the first model. A
            // weight found in three models is reported twice, both times against the first.
            // Repeats within one model are passed over here; weights_of reports those.
            auto [it, fresh] = seen.emplace(w, m);
            if (!fresh && it->second != m)
                v.add("weight " + num(w) + " occurs in models " + std::to_string(it->second) + " and " + std::to_string(m));
        }
}

// Scales strictly between the ends belong to one model only.
void scales_own(const record_lookup &records, violations &v)
{
    std::map<double, int> seen;
    for (int m = 10; m <= 18; ++m) {
        const rec &r = records(m);
        for (int k = 1; k <= 124; ++k) {
            const double t = r.theta[k - 1];
            // Floors and the ceiling are set by the bounds and not by the fit, so models may share
            // them; without this line nearly every model would be reported. A fitted scale shared
            // by inputs of the same model is allowed as well.
            if (same_bits(t, floor_scale(k)) || same_bits(t, ceiling_scale_15)) continue;
            auto [it, fresh] = seen.emplace(t, m);
            if (!fresh && it->second != m)
                v.add("scale " + num(t) + " occurs in models " + std::to_string(it->second) + " and " + std::to_string(m));
        }
    }
}

// The model number is a template parameter so that each model gets a plain function with the two
// arguments the table below expects, without a lambda per entry.
template <int M>
void run_weights(const record_lookup &records, violations &v)
{
    weights_of(records(M), facts_of(M), v);
}

// Pending for models 16 and 18.  Every scale of theirs is stated, so the
// values chosen on the grid fix the free weights and slopes outright (model
// 16: 650 unknowns against 669 equations; model 18: 641), and the stated
// weights, slopes, trend values and values at the designs are then 23
// (model 16) and 35 (model 18) exact conditions on the choice alone.  The
// windows at the samples absorb about 1.5e-12 (model 16) and 4e-14 (model
// 18) of each, while one grid step moves a condition by about 5e-6 and
// 7e-5, and the log output makes a step's effect curve: its quadratic part
// is about 1e6 times what the windows absorb.  A lattice over the
// linearised steps meets the conditions to its tolerance in the linear
// model, but leaves 2e6 to 6e6 (model 16) and 1e9 (model 18) times the
// windows in exact arithmetic, and re-solving with each move's own slope
// does not converge.  Meeting these takes an exact search over curved
// integer steps (about 540 samples, up to two or three steps each), which
// models 10, 12, 14 and 15 avoid only because their free scales take up
// what the lattice leaves.  An exact choice of single steps down or up
// (each step's change of the conditions taken from the latent values
// themselves, so that nothing is linearised) does no better for model 16:
// over 200 or 380 samples the reduced row leaves 80 to 130 samples with no valid
// reading, about 90 of them beyond one step, and the choice read back
// leaves the conditions at 3.4e7 to 5.2e7 times what the rows absorb,
// against 6.6e7 for the nearest grid values (one reduction over 380
// samples: about 700 s).  The valid choices are not the short vectors of
// so large a lattice.  For model 18 single steps do not even carry enough
// choices: 35 conditions of about 35 bits each against about 860 bits in
// three choices at each of 544 samples.
template <int M>
void run_grid(const record_lookup &records, violations &v)
{
    grid_of(records(M), facts_of(M), v);
}

// Suits only models whose facts state a range; the table lists it for models 10, 15, 16 and 18.
template <int M>
void run_range(const record_lookup &records, violations &v)
{
    range_of(records(M), facts_of(M), v);
}

// Runs both comparisons under one name, so a failure of such an entry can come from a named sample
// or from a design; the message tells which.
template <int M>
void run_stated(const record_lookup &records, violations &v)
{
    stated_samples_of(records(M), facts_of(M), v);
    design_values_of(records(M), facts_of(M), v);
}

}  // namespace

// Ties each check to its name and its model. The functions in this table do not look at which
// model they were handed, apart from a few tolerances, so an entry that fetches the wrong record
// would compare it with another model's stated numbers.
std::vector<fact_check> checks_models_10_18()
{
    // Two entries carry a third value, true: the grid checks of models 16 and 18, which the
    // comment above run_grid describes as pending. A further run_grid entry needs facts with a
    // step other than zero, since grid_of divides by it.
    return {
        {"model 10 scales", [](const record_lookup &r, violations &v) { scales_10(r(10), v); }},
        {"model 11 scales", [](const record_lookup &r, violations &v) { scales_given(r(11), v, 0, 78); }},
        {"model 12 scales", [](const record_lookup &r, violations &v) { scales_12(r(12), v); }},
        {"model 13 scales", [](const record_lookup &r, violations &v) { scales_given(r(13), v, 27, 102); }},
        {"model 14 scales", [](const record_lookup &r, violations &v) { scales_14(r(14), v); }},
        {"model 15 scales", [](const record_lookup &r, violations &v) { scales_15(r(15), v); }},
        {"model 16 scales", [](const record_lookup &r, violations &v) { scales_given(r(16), v, 0, 97); }},
        {"model 17 scales", [](const record_lookup &r, violations &v) { scales_17(r(17), v); }},
        {"model 18 scales", [](const record_lookup &r, violations &v) { scales_given(r(18), v, 33, 97); }},
        {"models 10 to 18 scales between the ends are their own", scales_own},
        {"model 13 slopes", [](const record_lookup &r, violations &v) { slopes_13(r(13), v); }},
        {"model 14 slopes", [](const record_lookup &r, violations &v) { slopes_14(r(14), v); }},
        {"model 16 slopes", [](const record_lookup &r, violations &v) { slopes_16(r(16), v); }},
        {"model 17 slopes", [](const record_lookup &r, violations &v) { slopes_17(r(17), v); }},
        {"model 18 slopes", [](const record_lookup &r, violations &v) { slopes_18(r(18), v); }},
        {"model 10 weights", run_weights<10>}, {"model 11 weights", run_weights<11>},
        {"model 12 weights", run_weights<12>}, {"model 13 weights", run_weights<13>},
        {"model 14 weights", run_weights<14>}, {"model 15 weights", run_weights<15>},
        {"model 16 weights", run_weights<16>}, {"model 17 weights", run_weights<17>},
        {"model 18 weights", run_weights<18>},
        {"model 12 scales of at most 15 digits", [](const record_lookup &r, violations &v) { digits_12(r(12), v); }},
        {"model 15 constants of at most 15 digits", [](const record_lookup &r, violations &v) { digits_15(r(15), v); }},
        {"model 10 weights sum to about 1.1e-13", [](const record_lookup &r, violations &v) { weights_10_extra(r(10), v); }},
        {"model 12 weights against inputs and sample extremes", [](const record_lookup &r, violations &v) { weights_12_extra(r(12), v); }},
        {"model 13 weight magnitudes and sums", [](const record_lookup &r, violations &v) { weights_13_extra(r(13), v); }},
        {"model 15 weight totals", [](const record_lookup &r, violations &v) { weights_15_extra(r(15), v); }},
        {"model 16 weight magnitudes", [](const record_lookup &r, violations &v) { weights_16_extra(r(16), v); }},
        {"model 17 weights orthogonal to the trend", [](const record_lookup &r, violations &v) { weights_17_extra(r(17), v); }},
        {"model 16 fitted fields to 15 digits", [](const record_lookup &r, violations &v) { digits_16(r(16), v); }},
        {"model 18 trend coefficients distinct", [](const record_lookup &r, violations &v) { trend_distinct_18(r(18), v); }},
        {"model 18 weight sums and reference values", [](const record_lookup &r, violations &v) { weights_18_extra(r(18), v); }},
        {"models 10 to 18 weights are their own", weights_own},
        {"model 10 values on their grid", run_grid<10>},
        {"model 12 values on their grid", run_grid<12>},
        {"model 14 values on their grid", run_grid<14>},
        {"model 15 values on their grid", run_grid<15>},
        {"model 16 values on their grid", run_grid<16>, true},
        {"model 17 values on their grid", run_grid<17>},
        {"model 18 values on their grid", run_grid<18>, true},
        {"model 10 values in their range", run_range<10>},
        {"model 15 values in their range", run_range<15>},
        {"model 16 values in their range", run_range<16>},
        {"model 18 values in their range", run_range<18>},
        {"model 10 values at the designs", run_stated<10>},
        {"model 13 values at sample 1 and the designs", run_stated<13>},
        {"model 16 values at named samples and the designs", run_stated<16>},
        {"model 18 values at named samples and the designs", run_stated<18>},
        {"models 10 to 18 far field", [](const record_lookup &r, violations &v) {
             // One entry covers all nine models; each message still begins with the model's
             // number.
             for (int m = 10; m <= 18; ++m) far_field_of(r(m), v);
         }},
    };
}

}  // namespace datagen
