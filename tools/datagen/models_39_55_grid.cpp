// Weights on a decimal grid with a stated shape; see models_39_55_grid.h.
#include "models_39_55_grid.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "lattice_fit.h"
#include "models_19_22_bits.h"
#include "models_39_55_late.h"
#include "models_39_55_m39.h"
#include "models_39_55_m3947.h"
#include "models_39_55_orders.h"

namespace datagen::m3955 {

namespace {

using Mat = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;

double ulp(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

std::string fmt(const char *f, double a, double b = 0, double c = 0)
{
    char line[240];
    std::snprintf(line, sizeof line, f, a, b, c);
    return line;
}

using lattice::correlations;

struct admm_problem {
    Vec w0, lo, hi, vlo, vhi;  // bands of the weights, ranges of R w
    Mat E;                      // equalities E w = e
    Vec e;
};

// Least ||w - w0|| with lo <= w <= hi, vlo <= R w <= vhi and E w = e, by
// alternating directions on the split w = u, R w = v.  Returns the largest
// violation left.
double admm(const Mat &R, const admm_problem &p, Vec &w, int iterations)
{
    const int n = static_cast<int>(R.rows());
    const double rho = 1.0;
    const Mat M = (1 + rho) * Mat::Identity(n, n) + rho * R * R;
    const Eigen::LLT<Mat> llt(M);
    const Mat Y = llt.solve(p.E.transpose());
    const Mat S = p.E * Y;
    const Eigen::LDLT<Mat> sl(S);
    Vec u = p.w0.cwiseMax(p.lo).cwiseMin(p.hi);
    Vec v = (R * p.w0).cwiseMax(p.vlo).cwiseMin(p.vhi);
    Vec l1 = Vec::Zero(n), l2 = Vec::Zero(n);
    Vec Rw(n);
    for (int it = 0; it < iterations; ++it) {
        const Vec rhs = p.w0 + rho * (u - l1) + rho * (R * (v - l2));
        const Vec x = llt.solve(rhs);
        w = x - Y * sl.solve(p.E * x - p.e);
        Rw = R * w;
        u = (w + l1).cwiseMax(p.lo).cwiseMin(p.hi);
        v = (Rw + l2).cwiseMax(p.vlo).cwiseMin(p.vhi);
        l1 += w - u;
        l2 += Rw - v;
    }
    return std::max((w - u).cwiseAbs().maxCoeff(), (Rw - v).cwiseAbs().maxCoeff());
}

}  // namespace

std::vector<double> grid_weights(const sample_set &st, const grid_request &q, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const model_record &rec = q.rec;
    const int n = rec.n_s;
    const double beta = rec.beta[0];
    const Mat R = correlation_matrix(st, rec.theta);

    // Stage 1: the shape.
    admm_problem p;
    p.w0 = Vec::Map(q.w0.data(), n);
    p.lo.resize(n), p.hi.resize(n);
    for (int i = 0; i < n; ++i) {
        p.lo(i) = q.shape.sign_free[i] ? -q.shape.cap : q.shape.lo[i];
        p.hi(i) = q.shape.sign_free[i] ? q.shape.cap : q.shape.hi[i];
    }
    for (auto [i, v] : q.fixed) p.lo(i) = p.hi(i) = v;
    p.vlo = Vec::Constant(n, q.out_lo + q.range_margin - beta);
    p.vhi = Vec::Constant(n, q.out_hi - q.range_margin - beta);
    if (q.argmin >= 0) p.vlo(q.argmin) = p.vhi(q.argmin) = q.out_lo - beta;
    if (q.argmax >= 0) p.vlo(q.argmax) = p.vhi(q.argmax) = q.out_hi - beta;
    for (auto [i, v] : q.samples) p.vlo(i) = p.vhi(i) = v - beta;
    std::vector<std::vector<double>> rows;
    std::vector<double> rhs;
    rows.push_back(std::vector<double>(n, 1.0)), rhs.push_back(q.exact_sum);
    std::vector<double> colsum(n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) colsum[j] += R(i, j);
    rows.push_back(colsum), rhs.push_back(n * (q.mean - beta));
    std::vector<std::vector<double>> out_corr;
    for (const auto &o : q.outputs) {
        out_corr.push_back(correlations(rec, o.x));
        rows.push_back(out_corr.back()), rhs.push_back(o.value - beta);
    }
    auto set_equalities = [&](const std::vector<std::vector<double>> &rs, const std::vector<double> &es) {
        p.E.resize(static_cast<int>(rs.size()), n);
        p.e.resize(static_cast<int>(rs.size()));
        for (std::size_t r = 0; r < rs.size(); ++r) {
            for (int i = 0; i < n; ++i) p.E(r, i) = rs[r][i];
            p.e(r) = es[r];
        }
    };
    set_equalities(rows, rhs);
    Vec w(n);
    const double v1 = admm(R, p, w, 2500);

    // Signs: as found, completed to the stated count of negatives by the
    // free weights of least magnitude; then the magnitudes' sums are linear.
    std::vector<double> sign(n);
    for (int i = 0; i < n; ++i) sign[i] = w(i) < 0 ? -1.0 : 1.0;
    for (auto [i, v] : q.fixed) sign[i] = v < 0 ? -1.0 : 1.0;
    int negatives = static_cast<int>(std::count(sign.begin(), sign.end(), -1.0));
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(w(a)) < std::fabs(w(b)); });
    for (int i : order) {
        if (negatives == q.shape.negatives) break;
        if (!q.shape.sign_free[i] || q.fixed.count(i)) continue;
        if (negatives < q.shape.negatives && sign[i] > 0) sign[i] = -1, ++negatives;
        else if (negatives > q.shape.negatives && sign[i] < 0) sign[i] = 1, --negatives;
    }
    for (int i = 0; i < n; ++i)
        if (q.shape.sign_free[i] && !q.fixed.count(i)) {
            p.lo(i) = sign[i] > 0 ? q.shape.floor : -q.shape.cap;
            p.hi(i) = sign[i] > 0 ? q.shape.cap : -q.shape.floor;
        }
    std::vector<std::vector<double>> block_rows;
    for (const grid_shape::block &b : q.shape.blocks) {
        std::vector<double> a(n, 0.0);
        for (int i = b.first; i < b.last; ++i) a[i] = sign[i];
        block_rows.push_back(a);
        rows.push_back(a), rhs.push_back(b.value);
    }
    set_equalities(rows, rhs);
    p.w0 = w;
    const double v2 = admm(R, p, w, 3500);
    report.push_back(fmt("  shape: violations left %.3g with the signs free, %.3g with them held", v1, v2));

