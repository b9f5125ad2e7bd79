// The generator's last-digit table search on small synthetic models: from
// weights moved by some units of their 15th digit away from weights that
// meet every condition, it brings every stated value back to the bit and
// the exact sum of the weights to its value, by whole units of the last
// digits of the adjustable weights only, with the weights distinct and no
// window farther out; and it leaves weights that already meet everything
// as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/models_39_55_m3947.h"

namespace {

using datagen::bit_problem;
using datagen::bit_sums;

constexpr int kSamples = 90;
constexpr int kOutputs = 5;

struct setup {
    const char *name;
    double beta;
    double last;   // the weight of the last sample, held (0: a drawn one, adjustable)
    int moved;     // weights moved off their solution
};

// With a large last term the running sums before it lie two binades above
// the values, where a changed rounding moves a value by four units in its
// last place.
const setup kCases[] = {
    {"running sums in the values' binade", 18.0, 0.0, 6},
    {"running sums above the values' binade", 18.0, -200.0, 6},
    {"many weights moved", 18.0, -200.0, 14},
};

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

struct problem {
    bit_problem bp;
    std::vector<double> solution, start;
};

problem make_problem(const setup &c)
{
    problem p;
    bit_problem &bp = p.bp;
    datagen::rng r(0x7AB1E5ull + static_cast<unsigned>(c.moved));
    bp.beta = c.beta;
    p.solution.resize(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const double mag = i < 60 ? 0.3 + 9.0 * r.uniform() : 10.0 + 40.0 * r.uniform();
        p.solution[i] = datagen::round15((i % 2 ? -1.0 : 1.0) * mag);
    }
    if (c.last != 0) p.solution[kSamples - 1] = c.last;
    for (int o = 0; o < kOutputs; ++o) {
        std::vector<double> corr(kSamples);
        for (double &v : corr) v = 0.05 + 0.85 * r.uniform();
        if (c.last != 0) corr[kSamples - 1] = 0.95 + 0.04 * r.uniform();
        bp.corr.push_back(corr);
    }
    for (int o = 0; o < kOutputs; ++o) bp.want.push_back(datagen::output_of(bp, static_cast<std::size_t>(o), p.solution));
    __float128 total = 0;
    for (double v : p.solution) total += static_cast<__float128>(v);
    bp.has_total = true;
    bp.total_lo = bp.total_hi = static_cast<double>(total);
    // A window on the sum of the first weights, with room around the
    // solution.
    bit_problem::window win;
    win.a.assign(kSamples, 0.0);
    long double first = 0;
    for (int i = 0; i < 30; ++i) win.a[i] = 1.0, first += p.solution[i];
    win.lo = first - 1e-12L, win.hi = first + 1e-12L;
    bp.windows.push_back(win);
    for (int i = 0; i < kSamples; ++i)
        if (c.last == 0 || i < kSamples - 1) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    p.start = p.solution;
    // The weights below 10 moved (a unit of their last digit moves a value
    // by a fraction of its last place).
    for (int m = 0; m < c.moved; ++m) {
        const int j = r.below(60);
        const long k = (5 + r.below(30)) * (r.below(2) ? 1 : -1);
        p.start[j] = datagen::round15(p.start[j] + static_cast<double>(k) * unit15(p.start[j]));
    }
    return p;
}

double distance(const bit_problem &bp, const std::vector<double> &w)
{
    const bit_sums s(bp, w);
    return datagen::bit_distance(bp, w, s);
}

TEST(TableBits, TakesEveryStatedValueAndTheExactSumBack)
{
    for (const setup &c : kCases) {
        SCOPED_TRACE(c.name);
        const problem p = make_problem(c);
        ASSERT_GT(distance(p.bp, p.start), 0.0);
        std::vector<double> w = p.start;
        std::vector<std::string> report;
        const double left = datagen::m3955::table_bits(p.bp, w, datagen::m3955::table_options{}, report);
        EXPECT_EQ(left, 0.0) << (report.empty() ? std::string() : report.back());
        EXPECT_EQ(distance(p.bp, w), 0.0);
        for (int o = 0; o < kOutputs; ++o)
            EXPECT_EQ(datagen::output_of(p.bp, static_cast<std::size_t>(o), w), p.bp.want[o]) << "output " << o;
        // Only adjustable weights moved, each by whole units of its 15th
        // digit and keeping its sign; no two weights alike; the window held.
        std::set<int> adjustable(p.bp.adjustable.begin(), p.bp.adjustable.end());
        for (int i = 0; i < kSamples; ++i) {
            if (w[i] == p.start[i]) continue;
            EXPECT_TRUE(adjustable.count(i)) << "weight " << i;
            EXPECT_GT(w[i] * p.start[i], 0.0) << "weight " << i;
            EXPECT_EQ(w[i], datagen::round15(w[i])) << "weight " << i;
            const double units = std::nearbyint((w[i] - p.start[i]) / unit15(p.start[i]));
            EXPECT_EQ(w[i], datagen::round15(p.start[i] + units * unit15(p.start[i]))) << "weight " << i;
        }
        EXPECT_EQ(std::set<double>(w.begin(), w.end()).size(), w.size());
        const bit_sums s(p.bp, w);
        EXPECT_EQ(datagen::window_excess(p.bp, s), 0.0L);
    }
}

TEST(TableBits, LeavesWeightsThatMeetEverythingAsTheyAre)
{
    const problem p = make_problem(kCases[1]);
    std::vector<double> w = p.solution;
    std::vector<std::string> report;
    EXPECT_EQ(datagen::m3955::table_bits(p.bp, w, datagen::m3955::table_options{}, report), 0.0);
    EXPECT_EQ(w, p.solution);
}

}  // namespace
