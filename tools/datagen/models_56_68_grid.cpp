// Grid values at the samples for models 59, 60, 64 and 67 (see the header).
//
// Where values at the samples are stated beyond the grid (a range, values at
// named samples, values at uniform designs), the shape weights are first
// brought to meet them approximately by a convex problem: the least change
// of the free weights that keeps each weight's sign and magnitude class,
// keeps the values at the samples inside the stated range, and meets the
// linear equalities.  It is solved by the alternating direction method of
// multipliers on one factorised system.  The lattice then moves the
// resulting values onto the grid by whole steps and meets every condition
// exactly.
#include "models_56_68_grid.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "lattice_fit.h"
#include "models_56_68_m60.h"
#include "nearest_feasible.h"
#include "set_i_facts.h"

namespace datagen::models_56_68 {

namespace {

struct grid_spec {
    double step, tol;
    double sum_half;  // half-width of the window of the exact weight sum
};

grid_spec grid_of(int m)
{
    switch (m) {
    case 59: return {0.01, 1e-11, 3e-13};
    case 60: return {0.001, 1e-12, 3e-12};
    case 64: return {0.001, 1e-12, 3e-13};
    default: return {0.001, 1e-12, 2e-13};
    }
}

struct stated_output { std::vector<double> x; double lo, hi; std::string what; };

template <class T> std::vector<stated_output> outs_of(const std::vector<T> &v)
{
    std::vector<stated_output> o;
    for (const T &a : v) o.push_back({a.x, a.lo, a.hi, a.what});
    return o;
}

// Weights near `shape`, to 15 significant digits, whose exact sums with the
// rows of `eqs` vanish (within 3e-12) and whose outputs at the given inputs
// fall in their windows (a window of width zero: those very bits).  Least
// changes of all free weights first; then the last digits of single weights
// whose step moves one output by less than its last place and the others
// by much less.
std::vector<double> continuous_weights(model_record md, std::vector<double> w, const std::map<int, double> &fixed,
                                       const std::vector<std::vector<double>> &eqs,
                                       const std::vector<stated_output> &outs, std::vector<std::string> &report)
{
    const int n = md.n_s;
    std::vector<int> F;
    for (int i = 0; i < n; ++i)
        if (!fixed.count(i)) F.push_back(i), w[i] = round15(w[i]);
    const int ne = static_cast<int>(eqs.size()), no = static_cast<int>(outs.size()), nc = ne + no;
    std::vector<std::vector<double>> rows(n);
    for (int i = 0; i < n; ++i) rows[i] = md.row(i);
    Eigen::MatrixXd A(nc, F.size());
    for (int c = 0; c < ne; ++c)
        for (std::size_t j = 0; j < F.size(); ++j) A(c, j) = eqs[c][F[j]];
    for (int o = 0; o < no; ++o)
        for (std::size_t j = 0; j < F.size(); ++j) A(ne + o, j) = lattice::correlation(md, outs[o].x.data(), rows[F[j]].data());
    const Eigen::LDLT<Eigen::MatrixXd> gram(A * A.transpose());
    auto exact_dot = [&](const std::vector<double> &a) {
        long double acc = 0;
        for (int i = 0; i < n; ++i) acc += static_cast<long double>(a[i]) * w[i];
        return static_cast<double>(acc);
    };
    auto out_at = [&](int o) {
        md.pcoef = w;
        return naive_predict(md, outs[o].x.data());
    };
    auto residuals = [&] {
        Eigen::VectorXd e(nc);
        for (int c = 0; c < ne; ++c) e(c) = exact_dot(eqs[c]);
        for (int o = 0; o < no; ++o) e(ne + o) = out_at(o) - 0.5 * (outs[o].lo + outs[o].hi);
        return e;
    };
    auto met = [&](int o) {
        const double y = out_at(o);
        return y >= outs[o].lo && y <= outs[o].hi;
    };
    // The prediction adds each sample's term to a running value of the
    // output's size, so an output moves by whole units of its last place
    // and a full least-change step can overshoot to the other side of a
    // window one unit wide (and back, growing, through the outputs that
    // share weights).  After full steps come damped ones, and the best
    // weights seen are kept: fewest outputs missed, then smallest sums.
    auto score = [&] {
        int missed = 0;
        for (int o = 0; o < no; ++o) missed += !met(o);
        return std::make_pair(missed, ne ? residuals().head(ne).cwiseAbs().maxCoeff() : 0.0);
    };
    const double damping[] = {1, 1, 1, 1, 0.5, 0.25, 0.75, 0.35, 0.6, 0.15, 0.5, 0.3, 0.7, 0.2, 0.45, 0.1};
    std::vector<double> best_w = w;
    std::pair<int, double> best_score{no + 1, 1e300};
    for (int it = 0; it < 48; ++it) {
        const Eigen::VectorXd d = A.transpose() * gram.solve(residuals());
        const double f = damping[it % 16];
        for (std::size_t j = 0; j < F.size(); ++j) w[F[j]] = round15(w[F[j]] - f * d(j));
        const std::pair<int, double> sc = score();
        if (sc < best_score) best_score = sc, best_w = w;
        if (sc.first == 0 && sc.second < 1e-12) break;
    }
    w = best_w;
    // The last of 15 significant digits.
    auto digit = [](double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); };
    auto ulp_of = [](double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); };
    std::vector<double> unit(no);
    for (int o = 0; o < no; ++o) unit[o] = std::max(ulp_of(outs[o].lo), outs[o].hi - outs[o].lo);
    std::vector<char> used(n, 0);
    for (int sweep = 0; sweep < 12; ++sweep) {
        bool all = true;
        for (int o = 0; o < no; ++o) {
            if (met(o)) continue;
            all = false;
            // The weight whose last digit moves this output by a fraction of
            // its unit and every other output by the least part of theirs.
            // A weight whose step moves the output by a fraction of its
            // unit; failing that (an output far from the samples whose
            // weights are large), one whose step moves it by a little more.
            int best = -1;
            double best_cost = 1e300;
            for (const auto [own_lo, own_hi] : {std::pair{0.02, 0.5}, std::pair{0.004, 1.5}}) {
                for (std::size_t j = 0; j < F.size(); ++j) {
                    const int i = F[j];
                    if (used[i]) continue;
                    const double q = std::max(digit(w[i]), ulp_of(w[i]));
                    const double own = std::fabs(A(ne + o, j)) * q / unit[o];
                    if (own < own_lo || own > own_hi) continue;
                    double cost = 0;
                    for (int o2 = 0; o2 < no; ++o2)
                        if (o2 != o) cost = std::max(cost, std::fabs(A(ne + o2, j)) * q / unit[o2]);
                    cost /= own;
                    if (cost < best_cost) best_cost = cost, best = i;
                }
                if (best >= 0) break;
            }
            if (best < 0) continue;
            used[best] = 1;
            const double base = w[best];
            const double q = std::max(digit(base), ulp_of(base));
            for (int k = 1; k < 4000 && !met(o); ++k) {
                const double cand = round15(base + ((k % 2) ? 1 : -1) * ((k + 1) / 2) * q);
                w[best] = cand;
            }
            if (!met(o)) w[best] = base;
        }
        if (all) break;
    }
    const Eigen::VectorXd e = residuals();
    int missed = 0;
    for (int o = 0; o < no; ++o) missed += !met(o);
    char line[256];
    std::snprintf(line, sizeof line, "  continuous weights: largest sum %.3g, %d of %d stated outputs missed",
                  e.head(ne).cwiseAbs().maxCoeff(), missed, no);
    report.push_back(line);
    return w;
}

}  // namespace

