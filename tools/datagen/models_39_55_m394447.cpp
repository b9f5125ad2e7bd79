// Grid values of a log-scale model under many linear conditions on its
// weights; see models_39_55_m394447.h.
#include "models_39_55_m394447.h"

#include <fplll.h>

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "lattice_fit.h"
#include "models_23_38_settle.h"
#include "models_19_22_grid.h"
#include "models_19_22_reach.h"
#include "models_19_22_weights.h"
#include "models_39_55_m39.h"
#include "models_39_55_m3947.h"
#include "models_39_55_m47.h"
#include "models_39_55_more.h"

namespace datagen::m3955 {

namespace {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;
using m1922::format;

// A value of model 47 stated to the bit: at a design (out_entry) or at a
// sample (out_sample), with its input, and the design's or sample's number
// as stated.
struct stated_value {
    std::vector<double> x;
    double v;
    bool design;
    std::string at;
    std::string what(const char *design_label, const char *sample_label) const
    {
        return (design ? design_label : sample_label) + at;
    }
};

// The values stated to the bit, the designs first, each in the facts' order.
std::vector<stated_value> stated_values_47(const context &c, const fitted_model &fm, const fact_file &ff,
                                           const model_record &rec)
{
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    std::vector<stated_value> out;
    for (const fact *a : ff.all("out_entry")) out.push_back({entry_input(c.t, entries, a->num(0)), a->num(1), true, a->values[0]});
    for (const fact *a : ff.all("out_sample")) out.push_back({rec.row(a->integer(0) - 1), a->num(1), false, a->values[0]});
    return out;
}

}  // namespace

many_conditions_result fit_many_conditions_grid(const many_conditions_grid &q, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const model_record &m = q.rec;
    const int n = m.n_s, nx = m.n_x;
    const ld off = m.offset, inv_step = std::round(1.0 / q.step);
    std::vector<std::vector<double>> inputs(n);
    for (int i = 0; i < n; ++i) inputs[i] = m.row(i);
    const h_models::outputs_at ev(m, inputs);

    MatL R(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) R(i, j) = ev.corr[i][j];
    const Eigen::PartialPivLU<MatL> lu(R);
    const MatL Ri = lu.inverse();

    // The conditions: the stated weights, then the given rows.
    std::vector<std::vector<double>> rows;
    std::vector<ld> rhs;
    for (auto [i, v] : q.fixed) {
        std::vector<double> a(n, 0.0);
        a[i] = 1;
        rows.push_back(a), rhs.push_back(v);
    }
    for (std::size_t r = 0; r < q.rows.size(); ++r) rows.push_back(q.rows[r]), rhs.push_back(q.rhs[r]);
    const int nc = static_cast<int>(rows.size());
    MatL A(nc, n);
    VecL b(nc);
    for (int c = 0; c < nc; ++c) {
        for (int i = 0; i < n; ++i) A(c, i) = rows[c][i];
        b(c) = rhs[c];
    }
    const MatL AR = A * Ri;

    std::vector<int> J;  // the samples whose values move
    for (int i = 0; i < n; ++i)
        if (!q.held.count(i)) J.push_back(i);
    const int nf = static_cast<int>(J.size());

    // The trend at every sample as the library forms it, and the slopes'
    // effect on the conditions (a slope's move changes the values before
    // the exponential, so the weights change by R^-1 times its column).
    std::vector<double> beta = m.beta;
    std::vector<double> trend(n);
    auto form_trend = [&]() {
        for (int i = 0; i < n; ++i) {
            double y = beta[0];
            for (int k = 0; k < nx; ++k) {
                const double t = beta[k + 1] * inputs[i][k];
                y = t + y;
            }
            trend[i] = y;
        }
    };
    form_trend();
    const int nb = static_cast<int>(q.free_slopes.size());
    MatL Qb(nc, nb);
    VecL bm(nb);  // how far each slope may move
    for (int j = 0; j < nb; ++j) {
        const int k = q.free_slopes[j];
        VecL col(n);
        for (int i = 0; i < n; ++i) col(i) = inputs[i][k];
        Qb.col(j) = -(AR * col);
        bm(j) = 0.3L * std::min(beta[k + 1] - q.slope_lo[j], q.slope_hi[j] - beta[k + 1]);
    }

    // Grid values at the starting weights.
    std::vector<long long> g(n);
    for (int i = 0; i < n; ++i) g[i] = std::llround((std::exp(static_cast<ld>(ev.output(i, m.pcoef))) + off) * inv_step);
    VecL e = VecL::Zero(n);  // the values' moves off the grid
    auto value = [&](int i) {
        const auto h = q.held.find(i);
        return h != q.held.end() ? static_cast<ld>(h->second) : static_cast<ld>(g[i]) / inv_step + e(i);
    };
    auto weights = [&]() {
        VecL z(n);
        for (int i = 0; i < n; ++i) z(i) = std::log(value(i) - off) - static_cast<ld>(trend[i]);
        VecL w = lu.solve(z);
        w += lu.solve(z - R * w);
        return w;
    };
    // The slopes take the part of a residual in the span of their effects
    // (Qb), by least squares; the values, moved off the grid, the part
    // outside it: N' r, with N an orthonormal basis of what the slopes
    // cannot reach.  Both solves are well conditioned, unlike one least
    // move of values and slopes together.
    Eigen::ColPivHouseholderQR<MatL> qb;
    int rank_b = 0;
    MatL Nb = MatL::Identity(nc, nc);
    if (nb > 0) {
        qb.compute(Qb);
        rank_b = static_cast<int>(qb.rank());
        Nb = (qb.householderQ() * MatL::Identity(nc, nc)).rightCols(nc - rank_b);
    }
    const int p = nc - rank_b;
    MatL H(p, nf);  // the hard part of the conditions' slopes in the free values
    Eigen::LLT<MatL> gh;
    Eigen::HouseholderQR<MatL> qq;  // of Q', for the least move of the values alone
    auto linearise = [&]() {
        MatL Q(nc, nf);
        for (int a = 0; a < nf; ++a) Q.col(a) = AR.col(J[a]) / (value(J[a]) - off);
        H = Nb.transpose() * Q;
        gh.compute(H * H.transpose());
        qq.compute(Q.transpose());
    };
    // The least move of the free values alone that removes a residual:
    // for what the slopes leave, since a slope's rounding to 15 digits
    // moves the weights by R^-1 times its column, far more than the
    // conditions allow.
    auto values_only = [&](const VecL &r) {
        const MatL Rq = qq.matrixQR().topRows(nc).template triangularView<Eigen::Upper>();
        const VecL y = Rq.transpose().template triangularView<Eigen::Lower>().solve(r);
        VecL full = VecL::Zero(nf);
        full.head(nc) = y;
        return VecL(qq.householderQ() * full);
    };
    // The least move of the free values for the hard part, then the slopes
    // for the rest, taken afresh until the curvature and the rounding of
    // the slopes are absorbed too.  Returns the largest value move.
    auto absorb = [&](VecL &w) {
        for (int pass = 0; pass < 4; ++pass) {
            const VecL r = b - A * w;
            const VecL de = H.transpose() * gh.solve(Nb.transpose() * r);
            for (int a = 0; a < nf; ++a) e(J[a]) += de(a);
            w = weights();
            if (nb == 0) continue;
            const VecL r2 = b - A * w;
            const VecL db = qb.solve(r2);
            for (int j = 0; j < nb; ++j) {
                const int k = q.free_slopes[j];
                beta[k + 1] = round15(static_cast<double>(beta[k + 1] + db(j)));
            }
            form_trend();
            w = weights();
        }
        for (int pass = 0; pass < 3; ++pass) {
            const VecL de = values_only(b - A * w);
            for (int a = 0; a < nf; ++a) e(J[a]) += de(a);
            w = weights();
        }
        ld most = 0;
        for (int a = 0; a < nf; ++a) most = std::max(most, std::fabs(e(J[a])));
        return static_cast<double>(most);
    };
    // |e| = |Lh^-1 N' r| with Lh Lh' = H H'; the aim for it.
    const double sigma = 0.25 * q.tol * std::sqrt(static_cast<double>(nf)) / 3.0;

    VecL w = weights();
    linearise();
    double worst = absorb(w);
    report.push_back(format("  grid under %d conditions, %d slopes free (%d directions left to the values): at the rounded values the conditions ask moves of %.3g (%.1f s)",
                            nc, nb, p, worst, seconds()));
    Eigen::MatrixXd K;      // rows: reduced whole-step moves of the lattice samples
    std::vector<int> Ls;    // the lattice samples (indices into J)
    for (int round = 0; round < q.rounds && worst > q.aim * q.tol; ++round) {
        e.setZero();
        w = weights();
        linearise();
        const MatL LhInv = gh.matrixL().solve(MatL::Identity(p, p));
        const Eigen::MatrixXd Vp = (LhInv * H * static_cast<ld>(q.step / sigma)).cast<double>();  // one step, in units of sigma
        if (round == 0) {
            // The lattice samples: those whose step moves the hard part most.
            std::vector<int> order(nf);
            for (int a = 0; a < nf; ++a) order[a] = a;
            std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return Vp.col(x).norm() > Vp.col(y).norm(); });
            Ls.assign(order.begin(), order.begin() + std::min(nf, q.lattice_size));
            std::sort(Ls.begin(), Ls.end());
            const int d = static_cast<int>(Ls.size());
            const long unit = 64;
            const double cscale = static_cast<double>(unit) / q.gamma;
            fplll::ZZ_mat<mpz_t> B(d, d + p);
            double largest = 0;
            for (int r = 0; r < d; ++r) {
                mpz_set_si(B[r][r].get_data(), unit);
                for (int c = 0; c < p; ++c) {
                    const double v = std::nearbyint(Vp(c, Ls[r]) * cscale);
                    largest = std::max(largest, std::fabs(v));
                    mpz_set_d(B[r][d + c].get_data(), v);
                }
            }
            const int status = fplll::lll_reduction(B, fplll::LLL_DEF_DELTA);
            K.resize(d, d);
            for (int r = 0; r < d; ++r)
                for (int a = 0; a < d; ++a) K(r, a) = mpz_get_d(B[r][a].get_data()) / static_cast<double>(unit);
            report.push_back(format("  grid under %d conditions: lattice of %d values, entries up to %.3g, %s (%.1f s)", nc, d,
                                    largest, status == fplll::RED_SUCCESS ? "reduced" : "reduction failed", seconds()));
        }
        const int d = static_cast<int>(Ls.size());
        const VecL r = b - A * w;
        const Eigen::VectorXd rp = (LhInv * (Nb.transpose() * r) / static_cast<ld>(sigma)).cast<double>();
        Eigen::MatrixXd VpL(p, d);
        for (int a = 0; a < d; ++a) VpL.col(a) = Vp.col(Ls[a]);
        Eigen::MatrixXd Bd(d, d + p);
        Bd.leftCols(d) = q.gamma * K;
        Bd.rightCols(p) = K * VpL.transpose();
        Eigen::VectorXd t = Eigen::VectorXd::Zero(d + p);
        t.tail(p) = rp;
        Eigen::VectorXd zc = m1922::nearest_plane(Bd, t);
        // Then single moves along the reduced vectors while they lower the
        // largest value move: the least move is linear in the hard
        // residual, e = H' (H H')^-1 (t - Vp k) sigma in these units.
        {
            const MatL HG = (LhInv * H).transpose();
            const Eigen::MatrixXd E = HG.cast<double>() * sigma;  // nf x p: e per unit of the whitened residual
            const Eigen::MatrixXd D = Bd.rightCols(p);            // each reduced vector's move of the whitened residual
            Eigen::VectorXd res = t.tail(p) - D.transpose() * zc;
            Eigen::VectorXd ev2 = E * res;
            double cur = ev2.cwiseAbs().maxCoeff();
            const Eigen::MatrixXd ED = E * D.transpose();         // nf x d
            for (int sweep = 0; sweep < 20; ++sweep) {
                bool moved = false;
                for (int j = 0; j < d; ++j)
                    for (int sg : {1, -1}) {
                        const double c2 = (ev2 - sg * ED.col(j)).cwiseAbs().maxCoeff();
                        if (c2 >= cur) continue;
                        ev2 -= sg * ED.col(j), zc(j) += sg, cur = c2, moved = true;
                    }
                if (!moved) break;
            }
        }
        const Eigen::VectorXd dk = K.transpose() * zc;
        long long most_step = 0;
        const std::vector<long long> g_before = g;
        const std::vector<double> beta_before = beta;
        for (int a = 0; a < d; ++a) {
            const long long st = std::llround(dk(a));
            g[J[Ls[a]]] += st;
            most_step = std::max(most_step, std::llabs(st));
        }
        w = weights();
        linearise();
        const double now_worst = absorb(w);
        report.push_back(format("  grid under %d conditions: round %d, values moved by up to %lld steps, off the grid by %.3g (%.1f s)",
                                nc, round + 1, most_step, now_worst, seconds()));
        if (round > 0 && now_worst >= worst) {
            // No better than the last round: back to it.
            g = g_before, beta = beta_before;
            form_trend();
            e.setZero();
            w = weights();
            linearise();
            worst = absorb(w);
            break;
        }
        worst = now_worst;
    }

    // The stored weights, and the values as the library computes them.
    many_conditions_result out;
    out.beta = beta;
    out.pcoef.resize(n);
    for (int i = 0; i < n; ++i) {
        const auto f = q.fixed.find(i);
        out.pcoef[i] = f != q.fixed.end() ? f->second : round15(static_cast<double>(w(i)));
    }
    model_record now = m;
    now.beta = beta;
    now.pcoef = out.pcoef;
    double far = 0, moved = 0, slope_moved = 0;
    int flips = 0;
    for (int i = 0; i < n; ++i) {
        const double y = naive_predict(now, inputs[i].data());
        const auto h = q.held.find(i);
        const double want = h != q.held.end() ? h->second : std::round(y * static_cast<double>(inv_step)) / static_cast<double>(inv_step);
        far = std::max(far, std::fabs(y - want));
        moved = std::max(moved, std::fabs(out.pcoef[i] - m.pcoef[i]));
        flips += (out.pcoef[i] > 0) != (m.pcoef[i] > 0);
    }
    for (int j = 0; j < nb; ++j) {
        const int k = q.free_slopes[j];
        slope_moved = std::max(slope_moved, std::fabs(beta[k + 1] - m.beta[k + 1]) / (q.slope_hi[j] - q.slope_lo[j]));
    }
    report.push_back(format("  grid under %d conditions: values within %.3g of the grid, weights moved by up to %.3g, %d across zero, slopes by up to %.3g of their room (%.1f s)",
                            nc, far, moved, flips, slope_moved, seconds()));
    return out;
}

