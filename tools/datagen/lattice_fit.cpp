// Weights whose sample outputs lie on a decimal grid while linear
// conditions hold: continuous least change, rounding, then small whole-step
// moves found by lattice reduction, then a polish against the library's
// prediction.  See lattice_fit.h.
#include "lattice_fit.h"

#include <Eigen/Dense>
#include <fplll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numeric>

#include "datagen.h"

namespace datagen::lattice {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

double correlation(const model_record &m, const double *a, const double *b)
{
    double sum = 0.0;
    for (int k = 0; k < m.n_x; ++k) {
        double d = std::fabs(a[k] - b[k]);
        double t = m.theta[k] * std::pow(d, m.p);
        sum = t + sum;
    }
    return std::exp(-sum);
}

long double exact_sum(const std::vector<double> &w)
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

namespace {

std::string fmt(const char *f, double a, double b = 0, double c = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// One linear condition on the weights, lo <= a.w <= hi, in the latent space.
struct cond {
    VecL a;
    ld lo, hi;
    ld tol;       // tolerance aimed at by the lattice (latent units)
    bool exact_sum = false;
    int fixed_at = -1;   // a weight held at its value
    int output = -1;     // an output condition (index into problem.outputs)
    std::string what;
    ld mid() const { return 0.5L * (lo + hi); }
};

struct solver {
    const problem &p;
    const model_record &m;
    int n;
    bool log_out;
    double inv_step = 0;   // 1/step when it is a whole number
    MatL R;
    Eigen::PartialPivLU<MatL> lu;
    VecL trend;
    std::vector<cond> cs;
    MatL L;                // conditions on the latent targets: L = A R^-1
    std::vector<char> grid_ok, movable;
    std::vector<std::string> report;

    explicit solver(const problem &pr) : p(pr), m(pr.model), n(pr.model.n_s), log_out(pr.model.uselog != 0) {}

    double latent(double v) const { return log_out ? std::log(v - m.offset) : v; }
    double output_of(double y) const { return log_out ? std::exp(y) + m.offset : y; }
    // d latent / d output at an output value.
    double slope(double v) const { return log_out ? 1.0 / (v - m.offset) : 1.0; }

    double grid_value(long long k) const
    {
        return inv_step > 0 ? static_cast<double>(k) / inv_step : static_cast<double>(k) * p.step;
    }
    long long grid_index(double v) const
    {
        return std::llround(inv_step > 0 ? v * inv_step : v / p.step);
    }

    double trend_at(const double *x) const
    {
        double yj = m.beta[0];
        for (int k = 0; k < m.n_x; ++k) {
            double t = m.beta[k + 1] * x[k];
            yj = t + yj;
        }
        return yj;
    }

    void setup()
    {
        if (p.step > 0) {
            const double r = std::round(1.0 / p.step);
            if (r >= 1 && std::fabs(r * p.step - 1.0) < 1e-12) inv_step = r;
        }
        R.resize(n, n);
        std::vector<std::vector<double>> rows(n);
        for (int i = 0; i < n; ++i) rows[i] = m.row(i);
        for (int i = 0; i < n; ++i) {
            R(i, i) = 1.0L;
            for (int j = 0; j < i; ++j) R(i, j) = R(j, i) = correlation(m, rows[i].data(), rows[j].data());
        }
        lu.compute(R);
        trend.resize(n);
        for (int i = 0; i < n; ++i) trend(i) = trend_at(rows[i].data());
        grid_ok.assign(n, 1);
        movable.assign(n, 1);
        for (int i = 0; i < n; ++i) {
            if (!p.on_grid.empty()) grid_ok[i] = p.on_grid[i];
            if (!p.movable.empty()) movable[i] = p.movable[i];
        }
        if (p.step <= 0) std::fill(grid_ok.begin(), grid_ok.end(), 0);

        // The latent tolerance of the grid at the targets; exact conditions
        // are aimed at a tenth of its smallest value.
        double tl = 1e300;
        for (int i = 0; i < n; ++i) tl = std::min(tl, p.tol * slope(p.target[i]));
        const ld fine = 0.1L * p.margin * tl;
        for (auto [i, v] : p.fixed) {
            cond c;
            c.a = VecL::Zero(n);
            c.a(i) = 1;
            c.lo = c.hi = v;
            c.tol = fine;
            c.fixed_at = i;
            c.what = "pcoef(" + std::to_string(i + 1) + ")";
            cs.push_back(c);
        }
        for (const weight_condition &w : p.weights) {
            cond c;
            c.a.resize(n);
            for (int i = 0; i < n; ++i) c.a(i) = w.a[i];
            c.lo = w.lo, c.hi = w.hi;
            c.tol = std::max<ld>(fine, 0.5L * p.margin * (w.hi - w.lo));
            c.exact_sum = w.exact_sum;
            c.what = w.what;
            cs.push_back(c);
        }
        for (std::size_t q = 0; q < p.outputs.size(); ++q) {
            const output_condition &o = p.outputs[q];
            cond c;
            c.a.resize(n);
            for (int i = 0; i < n; ++i) c.a(i) = correlation(m, o.x.data(), rows[i].data());
            const double tx = trend_at(o.x.data());
            c.lo = latent(o.lo) - tx, c.hi = latent(o.hi) - tx;
            c.tol = std::max<ld>(fine, 0.5L * p.margin * (c.hi - c.lo));
            c.output = static_cast<int>(q);
            c.what = o.what;
            cs.push_back(c);
        }
        const int q = static_cast<int>(cs.size());
        MatL A(n, q);
        for (int c = 0; c < q; ++c) A.col(c) = cs[c].a;
        // R is symmetric: L' = R^-1 A, with one step of refinement.
        MatL X = lu.solve(A);
        X += lu.solve(A - R * X);
        L = X.transpose();
    }

    // Residuals of the conditions at their midpoints for latent targets y.
    VecL residual(const VecL &y) const
    {
        VecL r(cs.size());
        VecL d = y - trend;
        VecL lv = L * d;
        for (std::size_t c = 0; c < cs.size(); ++c) r(c) = cs[c].mid() - lv(c);
        return r;
    }

    // Least change of the movable latent targets (weighted to output units)
    // that meets every condition at its midpoint, keeping the bounds.
    VecL continuous(VecL y) const
    {
        const int q = static_cast<int>(cs.size());
        if (q == 0) return y;
        std::vector<char> free = movable;
        for (int round = 0; round < 6; ++round) {
            VecL wgt(n);
            for (int i = 0; i < n; ++i) {
                const double s = slope(output_of(static_cast<double>(y(i))));
                wgt(i) = free[i] ? static_cast<ld>(s * s) : 0.0L;
            }
            VecL r = residual(y);
            MatL G = L * wgt.asDiagonal() * L.transpose();
            VecL lam = G.completeOrthogonalDecomposition().solve(r);
            y += wgt.asDiagonal() * (L.transpose() * lam);
            if (p.lo.empty()) break;
            bool clipped = false;
            for (int i = 0; i < n; ++i) {
                const double v = output_of(static_cast<double>(y(i)));
                if (v < p.lo[i] || v > p.hi[i]) {
                    y(i) = latent(std::clamp(v, p.lo[i], p.hi[i]));
                    free[i] = 0;
                    clipped = true;
                }
            }
            if (!clipped) break;
        }
        return y;
    }

    // Whole-step moves of a subset of the grid targets that bring every
    // condition within its tolerance; false if none is found.
    bool lattice(std::vector<long long> &k, VecL &y, std::uint64_t seed, int block)
    {
        const int q = static_cast<int>(cs.size());
        VecL r = residual(y);
        bool met = true;
        for (int c = 0; c < q; ++c) met &= std::fabs(static_cast<double>(r(c))) <= cs[c].tol;
        if (met) return true;

        std::vector<int> pool;
        for (int i = 0; i < n; ++i)
            if (grid_ok[i] && movable[i]) pool.push_back(i);
        rng g(seed);
        for (int i = static_cast<int>(pool.size()) - 1; i > 0; --i) std::swap(pool[i], pool[g.below(i + 1)]);
        const int nf = std::min<int>(p.free_count, static_cast<int>(pool.size()));
        std::vector<int> J(pool.begin(), pool.begin() + nf);
        std::sort(J.begin(), J.end());

        // Latent change of condition c per step of target j.
        MatL dq(q, nf);
        for (int j = 0; j < nf; ++j) {
            const int i = J[j];
            const double v0 = grid_value(k[i]), v1 = grid_value(k[i] + 1);
            const ld dy = static_cast<ld>(latent(v1)) - static_cast<ld>(latent(v0));
            for (int c = 0; c < q; ++c) dq(c, j) = L(c, i) * dy;
        }
        const ld S = 65536.0L;
        const ld D = S * std::sqrt(static_cast<ld>(q)) / std::sqrt(static_cast<ld>(nf)) * 1.5L;
        const long Dz = std::max<long>(1, std::lround(static_cast<double>(D)));
        const int dim = nf + q + 1;
        fplll::ZZ_mat<mpz_t> B(nf + 1, dim);
        auto put = [&](int row, int col, ld v) {
            // Values can exceed 64 bits: go through a decimal string.
            char buf[80];
            std::snprintf(buf, sizeof buf, "%.0Lf", std::round(v));
            mpz_set_str(B[row][col].get_data(), buf, 10);
        };
        for (int j = 0; j < nf; ++j) {
            B[j][j] = Dz;
            for (int c = 0; c < q; ++c) put(j, nf + c, S * dq(c, j) / cs[c].tol);
        }
        for (int c = 0; c < q; ++c) put(nf, nf + c, S * r(c) / cs[c].tol);
        B[nf][dim - 1] = static_cast<long>(S);
        {
            // fplll's enumeration runs on one process-wide thread pool,
            // which two reductions at once corrupt: one at a time.
            static std::mutex reduction;
            std::lock_guard<std::mutex> hold(reduction);
            fplll::lll_reduction(B);
            if (block > 2) fplll::bkz_reduction(B, block, fplll::BKZ_DEFAULT);
        }

        // A row with the embedding coordinate at +-S gives the moves: its
        // first nf coordinates are -Dz*z (or +Dz*z).
        int best = -1;
        ld best_worst = 1e300L;
        std::vector<long long> best_z;
        for (int row = 0; row <= nf; ++row) {
            const long e = B[row][dim - 1].get_si();
            if (std::labs(e) != static_cast<long>(S)) continue;
            const int sgn = e > 0 ? 1 : -1;
            std::vector<long long> z(nf);
            bool whole = true;
            for (int j = 0; j < nf; ++j) {
                const long v = B[row][j].get_si() * sgn;
                if (v % Dz != 0) whole = false;
                z[j] = -v / Dz;
            }
            if (!whole) continue;
            ld worst = 0;
            for (int c = 0; c < q; ++c) {
                ld rc = r(c);
                for (int j = 0; j < nf; ++j) rc -= dq(c, j) * static_cast<ld>(z[j]);
                worst = std::max(worst, std::fabs(rc) / cs[c].tol);
            }
            if (worst < best_worst) best_worst = worst, best = row, best_z = z;
        }
        if (best < 0 || best_worst > 1.0L) {
            report.push_back(fmt("  lattice of %g targets: best residual %.3g of its tolerance", nf,
                                 best < 0 ? -1.0 : static_cast<double>(best_worst)));
            return false;
        }
        long long moved = 0, largest = 0;
        for (int j = 0; j < nf; ++j) {
            if (best_z[j] == 0) continue;
            k[J[j]] += best_z[j];
            y(J[j]) = latent(grid_value(k[J[j]]));
            ++moved;
            largest = std::max(largest, std::llabs(best_z[j]));
        }
        report.push_back(fmt("  lattice of %g targets: %g moved, at most %g steps", nf, static_cast<double>(moved),
                             static_cast<double>(largest)));
        return true;
    }

    std::vector<double> predict_samples(const std::vector<double> &w) const
    {
        model_record r = m;
        r.nused = n;
        r.pcoef = w;
        std::vector<double> out(n);
        for (int i = 0; i < n; ++i) {
            std::vector<double> x = m.row(i);
            out[i] = naive_predict(r, x.data());
        }
        return out;
    }
    double predict_at(const std::vector<double> &w, const std::vector<double> &x) const
    {
        model_record r = m;
        r.nused = n;
        r.pcoef = w;
        return naive_predict(r, x.data());
    }

    // A unit in the 15th significant digit of v.
    static double unit15(double v)
    {
        if (v == 0) return 1e-15;
        return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14);
    }
};

}  // namespace

result fit(const problem &p)
{
    result res;
    solver s(p);
    const int n = s.n;
    s.setup();
    const int q = static_cast<int>(s.cs.size());

    VecL y(n);
    for (int i = 0; i < n; ++i) y(i) = s.latent(p.target[i]);
    std::vector<long long> k(n, 0);

    bool lattice_ok = true;
    const int passes = s.log_out ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        y = s.continuous(y);
        // Continuous samples absorb what they can once the grid ones are set.
        for (int i = 0; i < n; ++i)
            if (s.grid_ok[i]) {
                k[i] = s.grid_index(s.output_of(static_cast<double>(y(i))));
                y(i) = s.latent(s.grid_value(k[i]));
            }
        lattice_ok = false;
        for (int a = 0; a < p.attempts && !lattice_ok; ++a)
            lattice_ok = s.lattice(k, y, p.seed * 7919 + static_cast<std::uint64_t>(a) + 1000ull * pass, p.block_size + 4 * a);
    }
    // Off-grid samples meet the rest continuously.
    {
        std::vector<char> keep = s.movable;
        for (int i = 0; i < n; ++i) s.movable[i] = keep[i] && !s.grid_ok[i];
        if (std::find(s.movable.begin(), s.movable.end(), 1) != s.movable.end()) y = s.continuous(y);
        s.movable = keep;
    }

