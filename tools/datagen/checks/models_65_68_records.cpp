// Checks of models 65 to 68's records as stored and of what they deliver:
// the stated scales, trend and record fields, and the stated outputs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../record.h"
#include "check_text.h"
#include "set_i_records.h"

namespace datagen {

namespace {

using check_text::model_at;
using check_text::num;
using check_text::same_bits;
using set_i_records::distinct_scales;
using set_i_records::input_list;
using set_i_records::inputs_with_scale;
using set_i_records::sized;

std::string th(int k) { return "theta(" + std::to_string(k) + ")"; }

// The recurring scale of these models and its multiples by a thousand and
// ten thousand.
constexpr double floor_scale = 0.000462835441774405;
constexpr double unit_scale = 0.462835441774405;
constexpr double ten_scale = 4.62835441774405;
// Input 44's scale where its range (1.8 wide, not 1.5) brings it to the
// same measure as the floor.
constexpr double floor_scale_44 = 0.000327327309140129;

// The width of input k's range (0-based) raised to 1.9: 1.5 in inputs 1 to
// 43, 1.8 in input 44.
double width_power(int k) { return std::pow(k == 43 ? 1.8 : 1.5, 1.9); }

// The stated scales, input by input.
constexpr double stated_theta_65[44] = {
    0.198330231813682,    0.0749212644889348,   0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
    0.000462835441774405, 0.000462835441774405, 0.0111275970461086,   0.000462835441774405, 0.073610891930107,
    0.462835441774405,    1.55657831260775,     0.000462835441774405, 0.0116301080615168,   0.000462835441774405,
    0.000462835441774405, 4.42477150945389,     0.462835441774405,    0.000462835441774405, 0.261157034479209,
    0.0519911262673681,   0.000462835441774405, 0.083330057963315,    0.000462835441774405, 0.000462835441774405,
    0.302651396063131,    0.228529774679385,    0.462835441774405,    0.0127860931967172,   0.462835441774405,
    0.462835441774405,    0.0136614181705564,   0.000462835441774405, 0.0128029974786629,   0.111755703134371,
    0.000462835441774405, 0.394063268739765,    0.000462835441774405, 0.0701429199977567,   0.000462835441774405,
    0.462835441774405,    0.462835441774405,    0.000462835441774405, 0.000327327309140129};
constexpr double stated_theta_66[44] = {
    0.000462835441774405, 0.092866744609993,    0.0736486040006655,   0.000462835441774405, 0.000462835441774405,
    0.0587840371355415,   0.462835441774405,    0.0282464395435149,   0.000462835441774405, 0.000462835441774405,
    0.437500357212673,    0.214339653979701,    0.0115921409124805,   0.00147439939384548,  0.000462835441774405,
    0.000462835441774405, 0.301211529260595,    0.0161722064418247,   0.0291834851906808,   0.247200954738862,
    0.00067627668951684,  0.000462835441774405, 0.0347271549055772,   0.157283349112754,    0.000697634417415601,
    0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 0.121912898743891,
    0.893949230076171,    0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 4.62835441774405,
    0.000462835441774405, 0.0156872017057471,   0.00852274821357217,  0.177635571644372,    0.0306914332392627,
    0.0453181982673633,   0.000462835441774405, 0.000462835441774405, 0.000327327309140129};
constexpr double stated_theta_67[44] = {
    0.000462835441774405, 0.000462835441774405, 0.210755472929889,    0.000462835441774405, 0.000462835441774405,
    0.000462835441774405, 0.462835441774405,    0.000462835441774405, 0.276310719346364,    0.000462835441774405,
    0.861086286221001,    2.56286268540655,     0.391439408516207,    0.000462835441774405, 0.000462835441774405,
    0.000462835441774405, 0.140054102595891,    0.318710214714515,    0.000462835441774405, 0.00772553453060608,
    0.000462835441774405, 2.38793266892539,     0.000462835441774405, 0.113809656227372,    0.462835441774405,
    0.000462835441774405, 0.231904563863035,    0.000462835441774405, 0.000462835441774405, 0.380958737819327,
    0.462835441774405,    0.000462835441774405, 0.000462835441774405, 0.000462835441774405, 4.62835441774405,
    0.000462835441774405, 4.62835441774405,     0.00497379586843038,  0.170658659064872,    0.000462835441774405,
    0.790691377728635,    0.000462835441774405, 0.000462835441774405, 0.000327327309140129};
constexpr double stated_theta_68[44] = {
    0.000462835441774405, 0.0481547346989482,   0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
    0.462835441774405,    0.431422912471299,    0.462835441774405,    0.462835441774405,    0.462835441774405,
    0.113395482631466,    0.223717607526951,    0.000462835441774405, 0.000462835441774405, 0.000462835441774405,
    0.000462835441774405, 0.000462835441774405, 0.222354488304468,    0.293670862589372,    0.000462835441774405,
    0.000462835441774405, 0.462835441774405,    0.107318357355905,    0.0701873817375319,   0.0111603739063611,
    0.260116379781271,    0.438968190161915,    0.462835441774405,    0.000462835441774405, 0.000462835441774405,
    0.462835441774405,    0.000462835441774405, 0.181778581468908,    0.0430202660830873,   0.416645504016881,
    0.000462835441774405, 0.110570413820883,    0.462835441774405,    0.000462835441774405, 0.039645405398343,
    0.462835441774405,    0.0118627631716086,   0.170764459679366,    0.124637328647992};

// The record has the sizes the checks index with and the stated scales to
// the bit; false when the sizes are wrong and nothing more can be read.
bool scales_as_stated(const model_record &r, const double (&stated)[44], violations &v)
{
    if (!sized(r, v)) return false;
    set_i_records::expect_scales(r, stated, v);
    return true;
}

// The scale x stands at exactly the stated inputs.
void expect_inputs_with_scale(const model_record &r, double x, const std::vector<int> &stated, violations &v)
{
    const std::vector<int> at = inputs_with_scale(r, x);
    v.expect(at == stated, model_at(r.model) + num(x) + " stands at inputs " + input_list(at) + " (" + std::to_string(at.size()) +
                               "), stated " + input_list(stated) + " (" + std::to_string(stated.size()) + ")");
}

// Input k (1-based) holds the largest (sign +1) or the smallest (sign -1)
// scale, strictly beyond every other input's.
void expect_extreme(const model_record &r, int k, int sign, violations &v)
{
    int rival = -1;
    for (int l = 0; l < r.n_x; ++l)
        if (l != k - 1 && (rival < 0 || sign * r.theta[l] > sign * r.theta[rival])) rival = l;
    const char *which = sign > 0 ? "the largest" : "the smallest";
    v.expect(sign * r.theta[k - 1] > sign * r.theta[rival], model_at(r.model) + th(k) + " = " + num(r.theta[k - 1]) + " is not " + which +
                                                                 ": " + th(rival + 1) + " = " + num(r.theta[rival]) + ", stated " +
                                                                 which + " at input " + std::to_string(k));
}

// On the measure theta(k) times the width of input k's range raised to
// 1.9: the floor scales stand at 0.001, the named multiples at 1 and 10 (each
// scale being that end over the width's power, to the 15 digits stored),
// and every other scale lies strictly between 0.001 and 10.
void expect_measure(const model_record &r, violations &v)
{
    for (int k = 0; k < r.n_x; ++k) {
        const double t = r.theta[k], q = t * width_power(k);
        double end = 0;
        if (k == 43 ? same_bits(t, floor_scale_44) : same_bits(t, floor_scale)) end = 0.001;
        else if (k != 43 && same_bits(t, unit_scale)) end = 1.0;
        else if (k != 43 && same_bits(t, ten_scale)) end = 10.0;
        if (end == 0)
            v.expect(q > 0.001 && q < 10.0, model_at(r.model) + th(k + 1) + " = " + num(t) + " measures " + num(q) +
                                                ", stated between 0.001 and 10");
        else
            v.expect(round15(end / width_power(k)) == t, model_at(r.model) + th(k + 1) + " = " + num(t) + " is not " + num(end) +
                                                             " over the width's power to 15 digits, " + num(round15(end / width_power(k))));
    }
}

void scales_65(const record_lookup &records, violations &v)
{
    const model_record &r = records(65);
    if (!scales_as_stated(r, stated_theta_65, v)) return;
    expect_inputs_with_scale(r, floor_scale, {3, 4, 5, 6, 7, 9, 13, 15, 16, 19, 22, 24, 25, 33, 36, 38, 40, 43}, v);
    expect_inputs_with_scale(r, unit_scale, {11, 18, 28, 30, 31, 41, 42}, v);
    v.expect(round15(floor_scale * 1000.0) == unit_scale, model_at(65) + "0.462835441774405 is not 0.000462835441774405 times a thousand");
    // The other 19 inputs each hold a value of their own.
    for (int k : {1, 2, 8, 10, 12, 14, 17, 20, 21, 23, 26, 27, 29, 32, 34, 35, 37, 39, 44}) {
        const std::vector<int> at = inputs_with_scale(r, r.theta[k - 1]);
        v.expect(at == std::vector<int>{k}, model_at(65) + th(k) + " = " + num(r.theta[k - 1]) + " stands at inputs " + input_list(at) +
                                                ", stated at input " + std::to_string(k) + " alone");
    }
    v.expect(distinct_scales(r) == 21, model_at(65) + std::to_string(distinct_scales(r)) + " distinct scales, stated 18 + 7 + 19 others: 21");
    expect_extreme(r, 17, +1, v);
    expect_extreme(r, 44, -1, v);
}

void scales_66(const record_lookup &records, violations &v)
{
    const model_record &r = records(66);
    if (!scales_as_stated(r, stated_theta_66, v)) return;
    v.expect(distinct_scales(r) == 27, model_at(66) + std::to_string(distinct_scales(r)) + " distinct scales, stated 27");
    expect_inputs_with_scale(r, floor_scale, {1, 4, 5, 9, 10, 15, 16, 22, 26, 27, 28, 29, 32, 33, 34, 36, 42, 43}, v);
    expect_inputs_with_scale(r, unit_scale, {7}, v);
    expect_inputs_with_scale(r, ten_scale, {35}, v);
    // The same digits shifted by three and four places.
    v.expect(round15(floor_scale * 1e3) == unit_scale && round15(floor_scale * 1e4) == ten_scale,
             model_at(66) + "theta(7) and theta(35) do not carry the digits of 0.000462835441774405");
    expect_extreme(r, 35, +1, v);
    expect_extreme(r, 44, -1, v);
    expect_measure(r, v);
}

void scales_67(const record_lookup &records, violations &v)
{
    const model_record &r = records(67);
    if (!scales_as_stated(r, stated_theta_67, v)) return;
    expect_inputs_with_scale(r, floor_scale, {1, 2, 4, 5, 6, 8, 10, 14, 15, 16, 19, 21, 23, 26, 28, 29, 32, 33, 34, 36, 40, 42, 43}, v);
    expect_inputs_with_scale(r, unit_scale, {7, 25, 31}, v);
    expect_inputs_with_scale(r, ten_scale, {35, 37}, v);
    expect_inputs_with_scale(r, floor_scale_44, {44}, v);
    expect_measure(r, v);
}

void scales_68(const record_lookup &records, violations &v)
{
    const model_record &r = records(68);
    if (!scales_as_stated(r, stated_theta_68, v)) return;
    expect_inputs_with_scale(r, floor_scale, {1, 3, 4, 5, 13, 14, 15, 16, 17, 20, 21, 29, 30, 32, 36, 39}, v);
    expect_inputs_with_scale(r, unit_scale, {6, 8, 9, 10, 22, 28, 31, 38, 41}, v);
    // The largest is the smallest times 1000, the product rounded to double.
    v.expect(floor_scale * 1000.0 == unit_scale, model_at(68) + "0.000462835441774405 * 1000 is " + num(floor_scale * 1000.0) +
                                                     ", not 0.462835441774405");
    const auto [lo, hi] = std::minmax_element(r.theta.begin(), r.theta.end());
    v.expect(same_bits(*lo, floor_scale) && same_bits(*hi, unit_scale),
             model_at(68) + "the scales run from " + num(*lo) + " to " + num(*hi) + ", stated 0.000462835441774405 to 0.462835441774405");
    for (int k = 0; k < 44; ++k)
        if (!same_bits(r.theta[k], floor_scale) && !same_bits(r.theta[k], unit_scale))
            v.expect(r.theta[k] > floor_scale && r.theta[k] < unit_scale,
                     model_at(68) + th(k + 1) + " = " + num(r.theta[k]) + " is not between the smallest and the largest");
    v.expect(distinct_scales(r) == 21, model_at(68) + std::to_string(distinct_scales(r)) + " distinct scales, stated 21");
}

// The record fields each model states: its sizes, the samples summed, the
// output flag, the exponent, the weight factor, the trend (a constant and
// 44 slopes of +0.0) and the log offset.
void record_fields(const record_lookup &records, violations &v)
{
    const struct { int model, uselog; double beta1, offset; } stated[] = {
        {65, 0, 12.2046058846348, 0.0},
        {66, 1, 1.10811396062719, 1.28657},
        {67, 0, 16.5297994597743, 0.0},
        {68, 1, 3.7368839198944, -16.3637556288526},
    };
    for (const auto &f : stated) {
        const model_record &r = records(f.model);
        const std::string m = model_at(f.model);
        if (!sized(r, v)) continue;
        v.expect(r.nused == 218, m + "nused is " + std::to_string(r.nused) + ", stated 218");
        v.expect(r.uselog == f.uselog, m + "uselog is " + std::to_string(r.uselog) + ", stated " + std::to_string(f.uselog));
        v.expect(same_bits(r.p, 1.9), m + "p is " + num(r.p) + ", stated 1.9");
        v.expect(same_bits(r.evp, 0.0), m + "evp is " + num(r.evp) + ", stated +0.0");
        v.expect(same_bits(r.beta[0], f.beta1), m + "beta(1) is " + num(r.beta[0]) + ", stated " + num(f.beta1));
        for (int k = 1; k <= 44; ++k)
            v.expect(same_bits(r.beta[k], 0.0), m + "beta(" + std::to_string(k + 1) + ") is " + num(r.beta[k]) + ", stated +0.0");
        v.expect(same_bits(r.offset, f.offset), m + "offset is " + num(r.offset) + ", stated " + num(f.offset));
    }
}

// Model 67's scales, trend constant and weights are its own: no other
// model holds them.
void own_tables_67(const record_lookup &records, violations &v)
{
    const model_record &own = records(67);
    for (int m = 1; m <= 68; ++m) {
        if (m == 67) continue;
        const model_record &r = records(m);
        v.expect(r.theta != own.theta, model_at(m) + "holds the scales of model 67");
        v.expect(r.beta.empty() || !same_bits(r.beta[0], own.beta[0]), model_at(m) + "holds the trend constant of model 67");
        v.expect(r.pcoef != own.pcoef, model_at(m) + "holds the weights of model 67");
    }
}

// Inputs with every value x, except that input 44 gets x44.
std::vector<double> uniform(double x, double x44)
{
    std::vector<double> in(44, x);
    in[43] = x44;
    return in;
}

// Far from every sample each model delivers its trend alone (through the
// exponential and the offset in models 66 and 68), to the bit; model 65
// gets there with input 17 alone at 100, because every distance sum then
// lies far above 745.
void far_values(const record_lookup &records, violations &v)
{
    {
        const model_record &r = records(65);
        const std::vector<std::vector<double>> bases = {uniform(0.7, 0.7), uniform(1.45, 1.6), uniform(2.2, 2.5), r.row(0), r.row(217)};
        for (std::size_t b = 0; b < bases.size(); ++b) {
            std::vector<double> in = bases[b];
            in[16] = 100.0;
            const double least = set_i_records::distance_sum_range(r, in).first, y = naive_predict(r, in.data());
            v.expect(least > 745.0, model_at(65) + "input 17 at 100 (others from base " + std::to_string(b + 1) +
                                        ") leaves a distance sum of " + num(least) + ", stated far above 745");
            v.expect(same_bits(y, 12.2046058846348), model_at(65) + "input 17 at 100 (others from base " + std::to_string(b + 1) + ") gives " +
                                                         num(y) + ", stated 12.2046058846348");
        }
    }
    const struct { int model; double x; double y; const char *stated; } far[] = {
        {66, 100.0, std::exp(1.10811396062719) + 1.28657, "exp(1.10811396062719) + 1.28657"},
        {66, -100.0, std::exp(1.10811396062719) + 1.28657, "exp(1.10811396062719) + 1.28657"},
        {67, 10.0, 16.5297994597743, "16.5297994597743"},
        {68, 100.0, std::exp(3.7368839198944) + -16.3637556288526, "exp(3.7368839198944) + -16.3637556288526"},
        {68, -100.0, std::exp(3.7368839198944) + -16.3637556288526, "exp(3.7368839198944) + -16.3637556288526"},
    };
    for (const auto &f : far) {
        const std::vector<double> in(44, f.x);
        const double y = naive_predict(records(f.model), in.data());
        v.expect(same_bits(y, f.y), model_at(f.model) + "every input at " + num(f.x) + " gives " + num(y) + ", stated " + f.stated + " = " + num(f.y));
    }
}

// An infinite value, of either sign, or a NaN in any one input makes every
// model's value NaN: the zero slope times infinity is NaN in the trend.
void non_finite_inputs(const record_lookup &records, violations &v)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (int m = 65; m <= 68; ++m) set_i_records::expect_nan_at_each_input(records(m), uniform(1.45, 1.6), {inf, -inf, nan}, v);
}

}  // namespace

std::vector<fact_check> checks_models_65_68_records()
{
    return {
        {"models_65_68_record_fields", record_fields},
        {"model_65_scales", scales_65},
        {"model_66_scales", scales_66},
        {"model_67_scales", scales_67},
        {"model_67_tables_of_its_own", own_tables_67},
        {"model_68_scales", scales_68},
        {"models_65_68_values_far_from_the_samples", far_values},
        {"models_65_68_non_finite_inputs", non_finite_inputs},
    };
}

}  // namespace datagen
