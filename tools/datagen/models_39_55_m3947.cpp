// Values stated to the bit by the weights nearest the end of the order
// (models_39_55_m3947.h).
#include "models_39_55_m3947.h"

#include <fplll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_map>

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
    const double start_chains = cur_d;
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
    // A walk that came no nearer ends where it stands when that is as near
    // as where it began (with the windows held): a point of its own for
    // the next step.
    const bool wandered = opt.keep_nearer && best_d == start_chains && cur_d == best_d && cur_out <= best_out && cur != best;
    if (!wandered) cur = best, cur_d = best_d, sums = best_sums, cur_out = best_out;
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
    const bool nearer = opt.keep_nearer && (best_d < start_chains || wandered);
    if ((d < start_distance || nearer) && static_cast<int>(distinct.size()) == ns) {
        w = cur;
        return d;
    }
    return start_distance;
}

double table_bits(const bit_problem &bp, std::vector<double> &w, const table_options &opt, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int ns = static_cast<int>(w.size()), no = static_cast<int>(bp.want.size());
    bit_sums sums(bp, w);
    const double start_distance = bit_distance(bp, w, sums);
    if (start_distance == 0) return 0;
    if (!bp.order.empty() || !bp.from_zero.empty()) return start_distance;
    const bool total = bp.has_total && bp.total_lo == bp.total_hi;
    const __float128 fine = 0x1p-54;
    std::vector<double> unit(no);
    for (int o = 0; o < no; ++o) unit[o] = spacing_of(bp.want[o]);

    std::vector<double> cur = w;
    std::set<double> values(cur.begin(), cur.end());
    long double out = window_excess(bp, sums);
    // The errors: of each stated value in units in its last place, of the
    // exact sum in units of 2^-54 (every weight that moves is a multiple of
    // it, so the error stays a whole number of them).
    std::vector<long> err(no);
    auto measure = [&](const std::vector<double> &x, std::vector<long> &e) {
        long off = 0;
        for (int o = 0; o < no; ++o) {
            e[o] = std::lround((output_of(bp, o, x) - bp.want[o]) / unit[o]);
            off += std::labs(e[o]);
        }
        return off;
    };
    auto sum_off = [&](const bit_sums &sm) {
        return total ? static_cast<long long>((sm.total - static_cast<__float128>(bp.total_lo)) / fine) : 0LL;
    };
    long off = measure(cur, err);
    const long start_off = off;
    long long sum_err = sum_off(sums);
    const long long sum_cap = std::max(20000LL, std::llabs(sum_err));

    std::vector<int> cand;
    for (int j : bp.adjustable)
        if (std::fabs(w[j]) >= opt.least && std::fabs(w[j]) < opt.most) cand.push_back(j);
    std::sort(cand.begin(), cand.end());

    // The terms and running sums of every stated value.
    std::vector<std::vector<double>> T(no, std::vector<double>(ns)), P(no, std::vector<double>(ns + 1));
    struct entry {
        int j;
        long k;
        double nv;
        std::vector<int> d;  // change of each stated value (units in its last place)
        long long tau;       // change of the exact sum (units of 2^-54)
    };
    std::vector<entry> table;
    auto build = [&]() {
        for (int o = 0; o < no; ++o) {
            P[o][0] = bp.beta;
            const std::vector<double> &c = bp.corr[o];
            for (int n = 0; n < ns; ++n) {
                T[o][n] = c[n] * cur[n];
                P[o][n + 1] = T[o][n] + P[o][n];
            }
        }
        table.clear();
        for (int j : cand) {
            // Of the moves of one weight that change some stated value, the
            // least of each change; every move that changes none.
            std::set<std::vector<int>> seen;
            // Far enough each way for a few roundings of every value to
            // change, at least `reach` units.
            double most_effect = 0, least_spacing = 1e308;
            for (int o = 0; o < no; ++o) {
                most_effect = std::max(most_effect, std::fabs(bp.corr[o][j]) * last_unit(cur[j]));
                least_spacing = std::min(least_spacing, spacing_of(P[o][j + 1]));
            }
            const long reach = static_cast<long>(
                std::clamp(opt.flips * least_spacing / std::max(most_effect, 1e-300), static_cast<double>(opt.reach),
                           static_cast<double>(opt.reach_most)));
            for (long sg : {1L, -1L})
                for (long a = 1; a <= reach; ++a) {
                    const long k = sg * a;
                    const double nv = moved(cur[j], k);
                    if (nv == 0) break;
                    if (values.count(nv)) continue;
                    entry e{j, k, nv, std::vector<int>(no, 0), 0};
                    for (int o = 0; o < no; ++o) {
                        double z = bp.corr[o][j] * nv;
                        z = z + P[o][j];
                        if (z == P[o][j + 1]) continue;
                        for (int n = j + 1; n < ns; ++n) z = T[o][n] + z;
                        e.d[o] = static_cast<int>(std::lround((z - P[o][ns]) / unit[o]));
                    }
                    const bool still = std::all_of(e.d.begin(), e.d.end(), [](int x) { return x == 0; });
                    if (!still && !seen.insert(e.d).second) continue;
                    e.tau = static_cast<long long>((static_cast<__float128>(nv) - static_cast<__float128>(cur[j])) / fine);
                    table.push_back(std::move(e));
                }
        }
    };
    // The errors weighed by how rarely a move changes each value: a value
    // that few moves reach is taken first, the others after it by the many
    // moves that leave it as it is.
    std::vector<long> weight(no, 1);
    auto weighed = [&](const std::vector<long> &e) {
        long x = 0;
        for (int o = 0; o < no; ++o) x += weight[o] * std::labs(e[o]);
        return x;
    };
    // A move of a few entries (distinct weights) tried on the weights
    // themselves.
    long tried = 0, kept = 0;
    auto attempt = [&](const std::vector<const entry *> &mv, bool values_phase) {
        for (std::size_t a = 0; a < mv.size(); ++a)
            for (std::size_t b = a + 1; b < mv.size(); ++b)
                if (mv[a]->j == mv[b]->j || mv[a]->nv == mv[b]->nv) return false;
        ++tried;
        std::vector<double> x = cur;
        bit_sums sv = sums;
        for (const entry *e : mv) x[e->j] = e->nv, sv.move(bp, e->j, cur[e->j], e->nv);
        const long double o2 = window_excess(bp, sv);
        if (o2 > out) return false;
        const long long s2 = sum_off(sv);
        std::vector<long> e2(no);
        const long off2 = measure(x, e2);
        const bool better = values_phase ? weighed(e2) < weighed(err) && std::llabs(s2) <= sum_cap
                                         : off2 == 0 && std::llabs(s2) < std::llabs(sum_err);
        if (!better) return false;
        for (const entry *e : mv) values.erase(cur[e->j]), values.insert(e->nv);
        cur = std::move(x), sums = sv, out = o2, err = e2, off = off2, sum_err = s2;
        ++kept;
        return true;
    };
    auto key_of = [&](const std::vector<int> &d) {
        std::uint64_t h = 1469598103934665603ull;
        for (int v : d) h = (h ^ static_cast<std::uint32_t>(v)) * 1099511628211ull;
        return h;
    };

    int rounds = 0;
    // First the stated values: the single move, or the pair, triple or
    // quadruple that the table says leaves them nearest, tried in that
    // order; the nearest point met is kept.
    struct state {
        std::vector<double> w;
        bit_sums sums;
        long double out;
        std::vector<long> err;
        long off;
        long long sum_err;
    };
    state least{cur, sums, out, err, off, sum_err};
    for (; rounds < opt.rounds && off > 0; ++rounds) {
        if (off < least.off) least = {cur, sums, out, err, off, sum_err};
        build();
        {
            std::vector<long> reached(no, 0);
            long moving = 0;
            for (const entry &e : table) {
                bool any = false;
                for (int o = 0; o < no; ++o)
                    if (e.d[o] != 0) ++reached[o], any = true;
                moving += any;
            }
            for (int o = 0; o < no; ++o) weight[o] = opt.weigh ? std::clamp(moving / std::max(reached[o], 1L), 1L, 1000L) : 1;
        }
        const long now = weighed(err);
        struct option {
            long score;
            long size;
            int a, b, c;
        };
        std::vector<option> opts;
        std::unordered_map<std::uint64_t, std::vector<int>> by_change;
        std::vector<int> loud;
        for (int i = 0; i < static_cast<int>(table.size()); ++i) {
            const entry &e = table[i];
            if (std::all_of(e.d.begin(), e.d.end(), [](int x) { return x == 0; })) continue;
            loud.push_back(i);
            long sc = 0;
            for (int o = 0; o < no; ++o) sc += weight[o] * std::labs(err[o] + e.d[o]);
            if (sc < now) opts.push_back({sc, std::labs(e.k), i, -1, -1});
            by_change[key_of(e.d)].push_back(i);
        }
        auto matches = [&](const std::vector<int> &need, auto &&take) {
            const auto it = by_change.find(key_of(need));
            if (it != by_change.end())
                for (int b : it->second)
                    if (table[b].d == need) take(b);
        };
        // Pairs that leave the errors of some values as they are and take
        // the others to nothing.
        std::vector<int> bad;
        for (int o = 0; o < no; ++o)
            if (err[o] != 0) bad.push_back(o);
        // (each value off left anywhere from its error to nothing, the
        // choices counted up like the digits of a number; none all as
        // they are).
        std::vector<std::vector<long>> left;
        {
            std::vector<long> r(no, 0);
            std::size_t count = 1;
            for (int o : bad) count *= static_cast<std::size_t>(std::labs(err[o]) + 1);
            if (count <= 4096)
                for (std::size_t c = 0; c < count; ++c) {
                    std::size_t x = c;
                    bool all_kept = true;
                    for (int o : bad) {
                        const long span = std::labs(err[o]) + 1, part = static_cast<long>(x % span);
                        x /= span;
                        r[o] = err[o] > 0 ? part : -part;
                        all_kept = all_kept && r[o] == err[o];
                    }
                    if (!all_kept) left.push_back(r);
                }
        }
        std::vector<int> need(no);
        for (int i : loud) {
            const entry &e = table[i];
            for (const std::vector<long> &r : left) {
                long sc = 0;
                for (int o = 0; o < no; ++o) need[o] = static_cast<int>(r[o] - err[o] - e.d[o]), sc += weight[o] * std::labs(r[o]);
                matches(need, [&](int b) {
                    if (b > i && table[b].j != e.j) opts.push_back({sc, std::labs(e.k) + std::labs(table[b].k), i, b, -1});
                });
            }
        }
        // The moves that bring value o nearer, those with the least effect
        // on the other values first, at most opt.firsts of them.
        auto first_moves = [&](int o) {
            std::vector<int> first;
            for (int i : loud)
                if (std::labs(err[o] + table[i].d[o]) < std::labs(err[o])) first.push_back(i);
            auto side = [&](int i) {
                long x = 0;
                for (int p = 0; p < no; ++p) x += p == o ? 0 : std::labs(table[i].d[p]);
                return x;
            };
            std::stable_sort(first.begin(), first.end(), [&](int a, int b) { return side(a) < side(b); });
            if (static_cast<int>(first.size()) > opt.firsts) first.resize(opt.firsts);
            return first;
        };
        // Every pair of a first move for value o and another move of a
        // different weight, with need set to what the pair leaves to do;
        // done() is asked after each first move.
        auto first_pairs = [&](int o, auto &&each, auto &&done) {
            for (int a : first_moves(o)) {
                for (int b : loud) {
                    if (table[b].j == table[a].j) continue;
                    for (int p = 0; p < no; ++p) need[p] = static_cast<int>(-err[p] - table[a].d[p] - table[b].d[p]);
                    each(a, b);
                }
                if (done()) break;
            }
        };
        // Triples that take every value to its stated one: a move that
        // brings one value nearer with the least effect elsewhere, and a
        // pair that undoes the rest.
        if (opts.empty())
            for (int o : bad)
                first_pairs(
                    o,
                    [&](int a, int b) {
                        matches(need, [&](int c) {
                            if (c > b && table[c].j != table[a].j)
                                opts.push_back({0, std::labs(table[a].k) + std::labs(table[b].k) + std::labs(table[c].k), a, b, c});
                        });
                    },
                    [&] { return opts.size() > 4000; });
        std::stable_sort(opts.begin(), opts.end(), [](const option &p, const option &q) {
            return p.score != q.score ? p.score < q.score : p.size < q.size;
        });
        bool moved_any = false;
        for (std::size_t n = 0; n < opts.size() && n < 4000 && !moved_any; ++n) {
            std::vector<const entry *> mv{&table[opts[n].a]};
            if (opts[n].b >= 0) mv.push_back(&table[opts[n].b]);
            if (opts[n].c >= 0) mv.push_back(&table[opts[n].c]);
            moved_any = attempt(mv, true);
        }
        // Quadruples: a first move as above and another move, and a pair
        // of the quietest moves that undoes the rest (from a sorted table
        // of the pairs' changes).
        std::vector<std::array<int, 4>> quads;
        if (!moved_any && opt.quiet_pairs > 0) {
            std::vector<int> calm = loud;
            auto size_of = [&](int i) {
                long x = 0;
                for (int v : table[i].d) x += std::labs(v);
                return x;
            };
            std::stable_sort(calm.begin(), calm.end(), [&](int a, int b) { return size_of(a) < size_of(b); });
            if (static_cast<int>(calm.size()) > opt.quiet_pairs) calm.resize(opt.quiet_pairs);
            struct pair_key {
                std::uint64_t h;
                int a, b;
            };
            std::vector<pair_key> pairs;
            std::vector<int> sum(no);
            for (std::size_t x = 0; x < calm.size(); ++x)
                for (std::size_t y = x + 1; y < calm.size(); ++y) {
                    const entry &ea = table[calm[x]], &eb = table[calm[y]];
                    if (ea.j == eb.j) continue;
                    for (int o = 0; o < no; ++o) sum[o] = ea.d[o] + eb.d[o];
                    pairs.push_back({key_of(sum), calm[x], calm[y]});
                }
            std::sort(pairs.begin(), pairs.end(), [](const pair_key &p, const pair_key &q) {
                return p.h != q.h ? p.h < q.h : p.a != q.a ? p.a < q.a : p.b < q.b;
            });
            for (int o : bad) {
                first_pairs(
                    o,
                    [&](int a, int b) {
                        const std::uint64_t h = key_of(need);
                        auto it = std::lower_bound(pairs.begin(), pairs.end(), h, [](const pair_key &p, std::uint64_t v) { return p.h < v; });
                        for (; it != pairs.end() && it->h == h; ++it) {
                            bool same = true;
                            for (int p = 0; p < no && same; ++p) same = table[it->a].d[p] + table[it->b].d[p] == need[p];
                            if (same) quads.push_back({a, b, it->a, it->b});
                        }
                    },
                    [&] { return quads.size() > 2000; });
                if (quads.size() > 2000) break;
            }
        }
        for (std::size_t n = 0; n < quads.size() && n < 4000 && !moved_any; ++n) {
            std::vector<const entry *> mv;
            for (int i : quads[n]) mv.push_back(&table[i]);
            moved_any = attempt(mv, true);
        }
        if (!moved_any) break;
    }
    if (least.off < off) {
        for (int j = 0; j < ns; ++j)
            if (cur[j] != least.w[j]) values.erase(cur[j]), values.insert(least.w[j]);
        cur = least.w, sums = least.sums, out = least.out, err = least.err, off = least.off, sum_err = least.sum_err;
    }
    // Then the exact sum by moves that change no stated value: the single
    // or pair that takes it nearest.
    for (; rounds < 2 * opt.rounds && off == 0 && sum_err != 0; ++rounds) {
        build();
        std::vector<std::pair<long long, int>> q;
        for (int i = 0; i < static_cast<int>(table.size()); ++i)
            if (table[i].tau != 0 && std::all_of(table[i].d.begin(), table[i].d.end(), [](int x) { return x == 0; }))
                q.push_back({table[i].tau, i});
        std::stable_sort(q.begin(), q.end());
        struct option {
            long long left;
            int a, b;
        };
        std::vector<option> opts;
        for (const auto &[t, i] : q)
            if (std::llabs(sum_err + t) < std::llabs(sum_err)) opts.push_back({std::llabs(sum_err + t), i, -1});
        // Pairs: for each first move the second nearest to what is left.
        for (const auto &[t, i] : q) {
            const long long want = -sum_err - t;
            auto it = std::lower_bound(q.begin(), q.end(), std::make_pair(want, -1));
            for (auto jt = it - (it != q.begin() ? 1 : 0); jt != q.end() && jt <= it; ++jt) {
                const long long left = std::llabs(sum_err + t + jt->first);
                if (jt->second != i && left < std::llabs(sum_err)) opts.push_back({left, i, jt->second});
            }
        }
        // And pairs of moves whose changes of the stated values cancel.
        {
            std::unordered_map<std::uint64_t, std::vector<int>> by_change;
            for (int i = 0; i < static_cast<int>(table.size()); ++i)
                if (!std::all_of(table[i].d.begin(), table[i].d.end(), [](int x) { return x == 0; }))
                    by_change[key_of(table[i].d)].push_back(i);
            std::vector<int> back(no);
            for (const auto &[h, list] : by_change) {
                const std::vector<int> &d = table[list.front()].d;
                for (int o = 0; o < no; ++o) back[o] = -d[o];
                const auto it = by_change.find(key_of(back));
                if (it == by_change.end() || it->second.empty() || table[it->second.front()].d != back) continue;
                for (int a : list)
                    for (int b : it->second) {
                        if (table[a].j == table[b].j || a > b) continue;
                        const long long left = std::llabs(sum_err + table[a].tau + table[b].tau);
                        if (left < std::llabs(sum_err)) opts.push_back({left, a, b});
                    }
            }
        }
        std::stable_sort(opts.begin(), opts.end(), [](const option &p, const option &r) {
            return p.left != r.left ? p.left < r.left : p.a != r.a ? p.a < r.a : p.b < r.b;
        });
        bool moved_any = false;
        for (std::size_t n = 0; n < opts.size() && n < 4000 && !moved_any; ++n) {
            std::vector<const entry *> mv{&table[opts[n].a]};
            if (opts[n].b >= 0) mv.push_back(&table[opts[n].b]);
            moved_any = attempt(mv, false);
        }
        if (!moved_any) break;
    }
    const double d = bit_distance(bp, cur, sums);
    report.push_back(format("  last digits by a table of unit moves of %zu weights: values off by %ld units, exact sum by %lld units "
                            "of 2^-54, distance %.3g -> %.3g (%d tables, %ld tried, %ld kept, %.1f s)",
                            cand.size(), off, sum_err, start_distance, d, rounds, tried, kept,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    if (d < start_distance || off < start_off) {
        w = cur;
        return d;
    }
    return start_distance;
}

double weak_values_bits(const bit_problem &bp, std::vector<double> &w, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int no = static_cast<int>(bp.want.size());
    std::vector<double> ulp(no);
    for (int o = 0; o < no; ++o) ulp[o] = std::nextafter(std::fabs(bp.want[o]), 1e308) - std::fabs(bp.want[o]);
    // The values that no fine weight moves by a tenth of a unit.
    std::vector<int> weak;
    for (int o = 0; o < no; ++o) {
        double most = 0;
        for (int j : bp.adjustable)
            if (std::fabs(w[j]) >= 0.25 && std::fabs(w[j]) < 10)
                most = std::max(most, std::fabs(bp.corr[o][j]) * last_unit(w[j]) / ulp[o]);
        if (most < 0.1) weak.push_back(o);
    }
    auto off = [&](const std::vector<double> &v) {
        double d = 0;
        for (int o : weak) d += std::fabs(output_of(bp, o, v) - bp.want[o]) / ulp[o];
        return d;
    };
    const double start = off(w);
    if (weak.empty() || start == 0) return start;
    auto effect = [&](int j) {
        double e = 0;
        for (int o : weak) e = std::max(e, std::fabs(bp.corr[o][j]) * last_unit(w[j]) / ulp[o]);
        return e;
    };
    // Movers: the weights from 1 up to 100 in magnitude that move these
    // values most (the coarse ones first, the finer ones to finish);
    // partners: those of each unit that move them least.
    std::vector<int> movers, partners;
    for (int j : bp.adjustable)
        if (std::fabs(w[j]) >= 1 && std::fabs(w[j]) < 100) movers.push_back(j);
    partners = movers;
    std::stable_sort(movers.begin(), movers.end(), [&](int a, int b) { return effect(a) > effect(b); });
    std::stable_sort(partners.begin(), partners.end(), [&](int a, int b) { return effect(a) < effect(b); });
    if (movers.size() > 200) movers.resize(200);
    bit_sums sums(bp, w);
    long double out = window_excess(bp, sums);
    std::set<double> values(w.begin(), w.end());
    double cur = start;
    int kept = 0, sweeps = 0;
    for (; sweeps < 200 && cur > 0; ++sweeps) {
        bool better = false;
        for (int a : movers) {
            for (long k : {1L, -1L, 2L, -2L, 3L, -3L, 5L, -5L, 8L, -8L}) {
                const double va = w[a], na = round15(va + static_cast<double>(k) * last_unit(va));
                if (!(na * va > 0) || values.count(na)) continue;
                w[a] = na;
                const double d = off(w);
                if (!(d < cur)) {
                    w[a] = va;
                    continue;
                }
                bool done = false;
                int tried = 0;
                for (int b : partners) {
                    if (b == a || last_unit(w[b]) != last_unit(va)) continue;
                    if (++tried > 60) break;
                    const double vb = w[b], nb = round15(vb - static_cast<double>(k) * last_unit(vb));
                    if (!(nb * vb > 0) || values.count(nb) || nb == na) continue;
                    w[b] = nb;
                    const double d2 = off(w);
                    bit_sums sv = sums;
                    sv.move(bp, a, va, na), sv.move(bp, b, vb, nb);
                    const long double o2 = window_excess(bp, sv);
                    if (d2 < cur && o2 <= out) {
                        values.erase(va), values.erase(vb), values.insert(na), values.insert(nb);
                        sums = sv, out = o2, cur = d2, done = true, ++kept;
                        break;
                    }
                    w[b] = vb;
                }
                if (done) {
                    better = true;
                    break;
                }
                w[a] = va;
            }
            if (cur == 0) break;
        }
        if (!better) break;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "  %zu values the fine weights hardly move: off by %.3g -> %.3g units in the last place (%d pairs moved, %d sweeps, %.1f s)",
                  weak.size(), start, cur, kept, sweeps,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    report.push_back(line);
    return cur;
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
