// The generator's parting of H's spread samples from its clustered ones, run
// on the committed tables after some spread samples have been brought near
// clustered ones by swaps of their own: it parts them again, and what it
// promises holds whatever it chose: every column of D, E, F, G and H (and of
// H's spread and clustered samples) keeps its values, no frozen cell and no
// value at a bound moves, every swap pairs samples of one membership and
// group, and no line of distance or of differing inputs that held is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "../data/sample_sets.h"
#include "../problem/objective_coefficients.h"
#include "../tools/datagen/record.h"
#include "../tools/datagen/sets_d_to_h_apart.h"

namespace {

using datagen::dh::apart_table;
using datagen::dh::count_apart;
using datagen::dh::count_everywhere;
using datagen::dh::part_spread_from_clustered;
using datagen::dh::reach_everywhere_count;

constexpr int kD = 544, kH = 514;
const std::set<int> kFine = {4, 9, 11, 13, 17, 21, 27, 48, 204}, kGathered = {2, 120, 281, 309};

bool spread(int p) { return p <= 312 && !kFine.count(p) && !kGathered.count(p); }
bool clustered(int p) { return kGathered.count(p) || p > 312; }

std::vector<int> rows_of(const std::int16_t *rows, int n) { return std::vector<int>(rows, rows + n); }

apart_table committed()
{
    apart_table t;
    t.d.assign(kD, std::vector<long>(124));
    for (int i = 0; i < kD; ++i)
        for (int k = 0; k < 124; ++k) t.d[i][k] = std::lround(krigeval::data::set_d[static_cast<std::size_t>(k) * kD + i] * 1000.0);
    t.h_rows = rows_of(krigeval::data::set_h_rows, kH);
    t.key.assign(kD, 0);
    for (int r : rows_of(krigeval::data::set_e_rows, 411)) t.key[r - 1] |= 1;
    for (int r : rows_of(krigeval::data::set_f_rows, 479)) t.key[r - 1] |= 2;
    for (int r : rows_of(krigeval::data::set_g_rows, 445)) t.key[r - 1] |= 4;
    t.frozen.assign(kD, std::vector<bool>(124, false));
    for (int r : {4, 9, 11, 13, 17, 21, 24, 37, 53, 207, 2, 6, 121, 218, 311, 329, 378, 396, 411, 453, 478, 497, 544})
        std::fill(t.frozen[r - 1].begin(), t.frozen[r - 1].end(), true);
    for (int p : {1, 142, 313, 424, 514}) std::fill(t.frozen[t.h_rows[p - 1] - 1].begin(), t.frozen[t.h_rows[p - 1] - 1].end(), true);
    // A few columns frozen in the open rows too, to see that they stay.
    for (int r = 0; r < kD; r += 7) t.frozen[r][2] = true;
    for (int k = 1; k <= 124; k += 3) t.columns.push_back(k);
    for (int k = 1; k <= 124; ++k) {
        t.lo.push_back(datagen::lower_thousandths(k)), t.hi.push_back(datagen::upper_thousandths(k));
        t.objective.push_back(krigeval::objective_coefficients[k - 1]);
    }
    return t;
}

double normalised(const apart_table &t, int p, int q)
{
    double s = 0;
    for (int k = 0; k < 124; ++k)
        s += static_cast<double>(std::labs(t.d[t.h_rows[p - 1] - 1][k] - t.d[t.h_rows[q - 1] - 1][k])) /
             static_cast<double>(t.hi[k] - t.lo[k]);
    return s / 124.0;
}
int differing(const apart_table &t, int p, int q)
{
    int n = 0;
    for (int k = 0; k < 124; ++k) n += t.d[t.h_rows[p - 1] - 1][k] != t.d[t.h_rows[q - 1] - 1][k];
    return n;
}

// Per column, the sorted values of the given D rows.
std::vector<std::vector<long>> columns_of(const apart_table &t, const std::vector<int> &rows)
{
    std::vector<std::vector<long>> c(124);
    for (int k = 0; k < 124; ++k) {
        for (int r : rows) c[k].push_back(t.d[r - 1][k]);
        std::sort(c[k].begin(), c[k].end());
    }
    return c;
}

// Brings spread sample p near clustered sample c: in every open column,
// p trades its value with another spread sample of its membership that
// holds c's value there.
void bring_near(apart_table &t, int p, int c)
{
    const int a = t.h_rows[p - 1] - 1;
    for (int k : t.columns) {
        const long want = t.d[t.h_rows[c - 1] - 1][k - 1];
        for (int q = 1; q <= 312; ++q) {
            const int b = t.h_rows[q - 1] - 1;
            if (q == p || !spread(q) || t.key[a] != t.key[b] || t.frozen[a][k - 1] || t.frozen[b][k - 1]) continue;
            const long x = t.d[a][k - 1], y = t.d[b][k - 1];
            if (y != want || x == t.lo[k - 1] || x == t.hi[k - 1] || y == t.lo[k - 1] || y == t.hi[k - 1]) continue;
            std::swap(t.d[a][k - 1], t.d[b][k - 1]);
            break;
        }
    }
}

// What every swap of the searches keeps, from the table before to the one
// after: rows of one membership and H group trade, in open columns only;
// every column keeps its values in D, in H and in each membership; frozen
// cells and values at a bound stay; no spread line of distance or of
// differing inputs that held is lost.
void expect_kept(const apart_table &before, const apart_table &t, const std::vector<datagen::dh::apart_swap> &swaps,
                 int spread_last)
{
    const int nd = static_cast<int>(t.d.size()), nh = static_cast<int>(t.h_rows.size()), nx = static_cast<int>(t.lo.size());
    auto is_spread = [&](int p) { return p <= spread_last && !kFine.count(p) && !kGathered.count(p); };
    std::map<int, int> pos;
    for (int p = 1; p <= nh; ++p) pos[t.h_rows[p - 1]] = p;
    for (const auto &s : swaps) {
        EXPECT_EQ(t.key[s.a - 1], t.key[s.b - 1]);
        EXPECT_EQ(pos.count(s.a), pos.count(s.b));
        if (pos.count(s.a)) EXPECT_EQ(is_spread(pos[s.a]), is_spread(pos[s.b]));
        EXPECT_NE(std::find(t.columns.begin(), t.columns.end(), s.k), t.columns.end());
    }
    auto sorted_columns = [&](const apart_table &x, const std::vector<int> &rows) {
        std::vector<std::vector<long>> c(nx);
        for (int k = 0; k < nx; ++k) {
            for (int r : rows) c[k].push_back(x.d[r - 1][k]);
            std::sort(c[k].begin(), c[k].end());
        }
        return c;
    };
    std::vector<std::vector<int>> groups(5);
    for (int r = 1; r <= nd; ++r) {
        groups[0].push_back(r);
        for (int bit = 0; bit < 3; ++bit)
            if (t.key[r - 1] >> bit & 1) groups[1 + bit].push_back(r);
    }
    groups[4] = t.h_rows;
    for (std::size_t g = 0; g < groups.size(); ++g)
        EXPECT_EQ(sorted_columns(t, groups[g]), sorted_columns(before, groups[g])) << "group " << g;
    for (int i = 0; i < nd; ++i)
        for (int k = 0; k < nx; ++k) {
            const long x = before.d[i][k], y = t.d[i][k];
            if (t.frozen[i][k]) EXPECT_EQ(x, y) << i << " " << k;
            if (x == t.lo[k] || x == t.hi[k] || y == t.lo[k] || y == t.hi[k]) EXPECT_EQ(x, y) << i << " " << k;
        }
    auto normalised = [&](const apart_table &x, int p, int q) {
        double s = 0;
        for (int k = 0; k < nx; ++k)
            s += static_cast<double>(std::labs(x.d[x.h_rows[p - 1] - 1][k] - x.d[x.h_rows[q - 1] - 1][k])) /
                 static_cast<double>(x.hi[k] - x.lo[k]);
        return s / nx;
    };
    auto differing = [&](const apart_table &x, int p, int q) {
        int n = 0;
        for (int k = 0; k < nx; ++k) n += x.d[x.h_rows[p - 1] - 1][k] != x.d[x.h_rows[q - 1] - 1][k];
        return n;
    };
    for (int p = 1; p <= nh; ++p)
        for (int q = p + 1; q <= nh; ++q)
            if (is_spread(p) || is_spread(q)) {
                const bool far_group = !is_spread(p) && !kFine.count(p) || !is_spread(q) && !kFine.count(q);
                const double line = far_group ? 0.27 : 0.26;
                if (normalised(before, p, q) >= line) EXPECT_GE(normalised(t, p, q), line) << p << " " << q;
                if (differing(before, p, q) >= 109) EXPECT_GE(differing(t, p, q), 109) << p << " " << q;
            }
}

// A table of 24 samples, all in H and of one membership, on the 0.05 steps
// of inputs 1.0 to 2.5: sample i holds in input k the level (a i + b) mod m
// for a modulus m of 17, 19, 23, 29 or 31, so two samples agree in input k
// exactly where m divides their distance in the order.  Input 1 is closed
// and carries the objective, which holds every row on its side of its bound.
apart_table small_table()
{
    constexpr int n = 24;
    const int moduli[5] = {17, 19, 23, 29, 31};
    apart_table t;
    t.d.assign(n, std::vector<long>(124));
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 124; ++k) {
            const int m = moduli[k % 5], a = 1 + (7 * k) % (m - 1);
            t.d[i][k] = 1000 + 50 * ((a * i + k) % m);
        }
    for (int i = 1; i <= n; ++i) t.h_rows.push_back(i);
    t.key.assign(n, 0);
    t.frozen.assign(n, std::vector<bool>(124, false));
    for (int i = 0; i < n; i += 5) t.frozen[i][7] = t.frozen[i][8] = true;
    for (int k = 2; k <= 124; ++k) t.columns.push_back(k);
    t.lo.assign(124, 1000), t.hi.assign(124, 2500);
    t.objective.assign(124, 0.0);
    t.objective[0] = 300.0;
    return t;
}

