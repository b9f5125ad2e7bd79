// Models 1 (set A) and 2 (set B): constant trend, plain output.
//
// Scales: the stated ones; the rest drawn log-uniformly, small (the
// samples stay strongly correlated, so that the large stated weights give
// outputs within the stated range), within the ranges and counts they must
// keep and distinct from each other and from the stated values.
// Weights, in two steps:
//   1. a weight vector chosen directly by quadratic programs: first over
//      the positive and negative parts of every weight, with the stated
//      totals of each side, which chooses a pattern of signs that can carry
//      them; then, with those signs (the stated counts met by turning the
//      smallest), the stated weights, magnitudes between a floor above the
//      stated smallest and a cap below the stated threshold of the large
//      ones (both kept farther off where the grid moves a weight most), the
//      totals, a zero sum, outputs at the samples inside the stated range
//      (the named samples and two extremes at their values) and the outputs
//      at the designs with every normalised value 0, 0.5 and 1 inside their
//      windows, as close as may be to a smooth ridge of outputs;
//   2. the lattice fit from the outputs those weights give: outputs moved
//      by whole grid steps onto the grid, the stated weights held, the exact
//      sum and the design outputs met.  The weights then differ from step 1
//      by the inverse correlations times a few grid steps, which the margins
//      of step 1 absorb.
// Every fit is checked against the facts of the model's scales, weights
// and outputs; when one misses any, new scales are drawn (for model 2
// smaller ones, see fit()) and the fit taken again, a fixed number of
// times.  Whether the programs of step 1 can be met at all depends on the
// scales: the sets decide how strongly the samples with large stated
// weights pull on each other and on the designs.
#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "datagen.h"
#include "lattice_fit.h"
#include "models_1_2_facts.h"
#include "models_1_2_qp.h"
#include "record.h"

