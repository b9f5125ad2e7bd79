// Trades of one input between rows of D, undone and followed by a table that
// copies rows of D at some of its columns (as set C does at its design
// inputs).  A table that looked its copies up after the trades, or undid
// them in the wrong order, would lose or corrupt copies.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "../tools/datagen/sets_d_to_h_last_swaps.h"

namespace {

using datagen::follow_trades;
using datagen::frequency_goal;
using datagen::goal_margin;
using datagen::goal_margin_after;
using datagen::nearer_trade;
using datagen::trades_toward;
using datagen::weighted_distance;
using datagen::row_trade;
using datagen::rows_before_trades;
using row = std::array<long, 4>;

TEST(LastSwaps, TradesUndoneInReverseGiveTheRowsBack)
{
    const std::vector<row> start = {{{10, 11, 12, 13}}, {{20, 21, 22, 23}}, {{30, 31, 32, 33}}};
    struct item {
        const char *what;
        std::vector<row_trade> trades;
    };
    const item cases[] = {
        {"one trade", {{0, 1, 2}}},
        {"one row in two inputs", {{0, 1, 2}, {0, 2, 0}}},
        // Row 0's value of input 3 goes to row 1 and then on to row 2: undone
        // in the order made, it would land in the wrong row.
        {"one input twice, through a middle row", {{0, 1, 3}, {1, 2, 3}}},
        {"the same pair twice", {{0, 1, 1}, {0, 1, 1}}},
    };
    for (const item &c : cases) {
        std::vector<row> after = start;
        for (const row_trade &t : c.trades) std::swap(after[t.a][t.k], after[t.b][t.k]);
        EXPECT_EQ(rows_before_trades(after, c.trades), start) << c.what;
    }
}

TEST(LastSwaps, CopiesFollowTheirRowsAndNothingElseMoves)
{
    // Rows before: 0 = (1, 2, 3, 4), 1 = (5, 6, 7, 8), 2 = (9, 2, 7, 4).
    // Trades: rows 0 and 1 in input 2, then rows 0 and 2 in input 0.
    std::vector<row> rows = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}, {{9, 2, 7, 4}}};
    const std::vector<row_trade> trades = {{0, 1, 2}, {0, 2, 0}};
    for (const row_trade &t : trades) std::swap(rows[t.a][t.k], rows[t.b][t.k]);
    ASSERT_EQ(rows[0], (row{{9, 2, 7, 4}}));
    // The table holds inputs 2 and 0 and a column of its own.
    const std::vector<int> cols = {2, -1, 0};
    std::vector<std::vector<long>> table = {
        {3, 100, 1},  // row 0 before the trades
        {7, 101, 5},  // row 1 before
        {3, 102, 1},  // row 0 again
        {7, 103, 9},  // row 2 before, which equals row 0 after: follows row 2
        {7, 104, 1},  // no row before, row 2 after: stays
    };
    const int changed = follow_trades(table, cols, rows, trades);
    const std::vector<std::vector<long>> want = {
        {7, 100, 9}, {3, 101, 5}, {7, 102, 9}, {7, 103, 1}, {7, 104, 1},
    };
    EXPECT_EQ(table, want);
    EXPECT_EQ(changed, 6);
}

TEST(LastSwaps, TradeInAnInputTheTableDoesNotHoldChangesNothing)
{
    std::vector<row> rows = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
    const std::vector<row_trade> trades = {{0, 1, 3}};
    std::swap(rows[0][3], rows[1][3]);
    std::vector<std::vector<long>> table = {{1, 3}, {5, 7}};
    const std::vector<std::vector<long>> same = table;
    EXPECT_EQ(follow_trades(table, {0, 2}, rows, trades), 0);
    EXPECT_EQ(table, same);
}

