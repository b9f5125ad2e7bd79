// Values stated to the bit by the weights nearest the end of the order
// (models_39_55_m3947.h).
#include "models_39_55_m3947.h"

#include <fplll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "lattice_embedding.h"
#include "models_19_22_grid.h"

namespace datagen::m3955 {

using m1922::format;

namespace {

// One value stated to the bit, or the running sum of the weights.
struct chain {
    const std::vector<double> *corr = nullptr;  // null: the running sum
    double start = 0;                           // the partial sum before the first tail weight
    double want = 0;
    double spacing = 1;                         // spacing of the running sum before the last term
};

double spacing_of(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

// The weight moved by k units of its last digit; 0 where it would change
// sign.
double moved(double v, long k)
{
    const double nv = round15(v + static_cast<double>(k) * last_unit(v));
    return nv * v > 0 ? nv : 0.0;
}

}  // namespace

double tail_bits(const bit_problem &bp, std::vector<double> &w, const tail_options &opt, std::vector<std::string> &report)
{
    const int ns = static_cast<int>(w.size());
    bit_sums sums(bp, w);
    const double start_distance = bit_distance(bp, w, sums);
    if (start_distance == 0) return 0;
    if (!bp.order.empty() || !bp.from_zero.empty()) return start_distance;

    std::vector<int> adj = bp.adjustable;
    std::sort(adj.begin(), adj.end());
    std::vector<int> J;
    for (auto it = adj.rbegin(); it != adj.rend() && static_cast<int>(J.size()) < opt.tail; ++it)
        if (std::fabs(w[*it]) >= opt.least && std::fabs(w[*it]) < opt.most) J.push_back(*it);
    if (J.size() < 4) return start_distance;
    std::sort(J.begin(), J.end());
    const int j0 = J.front(), m = static_cast<int>(J.size());

    // The chains, their partial sums up to the tail, and the spacing of
    // each before its last term.
    std::vector<chain> ch;
    for (std::size_t o = 0; o < bp.want.size(); ++o) {
        chain c;
        c.corr = &bp.corr[o];
        c.want = bp.want[o];
        double y = bp.beta;
        for (int n = 0; n < ns - 1; ++n) {
            if (n == j0) c.start = y;
            double t = (*c.corr)[n] * w[n];
            y = t + y;
        }
        c.spacing = std::max(spacing_of(y), spacing_of(c.want));
        ch.push_back(c);
    }
    if (bp.has_running) {
        chain c;
        c.want = bp.running;
        double s = 0.0;
        for (int n = 0; n < ns - 1; ++n) {
            if (n == j0) c.start = s;
            s = s + w[n];
        }
        c.spacing = std::max(spacing_of(s), spacing_of(c.want));
        ch.push_back(c);
    }
    const int nc = static_cast<int>(ch.size());
    auto value = [&](const chain &c, const std::vector<double> &v) {
        double y = c.start;
        if (c.corr) {
            const std::vector<double> &cv = *c.corr;
            for (int n = j0; n < ns; ++n) {
                double t = cv[n] * v[n];
                y = t + y;
            }
        } else {
            for (int n = j0; n < ns; ++n) y = y + v[n];
        }
        return y;
    };
    // With a depth, each chain is measured before its last `depth` terms:
    // the partial sum there against the nearest one that the terms after
    // it take to the stated value (in its own spacing; none within reach
    // counts as the whole reach).  The roundings of those last terms, which
    // decide which values can come out at all, then count as they are.
    const int depth = std::clamp(opt.depth, 0, ns - 1 - j0);
    const int reach = 12;
    auto chain_off = [&](const chain &c, const std::vector<double> &v) {
        if (depth == 0) return std::fabs(value(c, v) - c.want) / c.spacing;
        const int last = ns - depth;
        double y = c.start;
        if (c.corr) {
            const std::vector<double> &cv = *c.corr;
            for (int n = j0; n < last; ++n) {
                double t = cv[n] * v[n];
                y = t + y;
            }
        } else {
            for (int n = j0; n < last; ++n) y = y + v[n];
        }
        const double g = spacing_of(y);
        for (int off = 0; off <= reach; ++off)
            for (int sg : {1, -1}) {
                if (off == 0 && sg < 0) continue;
                double z = y + sg * off * g;
                if (c.corr) {
                    const std::vector<double> &cv = *c.corr;
                    for (int n = last; n < ns; ++n) {
                        double t = cv[n] * v[n];
                        z = t + z;
                    }
                } else {
                    for (int n = last; n < ns; ++n) z = z + v[n];
                }
                if (z == c.want) return static_cast<double>(off);
            }
        return static_cast<double>(reach + 1);
    };
    auto chains_off = [&](const std::vector<double> &v) {
        double d = 0;
        for (const chain &c : ch) d += chain_off(c, v);
        return d;
    };

    const bool total = bp.has_total && bp.total_lo == bp.total_hi;
    const __float128 fine = 0x1p-54;
    auto sum_units = [&](const bit_sums &sm) {
        return total ? static_cast<double>((sm.total - static_cast<__float128>(bp.total_lo)) / fine) : 0.0;
    };

    std::vector<double> cur = w, v = w;
    double cur_d = chains_off(cur);
    long double cur_out = window_excess(bp, sums);
    const double sum_cap = std::max(400.0, std::fabs(sum_units(sums)));
    rng r(opt.seed);
    long trials = 0, taken = 0, held_back = 0;
    const double scale = 1000, so = 3, ss = 0.02;

    // A move k (units per tail weight) tried on v; kept in cur when the
    // chains come nearer (or as near, every other time) with the windows
    // and the exact sum held.
    // The best point met so far; the walk may step away from it to worse
    // points now and then (more rarely as the trials go on), and comes back
    // to it at the end.
    std::vector<double> best = cur;
    double best_d = cur_d;
    bit_sums best_sums = sums;
    long double best_out = cur_out;
    double slack = 0;
    auto try_move = [&](const std::vector<long> &k, bool plateau) {
        bool ok = true;
        for (int a = 0; a < m && ok; ++a)
            if (k[a]) {
                const double nv = moved(cur[J[a]], k[a]);
                ok = nv != 0;
                v[J[a]] = nv;
            }
        ++trials;
        double d = ok ? chains_off(v) : 1e300;
        bool keep = ok && (d < cur_d || (plateau && d == cur_d && r.below(2) == 0) ||
                           (plateau && slack > 0 && d <= cur_d + slack && r.below(64) == 0));
        if (keep) {
            bit_sums sv = sums;
            for (int a = 0; a < m; ++a)
                if (k[a]) sv.move(bp, J[a], cur[J[a]], v[J[a]]);
            const long double out = window_excess(bp, sv);
            keep = out <= cur_out && std::fabs(sum_units(sv)) <= sum_cap;
            if (keep) sums = sv, cur_out = out;
            else if (d < cur_d) ++held_back;
        }
        for (int a = 0; a < m; ++a)
            if (k[a]) {
                if (keep) cur[J[a]] = v[J[a]];
                else v[J[a]] = cur[J[a]];
            }
        if (keep) cur_d = d, ++taken;
        if (keep && d < best_d) best = cur, best_d = d, best_sums = sums, best_out = cur_out;
        return keep;
    };

    for (int round = 0; round < opt.rounds && cur_d > 0; ++round) {
        const int cols = m + nc + (total ? 1 : 0) + 1;
        fplll::ZZ_mat<mpz_t> B;
        const auto effect = [&](int a, int c) {
            const int j = J[a];
            const double u = last_unit(cur[j]);
            return c < nc ? so * (ch[c].corr ? (*ch[c].corr)[j] : 1.0) * u / ch[c].spacing : ss * u / static_cast<double>(fine);
        };
        const auto target = [&](int c) {
            return c < nc ? so * (value(ch[c], cur) - ch[c].want) / ch[c].spacing : ss * sum_units(sums);
        };
        if (!lattice::reduced_embedding(B, m, cols - m - 1, scale, effect, target)) break;
        lattice::embedding_rows er = lattice::read_embedding(B, m, scale);
        for (const std::vector<long> &k : er.carrying) try_move(k, false);
        std::vector<std::vector<long>> &shorts = er.shorts;
        if (shorts.empty()) break;
        // Single units of each tail weight as well: the roundings of a
        // chain change with them.
        lattice::add_unit_moves(shorts, m);
        const long budget = opt.trials / opt.rounds;
        std::vector<long> k(m);
        for (long t = 0; t < budget && cur_d > 0; ++t) {
            // Worse points by up to two spacings early in each round, none
            // in its last quarter.
            slack = t < budget / 4 ? 2.0 : t < budget / 2 ? 1.0 : t < 3 * (budget / 4) ? 0.5 : 0.0;
            lattice::random_combination(k, shorts, r);
            try_move(k, true);
        }
    }
    cur = best, cur_d = best_d, sums = best_sums, cur_out = best_out;
    report.push_back(format("  tail of %d weights (from sample %d, measured %d terms before the end): stated values off by %.3g spacings after %ld trials (%ld kept, %ld nearer ones held back by the windows or the sum)",
                            m, j0 + 1, depth, cur_d, trials, taken, held_back));

    // The exact sum by small weights early in the order: single units and
    // opposite units of two weights, each kept only with every stated
    // value still coming out and the windows held.
    if (total && cur_d == 0) {
        std::vector<int> E;
        for (int j : adj)
            if (j < j0 && std::fabs(cur[j]) >= opt.least && std::fabs(cur[j]) < 1) E.push_back(j);
        std::stable_sort(E.begin(), E.end(), [&](int a, int b) { return last_unit(cur[a]) < last_unit(cur[b]); });
        if (static_cast<int>(E.size()) > opt.early) E.resize(opt.early);
        auto full_ok = [&](const std::vector<double> &x) {
            for (const chain &c : ch) {
                if (c.corr) {
                    double y = bp.beta;
                    for (int n = 0; n < ns; ++n) {
                        double t = (*c.corr)[n] * x[n];
                        y = t + y;
                    }
                    if (y != c.want) return false;
                } else {
                    double s = 0.0;
                    for (int n = 0; n < ns; ++n) s = s + x[n];
                    if (s != c.want) return false;
                }
            }
            return true;
        };
        struct cand {
            int a, b;
            long ka, kb;
            double units;
        };
        for (int step = 0; step < 60 && sum_units(sums) != 0; ++step) {
            const double now = sum_units(sums);
            std::vector<cand> cs;
            auto delta = [&](int j, long k) {
                const double nv = moved(cur[j], k);
                return nv == 0 ? 1e300 : static_cast<double>((static_cast<__float128>(nv) - static_cast<__float128>(cur[j])) / fine);
            };
            for (int j : E)
                for (long k : {1L, -1L, 2L, -2L, 3L, -3L, 5L, -5L, 10L, -10L}) {
                    const double d = delta(j, k);
                    if (d < 1e300 && std::fabs(now + d) < std::fabs(now)) cs.push_back({j, -1, k, 0, d});
                }
            for (std::size_t x = 0; x < E.size(); ++x)
                for (std::size_t y = 0; y < E.size(); ++y) {
                    if (x == y || last_unit(cur[E[x]]) != last_unit(cur[E[y]])) continue;
                    const double d = delta(E[x], 1) + delta(E[y], -1);
                    if (d < 1e299 && std::fabs(now + d) < std::fabs(now)) cs.push_back({E[x], E[y], 1, -1, d});
                }
            std::stable_sort(cs.begin(), cs.end(), [&](const cand &p, const cand &q) {
                return std::fabs(now + p.units) < std::fabs(now + q.units);
            });
            bool moved_any = false;
            for (std::size_t n = 0; n < cs.size() && n < 400 && !moved_any; ++n) {
                const cand &c = cs[n];
                std::vector<double> x = cur;
                x[c.a] = moved(cur[c.a], c.ka);
                if (c.b >= 0) x[c.b] = moved(cur[c.b], c.kb);
                if (!full_ok(x)) continue;
                bit_sums sv = sums;
                sv.move(bp, c.a, cur[c.a], x[c.a]);
                if (c.b >= 0) sv.move(bp, c.b, cur[c.b], x[c.b]);
                if (window_excess(bp, sv) > cur_out) continue;
                cur = x, sums = sv, moved_any = true;
            }
            if (!moved_any) break;
        }
        report.push_back(format("  exact sum of the weights %.3g units of 2^-54 from its value", sum_units(sums)));
    }

    std::set<double> distinct(cur.begin(), cur.end());
    bit_sums fs(bp, cur);
    const double d = bit_distance(bp, cur, fs);
    if (d < start_distance && static_cast<int>(distinct.size()) == ns) {
        w = cur;
        return d;
    }
    return start_distance;
}

bool pin_weights(const std::vector<pin_chain> &chains, std::vector<double> &tail_w, const std::vector<int> &pins,
                 const std::vector<double> &starts, int tries, std::uint64_t seed)
{
    auto reaches = [&](const pin_chain &ch) {
        double rest = 0;
        for (std::size_t n = 0; n < ch.c.size(); ++n) rest += ch.c[n] * tail_w[n];
        const double p0 = ch.want - rest, g = spacing_of(p0);
        for (int off = -64; off <= 64; ++off) {
            double z = p0 + off * g;
            for (std::size_t n = 0; n < ch.c.size(); ++n) {
                double t = ch.c[n] * tail_w[n];
                z = t + z;
            }
            if (z == ch.want) return true;
        }
        return false;
    };
    rng r(seed);
    for (int k = 0; k < tries; ++k) {
        // The starts first, then draws within a fifth of them.
        for (std::size_t p = 0; p < pins.size(); ++p)
            tail_w[pins[p]] = k == 0 ? starts[p] : round15(starts[p] * (1 + 0.2 * (2 * r.uniform() - 1)));
        bool all = true;
        for (const pin_chain &ch : chains) all = all && reaches(ch);
        if (all) return true;
    }
    return false;
}

}  // namespace datagen::m3955
