// Model 60's weights on the grid of thousandths (see the header).
#include "models_56_68_m60.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "close_moves.h"
#include "datagen.h"
#include "lattice_fit.h"
#include "set_i_facts.h"
#include "widest_margin.h"

namespace datagen::models_56_68 {

namespace {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

constexpr ld step = 0.001L;

std::string fmt(const char *f, double a = 0, double b = 0, double c = 0, double d = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }
double ulp_of(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

// A condition on the values y at the samples: L . (y - trend) - t, within
// tol of zero.
struct condition {
    VecL L;
    ld t, tol;
    std::string what;
};

}  // namespace

std::vector<double> m60_grid_weights(const model_record &md, const std::vector<double> &shape,
                                     const std::map<int, double> &fixed, const std::map<int, double> &held,
                                     const std::vector<m60_output> &outs, const weight_facts &f, bool &ok,
                                     std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    static const bool trace = std::getenv("KRIGEVAL_DATAGEN_TRACE") != nullptr;
    auto say = [&](const std::string &l) {
        if (trace) std::fprintf(stderr, "%s\n", l.c_str());
        report.push_back(l);
    };
    const int n = md.n_s, nx = md.n_x;
    ok = false;
    std::vector<std::vector<double>> rows(n);
    for (int i = 0; i < n; ++i) rows[i] = md.row(i);
    // Correlations and trends in the library's operations.
    std::vector<double> R(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) R[static_cast<std::size_t>(i) * n + j] = i == j ? 1.0 : lattice::correlation(md, rows[i].data(), rows[j].data());
    auto trend_at = [&](const double *x) { return trend_of(md, x); };
    std::vector<double> tr(n);
    for (int i = 0; i < n; ++i) tr[i] = trend_at(rows[i].data());
    const int no = static_cast<int>(outs.size());
    std::vector<std::vector<double>> co(no);
    std::vector<double> to(no);
    for (int o = 0; o < no; ++o) co[o] = lattice::correlations(md, outs[o].x), to[o] = trend_at(outs[o].x.data());

    MatL RL(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) RL(i, j) = R[static_cast<std::size_t>(i) * n + j];
    const MatL Ri = RL.partialPivLu().inverse();
    VecL trL(n);
    for (int i = 0; i < n; ++i) trL(i) = tr[i];

    // The linear zero sums.
    std::vector<VecL> eqs;
    eqs.push_back(VecL::Ones(n));
    for (int k = 0; k < nx; ++k) {
        VecL a(n);
        for (int i = 0; i < n; ++i) a(i) = md.sample(i, k);
        eqs.push_back(a);
    }
    // Conditions on the values at the samples.
    std::vector<condition> cs;
    // Each tolerance is a part of what the windows of the values at the
    // samples (some 6e-13 wide on either side) still reach afterwards: the
    // finish moves the weights within them.
    const ld window = 6e-13L;
    // The windows' reach is shared by all the conditions at once: each
    // takes a tenth of it.
    ld part = 0.1;  // as KRIGEVAL_M60_REACH_PART=0.1 reads it
    if (const char *e = std::getenv("KRIGEVAL_M60_REACH_PART")) part = std::atof(e);
    for (std::size_t e = 0; e < eqs.size(); ++e) {
        const VecL L = Ri.transpose() * eqs[e];
        // The sums themselves may be off by up to the stated bound: most of
        // it is the grid's, and the finish moves them by a part of what the
        // windows reach on top.
        cs.push_back({L, 0, 0.7L * static_cast<ld>(f.slope_sum_bound) + part * window * L.cwiseAbs().sum(),
                      e ? "weights times input " + std::to_string(e) : "weight sum"});
    }
    for (auto [i, v] : fixed) {
        const VecL L = Ri.row(i).transpose();
        cs.push_back({L, v, part * window * L.cwiseAbs().sum(), "pcoef(" + std::to_string(i + 1) + ")"});
    }
    for (int o = 0; o < no; ++o) {
        if (outs[o].lo != outs[o].hi) continue;
        bool at_sample = false;
        for (auto [i, v] : held) at_sample |= rows[i] == outs[o].x;
        if (at_sample) continue;
        VecL c(n);
        for (int i = 0; i < n; ++i) c(i) = co[o][i];
        const ld u = ulp_of(outs[o].lo);
        const VecL L = Ri.transpose() * c;
        cs.push_back({L, static_cast<ld>(outs[o].lo) - to[o], std::max<ld>(1.5L * u, part * window * L.cwiseAbs().sum()), outs[o].what});
    }
    const int q = static_cast<int>(cs.size());
    if (trace)
        for (const condition &c : cs)
            std::fprintf(stderr, "  model 60 lattice: %s within %.3Lg (reach of the windows %.3Lg)\n", c.what.c_str(), c.tol,
                         window * c.L.cwiseAbs().sum());
    if (const char *e = std::getenv("KRIGEVAL_M60_LOOSEN"))
        for (condition &c : cs) c.tol *= std::atof(e);
    // Held samples whose value is stated to the bit.
    std::vector<char> exact(n, 0);
    for (int o = 0; o < no; ++o)
        if (outs[o].lo == outs[o].hi)
            for (auto [i, v] : held)
                if (rows[i] == outs[o].x) exact[i] = 1;

    // Grid values nearest the shape's values; held samples keep theirs.
    VecL y0 = trL;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) y0(i) += RL(i, j) * shape[j];
    std::vector<long long> k0(n, 0);
    std::vector<int> J;
    for (int i = 0; i < n; ++i) {
        k0[i] = std::llround(static_cast<double>(y0(i) / step));
        if (!held.count(i)) J.push_back(i);
    }
    auto values = [&](const std::vector<long long> &k) {
        VecL y(n);
        for (int i = 0; i < n; ++i) y(i) = held.count(i) ? static_cast<ld>(held.at(i)) : static_cast<ld>(k[i]) * step;
        return y;
    };
    auto cond_of = [&](const VecL &y) {
        VecL r(q);
        const VecL d = y - trL;
        for (int c = 0; c < q; ++c) r(c) = (cs[c].L.dot(d) - cs[c].t) / cs[c].tol;
        return r;
    };
    const int nf = static_cast<int>(J.size());
    MatL G(q, nf);
    for (int c = 0; c < q; ++c)
        for (int j = 0; j < nf; ++j) G(c, j) = step * cs[c].L(J[j]) / cs[c].tol;
    const VecL rho = cond_of(values(k0));
    if (const char *path = std::getenv("KRIGEVAL_M60_DUMP"))
        if (std::FILE *fh = std::fopen(path, "w")) {
            std::fprintf(fh, "%d %d\n", q, nf);
            for (int c = 0; c < q; ++c)
                for (int j = 0; j < nf; ++j) std::fprintf(fh, "%.21Lg\n", G(c, j));
            for (int c = 0; c < q; ++c) std::fprintf(fh, "%.21Lg\n", rho(c));
            std::fclose(fh);
        }
    say(fmt("  model 60 lattice: %g conditions, %g free samples, largest condition off by %.3g tolerances", q, nf,
            static_cast<double>(rho.cwiseAbs().maxCoeff())));

