// Checks of the stated facts of models 7 to 9 (constant trend over sample
// set C): their scales, their weights and their outputs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "../record.h"
#include "check_text.h"

namespace datagen {

namespace {

using check_text::num17;
// Takes a long so that ints, iterator differences and container sizes cast to long can all go into
// the messages through one short name.
std::string str(long v) { return std::to_string(v); }

// Scales are compared with == throughout, so these digits must read back as exactly the stored
// double; dropping a digit would make inputs_at return an empty list.
constexpr double smallest_scale = 0.000462835441774405;
constexpr double design_top_scale = 0.462835441774405;

// Takes k 0-based, unlike the 1-based numbers in the messages.
double spread(const model_record &r, int k)
{
    // The start values lie outside any ordinary sample value, so the first sample replaces both.
    // With no samples the result would be -2e300, whose power 1.9 is NaN and fails the range test
    // in check_model_8.
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < r.n_s; ++i) lo = std::min(lo, r.sample(i, k)), hi = std::max(hi, r.sample(i, k));
    return hi - lo;
}

// The inputs (1-based) whose scale equals v.
std::vector<int> inputs_at(const model_record &r, double v)
{
    std::vector<int> out;
    // Walking upwards gives the list in ascending order, which lets callers compare it directly
    // with a stated list.
    for (int k = 0; k < r.n_x; ++k)
        if (r.theta[k] == v) out.push_back(k + 1);
    return out;
}

int distinct(const std::vector<double> &v) { return static_cast<int>(std::set<double>(v.begin(), v.end()).size()); }

// The facts check_weights tests for one model. Sample numbers are 1-based. A zero in
// least_magnitude_at, big or never switches that test off, whereas smallest_at and largest_at are
// compared unconditionally and so need a real position.
struct weight_facts {
    int model, positives;
    std::vector<std::pair<int, double>> stated;  // sample, weight
    int smallest_at, largest_at, least_magnitude_at;  // 0 where not stated
    double big;                                   // magnitude threshold of the big ones
    int big_count;
    std::vector<int> big_samples;                 // empty where not stated
    double never;                                 // no magnitude reaches this
    double sum_tol;
};

// Rows are filled by position, so reordering the fields above means reordering every row. Callers
// pick rows by index: 0 for model 7, 1 for model 8, 2 for model 9.
const weight_facts weights_of[3] = {
    {7, 400, {{1, 8.78935799121706}, {812, -673.708586889393}, {540, -5922.58668415922}, {319, 6102.78783297159}, {78, -0.423384519288327}},
     540, 319, 78, 1000.0, 78, {}, 10000.0, 1e-10},
    {8, 411, {{1, 0.692165049753929}, {812, 2.61210341204153}, {319, -99.1877341264077}, {338, 76.726469954054}},
     319, 338, 0, 0.0, 0, {}, 0.0, 1e-12},
    {9, 400, {{1, 0.121356632514423}, {812, -43.2382354474476}, {328, -103.846634563569}, {338, 178.548962454387}, {71, 0.0103103594966106}},
     328, 338, 71, 50.0, 8, {319, 328, 338, 368, 578, 667, 804, 809}, 0.0, 1e-13},
};

void check_weights(const model_record &r, const weight_facts &f, violations &v)
{
    const std::vector<double> &p = r.pcoef;
    // The size test must come first and leave on failure: the stated positions and the loops below
    // index up to 812, and the minimum and maximum are dereferenced or located in p.
    if (!v.expect(static_cast<int>(p.size()) == 812, "model " + str(f.model) + " does not hold 812 weights")) return;
    const std::string m = "model " + str(f.model) + ": ";
    for (auto [i, w] : f.stated)
        v.expect(p[i - 1] == w, m + "pcoef(" + str(i) + ") is " + num17(p[i - 1]) + ", not " + num17(w));
    int pos = 0, zero = 0;
    // A NaN weight adds to neither count, so it would show up as a missing positive or not at all.
    for (double w : p) pos += w > 0, zero += w == 0;
    v.expect(zero == 0, m + str(zero) + " weights are zero");
    v.expect(pos == f.positives, m + str(pos) + " weights are positive, not " + str(f.positives));
    // With all values distinct, the smallest and largest weights each have a single position, so
    // the position tests below do not depend on how ties are resolved.
    v.expect(distinct(p) == 812, m + "the weights are not all distinct");
    auto lo = std::min_element(p.begin(), p.end()), hi = std::max_element(p.begin(), p.end());
    auto least = std::min_element(p.begin(), p.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    v.expect(lo - p.begin() + 1 == f.smallest_at, m + "the smallest weight is pcoef(" + str(lo - p.begin() + 1) + ")");
    v.expect(hi - p.begin() + 1 == f.largest_at, m + "the largest weight is pcoef(" + str(hi - p.begin() + 1) + ")");
    if (f.least_magnitude_at)
        v.expect(least - p.begin() + 1 == f.least_magnitude_at,
                 m + "the weight of smallest magnitude is pcoef(" + str(least - p.begin() + 1) + ")");
    if (f.big > 0) {
        std::vector<int> bigs;
        // The threshold itself counts only when no samples are listed: a weight of exactly 1000
        // would count for model 7, one of exactly 50 would not for model 9. Indices are collected
        // in ascending order, as the comparison with big_samples needs.
        for (int i = 0; i < 812; ++i)
            if (std::fabs(p[i]) >= f.big && (f.big_samples.empty() || std::fabs(p[i]) > f.big)) bigs.push_back(i + 1);
        v.expect(static_cast<int>(bigs.size()) == f.big_count,
                 m + str(static_cast<long>(bigs.size())) + " weights of magnitude beyond " + num17(f.big) + ", not " +
                     str(f.big_count));
        if (!f.big_samples.empty()) v.expect(bigs == f.big_samples, m + "the weights beyond 50 in magnitude are not those stated");
    }
    if (f.never > 0)
        for (int i = 0; i < 812; ++i)
            v.expect(std::fabs(p[i]) < f.never, m + "pcoef(" + str(i + 1) + ") reaches " + num17(f.never) + " in magnitude");
    // The weights nearly cancel, so the sum is taken in extended precision to keep rounding out of
    // the residue. For model 7 the tolerance 1e-10 against magnitudes totalling over 3e5 is a
    // ratio of about 3e-16, close to the rounding of a double.
    __float128 s = 0;
    double in_order = 0.0, mass = 0.0;
    for (double w : p) s += w, in_order += w, mass += std::fabs(w);
    // The plain double sum gets at least 1e-12 because it carries its own rounding: model 9 must
    // meet 1e-13 in extended precision but only 1e-12 in order.
    v.expect(std::fabs(static_cast<double>(s)) <= f.sum_tol && std::fabs(in_order) <= std::max(f.sum_tol, 1e-12),
             m + "the weights sum to " + num17(static_cast<double>(s)) + " (in order " + num17(in_order) + ")");
    if (f.model == 7) v.expect(mass > 3e5, m + "the magnitudes of the weights add up to " + num17(mass));
}

// Checks that the trend is constant, then reads it back through naive_predict at a point where no
// sample contributes. far_input must be finite, since a zero slope times infinity is NaN.
void check_trend(const model_record &r, int model, double far_input, violations &v)
{
    const std::string m = "model " + str(model) + ": ";
    // beta[0] is the constant, so the slopes start at index 1. The sign bit is tested as well
    // because -0.0 == 0.0 holds.
    for (int k = 1; k <= r.n_x; ++k)
        v.expect(r.beta[k] == 0.0 && !std::signbit(r.beta[k]), m + "slope " + str(k) + " is not +0.0");
    // exp(-d) becomes zero in double once d passes about 745. At a difference of 1000, an input
    // with the smallest scale adds 0.000462835 * 1000^1.9, about 232, so the 15 such inputs of
    // model 8 alone give about 3480.
    std::vector<double> in(r.n_x, far_input);
    double y = naive_predict(r, in.data());
    // Written as the same exponential and offset the prediction applies, because the comparison is
    // exact.
    double want = r.uselog ? std::exp(r.beta[0]) + r.offset : r.beta[0];
    v.expect(y == want, m + "far from every sample the output is " + num17(y) + ", not " + num17(want));
}

void check_model_7(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(7);
    check_trend(r, 7, 1e6, v);
    // One input so far away that its distance overflows silences every
    // sample, whatever the others hold.
    for (int k : {0, 41, 60, 83}) {
        // Row 318 is sample 319, which carries the largest weight, so a sample left unsilenced
        // would be plain in the output. 1e300 to the power 1.9 overflows to infinity, while the
        // zero slope times 1e300 is still zero. Comparing with beta[0] directly presumes the model
        // has no log transform.
        std::vector<double> in = r.row(318);
        in[k] = 1e300;
        v.expect(naive_predict(r, in.data()) == r.beta[0], "model 7: with input " + str(k + 1) + " at 1e300 the output is not beta(1)");
    }
    // min_element returns the first minimum, index 1, which is input 2. As input 2 is also in the
    // list, the two conditions together prove that smallest_scale is the minimum.
    v.expect(std::min_element(r.theta.begin(), r.theta.end()) - r.theta.begin() == 1 &&
                 inputs_at(r, smallest_scale) ==
                     std::vector<int>{2, 4, 5, 7, 8, 13, 28, 32, 37, 38, 49, 52, 53, 54, 55, 56, 57},
             "model 7: the smallest scale is not at the 17 stated inputs");
    v.expect(distinct(r.theta) == 64, "model 7: the scales take " + str(distinct(r.theta)) + " distinct values, not 64");
    v.expect(r.theta[41] == 1000.0 * smallest_scale, "model 7: theta(42) is not 1000 times the smallest scale");
    // A count of three together with three named inputs above 1 leaves no room for a fourth.
    int above1 = 0;
    for (int k = 0; k < r.n_x; ++k) above1 += r.theta[k] > 1.0;
    v.expect(above1 == 3 && r.theta[60] > 1 && r.theta[72] > 1 && r.theta[74] > 1 &&
                 *std::max_element(r.theta.begin(), r.theta.end()) == r.theta[60],
             "model 7: the scales above 1 are not theta(61) (the largest), theta(73) and theta(75)");
    check_weights(r, weights_of[0], v);
}

void check_model_7_outputs(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(7);
    int off = 0;
    double worst = 0.0;
    for (int i = 0; i < r.n_s; ++i) {
        std::vector<double> in = r.row(i);
        double y = naive_predict(r, in.data());
        double e = std::fabs(y - std::round(y * 100.0) / 100.0);
        worst = std::max(worst, e);
        // The negated comparison also counts a NaN output, which e > 1e-10 would let through.
        // std::max keeps the old worst in that case, so the message can report failures with a
        // small worst value.
        off += !(e <= 1e-10);
    }
    v.expect(off == 0, "model 7: at " + str(off) + " samples the output is not within 1e-10 of a two-decimal number "
                           "(worst " + num17(worst) + ")");
}

void check_model_8(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(8);
    check_trend(r, 8, 1000.0, v);
    v.expect(inputs_at(r, smallest_scale) == std::vector<int>{1, 2, 3, 4, 7, 8, 14, 16, 27, 28, 34, 37, 40, 46, 52} &&
                 *std::min_element(r.theta.begin(), r.theta.end()) == smallest_scale,
             "model 8: the smallest scale is not at the 15 stated inputs");
    v.expect(distinct(r.theta) == 65, "model 8: the scales take " + str(distinct(r.theta)) + " distinct values, not 65");
    // Sorted as a copy, since the positions in r.theta are still needed to name the inputs.
    std::vector<double> sorted = r.theta;
    // Reverse iterators make the order descending.
    std::sort(sorted.rbegin(), sorted.rend());
    // The strict step down at sorted[6] shows that exactly two inputs share the design top, at
    // ranks five and six.
    v.expect(sorted[0] == r.theta[60] && sorted[1] == r.theta[65] && sorted[2] == r.theta[77] && sorted[3] == r.theta[72] &&
                 sorted[4] == design_top_scale && sorted[5] == design_top_scale && sorted[6] < design_top_scale &&
                 inputs_at(r, design_top_scale) == std::vector<int>{15, 35},
             "model 8: the largest scales are not theta(61), (66), (78), (73), then theta(15) and theta(35)");
    int lower = 0, upper = 0;
    for (int k = 0; k < r.n_x; ++k) {
        const double t = r.theta[k];
        if (k < 59)
            v.expect(t >= smallest_scale && t <= design_top_scale, "model 8: theta(" + str(k + 1) + ") is out of the design range");
        else
            v.expect(t >= 0.00197323638316731 && t <= 691.953474376662, "model 8: theta(" + str(k + 1) + ") is out of the reference range");
        // Multiplying by the spread to the power 1.9 removes the input's units. For a spread of
        // 1.5 the power is about 2.1606, so smallest_scale measures 0.001 and design_top_scale
        // measures 1.
        const double x = t * std::pow(spread(r, k), 1.9);
        // Stored scales and the power are both rounded, so an end is matched to a relative 2e-14
        // rather than exactly; a value slightly outside the interval still counts as that end.
        const bool at_lo = std::fabs(x - 1e-3) <= 1e-3 * 2e-14, at_hi = std::fabs(x - 1.0) <= 2e-14;
        v.expect(at_lo || at_hi || (x > 1e-3 && x < 1.0), "model 8: theta(" + str(k + 1) + ") times its spread^1.9 is " + num17(x));
        lower += at_lo, upper += at_hi;
    }
    // Only 15 inputs hold smallest_scale, so at least 20 of the 35 at the lower end reach it with
    // another scale and another spread.
    v.expect(lower == 35 && upper == 2, "model 8: " + str(lower) + " scales at the lower end and " + str(upper) +
                                            " at the upper, not 35 and 2");
    check_weights(r, weights_of[1], v);
}

void check_model_9(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(9);
    check_trend(r, 9, 1e6, v);
    v.expect(inputs_at(r, smallest_scale) == std::vector<int>{1, 4, 7, 9, 11, 13, 19, 23, 26, 27, 28, 31, 32, 36, 37,
                                                              52, 53, 55, 56, 57, 59},
             "model 9: the smallest scale is not at the 21 stated inputs");
    v.expect(inputs_at(r, design_top_scale) == std::vector<int>{29, 42, 46},
             "model 9: 1000 times the smallest scale is not at inputs 29, 42 and 46");
    // The count fits the lists here: the first 59 inputs give 2 shared values and 35 single ones,
    // and the last 25 give 20 after the repeats below, 57 in total.
    v.expect(distinct(r.theta) == 57, "model 9: the scales take " + str(distinct(r.theta)) + " distinct values, not 57");
    for (int k = 0; k < 59; ++k)
        v.expect(r.theta[k] >= smallest_scale && r.theta[k] <= design_top_scale,
                 "model 9: theta(" + str(k + 1) + ") is out of the design range");
    // Inputs 60 to 84, so ref[0] is theta(60). inputs_at still searches all inputs, so the minimum
    // must also be absent from the first 59.
    std::vector<double> ref(r.theta.begin() + 59, r.theta.end());
    v.expect(*std::min_element(ref.begin(), ref.end()) == 0.00197323638316731 && inputs_at(r, 0.00197323638316731) == std::vector<int>{70} &&
                 *std::max_element(r.theta.begin(), r.theta.end()) == r.theta[60],
             "model 9: the reference scales do not run from theta(70) to theta(61), the largest");
    std::vector<int> above1;
    // Starting at 59 is enough, because the loop above already holds the earlier scales to at most
    // design_top_scale, which is below 1.
    for (int k = 59; k < 84; ++k)
        if (r.theta[k] > 1) above1.push_back(k + 1);
    v.expect(above1 == std::vector<int>{61, 73, 81}, "model 9: the scales above 1 are not those of inputs 61, 73, 81");
    std::vector<std::vector<int>> repeats;
    // Going through a set visits each value once, so a group such as 63, 66, 76 is recorded a
    // single time.
    for (double x : std::set<double>(ref.begin(), ref.end())) {
        std::vector<int> at = inputs_at(r, x);
        if (at.size() > 1) repeats.push_back(at);
    }
    // Groups were gathered in order of scale; sorting puts them in order of their first input, as
    // the stated list is.
    std::sort(repeats.begin(), repeats.end());
    v.expect(repeats == std::vector<std::vector<int>>{{62, 75}, {63, 66, 76}, {67, 80}, {69, 72}},
             "model 9: the repeated reference scales are not those stated");
    check_weights(r, weights_of[2], v);
}

}  // namespace

// The check functions have internal linkage, so this list is the way other code reaches them; a
// new check must be added here to run.
std::vector<fact_check> checks_models_7_9()
{
    return {
        {"Model 7: trend, scales and weights", check_model_7},
        {"Model 7: outputs at the samples", check_model_7_outputs},
        {"Model 8: trend, scales and weights", check_model_8},
        {"Model 9: trend, scales and weights", check_model_9},
    };
}

}  // namespace datagen
