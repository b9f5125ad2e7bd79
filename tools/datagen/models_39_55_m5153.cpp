// The log-scale grid fits of models 51 and 53; see models_39_55_m5153.h.
// The stages shared with the plain fit are those of log_grid
// (models_39_55_more.h); here: the weight-space fit in passes, the scaling
// of the groups, and what these models ask of the last digits.
#include "models_39_55_m5153.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <Eigen/Dense>

#include "lattice_fit.h"
#include "models_19_22_bits.h"
#include "models_19_22_grid.h"
#include "models_39_55_m53.h"
#include "models_23_38_minimax.h"
#include "models_23_38_settle.h"

namespace datagen::m3955 {

using namespace log_grid;

namespace {

// What models 51 and 53 add to the least largest error and the last digits.
settle_options settling(const extras &x)
{
    settle_options so;
    so.hold_above = x.hold_above;
    so.check_reach = true;
    so.bit_priority = x.bit_priority;
    so.window_priority = x.window_priority;
    return so;
}

// The conditions a . u = b replaced by combinations of them whose value
// moves are orthonormal: with P = R^-1 C^-1 (the values linearised, C the
// exponentials) and L L' = (A P)(A P)', the rows L^-1 A.  A residual r of
// such a row is absorbed by a value move of r exactly, so each row's
// tolerance in the lattice is the value budget itself, and together they
// cost no more: conditions whose value moves are nearly parallel would
// otherwise each be met within its own tolerance while the least value move
// that meets them all is far larger.  (The value moves of a row a are
// P' a, not P a: the two differ where the exponentials differ.)
void whiten(std::vector<m1922::linear_row> &rows, const Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic> &A,
            const Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic> &Rinv,
            const Eigen::Matrix<long double, Eigen::Dynamic, 1> &c)
{
    using ld = long double;
    using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
    const int nc = static_cast<int>(rows.size()), n = static_cast<int>(c.size());
    MatL P = Rinv;
    for (int i = 0; i < n; ++i) P.col(i) /= c(i);
    const MatL M = A * P;
    // L' from the QR factorisation of M' (M M' = R' R), without squaring.
    const Eigen::HouseholderQR<MatL> qr(M.transpose());
    const MatL Rt = qr.matrixQR().topRows(nc).template triangularView<Eigen::Upper>();
    // Rows of R'^-1 [a | b]: solve R' X = [A | b].
    MatL ab(nc, n + 1);
    for (int j = 0; j < nc; ++j) {
        for (int i = 0; i < n; ++i) ab(j, i) = rows[j].a[i];
        ab(j, n) = rows[j].b;
    }
    const MatL X = Rt.transpose().template triangularView<Eigen::Lower>().solve(ab);
    for (int j = 0; j < nc; ++j) {
        for (int i = 0; i < n; ++i) rows[j].a[i] = static_cast<double>(X(j, i));
        rows[j].b = static_cast<double>(X(j, n));
        rows[j].what = "combination " + std::to_string(j + 1) + " of the conditions";
    }
}

// The grid values chosen in weight space (see log_grid_request::weight_space),
// in passes: each pass linearises the delivered values at its starting
// weights (a value moves by exp(latent) times the latent's move), chooses
// the grid values by the weight-space lattice, and solves the weights
// exactly for the logarithms of those values.  The linearised exponential
// is off by about (value move)^2 / (2 exp(latent)) per sample, and the
// inverse of the correlations carries that error into the conditions (the
// stated weights, the sum, the outputs at the designs), so that absorbing
// what is left of them may move the values off the grid by far more than
// their tolerance.  A further pass then starts from the exact weights of
// the last one (every value on its grid), with a subset of the samples
// free to move by a step or two, where the linearisation is much closer;
// the passes stop once the absorption costs less than a share of the
// tolerance, and the best pass is kept.
std::vector<double> weight_space_fit(const log_grid_request &q, const extras &x, std::vector<std::string> &report)
{
    using ld = long double;
    using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
    using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;
    const auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const model_record &m = q.rec;
    const int n = m.n_s;
    const double off = m.offset + q.below;  // the grid the shifted values lie on
    const double inv_step = std::round(1.0 / q.step);
    const weight_space_setup ws(q);
    const h_models::outputs_at &ev = ws.ev, &evx = ws.evx;
    const std::vector<double> &w_shape = m.pcoef;
    const Eigen::MatrixXd &R = ws.R;
    const MatL &RL = ws.RL;
    const Eigen::PartialPivLU<MatL> &lu = ws.lu;
    const MatL Rinv = lu.inverse();
    const std::map<int, double> &held_value = ws.held_value;

    // The conditions on the weights: stated weights, the sum, further rows,
    // the outputs at the given inputs before the exponential.
    weight_conditions wc = weight_space_conditions(q, evx);
    std::vector<std::vector<double>> &crow = wc.a;
    std::vector<ld> &cb = wc.b;
    std::vector<std::string> &cwhat = wc.what;
    int nc = static_cast<int>(crow.size());
    MatL A(nc, n);
    for (int k = 0; k < nc; ++k)
        for (int i = 0; i < n; ++i) A(k, i) = crow[k][i];

    // The least value moves dv (delivered units) that absorb what is left
    // of the conditions at the exact weights of grid values k.
    // With P = (C R)^-1 = R^-1 C^-1 (C: the delivered values less the
    // offset) the value moves dv = C R dw meet A P dv = r; the least of them
    // by a QR factorisation of (A P)' (the normal equations square a
    // condition number that long double cannot carry), twice for the
    // rounding of the first.
    auto absorb = [&](const VecL &w_in, const std::vector<long long> &k, VecL &w_out) {
        VecL c(n);
        for (int i = 0; i < n; ++i) {
            const auto h = held_value.find(i);
            c(i) = h != held_value.end() ? static_cast<ld>(h->second + q.below) - off
                                         : static_cast<ld>(static_cast<double>(k[i]) / inv_step) - off;
        }
        MatL P = Rinv;
        for (int i = 0; i < n; ++i) P.col(i) /= c(i);
        const MatL APt = (A * P).transpose();
        const Eigen::HouseholderQR<MatL> qr(APt);
        const MatL Q = qr.householderQ() * MatL::Identity(n, nc);
        const MatL Rt = qr.matrixQR().topRows(nc).template triangularView<Eigen::Upper>();
        w_out = w_in;
        VecL r(nc), dy = VecL::Zero(n);
        for (int j = 0; j < nc; ++j) r(j) = cb[j] - A.row(j).dot(w_out);
        for (int pass = 0; pass < 2; ++pass) {
            const VecL yv = Rt.transpose().template triangularView<Eigen::Lower>().solve(r);
            const VecL dv = Q * yv;
            w_out += P * dv;
            dy += dv;
            for (int j = 0; j < nc; ++j) r(j) = cb[j] - A.row(j).dot(w_out);
        }
        return static_cast<double>(dy.cwiseAbs().maxCoeff());
    };

    std::vector<double> w_start = w_shape;  // where each pass linearises
    std::vector<long long> best_k;
    VecL best_w;
    double best_cost = 1e300;
    int best_pass = -1;
    const int passes = std::max(1, x.passes);
    for (int pass = 0; pass < passes; ++pass) {
        // The values at the starting weights, linearised there.
        const linearised_values lv = linearise(ev, w_start, off, inv_step, RL, lu);
        const VecL &y0 = lv.y0, &c = lv.c, &shift = lv.shift;
        const std::vector<long long> &base = lv.base;

        m1922::grid_problem p;
        p.R = c.cast<double>().asDiagonal() * R;
        p.trend = 0;
        p.step = q.step;
        p.label = "weight-space grid " + std::to_string(q.model_number) + " pass " + std::to_string(pass + 1);
        p.w0.resize(n), p.margin.resize(n), p.lo.resize(n), p.hi.resize(n);
        for (int i = 0; i < n; ++i) {
            const double sh = static_cast<double>(shift(i));
            double lo = q.box_lo[i], hi = q.box_hi[i];
            if (q.fixed.count(i)) {
                const double a = std::fabs(w_shape[i]);
                lo = w_shape[i] - 0.5 * a, hi = w_shape[i] + 0.5 * a;
            }
            p.w0[i] = w_start[i] - sh;
            p.margin[i] = std::max(std::max(1e-9, x.margin_floor * (hi - lo)), std::min(w_start[i] - lo, hi - w_start[i]));
            p.lo[i] = lo - sh, p.hi[i] = hi - sh;
        }
        // After the first pass only a subset of the samples moves, by a few
        // steps at most; the others keep their grid values.
        std::vector<char> frozen(n, 0);
        if (pass > 0) {
            rng r(q.seed * 0x9E3779B97F4A7C15ull + static_cast<unsigned>(pass));
            std::vector<int> order(n);
            for (int i = 0; i < n; ++i) order[i] = i;
            for (int a = n; a > 1; --a) std::swap(order[a - 1], order[r.below(a)]);
            for (int a = x.pass_free; a < n; ++a) frozen[order[a]] = 1;
        }
        for (int i = 0; i < n; ++i) {
            const auto h = held_value.find(i);
            if (h != held_value.end()) {
                p.held.push_back(i);
                p.held_n.push_back(std::llround((h->second + q.below) * inv_step) - base[i]);
            } else if (frozen[i]) {
                p.held.push_back(i);
                p.held_n.push_back(0);
            }
        }
        // Conditions on u: a . w = b becomes a . u = b - a . shift.
        add_shifted_rows(wc, shift, p.rows);
        if (x.whiten_rows) whiten(p.rows, A, Rinv, c);
        // The values kept near the starting ones (a move of vmargin counts
        // like a weight's whole margin), inside a window of steps.
        if (q.value_margin > 0) {
            p.v0.resize(n);
            for (int i = 0; i < n; ++i) p.v0[i] = static_cast<double>(y0(i) - static_cast<ld>(base[i]) / inv_step);
            p.vmargin = pass == 0 || x.pass_vmargin <= 0 ? q.value_margin : x.pass_vmargin;
            p.window = true;
            p.n_hi = pass == 0 ? q.value_window : x.pass_window;
            p.n_lo = -p.n_hi;
        }
        p.value_budget = q.value_budget * q.tol;
        if (x.whiten_rows) {
            // Each combination moves the values by its residual: its
            // tolerance is the budget itself.
            for (m1922::linear_row &row : p.rows) row.tol = p.value_budget;
            p.value_budget = 0;
        }
        p.greedy_slack = 1.0;
        p.delta = 0.95;
        p.aim_shape = true;
        std::vector<std::string> lines;
        const m1922::grid_result g = m1922::solve_grid(p, lines);
        // The conditions' tolerances repeat from pass to pass: the first
        // pass reports them, the others their results only.
        for (const std::string &l : lines)
            if (pass == 0 || l.find(" within ") == std::string::npos) report.push_back(l);

        std::vector<long long> k(n);
        long long most_steps = 0;
        for (int i = 0; i < n; ++i) {
            k[i] = base[i] + g.n[i];
            most_steps = std::max(most_steps, std::llabs(g.n[i]));
        }
        const VecL w = ws.exact_weights(m, k, off, inv_step);
        VecL w_abs;
        const double cost = absorb(w, k, w_abs);
        report.push_back(fmt("  weight-space grid pass %.0f: grid values moved by at most %.0f steps; absorbing the conditions moves the values by %.3g",
                             pass + 1, static_cast<double>(most_steps), cost) + fmt(" %.1f s", seconds()));
        if (cost < best_cost) best_cost = cost, best_k = k, best_w = w, best_pass = pass;
        if (best_cost <= x.pass_aim * q.tol) break;
        for (int i = 0; i < n; ++i) w_start[i] = static_cast<double>(best_w(i));
    }

    VecL w;
    double cost = absorb(best_w, best_k, w);
    // The weights of magnitude hold_above and more rounded first (their
    // units are the coarsest) and held, the conditions absorbed again by the
    // others.
    {
        int held = 0;
        for (int i = 0; i < n; ++i) {
            if (q.fixed.count(i) || std::fabs(static_cast<double>(w(i))) < x.hold_above) continue;
            std::vector<double> a(n, 0.0);
            a[i] = 1;
            crow.push_back(a), cb.push_back(round15(static_cast<double>(w(i))));
            cwhat.push_back("pcoef(" + std::to_string(i + 1) + ") as rounded");
            ++held;
        }
        if (held > 0) {
            nc = static_cast<int>(crow.size());
            A.resize(nc, n);
            for (int k = 0; k < nc; ++k)
                for (int i = 0; i < n; ++i) A(k, i) = crow[k][i];
            const VecL w1 = w;
            cost = std::max(cost, absorb(w1, best_k, w));
            report.push_back(fmt("  weight-space grid: %.0f weights of magnitude %.3g or more rounded first and held", held,
                                 x.hold_above));
        }
    }
    {
        long long most_steps = 0;
        for (int i = 0; i < n; ++i) {
            if (held_value.count(i)) continue;
            const long long shaped = std::llround((std::exp(ev.output(i, w_shape)) + off) * inv_step);
            most_steps = std::max(most_steps, std::llabs(best_k[i] - shaped));
        }
        report.push_back(fmt("  weight-space grid: pass %.0f kept, grid values at most %.0f steps from the shaped values; conditions absorbed by value moves of at most %.3g",
                             best_pass + 1, static_cast<double>(most_steps), cost) + fmt(" (%.1f s)", seconds()));
    }
    std::vector<double> we(n);
    for (int i = 0; i < n; ++i) we[i] = static_cast<double>(w(i));
    return finish_weight_space(q, settling(x), ev, we, held_value, t0, report);
}

// The stated outputs (before the exponential), at the given inputs and at
// the samples, and the sums of the weights of each sign (their magnitudes,
// with them their sum) brought back after the flattening by the least
// change of the free weights, each kept in its box: weights that the change
// takes out of their box are clipped and held, the others take the rest.
// The correlations of an input with the samples are smooth, and so is the
// change.
void restore_outputs(log_grid_request &q, const extras &x, std::vector<std::string> &report)
{
    model_record &m = q.rec;
    const int n = m.n_s;
    std::vector<std::pair<std::vector<double>, double>> stated;
    for (const auto &o : q.outputs) stated.push_back({o.x, o.value});
    for (auto [i, v] : q.samples) stated.push_back({m.row(i), v});
    std::vector<std::vector<double>> cor(stated.size(), std::vector<double>(n));
    for (std::size_t o = 0; o < stated.size(); ++o)
        for (int j = 0; j < n; ++j) {
            const std::vector<double> sj = m.row(j);
            cor[o][j] = lattice::correlation(m, stated[o].first.data(), sj.data());
        }
    std::vector<char> active(n, 0);
    for (int j = 0; j < n; ++j) active[j] = !q.fixed.count(j);
    double most = 0, left = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<int> F;
        for (int j = 0; j < n; ++j)
            if (active[j]) F.push_back(j);
        const int nf = static_cast<int>(F.size()), nc = 2 + static_cast<int>(stated.size());
        Eigen::MatrixXd A = Eigen::MatrixXd::Zero(nc, nf);
        Eigen::VectorXd r(nc);
        long double pos = 0, neg = 0;
        for (int j = 0; j < n; ++j) (m.pcoef[j] > 0 ? pos : neg) += m.pcoef[j];
        r(0) = static_cast<double>(x.sign_sum - pos), r(1) = static_cast<double>(-x.sign_sum - neg);
        for (int a = 0; a < nf; ++a) A(m.pcoef[F[a]] > 0 ? 0 : 1, a) = 1;
        for (std::size_t o = 0; o < stated.size(); ++o) {
            long double z = m.beta[0];
            for (int j = 0; j < n; ++j) z += static_cast<long double>(cor[o][j]) * m.pcoef[j];
            for (int a = 0; a < nf; ++a) A(2 + o, a) = cor[o][F[a]];
            r(2 + o) = static_cast<double>(static_cast<long double>(latent_of(m, stated[o].second)) - z);
        }
        left = r.cwiseAbs().maxCoeff();
        if (left < 1e-13) break;
        const Eigen::VectorXd y = (A * A.transpose()).ldlt().solve(r);
        const Eigen::VectorXd dw = A.transpose() * y;
        most = std::max(most, dw.cwiseAbs().maxCoeff());
        for (int a = 0; a < nf; ++a) {
            const int j = F[a];
            const double v = m.pcoef[j] + dw(a);
            m.pcoef[j] = std::clamp(v, q.box_lo[j], q.box_hi[j]);
            if (m.pcoef[j] != v) active[j] = 0;
        }
    }
    for (int j = 0; j < n; ++j)
        if (!q.fixed.count(j)) m.pcoef[j] = round15(m.pcoef[j]);
    report.push_back(fmt("  stated outputs and sums of each sign restored after the flattening by weight moves of at most %.3g (left %.3g)",
                         most, left));
}

}  // namespace

