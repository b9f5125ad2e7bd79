#include "widest_margin.h"

#include <algorithm>
#include <cmath>

namespace datagen {

namespace {

struct slacks {
    Eigen::VectorXd below, above, xbelow, xabove;
    bool positive() const
    {
        return below.minCoeff() > 0 && above.minCoeff() > 0 && xbelow.minCoeff() > 0 && xabove.minCoeff() > 0;
    }
};

slacks slacks_at(const margin_problem &p, const Eigen::VectorXd &x, double s)
{
    const Eigen::VectorXd z = p.A * x;
    return {z - p.lo + s * p.h, p.hi - z + s * p.h, x - p.xlo + s * p.hx, p.xhi - x + s * p.hx};
}

double barrier(const slacks &g, double t, double s)
{
    return t * s - (g.below.array().log().sum() + g.above.array().log().sum() + g.xbelow.array().log().sum() +
                    g.xabove.array().log().sum());
}

}  // namespace

double widest_margin(const margin_problem &p, Eigen::VectorXd &x)
{
    const int m = static_cast<int>(p.A.rows()), n = static_cast<int>(p.A.cols());
    // Start at the middle of each variable's own bounds where 0 lies outside
    // them, at 0 elsewhere, and with s so large that every slack is at
    // least one scale.
    x = Eigen::VectorXd::Zero(n);
    for (int k = 0; k < n; ++k)
        if (p.xlo(k) > 0 || p.xhi(k) < 0) x(k) = 0.5 * (p.xlo(k) + p.xhi(k));
    double s = 0;
    {
        const Eigen::VectorXd z = p.A * x;
        for (int i = 0; i < m; ++i) s = std::max({s, (p.lo(i) - z(i)) / p.h(i), (z(i) - p.hi(i)) / p.h(i)});
        for (int k = 0; k < n; ++k) s = std::max({s, (p.xlo(k) - x(k)) / p.hx(k), (x(k) - p.xhi(k)) / p.hx(k)});
        s += 1;
    }
    const double count = 2.0 * (m + n);
    for (double t = 1; count / t > 1e-4; t *= 8) {
        for (int step = 0; step < 60; ++step) {
            const slacks g = slacks_at(p, x, s);
            const Eigen::VectorXd i1 = g.below.cwiseInverse(), i2 = g.above.cwiseInverse();
            const Eigen::VectorXd i3 = g.xbelow.cwiseInverse(), i4 = g.xabove.cwiseInverse();
            const Eigen::VectorXd dA = i1.cwiseAbs2() + i2.cwiseAbs2(), dX = i3.cwiseAbs2() + i4.cwiseAbs2();
            Eigen::VectorXd grad(n + 1);
            grad.head(n) = -(p.A.transpose() * (i1 - i2)) - (i3 - i4);
            grad(n) = t - (p.h.dot(i1 + i2) + p.hx.dot(i3 + i4));
            Eigen::MatrixXd H(n + 1, n + 1);
            H.topLeftCorner(n, n) = p.A.transpose() * dA.asDiagonal() * p.A;
            H.topLeftCorner(n, n).diagonal() += dX;
            const Eigen::VectorXd hs = p.A.transpose() * p.h.cwiseProduct(i1.cwiseAbs2() - i2.cwiseAbs2()) +
                                       p.hx.cwiseProduct(i3.cwiseAbs2() - i4.cwiseAbs2());
            H.col(n).head(n) = hs;
            H.row(n).head(n) = hs.transpose();
            H(n, n) = p.h.cwiseAbs2().dot(dA) + p.hx.cwiseAbs2().dot(dX);
            const Eigen::VectorXd dz = -H.ldlt().solve(grad);
            const double decrement = -grad.dot(dz);
            if (!(decrement > 1e-6)) break;
            // Backtracking: the slacks stay positive and the barrier falls.
            const double f0 = barrier(g, t, s);
            double a = 1;
            for (; a > 1e-12; a *= 0.5) {
                const Eigen::VectorXd xa = x + a * dz.head(n);
                const double sa = s + a * dz(n);
                const slacks ga = slacks_at(p, xa, sa);
                if (ga.positive() && barrier(ga, t, sa) <= f0 - 0.25 * a * decrement) break;
            }
            if (!(a > 1e-12)) break;
            x += a * dz.head(n);
            s += a * dz(n);
        }
        if (s < p.enough) break;
        // At the centre of each t the least s lies at most count / t below
        // s: once even that lies above the margin wanted, it cannot be had.
        if (p.enough > -1e300 && s - count / t > p.enough) break;
    }
    return s;
}

}  // namespace datagen
