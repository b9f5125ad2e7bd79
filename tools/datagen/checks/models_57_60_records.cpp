// Checks of models 57 to 60's records as stored and of what they deliver:
// the stated scales, trend and record fields, and the stated outputs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
using check_text::model_at;
using check_text::num;
using check_text::same_bits;
using set_i_records::centre_of_box;
using set_i_records::distinct_scales;
using set_i_records::input_list;
using set_i_records::inputs_with_scale;
using set_i_records::sized;

// The scale shared by the inputs at the floor in all four models, and the
// value a thousand times it.
constexpr double floor_scale = 0.000462835441774405;
constexpr double top_scale = 0.462835441774405;

// The width of input k's range (1-based): 1.5, and 1.8 for input 44.
long double width_of(int k) { return k == 44 ? 1.8L : 1.5L; }

// ------------------------------------------------------------ record fields

struct field_facts {
    int model;
    double beta1;
    bool plus_zeros;  // slopes, evp and offset stated as +0 to the bit (else as 0)
};

const field_facts fields[] = {
    {57, 64.3493995295263, false},
    {58, 70.0189934813137, false},
    {59, 35.7656278422742, true},
    {60, 204.720259410691, true},
};

void record_fields(const record_lookup &records, violations &v)
{
    for (const field_facts &f : fields) {
        const model_record &r = records(f.model);
        const std::string w = model_at(f.model);
        if (!sized(r, v)) continue;
        v.expect(r.nused == 218, w + "nused is " + at(r.nused) + ", stated 218");
        v.expect(r.uselog == 0, w + "uselog is " + at(r.uselog) + ", stated 0 (plain output)");
        v.expect(r.p == 1.9, w + "p is " + num(r.p) + ", stated 1.9");
        const bool evp_ok = f.plus_zeros ? same_bits(r.evp, 0.0) : r.evp == 0.0;
        v.expect(evp_ok, w + "evp is " + num(r.evp) + ", stated " + (f.plus_zeros ? "+0" : "0"));
        const bool offset_ok = f.plus_zeros ? same_bits(r.offset, 0.0) : r.offset == 0.0;
        v.expect(offset_ok, w + "offset is " + num(r.offset) + ", stated " + (f.plus_zeros ? "+0" : "0"));
        v.expect(r.beta[0] == f.beta1, w + "beta(1) is " + num(r.beta[0]) + ", stated " + num(f.beta1));
        if (f.model == 60) continue;  // linear trend: its slopes are checked with the trend
        // Model 58 states its slopes as positive zeros with every bit clear;
        // model 59 as +0; model 57 as 0.
        for (int k = 1; k <= 44; ++k) {
            const bool ok = f.model == 57 ? r.beta[k] == 0.0 : same_bits(r.beta[k], 0.0);
            v.expect(ok, w + "beta(" + at(k + 1) + ") is " + num(r.beta[k]) + ", stated " + (f.model == 57 ? "0" : "+0"));
        }
    }
}

// ------------------------------------------------------------ scales

// The 44 stated scales of one model, input 1 first.
struct scale_table {
    int model;
    double theta[44];
};

