// The guard on two samples of set I trading their values in one column:
// a trade goes through where it breaks no row, pair or correlation fact,
// and is refused where it would make two samples too alike, bring an own
// sample within 3.0 of a row of D, lift a row of D to an average of 1.25,
// or touch what is stated by row or column.
#include <gtest/gtest.h>

#include <cstdint>

#include "../tools/datagen/set_i_trade.h"

namespace {

using namespace datagen::set_i;

// A table of pseudo-random levels, with columns 3 and 28 equal and columns
// 4 and 43 opposed so that the stated extreme correlations stand apart, and
// a few rows built for the cases below.
i_table fixture()
{
    i_table t(ns);
    std::uint64_t s = 0x5EED;
    for (auto &r : t)
        for (int k = 0; k < nx; ++k) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            r[k] = lo_m + static_cast<int>((s >> 33) % 31);
        }
    for (auto &r : t) r[27] = r[2], r[42] = 58 - r[3];
    // Samples 99 and 135 are the closest pair by far: 0.05 apart in 22
    // inputs.
    t[134] = t[98];
    for (int k = 20; k < 42; ++k) t[134][k] += t[134][k] < 44 ? 1 : -1;
    // Rows 130 and 131 (D rows) differ in 14 inputs, column 10 among them;
    // row 140 holds row 131's value there.
    for (int k = 0; k < nx; ++k) t[130][k] = t[129][k];
    for (int k : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) t[130][k] = t[129][k] == 30 ? 33 : 30;
    t[129][10] = 20, t[130][10] = 24, t[139][10] = 24;
    // Own row 11 and D row 160 lie just 3.0 apart: 36 inputs 0.5 apart, one
    // 0.05; row 170 holds a value 0.45 from row 11's in column 10.
    for (int k = 0; k < nx; ++k) t[10][k] = 20, t[159][k] = 20;
    for (int k = 0; k < 36; ++k) t[159][k == 2 || k == 3 ? 36 + k : k] = 30;
    t[159][40] = 21;
    t[169][10] = 29;
    // D row 180 averages just below 1.25, far from every other row; row 190
    // holds more in column 10.
    for (int k = 0; k < nx; ++k) t[179][k] = k % 2 ? 35 : 15;
    t[179][10] = 14, t[189][10] = 16;
    return t;
}

TEST(SetITrade, TradesThatKeepTheRowFactsAndThoseThatBreakThem)
{
    struct item {
        const char *what;
        int a, b, q;  // 1-based samples, 0-based column
        bool taken;
    };
    const i_table base = fixture();
    const item cases[] = {
        // Rows 120 and 150 are given 1.1 and 1.25 in the column below.
        {"two rows of D far from everything", 120, 150, 10, true},
        {"the two rows differ in 13 inputs after", 130, 140, 10, false},
        {"own sample 11 comes within 3.0 of row 160", 160, 170, 10, false},
        {"row 180 reaches an average of 1.25", 180, 190, 10, false},
        {"sample 1 is given in full", 1, 150, 10, false},
        {"sample 99 is of the closest pair", 99, 150, 10, false},
        {"sample 174 is of the stated pair", 174, 150, 10, false},
        {"an early row of D with a late one", 64, 150, 10, false},
        {"column 3 holds the highest correlation", 120, 150, 2, false},
        {"column 43 holds the lowest correlation", 120, 150, 42, false},
    };
    for (const item &c : cases) {
        i_table t = base;
        if (c.a == 120 && c.b == 150) t[119][c.q] = 22, t[149][c.q] = 25;
        const i_table before = t;
        EXPECT_EQ(trade_keeps_rows(t, c.a - 1, c.b - 1, c.q), c.taken) << c.what;
        EXPECT_EQ(t, before) << c.what << ": the table is left as it was";
    }
}

TEST(SetITrade, EqualValuesAreNoTrade)
{
    i_table t = fixture();
    t[119][10] = t[149][10];
    EXPECT_FALSE(trade_keeps_rows(t, 119, 149, 10));
}

TEST(SetITrade, FaultsCountWhatTheTradeChanges)
{
    // Making rows 130 and 131 differ in 13 inputs adds one fault of pairs;
    // the count goes back when the trade is undone.
    i_table t = fixture();
    const int before = trade_faults(t, 129, 139, 10);
    std::swap(t[129][10], t[139][10]);
    EXPECT_GT(trade_faults(t, 129, 139, 10), before);
    std::swap(t[129][10], t[139][10]);
    EXPECT_EQ(trade_faults(t, 129, 139, 10), before);
}

}  // namespace