bool reach_by_scales(const context &c, fitted_model &fm, const fact_file &ff,
                     const std::vector<std::pair<std::vector<double>, std::vector<double>>> &wants, double last_weight,
                     const std::vector<std::pair<std::vector<double>, std::vector<double>>> &first_wants,
                     double first_weight)
{
    const int ns = fm.sp.ns;
    model_record now = record_of(c, fm);
    const std::vector<double> last = now.row(ns - 1), first = now.row(0);
    // One stated value at a time: the partial sum before the last term
    // stands in the constant of the sum, the other weights at zero.  (In
    // descending order the last term is sample 1's; only its arithmetic
    // counts, so it stands at the last place here.)
    auto reaches = [&](const std::vector<double> &x, const std::vector<double> &zs, const std::vector<double> &at,
                       double weight) {
        std::vector<double> w(ns, 0.0);
        w[ns - 1] = weight;
        bit_problem b;
        b.corr.assign(1, std::vector<double>(ns, 0.0));
        b.corr[0][ns - 1] = lattice::correlation(now, x.data(), at.data());
        bool any = false;
        for (double z : zs) {
            b.beta = z - b.corr[0][ns - 1] * weight;
            b.want.assign(1, z);
            any = any || tail_reaches(b, w);
        }
        return any;
    };
    auto all_reach = [&](const std::vector<double> &theta) {
        now.theta = theta;
        for (const auto &[x, zs] : wants)
            if (!reaches(x, zs, last, last_weight)) return false;
        for (const auto &[x, zs] : first_wants)
            if (!reaches(x, zs, first, first_weight)) return false;
        return true;
    };
    if (all_reach(fm.theta)) {
        fm.report.push_back("  every value stated to the bit is reachable with the scales as drawn");
        return true;
    }
    const std::vector<int> movable = movable_scales(c, fm, ff);
    std::set<double> used(fm.theta.begin(), fm.theta.end());
    auto moved = [&](std::vector<double> &theta, int k, int units) {
        const double v = round15(theta[k] + units * unit15(theta[k]));
        if (used.count(v) || v <= 0) return false;
        theta[k] = v;
        return true;
    };
    // A move of a few units of the 15th digit changes the weighted
    // distance sums by far less than a unit in the last place of the last
    // term; a thousand units (a part in 1e11 or so) change it by a few.
    const int unit_list[] = {1000, -1000, 2000, -2000, 3000, -3000, 5000, -5000, 7000, -7000};
    for (int units : unit_list)
        for (int k : movable) {
            std::vector<double> theta = fm.theta;
            if (!moved(theta, k, units) || !all_reach(theta)) continue;
            fm.theta = theta;
            fm.report.push_back(format("  values stated to the bit reachable with theta(%d) moved by %d units in its last digit", k + 1, units));
            return true;
        }
    for (std::size_t a = 0; a < movable.size(); ++a)
        for (std::size_t b = a + 1; b < movable.size(); ++b)
            for (int ua : {1000, -1000, 2000, -2000})
                for (int ub : {1000, -1000, 2000, -2000}) {
                    std::vector<double> theta = fm.theta;
                    if (!moved(theta, movable[a], ua) || !moved(theta, movable[b], ub) || !all_reach(theta)) continue;
                    fm.theta = theta;
                    fm.report.push_back(format("  values stated to the bit reachable with theta(%d) and theta(%d) moved by %d and %d units in their last digits",
                                               movable[a] + 1, movable[b] + 1, ua, ub));
                    return true;
                }
    fm.report.push_back("  some value stated to the bit is out of reach after every move of one or two free scales tried");
    return false;
}