bool on_a_grid(int m) { return m == 59 || m == 60 || m == 64 || m == 67; }

std::vector<double> grid_weights(const context &c, const fitted_model &fm, const fact_file &ff, const weight_facts &f,
                                 const std::vector<double> &w0, std::vector<std::string> &report)
{
    const int m = f.model;
    const sample_set &st = c.sets.at(spec_of(m).set);
    const int n = st.ns, nx = st.nx;
    const grid_spec gs = grid_of(m);
    char line[256];

    lattice::problem p;
    {
        fitted_model tmp = fm;
        tmp.pcoef.assign(n, 0.0);
        p.model = record_of(c, tmp);
    }
    const model_record &md = p.model;
    std::vector<std::vector<double>> rows(n);
    for (int i = 0; i < n; ++i) rows[i] = md.row(i);
    Eigen::MatrixXd R(n, n);
    for (int i = 0; i < n; ++i) {
        R(i, i) = 1.0;
        for (int j = 0; j < i; ++j) R(i, j) = R(j, i) = lattice::correlation(md, rows[i].data(), rows[j].data());
    }
    auto trend_at = [&](const double *x) { return trend_of(md, x); };
    Eigen::VectorXd trend(n);
    for (int i = 0; i < n; ++i) trend(i) = trend_at(rows[i].data());

    for (int g = 0; g < f.n_given; ++g) p.fixed[f.given[g].i - 1] = f.given[g].v;

    // Stated values: at named samples (held) and at designs.
    struct stated { std::vector<double> x; double lo, hi; std::string what; };
    std::vector<stated> outs;
    std::map<int, double> held;
    for (const fact *a : ff.all("out_sample")) held[a->integer(0) - 1] = a->num(1);
    if (m == 60) {
        // Samples 1 and 218 to the last bit.
        outs.push_back({rows[0], 54.04999999999972, 54.04999999999972, "sample 1"});
        outs.push_back({rows[217], 63.51999999999963, 63.51999999999963, "sample 218"});
        outs.push_back({rows[18], 17.19 - 3e-13, 17.19 + 3e-13, "sample 19"});
        outs.push_back({rows[69], 129.96 - 3e-13, 129.96 + 3e-13, "sample 70"});
        const std::vector<int> entries = entries_of(c.t, fm.sp.input);
        for (const fact *a : ff.all("out_entry"))
            outs.push_back({entry_input(c.t, entries, a->num(0)), a->num(1), a->num(1), "design " + a->values[0]});
    }
    if (m == 64) {
        // Direct calls at the lower ends, the middles and the upper ends.
        const double at[3][3] = {{0.7, 0.7, 1.79742916824}, {1.45, 1.6, 0.490754841644}, {2.2, 2.5, 1.82952767814}};
        for (auto &s : at) {
            std::vector<double> x(nx, s[0]);
            x[nx - 1] = s[1];
            outs.push_back({x, s[2] - 3e-13, s[2] + 3e-13, "inputs at " + shortest(s[0])});
        }
    }
    double range_lo = -1e300, range_hi = 1e300;
    const bool ranged = ff.one("out_sample_range") != nullptr;
    if (ranged) range_lo = ff.one("out_sample_range")->num(0), range_hi = ff.one("out_sample_range")->num(1);

    // The linear equalities on the weights.
    std::vector<std::vector<double>> eqs;
    eqs.push_back(std::vector<double>(n, 1.0));
    if (f.linear)
        for (int k = 0; k < nx; ++k) {
            std::vector<double> a(n);
            for (int i = 0; i < n; ++i) a[i] = st.at(i, k);
            eqs.push_back(a);
        }

    std::vector<int> F;
    for (int i = 0; i < n; ++i)
        if (!p.fixed.count(i)) F.push_back(i);
    const int nf = static_cast<int>(F.size());
    Eigen::VectorXd wfix = Eigen::VectorXd::Zero(n);
    for (auto [i, v] : p.fixed) wfix(i) = v;

    std::vector<double> shape = w0, lattice_shape;
    if (ranged) {
        const double lo_w = w0[f.min_at - 1], hi_w = w0[f.max_at - 1];
        double small = m == 60 ? 1.0 : 4.0;
        // A stated output far from every sample needs weights beyond the
        // extremes when its correlations are tiny: with weights in
        // [lo, hi] the free part of the output reaches at most
        // sum max(lo c, hi c) and at least sum min(lo c, hi c).  Such an
        // output is left out of the solves (they would not converge, and
        // would lose signs, extremes and range with it) and reported.
        for (std::size_t o = 0; o < outs.size();) {
            double need = 0.5 * (outs[o].lo + outs[o].hi) - trend_at(outs[o].x.data()), up = 0, down = 0, up_all = 0, down_all = 0;
            for (int i = 0; i < n; ++i) {
                const double cr = lattice::correlation(md, outs[o].x.data(), rows[i].data());
                if (p.fixed.count(i)) { need -= cr * p.fixed[i]; continue; }
                up += 0.85 * std::max(lo_w * cr, hi_w * cr), down += 0.85 * std::min(lo_w * cr, hi_w * cr);
                up_all += std::max(lo_w * cr, hi_w * cr), down_all += std::min(lo_w * cr, hi_w * cr);
            }
            if (need >= down && need <= up) { ++o; continue; }
            std::snprintf(line, sizeof line, "  %s out of reach: the free weights must add %.6g, weights within the extremes give %.6g to %.6g",
                          outs[o].what.c_str(), need, down_all, up_all);
            report.push_back(line);
            outs.erase(outs.begin() + static_cast<long>(o));
        }
        // Rows: free weights, values at samples, equalities, stated outputs,
        // and (model 60) the mean magnitudes by group.
        std::vector<Eigen::VectorXd> A;
        std::vector<double> L, U;
        auto add = [&](const Eigen::VectorXd &a_full, double l, double u) {
            Eigen::VectorXd a(nf);
            for (int j = 0; j < nf; ++j) a(j) = a_full(F[j]);
            const double fx = a_full.dot(wfix);
            A.push_back(a), L.push_back(l - fx), U.push_back(u - fx);
        };
        auto solve = [&](bool signs, const std::vector<double> &from) {
            A.clear(), L.clear(), U.clear();
            for (int j = 0; j < nf; ++j) {
                Eigen::VectorXd e = Eigen::VectorXd::Zero(n);
                e(F[j]) = 1;
                const double x = from[F[j]];
                if (!signs) add(e, 0.85 * lo_w, 0.85 * hi_w);
                else if (x > 0) add(e, small, 0.85 * hi_w);
                else add(e, 0.85 * lo_w, -small);
            }
            const double margin = 0.03 * (range_hi - range_lo);
            for (int i = 0; i < n; ++i) {
                const Eigen::VectorXd a = R.row(i).transpose();
                if (held.count(i)) add(a, held[i] - trend(i), held[i] - trend(i));
                else add(a, range_lo + margin - trend(i), range_hi - margin - trend(i));
            }
            for (const std::vector<double> &e : eqs) add(Eigen::Map<const Eigen::VectorXd>(e.data(), n), 0, 0);
            for (const stated &o : outs) {
                Eigen::VectorXd a(n);
                for (int i = 0; i < n; ++i) a(i) = lattice::correlation(md, o.x.data(), rows[i].data());
                const double t = trend_at(o.x.data());
                add(a, 0.5 * (o.lo + o.hi) - t, 0.5 * (o.lo + o.hi) - t);
            }
            if (m == 60 && signs) {
                Eigen::VectorXd d = Eigen::VectorXd::Zero(n), o = Eigen::VectorXd::Zero(n);
                for (int i = 0; i < n; ++i) (set_i::d_row(i + 1) ? d : o)(i) = from[i] > 0 ? 1.0 : -1.0;
                add(d, 18.5 * 141, 18.5 * 141);
                add(o, 7.3 * 77, 7.3 * 77);
            }
            Eigen::MatrixXd M(A.size(), nf);
            Eigen::VectorXd l(A.size()), u(A.size()), x0(nf);
            for (std::size_t r = 0; r < A.size(); ++r) M.row(r) = A[r].transpose(), l(r) = L[r], u(r) = U[r];
            for (int j = 0; j < nf; ++j) x0(j) = from[F[j]];
            Eigen::VectorXd excess;
            const Eigen::VectorXd x = nearest_feasible(M, l, u, x0, 20000, 2.0, excess);
            std::vector<double> w = from;
            for (int j = 0; j < nf; ++j) w[F[j]] = x(j);
            const int ne = static_cast<int>(eqs.size() + outs.size());
            std::snprintf(line, sizeof line, "  shape weights%s: worst violation of weight bounds %.3g, sample range %.3g, equalities %.3g, rest %.3g",
                          signs ? " with signs held" : "", excess.head(nf).maxCoeff(), excess.segment(nf, n).maxCoeff(),
                          excess.segment(nf + n, ne).maxCoeff(), excess.size() > nf + n + ne ? excess.tail(excess.size() - nf - n - ne).maxCoeff() : 0.0);
            report.push_back(line);
            return w;
        };
        {
            // The directly chosen weights give values outside the range:
            // find weights in range first, then give the counts of signs by
            // flipping the smallest of the sign in excess.
            std::vector<double> w = solve(false, w0);
            int pos = 0;
            for (int i = 0; i < n; ++i) pos += w[i] > 0;
            std::vector<int> idx(F);
            std::sort(idx.begin(), idx.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
            for (int i : idx) {
                if (pos == f.positive) break;
                if (pos > f.positive && w[i] > 0) w[i] = -small, --pos;
                else if (pos < f.positive && w[i] < 0) w[i] = small, ++pos;
            }
            shape = solve(true, w);
            if (m == 60 && !std::getenv("KRIGEVAL_M60_CONTINUOUS")) {
                // The lattice's own shape: every free weight at least this far
                // from zero leaves each of them room to move with its sign.
                small = 3.0;
                if (const char *e = std::getenv("KRIGEVAL_M60_SMALL")) small = std::atof(e);
                lattice_shape = solve(true, shape);
            }
        }
    }

    // Model 60: its linear trend adds 44 exact sums to the conditions, 56 in
    // all, too many for whole steps of thousandths at 218 samples to meet
    // together (each asks for about ten decimal digits from the moves: the
    // 45 zero sums alone, within 3e-12, take some 1400 bits of the moves,
    // about 8 bits from each of the 214 movable targets, so moves of tens
    // to hundreds of steps that change the weights by units, and the
    // lattice search with every target freed runs for minutes); its stated
    // values are met continuously and its samples stay off the grid.
    // The lattice over the values at the samples is tried first (some four
    // minutes); its weights are kept only when every condition and every
    // fact of the weights holds, else the stated values are met
    // continuously off the grid.  KRIGEVAL_M60_CONTINUOUS skips it.
    if (m == 60 && !std::getenv("KRIGEVAL_M60_CONTINUOUS")) {
        std::vector<m60_output> o60;
        for (const stated &o : outs) o60.push_back({o.x, o.lo, o.hi, o.what});
        bool ok = false;
        std::vector<double> w = m60_grid_weights(md, lattice_shape.empty() ? shape : lattice_shape, p.fixed, held, o60, f, ok, report);
        if (ok) return w;
    }
    if (m == 60) return continuous_weights(md, shape, p.fixed, eqs, outs_of(outs), report);

    // Lattice targets: the values the shape gives at the samples.
    p.step = gs.step;
    p.tol = gs.tol;
    p.seed = 0x5668ull + static_cast<unsigned>(m);
    p.block_size = 10;
    p.attempts = 3;
    p.free_count = 150;
    p.target.resize(n);
    p.movable.assign(n, 1);
    p.on_grid.assign(n, 1);
    {
        Eigen::VectorXd w = Eigen::Map<const Eigen::VectorXd>(shape.data(), n);
        const Eigen::VectorXd y = trend + R * w;
        for (int i = 0; i < n; ++i) p.target[i] = y(i);
    }
    for (auto [i, v] : held) p.target[i] = v, p.movable[i] = 0;
    if (m == 64) {
        // A whole step at a sample changes the weights by a step times that
        // sample's column of the inverse correlations, which is large for
        // many samples here: only the cheaper samples move.
        const Eigen::MatrixXd Ri = R.inverse();
        std::vector<double> cost(n);
        for (int i = 0; i < n; ++i) cost[i] = Ri.col(i).norm();
        std::vector<double> sorted = cost;
        std::sort(sorted.begin(), sorted.end());
        const double cut = sorted[n * 45 / 100];
        for (int i = 0; i < n; ++i) if (cost[i] > cut) p.movable[i] = 0;
    }
    if (ranged && m == 64) {
        p.lo.assign(n, range_lo + 12 * gs.step);
        p.hi.assign(n, range_hi - 12 * gs.step);
        for (auto [i, v] : held) p.lo[i] = std::min(p.lo[i], v), p.hi[i] = std::max(p.hi[i], v);
    }
    if (m == 59) {
        // Sample 37 lies on the finer grid of thousandths.
        p.on_grid[36] = 0;
        const double v = std::nearbyint(p.target[36] * 1000) / 1000;
        p.target[36] = v;
        p.outputs.push_back({rows[36], v - 3e-12, v + 3e-12, "sample 37 on thousandths"});
    }
    for (const stated &o : outs) p.outputs.push_back({o.x, o.lo, o.hi, o.what});
    for (std::size_t e = 0; e < eqs.size(); ++e) {
        lattice::weight_condition wc;
        wc.a = eqs[e];
        wc.lo = -gs.sum_half, wc.hi = gs.sum_half;
        wc.exact_sum = true;
        wc.what = e == 0 ? "weight sum" : "weights times input " + std::to_string(e);
        p.weights.push_back(wc);
    }
    // The weights must keep the signs and extremes of the shape; another
    // choice of freed targets is tried while they do not.
    auto keeps_shape = [&](const std::vector<double> &w) {
        int pos = 0, imin = 0, imax = 0;
        for (int i = 0; i < n; ++i) {
            pos += w[i] > 0;
            if (w[i] < w[imin]) imin = i;
            if (w[i] > w[imax]) imax = i;
        }
        return pos == f.positive && imin + 1 == f.min_at && imax + 1 == f.max_at;
    };
    lattice::result res;
    for (int attempt = 0; attempt < (m == 64 ? 2 : 1); ++attempt) {
        p.seed = 0x5668ull + static_cast<unsigned>(m) + 0x100ull * static_cast<unsigned>(attempt);
        res = lattice::fit(p);
        std::snprintf(line, sizeof line, "  lattice fit %s, worst grid distance %.3g, largest target move %.3g%s",
                      res.ok ? "met" : "not met", res.worst_grid, res.worst_move,
                      keeps_shape(res.pcoef) ? "" : ", shape of the weights lost");
        report.push_back(line);
        for (const std::string &s : res.report) report.push_back("    " + s);
        {
            double mv = 0, fx = 0;
            int imv = -1;
            for (int i = 0; i < n; ++i) {
                const double d = std::fabs(res.outputs[i] - p.target[i]);
                if (p.movable[i]) { if (d > mv) mv = d, imv = i; }
                else fx = std::max(fx, d);
            }
            std::snprintf(line, sizeof line, "    moved %.3g (sample %d), held %.3g", mv, imv + 1, fx);
            report.push_back(line);
        }
        if (res.ok && keeps_shape(res.pcoef)) break;
    }
    bool any = false;
    for (double x : res.pcoef) any |= x != 0;
    if (!any) return w0;
    double change = 0;
    for (int i = 0; i < n; ++i) change = std::max(change, std::fabs(res.pcoef[i] - shape[i]));
    std::snprintf(line, sizeof line, "  largest change of a weight from the shape: %.3g", change);
    report.push_back(line);
    return res.pcoef;
}

}  // namespace datagen::models_56_68