const scale_table scales[] = {
    {57,
     {0.0187802530879831, 0.00262929919668335, 0.000462835441774405, 0.0215144935277432, 0.00577304762255269,
      0.0847861169923752, 0.026230670826529,   0.0400491899953011,   0.000462835441774405, 0.000462835441774405,
      0.033683335890767,  0.130438774268975,   0.000462835441774405, 0.000827206046752617, 0.0128546190225422,
      0.000462835441774405, 0.00282052876722853, 0.000462835441774405, 0.079280357002236, 0.000462835441774405,
      0.00325102941290605, 0.000462835441774405, 0.000518633974951823, 0.0411819938042738, 0.000462835441774405,
      0.000462835441774405, 0.149004525170192,  0.000462835441774405, 0.000462835441774405, 0.0496088725138239,
      0.462835441774405,  0.000462835441774405, 0.00942339963867928,  0.000462835441774405, 0.304662008880173,
      0.021894752318675,  0.111226430964884,   0.00550217651367198,  0.00123267120528791,  0.178146875058903,
      0.000462835441774405, 0.025261296292403, 0.000462835441774405, 0.0657881008915327}},
    {58,
     {0.000462835441774405, 0.00524309465621128, 0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
      0.000462835441774405, 0.0472700598585915, 0.113510181251867,    0.00179672077383282,  0.000462835441774405,
      0.133233568363501,  0.140816393908997,   0.000462835441774405, 0.000462835441774405, 0.00516615887603029,
      0.000462835441774405, 0.0403786787152064, 0.000462835441774405, 0.0123442190971549, 0.000462835441774405,
      0.12356109843675,   0.000462835441774405, 0.000462835441774405, 0.0466494384822758, 0.000462835441774405,
      0.00235650334526718, 0.161384553342688,  0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
      0.462835441774405,  0.000462835441774405, 0.0281973507142328,   0.000482249601153652, 0.30963352642307,
      0.00331747632865603, 0.113756408648431,  0.00326678365510633,  0.000462835441774405, 0.462835441774405,
      0.000462835441774405, 0.103067925118967, 0.000462835441774405, 0.0628687579617088}},
    {59,
     {0.0318540337674934, 0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 0.179520490577376,
      0.941124063633755,  0.257756056789646,   0.132470603861273,    0.0327525926250883,   0.196120190197908,
      0.141269704840175,  0.143235649927171,   0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
      0.000462835441774405, 0.000462835441774405, 0.0420670515708555, 0.000462835441774405, 0.000462835441774405,
      0.0800410590831623, 0.000462835441774405, 0.0828534170444033,  0.0276812800260878,   0.000462835441774405,
      0.000462835441774405, 0.076194779213943,  0.000462835441774405, 0.000462835441774405, 0.00417717866770159,
      1.30311148067792,   0.000462835441774405, 0.0134799885343405,   0.000462835441774405, 0.65276123773539,
      0.0281450939120731, 0.000462835441774405, 0.00608901684629609,  0.0114233434891792,   0.000462835441774405,
      0.291538374506449,  0.128660121418359,   0.000462835441774405, 0.000327327309140129}},
    {60,
     {0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 0.462835441774405, 0.000462835441774405,
      4.62835441774405,   4.62835441774405,    0.000462835441774405, 0.000462835441774405, 3.39878390083924,
      0.462835441774405,  3.63209777665117,    0.000462835441774405, 0.000462835441774405, 0.285946397605663,
      0.000462835441774405, 0.000462835441774405, 4.2826669503942,   0.000462835441774405, 0.462835441774405,
      0.000462835441774405, 4.62835441774405,  0.000462835441774405, 0.462835441774405,    0.000462835441774405,
      1.9441507085922,    0.427437061841031,   4.62835441774405,     0.000462835441774405, 0.000462835441774405,
      0.632309035648066,  0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
      0.327688790321975,  0.147458220007768,   0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
      0.000462835441774405, 0.462835441774405, 0.000462835441774405, 0.000327327309140129}},
};

// How the stated scales of one model are arranged: how many distinct
// values, which inputs hold the smallest and the largest.
struct scale_shape {
    int model;
    int distinct;
    double smallest;
    std::vector<int> at_smallest;
    double largest;
    std::vector<int> at_largest;
    std::vector<int> at_floor;  // inputs at the shared floor scale when it is not the smallest
};

const scale_shape shapes[] = {
    {57, 29, floor_scale, {3, 9, 10, 13, 16, 18, 20, 22, 25, 26, 28, 29, 32, 34, 41, 43}, top_scale, {31}, {}},
    {58, 23, floor_scale, {1, 3, 4, 5, 6, 10, 13, 14, 16, 18, 20, 22, 23, 25, 28, 29, 30, 32, 39, 41, 43}, top_scale,
     {31, 40}, {}},
    {59, 25, 0.000327327309140129, {44}, 1.30311148067792, {31},
     {2, 3, 4, 13, 14, 15, 16, 17, 19, 20, 22, 25, 26, 28, 29, 32, 34, 37, 40, 43}},
    {60, 13, 0.000327327309140129, {44}, 4.62835441774405, {6, 7, 22, 28},
     {1, 2, 3, 5, 8, 9, 13, 14, 16, 17, 19, 21, 23, 25, 29, 30, 32, 33, 34, 35, 38, 39, 40, 41, 43}},
};

const scale_table &table_of(int m)
{
    for (const scale_table &t : scales)
        if (t.model == m) return t;
    std::abort();
}