void settle_model_47(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed)
{
    const int ns = fm.sp.ns;
    h_models::settle_problem sp;
    sp.model = record_of(c, fm);
    auto latent = [&](double v) { return log_grid::latent_of(fm.offset, v); };
    auto add = [&](const std::vector<double> &x, double v, const std::string &what) {
        h_models::settle_output o;
        o.x = x, o.want = latent(v), o.tol = 0, o.priority = 1;
        o.what = what;
        sp.outputs.push_back(o);
    };
    for (const stated_value &s : stated_values_47(c, fm, ff, sp.model)) add(s.x, s.v, s.what("output at the design ", "output at sample "));
    sp.sum = true, sp.running = true, sp.running_target = -1.7763568394002505e-13, sp.sum_priority = 1;
    sp.fixed = fixed;
    for (int i = 0; i < ns && sp.movable.size() < 60; ++i)
        if (!fixed.count(i) && std::fabs(fm.pcoef[i]) > 0.2 && std::fabs(fm.pcoef[i]) < 10) sp.movable.push_back(i);
    sp.max_sweeps = 60;
    fm.pcoef = h_models::settle_last_digits(sp, fm.report);
    finish_model_47_bits(c, fm, ff, fixed, {});
    both_orders_47(c, fm, ff, fixed, {});
}