void scale_groups(std::vector<double> &w, const std::map<int, double> &fixed, const extras &x,
                  const std::vector<double> &lo, const std::vector<double> &hi, std::vector<std::string> &report)
{
    const int n = static_cast<int>(w.size());
    const std::vector<double> w0 = w;
    for (std::size_t g = 0; g < x.group_sum.size(); ++g) {
        // The magnitudes wanted for the free weights of each sign: what the
        // group lacks, shared equally, so that the group's sum of the
        // weights (and with it the sum of all weights) stays as it is.
        double want = x.group_sum[g], have[2] = {0, 0};
        for (int i = 0; i < n; ++i) {
            if (x.group[i] != static_cast<int>(g)) continue;
            if (fixed.count(i)) want -= std::fabs(w[i]);
            else have[w[i] > 0] += std::fabs(w[i]);
        }
        const double gap = want - have[0] - have[1];
        double factor[2];
        for (int sg = 0; sg < 2; ++sg) {
            const double target = have[sg] + 0.5 * gap;
            auto sum_at = [&](double f) {
                double s = 0;
                for (int i = 0; i < n; ++i) {
                    if (x.group[i] != static_cast<int>(g) || fixed.count(i) || (w0[i] > 0) != (sg == 1)) continue;
                    w[i] = round15(std::clamp(w0[i] * f, lo[i], hi[i]));
                    s += std::fabs(w[i]);
                }
                return s;
            };
            // The sum grows with the factor: bisection on its logarithm.
            double a = std::log(0.2), b = std::log(5.0);
            for (int it = 0; it < 100; ++it) {
                const double mid = 0.5 * (a + b);
                (sum_at(std::exp(mid)) < target ? a : b) = mid;
            }
            factor[sg] = std::exp(0.5 * (a + b));
            sum_at(factor[sg]);
        }
        double got = 0;
        for (int i = 0; i < n; ++i)
            if (x.group[i] == static_cast<int>(g) && !fixed.count(i)) got += std::fabs(w[i]);
        report.push_back(fmt("  group %.0f: free magnitudes scaled by %.4f (negative), %.4f (positive)", static_cast<double>(g + 1),
                             factor[0], factor[1]) + fmt(" to %.6g, wanted %.6g", got, want));
    }
    double s0 = 0, s1 = 0;
    for (int i = 0; i < n; ++i) s0 += w0[i], s1 += w[i];
    report.push_back(fmt("  sum of the weights %.3g before the scaling, %.3g after", s0, s1));
}