    int block = 40, beam = 512;
    ld W = 10000;
    if (const char *b = std::getenv("KRIGEVAL_M60_BLOCK")) block = std::atoi(b);
    if (const char *b = std::getenv("KRIGEVAL_M60_BEAM")) beam = std::atoi(b);
    if (const char *b = std::getenv("KRIGEVAL_M60_TOLERANCE_COST")) W = std::atof(b);
    // The weights' own facts as further rows of the search: each free
    // weight may move from the shape's by less than what keeps its sign,
    // keeps it above the least stated magnitude and inside the stated
    // extremes, and each free value stays inside the stated range of the
    // values.  Measured so, short moves are those that change the weights
    // little, which whole steps measured on the values are not: a step at
    // one sample of a close pair moves both weights by tens of steps.
    MatL Gw = G;
    VecL rw = rho;
    if (!std::getenv("KRIGEVAL_M60_VALUE_METRIC")) {
        std::vector<std::pair<VecL, ld>> extra;
        const VecL wk = Ri * (values(k0) - trL);
        ld room_part = 1.0L;
        if (const char *e = std::getenv("KRIGEVAL_M60_ROOM")) room_part = std::atof(e);
        // The group means of the magnitudes, signs held, within 0.3 of
        // their stated values (stated to within 0.5).
        for (int grp = 0; grp < 2; ++grp) {
            VecL g = VecL::Zero(nf);
            ld m0 = 0, cnt = 0;
            for (int i = 0; i < n; ++i)
                if (set_i::d_row(i + 1) == (grp == 0)) m0 += std::fabs(wk(i)), ++cnt;
            for (int j = 0; j < nf; ++j)
                for (int i = 0; i < n; ++i)
                    if (set_i::d_row(i + 1) == (grp == 0) && !fixed.count(i)) g(j) += (shape[i] > 0 ? 1 : -1) * step * Ri(i, J[j]) / (0.3L * cnt);
            extra.push_back({g, (m0 / cnt - (grp == 0 ? 18.5L : 7.3L)) / 0.3L});
        }
        ld w_lo = 0, w_hi = 0, least = 0;
        for (auto [i, v] : fixed) w_lo = std::min<ld>(w_lo, v), w_hi = std::max<ld>(w_hi, v), least = i == f.least_at - 1 ? std::fabs(v) : least;
        for (int i = 0; i < n; ++i) {
            if (fixed.count(i)) continue;
            const ld s = shape[i];
            const ld room = std::min({std::fabs(s) - least - 0.02L, w_hi - s - 0.05L, s - w_lo - 0.05L, room_part * std::fabs(s) + 2.0L});
            VecL g(nf);
            for (int j = 0; j < nf; ++j) g(j) = step * Ri(i, J[j]) / std::max<ld>(room, 0.01L);
            extra.push_back({g, (wk(i) - s) / std::max<ld>(room, 0.01L)});
        }
        const VecL yk = values(k0);
        for (int j = 0; j < nf; ++j) {
            const ld room = std::min(yk(J[j]) - 17.19L, 129.96L - yk(J[j])) - step;
            if (room > 10.0L) continue;
            VecL g = VecL::Zero(nf);
            g(j) = step / std::max<ld>(room, step);
            extra.push_back({g, 0});
        }
        // The finish takes conditions up to one and a half tolerances off;
        // the rows of room are hard.
        Gw /= 1.5L, rw /= 1.5L;
        Gw.conservativeResize(q + static_cast<int>(extra.size()), nf);
        rw.conservativeResize(q + static_cast<int>(extra.size()));
        for (std::size_t e = 0; e < extra.size(); ++e) Gw.row(q + e) = extra[e].first.transpose(), rw(q + e) = extra[e].second;
        say(fmt("  model 60 lattice: %g rows of room for the weights and values, largest off by %.3g", static_cast<double>(extra.size()),
                static_cast<double>(rw.tail(extra.size()).cwiseAbs().maxCoeff())));
    }
    // KRIGEVAL_M60_MOVES names a file of close moves kept between runs (one
    // per salt), for working on the finish without the reduction's minutes.
    std::vector<std::vector<long long>> found;
    std::string moves_path;
    if (const char *e = std::getenv("KRIGEVAL_M60_MOVES")) moves_path = std::string(e) + "." + std::to_string(datagen::rng_salt);
    if (!moves_path.empty())
        if (std::FILE *fh = std::fopen(moves_path.c_str(), "r")) {
            int cnt = 0, len = 0;
            if (std::fscanf(fh, "%d %d", &cnt, &len) == 2 && len == nf)
                for (int m = 0; m < cnt; ++m) {
                    std::vector<long long> z(nf);
                    for (long long &x : z)
                        if (std::fscanf(fh, "%lld", &x) != 1) x = 0;
                    found.push_back(std::move(z));
                }
            std::fclose(fh);
        }
    if (found.empty()) {
        found = close_moves::search(Gw, rw, block, W, beam, seconds, trace);
        if (!moves_path.empty())
            if (std::FILE *fh = std::fopen(moves_path.c_str(), "w")) {
                std::fprintf(fh, "%d %d\n", static_cast<int>(found.size()), nf);
                for (const auto &z : found) {
                    for (long long x : z) std::fprintf(fh, "%lld ", x);
                    std::fprintf(fh, "\n");
                }
                std::fclose(fh);
            }
    }
    say(fmt("  reduced in %.1f s (block %g): %g close moves", seconds(), block, static_cast<double>(found.size())));

