// Weights of the log-scale, constant-trend models over set H whose values
// at every sample lie on a decimal grid (or at a fixed distance below one),
// with stated weights held, a zero sum of the weights, and stated values at
// named samples and at the uniform designs to the bit.
//
// The weights drawn in their shape give the starting values at the samples;
// the lattice solver (lattice_fit.h) moves them by whole grid steps until
// every condition holds, the stated weights held; a value stated at a fixed
// distance below the grid is met by shifting the offset the solver sees by
// that distance.  The values stated to the bit are then reached by the last
// digits of free weights (models_19_22_bits.h).
//
// With `minimax` the lattice is followed instead by a continuous move of
// the free weights to the least largest distance from the grid, the
// exponential linearised afresh in each round, and by the last digits of a
// few free weights (models_23_38_settle.h) for the stated values, the sum
// and every sample inside its window.  Two more steps serve models whose
// weights must keep their sign and magnitude class: before the lattice the
// values before the exponential may be drawn into a band (large delivered
// values are spaced too coarsely by the doubles before the exponential,
// and move too much with the rounding of the sum, to stay within the grid
// tolerance) by a projected gradient that keeps every free weight in its
// box; and a weight that the lattice carries out of its box may be held by
// a condition of its own in a further lattice run.
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_MORE_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_MORE_H

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "datagen.h"
#include "models_19_22_grid.h"
#include "models_23_38_settle.h"
#include "models_39_55_grid.h"

