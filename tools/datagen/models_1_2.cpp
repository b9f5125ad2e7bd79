// Models 1 (set A) and 2 (set B): constant trend, plain output.
//
// Scales: the stated ones, the rest drawn log-uniformly within the ranges
// and counts they must keep (all distinct from each other and from the
// stated values).  Weights: by the lattice fit, from smooth targets over the
// range of the outputs (the named samples and the two extremes held): the
// stated weights exactly, outputs at the samples on their decimal grid, the
// exact sum and the outputs at the designs with every normalised value 0,
// 0.5 and 1.  Where that fit misses a condition, the least-squares fit to
// the smooth targets (stated weights, zero sum and design outputs met, the
// grid not) is kept.
#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "datagen.h"
#include "lattice_fit.h"
#include "models_1_2_facts.h"

namespace datagen {

namespace {

using m12::model_facts;

double log_uniform(rng &r, double lo, double hi) { return round15(std::exp(std::log(lo) + r.uniform() * (std::log(hi) - std::log(lo)))); }

std::vector<double> scales_of(const model_facts &f, rng &r)
{
    std::vector<double> th(f.nx, 0.0);
    std::set<double> used;
    for (auto [k, x] : f.theta) th[k - 1] = x, used.insert(x);
    int below = 0;
    for (int k = 1; k <= 59; ++k)
        if (f.theta.count(k) && f.theta.at(k) < 0.001) ++below;
    int ref_big = f.ref_above_one_free;
    for (int k = 1; k <= f.nx; ++k) {
        if (f.theta.count(k)) continue;
        double x;
        do {
            if (k <= 59) {
                if (f.design_below_thousandth >= 0 && below < f.design_below_thousandth)
                    x = log_uniform(r, f.design_theta_min * 1.05, 0.00099), ++below;
                else
                    x = log_uniform(r, 0.0011, f.design_theta_max_free * 0.5);
            } else if (ref_big > 0) {
                x = log_uniform(r, 1.05, f.ref_theta_max_free * 0.9), --ref_big;
            } else {
                x = log_uniform(r, f.ref_theta_min * 1.05, 0.5);
            }
            if (used.count(x)) {
                if (k <= 59 && f.design_below_thousandth >= 0 && x < 0.001) --below;
                if (k > 59 && x > 1.0) ++ref_big;
            }
        } while (used.count(x));
        used.insert(x);
        th[k - 1] = x;
    }
    return th;
}


// The least-squares fit to smooth targets, used where the lattice fit
// does not meet its conditions.
fitted_model fit_smooth(const context &c, int m, const model_facts &f)
{
    fitted_model fm;
    fm.sp = spec_of(m);
    const sample_set &st = c.sets.at(fm.sp.set);
    const int nx = f.nx, ns = f.ns;
    rng r(0x12F17ull + static_cast<unsigned>(m));
    fm.theta = scales_of(f, r);
    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = f.beta1;

    auto corr = [&](const double *a, const double *b) {
        double sum = 0.0;
        for (int k = 0; k < nx; ++k) sum += fm.theta[k] * std::pow(std::fabs(a[k] - b[k]), 1.9);
        return std::exp(-sum);
    };
    Eigen::MatrixXd R(ns, ns);
    for (int i = 0; i < ns; ++i)
        for (int j = 0; j <= i; ++j) R(i, j) = R(j, i) = corr(&st.s[i * nx], &st.s[j * nx]);

    // Smooth targets: a ridge along a random direction, within the range,
    // with the named samples at their values.
    std::vector<double> dir(nx), mean(nx, 0.0);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) mean[k] += st.at(i, k) / ns;
    for (int k = 0; k < nx; ++k) dir[k] = r.normal();
    std::vector<double> z(ns);
    double zmax = 0;
    for (int i = 0; i < ns; ++i) {
        for (int k = 0; k < nx; ++k) z[i] += dir[k] * (st.at(i, k) - mean[k]);
        zmax = std::max(zmax, std::fabs(z[i]));
    }
    const double mid = 0.5 * (f.out_lo + f.out_hi), half = 0.5 * (f.out_hi - f.out_lo);
    Eigen::VectorXd t(ns);
    for (int i = 0; i < ns; ++i) t(i) = mid + half * std::tanh(2.0 * z[i] / zmax) - f.beta1;
    for (auto [i, y] : f.out_sample) t(i - 1) = y - f.beta1;

    // Unknowns: the free weights.  Equalities: zero sum, the outputs at the
    // three designs.
    std::vector<int> free;
    Eigen::VectorXd pinned = Eigen::VectorXd::Zero(ns);
    for (int i = 0; i < ns; ++i) {
        if (f.pcoef.count(i + 1)) pinned(i) = f.pcoef.at(i + 1);
        else free.push_back(i);
    }
    const int nf = static_cast<int>(free.size());
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    std::vector<Eigen::VectorXd> rows;
    std::vector<double> rhs;
    rows.push_back(Eigen::VectorXd::Ones(ns));
    rhs.push_back(0.0);
    for (auto [d, range] : f.out_entry) {
        std::vector<double> in = entry_input(c.t, entries, d);
        Eigen::VectorXd rv(ns);
        for (int i = 0; i < ns; ++i) rv(i) = corr(in.data(), &st.s[i * nx]);
        rows.push_back(rv);
        rhs.push_back(0.5 * (range.first + range.second) - f.beta1);
    }
    const int nc = static_cast<int>(rows.size());
    Eigen::MatrixXd M(ns, nf), A(nc, nf);
    for (int j = 0; j < nf; ++j) M.col(j) = R.col(free[j]);
    Eigen::VectorXd b = t - R * pinned, cvec(nc);
    for (int q = 0; q < nc; ++q) {
        for (int j = 0; j < nf; ++j) A(q, j) = rows[q](free[j]);
        cvec(q) = rhs[q] - rows[q].dot(pinned);
    }
    // KKT system of the constrained least squares, lightly regularised.
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(nf + nc, nf + nc);
    K.topLeftCorner(nf, nf) = M.transpose() * M + 1e-10 * Eigen::MatrixXd::Identity(nf, nf);
    K.topRightCorner(nf, nc) = A.transpose();
    K.bottomLeftCorner(nc, nf) = A;
    Eigen::VectorXd g(nf + nc);
    g.head(nf) = M.transpose() * b;
    g.tail(nc) = cvec;
    Eigen::VectorXd sol = K.fullPivLu().solve(g);

