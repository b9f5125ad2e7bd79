// The generator's trade of one value into the tail rows of a table, on a
// small synthetic table: the trade it makes keeps every column's values as
// a multiset, touches no frozen cell and no row the guard turns down, lets
// the outputs come out, and no smaller trade would have; a table that
// already reaches or that no trade mends is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>
#include <vector>

#include "../tools/datagen/sets_d_to_h_tail.h"

namespace {

using datagen::dh::swap_into_tail;
using datagen::dh::tail_problem;
using datagen::dh::tail_result;
using datagen::dh::tail_swap;
using table = std::vector<std::vector<long>>;

constexpr int kRows = 30, kCols = 6;
const std::vector<int> kTail = {26, 27, 28, 29};
const std::vector<int> kColumns = {1, 2, 4};
constexpr int kRefused = 21;  // the guard turns down every trade with this row

// Values on the 0.05 grid of [0.7, 2.2] in thousandths, from a fixed
// linear congruential sequence.
table make_table()
{
    table d(kRows, std::vector<long>(kCols));
    unsigned long long s = 0x5EED5EEDull;
    for (auto &row : d)
        for (long &x : row) {
            s = s * 6364136223846793005ull + 1442695040888963407ull;
            x = 700 + 50L * static_cast<long>((s >> 33) % 31);
        }
    return d;
}

// What the outputs depend on: the tail rows' values only, here through a
// weighted sum that must fall in one residue class.
long tail_key(const table &d)
{
    long t = 0;
    for (std::size_t q = 0; q < kTail.size(); ++q)
        for (int k = 0; k < kCols; ++k) t += static_cast<long>(q + 1) * (k + 2) * d[kTail[q]][k] / 50;
    return t;
}

tail_problem make_problem(long residue)
{
    tail_problem p;
    p.d = make_table();
    p.tail = kTail;
    for (int r = 18; r < kRows; ++r) p.group.push_back(r);
    p.columns = kColumns;
    p.frozen.assign(kRows, std::vector<bool>(kCols, false));
    p.frozen[29][2] = p.frozen[24][1] = true;
    p.keeps = [](const table &, const tail_swap &s) { return s.b != kRefused && s.a != kRefused; };
    p.reaches = [residue](const table &d) { return ((tail_key(d) % 11) + 11) % 11 == residue; };
    return p;
}

// Every trade the pass may make, once each: (difference, tail row, partner, column).
std::vector<std::tuple<long, int, int, int>> admissible(const tail_problem &p, const table &d)
{
    std::vector<std::tuple<long, int, int, int>> out;
    std::set<std::tuple<int, int, int>> seen;
    for (int a : p.tail)
        for (int b : p.group)
            for (int k : p.columns) {
                if (a == b || d[a][k] == d[b][k] || p.frozen[a][k] || p.frozen[b][k]) continue;
                if (a == kRefused || b == kRefused) continue;
                if (!p.tail_side_only.empty() && p.tail_side_only[b]) continue;
                if (!seen.insert({std::min(a, b), std::max(a, b), k}).second) continue;
                out.push_back({std::labs(d[a][k] - d[b][k]), a, b, k});
            }
    return out;
}

std::multiset<long> column(const table &d, int k)
{
    std::multiset<long> c;
    for (const auto &row : d) c.insert(row[k]);
    return c;
}

// The result is the trade of the smallest difference that reaches: exactly
// two cells of the given table traded within one open, unfrozen column, a
// tail row and a partner of the group the guard lets through, every column
// kept as a multiset, and no admissible trade of a smaller difference that
// reaches.
void expect_smallest_reaching_trade(const tail_problem &p, const table &given, const tail_result &res)
{
    ASSERT_TRUE(res.reached);
    ASSERT_TRUE(res.swapped);
    EXPECT_GE(res.tried, 1);
    const auto [a, b, k] = res.swap;
    EXPECT_NE(std::find(kTail.begin(), kTail.end(), a), kTail.end());
    EXPECT_GE(b, 18);
    EXPECT_NE(b, kRefused);
    EXPECT_FALSE(p.frozen[a][k] || p.frozen[b][k]);
    EXPECT_NE(std::find(kColumns.begin(), kColumns.end(), k), kColumns.end());
    int changed = 0;
    for (int i = 0; i < kRows; ++i)
        for (int q = 0; q < kCols; ++q) changed += p.d[i][q] != given[i][q];
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(p.d[a][k], given[b][k]);
    EXPECT_EQ(p.d[b][k], given[a][k]);
    for (int q = 0; q < kCols; ++q) EXPECT_EQ(column(p.d, q), column(given, q)) << "column " << q;
    EXPECT_TRUE(p.reaches(p.d));
    const long diff = std::labs(given[a][k] - given[b][k]);
    for (auto [dd, ta, tb, tk] : admissible(p, given)) {
        if (dd >= diff) continue;
        table t = given;
        std::swap(t[ta][tk], t[tb][tk]);
        EXPECT_FALSE(p.reaches(t)) << "rows " << ta << " and " << tb << ", column " << tk;
    }
}

TEST(TailSwap, MakesTheSmallestTradeThatReachesAndKeepsEveryColumn)
{
    const table given = make_table();
    const long start = ((tail_key(given) % 11) + 11) % 11;
    // Every residue but the table's own needs a trade.
    for (long residue = 0; residue < 11; ++residue) {
        if (residue == start) continue;
        SCOPED_TRACE(residue);
        tail_problem p = make_problem(residue);
        const tail_result res = swap_into_tail(p);
        expect_smallest_reaching_trade(p, given, res);
    }
}

// Rows marked to trade only as the tail row are never the partner: with the
// first hit's partner marked, and then the next one's too, the search goes
// on to the next trade that reaches; with every tail row marked, the tail
// rows still trade, each with a partner outside the tail.
TEST(TailSwap, PassesOverPartnersThatMayOnlyTradeAsTheTailRow)
{
    const table given = make_table();
    const long start = ((tail_key(given) % 11) + 11) % 11;
    int went_on = 0;
    for (long residue = 0; residue < 11; ++residue) {
        if (residue == start) continue;
        SCOPED_TRACE(residue);
        std::vector<bool> marked(kRows, false);
        long last_diff = 0;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            tail_problem p = make_problem(residue);
            p.tail_side_only = marked;
            const tail_result res = swap_into_tail(p);
            if (!res.reached) {
                EXPECT_EQ(p.d, given);
                break;
            }
            expect_smallest_reaching_trade(p, given, res);
            EXPECT_FALSE(marked[res.swap.b]);
            const long diff = std::labs(given[res.swap.a][res.swap.k] - given[res.swap.b][res.swap.k]);
            EXPECT_GE(diff, last_diff);
            last_diff = diff;
            went_on += round > 0;
            marked[res.swap.b] = true;
        }
        tail_problem p = make_problem(residue);
        p.tail_side_only.assign(kRows, false);
        for (int r : kTail) p.tail_side_only[r] = true;
        const tail_result res = swap_into_tail(p);
        if (res.reached) {
            expect_smallest_reaching_trade(p, given, res);
            EXPECT_EQ(std::find(kTail.begin(), kTail.end(), res.swap.b), kTail.end());
        }
    }
    EXPECT_GT(went_on, 0);
}

