// Values stated bit for bit at a few inputs of models 16 and 18 (the
// uniform designs, a sample): whole moves of the last of the 15
// significant digits of weights that no fact pins, accepted while the
// distance of the latent values from theirs (in units of their last
// place, each summed as the library sums: the trend, then every sample's
// term in index order) does not grow and the zero sums stay inside their
// windows.
#ifndef KRIGEVAL_DATAGEN_MODELS_10_18_BITS_H
#define KRIGEVAL_DATAGEN_MODELS_10_18_BITS_H

#include <string>
#include <vector>

#include "datagen.h"

namespace datagen::models_10_18 {

struct bit_target {
    std::vector<double> x;  // the input
    double yj;              // the latent value wanted, to the bit
    std::string what;
    double slack = 0;       // units of the last place of yj that still count as met
};

struct bit_window {
    std::vector<double> a;  // sum_i a(i) w(i), taken exactly
    double lo, hi;          // bounds of that sum less base
    double base = 0;
};

// One unit in the last place of |v|.
double ulp_at(double v);

// A target's input, prepared once: the trend there and the correlation
// with every sample, so that its latent value is summed as the library
// sums it (the trend, then every sample's term in index order).
struct prepared {
    double trend;
    std::vector<double> corr;
};
std::vector<prepared> prepare(const model_record &md, const std::vector<bit_target> &targets);
double latent_of(const prepared &p, const std::vector<double> &w);

// Units of the last place by which the latent value y misses target t,
// less its slack.
double units_off(const bit_target &t, double y);

// The latent value whose delivered value exp(yj) + offset is `out` to the
// bit, nearest to `near` (or, if none, the one that comes closest).
double latent_for(double out, double offset, double near);

// Moves the weights not pinned; returns how many targets are met.
int bit_search(const model_record &md, std::vector<double> &w, const std::vector<char> &pinned,
               const std::vector<bit_target> &targets, const std::vector<bit_window> &windows, rng &r,
               std::vector<std::string> &report);

// The exact sum of the weights brought to `total` exactly (the sum of the
// stored doubles, no rounding), by whole moves of the last digits of the
// smallest weights not pinned: single moves while they bring the sum
// closer, then pairs of moves of one decade, whose effects are the
// differences of their roundings (a few units of 2^-64); if the sum is
// still off, pairs and then triples of moves over every movable weight
// whose effects cancel to the residual.  Every move keeps the targets
// already met and every window.  Returns whether the sum is exact.
bool exact_sum_search(const model_record &md, std::vector<double> &w, const std::vector<char> &pinned,
                      const std::vector<bit_target> &targets, const std::vector<bit_window> &windows, double total,
                      std::vector<std::string> &report);

}  // namespace datagen::models_10_18

#endif
