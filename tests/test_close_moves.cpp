// The closest-moves search: integer moves whose conditions, each measured
// in its own tolerance per unit move, all come within 1.
//
// Fixture: 40 unit moves and 4 conditions whose coefficients are of the
// order of a million tolerances per move, with a target some 1e8
// tolerances from the origin (the conditions of a planted move of up to 30
// units, plus a fraction of a tolerance).  Reaching it takes coefficients
// of the reduced rows far beyond what their rounded integer conditions hold
// exactly, so a search that trusted the integer lattice would land
// thousands of tolerances off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "../tools/datagen/close_moves.h"

namespace {

using datagen::close_moves::ld;
using datagen::close_moves::MatL;
using datagen::close_moves::VecL;

struct fixture {
    MatL G;
    VecL rho;
    std::vector<long long> planted;
};

fixture make(int nf, int q, std::uint64_t seed)
{
    std::uint64_t s = seed;
    auto uniform = [&] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<ld>(s >> 11) / static_cast<ld>(1ull << 53);
    };
    fixture f{MatL(q, nf), VecL(q), std::vector<long long>(nf)};
    for (int c = 0; c < q; ++c)
        for (int j = 0; j < nf; ++j) f.G(c, j) = (2 * uniform() - 1) * 1e6L;
    for (int j = 0; j < nf; ++j) f.planted[j] = static_cast<long long>(std::floor(61 * uniform())) - 30;
    for (int c = 0; c < q; ++c) {
        ld a = 0;
        for (int j = 0; j < nf; ++j) a += f.G(c, j) * static_cast<ld>(f.planted[j]);
        f.rho(c) = -a + (2 * uniform() - 1) * 0.2L;
    }
    return f;
}

ld worst_condition(const fixture &f, const std::vector<long long> &z)
{
    ld w = 0;
    for (int c = 0; c < f.G.rows(); ++c) {
        ld a = f.rho(c);
        for (int j = 0; j < f.G.cols(); ++j) a += f.G(c, j) * static_cast<ld>(z[j]);
        w = std::max(w, std::fabs(a));
    }
    return w;
}

TEST(CloseMoves, FarTargetsAreMetByTheClosestMoves)
{
    for (std::uint64_t seed : {1ull, 7ull, 42ull}) {
        const fixture f = make(40, 4, seed);
        ASSERT_GT(f.rho.cwiseAbs().maxCoeff(), 1e7L) << "seed " << seed;
        const auto moves = datagen::close_moves::search(f.G, f.rho, 10, 100, 16, [] { return 0.0; }, false);
        ASSERT_FALSE(moves.empty()) << "seed " << seed;
        ASSERT_EQ(moves[0].size(), 40u);
        EXPECT_LE(worst_condition(f, moves[0]), 1.0L) << "seed " << seed;
        long long largest = 0;
        for (long long m : moves[0]) largest = std::max(largest, std::llabs(m));
        EXPECT_LE(largest, 60) << "seed " << seed;
    }
}

TEST(CloseMoves, TheBeamGivesSeveralDistinctMovesMeetingEveryCondition)
{
    const fixture f = make(40, 4, 3);
    const auto moves = datagen::close_moves::search(f.G, f.rho, 10, 100, 32, [] { return 0.0; }, false);
    std::set<std::vector<long long>> met;
    for (const auto &z : moves)
        if (worst_condition(f, z) <= 1.0L) met.insert(z);
    EXPECT_GE(met.size(), 3u);
}

// Rows of room: each move bounded by its own row (1/room per unit), as the
// weights bound the moves of the values.  The planted move lies inside the
// room, so the closest moves must too, and the list comes closest first in
// the largest row, which is how its user picks from it.
TEST(CloseMoves, RowsOfRoomBoundTheMovesAndTheClosestComeFirst)
{
    for (std::uint64_t seed : {5ull, 9ull}) {
        const fixture f0 = make(40, 4, seed);
        fixture f{MatL::Zero(44, 40), VecL::Zero(44), f0.planted};
        f.G.topRows(4) = f0.G;
        f.rho.head(4) = f0.rho;
        for (int j = 0; j < 40; ++j) f.G(4 + j, j) = 1.0L / 34;
        const auto moves = datagen::close_moves::search(f.G, f.rho, 10, 100, 32, [] { return 0.0; }, false);
        ASSERT_FALSE(moves.empty()) << "seed " << seed;
        EXPECT_LE(worst_condition(f, moves[0]), 1.0L) << "seed " << seed;
        for (std::size_t s = 1; s < moves.size(); ++s)
            ASSERT_LE(worst_condition(f, moves[s - 1]), worst_condition(f, moves[s])) << "seed " << seed << ", move " << s;
    }
}

// More conditions than moves, each unit move worth about a tolerance: the
// shape of a search over the last digits of weights, where every value at a
// sample is a condition.  The planted move meets every condition with room,
// and no other move comes near, so the search must return it.
TEST(CloseMoves, TallSystemsOfFineConditionsFindThePlantedMove)
{
    for (std::uint64_t seed : {2ull, 13ull, 21ull}) {
        std::uint64_t s = seed;
        auto uniform = [&] {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<ld>(s >> 11) / static_cast<ld>(1ull << 53);
        };
        const int nf = 20, q = 30;
        fixture f{MatL(q, nf), VecL(q), std::vector<long long>(nf)};
        for (int c = 0; c < q; ++c)
            for (int j = 0; j < nf; ++j) f.G(c, j) = 2 * uniform() - 1;
        for (int j = 0; j < nf; ++j) f.planted[j] = static_cast<long long>(std::floor(11 * uniform())) - 5;
        for (int c = 0; c < q; ++c) {
            ld a = 0;
            for (int j = 0; j < nf; ++j) a += f.G(c, j) * static_cast<ld>(f.planted[j]);
            f.rho(c) = -a + (2 * uniform() - 1) * 0.1L;
        }
        ASSERT_GT(f.rho.cwiseAbs().maxCoeff(), 2.0L) << "seed " << seed;
        const auto moves = datagen::close_moves::search(f.G, f.rho, 10, 100, 16, [] { return 0.0; }, false);
        ASSERT_FALSE(moves.empty()) << "seed " << seed;
        EXPECT_LE(worst_condition(f, moves[0]), 0.1L) << "seed " << seed;
        EXPECT_EQ(moves[0], f.planted) << "seed " << seed;
    }
}

TEST(CloseMoves, TheSearchIsDeterministic)
{
    const fixture f = make(40, 4, 11);
    const auto a = datagen::close_moves::search(f.G, f.rho, 10, 100, 16, [] { return 0.0; }, false);
    const auto b = datagen::close_moves::search(f.G, f.rho, 10, 100, 16, [] { return 0.0; }, false);
    EXPECT_EQ(a, b);
}

}  // namespace
