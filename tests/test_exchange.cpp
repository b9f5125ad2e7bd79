// The generator's exchange of values into set H on small synthetic tables:
// it meets the counts it is asked for, and what it promises the other sets
// holds whatever it chose: every column of D, E, F and G keeps its values,
// H keeps its sum and its values at each kind of bound, frozen cells and
// the pairing rules (same membership in E, F and G, same block) are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/sets_d_to_h_exchange.h"

namespace {

using datagen::dh::count_h;
using datagen::dh::exchange_counts;
using datagen::dh::exchange_into_h;
using datagen::dh::exchange_swap;
using datagen::dh::exchange_table;
using datagen::dh::exchange_targets;

constexpr int kRows = 120, kCols = 10, kBlockEnd = 60;
constexpr long kLo = 700, kHi = 1200;  // eleven levels, so that H holds each several times

// D rows on the 0.05 grid of [0.7, 1.2] in thousandths; H leaves out every
// fifth row; E, F and G each leave out rows by a pattern of the row number,
// so that rows left out of H find partners of their own membership.
exchange_table make_table(unsigned long long seed)
{
    exchange_table t;
    datagen::rng r(seed);  // the same fixture on every platform
    t.d.assign(kRows, std::vector<long>(kCols));
    for (auto &row : t.d)
        for (long &x : row) x = kLo + 50L * r.below(11);
    t.frozen.assign(kRows, std::vector<bool>(kCols, false));
    for (int k = 1; k <= kCols; ++k) t.columns.push_back(k);
    t.lo.assign(kCols, kLo);
    t.hi.assign(kCols, kHi);
    t.first_block_end = kBlockEnd;
    for (int d = 1; d <= kRows; ++d) {
        if (d % 5 != 0) t.rows['h'].push_back(d);
        if (d % 3 != 1) t.rows['e'].push_back(d);
        if (d % 7 != 2) t.rows['f'].push_back(d);
        t.rows['g'].push_back(d);
    }
    return t;
}

std::map<long, int> column_values(const exchange_table &t, const std::vector<int> &rows, int k)
{
    std::map<long, int> m;
    for (int d : rows) ++m[t.d[d - 1][k]];
    return m;
}

int held(const exchange_table &t, int k, long v)
{
    int n = 0;
    for (int d : t.rows.at('h')) n += t.d[d - 1][k - 1] == v;
    return n;
}

int at_kind(const exchange_table &t, bool upper)
{
    int n = 0;
    for (int d : t.rows.at('h'))
        for (int k = 0; k < kCols; ++k) n += t.d[d - 1][k] == (upper ? t.hi[k] : t.lo[k]);
    return n;
}

bool member(const exchange_table &t, char l, int d)
{
    const auto &v = t.rows.at(l);
    return std::find(v.begin(), v.end(), d) != v.end();
}

// Everything the exchange promises, whatever swaps it chose.
void expect_kept(const exchange_table &before, const exchange_table &after, const std::vector<exchange_swap> &swaps)
{
    for (char l : {'e', 'f', 'g'})
        for (int k = 0; k < kCols; ++k)
            EXPECT_EQ(column_values(before, before.rows.at(l), k), column_values(after, after.rows.at(l), k))
                << "set " << l << " column " << k + 1;
    std::vector<int> all(kRows);
    for (int d = 1; d <= kRows; ++d) all[d - 1] = d;
    for (int k = 0; k < kCols; ++k) EXPECT_EQ(column_values(before, all, k), column_values(after, all, k)) << "D column " << k + 1;
    EXPECT_EQ(count_h(before).sum, count_h(after).sum);
    EXPECT_EQ(at_kind(before, false), at_kind(after, false));
    EXPECT_EQ(at_kind(before, true), at_kind(after, true));
    for (int d = 1; d <= kRows; ++d)
        for (int k = 0; k < kCols; ++k)
            if (before.frozen[d - 1][k]) EXPECT_EQ(before.d[d - 1][k], after.d[d - 1][k]) << "frozen cell " << d << ", " << k + 1;
    for (const exchange_swap &s : swaps) {
        EXPECT_TRUE(member(before, 'h', s.a) && !member(before, 'h', s.b)) << s.a << " and " << s.b;
        for (char l : {'e', 'f', 'g'}) EXPECT_EQ(member(before, l, s.a), member(before, l, s.b)) << s.a << " and " << s.b;
        EXPECT_EQ(s.a <= kBlockEnd, s.b <= kBlockEnd) << s.a << " and " << s.b;
        EXPECT_NE(before.d[s.a - 1][s.k - 1], before.d[s.b - 1][s.k - 1]);
    }
    // Every level of every column that H held three times or more still is.
    for (int k = 1; k <= kCols; ++k)
        for (long v = kLo; v <= kHi; v += 50)
            if (held(before, k, v) >= 3) EXPECT_GE(held(after, k, v), 3) << "column " << k << " level " << v;
}

TEST(Exchange, MeetsDecimalFormCountsAndKeepsTheOtherSets)
{
    struct form_case {
        const char *name;
        long whole, one, two;  // wanted minus the fixture's own
    };
    const form_case cases[] = {
        {"more whole numbers", 2, 0, -2},
        {"fewer whole numbers", -2, 0, 2},
        {"more one-decimal values", 0, 2, -2},
        {"whole and one-decimal up together", 1, 1, -2},
    };
    for (const form_case &c : cases) {
        SCOPED_TRACE(c.name);
        exchange_table t = make_table(0xE8C4A26Eull);
        const exchange_table before = t;
        const exchange_counts had = count_h(t);
        exchange_targets want;
        want.whole = had.whole + c.whole, want.one = had.one + c.one, want.two = had.two + c.two;
        const std::vector<exchange_swap> swaps = exchange_into_h(t, want);
        const exchange_counts got = count_h(t);
        EXPECT_EQ(got.whole, want.whole);
        EXPECT_EQ(got.one, want.one);
        EXPECT_EQ(got.two, want.two);
        EXPECT_FALSE(swaps.empty());
        expect_kept(before, t, swaps);
    }
}

TEST(Exchange, MovesABoundIntoOrOutOfANamedColumnOnly)
{
    for (bool upper : {true, false})
        for (int change : {1, -1}) {
            SCOPED_TRACE(std::string(upper ? "upper" : "lower") + (change > 0 ? ", one more" : ", one fewer"));
            exchange_table t = make_table(0xB0D4D5ull);
            const exchange_table before = t;
            const int k = 3;
            const long v = upper ? kHi : kLo;
            exchange_targets want;
            // Every other named column keeps its count of both bounds.
            for (int q = 1; q <= 5; ++q)
                for (long b : {kLo, kHi}) want.holders.push_back({q, b, held(t, q, b) + (q == k && b == v ? change : 0)});
            const std::vector<exchange_swap> swaps = exchange_into_h(t, want);
            for (const auto &h : want.holders)
                EXPECT_EQ(held(t, static_cast<int>(h[0]), h[1]), h[2]) << "column " << h[0] << " value " << h[1];
            ASSERT_EQ(swaps.size(), 2u);
            EXPECT_EQ(swaps[0].k, k);
            EXPECT_GT(swaps[1].k, 5) << "the balancing swap lies in a column without a count";
            expect_kept(before, t, swaps);
        }
}

TEST(Exchange, TouchesNoFrozenCellAndPairsNoRowsOfOtherMemberships)
{
    // With every cell of the rows H leaves out frozen there is nothing to
    // trade; with E split so that no row outside H shares a membership with
    // one in H, neither.
    for (int variant = 0; variant < 2; ++variant) {
        exchange_table t = make_table(0xE8C4A26Eull);
        if (variant == 0) {
            for (int d = 5; d <= kRows; d += 5) std::fill(t.frozen[d - 1].begin(), t.frozen[d - 1].end(), true);
        } else {
            t.rows['e'].clear();
            for (int d = 1; d <= kRows; ++d)
                if (d % 5 != 0) t.rows['e'].push_back(d);
        }
        const exchange_table before = t;
        const exchange_counts had = count_h(t);
        exchange_targets want;
        want.whole = had.whole + 2, want.one = had.one, want.two = had.two - 2;
        want.holders.push_back({1, kHi, held(t, 1, kHi) + 1});
        const std::vector<exchange_swap> swaps = exchange_into_h(t, want);
        EXPECT_TRUE(swaps.empty()) << "variant " << variant;
        EXPECT_EQ(t.d, before.d);
    }
}

}  // namespace
