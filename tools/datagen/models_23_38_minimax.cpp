#include "models_23_38_minimax.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "lattice_fit.h"

namespace datagen::h_models {

namespace {

struct outputs_of {
    const model_record &m;
    int n;
    std::vector<double> R;      // correlations among the samples, library order
    std::vector<double> trend;  // trend at every sample

    explicit outputs_of(const model_record &mm) : m(mm), n(mm.n_s), R(static_cast<std::size_t>(n) * n), trend(n)
    {
        std::vector<std::vector<double>> rows(n);
        for (int i = 0; i < n; ++i) rows[i] = m.row(i);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j)
                R[static_cast<std::size_t>(i) * n + j] = R[static_cast<std::size_t>(j) * n + i] =
                    lattice::correlation(m, rows[i].data(), rows[j].data());
        for (int i = 0; i < n; ++i) {
            double yj = m.beta[0];
            for (int k = 0; k < m.n_x; ++k) {
                const double t = m.beta[k + 1] * rows[i][k];
                yj = t + yj;
            }
            trend[i] = yj;
        }
    }
    // The output at sample i as the library adds it.
    double at(int i, const std::vector<double> &w) const
    {
        double yj = trend[i];
        for (int j = 0; j < m.nused; ++j) {
            double s = 1.0 - m.evp;
            s = s * w[j];
            const double term = R[static_cast<std::size_t>(i) * n + j] * s;
            yj = term + yj;
        }
        return yj;
    }
};

}  // namespace

std::vector<double> minimax_grid(const minimax_problem &p, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const outputs_of ev(p.model);
    const int n = ev.n;
    std::vector<int> F;
    for (int j = 0; j < n; ++j)
        if (!p.fixed.count(j)) F.push_back(j);
    const int nf = static_cast<int>(F.size()), nk = static_cast<int>(p.keep.size()) + 1;
    // Directions of the free weights that keep the sum and the outputs at
    // the given inputs: the complement of those rows.
    Eigen::MatrixXd A(nf, nk);
    for (int a = 0; a < nf; ++a) A(a, 0) = 1.0;
    for (int c = 1; c < nk; ++c) {
        const std::vector<double> &x = p.keep[c - 1];
        for (int a = 0; a < nf; ++a) {
            const std::vector<double> row = p.model.row(F[a]);
            A(a, c) = lattice::correlation(p.model, x.data(), row.data());
        }
    }
    const Eigen::HouseholderQR<Eigen::MatrixXd> aq(A);
    const Eigen::MatrixXd Q = aq.householderQ();
    const Eigen::MatrixXd K = Q.rightCols(nf - nk);
    Eigen::MatrixXd RF(n, nf);
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < nf; ++a) RF(i, a) = ev.R[static_cast<std::size_t>(i) * n + F[a]];
    const Eigen::MatrixXd B = RF * K;

    auto grid_errors = [&](const std::vector<double> &w, Eigen::VectorXd &e) {
        e.resize(n);
        double most = 0;
        for (int i = 0; i < n; ++i) {
            const double y = ev.at(i, w);
            const auto st = p.stated.find(i);
            const double g = st != p.stated.end() ? st->second : std::round(y * p.inv_step) / p.inv_step;
            e(i) = y - g;
            most = std::max(most, std::fabs(e(i)));
        }
        return most;
    };
    std::vector<double> w = p.model.pcoef;
    Eigen::VectorXd e;
    const double before = grid_errors(w, e);
    double best = before;
    double continuous_best = before;
    for (int out = 0; out < p.outer && best > p.aim; ++out) {
        grid_errors(w, e);
        // Lawson: the weights of the rows grow with their errors, which
        // drives the weighted least-squares solution to the least largest
        // error.
        Eigen::VectorXd v = Eigen::VectorXd::Constant(n, 1.0 / n), t_best = Eigen::VectorXd::Zero(nf - nk);
        double tau_best = e.cwiseAbs().maxCoeff();
        for (int r = 0; r < p.rounds; ++r) {
            const Eigen::VectorXd sv = v.cwiseSqrt();
            const Eigen::MatrixXd Bw = sv.asDiagonal() * B;
            const Eigen::VectorXd t = -Bw.householderQr().solve(sv.cwiseProduct(e));
            const Eigen::VectorXd res = e + B * t;
            const double tau = res.cwiseAbs().maxCoeff();
            if (tau < tau_best) tau_best = tau, t_best = t;
            if (tau <= 0.5 * p.aim) break;
            v = v.cwiseProduct(res.cwiseAbs());
            const double s = v.sum();
            if (!(s > 0)) break;
            v /= s;
            v = v.cwiseMax(1e-12 / n);
        }
        continuous_best = std::min(continuous_best, tau_best);
        const Eigen::VectorXd dw = K * t_best;
        std::vector<double> cand = w;
        for (int a = 0; a < nf; ++a) cand[F[a]] = round15(w[F[a]] + dw(a));
        Eigen::VectorXd e2;
        const double most = grid_errors(cand, e2);
        // Each round rounds afresh; the best rounding is kept.
        if (most < best) best = most, w = std::move(cand);
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "  grid by least largest error: %.3g -> %.3g from the grid (continuous %.3g, aim %.3g, %.1f s)", before,
                  best, continuous_best, p.aim, elapsed());
    report.push_back(line);
    return w;
}

}  // namespace datagen::h_models
