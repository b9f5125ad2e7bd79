// Last-digit search for models 16 and 18; see the header.
#include "models_10_18_bits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "lattice_fit.h"

namespace datagen::models_10_18 {

double ulp_at(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

static std::string fmt_units(double u)
{
    char b[64];
    std::snprintf(b, sizeof b, " (%+.0f)", u);
    return b;
}

static double last_unit(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

double latent_of(const prepared &p, const std::vector<double> &w)
{
    double y = p.trend;
    for (std::size_t i = 0; i < w.size(); ++i) {
        double term = p.corr[i] * w[i];
        y = term + y;
    }
    return y;
}

double units_off(const bit_target &t, double y) { return std::max(0.0, std::fabs(y - t.yj) / ulp_at(t.yj) - t.slack); }

// The trend and the correlations with the samples at every target's input.
std::vector<prepared> prepare(const model_record &md, const std::vector<bit_target> &targets)
{
    const int n = md.n_s;
    std::vector<prepared> ps;
    for (const bit_target &t : targets) {
        prepared p;
        p.trend = md.beta[0];
        for (int k = 0; k < md.n_x; ++k) {
            double s = md.beta[k + 1] * t.x[k];
            p.trend = s + p.trend;
        }
        p.corr.resize(n);
        for (int i = 0; i < n; ++i) {
            const std::vector<double> row = md.row(i);
            p.corr[i] = lattice::correlation(md, t.x.data(), row.data());
        }
        ps.push_back(std::move(p));
    }
    return ps;
}

namespace {

// Every window's weighted sum of the first n weights, in binary128.
std::vector<__float128> window_sums(const std::vector<bit_window> &windows, const std::vector<double> &w, int n)
{
    std::vector<__float128> sums(windows.size(), 0);
    for (std::size_t q = 0; q < windows.size(); ++q)
        for (int i = 0; i < n; ++i) sums[q] += static_cast<__float128>(windows[q].a[i]) * static_cast<__float128>(w[i]);
    return sums;
}

}  // namespace

double latent_for(double out, double offset, double near)
{
    const double y0 = std::log(out - offset);
    double best = y0, best_d = 1e300;
    double y = y0;
    for (int k = 0; k < 64; ++k) y = std::nextafter(y, -1e308);
    for (int k = 0; k < 129; ++k, y = std::nextafter(y, 1e308)) {
        const double got = std::exp(y) + offset;
        const double d = std::fabs(got - out) * 1e6 + std::fabs(y - near);
        if (d < best_d) best_d = d, best = y;
    }
    return best;
}

int bit_search(const model_record &md, std::vector<double> &w, const std::vector<char> &pinned,
               const std::vector<bit_target> &targets, const std::vector<bit_window> &windows, rng &r,
               std::vector<std::string> &report)
{
    const int n = md.n_s;
    auto off = [&](std::size_t o, double y) { return units_off(targets[o], y); };
    auto meets = [&](std::size_t o, double y) { return off(o, y) == 0; };
    const std::vector<prepared> ps = prepare(md, targets);
    std::vector<__float128> sums = window_sums(windows, w, n);
    std::vector<double> ys(targets.size());
    auto distance = [&] {
        double d = 0;
        for (std::size_t o = 0; o < targets.size(); ++o) d += off(o, ys[o]);
        for (std::size_t q = 0; q < windows.size(); ++q) {
            const double s = static_cast<double>(sums[q] - static_cast<__float128>(windows[q].base));
            if (s < windows[q].lo) d += 1e3 + (windows[q].lo - s) / 1e-16;
            if (s > windows[q].hi) d += 1e3 + (s - windows[q].hi) / 1e-16;
        }
        return d;
    };
    for (std::size_t o = 0; o < targets.size(); ++o) ys[o] = latent_of(ps[o], w);
    // Moves of weights whose last digit moves every target by at most a
    // few units of its last place.
    std::vector<int> movable;
    for (int i = 0; i < n; ++i) {
        if (pinned[i]) continue;
        double worst = 0;
        for (std::size_t o = 0; o < targets.size(); ++o)
            worst = std::max(worst, std::fabs(ps[o].corr[i] * last_unit(w[i])) / ulp_at(targets[o].yj));
        if (worst <= 2) movable.push_back(i);
    }
    double cur = distance();
    const double start = cur;
    long steps = 0;
    // Far from the targets, larger moves too.
    static const int sizes[] = {1, 1, 1, 2, 3, 5, 10, 30, 100};
    for (; steps < 1500000 && cur > 0 && !movable.empty(); ++steps) {
        const int j = movable[r.below(static_cast<int>(movable.size()))];
        const int k = (cur > 20 ? sizes[r.below(9)] : 1 + r.below(3)) * (r.uniform() < 0.5 ? -1 : 1);
        const double old = w[j], nv = round15(old + k * last_unit(old));
        if (!(nv * old > 0)) continue;
        w[j] = nv;
        const std::vector<double> saved = ys;
        for (std::size_t o = 0; o < targets.size(); ++o) ys[o] = latent_of(ps[o], w);
        for (std::size_t q = 0; q < windows.size(); ++q)
            sums[q] += static_cast<__float128>(windows[q].a[j]) * (static_cast<__float128>(nv) - static_cast<__float128>(old));
        const double d = distance();
        if (d <= cur) {
            cur = d;
        } else {
            for (std::size_t q = 0; q < windows.size(); ++q)
                sums[q] -= static_cast<__float128>(windows[q].a[j]) * (static_cast<__float128>(nv) - static_cast<__float128>(old));
            w[j] = old;
            ys = saved;
        }
    }
    // Left a few units off: every single move of one to three units, then
    // every pair of moves of one or two units among the finest weights, while one
    // brings the distance down.
    auto try_move = [&](const std::vector<std::pair<int, int>> &mv) {
        std::vector<double> old(mv.size());
        for (std::size_t q = 0; q < mv.size(); ++q) {
            const int j = mv[q].first;
            old[q] = w[j];
            const double nv = round15(w[j] + mv[q].second * last_unit(w[j]));
            if (!(nv * w[j] > 0)) {
                for (std::size_t b = 0; b < q; ++b) w[mv[b].first] = old[b];
                return false;
            }
            w[j] = nv;
            for (std::size_t c = 0; c < windows.size(); ++c)
                sums[c] += static_cast<__float128>(windows[c].a[j]) * (static_cast<__float128>(nv) - static_cast<__float128>(old[q]));
        }
        const std::vector<double> saved = ys;
        for (std::size_t o = 0; o < targets.size(); ++o) ys[o] = latent_of(ps[o], w);
        const double d = distance();
        if (d < cur) {
            cur = d;
            return true;
        }
        for (std::size_t q = mv.size(); q-- > 0;) {
            const int j = mv[q].first;
            for (std::size_t c = 0; c < windows.size(); ++c)
                sums[c] -= static_cast<__float128>(windows[c].a[j]) * (static_cast<__float128>(w[j]) - static_cast<__float128>(old[q]));
            w[j] = old[q];
        }
        ys = saved;
        return false;
    };
    // The movable weights whose last unit moves the stated values least,
    // at most count of them, finest first.
    auto finest_weights = [&](std::size_t count) {
        std::vector<int> finest = movable;
        auto impact = [&](int j) {
            double m = 0;
            for (std::size_t o = 0; o < targets.size(); ++o) m = std::max(m, std::fabs(ps[o].corr[j] * last_unit(w[j])));
            return m;
        };
        std::sort(finest.begin(), finest.end(), [&](int a, int b) { return impact(a) < impact(b); });
        finest.resize(std::min<std::size_t>(finest.size(), count));
        return finest;
    };
    for (int round = 0; round < 4 && cur > 0 && cur < 50; ++round) {
        bool better = false;
        for (int j : movable)
            for (int k = -3; k <= 3 && cur > 0; ++k)
                if (k != 0) better |= try_move({{j, k}});
        if (cur > 0) {
            const std::vector<int> finest = finest_weights(120);
            for (std::size_t a = 0; a < finest.size() && cur > 0; ++a)
                for (std::size_t b = a + 1; b < finest.size() && cur > 0; ++b)
                    for (int ka : {-2, -1, 1, 2})
                        for (int kb : {-2, -1, 1, 2})
                            if (cur > 0) better |= try_move({{finest[a], ka}, {finest[b], kb}});
        }
        if (!better) break;
    }
    // Still short: a move that brings the values not yet met closer even
    // where it spoils others, then single moves (and pairs of the finest
    // weights) that repair what it spoiled; kept only if the whole comes
    // out closer than before.
    auto unmet_distance = [&](const std::vector<char> &unmet) {
        double d = 0;
        for (std::size_t o = 0; o < targets.size(); ++o)
            if (unmet[o]) d += off(o, ys[o]);
        return d;
    };
    // Weight j set to nv: the window sums follow by the exact change, and
    // every value stated to the bit is summed anew.
    auto put_weight = [&](int j, double nv) {
        const double old = w[j];
        w[j] = nv;
        for (std::size_t q = 0; q < windows.size(); ++q)
            sums[q] += static_cast<__float128>(windows[q].a[j]) * (static_cast<__float128>(nv) - static_cast<__float128>(old));
        for (std::size_t o = 0; o < targets.size(); ++o) ys[o] = latent_of(ps[o], w);
    };
    // After weight j was moved: single moves of the other movable weights,
    // then pairs of the finest ones, repair what the move spoiled; the whole
    // is kept only if it comes out closer than before, else undone.
    auto repair_or_undo = [&](int j, double before, const std::vector<int> &finest, const std::vector<double> &w_saved,
                              const std::vector<double> &ys_saved, const std::vector<__float128> &sums_saved) {
        cur = distance();
        for (int rep = 0; rep < 4 && cur >= before; ++rep) {
            bool fixed = false;
            for (int i : movable)
                for (int kk = -3; kk <= 3 && cur > 0; ++kk)
                    if (kk != 0 && i != j) fixed |= try_move({{i, kk}});
            if (!fixed) break;
        }
        for (std::size_t x = 0; x < finest.size() && cur >= before; ++x)
            for (std::size_t y = x + 1; y < finest.size() && cur >= before; ++y)
                for (int ka : {-2, -1, 1, 2})
                    for (int kb : {-2, -1, 1, 2})
                        if (cur >= before && finest[x] != j && finest[y] != j) try_move({{finest[x], ka}, {finest[y], kb}});
        if (cur < before) return true;
        w = w_saved, ys = ys_saved, sums = sums_saved;
        cur = before;
        return false;
    };
    for (int round = 0; round < 3 && cur > 0 && cur < 50; ++round) {
        std::vector<char> unmet(targets.size());
        for (std::size_t o = 0; o < targets.size(); ++o) unmet[o] = !meets(o, ys[o]);
        const double before = cur, unmet_before = unmet_distance(unmet);
        bool better = false;
        const std::vector<int> finest = finest_weights(60);
        int tried = 0;
        for (std::size_t a = 0; a < movable.size() && !better && tried < 200; ++a)
            for (int k = -3; k <= 3 && !better && tried < 200; ++k) {
                if (k == 0) continue;
                const std::vector<double> w_saved = w, ys_saved = ys;
                const std::vector<__float128> sums_saved = sums;
                const int j = movable[a];
                const double old = w[j], nv = round15(old + k * last_unit(old));
                if (!(nv * old > 0)) continue;
                put_weight(j, nv);
                if (!(unmet_distance(unmet) < unmet_before)) {
                    w = w_saved, ys = ys_saved, sums = sums_saved;
                    continue;
                }
                ++tried;
                better = repair_or_undo(j, before, finest, w_saved, ys_saved, sums_saved);
            }
        if (!better) break;
    }
    // Still short: pairs of moves chosen by their effects in real
    // arithmetic, those that move the targets still missed by what they
    // miss while the others stay inside their cells, the best few hundred
    // of them tried in the library's arithmetic.
    long targeted = 0;
    for (int round = 0; round < 8 && cur > 0 && cur < 50; ++round) {
        const std::size_t nt = targets.size();
        std::vector<double> need(nt), margin(nt);
        for (std::size_t o = 0; o < nt; ++o) {
            const double d = (targets[o].yj - ys[o]) / ulp_at(targets[o].yj);
            need[o] = meets(o, ys[o]) ? 0.0 : d;
            margin[o] = meets(o, ys[o]) ? std::max(0.3, targets[o].slack - std::fabs(d)) : 0.0;
        }
        struct single { int j, k; std::vector<double> e; };
        std::vector<single> singles;
        for (int j : movable)
            for (int k = -3; k <= 3; ++k) {
                if (k == 0) continue;
                const double nv = round15(w[j] + k * last_unit(w[j]));
                if (!(nv * w[j] > 0)) continue;
                single sg{j, k, std::vector<double>(nt)};
                for (std::size_t o = 0; o < nt; ++o) sg.e[o] = ps[o].corr[j] * (nv - w[j]) / ulp_at(targets[o].yj);
                singles.push_back(std::move(sg));
            }
        auto score = [&](const single &a, const single *b) {
            double sc = 0;
            for (std::size_t o = 0; o < nt; ++o) {
                const double e = a.e[o] + (b ? b->e[o] : 0.0);
                if (need[o] != 0) sc += (e - need[o]) * (e - need[o]);
                else if (std::fabs(e) > margin[o]) sc += 4 * (std::fabs(e) - margin[o]) * (std::fabs(e) - margin[o]);
            }
            return sc;
        };
        // The best 300 by score, kept in a heap whose top is the worst.
        std::vector<std::tuple<double, int, int>> best;
        auto keep = [&](double sc, int a, int b) {
            if (best.size() < 300) {
                best.emplace_back(sc, a, b);
                std::push_heap(best.begin(), best.end());
            } else if (sc < std::get<0>(best.front())) {
                std::pop_heap(best.begin(), best.end());
                best.back() = {sc, a, b};
                std::push_heap(best.begin(), best.end());
            }
        };
        for (std::size_t a = 0; a < singles.size(); ++a) {
            keep(score(singles[a], nullptr), static_cast<int>(a), -1);
            for (std::size_t b = a + 1; b < singles.size(); ++b)
                if (singles[a].j != singles[b].j) keep(score(singles[a], &singles[b]), static_cast<int>(a), static_cast<int>(b));
        }
        std::sort_heap(best.begin(), best.end());
        bool better = false;
        for (const auto &[sc, a, b] : best) {
            if (cur == 0) break;
            ++targeted;
            std::vector<std::pair<int, int>> mv{{singles[a].j, singles[a].k}};
            if (b >= 0) mv.push_back({singles[b].j, singles[b].k});
            if (try_move(mv)) {
                better = true;
                break;
            }
        }
        if (!better) break;
    }
    // Still short: a value can stay an odd number of units off whatever
    // single moves do, where a term of the running sum is a whole number
    // of units of the value's last place and the sum before it a half one
    // (every tie rounds to even): single moves and pairs then change it by
    // even numbers only.  A move of any free weight (the coarser ones too)
    // by up to sixty units of its last digit that makes the miss even (or
    // smaller) comes first, then
    // single moves and pairs of moves of the other weights repair what it
    // spoiled; kept if the whole comes out closer.
    long late_tried = 0;
    for (int round = 0; round < 3 && cur > 0 && cur < 50; ++round) {
        std::vector<char> unmet(targets.size());
        std::vector<long> miss(targets.size());
        for (std::size_t o = 0; o < targets.size(); ++o)
            unmet[o] = !meets(o, ys[o]), miss[o] = std::lround((ys[o] - targets[o].yj) / ulp_at(targets[o].yj));
        const double before = cur, unmet_before = unmet_distance(unmet);
        auto parity_turned = [&] {
            for (std::size_t o = 0; o < targets.size(); ++o)
                if (unmet[o] && (std::lround((ys[o] - targets[o].yj) / ulp_at(targets[o].yj)) - miss[o]) % 2 != 0) return true;
            return false;
        };
        struct kick { double d; int j, k; };
        std::vector<kick> kicks;
        for (int j = 0; j < n; ++j) {
            if (pinned[j]) continue;
            const double old = w[j];
            for (int k = -60; k <= 60; ++k) {
                const double nv = round15(old + k * last_unit(old));
                if (k == 0 || !(nv * old > 0)) continue;
                const std::vector<double> saved = ys;
                const std::vector<__float128> sums_saved = sums;
                put_weight(j, nv);
                const double ud = unmet_distance(unmet);
                if (ud < unmet_before || (ud <= unmet_before + 6 && parity_turned())) kicks.push_back({distance(), j, k});
                w[j] = old, ys = saved, sums = sums_saved;
            }
        }
        std::stable_sort(kicks.begin(), kicks.end(), [](const kick &a, const kick &b) { return a.d < b.d; });
        const std::vector<int> finest = finest_weights(60);
        bool better = false;
        for (std::size_t q = 0; q < kicks.size() && q < 30 && !better; ++q) {
            ++late_tried;
            const std::vector<double> w_saved = w, ys_saved = ys;
            const std::vector<__float128> sums_saved = sums;
            const int j = kicks[q].j;
            put_weight(j, round15(w[j] + kicks[q].k * last_unit(w[j])));
            better = repair_or_undo(j, before, finest, w_saved, ys_saved, sums_saved);
        }
        if (!better) break;
    }
    int met = 0;
    std::string missed;
    for (std::size_t o = 0; o < targets.size(); ++o) {
        met += meets(o, ys[o]);
        if (!meets(o, ys[o])) missed += " " + targets[o].what + fmt_units((ys[o] - targets[o].yj) / ulp_at(targets[o].yj));
    }
    char line[256];
    std::snprintf(line, sizeof line, "  last digits (%ld targeted pairs tried): %d of %zu latent values to the bit, distance %.4g from %.4g, %ld moves, %zu weights movable",
                  targeted, met, targets.size(), cur, start, steps, movable.size());
    if (late_tried > 0) std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), ", %ld single moves of up to 60 units tried", late_tried);
    report.push_back(line + (missed.empty() ? std::string() : ", missed:" + missed));
    return met;
}

bool exact_sum_search(const model_record &md, std::vector<double> &w, const std::vector<char> &pinned,
                      const std::vector<bit_target> &targets, const std::vector<bit_window> &windows, double total,
                      std::vector<std::string> &report)
{
    const int n = md.n_s;
    auto off = [&](std::size_t o, double y) { return units_off(targets[o], y); };
    auto meets = [&](std::size_t o, double y) { return off(o, y) == 0; };
    const std::vector<prepared> ps = prepare(md, targets);
    std::vector<double> ys(targets.size());
    for (std::size_t o = 0; o < targets.size(); ++o) ys[o] = latent_of(ps[o], w);
    std::vector<__float128> sums = window_sums(windows, w, n);
    // The sum less the total, in units of 2^-64 (every weight above 2^-12
    // in magnitude is a whole number of them).
    const __float128 unit = 1.0 / 18446744073709551616.0;
    auto residual = [&] {
        __float128 s = -static_cast<__float128>(total);
        for (int i = 0; i < n; ++i) s += static_cast<__float128>(w[i]);
        return s / unit;
    };
    // How far a window's sum lies outside it.
    auto outside = [&](std::size_t c, __float128 v) {
        const __float128 base = windows[c].base, lo = base + windows[c].lo, hi = base + windows[c].hi;
        return v < lo ? lo - v : v > hi ? v - hi : static_cast<__float128>(0);
    };
    // A set of moves (weight, whole units of its last digit): applied when
    // it keeps every target that holds now and brings no window's sum
    // further outside it, undone otherwise.
    std::vector<char> held(targets.size());
    for (std::size_t o = 0; o < targets.size(); ++o) held[o] = meets(o, ys[o]);
    // (While window `loose` is being brought in, the windows after it may
    // move further out: the negative weights bring the total back after
    // the positive ones moved their sum.)
    std::size_t loose = windows.size();
    long why[3] = {0, 0, 0};
    std::size_t last_window = 0;
    auto apply = [&](const std::vector<std::pair<int, int>> &mv) {
        std::vector<double> old(mv.size());
        bool ok = true;
        for (std::size_t q = 0; q < mv.size(); ++q) {
            const int j = mv[q].first;
            old[q] = w[j];
            const double nv = round15(w[j] + mv[q].second * last_unit(w[j]));
            ok = ok && nv * w[j] > 0 && std::fabs(nv) >= 0.5 * std::fabs(w[j]);
            w[j] = nv;
        }
        std::vector<__float128> ns = sums;
        for (std::size_t q = 0; q < mv.size() && ok; ++q)
            for (std::size_t c = 0; c < windows.size(); ++c)
                ns[c] += static_cast<__float128>(windows[c].a[mv[q].first]) *
                         (static_cast<__float128>(w[mv[q].first]) - static_cast<__float128>(old[q]));
        if (!ok) ++why[0];
        for (std::size_t c = 0; c < windows.size() && ok; ++c) {
            ok = c > loose || outside(c, ns[c]) <= outside(c, sums[c]);
            if (!ok) ++why[1], last_window = c;
        }
        std::vector<double> ny(targets.size());
        for (std::size_t o = 0; o < targets.size() && ok; ++o) {
            ny[o] = latent_of(ps[o], w);
            ok = !held[o] || meets(o, ny[o]);
            if (!ok) ++why[2];
        }
        if (ok) {
            sums = ns, ys = ny;
            return true;
        }
        for (std::size_t q = mv.size(); q-- > 0;) w[mv[q].first] = old[q];
        return false;
    };
    // The movable weights, smallest last unit first.
    std::vector<int> cand;
    for (int i = 0; i < n; ++i)
        if (!pinned[i] && std::fabs(w[i]) < 0.1) cand.push_back(i);
    std::sort(cand.begin(), cand.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
    const double start = static_cast<double>(residual());
    long tried = 0;
    // First every window: moves of the weights in it, the largest last
    // unit not beyond what is missing first, by the whole number of units
    // that brings the sum to the window's middle.
    for (std::size_t c = 0; c < windows.size(); ++c)
        for (int sweep = 0; (loose = c) < windows.size() && sweep < 400 && outside(c, sums[c]) > 0; ++sweep) {
            const double miss = static_cast<double>(static_cast<__float128>(windows[c].base) + 0.5 * (windows[c].lo + windows[c].hi) - sums[c]);
            const double gap = static_cast<double>(outside(c, sums[c]));
            bool moved = false;
            for (std::size_t q = cand.size(); q-- > 0 && !moved;) {
                const int j = cand[q];
                const double u = last_unit(w[j]) * windows[c].a[j];
                if (u == 0 || std::fabs(u) > 2 * gap + std::fabs(miss)) continue;
                const double k0 = std::clamp(std::nearbyint(miss / u), -4.0, 4.0);
                for (double k = k0; k != 0 && !moved; k -= k0 > 0 ? 1 : -1) {
                    ++tried;
                    const __float128 before = outside(c, sums[c]);
                    if (apply({{j, static_cast<int>(k)}})) {
                        if (outside(c, sums[c]) < before) moved = true;
                        else apply({{j, -static_cast<int>(k)}});
                    }
                }
            }
            if (!moved) {
                char b[160];
                std::snprintf(b, sizeof b, "  window %zu stays %.3g outside after %d moves; moves refused for their signs %ld, for window %zu and others %ld, for the targets %ld",
                              c, gap, sweep, why[0], last_window, why[1], why[2]);
                report.push_back(b);
                break;
            }
        }
    loose = windows.size();
    // Coarse: one weight at a time, the one whose last unit is the largest
    // not beyond the residual, by the whole number of units nearest it.
    for (int sweep = 0; sweep < 400; ++sweep) {
        const __float128 res = residual();
        if (res == 0) break;
        const double rr = static_cast<double>(res * unit);
        bool moved = false;
        for (std::size_t q = cand.size(); q-- > 0 && !moved;) {
            const int j = cand[q];
            const double u = last_unit(w[j]);
            if (u > 0.6 * std::fabs(rr)) continue;
            const double k0 = std::clamp(std::nearbyint(-rr / u), -4.0, 4.0);
            for (double k = k0; k != 0 && !moved; k -= k0 > 0 ? 1 : -1) {
                ++tried;
                const __float128 before = res;
                if (apply({{j, static_cast<int>(k)}})) {
                    const __float128 after = residual();
                    if ((after < 0 ? -after : after) < (before < 0 ? -before : before)) moved = true;
                    else apply({{j, -static_cast<int>(k)}});
                }
            }
        }
        if (!moved) break;
    }
    // Fine: single moves and pairs of moves of the smallest weights, the
    // one that brings the residual nearest zero each time.
    const std::size_t fine = std::min<std::size_t>(cand.size(), 40);
    for (int round = 0; round < 200; ++round) {
        const __float128 res = residual();
        if (res == 0) break;
        const double r0 = std::fabs(static_cast<double>(res));
        // The effect of each single move on the sum, exactly.
        struct single { int j, k; double d; };
        std::vector<single> singles;
        for (std::size_t a = 0; a < fine; ++a)
            for (int k : {-3, -2, -1, 1, 2, 3}) {
                const int j = cand[a];
                const double nv = round15(w[j] + k * last_unit(w[j]));
                if (!(nv * w[j] > 0)) continue;
                singles.push_back({j, k, static_cast<double>((static_cast<__float128>(nv) - static_cast<__float128>(w[j])) / unit)});
            }
        std::vector<std::pair<double, std::vector<std::pair<int, int>>>> options;
        for (const single &x : singles) options.push_back({std::fabs(static_cast<double>(res) + x.d), {{x.j, x.k}}});
        for (std::size_t a = 0; a < singles.size(); ++a)
            for (std::size_t b = a + 1; b < singles.size(); ++b)
                if (singles[a].j != singles[b].j)
                    options.push_back({std::fabs(static_cast<double>(res) + singles[a].d + singles[b].d),
                                       {{singles[a].j, singles[a].k}, {singles[b].j, singles[b].k}}});
        std::stable_sort(options.begin(), options.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
        bool moved = false;
        for (std::size_t q = 0; q < options.size() && q < 400 && options[q].first < r0 && !moved; ++q) {
            ++tried;
            moved = apply(options[q].second);
        }
        if (!moved) break;
    }
    // Still off: the residual can lie below the finest change that the
    // smallest weights offer alone (their changes are whole numbers of
    // their last bits, often several units of 2^-64, so that a residual of
    // another remainder needs moves whose effects cancel to it): pairs of
    // moves over every movable weight and more units of it, found by the
    // sorted effects, and triples when no pair comes nearer; the ones that
    // bring the residual nearest zero are tried first.
    long wide_rounds = 0;
    for (int round = 0; round < 100 && residual() != 0; ++round) {
        const __float128 res = residual();
        const double r0 = std::fabs(static_cast<double>(res));
        struct single { int j, k; double d; };
        std::vector<single> singles;
        for (int j : cand)
            for (int k : {-8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8}) {
                const double nv = round15(w[j] + k * last_unit(w[j]));
                if (!(nv * w[j] > 0) || std::fabs(nv) < 0.5 * std::fabs(w[j])) continue;
                const double d = static_cast<double>((static_cast<__float128>(nv) - static_cast<__float128>(w[j])) / unit);
                if (std::fabs(d) < 1e9) singles.push_back({j, k, d});
            }
        std::stable_sort(singles.begin(), singles.end(), [](const single &x, const single &y) { return x.d < y.d; });
        std::vector<double> ds(singles.size());
        for (std::size_t a = 0; a < singles.size(); ++a) ds[a] = singles[a].d;
        const double rr = static_cast<double>(res);
        std::vector<std::pair<double, std::vector<std::pair<int, int>>>> options;
        for (const single &x : singles)
            if (std::fabs(rr + x.d) < r0) options.push_back({std::fabs(rr + x.d), {{x.j, x.k}}});
        for (std::size_t a = 0; a < singles.size() && options.size() < 20000; ++a) {
            // Partners b > a with |rr + d_a + d_b| < r0.
            const double lo = -r0 - rr - ds[a], hi = r0 - rr - ds[a];
            for (std::size_t b = std::max(a + 1, static_cast<std::size_t>(std::upper_bound(ds.begin(), ds.end(), lo) - ds.begin()));
                 b < singles.size() && ds[b] < hi && options.size() < 20000; ++b)
                if (singles[a].j != singles[b].j)
                    options.push_back({std::fabs(rr + ds[a] + ds[b]), {{singles[a].j, singles[a].k}, {singles[b].j, singles[b].k}}});
        }
        // Three moves when no pair comes nearer: the pairs' effects looked
        // up for each third move's (the finer moves only).
        if (options.empty()) {
            std::vector<std::size_t> finer;
            for (std::size_t a = 0; a < singles.size(); ++a)
                if (std::fabs(ds[a]) < 1000) finer.push_back(a);
            std::map<double, std::vector<std::pair<std::size_t, std::size_t>>> pair_sums;
            for (std::size_t x = 0; x < finer.size(); ++x)
                for (std::size_t y = x + 1; y < finer.size(); ++y) {
                    const std::size_t a = finer[x], b = finer[y];
                    if (singles[a].j == singles[b].j) continue;
                    auto &at = pair_sums[ds[a] + ds[b]];
                    if (at.size() < 8) at.push_back({a, b});
                }
            for (std::size_t z = 0; z < finer.size() && options.size() < 20000; ++z) {
                const std::size_t c = finer[z];
                for (auto it = pair_sums.upper_bound(-r0 - rr - ds[c]); it != pair_sums.end() && it->first < r0 - rr - ds[c]; ++it)
                    for (auto [a, b] : it->second)
                        if (singles[c].j != singles[a].j && singles[c].j != singles[b].j)
                            options.push_back({std::fabs(rr + ds[c] + it->first),
                                               {{singles[a].j, singles[a].k}, {singles[b].j, singles[b].k}, {singles[c].j, singles[c].k}}});
            }
        }
        std::stable_sort(options.begin(), options.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
        bool moved = false;
        for (std::size_t q = 0; q < options.size() && q < 4000 && !moved; ++q) {
            ++tried;
            moved = apply(options[q].second);
        }
        if (!moved) break;
        ++wide_rounds;
    }
    std::size_t still_out = 0;
    std::string out_what;
    for (std::size_t c = 0; c < windows.size(); ++c)
        if (outside(c, sums[c]) > 0) {
            ++still_out;
            char b[96];
            std::snprintf(b, sizeof b, " window %zu by %.3g", c, static_cast<double>(outside(c, sums[c])));
            out_what += b;
        }
    const bool exact = residual() == 0 && still_out == 0;
    char line[256];
    std::snprintf(line, sizeof line, "  exact sum: %s, %.4g units of 2^-64 off (from %.4g), %ld moves tried, %zu windows left outside",
                  exact ? "met" : "NOT met", static_cast<double>(residual()), start, tried, still_out);
    report.push_back(line + out_what + (wide_rounds ? ", then " + std::to_string(wide_rounds) + " rounds of moves over every movable weight" : std::string()));
    return exact;
}

}  // namespace datagen::models_10_18