    // Candidates: the rows carrying the target, and each with one relation
    // added or taken away, kept when every condition is within tolerance.
    struct candidate {
        std::vector<long long> k;
        double worst, moved;
    };
    std::vector<candidate> cands;
    // The finish takes candidates up to one and a half tolerances off; the
    // second pass below ranks those up to two off as well.
    double cand_worst = 2.0;
    if (const char *e = std::getenv("KRIGEVAL_M60_CAND_WORST")) cand_worst = std::atof(e);
    auto consider = [&](const std::vector<long long> &z) {
        std::vector<long long> k = k0;
        long long mv = 0;
        for (int j = 0; j < nf; ++j) k[J[j]] += z[j], mv = std::max(mv, std::llabs(z[j]));
        const VecL y = values(k);
        const double worst = static_cast<double>(cond_of(y).cwiseAbs().maxCoeff());
        static int shown = 0;
        if (trace && shown++ < 6) {
            // What the moves do to the weights, met or not.
            const VecL w = Ri * (y - trL);
            int pos = 0, imin = 0, imax = 0, ileast = -1;
            double sd = 0, so = 0, rms = 0;
            for (int i = 0; i < n; ++i) {
                pos += w(i) > 0;
                if (w(i) < w(imin)) imin = i;
                if (w(i) > w(imax)) imax = i;
                if (!fixed.count(i) && (ileast < 0 || std::fabs(w(i)) < std::fabs(w(ileast)))) ileast = i;
                (set_i::d_row(i + 1) ? sd : so) += std::fabs(static_cast<double>(w(i)));
                rms += static_cast<double>((y(i) - y0(i)) * (y(i) - y0(i)));
            }
            std::fprintf(stderr,
                         "  model 60 lattice: a candidate off by %.3g tolerances, moves up to %lld (rms %.3g); its weights: %d positive, "
                         "least %g (sample %d), greatest %g (sample %d), least free magnitude %.3g, group means %.3g and %.3g; "
                         "values %.5g to %.5g\n",
                         worst, mv, std::sqrt(rms / n), pos, static_cast<double>(w(imin)), imin + 1, static_cast<double>(w(imax)), imax + 1,
                         std::fabs(static_cast<double>(w(ileast))), sd / 141, so / 77, static_cast<double>(y.minCoeff()),
                         static_cast<double>(y.maxCoeff()));
        }
        if (worst > cand_worst) return;
        for (int i = 0; i < n; ++i)
            if (!held.count(i) && (y(i) <= 17.19L + step / 2 || y(i) >= 129.96L - step / 2)) return;
        cands.push_back({k, worst, static_cast<double>(mv)});
    };
    for (const auto &z : found) consider(z);
    // The search gives them closest first, the rows of room included: that
    // order is kept.
    say(fmt("  %g candidate grids within two tolerances", static_cast<double>(cands.size())));

