// Stated values to the bit through the last terms of their chains
// (models_39_55_late.h).
#include "models_39_55_late.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "models_39_55_m3947.h"

namespace datagen::m3955 {

namespace {

// The weight moved by k units of its last digit; 0 where it would change
// sign.
double moved_by(double v, long k)
{
    const double nv = round15(v + static_cast<double>(k) * last_unit(v));
    return nv * v > 0 ? nv : 0.0;
}

// Every chain's running sum before `first`, and the coarsest spacing its
// running sums pass through from `from` to there: a move of a weight from
// `from` on shifts the sum before `first` by whole units of it.
void sums_before(const bit_problem &bp, const std::vector<double> &w, int from, int first, std::vector<double> &p,
                 std::vector<double> &g)
{
    p.assign(bp.want.size(), 0.0), g.assign(bp.want.size(), 0.0);
    for (std::size_t o = 0; o < bp.want.size(); ++o) {
        double y = bp.beta;
        for (int n = 0; n < first; ++n) {
            double t = bp.corr[o][n] * w[n];
            y = t + y;
            if (n >= from) g[o] = std::max(g[o], ulp_above(y));
        }
        p[o] = y;
        g[o] = std::max(g[o], ulp_above(y));
    }
}

// The shift of chain o's running sum p (in its spacings) that the terms
// from `first` on take to the stated value: the one nearest the shift
// these terms would need if they only carried it along (they round, so
// the two ends either side of that are tried too); -1 when none within
// `reach` does.
int shift_of(const bit_problem &bp, std::size_t o, double p, double g, int first, const std::vector<double> &w, int reach)
{
    const int ns = static_cast<int>(w.size());
    const std::vector<double> &c = bp.corr[o];
    auto from = [&](double z) {
        for (int n = first; n < ns; ++n) {
            double t = c[n] * w[n];
            z = t + z;
        }
        return z;
    };
    const double want = bp.want[o];
    const double y = from(p);
    if (y == want) return 0;
    const long m0 = std::lround((want - y) / g);
    for (long d = 0; d <= 2; ++d)
        for (long sg : {1L, -1L}) {
            if (d == 0 && sg < 0) continue;
            const long m = m0 + sg * d;
            if (std::labs(m) > reach) continue;
            if (from(p + static_cast<double>(m) * g) == want) return static_cast<int>(std::labs(m));
        }
    return -1;
}

}  // namespace

std::vector<int> late_shifts(const bit_problem &bp, const std::vector<double> &start, int from, int first,
                             const std::vector<double> &w, int reach)
{
    std::vector<double> p, g;
    sums_before(bp, start, from, first, p, g);
    std::vector<int> out(bp.want.size());
    for (std::size_t o = 0; o < bp.want.size(); ++o) out[o] = shift_of(bp, o, p[o], g[o], first, w, reach);
    return out;
}

double late_reach_bits(const bit_problem &bp, std::vector<double> &w, const late_options &opt, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int ns = static_cast<int>(w.size()), no = static_cast<int>(bp.want.size());
    const double start_distance = bit_distance(bp, w, bit_sums(bp, w));
    if (start_distance == 0) return 0;
    if (!bp.order.empty() || !bp.from_zero.empty() || no == 0) return start_distance;
    std::vector<int> adj = bp.adjustable;
    std::sort(adj.begin(), adj.end());
    if (static_cast<int>(adj.size()) <= opt.late + 4) return start_distance;
    const std::vector<int> late(adj.end() - opt.late, adj.end());
    const int first = late.front();
    const int from = adj[std::max<int>(0, static_cast<int>(adj.size()) - opt.late - opt.early_window)];
    std::vector<double> p, g;
    sums_before(bp, w, from, first, p, g);

    // How far a set of late moves leaves the chains: the total shift, or
    // -1 where some value cannot come out.
    auto total_shift = [&](const std::vector<double> &v) {
        long t = 0;
        for (int o = 0; o < no; ++o) {
            const int s = shift_of(bp, static_cast<std::size_t>(o), p[o], g[o], first, v, opt.reach);
            if (s < 0) return -1L;
            t += s;
        }
        return t;
    };
    // Per late weight: its largest change of a term per unit against the
    // finest spacing of the running sums there.
    double finest = 1e308;
    for (int o = 0; o < no; ++o) finest = std::min(finest, ulp_above(p[o]));
    std::vector<double> per_unit(late.size());
    for (std::size_t a = 0; a < late.size(); ++a) {
        double most = 0;
        for (int o = 0; o < no; ++o) most = std::max(most, std::fabs(bp.corr[o][late[a]]) * last_unit(w[late[a]]));
        per_unit[a] = most / finest;
    }

    struct candidate {
        long shift;
        long size;
        std::vector<std::pair<int, long>> moves;
    };
    std::vector<candidate> cands;
    std::set<std::vector<std::pair<int, long>>> seen;
    std::vector<double> v = w;
    long measured = 0;
    auto consider = [&](const std::vector<std::pair<int, long>> &mv) {
        bool ok = true;
        long size = 0;
        for (auto [j, k] : mv) {
            const double nv = moved_by(w[j], k);
            ok = ok && nv != 0;
            v[j] = nv;
            size += std::labs(k);
        }
        if (ok) {
            ++measured;
            const long s = total_shift(v);
            if (s >= 0 && seen.insert(mv).second) cands.push_back({s, size, mv});
        }
        for (auto [j, k] : mv) v[j] = w[j];
    };
    // Single moves as far as a few spacings; pairs nearer.
    std::vector<long> range(late.size());
    for (std::size_t a = 0; a < late.size(); ++a)
        range[a] = static_cast<long>(std::clamp(3.0 / std::max(per_unit[a], 1e-9), 2.0, 300.0));
    for (std::size_t a = 0; a < late.size(); ++a)
        for (long k = -range[a]; k <= range[a]; ++k)
            if (k) consider({{late[a], k}});
    for (std::size_t a = 0; a < late.size(); ++a)
        for (std::size_t b = a + 1; b < late.size(); ++b) {
            const long ra = std::min(range[a], 12L), rb = std::min(range[b], 12L);
            for (long ka = -ra; ka <= ra; ++ka)
                for (long kb = -rb; kb <= rb; ++kb)
                    if (ka && kb) consider({{late[a], ka}, {late[b], kb}});
        }
    // Every combination of small moves of the finest late weights.
    std::vector<std::size_t> by_fineness(late.size());
    for (std::size_t a = 0; a < late.size(); ++a) by_fineness[a] = a;
    std::stable_sort(by_fineness.begin(), by_fineness.end(), [&](std::size_t x, std::size_t y) { return per_unit[x] < per_unit[y]; });
    const int nf = std::min<int>(opt.fine, static_cast<int>(late.size()));
    if (nf >= 3) {
        const long r = static_cast<long>((std::pow(static_cast<double>(opt.fine_combinations), 1.0 / nf) - 1) / 2);
        std::vector<long> k(nf, -r);
        const long span = 2 * r + 1;
        long count = 1;
        for (int f = 0; f < nf; ++f) count *= span;
        for (long c = 0; c < count; ++c) {
            long x = c;
            std::vector<std::pair<int, long>> mv;
            for (int f = 0; f < nf; ++f) {
                const long kk = x % span - r;
                x /= span;
                if (kk) mv.push_back({late[by_fineness[f]], kk});
            }
            if (mv.size() >= 3) {
                std::sort(mv.begin(), mv.end());
                consider(mv);
            }
        }
    }
    // Too few: walks over all the late weights at once, a step a move of
    // one of them by up to its range, kept while no more values are left
    // out of reach (every other time when as many are); each point met
    // where every value can come out is a candidate.
    rng r(opt.seed ^ 0x3A11ull);
    auto unreachable = [&](const std::vector<double> &x, long &shift) {
        int bad = 0;
        shift = 0;
        for (int o = 0; o < no; ++o) {
            const int s = shift_of(bp, static_cast<std::size_t>(o), p[o], g[o], first, x, opt.reach);
            if (s < 0) ++bad;
            else shift += s;
        }
        return bad;
    };
    for (int walk = 0; walk < opt.walks && static_cast<int>(cands.size()) < opt.candidates; ++walk) {
        std::vector<double> x = w;
        long shift = 0;
        int bad = unreachable(x, shift);
        for (long step = 0; step < opt.walk_steps && static_cast<int>(cands.size()) < opt.candidates; ++step) {
            const int a = r.below(static_cast<int>(late.size()));
            const int j = late[a];
            const long k = (1 + r.below(static_cast<int>(std::min(range[a], 30L)))) * (r.uniform() < 0.5 ? -1 : 1);
            const double nv = moved_by(x[j], k);
            if (nv == 0) continue;
            const double old = x[j];
            x[j] = nv;
            long s2 = 0;
            const int b2 = unreachable(x, s2);
            ++measured;
            if (b2 < bad || (b2 == bad && (s2 < shift || (s2 == shift && r.below(2) == 0) || (s2 <= shift + 4 && r.below(8) == 0)))) {
                bad = b2, shift = s2;
                if (bad == 0) {
                    std::vector<std::pair<int, long>> mv;
                    long size = 0;
                    for (int jj : late)
                        if (x[jj] != w[jj]) {
                            const long kk = std::lround((x[jj] - w[jj]) / last_unit(w[jj]));
                            mv.push_back({jj, kk}), size += std::labs(kk);
                        }
                    bool same = true;
                    for (auto [jj, kk] : mv) same = same && moved_by(w[jj], kk) == x[jj];
                    if (same && !mv.empty() && seen.insert(mv).second) cands.push_back({shift, size, mv});
                }
            } else {
                x[j] = old;
            }
        }
    }
    std::stable_sort(cands.begin(), cands.end(), [](const candidate &x, const candidate &y) {
        return x.shift != y.shift ? x.shift < y.shift : x.size < y.size;
    });
    const double scan_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // The early weights from each late move: first every running sum to
    // its shift, then the values and the exact sum themselves.
    bit_problem early = bp;
    early.adjustable.clear();
    for (int j : adj)
        if (j < first) early.adjustable.push_back(j);
    double best = start_distance;
    int tried = 0;
    std::vector<std::string> inner;
    for (std::size_t c = 0; c < cands.size() && static_cast<int>(c) < opt.candidates && best > 0; ++c, ++tried) {
        std::vector<double> x = w;
        for (auto [j, k] : cands[c].moves) x[j] = moved_by(w[j], k);
        tail_options to;
        to.depth = ns - first;
        to.trials = opt.trials;
        to.keep_nearer = true;
        to.seed = opt.seed * 0x9E3779B97F4A7C15ull + c;
        double d = tail_bits(early, x, to, inner);
        to.depth = 0;
        for (int turn = 0; turn < opt.turns && d > 0; ++turn) {
            to.seed = to.seed * 0x9E3779B97F4A7C15ull + 17 + static_cast<std::uint64_t>(turn);
            d = tail_bits(early, x, to, inner);
            if (d > 0) d = table_bits(early, x, table_options{}, inner);
        }
        d = bit_distance(bp, x, bit_sums(bp, x));
        if (d == 0 && std::set<double>(x.begin(), x.end()).size() == static_cast<std::size_t>(ns)) best = 0, w = x;
    }
    char line[260];
    std::snprintf(line, sizeof line,
                  "  late terms from sample %d: %ld late moves measured, %zu leave every value reachable (least total shift "
                  "%ld, %.1f s); %d handed to the early weights, %s (%.1f s)",
                  first + 1, measured, cands.size(), cands.empty() ? -1L : cands.front().shift, scan_seconds, tried,
                  best == 0 ? "every value met" : "not met",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    report.push_back(line);
    return best;
}

}  // namespace datagen::m3955
