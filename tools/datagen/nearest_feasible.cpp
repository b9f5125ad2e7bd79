// The nearest point of a set of two-sided linear conditions; see the header.
#include "nearest_feasible.h"

#include <algorithm>
#include <vector>

namespace datagen {

Eigen::VectorXd nearest_feasible(Eigen::MatrixXd A, Eigen::VectorXd lo, Eigen::VectorXd hi, const Eigen::VectorXd &x0,
                                 int iterations, double rho, Eigen::VectorXd &excess)
{
    const int rows = static_cast<int>(A.rows()), n = static_cast<int>(A.cols());
    Eigen::VectorXd norms = Eigen::VectorXd::Ones(rows);
    for (int r = 0; r < rows; ++r) {
        const double s = A.row(r).norm();
        if (s > 0) A.row(r) /= s, lo(r) /= s, hi(r) /= s, norms(r) = s;
    }
    const double sigma = 1e-6;
    Eigen::VectorXd rv(rows);
    for (int r = 0; r < rows; ++r) rv(r) = hi(r) - lo(r) < 1e-12 ? 1e3 * rho : rho;
    Eigen::MatrixXd K = A.transpose() * rv.asDiagonal() * A;
    K.diagonal().array() += 1.0 + sigma;
    const Eigen::LDLT<Eigen::MatrixXd> ldlt(K);
    Eigen::VectorXd x = x0, z = (A * x).cwiseMax(lo).cwiseMin(hi), u = Eigen::VectorXd::Zero(rows);
    for (int it = 0; it < iterations; ++it) {
        x = ldlt.solve(x0 + sigma * x + A.transpose() * (rv.cwiseProduct(z) - u));
        const Eigen::VectorXd ax = A * x;
        const Eigen::VectorXd zn = (ax + u.cwiseQuotient(rv)).cwiseMax(lo).cwiseMin(hi);
        u += rv.cwiseProduct(ax - zn);
        z = zn;
    }
    // The same condition may come twice (a sample's value held and stated),
    // so the equalities need not have full row rank: the least change comes
    // from a rank-revealing factorisation, not from E E^T.
    std::vector<int> eq;
    for (int r = 0; r < rows; ++r)
        if (hi(r) - lo(r) < 1e-12) eq.push_back(r);
    if (!eq.empty()) {
        Eigen::MatrixXd E(eq.size(), n);
        Eigen::VectorXd b(eq.size());
        for (std::size_t q = 0; q < eq.size(); ++q) E.row(q) = A.row(eq[q]), b(q) = lo(eq[q]);
        const Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod(E);
        for (int it = 0; it < 2; ++it) x -= cod.solve(E * x - b);
    }
    const Eigen::VectorXd ax = A * x;
    excess.resize(rows);
    for (int r = 0; r < rows; ++r) excess(r) = norms(r) * std::max({0.0, lo(r) - ax(r), ax(r) - hi(r)});
    return x;
}

}  // namespace datagen
