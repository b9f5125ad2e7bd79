// Checks of models 19 to 22's records as stored and of what they deliver,
// beyond those in the models' main check file: constants given as bit
// patterns, rounded figures of the scales and weights, bounds that follow
// from them, the values at sample 313 of set H across its models, the
// diagonal of model 22, its values under other arrangements of the same
// arithmetic, and the reference values under correctly rounded pow and exp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
using check_text::model_at;
using check_text::same_bits;
using set_h_records::distance_sum;

std::uint64_t bits_of(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::string hex(std::uint64_t b)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(b));
    return buf;
}

// Whether v rounds to the stated figure at the given number of decimal
// places (the stated figure read as "about").
bool rounds_to(double v, double stated, int places)
{
    const double scale = std::pow(10.0, places);
    return std::nearbyint(v * scale) == std::nearbyint(stated * scale);
}

// One unit in the last place of v.
double ulp_of(double v) { return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v); }


double width_pow(const rec &r, int k)
{
    double lo, hi;
    design_bounds(k, lo, hi);
    return std::pow(hi - lo, r.p);
}

// ----------------------------------------------------- constants to the bit

struct bit_fact {
    int model;
    const char *field;
    int index;  // 1-based, 0 for a scalar
    std::uint64_t bits;
};

// The constants whose 64-bit patterns are given beside their decimals.
const bit_fact bit_facts[] = {
    {20, "p", 0, 0x3ffe666666666666}, {20, "evp", 0, 0x0000000000000000},
    {20, "offset", 0, 0x0000000000000000}, {20, "beta", 1, 0x4042cddb2f4c56e5},
    {20, "theta", 35, 0x3fb3f5ca50074e2c}, {20, "theta", 1, 0x3f3e551715fa511c},
    {20, "theta", 113, 0x3f3573a4167cfac1}, {20, "theta", 124, 0x3f50624dd2f1a9fc},
    {20, "theta", 2, 0x3f902ebb48a9ef8d}, {20, "pcoef", 50, 0x405fce8a2328d67f},
    {20, "pcoef", 11, 0xc05f0efa30b4a93a}, {20, "pcoef", 164, 0x3f7d544537c016bb},
    {20, "pcoef", 1, 0x4002c55d678cd4c9}, {20, "pcoef", 2, 0xc02eecf7af79ba0f},
    {20, "pcoef", 479, 0x401cbeb08e885091}, {21, "p", 0, 0x3ffe666666666666},
    {21, "theta", 1, 0x3f600d731531a708}, {21, "beta", 1, 0x404610bd4b8d311a},
    {21, "pcoef", 1, 0x4015d299e882d88b},
};

double field_of(const rec &r, const bit_fact &f)
{
    const std::string name = f.field;
    if (name == "p") return r.p;
    if (name == "evp") return r.evp;
    if (name == "offset") return r.offset;
    if (name == "beta") return r.beta.at(f.index - 1);
    if (name == "theta") return r.theta.at(f.index - 1);
    return r.pcoef.at(f.index - 1);
}

void constants_to_the_bit(const record_lookup &records, violations &v)
{
    for (const bit_fact &f : bit_facts) {
        const std::uint64_t got = bits_of(field_of(records(f.model), f));
        const std::string what = std::string(f.field) + (f.index ? "(" + at(f.index) + ")" : "");
        v.expect(got == f.bits, model_at(f.model) + what + " has bits " + hex(got) + ", stated " + hex(f.bits));
    }
    // Model 21's value far from every sample is beta(1), whose bits are given.
    const rec &r = records(21);
    const std::vector<double> x(124, 100.0);
    const std::uint64_t got = bits_of(naive_predict(r, x.data()));
    v.expect(got == 0x404610bd4b8d311a, model_at(21) + "value with every input 100 has bits " + hex(got) +
                                            ", stated 404610bd4b8d311a");
}

// ------------------------------------------------ model 19's rounded figures