    // Weights, fixed ones held, then rounded and polished against the
    // library's prediction.
    VecL d = y - s.trend;
    VecL w = s.lu.solve(d);
    w += s.lu.solve(d - s.R * w);
    std::vector<char> pinned(n, 0);
    for (auto [i, v] : p.fixed) pinned[i] = 1;
    std::vector<double> pc(n);
    for (int i = 0; i < n; ++i) pc[i] = pinned[i] ? p.fixed.at(i) : round15(static_cast<double>(w(i)));
    std::vector<double> want(n);
    for (int i = 0; i < n; ++i) want[i] = s.grid_ok[i] ? s.grid_value(k[i]) : s.output_of(static_cast<double>(y(i)));

    for (int it = 0; it < 4; ++it) {
        std::vector<double> out = s.predict_samples(pc);
        VecL e(n);
        ld worst = 0;
        for (int i = 0; i < n; ++i) {
            e(i) = static_cast<ld>(s.latent(out[i])) - static_cast<ld>(s.latent(want[i]));
            if (s.grid_ok[i]) worst = std::max<ld>(worst, std::fabs(out[i] - want[i]));
        }
        if (worst < 0.05 * p.tol) break;
        VecL dw = s.lu.solve(-e);
        for (int i = 0; i < n; ++i)
            if (!pinned[i]) pc[i] = round15(static_cast<double>(pc[i] + dw(i)));
    }