    fm.pcoef.assign(ns, 0.0);
    for (int i = 0; i < ns; ++i) fm.pcoef[i] = pinned(i);
    for (int j = 0; j < nf; ++j) {
        double w = round15(sol(j));
        if (w == 0.0) w = 1e-3;
        fm.pcoef[free[j]] = w;
    }
    // The exact sum: move a free weight of magnitude between 1 and 10 (15
    // digits there are steps of 1e-14) by the remainder.
    int adjust = -1;
    for (int j : free)
        if (std::fabs(fm.pcoef[j]) > 1 && std::fabs(fm.pcoef[j]) < 10) { adjust = j; break; }
    if (adjust >= 0)
        for (int it = 0; it < 5; ++it) {
            long double s = compensated_sum(fm.pcoef);
            if (std::fabs(static_cast<double>(s)) < 0.1 * f.sum_bound) break;
            fm.pcoef[adjust] = round15(static_cast<double>(fm.pcoef[adjust] - s));
        }

    char line[256];
    std::snprintf(line, sizeof line, "model %d: %d weights stated, %d fitted; exact sum %.3g", m, ns - nf, nf,
                  static_cast<double>(compensated_sum(fm.pcoef)));
    fm.report.push_back(line);
    return fm;
}

fitted_model fit(const context &c, int m, const model_facts &f)
{
    fitted_model fm;
    fm.sp = spec_of(m);
    const sample_set &st = c.sets.at(fm.sp.set);
    const int nx = f.nx, ns = f.ns;
    rng r(0x12F17ull + static_cast<unsigned>(m));
    fm.theta = scales_of(f, r);
    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = f.beta1;
    fm.pcoef.assign(ns, 0.0);

    lattice::problem lp;
    lp.model = record_of(c, fm);
    lp.step = f.grid;
    lp.tol = 1e-10;
    lp.seed = 0x1A7ull + static_cast<unsigned>(m);

    // Smooth targets: a ridge along a random direction, reaching both ends
    // of the range at its extreme samples, with the named samples at their
    // values; those and the two extremes stay where they are.
    std::vector<double> dir(nx), mean(nx, 0.0);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) mean[k] += st.at(i, k) / ns;
    for (int k = 0; k < nx; ++k) dir[k] = r.normal();
    std::vector<double> z(ns, 0.0);
    double zpos = 0, zneg = 0;
    int ipos = 0, ineg = 0;
    for (int i = 0; i < ns; ++i) {
        for (int k = 0; k < nx; ++k) z[i] += dir[k] * (st.at(i, k) - mean[k]);
        if (f.out_sample.count(i + 1)) continue;
        if (z[i] > zpos) zpos = z[i], ipos = i;
        if (z[i] < zneg) zneg = z[i], ineg = i;
    }
    const double mid = 0.5 * (f.out_lo + f.out_hi), half = 0.5 * (f.out_hi - f.out_lo);
    lp.target.resize(ns);
    lp.movable.assign(ns, 1);
    for (int i = 0; i < ns; ++i) {
        const double u = z[i] >= 0 ? z[i] / zpos : z[i] / -zneg;
        lp.target[i] = mid + half * std::tanh(2.0 * u) / std::tanh(2.0);
    }
    for (auto [i, y] : f.out_sample) lp.target[i - 1] = y, lp.movable[i - 1] = 0;
    lp.movable[ipos] = lp.movable[ineg] = 0;
    lp.lo.assign(ns, f.out_lo);
    lp.hi.assign(ns, f.out_hi);

    for (auto [i, w] : f.pcoef) lp.fixed[i - 1] = w;
    lp.weights.push_back({std::vector<double>(ns, 1.0), -0.5 * f.sum_bound, 0.5 * f.sum_bound, true, "exact weight sum"});
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    for (auto [d, range] : f.out_entry)
        lp.outputs.push_back({entry_input(c.t, entries, d), range.first, range.second, "output at design " + shortest(d)});

    lattice::result res = lattice::fit(lp);
    if (!res.ok) {
        fitted_model fs = fit_smooth(c, m, f);
        for (std::string &l : res.report) fs.report.push_back("model " + std::to_string(m) + ": " + l);
        fs.report.push_back("model " + std::to_string(m) + ": lattice fit not met, least-squares fit kept");
        return fs;
    }
    fm.pcoef = res.pcoef;
    for (std::string &l : res.report) fm.report.push_back("model " + std::to_string(m) + ": " + l);
    return fm;
}

}  // namespace

fitted_model fit_models_1_2(const context &c, int m, const fact_file &)
{
    return fit(c, m, m == 1 ? m12::model_1() : m12::model_2());
}

}  // namespace datagen