// The scales above their floor: the least and greatest factor over it and
// the greatest scale measured on the normalised design, each to the digits
// given.
void m19_floor_factors(const record_lookup &records, violations &v)
{
    const rec &r = records(19);
    double fmin = 1e300, fmax = 0, nmax = 0;
    int kmin = 0, kmax = 0, knorm = 0;
    for (int k = 1; k <= 124; ++k) {
        const double w = width_pow(r, k);
        const double floor = round15(0.001 / w);
        const double t = r.theta[k - 1];
        if (t == floor) continue;
        const double f = t / floor;
        if (f < fmin) fmin = f, kmin = k;
        if (f > fmax) fmax = f, kmax = k;
        if (t * w > nmax) nmax = t * w, knorm = k;
    }
    v.expect(kmin == 117 && rounds_to(fmin, 1.05, 2),
             "least factor over the floor is " + num(fmin) + " at input " + at(kmin) + ", stated about 1.05 at 117");
    v.expect(kmax == 92 && rounds_to(fmax, 161, 0),
             "largest factor over the floor is " + num(fmax) + " at input " + at(kmax) + ", stated about 161 at 92");
    v.expect(rounds_to(nmax, 0.16, 2), "largest normalised scale is " + num(nmax) + " (input " + at(knorm) +
                                           "), stated about 0.16");
}

// ------------------------------------------------ model 21's bounds

struct weight_sides {
    double pos = 0, neg = 0, mags = 0;
};

weight_sides sides_of(const std::vector<double> &w)
{
    weight_sides s;
    for (double x : w) {
        (x > 0 ? s.pos : s.neg) += x;
        s.mags += std::fabs(x);
    }
    return s;
}

// What the scales and weights bound inside the design box: the share of
// the largest scales in the reach, the move of a distance sum across one
// input's range, how far the output can lie from the trend, and how far
// one-unit changes of pow and exp can move it.
void m21_bounds(const record_lookup &records, violations &v)
{
    const rec &r = records(21);
    const double bound = 1.5354;
    double reach = 0;
    for (int k = 1; k <= 124; ++k) reach += r.theta[k - 1] * width_pow(r, k);
    const double t28 = r.theta[27] * width_pow(r, 28);
    v.expect(rounds_to(t28 / bound, 0.2, 1), "input 28 makes up " + num(t28 / bound) + " of the reach bound, stated a fifth");
    double top5 = 0;
    for (int k : {28, 32, 83, 42, 6}) top5 += r.theta[k - 1] * width_pow(r, k);
    v.expect(rounds_to(top5 / bound, 0.46, 2), "the five largest scales make up " + num(top5 / bound) +
                                                   " of the reach bound, stated 46 %");
    const double move124 = r.theta[123] * width_pow(r, 124);
    v.expect(move124 <= 0.001, "input 124 across its range moves a distance sum by " + num(move124) + ", stated at most 0.001");
    v.expect(t28 <= 0.3014, "input 28 across its range moves a distance sum by " + num(t28) + ", stated at most 0.3014");

    // Every correlation term lies in [exp(-reach), 1], so the sample terms
    // add at most the positive weights less the least share of the negative
    // ones, and likewise the other way round.
    const weight_sides s = sides_of(r.pcoef);
    const double c = std::exp(-reach);
    const double up = s.pos + c * s.neg, down = -s.neg - c * s.pos;
    v.expect(std::max(up, down) < 2330, "the output may lie " + num(std::max(up, down)) +
                                            " from beta(1) inside the bounds, stated less than 2330");
    v.expect(s.mags > 134 * r.beta[0], "weight magnitudes add up to " + num(s.mags / r.beta[0]) + " times beta(1), stated more than 134");
    const double exp_move = s.mags * 0x1p-52;
    v.expect(exp_move <= 1.32e-12, "exp results one unit off move the output by up to " + num(exp_move) + ", stated 1.32e-12");
    const double all_move = exp_move * (1 + bound);
    v.expect(all_move <= 3.4e-12, "pow and exp results one unit off move the output by up to " + num(all_move) + ", stated 3.4e-12");
}

