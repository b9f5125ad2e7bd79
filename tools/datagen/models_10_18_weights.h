// Weights of models 10 to 18: a weight vector with the stated weights, sign
// counts, extremes and bands of magnitude, projected onto the linear
// conditions (zero sums, against every input for a linear trend; values at
// the designs and at named samples), then, where the values at the samples
// have a stated range (models 10, 12, 15, 16, 18) or the magnitudes stated
// counts (model 13), moved by the least change that keeps the bands and
// signs and brings every value into the range (models_10_18_range.h), and
// its last digits set so that the conditions hold exactly after rounding
// to 15 digits (values stated to the bit: models_10_18_bits.h; model 18's
// largest input-weighted sum, which moves its weights off 15 digits:
// models_10_18_input_sum.h).
#ifndef KRIGEVAL_DATAGEN_MODELS_10_18_WEIGHTS_H
#define KRIGEVAL_DATAGEN_MODELS_10_18_WEIGHTS_H

#include <vector>

#include "datagen.h"
#include "models_10_18_facts.h"

namespace datagen::models_10_18 {

// Fills fm.pcoef (fm's scales, slopes, offset and uselog already set).
void fit_weights(const context &c, const sample_set &st, const model_facts &f, fitted_model &fm, rng &r);

}  // namespace datagen::models_10_18

#endif
