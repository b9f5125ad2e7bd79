// A model's record as a plain value (as krigeval-dump prints it, or as the
// generator builds it), the prediction written out plainly in the order of
// operations the library promises, and the checks of stated facts over
// records.  Shared by the generator, which searches with the checks, and
// the tests, which assert them on the built library.
#ifndef KRIGEVAL_DATAGEN_RECORD_H
#define KRIGEVAL_DATAGEN_RECORD_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace datagen {

struct model_record {
    int model = 0, n_x = 0, n_s = 0, nused = 0, uselog = 0;
    double p = 0, evp = 0, offset = 0;
    std::vector<double> beta, theta, pcoef;
    std::vector<double> s;  // sample index fastest: (i, k) at k * n_s + i
    double sample(int i, int k) const { return s[static_cast<std::size_t>(k) * n_s + i]; }
    std::vector<double> row(int i) const
    {
        std::vector<double> r(n_x);
        for (int k = 0; k < n_x; ++k) r[k] = sample(i, k);
        return r;
    }
};

// The trend at one input vector (the constant, then each slope's term
// added in input order), as the library forms it.
inline double trend_of(const model_record &r, const double *xin)
{
    double yj = r.beta[0];
    for (int k = 0; k < r.n_x; ++k) {
        double t = r.beta[k + 1] * xin[k];
        yj = t + yj;
    }
    return yj;
}

// The prediction for one input vector, in the library's order of
// operations; compile with the library's arithmetic flags to match it bit
// for bit.
inline double naive_predict(const model_record &r, const double *xin)
{
    std::vector<double> dxp(static_cast<std::size_t>(r.n_x) * r.n_s);
    for (int k = 0; k < r.n_x; ++k)
        for (int i = 0; i < r.n_s; ++i) {
            double d = xin[k] - r.sample(i, k);
            d = std::fabs(d);
            dxp[static_cast<std::size_t>(k) * r.n_s + i] = std::pow(d, r.p);
        }
    double yj = trend_of(r, xin);
    for (int i = 0; i < r.nused; ++i) {
        double sum = 0.0;
        for (int k = 0; k < r.n_x; ++k) {
            double t = r.theta[k] * dxp[static_cast<std::size_t>(k) * r.n_s + i];
            sum = t + sum;
        }
        double c = std::exp(-sum);
        double w = 1.0 - r.evp;
        w = w * r.pcoef[i];
        double term = c * w;
        yj = term + yj;
    }
    if (r.uselog != 0) {
        double e = std::exp(yj);
        return e + r.offset;
    }
    return yj;
}

// The sum of doubles with compensation in long double: exact enough to
// compare with bounds far below the sum of the magnitudes.
inline long double compensated_sum(const std::vector<double> &w)
{
    long double s = 0, c = 0;
    for (double x : w) {
        long double t = s + x;
        if (std::fabs(static_cast<double>(s)) >= std::fabs(x)) c += (s - t) + x;
        else c += (x - t) + s;
        s = t;
    }
    return s + c;
}

// The sum of doubles accumulated in quadruple precision.
inline long double quad_sum(const std::vector<double> &w)
{
    __float128 s = 0;
    for (double v : w) s += static_cast<__float128>(v);
    return static_cast<long double>(s);
}

// Bounds of design variable k (1-based) as the problem tables hold them
// (the checks run in the tests, which do not link the table providers).
inline void design_bounds(int k, double &lo, double &hi)
{
    if (k == 10) lo = 0.7, hi = 2.4;
    else if (k == 67 || k == 113) lo = 0.7, hi = 2.5;
    else if (k == 114 || k == 115) lo = 1.5, hi = 3.0;
    else if (k == 116 || k == 117) lo = 1.5, hi = 3.5;
    else if (k >= 118 && k <= 121) lo = 2.5, hi = 4.2;
    else if (k == 122 || k == 123) lo = 1.5, hi = 2.0;
    else if (k == 124) lo = 1.5, hi = 2.5;
    else lo = 0.7, hi = 2.2;
}

inline double design_lower(int k)
{
    double lo, hi;
    design_bounds(k, lo, hi);
    return lo;
}
inline double design_upper(int k)
{
    double lo, hi;
    design_bounds(k, lo, hi);
    return hi;
}
// The bounds of design variable k in whole thousandths.
inline long lower_thousandths(int k) { return std::lround(design_lower(k) * 1000.0); }
inline long upper_thousandths(int k) { return std::lround(design_upper(k) * 1000.0); }

// Design variable k (1-based) scaled from its normalised value x, as the
// entry forms it: the width, then the product, then the sum, each rounded.
inline double scaled_value(int k, double x)
{
    double lo, hi;
    design_bounds(k, lo, hi);
    const double w = hi - lo;
    const double scaled = w * x;
    return scaled + lo;
}

// The scaled design of the normalised design with every value d.
inline std::vector<double> uniform_design(double d)
{
    std::vector<double> x(124);
    for (int k = 1; k <= 124; ++k) x[k - 1] = scaled_value(k, d);
    return x;
}

// The smallest double x in [0, 1] that design variable k scales onto v bit
// for bit, or NaN when no x in [0, 1] does.  The rounded product and sum
// never decrease as x grows, and the non-negative doubles order as their
// bit patterns do, so a bisection over the patterns of [0, 1] finds the
// first x whose scaled value reaches v; v is reached when that one equals it.
inline double normalised_preimage(int k, double v)
{
    auto as_double = [](unsigned long long b) {
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    };
    const double one = 1.0;
    unsigned long long lo = 0, hi;
    std::memcpy(&hi, &one, sizeof hi);
    if (!(scaled_value(k, 1.0) >= v)) return std::nan("");
    while (lo < hi) {
        const unsigned long long mid = lo + (hi - lo) / 2;
        if (scaled_value(k, as_double(mid)) >= v) hi = mid;
        else lo = mid + 1;
    }
    const double x = as_double(lo);
    return scaled_value(k, x) == v ? x : std::nan("");
}

// The exact sum of doubles rounded once to a double (quadruple precision
// holds the weights' span of bits).
inline double quad_sum_rounded(const std::vector<double> &w)
{
    __float128 s = 0;
    for (double v : w) s += static_cast<__float128>(v);
    return static_cast<double>(s);
}

// The sum of doubles accumulated in index order from +0, as a plain loop
// forms it.
inline double index_order_sum(const std::vector<double> &w)
{
    double s = 0.0;
    for (double v : w) s = s + v;
    return s;
}

// The double nearest to v's decimal form with 15 significant digits.
inline double round15(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    return std::strtod(buf, nullptr);
}

// The records a check may consult, by model number 1..68.
using record_lookup = std::function<const model_record &(int model)>;

// What a check found wrong: one line per violated fact.
struct violations {
    std::vector<std::string> lines;
    void add(const std::string &what) { lines.push_back(what); }
    // Adds a line when the condition fails; returns the condition.
    bool expect(bool ok, const std::string &what)
    {
        if (!ok) add(what);
        return ok;
    }
    bool empty() const { return lines.empty(); }
    std::string text() const
    {
        std::string out;
        for (const std::string &l : lines) out += l + "\n";
        return out;
    }
};

// A check of the stated facts of one sample set or model.  A check marked
// pending states facts the data do not meet yet: the tests report it as
// skipped with what is not met, and fail once it holds, so that the mark is
// removed.
struct fact_check {
    const char *name;
    void (*run)(const record_lookup &records, violations &v);
    bool pending = false;
};

// Every check, in a fixed order; defined with the checks.
const std::vector<fact_check> &all_fact_checks();

}  // namespace datagen

#endif
