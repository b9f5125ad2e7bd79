// The generator's last-digit settle on small synthetic models: measuring
// each trial incrementally (from its first moved weight on, given up once
// it is sure to lose) takes exactly the decisions of measuring it in full,
// for outputs to the bit and within a tolerance, with the exact or the
// running sum of the weights; and what the report says holds is what holds
// in the library's own prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../tools/datagen/datagen.h"
#include "../tools/datagen/lattice_fit.h"
#include "../tools/datagen/models_23_38_settle.h"

namespace {

using datagen::h_models::settle_last_digits;
using datagen::h_models::settle_output;
using datagen::h_models::settle_problem;

constexpr int kInputs = 3;
constexpr int kSamples = 60;

enum class sum_kind { none, exact, running };

struct setup {
    const char *name;
    double tol;        // of every output (0: to the bit)
    sum_kind sum;
    double evp;
    int known = 0;     // correlations of the outputs at samples with this many first samples given
    int max_sweeps = 1000;
    bool sum_exact_in_moves = false;
};

const setup kCases[] = {
    {"to the bit, running sum", 0.0, sum_kind::running, 0.0},
    {"to the bit, exact sum, a nugget", 0.0, sum_kind::exact, 1e-6},
    {"within a tolerance, exact sum", 2.5e-15, sum_kind::exact, 0.0},
    {"within a tolerance, exact sum held in the least-norm moves", 2.5e-15, sum_kind::exact, 0.0, 0, 1000, true},
    {"within a tolerance, no sum, correlations given", 2e-15, sum_kind::none, 0.0, 40},
    {"to the bit, no sum, correlations given, few sweeps", 0.0, sum_kind::none, 0.0, kSamples, 3},
};

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

// A model over random samples in the unit cube whose weights are moved by
// some units of their 15th digit from weights that meet every condition;
// outputs at some samples and at points between them.
settle_problem make_problem(const setup &c, std::vector<std::vector<double>> &known)
{
    settle_problem p;
    datagen::model_record &m = p.model;
    m.model = 1, m.n_x = kInputs, m.n_s = kSamples, m.nused = kSamples;
    m.p = 1.9, m.evp = c.evp;
    m.theta = {4.0, 3.0, 5.0};
    m.beta = {10.0, 0.5, -0.25, 0.125};
    datagen::rng r(0x5e771e);
    m.s.resize(static_cast<std::size_t>(kInputs) * kSamples);
    for (double &v : m.s) v = std::round(r.uniform() * 1000.0) / 1000.0;
    std::vector<double> goal(kSamples);
    for (double &v : goal) v = datagen::round15((r.uniform() < 0.5 ? -1 : 1) * (0.5 + 4.5 * r.uniform()));

    p.fixed[kSamples - 2] = goal[kSamples - 2];
    for (int i = 0; i < 40; i += 3) p.movable.push_back(i);
    m.pcoef = goal;
    for (int i : p.movable) m.pcoef[i] = datagen::round15(goal[i] + std::round(40 * r.uniform() - 20) * unit15(goal[i]));
    for (int i = kSamples - 5; i < kSamples; ++i)
        if (!p.fixed.count(i)) m.pcoef[i] = datagen::round15(goal[i] + std::round(6 * r.uniform() - 3) * unit15(goal[i]));

    datagen::model_record at_goal = m;
    at_goal.pcoef = goal;
    auto add = [&](const std::vector<double> &x, const std::string &what, double priority) {
        settle_output o;
        o.x = x, o.want = datagen::naive_predict(at_goal, x.data()), o.tol = c.tol, o.priority = priority;
        o.what = what;
        p.outputs.push_back(o);
    };
    known.clear();
    for (int i : {3, 17, 29, 44}) {
        add(m.row(i), "output at sample " + std::to_string(i), 1000);
        std::vector<double> k;
        for (int j = 0; j < c.known; ++j) {
            const std::vector<double> x = m.row(i), s = m.row(j);
            k.push_back(datagen::lattice::correlation(m, x.data(), s.data()));
        }
        known.push_back(k);
    }
    for (int k = 0; k < 3; ++k) {
        std::vector<double> x(kInputs);
        for (double &v : x) v = r.uniform();
        add(x, "output at point " + std::to_string(k), 0.5);
    }
    if (c.known > 0) p.known = &known;
    if (c.sum == sum_kind::exact) {
        p.sum = true, p.sum_priority = 1000;
        p.sum_tol = std::fabs(static_cast<double>(datagen::quad_sum(goal))) + 1e-14;
    } else if (c.sum == sum_kind::running) {
        p.sum = true, p.running = true, p.running_target = datagen::index_order_sum(goal), p.sum_priority = 1;
    }
    p.max_sweeps = c.max_sweeps;
    p.sum_exact_in_moves = c.sum_exact_in_moves;
    return p;
}

// The report without the time it took.
std::vector<std::string> timeless(std::vector<std::string> report)
{
    for (std::string &l : report) {
        const std::size_t t = l.rfind(" (");
        if (t != std::string::npos && l.size() > 2 && l.compare(l.size() - 3, 3, " s)") == 0) l.erase(t);
    }
    return report;
}

// How many conditions hold for weights w, in the library's prediction.
int conditions_met(const settle_problem &p, const std::vector<double> &w)
{
    datagen::model_record m = p.model;
    m.pcoef = w;
    int met = 0;
    for (const settle_output &o : p.outputs) {
        const double y = datagen::naive_predict(m, o.x.data());
        met += o.tol > 0 ? std::fabs(y - o.want) <= o.tol : y == o.want;
    }
    if (p.sum && p.running) met += datagen::index_order_sum(w) == p.running_target;
    else if (p.sum) met += std::fabs(static_cast<double>(datagen::quad_sum(w))) <= p.sum_tol;
    return met;
}

int conditions(const settle_problem &p) { return static_cast<int>(p.outputs.size()) + (p.sum ? 1 : 0); }

TEST(Settle, IncrementalTrialsTakeTheDecisionsOfFullOnes)
{
    for (const setup &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> known;
        settle_problem p = make_problem(c, known);
        std::vector<std::string> full, incremental;
        p.incremental = false;
        const std::vector<double> wf = settle_last_digits(p, full);
        p.incremental = true;
        const std::vector<double> wi = settle_last_digits(p, incremental);
        EXPECT_EQ(wi, wf);
        EXPECT_EQ(timeless(incremental), timeless(full));
        EXPECT_NE(wf, p.model.pcoef) << "the settle moved nothing: the case tests nothing";
    }
}

TEST(Settle, ReportsWhatHoldsAndMovesOnlyFreeWeights)
{
    for (const setup &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> known;
        settle_problem p = make_problem(c, known);
        p.incremental = true;
        std::vector<std::string> report;
        const std::vector<double> w = settle_last_digits(p, report);
        ASSERT_EQ(w.size(), p.model.pcoef.size());
        ASSERT_FALSE(report.empty());

        const int met = conditions_met(p, w);
        EXPECT_GE(met, conditions_met(p, p.model.pcoef));
        const std::string says = " " + std::to_string(met) + " of " + std::to_string(conditions(p)) + " conditions met";
        EXPECT_NE(report[0].find(says), std::string::npos) << report[0] << " (holding:" << says << ")";
        // One line per unmet output, up to five.
        int unmet_outputs = 0;
        datagen::model_record m = p.model;
        m.pcoef = w;
        for (const settle_output &o : p.outputs) {
            const double y = datagen::naive_predict(m, o.x.data());
            const bool held = o.tol > 0 ? std::fabs(y - o.want) <= o.tol : y == o.want;
            if (held) continue;
            ++unmet_outputs;
            bool listed = false;
            for (const std::string &l : report) listed = listed || l.find("not met: " + o.what + " ") != std::string::npos;
            if (unmet_outputs <= 5) EXPECT_TRUE(listed) << o.what;
        }

        // Fixed weights never move, nor do the others but the movable ones
        // and the last eight free ones; those stay at 15 significant
        // digits.
        std::vector<char> may_move(kSamples, 0);
        for (int i : p.movable) may_move[i] = 1;
        for (int i = kSamples - 1, late = 0; i >= 0 && late < 8; --i)
            if (!p.fixed.count(i)) may_move[i] = 1, ++late;
        for (int i = 0; i < kSamples; ++i) {
            const double a = p.model.pcoef[i];
            if (!may_move[i]) {
                EXPECT_EQ(w[i], a) << "weight " << i;
                continue;
            }
            EXPECT_EQ(w[i], datagen::round15(w[i])) << "weight " << i;
        }
    }
}

// Many outputs within a tolerance, a few of them just beyond it, over
// samples in many inputs (so that a weight moves mostly its own sample's
// output), and the exact sum of the weights held tight and met at the
// start: the least-norm move that brings the outputs in must not give up
// the sum for them.
settle_problem many_outputs_tight_sum(bool sum_exact_in_moves, std::uint64_t seed = 0x7115e)
{
    constexpr int nx = 12, ns = 90;
    settle_problem p;
    datagen::model_record &m = p.model;
    m.model = 1, m.n_x = nx, m.n_s = ns, m.nused = ns;
    m.p = 1.9, m.evp = 0.0;
    m.theta.assign(nx, 3.0);
    m.beta.assign(nx + 1, 0.0);
    m.beta[0] = 300.0;
    datagen::rng r(seed);
    m.s.resize(static_cast<std::size_t>(nx) * ns);
    for (double &v : m.s) v = std::round(r.uniform() * 1000.0) / 1000.0;
    m.pcoef.resize(ns);
    for (double &v : m.pcoef) v = datagen::round15((r.uniform() < 0.5 ? -1 : 1) * (10 + 90 * r.uniform()));
    // The last weight brings the sum near zero.
    m.pcoef.back() = 0;
    m.pcoef.back() = datagen::round15(-static_cast<double>(datagen::quad_sum(m.pcoef)));
    const double tol = 7e-11;
    for (int i = 1; i < ns - 1 && p.movable.size() < 12; i += 7) p.movable.push_back(i);
    for (int i = 0; i < ns; ++i) {
        settle_output o;
        o.x = m.row(i);
        // Inside the tolerance, a few at movable weights just beyond it.
        const double off = (i - 1) % 21 == 0 && i < 80 ? (i % 2 ? 1.05 : -1.05) : r.uniform() - 0.5;
        o.want = datagen::naive_predict(m, o.x.data()) + off * tol, o.tol = tol;
        o.what = "output at sample " + std::to_string(i);
        p.outputs.push_back(o);
    }
    p.sum = true, p.sum_tol = std::max(3e-12, std::fabs(static_cast<double>(datagen::quad_sum(m.pcoef))));
    p.sum_exact_in_moves = sum_exact_in_moves;
    p.incremental = true;
    return p;
}

TEST(Settle, SumHeldExactlyInTheLeastNormMoves)
{
    // The least-norm moves alone (no sweeps of single digits after them).
    auto moved_once = [](bool sum_exact_in_moves, std::uint64_t seed, bool incremental) {
        settle_problem p = many_outputs_tight_sum(sum_exact_in_moves, seed);
        p.max_sweeps = 0, p.incremental = incremental;
        std::vector<std::string> report;
        return std::pair{p, settle_last_digits(p, report)};
    };
    // The fixture shows the fault: moved for every row alike, the outputs'
    // least squares trade the sum away.
    {
        const auto [p, w] = moved_once(false, 4, true);
        ASSERT_LT(conditions_met(p, p.model.pcoef), conditions(p));
        EXPECT_GT(std::fabs(static_cast<double>(datagen::quad_sum(w))), p.sum_tol) << "the fixture no longer shows the fault";
    }
    // Seeds where moving every row alike loses the sum and where it keeps it.
    for (std::uint64_t seed : {1, 2, 4, 5, 7}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto [p, w] = moved_once(true, seed, true);
        EXPECT_EQ(conditions_met(p, w), conditions(p));
        EXPECT_LE(std::fabs(static_cast<double>(datagen::quad_sum(w))), p.sum_tol);
        for (int i = 0; i < p.model.nused; ++i)
            if (std::find(p.movable.begin(), p.movable.end(), i) == p.movable.end()) EXPECT_EQ(w[i], p.model.pcoef[i]) << i;
        EXPECT_EQ(moved_once(true, seed, false).second, w) << "measured in full, other weights";
    }
}

}  // namespace
