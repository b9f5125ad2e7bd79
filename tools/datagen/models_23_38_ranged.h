// Weights of a model over sample set H whose values at the samples must lie
// in a stated range while the weights themselves have a stated shape (a
// count of each sign, a least magnitude, caps below the stated extremes,
// most magnitudes in a band), and a few linear rows (the weights' sum,
// outputs at given inputs) take wanted values.
//
// With R the correlations among the samples, the latent outputs are
// u = R w.  The set of weights in their bands and the set of outputs in
// their bounds are both boxes; the pairs (w, u) with u = R w are an affine
// set.  Alternating projections between the boxes and the affine set (in a
// metric that weighs a weight by one over a typical magnitude and an output
// by one over a typical move) find a point in both:
//   1. without signs, only the caps: the signs the outputs want;
//   2. the signs fixed from that result (the count met by turning the
//      smallest of the sign in excess), every free weight at least a floor
//      above the least stated magnitude, and the weights nearest the
//      "most magnitudes" band held in it.
#ifndef KRIGEVAL_DATAGEN_MODELS_23_38_RANGED_H
#define KRIGEVAL_DATAGEN_MODELS_23_38_RANGED_H

#include <Eigen/Dense>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace datagen::h_models {

struct ranged_problem {
    Eigen::MatrixXd R;                 // correlations among the samples
    Eigen::MatrixXd rows;              // extra rows on the weights (q x n)
    Eigen::VectorXd row_want;          // their wanted values
    std::vector<double> ulo, uhi;      // bounds of R w at every sample
    std::map<int, double> held;        // weights held at their values (0-based)
    std::vector<double> start;         // starting weights
    int positive = 0;                  // positive weights wanted in all
    double cap_pos = 0, cap_neg = 0;   // magnitudes of free weights below these
    double floor = 0;                  // and above this (jittered upwards)
    double band_lo = 0, band_hi = 0;   // most magnitudes in this band
    int band_count = 0;                // free weights held in the band
    // Signed bands given per weight (both empty: the two stages above; given:
    // the second stage alone within them, the held weights as held).
    std::vector<double> wlo, whi;
    double weight_scale = 500, output_scale = 50, row_scale = 0.5;
    int rounds = 3000;
    std::uint64_t seed = 1;
};

// The weights (unrounded); the report says how close the boxes were met.
std::vector<double> ranged_shape(const ranged_problem &p, std::vector<std::string> &report);

}  // namespace datagen::h_models

#endif
