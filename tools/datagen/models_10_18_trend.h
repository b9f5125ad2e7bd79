// Scales of a linear-trend model over sample set D moved so that the fit of
// given latent values at the samples takes given values at some of its
// coefficients.
//
// With the latent values y at the samples held, the weights w and the trend
// coefficients b solve the square system
//     R(theta) w + F b = y,    F' w = 0
// (F: a column of ones and the 124 inputs of the samples), so each of them is
// a smooth function of the scales.  The coefficients that are stated (some
// weights, the constant, some slopes) are then conditions on the scales
// alone, and so is a given total of the moving scales (linear in them);
// with at least as many free scales as conditions, Newton's method
// on the logarithms of the free scales (the least relative change each step,
// each scale held in its band) meets them.  Long double throughout.
#ifndef KRIGEVAL_DATAGEN_MODELS_10_18_TREND_H
#define KRIGEVAL_DATAGEN_MODELS_10_18_TREND_H

#include <string>
#include <vector>

#include "datagen.h"

namespace datagen::models_10_18 {

struct scale_band {
    int k;           // input, 1-based
    double lo, hi;   // bounds of theta(k)
};

// A coefficient of the square system: 0..543 the weights, 544 the constant,
// 544 + k the slope of input k.
struct stated_coefficient {
    int at;
    double v;
};

// A further condition on the moving scales themselves: the sum over the
// bands of weight[a] times theta at band a equals `target` (a total of
// scales measured on the normalised design, say).  Empty weights: none.
struct scale_total {
    std::vector<double> weight;  // one per band, in the order of the bands
    long double target = 0;
};

// Moves theta at the inputs of `bands` (at most `iterations` steps); returns
// the largest condition residual left (the total's included, when given).
// Writes report lines.
long double newton_scales(const sample_set &st, std::vector<double> &theta, const std::vector<scale_band> &bands,
                          const std::vector<long double> &y, const std::vector<stated_coefficient> &stated,
                          int iterations, const std::string &label, std::vector<std::string> &report,
                          const scale_total &total = {});

}  // namespace datagen::models_10_18

#endif
