// The point of a set of two-sided linear conditions that meets them with
// the widest margin, for searches whose result is rounded afterwards: a
// point that meets every condition with room to spare survives the
// rounding, a point on the edge of the set does not.
//
// The conditions are lo - s h <= A x <= hi + s h and xlo - s hx <= x <=
// xhi + s hx, every condition widened (s > 0) or narrowed (s < 0) by s
// times its own scale; the least s is found by a barrier method (Newton
// steps on t s minus the logarithms of the slacks, t growing).  s <= 0
// means that every condition holds, with -s times its scale to spare.
#ifndef KRIGEVAL_DATAGEN_WIDEST_MARGIN_H
#define KRIGEVAL_DATAGEN_WIDEST_MARGIN_H

#include <Eigen/Dense>

namespace datagen {

struct margin_problem {
    Eigen::MatrixXd A;                 // rows of the conditions on A x
    Eigen::VectorXd lo, hi, h;         // their bounds and scales (h > 0)
    Eigen::VectorXd xlo, xhi, hx;      // bounds and scales of x itself (hx > 0)
    // The search ends as soon as s falls below this (the margin wanted), or
    // once s is sure to stay above it.
    double enough = -1e300;
};

// The least s (see above) and its point x.
double widest_margin(const margin_problem &p, Eigen::VectorXd &x);

}  // namespace datagen

#endif
