// A small dense convex quadratic program,
//     minimise 1/2 x'Px + q'x  subject to  l <= A x <= u,
// solved by the alternating-direction method (operator splitting with one
// factorisation of P + sigma I + A' diag(rho) A).  Used to choose sample
// weights that meet bounds on themselves and on the outputs they give
// before the lattice fit puts the outputs on their grid.  The answer is
// approximate (the residuals are reported); callers keep margins.
// Deterministic: no randomness, a fixed number of iterations at most.
#ifndef KRIGEVAL_DATAGEN_MODELS_1_2_QP_H
#define KRIGEVAL_DATAGEN_MODELS_1_2_QP_H

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace datagen::qp {

struct result {
    Eigen::VectorXd x;
    double primal = 0;  // largest violation of l <= Ax <= u (in the rows' own units)
    int iterations = 0;
};

// adaptive: every 100 iterations the step sizes rho are rescaled by the
// balance of the primal and dual residuals (when it is off by more than a
// factor 5), and the system refactorised.
inline result solve(const Eigen::MatrixXd &P, const Eigen::VectorXd &q, const Eigen::MatrixXd &A0, const Eigen::VectorXd &l0,
                    const Eigen::VectorXd &u0, int max_iter = 6000, double tol = 1e-7, bool adaptive = false)
{
    const int n = static_cast<int>(P.rows()), m = static_cast<int>(A0.rows());
    // Rows scaled to unit norm.
    Eigen::VectorXd d(m);
    for (int i = 0; i < m; ++i) d(i) = 1.0 / std::max(A0.row(i).norm(), 1e-300);
    const Eigen::MatrixXd A = d.asDiagonal() * A0;
    Eigen::VectorXd l = l0.cwiseProduct(d), u = u0.cwiseProduct(d);
    for (int i = 0; i < m; ++i) {
        if (!std::isfinite(l0(i))) l(i) = l0(i);
        if (!std::isfinite(u0(i))) u(i) = u0(i);
    }
    const double pscale = std::max(P.diagonal().maxCoeff(), 1e-12);
    const double sigma = 1e-6 * pscale, alpha = 1.6;
    Eigen::VectorXd rho(m);
    for (int i = 0; i < m; ++i) rho(i) = (l(i) == u(i) ? 1e3 : 1.0) * 0.1 * pscale;
    Eigen::MatrixXd K = P + sigma * Eigen::MatrixXd::Identity(n, n) + A.transpose() * rho.asDiagonal() * A;
    Eigen::LDLT<Eigen::MatrixXd> ldlt(K);
    result r;
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n), z = Eigen::VectorXd::Zero(m), y = Eigen::VectorXd::Zero(m);
    for (int it = 0; it < max_iter; ++it) {
        const Eigen::VectorXd xt = ldlt.solve(sigma * x - q + A.transpose() * (rho.cwiseProduct(z) - y));
        const Eigen::VectorXd zt = A * xt;
        x = alpha * xt + (1 - alpha) * x;
        const Eigen::VectorXd zr = alpha * zt + (1 - alpha) * z;
        Eigen::VectorXd zn = zr + y.cwiseQuotient(rho);
        for (int i = 0; i < m; ++i) zn(i) = std::min(std::max(zn(i), l(i)), u(i));
        y += rho.cwiseProduct(zr - zn);
        z = zn;
        r.iterations = it + 1;
        if (adaptive && it % 100 == 99) {
            const Eigen::VectorXd ax = A * x;
            const Eigen::VectorXd px = P * x, aty = A.transpose() * y;
            const double rp = (ax - z).lpNorm<Eigen::Infinity>() / std::max({ax.lpNorm<Eigen::Infinity>(), z.lpNorm<Eigen::Infinity>(), 1e-30});
            const double rd = (px + q + aty).lpNorm<Eigen::Infinity>() /
                              std::max({px.lpNorm<Eigen::Infinity>(), aty.lpNorm<Eigen::Infinity>(), q.lpNorm<Eigen::Infinity>(), 1e-30});
            const double scale = std::sqrt(rp / std::max(rd, 1e-30));
            if (scale > 5 || scale < 0.2) {
                const double f = std::clamp(scale, 1e-3, 1e3);
                for (int i = 0; i < m; ++i) rho(i) = std::clamp(rho(i) * f, 1e-6 * pscale, 1e9 * pscale);
                K = P + sigma * Eigen::MatrixXd::Identity(n, n) + A.transpose() * rho.asDiagonal() * A;
                ldlt.compute(K);
            }
        }
        if (it % 50 == 49) {
            const Eigen::VectorXd ax = A * x;
            double worst = 0;
            for (int i = 0; i < m; ++i) worst = std::max({worst, l(i) - ax(i), ax(i) - u(i)});
            if (worst < tol) break;
        }
    }
    const Eigen::VectorXd ax = A0 * x;
    for (int i = 0; i < m; ++i) r.primal = std::max({r.primal, l0(i) - ax(i), ax(i) - u0(i)});
    r.x = x;
    return r;
}

}  // namespace datagen::qp

#endif
