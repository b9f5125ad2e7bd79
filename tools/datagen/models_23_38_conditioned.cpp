// Weights within their bands that meet linear conditions to the last digit;
// see models_23_38_conditioned.h.
#include "models_23_38_conditioned.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lattice_fit.h"

namespace datagen::h_models {

namespace {

using ld = long double;

// One condition: the quantity as the library forms it (value), its linear
// model (a, in the same units as value) and the window it must end in.
struct cond {
    Eigen::VectorXd a;
    double aim = 0, lo = 0, hi = 0;
    int output = -1;  // index into the outputs, or -1 for a sum
    std::string what;
};

double unit15(double v)
{
    if (v == 0) return 1e-15;
    return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14);
}

struct evaluator {
    const conditioned_problem &p;
    int n;
    // Per output: the trend at x and the correlations with the samples, in
    // the library's order of operations.
    std::vector<double> trend;
    std::vector<std::vector<double>> corr;

    explicit evaluator(const conditioned_problem &pr) : p(pr), n(pr.model.n_s)
    {
        const model_record &m = p.model;
        std::vector<std::vector<double>> rows(n);
        for (int i = 0; i < n; ++i) rows[i] = m.row(i);
        for (const output_target &o : p.outputs) {
            double yj = m.beta[0];
            for (int k = 0; k < m.n_x; ++k) {
                const double t = m.beta[k + 1] * o.x[k];
                yj = t + yj;
            }
            trend.push_back(yj);
            std::vector<double> c(n);
            for (int i = 0; i < n; ++i) c[i] = lattice::correlation(m, o.x.data(), rows[i].data());
            corr.push_back(c);
        }
    }
    // The value before any exponential at output q.
    double latent(int q, const std::vector<double> &w) const
    {
        double yj = trend[q];
        for (int i = 0; i < n; ++i) {
            double f = 1.0 - p.model.evp;
            f = f * w[i];
            const double term = corr[q][i] * f;
            yj = term + yj;
        }
        return yj;
    }
    double output(int q, const std::vector<double> &w) const
    {
        const double yj = latent(q, w);
        if (p.model.uselog != 0) {
            const double e = std::exp(yj);
            return e + p.model.offset;
        }
        return yj;
    }
    double to_latent(double v) const { return p.model.uselog != 0 ? std::log(v - p.model.offset) : v; }
};

double exact_dot(const Eigen::VectorXd &a, const std::vector<double> &w)
{
    __float128 s = 0;
    for (std::size_t i = 0; i < w.size(); ++i) s += static_cast<__float128>(a(static_cast<Eigen::Index>(i))) * w[i];
    return static_cast<double>(s);
}

}  // namespace

