// Which end of model 22's last-digit walks is kept: the sums and windows
// first, then every value at a sample to the bit, then the nearer end.
#include <gtest/gtest.h>

#include <vector>

#include "../tools/datagen/models_19_22_walk_end.h"

namespace {

using datagen::m22::better_end;
using datagen::m22::walk_end;

TEST(WalkEnd, SumsThenSamplesThenDistance)
{
    struct row {
        walk_end a, b;
        bool a_better;
        const char *why;
    };
    const std::vector<row> rows = {
        {{false, 0, 5}, {false, 0, 9}, true, "nearer, both with the samples in"},
        {{false, 0, 9}, {false, 0, 5}, false, "further, both with the samples in"},
        {{false, 0, 9}, {false, 1, 2}, true, "every sample in beats a nearer end with one off"},
        {{false, 2, 3}, {false, 1, 9}, true, "with samples off on both, the nearer end"},
        {{false, 1, 2e8}, {true, 0, 3}, true, "an end whose sums hold beats one that meets the samples without them"},
        {{true, 0, 3}, {true, 4, 1}, true, "both with sums off: the samples still first"},
        {{false, 0, 5}, {false, 0, 5}, false, "a tie keeps the earlier end"},
    };
    for (const row &r : rows) EXPECT_EQ(better_end(r.a, r.b), r.a_better) << r.why;
}

}  // namespace