// ------------------------------------------ traits shared with other models

// Model 21's tables are its own, while the floor scales, theta(124) = 0.001
// and weights that cancel within rounding recur in models 10, 19, 20, 22.
void m21_own_tables(const record_lookup &records, violations &v)
{
    set_h_records::expect_own_tables(records, 21, true, true, v);
    for (int m : {10, 19, 20, 21, 22}) {
        const rec &o = records(m);
        v.expect(same_bits(o.theta.at(123), 0.001), model_at(m) + "theta(124) is " + num(o.theta.at(123)) + ", not 0.001");
        // A floor scale: 0.001 over the 1.9th power of a column's span.
        int floors = 0;
        for (int k = 0; k < o.n_x; ++k) {
            double lo = 1e300, hi = -1e300;
            for (int i = 0; i < o.n_s; ++i) lo = std::min(lo, o.sample(i, k)), hi = std::max(hi, o.sample(i, k));
            floors += o.theta[k] == round15(0.001 / std::pow(hi - lo, 1.9));
        }
        v.expect(floors > 0, model_at(m) + "no scale at its floor value");
        const double run = index_order_sum(o.pcoef);
        const double mags = sides_of(o.pcoef).mags;
        v.expect(std::fabs(run) <= mags * 0x1p-52, model_at(m) + "weights add up to " + num(run) + " against magnitudes " +
                                                         num(mags) + ", beyond the rounding of the additions");
    }
}

// ------------------------------------------------ sample 313 of set H

struct limit_fact {
    int model;
    double gu;
};

// The models of set H that deliver their own limit at sample 313.
const limit_fact at_limit[] = {
    {22, 394.778349999999}, {24, 538.24323},         {25, 1550.2844},        {26, 1231.50739999999},
    {27, 2859.9976},        {28, 180.997729999999},  {30, 273.58575},        {31, 493.07184},
    {32, 309.93292},        {33, 242.52582},         {34, 313.9902},         {35, 230.407939999999},
    {36, 370.60809},        {38, 261.613069999999},  {42, 14812.8009999999}, {43, 474.62454},
    {44, 14658.682},        {45, 486.276729999999},  {46, 430.6485},         {48, 246.376139999999},
    {50, 368.63852},        {52, 469.37457},         {54, 289.55148},
};

// With the model's own limit: each check reads one model, so that the
// model's fit is held to it.
template <int M>
void at_limit_313(const record_lookup &records, violations &v)
{
    const limit_fact *f = std::find_if(std::begin(at_limit), std::end(at_limit), [](const limit_fact &l) { return l.model == M; });
    const rec &r = records(M);
    const std::vector<double> x = r.row(312);
    const double y = naive_predict(r, x.data());
    const double off = std::fabs(y - f->gu);
    v.expect(off <= 4.2e-13 * std::fabs(f->gu), model_at(M) + "value at sample 313 is " + num(y) + ", " +
                                                   num(off / std::fabs(f->gu)) + " of the limit " + num(f->gu) +
                                                   " away, stated within 4.2e-13");
}

// Model 22 at sample 313: 8.75e-12, 154 units in the last place, below its
// limit.
void m22_at_sample_313(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    const std::vector<double> x = r.row(312);
    const double y = naive_predict(r, x.data());
    const double gap = 394.778349999999 - y;
    v.expect(rounds_to(gap * 1e12, 8.75, 2) && std::nearbyint(gap / ulp_of(y)) == 154,
             model_at(22) + "value at sample 313 lies " + num(gap) + " (" + num(gap / ulp_of(y)) +
                 " units) below the limit, stated 8.75e-12 (154 units)");
}

// ------------------------------------------------ model 22 far from the samples

