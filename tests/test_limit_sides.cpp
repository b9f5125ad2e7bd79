// Sides of a limit for values held in counts above and below it: samples
// tied to each other take one side, the count above is kept, and with no
// ties the sides are the plain rank of the values; boxes pushed past their
// own edges let a value pulled away from its side reach it.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../tools/datagen/limit_sides.h"
#include "../tools/datagen/models_23_38_ranged.h"

namespace {

using datagen::push_box;
using datagen::sides_by_rank;

struct sides_case {
    const char *name;
    std::vector<double> value;
    std::vector<char> given, above;  // above: the given samples' sides
    std::vector<std::pair<int, int>> ties;
    int want_above;
    std::vector<char> want;
};

TEST(LimitSides, TiedSamplesShareASideAndTheCountHolds)
{
    const std::vector<sides_case> cases = {
        // No ties: the greatest values above.
        {"plain rank", {5, 9, 1, 7, 3}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {}, 2, {0, 1, 0, 1, 0}},
        // Given samples count towards the count and keep their sides, even
        // against the rank.
        {"given sides kept", {5, 9, 1, 7, 3}, {0, 1, 1, 0, 0}, {0, 0, 1, 0, 0}, {}, 2, {0, 0, 1, 1, 0}},
        // The plain rank would split 7 (above) and 5 (below); tied, they go
        // by their mean 6, below 6.5, and the next value takes the place.
        {"tied pair on the edge", {6.5, 9, 5, 7, 3}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {{2, 3}}, 2, {1, 1, 0, 0, 0}},
        // Mean above the next value: both go above, which takes one more
        // than the next sample's place.
        {"tied pair both above", {6, 9, 5.8, 7, 3}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {{2, 3}}, 3, {0, 1, 1, 1, 0}},
        // Tied to a given sample below: the free one follows it, though its
        // value ranks it above, and the count is made up by the next one.
        {"tied to a given sample", {5, 9, 1, 7, 3}, {0, 0, 1, 0, 0}, {0, 0, 0, 0, 0}, {{2, 3}}, 2, {1, 1, 0, 0, 0}},
        // A chain of ties is one group: 1-2 and 2-3 tie all three.
        {"chain of ties", {8, 9, 2, 7.5, 6}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {{1, 2}, {2, 3}}, 2, {1, 0, 0, 0, 1}},
        // A group that would pass the count stays below; the singles after
        // it fill the count.
        {"group too large", {4, 9, 8.5, 1, 3}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {{1, 2}}, 1, {1, 0, 0, 0, 0}},
        // Given samples of a group disagree: the free ones go by rank.
        {"given sides disagree", {5, 9, 1, 7, 3}, {1, 0, 1, 0, 0}, {1, 0, 0, 0, 0}, {{0, 2}, {2, 3}}, 2, {1, 1, 0, 0, 0}},
    };
    for (const sides_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> above = c.above;
        const int count = sides_by_rank(c.value, c.given, above, c.ties, c.want_above);
        EXPECT_EQ(above, c.want);
        int up = 0;
        for (char a : above) up += a != 0;
        EXPECT_EQ(count, up);
        EXPECT_EQ(count, c.want_above);
        for (auto [a, b] : c.ties)
            if (!c.given[a] && !c.given[b]) EXPECT_EQ(above[a], above[b]) << a << "-" << b;
    }
}

TEST(LimitSides, BoxesMoveByTheShortfallWithinOrPastTheirEdges)
{
    struct box_case {
        const char *name;
        bool past_edges;
        double lo, hi, over, want_lo, want_hi;
    } cases[] = {
        // Room inside the box: both ways move the edge by the shortfall and
        // the margin.
        {"below, room inside", false, 0.0, 10.0, -2.0, 2.5, 10.0},
        {"below, room inside, pushed", true, 0.0, 10.0, -2.0, 2.5, 10.0},
        {"above, room inside", false, 0.0, 10.0, 3.0, 0.0, 6.5},
        {"above, room inside, pushed", true, 0.0, 10.0, 3.0, 0.0, 6.5},
        // No room: held, the edge stops the margin short of the other one
        // or at the middle of the bounds (0.2), whichever is further;
        // pushed, the box goes on.
        {"below, no room", false, 0.0, 1.0, -2.0, 0.5, 1.0},
        {"below, no room, pushed", true, 0.0, 1.0, -2.0, 2.5, 2.5},
        {"above, no room", false, 0.0, 1.0, 2.0, 0.0, 0.2},
        {"above, no room, pushed", true, 0.0, 1.0, 2.0, -1.5, -1.5},
        {"below, stops at the middle", false, 0.0, 0.6, -2.0, 0.2, 0.6},
        // Within its bound: the box stays.
        {"within its bound", false, 0.0, 1.0, 0.0, 0.0, 1.0},
        {"within its bound, pushed", true, 0.0, 1.0, 0.0, 0.0, 1.0},
    };
    for (const box_case &c : cases) {
        SCOPED_TRACE(c.name);
        double lo = c.lo, hi = c.hi;
        push_box(lo, hi, c.over, 0.5, 0.2, c.past_edges);
        EXPECT_DOUBLE_EQ(lo, c.want_lo);
        EXPECT_DOUBLE_EQ(hi, c.want_hi);
    }
}

// The weight's band holds a value below its bound (the value is its
// weight times 1, the band below 0.5, the bound 1.0 with the box 1.1 to
// 1.5 above it): the projections settle half way between band and box.
// The box moved round after round, but held within its own edges, leaves
// the compromise short of the bound; pushed past them it comes inside.
TEST(LimitSides, PushedBoxesBringAPulledValueInside)
{
    datagen::h_models::ranged_problem p;
    p.R = Eigen::MatrixXd::Identity(1, 1);
    p.rows.resize(0, 1);
    p.row_want.resize(0);
    const double bound = 1.0, upper = 1.9;
    p.ulo = {1.1};
    p.uhi = {1.5};
    p.wlo = {0.0};
    p.whi = {0.5};
    p.start = {0.0};
    p.rounds = 2000;
    p.weight_scale = 1.0;
    p.output_scale = 1.0;
    auto run = [&](bool past_edges) {
        datagen::h_models::ranged_problem q = p;
        double last = 0;
        for (int round = 0; round < 40; ++round) {
            std::vector<std::string> quiet;
            const std::vector<double> w = datagen::h_models::ranged_shape(q, quiet);
            last = q.R(0, 0) * w[0];
            if (last >= bound) break;
            push_box(q.ulo[0], q.uhi[0], last - bound, 0.05, 0.5 * (bound + upper), past_edges);
            q.start = w;
        }
        return last;
    };
    EXPECT_LT(run(false), bound);
    const double pushed = run(true);
    EXPECT_GE(pushed, bound);
    EXPECT_LT(pushed, upper);
}

}  // namespace
