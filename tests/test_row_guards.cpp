// The faults that D's passes count in one column before and after a change:
// levels held too rarely by D's or H's spread samples (the fine samples,
// off the grid, not counted), and runs of consecutive rows holding every
// level once.  A pass that miscounted them would take trades that break
// the columns' stated counts, or refuse every trade.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "../tools/datagen/sets_d_to_h_row_guards.h"

namespace {

using datagen::dh::column_faults;
using datagen::dh::d_row;

// Input 1 spans 0.7 to 2.2: 31 levels.  Each row holds level (i / 2) mod 31,
// so that every level stands about ten times among rows 1 to 310 and among
// H's places, no 31 consecutive rows hold every level once (each value
// stands twice in a row), and H's mean position is near the middle.  H is
// rows 1 to 514 in D's order.
struct column_fixture {
    std::vector<d_row> m = std::vector<d_row>(544);
    std::vector<int> h_of = std::vector<int>(544, 0);
    column_fixture()
    {
        for (int i = 0; i < 544; ++i) {
            m[i].fill(1000);
            m[i][0] = 700 + 50 * ((i / 2) % 31);
        }
        for (int i = 0; i < 514; ++i) h_of[i] = i + 1;
    }
    // Level kept among rows 1 to 310 only by kept_rows; its other rows
    // there take a value off the grid, which no level count takes in.
    void keep_level_at(long level, const std::vector<int> &kept_rows)
    {
        for (int i = 0; i < 310; ++i)
            if (m[i][0] == level) m[i][0] = level + 1;
        for (int r : kept_rows) m[r - 1][0] = level;
    }
};

TEST(ColumnFaults, CountsOfLevelsAndRunsOfEveryLevel)
{
    ASSERT_EQ(column_faults(column_fixture().m, column_fixture().h_of, 0), 0);
    struct item {
        const char *what;
        void (*change)(column_fixture &);
        int faults;
    };
    const item cases[] = {
        {"a level held by two spread samples only",
         [](column_fixture &f) { f.keep_level_at(950, {100, 200}); }, 1},
        {"a level held by three spread samples",
         [](column_fixture &f) { f.keep_level_at(950, {100, 200, 300}); }, 0},
        // Fine samples 4, 9 and 11 hold the level too, but they do not count.
        {"a level held by two spread samples and three fine ones",
         [](column_fixture &f) { f.keep_level_at(950, {100, 200, 4, 9, 11}); }, 1},
        // Rows 401 to 431 hold the 31 levels once each; rows 400 and 432
        // hold a level of the run, so that only the one window counts.
        {"one run of every level once",
         [](column_fixture &f) {
             for (int l = 0; l < 31; ++l) f.m[400 + l][0] = 700 + 50 * l;
             f.m[399][0] = f.m[431][0] = 700 + 50 * 15;
         },
         1},
        {"one value off the grid in the run breaks it",
         [](column_fixture &f) {
             for (int l = 0; l < 31; ++l) f.m[400 + l][0] = 700 + 50 * l;
             f.m[399][0] = f.m[431][0] = 700 + 50 * 15;
             f.m[410][0] = 1201;
         },
         0},
    };
    for (const item &c : cases) {
        column_fixture f;
        c.change(f);
        EXPECT_EQ(column_faults(f.m, f.h_of, 0), c.faults) << c.what;
    }
}

TEST(ColumnFaults, DsAndHsCountsEachByTheirOwnRows)
{
    // Level 0.95 kept by rows 100, 200 and 300 only: enough for D.  H that
    // leaves out row 300 holds it at two of its places, too few.
    column_fixture f;
    f.keep_level_at(950, {100, 200, 300});
    ASSERT_EQ(column_faults(f.m, f.h_of, 0), 0);
    f.h_of[299] = 0;
    EXPECT_EQ(column_faults(f.m, f.h_of, 0), 1);
    // The other way: row 400 stands at H's place 300, so that H holds the
    // level three times while D's spread samples (rows 1 to 310) hold it
    // twice.
    column_fixture e;
    e.keep_level_at(950, {100, 200, 400});
    std::swap(e.h_of[299], e.h_of[399]);
    EXPECT_EQ(column_faults(e.m, e.h_of, 0), 1);
    // H's places 2, 120, 281 and 309 are clustered samples and do not count.
    column_fixture g;
    g.keep_level_at(950, {100, 200, 300});
    g.h_of[299] = 120;
    g.h_of[119] = 300;
    EXPECT_EQ(column_faults(g.m, g.h_of, 0), 1);
}

}  // namespace
