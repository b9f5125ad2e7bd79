// The point nearest to x0 that meets lo <= A x <= hi, used by the fitters
// that keep weights in bands and values in ranges.
#pragma once

#include <vector>

#include <Eigen/Dense>

namespace datagen {

// The alternating direction method of multipliers on rows scaled to unit
// norm, with one factorised system for every iteration.  Rows with
// lo == hi are equalities: they weigh a thousand times more during the
// iterations and are met exactly at the end by the least change.  excess
// receives each row's remaining violation, in the row's own scale.
//
// The scaled rows and the factorisations depend on the conditions only, so
// one solver serves every start point of the same conditions (a walk of
// nearest points, each from the last).
class nearest_feasible_solver {
public:
    nearest_feasible_solver(Eigen::MatrixXd A, Eigen::VectorXd lo, Eigen::VectorXd hi, double rho);
    // The iterates of the conditions' side: a walk of nearest points
    // passes them from one start to the next.
    struct state {
        Eigen::VectorXd z, u;
    };
    // With `carry`, the iterations start from its iterates where it holds
    // any, and leave theirs in it.
    Eigen::VectorXd solve(const Eigen::VectorXd &x0, int iterations, Eigen::VectorXd &excess, state *carry = nullptr) const;

private:
    Eigen::MatrixXd A;
    Eigen::VectorXd lo, hi, norms, rv;
    double sigma = 1e-6;
    Eigen::LDLT<Eigen::MatrixXd> ldlt;
    std::vector<int> eq;
    Eigen::MatrixXd E;
    Eigen::VectorXd b;
    Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod;
};

Eigen::VectorXd nearest_feasible(Eigen::MatrixXd A, Eigen::VectorXd lo, Eigen::VectorXd hi, const Eigen::VectorXd &x0,
                                 int iterations, double rho, Eigen::VectorXd &excess);

}  // namespace datagen
