// The helpers the fact checks share, on small made-up records: the distance
// between doubles in units in the last place, the test of a record's sizes,
// the distance sum in input order, and the test that no other model holds a
// model's tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../tools/datagen/checks/check_text.h"
#include "../tools/datagen/checks/record_sizes.h"
#include "../tools/datagen/checks/set_h_records.h"

namespace {

using datagen::model_record;
using datagen::violations;

// Each pair is measured both ways round, so the count must be a distance without sign.
TEST(CheckHelpers, UlpsApartCountsTheDoublesBetween)
{
    // The smallest positive double: from -tiny to tiny is one step to zero and one beyond it, so
    // 2, which holds only if -0.0 and 0.0 count as one value.
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct pair_case {
        const char *what;
        double a, b;
        long long want;
    };
    // The bits of a positive double, read as an integer, count its steps up from zero; from -1 to
    // 1 is therefore twice the pattern of 1.0.
    const pair_case cases[] = {
        {"the same value", 1.5, 1.5, 0},
        {"neighbours", 1.0, std::nextafter(1.0, 2.0), 1},
        {"neighbours across a binade", std::nextafter(2.0, 0.0), 2.0, 1},
        {"two zeros", -0.0, 0.0, 0},
        {"across zero", -tiny, tiny, 2},
        {"negative neighbours", -1.0, std::nextafter(-1.0, -2.0), 1},
        {"across zero, far out", -1.0, 1.0, 2 * 0x3ff0000000000000LL},
    };
    for (const pair_case &c : cases) {
        EXPECT_EQ(datagen::check_text::ulps_apart(c.a, c.b), c.want) << c.what;
        EXPECT_EQ(datagen::check_text::ulps_apart(c.b, c.a), c.want) << c.what << ", the other way round";
    }
}

// Builds a record whose tables agree with its sizes, for the tests to spoil or fill. With 3 inputs
// and 5 samples it holds 3 scales, 4 trend values, 5 weights and 15 sample values, all samples at
// zero.
model_record record_of(int model, int n_x, int n_s)
{
    model_record r;
    r.model = model, r.n_x = n_x, r.n_s = n_s, r.nused = n_s, r.p = 1.0;
    r.theta.assign(n_x, 1.0);
    r.beta.assign(n_x + 1, 0.0);
    r.pcoef.assign(n_s, 0.0);
    r.s.assign(static_cast<std::size_t>(n_x) * n_s, 0.0);
    return r;
}

TEST(CheckHelpers, SizedAsWantsEveryTableOfItsSize)
{
    // The intact record must pass and add no line, so that a refusal below can only come from the
    // cut.
    violations ok;
    EXPECT_TRUE(datagen::sized_as(record_of(7, 3, 5), 3, 5, ok));
    EXPECT_TRUE(ok.empty()) << ok.text();

    struct cut {
        const char *what;
        void (*spoil)(model_record &);
    };
    // Each case breaks one size and leaves the others right; the weights grow by one instead of
    // shrinking, so a table that is too long must be refused too.
    const cut cuts[] = {
        {"inputs", [](model_record &r) { r.n_x = 2; }},
        {"samples", [](model_record &r) { r.n_s = 4; }},
        {"scales", [](model_record &r) { r.theta.pop_back(); }},
        {"trend", [](model_record &r) { r.beta.pop_back(); }},
        {"weights", [](model_record &r) { r.pcoef.push_back(0.0); }},
        {"samples' table", [](model_record &r) { r.s.pop_back(); }},
    };
    for (const cut &c : cuts) {
        // A new record for every case keeps the cuts from adding up.
        model_record r = record_of(7, 3, 5);
        c.spoil(r);
        violations v;
        EXPECT_FALSE(datagen::sized_as(r, 3, 5, v)) << c.what;
        ASSERT_EQ(v.lines.size(), 1u) << c.what;
        EXPECT_EQ(v.lines[0], "model 7: the record does not hold 3 inputs and 5 samples") << c.what;
    }
}

TEST(CheckHelpers, DistanceSumAddsTheInputsInOrder)
{
    // Terms 1, 1 and 1e16: in input order the two ones make 2 before 1e16
    // comes, and 1e16 + 2 is a double; added from the last input each one
    // would be lost against 1e16 in turn.
    model_record r = record_of(1, 3, 2);
    const std::vector<double> second = {2.0, 5.0, 7.0};
    // Samples are stored input by input: input k of sample i sits at k * n_s + i. With two samples
    // the second fills places 1, 3 and 5, and the first stays at zero, so its differences are x
    // itself.
    for (int k = 0; k < 3; ++k) r.s[static_cast<std::size_t>(k) * 2 + 1] = second[k];
    const std::vector<double> x = {1.0, 1.0, 1e16};
    EXPECT_EQ(datagen::set_h_records::distance_sum(r, x, 0), 1e16 + 2.0);
    // Sample 2 with scales and a power: 0.5 * 1^2 + 2 * 4^2 + 3 * (1e16 - 7)^2.
    r.p = 2.0;
    r.theta = {0.5, 2.0, 3.0};
    // The first two terms are 0.5 * 1 = 0.5 and 2 * 16 = 32, together the 32.5 added here.
    EXPECT_EQ(datagen::set_h_records::distance_sum(r, x, 1), 3.0 * std::pow(1e16 - 7.0, 2.0) + 32.5);
}

TEST(CheckHelpers, OwnTablesNameTheModelThatHoldsThemToo)
{
    std::vector<model_record> all;
    // The model number goes into one entry of each table, so no two models share a table until a
    // case copies one.
    for (int m = 1; m <= 68; ++m) {
        model_record r = record_of(m, 2, 3);
        r.theta = {1.0 * m, 2.0};
        r.beta = {0.5 * m, 0.0, 0.0};
        r.pcoef = {1.0, 2.0, 3.0 * m};
        all.push_back(r);
    }
    // Model numbers start at 1 and places at 0. The lookup refers to the vector itself, so it sees
    // the table a case copies in.
    const datagen::record_lookup lookup = [&](int m) -> const model_record & { return all.at(m - 1); };
    struct held_case {
        const char *what;
        bool theta, beta;
        void (*copy)(model_record &to, const model_record &from);
        std::vector<std::string> want;
    };
    // The first case also shows that model 30 is not reported for matching itself.
    const held_case cases[] = {
        {"nothing shared", true, true, [](model_record &, const model_record &) {}, {}},
        {"weights", true, true, [](model_record &to, const model_record &from) { to.pcoef = from.pcoef; },
         {"model 30: model 12 holds the same weights"}},
        {"scales", true, true, [](model_record &to, const model_record &from) { to.theta = from.theta; },
         {"model 30: model 12 holds the same scales"}},
        {"scales, not asked", false, true, [](model_record &to, const model_record &from) { to.theta = from.theta; }, {}},
        {"trend", true, true, [](model_record &to, const model_record &from) { to.beta = from.beta; },
         {"model 30: model 12 holds the same trend"}},
        {"trend, not asked", true, false, [](model_record &to, const model_record &from) { to.beta = from.beta; }, {}},
    };
    for (const held_case &c : cases) {
        const model_record saved = all[11];
        // Place 11 is model 12 and place 29 is model 30, the two named in the expected lines.
        c.copy(all[11], all[29]);
        violations v;
        datagen::set_h_records::expect_own_tables(lookup, 30, c.theta, c.beta, v);
        // The whole list is compared, so an extra line fails as a missing one does.
        EXPECT_EQ(v.lines, c.want) << c.what;
        // Without this the next case would still find the table copied here.
        all[11] = saved;
    }
}

}  // namespace
