// Last-digit search for models 16 and 18; see the header.
#include "models_10_18_bits.h"

#include <cmath>
#include <cstdio>

#include "lattice_fit.h"

namespace datagen::models_10_18 {

namespace {

double ulp_at(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

double last_unit(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

struct prepared {
    double trend;
    std::vector<double> corr;
};

double latent_of(const prepared &p, const std::vector<double> &w)
{
    double y = p.trend;
    for (std::size_t i = 0; i < w.size(); ++i) {
        double term = p.corr[i] * w[i];
        y = term + y;
    }
    return y;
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
    std::vector<__float128> sums(windows.size(), 0);
    for (std::size_t q = 0; q < windows.size(); ++q)
        for (int i = 0; i < n; ++i) sums[q] += static_cast<__float128>(windows[q].a[i]) * static_cast<__float128>(w[i]);
    std::vector<double> ys(targets.size());
    auto distance = [&] {
        double d = 0;
        for (std::size_t o = 0; o < targets.size(); ++o) d += std::fabs(ys[o] - targets[o].yj) / ulp_at(targets[o].yj);
        for (std::size_t q = 0; q < windows.size(); ++q) {
            const double s = static_cast<double>(sums[q]);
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
            if (unmet[o]) d += std::fabs(ys[o] - targets[o].yj) / ulp_at(targets[o].yj);
        return d;
    };
    for (int round = 0; round < 3 && cur > 0 && cur < 50; ++round) {
        std::vector<char> unmet(targets.size());
        for (std::size_t o = 0; o < targets.size(); ++o) unmet[o] = ys[o] != targets[o].yj;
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
                w[j] = nv;
                for (std::size_t q = 0; q < windows.size(); ++q)
                    sums[q] += static_cast<__float128>(windows[q].a[j]) * (static_cast<__float128>(nv) - static_cast<__float128>(old));
                for (std::size_t o = 0; o < targets.size(); ++o) ys[o] = latent_of(ps[o], w);
                if (!(unmet_distance(unmet) < unmet_before)) {
                    w = w_saved, ys = ys_saved, sums = sums_saved;
                    continue;
                }
                ++tried;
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
                if (cur < before) {
                    better = true;
                } else {
                    w = w_saved, ys = ys_saved, sums = sums_saved;
                    cur = before;
                }
            }
        if (!better) break;
    }
    int met = 0;
    for (std::size_t o = 0; o < targets.size(); ++o) met += ys[o] == targets[o].yj;
    char line[256];
    std::snprintf(line, sizeof line, "  last digits: %d of %zu latent values to the bit, distance %.4g from %.4g, %ld moves, %zu weights movable",
                  met, targets.size(), cur, start, steps, movable.size());
    report.push_back(line);
    return met;
}

}  // namespace datagen::models_10_18
