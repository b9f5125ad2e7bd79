// The generator's search that brings the exact sum of a model's weights
// (the sum of the stored doubles, no rounding) to a stated total by whole
// moves of the last of their 15 digits: it meets totals that need moves
// whose effects cancel to the residual (every change a whole number of
// several units of 2^-64), and it moves no pinned weight, turns no sign,
// and leaves every weight at 15 significant digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/models_10_18_bits.h"

namespace {

using datagen::models_10_18::exact_sum_search;

// The exact sum of the weights, in units of 2^-64.
__float128 sum_in_units(const std::vector<double> &w)
{
    __float128 s = 0;
    for (double v : w) s += static_cast<__float128>(v);
    return s * static_cast<__float128>(18446744073709551616.0);
}

struct sum_case {
    const char *name;
    std::uint64_t seed;
    double lo, hi;  // magnitudes of the movable weights
    int units;      // the total: the weights' exact sum plus this many units of 2^-64
};

// Weights between 2^-11 and 2^-5 change by whole multiples of 2, 4, ...
// units of 2^-64: a residual of 2 units needs moves that cancel to it.
const sum_case kCases[] = {
    {"two units, fine weights", 11, 6e-4, 3e-3, 2},
    {"two units, coarser weights", 12, 1e-3, 2e-2, -2},
    {"six units", 13, 6e-4, 5e-3, 6},
    {"many units", 14, 6e-4, 5e-3, -4000},
};

TEST(ExactSum, MeetsTotalsThatNeedCancellingMoves)
{
    for (const sum_case &c : kCases) {
        SCOPED_TRACE(c.name);
        constexpr int n = 120;
        datagen::model_record md;
        md.model = 18, md.n_x = 1, md.n_s = n, md.nused = n;
        md.s.assign(n, 0.5);
        datagen::rng r(c.seed);
        std::vector<double> w(n);
        std::vector<char> pinned(n, 0);
        for (int i = 0; i < n; ++i) {
            const double mag = c.lo * std::pow(c.hi / c.lo, r.uniform());
            w[i] = datagen::round15((i % 2 ? -1 : 1) * mag);
        }
        // A few pinned weights; the last brings the sum near zero, as a
        // model's weights sum.
        for (int i : {0, 1, 7}) pinned[i] = 1;
        w[n - 1] = 0;
        double s = 0;
        for (double v : w) s += v;
        w[n - 1] = datagen::round15(-s);
        const std::vector<double> w0 = w;
        // The total as a double: the exact sum plus the units asked for.
        const __float128 want = sum_in_units(w0) + c.units;
        const double total = static_cast<double>(want / static_cast<__float128>(18446744073709551616.0));
        ASSERT_TRUE(static_cast<__float128>(total) * static_cast<__float128>(18446744073709551616.0) == want);

        std::vector<std::string> report;
        const bool exact = exact_sum_search(md, w, pinned, {}, {}, total, report);
        ASSERT_FALSE(report.empty());
        EXPECT_TRUE(exact) << report.back();
        EXPECT_EQ(sum_in_units(w), want) << report.back();
        for (int i = 0; i < n; ++i) {
            if (pinned[i]) EXPECT_EQ(w[i], w0[i]) << "pinned weight " << i;
            EXPECT_EQ(w[i] > 0, w0[i] > 0) << "weight " << i;
            EXPECT_EQ(w[i], datagen::round15(w[i])) << "weight " << i;
        }
    }
}

}  // namespace