// At the designs 3 and -2 every term is absorbed by the running value; at
// 100 and -10 every correlation term underflows to zero; at the designs 0,
// 0.5 and 1 every term exceeds half a unit in the last place of the value.
void m22_far_terms(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    for (double d : {3.0, -2.0}) {
        const std::vector<double> x = uniform_design(d);
        double yj = r.beta[0];
        int counted = 0;
        for (int i = 0; i < r.n_s; ++i) {
            const double next = std::exp(-distance_sum(r, x, i)) * r.pcoef[i] + yj;
            counted += next != yj;
            yj = next;
        }
        v.expect(counted == 0, model_at(22) + at(counted) + " terms change the value at the design " + num(d) + ", stated none");
    }
    for (double d : {100.0, -10.0}) {
        const std::vector<double> x = uniform_design(d);
        int nonzero = 0;
        for (int i = 0; i < r.n_s; ++i) nonzero += std::exp(-distance_sum(r, x, i)) != 0.0;
        v.expect(nonzero == 0, model_at(22) + at(nonzero) + " correlation terms are not 0 at the design " + num(d));
    }
    for (double d : {0.0, 0.5, 1.0}) {
        const std::vector<double> x = uniform_design(d);
        const double half = 0.5 * ulp_of(naive_predict(r, x.data()));
        int small = 0;
        for (int i = 0; i < r.n_s; ++i) small += std::fabs(std::exp(-distance_sum(r, x, i)) * r.pcoef[i]) <= half;
        v.expect(small == 0, model_at(22) + at(small) + " terms at the design " + num(d) + " within half a unit of the value");
    }
}

// ------------------------------------------------ model 22 along the diagonal

// From the design 0 the value falls to about 329.5 near 0.8 and rises to
// the design 1; the normalised value changes sign between 0.55 and 0.6.
// On the designs 0, 0.01, ..., 1: the least value rounds to 329.5 and
// lies within 0.05 of the design 0.8, every step before it falls and every
// step after it rises.
void m22_diagonal(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    const double gu = 394.778349999999;
    std::vector<double> d, y;
    for (int n = 0; n <= 100; ++n) {
        d.push_back(n / 100.0);
        const std::vector<double> x = uniform_design(n / 100.0);
        y.push_back(naive_predict(r, x.data()));
    }
    const std::size_t low = std::min_element(y.begin(), y.end()) - y.begin();
    v.expect(std::fabs(d[low] - 0.8) <= 0.05 && rounds_to(y[low], 329.5, 1),
             model_at(22) + "least value on the diagonal " + num(y[low]) + " at " + num(d[low]) + ", stated about 329.5 near 0.8");
    for (std::size_t n = 1; n < y.size(); ++n) {
        if (n <= low) v.expect(y[n] < y[n - 1], model_at(22) + "value rises from " + num(d[n - 1]) + " to " + num(d[n]));
        else v.expect(y[n] > y[n - 1], model_at(22) + "value falls from " + num(d[n - 1]) + " to " + num(d[n]));
    }
    std::vector<double> changes;
    for (std::size_t n = 1; n < y.size(); ++n)
        if ((y[n] > gu) != (y[n - 1] > gu)) changes.push_back(d[n]);
    v.expect(!changes.empty() && changes[0] > 0.55 && changes[0] <= 0.6,
             model_at(22) + "the normalised value first changes sign on the diagonal at " +
                 (changes.empty() ? std::string("no design") : num(changes[0])) + ", stated between 0.55 and 0.6");
}

// ------------------------------------------------ other arrangements

// The prediction with the arithmetic arranged otherwise: another pow and
// exp, the sample terms added backwards or summed on their own before the
// trend, the distance sums taken backwards over the inputs, fused
// multiply-adds, or the terms added exactly and rounded once.
struct arrangement {
    double (*pow_fn)(double, double) = [](double a, double b) { return std::pow(a, b); };
    double (*exp_fn)(double) = [](double a) { return std::exp(a); };
    bool samples_backwards = false, terms_first = false, inputs_backwards = false, fused = false, exact = false, exact_products = false;
};