std::vector<double> conditioned_weights(const conditioned_problem &p, std::vector<std::string> &report)
{
    const int n = p.model.n_s;
    const evaluator ev(p);
    char line[300];

    // The conditions, linear in the weights: outputs in the latent space.
    std::vector<cond> cs;
    for (std::size_t q = 0; q < p.outputs.size(); ++q) {
        const output_target &o = p.outputs[q];
        cond c;
        c.a = Eigen::Map<const Eigen::VectorXd>(ev.corr[q].data(), n);
        c.aim = ev.to_latent(o.want) - ev.trend[q];
        c.lo = o.want - o.tol, c.hi = o.want + o.tol;
        c.output = static_cast<int>(q);
        c.what = o.what;
        cs.push_back(c);
    }
    for (const sum_target &s : p.sums) {
        cond c;
        c.a = Eigen::Map<const Eigen::VectorXd>(s.a.data(), n);
        c.aim = s.aim, c.lo = s.lo, c.hi = s.hi;
        c.what = s.what;
        cs.push_back(c);
    }
    const int q = static_cast<int>(cs.size());
    // The linear value of a condition (latent, without the trend, for an
    // output) as the library forms it, and whether it is in its window.
    auto value = [&](const cond &c, const std::vector<double> &w) -> double {
        if (c.output >= 0) return ev.latent(c.output, w) - ev.trend[c.output];
        return exact_dot(c.a, w);
    };
    auto holds = [&](const cond &c, const std::vector<double> &w) {
        const double v = c.output >= 0 ? ev.output(c.output, w) : exact_dot(c.a, w);
        return v >= c.lo && v <= c.hi;
    };
    auto running_holds = [&](const std::vector<double> &w) {
        if (!p.running) return true;
        const double s = index_order_sum(w);
        return p.running_exact ? s == p.run_lo : s >= p.run_lo && s <= p.run_hi;
    };

    std::vector<int> freeidx;
    for (int i = 0; i < n; ++i)
        if (!p.held.count(i)) freeidx.push_back(i);
    const int nf = static_cast<int>(freeidx.size());
    // Moves of a free weight scale with its band, so that small weights move little.
    Eigen::VectorXd d(nf);
    for (int a = 0; a < nf; ++a) d(a) = std::max(std::fabs(p.lo[freeidx[a]]), std::fabs(p.hi[freeidx[a]]));
    Eigen::MatrixXd CF(q, nf);
    for (int c = 0; c < q; ++c)
        for (int a = 0; a < nf; ++a) CF(c, a) = cs[c].a(freeidx[a]) * d(a);
    Eigen::LDLT<Eigen::MatrixXd> G(CF * CF.transpose());
    // The least band-scaled move of the free weights that removes res.
    auto move = [&](std::vector<double> &w, const Eigen::VectorXd &res, bool round) {
        Eigen::VectorXd lam = G.solve(res);
        lam += G.solve(res - CF * (CF.transpose() * lam));
        const Eigen::VectorXd step = CF.transpose() * lam;
        for (int a = 0; a < nf; ++a) {
            double &v = w[freeidx[a]];
            v += step(a) * d(a);
            if (round) v = round15(v);
        }
    };

    // 1. Alternating projections between the conditions' affine set and the bands.
    std::vector<double> w = p.w0;
    for (auto [i, v] : p.held) w[i] = v;
    auto linear_res = [&](const std::vector<double> &v) {
        Eigen::VectorXd res(q);
        for (int c = 0; c < q; ++c) {
            ld s = 0;
            for (int i = 0; i < n; ++i) s += static_cast<ld>(cs[c].a(i)) * v[i];
            res(c) = static_cast<double>(static_cast<ld>(cs[c].aim) - s);
        }
        return res;
    };
    double worst = 0;
    int it = 0;
    for (; it < 20000; ++it) {
        move(w, linear_res(w), false);
        worst = 0;
        for (int a = 0; a < nf; ++a) {
            const int i = freeidx[a];
            const double cl = std::clamp(w[i], p.lo[i], p.hi[i]);
            worst = std::max(worst, std::fabs(cl - w[i]) / d(a));
            w[i] = cl;
        }
        if (worst < 1e-10) break;
    }
    move(w, linear_res(w), false);
    std::snprintf(line, sizeof line, "  weights in their bands after %d projections (last move %.3g of a band)", it, worst);
    report.push_back(line);

    // 2. Fifteen digits, polished against the values as the library forms them.
    for (int i : freeidx) w[i] = round15(w[i]);
    for (int pass = 0; pass < 8; ++pass) {
        Eigen::VectorXd res(q);
        for (int c = 0; c < q; ++c) res(c) = cs[c].aim - value(cs[c], w);
        move(w, res, true);
    }

    // 3. Whole units in the 15th digit of a few free weights: a least-norm
    // integer move towards every window's middle, then a local search over
    // single unit moves (the roundings of the library's sums make the
    // last units no longer linear).  Weights late in the sample order are
    // best: a change there alters the roundings of few later additions.
    std::vector<int> tune = p.tune;
    if (tune.empty()) {
        tune = freeidx;
        std::sort(tune.begin(), tune.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
        if (tune.size() > 60) tune.resize(60);
    }
    const int nt = static_cast<int>(tune.size());
    rng g(p.seed);
    auto all_hold = [&](const std::vector<double> &v) {
        for (const cond &c : cs)
            if (!holds(c, v)) return false;
        return true;
    };
    // Distance of every condition from its window, in half-widths.
    auto violation = [&](const std::vector<double> &v) {
        double t = 0;
        for (const cond &c : cs) {
            const double x = c.output >= 0 ? ev.output(c.output, v) : exact_dot(c.a, v);
            const double mid = 0.5 * (c.lo + c.hi), half = 0.5 * (c.hi - c.lo);
            t += std::max(0.0, std::fabs(x - mid) / half - 0.5);
        }
        return t;
    };
    auto linear_round = [&](std::vector<double> &v) {
        Eigen::MatrixXd A(q, nt);
        Eigen::VectorXd res(q);
        for (int c = 0; c < q; ++c) {
            double mid = 0.5 * (cs[c].lo + cs[c].hi);
            if (cs[c].output >= 0) mid = ev.to_latent(mid) - ev.trend[cs[c].output];
            res(c) = mid - value(cs[c], v);
            for (int t = 0; t < nt; ++t) A(c, t) = cs[c].a(tune[t]) * unit15(v[tune[t]]);
        }
        const Eigen::VectorXd z = A.transpose() * (A * A.transpose()).ldlt().solve(res);
        bool moved = false;
        for (int t = 0; t < nt; ++t) {
            const double k = std::nearbyint(z(t));
            if (k == 0) continue;
            const double nv = round15(v[tune[t]] + k * unit15(v[tune[t]]));
            if ((nv > 0) != (v[tune[t]] > 0)) continue;
            v[tune[t]] = nv;
            moved = true;
        }
        return moved;
    };
    auto settle = [&](std::vector<double> &v, int rounds, int searches) {
        double best = violation(v);
        for (int r = 0; r < rounds && best > 0; ++r) {
            std::vector<double> t = v;
            if (!linear_round(t)) break;
            const double vt = violation(t);
            if (vt >= best) break;
            v = t, best = vt;
        }
        for (int s = 0; s < searches && best > 0; ++s) {
            std::vector<double> t = v;
            const int j = tune[g.below(nt)];
            const double k = (g.below(2) ? 1.0 : -1.0) * static_cast<double>(1 << g.below(6));
            t[j] = round15(t[j] + k * unit15(t[j]));
            if ((t[j] > 0) != (v[j] > 0)) continue;
            const double vt = violation(t);
            if (vt <= best) v = t, best = vt;
        }
        return all_hold(v);
    };
    bool ok = settle(w, 60, 20000);

    // 4. The sum in sample order.  A window: its difference from the exact
    // sum (the roundings of the loop) is set first by unit nudges of
    // weights outside the tuning set, then the conditions are settled
    // again.  An exact value: the last digits of one free weight near the
    // end of the order, where the partial sums settle.
    if (p.running && !(ok && running_holds(w))) {
        std::vector<char> tuned(n, 0);
        for (int t : tune) tuned[t] = 1;
        std::vector<int> others;
        for (int i : freeidx)
            if (!tuned[i]) others.push_back(i);
        std::vector<int> late;
        for (int i = n - 1; i >= 0 && late.size() < 8; --i)
            if (!p.held.count(i)) late.push_back(i);
        bool hit = false;
        for (int trial = 0; trial < 400 && !hit; ++trial) {
            std::vector<double> v = w;
            if (!p.running_exact) {
                // The first sum is the exact sum of the weights.
                const cond &ex = cs.at(p.outputs.size());
                const double mid_sum = 0.5 * (ex.lo + ex.hi);
                const double want_lo = p.run_lo - mid_sum, want_hi = p.run_hi - mid_sum;
                for (int nudge = 0; nudge < 200000; ++nudge) {
                    const double err = index_order_sum(v) - quad_sum_rounded(v);
                    if (err >= want_lo && err <= want_hi) break;
                    const int j = others[g.below(static_cast<int>(others.size()))];
                    v[j] = round15(v[j] + (g.below(2) ? 1.0 : -1.0) * unit15(v[j]));
                }
            } else if (trial > 0) {
                const int j = others[g.below(static_cast<int>(others.size()))];
                v[j] = round15(v[j] + (g.below(2) ? 1.0 : -1.0) * unit15(v[j]));
            }
            if (!settle(v, 60, 4000)) continue;
            if (running_holds(v)) {
                w = v, hit = true;
                break;
            }
            if (!p.running_exact) continue;
            for (int j : late) {
                const double base = v[j], u = unit15(base);
                for (int m = 1; m <= 600 && !hit; ++m)
                    for (int sg : {1, -1}) {
                        std::vector<double> t = v;
                        t[j] = round15(base + sg * m * u);
                        if (running_holds(t) && all_hold(t)) {
                            w = t, hit = true;
                            break;
                        }
                    }
                if (hit) break;
            }
        }
        ok = hit;
        std::snprintf(line, sizeof line, "  sum in sample order %s (%.17g)", hit ? "met" : "not met", index_order_sum(w));
        report.push_back(line);
    }
    for (const cond &c : cs)
        if (!holds(c, w)) {
            ok = false;
            const double v = c.output >= 0 ? ev.output(c.output, w) : exact_dot(c.a, w);
            std::snprintf(line, sizeof line, "  not met: %s (%.17g, wanted %.17g to %.17g)", c.what.c_str(), v, c.lo, c.hi);
            report.push_back(line);
        }
    // The library's own prediction agrees with the evaluation used here.
    model_record m = p.model;
    m.pcoef = w;
    m.nused = n;
    for (std::size_t o = 0; o < p.outputs.size(); ++o)
        if (naive_predict(m, p.outputs[o].x.data()) != ev.output(static_cast<int>(o), w))
            report.push_back("  evaluation differs from the prediction at " + p.outputs[o].what);
    report.push_back(ok ? "  every condition met" : "  some conditions not met");
    return w;
}

}  // namespace datagen::h_models
