// The last-digit finish level by level.  Its fixture is the shape where the
// values' running sums are coarse over the early terms and fine only over the
// late ones: sixteen free weights of 400 to 900 take every sum to about 7000
// (a binade 16 times coarser than the values' own), a pinned weight of about
// -6600 brings it down to about 400, and eight free weights of about 100 to
// 130, alternately signed, follow.  An early weight's move changes a value
// by whole coarse steps or not at all; a late weight's move changes all three
// values (at nearby inputs: correlations within 0.5% of each other over the
// early terms, 5% over the late ones) by about one unit.  The targets are the values with one late and two early weights
// moved, so a combination exists, but no single move and no pair of moves
// reaches them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "last_digit_fixture.h"
#include "../tools/datagen/models_19_22_levels.h"

namespace {

using datagen::last_unit;
using datagen::output_of;
using datagen::round15;

constexpr int n_early = 16, n_late = 8, pinned = n_early, n = n_early + 1 + n_late;

using last_digit_fixture::aim_at;
using last_digit_fixture::distance;
using last_digit_fixture::expect_met;
using last_digit_fixture::fixture;
using last_digit_fixture::running;

fixture make(std::uint64_t seed)
{
    constexpr int nt = 3;
    datagen::rng r(seed);
    fixture f;
    f.w.resize(n);
    std::vector<double> base(n);
    for (int i = 0; i < n_early; ++i) f.w[i] = round15(400 + 500 * r.uniform()), base[i] = 0.6 + 0.3 * r.uniform();
    for (int i = pinned + 1; i < n; ++i) {
        f.w[i] = round15((i % 2 ? 1 : -1) * (100 + 30 * r.uniform()));
        base[i] = 0.3 + 0.6 * r.uniform();
    }
    base[pinned] = 1.0;
    double early = 0;
    for (int i = 0; i < n_early; ++i) early += base[i] * f.w[i];
    f.w[pinned] = round15(400 - early);
    for (int o = 0; o < nt; ++o) {
        std::vector<double> c(n);
        for (int i = 0; i < n; ++i) c[i] = i == pinned ? 1.0 : base[i] * (1 + (i < pinned ? 0.005 : 0.05) * (r.uniform() - 0.5));
        f.bp.corr.push_back(c);
    }
    // One late weight and two early ones moved.
    std::vector<double> ws = f.w;
    auto move = [&](int j, int k) { ws[j] = round15(ws[j] + k * last_unit(ws[j])); };
    const int late = pinned + 1 + r.below(n_late), a = r.below(n_early);
    int b;
    do b = r.below(n_early); while (b == a);
    move(late, (1 + r.below(3)) * (r.uniform() < 0.5 ? -1 : 1));
    move(a, 1 + r.below(3)), move(b, -1 - r.below(3));
    aim_at(f, ws, nt, 5e-12);
    for (int i = 0; i < n; ++i)
        if (i != pinned) f.pool.push_back(i);
    return f;
}

// The least distance one move, or two moves on distinct weights, of up to
// max_k units each reach.
double best_of_two(const fixture &f, int max_k)
{
    double best = distance(f, f.w);
    std::vector<std::pair<int, double>> moves;
    for (int j : f.pool)
        for (int k = -max_k; k <= max_k; ++k)
            if (k != 0) moves.push_back({j, round15(f.w[j] + k * last_unit(f.w[j]))});
    for (std::size_t a = 0; a < moves.size(); ++a) {
        std::vector<double> v = f.w;
        v[moves[a].first] = moves[a].second;
        best = std::min(best, distance(f, v));
        for (std::size_t b = a + 1; b < moves.size(); ++b) {
            if (moves[b].first == moves[a].first) continue;
            std::vector<double> v2 = v;
            v2[moves[b].first] = moves[b].second;
            best = std::min(best, distance(f, v2));
        }
    }
    return best;
}

// The fixture's values are coarse where the text says: the sum after the
// early terms lies in a binade at least 16 times coarser than the value's.
void expect_shape(const fixture &f)
{
    for (std::size_t o = 0; o < f.bp.want.size(); ++o) {
        double y = 0;
        for (int i = 0; i < n_early; ++i) y = f.bp.corr[o][i] * f.w[i] + y;
        ASSERT_GE(datagen::ulp_above(y), 16 * datagen::ulp_above(f.bp.want[o])) << "value " << o;
    }
}

const std::vector<int> cuts = {pinned + 1};

const std::vector<int> ks = {30, 3};

TEST(LevelFinish, MeetsValuesNoOneOrTwoMovesReach)
{
    for (std::uint64_t seed : {1u, 5u, 8u, 9u, 10u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const fixture f = make(seed);
        expect_shape(f);
        ASSERT_GT(best_of_two(f, 3), 0) << "the fixture must need a combination";
        std::vector<double> w = f.w;
        const std::string line = datagen::finish_by_levels(f.bp, w, f.pool, cuts, ks, 8, 30, 150);
        expect_met(f, w, line);
        EXPECT_EQ(w[pinned], f.w[pinned]) << "the pinned weight moved";
    }
}

TEST(LevelFinish, LeavesWeightsAloneWhenItCannotMeetEverything)
{
    // Without the late level's moves the values' last units cannot change:
    // nothing is taken, not even a combination that brings some closer.
    for (std::uint64_t seed : {1u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const fixture f = make(seed);
        std::vector<double> w = f.w;
        const std::string line = datagen::finish_by_levels(f.bp, w, f.pool, cuts, {0, 3}, 8, 30, 150);
        EXPECT_EQ(w, f.w) << line;
        EXPECT_NE(line.find("not met"), std::string::npos) << line;
    }
}

}  // namespace
