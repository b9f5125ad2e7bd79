// The generator's last-digit search on a value stated to the bit in two
// orders of addition: the library's (from the trend) and one from zero with
// the trend added last.  The two running sums climb through a coarser
// binade together; once they differ by a whole number of its units, every
// later term rounds the same way in both, and a move of one weight changes
// both by the same units.  Only moves at the few steps where their
// roundings differ set them apart, and those change the other value too, so
// the walk of single (paired) moves stops short; combinations of its moves
// whose effects add up to what is missing bring both values on.
//
// Fixture: the trend 44.13; sixteen weights of 30 to 60 at correlations
// 0.5 to 0.9 take both sums up to some 500, fifteen of the same size
// bring them back to about 100 (the last of them chosen for that), free
// weights of 0.1 to 0.9 among them; the last two weights (pinned) -75 and
// -59 bring the sums down to some -1.7 and 42.4.  The values are stated at
// goal weights (two in the library's order at two points, one from zero at
// the first), the one from zero a few units off them (still reachable),
// and the search starts at the goal weights.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/models_19_22_bits.h"

namespace {

using datagen::bit_problem;

constexpr int kWeights = 64;

struct instance {
    bit_problem bp;
    std::vector<double> goal, start;
};

instance make_instance(std::uint64_t seed)
{
    instance in;
    datagen::rng r(seed);
    bit_problem &bp = in.bp;
    bp.beta = 44.1307768287099;
    std::vector<double> c(kWeights), c2(kWeights);
    in.goal.resize(kWeights);
    for (int j = 0; j < kWeights - 2; ++j) {
        c[j] = 0.5 + 0.4 * r.uniform(), c2[j] = 0.5 + 0.4 * r.uniform();
        const bool large = j % 2 == 0;
        // Up for the first half of the large ones, down for the second.
        const double mag = large ? 30 + 30 * r.uniform() : 0.1 + 0.8 * r.uniform();
        const double sign = large ? (j < 32 ? 1 : -1) : (r.below(2) ? 1 : -1);
        in.goal[j] = datagen::round15(sign * mag);
    }
    {
        // The last large weight takes the sum from zero to about 100.
        double z = 0;
        for (int j = 0; j < kWeights - 2; ++j)
            if (j != kWeights - 4) z += c[j] * in.goal[j];
        in.goal[kWeights - 4] = datagen::round15((100.0 - z) / c[kWeights - 4]);
    }
    c[kWeights - 2] = 0.8, c[kWeights - 1] = 0.7;
    c2[kWeights - 2] = 0.75, c2[kWeights - 1] = 0.72;
    in.goal[kWeights - 2] = -75.0519138442795, in.goal[kWeights - 1] = -59.3084035165348;
    bp.corr = {c, c2, c};
    bp.order.assign(3, {});
    bp.from_zero = {0, 0, 1};
    bp.want.resize(3);
    for (std::size_t o = 0; o < 3; ++o) bp.want[o] = datagen::output_of(bp, o, in.goal);
    // The value from zero stated ten units above where the goal weights
    // put it: five units of the binade its last partial sums pass through,
    // not a whole number of those the sums climb through.
    for (int u = 0; u < 10; ++u) bp.want[2] = std::nextafter(bp.want[2], 1e9);
    bp.weight = {1e4, 1e4, 1.0};
    bp.has_running = true;
    bp.running = datagen::index_order_sum(in.goal);
    for (int j = 0; j < kWeights - 2; ++j) bp.adjustable.push_back(j);
    bp.keeps = [](double) { return true; };
    bp.paired = true;
    bp.max_steps = 200000;
    in.start = in.goal;
    return in;
}

double units_off(const bit_problem &bp, std::size_t o, const std::vector<double> &w)
{
    const double t = bp.want[o];
    return (datagen::output_of(bp, o, w) - t) / (std::nextafter(t, 1e9) - t);
}

// The walk alone, from the goal weights and three times more from where it
// stopped, meets the values in the library's order and leaves the one from
// zero a few units off: the fixture holds the case the combinations are for.
TEST(CombinedMoves, TheWalkAloneLeavesTheValueFromZeroOff)
{
    instance in = make_instance(24);
    std::vector<double> w = in.start;
    datagen::rng r(77);
    datagen::bit_result walk;
    for (int again = 0; again < 4; ++again) walk = datagen::bit_search(in.bp, w, r, true);
    EXPECT_FALSE(walk.ok);
    EXPECT_EQ(units_off(in.bp, 0, w), 0);
    EXPECT_EQ(units_off(in.bp, 1, w), 0);
    EXPECT_NE(units_off(in.bp, 2, w), 0);
}

// From where the walk stopped, the combined moves bring every value on to
// the bit, the running sum with them; only free weights move, each keeping
// its sign and 15 digits.
TEST(CombinedMoves, BringTheValueFromZeroOnWithTheOthersKept)
{
    instance in = make_instance(24);
    std::vector<double> w = in.start;
    datagen::rng r(77);
    for (int again = 0; again < 4; ++again) datagen::bit_search(in.bp, w, r, true);
    const datagen::bit_result comb = datagen::bit_combine(in.bp, w, r);
    EXPECT_TRUE(comb.ok) << "distance left " << comb.distance;
    for (std::size_t o = 0; o < in.bp.want.size(); ++o) EXPECT_EQ(units_off(in.bp, o, w), 0) << "value " << o;
    EXPECT_EQ(datagen::index_order_sum(w), in.bp.running);
    const std::set<int> free(in.bp.adjustable.begin(), in.bp.adjustable.end());
    for (int j = 0; j < kWeights; ++j) {
        if (!free.count(j)) EXPECT_EQ(w[j], in.start[j]) << "pinned weight " << j;
        EXPECT_GT(w[j] * in.start[j], 0) << "weight " << j;
        EXPECT_EQ(w[j], datagen::round15(w[j])) << "weight " << j;
    }
}

}  // namespace