// The stored scales against the stated table and its arrangement.
void scales_of(const model_record &r, const scale_shape &f, violations &v)
{
    const std::string w = model_at(f.model);
    if (!sized(r, v)) return;
    const scale_table &t = table_of(f.model);
    set_i_records::expect_scales(r, t.theta, v);
    v.expect(distinct_scales(r) == f.distinct, w + at(distinct_scales(r)) + " distinct scales, stated " + at(f.distinct));
    const double mn = *std::min_element(r.theta.begin(), r.theta.end());
    const double mx = *std::max_element(r.theta.begin(), r.theta.end());
    v.expect(mn == f.smallest, w + "the smallest scale is " + num(mn) + ", stated " + num(f.smallest));
    v.expect(mx == f.largest, w + "the largest scale is " + num(mx) + ", stated " + num(f.largest));
    const std::vector<int> lo = inputs_with_scale(r, f.smallest), hi = inputs_with_scale(r, f.largest);
    v.expect(lo == f.at_smallest, w + "the smallest scale stands at inputs " + input_list(lo) + ", stated " + input_list(f.at_smallest));
    v.expect(hi == f.at_largest, w + "the largest scale stands at inputs " + input_list(hi) + ", stated " + input_list(f.at_largest));
    if (!f.at_floor.empty()) {
        const std::vector<int> fl = inputs_with_scale(r, floor_scale);
        v.expect(fl == f.at_floor, w + "the scale " + num(floor_scale) + " stands at inputs " + input_list(fl) + ", stated " + input_list(f.at_floor));
    }
}

// Model 57: 44 positive scales, 29 distinct; sixteen at the smallest,
// 0.000462835441774405, and the largest at input 31 alone, a thousand
// times the smallest.
void scales_57(const record_lookup &records, violations &v)
{
    const model_record &r = records(57);
    scales_of(r, shapes[0], v);
    if (r.theta.size() != 44) return;
    const double lo = *std::min_element(r.theta.begin(), r.theta.end());
    const double hi = *std::max_element(r.theta.begin(), r.theta.end());
    v.expect(round15(1000.0 * lo) == hi, model_at(57) + "the largest scale " + num(hi) + " is not a thousand times the smallest " + num(lo));
}

// Model 58: 23 distinct scales; the smallest at 21 inputs, the largest, the
// double nearest to 1000 times the smallest, at inputs 31 and 40, and each
// of the 21 other values at one input only.
void scales_58(const record_lookup &records, violations &v)
{
    const model_record &r = records(58);
    scales_of(r, shapes[1], v);
    if (r.theta.size() != 44) return;
    const double lo = *std::min_element(r.theta.begin(), r.theta.end());
    const double hi = *std::max_element(r.theta.begin(), r.theta.end());
    v.expect(1000.0 * lo == hi, model_at(58) + "the largest scale " + num(hi) + " is not the double nearest to 1000 times " + num(lo) +
                                    " (" + num(1000.0 * lo) + ")");
    std::map<double, int> count;
    for (double x : r.theta) ++count[x];
    int further = 0;
    for (auto [x, n] : count) {
        if (x == lo || x == hi) continue;
        ++further;
        v.expect(n == 1, model_at(58) + "the scale " + num(x) + " stands at " + at(n) + " inputs, stated one");
    }
    v.expect(further == 21, model_at(58) + at(further) + " values besides the smallest and the largest, stated 21");
}

// The double nearest to the quotient t / w^1.9 taken with exact widths and
// exponent (long double is far finer than the units compared).
double quotient(long double t, int k) { return static_cast<double>(t / std::pow(width_of(k), 1.9L)); }

// Model 59: 25 distinct scales; twenty at the shared value, theta(44) the
// only one below it, theta(31) the largest; the shared value and theta(44)
// are 0.001 / 1.5^1.9 and 0.001 / 1.8^1.9 to 15 significant digits.
void scales_59(const record_lookup &records, violations &v)
{
    const model_record &r = records(59);
    scales_of(r, shapes[2], v);
    if (r.theta.size() != 44) return;
    int below = 0;
    for (double x : r.theta) below += x < floor_scale;
    v.expect(below == 1, model_at(59) + at(below) + " scales below " + num(floor_scale) + ", stated one (theta(44))");
    for (int k : {2, 44}) {
        const double q = quotient(0.001L, k);
        v.expect(round15(q) == r.theta[k - 1], model_at(59) + "theta(" + at(k) + ") = " + num(r.theta[k - 1]) +
                                                   " is not 0.001 / w^1.9 = " + num(q) + " to 15 significant digits");
    }
}

