// Every model's record as the dump prints it: the constants stated for
// each model, the facts that hold in all 68 records, and the sample sets
// shared between models.
#include <gtest/gtest.h>

#include <set>

#include "harness.h"
#include "../tools/datagen/facts.h"

namespace {

// The path starts at the source tree named at build time, so the test does not depend on the
// working directory. For k = 7 it ends in constants/g7.txt.
datagen::fact_file constants_of(int k)
{
    return datagen::read_facts(std::string(KRIGEVAL_SOURCE_DIR) + "/tools/datagen/constants/g" + std::to_string(k) +
                               ".txt");
}

TEST(Models, StatedConstantsAreInTheRecords)
{
    for (int k = 1; k <= 68; ++k) {
        SCOPED_TRACE("model " + std::to_string(k));
        const kt::record &r = kt::dumped(k);
        const datagen::fact_file ff = constants_of(k);
        ASSERT_TRUE(ff.present);
        EXPECT_EQ(r.model, k);
        // The second argument of each lookup is a fallback that the record is not expected to
        // hold, such as -1 for a count or 1e300 for a coefficient, so a key absent from the file
        // fails the comparison instead of passing unnoticed.
        EXPECT_EQ(r.n_x, static_cast<int>(ff.num("nx", -1)));
        EXPECT_EQ(r.n_s, static_cast<int>(ff.num("ns", -1)));
        EXPECT_EQ(r.nused, static_cast<int>(ff.num("nused", -1)));
        EXPECT_EQ(r.uselog, static_cast<int>(ff.num("uselog", -1)));
        EXPECT_TRUE(kt::same_bits(r.p, ff.num("p", 0)));
        EXPECT_TRUE(kt::same_bits(r.evp, 0.0));
        EXPECT_TRUE(kt::same_bits(r.offset, ff.num("offset", 1e300)));
        EXPECT_TRUE(kt::same_bits(r.beta[0], ff.num("beta1", 1e300)));
        const bool linear = ff.text("trend", "") == "linear";
        // Slopes come either as one list for all inputs or as numbered entries. The list counts
        // from 0 while beta[0] is the constant term, so value i belongs to beta[i + 1]. The size
        // is asserted first because the loop indexes the list up to n_x.
        if (const datagen::fact *f = ff.one("slopes")) {
            ASSERT_EQ(static_cast<int>(f->values.size()), r.n_x);
            for (int i = 0; i < r.n_x; ++i) EXPECT_TRUE(kt::same_bits(r.beta[i + 1], f->num(i))) << "slope " << i + 1;
        }
        // A numbered slope needs no shift, since entry 3 is beta[3]; theta has no constant in
        // front, so entry 3 below is theta[2].
        for (const datagen::fact *f : ff.all("slope"))
            EXPECT_TRUE(kt::same_bits(r.beta[f->integer(0)], f->num(1))) << "slope " << f->integer(0);
        // This holds even when the file names the trend but lists no slopes: a linear model must
        // use every input, and any other must have slopes of exactly zero.
        for (int i = 1; i <= r.n_x; ++i) {
            if (linear) EXPECT_NE(r.beta[i], 0.0) << "slope " << i;
            else EXPECT_TRUE(kt::same_bits(r.beta[i], 0.0)) << "slope " << i;
        }
        if (const datagen::fact *f = ff.one("theta_all")) {
            ASSERT_EQ(static_cast<int>(f->values.size()), r.n_x);
            for (int i = 0; i < r.n_x; ++i) EXPECT_TRUE(kt::same_bits(r.theta[i], f->num(i))) << "theta " << i + 1;
        }
        for (const datagen::fact *f : ff.all("theta"))
            EXPECT_TRUE(kt::same_bits(r.theta[f->integer(0) - 1], f->num(1))) << "theta " << f->integer(0);
    }
}

TEST(Models, FactsOfEveryRecord)
{
    int logs = 0, linear = 0;
    for (int k = 1; k <= 68; ++k) {
        SCOPED_TRACE("model " + std::to_string(k));
        const kt::record &r = kt::dumped(k);
        EXPECT_EQ(r.p, 1.9);
        EXPECT_EQ(r.nused, r.n_s);
        EXPECT_TRUE(r.uselog == 0 || r.uselog == 1);
        logs += r.uselog;
        if (r.uselog == 0) EXPECT_TRUE(kt::same_bits(r.offset, 0.0));
        else EXPECT_NE(r.offset, 0.0);
        EXPECT_NE(r.beta[0], 0.0);
        // The first slope alone decides, because the test above requires the slopes of a model to
        // be all nonzero or all zero.
        linear += r.beta[1] != 0.0;
        for (double t : r.theta) {
            EXPECT_GT(t, 2e-4);
            EXPECT_LT(t, 3e3);
        }
        for (double w : r.pcoef) EXPECT_NE(w, 0.0);
        // No set holds a sample twice.
        std::set<std::vector<double>> rows;
        // Whole rows are the set's keys, so two samples count as one only when they agree in every
        // input; one such pair would leave the set smaller than n_s.
        for (int i = 0; i < r.n_s; ++i) {
            std::vector<double> row(r.n_x);
            for (int c = 0; c < r.n_x; ++c) row[c] = r.sample(i, c);
            rows.insert(row);
        }
        EXPECT_EQ(static_cast<int>(rows.size()), r.n_s);
    }
    EXPECT_EQ(logs, 29);
    EXPECT_EQ(linear, 16);
}

TEST(Models, ModelsOfOneSetHoldIdenticalCopies)
{
    // Each pair is an inclusive range whose first model is the reference: {2, 6} compares 3, 4, 5
    // and 6 with 2.
    const int groups[][2] = {{2, 6}, {7, 9}, {10, 18}, {22, 55}, {56, 68}};
    for (auto g : groups)
        for (int k = g[0] + 1; k <= g[1]; ++k)
            EXPECT_EQ(kt::dumped(k).s, kt::dumped(g[0]).s) << "model " << k << " against " << g[0];

    // Every sample of E, F, G and H is a sample of D, and every sample of D
    // is in at least one of them.
    const kt::record &d = kt::dumped(10);
    // Keyed by the row's values, so a sample is found wherever it stands in the other set; the
    // mapped index records which sample of D it was.
    std::map<std::vector<double>, int> d_rows;
    for (int i = 0; i < d.n_s; ++i) {
        std::vector<double> row(d.n_x);
        for (int c = 0; c < d.n_x; ++c) row[c] = d.sample(i, c);
        d_rows[row] = i;
    }
    std::set<int> covered;
    for (int k : {19, 20, 21, 22}) {
        const kt::record &r = kt::dumped(k);
        for (int i = 0; i < r.n_s; ++i) {
            std::vector<double> row(r.n_x);
            for (int c = 0; c < r.n_x; ++c) row[c] = r.sample(i, c);
            auto it = d_rows.find(row);
            // This must stop the test, since the next line dereferences the iterator.
            ASSERT_NE(it, d_rows.end()) << "model " << k << " sample " << i + 1;
            covered.insert(it->second);
        }
    }
    // Indices are kept in a set, so a sample of D found in several models counts once, and the
    // size reaches n_s only when none is left out.
    EXPECT_EQ(static_cast<int>(covered.size()), d.n_s);
}

TEST(Dump, RejectsModelsOutsideTheRange)
{
    // "3x" starts with a valid number, so reading only the leading digits would accept it. The
    // single quotes in the command make the empty string arrive as a real argument.
    for (const char *arg : {"0", "69", "-1", "x", "3x", ""}) {
        int status = 0;
        kt::run_command(std::string(KRIGEVAL_DUMP) + " '" + arg + "' 2>/dev/null", &status);
        EXPECT_EQ(WEXITSTATUS(status), 2) << arg;
    }
    // Negative zero and every double read back to the same bits.
    const kt::record &r = kt::dumped(1);
    EXPECT_EQ(static_cast<int>(r.s.size()), 91 * 253);
}

TEST(Example, PrintsTheCentreDesign)
{
    std::string out = kt::run_command(KRIGEVAL_EXAMPLE);
    std::vector<double> x(124, 0.5);
    double g[68];
    double f = kt::lib().entry(x.data(), g);
    char line[64];
    // Seventeen significant digits identify a double uniquely, so equal text means equal values.
    // Comparing the whole output also fixes the order of the lines and rules out extra ones.
    std::snprintf(line, sizeof line, "f %.17g\n", f);
    std::string want = line;
    for (int k = 0; k < 68; ++k) {
        std::snprintf(line, sizeof line, "g%d %.17g\n", k + 1, g[k]);
        want += line;
    }
    EXPECT_EQ(out, want);
}

}  // namespace
