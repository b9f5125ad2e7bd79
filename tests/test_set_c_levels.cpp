// The lookups that keep set H's samples matching set C: which values at
// which of the problem's inputs no sample of C can hold (a design column of
// C lacks them), and which samples of H are held by C.  A slip between C's
// column numbers and the problem's input numbers would let the set build
// leave an unmatchable value in a sample of H, so the cases name both.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "../tools/datagen/set_c_tables.h"

namespace {

using namespace datagen::set_c_tables;

TEST(SetCLevels, ValuesLackedAtTheInputsOfCsDesignColumns)
{
    struct item {
        int input;
        long value;
        bool lacked;
    };
    // Input 4 is C's column 1, 5 column 2, 11 column 3, 41 column 16 and
    // 84 column 42; input 1 is none of C's design columns.
    const item cases[] = {
        {4, 2100, true},  {4, 2050, false}, {4, 2150, false}, {5, 1750, true},  {5, 2100, true},
        {5, 1800, false}, {41, 2100, true}, {41, 2050, false}, {84, 750, true}, {84, 700, false},
        {84, 800, false}, {1, 2100, false}, {1, 750, false},   {11, 2100, false}, {11, 2050, true},
    };
    for (const item &c : cases)
        EXPECT_EQ(c_lacks_value_at_input(c.input, c.value), c.lacked) << "input " << c.input << ", value " << c.value;
}

TEST(SetCLevels, EveryLackedLevelIsFoundAtItsInputAndNowhereElse)
{
    for (const missing_levels &ml : missing) {
        const int input = ssss2opt[ml.column - 1];
        EXPECT_EQ(design_column_of_input(input), ml.column);
        for (long y : ml.levels) {
            if (!y) continue;
            EXPECT_TRUE(c_lacks_value_at_input(input, y)) << "column " << ml.column << ", value " << y;
            // The same value at the inputs of the other design columns is
            // lacked only where their own column lacks it too.
            for (int col = 1; col <= n_design; ++col)
                if (col != ml.column) EXPECT_EQ(c_lacks_value_at_input(ssss2opt[col - 1], y), lacks_level(col, y));
        }
    }
    // Reference inputs and the inputs C does not hold lack nothing.
    for (int k = 1; k <= 124; ++k)
        if (std::find(ssss2opt, ssss2opt + n_design, k) == ssss2opt + n_design)
            for (long y = 700; y <= 2200; y += 50) EXPECT_FALSE(c_lacks_value_at_input(k, y)) << "input " << k;
}

TEST(SetCLevels, SamplesOfHHeldByC)
{
    const std::vector<int> held = h_samples_held_by_c();
    const std::set<int> s(held.begin(), held.end());
    EXPECT_EQ(s.size(), held.size());
    EXPECT_EQ(held.size(), 200u);
    for (int i : {2, 120, 281, 309, 313, 504, 514}) EXPECT_TRUE(s.count(i)) << i;
    for (int i : {1, 3, 308, 310, 311, 312, 324, 326, 336, 382, 445, 490, 515}) EXPECT_FALSE(s.count(i)) << i;
}

}  // namespace