namespace datagen::m3955 {

struct log_grid_request {
    model_record rec;                        // the model with the shaped weights
    std::map<int, double> fixed;             // stated weights (0-based)
    double step = 1e-6, tol = 1e-11;         // grid of the values at the samples
    double below = 0;                        // the values lie this far below the grid
    double out_lo = 0, out_hi = 0;           // range of the values at the samples (0: none)
    std::vector<std::pair<int, double>> samples;  // stated values at samples (to the bit)
    using exact_output = grid_request::exact_output;  // an input, its value, what it is
    std::vector<exact_output> outputs;       // stated values at other inputs (to the bit)
    // The sum of the weights: exact, within sum_tol of sum_target; or, with
    // running_bits, the running sum in sample order exactly sum_target.
    double sum_target = 0, sum_tol = 1e-13;
    bool running_bits = false;
    int free_count = 200;
    unsigned long long seed = 1;
    // After the lattice: every sample onto its grid value by the least
    // largest error (models_23_38_minimax.h), then the last digits of a few
    // free weights (models_23_38_settle.h) hold the stated values, the sum
    // and every sample inside its window.
    bool minimax = false;
    // Before the lattice (flat_hi > flat_lo): the smooth part of the free
    // weights moved, their sum kept, by the least (ridge) change that brings
    // every value before the exponential at a sample into [flat_lo, flat_hi];
    // values far above the offset are spaced too coarsely by the doubles
    // before the exponential to lie within the grid tolerance.
    double flat_lo = 0, flat_hi = 0;
    std::vector<double> box_lo, box_hi;      // per weight: the range it may move in
    int box_rounds = 0;                      // lattice reruns with weights out of their box held
    int model_number = 0;                    // for the progress lines
    int settle_sweeps = 40;
    // Instead of the lattice over the values, the whole-step moves chosen in
    // weight space (models_19_22_grid.h), every weight kept in its box
    // (box_lo, box_hi): the delivered values are linearised at the shaped
    // weights (a value moves by exp(latent) times the latent's move), the
    // grid values chosen there, then the weights solved exactly for the
    // logarithms of the grid values, the stated weights, the sum and the
    // stated outputs absorbed by the least change of the values, and the
    // least-largest-error move and the last digits as with `minimax`.
    bool weight_space = false;
    double value_budget = 0.2;               // of tol: how far the absorbed conditions move the values
    double value_margin = 0;                 // > 0: a move of the values by this much costs a weight's margin
    int value_window = 12;                   // ... and the values stay within this many steps of the shaped ones
    // Further linear conditions on the weights (a . w = b, in the weight
    // space stage only): the orthogonality of a linear trend, sums of
    // magnitudes with the signs held.
    std::vector<std::pair<std::vector<double>, double>> weight_rows;
    // After the weight space stage: the least largest error and the last
    // digits (off where the grid tolerance is far above the rounding of
    // the weights and no value is stated to the bit).
    bool polish = true;
    // Stated outputs (by their place in `outputs`) whose value before the
    // exponential must also lie within a tolerance of the stated one: held
    // first by the last digits, before the bits.
    std::vector<std::pair<int, double>> latent_tols;
};

std::vector<double> log_grid_weights(const log_grid_request &q, std::vector<std::string> &report);

// The stages of log_grid_weights, for the fits that add to them
// (models_39_55_m5153.h).
namespace log_grid {

// A report line from a printf format and up to three numbers.
std::string fmt(const char *f, double a, double b = 0, double c = 0);
// The spacing of the doubles at |v|.
double ulp_of(double v);
// The double before the exponential whose delivered value (its
// exponential plus the offset) is v, when one exists; the rounded
// logarithm otherwise.
double latent_of(double offset, double v);
double latent_of(const model_record &m, double v);

// The flattening of the values before the exponential (flat_lo, flat_hi
// of log_grid_request), every free weight kept in its box.  groups null:
// the sum of all free weights kept, by one common shift; otherwise the sum
// of every group's weights of each sign (per sample: its group; empty: all
// free weights in one cell), by a shift per cell.
std::vector<double> flatten_latent(const model_record &m, const std::map<int, double> &fixed, double lo, double hi,
                                   const std::vector<double> &box_lo, const std::vector<double> &box_hi,
                                   const std::vector<int> *groups, std::vector<std::string> &report);

// What the least-largest-error move and the last digits do beyond the
// plain fit; the defaults are the plain fit's.
struct settle_options {
    // Free weights of at least this magnitude are rounded first and held
    // in the least-largest-error move.
    double hold_above = HUGE_VAL;
    // Stated values that the library's arithmetic cannot deliver with the
    // last weight stated are reported and left out of the last digits.
    bool check_reach = false;
    // The weights of a value stated to the bit and of a value at a sample
    // inside its grid window in the last digits.
    double bit_priority = 1000;
    double window_priority = 1;
};

// The least largest error onto the grid, then the last digits.
std::vector<double> minimax_and_settle(const log_grid_request &q, const settle_options &so, std::vector<double> w,
                                       std::vector<std::string> &report);

// The delivered values at the weights w_start of a weight-space fit,
// linearised there: y = y0 + C R (w - w_start), C = diag(c) the
// exponentials; base: the values in grid steps, rounded.  With w = u +
// shift and C R shift = C R w_start + step * base - y0, the grid values
// step * (base + k) are C R u = step * k: the lattice of solve_grid with no
// trend.  RL: the correlations of the samples, lu: its factorisation.
struct linearised_values {
    Eigen::Matrix<long double, Eigen::Dynamic, 1> y0, c, shift;
    std::vector<long long> base;
};
// What a least change of the free weights works with: the samples' rows,
// the outputs at the samples (ev), the free samples F (those not fixed)
// and, with `matrix`, the correlation RF of every sample with each free one.
struct free_columns {
    free_columns(const model_record &m, const std::map<int, double> &fixed, bool matrix = true);
    std::vector<std::vector<double>> rows;
    h_models::outputs_at ev;
    std::vector<int> F;
    Eigen::MatrixXd RF;
};
// Where a flattening of the values at the samples starts: the free columns
// at the shaped weights w of m, the values y0 there, and the free weights
// wf with their boxes bl..bh.
struct flat_start : free_columns {
    flat_start(const model_record &m, const std::map<int, double> &fixed, const std::vector<double> &box_lo,
               const std::vector<double> &box_hi);
    int nf;
    std::vector<double> w;
    Eigen::VectorXd y0, wf, bl, bh;
    // The step of a gradient walk on the values RF wf: the inverse of the
    // largest eigenvalue of RF' RF, by 50 steps of the power method.
    double gradient_step() const;
};
// What both weight-space fits start from: the samples' rows, the outputs
// at the samples (ev) and at the stated inputs (evx), the correlations R of
// the samples with their long-double copy RL and its factorisation lu, and
// the samples stated to the bit.
struct weight_space_setup {
    explicit weight_space_setup(const log_grid_request &q);
    std::vector<std::vector<double>> rows;
    h_models::outputs_at ev, evx;
    Eigen::MatrixXd R;
    Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic> RL;
    Eigen::PartialPivLU<Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>> lu;
    std::map<int, double> held_value;
    // The exact weights for the grid values k (in steps of 1 / inv_step,
    // on the grid offset off): R w = the logarithms of the values less the
    // trend, a held sample at its stated value, solved twice for the
    // rounding of the first.
    Eigen::Matrix<long double, Eigen::Dynamic, 1> exact_weights(const model_record &m, const std::vector<long long> &k,
                                                                double off, double inv_step) const;
};
linearised_values linearise(const h_models::outputs_at &ev, const std::vector<double> &w_start, double off, double inv_step,
                             const Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic> &RL,
                             const Eigen::PartialPivLU<Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>> &lu);

// The conditions a . w = b on the weights of a weight-space fit: the
// stated weights, the sum, the further rows, and the outputs at the stated
// inputs before the exponential (evx: the outputs at q.outputs).
struct weight_conditions {
    std::vector<std::vector<double>> a;
    std::vector<long double> b;
    std::vector<std::string> what;
};
weight_conditions weight_space_conditions(const log_grid_request &q, const h_models::outputs_at &evx);
// The conditions as rows of the lattice over u = w - shift:
// a . u = b - a . shift.
void add_shifted_rows(const weight_conditions &wc, const Eigen::Matrix<long double, Eigen::Dynamic, 1> &shift,
                      std::vector<m1922::linear_row> &rows);

// The end of a weight-space fit from its exact weights w: the weights
// rounded (the stated ones as stated) and reported against the shaped ones
// (their largest move, how many left their box or crossed zero, the worst
// grid distance; held_value: the samples stated to the bit), then, with
// `polish`, minimax_and_settle.  t0 is the start of the fit.
std::vector<double> finish_weight_space(const log_grid_request &q, const settle_options &so, const h_models::outputs_at &ev,
                                        const std::vector<double> &w, const std::map<int, double> &held_value,
                                        std::chrono::steady_clock::time_point t0, std::vector<std::string> &report);

// The lattice over the values (with box reruns), then minimax_and_settle
// (with `minimax`) or the last digits of the stated values; t0 is the
// start of the whole fit, for the report.
std::vector<double> lattice_fit(const log_grid_request &q, const settle_options &so,
                                std::chrono::steady_clock::time_point t0, std::vector<std::string> &report);

}  // namespace log_grid

}  // namespace datagen::m3955

#endif
