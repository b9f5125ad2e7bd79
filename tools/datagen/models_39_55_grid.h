// Weights of a plain-output model over set H whose values at every sample
// lie on a decimal grid inside a stated range, with stated values at named
// samples and at other inputs (to the bit), a stated mean of the values at
// the samples, and weights of a stated shape: signs, bands of magnitudes,
// sums of magnitudes over blocks of samples and an exact sum.
//
// Three stages:
//   1. a shape: the weights nearest to the drawn ones (least squares) with
//      every weight in its band, every value at a sample in its range and
//      every linear condition met, by alternating directions (ADMM) on the
//      split w = u (bands) and R w = v (ranges); first with the signs free,
//      then with the signs it found (completed to the stated count) held,
//      which makes the sums of magnitudes linear;
//   2. the lattice (lattice_fit.h) from the values the shape gives at the
//      samples, moving them by whole grid steps until the sums, the mean
//      and the stated values hold within their windows;
//   2b. a settle: every value at a sample onto its grid value (the stated
//      ones onto their values), the conditions the lattice left inside its
//      windows brought to their midpoints by changes of the values within
//      their grid tolerance (alternating projections between the affine
//      set of the conditions and that box), the weights of three digits
//      before the point held after the first round (their last digit is
//      too coarse for the tolerance);
//   2c. (where asked) a least-largest-error move of the free weights
//      (models_39_55_m39.h) that takes every value at a sample as far
//      inside its tolerance as the kept sums and stated values allow;
//   3. a last-digit search (models_19_22_bits.h) until the stated values
//      come out to the bit and the exact sum is the stated one, with every
//      value at a sample kept within its grid tolerance; where asked, it
//      starts from lattice steps on the last digits and is repeated, with
//      a deterministic finish between the walks (models_39_55_m39.h); a
//      search left short with a stated value that the fine weights hardly
//      move still off takes that value by the coarser weights and goes on
//      from there (models_39_55_m3947.h).
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_GRID_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_GRID_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datagen.h"

namespace datagen::m3955 {

struct grid_shape {
    // Per sample (0-based) the band of a weight: lo <= w <= hi.  Where
    // `sign_free` the band is [-cap, cap] in the first pass and
    // [floor, cap] or [-cap, -floor] by the sign found in the second.
    std::vector<double> lo, hi;
    std::vector<char> sign_free;
    double floor = 0.05, cap = 70;
    int negatives = 0;                      // stated count of negative weights (all samples)
    // Sums of magnitudes: samples [first, last) (0-based) sum to value
    // within tol.
    struct block {
        int first, last;
        double value, tol;
    };
    std::vector<block> blocks;
};

struct grid_request {
    model_record rec;                       // the model, pcoef ignored
    std::vector<double> w0;                 // the drawn weights
    std::map<int, double> fixed;            // stated weights
    grid_shape shape;
    double step = 1e-6, tol = 2e-12;        // grid of the values at the samples
    double out_lo = 0, out_hi = 0;          // range of the values at the samples
    int argmin = -1, argmax = -1;           // samples at the ends of the range (0-based)
    double range_margin = 1e-4;             // the other samples keep this far inside
    double mean = 0;                        // stated mean of the values at the samples
    double mean_tol = 1e-12;
    double exact_sum = 0;                   // exact sum of the weights, rounded once
    std::vector<std::pair<int, double>> samples;  // stated values at samples (to the bit)
    struct exact_output {
        std::vector<double> x;
        double value;
        std::string what;
    };
    std::vector<exact_output> outputs;      // stated values at other inputs (to the bit)
    // Lattice: the window of the stated values at other inputs that the
    // whole-step moves aim at, and how many targets they may move.
    double lattice_window = 1e-11;
    // ... at most this many grid tolerances times the reach of the input
    // (the sum of the magnitudes of R^-1 r(x)): the values at the samples
    // can take up within their tolerance only what is left inside it.
    double window_per_reach = 5.0;
    // After the settle, a least-largest-error move of the weights
    // (models_39_55_m39.h) takes every value at a sample well inside its
    // tolerance before the last digits.
    bool least_largest = false;
    // Further walks of the last-digit search while it ends short.
    int bit_restarts = 0;
    // The windows of the values at the samples in the last-digit search,
    // in grid tolerances.
    double bit_window = 0.85;
    // Before and after the walks, the search by the weights added last
    // (models_39_55_m3947.h), a bounded number of trials.
    bool tail_search = false;
    // Weights held in the fit (among `fixed`) that the last-digit search
    // may still move.
    std::set<int> fine_tail;
    // Inputs at which the values formed in other orders of summation move
    // by at most order_most units in the last place, the largest move
    // exactly that (models_39_55_orders.h); none when empty.
    std::vector<std::vector<double>> order_inputs;
    long long order_most = 0;
    int free_count = 300;
    std::uint64_t seed = 1;
};

// The weights; the report says what each stage did and what is not met.
std::vector<double> grid_weights(const sample_set &st, const grid_request &q, std::vector<std::string> &report);

}  // namespace datagen::m3955

#endif
