// The generator's settle of the running sums of sample sets D and G, run on
// the committed tables towards sums a few units in the last place away: it
// reaches them exactly, and what it must keep stays as it is: the cells it
// may not move, the columns and the rows it is kept out of, the sums in
// thousandths of D, G and H, the values at a bound per column and per row,
// the value forms of D and of H, and no two samples come closer than the sets
// allow, in D by differing inputs and in H by normalised distance as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "../data/sample_sets.h"
#include "../tools/datagen/record.h"
#include "../tools/datagen/sets_d_to_h_facts.h"
#include "../tools/datagen/sets_d_to_h_search.h"

namespace {

using table = std::vector<std::array<long, 124>>;

constexpr int kD = 544;
const double kUnit = std::ldexp(1.0, -36);

table thousandths_of(const double *s, int ns)
{
    table m(static_cast<std::size_t>(ns));
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < 124; ++k) m[i][k] = std::lround(s[static_cast<std::size_t>(k) * ns + i] * 1000.0);
    return m;
}

std::vector<int> rows_of(const std::int16_t *rows, int n) { return std::vector<int>(rows, rows + n); }

double running_sum(const table &m, const std::vector<int> &order)
{
    double s = 0.0;
    for (int k = 0; k < 124; ++k)
        for (int d : order) s += static_cast<double>(m[d - 1][k]) / 1000.0;
    return s;
}

long total(const table &m, const std::vector<int> &order)
{
    long s = 0;
    for (int d : order)
        for (int k = 0; k < 124; ++k) s += m[d - 1][k];
    return s;
}

// Mean over the inputs of a difference over its input's span.
double normalised(const table &m, int i, int j)
{
    double s = 0;
    for (int k = 1; k <= 124; ++k)
        s += static_cast<double>(std::labs(m[i][k - 1] - m[j][k - 1])) /
             static_cast<double>(datagen::upper_thousandths(k) - datagen::lower_thousandths(k));
    return s / 124.0;
}

int form_of(long x) { return x % 1000 == 0 ? 0 : x % 100 == 0 ? 1 : x % 10 == 0 ? 2 : 3; }

int differing(const table &m, int i, int j)
{
    int n = 0;
    for (int k = 0; k < 124; ++k) n += m[i][k] != m[j][k];
    return n;
}

struct fixture {
    table d;
    std::map<char, std::vector<int>> rows;
    std::vector<int> all_d, g, h;
    fixture() : d(thousandths_of(krigeval::data::set_d, kD))
    {
        rows['e'] = rows_of(krigeval::data::set_e_rows, 411);
        rows['f'] = rows_of(krigeval::data::set_f_rows, 479);
        rows['g'] = g = rows_of(krigeval::data::set_g_rows, 445);
        rows['h'] = h = rows_of(krigeval::data::set_h_rows, 514);
        for (int i = 1; i <= kD; ++i) all_d.push_back(i);
    }
};

struct shift_case {
    const char *name;
    int units_d, units_g;  // target minus the committed running sum
    bool h_first;          // the samples of H that G leaves out move first
    long tries;
    int first_movable;     // inputs before this one stay (0-based)
};

const shift_case kShifts[] = {
    {"D up, G kept", 6, 0, false, 400000, 62},
    {"D down, G up", -5, 4, false, 400000, 62},
    {"D kept, G down", 0, -7, false, 400000, 62},
    {"D up, G down, H's own samples first", 6, -4, true, 400000, 93},
};

