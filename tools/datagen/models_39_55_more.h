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

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "datagen.h"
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

}  // namespace datagen::m3955

#endif
