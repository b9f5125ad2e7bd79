// Trades of one input between rows of D, undone and followed by a table that
// copies rows of D at some of its columns (as set C does at its design
// inputs).  A table that looked its copies up after the trades, or undid
// them in the wrong order, would lose or corrupt copies.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../tools/datagen/sets_d_to_h_last_swaps.h"

namespace {

using datagen::follow_trades;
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

}  // namespace
