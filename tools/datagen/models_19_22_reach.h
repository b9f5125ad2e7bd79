// Whether values stated to the bit can come out at all, whatever the free
// weights: the last terms of each sum are fixed by stated weights, and the
// partial sum before them may lie in a binade whose spacing is two or four
// units in the last place of the value, so that only every second or
// fourth value near it is reachable.  Used with the free scales that may
// move by units of their last digit to change those terms.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_REACH_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_REACH_H

#include <vector>

#include "datagen.h"
#include "models_19_22_bits.h"

namespace datagen {

// Every wanted output of b is among the values the last two terms (those
// of the last two samples, with the weights w) reach from a partial sum
// within 64 of its units of the one the other weights give.
bool tail_reaches(const bit_problem &b, const std::vector<double> &w);

// The free scales of a model with 15 significant digits, not on their
// input's floor, and not input 91 (model 21's least normalised scale).
std::vector<int> movable_scales(const context &c, const fitted_model &fm, const fact_file &ff);

}  // namespace datagen

#endif