double arranged(const rec &r, const std::vector<double> &x, const arrangement &a)
{
    std::vector<double> dxp(static_cast<std::size_t>(r.n_x) * r.n_s);
    for (int k = 0; k < r.n_x; ++k)
        for (int i = 0; i < r.n_s; ++i) dxp[static_cast<std::size_t>(k) * r.n_s + i] = a.pow_fn(std::fabs(x[k] - r.sample(i, k)), r.p);
    double yj = r.beta[0];
    for (int k = 0; k < r.n_x; ++k) yj = a.fused ? std::fma(r.beta[k + 1], x[k], yj) : r.beta[k + 1] * x[k] + yj;
    const double trend = yj;
    if (a.terms_first) yj = 0.0;
    __float128 exact = trend;
    for (int n = 0; n < r.nused; ++n) {
        const int i = a.samples_backwards ? r.nused - 1 - n : n;
        double sum = 0.0;
        for (int m = 0; m < r.n_x; ++m) {
            const int k = a.inputs_backwards ? r.n_x - 1 - m : m;
            const double d = dxp[static_cast<std::size_t>(k) * r.n_s + i];
            sum = a.fused ? std::fma(r.theta[k], d, sum) : r.theta[k] * d + sum;
        }
        const double c = a.exp_fn(-sum);
        double w = 1.0 - r.evp;
        w = w * r.pcoef[i];
        const double t = c * w;
        exact += a.exact_products ? static_cast<__float128>(c) * static_cast<__float128>(w) : static_cast<__float128>(t);
        yj = a.fused ? std::fma(c, w, yj) : t + yj;
    }
    if (a.exact) return static_cast<double>(exact);
    return a.terms_first ? yj + trend : yj;
}

double pow_up(double a, double b) { return std::nextafter(std::pow(a, b), INFINITY); }
double pow_down(double a, double b)
{
    const double y = std::pow(a, b);
    return y == 0 ? y : std::nextafter(y, 0.0);
}
double exp_up(double a) { return std::nextafter(std::exp(a), INFINITY); }
double exp_down(double a) { return std::nextafter(std::exp(a), 0.0); }

std::vector<std::pair<std::string, arrangement>> other_orders()
{
    std::vector<std::pair<std::string, arrangement>> o(6);
    o[0].first = "samples backwards", o[0].second.samples_backwards = true;
    o[1].first = "terms before the trend", o[1].second.terms_first = true;
    o[2].first = "inputs backwards", o[2].second.inputs_backwards = true;
    o[3].first = "fused multiply-adds", o[3].second.fused = true;
    o[4].first = "rounded terms added exactly", o[4].second.exact = true;
    o[5].first = "exact products added exactly", o[5].second.exact = o[5].second.exact_products = true;
    return o;
}

// Every pow result, every exp result, or both, one unit in the last place
// up or down.
std::vector<std::pair<std::string, arrangement>> units_off()
{
    using pf = double (*)(double, double);
    using ef = double (*)(double);
    const std::pair<const char *, pf> pows[] = {{"pow as is", [](double a, double b) { return std::pow(a, b); }},
                                                {"pow up", pow_up}, {"pow down", pow_down}};
    const std::pair<const char *, ef> exps[] = {{"exp as is", [](double a) { return std::exp(a); }},
                                                {"exp up", exp_up}, {"exp down", exp_down}};
    std::vector<std::pair<std::string, arrangement>> o;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == 0 && j == 0) continue;
            arrangement a;
            a.pow_fn = pows[i].second, a.exp_fn = exps[j].second;
            o.push_back({std::string(pows[i].first) + ", " + exps[j].first, a});
        }
    return o;
}

// The largest move, in units in the last place of the value, over the
// arrangements at the uniform designs 0, 0.5 and 1.
struct largest_move {
    double units = 0, relative = 0;
    std::string where;
};

