// Models 19 (set E), 20 (set F), 21 (set G) and 22 (set H): constant trend,
// plain output.  Scales as stated, the unstated ones drawn to meet the
// stated counts and bounds; weights from target values on the stated grid,
// with the stated weights, the values at the uniform designs and the total
// of the weights met by moving a few targets off the grid.
#include <Eigen/Dense>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datagen.h"
#include "digits.h"
#include "half_spaces.h"
#include "lattice_fit.h"
#include "models_19_22_bits.h"
#include "models_19_22_reach.h"
#include "models_19_22_grid.h"
#include "models_19_22_m19.h"
#include "models_19_22_m21.h"
#include "models_19_22_m22.h"
#include "models_19_22_weights.h"

namespace datagen {

namespace {

struct grid_form {
    double step;  // spacing of the values at the samples
    int places;   // decimal places of that spacing
    double tol;   // stated distance from the grid
    double total; // stated total of the weights
};

grid_form form_of(int m)
{
    switch (m) {
    case 19: return {0.01, 2, 3e-12, 0.0};
    case 20: return {0.01, 2, 1e-10, 0.0};
    case 21: return {0.01, 2, 1e-11, -4.311134782497561e-14};
    default: return {1e-5, 5, 7.91e-11, -3.96e-11};
    }
}

double on_grid(double v, int places)
{
    const double scale = std::pow(10.0, places);
    return std::nearbyint(v * scale) / scale;
}


double floor_of(double span) { return round15(0.001 / std::pow(span, 1.9)); }

// The unstated scales of model 20: above the shared floor value, each of its
// own, so many in each decade that the stated counts hold, below the five
// largest, each near the top of its decade.
void scales_20(std::vector<double> &theta, const std::vector<bool> &given, rng &r)
{
    const double bins[3][2] = {{0.000462835441774405, 0.001}, {0.001, 0.01}, {0.01, 0.0340367773103283}};
    const int want[3] = {80, 30, 14};
    int have[3] = {0, 0, 0};
    for (int k = 0; k < 124; ++k)
        if (given[k]) {
            const double t = theta[k];
            have[t < 0.001 ? 0 : t < 0.01 ? 1 : 2]++;
        }
    std::set<double> used(theta.begin(), theta.end());
    int b = 0;
    for (int k = 0; k < 124; ++k) {
        if (given[k]) continue;
        while (b < 3 && have[b] >= want[b]) ++b;
        const int bin = std::min(b, 2);
        double t;
        do {
            // In the upper fifth of each decade: larger scales make the
            // correlations among the samples better conditioned.
            const double lo = bins[bin][1] * 0.80, hi = bins[bin][1] * 0.98;
            t = with_digits(lo * std::pow(hi / lo, r.uniform()), 15);
        } while (used.count(t));
        used.insert(t);
        theta[k] = t;
        ++have[bin];
    }
}

// Model 21's correlation terms at the designs xl, the centre and xu lie in
// stated bands: from 0.76 to 0.92 at the centre, from 0.3566 to 0.9126 at
// all three.  Each sample's distance sum from a design is linear in the
// scales, so the bands are half-spaces over the free scales (`rest`, input
// 91 held at its value): the free scales are moved by cyclic projections
// until every distance sum lies inside its band by a margin, the reach over
// the design bounds kept below 1.5354.  They go first between their least
// value (normalised above input 91's) and the top of the range the fit
// keeps them in; then the largest eleven are held in the third decade, the
// next 31 in the second and the smallest seven in the first, as the stated
// counts ask, and projected again.  The stated weights too small for a
// term of 0.04 at the centre at every correlation in its band (`small`:
// sample index, weight) bound their distance sums there from above, so
// that every term at the centre stays above 0.04.  Returns the largest
// violation left.
double band_scales_21(std::vector<double> &theta, const std::vector<int> &rest, const std::vector<double> &span,
                      const sample_set &st, const problem_tables &t, double w_last_but_one,
                      const std::vector<std::pair<int, double>> &small)
{
    const int nx = st.nx, ns = st.ns, nv = static_cast<int>(rest.size());
    // A margin inside every band, for the moves the fit makes afterwards
    // (Newton's method on the free scales for the conditions on the
    // weights, the last-digit moves for the exact values).
    const double margin = 0.004, reach_cap = 1.5353;
    std::vector<char> is_var(nx, 0);
    for (int k : rest) is_var[k] = 1;
    // Rows a.x <= b over the free scales (input 91 held).
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    struct band { double d, lo, hi; };
    const band bands[] = {{0.0, -std::log(0.9126), -std::log(0.3566)},
                          {0.5, std::max(-std::log(0.92), -std::log(0.9126)), -std::log(0.76)},
                          {1.0, -std::log(0.9126), -std::log(0.3566)}};
    auto distance_row = [&](const std::vector<double> &x, int i, std::vector<double> &a) {
        a.assign(nv, 0.0);
        double fixed = 0;
        for (int k = 0; k < nx; ++k)
            if (!is_var[k]) fixed += theta[k] * std::pow(std::fabs(x[k] - st.at(i, k)), 1.9);
        for (int n = 0; n < nv; ++n) a[n] = std::pow(std::fabs(x[rest[n]] - st.at(i, rest[n])), 1.9);
        return fixed;
    };
    for (const band &b : bands) {
        const std::vector<double> x = uniform_design(b.d);
        for (int i = 0; i < ns; ++i) {
            std::vector<double> a;
            const double fixed = distance_row(x, i, a);
            rows.push_back(a), rhs.push_back(b.hi - margin - fixed);
            for (double &v : a) v = -v;
            rows.push_back(a), rhs.push_back(fixed - b.lo - margin);
        }
    }
    {
        // The term of the last sample but one at the centre stays below 64
        // in magnitude.  From 64 up it lies on a grid of two units in the
        // last place of the value there, and so do the running sums before
        // it in both orders of the sum over the samples (the trend first, or
        // added last); the two values would then differ by an even number
        // of units, and the stated ones differ by seven.
        std::vector<double> a;
        const double fixed = distance_row(uniform_design(0.5), ns - 2, a);
        for (double &v : a) v = -v;
        rows.push_back(a), rhs.push_back(fixed + std::log(64.0 / std::fabs(w_last_but_one)) - margin);
    }
    for (auto [i, w] : small) {
        std::vector<double> a;
        const double fixed = distance_row(uniform_design(0.5), i, a);
        rows.push_back(a), rhs.push_back(std::log(std::fabs(w) / 0.04) - margin - fixed);
    }
    {
        std::vector<double> a(nv);
        double fixed = 0;
        for (int k = 0; k < nx; ++k) {
            const double p = std::pow(t.xu[k] - t.xl[k], 1.9);
            if (!is_var[k]) fixed += theta[k] * p;
        }
        for (int n = 0; n < nv; ++n) a[n] = std::pow(t.xu[rest[n]] - t.xl[rest[n]], 1.9);
        rows.push_back(a), rhs.push_back(reach_cap - fixed);
    }
    std::vector<double> x(nv), lo(nv), hi(nv);
    for (int n = 0; n < nv; ++n) {
        lo[n] = 0.00103 * 1.01 / std::pow(span[rest[n]], 1.9);
        hi[n] = 0.0265;
        x[n] = std::clamp(theta[rest[n]], lo[n], hi[n]);
    }
    project_onto_half_spaces(x, lo, hi, rows, rhs, 2000);
    std::vector<int> order(nv);
    for (int n = 0; n < nv; ++n) order[n] = n;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return x[a] > x[b]; });
    for (int j = 0; j < nv; ++j) {
        const int n = order[j];
        if (j < 11) lo[n] = 0.0101, hi[n] = 0.0265;
        else if (j < 42) lo[n] = 0.00101, hi[n] = 0.0099;
        else hi[n] = 0.000995;
        x[n] = std::clamp(x[n], lo[n], hi[n]);
    }
    const double left = project_onto_half_spaces(x, lo, hi, rows, rhs, 4000);
    for (int n = 0; n < nv; ++n) theta[rest[n]] = x[n];
    return left;
}

