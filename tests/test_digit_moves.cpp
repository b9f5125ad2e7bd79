// Close last-digit moves: many weights' last digits moved together so that
// outputs come near stated values that lie hundreds of units in their last
// place away, while a window and the exact sum of the weights hold.
//
// Fixture: 40 weights from 100 to 1000 (one unit of the last digit is
// 1e-12) with correlations of either sign up to 1, so that a unit move
// shifts an output by a few units in its last place; the stated values are
// the outputs of a planted move of up to 30 units per weight that keeps
// the exact sum, and one more row is a tight window.  A single move can
// never bring all three outputs in together, and a search that ignored the
// window or the sum would break them.  The library's roundings leave the
// outputs a few units off, and the weights' own roundings the sum some
// 1e-13 off, for the walks that follow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../tools/datagen/digit_moves.h"

namespace {

using datagen::bit_problem;
using datagen::bit_sums;

struct fixture {
    bit_problem bp;
    std::vector<double> w;
};

fixture make(std::uint64_t seed)
{
    std::uint64_t s = seed;
    auto uniform = [&] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) / static_cast<double>(1ull << 53);
    };
    const int n = 40;
    fixture f;
    f.bp.beta = 3000;
    f.w.resize(n);
    for (int j = 0; j < n; ++j) f.w[j] = datagen::round15((uniform() < 0.5 ? -1 : 1) * (100 + 890 * uniform()));
    std::vector<std::vector<double>> corr(4, std::vector<double>(n));
    for (auto &c : corr)
        for (double &v : c) v = 2 * uniform() - 1;
    // The planted move: pairs of weights moved by as many units each way.
    std::vector<double> planted = f.w;
    for (int j = 0; j + 1 < n; j += 2) {
        const double k = std::floor(61 * uniform()) - 30, u = datagen::last_unit(f.w[j]);
        planted[j] = datagen::round15(f.w[j] + k * u), planted[j + 1] = datagen::round15(f.w[j + 1] - k * u);
    }
    for (int o = 0; o < 3; ++o) f.bp.corr.push_back(corr[o]);
    f.bp.want.assign(3, 0.0);
    for (int o = 0; o < 3; ++o) f.bp.want[o] = datagen::output_of(f.bp, o, planted);
    f.bp.has_total = true;
    long double total = 0;
    for (double v : f.w) total += v;
    f.bp.total_lo = static_cast<double>(total) - 3e-14, f.bp.total_hi = static_cast<double>(total) + 3e-14;
    // The fourth row held within 4e-12 of where it is.
    long double v4 = 0;
    for (int j = 0; j < n; ++j) v4 += static_cast<long double>(corr[3][j]) * f.w[j];
    f.bp.windows.push_back({corr[3], v4 - 4e-12L, v4 + 4e-12L});
    return f;
}

TEST(DigitMoves, BringsFarOutputsInWithTheWindowAndTheSumHeld)
{
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const fixture f = make(seed);
        std::vector<int> movable;
        for (int j = 0; j < static_cast<int>(f.w.size()); ++j) movable.push_back(j);
        double off0 = 0;
        for (int o = 0; o < 3; ++o) off0 += std::fabs(datagen::output_of(f.bp, o, f.w) - f.bp.want[o]) / datagen::ulp_above(f.bp.want[o]);
        ASSERT_GT(off0, 100) << "the fixture's targets are far";
        std::string report;
        const std::vector<datagen::digit_candidate> cands = datagen::digit_moves(f.bp, f.w, movable, {}, report);
        ASSERT_FALSE(cands.empty()) << report;
        const datagen::digit_candidate &c = cands[0];
        double off = 0;
        for (int o = 0; o < 3; ++o) {
            const double e = std::fabs(datagen::output_of(f.bp, o, c.w) - f.bp.want[o]) / datagen::ulp_above(f.bp.want[o]);
            EXPECT_LE(e, 8) << "output " << o << "; " << report;
            off += e;
        }
        EXPECT_DOUBLE_EQ(off, c.distance);
        const bit_sums sm(f.bp, c.w);
        EXPECT_GE(sm.win[0], f.bp.windows[0].lo);
        EXPECT_LE(sm.win[0], f.bp.windows[0].hi);
        // The exact sum kept up to the weights' own roundings to 15 digits
        // (moves that ignored it would shift it by some 1e-10).
        EXPECT_LE(std::fabs(static_cast<double>(sm.total) - 0.5 * (f.bp.total_lo + f.bp.total_hi)), 1.5e-12);
        // Every weight moved by whole units of its own last digit, and kept
        // to 15 significant digits.
        for (std::size_t j = 0; j < f.w.size(); ++j) {
            const double k = (c.w[j] - f.w[j]) / datagen::last_unit(f.w[j]);
            EXPECT_NEAR(k, std::nearbyint(k), 0.25) << "weight " << j;
            EXPECT_EQ(c.w[j], datagen::round15(c.w[j]));
        }
    }
}

}  // namespace