largest_move largest(const rec &r, const std::vector<std::pair<std::string, arrangement>> &as)
{
    largest_move m;
    for (double d : {0.0, 0.5, 1.0}) {
        const std::vector<double> x = uniform_design(d);
        const double y = naive_predict(r, x.data());
        for (const auto &[name, a] : as) {
            const double z = arranged(r, x, a);
            const double n = std::fabs(z - y) / ulp_of(y);
            if (n > m.units) m.units = n, m.relative = std::fabs(z - y) / y, m.where = name + " at " + num(d);
        }
    }
    return m;
}

// Other arrangements of the same arithmetic move model 22's value at the
// designs 0, 0.5 and 1 by up to 163 units in its last place (2.1e-14 of
// it), and a relative tolerance of 1e-13 holds them and pow and exp one
// unit off at every reference design and sample; the normalised value at
// sample 313 keeps a magnitude below 1e-13 whichever its sign.
void m22_arrangements(const record_lookup &records, violations &v)
{
    const rec &r = records(22);
    const largest_move m = largest(r, other_orders());
    v.expect(m.units <= 163 && m.relative < 2.15e-14, model_at(22) + "another arrangement moves the value by " + num(m.units) +
                                                         " units (" + num(m.relative) + ", " + m.where + "), stated up to 163 (2.1e-14)");
    std::vector<std::pair<std::string, arrangement>> all = other_orders();
    for (auto &u : units_off()) all.push_back(u);
    std::vector<std::vector<double>> inputs;
    std::vector<std::string> places;
    for (double d : {0.0, 0.25, 0.5, 0.55, 0.6, 0.75, 0.8, 1.0, 2.0, -1.0, 3.0, -2.0, 100.0, -10.0})
        inputs.push_back(uniform_design(d)), places.push_back("the design " + num(d));
    for (int i : {1, 2, 95, 116, 313, 514}) inputs.push_back(r.row(i - 1)), places.push_back("sample " + at(i));
    for (std::size_t n = 0; n < inputs.size(); ++n) {
        const std::string &where = places[n];
        const double y = naive_predict(r, inputs[n].data());
        for (const auto &[name, a] : all) {
            const double z = arranged(r, inputs[n], a);
            v.expect(std::fabs(z - y) <= 1e-13 * std::fabs(y), model_at(22) + name + " moves the value at " + where + " by " +
                                                                    num(std::fabs(z - y) / std::fabs(y)) + " of it");
            if (where == "sample 313") {
                const double norm = (z - 394.778349999999) / 394.778349999999;
                v.expect(std::fabs(norm) < 1e-13, model_at(22) + name + " gives the normalised value " + num(norm) + " at sample 313");
            }
        }
    }
}

// Every pow or every exp result, or both, one unit in the last place up or
// down moves the value at the designs 0, 0.5 and 1 by up to 108 units in
// its last place.  Part of each move is the terms' own moves, a fixed
// multiple of each weight, and part the rounding of the running sum, whose
// unit grows with the running sum; the fit holds both small.
void m22_units_off(const record_lookup &records, violations &v)
{
    const largest_move m = largest(records(22), units_off());
    v.expect(m.units <= 108, model_at(22) + "pow or exp one unit off moves the value by " + num(m.units) + " units (" + m.where +
                                 "), stated up to 108");
}

// Models 19 and 21 with every pow or exp result, or both, one unit in the
// last place off: the reference values at the designs 0, 0.5 and 1 hold
// to within the stated bounds, raw and normalised.
struct units_bound {
    int model;
    double gu, raw, norm;
};

const units_bound units_bounds[] = {
    {19, -35.0, 2e-12, 1e-13},
    {21, -40.0, 1e-11, 1e-12},
    // Inside the design bounds model 21's output moves by at most 3.4e-12.
    {21, -40.0, 3.4e-12, 1e300},
};