std::vector<double> log_grid_weights_5153(const log_grid_request &q_in, const extras &x, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    log_grid_request qf = q_in;
    auto flatten = [&](const model_record &rec) {
        return flatten_latent(rec, q_in.fixed, q_in.flat_lo, q_in.flat_hi, q_in.box_lo, q_in.box_hi, &x.group, report);
    };
    std::vector<double> ws_lo = x.ws_box_lo, ws_hi = x.ws_box_hi;
    if (!x.band_lo.empty()) {
        // Every value at a sample in its band (the stated ones held), the
        // sums of each sign and the stated outputs at the other inputs:
        // the last two as conditions of the nearest point below.
        std::vector<weight_equality> eq;
        const int n = q_in.rec.n_s;
        if (x.sign_sum > 0)
            for (int sg = 0; sg < 2; ++sg) {
                weight_equality e{std::vector<double>(n, 0.0), sg ? x.sign_sum : -x.sign_sum};
                for (int j = 0; j < n; ++j) e.a[j] = (q_in.rec.pcoef[j] > 0) == (sg == 1) ? 1.0 : 0.0;
                eq.push_back(e);
            }
        for (const auto &o : q_in.outputs) {
            weight_equality e{std::vector<double>(n), latent_of(q_in.rec, o.value) - q_in.rec.beta[0]};
            for (int j = 0; j < n; ++j) {
                const std::vector<double> sj = q_in.rec.row(j);
                e.a[j] = lattice::correlation(q_in.rec, o.x.data(), sj.data());
            }
            eq.push_back(e);
        }
        // The classes dealt by rank after a flattening with the signs kept
        // only: the classes the shape gave leave too little room (every
        // value can be kept only a few hundredths inside its band).
        model_record rec = q_in.rec;
        std::vector<double> lo, hi;
        magnitude_boxes(rec.pcoef, q_in.fixed, 0.02, x.neg_floor, x.pos_cap, false, 0, 0, lo, hi);
        for (int j = 0; j < n; ++j)
            if (!q_in.fixed.count(j)) lo[j] = rec.pcoef[j] > 0 ? 1e-4 : x.neg_floor * 0.98, hi[j] = rec.pcoef[j] > 0 ? x.pos_cap * 0.98 : -1e-4;
        rec.pcoef = flatten_banded(rec, q_in.fixed, x.band_lo, x.band_hi, lo, hi, report);
        magnitude_boxes(rec.pcoef, q_in.fixed, 0.02, x.neg_floor, x.pos_cap, true, x.below_one, x.above_ten, lo, hi);
        for (int j = 0; j < n; ++j)
            if (!q_in.fixed.count(j)) rec.pcoef[j] = round15(std::clamp(rec.pcoef[j], lo[j], hi[j]));
        rec.pcoef = flatten_banded(rec, q_in.fixed, x.band_lo, x.band_hi, lo, hi, report);
        // The nearest point in the bands, its clipping into the boxes undone
        // by the least change that meets the sums of each sign and the
        // stated outputs again, in turns until both hold.
        for (int round = 0; round < 3; ++round) {
            rec.pcoef = nearest_in_bands(rec, q_in.fixed, x.band_lo, x.band_hi, lo, hi, eq, x.band_iterations, x.band_slack, report);
            qf.rec.pcoef = rec.pcoef;
            // The boxes of the later stages from the classes now held.
            magnitude_boxes(rec.pcoef, q_in.fixed, 0.02, x.neg_floor, x.pos_cap, false, 0, 0, qf.box_lo, qf.box_hi);
            restore_outputs(qf, x, report);
            rec.pcoef = qf.rec.pcoef;
        }
        magnitude_boxes(rec.pcoef, q_in.fixed, 1e-6, x.neg_floor, x.pos_cap, false, 0, 0, ws_lo, ws_hi);
    } else if (q_in.flat_hi > q_in.flat_lo) qf.rec.pcoef = flatten(q_in.rec);
    if (x.weight_rows_from_groups)
        for (std::size_t g = 0; g < x.group_sum.size(); ++g) {
            std::vector<double> a(qf.rec.n_s, 0.0);
            for (int i = 0; i < qf.rec.n_s; ++i)
                if (x.group[i] == static_cast<int>(g)) a[i] = qf.rec.pcoef[i] < 0 ? -1.0 : 1.0;
            qf.weight_rows.push_back({a, x.group_sum[g]});
        }
    // The flattening and the restoring of the outputs, in turns: each
    // undoes a little of the other.
    for (int round = 0; x.band_lo.empty() && x.restore_outputs && q_in.flat_hi > q_in.flat_lo && round < x.restore_rounds; ++round) {
        if (round > 0) qf.rec.pcoef = flatten(qf.rec);
        restore_outputs(qf, x, report);
    }
    if (!ws_lo.empty()) qf.box_lo = ws_lo, qf.box_hi = ws_hi;
    const log_grid_request &q = qf;
    if (q.weight_space) return weight_space_fit(q, x, report);
    return lattice_fit(q, settling(x), t0, report);
}

}  // namespace datagen::m3955