// Model 60: 13 distinct scales from theta(44) to the value of inputs 6, 7,
// 22 and 28.  Measured on the input normalised to its range, t(k) =
// theta(k) w^1.9 lies within [0.001, 10]: 0.001 at 26 inputs, 1 at 5, 10 at
// 4, and between at 9, each as stated (to 1e-12 relative at 0.001, 1 and
// 10, to three significant digits elsewhere).  Where t(k) is 0.001, 1 or
// 10, theta(k) is the quotient rounded to 15 significant digits, 3 to 6
// units in the last place from the double nearest to it.
void scales_60(const record_lookup &records, violations &v)
{
    const model_record &r = records(60);
    scales_of(r, shapes[3], v);
    if (r.theta.size() != 44) return;
    const double t_stated[44] = {0.001, 0.001, 0.001, 1,     0.001, 10,    10,    0.001, 0.001, 7.34,  1,
                                 7.85,  0.001, 0.001, 0.618, 0.001, 0.001, 9.25,  0.001, 1,     0.001, 10,
                                 0.001, 1,     0.001, 4.20,  0.924, 10,    0.001, 0.001, 1.37,  0.001, 0.001,
                                 0.001, 0.001, 0.708, 0.319, 0.001, 0.001, 0.001, 0.001, 1,     0.001, 0.001};
    std::map<double, std::vector<int>> by_level;
    const std::string w = model_at(60);
    for (int k = 1; k <= 44; ++k) {
        const double stated = t_stated[k - 1];
        const long double t = r.theta[k - 1] * std::pow(width_of(k), 1.9L);
        const bool level = stated == 0.001 || stated == 1 || stated == 10;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2e", static_cast<double>(t));
        v.expect(t >= 0.001L * (1 - 1e-12L) && t <= 10.0L * (1 + 1e-12L), w + "t(" + at(k) + ") = " + num(static_cast<double>(t)) + " lies outside [0.001, 10]");
        if (level) {
            v.expect(std::fabs(t / stated - 1) <= 1e-12L, w + "t(" + at(k) + ") = " + num(static_cast<double>(t)) + ", stated " + num(stated));
            by_level[stated].push_back(k);
            const double q = quotient(stated, k);
            v.expect(round15(q) == r.theta[k - 1], w + "theta(" + at(k) + ") = " + num(r.theta[k - 1]) + " is not t / w^1.9 = " + num(q) +
                                                       " rounded to 15 significant digits");
            // Units in the last place between the stored scale and the
            // double nearest to the quotient.
            const double ulp = std::nextafter(q, 2 * q) - q;
            const double apart = std::fabs(r.theta[k - 1] - q) / ulp;
            v.expect(apart >= 3 && apart <= 6, w + "theta(" + at(k) + ") lies " + num(apart) + " units in the last place from " + num(q) +
                                                   ", stated 3 to 6");
        } else {
            v.expect(std::strtod(buf, nullptr) == stated, w + "t(" + at(k) + ") = " + num(static_cast<double>(t)) + ", stated about " + num(stated));
            by_level[-1].push_back(k);
        }
    }
    const std::pair<double, std::vector<int>> counts[] = {
        {0.001, {1, 2, 3, 5, 8, 9, 13, 14, 16, 17, 19, 21, 23, 25, 29, 30, 32, 33, 34, 35, 38, 39, 40, 41, 43, 44}},
        {1, {4, 11, 20, 24, 42}},
        {10, {6, 7, 22, 28}},
        {-1, {10, 12, 15, 18, 26, 27, 31, 36, 37}},
    };
    for (const auto &[level, ks] : counts)
        v.expect(by_level[level] == ks, w + "t(k) " + (level < 0 ? std::string("between the levels") : "at " + num(level)) + " at inputs " +
                                             input_list(by_level[level]) + ", stated " + input_list(ks));
}

// ------------------------------------------------------------ model 60's trend