void units_off_19_21(const record_lookup &records, violations &v)
{
    for (const units_bound &b : units_bounds) {
        const rec &r = records(b.model);
        for (double d : {0.0, 0.5, 1.0}) {
            const std::vector<double> x = uniform_design(d);
            const double y = naive_predict(r, x.data());
            const double n = (-y - b.gu) / std::fabs(b.gu);
            for (const auto &[name, a] : units_off()) {
                const double z = arranged(r, x, a);
                const double m = (-z - b.gu) / std::fabs(b.gu);
                v.expect(std::fabs(z - y) <= b.raw, model_at(b.model) + name + " moves the value at the design " + num(d) +
                                                        " by " + num(std::fabs(z - y)) + ", stated within " + num(b.raw));
                v.expect(std::fabs(m - n) <= b.norm, model_at(b.model) + name + " moves the normalised value at the design " +
                                                         num(d) + " by " + num(std::fabs(m - n)) + ", stated within " + num(b.norm));
            }
        }
    }
}

// ------------------------------------ correctly rounded pow and exp

// pow and exp correctly rounded: the long double result where it lies
// clear of the midpoints between doubles (its error is about 2^-11 units of
// a double), else the result in quadruple precision, whose error is far
// below any midpoint a double argument can come near.

// ln 2 in quadruple precision, as 2 atanh(1/3).
__float128 quad_ln2()
{
    static const __float128 v = [] {
        const __float128 z = __float128(1) / 3, z2 = z * z;
        __float128 term = z, s = 0;
        for (int n = 1; n < 200; n += 2) {
            s += term / n;
            term *= z2;
        }
        return 2 * s;
    }();
    return v;
}

// ln d for a positive double, as e ln 2 + 2 atanh((m - 1) / (m + 1)) with
// m in [1/sqrt 2, sqrt 2).
__float128 quad_log(double d)
{
    int e;
    double m = std::frexp(d, &e);
    if (m < 0.7071067811865476) m *= 2, e -= 1;
    const __float128 mq = m, z = (mq - 1) / (mq + 1), z2 = z * z;
    __float128 term = z, s = 0;
    for (int n = 1; n < 80; n += 2) {
        s += term / n;
        term *= z2;
    }
    return e * quad_ln2() + 2 * s;
}

// e^x as 2^n e^r, e^r by its series at r / 1024 squared ten times.
__float128 quad_exp(__float128 x)
{
    const __float128 l2 = quad_ln2();
    const double n = std::nearbyint(static_cast<double>(x / l2));
    const __float128 r = (x - n * l2) / 1024;
    __float128 term = 1, s = 1;
    for (int k = 1; k < 30; ++k) {
        term = term * r / k;
        s += term;
    }
    for (int k = 0; k < 10; ++k) s = s * s;
    return s * static_cast<__float128>(std::ldexp(1.0, static_cast<int>(n)));
}

// Whether l lies clear of the midpoints on either side of its nearest
// double r.
bool clear_of_midpoints(long double l, double r)
{
    if (!std::isfinite(r) || r == 0) return false;
    const long double up = (static_cast<long double>(r) + std::nextafter(r, INFINITY)) / 2;
    const long double down = (static_cast<long double>(r) + std::nextafter(r, -INFINITY)) / 2;
    const long double margin = (static_cast<long double>(std::nextafter(r, INFINITY)) - r) / 64;
    return std::fabs(l - up) > margin && std::fabs(l - down) > margin;
}

double pow_cr(double d, double p)
{
    if (d == 0) return 0.0;
    const long double l = powl(static_cast<long double>(d), static_cast<long double>(p));
    const double r = static_cast<double>(l);
    if (clear_of_midpoints(l, r)) return r;
    return static_cast<double>(quad_exp(p * quad_log(d)));
}

double exp_cr(double x)
{
    if (x < -746) return 0.0;
    const long double l = expl(static_cast<long double>(x));
    const double r = static_cast<double>(l);
    if (clear_of_midpoints(l, r)) return r;
    return static_cast<double>(quad_exp(x));
}

struct cr_ref {
    int model;
    double d, raw;
};