    // Conditions on the exact sum of the weights and on outputs at other
    // inputs: the last digits of unpinned weights, one weight per step.
    std::vector<char> used = pinned;
    auto cond_value = [&](const cond &c) -> ld {
        if (c.output >= 0) return static_cast<ld>(s.latent(s.predict_at(pc, p.outputs[c.output].x))) -
                                  static_cast<ld>(s.trend_at(p.outputs[c.output].x.data()));
        if (c.exact_sum) {
            std::vector<double> t(n);
            for (int i = 0; i < n; ++i) t[i] = static_cast<double>(c.a(i)) * pc[i];
            return exact_sum(t);
        }
        ld v = 0;
        for (int i = 0; i < n; ++i) v += c.a(i) * pc[i];
        return v;
    };
    for (int sweep = 0; sweep < 3; ++sweep) {
        bool changed = false;
        for (const cond &c : s.cs) {
            if (c.fixed_at >= 0) continue;
            const ld v = cond_value(c);
            const ld inner_lo = c.lo + 0.25L * (c.hi - c.lo), inner_hi = c.hi - 0.25L * (c.hi - c.lo);
            if (v >= inner_lo && v <= inner_hi && v >= c.lo && v <= c.hi) continue;
            const ld need = c.mid() - v;
            // The unpinned weight whose last-digit unit moves the condition
            // by the smallest step that still reaches it within a few
            // hundred units, and whose move least disturbs the outputs.
            int pick = -1;
            double pick_unit = 0;
            for (int i = 0; i < n; ++i) {
                if (used[i] || c.a(i) == 0) continue;
                const double u = solver::unit15(pc[i]) * static_cast<double>(std::fabs(c.a(i)));
                const double steps = static_cast<double>(std::fabs(need)) / u;
                if (steps > 500) continue;
                if (pick < 0 || u < pick_unit) pick = i, pick_unit = u;
            }
            if (pick < 0) continue;
            const double u = solver::unit15(pc[pick]);
            const long long steps = std::llround(static_cast<double>(need / (c.a(pick) * u)));
            if (steps == 0) continue;
            pc[pick] = round15(pc[pick] + static_cast<double>(steps) * u);
            used[pick] = 1;
            changed = true;
        }
        if (!changed) break;
    }

