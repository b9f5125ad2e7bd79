// The generator's settle of the running sums of sample sets D and G, run on
// the committed tables towards sums a few units in the last place away: it
// reaches them exactly, and what it must keep stays as it is: the cells it
// may not move, the columns and the rows it is kept out of, the sums in
// thousandths of D, G and H, the values at a bound per column and per row,
// the value forms, and no two samples come closer than the sets allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <map>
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
};

const shift_case kShifts[] = {
    {"D up, G kept", 6, 0},
    {"D down, G up", -5, 4},
    {"D kept, G down", 0, -7},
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
    // Kept out of the first 62 columns.
    std::vector<bool> movable(124, true);
    for (int k = 0; k < 62; ++k) movable[k] = false;
    // Samples H leaves out move first, then those G leaves out; those of
    // both stay, as the sums in thousandths are right.
    std::vector<bool> in_g(kD, false), in_h(kD, false);
    for (int x : fx.g) in_g[x - 1] = true;
    for (int x : fx.h) in_h[x - 1] = true;
    std::vector<int> tier(kD);
    for (int i = 0; i < kD; ++i) tier[i] = !in_h[i] ? 0 : !in_g[i] ? 1 : 2;

    const double run_d = running_sum(fx.d, fx.all_d), run_g = running_sum(fx.d, fx.g);
    for (const shift_case &c : kShifts) {
        SCOPED_TRACE(c.name);
        table m = fx.d;
        const double want_d = run_d + c.units_d * kUnit, want_g = run_g + c.units_g * kUnit;
        const long left = datagen::dh::settle_running_sums(m, frozen, fx.rows, movable, tier, {}, {}, {}, 0.0, want_d,
                                                           want_g, 0.1, 0x7E57ull, 400000);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(running_sum(m, fx.all_d), want_d);
        EXPECT_EQ(running_sum(m, fx.g), want_g);

        EXPECT_EQ(total(m, fx.all_d), total(fx.d, fx.all_d));
        EXPECT_EQ(total(m, fx.g), total(fx.d, fx.g));
        EXPECT_EQ(total(m, fx.h), total(fx.d, fx.h));
        int moved = 0;
        long one_before = 0, one_after = 0;
        for (int i = 0; i < kD; ++i)
            for (int k = 0; k < 124; ++k) {
                const long was = fx.d[i][k], is = m[i][k];
                one_before += was % 100 == 0, one_after += is % 100 == 0;
                if (was == is) continue;
                ++moved;
                EXPECT_TRUE(movable[k] && !frozen[i][k] && tier[i] < 2) << "sample " << i + 1 << " input " << k + 1;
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
    }
}

}  // namespace
