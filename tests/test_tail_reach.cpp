// Whether a model's value to the bit can come out with its last weights
// held, on small synthetic models: the answer matches an exhaustive search
// over the partial sums before the held terms, values that the held term's
// last bit rules out are found out of reach, and a trade of one value of the
// sample's own row that changes that bit makes the value reachable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "../tools/datagen/sets_d_to_h_tail.h"

namespace {

using datagen::dh::held_output;
using datagen::dh::held_output_reaches;
using datagen::dh::held_tail;
using datagen::dh::swap_into_tail;
using datagen::dh::tail_problem;
using datagen::dh::tail_swap;
using table = std::vector<std::vector<long>>;

double ulp(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

// The held term of the value at row x, as the library forms it: the scaled
// distances summed input by input, the weight times (1 - evp), then times
// the correlation.
double held_term(const held_tail &h, const table &d, int x)
{
    double sum = 0;
    for (std::size_t k = 0; k < h.theta.size(); ++k) {
        const double a = static_cast<double>(d[x][k]) / 1000.0, b = static_cast<double>(d[h.rows[0]][k]) / 1000.0;
        const double t = h.theta[k] * std::pow(std::fabs(a - b), h.p);
        sum = t + sum;
    }
    double s = 1.0 - h.evp;
    s = s * h.weights[0];
    return std::exp(-sum) * s;
}

// Every value the sum can end on, near `around`: each partial sum within
// many units of the one that gives it, plus the held term.
std::set<double> reachable_near(double term, double around)
{
    std::set<double> out;
    double p = around - term;
    for (int i = 0; i < 400; ++i) p = std::nextafter(p, -1e308);
    for (int i = 0; i < 800; ++i, p = std::nextafter(p, 1e308)) out.insert(p + term);
    return out;
}

held_tail model(double weight)
{
    held_tail h;
    h.model = 22;
    h.theta = {5.0, 2.0, 3.0};
    h.p = 1.9;
    h.rows = {5};
    h.weights = {weight};
    return h;
}

table fixture()
{
    return {{1850, 700, 1203}, {1600, 2150, 1188}, {905, 1400, 1211}, {2000, 950, 1173}, {1250, 1800, 1230},
            {1450, 1100, 1195}};
}

// Each case: the weight of the held sample and the value the sum ends near.
// With the partial sum or the held term in a binade above the value's, or
// the held term half a unit of the partial sum's grid off it (the sum then
// rounds to even), only every second (or fourth, ...) value can come out;
// otherwise every one.
struct reach_case {
    double weight;
    double around;
};

TEST(HeldTail, AgreesWithEveryPartialSumNearTheValue)
{
    const table d = fixture();
    int in_reach = 0, out_of_reach = 0;
    for (const reach_case rc : {reach_case{-1529.20363529812, 395.038}, reach_case{-1529.20363529812, 320.451},
                                reach_case{-903.1, 900.7}, reach_case{87.25, 700.125}, reach_case{-640.5, 300.25}}) {
        const held_tail h = model(rc.weight);
        for (int x = 0; x < 5; ++x) {
            const double term = held_term(h, d, x);
            const std::set<double> can = reachable_near(term, rc.around);
            double want = rc.around;
            for (int i = 0; i < 4; ++i) want = std::nextafter(want, -1e308);
            for (int i = 0; i < 9; ++i, want = std::nextafter(want, 1e308)) {
                long long nearest = 99;
                const bool ok = held_output_reaches(h, d, held_output{x, {}, want}, &nearest);
                EXPECT_EQ(ok, can.count(want) == 1) << "weight " << rc.weight << ", row " << x << ", value " << want;
                EXPECT_EQ(ok, nearest == 0);
                // The nearest value it names does come out.
                EXPECT_EQ(can.count(want + static_cast<double>(nearest) * ulp(want)), 1u)
                    << "weight " << rc.weight << ", row " << x << ", value " << want << ", nearest " << nearest;
                ++(ok ? in_reach : out_of_reach);
            }
        }
    }
    EXPECT_GT(out_of_reach, 0) << "no case rules a value out";
    EXPECT_GT(in_reach, 0);
}

TEST(HeldTail, NoHeldSamplesAlwaysReaches)
{
    held_tail h = model(1.0);
    h.rows.clear(), h.weights.clear();
    long long nearest = 5;
    EXPECT_TRUE(held_output_reaches(h, fixture(), held_output{0, {}, 395.03820999995264}, &nearest));
    EXPECT_EQ(nearest, 0);
}

// A value the held term's last bit rules out is mended by the trade of one
// value between the sample's row and another row, the smallest that makes
// it reachable; the held sample's row and the columns keep their values.
TEST(HeldTail, TradeIntoTheSampleRowMendsTheLastBit)
{
    const held_tail h = model(-1529.20363529812);
    const table given = fixture();
    // A value one unit past one the held term gives from a partial sum in
    // a coarser binade: out of reach as the table stands.
    const double term = held_term(h, given, 0);
    const double before = 395.038 - term;
    const double reached = before + term;
    const double want = std::nextafter(reached, 1e308);
    ASSERT_GT(ulp(before), ulp(reached));
    const held_output out{0, {}, want};
    ASSERT_FALSE(held_output_reaches(h, given, out, nullptr));

    tail_problem p;
    p.d = given;
    p.tail = {0};
    p.group = {1, 2, 3, 4, 5};
    p.columns = {0, 1, 2};
    p.frozen.assign(given.size(), std::vector<bool>(3, false));
    p.tail_side_only.assign(given.size(), false);
    p.tail_side_only[5] = true;  // the held sample never trades
    p.keeps = [](const table &, const tail_swap &) { return true; };
    p.reaches = [&](const table &d) { return held_output_reaches(h, d, out, nullptr); };
    const auto res = swap_into_tail(p);
    ASSERT_TRUE(res.swapped);
    const auto [a, b, k] = res.swap;
    EXPECT_EQ(a, 0);
    EXPECT_NE(b, 5);
    EXPECT_TRUE(held_output_reaches(h, p.d, out, nullptr));
    EXPECT_EQ(p.d[5], given[5]);
    EXPECT_EQ(p.d[a][k], given[b][k]);
    EXPECT_EQ(p.d[b][k], given[a][k]);
    for (int q = 0; q < 3; ++q) {
        std::multiset<long> was, now;
        for (std::size_t i = 0; i < given.size(); ++i) was.insert(given[i][q]), now.insert(p.d[i][q]);
        EXPECT_EQ(was, now) << "column " << q;
    }
    // No trade of a smaller difference reaches.
    const long diff = std::labs(given[a][k] - given[b][k]);
    for (int tb = 1; tb < 5; ++tb)
        for (int tk = 0; tk < 3; ++tk) {
            if (std::labs(given[0][tk] - given[tb][tk]) >= diff || given[0][tk] == given[tb][tk]) continue;
            table t = given;
            std::swap(t[0][tk], t[tb][tk]);
            EXPECT_FALSE(held_output_reaches(h, t, out, nullptr)) << "row " << tb << ", column " << tk;
        }
}

}  // namespace
