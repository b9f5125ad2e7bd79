// Model 22's weights with the values at its samples of the stated shape:
// 318 samples above the limit and 196 below, seven near it, sample 313 just
// below it, the two blocks of samples (1-312 and 314-514) within their
// ranges, the extremes at samples 95 and 116; every value on its grid of
// five decimals; and the weights' own facts (signs, magnitude classes,
// exact sum, sum of magnitudes, running sum) kept throughout.
//
// Stages: the sides of the limit from a first picture of the values (by
// rank, samples so alike that they hardly lie the band round the limit
// apart on one side); the sides again from a second picture, in which
// the terms' magnitudes at the design 0 are pressed as low as they go
// while the values keep only their blocks' ranges; the values' bounds and
// the weights' bands together by the widest margin over the affine set
// that the rows and the stated values leave (a barrier method), with
// the terms' magnitudes at the designs 0 and 1 in bands of ratios to the
// value there, the bands holding
// every free weight so large that its terms at the designs 0, 0.5 and 1
// lie above the stated least terms there, and one weight per design (held
// from then on) giving its least term (when that falls short, the same
// solve once more with thinner margins: values nearer the limit, weights
// nearer the classes' edge at 100, the ratio at the design 0 nearer the
// top of what rounds to its stated value); then, while any value lies beyond
// the bounds its facts set (with a small margin for the later stages), its
// box moved inwards by its overshoot and the projections taken on (within
// the box's edges first, then past them for the values left beyond), so
// that the side of the limit, the values near it and the blocks' ranges
// hold by construction;
// the stated values exactly by the least change; grid values chosen by
// whole steps so that the values stay reachable with the held weights, the
// exact sum, the sum of magnitudes and the outputs at the designs (a
// lattice reduction across the affine set of reachable values), the
// weights by the least change; every sample onto its grid value by the
// least largest error (when that leaves the designs far out some units
// off, the reduction's next choices taken the same way, and the one that
// leaves them nearest kept); the designs far out (2 and -1), whose tiny terms
// are each rounded to the unit of one binade, by carrying the cheapest
// terms across their rounding boundaries, the other weights taking up what
// that does elsewhere (a linear programme of widest margin), each value at
// a sample kept in its window in the library's arithmetic; the last digits of
// weights below 1000 for sample 313, the other stated values and the exact
// sum; and last walks by pairs of last digits (weights from 100 to 1000,
// then above 10, then from 1 to 100) for the running sum and for every
// value stated to the bit that it can reach, each sample held within its
// grid tolerance (and checked in the library's arithmetic afterwards);
// what they leave of each value stated to the bit, by pairs of a late
// weight (after the last point where that value's running sum is coarser
// than the value) and a weight of the same unit moved the other way; and when
// the walks end short, the walks again with other seeds, the nearest end
// kept; and when those end short too, the last digits of many weights
// moved together by a closest-vector search (each target near its stated
// value by its exact sum, the windows that the moves could cross, the
// exact sum), and the walks again from the nearest such points, for a few
// rounds.
//
// The correlations among the samples are formed once and every value at a
// sample is summed from them, and so are the outputs of the settle of the
// last digits, which measures its trials incrementally.
//
// The shape stage also holds the sum of the terms' magnitudes at the
// design 0.5 at 396 times the value there, and at the design 0 at some
// 14.05 to 14.4 times the value (held from then on).  The last-digit
// settle holds every sample within its grid tolerance.
//
// Not reached on every salt: some values to the bit; and on some the
// sides the second picture chooses leave the widest margin short, and the
// shape is the projections' (the ratio at the design 0 then stays near
// 50).  Every scale and the last weight are stated, so the last
// term t of each value at a sample is fixed by the set: on the sets as
// built, the stated values at samples 2 and 116 have even significands
// while P + t, with P in a binade of twice their unit and t an odd number
// of their units, is odd.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_M22_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_M22_H

#include <map>
#include <string>
#include <vector>

#include "datagen.h"

namespace datagen::m22 {

struct weight_classes {
    std::map<int, double> pinned;  // stated weights (0-based)
    int positive = 242;            // positive weights in all
    int small = 78;                // magnitudes below 100
    double least = 0.512697720114327;
    double abs_sum = 533167.02;
    double total = -3.96e-11;
    double running = -2.773958840407431e-11;
};

// The weights, from `start` (weights of the stated shape whose values may
// be anywhere).
std::vector<double> fit(const context &c, const fitted_model &fm, const fact_file &ff, const weight_classes &wc,
                        const std::vector<double> &start, std::vector<std::string> &report);

}  // namespace datagen::m22

#endif