    // The library's values from 15-digit weights.
    std::vector<int> F;
    for (int i = 0; i < n; ++i)
        if (!fixed.count(i)) F.push_back(i);
    const int nw = static_cast<int>(F.size());
    struct state {
        std::vector<double> ys, yo, eq;
    };
    auto evaluate = [&](const std::vector<double> &w) {
        state s;
        s.ys.resize(n), s.yo.resize(no), s.eq.resize(eqs.size());
        for (int i = 0; i < n; ++i) {
            double yj = tr[i];
            const double *r = &R[static_cast<std::size_t>(i) * n];
            for (int j = 0; j < n; ++j) {
                double t = r[j] * w[j];
                yj = t + yj;
            }
            s.ys[i] = yj;
        }
        for (int o = 0; o < no; ++o) {
            double yj = to[o];
            for (int j = 0; j < n; ++j) {
                double t = co[o][j] * w[j];
                yj = t + yj;
            }
            s.yo[o] = yj;
        }
        for (std::size_t e = 0; e < eqs.size(); ++e) {
            double acc = 0;
            for (int i = 0; i < n; ++i) {
                double t = w[i] * static_cast<double>(eqs[e](i));
                acc = acc + t;
            }
            s.eq[e] = acc;
        }
        return s;
    };
    // Distance from every window, in small units; zero when all are met.
    struct scored {
        double total;
        int missed;
    };
    auto score_of = [&](const state &s, const VecL &g) {
        scored sc{0, 0};
        for (int i = 0; i < n; ++i) {
            const double d = std::fabs(static_cast<double>(s.ys[i] - g(i)));
            if (exact[i]) {
                if (d != 0) sc.total += 10 * d / ulp_of(s.ys[i]) + 10, ++sc.missed;
            } else if (d > 9.5e-13) {
                // The values are the library's own sums, bit for bit: all
                // but a sliver of the checked 1e-12 is theirs.
                sc.total += (d - 9.5e-13) / 1e-13 + 1, ++sc.missed;
            }
        }
        for (int o = 0; o < no; ++o) {
            const double y = s.yo[o];
            if (y >= outs[o].lo && y <= outs[o].hi) continue;
            const double d = y < outs[o].lo ? outs[o].lo - y : y - outs[o].hi;
            sc.total += 10 * d / ulp_of(outs[o].lo) + 10, ++sc.missed;
        }
        // The sums are formed as the checks form them: all but a sliver of
        // the stated bound is theirs.
        const double eq_bound = 0.95 * f.slope_sum_bound;
        for (double e : s.eq)
            if (std::fabs(e) > eq_bound) sc.total += (std::fabs(e) - eq_bound) / 1e-12 + 1, ++sc.missed;
        return sc;
    };
    auto facts_hold = [&](const std::vector<double> &w) {
        int pos = 0, imin = 0, imax = 0, ileast = 0;
        double sd = 0, so = 0;
        for (int i = 0; i < n; ++i) {
            pos += w[i] > 0;
            if (w[i] < w[imin]) imin = i;
            if (w[i] > w[imax]) imax = i;
            if (std::fabs(w[i]) < std::fabs(w[ileast])) ileast = i;
            (set_i::d_row(i + 1) ? sd : so) += std::fabs(w[i]);
        }
        sd /= 141, so /= 77;
        return pos == f.positive && imin + 1 == f.min_at && imax + 1 == f.max_at && ileast + 1 == f.least_at &&
               std::fabs(sd - 18.5) < 0.4 && std::fabs(so - 7.3) < 0.4;
    };