bool stated_bits_hold_47(const context &c, const fitted_model &fm, const fact_file &ff, bool other_order)
{
    const model_record rec = record_of(c, fm);
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    bool ok = true;
    for (const stated_value &s : stated_values_47(c, fm, ff, rec)) ok = ok && naive_predict(rec, s.x.data()) == s.v;
    order_problem q;
    q.beta = fm.beta[0];
    for (const fact *a : ff.all("out_entry_descending")) {
        if (!other_order) break;
        ordered_value o;
        o.corr = lattice::correlations(rec, entry_input(c.t, entries, a->num(0)));
        o.descending = true;
        ok = ok && std::exp(ordered_sum(q, o, fm.pcoef)) + fm.offset == a->num(1);
    }
    double s = 0.0;
    for (double w : fm.pcoef) s = s + w;
    return ok && s == -1.7763568394002505e-13;
}

void both_orders_47(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed,
                    const sample_windows_47 &windows, int variant)
{
    const int ns = fm.sp.ns;
    const model_record rec = record_of(c, fm);
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    order_problem q;
    q.beta = fm.beta[0];
    auto add = [&](const std::vector<double> &x, double v, bool descending, const std::string &what) {
        ordered_value o;
        o.corr = lattice::correlations(rec, x);
        o.want = log_grid::latent_of(fm.offset, v);
        o.descending = descending;
        o.what = what;
        if (std::exp(o.want) + fm.offset != v) fm.report.push_back("  no value before the exponential gives " + what + " exactly");
        q.values.push_back(o);
    };
    for (const stated_value &s : stated_values_47(c, fm, ff, rec)) add(s.x, s.v, false, s.what("design ", "sample "));
    // Designs with the sample terms added from the last sample down.
    for (const fact *a : ff.all("out_entry_descending"))
        add(entry_input(c.t, entries, a->num(0)), a->num(1), true, "design " + a->values[0] + " in descending sample order");
    q.has_running = true, q.running = -1.7763568394002505e-13;
    // Small weights, whose units move every value by less than a spacing,
    // spread over the whole order.
    std::vector<int> small;
    for (int i = 0; i < ns; ++i)
        if (!fixed.count(i) && std::fabs(fm.pcoef[i]) >= 0.05 && std::fabs(fm.pcoef[i]) < 1) small.push_back(i);
    const std::size_t want = 60;
    if (variant == 0) {
        for (std::size_t n = 0; n < want && n < small.size(); ++n) q.adjustable.push_back(small[n * small.size() / std::min(want, small.size())]);
    } else {
        // Another draw of as many, still over the whole order.
        rng pick(0x47D35C00ull + static_cast<unsigned>(variant));
        for (std::size_t n = small.size(); n > 1; --n) std::swap(small[n - 1], small[pick.below(static_cast<int>(n))]);
        small.resize(std::min(want, small.size()));
        std::sort(small.begin(), small.end());
        q.adjustable = small;
    }
    q.trials = 1200000, q.rounds = 4, q.seed = 0x47D35Cull + 0x9E37ull * static_cast<unsigned>(variant);
    for (std::size_t i = 0; i < windows.lo.size(); ++i) q.window_corr.push_back(&(*windows.corr)[i]);
    q.window_lo = windows.lo, q.window_hi = windows.hi;
    order_bits(q, fm.pcoef, fm.report);
}

