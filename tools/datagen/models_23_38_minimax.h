// Outputs of a model over sample set H brought onto their decimal grid at
// every sample by a small continuous move of the free weights, after the
// lattice has chosen the grid values.
//
// The lattice meets its conditions in a least-squares measure, which asks
// for far more than the grid tolerance needs: a point whose outputs lie
// within tol of the grid exists when the residual of the conditions lies in
// the image of the tolerance box, and that image is wider than its inscribed
// ball by about the square root of the number of samples.  This stage takes
// the weights as they are, the nearest grid value of every output as the
// target (a stated output as stated), and moves the free weights within the
// directions that keep the exact sum and the outputs at the given inputs
// (Lawson's reweighted least squares for the least largest error), then
// rounds them to 15 significant digits and repeats against the library's
// own arithmetic.  The outputs at the given inputs move only by rounding;
// a last-digit settle restores them to the bit afterwards.  A log-scale
// model is moved in its delivered outputs, exp of the sum plus the offset.
#ifndef KRIGEVAL_DATAGEN_MODELS_23_38_MINIMAX_H
#define KRIGEVAL_DATAGEN_MODELS_23_38_MINIMAX_H

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "record.h"

namespace datagen::h_models {

struct minimax_problem {
    model_record model;                       // with the weights to move
    double inv_step = 1e5;                    // the grid: whole multiples of 1/inv_step
    double aim = 2e-11;                       // stop once every sample is this close
    std::map<int, double> fixed;              // weights that never move (0-based)
    std::map<int, double> stated;             // sample outputs stated (0-based): their grid value
    std::vector<std::vector<double>> keep;    // inputs whose outputs must not move
    int outer = 8;                            // rounds against the rounded weights
    int rounds = 60;                          // reweighting rounds per outer round
    // A round whose rounded weights do not lower the largest error is tried
    // again with half and then a quarter of the move (with a log-scale model
    // the linearised exponential may overshoot).
    bool halve_on_failure = false;
    bool report_rounds = false;               // a report line per tried move
    // After the rounds: the free weights rounded one class of their
    // 15-digit unit at a time, the coarsest first, and after each class the
    // still unrounded ones moved again (least largest error, against the
    // library's arithmetic) to take up what that rounding did to the
    // outputs; kept when it lowers the largest error (off by default).
    bool staged_rounding = false;
};

// The moved weights (free ones rounded to 15 significant digits), or the
// given ones when no move lowers the largest error; the rounds stop once a
// round keeps no move.  The report gives the largest distance from the grid
// before and after.
std::vector<double> minimax_grid(const minimax_problem &p, std::vector<std::string> &report);

// The distance of each of n outputs (output(i)) from its nearest multiple
// of 1 / inv_step, or from its stated value where one is given; returns
// the largest.
template <class Output>
double grid_errors(int n, Output &&output, const std::map<int, double> &stated, double inv_step, Eigen::VectorXd &e)
{
    e.resize(n);
    double most = 0;
    for (int i = 0; i < n; ++i) {
        const double y = output(i);
        const auto st = stated.find(i);
        const double g = st != stated.end() ? st->second : std::round(y * inv_step) / inv_step;
        e(i) = y - g;
        most = std::max(most, std::fabs(e(i)));
    }
    return most;
}

// One reweighting of Lawson's method for the least largest error: the
// weights of the rows grow with their residuals, then are scaled to add up
// to one and held above `floor`.  False when every residual is zero.
inline bool lawson_reweight(Eigen::VectorXd &v, const Eigen::VectorXd &res, double floor)
{
    v = v.cwiseProduct(res.cwiseAbs());
    const double s = v.sum();
    if (!(s > 0)) return false;
    v /= s;
    v = v.cwiseMax(floor);
    return true;
}

}  // namespace datagen::h_models

#endif
