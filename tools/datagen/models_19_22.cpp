// Models 19 (set E), 20 (set F), 21 (set G) and 22 (set H): constant trend,
// plain output.  Scales as stated, the unstated ones drawn to meet the
// stated counts and bounds; weights from target values on the stated grid,
// with the stated weights, the values at the uniform designs and the total
// of the weights met by moving a few targets off the grid.
#include <Eigen/Dense>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datagen.h"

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

int significant_digits(double v)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    int n = 0;
    for (char *p = buf; p < res.ptr && *p != 'e'; ++p) n += *p >= '0' && *p <= '9';
    return n;
}

// v rounded to the given number of significant digits.
double round_digits(double v, int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, v);
    return std::strtod(buf, nullptr);
}

// A value with exactly n significant digits near v (the last digit moved
// off zero where rounding left one).
double with_digits(double v, int n)
{
    double r = round_digits(v, n);
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(r))) - (n - 1));
    while (significant_digits(r) != n) r = round_digits(r + unit, n);
    return r;
}

double floor_of(double span) { return round15(0.001 / std::pow(span, 1.9)); }

// The unstated scales of model 20: above the shared floor value, each of its
// own, so many in each decade that the stated counts hold, below the five
// largest.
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
            const double lo = bins[bin][0] * 1.02, hi = bins[bin][1] * 0.98;
            t = with_digits(lo * std::pow(hi / lo, r.uniform()), 15);
        } while (used.count(t));
        used.insert(t);
        theta[k] = t;
        ++have[bin];
    }
}

// The unstated scales of model 21: each above its floor and of its own,
// input 91 at the least normalised value 0.00102, so many in each decade
// that the stated counts hold, three of them with 14 digits, and the reach
// over the design bounds just below 1.5354.
void scales_21(std::vector<double> &theta, const std::vector<bool> &given, const std::vector<double> &span,
               const problem_tables &t, rng &r)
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
}

}  // namespace