void finish_model_47_bits(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed,
                          const std::vector<bit_problem::window> &windows, int variant)
{
    const int ns = fm.sp.ns;
    const model_record rec = record_of(c, fm);
    // The values before the exponential: with every slope zero the trend
    // is the constant exactly, and the rest is a sum of terms in sample
    // order, as the walk forms it.
    bit_problem bp;
    bp.beta = fm.beta[0];
    std::vector<std::string> names;
    auto add = [&](const std::vector<double> &x, double v, const std::string &what) {
        bp.corr.push_back(lattice::correlations(rec, x));
        bp.want.push_back(log_grid::latent_of(fm.offset, v));
        names.push_back(what);
    };
    for (const stated_value &s : stated_values_47(c, fm, ff, rec)) add(s.x, s.v, s.what("design ", "sample "));
    bp.has_running = true, bp.running = -1.7763568394002505e-13;
    // The sum of the magnitudes (about 1048.13) kept where it is, within a
    // part in a million.
    {
        std::vector<double> sg(ns);
        long double mag = 0;
        for (int i = 0; i < ns; ++i) sg[i] = fm.pcoef[i] < 0 ? -1.0 : 1.0, mag += std::fabs(fm.pcoef[i]);
        bp.windows.push_back({sg, mag - 1e-3L, mag + 1e-3L});
    }
    for (const bit_problem::window &x : windows) bp.windows.push_back(x);
    // Weights away from zero (a unit of their last digit keeps their sign)
    // and well below the stated largest magnitudes.
    std::set<double> used(fm.pcoef.begin(), fm.pcoef.end());
    for (int i = 0; i < ns; ++i)
        if (!fixed.count(i) && std::fabs(fm.pcoef[i]) > 1e-3 && std::fabs(fm.pcoef[i]) < 12) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    bp.max_steps = 400000;
    std::vector<double> w = fm.pcoef;
    bit_sums sums(bp, w);
    double d = bit_distance(bp, w, sums);
    fm.report.push_back(format("  last digits of %zu weights: distance %.3g at the start", bp.adjustable.size(), d));
    {
        tail_options to;
        to.most = 30, to.least = 1e-3, to.seed = 0x47A11ull + 0x101ull * static_cast<unsigned>(variant);
        to.trials = 4000000;
        for (int depth : {0, 0}) {
            if (d == 0) break;
            to.depth = depth, to.seed += 1;
            d = tail_bits(bp, w, to, fm.report);
        }
    }
    for (int step = 0; step < 4 && d > 0; ++step) {
        const double next = lattice_bits(bp, w, fm.report);
        if (next >= d) break;
        d = next;
    }
    rng r(0x47B175ull + 0x10001ull * static_cast<unsigned>(variant));
    for (int walk = 0; walk < 4 && d > 0; ++walk) {
        if (finish_bits(bp, w, fm.report) == 0) {
            d = 0;
            break;
        }
        const bit_result br = bit_search(bp, w, r, true);
        d = br.distance;
        fm.report.push_back(format("  last digits: walk %d ends at distance %.3g after %ld steps", walk + 1, d, br.steps));
    }
    // Nothing distinct any more or a weight at zero: keep the weights as
    // they were.
    std::set<double> now(w.begin(), w.end());
    bool ok = static_cast<int>(now.size()) == ns;
    for (double v : w) ok = ok && v != 0;
    if (ok) fm.pcoef = w;
    for (std::size_t o = 0; o < bp.want.size(); ++o) {
        const double z = output_of(bp, o, fm.pcoef);
        if (z != bp.want[o])
            fm.report.push_back(format("  %s: value before the exponential %.17g, wanted %.17g", names[o].c_str(), z, bp.want[o]));
    }
}

