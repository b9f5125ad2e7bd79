// Checks of models 61 to 64's records as stored and of what they deliver:
// the stated scales, trend and record fields, and the stated outputs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../record.h"
#include "check_text.h"
#include "set_i_records.h"

namespace datagen {

namespace {

using check_text::at;
using check_text::num;
using check_text::same_bits;
using set_i_records::centre_of_box;
using set_i_records::distinct_scales;
using set_i_records::input_list;
using set_i_records::inputs_with_scale;
using set_i_records::n_inputs;
using set_i_records::sized;

// The scale that recurs in every model over these inputs: 0.001 spread over
// a width of 1.5 (1.5^1.9), and the same for the width 1.8 of input 44.
constexpr double low_scale = 0.000462835441774405;
// Scales are compared with ==, so both constants must keep the full 15 digits that the records
// store.
constexpr double low_scale_wide = 0.000327327309140129;

// k counts from zero, so 43 is input 44. The widths agree with the bounds used further down: 2.2 -
// 0.7 = 1.5 for the other inputs and 2.5 - 0.7 = 1.8 for this one.
double width(int k) { return k == 43 ? 1.8 : 1.5; }

// ---------------------------------------------------------------------------
// Record fields.

struct field_facts {
    // uselog is nonzero where the output passes through the exponential. far_values shows the
    // resulting order of steps: exp(trend), then plus offset.
    int model, uselog;
    // beta1 is the trend's constant term. It sits at r.beta[0] and is called beta(1) in messages,
    // so the slope of input k is r.beta[k], reported as beta(k + 1).
    double beta1, offset;
    bool constant_trend;
};

// The values are matched with ==, so a literal shortened by one digit fails. Model 62 is the one
// row without a constant trend; its slopes are checked one by one in slopes_62.
constexpr field_facts fields[] = {
    {61, 0, 45.5640688848129, 0.0, true},
    {62, 1, 6.03580750311842, -51.215191637234, false},
    {63, 1, 5.15912690006095, -97.42, true},
    {64, 0, 2.13272441942101, 0.0, true},
};

// Runs in three passes: the fields of the four models, then a comparison over models 56 to 68,
// then one over models 1 to 68. Zero slopes and model 62's evp go through same_bits because ==
// would also accept negative zero.
void record_fields(const record_lookup &records, violations &v)
{
    // A record that sized turns down is passed over with continue, so the other models still get
    // their checks and beta is not indexed for that one.
    for (const field_facts &f : fields) {
        const model_record &r = records(f.model);
        const std::string mm = "model " + at(f.model) + ": ";
        if (!sized(r, v)) continue;
        v.expect(r.nused == 218, mm + "nused is " + at(r.nused) + ", stated 218");
        v.expect(r.uselog == f.uselog, mm + "uselog is " + at(r.uselog) + ", stated " + at(f.uselog));
        v.expect(r.p == 1.9, mm + "p is " + num(r.p) + ", stated 1.9");
        v.expect(r.evp == 0.0, mm + "evp is " + num(r.evp) + ", stated 0");
        v.expect(r.offset == f.offset, mm + "offset is " + num(r.offset) + ", stated " + num(f.offset));
        v.expect(r.beta[0] == f.beta1, mm + "beta(1) is " + num(r.beta[0]) + ", stated " + num(f.beta1));
        if (f.constant_trend)
            for (int k = 1; k <= n_inputs; ++k)
                v.expect(same_bits(r.beta[k], 0.0), mm + "slope beta(" + at(k + 1) + ") is " + num(r.beta[k]) +
                                                       ", stated positive zero");
    }
    // Model 62's weight factor is positive zero, so 1 - evp is exactly 1.
    v.expect(same_bits(records(62).evp, 0.0), "model 62: evp is " + num(records(62).evp) + ", stated positive zero");

    // Of the thirteen models over these inputs only model 62 has both a
    // linear trend and log-scale output.
    for (int m = 56; m <= 68; ++m) {
        // These records do not go through sized, so the test leans on beta's own length. An empty
        // beta or one holding just the constant counts as not linear, and so does one with even a
        // single zero slope, as the flag is and-ed over all slopes.
        const model_record &r = records(m);
        bool linear = r.beta.size() > 1;
        for (std::size_t k = 1; k < r.beta.size(); ++k) linear = linear && r.beta[k] != 0.0;
        // Comparing this flag with m == 62 checks both directions at once: model 62 must have the
        // pair, and each of the other twelve must lack it.
        const bool both = linear && r.uselog != 0;
        v.expect(both == (m == 62), "model " + at(m) + (both ? ": has" : ": lacks") +
                                        " a linear trend with log-scale output, stated of model 62 alone");
    }

    // Model 61's scales and trend constant are its own.
    const model_record &own = records(61);
    // Model 61 is skipped because it would match itself. The scales are compared as whole vectors,
    // so one differing entry is enough to pass, and the test for an empty beta must stay ahead of
    // the read of beta[0].
    for (int m = 1; m <= 68; ++m) {
        if (m == 61) continue;
        const model_record &r = records(m);
        v.expect(r.theta != own.theta, "model " + at(m) + " holds the scales of model 61");
        v.expect(r.beta.empty() || r.beta[0] != own.beta[0], "model " + at(m) + " holds model 61's beta(1) " + num(own.beta[0]));
    }
}

// ---------------------------------------------------------------------------
// Model 61's scales.

constexpr double theta_61[n_inputs] = {
    0.109723241245288,    0.22643460068811,     0.0314685543827848,   0.000462835441774405, 0.000462835441774405,
    0.000462835441774405, 0.262592791287962,    1.14331248626781,     0.000462835441774405, 0.000462835441774405,
    0.0841108267243188,   0.462835441774405,    0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
    0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 0.0471375147573365,
    0.119697197429545,    0.000462835441774405, 0.000462835441774405, 0.085617464204777,    0.0161640646063677,
    0.826537506625675,    0.797840041378642,    0.000462835441774405, 0.000462835441774405, 0.00947667290807732,
    1.9751352145781,      0.0685639720424957,   0.000462835441774405, 0.000462835441774405, 2.02267141150414,
    0.000462835441774405, 0.000462835441774405, 0.00417989937739941,  0.381240624851542,    0.857299013280392,
    0.306880180760884,    0.00152924283428583,  0.000462835441774405, 0.154029344633783,
};

// Checks the table entry by entry first, then facts derived from the same record: the distinct
// count, the smallest scale and where it stands, and the two largest. A change to one entry of
// theta_61 can therefore require changes to the stated facts below as well.
void scales_61(const record_lookup &records, violations &v)
{
    const model_record &r = records(61);
    if (!sized(r, v)) return;
    set_i_records::expect_scales(r, theta_61, v);
    // The smallest scale stands at 21 inputs and the remaining 23 scales are all different, which
    // gives 1 + 23 = 24.
    v.expect(distinct_scales(r) == 24, "model 61: " + at(distinct_scales(r)) + " distinct scales, stated 24");
    const double least = *std::min_element(r.theta.begin(), r.theta.end());
    v.expect(least == low_scale && least > 0, "model 61: the smallest scale is " + num(least) + ", stated " + num(low_scale));
    // Input numbers count from one and must stay in ascending order, since the two vectors are
    // compared element by element. Input 4 is theta_61[3].
    const std::vector<int> low = {4, 5, 6, 9, 10, 13, 14, 15, 16, 17, 18, 19, 22, 23, 28, 29, 33, 34, 36, 37, 43};
    v.expect(inputs_with_scale(r, low_scale) == low,
             "model 61: the smallest scale stands at inputs " + input_list(inputs_with_scale(r, low_scale)) + ", stated " + input_list(low));
    // A thousand times the smallest scale, as a double product, is theta(12).
    const double thousand = 1000.0 * r.theta[3];
    // An exact comparison of doubles: the product has to land on the very value that the 15-digit
    // literal reads as, not merely near it.
    v.expect(thousand == r.theta[11] && r.theta[11] == 0.462835441774405,
             "model 61: 1000 times the smallest scale is " + num(thousand) + ", theta(12) " + num(r.theta[11]) +
                 ", stated equal at 0.462835441774405");
    // The largest two scales.
    std::vector<int> by_size(n_inputs);
    // by_size holds zero-based positions, so the expected 34 and 30 are theta(35) and theta(31).
    for (int k = 0; k < n_inputs; ++k) by_size[k] = k;
    // Sorts from large to small. Equal scales would keep their input order, and the strict
    // comparison in the check below also rules out a tie for first place.
    std::stable_sort(by_size.begin(), by_size.end(), [&](int a, int b) { return r.theta[a] > r.theta[b]; });
    v.expect(by_size[0] == 34 && by_size[1] == 30 && r.theta[34] > r.theta[30],
             "model 61: the largest scales are theta(" + at(by_size[0] + 1) + ") and theta(" + at(by_size[1] + 1) +
                 "), stated theta(35) = 2.02267141150414 and then theta(31) = 1.9751352145781");
    // The smallest scale recurs 16 to 27 times in each other model over
    // these inputs.
    for (int m = 56; m <= 68; ++m) {
        // Model 61 has its own exact count above. For the others the tables here give 27 for model
        // 62, 18 for model 63 and 17 for model 64. Input 44's narrower value low_scale_wide is a
        // different double and does not count.
        if (m == 61) continue;
        const int n = static_cast<int>(inputs_with_scale(records(m), low_scale).size());
        v.expect(n >= 16 && n <= 27, "model " + at(m) + ": " + num(low_scale) + " stands at " + at(n) +
                                         " inputs, stated 16 to 27");
    }
}

// ---------------------------------------------------------------------------
// Model 62: scales and slopes, input by input.

struct input_62 {
    // Both numbers belong to one input: theta is matched with r.theta[k], slope with r.beta[k +
    // 1], the shift being due to the constant at r.beta[0].
    double theta, slope;
};

constexpr input_62 inputs_62[n_inputs] = {
    {0.000462835441774405, -0.0161493669187392},  {0.000462835441774405, 0.032682786517895},
    {0.000462835441774405, -0.000869675570742015}, {0.000462835441774405, -0.00257690094710652},
    {0.000462835441774405, 0.0079286601468604},   {4.62835441774405, 0.0516864585687999},
    {0.000462835441774405, -0.139372266182204},   {3.43992168400071, 0.0540402261727358},
    {0.000462835441774405, -0.105352797885199},   {0.462835441774405, 0.0476544323100979},
    {0.462835441774405, -0.0573567151261208},     {0.462835441774405, -0.122726068131199},
    {0.000462835441774405, 0.00491790883595148},  {0.000462835441774405, -0.0071909885052214},
    {0.000462835441774405, -0.0207949404705899},  {0.000462835441774405, 0.00571683199015421},
    {0.000462835441774405, -0.0221705850505045},  {1.87889460014037, 0.0288781776911191},
    {0.000462835441774405, -0.0972843602832626},  {0.000462835441774405, -0.011993316191637},
    {0.000462835441774405, 0.0135232976883035},   {4.62835441774405, 0.0116393361263262},
    {0.000462835441774405, -0.0121355609251185},  {0.462835441774405, -0.0208297977018892},
    {0.000462835441774405, -0.0398287505729532},  {1.27456950569392, -0.0367763074937898},
    {0.218103513703526, 0.0517160689070439},      {0.270350443618298, -0.0132194522628889},
    {0.000462835441774405, 0.00936393933795548},  {0.000462835441774405, -0.0444462126634918},
    {0.462835441774405, -0.221812911182354},      {0.000462835441774405, 0.0145007410754067},
    {0.000462835441774405, 0.01587402501902},     {0.000462835441774405, 0.0261773223882853},
    {1.36296392180903, -0.148504591813147},       {0.000462835441774405, -0.0214089025847315},
    {0.000462835441774405, -0.0264656466391316},  {0.462835441774405, -0.0193701908135969},
    {0.000462835441774405, -0.00737476538906003}, {0.000462835441774405, 0.00423427781480468},
    {0.462835441774405, -0.0315149915081843},     {0.000462835441774405, -0.0123418434362248},
    {0.118430697125915, -0.0278690415124328},     {0.000327327309140129, -0.0114150398182696},
};

// Looks at the scales twice: first as bare values and how often each occurs, then multiplied by
// width^1.9. The second view puts input 44 with the other 0.001 scales, so the counts of the two
// views differ by design.
void scales_62(const record_lookup &records, violations &v)
{
    const model_record &r = records(62);
    if (!sized(r, v)) return;
    double theta[n_inputs];
    // expect_scales takes a plain array of scales, so the theta column is copied out of the paired
    // table.
    for (int k = 0; k < n_inputs; ++k) theta[k] = inputs_62[k].theta;
    set_i_records::expect_scales(r, theta, v);

    // The recurring values and how often they stand; the other eight
    // differ from them and from one another.
    std::map<double, int> count;
    // The keys are exact doubles, so two scales share an entry only if they are equal to the last
    // bit.
    for (double t : r.theta) ++count[t];
    const struct { double t; int n; } recurring[] = {{0.000462835441774405, 27}, {0.462835441774405, 7}, {4.62835441774405, 2}};
    int others = 0;
    // Values outside the recurring list must occur once each. Together the counts cover all
    // inputs: 27 + 7 + 2 + 8 = 44.
    for (const auto &[t, n] : count) {
        bool named = false;
        for (const auto &c : recurring) named = named || t == c.t;
        if (!named) {
            ++others;
            v.expect(n == 1, "model 62: the scale " + num(t) + " stands at " + at(n) + " inputs, stated once");
        }
    }
    // Indexing the map yields 0 for a value that is absent, so a missing recurring scale is
    // reported as standing at 0 inputs.
    for (const auto &c : recurring)
        v.expect(count[c.t] == c.n, "model 62: " + num(c.t) + " stands at " + at(count[c.t]) + " inputs, stated " + at(c.n));
    // The eight are the seven scales not fixed by the width, listed in stated_free, plus input
    // 44's 0.000327327309140129.
    v.expect(others == 8, "model 62: " + at(others) + " scales besides the recurring ones, stated 8");

    // Against its input's width: theta(k) width^1.9 lies within [0.001, 10]
    // to 15 digits; at 37 inputs the scale is c / width^1.9 to 15 digits
    // (c = 0.001 at 28, 1 at 7, 10 at 2); the other seven products lie
    // between 0.25 and 7.5.
    std::map<double, int> by_c;
    std::vector<int> free_inputs;
    for (int k = 0; k < n_inputs; ++k) {
        // To 15 digits: within one unit of the fifteenth digit of the ends
        // (input 44's product is 0.00099999999999999928).
        const double q = r.theta[k] * std::pow(width(k), 1.9);
        // The slack of 1e-14 is relative and applies at both ends. Without it input 44 would fail,
        // its product falling just short of 0.001.
        v.expect(q >= 0.001 * (1 - 1e-14) && q <= 10.0 * (1 + 1e-14), "model 62: theta(" + at(k + 1) + ") width^1.9 is " + num(q) + ", outside [0.001, 10]");
        bool fixed = false;
        // The quotient is rounded to 15 digits before the comparison because the stored scales
        // carry 15 digits; the unrounded quotient need not be equal. For example 10 / 1.5^1.9
        // rounds to 4.62835441774405, the scale of inputs 6 and 22.
        for (double c : {0.001, 1.0, 10.0})
            if (r.theta[k] == round15(c / std::pow(width(k), 1.9))) ++by_c[c], fixed = true;
        // The narrower bounds are close to the actual extremes: input 43 gives 0.118430697125915 *
        // 1.5^1.9, about 0.256, and input 8 gives 3.43992168400071 * 1.5^1.9, about 7.43.
        if (!fixed) {
            free_inputs.push_back(k + 1);
            v.expect(q > 0.25 && q < 7.5, "model 62: theta(" + at(k + 1) + ") width^1.9 is " + num(q) + ", stated between 0.25 and 7.5");
        }
    }
    // 28 is the 27 inputs at low_scale plus input 44. With 7 and 2 this makes 37, leaving the 7
    // free inputs out of 44.
    v.expect(by_c[0.001] == 28 && by_c[1.0] == 7 && by_c[10.0] == 2,
             "model 62: scales at 0.001, 1 and 10 over width^1.9 stand at " + at(by_c[0.001]) + ", " + at(by_c[1.0]) + " and " +
                 at(by_c[10.0]) + " inputs, stated 28, 7 and 2");
    const std::vector<int> stated_free = {8, 18, 26, 27, 28, 35, 43};
    v.expect(free_inputs == stated_free,
             "model 62: the scales not fixed by the width stand at inputs " + input_list(free_inputs) + ", stated " + input_list(stated_free));
}

// Matches each slope with its table entry and, in the same pass, gathers the sign counts and the
// three extremes that are checked after the loop.
void slopes_62(const record_lookup &records, violations &v)
{
    const model_record &r = records(62);
    if (!sized(r, v)) return;
    // hi, lo and least are zero-based input positions that start at input 1, so each comparison
    // reads the slope at position + 1.
    int pos = 0, neg = 0, hi = 0, lo = 0, least = 0;
    for (int k = 0; k < n_inputs; ++k) {
        const double b = r.beta[k + 1];
        v.expect(b == inputs_62[k].slope, "model 62: slope beta(" + at(k + 2) + ") is " + num(b) + ", stated " + num(inputs_62[k].slope));
        // A zero slope would be counted on neither side. As 16 + 28 = 44, the check on these
        // counts also establishes that no slope is zero, which the infinite-input cases of
        // trend_62 rely on.
        pos += b > 0, neg += b < 0;
        // The comparisons are strict, so among equal slopes the lowest input number would be kept.
        if (b > r.beta[hi + 1]) hi = k;
        if (b < r.beta[lo + 1]) lo = k;
        if (std::fabs(b) < std::fabs(r.beta[least + 1])) least = k;
    }
    v.expect(pos == 16 && neg == 28, "model 62: " + at(pos) + " positive and " + at(neg) + " negative slopes, stated 16 and 28");
    // Position 7 is input 8, whose slope is r.beta[8]; the same shift applies to the two checks
    // that follow.
    v.expect(hi == 7 && r.beta[8] == 0.0540402261727358,
             "model 62: the largest slope is that of input " + at(hi + 1) + ", " + num(r.beta[hi + 1]) + "; stated input 8, 0.0540402261727358");
    v.expect(lo == 30 && r.beta[31] == -0.221812911182354,
             "model 62: the most negative slope is that of input " + at(lo + 1) + ", " + num(r.beta[lo + 1]) +
                 "; stated input 31, -0.221812911182354");
    v.expect(least == 2 && r.beta[3] == -0.000869675570742015,
             "model 62: the slope smallest in magnitude is that of input " + at(least + 1) + ", " + num(r.beta[least + 1]) +
                 "; stated input 3, -0.000869675570742015");
}

// Model 62's trend: its order of summation matters at the lower corner, it
// lies below log(-offset) at the corner that lowers it, and infinite inputs
// drive it to an infinity whose sign follows the slope's.
void trend_62(const record_lookup &records, violations &v)
{
    const model_record &r = records(62);
    if (!sized(r, v)) return;
    const double inf = std::numeric_limits<double>::infinity();

    // Every input at 0.7: the input-order sum of the 45 terms (each product
    // rounded) differs in its last bits from their correctly rounded sum.
    // With the stated slopes it lies two units in the last place below it,
    // so the lowest bit itself agrees; what matters is that another order
    // of summation gives another value.
    {
        const std::vector<double> in(n_inputs, 0.7);
        std::vector<double> terms = {r.beta[0]};
        // Each product is rounded to a double before it enters the list, as in the trend itself,
        // so the two sums can differ through the additions alone.
        for (int k = 0; k < n_inputs; ++k) terms.push_back(r.beta[k + 1] * in[k]);
        const double ordered = trend_of(r, in.data()), rounded = quad_sum_rounded(terms);
        // Expresses the difference in units in the last place: the divisor is the step from
        // ordered to the next double above it.
        const double gap = std::fabs(rounded - ordered) / (std::nextafter(ordered, inf) - ordered);
        // Both halves are needed: the first demands that the sums differ, the second that they
        // differ by no more than two units.
        v.expect(ordered != rounded && gap <= 2.0,
                 "model 62: with every input at 0.7 the trend in input order is " + check_text::num17(ordered) +
                     " and the correctly rounded sum " + check_text::num17(rounded) +
                     ", stated to differ in the last bits only");
    }

    // The corner where every input lowers the trend: 0.7 where the slope is
    // positive, the upper bound where it is negative.
    {
        std::vector<double> in(n_inputs);
        // Each term depends on one input alone, so choosing the lower end for a positive slope and
        // the upper end for a negative one gives the smallest trend in the box. Input 31, for
        // instance, adds -0.2218 * 2.2, about -0.488.
        for (int k = 0; k < n_inputs; ++k) in[k] = r.beta[k + 1] > 0 ? 0.7 : (k == 43 ? 2.5 : 2.2);
        // The limit is about 3.936. A trend below it makes exp(trend) smaller than
        // 51.215191637234, so adding the negative offset gives a value below zero.
        const double t = trend_of(r, in.data()), limit = std::log(51.215191637234);
        v.expect(t < limit, "model 62: the trend at the trend-lowering corner is " + num(t) + ", stated below log(51.215191637234) = " +
                                num(limit));
    }

    // One infinite input, the others at the centre of their ranges: plus
    // infinity where the infinity has its slope's sign, else exactly the
    // offset.
    const std::vector<double> mid = centre_of_box();
    for (int k = 0; k < n_inputs; ++k)
        for (double sign : {1.0, -1.0}) {
            // A fresh copy of the centre for every case, so that an infinity set for one input
            // does not carry over to the next.
            std::vector<double> in = mid;
            in[k] = sign * inf;
            const double y = naive_predict(r, in.data());
            // True when slope times input is plus infinity. Otherwise the trend is minus infinity,
            // its exponential is 0 and the offset remains. Input 8 has a positive slope, so
            // +infinity gives infinity and -infinity gives -51.215191637234; for input 31 it is
            // the other way round.
            const bool along = (r.beta[k + 1] > 0) == (sign > 0);
            const double want = along ? inf : -51.215191637234;
            v.expect(y == want, "model 62: " + std::string(sign > 0 ? "+" : "-") + "infinity in input " + at(k + 1) + " gives " +
                                    num(y) + ", stated " + num(want));
        }
    // Two infinite inputs whose products with their slopes have opposite
    // signs: NaN.  Input 8's slope is positive, those of inputs 3 and 31
    // negative, input 6's positive.
    const struct { int a; double sa; int b; double sb; } pairs[] = {{8, 1, 31, 1}, {8, -1, 31, -1}, {3, 1, 6, 1}, {6, -1, 44, -1}};
    // In each pair one product is plus infinity and the other minus infinity, and their sum is
    // NaN. The first pair gives +infinity from input 8 and -infinity from input 31; the second
    // swaps the two.
    for (const auto &p : pairs) {
        std::vector<double> in = mid;
        // The pairs name inputs counting from one, hence the subtraction.
        in[p.a - 1] = p.sa * inf, in[p.b - 1] = p.sb * inf;
        const double y = naive_predict(r, in.data());
        v.expect(std::isnan(y), "model 62: infinities in inputs " + at(p.a) + " and " + at(p.b) +
                                    " with opposite trend products give " + num(y) + ", stated NaN");
    }
}

// ---------------------------------------------------------------------------
// Model 63's scales.

constexpr double theta_63[n_inputs] = {
    0.000462835441774405, 0.0716845097565004,   0.0801223747355442,   0.000462835441774405, 0.000462835441774405,
    0.000462835441774405, 0.414867586345231,    1.11311840766856,     0.0566822455417763,   0.0552189359867388,
    0.398486981356321,    0.462835441774405,    0.000462835441774405, 0.00208178878608344,  0.000462835441774405,
    0.000462835441774405, 0.0371593404233638,   0.34950762013161,     0.000462835441774405, 0.000462835441774405,
    0.0865575857408054,   0.0404388439947729,   0.000462835441774405, 0.108823870504564,    0.0325027512095411,
    0.462835441774405,    0.321199466532426,    0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
    2.22605865913176,     0.000462835441774405, 0.0025065582341996,   0.000462835441774405, 0.276516231480255,
    0.00824986395055767,  0.00824720731090052,  0.000462835441774405, 0.0672740910796447,   0.433188061776877,
    0.000462835441774405, 0.0284730692409509,   0.000462835441774405, 0.111536303391537,
};

// Sorts the 44 scales into three groups: 18 at the smallest value, 2 at 0.462835441774405 and 24
// that occur once.
void scales_63(const record_lookup &records, violations &v)
{
    const model_record &r = records(63);
    if (!sized(r, v)) return;
    set_i_records::expect_scales(r, theta_63, v);
    // Input 44 is absent: its scale here is 0.111536303391537, so low_scale_wide does not occur
    // and low_scale is the minimum.
    const std::vector<int> low = {1, 4, 5, 6, 13, 15, 16, 19, 20, 23, 28, 29, 30, 32, 34, 38, 41, 43};
    v.expect(inputs_with_scale(r, low_scale) == low,
             "model 63: the smallest scale stands at inputs " + input_list(inputs_with_scale(r, low_scale)) + ", stated " + input_list(low));
    v.expect(*std::min_element(r.theta.begin(), r.theta.end()) == low_scale, "model 63: a scale lies below " + num(low_scale));
    v.expect(inputs_with_scale(r, 0.462835441774405) == std::vector<int>{12, 26},
             "model 63: 0.462835441774405 stands at inputs " + input_list(inputs_with_scale(r, 0.462835441774405)) + ", stated 12, 26");
    for (int k = 0; k < n_inputs; ++k) {
        const int n = static_cast<int>(inputs_with_scale(r, r.theta[k]).size());
        // The two recurring values are left out because their positions are checked above; any
        // other scale must find just itself.
        if (r.theta[k] != low_scale && r.theta[k] != 0.462835441774405)
            v.expect(n == 1, "model 63: theta(" + at(k + 1) + ") = " + num(r.theta[k]) + " stands at " + at(n) + " inputs, stated once");
    }
    // The 24 single scales and the 2 recurring values make 26.
    v.expect(distinct_scales(r) == 26, "model 63: " + at(distinct_scales(r)) + " distinct scales, stated 26");
    // Taking the distance from the start gives a zero-based position, so 30 stands for theta(31).
    const int top = static_cast<int>(std::max_element(r.theta.begin(), r.theta.end()) - r.theta.begin());
    v.expect(top == 30, "model 63: the largest scale is theta(" + at(top + 1) + "), stated theta(31) = 2.22605865913176");
}

// ---------------------------------------------------------------------------
// Model 64's scales.

constexpr double theta_64[n_inputs] = {
    0.000462835441774405, 0.0140342751967557,   0.12190245594779,     0.462835441774405,    0.000462835441774405,
    0.0794577151536121,   0.0821341508336809,   0.0256518187859671,   0.000955266416316803, 0.000462835441774405,
    0.0603579305059947,   3.09791847465355,     0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
    0.000462835441774405, 0.121143635596285,    0.200194359861837,    0.0408242762818929,   0.0565144494143458,
    0.206192111542251,    0.000462835441774405, 0.000875832555330176, 0.000462835441774405, 0.000462835441774405,
    0.297138247235847,    0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 0.00206800862196251,
    0.462835441774405,    0.00649433627249295,  0.0225537691363028,   0.000462835441774405, 0.0204762257131075,
    0.0147024357324207,   0.0911648233364797,   0.000462835441774405, 0.00339665041650112,  0.0362929499557232,
    0.000462835441774405, 0.000462835441774405, 0.0122348914982939,   0.000327327309140129,
};

// Works mainly with theta(k) width^1.9 instead of the bare scale, so that input 44 can be compared
// with the others despite its greater width.
void scales_64(const record_lookup &records, violations &v)
{
    const model_record &r = records(64);
    if (!sized(r, v)) return;
    set_i_records::expect_scales(r, theta_64, v);
    // Measured against its input's width: 0.001 to within rounding at 18
    // inputs, 1 at inputs 4 and 31, the largest at input 12.
    std::vector<int> at_thousandth, at_one;
    int top = 0;
    std::vector<double> q(n_inputs);
    for (int k = 0; k < n_inputs; ++k) {
        v.expect(r.theta[k] > 0, "model 64: theta(" + at(k + 1) + ") is " + num(r.theta[k]) + ", stated positive");
        q[k] = r.theta[k] * std::pow(width(k), 1.9);
        // A tolerance is used because the scales are rounded to 15 digits and pow and the product
        // round again, so q need not equal 0.001 exactly. Dividing by 0.001 first makes the
        // tolerance relative.
        if (std::fabs(q[k] / 0.001 - 1) < 1e-14) at_thousandth.push_back(k + 1);
        if (std::fabs(q[k] - 1) < 1e-14) at_one.push_back(k + 1);
        // q[top] is always filled by now: top starts at 0 and moves only to a position already
        // computed.
        if (q[k] > q[top]) top = k;
    }
    const std::vector<int> thousandth = {1, 5, 10, 13, 14, 15, 16, 22, 24, 25, 27, 28, 29, 34, 38, 41, 42, 44};
    v.expect(at_thousandth == thousandth, "model 64: theta(k) width^1.9 is 0.001 at inputs " + input_list(at_thousandth) + ", stated " +
                                              input_list(thousandth));
    // 17 inputs of width 1.5 hold low_scale and input 44 holds low_scale_wide, which together make
    // the 18 of the list above.
    v.expect(r.theta[43] == low_scale_wide && inputs_with_scale(r, low_scale).size() == 17,
             "model 64: the widths' 0.001 scales are not " + num(low_scale) + " (width 1.5) and " + num(low_scale_wide) + " (input 44)");
    v.expect(at_one == std::vector<int>{4, 31}, "model 64: theta(k) width^1.9 is 1 at inputs " + input_list(at_one) + ", stated 4, 31");
    // Position 11 is input 12, where 3.09791847465355 * 1.5^1.9 is about 6.69.
    v.expect(top == 11, "model 64: theta(k) width^1.9 is largest at input " + at(top + 1) + " (" + num(q[top]) + "), stated input 12");
}

// ---------------------------------------------------------------------------
// Values far from every sample, as stated.

void far_values(const record_lookup &records, violations &v)
{
    // Model 61 with every input at 1000, model 63 at 100, model 64 with
    // input 12 at 25 and the others at the centre: the trend constant alone
    // (through the exponential and offset for model 63).
    struct far_case {
        int model;
        // every is the value given to the inputs in general, input_12 the one that then replaces
        // it at input 12, and want the exact result expected.
        double every, input_12, want;
    };
    // Model 63's value is built with the same two steps as its output, exponential and then
    // offset, so it can be compared exactly; it is about 174.01 - 97.42 = 76.59. Models 61 and 64
    // have uselog 0 and offset 0, so their constant is the result as it stands.
    const far_case cases[] = {
        {61, 1000.0, 1000.0, 45.5640688848129},
        {63, 100.0, 100.0, std::exp(5.15912690006095) + -97.42},
        {64, 1.45, 25.0, 2.13272441942101},
    };
    for (const far_case &c : cases) {
        const model_record &r = records(c.model);
        if (!sized(r, v)) continue;
        std::vector<double> in(n_inputs, c.every);
        // The value 1.45 marks the case at the centre of the ranges, (0.7 + 2.2) / 2. Input 44
        // runs up to 2.5, so its centre is (0.7 + 2.5) / 2 = 1.6. Changing 1.45 in the table means
        // changing it here too.
        if (c.every == 1.45) in[43] = 1.6;
        // Changes something only for model 64, since the other two cases repeat the common value.
        // There the distance in input 12 alone is large: against a coordinate of 2.2 its term is
        // 3.0979 * 22.8^1.9, about 1178.
        in[11] = c.input_12;
        const double y = naive_predict(r, in.data());
        // Equality is exact, so the samples' share has to vanish completely and not just become
        // small.
        v.expect(y == c.want, "model " + at(c.model) + ": far from the samples it gives " + check_text::num17(y) + ", stated " +
                                  check_text::num17(c.want));
    }
    // Model 63 with every input at 100: every sample's distance sum lies in
    // the tens of thousands.
    const model_record &r = records(63);
    if (!sized(r, v)) return;
    // One input already accounts for much of the sum: for a sample coordinate of 2.2, input 31
    // contributes 2.22605865913176 * 97.8^1.9, about 13500.
    const auto [lo, hi] = set_i_records::distance_sum_range(r, std::vector<double>(n_inputs, 100.0));
    v.expect(lo >= 1e4 && hi < 1e5, "model 63: with every input at 100 the distance sums run from " + num(lo) + " to " + num(hi) +
                                         ", stated in the tens of thousands");
}

}  // namespace

// The check functions have internal linkage, so this list is how they are reached from outside; a
// new check has to be added here to run.
std::vector<fact_check> checks_models_61_64_records()
{
    // Each entry pairs a name with a function taking the record lookup and the violations to add
    // to. The functions share no changing state, so their order does not affect the results.
    return {
        {"models_61_64_record_fields", record_fields},
        {"model_61_scales", scales_61},
        {"model_62_scales", scales_62},
        {"model_62_slopes", slopes_62},
        {"model_62_trend_order_corner_and_infinite_inputs", trend_62},
        {"model_63_scales", scales_63},
        {"model_64_scales", scales_64},
        {"models_61_64_values_far_from_the_samples", far_values},
    };
}

}  // namespace datagen