// The unstated scales of model 21: each above its floor and of its own,
// input 91 at the least normalised value 0.00102, so many in each decade
// that the stated counts hold, three of them with 14 digits, and the reach
// over the design bounds just below 1.5354; drawn first, then moved into
// the bands of the terms at the designs (band_scales_21).  Returns what is
// left of the bands' violations.
double scales_21(std::vector<double> &theta, const std::vector<bool> &given, const std::vector<double> &span,
                 const sample_set &st, const problem_tables &t, double w_last_but_one,
                 const std::vector<std::pair<int, double>> &small, rng &r)
{
    std::vector<int> free;
    for (int k = 0; k < 124; ++k) {
        if (given[k]) continue;
        if (theta[k] == 0.0) free.push_back(k);
    }
    // Inputs without a stated scale: the floor inputs are stated, so every
    // free input lies above its floor.
    const int k91 = 90;
    theta[k91] = with_digits(0.00102 / std::pow(span[k91], 1.9) * (1 + 1e-9), 15);
    std::vector<int> rest;
    for (int k : free)
        if (k != k91) rest.push_back(k);
    // Decade of each: 7 more below 0.001, 31 in [0.001, 0.01), 11 in [0.01, 0.027).
    std::vector<int> bin(rest.size());
    for (std::size_t n = 0; n < rest.size(); ++n) bin[n] = n < 7 ? 0 : n < 38 ? 1 : 2;
    for (std::size_t n = rest.size(); n > 1; --n) std::swap(bin[n - 1], bin[r.below(static_cast<int>(n))]);
    std::vector<double> u(rest.size());
    for (double &x : u) x = r.uniform();
    auto lo_of = [&](std::size_t n) {
        const double lo = bin[n] == 0 ? 0.00102 * 1.05 / std::pow(span[rest[n]], 1.9) : bin[n] == 1 ? 0.00101 : 0.0101;
        return lo;
    };
    auto hi_of = [&](std::size_t n) { return bin[n] == 0 ? 0.00099 : bin[n] == 1 ? 0.0099 : 0.0265; };
    auto place = [&](double gamma) {
        for (std::size_t n = 0; n < rest.size(); ++n) {
            const double lo = lo_of(n), hi = hi_of(n);
            theta[rest[n]] = lo * std::pow(hi / lo, std::pow(u[n], gamma));
        }
    };
    auto reach = [&] {
        double s = 0;
        for (int k = 0; k < 124; ++k) s += theta[k] * std::pow(t.xu[k] - t.xl[k], 1.9);
        return s;
    };
    double g_lo = 0.01, g_hi = 100;
    for (int it = 0; it < 100; ++it) {
        const double g = std::sqrt(g_lo * g_hi);
        place(g);
        (reach() > 1.53530 ? g_lo : g_hi) = g;
    }
    place(g_hi);
    const double left = band_scales_21(theta, rest, span, st, t, w_last_but_one, small);
    std::set<double> used;
    for (int k = 0; k < 124; ++k)
        if (given[k]) used.insert(theta[k]);
    used.insert(theta[k91]);
    for (std::size_t n = 0; n < rest.size(); ++n) {
        const int digits = n < 3 ? 14 : 15;
        double v = with_digits(theta[rest[n]], digits);
        while (used.count(v)) v = with_digits(v * (1 + 1e-13), digits);
        used.insert(v);
        theta[rest[n]] = v;
    }
    return left;
}


// The stated shape of a model's weights.
struct weight_shape {
    int pos = 0;                                 // positive weights in all
    std::map<int, double> pinned;                // stated weights, 0-based
    std::vector<std::pair<double, int>> classes; // magnitude classes, ascending: upper edge, count
    double median = 0;                           // a class whose edge equals its lower edge holds this exact value
    std::vector<int> top;                        // free samples that belong to the top class
    double cap = 1e300;                          // bound on the other free magnitudes
    double floor_abs = 0;                        // bound below on the free magnitudes
    double abs_sum = 0;                          // stated sum of the magnitudes (0: none)
    double abs_sum_min = 0;                      // bound below on it
    std::vector<std::pair<int, int>> digit_counts; // free weights with fewer than 15 digits: digits, count
};

weight_shape shape_of(int m, const fact_file &ff)
{
    weight_shape s;
    for (const fact *f : ff.all("pcoef")) s.pinned[f->integer(0) - 1] = f->num(1);
    const double inf = 1e300;
    switch (m) {
    case 19:
        s.pos = 202;
        s.classes = {{100, 407}, {inf, 4}};
        s.top = {9};
        s.cap = 96;
        // Free magnitudes from 8 up: every weight then has room of the same
        // order to move in when the values are put on their grid.
        s.floor_abs = 8;
        s.abs_sum_min = 6400;
        break;
    case 20:
        s.pos = 226;
        s.classes = {{0.01, 1}, {0.1, 4}, {1, 35}, {10, 253}, {100, 180}, {inf, 6}};
        s.cap = 121;
        s.floor_abs = 0.0075;
        break;
    case 21:
        s.pos = 217;
        s.classes = {{7.3435, 222}, {7.3435, 1}, {10, 42}, {100, 179}, {inf, 1}};
        s.median = 7.3435;
        s.cap = 67.5;
        s.floor_abs = 0.0506;
        s.abs_sum = 5934.76752;
        s.digit_counts = {{14, 34}, {13, 4}};
        break;
    default:
        s.pos = 242;
        s.classes = {{100, 78}, {10000, 433}, {inf, 3}};
        s.cap = 9900;
        s.floor_abs = 0.52;
        s.abs_sum = 533167.02;
        break;
    }
    return s;
}

struct design_cond {
    Eigen::VectorXd corr; // correlations of the design with every sample
    double want;          // stated value less the trend
};

// The nearest vector of the stated shape to w: signs by rank, magnitudes
// clamped into the class their rank gives them.
Eigen::VectorXd shape_step(const Eigen::VectorXd &w, const weight_shape &s, int &median_at)
{
    const int ns = static_cast<int>(w.size());
    Eigen::VectorXd d = w;
    std::vector<bool> is_pinned(ns, false), is_top(ns, false);
    int pinned_pos = 0;
    for (auto [i, v] : s.pinned) is_pinned[i] = true, d(i) = v, pinned_pos += v > 0;
    for (int i : s.top) is_top[i] = true;
    std::vector<int> free;
    for (int i = 0; i < ns; ++i)
        if (!is_pinned[i]) free.push_back(i);
    std::stable_sort(free.begin(), free.end(), [&](int a, int b) { return w(a) > w(b); });
    const int want_pos = s.pos - pinned_pos;
    for (int n = 0; n < static_cast<int>(free.size()); ++n) {
        const int i = free[n];
        const double sg = n < want_pos ? 1.0 : -1.0;
        if (d(i) * sg <= 0) d(i) = sg * 1e-3;
    }
    // Magnitudes by rank, the top samples last.
    std::vector<int> order(ns);
    for (int i = 0; i < ns; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const double ma = is_top[a] ? 1e300 : std::fabs(d(a)), mb = is_top[b] ? 1e300 : std::fabs(d(b));
        return ma < mb;
    });
    int rank = 0;
    double lower = 0;
    median_at = -1;
    for (auto [edge, count] : s.classes) {
        const bool exact = edge == lower;
        for (int n = 0; n < count && rank < ns; ++n, ++rank) {
            const int i = order[rank];
            if (is_pinned[i]) continue;
            const double sg = d(i) > 0 ? 1.0 : -1.0;
            if (exact) {
                // Fifteen digits, within the stated closeness to the median.
                d(i) = sg * (edge + 1.234567891e-5);
                median_at = i;
                continue;
            }
            double a = std::max(lower * 1.015, s.floor_abs), b = std::min(edge * 0.985, s.cap);
            if (is_top[i] || edge > 1e299) a = std::max(a, lower * 1.03), b = std::max(b, a * 1.02);
            d(i) = sg * std::clamp(std::fabs(d(i)), a, b);
        }
        lower = edge;
    }
    if (s.abs_sum_min > 0 || s.abs_sum > 0) {
        double pinned_abs = 0, free_abs = 0;
        for (int i = 0; i < ns; ++i) (is_pinned[i] || i == median_at ? pinned_abs : free_abs) += std::fabs(d(i));
        const double want = s.abs_sum > 0 ? s.abs_sum : s.abs_sum_min;
        const double f = (want - pinned_abs) / free_abs;
        if (s.abs_sum > 0 || f > 1)
            for (int i = 0; i < ns; ++i)
                if (!is_pinned[i] && i != median_at) d(i) *= 1.0 + 0.5 * (f - 1.0);
    }
    return d;
}

