// Weights of a kriging model whose outputs at its samples must lie on a
// decimal grid while a few linear conditions on the weights and on outputs
// at other inputs hold as well.
//
// The model interpolates its samples: the latent value at sample i is
//     y(i) = trend(i) + sum_j R(i,j) * w(j),
// with R the correlations among the samples, and the output is y (plain)
// or exp(y) + offset (log scale).  Every weight and every output at a fixed
// input is therefore a linear function of the latent targets y:
//     w = R^-1 (y - trend),   out(x) = trend(x) + r(x)' R^-1 (y - trend).
// A target on the grid is a whole number of steps, so conditions such as
// "pcoef(5) = -6.36404880444972", "the weights sum to zero" or "the output
// at this design is 28.47" are a few linear equations on an integer vector:
// a closest-vector problem.  Every sample's output is a row of the system,
// on the grid or not.  The solver
//   1. moves the given targets by the least change (in the latent space)
//      that meets every condition at its midpoint, continuously;
//   2. rounds the on-grid ones to the grid (targets off the grid then
//      absorb what the rounding left, continuously);
//   3. frees a subset of the integer targets and finds small whole-step
//      moves that bring every condition back within its tolerance, by
//      lattice reduction (fplll: LLL, then BKZ, on the embedding of the
//      conditions, scaled by one over their tolerances, less what the
//      targets off the grid absorb); moves the reduced basis itself gives
//      within tolerance are taken as they are; otherwise a candidate is
//      built from the rows carrying the target (Euclid, then nearest-plane
//      rounding) and improved row by row in the largest-residual measure;
//      the best moves of all attempts are kept even when none is within
//      tolerance, and what is left after them is searched again (on a log
//      scale a move of several steps is not quite that many times one step
//      in the latent space, so a grid step s at outputs v costs about
//      s*s/(2(v-offset)) per step moved: the grid tolerance must be above
//      that); moves found within tolerance are kept even when the residual
//      taken afresh after them is not quite within it;
//   4. for log-scale models repeats 1-3 once around the new targets (the
//      map from grid values to latent values is only locally linear);
//   5. solves for the weights, holds the fixed ones at their values, rounds
//      the others to 15 significant digits, and polishes them against the
//      library's own prediction (naive_predict) until every output at a
//      sample is within the grid tolerance with margin; conditions on the
//      weights' exact sum are met last, by the last digits of weights that
//      no condition pins (without a grid, first by moving many small
//      weights together by whole units of their last digit).
// The result is never all-zero weights: when the conditions cannot all be
// met, ok is false, the report says which are missed, and the weights are
// the closest the solver got.
// Several fits may run at once from different threads (the reduction
// library is used without its process-wide parallel enumeration).
// Everything is deterministic for a given problem and seed.
#ifndef KRIGEVAL_DATAGEN_LATTICE_FIT_H
#define KRIGEVAL_DATAGEN_LATTICE_FIT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "record.h"

namespace datagen::lattice {

// lo <= sum_i a(i) * pcoef(i) <= hi.  A weight sum of "exactly zero within
// 1e-13" is {ones, -1e-13, 1e-13, true}: exact_sum asks that the sum be
// taken exactly (compensated), not in floating point order.
struct weight_condition {
    std::vector<double> a;  // one coefficient per sample
    double lo = 0, hi = 0;
    bool exact_sum = false;
    std::string what;       // for the report
};

// lo <= prediction(x) <= hi, with the prediction as the library computes it
// (output space: after exp and offset for log-scale models).  An exact
// reference value is a window of a few units in the last place around it.
struct output_condition {
    std::vector<double> x;  // n_x inputs
    double lo = 0, hi = 0;
    std::string what;
};

struct problem {
    // The model: n_x, n_s (= nused), s, theta, beta, p, evp, uselog, offset.
    // pcoef is ignored on input.
    model_record model;

    // Outputs at the samples: within tol of a multiple of step (output
    // space).  step = 0: no grid, the targets are met continuously.
    double step = 0;
    double tol = 1e-10;
    // The solver aims at margin * tol for every toleranced quantity.
    double margin = 0.25;

    // Wanted outputs at every sample (output space), e.g. a smooth latent
    // function shaped to the stated values; the solver moves them as little
    // as it can.
    std::vector<double> target;
    // Per sample (empty: every sample): the output must be on the grid.
    // Samples off the grid are continuous unknowns and absorb conditions
    // first.
    std::vector<char> on_grid;
    // Per sample (empty: every sample): the target may be moved, by the
    // continuous step 1 and by whole grid steps in step 3.  A sample whose
    // output is stated (e.g. "sample 1 gives 27.8") can be held.
    std::vector<char> movable;
    // Bounds on the outputs at the samples that the continuous step keeps
    // (empty: none); the lattice moves add at most a few grid steps.
    std::vector<double> lo, hi;

    // Weights held exactly at the given values (0-based sample index).
    std::map<int, double> fixed;
    std::vector<weight_condition> weights;
    std::vector<output_condition> outputs;

    // Lattice search: number of integer targets freed (taken among the
    // movable grid samples, by seed), BKZ block size, and how many subsets
    // are tried before giving up.
    int free_count = 120;
    int block_size = 10;
    int attempts = 4;
    std::uint64_t seed = 1;
};

struct result {
    bool ok = false;               // every condition and every grid tolerance holds
    std::vector<double> pcoef;     // the weights (fixed ones exactly, others to 15 digits)
    std::vector<double> outputs;   // the library's prediction at every sample
    std::vector<double> grid;      // the grid value each sample output is meant to be
    double worst_grid = 0;         // largest distance of an on-grid output from its grid value
    double worst_move = 0;         // largest change of a target from the one given (output space)
    std::vector<std::string> report;  // what was done and, if !ok, what does not hold
};

// Solves the problem; never throws for an unsolvable one (result.ok false,
// with the best weights found and the report saying what is missed).
result fit(const problem &p);

// Correlation of two input vectors under the model's scales, computed in
// the library's order of operations.
double correlation(const model_record &m, const double *a, const double *b);

// Correlations of an input with every sample of the model, in sample order.
std::vector<double> correlations(const model_record &m, const std::vector<double> &x);


}  // namespace datagen::lattice

#endif