TEST(TailSwap, GuardSeesTheTradeInPlace)
{
    tail_problem p = make_problem(-1);  // never reaches
    const table given = p.d;
    int calls = 0;
    p.keeps = [&](const table &d, const tail_swap &s) {
        ++calls;
        EXPECT_EQ(d[s.a][s.k], given[s.b][s.k]);
        EXPECT_EQ(d[s.b][s.k], given[s.a][s.k]);
        return true;
    };
    swap_into_tail(p);
    EXPECT_GT(calls, 0);
}

TEST(TailSwap, LeavesTheTableWhenItReachesOrNoTradeDoes)
{
    struct scenario {
        const char *what;
        bool reaches_already;
        long tries;
        bool reached;
        long tried;  // -1: every admissible trade
    };
    const scenario cases[] = {
        {"reaches as it is", true, 100000, true, 0},
        {"no trade reaches", false, 100000, false, -1},
        {"stops at the bound on tries", false, 3, false, 3},
    };
    for (const scenario &sc : cases) {
        SCOPED_TRACE(sc.what);
        tail_problem p = make_problem(-1);
        const table given = p.d;
        if (sc.reaches_already) p.reaches = [](const table &) { return true; };
        p.tries = sc.tries;
        int guarded = 0;
        auto keeps = p.keeps;
        p.keeps = [&](const table &d, const tail_swap &s) {
            ++guarded;
            return keeps(d, s);
        };
        const tail_result res = swap_into_tail(p);
        EXPECT_EQ(res.reached, sc.reached);
        EXPECT_FALSE(res.swapped);
        EXPECT_EQ(p.d, given);
        const long all = static_cast<long>(admissible(p, given).size());
        EXPECT_EQ(res.tried, sc.tried < 0 ? all : sc.tried);
        if (sc.reaches_already) EXPECT_EQ(guarded, 0);
    }
}

}  // namespace