// The window of each value at a sample (before the exponential): between
// `near` and `far` below the six decimals nearest above it.
static void windows_of_47(const model_record &rec, const std::vector<std::vector<double>> &corr, double near, double far,
                   std::vector<double> &lo, std::vector<double> &hi)
{
    const int ns = rec.n_s;
    lo.resize(ns), hi.resize(ns);
    for (int i = 0; i < ns; ++i) {
        const double z = value_at(corr[i], rec.beta[0], rec.pcoef);
        const double y = std::exp(z) + rec.offset;
        const double g = std::round((y + 0.5 * (near + far)) * 1e6) / 1e6;
        lo[i] = std::log(g - far - rec.offset), hi[i] = std::log(g - near - rec.offset);
    }
}

void windows_47(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed)
{
    const int ns = fm.sp.ns;
    model_record rec = record_of(c, fm);
    std::vector<std::vector<double>> corr(ns);
    for (int i = 0; i < ns; ++i) corr[i] = lattice::correlations(rec, rec.row(i));
    std::vector<double> lo, hi;
    // Inside the stated band by 0.8e-12 on each side.
    windows_of_47(rec, corr, 2.08e-12 + 0.8e-12, 1.32e-11 - 0.8e-12, lo, hi);
    std::vector<int> movable;
    for (int i = 0; i < ns; ++i)
        if (!fixed.count(i)) movable.push_back(i);
    // The stated values at the designs within a few spacings of theirs,
    // and the sum of the weights near its value, steer the moves too.
    std::vector<std::vector<double>> rows = corr;
    std::vector<double> rlo = lo, rhi = hi;
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    for (const fact *a : ff.all("out_entry")) {
        rows.push_back(lattice::correlations(rec, entry_input(c.t, entries, a->num(0))));
        const double z = log_grid::latent_of(fm.offset, a->num(1));
        const double h = 8 * (std::nextafter(z, 1e308) - z);
        rlo.push_back(z - h), rhi.push_back(z + h);
    }
    rows.push_back(std::vector<double>(ns, 1.0));
    rlo.push_back(fm.beta[0] - 1.7763568394002505e-13 - 5e-14), rhi.push_back(fm.beta[0] - 1.7763568394002505e-13 + 5e-14);
    onto_windows(rows, fm.beta[0], rlo, rhi, movable, fm.pcoef, fm.report, ns);
    // The stated values and sums to the bit by the last digits, every
    // value at a sample kept inside its window (the exact sums, a little
    // inside the library's).
    std::vector<bit_problem::window> win;
    for (int i = 0; i < ns; ++i) {
        const long double m = 0.5L * (static_cast<long double>(hi[i]) - lo[i]) * 0.1L;
        win.push_back({corr[i], static_cast<long double>(lo[i]) - fm.beta[0] + m, static_cast<long double>(hi[i]) - fm.beta[0] - m});
    }
    finish_model_47_bits(c, fm, ff, fixed, win);
    // The last moves keep every value at a sample inside the stated band
    // as the library computes it, a little inside its ends.
    sample_windows_47 band;
    band.corr = &corr;
    windows_of_47(record_of(c, fm), corr, 2.08e-12 + 0.1e-12, 1.32e-11 - 0.1e-12, band.lo, band.hi);
    both_orders_47(c, fm, ff, fixed, band);
}

