// Log-scale grid fits over set H; see models_39_55_more.h.
#include "models_39_55_more.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "lattice_fit.h"
#include "models_19_22_bits.h"

namespace datagen::m3955 {

namespace {

std::string fmt(const char *f, double a, double b = 0, double c = 0)
{
    char line[240];
    std::snprintf(line, sizeof line, f, a, b, c);
    return line;
}

double ulp_of(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

}  // namespace

std::vector<double> log_grid_weights(const log_grid_request &q, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int n = q.rec.n_s;
    lattice::problem p;
    p.model = q.rec;
    // The solver puts its outputs on the grid; with the offset raised by
    // `below`, the model's own outputs lie that far below it.
    p.model.offset = q.rec.offset + q.below;
    p.step = q.step;
    p.tol = q.tol;
    p.seed = q.seed;
    p.block_size = 10;
    p.attempts = 2;
    p.free_count = q.free_count;
    p.target.resize(n);
    for (int i = 0; i < n; ++i) p.target[i] = naive_predict(p.model, q.rec.row(i).data());
    p.on_grid.assign(n, 1);
    p.movable.assign(n, 1);
    if (q.out_hi > q.out_lo) {
        const double margin = 2e-4 * (q.out_hi - q.out_lo);
        p.lo.assign(n, q.out_lo + q.below + margin);
        p.hi.assign(n, q.out_hi + q.below - margin);
    }
    for (auto [i, v] : q.samples) {
        p.target[i] = v + q.below, p.on_grid[i] = 0, p.movable[i] = 0;
        if (!p.lo.empty()) p.lo[i] = v + q.below - 1, p.hi[i] = v + q.below + 1;
    }
    p.fixed = q.fixed;
    {
        lattice::weight_condition wc;
        wc.a.assign(n, 1.0);
        wc.exact_sum = true;
        wc.lo = q.sum_target - 0.3 * q.sum_tol, wc.hi = q.sum_target + 0.3 * q.sum_tol;
        wc.what = "sum of the weights";
        p.weights.push_back(wc);
    }
    for (const auto &o : q.outputs) {
        lattice::output_condition oc;
        oc.x = o.x;
        const double h = std::max(8 * ulp_of(o.value), 0.3 * q.tol);
        oc.lo = o.value + q.below - h, oc.hi = o.value + q.below + h;
        oc.what = o.what;
        p.outputs.push_back(oc);
    }
    const lattice::result res = lattice::fit(p);
    for (const std::string &l : res.report) report.push_back("  lattice: " + l);
    report.push_back(fmt("  lattice in %.1f s, worst grid distance %.3g",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), res.worst_grid));
    std::vector<double> w = res.pcoef;
    if (q.samples.empty() && q.outputs.empty()) return w;

    // The stated values to the bit, by the last digits of free weights
    // (models_19_22_bits.h) on the values before the exponential: for each
    // stated value the double before the exponential that gives it; every
    // other value at a sample kept inside its grid window, the sums of the
    // weights at their stated values.
    const model_record &m = q.rec;
    const double beta = m.beta[0];
    auto latent_of = [&](double v) {
        const double t = std::log(v - m.offset);
        double c = t;
        for (int s = 0; s < 32; ++s) c = std::nextafter(c, -1e308);
        for (int s = 0; s < 64; ++s, c = std::nextafter(c, 1e308))
            if (std::exp(c) + m.offset == v) return c;
        return t;
    };
    auto correlations = [&](const std::vector<double> &x) {
        std::vector<double> cr(n);
        for (int j = 0; j < n; ++j) cr[j] = lattice::correlation(m, x.data(), m.row(j).data());
        return cr;
    };
    bit_problem bp;
    bp.beta = beta;
    std::vector<char> held(n, 0);
    for (auto [i, v] : q.samples) {
        bp.corr.push_back(correlations(m.row(i)));
        bp.want.push_back(latent_of(v));
        held[i] = 1;
    }
    for (const auto &o : q.outputs) bp.corr.push_back(correlations(o.x)), bp.want.push_back(latent_of(o.value));
    if (q.running_bits) bp.has_running = true, bp.running = q.sum_target;
    else bp.has_total = true, bp.total_lo = q.sum_target - 0.5 * q.sum_tol, bp.total_hi = q.sum_target + 0.5 * q.sum_tol;
    for (int i = 0; i < n; ++i) {
        if (held[i]) continue;
        const double g = res.grid.empty() ? std::nearbyint(res.outputs[i] / q.step) * q.step : res.grid[i];
        const double lo = std::log(g - q.below - 0.8 * q.tol - m.offset), hi = std::log(g - q.below + 0.8 * q.tol - m.offset);
        bp.windows.push_back({correlations(m.row(i)), static_cast<long double>(lo) - beta, static_cast<long double>(hi) - beta});
    }
    for (int i = 0; i < n; ++i)
        if (!q.fixed.count(i) && std::fabs(w[i]) > 0.2 && std::fabs(w[i]) < 10) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    bp.max_steps = 600000;
    rng r(q.seed ^ 0xB175ull);
    const bit_result br = bit_search(bp, w, r, true);
    report.push_back(std::string("  last digits: ") + (br.ok ? "every stated value met" : "not met") +
                     fmt(" after %.0f steps (distance left %.3g)", static_cast<double>(br.steps), br.distance));
    report.push_back(fmt("  log grid fit in %.1f s", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    return w;
}

}  // namespace datagen::m3955