TEST(SpreadApart, PartsSpreadSamplesBroughtNearAndKeepsWhatItMust)
{
    apart_table t = committed();
    bring_near(t, 100, 400);
    bring_near(t, 250, 450);
    const apart_table before = t;
    const int lines_before = count_apart(before).total();
    ASSERT_GT(lines_before, 0);

    const auto swaps = part_spread_from_clustered(t, 300);
    EXPECT_FALSE(swaps.empty());
    EXPECT_LT(count_apart(t).total(), lines_before);

    // Every swap pairs two rows of one membership; H's samples among them
    // trade with samples of their own group only.
    std::map<int, int> pos;
    for (int p = 1; p <= kH; ++p) pos[t.h_rows[p - 1]] = p;
    for (const auto &s : swaps) {
        EXPECT_EQ(t.key[s.a - 1], t.key[s.b - 1]);
        const bool ha = pos.count(s.a), hb = pos.count(s.b);
        EXPECT_EQ(ha, hb);
        if (ha) EXPECT_EQ(spread(pos[s.a]), spread(pos[s.b]));
        if (ha && clustered(pos[s.a])) {
            auto span = [](int p) { return p <= 312 ? 0 : p <= 350 ? 1 : p <= 400 ? 2 : p <= 450 ? 3 : p <= 500 ? 4 : 5; };
            EXPECT_EQ(span(pos[s.a]), span(pos[s.b]));
        }
        EXPECT_NE(std::find(t.columns.begin(), t.columns.end(), s.k), t.columns.end());
    }

    // Columns keep their values in every set and group.
    std::vector<int> all(kD), h_spread, h_clustered;
    for (int i = 0; i < kD; ++i) all[i] = i + 1;
    for (int p = 1; p <= kH; ++p) {
        if (spread(p)) h_spread.push_back(t.h_rows[p - 1]);
        if (clustered(p)) h_clustered.push_back(t.h_rows[p - 1]);
    }
    std::map<int, std::vector<int>> groups = {{0, all}, {1, h_spread}, {2, h_clustered}, {3, t.h_rows}};
    for (int bit = 0; bit < 3; ++bit)
        for (int r = 1; r <= kD; ++r)
            if (t.key[r - 1] >> bit & 1) groups[4 + bit].push_back(r);
    for (const auto &[g, rows] : groups) EXPECT_EQ(columns_of(t, rows), columns_of(before, rows)) << "group " << g;

    // Frozen cells and values at a bound stay where they were.
    for (int i = 0; i < kD; ++i)
        for (int k = 0; k < 124; ++k) {
            const long x = before.d[i][k], y = t.d[i][k];
            if (t.frozen[i][k]) EXPECT_EQ(x, y);
            if (x == t.lo[k] || x == t.hi[k] || y == t.lo[k] || y == t.hi[k]) EXPECT_EQ(x, y);
        }

    // No line of H's groups that held is lost.
    for (int p = 1; p <= kH; ++p)
        for (int q = p + 1; q <= kH; ++q) {
            const double d0 = normalised(before, p, q), d1 = normalised(t, p, q);
            if (spread(p) || spread(q)) {
                const double line = clustered(p) || clustered(q) ? 0.27 : 0.26;
                if (d0 >= line) EXPECT_GE(d1, line) << p << " " << q;
                if (differing(before, p, q) >= 109) EXPECT_GE(differing(t, p, q), 109) << p << " " << q;
            }
        }
    for (int c = 1; c <= kH; ++c) {
        if (!clustered(c)) continue;
        double n0 = 1e9, n1 = 1e9;
        for (int q = 1; q <= kH; ++q)
            if (q != c) n0 = std::min(n0, normalised(before, c, q)), n1 = std::min(n1, normalised(t, c, q));
        if (n0 < 0.22) EXPECT_LT(n1, 0.22) << c;
    }
}

