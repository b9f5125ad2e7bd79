// Values of a log-scale model over sample set D (constant trend) brought
// onto their decimal grid at every sample, the stated weights and the zero
// sum held.
//
// The grid fixes the log-scale value at every sample to within about 1e-13,
// so the weights that give them are the solution of the correlations
// against those values: the weights are no freedom left.  The stated
// weights and the zero sum (and values at given inputs) are conditions on
// top of that, a handful against the few dozen free scales: with the grid
// values held, Newton's method on the free scales (each within its band)
// takes every condition to zero, the weights following as the solution of
// the correlations.  The grid values are chosen first, from the weights of
// the stated shape: the nearest grid value of every sample, then, by
// nearest-plane rounding against the correlations, the choice of each
// value's grid point that moves the weights least.  The stated shape of
// the weights (the count of positive ones, the ranks of the largest
// magnitudes, the extremes) is repaired on the way: weights that break it
// become conditions too, just inside, and Newton's method is taken again.
// Then the scales are rounded to 15 significant digits, the weights rounded
// likewise, and every value is taken onto its grid point against the
// library's own arithmetic by the least largest error
// (h_models::minimax_grid), and last by whole units of the last digits of
// single weights, each move measured in the library's arithmetic (every
// move redraws the rounding of the running sums after the moved weight).
#ifndef KRIGEVAL_DATAGEN_MODELS_10_18_GRID_H
#define KRIGEVAL_DATAGEN_MODELS_10_18_GRID_H

#include <map>
#include <string>
#include <vector>

#include "record.h"

namespace datagen::models_10_18 {

struct log_grid_problem {
    model_record model;                // scales, trend, offset; pcoef: the weights of the stated shape
    std::map<int, double> fixed;       // stated weights (0-based sample)
    std::map<int, double> held;        // samples whose value is stated (0-based): the value
    std::vector<int> scales;           // the free scales (0-based inputs)
    std::vector<double> scale_lo, scale_hi;  // each one's band
    // Outputs at given inputs kept within a window while the scales move.
    std::vector<std::vector<double>> inputs;
    std::vector<double> input_lo, input_hi;
    // A bound on the sum of the normalised scales (0: none) and the widths
    // that normalise them.
    double normalised_cap = 0;
    std::vector<double> widths;
    // The free scales' total: the sum of total_weight[a] times free scale a
    // held at total_target while they move (empty weights: no total).
    std::vector<double> total_weight;
    double total_target = 0;
    double step = 0.01;                // the grid
    double tol = 3e-12;                // within this of it
    double aim = 1e-12;                // the least largest error aims here
    double lo = 0, hi = 0;             // the grid values lie in [lo, hi]
    int newton_steps = 60;
    double sum_bound = 2e-13;          // |exact sum of the weights| within this
    // With a window: the exact sum and the sum in sample order (a plain
    // loop) both within sum_window of sum_target.
    double sum_target = 0, sum_window = 0;
    long tries = 20000;                // moves of the last-digit search
    // The shape of the weights, repaired by further conditions on single
    // weights while the scales move: the number of positive weights (-1:
    // none stated); free weights held at their shaped values (samples of
    // stated rank of magnitude); every other free weight below `ceiling`
    // and above `floor_`.
    int positive = -1;
    std::vector<int> ranked;
    double floor_ = -1e300, ceiling = 1e300;
    int repairs = 8;                   // rounds of repair
    bool again = true;                 // count still off after them: once more from the scales reached
    double guard = 0.03;               // weights this near zero held on their side once a count is repaired
};

struct log_grid_result {
    std::vector<double> theta, pcoef;
    double worst = 1;                  // largest distance from the grid
    bool ok = false;                   // conditions met and every value within tol
};

log_grid_result log_grid_fit(const log_grid_problem &p, std::vector<std::string> &report);

}  // namespace datagen::models_10_18

#endif