    using ld = long double;
    using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
    using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;
    const Eigen::PartialPivLU<MatL> lu(R.cast<ld>());

    // Stage 2: the lattice from the values the shape gives at the samples.
    lattice::problem lp;
    lp.model = rec;
    lp.step = q.step;
    lp.tol = q.tol;
    lp.seed = q.seed;
    const Vec y = Vec::Constant(n, beta) + R * w;
    lp.target.assign(y.data(), y.data() + n);
    lp.on_grid.assign(n, 1);
    lp.movable.assign(n, 1);
    lp.lo.assign(n, q.out_lo + 0.5 * q.range_margin);
    lp.hi.assign(n, q.out_hi - 0.5 * q.range_margin);
    std::vector<std::pair<int, double>> held = q.samples;
    if (q.argmin >= 0) held.push_back({q.argmin, q.out_lo});
    if (q.argmax >= 0) held.push_back({q.argmax, q.out_hi});
    std::vector<char> is_held(n, 0);
    for (auto [i, v] : held) {
        lp.target[i] = v, lp.on_grid[i] = 0, lp.movable[i] = 0, lp.lo[i] = v - 1, lp.hi[i] = v + 1;
        is_held[i] = 1;
    }
    // Windows the whole-step moves can reach; the last digits (stage 3)
    // take the stated values from there to the bit.
    // A stated value at an input that the samples reach little (the sum
    // of the magnitudes of R^-1 r(x) is small) costs large changes of the
    // values at the samples per unit it is off: its window is narrower.
    for (std::size_t o = 0; o < q.outputs.size(); ++o) {
        VecL c(n);
        for (int j = 0; j < n; ++j) c(j) = out_corr[o][j];
        const double reach = static_cast<double>(lu.solve(c).cwiseAbs().sum());
        const double h = std::min(q.lattice_window, q.window_per_reach * q.tol * reach);
        lp.outputs.push_back({q.outputs[o].x, q.outputs[o].value - h, q.outputs[o].value + h, q.outputs[o].what});
        report.push_back("  " + q.outputs[o].what + fmt(": reach %.3g, window %.3g", reach, h));
    }
    for (auto [i, v] : q.fixed) lp.fixed[i] = v;
    lp.weights.push_back({std::vector<double>(n, 1.0), q.exact_sum - 5e-13, q.exact_sum + 5e-13, true, "exact weight sum"});
    for (std::size_t b = 0; b < q.shape.blocks.size(); ++b)
        lp.weights.push_back({block_rows[b], q.shape.blocks[b].value - 0.5 * q.shape.blocks[b].tol,
                              q.shape.blocks[b].value + 0.5 * q.shape.blocks[b].tol, true, "sum of magnitudes"});
    // The values at the samples sum to whole grid steps: the window of
    // their sum spans most of the stated closeness of the mean.
    const double mean_window = 0.8 * n * q.mean_tol;
    lp.weights.push_back({colsum, n * (q.mean - beta) - mean_window, n * (q.mean - beta) + mean_window, true,
                          "sum of the values at the samples"});
    lp.free_count = q.free_count;
    lp.attempts = 1;
    const lattice::result res = lattice::fit(lp);
    for (const std::string &l : res.report) report.push_back("  lattice: " + l);
    report.push_back(fmt("  lattice done at %.1f s", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    std::vector<double> pc = res.pcoef;
    {
        double most = 0;
        int flips = 0;
        for (int i = 0; i < n; ++i) {
            most = std::max(most, std::fabs(pc[i] - w(i)));
            flips += pc[i] * sign[i] <= 0;
        }
        report.push_back(fmt("  lattice moved the weights by at most %.3g, %.0f across zero", most, flips));
    }

    // Stage 2b: every value at a sample on its grid value exactly, the
    // stated ones at their values, and the conditions the lattice left
    // within its windows brought to their midpoints by the least moves of
    // the values within their grid tolerance; then the weights that give
    // these values, rounded and polished against the library's prediction.
    std::vector<double> grid(n);
    {
        auto predict_all = [&](const std::vector<double> &wv) {
            std::vector<double> out(n);
            for (int i = 0; i < n; ++i) {
                double yj = beta;
                for (int j = 0; j < n; ++j) {
                    const double t = R(i, j) * wv[j];
                    yj = t + yj;
                }
                out[i] = yj;
            }
            return out;
        };
        const std::vector<double> out0 = predict_all(pc);
        for (int i = 0; i < n; ++i) grid[i] = std::nearbyint(out0[i] / q.step) / std::nearbyint(1 / q.step);
        for (auto [i, v] : held) grid[i] = v;
        // Conditions in the weights: C w = e.
        std::vector<std::vector<double>> crow;
        std::vector<ld> ce, slack;
        crow.push_back(std::vector<double>(n, 1.0)), ce.push_back(q.exact_sum), slack.push_back(0);
        for (std::size_t b = 0; b < q.shape.blocks.size(); ++b)
            crow.push_back(block_rows[b]), ce.push_back(q.shape.blocks[b].value), slack.push_back(0.3 * q.shape.blocks[b].tol);
        crow.push_back(colsum), ce.push_back(static_cast<ld>(n) * (static_cast<ld>(q.mean) - beta)), slack.push_back(0.3 * mean_window);
        for (std::size_t o = 0; o < q.outputs.size(); ++o) crow.push_back(out_corr[o]), ce.push_back(static_cast<ld>(q.outputs[o].value) - beta), slack.push_back(0);
        for (auto [i, v] : q.fixed) {
            std::vector<double> a(n, 0.0);
            a[i] = 1;
            crow.push_back(a), ce.push_back(v), slack.push_back(0);
        }
        int nc = 0;
        MatL Bt;  // R^-1 C': the conditions' response to the values
        Eigen::LDLT<MatL> BB;
        auto factor = [&]() {
            nc = static_cast<int>(crow.size());
            MatL Ct(n, nc);
            for (int c = 0; c < nc; ++c)
                for (int i = 0; i < n; ++i) Ct(i, c) = crow[c][i];
            Bt = lu.solve(Ct);
            BB.compute(Bt.transpose() * Bt);
        };
        factor();
        std::vector<char> frozen(n, 0);
        for (auto [i, v] : q.fixed) frozen[i] = 1;
        std::vector<char> pinned_value(n, 0);
        for (auto [i, v] : held) pinned_value[i] = 1;
        double worst = 0, moved = 0;
        int rounds = 0;
        for (; rounds < 12; ++rounds) {
            const std::vector<double> out = predict_all(pc);
            // The changes of the values each sample allows: onto its stated
            // value, or within its grid tolerance.
            VecL lo(n), hi(n);
            worst = 0;
            for (int i = 0; i < n; ++i) {
                const ld d = static_cast<ld>(grid[i]) - out[i];
                if (pinned_value[i]) lo(i) = hi(i) = d;
                else lo(i) = d - 0.6L * q.tol, hi(i) = d + 0.6L * q.tol;
                if (!pinned_value[i]) worst = std::max(worst, std::fabs(out[i] - grid[i]));
            }
            VecL rc(nc);
            bool inside = true;
            for (int c = 0; c < nc; ++c) {
                ld off = ce[c];
                for (int i = 0; i < n; ++i) off -= static_cast<ld>(crow[c][i]) * pc[i];
                rc(c) = off > slack[c] ? off - slack[c] : off < -slack[c] ? off + slack[c] : 0;
                inside = inside && std::fabs(static_cast<double>(off)) <= std::max(static_cast<double>(slack[c]), 1e-13);
            }
            if (rounds > 0 && worst < 0.5 * q.tol && inside) break;
            // Alternating projections between the conditions (an affine set
            // of value changes) and the box of allowed changes.
            VecL z = VecL::Zero(n).cwiseMax(lo).cwiseMin(hi), e(n);
            for (int it = 0; it < 2000; ++it) {
                e = z + Bt * BB.solve(rc - Bt.transpose() * z);
                const VecL z1 = e.cwiseMax(lo).cwiseMin(hi);
                if ((z1 - e).cwiseAbs().maxCoeff() < 1e-16L) break;
                z = z1;
            }
            moved = std::max(moved, static_cast<double>(e.cwiseAbs().maxCoeff()));

            const VecL dw = lu.solve(e);
            for (int i = 0; i < n; ++i)
                if (!frozen[i]) pc[i] = round15(static_cast<double>(static_cast<ld>(pc[i]) + dw(i)));
            // The rounding of the weights of three digits before the point
            // (units of 1e-12) leaves errors near the tolerance: after the
            // first round they are held as they are, as further conditions,
            // and the finer weights take the corrections.
            if (rounds == 0) {
                for (int i = 0; i < n; ++i) {
                    if (frozen[i] || std::fabs(pc[i]) < 100) continue;
                    frozen[i] = 1;
                    std::vector<double> a(n, 0.0);
                    a[i] = 1;
                    crow.push_back(a), ce.push_back(pc[i]), slack.push_back(0);
                }
                factor();
            }
        }
        report.push_back(fmt("  settled in %.0f rounds: values moved by at most %.3g, worst grid distance %.3g", rounds,
                             moved, worst));
    }

    // Stage 2c: every value at a sample well inside its grid tolerance by
    // the least largest error, the sums of the weights and the values at
    // the stated inputs kept.  A sample whose grid value is that of the
    // least (greatest) stated value aims above (below) it, so that the
    // stated sample stays the first at the end of the range.
    std::vector<double> aim(grid);
    std::vector<long double> floor_of(n, -1e300L), ceil_of(n, 1e300L);
    int outside = 0;
    for (int i = 0; i < n; ++i) {
        if (is_held[i]) continue;
        if (grid[i] < q.out_lo - 0.5 * q.step || grid[i] > q.out_hi + 0.5 * q.step) ++outside;
        if (grid[i] < q.out_lo + 0.5 * q.step) {
            aim[i] = grid[i] + 0.5 * q.tol;
            floor_of[i] = static_cast<long double>(q.out_lo) + 0.2L * q.tol;
        }
        if (grid[i] > q.out_hi - 0.5 * q.step) {
            aim[i] = grid[i] - 0.5 * q.tol;
            ceil_of[i] = static_cast<long double>(q.out_hi) - 0.2L * q.tol;
        }
    }
    if (outside) report.push_back(fmt("  %.0f grid values outside the stated range", outside));
    if (q.least_largest) {
        least_largest_problem lq;
        lq.model = rec;
        lq.model.pcoef = pc;
        lq.inv_step = std::nearbyint(1 / q.step);
        lq.aim = 0.5 * q.tol;
        for (int i = 0; i < n; ++i)
            if (q.fixed.count(i) || std::fabs(pc[i]) >= 100) lq.fixed[i] = pc[i];
        for (int i = 0; i < n; ++i)
            if (is_held[i] || aim[i] != grid[i]) lq.target[i] = aim[i];
        for (const auto &o : q.outputs) lq.keep.push_back(o.x);
        for (auto [i, v] : held) lq.keep.push_back(rec.row(i));
        lq.rows.push_back(std::vector<double>(n, 1.0));
        for (const std::vector<double> &b : block_rows) lq.rows.push_back(b);
        double largest = 0;
        pc = least_largest_grid(lq, largest, report);
        report.push_back(fmt("  least largest error done at %.1f s",
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    }

    // Stage 3: the last digits.
    bit_problem bp;
    bp.beta = beta;
    for (auto [i, v] : held) {
        bp.corr.push_back(correlations(rec, rec.row(i)));
        bp.want.push_back(v);
    }
    for (std::size_t o = 0; o < q.outputs.size(); ++o) bp.corr.push_back(out_corr[o]), bp.want.push_back(q.outputs[o].value);
    bp.has_total = true;
    bp.total_lo = bp.total_hi = q.exact_sum;
    for (std::size_t b = 0; b < q.shape.blocks.size(); ++b)
        bp.windows.push_back({block_rows[b], q.shape.blocks[b].value - 0.3L * q.shape.blocks[b].tol,
                              q.shape.blocks[b].value + 0.3L * q.shape.blocks[b].tol});
    bp.windows.push_back({colsum, n * (q.mean - beta) - 0.6L * mean_window, n * (q.mean - beta) + 0.6L * mean_window});
    for (int i = 0; i < n; ++i) {
        if (is_held[i]) continue;
        const long double lo = std::max(static_cast<long double>(grid[i]) - q.bit_window * q.tol, floor_of[i]);
        const long double hi = std::min(static_cast<long double>(grid[i]) + q.bit_window * q.tol, ceil_of[i]);
        bp.windows.push_back({correlations(rec, rec.row(i)), lo - beta, hi - beta});
    }
    // The weights of three digits before the point move the values by too
    // much per unit of their last digit.
    for (int i = 0; i < n; ++i)
        if ((!q.fixed.count(i) || q.fine_tail.count(i)) && std::fabs(pc[i]) < 100) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    bp.max_steps = 1500000;
    rng r(q.seed ^ 0xB175ull);
    report.push_back(fmt("  settled at %.1f s", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    // Lattice steps on the last digits while they lower the distance (at
    // most four; a step that does not lower it leaves the weights as they
    // are).
    if (q.least_largest) {
        double d = lattice_bits(bp, pc, report);
        for (int step = 1; step < 4 && d > 0; ++step) {
            const double next = lattice_bits(bp, pc, report);
            if (next >= d) break;
            d = next;
        }
    }
    bit_result br;
    tail_options to;
    to.seed = q.seed ^ 0x7A11ull;
    // Short walks of the tail and tables of unit moves in turn: the walk
    // takes the stated values near, the table takes the few values it
    // leaves off (moves that reach them are rare) and then the exact sum;
    // each walk starts from where the last table ended.
    const auto walks_and_tables = [&](std::uint64_t seed) {
        tail_options walk = to;
        walk.trials = 100000;
        walk.keep_nearer = true;
        walk.seed = seed;
        const table_options tb;
        double d = 1;
        for (int turn = 0; turn < 10 && d > 0; ++turn) {
            d = tail_bits(bp, pc, walk, report);
            if (d > 0) d = table_bits(bp, pc, tb, report);
            walk.seed = walk.seed * 0x9E3779B97F4A7C15ull + 17 + static_cast<std::uint64_t>(turn);
        }
        return d;
    };
    if (q.tail_search) br.ok = walks_and_tables(to.seed) == 0;
    if (!br.ok && q.tail_search && tail_bits(bp, pc, to, report) == 0) {
        br.ok = true;
    } else if (!br.ok) {
        br = bit_search(bp, pc, r, true);
        report.push_back(std::string("  last digits: ") + (br.ok ? "every stated value met" : "not met") +
                         fmt(" after %.0f steps (distance left %.3g)", static_cast<double>(br.steps), br.distance));
    }
    // A walk that ends a few units short starts again from where it ended
    // (a bounded number of times): its warm moves begin afresh.
    for (int again = 0; again < q.bit_restarts && !br.ok; ++again) {
        if (q.least_largest && finish_bits(bp, pc, report) == 0) {
            br.ok = true, br.distance = 0;
            break;
        }
        br = bit_search(bp, pc, r, true);
        report.push_back(std::string("  last digits again: ") + (br.ok ? "every stated value met" : "not met") +
                         fmt(" after %.0f steps (distance left %.3g)", static_cast<double>(br.steps), br.distance));
    }
    if (q.tail_search && !br.ok) {
        to.seed ^= 0x5EC0DDull;
        br.ok = tail_bits(bp, pc, to, report) == 0;
    }
    // A tail search left a few spacings short goes on from where it ended,
    // over a longer tail each time (more weights whose last digits reach
    // the stated values) and with draws of its own.
    for (int wider = 1; q.tail_search && !br.ok && wider <= 4; ++wider) {
        to.seed = (to.seed ^ 0x3D1Dull) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(wider);
        to.tail = 64 + 32 * wider;
        br.ok = tail_bits(bp, pc, to, report) == 0;
    }
    // A search left short: the lattice and tail steps over the fine weights
    // leave a stated value that they hardly move (beyond the upper bounds)
    // where it is, so the coarser weights take such values to the bit, and
    // the short walks of the tail and the tables take the others again from
    // there (a bounded number of turns).  A search that ends with every
    // value met never comes here; and the weights come back as they were
    // unless every value is met or the distance fell.
    const std::vector<double> before_weak = pc;
    const double distance_before_weak = bit_distance(bp, pc, bit_sums(bp, pc));
    if (q.tail_search && !br.ok && weak_values_bits(bp, pc, report) == 0)
        br.ok = walks_and_tables((to.seed ^ 0xFA12ull) * 0x9E3779B97F4A7C15ull) == 0;
    if (!br.ok && !(bit_distance(bp, pc, bit_sums(bp, pc)) < distance_before_weak)) pc = before_weak;
    // Still short: the weights near the end may sit where some value's
    // residue cannot come out from any shift of its running sum by the
    // early weights; the late moves that mend that come first, the early
    // weights then take every value from there.
    if (q.tail_search && !br.ok) {
        late_options lo;
        lo.seed = q.seed ^ 0x1A7E5ull;
        br.ok = late_reach_bits(bp, pc, lo, report) == 0;
    }
    // Once every stated value holds: the moves of the other orders of
    // summation, by equivalent weights.
    if (br.ok && !q.order_inputs.empty()) {
        order_goal goal;
        goal.most = q.order_most;
        goal.seed = q.seed ^ 0x0D3E5ull;
        steer_order_moves(bp, factors_for_orders(rec, q.order_inputs), goal, pc, report);
    }
    for (std::size_t o = 0; o < bp.want.size(); ++o) {
        const double v = output_of(bp, o, pc);
        if (v != bp.want[o])
            report.push_back(fmt("  value %.17g, stated %.17g (%.3g units in the last place)", v, bp.want[o],
                                 (v - bp.want[o]) / ulp(bp.want[o])));
    }
    report.push_back(fmt("  grid fit in %.1f s", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    return pc;
}

}  // namespace datagen::m3955