int values_off_windows_47(const context &c, const fitted_model &fm)
{
    const model_record rec = record_of(c, fm);
    int bad = 0;
    for (int i = 0; i < rec.n_s; ++i) {
        const double y = naive_predict(rec, rec.row(i).data());
        const double below = std::ceil(y * 1e6) / 1e6 - y;
        bad += !(below >= 2.08e-12 && below <= 1.32e-11);
    }
    return bad;
}

bool retry_windows_47(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed)
{
    const int ns = fm.sp.ns;
    if (values_off_windows_47(c, fm) > 0) return false;
    const model_record rec = record_of(c, fm);
    std::vector<std::vector<double>> corr(ns);
    for (int i = 0; i < ns; ++i) corr[i] = lattice::correlations(rec, rec.row(i));
    // The windows as windows_47 sets them, about the six decimals each
    // value lies below now: for the last digits in exact sums, a tenth of
    // a half width inside; for the two orders as the library sums.
    std::vector<double> lo, hi;
    windows_of_47(rec, corr, 2.08e-12 + 0.8e-12, 1.32e-11 - 0.8e-12, lo, hi);
    std::vector<bit_problem::window> win;
    for (int i = 0; i < ns; ++i) {
        const long double m = 0.5L * (static_cast<long double>(hi[i]) - lo[i]) * 0.1L;
        win.push_back({corr[i], static_cast<long double>(lo[i]) - fm.beta[0] + m, static_cast<long double>(hi[i]) - fm.beta[0] - m});
    }
    sample_windows_47 band;
    band.corr = &corr;
    windows_of_47(rec, corr, 2.08e-12 + 0.1e-12, 1.32e-11 - 0.1e-12, band.lo, band.hi);
    // The first search from the weights reached; each later one first
    // moves a tenth of the weights of moderate size by a unit of their
    // last digit (a few units in the last place of every value, far inside
    // the windows), which draws the roundings of the large partial sums
    // afresh, then brings the values stated to the bit back by the last
    // digits.
    const std::vector<double> reached = fm.pcoef;
    for (int variant = 1; variant <= 6; ++variant) {
        fitted_model t = fm;
        t.report.clear();
        if (variant > 1) {
            rng pr(0x47F00ull + static_cast<unsigned>(variant));
            for (int i = 0; i < ns; ++i) {
                const double a = std::fabs(reached[i]);
                if (fixed.count(i) || a < 1 || a >= 12 || pr.uniform() >= 0.1) continue;
                const double nv = round15(reached[i] + (pr.below(2) == 0 ? -1.0 : 1.0) * last_unit(reached[i]));
                if (nv * reached[i] > 0) t.pcoef[i] = nv;
            }
        }
        if (!stated_bits_hold_47(c, t, ff, false)) finish_model_47_bits(c, t, ff, fixed, win, variant);
        const bool held = stated_bits_hold_47(c, t, ff, false) && values_off_windows_47(c, t) == 0;
        if (held) both_orders_47(c, t, ff, fixed, band, variant);
        for (const std::string &l : t.report) fm.report.push_back(format("  search %d:", variant) + l.substr(1));
        if (!held) continue;
        std::set<double> distinct(t.pcoef.begin(), t.pcoef.end());
        if (static_cast<int>(distinct.size()) != ns || !stated_bits_hold_47(c, t, ff) || values_off_windows_47(c, t) > 0) continue;
        fm.pcoef = t.pcoef;
        fm.report.push_back(format("  values stated to the bit met with the samples in their windows by search %d from the weights reached", variant));
        return true;
    }
    fm.report.push_back("  further searches with the samples in their windows: values stated to the bit still not all met");
    return false;
}