// Trades that bring row 0 nearer the point (1, 1, 1) in thousandths, with
// input 1 carrying no weight: only inputs of weight count, a trade that
// would take row 0 farther is never offered, the partner's sum after the
// trade is its own plus the gain, and between equal gains the partner left
// nearer the point comes first, whatever its place.
TEST(LastSwaps, TradesTowardAPointLargestGainFirst)
{
    using row3 = std::array<long, 3>;
    const std::vector<long> x = {1000, 1000, 1000};
    const std::vector<double> w = {1.0, 0.0, 0.5};
    const std::vector<row3> rows = {
        {{2000, 1000, 1500}},  // the row brought nearer: 1 + 0.125
        {{1000, 3000, 600}},   // 0.08, far off in the input of no weight
        {{1500, 1000, 2000}},  // 0.75: farther than row 0 in input 2
        {{1000, 1000, 1000}},  // at the point
    };
    EXPECT_NEAR(weighted_distance(rows[0], x, w, 2.0), 1.125, 1e-15);
    EXPECT_NEAR(weighted_distance(rows[1], x, w, 2.0), 0.08, 1e-15);
    // With p = 1.9 the differences are taken in whole units, not thousandths.
    EXPECT_NEAR(weighted_distance(rows[2], x, w, 1.9), std::pow(0.5, 1.9) + 0.5, 1e-15);

    auto all_but_3_in_2 = [](int b, int k) { return !(b == 3 && k == 2); };
    struct item {
        const char *what;
        double cap;
        std::vector<nearer_trade> want;
    };
    const item cases[] = {
        {"every partner", 10.0, {{3, 0, 1.0, 1.0}, {1, 0, 1.0, 1.08}, {2, 0, 0.75, 1.5}, {1, 2, 0.045, 0.125}}},
        {"partners capped at 1.2", 1.2, {{3, 0, 1.0, 1.0}, {1, 0, 1.0, 1.08}, {1, 2, 0.045, 0.125}}},
        {"partners capped at 0.1", 0.1, {}},
    };
    for (const item &c : cases) {
        const std::vector<nearer_trade> got = trades_toward(rows, 0, x, w, 2.0, c.cap, all_but_3_in_2);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (std::size_t n = 0; n < got.size(); ++n) {
            EXPECT_EQ(got[n].b, c.want[n].b) << c.what << ", trade " << n;
            EXPECT_EQ(got[n].k, c.want[n].k) << c.what << ", trade " << n;
            EXPECT_NEAR(got[n].gain, c.want[n].gain, 1e-12) << c.what << ", trade " << n;
            EXPECT_NEAR(got[n].partner_after, c.want[n].partner_after, 1e-12) << c.what << ", trade " << n;
        }
    }
    // A row at the point already has no trade toward it.
    EXPECT_TRUE(trades_toward(rows, 3, x, w, 2.0, 10.0, all_but_3_in_2).empty());
}

// How far an input's counts stand from what is asked of its most frequent
// values, on the bounds 700 and 2200: met at 1 or more.  A tie for the
// first place is not met, a bound never counts as a value inside the
// range, and the best value's own count is never its rival.
TEST(LastSwaps, FrequencyGoalMarginsAndTheTradesThatMoveThem)
{
    using counts = std::map<long, int>;
    const frequency_goal upper{frequency_goal::upper, 35}, inside{frequency_goal::inside, 3},
        at_least{frequency_goal::at_least, 21, 700, 226};
    struct item {
        const char *what;
        frequency_goal goal;
        counts n;
        long margin;
        long gives, takes, after;  // one sample trading one value for another
    };
    const item cases[] = {
        {"upper bound one behind", upper, {{700, 10}, {2150, 56}, {2200, 55}}, -1, 2150, 2200, 1},
        {"upper bound behind, taken from a third value", upper, {{1750, 56}, {2200, 53}, {2150, 24}}, -3, 2150, 2200, -2},
        {"upper bound never held", upper, {{700, 5}, {1000, 3}}, -5, 1000, 2200, -4},
        {"upper bound ahead, a sample gives it up", upper, {{2200, 12}, {900, 11}}, 1, 2200, 900, -1},
        {"two values inside tie", inside, {{700, 28}, {800, 33}, {1000, 33}}, 0, 800, 1000, 2},
        {"a tie inside broken toward the lower bound", inside, {{700, 28}, {800, 33}, {1000, 33}}, 0, 800, 700, 1},
        {"the lower bound one ahead of a value inside", inside, {{700, 63}, {850, 62}, {1250, 21}}, -1, 700, 850, 1},
        {"a value inside tied with the lower bound", inside, {{700, 29}, {800, 29}, {900, 5}}, 0, 900, 800, 1},
        {"only bounds held", inside, {{700, 4}, {2200, 3}}, -4, 2200, 1500, -3},
        {"a count two short", at_least, {{700, 224}, {750, 19}}, -1, 750, 700, 0},
        {"a count met exactly", at_least, {{700, 226}}, 1, 700, 750, 0},
    };
    for (const item &c : cases) {
        EXPECT_EQ(goal_margin(c.n, 700, 2200, c.goal), c.margin) << c.what;
        EXPECT_EQ(goal_margin_after(c.n, 700, 2200, c.goal, c.gives, c.takes), c.after) << c.what;
    }
}

}  // namespace
