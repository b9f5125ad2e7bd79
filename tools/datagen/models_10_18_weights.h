// Weights of models 10 to 18: a weight vector with the stated weights, sign
// counts, extremes and bands of magnitude, projected onto the linear
// conditions (zero sums, against every input for a linear trend; values at
// the designs and at named samples), and its last digits set so that the
// conditions hold exactly after rounding to 15 digits.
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
