// The nearest point of a set of two-sided linear conditions; see the header.
#include "nearest_feasible.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace datagen {

nearest_feasible_solver::nearest_feasible_solver(Eigen::MatrixXd A_, Eigen::VectorXd lo_, Eigen::VectorXd hi_, double rho)
    : A(std::move(A_)), lo(std::move(lo_)), hi(std::move(hi_))
{
    const int rows = static_cast<int>(A.rows()), n = static_cast<int>(A.cols());
    norms = Eigen::VectorXd::Ones(rows);
    for (int r = 0; r < rows; ++r) {
        const double s = A.row(r).norm();
        // The stored norm lets solve report violations in the caller's scale. Row (3, 4) with
        // bounds 5 and 10 becomes (0.6, 0.8) with 1 and 2, norm 5. An all-zero row keeps norm 1,
        // which avoids dividing by zero.
        if (s > 0) A.row(r) /= s, lo(r) /= s, hi(r) /= s, norms(r) = s;
    }
    rv.resize(rows);
    for (int r = 0; r < rows; ++r) rv(r) = hi(r) - lo(r) < 1e-12 ? 1e3 * rho : rho;
    Eigen::MatrixXd K = A.transpose() * rv.asDiagonal() * A;
    // The 1 comes from the squared distance to x0 and sigma from the pull towards the previous x.
    // solve must use the same sigma and rv, or its steps no longer match this factorisation.
    K.diagonal().array() += 1.0 + sigma;
    ldlt.compute(K);
    // The same condition may come twice (a sample's value held and stated),
    // so the equalities need not have full row rank: the least change comes
    // from a rank-revealing factorisation, not from E E^T.
    for (int r = 0; r < rows; ++r)
        if (hi(r) - lo(r) < 1e-12) eq.push_back(r);
    if (!eq.empty()) {
        E.resize(static_cast<Eigen::Index>(eq.size()), n);
        b.resize(static_cast<Eigen::Index>(eq.size()));
        for (std::size_t q = 0; q < eq.size(); ++q) E.row(q) = A.row(eq[q]), b(q) = lo(eq[q]);
        cod.compute(E);
    }
}

Eigen::VectorXd nearest_feasible_solver::solve(const Eigen::VectorXd &x0, int iterations, Eigen::VectorXd &excess,
                                               state *carry) const
{
    const int rows = static_cast<int>(A.rows());
    Eigen::VectorXd x = x0, z, u;
    // Only the length of u is checked, so carried iterates must come from the same conditions. An
    // empty state starts cold.
    if (carry && carry->u.size() == rows) z = carry->z, u = carry->u;
    else z = (A * x).cwiseMax(lo).cwiseMin(hi), u = Eigen::VectorXd::Zero(rows);
    for (int it = 0; it < iterations; ++it) {
        x = ldlt.solve(x0 + sigma * x + A.transpose() * (rv.cwiseProduct(z) - u));
        const Eigen::VectorXd ax = A * x;
        const Eigen::VectorXd zn = (ax + u.cwiseQuotient(rv)).cwiseMax(lo).cwiseMin(hi);
        // A row strictly inside its bounds gets u back to 0. With ax 1.5, u 0.2, rv 1 and hi 1, zn
        // is 1 and u grows to 0.7.
        u += rv.cwiseProduct(ax - zn);
        z = zn;
    }
    if (carry) carry->z = z, carry->u = u;
    // This step can push other rows past their bounds, so excess is measured after it. The second
    // pass removes rounding left by the first.
    if (!eq.empty())
        for (int it = 0; it < 2; ++it) x -= cod.solve(E * x - b);
    const Eigen::VectorXd ax = A * x;
    excess.resize(rows);
    for (int r = 0; r < rows; ++r) excess(r) = norms(r) * std::max({0.0, lo(r) - ax(r), ax(r) - hi(r)});
    return x;
}

Eigen::VectorXd nearest_feasible(Eigen::MatrixXd A, Eigen::VectorXd lo, Eigen::VectorXd hi, const Eigen::VectorXd &x0,
                                 int iterations, double rho, Eigen::VectorXd &excess)
{
    return nearest_feasible_solver(std::move(A), std::move(lo), std::move(hi), rho).solve(x0, iterations, excess);
}

}  // namespace datagen
