// What the fixtures of the last-digit finishes share: a problem with its
// start weights and the weights free to move, the running sum as the
// library adds it, and the targets taken from the weights a combination of
// moves reaches (so that one exists).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../tools/datagen/models_19_22_bits.h"

namespace last_digit_fixture {

struct fixture {
    datagen::bit_problem bp;
    std::vector<double> w;     // the start
    std::vector<int> pool;     // the free weights
};

inline double running(const std::vector<double> &w)
{
    double s = 0.0;
    for (double v : w) s = s + v;
    return s;
}

inline double distance(const fixture &f, const std::vector<double> &w)
{
    return datagen::bit_distance(f.bp, w, datagen::bit_sums(f.bp, w));
}

// Targets: the values of `nt` outputs, the exact sum within `window` and
// the running sum, all at the weights `ws`; every weight's sign is kept.
inline void aim_at(fixture &f, const std::vector<double> &ws, int nt, double window)
{
    for (int o = 0; o < nt; ++o) f.bp.want.push_back(datagen::output_of(f.bp, o, ws));
    long double t = 0;
    for (double v : ws) t += v;
    f.bp.has_total = true, f.bp.total_lo = static_cast<double>(t) - window, f.bp.total_hi = static_cast<double>(t) + window;
    f.bp.has_running = true, f.bp.running = running(ws);
    f.bp.keeps = [](double) { return true; };
}

// The weights reach every target, keep the running sum, the exact sum in
// its window, every sign and the 15-digit form.
inline void expect_met(const fixture &f, const std::vector<double> &w, const std::string &line)
{
    EXPECT_EQ(distance(f, w), 0) << line;
    for (std::size_t o = 0; o < f.bp.want.size(); ++o)
        EXPECT_EQ(datagen::output_of(f.bp, static_cast<int>(o), w), f.bp.want[o]) << "value " << o;
    EXPECT_EQ(running(w), f.bp.running);
    long double t = 0;
    for (double v : w) t += v;
    EXPECT_GE(static_cast<double>(t), f.bp.total_lo);
    EXPECT_LE(static_cast<double>(t), f.bp.total_hi);
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i] > 0, f.w[i] > 0) << "weight " << i;
        EXPECT_EQ(w[i], datagen::round15(w[i])) << "weight " << i;
    }
}

}  // namespace last_digit_fixture
