// The generator's search for latent values to the bit by whole moves of
// the last digits of free weights.  A value whose running sum passes
// through a coarser binade before the terms of the finest free weights
// (every change of those then a whole number of the coarser units, two
// of the value's own) can stay an odd number of units off whatever those
// weights do: a move of a coarser free weight after that point turns the
// parity, and the finer ones then bring the value onto its target.
//
// Fixture: one input, the trend 2.6; twenty free weights of 0.1 to 0.5
// at samples of correlation 0.85 with the target's input (a last unit
// moves the value by 1.9 units), then, at the target's input itself (each
// term the weight), the pinned weights +2 (the running sum into [4, 8))
// and -2 (back into [2, 4), an even number of units), then one free
// weight of 0.3, whose last unit moves the value by 2.25 units.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/lattice_fit.h"
#include "../tools/datagen/models_10_18_bits.h"

namespace {

using datagen::models_10_18::bit_search;
using datagen::models_10_18::bit_target;
using datagen::models_10_18::ulp_at;

// The latent value as the library sums it.
double latent(const datagen::model_record &md, const std::vector<double> &w)
{
    const double x = 0.5;
    double y = md.beta[0];
    for (int i = 0; i < md.n_s; ++i) {
        double term = datagen::lattice::correlation(md, &x, &md.s[i]) * w[i];
        y = term + y;
    }
    return y;
}

TEST(BitSearch, MeetsAValueWhoseParityAPassThroughACoarserBinadeFixes)
{
    for (int odd : {1, -1, 3, -3}) {
        SCOPED_TRACE("target " + std::to_string(odd) + " units away");
        constexpr int n = 23;
        datagen::model_record md;
        md.model = 18, md.n_x = 1, md.n_s = n, md.nused = n, md.p = 1.9;
        md.s.assign(n, 0.5);
        for (int i = 0; i < 20; ++i) md.s[i] = 0.88;
        md.theta = {1.0};
        md.beta = {2.6, 0.0};
        datagen::rng r(static_cast<std::uint64_t>(40 + odd));
        std::vector<double> w(n);
        std::vector<char> pinned(n, 0);
        for (int i = 0; i < 20; ++i) w[i] = datagen::round15((i % 2 ? -1 : 1) * (0.1 + 0.4 * r.uniform()));
        w[20] = 2.0, w[21] = -2.0, w[22] = 0.3;
        pinned[20] = pinned[21] = 1;
        const std::vector<double> w0 = w;
        const double y0 = latent(md, w);
        double yj = y0;
        for (int u = 0; u < std::abs(odd); ++u) yj = odd > 0 ? std::nextafter(yj, 10.0) : std::nextafter(yj, 0.0);
        const std::vector<bit_target> ts = {{{0.5}, yj, "the input"}};
        std::vector<std::string> report;
        const int met = bit_search(md, w, pinned, ts, {}, r, report);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(met, 1) << report.back();
        EXPECT_EQ(latent(md, w), yj) << "off by " << (latent(md, w) - yj) / ulp_at(yj) << " units; " << report.back();
        for (int i = 0; i < n; ++i) {
            if (pinned[i]) EXPECT_EQ(w[i], w0[i]) << "pinned weight " << i;
            EXPECT_EQ(w[i] > 0, w0[i] > 0) << "weight " << i;
            EXPECT_EQ(w[i], datagen::round15(w[i])) << "weight " << i;
        }
    }
}

}  // namespace