    // Where a state misses its windows: the values at the samples, the
    // sums and the stated outputs (these in units in the last place above
    // their lower ends).
    auto describe = [&](const state &s, const scored &sc, const VecL &g) {
        std::string l = fmt("%g windows missed, score %.4g;", sc.missed, sc.total);
        for (int o = 0; o < no; ++o) l += fmt(" %.3g", (s.yo[o] - outs[o].lo) / ulp_of(outs[o].lo));
        int ms = 0, mx = 0, mo = 0;
        double ds = 0, de = 0;
        for (int i = 0; i < n; ++i) {
            const double d = std::fabs(static_cast<double>(s.ys[i] - g(i)));
            if (exact[i] ? d != 0 : d > 9.5e-13) ++(exact[i] ? mx : ms);
            if (!exact[i]) ds = std::max(ds, d);
        }
        for (double e : s.eq) de = std::max(de, std::fabs(e));
        for (int o = 0; o < no; ++o) mo += s.yo[o] < outs[o].lo || s.yo[o] > outs[o].hi;
        l += fmt("; %g values beyond 9.5e-13 (largest %.3g), %g held values off their bits,", ms, ds, mx);
        l += fmt(" largest sum %.3g, %g outputs outside their windows", de, mo);
        return l;
    };
    // The last digits of the free weights as linear conditions: one column
    // per weight, moving it by one unit of its 15th digit; one row per
    // value at a sample, zero sum and stated output, over its window.
    auto fine_rows = [&](const std::vector<double> &w, const VecL &g, std::vector<double> &unit, MatL &Gf, VecL &rf, ld exact_ulps = 1) {
        unit.assign(nw, 0);
        for (int j = 0; j < nw; ++j) unit[j] = unit15(w[F[j]]);
        const double eq_tol = 0.85 * f.slope_sum_bound;
        const int rowsn = n + static_cast<int>(eqs.size()) + no;
        Gf.resize(rowsn, nw);
        rf.resize(rowsn);
        const state s0 = evaluate(w);
        int r = 0;
        for (int i = 0; i < n; ++i, ++r) {
            const ld tol = exact[i] ? exact_ulps * ulp_of(g(i)) : 8.5e-13L;
            for (int j = 0; j < nw; ++j) Gf(r, j) = RL(i, F[j]) * static_cast<ld>(unit[j]) / tol;
            rf(r) = (static_cast<ld>(s0.ys[i]) - g(i)) / tol;
        }
        for (std::size_t e = 0; e < eqs.size(); ++e, ++r) {
            for (int j = 0; j < nw; ++j) Gf(r, j) = eqs[e](F[j]) * static_cast<ld>(unit[j]) / eq_tol;
            rf(r) = s0.eq[e] / eq_tol;
        }
        for (int o = 0; o < no; ++o, ++r) {
            const ld mid = 0.5L * (static_cast<ld>(outs[o].lo) + outs[o].hi);
            const ld tol = outs[o].lo == outs[o].hi ? exact_ulps * ulp_of(outs[o].lo)
                                                    : std::max<ld>(0.45L * (outs[o].hi - outs[o].lo), ulp_of(outs[o].lo));
            for (int j = 0; j < nw; ++j) Gf(r, j) = co[o][F[j]] * static_cast<ld>(unit[j]) / tol;
            rf(r) = (static_cast<ld>(s0.yo[o]) - mid) / tol;
        }
    };
    // The continuous moves x (in those units) that meet every row with the
    // widest margin: the least s with |Gf x + rf| <= 1 + s in every row.
    // s > 0 means no weights at all meet the windows of these grid values.
    auto margin_of = [&](const MatL &Gf, const VecL &rf, Eigen::VectorXd &x) {
        const int rowsn = static_cast<int>(Gf.rows());
        margin_problem mp;
        mp.A = Gf.cast<double>();
        mp.lo = (-VecL::Ones(rowsn) - rf).cast<double>();
        mp.hi = (VecL::Ones(rowsn) - rf).cast<double>();
        mp.h = Eigen::VectorXd::Ones(rowsn);
        mp.xlo = Eigen::VectorXd::Constant(nw, -1e7);
        mp.xhi = Eigen::VectorXd::Constant(nw, 1e7);
        mp.hx = Eigen::VectorXd::Constant(nw, 1e7);
        return widest_margin(mp, x);
    };
    // Whole units of the last digits, one weight at a time, while the
    // distance from the windows falls.
    auto sweep = [&](std::vector<double> &w, state &s, scored &sc, const VecL &g) {
        const int deltas[] = {1, -1, 2, -2, 4, -4, 8, -8, 16, -16, 32, -32, 64, -64};
        for (int pass = 0; pass < 200 && sc.total > 0; ++pass) {
            bool improved = false;
            for (int j : F) {
                const double base = w[j];
                for (int dl : deltas) {
                    w[j] = round15(base + dl * unit15(base));
                    const state s2 = evaluate(w);
                    const scored sc2 = score_of(s2, g);
                    if (sc2.total < sc.total) {
                        sc = sc2, s = s2, improved = true;
                        break;
                    }
                    w[j] = base;
                }
                if (sc.total == 0) break;
            }
            if (!improved) break;
        }
    };
    // Least-squares free weights for grid values, the given ones held.
    MatL A_free(n, nw);
    for (int j = 0; j < nw; ++j) A_free.col(j) = RL.col(F[j]);
    const auto qr_free = A_free.colPivHouseholderQr();
    auto weights_for = [&](const VecL &g) {
        VecL rhs = g - trL;
        for (auto [i, v] : fixed) rhs -= RL.col(i) * static_cast<ld>(v);
        const VecL wf = qr_free.solve(rhs);
        std::vector<double> w(n);
        for (auto [i, v] : fixed) w[i] = v;
        for (int j = 0; j < nw; ++j) w[F[j]] = round15(static_cast<double>(wf(j)));
        return w;
    };
    // The free weights moved by whole units of their 15th digits.
    auto add_units = [&](std::vector<double> &w, const std::vector<double> &unit, auto &&units_of) {
        for (int j = 0; j < nw; ++j)
            if (const double k = units_of(j)) w[F[j]] = round15(w[F[j]] + k * unit[j]);
    };
    // A count of candidates, not a time, bounds the finish: the weights
    // must not depend on the machine's load.
    int budget = 8;
    if (const char *b = std::getenv("KRIGEVAL_M60_CANDIDATES")) budget = std::atoi(b);
    std::vector<double> best_w;
    double best_total = 1e300;
    // Keeps the weights if their facts hold and they come closest so far;
    // true when they meet every window.
    auto keep = [&](const std::vector<double> &w, double total) {
        if (!facts_hold(w)) return false;
        if (total < best_total) best_total = total, best_w = w;
        return total == 0;
    };
    int tried = 0;
    for (const candidate &cd : cands) {
        if (tried >= budget) break;
        if (cd.worst > 1.5) continue;
        ++tried;
        const VecL g = values(cd.k);
        std::vector<double> w = weights_for(g);
        if (!facts_hold(w)) {
            if (trace) {
                int pos = 0, ileast = F[0];
                for (int i = 0; i < n; ++i) pos += w[i] > 0;
                for (int i : F) if (std::fabs(w[i]) < std::fabs(w[ileast])) ileast = i;
                std::fprintf(stderr, "  candidate %d (worst %.3g): weights miss their facts: %d positive, least free |pcoef(%d)| = %.3g\n", tried,
                             cd.worst, pos, ileast + 1, std::fabs(w[ileast]));
            }
            continue;
        }
        // Polish: least change of the free weights for the errors left
        // (the values at the samples, the sums and the stated outputs),
        // each row over its own tolerance.
        // The scale of the sums' rows against the values' 1e-13
        // (KRIGEVAL_M60_SUM_SCALE): the smaller, the more of the windows
        // goes to bringing the sums inside their bound.
        ld sum_scale = 2e-13;
        if (const char *e = std::getenv("KRIGEVAL_M60_SUM_SCALE")) sum_scale = std::atof(e);
        for (int it = 0; it < 4; ++it) {
            const state s = evaluate(w);
            const int rowsn = n + static_cast<int>(eqs.size()) + no;
            MatL M(rowsn, nw);
            VecL e(rowsn);
            int r = 0;
            for (int i = 0; i < n; ++i, ++r) {
                const ld sc = held.count(i) ? 1e-15L : 1e-13L;
                for (int j = 0; j < nw; ++j) M(r, j) = RL(i, F[j]) / sc;
                e(r) = (g(i) - static_cast<ld>(s.ys[i])) / sc;
            }
            for (std::size_t q2 = 0; q2 < eqs.size(); ++q2, ++r) {
                for (int j = 0; j < nw; ++j) M(r, j) = eqs[q2](F[j]) / sum_scale;
                // Only what lies beyond 0.6 of the bound needs moving.
                const ld lim = 0.6L * f.slope_sum_bound, se = s.eq[q2];
                e(r) = (std::clamp(se, -lim, lim) - se) / sum_scale;
            }
            for (int o = 0; o < no; ++o, ++r) {
                const ld sc = outs[o].lo == outs[o].hi ? 1e-16L : 1e-13L;
                for (int j = 0; j < nw; ++j) M(r, j) = co[o][F[j]] / sc;
                e(r) = (0.5L * (static_cast<ld>(outs[o].lo) + outs[o].hi) - static_cast<ld>(s.yo[o])) / sc;
            }
            const VecL d = M.colPivHouseholderQr().solve(e);
            for (int j = 0; j < nw; ++j) w[F[j]] = round15(w[F[j]] + static_cast<double>(d(j)));
        }
        state s = evaluate(w);
        scored sc = score_of(s, g);
        sweep(w, s, sc, g);
        if (trace) std::fprintf(stderr, "%s\n", (fmt("  candidate %g (moves up to %g): ", tried, cd.moved) + describe(s, sc, g)).c_str());
        if (keep(w, sc.total)) {
            ok = true;
            break;
        }
    }
    // Second pass, when no candidate met every window.  The windows of the
    // values and the zero sums can be met by continuous weights for many
    // candidates; what stops the finish is the values stated to the bit
    // together with units of the 15th digit: one unit of a weight of some
    // hundreds moves the values by about as much as their windows are wide.
    // So the candidates are ranked by the widest margin continuous weights
    // leave in every window, the bits loosened to a few units; the best
    // start from that point, rounded, and the last digits of all the free
    // weights are then searched together, each round a closest-vector
    // search over the units, followed by the sweep for the bits its linear
    // view cannot see.
    int fine_budget = 4, fine_rounds = 4, fine_block = 20;
    ld loose = 4;
    if (const char *b = std::getenv("KRIGEVAL_M60_FINE_BLOCK")) fine_block = std::atoi(b);
    if (const char *b = std::getenv("KRIGEVAL_M60_FINE")) fine_budget = std::atoi(b);
    if (const char *b = std::getenv("KRIGEVAL_M60_FINE_ROUNDS")) fine_rounds = std::atoi(b);
    if (const char *b = std::getenv("KRIGEVAL_M60_EXACT_ULPS")) loose = std::atof(b);
    struct ranked {
        double margin;
        std::size_t at;
        std::vector<double> w, unit;
        Eigen::VectorXd x;
    };
    std::vector<ranked> rank;
    if (!ok && fine_budget > 0) {
        for (std::size_t ci = 0; ci < cands.size(); ++ci) {
            const VecL g = values(cands[ci].k);
            std::vector<double> w = weights_for(g), unit;
            if (!facts_hold(w)) continue;
            MatL Gf;
            VecL rf;
            fine_rows(w, g, unit, Gf, rf, loose);
            Eigen::VectorXd x;
            const double sm = margin_of(Gf, rf, x);
            rank.push_back({sm, ci, w, unit, x});
        }
        std::stable_sort(rank.begin(), rank.end(), [](const ranked &a, const ranked &b) { return a.margin < b.margin; });
        if (!rank.empty()) say(fmt("  model 60 last digits: %g candidates ranked, widest margin %.3g at %.1f s", static_cast<double>(rank.size()), rank[0].margin, seconds()));
    }
    for (int c = 0; c < static_cast<int>(rank.size()) && c < fine_budget && !ok; ++c) {
        const VecL g = values(cands[rank[c].at].k);
        std::vector<double> w = rank[c].w;
        add_units(w, rank[c].unit, [&](int j) { return std::nearbyint(rank[c].x(j)); });
        state s = evaluate(w);
        scored sc = score_of(s, g);
        if (trace) std::fprintf(stderr, "  model 60 last digits: candidate %zu, margin %.3g; rounded: %s\n", rank[c].at + 1, rank[c].margin, describe(s, sc, g).c_str());
        sweep(w, s, sc, g);
        if (trace) std::fprintf(stderr, "    swept: %s\n", describe(s, sc, g).c_str());
        double cur = sc.total;
        ok = keep(w, cur);
        // Each round linearises about the weights the last one left, since
        // a weight's unit changes with its leading digit.
        for (int round = 0; round < fine_rounds && !ok; ++round) {
            std::vector<double> unit;
            MatL Gf;
            VecL rf;
            fine_rows(w, g, unit, Gf, rf);
            const std::vector<std::vector<long long>> moves = close_moves::search(Gf, rf, fine_block, 100, 256, seconds, trace);
            double best_here = cur;
            std::vector<double> w_here;
            const int tries = std::min<int>(static_cast<int>(moves.size()), 16);
            for (int t = 0; t < tries; ++t) {
                std::vector<double> w2 = w;
                add_units(w2, unit, [&](int j) { return static_cast<double>(moves[t][j]); });
                state s2 = evaluate(w2);
                scored sc2 = score_of(s2, g);
                sweep(w2, s2, sc2, g);
                if (!facts_hold(w2)) continue;
                if (sc2.total < best_here) best_here = sc2.total, w_here = w2;
                if (keep(w2, sc2.total)) {
                    ok = true;
                    break;
                }
            }
            say(fmt("  model 60 last digits: candidate %g, round %g, score %.4g to %.4g", static_cast<double>(rank[c].at + 1), round + 1, cur, best_here) +
                fmt(" at %.1f s", seconds()));
            if (trace && !w_here.empty()) {
                const state sh = evaluate(w_here);
                std::fprintf(stderr, "    %s\n", describe(sh, score_of(sh, g), g).c_str());
            }
            if (w_here.empty()) break;
            w = w_here, cur = best_here;
        }
    }
    say(fmt("  model 60: %g of %g candidates tried in %.1f s, ", tried, static_cast<double>(cands.size()), seconds()) +
        (ok ? "every window met" : fmt("best leaves a score of %.4g", best_total)));
    return best_w;
}

}  // namespace datagen::models_56_68
