// The last-digit finish by combined pairs of moves.  Its fixture is the
// shape that defeats single moves: every value's running sum stays in
// binades 16 to 32 times coarser than the value's own until one last pinned
// term takes it back down, so a weight's move changes a value only by whole
// steps of many units, and the values, at nearby inputs, share most of their
// terms: a move that brings one in takes the others out.
//
// Fixture: twelve free weights of 400 to 900 (last digits of 1e-12) with
// correlations of 0.6 to 0.9, the same for four or five values up to a few
// percent, then a pinned weight of -6000 with correlation 1 at every value.
// The targets are the values at the weights with two pairs moved (so a
// combination exists).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "last_digit_fixture.h"
#include "../tools/datagen/models_19_22_pairs.h"

namespace {

using datagen::last_unit;
using datagen::output_of;
using datagen::round15;

using last_digit_fixture::aim_at;
using last_digit_fixture::distance;
using last_digit_fixture::fixture;
using last_digit_fixture::running;

fixture make(std::uint64_t seed, int nt, double spread)
{
    constexpr int nf = 12, n = nf + 1;
    datagen::rng r(seed);
    fixture f;
    f.w.resize(n);
    for (int i = 0; i < nf; ++i) f.w[i] = round15(400 + 500 * r.uniform());
    f.w[nf] = -6000.0;
    std::vector<double> base(n);
    for (int i = 0; i < nf; ++i) base[i] = 0.6 + 0.3 * r.uniform();
    for (int o = 0; o < nt; ++o) {
        std::vector<double> c(n);
        for (int i = 0; i < nf; ++i) c[i] = base[i] * (1 + spread * (r.uniform() - 0.5));
        c[nf] = 1.0;
        f.bp.corr.push_back(c);
    }
    // Two pairs moved: a, b by k1 and -k1, c, d by k2 and -k2.
    std::vector<double> ws = f.w;
    const int a = r.below(nf);
    int b, c, d;
    do b = r.below(nf); while (b == a);
    do c = r.below(nf); while (c == a || c == b);
    do d = r.below(nf); while (d == a || d == b || d == c);
    const int k1 = 1 + r.below(4), k2 = 1 + r.below(4);
    auto move = [&](int j, int k) { ws[j] = round15(ws[j] + k * last_unit(ws[j])); };
    move(a, k1), move(b, -k1), move(c, k2), move(d, -k2);
    aim_at(f, ws, nt, 1e-12);
    for (int i = 0; i < nf; ++i) f.pool.push_back(i);
    return f;
}

// The least distance any one pair of moves (up to 4 units each way) reaches.
double best_single_pair(const fixture &f)
{
    double best = distance(f, f.w);
    for (int j : f.pool)
        for (int j2 : f.pool)
            for (int k = -4; k <= 4; ++k) {
                if (j == j2 || k == 0) continue;
                std::vector<double> v = f.w;
                v[j] = round15(v[j] + k * last_unit(v[j])), v[j2] = round15(v[j2] - k * last_unit(v[j2]));
                best = std::min(best, distance(f, v));
            }
    return best;
}

// Everything met, and the weights outside the pool left alone.
void expect_met_in_pool(const fixture &f, const std::vector<double> &w, const std::string &line)
{
    last_digit_fixture::expect_met(f, w, line);
    EXPECT_EQ(w.back(), f.w.back()) << "a weight outside the pool moved";
}

TEST(CombinedPairs, MeetsValuesNoSinglePairReaches)
{
    for (std::uint64_t seed : {3u, 13u, 29u, 39u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fixture f = make(seed, 4, 0.05);
        ASSERT_GT(best_single_pair(f), 0) << "the fixture must need a combination";
        std::vector<double> w = f.w;
        const std::string line = datagen::finish_by_combined_pairs(f.bp, w, f.pool, 6);
        expect_met_in_pool(f, w, line);
    }
}

TEST(CombinedPairs, MeetsValuesWhereMovesMeasuredOneAtATimeDoNotAddUp)
{
    // Five values within 2% of each other: here the moves' effects, each
    // measured alone, sum to the shift sought for combinations that miss
    // it (a move alone crosses a rounding boundary that the pair does not).
    for (std::uint64_t seed : {8u, 10u, 12u, 27u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fixture f = make(seed, 5, 0.02);
        std::vector<double> w = f.w;
        const std::string line = datagen::finish_by_combined_pairs(f.bp, w, f.pool, 6);
        expect_met_in_pool(f, w, line);
    }
}

}  // namespace
