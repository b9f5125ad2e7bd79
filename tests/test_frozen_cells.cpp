// The cells of D that the passes after D's build leave as they are.  The
// passes differ only in how they keep the 40 samples that share one
// setting: whole, or at the 65 inputs of that setting alone.  A mix-up
// would freeze C's design inputs of those rows for a pass that must trade
// there, or leave their shared setting open to a pass that must not touch
// it; a fact of a set made of D's samples marked at its own place instead
// of its row of D would freeze the wrong cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "../tools/datagen/sets_d_to_h_frozen.h"

namespace {

using namespace datagen;
using table = std::vector<std::array<bool, 124>>;

fact fact_of(const char *key, std::vector<std::string> values) { return fact{key, std::move(values)}; }

// D states row 5 and the element (6, 3); E, made of D's rows 100, 200 and
// 300, states its row 3 and its element (2, 7); the other sets state none.
context small_context()
{
    context c;
    for (char l : {'d', 'e', 'f', 'g', 'h'}) c.set_facts[l] = fact_file{};
    c.set_facts['d'].facts = {fact_of("row", {"5"}), fact_of("elem", {"6", "3"})};
    c.set_facts['e'].facts = {fact_of("row", {"3"}), fact_of("elem", {"2", "7"})};
    return c;
}

std::map<char, std::vector<int>> small_rows() { return {{'e', {100, 200, 300}}, {'f', {}}, {'g', {}}, {'h', {}}}; }

table frozen_by(dh::group40_kept kept)
{
    table t(544);
    for (auto &r : t) r.fill(false);
    dh::freeze_named_cells(small_context(), small_rows(), t, kept);
    return t;
}

bool in(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(FrozenCells, GroupOf40KeptWholeOrAtItsSharedSetting)
{
    const table whole = frozen_by(dh::group40_kept::whole_rows), shared = frozen_by(dh::group40_kept::shared_inputs);
    EXPECT_EQ(frozen_by(dh::group40_kept::whole_rows), whole) << "the default differs from whole rows";
    for (int r : dh::group40) {
        // Row 544 is named on its own and kept whole either way.
        if (r == 544) continue;
        for (int k = 1; k <= 124; ++k) {
            EXPECT_TRUE(whole[r - 1][k - 1]) << "row " << r << " input " << k;
            EXPECT_EQ(shared[r - 1][k - 1], in(dh::shared65, k)) << "row " << r << " input " << k;
        }
    }
    // Every row outside the group is marked alike by both.
    for (int r = 1; r <= 544; ++r)
        if (!in(dh::group40, r)) {
            EXPECT_EQ(whole[r - 1], shared[r - 1]) << "row " << r;
        }
}

TEST(FrozenCells, StatedCellsAtTheirRowsOfD)
{
    const table t = frozen_by(dh::group40_kept::shared_inputs);
    auto whole_row = [&](int r) { return std::all_of(t[r - 1].begin(), t[r - 1].end(), [](bool b) { return b; }); };
    auto marked = [&](int r) { return static_cast<int>(std::count(t[r - 1].begin(), t[r - 1].end(), true)); };
    struct item {
        const char *what;
        int row;
        bool whole;
        int only_input;  // the one input marked where the row is not whole
    };
    const item cases[] = {
        {"D's stated row", 5, true, 0},
        {"D's stated element", 6, false, 3},
        {"E's stated row 3 is D's row 300", 300, true, 0},
        {"E's stated element of its sample 2 is in D's row 200", 200, false, 7},
        {"E's place 3 is no row of D's facts", 3, false, 0},
        {"a fine sample", dh::fine_d.front(), true, 0},
        {"a row named for the closest pair", 478, true, 0},
    };
    for (const item &c : cases) {
        EXPECT_EQ(whole_row(c.row), c.whole) << c.what;
        if (!c.whole) {
            EXPECT_EQ(marked(c.row), c.only_input ? 1 : 0) << c.what;
            if (c.only_input) {
                EXPECT_TRUE(t[c.row - 1][c.only_input - 1]) << c.what;
            }
        }
    }
    // The other samples of the 49 keep their 21 shared inputs and no more.
    for (int r : {325, 334, 352})
        for (int k = 1; k <= 124; ++k) EXPECT_EQ(t[r - 1][k - 1], in(dh::shared21, k)) << "row " << r << " input " << k;
}

TEST(FrozenCells, RowsNamedForCountsWholeThroughH)
{
    std::vector<int> h_rows(514);
    for (int i = 0; i < 514; ++i) h_rows[i] = 544 - i;  // H's sample i is D's row 545 - i
    table t(544);
    for (auto &r : t) r.fill(false);
    dh::freeze_rows_named_for_counts(h_rows, t);
    auto whole_row = [&](int r) { return std::all_of(t[r - 1].begin(), t[r - 1].end(), [](bool b) { return b; }); };
    EXPECT_TRUE(whole_row(218)) << "a D row named for its counts";
    EXPECT_TRUE(whole_row(545 - 204)) << "H's sample 204, at its row of D";
    EXPECT_FALSE(whole_row(204)) << "H's sample 204 marked at its place in H";
}

}  // namespace