namespace datagen {

namespace {

using m12::model_facts;

double log_uniform(rng &r, double lo, double hi) { return round15(std::exp(std::log(lo) + r.uniform() * (std::log(hi) - std::log(lo)))); }

// Ranges of the unstated scales: small design and reference scales, and
// the reference scales that must exceed 1 just above it.  The design
// scales are as large as the outputs' range allows (a better conditioned
// correlation matrix makes each grid step of an output move the weights
// less).
struct free_ranges {
    double design_lo, design_hi, ref_hi, ref_big_hi;
    // An unstated design position with a range of its own (0: none): in
    // set B the two triples of samples with large stated weights differ
    // only at position 16, and its scale sets how nearly singular the
    // correlation matrix is along them.
    int own_at = 0;
    double own_lo = 0, own_hi = 0;
};
free_ranges ranges_of(const model_facts &f)
{
    if (f.model == 1) return {0.0011, 0.006, 0.05, 3.0};
    return {0.0025, 0.0035, 0.3, 3.0, 16, 0.03, 0.035};
}

// A draw of the unstated scales: the design ones `shrink` times their
// usual range, and the position with a range of its own in [own_lo, own_hi]
// (0: its usual range).
struct draw_plan {
    double shrink = 1.0, own_lo = 0, own_hi = 0;
};

std::vector<double> scales_of(const model_facts &f, rng &r, const draw_plan &plan)
{
    free_ranges fr = ranges_of(f);
    const double shrink = plan.shrink;
    if (plan.own_hi > 0) fr.own_lo = plan.own_lo, fr.own_hi = plan.own_hi;
    fr.design_lo = std::max(fr.design_lo * shrink, f.design_theta_min * 1.05);
    fr.design_hi = std::max(fr.design_hi * shrink, f.design_theta_min * 1.3);
    std::vector<double> th(f.nx, 0.0);
    std::set<double> used;
    for (auto [k, x] : f.theta) th[k - 1] = x, used.insert(x);
    int below = 0;
    for (int k = 1; k <= 59; ++k)
        if (f.theta.count(k) && f.theta.at(k) < 0.001) ++below;
    int ref_big = f.ref_above_one_free;
    for (int k = 1; k <= f.nx; ++k) {
        if (f.theta.count(k)) continue;
        double x;
        bool small_design = false, big_ref = false;
        do {
            small_design = big_ref = false;
            if (k == fr.own_at) {
                x = log_uniform(r, fr.own_lo, fr.own_hi);
            } else if (k <= 59) {
                if (f.design_below_thousandth >= 0 && below < f.design_below_thousandth)
                    x = log_uniform(r, f.design_theta_min * 1.05, 0.00099), small_design = true;
                else
                    x = log_uniform(r, fr.design_lo, std::min(fr.design_hi, f.design_theta_max_free * 0.5));
            } else if (ref_big > 0) {
                x = log_uniform(r, 1.05, std::min(fr.ref_big_hi, f.ref_theta_max_free * 0.9)), big_ref = true;
            } else {
                x = log_uniform(r, f.ref_theta_min * 1.05, fr.ref_hi);
            }
        } while (used.count(x));
        below += small_design;
        ref_big -= big_ref;
        used.insert(x);
        th[k - 1] = x;
    }
    return th;
}

// What step 1 keeps beyond the facts themselves.
struct margins {
    double floor;  // unstated weights at least this in magnitude
    double cap;    // and at most this
    double edge;   // outputs at the samples this far inside the range
};

margins margins_of(const model_facts &f)
{
    const double smallest = std::fabs(f.pcoef.at(f.w_small_at));
    return {f.model == 1 ? std::max(20.0 * smallest, 0.0005 * f.side_sum) : 3.0, (f.model == 1 ? 0.85 : 0.9) * f.big, 0.02};
}

struct direct_weights {
    Eigen::VectorXd w;
    std::vector<int> held;  // 0-based samples whose outputs are held
    double violation;
};

direct_weights choose_weights(const context &c, const fitted_model &fm, const model_facts &f, const Eigen::MatrixXd &R, rng &r,
                              std::vector<std::string> &report)
{
    const sample_set &st = c.sets.at(fm.sp.set);
    const int nx = f.nx, ns = f.ns;
    const margins mg = margins_of(f);
    const double b = f.beta1;
    // The lattice fit moves the outputs by whole grid steps, and weight i by
    // about row i of R^-1 times those moves: samples along which R is
    // nearly singular (groups that differ at one position) have weights
    // that move by far more than the others.  Their floor (and their
    // distance to the threshold of the large weights) is raised to what a
    // few tens of steps at every sample move them by.
    std::vector<double> floor_of(ns, mg.floor), cap_of(ns, mg.cap);
    {
        const Eigen::MatrixXd Ri = R.inverse();
        const double reach = 150.0 * f.grid;
        int raised = 0;
        for (int i = 0; i < ns; ++i) {
            const double move = reach * Ri.row(i).norm();
            if (move > mg.floor) floor_of[i] = std::min(move, 0.5 * mg.cap), ++raised;
            cap_of[i] = std::max(std::min(mg.cap, f.big - move), 0.6 * mg.cap);
        }
        char l0[160];
        std::snprintf(l0, sizeof l0, "model %d: %d weights kept farther from zero, where the grid moves them most", f.model, raised);
        report.push_back(l0);
    }

    // The smooth ridge of outputs along a random direction; its extreme
    // samples (other than the named ones) are held at the ends of the range.
    std::vector<double> dir(nx), mean(nx, 0.0);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) mean[k] += st.at(i, k) / ns;
    for (int k = 0; k < nx; ++k) dir[k] = r.normal();
    std::vector<double> z(ns, 0.0);
    double zpos = 0, zneg = 0;
    int ipos = 0, ineg = 0;
    for (int i = 0; i < ns; ++i) {
        for (int k = 0; k < nx; ++k) z[i] += dir[k] * (st.at(i, k) - mean[k]);
        if (f.out_sample.count(i + 1)) continue;
        if (z[i] > zpos) zpos = z[i], ipos = i;
        if (z[i] < zneg) zneg = z[i], ineg = i;
    }
    const double lo = f.out_lo + mg.edge, hi = f.out_hi - mg.edge;
    const double mid = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
    Eigen::VectorXd ts(ns);
    for (int i = 0; i < ns; ++i) {
        const double u = z[i] >= 0 ? z[i] / zpos : z[i] / -zneg;
        ts(i) = mid + half * std::tanh(2.0 * u) / std::tanh(2.0) - b;
    }
    std::map<int, double> held;
    for (auto [i, y] : f.out_sample) held[i - 1] = y;
    held[ipos] = thousandths(std::lround(hi * 1000)) , held[ineg] = thousandths(std::lround(lo * 1000));

    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    const model_record rec = record_of(c, fm);
    std::vector<Eigen::VectorXd> design_rows;
    for (auto [d, range] : f.out_entry) {
        const std::vector<double> in = entry_input(c.t, entries, d);
        Eigen::VectorXd rv(ns);
        for (int j = 0; j < ns; ++j) rv(j) = lattice::correlation(rec, in.data(), rec.row(j).data());
        design_rows.push_back(rv);
    }

