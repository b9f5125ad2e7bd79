#include "models_23_38_minimax.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "lattice_fit.h"
#include "models_23_38_settle.h"

namespace datagen::h_models {

namespace {

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

// The directions of the free weights F (0-based) that keep the sum and
// the outputs at p.keep: K, the complement of those rows (A, factorised as
// aq, Q); the samples' correlations with F (RF), and B = RF K.
struct keep_basis {
    Eigen::HouseholderQR<Eigen::MatrixXd> aq;
    Eigen::MatrixXd Q, K, RF, B;

    keep_basis(const minimax_problem &p, const outputs_at &ev, const std::vector<std::vector<double>> &rows,
               const std::vector<int> &F)
    {
        const int n = p.model.n_s, nf = static_cast<int>(F.size()), nk = static_cast<int>(p.keep.size()) + 1;
        Eigen::MatrixXd A(nf, nk);
        for (int a = 0; a < nf; ++a) A(a, 0) = 1.0;
        for (int c = 1; c < nk; ++c) {
            const std::vector<double> &x = p.keep[c - 1];
            for (int a = 0; a < nf; ++a) A(a, c) = lattice::correlation(p.model, x.data(), rows[F[a]].data());
        }
        aq.compute(A);
        Q = aq.householderQ();
        K = Q.rightCols(nf - nk);
        RF.resize(n, nf);
        for (int i = 0; i < n; ++i)
            for (int a = 0; a < nf; ++a) RF(i, a) = ev.corr[i][F[a]];
        B = RF * K;
    }
};

// Lawson's rounds for the least largest error of e + B t: the weights of
// the rows grow with their errors, which drives the weighted least-squares
// solution to the least largest error.  Stops after `rounds`, once the
// largest error is at most `stop`, or when the weights settle; the best t,
// its largest error in tau_best.
Eigen::VectorXd lawson_rounds(const Eigen::MatrixXd &B, const Eigen::VectorXd &e, int rounds, double stop, double &tau_best)
{
    const int n = static_cast<int>(B.rows());
    Eigen::VectorXd v = Eigen::VectorXd::Constant(n, 1.0 / n), t_best = Eigen::VectorXd::Zero(B.cols());
    tau_best = e.cwiseAbs().maxCoeff();
    for (int r = 0; r < rounds; ++r) {
        const Eigen::VectorXd sv = v.cwiseSqrt();
        const Eigen::MatrixXd Bw = sv.asDiagonal() * B;
        const Eigen::VectorXd t = -Bw.householderQr().solve(sv.cwiseProduct(e));
        const Eigen::VectorXd res = e + B * t;
        const double tau = res.cwiseAbs().maxCoeff();
        if (tau < tau_best) tau_best = tau, t_best = t;
        if (tau <= stop) break;
        if (!lawson_reweight(v, res, 1e-12 / n)) break;
    }
    return t_best;
}

// The least largest error move of the weights F (0-based) within the
// directions that keep the sum and the outputs at p.keep, for the errors e
// of a plain-output model; the continuous move of each weight of F.
// With `r`, the move also takes the kept rows (the sum, then the outputs at
// p.keep) by r: a least move that does so comes first, and the errors that
// it leaves are the ones the rest of the move lowers.
Eigen::VectorXd lawson_move(const minimax_problem &p, const outputs_at &ev, const std::vector<std::vector<double>> &rows,
                            const std::vector<int> &F, const Eigen::VectorXd &e_in, int rounds,
                            const Eigen::VectorXd *r = nullptr)
{
    const int nf = static_cast<int>(F.size()), nk = static_cast<int>(p.keep.size()) + 1;
    const keep_basis kb(p, ev, rows, F);
    Eigen::VectorXd d0 = Eigen::VectorXd::Zero(nf);
    if (r) {
        const Eigen::MatrixXd Rt = kb.aq.matrixQR().topLeftCorner(nk, nk).triangularView<Eigen::Upper>();
        const Eigen::VectorXd z = Rt.transpose().triangularView<Eigen::Lower>().solve(*r);
        d0 = kb.Q.leftCols(nk) * z;
    }
    const Eigen::VectorXd e = e_in + kb.RF * d0;
    double tau_best;
    const Eigen::VectorXd t_best = lawson_rounds(kb.B, e, rounds, 0.25 * p.aim, tau_best);
    return d0 + kb.K * t_best;
}

// The staged rounding of minimax_problem::staged_rounding, from weights w.
std::vector<double> staged_round(const minimax_problem &p, const outputs_at &ev, const std::vector<std::vector<double>> &rows,
                                 std::vector<double> w)
{
    const int n = p.model.n_s;
    std::vector<double> units;
    for (int j = 0; j < n; ++j)
        if (!p.fixed.count(j)) units.push_back(unit15(w[j]));
    std::sort(units.begin(), units.end(), std::greater<double>());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    // The moves aim at the outputs' exact values (the rounded terms added
    // without rounding): the rounding of the library's running sum is
    // noise that each move draws afresh, and aiming at it would only add
    // the old noise to the new.
    auto errors = [&](const std::vector<double> &v, Eigen::VectorXd &e) {
        return grid_errors(
            n,
            [&](int i) {
                long double y = ev.trend[i];
                for (int j = 0; j < n; ++j) {
                    double sc = 1.0 - p.model.evp;
                    sc = sc * v[j];
                    y += static_cast<long double>(ev.corr[i][j] * sc);
                }
                return static_cast<double>(y);
            },
            p.stated, p.inv_step, e);
    };
    // The kept rows: the sum and the outputs at p.keep, their exact values
    // at the start are held.
    const outputs_at kept(p.model, p.keep);
    const int nk = static_cast<int>(p.keep.size()) + 1;
    auto kept_values = [&](const std::vector<double> &v) {
        Eigen::Matrix<long double, Eigen::Dynamic, 1> k(nk);
        k(0) = quad_sum(v);
        for (int c = 1; c < nk; ++c) {
            long double y = kept.trend[c - 1];
            for (int j = 0; j < n; ++j) {
                double sc = 1.0 - p.model.evp;
                sc = sc * v[j];
                y += static_cast<long double>(kept.corr[c - 1][j] * sc);
            }
            k(c) = y;
        }
        return k;
    };
    // Held at the values they had before any move of the grid stage: the
    // sum as it was, the outputs as the library gave them (the rounding of
    // the running sum then adds only its new draw).
    Eigen::Matrix<long double, Eigen::Dynamic, 1> k0(nk);
    k0(0) = quad_sum(p.model.pcoef);
    for (int c = 1; c < nk; ++c) k0(c) = kept.output(c - 1, p.model.pcoef);
    std::set<int> frozen;
    for (double u : units) {
        std::vector<int> F;
        for (int j = 0; j < n; ++j)
            if (!p.fixed.count(j) && !frozen.count(j)) F.push_back(j);
        if (static_cast<int>(F.size()) <= static_cast<int>(p.keep.size()) + 1) break;
        Eigen::VectorXd e;
        errors(w, e);
        const Eigen::VectorXd r = (k0 - kept_values(w)).cast<double>();
        const Eigen::VectorXd dw = lawson_move(p, ev, rows, F, e, p.rounds, &r);
        for (std::size_t a = 0; a < F.size(); ++a) w[F[a]] += dw(a);
        // This class (by the moved values) rounded and held from now on.
        for (int j : F)
            if (unit15(w[j]) >= u) w[j] = round15(w[j]), frozen.insert(j);
    }
    for (int j = 0; j < n; ++j)
        if (!p.fixed.count(j)) w[j] = round15(w[j]);
    return w;
}

}  // namespace

std::vector<double> minimax_grid(const minimax_problem &p, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const int n = p.model.n_s;
    std::vector<std::vector<double>> rows(n);
    for (int i = 0; i < n; ++i) rows[i] = p.model.row(i);
    const outputs_at ev(p.model, rows);
    std::vector<int> F;
    for (int j = 0; j < n; ++j)
        if (!p.fixed.count(j)) F.push_back(j);
    const int nf = static_cast<int>(F.size());
    // Directions of the free weights that keep the sum and the outputs at
    // the given inputs: the complement of those rows.
    const keep_basis kb(p, ev, rows, F);
    const Eigen::MatrixXd &K = kb.K, &B = kb.B;

    // A log-scale model delivers exp of the sum plus the offset, as the
    // library does; its outputs move with the weights by (y - offset) times
    // the correlations.
    const bool uselog = p.model.uselog != 0;
    auto value = [&](int i, const std::vector<double> &w) {
        const double y = ev.output(i, w);
        if (!uselog) return y;
        const double ex = std::exp(y);
        return ex + p.model.offset;
    };
    auto errors = [&](const std::vector<double> &w, Eigen::VectorXd &e) {
        return grid_errors(n, [&](int i) { return value(i, w); }, p.stated, p.inv_step, e);
    };
    std::vector<double> w = p.model.pcoef;
    Eigen::VectorXd e;
    const double before = errors(w, e);
    double best = before;
    double continuous_best = before;
    for (int out = 0; out < p.outer && best > p.aim; ++out) {
        errors(w, e);
        Eigen::MatrixXd Bl;
        if (uselog) {
            Bl = B;
            for (int i = 0; i < n; ++i) Bl.row(i) *= value(i, w) - p.model.offset;
        }
        const Eigen::MatrixXd &Bm = uselog ? Bl : B;
        double tau_best;
        const Eigen::VectorXd t_best = lawson_rounds(Bm, e, p.rounds, 0.5 * p.aim, tau_best);
        continuous_best = std::min(continuous_best, tau_best);
        const Eigen::VectorXd dw = K * t_best;
        // Each round rounds afresh; the best rounding is kept.  A round that
        // keeps nothing would repeat itself: the rounds stop there.
        bool moved = false;
        for (const double frac : p.halve_on_failure ? std::vector<double>{1.0, 0.5, 0.25} : std::vector<double>{1.0}) {
            std::vector<double> cand = w;
            for (int a = 0; a < nf; ++a) cand[F[a]] = round15(w[F[a]] + frac * dw(a));
            Eigen::VectorXd e2;
            const double most = errors(cand, e2);
            if (p.report_rounds) {
                std::vector<double> exact = w;
                for (int a = 0; a < nf; ++a) exact[F[a]] = w[F[a]] + frac * dw(a);
                const double most_exact = errors(exact, e2);
                char line[240];
                std::snprintf(line, sizeof line,
                              "    round %d, move %.2g: largest weight change %.3g, predicted %.3g, unrounded %.3g, rounded %.3g",
                              out, frac, frac * dw.cwiseAbs().maxCoeff(), tau_best, most_exact, most);
                report.push_back(line);
            }
            if (most < best) {
                best = most, w = std::move(cand), moved = true;
                break;
            }
        }
        if (!moved) break;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "  grid by least largest error: %.3g -> %.3g from the grid (continuous %.3g, aim %.3g, %.1f s)", before,
                  best, continuous_best, p.aim, elapsed());
    report.push_back(line);
    if (p.staged_rounding && !uselog) {
        std::vector<double> ws = staged_round(p, ev, rows, w);
        Eigen::VectorXd e2;
        const double most = errors(ws, e2);
        std::snprintf(line, sizeof line, "  rounded by classes of the last unit: %.3g from the grid%s (%.1f s)", most,
                      most < best ? "" : ", not kept", elapsed());
        report.push_back(line);
        if (most < best) w = std::move(ws);
    }
    return w;
}

}  // namespace datagen::h_models
