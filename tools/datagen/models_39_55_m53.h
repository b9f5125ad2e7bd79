// Model 53's own stages (set H, log scale).
//
// The values at the samples must all lie between the two stated extremes,
// the least at sample 160 and the greatest at sample 275: the values before
// the exponential are flattened into a band of their own per sample (the
// two extremes held at their stated values, every other sample a little
// inside them), each free weight kept in its box and the sum of the free
// weights kept.
#ifndef KRIGEVAL_DATAGEN_MODELS_39_55_M53_H
#define KRIGEVAL_DATAGEN_MODELS_39_55_M53_H

#include <map>
#include <string>
#include <vector>

#include "record.h"

namespace datagen::m3955 {

// The free weights moved so that the value before the exponential at every
// sample i lies in [lo[i], hi[i]] (lo[i] == hi[i]: held there), each free
// weight inside [box_lo, box_hi], the sum of the free weights kept: a
// smooth first move by ridge regression, then an accelerated projected
// gradient on the squared excess beyond the band (a bounded number of
// steps).  The weights come back rounded to 15 digits.
std::vector<double> flatten_banded(const model_record &m, const std::map<int, double> &fixed, const std::vector<double> &lo,
                                   const std::vector<double> &hi, const std::vector<double> &box_lo,
                                   const std::vector<double> &box_hi, std::vector<std::string> &report);

// A linear condition on all the weights: a . w == b.
struct weight_equality {
    std::vector<double> a;
    double b;
};

// The same bands met by the nearest point (to the given weights) of the
// free weights in their boxes, with the bands, the sum of all weights zero
// and the given conditions (exactly, at the end) as linear conditions: the
// alternating direction method of nearest_feasible.h, a fixed number of
// iterations per round, in rounds (each from the last one's point) until
// the boxes hold within 1e-6 and the bands within band_slack; then every
// weight is clipped into its box.  The weights come back rounded to 15 digits; the report
// says how far the values before the exponential lie beyond their bands.
std::vector<double> nearest_in_bands(const model_record &m, const std::map<int, double> &fixed, const std::vector<double> &lo,
                                     const std::vector<double> &hi, const std::vector<double> &box_lo,
                                     const std::vector<double> &box_hi, const std::vector<weight_equality> &eq,
                                     int iterations, double band_slack, std::vector<std::string> &report);

// Boxes of the weights by sign and magnitude class (below 1, 1 to 10,
// above 10), `inside` (a share) within the class edges and the extremes
// (neg_floor < 0 < pos_cap): per weight its own class (a weight outside its
// class box keeps its value as an edge), or, with `by_rank`, the classes
// dealt to the free weights by rank of magnitude so that `below_one` of all
// weights lie below 1 and `above_ten` above 10, counting the stated ones.
void magnitude_boxes(const std::vector<double> &w, const std::map<int, double> &fixed, double inside, double neg_floor,
                     double pos_cap, bool by_rank, int below_one, int above_ten, std::vector<double> &lo,
                     std::vector<double> &hi);

}  // namespace datagen::m3955

#endif