    const bool adaptive = true;
    // Objective: the outputs close to the ridge, the weights small.
    const double mu = 1e-4;
    const Eigen::MatrixXd P = R.transpose() * R + mu * Eigen::MatrixXd::Identity(ns, ns);
    const Eigen::VectorXd q = -R.transpose() * ts;

    auto program = [&](const std::vector<int> *signs) {
        const int m = 2 * ns + 1 + (signs ? 1 : 0) + static_cast<int>(design_rows.size());
        Eigen::MatrixXd A = Eigen::MatrixXd::Zero(m, ns);
        Eigen::VectorXd l(m), u(m);
        int row = 0;
        for (int i = 0; i < ns; ++i, ++row) {
            A(row, i) = 1.0;
            if (f.pcoef.count(i + 1)) l(row) = u(row) = f.pcoef.at(i + 1);
            else if (!signs) l(row) = -mg.cap, u(row) = mg.cap;
            else if ((*signs)[i] > 0) l(row) = floor_of[i], u(row) = cap_of[i];
            else l(row) = -cap_of[i], u(row) = -floor_of[i];
        }
        for (int i = 0; i < ns; ++i, ++row) {
            A.row(row) = R.row(i);
            if (held.count(i)) l(row) = u(row) = held.at(i) - b;
            else l(row) = lo - b, u(row) = hi - b;
        }
        A.row(row).setOnes();
        l(row) = u(row) = 0.0;
        ++row;
        if (signs) {
            for (int i = 0; i < ns; ++i) A(row, i) = (*signs)[i] > 0 ? 1.0 : 0.0;
            l(row) = 0.975 * f.side_sum, u(row) = 1.025 * f.side_sum;
            ++row;
        }
        int q_ = 0;
        for (auto [d, range] : f.out_entry) {
            A.row(row) = design_rows[q_++].transpose();
            const double c0 = 0.5 * (range.first + range.second), h = 0.25 * (range.second - range.first);
            l(row) = c0 - h - b, u(row) = c0 + h - b;
            ++row;
        }
        return qp::solve(P, q, A, l, u, 20000, 1e-9, adaptive);
    };

