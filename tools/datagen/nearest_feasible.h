// The point nearest to x0 that meets lo <= A x <= hi, used by the fitters
// that keep weights in bands and values in ranges.
#pragma once

#include <Eigen/Dense>

namespace datagen {

// The alternating direction method of multipliers on rows scaled to unit
// norm, with one factorised system for every iteration.  Rows with
// lo == hi are equalities: they weigh a thousand times more during the
// iterations and are met exactly at the end by the least change.  excess
// receives each row's remaining violation, in the row's own scale.
Eigen::VectorXd nearest_feasible(Eigen::MatrixXd A, Eigen::VectorXd lo, Eigen::VectorXd hi, const Eigen::VectorXd &x0,
                                 int iterations, double rho, Eigen::VectorXd &excess);

}  // namespace datagen
