// The evaluation entry against a plain re-statement of its steps built from
// the exported models and providers: scaling, gathering, objective, model
// order and normalisation, bit for bit.
#include <gtest/gtest.h>

#include <random>

#include "harness.h"

namespace {

struct evaluation {
    double f;
    double g[68];
};

evaluation reference(const double *x)
{
    const kt::tables &t = kt::problem();
    std::vector<double> xx = kt::scaled(x);
    evaluation e;
    double sum = 0.0;
    for (int i = 0; i < 124; ++i) {
        double p = t.mmmm[i] * xx[i];
        sum = sum + p;
    }
    e.f = sum;
    for (int k = 1; k <= 68; ++k) {
        std::vector<double> in = kt::gathered(k, xx.data());
        double raw;
        kt::lib().model[k](in.data(), &raw);
        double signed_raw = static_cast<double>(t.ssss[k - 1]) * raw;
        e.g[k - 1] = (signed_raw - t.gu[k - 1]) / std::fabs(t.gu[k - 1]);
    }
    return e;
}

evaluation evaluate(const double *x)
{
    evaluation e;
    e.f = kt::lib().entry(x, e.g);
    return e;
}

void expect_same(const evaluation &a, const evaluation &b, const std::string &what)
{
    EXPECT_TRUE(kt::same_bits(a.f, b.f)) << what << ": objective " << a.f << " vs " << b.f;
    for (int k = 0; k < 68; ++k)
        EXPECT_TRUE(kt::same_bits(a.g[k], b.g[k])) << what << ": slot " << k + 1 << ": " << a.g[k] << " vs " << b.g[k];
}

std::vector<std::vector<double>> designs()
{
    std::vector<std::vector<double>> out;
    for (double d : {0.0, 0.5, 1.0, 2.0, -1.0, 0.25}) out.emplace_back(124, d);
    std::mt19937_64 r(12345);
    std::uniform_real_distribution<double> in(0.0, 1.0), wide(-1.5, 2.5);
    for (int n = 0; n < 3; ++n) {
        std::vector<double> x(124);
        for (double &v : x) v = n == 2 ? wide(r) : in(r);
        out.push_back(x);
    }
    return out;
}

TEST(Entry, MatchesItsStepsBitForBit)
{
    for (const auto &x : designs()) expect_same(evaluate(x.data()), reference(x.data()), "design " + std::to_string(x[0]));
}

TEST(Entry, ScalesToTheBoundsExactly)
{
    const kt::tables &t = kt::problem();
    for (double d : {0.0, 1.0}) {
        std::vector<double> x(124, d), xx = kt::scaled(x.data());
        for (int i = 0; i < 124; ++i) EXPECT_TRUE(kt::same_bits(xx[i], d == 0.0 ? t.xl[i] : t.xu[i])) << i + 1;
    }
    struct { double d, objective; } stated[] = {{0.0, 152}, {0.5, 303}, {1.0, 455}};
    for (auto s : stated) {
        std::vector<double> x(124, s.d);
        EXPECT_NEAR(evaluate(x.data()).f, s.objective, 1.0) << s.d;
    }
    // The objective of the lower bounds is their in-order weighted sum.
    std::vector<double> x(124, 0.0);
    double sum = 0.0;
    for (int i = 0; i < 124; ++i) sum = sum + t.mmmm[i] * t.xl[i];
    EXPECT_TRUE(kt::same_bits(evaluate(x.data()).f, sum));
}

// Which slots a NaN in design variable v reaches: models over the whole
// design, and the models whose subset takes v at a design position.
std::vector<bool> reached_by(int v)
{
    const kt::tables &t = kt::problem();
    std::vector<bool> hit(68, false);
    auto takes = [v](const std::int32_t *map, int n) {
        for (int j = 0; j < n; ++j)
            if (map[j] == v) return true;
        return false;
    };
    for (int k = 1; k <= 68; ++k) {
        if (k >= 10 && k <= 55) hit[k - 1] = true;
        else if (k == 1) hit[k - 1] = takes(t.uuuu2opt, 91);
        else if (k <= 6) hit[k - 1] = takes(t.eeee2opt, 96);
        else if (k <= 9) hit[k - 1] = takes(t.ssss2opt, 84);
        else hit[k - 1] = takes(t.rrrr2opt, 44);
    }
    return hit;
}

TEST(Entry, NaNReachesExactlyTheModelsThatTakeTheVariable)
{
    std::vector<double> x(124, 0.5);
    evaluation clean = evaluate(x.data());
    for (int v = 1; v <= 124; ++v) {
        x[v - 1] = std::nan("");
        evaluation e = evaluate(x.data());
        x[v - 1] = 0.5;
        EXPECT_TRUE(std::isnan(e.f)) << v;
        std::vector<bool> hit = reached_by(v);
        for (int k = 0; k < 68; ++k) {
            if (hit[k]) EXPECT_TRUE(std::isnan(e.g[k])) << "variable " << v << " slot " << k + 1;
            else EXPECT_TRUE(kt::same_bits(e.g[k], clean.g[k])) << "variable " << v << " slot " << k + 1;
        }
    }
    // The stated cases.
    auto count = [](int v) { auto h = reached_by(v); return std::count(h.begin(), h.end(), true); };
    for (int v : {68, 93, 95, 97}) EXPECT_EQ(count(v), 46) << v;
    for (int v : {11, 42, 72}) EXPECT_EQ(count(v), 68) << v;
    std::vector<bool> h14 = reached_by(14);
    for (int k = 1; k <= 68; ++k) EXPECT_EQ(h14[k - 1], k >= 10) << k;
}

TEST(Entry, InfinityStillDeliversAll68Values)
{
    for (double inf : {HUGE_VAL, -HUGE_VAL}) {
        std::vector<double> x(124, 0.5);
        x[0] = inf;
        expect_same(evaluate(x.data()), reference(x.data()), "infinite design value");
    }
}

TEST(Entry, IgnoresContentsOfGAndNeverWritesX)
{
    std::vector<double> x = designs()[6], before = x;
    evaluation a, b;
    for (double &v : a.g) v = std::nan("");
    for (double &v : b.g) v = 12345.0;
    a.f = kt::lib().entry(x.data(), a.g);
    b.f = kt::lib().entry(x.data(), b.g);
    expect_same(a, b, "prefilled g");
    EXPECT_EQ(std::memcmp(x.data(), before.data(), sizeof(double) * 124), 0);

    // x and g may share storage: x is read in full before g is written.
    std::vector<double> shared = x;
    double f = kt::lib().entry(shared.data(), shared.data());
    EXPECT_TRUE(kt::same_bits(f, a.f));
    for (int k = 0; k < 68; ++k) EXPECT_TRUE(kt::same_bits(shared[k], a.g[k])) << k + 1;
    for (int i = 68; i < 124; ++i) EXPECT_TRUE(kt::same_bits(shared[i], x[i])) << i + 1;
}

TEST(Entry, FirstCallOfAFreshLoadEqualsLaterCalls)
{
    std::vector<double> x = designs()[7];
    evaluation warm = evaluate(x.data());
    kt::library fresh = kt::fresh_lib();
    evaluation first, second;
    first.f = fresh.entry(x.data(), first.g);
    second.f = fresh.entry(x.data(), second.g);
    expect_same(first, warm, "first call of a fresh load");
    expect_same(second, warm, "second call of a fresh load");
    // A model called alone before any evaluation sets itself up as well.
    kt::library alone = kt::fresh_lib();
    std::vector<double> xx = kt::scaled(x.data());
    double y1, y2;
    alone.model[30](xx.data(), &y1);
    fresh.model[30](xx.data(), &y2);
    EXPECT_TRUE(kt::same_bits(y1, y2));
    dlclose(alone.handle);
    dlclose(fresh.handle);
}

TEST(Entry, NormalisationIsZeroAtTheLimitMagnitude)
{
    const kt::tables &t = kt::problem();
    auto norm = [&](int k, double raw) {
        double s = static_cast<double>(t.ssss[k - 1]) * raw;
        return (s - t.gu[k - 1]) / std::fabs(t.gu[k - 1]);
    };
    EXPECT_EQ(norm(7, 70.0), 0.0);
    EXPECT_EQ(norm(7, 35.0), 0.5);
    EXPECT_EQ(norm(7, 140.0), -1.0);
    EXPECT_EQ(norm(1, 27.0), 0.0);
    EXPECT_EQ(norm(1, 54.0), 1.0);
    EXPECT_EQ(norm(1, 0.0), -1.0);
    for (int k = 1; k <= 68; ++k) {
        double z = norm(k, std::fabs(t.gu[k - 1]));
        EXPECT_TRUE(kt::same_bits(z, 0.0)) << k;
    }
}

}  // namespace