    // The signs come from a first program over the positive and negative
    // parts of each weight, w = p - n with 0 <= p, n <= cap, in which the
    // positive and the negative parts each sum to the stated total: the
    // pattern of signs is then one that can carry those totals.  A small
    // cost on p and n makes one of the two zero wherever it can.
    auto split_program = [&]() {
        const int n2 = 2 * ns;
        Eigen::MatrixXd E(ns, n2);
        E << Eigen::MatrixXd::Identity(ns, ns), -Eigen::MatrixXd::Identity(ns, ns);
        const Eigen::MatrixXd P2 = E.transpose() * P * E + mu * Eigen::MatrixXd::Identity(n2, n2);
        const Eigen::VectorXd q2 = E.transpose() * q;
        const int m = n2 + ns + 1 + 2 + static_cast<int>(design_rows.size());
        Eigen::MatrixXd A = Eigen::MatrixXd::Zero(m, n2);
        Eigen::VectorXd l(m), u(m);
        int row = 0;
        for (int i = 0; i < n2; ++i, ++row) {
            A(row, i) = 1.0;
            const int j = i % ns;
            if (f.pcoef.count(j + 1)) {
                const double w = f.pcoef.at(j + 1);
                l(row) = u(row) = i < ns ? std::max(w, 0.0) : std::max(-w, 0.0);
            } else {
                l(row) = 0.0, u(row) = mg.cap;
            }
        }
        const Eigen::MatrixXd RE = R * E;
        for (int i = 0; i < ns; ++i, ++row) {
            A.row(row) = RE.row(i);
            if (held.count(i)) l(row) = u(row) = held.at(i) - b;
            else l(row) = lo - b, u(row) = hi - b;
        }
        A.row(row) = Eigen::RowVectorXd::Ones(ns) * E;
        l(row) = u(row) = 0.0;
        ++row;
        for (int side = 0; side < 2; ++side, ++row) {
            for (int i = 0; i < ns; ++i) A(row, side * ns + i) = 1.0;
            l(row) = 0.975 * f.side_sum, u(row) = 1.025 * f.side_sum;
        }
        int q_ = 0;
        for (auto [d, range] : f.out_entry) {
            A.row(row) = design_rows[q_++].transpose() * E;
            const double c0 = 0.5 * (range.first + range.second), h = 0.25 * (range.second - range.first);
            l(row) = c0 - h - b, u(row) = c0 + h - b;
            ++row;
        }
        qp::result res = qp::solve(P2, q2, A, l, u, 20000, 1e-9, adaptive);
        qp::result out;
        out.x = E * res.x;
        out.primal = res.primal;
        out.iterations = res.iterations;
        return out;
    };
    qp::result first = split_program();
    {
        char l1[160];
        std::snprintf(l1, sizeof l1, "model %d: first program: violation %.3g", f.model, first.primal);
        report.push_back(l1);
    }
    // Signs: those of the first solution, the stated ones, and the stated
    // counts met by turning the smallest unstated weights.
    std::vector<int> signs(ns);
    for (int i = 0; i < ns; ++i) signs[i] = f.pcoef.count(i + 1) ? (f.pcoef.at(i + 1) > 0 ? 1 : -1) : (first.x(i) >= 0 ? 1 : -1);
    std::vector<int> order;
    for (int i = 0; i < ns; ++i)
        if (!f.pcoef.count(i + 1)) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b2) { return std::fabs(first.x(a)) < std::fabs(first.x(b2)); });
    int pos = static_cast<int>(std::count(signs.begin(), signs.end(), 1));
    for (int i : order) {
        if (pos == f.positive) break;
        if (pos > f.positive && signs[i] > 0) signs[i] = -1, --pos;
        else if (pos < f.positive && signs[i] < 0) signs[i] = 1, ++pos;
    }
    qp::result second = program(&signs);
    char line[256];
    std::snprintf(line, sizeof line, "model %d: direct weights after %d + %d iterations, largest violation %.3g", f.model,
                  first.iterations, second.iterations, second.primal);
    report.push_back(line);
    {
        int p = 0, n = 0, off = 0;
        for (int i = 0; i < ns; ++i) {
            p += second.x(i) > 0, n += second.x(i) < 0;
            off += !f.pcoef.count(i + 1) && (second.x(i) * signs[i] < mg.floor * 0.999 || std::fabs(second.x(i)) > mg.cap * 1.001);
        }
        std::snprintf(line, sizeof line, "model %d: direct weights: %d positive, %d negative, %d outside their magnitudes", f.model, p, n, off);
        report.push_back(line);
    }
    direct_weights out{second.x, {}, second.primal};
    for (auto [i, y] : held) out.held.push_back(i);
    return out;
}