std::vector<double> shaped_weights(const Eigen::MatrixXd &R, const Eigen::VectorXd &g, const weight_shape &s,
                                   const std::map<int, double> &named, double beta1,
                                   const std::vector<design_cond> &designs, double total, rng &r,
                                   std::vector<std::string> &report, int m)
{
    const int ns = static_cast<int>(R.rows());
    const shaped_solver solver(R, g, 1e3);
    // Conditions: stated weights, the median, the values at the named
    // samples and the designs, the total, the sum of magnitudes.
    auto conditions = [&](const Eigen::VectorXd &d, int median_at, Eigen::MatrixXd &C, Eigen::VectorXd &b) {
        std::vector<Eigen::VectorXd> rows;
        std::vector<double> want;
        for (auto [i, v] : s.pinned) {
            rows.push_back(Eigen::VectorXd::Unit(ns, i));
            want.push_back(v);
        }
        if (median_at >= 0) {
            rows.push_back(Eigen::VectorXd::Unit(ns, median_at));
            want.push_back(d(median_at));
        }
        for (auto [i, v] : named) {
            rows.push_back(R.col(i));
            want.push_back(v - beta1);
        }
        for (const design_cond &dc : designs) {
            rows.push_back(dc.corr);
            want.push_back(dc.want);
        }
        rows.push_back(Eigen::VectorXd::Ones(ns));
        want.push_back(total);
        if (s.abs_sum > 0) {
            Eigen::VectorXd sg(ns);
            for (int i = 0; i < ns; ++i) sg(i) = d(i) > 0 ? 1.0 : -1.0;
            rows.push_back(sg);
            want.push_back(s.abs_sum);
        }
        C.resize(static_cast<Eigen::Index>(rows.size()), ns);
        b.resize(static_cast<Eigen::Index>(rows.size()));
        for (std::size_t a = 0; a < rows.size(); ++a) C.row(a) = rows[a].transpose(), b(a) = want[a];
    };

    // Start from a random vector of about the stated size.
    Eigen::VectorXd d(ns);
    for (int i = 0; i < ns; ++i) d(i) = (r.uniform() < 0.5 ? -1 : 1) * (1 + 20 * r.uniform());
    int median_at = -1;
    d = shape_step(d, s, median_at);
    // The wanted vector t moves by what the shape step takes off each
    // solution, so the solutions settle on a vector of the stated shape.
    Eigen::MatrixXd C;
    Eigen::VectorXd b, w, t = d;
    for (int it = 0; it < (m == 22 ? 400 : 160); ++it) {
        conditions(d, median_at, C, b);
        w = solver.solve(t, C, b);
        d = shape_step(w, s, median_at);
        t += d - w;
    }
    conditions(d, median_at, C, b);
    w = solver.solve(t, C, b);

    // Round to 15 digits, then let the free weights take up what the
    // rounding moved in the conditions.
    std::vector<bool> fixed(ns, false);
    for (auto [i, v] : s.pinned) fixed[i] = true;
    if (median_at >= 0) fixed[median_at] = true;
    std::vector<double> out(ns);
    for (int i = 0; i < ns; ++i) out[i] = fixed[i] ? (s.pinned.count(i) ? s.pinned.at(i) : round15(w(i))) : round15(w(i));
    std::vector<int> cond_rows;
    for (Eigen::Index a = 0; a < C.rows(); ++a) {
        bool only_fixed = true;
        for (int i = 0; i < ns; ++i)
            if (C(a, i) != 0 && !fixed[i]) only_fixed = false;
        if (!only_fixed) cond_rows.push_back(static_cast<int>(a));
    }
    std::vector<int> free;
    for (int i = 0; i < ns; ++i)
        if (!fixed[i]) free.push_back(i);
    using MatL = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
    using VecL = Eigen::Matrix<long double, Eigen::Dynamic, 1>;
    const int nr = static_cast<int>(cond_rows.size()), nf = static_cast<int>(free.size());
    MatL Cf(nr, nf);
    for (int a = 0; a < nr; ++a)
        for (int n = 0; n < nf; ++n) Cf(a, n) = C(cond_rows[a], free[n]);
    const Eigen::FullPivLU<MatL> glu(Cf * Cf.transpose());
    auto residual = [&] {
        VecL res(nr);
        for (int a = 0; a < nr; ++a) {
            long double v = b(cond_rows[a]);
            for (int i = 0; i < ns; ++i) v -= static_cast<long double>(C(cond_rows[a], i)) * out[i];
            res(a) = v;
        }
        return res;
    };
    for (int pass = 0; pass < 6; ++pass) {
        const VecL dl = Cf.transpose() * glu.solve(residual());
        for (int n = 0; n < nf; ++n) out[free[n]] = round15(static_cast<double>(out[free[n]] + dl(n)));
    }
    // Stated counts of weights by their number of significant digits: the
    // chosen ones shortened, every other free weight with all 15 digits.
    std::vector<bool> short_digits(ns, false);
    if (!s.digit_counts.empty()) {
        std::vector<int> pick = free;
        for (std::size_t n = pick.size(); n > 1; --n) std::swap(pick[n - 1], pick[r.below(static_cast<int>(n))]);
        std::size_t at = 0;
        for (auto [digits, count] : s.digit_counts)
            for (int n = 0; n < count; ++n, ++at) {
                out[pick[at]] = with_digits(out[pick[at]], digits);
                short_digits[pick[at]] = true;
            }
        for (int i : free)
            if (!short_digits[i]) out[i] = with_digits(out[i], 15);
        // Polish again with the full-length weights only.
        std::vector<int> keep;
        for (int i : free)
            if (!short_digits[i]) keep.push_back(i);
        free = keep;
        const int nk = static_cast<int>(free.size());
        MatL Ck(nr, nk);
        for (int a = 0; a < nr; ++a)
            for (int n = 0; n < nk; ++n) Ck(a, n) = C(cond_rows[a], free[n]);
        const Eigen::FullPivLU<MatL> klu(Ck * Ck.transpose());
        for (int pass = 0; pass < 6; ++pass) {
            const VecL dl = Ck.transpose() * klu.solve(residual());
            for (int n = 0; n < nk; ++n) out[free[n]] = with_digits(static_cast<double>(out[free[n]] + dl(n)), 15);
        }
    }
    // The total by the last digits of the free weights of smallest unit.
    auto fix_total = [&](double target, double tol) {
        for (int it = 0; it < 400; ++it) {
            const long double delta = static_cast<long double>(target) - exact_total_ld(out);
            if (std::fabs(static_cast<double>(delta)) <= tol) return;
            int best = -1;
            double bu = 0;
            for (int i : free) {
                const double u = unit15(out[i]);
                if (u <= std::fabs(static_cast<double>(delta)) * 1.0001 && u > bu) bu = u, best = i;
            }
            if (best < 0)
                for (int i : free)
                    if (best < 0 || unit15(out[i]) < unit15(out[best])) best = i;
            const double u = unit15(out[best]);
            const double k = std::clamp(std::nearbyint(static_cast<double>(delta) / u), -9.0, 9.0);
            const double nv = round15(out[best] + (k == 0 ? (delta > 0 ? 1 : -1) : k) * u);
            if ((nv > 0) == (out[best] > 0) && significant_digits(nv) == 15) out[best] = nv;
            std::swap(free[it % free.size()], free[(it * 7919) % free.size()]);
        }
    };
    fix_total(total, std::max(std::fabs(total) * 1e-6, 1e-15));

    const VecL res = residual();
    char line[256];
    std::snprintf(line, sizeof line, "model %d: %d conditions on the weights, largest residual after rounding %.3Lg", m,
                  static_cast<int>(C.rows()), res.cwiseAbs().maxCoeff());
    report.push_back(line);
    Eigen::VectorXd x(ns);
    for (int i = 0; i < ns; ++i) x(i) = out[i];
    const Eigen::VectorXd y = R * x + Eigen::VectorXd::Constant(ns, beta1);
    double worst = 0;
    for (int i = 0; i < ns; ++i) worst = std::max(worst, std::fabs(y(i) - beta1 - g(i)));
    std::snprintf(line, sizeof line, "model %d: values at the samples %.6g to %.6g, at most %.3g from their targets", m,
                  y.minCoeff(), y.maxCoeff(), worst);
    report.push_back(line);
    return out;
}

// Outputs that the facts state bit for bit: the values at some samples and
// at the uniform designs (a window of a few units in the last place for
// the lattice, then exact by the last-digit search).
struct exact_output {
    std::vector<double> x;
    double want;
    std::string what;
};

// The weights' stated sums, by model: the exact sum's window, the running
// sum bit for bit (0: none), the sum of magnitudes and its window (0: none).
struct sum_form {
    double total_lo, total_hi;
    bool total_bits;
    double running;
    double abs_sum, abs_tol;
};

sum_form sums_of(int m)
{
    switch (m) {
    case 19: return {-1e-13, 1e-13, false, 0, 0, 0};
    case 20: return {-1e-13, 1e-13, false, 0, 0, 0};
    case 21: return {-4.311134782497561e-14, -4.311134782497561e-14, true, 4.973799150320701e-14, 5934.76752, 8e-6};
    default: return {-3.96e-11 - 3e-14, -3.96e-11 + 3e-14, false, -2.773958840407431e-11, 533167.02, 4e-3};
    }
}

double ulp_of(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

// The stated sums of the weights as conditions of a last-digit search: the
// exact sum's window, the sum of magnitudes (signs as the weights have them)
// and the running sum in index order.
void add_sum_conditions(bit_problem &bp, const std::vector<double> &w, const sum_form &sf)
{
    bp.has_total = true;
    bp.total_lo = sf.total_lo;
    bp.total_hi = sf.total_hi;
    if (sf.abs_sum > 0) {
        std::vector<double> sg(w.size());
        for (std::size_t i = 0; i < w.size(); ++i) sg[i] = w[i] > 0 ? 1.0 : -1.0;
        bp.windows.push_back({sg, sf.abs_sum - 0.5L * sf.abs_tol, sf.abs_sum + 0.5L * sf.abs_tol});
    }
    bp.has_running = sf.running != 0;
    bp.running = sf.running;
}

}  // namespace

namespace {

// Whether every output of b can come out with the weights' last two terms as
// they are: the running sum before them takes the values of its own
// spacing, whatever the free weights.  With `orders`, each output's own
// order of the terms and its start from zero are followed (the trend then
// added last); without, the library's order.  With `reached`, every output
// is tried and the count of each one that can come out is raised.
bool last_terms_reach(const bit_problem &b, const std::vector<double> &w, bool orders, std::vector<int> *reached)
{
    const int ns = static_cast<int>(w.size());
    bool all = true;
    for (std::size_t o = 0; o < b.want.size(); ++o) {
        const std::vector<double> &cv = b.corr[o];
        const bool ordered = orders && o < b.order.size() && !b.order[o].empty();
        const bool zero = orders && o < b.from_zero.size() && b.from_zero[o];
        auto idx = [&](int n) { return ordered ? b.order[o][n] : n; };
        double y = zero ? 0.0 : b.beta;
        for (int n = 0; n < ns - 2; ++n) {
            double t = cv[idx(n)] * w[idx(n)];
            y = t + y;
        }
        const double t1 = cv[idx(ns - 2)] * w[idx(ns - 2)], t2 = cv[idx(ns - 1)] * w[idx(ns - 1)];
        const double g = ulp_of(y);
        bool hit = false;
        for (int n = -64; n <= 64 && !hit; ++n) {
            const double p = y + n * g;
            double a = t1 + p;
            a = t2 + a;
            if (zero) a = a + b.beta;
            hit = a == b.want[o];
        }
        if (reached && hit) ++(*reached)[o];
        if (!hit && !reached) return false;
        all = all && hit;
    }
    return all;
}

}  // namespace

