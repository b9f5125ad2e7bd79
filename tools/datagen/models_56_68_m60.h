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
// Where it stands: measured on the values, the moves that meet every
// condition are some 0.2 per value at best (the conditions' coefficients
// multiply to 2^1573 tolerances per step), and those that reduction finds
// are units; moved so, the weights lose their signs and their least
// magnitude.  So the search measures the moves by what they do to the
// weights: one row per free weight, its change over the room that keeps its
// sign, keeps it above the least stated magnitude and inside the stated
// extremes, two rows for the group means of the magnitudes and one per
// value near the ends of the stated range; the shape it starts from holds
// every free weight at least 3 from zero (KRIGEVAL_M60_SMALL), which gives
// the weights of the spread samples, near 1 in the continuous shape, room.
// Each zero sum takes 0.7 of its stated bound, and every condition a tenth
// of what the windows of the values at the samples reach
// (KRIGEVAL_M60_REACH_PART): one condition alone may take all of it, but
// the 54 at once only about 1/sqrt(54) of each.  With blocks up to 30
// (three and a half minutes) the closest moves are 1.25 to 1.3 off in the
// largest row (conditions counted in one and a half tolerances); with
// blocks up to 40 (about three and a quarter minutes) 0.94, and the second
// candidate's finish meets every window once the sums' rows weigh 2e-13
// against the values' 1e-13 (at 1e-12 it left seven sums above their
// bound).  KRIGEVAL_M60_CONTINUOUS skips this path; KRIGEVAL_M60_BLOCK,
// KRIGEVAL_M60_TOLERANCE_COST, KRIGEVAL_M60_BEAM, KRIGEVAL_M60_ROOM,
// KRIGEVAL_M60_REACH_PART, KRIGEVAL_M60_SUM_SCALE, KRIGEVAL_M60_LOOSEN and
// KRIGEVAL_M60_CANDIDATES tune it.  Its weights are used only when every
// window and every fact of the weights holds.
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
