// Models 7 to 9 over sample set C.
//
// The scales the facts leave free are drawn within the stated bounds (for
// model 8: each reference input at the lower end of its bound, the scale at
// which the column's spread raised to 1.9 weighs one thousandth, except the
// few stated otherwise).  The weights come from a smooth latent function
// reproduced at the samples; their signs and order are kept, their
// magnitudes are mapped by rank onto the stated ranges and counts, the
// stated weights are set, the sign counts met by turning the smallest, and
// the sum brought to zero: spread over the weights of one sign, then in
// the last digits of a few weights once all are rounded to 15 digits.
// Model 7 then puts its outputs at the samples on their two-decimal grid:
// the outputs of the shaped weights are the lattice fit's targets, the
// stated weights are held and the exact sum is one of its conditions; the
// shaped magnitudes keep margins from the stated floor, threshold and
// extremes, since the fit moves weights by up to about 15.
#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "datagen.h"
#include "lattice_fit.h"

namespace datagen {

namespace {

double spread_of(const sample_set &st, int k)
{
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < st.ns; ++i) lo = std::min(lo, st.at(i, k)), hi = std::max(hi, st.at(i, k));
    return hi - lo;
}

double lower_end(const sample_set &st, int k) { return round15(0.001 / std::pow(spread_of(st, k), 1.9)); }

double log_uniform(rng &r, double lo, double hi) { return round15(std::exp(std::log(lo) + r.uniform() * std::log(hi / lo))); }

__float128 exact_sum(const std::vector<double> &v)
{
    __float128 s = 0;
    for (double x : v) s += x;
    return s;
}

// What the weights of one model must show.
struct weight_plan {
    std::map<int, double> stated;  // 0-based sample -> weight
    int positives;
    double rest_lo, rest_hi;       // magnitudes of the weights not named
    std::vector<int> big;          // samples with magnitudes in big_lo..big_hi (stated ones aside)
    int big_free = 0;              // or: this many of the largest free weights there
    double big_lo = 0, big_hi = 0;
    double sum_tol;
};

// Weights from a latent function over the samples: pcoef = R^-1 (z - mean).
std::vector<double> latent_weights(const sample_set &st, const std::vector<double> &theta, rng &r)
{
    const int ns = st.ns, nx = st.nx;
    const Eigen::MatrixXd R = correlation_matrix(st, theta);
    std::vector<double> dir(nx);
    for (double &x : dir) x = r.normal();
    Eigen::VectorXd z(ns);
    for (int i = 0; i < ns; ++i) {
        double a = 0.0;
        for (int k = 0; k < nx; ++k) a += dir[k] * st.at(i, k);
        z(i) = std::tanh(0.2 * a) + 0.3 * r.normal();
    }
    z.array() -= z.mean();
    Eigen::VectorXd p = R.partialPivLu().solve(z);
    return std::vector<double>(p.data(), p.data() + ns);
}

std::vector<double> shape_weights(std::vector<double> p, const weight_plan &plan, rng &r)
{
    const int ns = static_cast<int>(p.size());
    std::vector<bool> named(ns, false);
    for (auto [i, w] : plan.stated) named[i] = true;
    std::vector<bool> big(ns, false);
    for (int i : plan.big) big[i] = true;

    // Magnitudes by rank.
    std::vector<int> order;
    for (int i = 0; i < ns; ++i)
        if (!named[i] && !big[i]) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(p[a]) > std::fabs(p[b]); });
    for (int n = 0; n < plan.big_free; ++n) big[order[n]] = true;
    std::vector<int> rest(order.begin() + plan.big_free, order.end()), bigs;
    for (int i = 0; i < ns; ++i)
        if (big[i]) bigs.push_back(i);
    std::sort(bigs.begin(), bigs.end(), [&](int a, int b) { return std::fabs(p[a]) > std::fabs(p[b]); });
    auto sgn = [&](int i) { return p[i] < 0 ? -1.0 : 1.0; };
    for (std::size_t n = 0; n < bigs.size(); ++n) {
        double u = 1.0 - (n + 0.5) / bigs.size();
        p[bigs[n]] = sgn(bigs[n]) * (plan.big_lo + (plan.big_hi - plan.big_lo) * u * u);
    }
    for (std::size_t n = 0; n < rest.size(); ++n) {
        double u = 1.0 - (n + 0.5 + 0.3 * r.uniform()) / (rest.size() + 1.0);
        p[rest[n]] = sgn(rest[n]) * (plan.rest_lo + (plan.rest_hi - plan.rest_lo) * u * u);
    }
    for (auto [i, w] : plan.stated) p[i] = w;

    // Sign counts: turn the smallest free weights of the sign in excess.
    int pos = 0;
    for (double w : p) pos += w > 0;
    std::vector<int> small = rest;
    std::reverse(small.begin(), small.end());
    for (int i : small) {
        if (pos == plan.positives) break;
        if (pos > plan.positives && p[i] > 0) p[i] = -p[i], --pos;
        else if (pos < plan.positives && p[i] < 0) p[i] = -p[i], ++pos;
    }

    // Sum: spread over the free weights of the sign that brings it to zero,
    // each moved in proportion to its room below the top of its range.
    for (int pass = 0; pass < 4; ++pass) {
        double s = static_cast<double>(exact_sum(p));
        double mass = 0.0;
        auto room = [&](int i) { return std::fabs(p[i]) * std::max(0.0, plan.rest_hi - std::fabs(p[i])) / plan.rest_hi; };
        for (int i : rest)
            if ((p[i] > 0) == (s < 0)) mass += room(i);
        const double step = std::min(1.0, 0.9 * mass / std::max(std::fabs(s), 1e-300));
        for (int i : rest)
            if ((p[i] > 0) == (s < 0)) p[i] -= step * s * room(i) / mass;
    }
    for (int i = 0; i < ns; ++i)
        if (!named[i]) p[i] = round15(p[i]);
    // Last digits of weights of magnitude 1 to 10, then 0.1 to 1.
    for (double lo : {1.0, 0.1, 0.1, 0.1}) {
        double s = static_cast<double>(exact_sum(p));
        if (std::fabs(s) <= plan.sum_tol * 0.01) break;
        for (int i : rest) {
            if (std::fabs(p[i]) < lo || std::fabs(p[i]) >= lo * 10) continue;
            p[i] = round15(p[i] - s);
            break;
        }
    }
    return p;
}

