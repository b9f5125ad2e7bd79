// Values at the samples of a log-scale model over sample set H on a
// decimal grid, with many linear conditions on the weights (the zero sum,
// the orthogonality to every input column of a linear trend, stated
// weights) and a generous grid tolerance.
//
// The delivered value at sample i is exp(z_i) + offset with z = trend + R w.
// Grid values g = step * n give the weights w(n) = R^-1 (log(g - offset) -
// trend); a condition A w = b is then met up to a residual r(n).  The free
// slopes of the trend take most of it continuously: a slope's move changes
// the weights by R^-1 times its input column, and the conditions by Qb
// times the move.  What lies outside the span of Qb (N' r, N an orthonormal
// basis of the rest: a few directions) is taken by a small move e of the
// values off the grid, the least one, e = H' (H H')^-1 N' r with H = N' Q
// and Q = A R^-1 diag(1 / (g - offset)) the conditions' slope in the
// delivered values.  The integer vector n is chosen so that this move stays
// inside the grid tolerance: with Lh Lh' = H H', |e| = |Lh^-1 N' r|, and a
// whole step at sample a moves it by step Lh^-1 H e_a, so the
// closest-vector problem in the embedding [gamma I | step Lh^-1 H / sigma]
// over the values that move it most (LLL, then nearest-plane rounding)
// gives the moves.  The exponential is only locally linear: the moves are
// taken exactly and the reduced moves recombined for what is left, a few
// rounds.  Rounding a slope to 15 digits moves the weights by far more
// than the conditions allow, so what the slopes leave is taken last by the
// values alone.  The values move by a few steps, the weights and slopes by
// far less than their magnitudes; the free weights are rounded to 15
// significant digits at the end.
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_M394447_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_M394447_H

#include <map>
#include <string>
#include <vector>

#include "datagen.h"
#include "record.h"
#include "models_19_22_bits.h"

namespace datagen::m3955 {

struct many_conditions_grid {
    model_record rec;                          // log scale, with the starting weights
    double step = 1e-3, tol = 1e-8;            // grid of the delivered values at the samples
    std::map<int, double> held;                // samples whose value is stated (0-based): held there
    std::map<int, double> fixed;               // stated weights (0-based)
    std::vector<std::vector<double>> rows;     // further conditions a . w = b on the weights
    std::vector<double> rhs;
    // Slopes of the linear trend that may move (0-based inputs) and the
    // range each must stay in: they absorb most conditions continuously.
    std::vector<int> free_slopes;
    std::vector<double> slope_lo, slope_hi;
    double gamma = 0.05;                       // cost of a whole step against the conditions' unit
    int lattice_size = 200;                    // free values taken into the lattice
    int rounds = 8;                            // linearisations of the exponential ...
    double aim = 0.3;                          // ... until the values lie this share of tol from the grid
};

struct many_conditions_result {
    std::vector<double> pcoef, beta;
};

// The weights (fixed ones as stated, the others to 15 significant
// digits) and the trend; the report says how far the values lie from the
// grid.
many_conditions_result fit_many_conditions_grid(const many_conditions_grid &q, std::vector<std::string> &report);

// The values stated to the bit (each an input and the wanted value before
// any exponential, or several that give the same delivered value) made
// reachable whatever the free weights: while some partial sum before the
// term of the stated last weight cannot come out at a stated value
// (models_19_22_reach.h), one free scale after another moves by a few
// thousand units in its last digit (a few parts in 1e11), then pairs of
// them.  Returns whether all are
// reachable; fm.theta holds the scales found.
// Values added in descending sample order (`first_wants`) end with the
// term of sample 1 instead, whose weight (`first_weight`) is stated too:
// they are held reachable the same way.
bool reach_by_scales(const context &c, fitted_model &fm, const fact_file &ff,
                     const std::vector<std::pair<std::vector<double>, std::vector<double>>> &wants, double last_weight,
                     const std::vector<std::pair<std::vector<double>, std::vector<double>>> &first_wants = {},
                     double first_weight = 0);

// Model 47's stated values to the bit and the running sum of its weights
// bit for bit, by the last digits of a few weights (no grid of its values).
void settle_model_47(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed);

// Whether every value model 47 states to the bit, in either order of
// addition (only the library's with `other_order` false), and the running
// sum of its weights come out.
bool stated_bits_hold_47(const context &c, const fitted_model &fm, const fact_file &ff, bool other_order = true);

// How many of model 47's values at the samples, as the library computes
// them, do not lie 2.08e-12 to 1.32e-11 below six decimals.
int values_off_windows_47(const context &c, const fitted_model &fm);

// Where windows_47 leaves a value stated to the bit (in either order) or
// the running sum off, further searches from the weights it reached, each
// with draws of its own (other seeds, other small weights for the two
// orders) and every value at a sample held inside its window: the last
// digits for the library's order where it is off, then the two orders.
// The first search after which everything holds is kept (fm.pcoef) and
// true returned; otherwise fm is left as it was.
bool retry_windows_47(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed);

// Windows for model 47's values at the samples before the exponential, as
// the library forms them: per sample its correlations with every sample
// (corr, null with no windows) and the two ends.
struct sample_windows_47 {
    const std::vector<std::vector<double>> *corr = nullptr;
    std::vector<double> lo, hi;
};

// Model 47's value at the centre design with the sample terms added from
// the last sample down, to the bit, every value and sum that
// finish_model_47_bits brought kept, and every value at a sample kept
// inside its window (models_39_55_m47.h).
// `variant` 0 is the first search; any other draws its own seed and its
// own spread of small weights.
void both_orders_47(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed,
                    const sample_windows_47 &windows, int variant = 0);

// Model 47's stated values to the bit and the running sum of its weights
// by the last digits of every free weight of moderate size: lattice steps,
// a least-norm finish and walks (models_39_55_m39.h, models_19_22_bits.h),
// each bounded by a count of steps.  `variant` 0 is the first search; any
// other draws its own seeds.
void finish_model_47_bits(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed,
                          const std::vector<bit_problem::window> &windows, int variant = 0);

// Model 47's values at the samples into their windows below six decimals
// by whole moves of the last digits of the free weights
// (models_39_55_m47.h).
void windows_47(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed);

// Model 47's weights from its flattened ones: every value at a sample a
// fixed distance below six decimals, the stated values to the bit, the
// running sum of the weights and the sums of their magnitudes (see the
// definition).
void fit_model_47_grid(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed);

}  // namespace datagen::m3955

#endif
