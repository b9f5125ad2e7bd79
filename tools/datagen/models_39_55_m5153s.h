// The unstated correlation scales of models 51 and 53 (set H), chosen so
// that the facts stated of the whole table hold by construction.
//
// Model 51: the 52 open scales are dealt into size classes (7 in
// [0.01, 0.1) below the tenth largest and, normalised by their input's
// range, below input 123; 31 in [0.001, 0.01); 14 below 0.001, above their
// floor): first moved in one band for all, then dealt by rank into the
// classes and moved inside them, until every sample's largest distance sum
// within the bounds lies below 1.12 and the normalised scales add up to
// less than 1.34.  A bound is reported on how far sample 450's largest sum
// can exceed every other's under those limits: where it is negative, no
// choice of the open scales makes sample 450's the largest.
//
// Model 53: 63 open inputs of range 1.5, input 122 and input 113 go to
// their floors; the eight named largest scales get disjoint bands in
// their stated order, the 44 others each a value of its own below them;
// the scales then move inside their bands until the normalised scales add
// up to 1.84, the terms of the other samples at sample 1 run from 0.52 to
// 0.85, and the correlation of sample 514 with each input whose value is
// stated to the bit is low enough that the running sum before its last
// term lies in a binade fine enough to deliver that value (replayed in the
// library's arithmetic).
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_M5153S_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_M5153S_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "datagen.h"

namespace datagen::m3955 {

void scales_51(const context &c, fitted_model &fm, const fact_file &ff);
void scales_53(const context &c, fitted_model &fm, const fact_file &ff);

// Whether fl(P + t) == z for some double P, t being the last term.
bool last_term_reaches(double z, double t);

// The values stated to the bit met by the last digits of free weights late
// in the sample order (a change to them reaches only the last additions of
// each running sum, so the rounding of the earlier ones stays): a
// least-change step in whole units of their 15th digit for the exact sums,
// then a bounded search over single units, replaying the library's
// arithmetic from the first moved weight on.  The values at the samples
// stay within `grid_tol` of their multiples of `grid_step` and the exact
// sum of the weights within `sum_tol`; the weights are kept only if more
// values come out to the bit than before.
struct value_to_the_bit {
    std::vector<double> x;
    double y;
};
// Returns how many of the stated values the weights it leaves deliver; the
// seed draws the moves.
int bits_by_late_weights(model_record &m, const std::set<int> &fixed, const std::vector<value_to_the_bit> &stated,
                         double grid_step, double grid_tol, double sum_tol, std::vector<std::string> &report,
                         std::uint64_t seed = 0x5153B175ull);

}  // namespace datagen::m3955

#endif