// The 44 stated slopes beta(2) to beta(45).
const double slopes_60[44] = {
    -0.1217680172412,   -0.918566110013923, -0.339180650340806, 1.73690074153819,   4.56713216448327,
    3.71993369326907,   -22.4063982337725,  10.2279012851133,   -19.0922494267242,  11.4451408250153,
    -5.36367444342847,  -15.0086732160113,  -0.115501265941561, 2.32627024100494,   -0.917745697033307,
    1.34704928815764,   -5.43652368362236,  5.29208708830968,   -9.42288841752598,  -3.17366256576437,
    -0.0807954687471267, 2.14310288889744,  -1.03454275125002,  0.109532974797972,  -3.75922971420948,
    -3.26363363214851,  6.0363656075309,    -1.34541134403417,  1.48320281504876,   -6.37722153117535,
    -27.6783297046034,  2.17139238999005,   2.12935808564268,   3.42735533715955,   -17.0243713128901,
    -4.36021263651416,  -1.26853916554971,  0.946506211871108,  -0.867152539707471, 1.25327599668454,
    -0.164567293064193, -1.89900334000496,  -0.679882110300244, 0.100725399449877};

// The slopes element by element, their signs and extremes, the largest
// swing over an input's range (input 31, about -41.5), and the trend over
// the box, from about -87.6 to about 231 at the corners that lower or
// raise every term.
void slopes_and_trend_60(const record_lookup &records, violations &v)
{
    const model_record &r = records(60);
    const std::string w = model_at(60);
    if (!sized(r, v)) return;
    int pos = 0, neg = 0, kmin = 1, kmax = 1, kleast = 1, kswing = 1;
    for (int k = 1; k <= 44; ++k) {
        const double b = r.beta[k];
        v.expect(b == slopes_60[k - 1], w + "beta(" + at(k + 1) + ") is " + num(b) + ", stated " + num(slopes_60[k - 1]));
        pos += b > 0, neg += b < 0;
        if (b < r.beta[kmin]) kmin = k;
        if (b > r.beta[kmax]) kmax = k;
        if (std::fabs(b) < std::fabs(r.beta[kleast])) kleast = k;
        if (std::fabs(b * width_of(k)) > std::fabs(r.beta[kswing] * width_of(kswing))) kswing = k;
    }
    v.expect(pos == 18 && neg == 26, w + at(pos) + " positive and " + at(neg) + " negative slopes, stated 18 and 26, none zero");
    v.expect(kmin == 31 && r.beta[kmin] == -27.6783297046034,
             w + "the smallest slope is " + num(r.beta[kmin]) + " of input " + at(kmin) + ", stated -27.6783297046034 of input 31");
    v.expect(kmax == 10 && r.beta[kmax] == 11.4451408250153,
             w + "the largest slope is " + num(r.beta[kmax]) + " of input " + at(kmax) + ", stated 11.4451408250153 of input 10");
    v.expect(kleast == 21 && r.beta[kleast] == -0.0807954687471267, w + "the slope of smallest magnitude is " + num(r.beta[kleast]) +
                                                                          " of input " + at(kleast) + ", stated -0.0807954687471267 of input 21");
    const double swing = static_cast<double>(r.beta[kswing] * width_of(kswing));
    v.expect(kswing == 31 && std::fabs(swing + 41.5) < 0.05,
             w + "the largest swing over a range is " + num(swing) + " of input " + at(kswing) + ", stated about -41.5 of input 31");
    std::vector<double> low(44), high(44);
    for (int k = 1; k <= 44; ++k) {
        const double lo = 0.7, hi = k == 44 ? 2.5 : 2.2;
        low[k - 1] = r.beta[k] > 0 ? lo : hi;
        high[k - 1] = r.beta[k] > 0 ? hi : lo;
    }
    const double tmin = trend_of(r, low.data()), tmax = trend_of(r, high.data());
    v.expect(std::fabs(tmin + 87.6) < 0.05, w + "the trend over the box falls to " + num(tmin) + ", stated about -87.6");
    v.expect(std::fabs(tmax - 231) < 0.5, w + "the trend over the box rises to " + num(tmax) + ", stated about 231");
}

// ------------------------------------------------------------ outputs