// Model 47: every value at a sample between 2.08e-12 and 1.32e-11 below
// six decimals (aimed at the middle, 7.64e-12 below), samples 1 and 514
// and the uniform designs 0, 0.5 and 1 to the bit, the running sum of the
// weights bit for bit, the sum of their magnitudes and the magnitudes of
// the terms at the centre design held: the whole steps by the lattice of
// models_39_55_m394447.h (the offset raised by the distance below the
// grid), then windows_47.
void fit_model_47_grid(const context &c, fitted_model &fm, const fact_file &ff, const std::map<int, double> &fixed)
{
    const int ns = fm.sp.ns;
    // Aimed at the middle of the band, within a little less than its half
    // width (5.56e-12).
    const double below = 7.64e-12;
    many_conditions_grid g;
    g.rec = record_of(c, fm);
    g.rec.offset = fm.offset + below;
    g.step = 1e-6, g.tol = 5.2e-12;
    g.fixed = fixed;
    for (const fact *a : ff.all("out_sample")) g.held[a->integer(0) - 1] = a->num(1) + below;
    g.rows.push_back(std::vector<double>(ns, 1.0)), g.rhs.push_back(-1.7763568394002505e-13);
    {
        std::vector<double> sg(ns);
        for (int i = 0; i < ns; ++i) sg[i] = fm.pcoef[i] < 0 ? -1.0 : 1.0;
        g.rows.push_back(sg), g.rhs.push_back(1048.13);
        // The magnitudes of the terms at the centre design where they are
        // (about 874).
        const model_record r0 = record_of(c, fm);
        std::vector<double> cm = lattice::correlations(r0, entry_input(c.t, entries_of(c.t, fm.sp.input), 0.5));
        double v = 0;
        for (int i = 0; i < ns; ++i) cm[i] *= sg[i], v += cm[i] * fm.pcoef[i];
        g.rows.push_back(cm), g.rhs.push_back(v);
    }
    const model_record rec = record_of(c, fm);
    const std::vector<int> entries = entries_of(c.t, fm.sp.input);
    std::vector<std::pair<std::vector<double>, double>> designs;
    for (const fact *a : ff.all("out_entry")) {
        const std::vector<double> x = entry_input(c.t, entries, a->num(0));
        designs.push_back({x, a->num(1)});
        g.rows.push_back(lattice::correlations(rec, x));
        g.rhs.push_back(std::log(a->num(1) - fm.offset) - fm.beta[0]);
    }
    g.lattice_size = 250;
    const many_conditions_result res = fit_many_conditions_grid(g, fm.report);
    fm.pcoef = res.pcoef;
    windows_47(c, fm, ff, fixed);
}

}  // namespace datagen::m3955