fitted_model fit_models_19_22(const context &c, int m, const fact_file &ff)
{
    const sample_set &st = c.sets.at(spec_of(m).set);
    fitted_model fm;
    fm.sp = spec_of(m);
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    rng r(0x19220000ull + static_cast<unsigned>(m));
    const double beta1 = ff.num("beta1", 1.0);
    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = beta1;

    // Scales.
    fm.theta.assign(nx, 0.0);
    std::vector<bool> given(nx, false);
    if (const fact *f = ff.one("theta_all")) {
        std::vector<double> v = numbers_of(f);
        for (int k = 0; k < nx; ++k) fm.theta[k] = v.at(k), given[k] = true;
    }
    for (const fact *f : ff.all("theta")) {
        const int k = f->integer(0) - 1;
        fm.theta.at(k) = f->num(1);
        given[k] = true;
    }
    std::vector<double> span(nx);
    for (int k = 0; k < nx; ++k) {
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < ns; ++i) lo = std::min(lo, st.at(i, k)), hi = std::max(hi, st.at(i, k));
        span[k] = hi - lo;
    }
    if (m == 20) scales_20(fm.theta, given, r);
    if (m == 21) scales_21(fm.theta, given, span, c.t, r);
    for (int k = 0; k < nx; ++k)
        if (fm.theta[k] == 0.0) fm.theta[k] = floor_of(span[k]);

    // Correlations among the samples, in the library's order of operations.
    Eigen::MatrixXd R(ns, ns);
    for (int i = 0; i < ns; ++i) {
        R(i, i) = 1.0;
        for (int j = 0; j < i; ++j) {
            double sum = 0.0;
            for (int k = 0; k < nx; ++k) {
                double tt = fm.theta[k] * std::pow(std::fabs(st.at(i, k) - st.at(j, k)), 1.9);
                sum = tt + sum;
            }
            R(i, j) = R(j, i) = std::exp(-sum);
        }
    }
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

    // Smooth targets in the stated range: a tanh ridge along a random
    // direction, the named samples at their values.
    const grid_form g = form_of(m);
    double lo, hi;
    if (const fact *f = ff.one("out_sample_range")) lo = f->num(0), hi = f->num(1);
    else lo = beta1 - 1.7, hi = beta1 + 1.7;
    std::map<int, double> named;
    for (const fact *f : ff.all("out_sample")) named[f->integer(0) - 1] = on_grid(f->num(1), g.places);
    std::vector<double> dir(nx), mean(nx, 0.0);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) mean[k] += st.at(i, k) / ns;
    for (int k = 0; k < nx; ++k) dir[k] = r.normal() * std::sqrt(fm.theta[k]);
    std::vector<double> z(ns, 0.0);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) z[i] += dir[k] * (st.at(i, k) - mean[k]);
    double zs = 0;
    for (double v : z) zs += v * v / ns;
    zs = std::sqrt(zs);
    const double mid = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
    Eigen::VectorXd y(ns);
    for (int i = 0; i < ns; ++i) {
        double v = mid + 0.8 * half * std::tanh(z[i] / zs);
        v = std::min(hi - g.step, std::max(lo + g.step, v));
        y(i) = on_grid(v, g.places);
    }
    for (auto [i, v] : named) y(i) = v;

    // The conditions on the targets: the stated weights, the values at the
    // uniform designs, the total of the weights.
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(R);
    std::vector<Eigen::VectorXd> rows;
    std::vector<double> wants;
    std::map<int, double> pinned;
    for (const fact *f : ff.all("pcoef")) pinned[f->integer(0) - 1] = f->num(1);
    for (auto [j, w] : pinned) {
        Eigen::VectorXd e = Eigen::VectorXd::Zero(ns);
        e(j) = 1.0;
        rows.push_back(lu.transpose().solve(e));
        wants.push_back(w);
    }
    for (const fact *f : ff.all("out_entry")) {
        const std::vector<double> in = entry_input(c.t, entries, f->num(0));
        rows.push_back(lu.transpose().solve(correlations(in)));
        wants.push_back(f->num(1) - beta1);
    }
    rows.push_back(lu.transpose().solve(Eigen::VectorXd::Ones(ns)));
    wants.push_back(g.total);
    const int nc = static_cast<int>(rows.size());
    Eigen::MatrixXd C(nc, ns);
    Eigen::VectorXd b(nc);
    for (int a = 0; a < nc; ++a) C.row(a) = rows[a].transpose(), b(a) = wants[a];
    const Eigen::VectorXd trend = Eigen::VectorXd::Constant(ns, beta1);

    // Free targets to move: as many as there are conditions, chosen by
    // pivoting on the conditions (never a named sample).
    std::vector<int> slack;
    {
        Eigen::MatrixXd Cw = C;
        for (int a = 0; a < nc; ++a) Cw.row(a) /= Cw.row(a).norm();
        std::vector<bool> taken(ns, false);
        for (auto [i, v] : named) taken[i] = true;
        for (int a = 0; a < nc; ++a) {
            int best = -1;
            double bv = 0;
            for (int i = 0; i < ns; ++i) {
                if (taken[i]) continue;
                const double v = Cw.col(i).norm();
                if (v > bv) bv = v, best = i;
            }
            taken[best] = true;
            slack.push_back(best);
            const Eigen::VectorXd u = Cw.col(best) / bv;
            Cw -= u * (u.transpose() * Cw);
        }
    }
    // Weights: the stated ones as stated; the others solve, in extended
    // precision, the targets at every sample but the slack ones, the values
    // at the designs and the total.
    std::vector<int> free_w;
    for (int i = 0; i < ns; ++i)
        if (!pinned.count(i)) free_w.push_back(i);
    std::vector<bool> is_slack(ns, false);
    for (int i : slack) is_slack[i] = true;
    using MatL = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
    using VecL = Eigen::Matrix<long double, Eigen::Dynamic, 1>;
    const int nf = static_cast<int>(free_w.size());
    MatL M(nf, nf);
    VecL rhs(nf);
    int row = 0;
    auto add_row = [&](const Eigen::VectorXd &corr, long double want) {
        long double v = want;
        for (auto [j, w] : pinned) v -= static_cast<long double>(corr(j)) * w;
        for (int a = 0; a < nf; ++a) M(row, a) = corr(free_w[a]);
        rhs(row++) = v;
    };
    for (int i = 0; i < ns; ++i)
        if (!is_slack[i]) add_row(R.col(i), static_cast<long double>(y(i)) - beta1);
    for (const fact *f : ff.all("out_entry"))
        add_row(correlations(entry_input(c.t, entries, f->num(0))), static_cast<long double>(f->num(1)) - beta1);
    add_row(Eigen::VectorXd::Ones(ns), g.total);
    Eigen::PartialPivLU<MatL> mlu(M);
    VecL wf = mlu.solve(rhs);
    for (int it = 0; it < 3; ++it) wf += mlu.solve(rhs - M * wf);
    // Round to 15 digits; a few passes let the unrounded part take up what
    // the rounding moved.
    fm.pcoef.assign(ns, 0.0);
    for (auto [j, w] : pinned) fm.pcoef[j] = w;
    VecL wr(nf);
    for (int a = 0; a < nf; ++a) wr(a) = round15(static_cast<double>(wf(a)));
    for (int pass = 0; pass < 4; ++pass) {
        const VecL d = mlu.solve(rhs - M * wr);
        for (int a = 0; a < nf; ++a) wr(a) = round15(static_cast<double>(wr(a) + d(a)));
    }
    for (int a = 0; a < nf; ++a) fm.pcoef[free_w[a]] = static_cast<double>(wr(a));
    Eigen::VectorXd x(ns);
    for (int i = 0; i < ns; ++i) x(i) = fm.pcoef[i];
    const double cond_res = static_cast<double>((rhs - M * wr).cwiseAbs().maxCoeff());

    double worst = 0, biggest_move = 0;
    for (int i = 0; i < ns; ++i) {
        if (std::find(slack.begin(), slack.end(), i) != slack.end()) {
            biggest_move = std::max(biggest_move, std::fabs(y(i) - on_grid(y(i), g.places)));
            continue;
        }
        worst = std::max(worst, std::fabs((R.row(i).dot(x) + beta1) - y(i)));
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "model %d: %d conditions, %d targets left off the grid (largest %.3g off), worst reproduction %.3g, "
                  "largest residual %.3g",
                  m, nc, nc, biggest_move, worst, cond_res);
    fm.report.push_back(line);
    return fm;
}

}  // namespace datagen