// Models 57 to 59 far from every sample: exactly their stated constant
// (57 at every input 100 or -100, 58 at 1000 or -1000, where every
// weighted distance sum exceeds a million, 59 also with one input so large
// that its distances overflow).  An infinite input of either sign in any
// position gives NaN, through its zero slope.
void far_and_infinite_57_59(const record_lookup &records, violations &v)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct far_case {
        int model;
        double stated;
        std::vector<double> everywhere;
    };
    const far_case cases[] = {
        {57, 64.3493995295263, {100.0, -100.0}},
        {58, 70.0189934813137, {1000.0, -1000.0}},
        {59, 35.7656278422742, {100.0, -100.0, 1000.0}},
    };
    for (const far_case &c : cases) {
        const model_record &r = records(c.model);
        const std::string w = model_at(c.model);
        if (!sized(r, v)) continue;
        for (double x : c.everywhere) {
            const std::vector<double> in(44, x);
            const double y = naive_predict(r, in.data());
            v.expect(same_bits(y, c.stated), w + "every input at " + num(x) + " gives " + num(y) + ", stated exactly " + num(c.stated));
        }
        set_i_records::expect_nan_at_each_input(r, centre_of_box(), {inf, -inf}, v);
    }
    // Model 58 at +-1000: every weighted distance sum above a million.
    {
        const model_record &r = records(58);
        if (sized(r, v))
            for (double x : {1000.0, -1000.0}) {
                const double least = set_i_records::distance_sum_range(r, std::vector<double>(44, x)).first;
                v.expect(least > 1e6, model_at(58) + "at every input " + num(x) + " the least weighted distance sum is " + num(least) + ", stated above a million");
            }
    }
    // Model 59: one finite input whose distances overflow, the others at
    // the centre of the box.
    {
        const model_record &r = records(59);
        if (sized(r, v))
            for (int k : {0, 30, 43}) {
                std::vector<double> in = centre_of_box();
                in[k] = 1e200;
                const double y = naive_predict(r, in.data());
                v.expect(same_bits(y, 35.7656278422742), model_at(59) + "1e200 in input " + at(k + 1) + " gives " + num(y) + ", stated exactly 35.7656278422742");
            }
    }
}

// Model 60 with one infinite input, the others at the centre: an infinity
// with the sign of the input's slope times the sign of the infinity, at
// every input and for both signs.  Two infinite inputs whose products with
// their slopes agree in sign give that infinity; opposite signs give NaN.
void infinite_inputs_60(const record_lookup &records, violations &v)
{
    const double inf = std::numeric_limits<double>::infinity();
    const model_record &r = records(60);
    const std::string w = model_at(60);
    if (!sized(r, v)) return;
    for (int k = 0; k < 44; ++k)
        for (double s : {1.0, -1.0}) {
            std::vector<double> in = centre_of_box();
            in[k] = s * inf;
            const double y = naive_predict(r, in.data());
            const double want = std::copysign(inf, slopes_60[k] * s);
            v.expect(y == want, w + (s > 0 ? "+" : "-") + "infinity in input " + at(k + 1) + " gives " + num(y) + ", stated " + num(want));
        }
    // Inputs 31 and 35 have negative slopes, input 10 a positive one.
    struct pair_case {
        int k, l;
        double sk, sl, want;  // signs of the two infinities; 0 for NaN
    };
    const pair_case pairs[] = {
        {31, 35, 1, 1, -inf}, {31, 35, -1, -1, inf}, {31, 10, 1, -1, -inf}, {31, 10, -1, 1, inf}, {31, 10, 1, 1, 0}, {35, 10, -1, -1, 0},
    };
    for (const pair_case &p : pairs) {
        std::vector<double> in = centre_of_box();
        in[p.k - 1] = p.sk * inf, in[p.l - 1] = p.sl * inf;
        const double y = naive_predict(r, in.data());
        const bool ok = p.want == 0 ? std::isnan(y) : y == p.want;
        v.expect(ok, w + num(p.sk * inf) + " in input " + at(p.k) + " and " + num(p.sl * inf) + " in input " + at(p.l) + " give " + num(y) +
                         ", stated " + (p.want == 0 ? std::string("NaN") : num(p.want)));
    }
}

}  // namespace

std::vector<fact_check> checks_models_57_60_records()
{
    return {
        {"models_57_60_record_fields", record_fields},
        {"model_57_scales", scales_57},
        {"model_58_scales", scales_58},
        {"model_59_scales", scales_59},
        {"model_60_scales", scales_60},
        {"model_60_slopes_and_trend_range", slopes_and_trend_60},
        {"models_57_59_far_and_infinite_inputs", far_and_infinite_57_59},
        {"model_60_infinite_inputs", infinite_inputs_60},
    };
}

}  // namespace datagen