TEST(RunningSums, ReachesNearbyTargetsAndKeepsWhatItMust)
{
    const fixture fx;
    // Frozen: the fine samples, the gathered group and its neighbours.
    std::vector<std::array<bool, 124>> frozen(kD);
    for (auto &row : frozen) row.fill(false);
    for (int x : datagen::dh::fine_d) frozen[x - 1].fill(true);
    for (int x : datagen::dh::group40) frozen[x - 1].fill(true);
    for (int x : {411, 478, 453, 396}) frozen[x - 1].fill(true);
    // Samples H leaves out move first, then those G leaves out; those of
    // both stay, as the sums in thousandths are right.
    std::vector<bool> in_g(kD, false), in_h(kD, false);
    for (int x : fx.g) in_g[x - 1] = true;
    for (int x : fx.h) in_h[x - 1] = true;
    std::vector<int> tier(kD), tier_h_first(kD);
    for (int i = 0; i < kD; ++i) {
        tier[i] = !in_h[i] ? 0 : !in_g[i] ? 1 : 2;
        tier_h_first[i] = tier[i] == 2 ? 2 : 1 - tier[i];
    }

    const double run_d = running_sum(fx.d, fx.all_d), run_g = running_sum(fx.d, fx.g);
    for (const shift_case &c : kShifts) {
        SCOPED_TRACE(c.name);
        table m = fx.d;
        const double want_d = run_d + c.units_d * kUnit, want_g = run_g + c.units_g * kUnit;
        const std::vector<int> &tiers = c.h_first ? tier_h_first : tier;
        // Kept out of the first columns.
        std::vector<bool> movable(124, true);
        for (int k = 0; k < c.first_movable; ++k) movable[k] = false;
        const long left = datagen::dh::settle_running_sums(m, frozen, fx.rows, movable, tiers, {}, {}, {}, 0.0, want_d,
                                                           want_g, 0.1, 0x7E57ull, c.tries);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(running_sum(m, fx.all_d), want_d);
        EXPECT_EQ(running_sum(m, fx.g), want_g);

        EXPECT_EQ(total(m, fx.all_d), total(fx.d, fx.all_d));
        EXPECT_EQ(total(m, fx.g), total(fx.d, fx.g));
        EXPECT_EQ(total(m, fx.h), total(fx.d, fx.h));
        int moved = 0;
        long one_before = 0, one_after = 0;
        // H's values by decimal form (whole, one, two, three decimals):
        // the exchange into H leaves them at their stated counts before the
        // sums are settled, and no move may take them off again.
        std::array<long, 4> h_forms_before{}, h_forms_after{};
        for (int x : fx.h)
            for (int k = 0; k < 124; ++k) ++h_forms_before[form_of(fx.d[x - 1][k])], ++h_forms_after[form_of(m[x - 1][k])];
        EXPECT_EQ(h_forms_after, h_forms_before);
        for (int i = 0; i < kD; ++i)
            for (int k = 0; k < 124; ++k) {
                const long was = fx.d[i][k], is = m[i][k];
                one_before += was % 100 == 0, one_after += is % 100 == 0;
                if (was == is) continue;
                ++moved;
                EXPECT_TRUE(movable[k] && !frozen[i][k] && tiers[i] < 2) << "sample " << i + 1 << " input " << k + 1;
                const long lo = datagen::lower_thousandths(k + 1), hi = datagen::upper_thousandths(k + 1);
                EXPECT_TRUE(was > lo && was < hi && is > lo && is < hi && is % 50 == 0)
                    << "sample " << i + 1 << " input " << k + 1 << ": " << was << " to " << is;
            }
        EXPECT_GT(moved, 0);
        EXPECT_EQ(one_after, one_before);
        // No pair of samples comes within 21 differing inputs unless it was.
        for (int i = 0; i < kD; ++i)
            for (int j = i + 1; j < kD; ++j) {
                const int was = differing(fx.d, i, j), is = differing(m, i, j);
                if (is < was) EXPECT_GE(is, 21) << "samples " << i + 1 << " and " << j + 1;
            }
        // Within H, where a pair came nearer: a spread sample stays 0.26
        // and 109 inputs from every other sample, a clustered one 0.27 from
        // every spread one; a clustered sample with another within 0.22
        // keeps one.
        const std::set<int> fine = {4, 9, 11, 13, 17, 21, 27, 48, 204}, gathered = {2, 120, 281, 309};
        auto spread = [&](int p) { return p <= 312 && !fine.count(p) && !gathered.count(p); };
        auto clustered = [&](int p) { return gathered.count(p) || p > 312; };
        const int nh = static_cast<int>(fx.h.size());
        std::vector<bool> near_before(nh + 1, false), near_after(nh + 1, false);
        for (int p = 1; p <= nh; ++p)
            for (int q = p + 1; q <= nh; ++q) {
                const int i = fx.h[p - 1] - 1, j = fx.h[q - 1] - 1;
                const double was = normalised(fx.d, i, j), is = normalised(m, i, j);
                if (was < 0.22) near_before[p] = near_before[q] = true;
                if (is < 0.22) near_after[p] = near_after[q] = true;
                if (is >= was) continue;
                if (spread(p) || spread(q)) {
                    EXPECT_GE(is, 0.26) << "H samples " << p << " and " << q;
                    const int n_was = differing(fx.d, i, j), n_is = differing(m, i, j);
                    if (n_is < n_was) EXPECT_GE(n_is, 109) << "H samples " << p << " and " << q;
                }
                if ((spread(p) && clustered(q)) || (spread(q) && clustered(p)))
                    EXPECT_GE(is, 0.27) << "H samples " << p << " and " << q;
            }
        for (int p = 1; p <= nh; ++p)
            if (clustered(p) && near_before[p]) EXPECT_TRUE(near_after[p]) << "H sample " << p;
    }
}

}  // namespace
