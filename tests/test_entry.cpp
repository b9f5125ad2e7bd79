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

// The scaling that the fact checks re-state must be the entry's own, bound
// for bound and rounding for rounding.
TEST(Entry, CheckScalingMatchesTheEntry)
{
    std::mt19937_64 r(777);
    std::uniform_real_distribution<double> in(0.0, 1.0);
    for (int n = 0; n < 8; ++n) {
        std::vector<double> x(124);
        for (double &v : x) v = n == 0 ? 0.0 : n == 1 ? 1.0 : n == 2 ? 0.5 : in(r);
        const std::vector<double> xx = kt::scaled(x.data());
        for (int k = 1; k <= 124; ++k)
            ASSERT_TRUE(kt::same_bits(datagen::scaled_value(k, x[k - 1]), xx[k - 1])) << "input " << k << " at " << x[k - 1];
    }
}

// The normalised value that scales onto a given value: the bounds come from
// 0 and 1, a value off every scaled double has none, and a found value is
// the first double that reaches its target.
TEST(Entry, NormalisedPreimages)
{
    // Lower bounds come from 0 exactly; upper bounds are reached (1 gives
    // them, a double just below 1 may too); values outside the range or
    // between two scaled doubles are not.
    const struct { int k; double v; bool found; } cases[] = {
        {1, 0.7, true}, {1, 2.2, true}, {10, 0.7, true}, {10, 2.4, true}, {121, 2.5, true}, {121, 4.2, true},
        {10, 1.55, false}, {1, 0.6999999999999999, false}, {1, 2.2000000000000006, false}, {124, 3.0, false}};
    for (const auto &c : cases) {
        const double x = datagen::normalised_preimage(c.k, c.v);
        EXPECT_EQ(!std::isnan(x), c.found) << "input " << c.k << " value " << c.v << ": " << x;
        if (!c.found || std::isnan(x)) continue;
        EXPECT_TRUE(kt::same_bits(datagen::scaled_value(c.k, x), c.v)) << "input " << c.k << " value " << c.v;
        if (c.v == datagen::design_lower(c.k)) EXPECT_TRUE(kt::same_bits(x, 0.0)) << "input " << c.k;
    }
    // 1.55 in input 10 falls between the scaled values of two neighbouring
    // normalised values.
    const double above = datagen::normalised_preimage(10, 1.5500000000000003);
    ASSERT_FALSE(std::isnan(above));
    EXPECT_TRUE(kt::same_bits(datagen::scaled_value(10, std::nextafter(above, 0.0)), 1.5499999999999998));
    // Every thousandth of a few inputs: a found value scales onto it and the
    // double below it falls short; where none is found, neighbours skip it.
    int missing = 0;
    for (int k : {1, 10, 67, 117, 121, 124}) {
        for (long t = datagen::lower_thousandths(k); t <= datagen::upper_thousandths(k); ++t) {
            const double v = static_cast<double>(t) / 1000.0;
            const double x = datagen::normalised_preimage(k, v);
            if (std::isnan(x)) {
                ++missing;
                // Scan the doubles around the plain quotient: the scaled
                // values step over v without touching it.
                double x0 = (v - datagen::design_lower(k)) / (datagen::design_upper(k) - datagen::design_lower(k));
                for (int n = 0; n < 64; ++n) x0 = std::nextafter(x0, 0.0);
                bool under = false, over = false;
                for (int n = 0; n < 128; ++n, x0 = std::nextafter(x0, 1.0)) {
                    const double y = datagen::scaled_value(k, x0);
                    EXPECT_NE(y, v) << k << " " << t << " at " << x0;
                    under |= y < v, over |= y > v;
                }
                EXPECT_TRUE(under && over) << k << " " << t;
                continue;
            }
            EXPECT_TRUE(kt::same_bits(datagen::scaled_value(k, x), v)) << k << " " << t;
            if (x > 0.0) EXPECT_LT(datagen::scaled_value(k, std::nextafter(x, 0.0)), v) << k << " " << t;
        }
    }
    EXPECT_GT(missing, 0);
}

// A stored sample of model 21 whose values all have normalised preimages
// reaches the model through the entry bit for bit: slot 21 is the
// normalised prediction at that sample.
TEST(Entry, ReachesAStoredSampleThroughItsPreimages)
{
    const auto &g = kt::dumped(21);
    int found = 0;
    for (int i = 0; i < g.n_s && found < 2; ++i) {
        std::vector<double> x(124);
        bool all = true;
        for (int k = 1; k <= 124 && all; ++k) {
            x[k - 1] = datagen::normalised_preimage(k, g.sample(i, k - 1));
            all = !std::isnan(x[k - 1]);
        }
        if (!all) continue;
        ++found;
        const std::vector<double> row = g.row(i);
        double raw;
        kt::lib().model[21](row.data(), &raw);
        double gv[68];
        kt::lib().entry(x.data(), gv);
        const double want = (-1.0 * raw - -40.0) / 40.0;
        EXPECT_TRUE(kt::same_bits(gv[20], want)) << "sample " << i + 1 << ": " << gv[20] << " vs " << want;
    }
    EXPECT_EQ(found, 2);
}
