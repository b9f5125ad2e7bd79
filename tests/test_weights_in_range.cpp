// The weights whose values at the samples stay in a range: when the signs
// taken from the first nearest point leave no point that meets every
// condition, weights that press their bands towards zero change sign, one
// of each sign at a time so the count of positive weights stays, and the
// nearest point is sought again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "../tools/datagen/models_10_18_range.h"

namespace {

using datagen::models_10_18::range_problem;
using datagen::models_10_18::weights_in_range;

// Four weights with unit correlations (the value at sample i is weight i),
// each in the band 0.1 to 1 of its sign, two of them positive.  Sample 1's
// value may not exceed 0.05 and sample 3's not fall below -0.05: the first
// nearest point leaves weight 1 at 0.05 and weight 3 at -0.05, so they keep
// those signs, which their bands then forbid.  Weight 1 negative and weight
// 3 positive meet everything.
range_problem crossing_signs(int rounds)
{
    range_problem p;
    p.R = Eigen::MatrixXd::Identity(4, 4);
    p.trend = Eigen::VectorXd::Zero(4);
    p.fixed.assign(4, 0);
    p.lo.assign(4, 0.1), p.hi.assign(4, 1.0);
    p.positive = 2;
    p.y_lo = {-1, -1, -0.05, -1};
    p.y_hi = {0.05, 1, 1, 1};
    p.iterations = 4000;
    p.sign_rounds = rounds;
    return p;
}

struct outcome {
    int positive = 0;
    double band = 0, range = 0;  // worst violations
};

outcome measure(const range_problem &p, const std::vector<double> &w)
{
    outcome o;
    for (int i = 0; i < 4; ++i) {
        o.positive += w[i] > 0;
        const double a = std::fabs(w[i]);
        o.band = std::max({o.band, p.lo[i] - a, a - p.hi[i]});
        o.range = std::max({o.range, p.y_lo[i] - w[i], w[i] - p.y_hi[i]});
    }
    return o;
}

TEST(WeightsInRange, SignsThatLeaveNoPointChangeUntilOneIsFound)
{
    const std::vector<double> start = {0.5, 0.5, -0.5, -0.5};
    std::vector<std::string> report;

    // Held at their first signs the conditions cannot all be met.
    const range_problem held = crossing_signs(0);
    const outcome kept = measure(held, weights_in_range(held, start, report));
    EXPECT_GT(std::max(kept.band, kept.range), 1e-3);

    const range_problem p = crossing_signs(3);
    const std::vector<double> w = weights_in_range(p, start, report);
    const outcome o = measure(p, w);
    EXPECT_EQ(o.positive, 2);
    EXPECT_LE(o.band, 1e-6);
    EXPECT_LE(o.range, 1e-6);
    EXPECT_LT(w[0], 0);
    EXPECT_GT(w[2], 0);
    // The weights that could keep their signs keep them.
    EXPECT_GT(w[1], 0);
    EXPECT_LT(w[3], 0);
}

TEST(WeightsInRange, SignsThatLeaveAPointAreKept)
{
    // Sample 1 and 3 free to take the start's signs: the rounds have
    // nothing to change.
    range_problem p = crossing_signs(3);
    p.y_lo = {-1, -1, -1, -1}, p.y_hi = {1, 1, 1, 1};
    std::vector<std::string> report;
    const std::vector<double> w = weights_in_range(p, {0.5, 0.6, -0.5, -0.7}, report);
    EXPECT_NEAR(w[0], 0.5, 1e-6);
    EXPECT_NEAR(w[1], 0.6, 1e-6);
    EXPECT_NEAR(w[2], -0.5, 1e-6);
    EXPECT_NEAR(w[3], -0.7, 1e-6);
}

}  // namespace
