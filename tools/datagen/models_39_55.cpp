// Models 39 to 55 over sample set H, fitted by one routine with a row of
// facts per model (models_39_55_facts.h): the stated scales and slopes,
// the unstated ones drawn to the stated floor and sign counts, and the
// weights from the lattice fitter, which holds the stated weights, the zero
// sum (and, for a linear trend, the orthogonality to every input column),
// the stated outputs at the uniform designs and at named samples, and the
// stated decimal grid of the values at the samples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datagen.h"
#include "lattice_fit.h"
#include "models_39_55_facts.h"

namespace datagen {

namespace {

using m3955::facts_of;
using m3955::model_facts;

double floor_scale(const problem_tables &t, int k) { return round15(0.001 / std::pow(t.xu[k] - t.xl[k], 1.9)); }

// Ranges of the unstated slopes of the linear-trend models: magnitudes of
// negative and positive slopes below these, above the least.
struct slope_room {
    int model;
    double neg_hi, pos_hi, least;
};
constexpr slope_room slope_rooms[] = {
    {42, 0.0055, 0.0009, 1e-5}, {44, 0.0038, 0.001, 1e-5}, {45, 0.11, 0.14, 1e-4}, {54, 1.9, 1.9, 0.003}};

// The scales: the stated ones; of the others, as many on their input's
// floor as the stated counts ask, the rest each its own value a little
// above the floor.
void fill_scales(const problem_tables &t, const model_facts &f, const fact_file &ff, std::vector<double> &theta, rng &r)
{
    std::vector<bool> given;
    stated_scales(ff, 124, theta, given);
    std::vector<int> open;
    int on_floor = 0;
    std::set<double> used;
    for (int k = 0; k < 124; ++k) {
        if (given[k]) {
            on_floor += theta[k] == floor_scale(t, k);
            used.insert(theta[k]);
        } else {
            open.push_back(k);
        }
    }
    if (open.empty()) return;
    // How many open inputs go to the floor: from the stated floor count, or
    // else from the stated number of distinct values.
    int to_floor = 0;
    if (f.theta_floor >= 0) {
        to_floor = std::max(0, f.theta_floor - on_floor);
    } else if (f.theta_distinct > 0) {
        std::set<double> with_floors = used;
        for (int k : open) with_floors.insert(floor_scale(t, k));
        const int extra = f.theta_distinct - static_cast<int>(used.size());
        to_floor = std::max(0, static_cast<int>(open.size()) - std::max(0, extra));
    }
    to_floor = std::min<int>(to_floor, static_cast<int>(open.size()));
    for (int n = 0; n < static_cast<int>(open.size()); ++n) {
        const int k = open[n];
        if (n < to_floor) {
            theta[k] = floor_scale(t, k);
            continue;
        }
        double v;
        do v = round15(floor_scale(t, k) * 1.05 * std::exp(r.uniform() * std::log(6.0)));
        while (used.count(v));
        used.insert(v);
        theta[k] = v;
    }
}

// The slopes: the stated ones; the others non-zero, distinct, with signs
// that complete the stated counts.
void fill_slopes(const model_facts &f, const fact_file &ff, std::vector<double> &beta, rng &r)
{
    std::vector<bool> given(124, false);
    for (const fact *a : ff.all("slope")) {
        const int k = a->integer(0) - 1;
        beta.at(k + 1) = a->num(1);
        given[k] = true;
    }
    slope_room room{0, 1e-3, 1e-3, 1e-6};
    for (const slope_room &s : slope_rooms)
        if (s.model == f.model) room = s;
    int neg = 0;
    std::vector<int> open;
    std::set<double> used;
    for (int k = 0; k < 124; ++k) {
        if (given[k]) neg += beta[k + 1] < 0, used.insert(beta[k + 1]);
        else open.push_back(k);
    }
    int want_neg = std::max(0, f.slope_neg - neg);
    for (std::size_t n = open.size(); n > 1; --n) std::swap(open[n - 1], open[r.below(static_cast<int>(n))]);
    for (int k : open) {
        const bool negative = want_neg-- > 0;
        const double hi = negative ? room.neg_hi : room.pos_hi;
        double v;
        do v = round15(room.least * std::exp(r.uniform() * std::log(hi / room.least)));
        while (used.count(negative ? -v : v));
        beta[k + 1] = negative ? -v : v;
        used.insert(beta[k + 1]);
    }
}

}  // namespace

fitted_model fit_models_39_55(const context &c, int m, const fact_file &ff)
{
    const model_facts &f = facts_of(m);
    const sample_set &st = c.sets.at('h');
    fitted_model fm;
    fm.sp = spec_of(m);
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    rng r(0x39550000ull + static_cast<unsigned>(m));
    fm.uselog = static_cast<int>(ff.num("uselog", 0));
    fm.offset = ff.num("offset", 0.0);
    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = ff.num("beta1", 1.0);
    fill_scales(c.t, f, ff, fm.theta, r);
    if (f.linear) fill_slopes(f, ff, fm.beta, r);

    lattice::problem p;
    fm.pcoef.assign(ns, 0.0);
    p.model = record_of(c, fm);
    // The stated decimal grids are not searched yet: within the generator's
    // time the reduction did not bring the values at the samples onto them
    // together with the other conditions, so the values are met
    // continuously and the grid facts stay open.
    p.step = 0.0;
    p.block_size = 10;
    p.attempts = 2;
    p.tol = f.grid_tol > 0 ? f.grid_tol : 1e-10;
    p.seed = 0x3955ull + static_cast<unsigned>(m);

    // Targets: the trend plus a smooth ridge along a random direction, in
    // the latent space; the named samples at their stated values.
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
    double lo = 0, hi = 0;
    const fact *range = ff.one("out_sample_range");
    if (range) lo = range->num(0), hi = range->num(1);
    p.target.resize(ns);
    for (int i = 0; i < ns; ++i) {
        double trend = fm.beta[0];
        for (int k = 0; k < nx; ++k) trend += fm.beta[k + 1] * st.at(i, k);
        const double ridge = std::tanh(z[i] / zs);
        double out;
        if (range) {
            out = 0.5 * (lo + hi) + 0.4 * (hi - lo) * ridge;
        } else if (fm.uselog) {
            out = std::exp(trend + 0.3 * ridge) + fm.offset;
        } else {
            out = trend + (0.02 * std::fabs(fm.beta[0]) + 1.0) * ridge;
        }
        if (p.step > 0) out = std::nearbyint(out / p.step) * p.step;
        p.target[i] = out;
    }
    p.movable.assign(ns, 1);
    for (const fact *a : ff.all("out_sample")) {
        const int i = a->integer(0) - 1;
        p.target[i] = p.step > 0 ? std::nearbyint(a->num(1) / p.step) * p.step : a->num(1);
        p.movable[i] = 0;
        p.outputs.push_back({p.model.row(i), a->num(1), a->num(1), "sample " + std::to_string(i + 1)});
    }
    if (range) {
        // The stated extremes at their samples, every other value inside.
        p.lo.assign(ns, lo + std::max(p.step, 1e-6));
        p.hi.assign(ns, hi - std::max(p.step, 1e-6));
        for (const fact *a : ff.all("out_sample")) {
            const int i = a->integer(0) - 1;
            p.lo[i] = std::min(p.lo[i], a->num(1));
            p.hi[i] = std::max(p.hi[i], a->num(1));
        }
    }

    for (const fact *a : ff.all("pcoef")) p.fixed[a->integer(0) - 1] = a->num(1);

    // Zero sum; for a linear trend, orthogonality to every input column.
    {
        lattice::weight_condition w;
        w.a.assign(ns, 1.0);
        const double tol = f.sum_tol * 0.5;
        w.lo = -tol, w.hi = tol;
        w.exact_sum = true;
        w.what = "sum of the weights";
        if (m == 39) w.lo = w.hi = -9.187720029224522e-13;
        if (m == 47) w.lo = w.hi = -1.7763568394002505e-13;
        p.weights.push_back(w);
    }
    if (f.linear) {
        const double tol = f.orth_abs > 0 ? 0.5 * f.orth_abs : 5e-13;
        for (int k = 0; k < nx; ++k) {
            lattice::weight_condition w;
            w.a.resize(ns);
            for (int i = 0; i < ns; ++i) w.a[i] = st.at(i, k);
            w.lo = -tol, w.hi = tol;
            w.exact_sum = true;
            w.what = "weights times input " + std::to_string(k + 1);
            p.weights.push_back(w);
        }
    }

    // Stated outputs at the uniform designs and elsewhere.
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    for (const fact *a : ff.all("out_entry"))
        p.outputs.push_back({entry_input(c.t, entries, a->num(0)), a->num(1), a->num(1), "design " + a->values[0]});
    if (m == 39) {
        std::vector<double> x(nx);
        for (int k = 0; k < nx; ++k) x[k] = c.t.xu[k] + 1;
        p.outputs.push_back({x, 18.826889827205278, 18.826889827205278, "one beyond the upper bounds"});
        // The mean of the values at the samples is a condition on the
        // weights: the column sums of the correlations.
        lattice::weight_condition w;
        w.a.assign(ns, 0.0);
        std::vector<std::vector<double>> rows(ns);
        for (int i = 0; i < ns; ++i) rows[i] = p.model.row(i);
        for (int j = 0; j < ns; ++j)
            for (int i = 0; i < ns; ++i) w.a[j] += lattice::correlation(p.model, rows[i].data(), rows[j].data());
        const double want = ns * (19.190668603112414 - fm.beta[0]);
        w.lo = want - 2e-10, w.hi = want + 2e-10;
        w.what = "mean of the values at the samples";
        p.weights.push_back(w);
    }

    const lattice::result res = lattice::fit(p);
    fm.pcoef = usable_weights(res.pcoef, st, fm, p.target, fm.report);
    char line[256];
    std::snprintf(line, sizeof line, "model %d: lattice fit %s, worst grid distance %.3g, largest target move %.3g", m,
                  res.ok ? "met" : "not met", res.worst_grid, res.worst_move);
    fm.report.push_back(line);
    for (const std::string &s : res.report) fm.report.push_back("  " + s);
    return fm;
}

}  // namespace datagen