// Model 21's outputs at the uniform designs end a few units in the last
// place off when the weights' exact total and running sum hold.  The last
// two terms of each sum belong to stated weights, and the partial sums
// before them lie above 64 (above 128 at two of the designs), where their
// spacing is two or four units in the last place of the output: the
// output then reaches only every second or fourth value near the stated
// one, and which ones depends on the last bits of those two terms.  So a
// free scale (one of 15 digits, not input 91, the least normalised one) is
// moved by a few units in its last digit, input by input, until the
// stated outputs are among the reachable ones at all three designs, and
// the walk is taken again from there (and if no single scale serves, two
// scales by a unit each).  The reachability is tested before any walk, the
// walk only where the stated outputs can come out.
bool tail_reaches(const bit_problem &b, const std::vector<double> &w) { return last_terms_reach(b, w, false, nullptr); }

// The scales that may move by units of their last digit: the free ones
// with 15 digits, except input 91 (the least normalised scale).
std::vector<int> movable_scales(const context &c, const fitted_model &fm, const fact_file &ff)
{
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    std::vector<double> stated_theta;
    std::vector<bool> given;
    stated_scales(ff, nx, stated_theta, given);
    const sample_set &st = c.sets.at(fm.sp.set);
    std::vector<int> out;
    for (int k = 0; k < nx; ++k) {
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < ns; ++i) lo = std::min(lo, st.at(i, k)), hi = std::max(hi, st.at(i, k));
        const double t = fm.theta[k];
        if (!given[k] && k != 90 && t != floor_of(hi - lo) && significant_digits(t) == 15) out.push_back(k);
    }
    return out;
}

