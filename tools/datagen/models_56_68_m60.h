// Model 60's weights: its values at the samples on thousandths, with a
// linear trend (45 zero sums of the weights), six given weights and five
// outputs stated to the last bit (two samples and three uniform designs).
//
// The values at the samples determine the weights, so every condition is a
// linear form in the whole-step moves of the sample values: a closest
// vector problem, solved by lattice reduction.  The floating-point sums of
// the prediction then decide the last bits of the stated outputs, which no
// linear condition describes: several lattice solutions are tried, and for
// each the 15-digit weights are finished by whole units of their last
// digits against the library's own arithmetic.
//
// Why several solutions: the library adds each sample's term to a running
// value of the output's size, so an output far from the samples (all inputs
// at their lower ends: terms below 0.006 added to about 140) is the trend
// plus each term rounded to the running value's last place, some four units
// in the last place from the exact sum, and the windows of the values at the
// samples leave that output a few hundredths of a unit of room: only the
// choice of grid values decides its last bits.
//
// Where it stands: the conditions' coefficients have a product of singular
// values of 2^1573 (in tolerances per step), so moves drawn evenly from
// -B..B in each of the 214 free values meet all conditions about
// 2^(214 log2(2B+1) + 54 - 27 log2(2 pi B^2 / 3) - 1573) times: once for
// B = 320, never (2^-160) for B = 160.  A solution therefore moves each
// value by some 0.2 in the best case.  Reduction finds far worse than the
// best: with one tolerance worth 10 steps and LLL alone the closest moves
// found are 400 to 800 tolerances off with moves of 1.2 (rms) and up to 5
// in a value; with a tolerance worth 100 steps and blocks up to 20 (two
// and a half minutes), 37 to 65 off with the same moves.  By the way these
// numbers scale, every condition within 1 needs a tolerance worth some
// thousands of steps; there the reduction alone runs well beyond five
// minutes (worth 1000 steps: over fifteen) and the moves grow to several
// units.  Moves of 1.2 keep the extremes and the group means of the
// weights, but the count of positive weights drifts (97 to 109) and free
// weights fall below the least stated magnitude (0.02 to 0.14).  So this path is tried only on
// request (KRIGEVAL_M60_LATTICE; KRIGEVAL_M60_BLOCK,
// KRIGEVAL_M60_TOLERANCE_COST, KRIGEVAL_M60_BEAM, KRIGEVAL_M60_LOOSEN and
// KRIGEVAL_M60_SECONDS tune it) and its weights are used only when every
// window is met.
#ifndef KRIGEVAL_DATAGEN_MODELS_56_68_M60_H
#define KRIGEVAL_DATAGEN_MODELS_56_68_M60_H

#include <map>
#include <string>
#include <vector>

#include "models_56_68_facts.h"
#include "record.h"

namespace datagen::models_56_68 {

struct m60_output {
    std::vector<double> x;
    double lo, hi;  // window of the library's prediction (equal: those very bits)
    std::string what;
};

// md: the model without weights.  shape: weights meeting the conditions
// approximately, whose values at the samples are the targets.  held: samples
// whose values are fixed (0-based index and value).  Returns the weights;
// ok tells whether every condition holds.
std::vector<double> m60_grid_weights(const model_record &md, const std::vector<double> &shape,
                                     const std::map<int, double> &fixed, const std::map<int, double> &held,
                                     const std::vector<m60_output> &outs, const weight_facts &f, bool &ok,
                                     std::vector<std::string> &report);

}  // namespace datagen::models_56_68

#endif