// The exact sum within a tenth of its bound: the last digits of unstated
// weights of magnitude 1 to 10 (steps of 1e-14), at most 1000 steps each,
// so that no output at a sample moves by more than 1e-11.
void settle_sum(std::vector<double> &w, const model_facts &f, std::vector<std::string> &report)
{
    const int ns = static_cast<int>(w.size());
    int used = 0;
    for (int i = 0; i < ns; ++i) {
        const long double s = compensated_sum(w);
        if (std::fabs(static_cast<double>(s)) < 0.1 * f.sum_bound) break;
        if (f.pcoef.count(i + 1) || std::fabs(w[i]) < 1.5 || std::fabs(w[i]) > 9.5) continue;
        const double unit = 1e-14;
        const long long steps = std::clamp<long long>(std::llround(static_cast<double>(-s) / unit), -1000, 1000);
        w[i] = round15(w[i] + static_cast<double>(steps) * unit);
        ++used;
    }
    char line[160];
    std::snprintf(line, sizeof line, "model %d: exact sum %.3g after the last digits of %d weights", f.model,
                  static_cast<double>(compensated_sum(w)), used);
    report.push_back(line);
}

// The facts of the model's weights and outputs, as the checks state them,
// on a candidate fit: what is not met (empty: everything holds).
std::vector<std::string> unmet_facts(const context &c, const fitted_model &fm, int m)
{
    const model_record rec = record_of(c, fm);
    const record_lookup lookup = [&](int) -> const model_record & { return rec; };
    const std::string prefix = "model " + std::to_string(m) + " ";
    std::vector<std::string> out;
    for (const fact_check &check : all_fact_checks()) {
        const std::string name = check.name;
        if (name != prefix + "weights" && name != prefix + "outputs" && name != prefix + "scales") continue;
        violations v;
        check.run(lookup, v);
        for (const std::string &l : v.lines) out.push_back(l);
    }
    return out;
}

// One fit with the given scales: the direct weights, then the lattice
// fit from the outputs they give (with the given seed for its choice of
// freed targets).
fitted_model lattice_stage(const context &c, const fitted_model &base, const model_facts &f, const Eigen::MatrixXd &R,
                           const direct_weights &dw, std::uint64_t seed)
{
    fitted_model fm = base;
    const int ns = f.ns;
    const int m = f.model;
    lattice::problem lp;
    lp.model = record_of(c, fm);
    lp.step = f.grid;
    lp.tol = 1e-10;
    lp.seed = seed;
    // Every movable target takes part: thirteen or fifteen conditions at
    // the precision of the last digits of weights in the hundreds or
    // thousands need that many.  For model 2 the lattice accepts moves
    // whose residual reaches about half of each condition's tolerance (the
    // polish of the weights and the final check hold the outputs to the
    // grid tolerance itself); with the default margin no such move is found.
    lp.free_count = ns - static_cast<int>(dw.held.size());
    if (f.model == 2) lp.margin = 2.2;
    const Eigen::VectorXd t = R * dw.w;
    lp.target.resize(ns);
    lp.movable.assign(ns, 1);
    for (int i = 0; i < ns; ++i) lp.target[i] = f.beta1 + t(i);
    for (int i : dw.held) lp.movable[i] = 0;
    for (auto [i, y] : f.out_sample) lp.target[i - 1] = y;
    lp.lo.assign(ns, f.out_lo);
    lp.hi.assign(ns, f.out_hi);

    for (auto [i, w] : f.pcoef) lp.fixed[i - 1] = w;
    // The lattice meets the exact sum within a window; for model 2 the
    // window is wider than the stated bound (its weights run into the
    // thousands, where a tight window costs the lattice more than its
    // freedom allows) and the sum is brought within the bound afterwards.
    double window = 0.5 * f.sum_bound;
    if (f.model == 2) window = 4e-11;
    lp.weights.push_back({std::vector<double>(ns, 1.0), -window, window, true, "exact weight sum"});
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    for (auto [d, range] : f.out_entry)
        lp.outputs.push_back({entry_input(c.t, entries, d), range.first, range.second, "output at design " + shortest(d)});

    lattice::result res = lattice::fit(lp);
    fm.pcoef = res.pcoef;
    settle_sum(fm.pcoef, f, fm.report);
    for (std::string &l : res.report) fm.report.push_back("model " + std::to_string(m) + ": " + l);
    if (!res.ok) fm.report.push_back("model " + std::to_string(m) + ": lattice fit not met");
    double moved = 0;
    for (int i = 0; i < ns; ++i) moved = std::max(moved, std::fabs(fm.pcoef[i] - dw.w(i)));
    char line[160];
    std::snprintf(line, sizeof line, "model %d: weights moved by at most %.3g from the direct ones", m, moved);
    fm.report.push_back(line);
    return fm;
}