namespace {

// A move of scales by whole units of their last digit: (input, units).
using scale_move = std::vector<std::pair<int, int>>;

// The walk again after each move of the scales in turn, as long as the
// stated outputs are not all among the reachable ones; at most walks_max
// walks.  Returns whether a move met every output.
bool retry_with_scales(const context &c, fitted_model &fm, bit_problem &bp, const std::vector<exact_output> &outs,
                       bit_result &br, rng &r, int walks_max, long steps, const std::vector<scale_move> &moves)
{
    std::set<double> used(fm.theta.begin(), fm.theta.end());
    int walks = 0, tested = 0;
    model_record now = record_of(c, fm);
    for (const scale_move &mv : moves) {
        if (walks >= walks_max) break;
        now.theta = fm.theta;
        bool ok = true;
        for (auto [k, units] : mv) {
            const double nv = round15(now.theta[k] + units * unit15(now.theta[k]));
            ok = ok && significant_digits(nv) == 15 && !used.count(nv);
            now.theta[k] = nv;
        }
        if (!ok) continue;
        ++tested;
        bit_problem b2 = bp;
        for (std::size_t o = 0; o < outs.size(); ++o)
            for (int i = 0; i < now.n_s; ++i) b2.corr[o][i] = lattice::correlation(now, outs[o].x.data(), now.row(i).data());
        if (!tail_reaches(b2, fm.pcoef)) continue;
        ++walks;
        b2.max_steps = steps;
        std::vector<double> w = fm.pcoef;
        const bit_result res = bit_search(b2, w, r, true);
        std::string what;
        for (auto [k, units] : mv) what += " theta(" + std::to_string(k + 1) + ") by " + std::to_string(units);
        char line[200];
        std::snprintf(line, sizeof line, "model 21: scales moved:%s (%d moves tried, %zu outputs): distance left %.3g",
                      what.c_str(), tested, outs.size(), res.distance);
        fm.report.push_back(line);
        if (res.ok) {
            fm.theta = now.theta;
            fm.pcoef = w;
            bp = b2;
            br = res;
            return true;
        }
    }
    char line[160];
    std::snprintf(line, sizeof line, "model 21: %d moves of the scales tried for %zu outputs, %d walks, none met them all",
                  tested, outs.size(), walks);
    fm.report.push_back(line);
    return false;
}

// Model 21's values at the uniform designs added up in other orders: from
// zero with the trend added last (at the centre and at xl), with each
// distance sum taken backwards over the inputs (at xl), and with the
// samples in the order of set D (at the three designs, a stated number of
// units in the last place from the value in index order).  Each is a
// function of the same weights, so they become further outputs of the
// last-digit walk, taken from weights that already meet every value in
// index order and the sums; those count far more, so the walk only takes
// moves that keep them, and the weights are kept only if they still hold.
struct other_order {
    double d;          // the uniform design
    bool from_zero;    // start at zero, trend last
    bool backwards;    // distance sums backwards over the inputs
    bool d_order;      // samples in the order of set D
    double want;       // the value (d_order: units in the last place from the value in index order)
};

const other_order orders21[] = {
    {0.5, true, false, false, 52.13881058322122},
    {0.0, true, false, false, 42.396820101184304},
    {0.0, false, true, false, 42.39682010118414},
    {0.0, false, false, true, -76},
    {0.5, false, false, true, 4},
    {1.0, false, false, true, 8},
};

double correlation_backwards(const model_record &m, const double *a, const double *b)
{
    double sum = 0.0;
    for (int k = m.n_x - 1; k >= 0; --k) {
        double t = m.theta[k] * std::pow(std::fabs(a[k] - b[k]), m.p);
        sum = t + sum;
    }
    return std::exp(-sum);
}

// Whether every output of b can come out, each in its own order of the
// terms (see last_terms_reach).
bool every_order_reaches(const bit_problem &b, const std::vector<double> &w, std::vector<int> *reached = nullptr)
{
    return last_terms_reach(b, w, true, reached);
}

// The walk's problem with the other orders appended to bp's outputs (false:
// a sample of G is not one of D).
bool other_problem(const context &c, const fitted_model &fm, const bit_problem &bp,
                   const std::vector<exact_output> &exact, bit_problem &b2)
{
    const int ns = fm.sp.ns;
    const model_record now = record_of(c, fm);
    // The order of set D.
    const sample_set &d = c.sets.at('d');
    std::map<std::vector<double>, int> d_rows;
    for (int i = 0; i < d.ns; ++i) d_rows[std::vector<double>(d.s.begin() + static_cast<std::ptrdiff_t>(i) * d.nx,
                                                              d.s.begin() + static_cast<std::ptrdiff_t>(i + 1) * d.nx)] = i;
    std::vector<std::pair<int, int>> by_d;
    for (int i = 0; i < ns; ++i) {
        auto it = d_rows.find(now.row(i));
        if (it == d_rows.end()) {
            return false;
        }
        by_d.push_back({it->second, i});
    }
    std::sort(by_d.begin(), by_d.end());
    std::vector<int> d_order;
    for (auto [dn, i] : by_d) d_order.push_back(i);

    b2 = bp;
    b2.weight.assign(bp.want.size(), 1e4);
    b2.sum_weight = 1e4;
    b2.order.assign(bp.want.size(), {});
    b2.from_zero.assign(bp.want.size(), 0);
    for (const other_order &oo : orders21) {
        const std::vector<double> x = uniform_design(oo.d);
        std::vector<double> cv(ns);
        for (int i = 0; i < ns; ++i)
            cv[i] = oo.backwards ? correlation_backwards(now, x.data(), now.row(i).data())
                                 : lattice::correlation(now, x.data(), now.row(i).data());
        double want = oo.want;
        if (oo.d_order) {
            double y = 0;
            for (const exact_output &e : exact)
                if (e.x == x) y = e.want;
            want = y + oo.want * (std::nextafter(y, 1e300) - y);
        }
        b2.corr.push_back(cv);
        b2.want.push_back(want);
        b2.weight.push_back(1.0);
        b2.order.push_back(oo.d_order ? d_order : std::vector<int>{});
        b2.from_zero.push_back(oo.from_zero);
    }
    return true;
}

bool other_orders_21(const context &c, fitted_model &fm, const bit_problem &bp, const std::vector<exact_output> &exact,
                     rng &r, long walk_steps = 3000000, int walks = 6)
{
    bit_problem b2;
    if (!other_problem(c, fm, bp, exact, b2)) {
        fm.report.push_back("model 21: a sample is not a sample of D; other orders not fitted");
        return false;
    }
    const std::size_t n_old = bp.want.size();
    auto old_hold = [&](const std::vector<double> &w) {
        for (std::size_t o = 0; o < n_old; ++o)
            if (output_of(b2, o, w) != b2.want[o]) return false;
        bit_problem only = b2;
        only.want.clear(), only.corr.clear(), only.weight.clear(), only.order.clear(), only.from_zero.clear();
        return bit_distance(only, w, bit_sums(only, w)) == 0;
    };
    if (!old_hold(fm.pcoef)) return false;
    const bool reach = every_order_reaches(b2, fm.pcoef);
    if (!reach) fm.report.push_back("model 21: other orders: out of reach with these scales");
    auto left = [&](const std::vector<double> &w) {
        int n = 0;
        for (std::size_t o = n_old; o < b2.want.size(); ++o) n += output_of(b2, o, w) != b2.want[o];
        return n;
    };
    const auto t0 = std::chrono::steady_clock::now();
    const int before = left(fm.pcoef);
    std::vector<double> w = fm.pcoef;
    b2.paired = true;
    b2.max_steps = walk_steps;
    // Walks again from the best point while some are off (a bounded number
    // of walks, each of a fixed number of steps).
    bit_result res;
    long steps = 0;
    for (int walk = 0; walk < (reach ? walks : 1); ++walk) {
        res = bit_search(b2, w, r, true);
        steps += res.steps;
        if (res.ok || !old_hold(w)) break;
        // Where the walk stopped, combinations of its moves (bit_combine).
        const bit_result comb = bit_combine(b2, w, r);
        fm.report.push_back(m1922::format("model 21: other orders: walk %d ended at distance %.3g, combined moves %.3g (%ld tried)",
                                          walk + 1, res.distance, comb.distance, comb.steps));
        res.distance = comb.distance, res.ok = comb.ok;
        if (res.ok || !old_hold(w)) break;
    }
    res.steps = steps;
    const bool kept = old_hold(w) && left(w) <= before;
    if (kept) fm.pcoef = w;
    char line[200];
    std::snprintf(line, sizeof line, "model 21: other orders: %d of %zu off before, %d after %ld steps (distance %.3g)%s, %.1f s",
                  before, std::size(orders21), left(kept ? w : fm.pcoef), res.steps, res.distance,
                  kept ? "" : " (not kept)", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    fm.report.push_back(line);
    for (std::size_t o = n_old; o < b2.want.size(); ++o) {
        const double y = output_of(b2, o, fm.pcoef);
        if (y != b2.want[o]) {
            std::snprintf(line, sizeof line, "model 21:   other order %zu is %.17g, %.3g units from %.17g", o - n_old + 1, y,
                          (y - b2.want[o]) / ulp_of(b2.want[o]), b2.want[o]);
            fm.report.push_back(line);
        }
    }
    return left(fm.pcoef) == 0;
}

// What a walk left short: each output off (units in the last place), the
// exact total and the running sum off (units of 2^-60), the windows missed.
std::string what_is_left(const bit_problem &bp, const std::vector<double> &w)
{
    std::string out;
    for (std::size_t o = 0; o < bp.want.size(); ++o) {
        const double y = output_of(bp, o, w);
        if (y != bp.want[o]) out += m1922::format(" output %d off by %.3g;", static_cast<int>(o + 1), (y - bp.want[o]) / ulp_of(bp.want[o]));
    }
    const bit_sums sm(bp, w);
    if (bp.has_total && bp.total_lo == bp.total_hi && static_cast<double>(sm.total) != bp.total_lo)
        out += m1922::format(" exact total off by %.4g;", static_cast<double>((sm.total - static_cast<__float128>(bp.total_lo)) / 0x1p-60));
    if (bp.has_running) {
        double s = 0.0;
        for (double v : w) s = s + v;
        if (s != bp.running) out += m1922::format(" running sum off by %.4g;", (s - bp.running) / 0x1p-60);
    }
    int missed = 0;
    long double most = 0;
    for (std::size_t q = 0; q < bp.windows.size(); ++q) {
        const long double x = std::max(bp.windows[q].lo - sm.win[q], sm.win[q] - bp.windows[q].hi);
        if (x > 0) ++missed, most = std::max(most, x);
    }
    if (missed) out += m1922::format(" %d windows missed, by %.3Lg at most;", missed, most);
    return out;
}

// Model 21's walk with every sample held in its window ends, on some sample
// sets, with every output met and only the weights' sums a few units off,
// or with a few values just outside their windows (the outputs count far
// more, and the walk took them through such points).  Its finest moves (the
// weights whose last digit moves no output by half a unit) open only below
// a distance of 40, and the sums count one per 2^-60 they are off, so a
// walk that stops a few units of 2^-58 short never takes them.  The walk
// then goes on from where it ended, the sums weighed less so that what is
// left of them lies in that range, with draws of its own each time; a walk
// is kept only where it ends nearer.  In these walks a value outside its
// window counts a hundred times more than in the first (there one unit per
// 1e-14 outside, against a thousand per unit in the last place of an
// output), so that they take the values back in.  The windows of the values
// (from `first_window` on) are widened to `wide` on either side of their
// grid value for these walks and the stages after them (bp is changed):
// still inside the stated distance from the grid by more than the
// library's rounding of the sum moves a value.
void further_walks_21(bit_problem &bp, std::size_t first_window, double wide, fitted_model &fm, bit_result &br)
{
    fm.report.push_back("model 21: last digits left short:" + what_is_left(bp, fm.pcoef));
    for (std::size_t q = first_window; q < bp.windows.size(); ++q) {
        const long double mid = 0.5L * (bp.windows[q].lo + bp.windows[q].hi);
        bp.windows[q].lo = mid - wide, bp.windows[q].hi = mid + wide;
    }
    br.distance = bit_distance(bp, fm.pcoef, bit_sums(bp, fm.pcoef));
    br.ok = br.distance == 0;
    for (int again = 1; !br.ok && again <= 8; ++again) {
        bit_problem b3 = bp;
        b3.sum_weight = std::min(1.0, 10.0 / br.distance);
        b3.max_steps = 1000000;
        b3.window_weight = 100;
        rng r3(0x21B175ull + static_cast<std::uint64_t>(again));
        std::vector<double> next = fm.pcoef;
        const bit_result b = bit_search(b3, next, r3, true);
        const double d = bit_distance(bp, next, bit_sums(bp, next));
        fm.report.push_back(m1922::format("model 21: walk %d from there, sums weighed %.3g: distance %.3g after %ld steps", again,
                                          b3.sum_weight, d, b.steps));
        br.steps += b.steps;
        if (d < br.distance) br.distance = d, br.ok = d == 0, fm.pcoef = next;
    }
    if (!br.ok) fm.report.push_back("model 21: still left:" + what_is_left(bp, fm.pcoef));
}

// The last digits of the free weights, for what the facts state bit for
// bit: values at samples and at the uniform designs, and the weights' sums.
// (Model 20's values at the samples are put on their grid by grid_weights,
// which chooses the whole steps in weight space, model 21's by m21::grid_fit;
// with on_grid_values every sample is held in its grid window by the walk,
// and the scales are left as they are.)
void exact_digits(const context &c, fitted_model &fm, const fact_file &ff, const weight_shape &shape,
                  const grid_form &g, rng &r, bool on_grid_values = false)
{
    const int m = fm.sp.model, ns = fm.sp.ns;
    const sum_form sf = sums_of(m);
    const model_record now = record_of(c, fm);
    std::vector<exact_output> exact;
    for (const fact *f : ff.all("out_sample")) {
        const int i = f->integer(0) - 1;
        const double v = f->num(1);
        if (on_grid(v, g.places) != v) exact.push_back({now.row(i), v, "value at sample " + std::to_string(i + 1)});
    }
    for (const fact *f : ff.all("out_entry"))
        exact.push_back({uniform_design(f->num(0)), f->num(1), "value at the uniform design " + shortest(f->num(0))});
    if (exact.empty() && !sf.total_bits && sf.running == 0) return;

    std::vector<bool> held(ns, false);
    for (auto [i, v] : shape.pinned) held[i] = true;
    if (shape.median > 0) {
        // The weight at the stated median magnitude.
        int at = -1;
        for (int i = 0; i < ns; ++i)
            if (!held[i] && (at < 0 || std::fabs(std::fabs(fm.pcoef[i]) - shape.median) <
                                           std::fabs(std::fabs(fm.pcoef[at]) - shape.median)))
                at = i;
        held[at] = true;
    }
    // The last digits.
    bit_problem bp;
    bp.beta = fm.beta[0];
    for (const exact_output &e : exact) {
        std::vector<double> cv(ns);
        for (int i = 0; i < ns; ++i) cv[i] = lattice::correlation(now, e.x.data(), now.row(i).data());
        bp.corr.push_back(cv);
        bp.want.push_back(e.want);
    }
    add_sum_conditions(bp, fm.pcoef, sf);
    std::size_t first_window = 0;
    if (on_grid_values) {
        // Every value at the samples held within its grid window (summed
        // exactly here; checked in the library's arithmetic afterwards),
        // so that the last digits keep the grid.
        const double half = 0.8 * g.tol;
        first_window = bp.windows.size();
        for (int i = 0; i < ns; ++i) {
            std::vector<double> a(ns);
            for (int j = 0; j < ns; ++j) a[j] = lattice::correlation(now, now.row(i).data(), now.row(j).data());
            long double y = bp.beta;
            for (int j = 0; j < ns; ++j) y += static_cast<long double>(a[j]) * fm.pcoef[j];
            const long double gv = on_grid(static_cast<double>(y), g.places) - static_cast<long double>(bp.beta);
            bp.windows.push_back({a, gv - half, gv + half});
        }
    }
    const bool strict = !shape.digit_counts.empty();
    for (int i = 0; i < ns; ++i)
        if (!held[i] && (!strict || significant_digits(fm.pcoef[i]) == 15)) bp.adjustable.push_back(i);
    bp.keeps = [strict](double v) { return !strict || significant_digits(v) == 15; };
    bp.max_steps = 3000000;
    if (m == 21) {
        // An output a unit off counts far more than a sum off: the walk
        // takes the outputs to their values first, even through points
        // where the sums do not hold, and then puts the sums right with the
        // moves that leave every output where it is (the small weights,
        // whose last digits move the running sums by less than a unit).
        // With the sums weighed like the outputs, a walk that met the sums
        // first stays there, as every move that changes an output breaks a
        // sum.
        bp.weight.assign(exact.size(), 1000.0);
    }
    const auto t0 = std::chrono::steady_clock::now();
    bit_result br;
    if (m == 21 && !on_grid_values && !tail_reaches(bp, fm.pcoef)) {
        fm.report.push_back("model 21: the stated outputs are out of reach with these scales");
    } else {
        // Two walks from the same weights, a plain one and one that
        // finishes with the finest moves and takes worse points now and
        // then; the one that ends nearer is kept.
        // (With every sample held in its window, only the finishing walk:
        // the plain one rarely ends nearer and costs as much.)
        std::vector<double> plain = fm.pcoef, finished = fm.pcoef;
        rng r2 = r;
        bit_result b1;
        b1.distance = 1e300;
        if (!on_grid_values) b1 = bit_search(bp, plain, r, false);
        const bit_result b2 = bit_search(bp, finished, r2, true);
        br = b2.distance < b1.distance ? b2 : b1;
        fm.pcoef = b2.distance < b1.distance ? finished : plain;
        if (m == 21 && on_grid_values && !br.ok) further_walks_21(bp, first_window, 0.9 * g.tol, fm, br);
    }
    if (m == 21 && !br.ok && !on_grid_values) {
        std::vector<scale_move> singles;
        const std::vector<int> movable = movable_scales(c, fm, ff);
        for (int units : {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6})
            for (int k : movable) singles.push_back({{k, units}});
        if (!retry_with_scales(c, fm, bp, exact, br, r, 6, 1500000, singles)) {
            // Two scales at once, by a unit each.
            std::vector<scale_move> pairs;
            const std::size_t na = std::min<std::size_t>(movable.size(), 16);
            for (std::size_t a = 0; a < na; ++a)
                for (std::size_t b = a + 1; b < na; ++b)
                    for (int ua : {1, -1})
                        for (int ub : {1, -1}) pairs.push_back({{movable[a], ua}, {movable[b], ub}});
            retry_with_scales(c, fm, bp, exact, br, r, 6, 1500000, pairs);
        }
    }
    if (m == 21 && br.ok && !other_orders_21(c, fm, bp, exact, r, on_grid_values ? 1000000 : 3000000, 6) &&
        !on_grid_values) {
        // The other orders out of reach or not met: further moves of the
        // scales, each tested for the reach of every order first, then the
        // walk in index order and the other orders again; a bounded number
        // of tries, and the first fit that meets them all is kept.
        const std::vector<int> movable = movable_scales(c, fm, ff);
        // A move of a few units changes the last two terms far less than a
        // unit in their last place, and the sums that start from zero pass
        // through 64..256 before them; so the moves here are of thousands
        // of units (the eleventh digit of a scale), enough to change those
        // terms' last bits.
        std::vector<scale_move> singles;
        for (int units : {1000, -1000, 3000, -3000, 10000, -10000, 30000, -30000})
            for (int k : movable) singles.push_back({{k, units}});
        int tries = 0, reached = 0, index_reach = 0;
        std::vector<int> hits;
        const fitted_model base = fm;
        for (const scale_move &mv : singles) {
            if (reached >= 3) break;
            fitted_model f2 = base;
            const std::set<double> used(base.theta.begin(), base.theta.end());
            bool fresh = true;
            for (auto [k, units] : mv) {
                f2.theta[k] = round15(f2.theta[k] + units * unit15(f2.theta[k]));
                fresh = fresh && significant_digits(f2.theta[k]) == 15 && !used.count(f2.theta[k]);
            }
            if (!fresh) continue;
            ++tries;
            bit_problem b3 = bp;
            const model_record rec = record_of(c, f2);
            for (std::size_t o = 0; o < exact.size(); ++o)
                for (int i = 0; i < ns; ++i) b3.corr[o][i] = lattice::correlation(rec, exact[o].x.data(), rec.row(i).data());
            if (!tail_reaches(b3, f2.pcoef)) continue;
            bit_problem b5;
            ++index_reach;
            if (!other_problem(c, f2, b3, exact, b5)) continue;
            hits.resize(b5.want.size());
            if (!every_order_reaches(b5, f2.pcoef, &hits)) continue;
            ++reached;
            fitted_model f3 = f2;
            f3.report.clear();
            bit_result b4 = bit_search(b3, f3.pcoef, r, true);
            if (!b4.ok) continue;
            if (other_orders_21(c, f3, b3, exact, r)) {
                for (const std::string &l : f3.report) fm.report.push_back(l);
                fm.theta = f3.theta;
                fm.pcoef = f3.pcoef;
                bp = b3;
                br = b4;
                char line[160];
                std::snprintf(line, sizeof line, "model 21: theta(%d) moved by %d for the other orders (%d moves tried)",
                              mv[0].first + 1, mv[0].second, tries);
                fm.report.push_back(line);
                break;
            }
            for (const std::string &l : f3.report) fm.report.push_back(l);
        }
        std::string per;
        for (std::size_t o = bp.want.size(); o < hits.size(); ++o) per += " " + std::to_string(hits[o]);
        char line[240];
        std::snprintf(line, sizeof line,
                      "model 21: other orders: %d moves of the scales tried, %d reach the index order, %d every order "
                      "(each other order reached by:%s)",
                      tries, index_reach, reached, per.c_str());
        fm.report.push_back(line);
    }
    char line[200];
    std::snprintf(line, sizeof line, "model %d: last-digit search %s after %ld steps (distance left %.3g), %.1f s", m,
                  br.ok ? "met every exact value" : "not met", br.steps, br.distance,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    fm.report.push_back(line);
    for (std::size_t o = 0; o < exact.size(); ++o) {
        const double y = output_of(bp, o, fm.pcoef);
        if (y != exact[o].want) {
            std::snprintf(line, sizeof line, "model %d:   %s is %.17g, %.3g units in the last place from %.17g", m,
                          exact[o].what.c_str(), y, (y - exact[o].want) / ulp_of(exact[o].want), exact[o].want);
            fm.report.push_back(line);
        }
    }
}

// Where the top magnitude class ends: just below the least stated weight
// of size 100 or more.
double top_edge(const weight_shape &s)
{
    double top = 1e300;
    for (auto [i, v] : s.pinned)
        if (std::fabs(v) >= 100) top = std::min(top, std::fabs(v));
    return top * 0.999;
}

// The grid problem of the shape vector, before its weights are placed.
m1922::grid_problem shaped_problem(const Eigen::MatrixXd &R, double beta1, double step, const std::vector<double> &shaped)
{
    const int ns = static_cast<int>(R.rows());
    m1922::grid_problem p;
    p.R = R;
    p.trend = beta1;
    p.step = step;
    p.w0 = shaped;
    p.margin.assign(ns, 0);
    p.lo.assign(ns, 0);
    p.hi.assign(ns, 0);
    return p;
}

// Places weight i inside its magnitude class [lo, hi): a free weight is
// moved into [least, hi / inside] in a wide class (hi / lo > 5), into the
// middle half of a narrow one, and may then move by its distance to the
// nearer edge; a stated weight keeps its value and may move by half of it.
// Its interval is the class on the weight's side of zero (a stated weight:
// near its value).
void place_weight(m1922::grid_problem &p, int i, double shaped, bool pinned, double lo, double hi, double least,
                  double inside)
{
    const double a = std::fabs(shaped);
    double b = a;
    if (!pinned) {
        if (hi / lo > 5) b = std::clamp(a, least, hi / inside);
        else b = std::clamp(a, lo + 0.25 * (hi - lo), hi - 0.25 * (hi - lo));
        p.w0[i] = shaped > 0 ? b : -b;
        p.margin[i] = std::min(b - lo, hi - b);
    } else {
        p.margin[i] = 0.5 * a;
    }
    const double l2 = pinned ? 0.5 * a : lo, h2 = pinned ? 1.5 * a : hi;
    if (shaped > 0) p.lo[i] = l2, p.hi[i] = h2;
    else p.lo[i] = -h2, p.hi[i] = -l2;
}

// The stated weights as conditions, wanted within tol.
void add_stated_rows(std::vector<m1922::linear_row> &rows, const weight_shape &s, int ns, double tol)
{
    for (auto [i, v] : s.pinned) {
        m1922::linear_row row;
        row.a.assign(ns, 0.0);
        row.a[i] = 1.0;
        row.b = v;
        row.tol = tol;
        row.what = "pcoef(" + std::to_string(i + 1) + ")";
        rows.push_back(row);
    }
}

// Weights of the shape of `shaped` whose values at the samples lie on the
// grid: each free weight is first moved inside its magnitude class, away
// from the edges (by the factor `inside`, the top class by a fixed share),
// which gives the margin every weight may then move by; the stated weights
// and the weights' total are the conditions.
// (`rounds`: how many more times weights that end outside their class are
// held closer.)
std::vector<double> grid_weights(const Eigen::MatrixXd &R, double beta1, double step, const weight_shape &s,
                                 const std::vector<double> &shaped, std::vector<m1922::linear_row> rows,
                                 double inside, std::vector<std::string> &report, int m, int rounds = 2)
{
    const int ns = static_cast<int>(R.rows());
    // The top class ends below the stated extremes.
    const double top = top_edge(s);
    std::vector<double> lower = {0}, upper;
    for (auto [edge, count] : s.classes) {
        if (edge == lower.back()) continue;
        upper.push_back(edge > 1e299 ? top : edge);
        lower.push_back(edge);
    }
    lower.pop_back();
    m1922::grid_problem p = shaped_problem(R, beta1, step, shaped);
    for (int i = 0; i < ns; ++i) {
        const double a = std::fabs(shaped[i]);
        std::size_t c = 0;
        while (c + 1 < upper.size() && a >= upper[c]) ++c;
        const double lo = lower[c], hi = upper[c];
        place_weight(p, i, shaped[i], s.pinned.count(i) != 0, lo, hi, lo * inside, inside);
        // Below 1 the margins are a small part of what the lattice
        // moves a weight by: those weights are held closer.
        if (!s.pinned.count(i) && hi <= 1) p.margin[i] *= 0.5;
    }
    add_stated_rows(rows, s, ns, 3e-9);
    p.rows = rows;
    p.greedy_slack = 3.0;
    p.delta = 0.95;
    p.rounds = rounds;
    const m1922::grid_result g = m1922::solve_grid(p, report);
    std::vector<double> w(ns);
    for (int i = 0; i < ns; ++i) w[i] = s.pinned.count(i) ? s.pinned.at(i) : round15(g.w[i]);
    char line[200];
    std::snprintf(line, sizeof line, "model %d: grid weights, %d beyond their margin", m, g.beyond_margin);
    report.push_back(line);
    return w;
}

// Model 19: every value at the samples on its grid, the values held
// strictly inside the stated range, samples 1, 2, 44, 262 and 411 at their
// stated values, the stated weights, the design outputs and the total as
// conditions; then the last part onto the grid and the last digits.
std::vector<double> grid_weights_19(const context &c, const fitted_model &fm, const Eigen::MatrixXd &R, double beta1,
                                    const weight_shape &s, const std::vector<double> &shaped,
                                    const std::map<int, double> &named, const std::vector<design_cond> &designs,
                                    const std::vector<double> &design_want, const std::vector<std::vector<double>> &design_x,
                                    double lo_value, double hi_value, rng &r, std::vector<std::string> &report)
{
    const int ns = static_cast<int>(R.rows());
    const double top = top_edge(s);
    // How many grid points the box of weights maps onto: det(R) times the
    // volume of the box over the volume of a grid cell (natural log).
    {
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(R);
        double logdet = 0;
        for (int i = 0; i < ns; ++i) logdet += std::log(es.eigenvalues()(i));
        char line[200];
        std::snprintf(line, sizeof line, "model 19: eigenvalues of R from %.3g to %.3g, log det %.1f, log of 0.01 per sample %.1f",
                      es.eigenvalues()(0), es.eigenvalues()(ns - 1), logdet, ns * std::log(0.01));
        report.push_back(line);
    }
    // Magnitude classes: [floor, 100) and [100, top).  Small weights are
    // lifted (to `lift` at least): every free weight then has room of the
    // same order to move in.
    const double inside = 2.0, lift = 8.0;
    m1922::grid_problem p = shaped_problem(R, beta1, 0.01, shaped);
    p.label = "grid 19";
    p.delta = 0.95;
    p.aim_shape = true;
    for (int i = 0; i < ns; ++i) {
        const bool big = std::fabs(shaped[i]) >= 100;
        // Least free magnitude: well above the stated least, |pcoef(87)|.
        const double lo = big ? 100.0 : 0.03, hi = big ? top : s.cap;
        place_weight(p, i, shaped[i], s.pinned.count(i) != 0, lo, hi, lift, inside);
    }
    // Values: near those of the shape vector, kept off the ends of the range.
    {
        Eigen::VectorXd w0(ns);
        for (int i = 0; i < ns; ++i) w0(i) = p.w0[i];
        const Eigen::VectorXd y0 = R * w0;
        p.v0.resize(ns);
        for (int i = 0; i < ns; ++i) p.v0[i] = std::clamp(beta1 + y0(i), lo_value + 0.4, hi_value - 0.4);
    }
    p.vmargin = 5.0;
    p.window = true;
    p.n_lo = std::llround(lo_value * 100) + 2;
    p.n_hi = std::llround(hi_value * 100) - 2;
    for (auto [i, v] : named) {
        p.held.push_back(i);
        p.held_n.push_back(std::llround(v * 100));
    }
    add_stated_rows(p.rows, s, ns, 0);  // tolerances from the value budget
    for (std::size_t d = 0; d < designs.size(); ++d) {
        m1922::linear_row row;
        row.a.assign(designs[d].corr.data(), designs[d].corr.data() + ns);
        row.b = designs[d].want;
        row.what = "value at design " + std::to_string(d);
        p.rows.push_back(row);
    }
    {
        m1922::linear_row row;
        row.a.assign(ns, 1.0);
        row.b = 0;
        row.what = "total of the weights";
        p.rows.push_back(row);
    }
    // Held values stated off the grid (a few units in the last place): the
    // lattice holds their grid value, the last step takes them the rest of
    // the way.
    for (auto [i, v] : named)
        if (on_grid(v, 2) != v) {
            m1922::linear_row row;
            row.a.assign(R.col(i).data(), R.col(i).data() + ns);
            row.b = v - beta1;
            row.what = "value at sample " + std::to_string(i + 1);
            p.rows.push_back(row);
        }
    p.value_budget = 3e-12;
    p.greedy_slack = 1.0;
    if (const char *path = std::getenv("KRIGEVAL_M19_SAVE")) m19::save(p, path);
    m1922::grid_result g = m1922::solve_grid(p, report);
    // On some sample sets the lattice leaves many values outside their
    // window, and the greedy moves then take them in by pushing weights out
    // of their classes (which breaks the stated signs and sizes).  The
    // lattice is solved again with the values outside held at the window's
    // edge as conditions, round after round, and greedy moves that never
    // take a weight farther out.
    {
        int weights_out = 0, values_out = 0;
        std::vector<char> held(ns, 0);
        for (int h : p.held) held[h] = 1;
        for (int i = 0; i < ns; ++i) {
            weights_out += !s.pinned.count(i) && (g.w[i] <= p.lo[i] || g.w[i] >= p.hi[i]);
            values_out += !held[i] && (g.n[i] < p.n_lo || g.n[i] > p.n_hi);
        }
        if (weights_out + values_out > 0) {
            report.push_back(m1922::format("model 19: lattice left %d weights outside their class and %d values outside "
                                           "their window; solved again with the window as conditions",
                                           weights_out, values_out));
            p.window_rows = true;
            p.rounds = 3;
            p.greedy_keeps_weights = true;
            g = m1922::solve_grid(p, report);
        }
    }
    std::vector<double> w(ns);
    for (int i = 0; i < ns; ++i) w[i] = s.pinned.count(i) ? s.pinned.at(i) : round15(g.w[i]);

    m19::finish_problem fp;
    fitted_model cur = fm;
    cur.pcoef = w;
    fp.model = record_of(c, cur);
    fp.fixed = s.pinned;
    for (auto [i, v] : named) {
        fp.stated[i] = v;
        fp.bits[i] = on_grid(v, 2) != v;
    }
    for (std::size_t d = 0; d < design_x.size(); ++d) fp.designs.push_back({design_x[d], design_want[d]});
    return m19::finish(fp, r, report);
}

// The running total of the weights within `bound` of zero, by the last of
// 15 digits of free weights between 1 and 10.
void settle_running_total(std::vector<double> &w, const weight_shape &s, double bound)
{
    const int ns = static_cast<int>(w.size());
    for (int it = 0, i = 0; it < 4000; ++it, i = (i + 7) % ns) {
        const double run = running_total(w);
        if (std::fabs(run) <= bound) return;
        if (s.pinned.count(i) || std::fabs(w[i]) < 1 || std::fabs(w[i]) >= 9.9) continue;
        const double u = unit15(w[i]);
        const double k = std::clamp(std::nearbyint(-run / u), -5.0, 5.0);
        if (k != 0) w[i] = round15(w[i] + k * u);
    }
}

}  // namespace

fitted_model fit_models_19_22(const context &c, int m, const fact_file &ff)
{
    const auto started = std::chrono::steady_clock::now();
    const sample_set &st = c.sets.at(spec_of(m).set);
    fitted_model fm;
    fm.sp = spec_of(m);
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    rng r(0x19220000ull + static_cast<unsigned>(m));
    const double beta1 = ff.num("beta1", 1.0);
    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = beta1;

    // Scales.
    std::vector<bool> given;
    stated_scales(ff, nx, fm.theta, given);
    std::vector<double> span(nx);
    for (int k = 0; k < nx; ++k) {
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < ns; ++i) lo = std::min(lo, st.at(i, k)), hi = std::max(hi, st.at(i, k));
        span[k] = hi - lo;
    }
    if (m == 20) scales_20(fm.theta, given, r);
    if (m == 21) {
        double w444 = 0;
        // Stated weights whose terms at the centre could fall to 0.04 within
        // the band of the correlations there (from 0.76 up).
        std::vector<std::pair<int, double>> small;
        for (const fact *f : ff.all("pcoef")) {
            if (f->integer(0) == ns - 1) w444 = f->num(1);
            if (std::fabs(f->num(1)) * 0.76 <= 0.04) small.push_back({f->integer(0) - 1, f->num(1)});
        }
        const double left = scales_21(fm.theta, given, span, st, c.t, w444, small, r);
        fm.report.push_back(m1922::format("model 21: free scales moved into the bands of the terms at the designs, %.3g left",
                                          left));
    }
    for (int k = 0; k < nx; ++k)
        if (fm.theta[k] == 0.0) fm.theta[k] = floor_of(span[k]);
    // Model 21's values stated to the bit, for the scales that let them
    // come out (models_19_22_m21.h).
    std::vector<m21::tail_output> outs;
    if (m == 21) {
        std::map<double, double> index_value;
        for (const fact *f : ff.all("out_entry")) {
            outs.push_back({uniform_design(f->num(0)), f->num(1)});
            index_value[f->num(0)] = f->num(1);
        }
        outs.push_back({uniform_design(0.5), 52.13881058322122, true, false, true});
        outs.push_back({uniform_design(0.0), 42.396820101184304, true, false, true});
        outs.push_back({uniform_design(0.0), 42.39682010118414, false, true, true});
        // In the order of set D the last two samples are G's last two as
        // well: the same tail, the stated number of units from the value.
        for (auto [d, units] : {std::pair{0.0, -76}, {0.5, 4}, {1.0, 8}}) {
            const double y = index_value[d];
            outs.push_back({uniform_design(d), y + units * (std::nextafter(y, 1e300) - y), false, false, true});
        }
    }

    // Correlations among the samples, in the library's order of operations.
    const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    auto correlations = [&](const std::vector<double> &in) {
        Eigen::VectorXd rv(ns);
        for (int i = 0; i < ns; ++i) {
            double sum = 0.0;
            for (int k = 0; k < nx; ++k) {
                double tt = fm.theta[k] * std::pow(std::fabs(in[k] - st.at(i, k)), 1.9);
                sum = tt + sum;
            }
            rv(i) = std::exp(-sum);
        }
        return rv;
    };

    // Smooth targets for the values at the samples: a ramp along the line
    // from the sample stated lowest to the one stated highest, inside the
    // stated range with a margin, the named samples at their values.
    const grid_form g = form_of(m);
    double lo, hi;
    if (const fact *f = ff.one("out_sample_range")) lo = f->num(0), hi = f->num(1);
    else lo = beta1 - 1.7, hi = beta1 + 1.7;
    std::map<int, double> named;
    for (const fact *f : ff.all("out_sample")) named[f->integer(0) - 1] = f->num(1);
    int i_lo = -1, i_hi = -1;
    for (auto [i, v] : named) {
        if (v == lo) i_lo = i;
        if (v == hi) i_hi = i;
    }
    std::vector<double> dir(nx);
    if (i_lo >= 0 && i_hi >= 0)
        for (int k = 0; k < nx; ++k) dir[k] = fm.theta[k] * (st.at(i_hi, k) - st.at(i_lo, k));
    else
        for (int k = 0; k < nx; ++k) dir[k] = r.normal() * std::sqrt(fm.theta[k]);
    std::vector<double> z(ns, 0.0);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) z[i] += dir[k] * st.at(i, k);
    const double zlo = *std::min_element(z.begin(), z.end()), zhi = *std::max_element(z.begin(), z.end());
    const double margin = 0.12 * (hi - lo);
    Eigen::VectorXd ystar(ns);
    for (int i = 0; i < ns; ++i) ystar(i) = lo + margin + (hi - lo - 2 * margin) * (z[i] - zlo) / (zhi - zlo);
    for (auto [i, v] : named) ystar(i) = v;