// The reference values that correctly rounded pow and exp give as well.
const cr_ref cr_refs[] = {
    {19, 0.0, 32.86719748973465},  {19, 0.5, 41.83099165386898},   {19, 1.0, 44.243059593467514},
    {21, 0.0, 42.39682010118453},  {21, 0.5, 52.13881058322127},   {21, 1.0, 55.11320452968661},
    {22, 0.0, 1161.9722866226268}, {22, 0.25, 754.3859311452162},  {22, 0.5, 456.61257526583745},
    {22, 0.6, 382.7891763162721},  {22, 0.75, 330.9269652039526},  {22, 0.8, 329.5010645238727},
    {22, 1.0, 438.0273135139783},  {22, 3.0, 816.847293438227},    {22, -2.0, 816.847293438227},
};

void correctly_rounded(const record_lookup &records, violations &v)
{
    arrangement a;
    a.pow_fn = pow_cr, a.exp_fn = exp_cr;
    for (const cr_ref &c : cr_refs) {
        const double y = arranged(records(c.model), uniform_design(c.d), a);
        v.expect(same_bits(y, c.raw), model_at(c.model) + "value at the uniform design " + num(c.d) +
                                          " with correctly rounded pow and exp is " + num(y) + ", stated " + num(c.raw));
    }
}

}  // namespace

std::vector<fact_check> checks_models_19_22_records()
{
    return {
        {"models 20 and 21 constants to the bit", constants_to_the_bit},
        {"model 19 factors of the scales over their floor", m19_floor_factors},
        {"model 21 bounds from its scales and weights", m21_bounds},
        {"model 21 tables of its own and traits it shares", m21_own_tables},
        {"sample 313 of set H at the limit of model 22", at_limit_313<22>},
        {"sample 313 of set H at the limit of model 24", at_limit_313<24>},
        {"sample 313 of set H at the limit of model 25", at_limit_313<25>},
        {"sample 313 of set H at the limit of model 26", at_limit_313<26>},
        {"sample 313 of set H at the limit of model 27", at_limit_313<27>},
        {"sample 313 of set H at the limit of model 28", at_limit_313<28>},
        {"sample 313 of set H at the limit of model 30", at_limit_313<30>},
        {"sample 313 of set H at the limit of model 31", at_limit_313<31>},
        {"sample 313 of set H at the limit of model 32", at_limit_313<32>},
        {"sample 313 of set H at the limit of model 33", at_limit_313<33>},
        {"sample 313 of set H at the limit of model 34", at_limit_313<34>},
        {"sample 313 of set H at the limit of model 35", at_limit_313<35>},
        {"sample 313 of set H at the limit of model 36", at_limit_313<36>},
        {"sample 313 of set H at the limit of model 38", at_limit_313<38>},
        {"sample 313 of set H at the limit of model 42", at_limit_313<42>},
        {"sample 313 of set H at the limit of model 43", at_limit_313<43>},
        {"sample 313 of set H at the limit of model 44", at_limit_313<44>},
        {"sample 313 of set H at the limit of model 45", at_limit_313<45>},
        {"sample 313 of set H at the limit of model 46", at_limit_313<46>},
        {"sample 313 of set H at the limit of model 48", at_limit_313<48>},
        {"sample 313 of set H at the limit of model 50", at_limit_313<50>},
        {"sample 313 of set H at the limit of model 52", at_limit_313<52>},
        {"sample 313 of set H at the limit of model 54", at_limit_313<54>},
        {"model 22 at sample 313 just below its limit", m22_at_sample_313},
        {"model 22 terms far from and at the uniform designs", m22_far_terms},
        {"model 22 along the diagonal", m22_diagonal},
        {"model 22 under other arrangements of its arithmetic", m22_arrangements},
        {"model 22 with pow and exp one unit off", m22_units_off},
        {"models 19, 21 and 22 with correctly rounded pow and exp", correctly_rounded},
        {"models 19 and 21 with pow and exp one unit off", units_off_19_21},
    };
}

}  // namespace datagen