// Scales, direct weights and lattice fit, checked against the model's
// facts; a fit that misses any is taken again (the lattice with other
// freed targets, then new unstated scales), a bounded number of times.
// The first fit that meets every fact is kept, else the one that misses
// the fewest.
fitted_model fit(const context &c, int m, const model_facts &f)
{
    const int nx = f.nx, ns = f.ns;
    rng r(0x12F17ull + static_cast<unsigned>(m));
    const sample_set &st = c.sets.at(spec_of(m).set);
    // Each new draw of model 2 takes its unstated design scales smaller,
    // and the scale of position 16 (along which the two triples of large
    // stated weights lie) too: the samples more strongly correlated, so
    // that large weights of opposite signs at neighbouring samples cancel
    // in the outputs, which the stated totals of the positive and negative
    // weights and the outputs at the designs need.
    const std::vector<draw_plan> plans =
        m == 2 ? std::vector<draw_plan>{{1.0, 0, 0}, {0.5, 0.01, 0.012}, {0.25, 0.005, 0.006}, {0.1, 0.004, 0.005}, {0.1, 0.002, 0.0025},
                                        {0.1, 0.001, 0.0012}, {0.1, 0.002, 0.0025}, {0.1, 0.001, 0.0012}}
               : std::vector<draw_plan>{{}, {}, {}};
    const int scale_draws = static_cast<int>(plans.size());
    constexpr double qp_skip = 0.05;  // in output units
    fitted_model best;
    std::size_t best_unmet = static_cast<std::size_t>(-1);
    std::vector<std::string> log;
    for (int draw = 0; draw < scale_draws; ++draw) {
        fitted_model fm;
        fm.sp = spec_of(m);
        fm.theta = scales_of(f, r, plans[draw]);
        fm.beta.assign(nx + 1, 0.0);
        fm.beta[0] = f.beta1;
        fm.pcoef.assign(ns, 0.0);
        const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
        const direct_weights dw = choose_weights(c, fm, f, R, r, fm.report);
        // Direct weights that miss their conditions by more than the
        // lattice fit can take up lead to weights far from them: the next
        // draw is taken at once (the last draw is fitted all the same).
        if (dw.violation > qp_skip && draw + 1 < scale_draws) {
            char line[160];
            std::snprintf(line, sizeof line, "model %d: scales %d: direct weights miss their conditions by %.3g", m, draw + 1,
                          dw.violation);
            log.push_back(line);
            continue;
        }
        fitted_model cand = lattice_stage(c, fm, f, R, dw, 0x1A7ull + static_cast<unsigned>(m));
        const std::vector<std::string> miss = unmet_facts(c, cand, m);
        if (std::getenv("KRIGEVAL_M12_DEBUG"))
            for (const std::string &l : cand.report) std::fprintf(stderr, "[%d] %s\n", draw + 1, l.c_str());
        char line[200];
        std::snprintf(line, sizeof line, "model %d: scales %d: %zu facts not met%s%s", m, draw + 1, miss.size(),
                      miss.empty() ? "" : ", first: ", miss.empty() ? "" : miss[0].c_str());
        log.push_back(line);
        if (miss.size() < best_unmet) best_unmet = miss.size(), best = cand;
        if (miss.empty()) {
            for (const std::string &l : log) best.report.push_back(l);
            return best;
        }
    }
    for (const std::string &l : log) best.report.push_back(l);
    return best;
}

}  // namespace

fitted_model fit_models_1_2(const context &c, int m, const fact_file &)
{
    const auto t0 = std::chrono::steady_clock::now();
    fitted_model fm = fit(c, m, m == 1 ? m12::model_1() : m12::model_2());
    std::fprintf(stderr, "model %d: fitted in %.1f s\n", m,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return fm;
}

}  // namespace datagen