    const weight_shape shape = shape_of(m, ff);
    std::vector<design_cond> designs;
    for (const fact *f : ff.all("out_entry")) {
        const std::vector<double> in = entry_input(c.t, entries, f->num(0));
        Eigen::VectorXd cv = correlations(in);
        designs.push_back({cv, f->num(1) - beta1});
    }
    fm.pcoef = shaped_weights(R, ystar - Eigen::VectorXd::Constant(ns, beta1), shape, named, beta1, designs, g.total, r,
                              fm.report, m);
    if (m == 22) {
        // The values at the samples in their stated shape and on their grid,
        // from these weights of the stated shape (models_19_22_m22.h).
        m22::weight_classes wc;
        wc.pinned = shape.pinned;
        fm.pcoef = m22::fit(c, fm, ff, wc, fm.pcoef, fm.report);
        return fm;
    }
    if (m == 20) {
        std::vector<m1922::linear_row> rows;
        m1922::linear_row total;
        total.a.assign(ns, 1.0);
        total.b = 0;
        total.tol = 3e-10;
        total.what = "total of the weights";
        rows.push_back(total);
        const std::vector<double> shaped = fm.pcoef;
        fm.pcoef = grid_weights(R, beta1, g.step, shape, shaped, rows, 2.0, fm.report, m);
        // Where some weights end in another magnitude class, the grid again
        // from the shaped weights with those that leave their class held
        // closer for more rounds (then with the weights placed farther
        // inside their classes), each taken where it leaves fewer weights
        // out of their classes.
        for (const double inside : {2.0, 3.0}) {
            const int off = class_miscount(shape.classes, fm.pcoef);
            if (off == 0) break;
            fm.report.push_back(m1922::format("model 20: magnitude classes off by %d weights: the grid again, placed %.3g inside, more rounds",
                                              off, inside));
            std::vector<double> w = grid_weights(R, beta1, g.step, shape, shaped, rows, inside, fm.report, m, 6);
            if (class_miscount(shape.classes, w) < off) fm.pcoef = w;
        }
        double abs_sum = 0;
        for (double v : fm.pcoef) abs_sum += std::fabs(v);
        settle_running_total(fm.pcoef, shape, 0.5 * abs_sum * 0x1p-52);
    }
    if (m == 19) {
        std::vector<double> want;
        std::vector<std::vector<double>> xs;
        for (const fact *f : ff.all("out_entry")) want.push_back(f->num(1)), xs.push_back(uniform_design(f->num(0)));
        fm.pcoef = grid_weights_19(c, fm, R, beta1, shape, fm.pcoef, named, designs, want, xs, lo, hi, r, fm.report);
        return fm;
    }
    if (m == 21) {
        // The values at the samples on their grid first, then the last
        // digits with every sample held within its grid window.
        m21::grid_input gi;
        gi.R = R;
        gi.trend = beta1;
        gi.shaped = fm.pcoef;
        gi.fixed = shape.pinned;
        int median_at = -1;
        for (int i = 0; i < ns; ++i)
            if (!shape.pinned.count(i) && (median_at < 0 || std::fabs(std::fabs(fm.pcoef[i]) - shape.median) <
                                                                 std::fabs(std::fabs(fm.pcoef[median_at]) - shape.median)))
                median_at = i;
        gi.fixed[median_at] = fm.pcoef[median_at];
        gi.held = named;
        gi.lo = lo, gi.hi = hi;
        for (const fact *f : ff.all("out_entry")) {
            gi.design_x.push_back(uniform_design(f->num(0)));
            gi.design_want.push_back(f->num(1));
        }
        for (const design_cond &dc : designs) gi.design_corr.push_back(dc.corr);
        gi.total = g.total;
        gi.abs_sum = shape.abs_sum;
        gi.digit_counts = shape.digit_counts;
        m21::scale_freedom sf;
        sf.movable = movable_scales(c, fm, ff);
        sf.newton = sf.movable;
        sf.outs = outs;
        const std::vector<double> theta0 = fm.theta, shaped = fm.pcoef;
        bool ok = false;
        fm.pcoef = m21::grid_fit(record_of(c, fm), gi, sf, fm.theta, ok, fm.report);
        if (ok) {
            exact_digits(c, fm, ff, shape, g, r, true);
        } else {
            // Without the grid: the shaped weights and their last digits.
            fm.report.push_back("model 21: fitted without the grid values");
            fm.theta = theta0;
            fm.pcoef = shaped;
            exact_digits(c, fm, ff, shape, g, r);
        }
    } else {
        exact_digits(c, fm, ff, shape, g, r);
    }
    if (m == 21) {
        char line[80];
        std::snprintf(line, sizeof line, "model 21: fitted in %.1f s",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        fm.report.push_back(line);
    }
    return fm;
}

}  // namespace datagen