// The outputs at the samples on their grid of two decimals: the targets
// are the outputs the shaped weights give, moved by whole steps by the
// lattice fit, with the stated weights held and the exact sum met.
std::vector<double> on_grid(const context &c, const fitted_model &fm, const weight_plan &plan, std::vector<std::string> &report)
{
    const int ns = fm.sp.ns;
    lattice::problem lp;
    lp.model = record_of(c, fm);
    lp.step = 0.01;
    lp.tol = 1e-10;
    lp.seed = 0x7A7ull;
    lp.target.resize(ns);
    for (int i = 0; i < ns; ++i) {
        std::vector<double> in = lp.model.row(i);
        lp.target[i] = naive_predict(lp.model, in.data());
    }
    for (auto [i, w] : plan.stated) lp.fixed[i] = w;
    lp.weights.push_back({std::vector<double>(ns, 1.0), -0.3 * plan.sum_tol, 0.3 * plan.sum_tol, true, "exact weight sum"});
    const lattice::result res = lattice::fit(lp);
    double moved = 0;
    for (int i = 0; i < ns; ++i) moved = std::max(moved, std::fabs(res.pcoef[i] - fm.pcoef[i]));
    char line[200];
    std::snprintf(line, sizeof line, "model %d: grid fit %s, worst grid distance %.3g, weights moved by at most %.3g", fm.sp.model,
                  res.ok ? "met" : "not met", res.worst_grid, moved);
    report.push_back(line);
    for (const std::string &l : res.report) report.push_back("  " + l);
    return res.pcoef;
}

}  // namespace

fitted_model fit_models_7_9(const context &c, int m, const fact_file &ff)
{
    const sample_set &st = c.sets.at('c');
    fitted_model fm = stated_scalars(m, ff);
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    rng r(0x7090000ull + static_cast<unsigned>(m));
    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = ff.num("beta1", 0.0);

    std::vector<bool> set;
    stated_scales(ff, nx, fm.theta, set);
    const double smallest = 0.000462835441774405, largest = 0.462835441774405;
    for (int k = 0; k < nx; ++k) {
        if (set[k]) continue;
        if (k < 59) {
            fm.theta[k] = log_uniform(r, smallest * 1.3, largest / 1.3);
        } else if (m == 8 && k != 66 && k != 74) {
            // Reference inputs at the lower end of their bound, but 67 and 75.
            fm.theta[k] = lower_end(st, k);
        } else {
            const double lo = std::max(lower_end(st, k) * 1.3, 0.0021);
            fm.theta[k] = log_uniform(r, lo, std::max(lo * 1.5, m == 8 ? 0.4 : 0.95));
        }
    }

    std::vector<double> p = latent_weights(st, fm.theta, r);
    weight_plan plan;
    for (const fact *f : ff.all("pcoef")) plan.stated[f->integer(0) - 1] = f->num(1);
    if (m == 7) {
        // Margins around the stated floor (0.42), the threshold 1000 and the
        // extremes: the grid fit moves the weights by up to a few units.
        plan.positives = 400;
        plan.rest_lo = 8.0, plan.rest_hi = 800.0;
        plan.big_free = 76, plan.big_lo = 1400.0, plan.big_hi = 5700.0;
        plan.sum_tol = 1e-10;
    } else if (m == 8) {
        plan.positives = 411;
        plan.rest_lo = 0.01, plan.rest_hi = 70.0;
        plan.sum_tol = 1e-13;
    } else {
        plan.positives = 400;
        plan.rest_lo = 0.0125, plan.rest_hi = 48.0;
        plan.big = {318, 367, 577, 666, 803, 808};
        plan.big_lo = 55.0, plan.big_hi = 95.0;
        plan.sum_tol = 1e-13;
    }
    fm.pcoef = shape_weights(p, plan, r);
    if (m == 7) {
        const auto t0 = std::chrono::steady_clock::now();
        fm.pcoef = on_grid(c, fm, plan, fm.report);
        std::fprintf(stderr, "model 7: grid fit in %.1f s\n",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }

    char line[256];
    std::snprintf(line, sizeof line, "model %d: weights sum %.3g, max |weight| %.6g", m,
                  static_cast<double>(exact_sum(fm.pcoef)),
                  std::fabs(*std::max_element(fm.pcoef.begin(), fm.pcoef.end(),
                                              [](double a, double b) { return std::fabs(a) < std::fabs(b); })));
    fm.report.push_back(line);
    return fm;
}

}  // namespace datagen