    // Final account against the library's prediction.
    res.pcoef = pc;
    res.outputs = s.predict_samples(pc);
    res.grid = want;
    res.ok = lattice_ok;
    for (int i = 0; i < n; ++i) {
        res.worst_move = std::max(res.worst_move, std::fabs(want[i] - p.target[i]));
        if (!s.grid_ok[i]) continue;
        const double dist = std::fabs(res.outputs[i] - want[i]);
        res.worst_grid = std::max(res.worst_grid, dist);
        if (dist > p.tol) res.ok = false;
    }
    int missed = 0;
    for (const cond &c : s.cs) {
        const ld v = cond_value(c);
        bool ok;
        if (c.output >= 0) {
            const double o = s.predict_at(pc, p.outputs[c.output].x);
            ok = o >= p.outputs[c.output].lo && o <= p.outputs[c.output].hi;
        } else {
            ok = v >= c.lo && v <= c.hi;
        }
        if (!ok) {
            ++missed;
            res.ok = false;
            s.report.push_back("  not met: " + c.what + fmt(" (value %.17g, wanted %.17g to %.17g)", static_cast<double>(v),
                                                              static_cast<double>(c.lo), static_cast<double>(c.hi)));
        }
    }
    res.report.push_back(fmt("lattice fit: %g conditions, worst grid distance %.3g, largest target move %.3g", q,
                             res.worst_grid, res.worst_move) +
                         (res.ok ? "" : fmt(", %g conditions missed", missed)));
    for (std::string &l : s.report) res.report.push_back(l);
    return res;
}

}  // namespace datagen::lattice