TEST(SpreadApart, CountsPairsDifferingEverywhereOnTheSmallTable)
{
    // Pairs 17, 19 and 23 apart in the order agree in some inputs: 7 + 5 + 1
    // of the 276 pairs.
    EXPECT_EQ(count_everywhere(small_table()), 276 - 13);
    apart_table t = small_table();
    t.d[3] = t.d[20];  // samples 4 and 21 alike, 4 with 21's agreements
    long n = 0;
    for (int p = 0; p < 24; ++p)
        for (int q = p + 1; q < 24; ++q) {
            bool apart = true;
            for (int k = 0; k < 124; ++k) apart = apart && t.d[p][k] != t.d[q][k];
            n += apart;
        }
    EXPECT_EQ(count_everywhere(t), n);
}

TEST(SpreadApart, BringsThePairsDifferingEverywhereToTheirCount)
{
    const long start = count_everywhere(small_table());
    // One step and several down from where the table starts, the same with
    // a guard that holds sample 1 as it is, and a target no swap can reach
    // with every column closed.
    const struct {
        long target;
        bool open, guarded;
    } cases[] = {{start - 1, true, false}, {start - 9, true, false}, {start - 9, true, true}, {start - 5, false, false}};
    for (const auto &c : cases) {
        apart_table t = small_table();
        if (!c.open) t.columns.clear();
        const std::vector<long> first = t.d[0];
        int asked = 0;
        if (c.guarded)
            t.keeps = [&](const std::vector<std::vector<long>> &d) {
                ++asked;
                return d[0] == first;
            };
        const apart_table before = t;
        const auto swaps = reach_everywhere_count(t, c.target, 200);
        if (c.open) {
            EXPECT_EQ(count_everywhere(t), c.target) << c.target;
            EXPECT_FALSE(swaps.empty());
        } else {
            EXPECT_TRUE(swaps.empty());
            EXPECT_EQ(t.d, before.d);
        }
        if (c.guarded) {
            EXPECT_EQ(t.d[0], first);
            EXPECT_GE(asked, static_cast<int>(swaps.size()));
        }
        expect_kept(before, t, swaps, 312);
    }
}

TEST(SpreadApart, BringsThePairsOfTheCommittedTablesToACountAndKeepsTheGroups)
{
    apart_table t = committed();
    const apart_table before = t;
    const long target = count_everywhere(t) - 25;
    const int lines_before = count_apart(t).total();
    const auto swaps = reach_everywhere_count(t, target, 200);
    EXPECT_EQ(count_everywhere(t), target);
    EXPECT_LE(count_apart(t).total(), lines_before);
    expect_kept(before, t, swaps, 312);
}

}  // namespace
