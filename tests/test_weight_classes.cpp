// How far a set of weights is from filling stated magnitude classes: the
// measure that decides whether a grid fit of the weights is taken again.
// A magnitude at a class edge belongs to the class above it (as the facts
// count them), the sign does not matter, and a weight that leaves its
// class counts twice (missing from one class, extra in another).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../tools/datagen/models_19_22_weights.h"

namespace {

using datagen::class_miscount;

// Classes below 0.01, 0.01 up to 0.1, 0.1 up to 1 and from 1 up, holding
// one, two, two and one weight.
const std::vector<std::pair<double, int>> kClasses = {{0.01, 1}, {0.1, 2}, {1, 2}, {1e300, 1}};

struct classes_case {
    const char *name;
    std::vector<double> w;
    int off;
};

const classes_case kCases[] = {
    {"every class filled, signs mixed", {0.005, -0.02, 0.09, -0.5, 0.7, -3.0}, 0},
    {"magnitudes at the edges go to the class above", {0.009999, -0.01, 0.0999, 0.1, -0.999, 1.0}, 0},
    {"a weight just at an edge leaves its class", {0.005, -0.02, 0.1, -0.5, 0.7, -3.0}, 2},
    {"the top weight fallen to the lowest class", {0.005, -0.02, 0.09, -0.5, 0.7, -0.009}, 2},
    {"negative weights measured by magnitude", {-0.005, -0.02, -0.09, -0.5, -0.7, -30.0}, 0},
    {"one weight too many in the top class", {0.005, -0.02, 0.09, -0.5, 1.7, -3.0}, 2},
};

TEST(WeightClasses, CountsEveryWeightOutsideItsClass)
{
    for (const classes_case &c : kCases) EXPECT_EQ(class_miscount(kClasses, c.w), c.off) << c.name;
}

}  // namespace
