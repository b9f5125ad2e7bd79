// Model 18's largest input-weighted sum; see the header.
#include "models_10_18_input_sum.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace datagen::models_10_18 {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;
using mat = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
using vec = Eigen::Matrix<long double, Eigen::Dynamic, 1>;

constexpr i128 two50 = static_cast<i128>(1) << 50;

// v in units of 2^-e (v a whole number of them).
i128 units_of(double v, int e) { return static_cast<i128>(std::ldexp(v, e)); }

double as_double(i128 v) { return static_cast<double>(v); }

// The exact quantities the stage steers, all whole numbers: weights in
// units of 2^-64, samples in units of 2^-53, input sums in units of 2^-117.
struct exact {
    int n = 0, nx = 0, in = 0;
    std::vector<std::vector<i128>> sig;  // sig[k][i]: sample i at input k
    std::vector<i128> t;                 // thousandths of the target input
    std::vector<i128> r125;              // 125 sig - 2^50 t at the target input

    exact(const model_record &md, int input) : n(md.n_s), nx(md.n_x), in(input)
    {
        sig.assign(nx, std::vector<i128>(n));
        for (int k = 0; k < nx; ++k)
            for (int i = 0; i < n; ++i) sig[k][i] = units_of(md.sample(i, k), 53);
        t.resize(n), r125.resize(n);
        for (int i = 0; i < n; ++i) {
            t[i] = to_thousandths(md.sample(i, in));
            r125[i] = 125 * sig[in][i] - two50 * t[i];
        }
    }
    // Products and partial sums wrap modulo 2^128; the sums themselves are
    // far inside the range, so the wrapped total is exact.
    i128 dot(const std::vector<i128> &a, const std::vector<i128> &m) const
    {
        u128 acc = 0;
        for (int i = 0; i < n; ++i) acc += static_cast<u128>(a[i]) * static_cast<u128>(m[i]);
        return static_cast<i128>(acc);
    }
};

std::vector<i128> units_of_weights(const std::vector<double> &w)
{
    std::vector<i128> m(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) m[i] = units_of(w[i], 64);
    return m;
}

// The weight that is m units of 2^-64.
double weight_of(i128 m) { return std::ldexp(as_double(m), -64); }

i128 unit_of(double w) { return units_of(ulp_at(w), 64); }

// The least change x of the pooled weights, each weighted by its magnitude,
// with rows . x = b (rows over all weights; each row scaled to unit norm
// over the pool before the solve).
std::vector<long double> least_change(const std::vector<std::vector<long double>> &rows, std::vector<long double> b,
                                      const std::vector<int> &pool, const std::vector<double> &w)
{
    const int m = static_cast<int>(rows.size()), np = static_cast<int>(pool.size());
    mat At(np, m);
    for (int q = 0; q < m; ++q) {
        long double norm = 0;
        for (int j = 0; j < np; ++j) {
            At(j, q) = rows[q][pool[j]] * std::fabs(w[pool[j]]);
            norm += At(j, q) * At(j, q);
        }
        norm = std::sqrt(norm);
        if (norm == 0) norm = 1;
        At.col(q) /= norm;
        b[q] /= norm;
    }
    const Eigen::HouseholderQR<mat> qr(At);
    const mat R = qr.matrixQR().topRows(m).template triangularView<Eigen::Upper>();
    vec bv(m);
    for (int q = 0; q < m; ++q) bv(q) = b[q];
    const vec z = R.transpose().template triangularView<Eigen::Lower>().solve(bv);
    vec zz = vec::Zero(np);
    zz.head(m) = z;
    const vec y = qr.householderQ() * zz;
    std::vector<long double> x(w.size(), 0);
    for (int j = 0; j < np; ++j) x[pool[j]] = y(j) * std::fabs(w[pool[j]]);
    return x;
}

}  // namespace

bool input_sum_search(const model_record &md, std::vector<double> &w, const std::vector<char> &pinned,
                      const std::vector<bit_target> &targets, int input, double magnitude, double plain_bound,
                      std::vector<std::string> &report)
{
    const int n = md.n_s, nx = md.n_x;
    const exact ex(md, input);
    const std::vector<double> start = w;
    const std::vector<prepared> ps = prepare(md, targets);
    const std::size_t nt = targets.size();
    rng r(0x18ab67ull);
    char line[320];

    std::vector<int> free_idx;
    for (int i = 0; i < n; ++i)
        if (!pinned[i]) free_idx.push_back(i);
    auto cls = [&](int i) { return w[i] > 0 ? 0 : 1; };

    std::vector<i128> m = units_of_weights(w);
    auto class_sum = [&](int c) {
        i128 s = 0;
        for (int i = 0; i < n; ++i)
            if (cls(i) == c) s += m[i];
        return s;
    };
    const i128 P0 = class_sum(0), Q0 = class_sum(1);
    auto S = [&](int k) { return ex.dot(ex.sig[k], m); };
    auto N = [&] { return ex.dot(ex.t, m); };
    auto R125 = [&] { return ex.dot(ex.r125, m); };

    const i128 S0 = S(input);
    const double want = S0 < 0 ? -magnitude : magnitude;
    const i128 T = units_of(want, 117);
    const i128 half = static_cast<i128>(1) << 21;  // half a unit of the last place of `want`

    // The gcd of the changes of N by moves that keep both classes' sums:
    // pairs (i, a) of one class, a of the smallest unit in it, by the
    // larger of their units.
    i128 g = 0;
    for (int c = 0; c < 2; ++c) {
        int a = -1;
        for (int i : free_idx)
            if (cls(i) == c && (a < 0 || unit_of(w[i]) < unit_of(w[a]))) a = i;
        for (int i : free_idx)
            if (cls(i) == c && i != a) {
                i128 d = std::max(unit_of(w[i]), unit_of(w[a])) * (ex.t[i] - ex.t[a]);
                if (d < 0) d = -d;
                i128 x = g, y = d;
                while (y != 0) { const i128 z = x % y; x = y, y = z; }
                g = x;
            }
    }
    // The N to end at: N keeps its residue modulo g, and q N_f + R_f = T
    // with R_f the nearest the weights' R can be moved to.
    const i128 N0 = N(), Rn0 = R125();
    const long double jr = static_cast<long double>(125 * T - two50 * N0 - Rn0) / static_cast<long double>(two50 * g);
    const i128 Nf = N0 + g * static_cast<i128>(std::llround(jr));
    const i128 Rf = 125 * T - two50 * Nf;  // R125 wanted
    std::snprintf(line, sizeof line, "  input %d: sum %.6g, wanted %.17g; N moves by multiples of %d, R by %.3g units of 2^-117 to its grid",
                  input + 1, as_double(S0) * 0x1p-117, want, static_cast<int>(g), as_double(Rf - Rn0) / 125);
    report.push_back(line);

    // The linear conditions, as rows over all weights.
    std::vector<std::vector<long double>> rows;
    const int row_pos = 0, row_neg = 1;
    rows.push_back(std::vector<long double>(n)), rows.push_back(std::vector<long double>(n));
    for (int i = 0; i < n; ++i) rows[cls(i)][i] = 1;
    std::vector<int> row_k(nx);
    for (int k = 0; k < nx; ++k) {
        row_k[k] = static_cast<int>(rows.size());
        std::vector<long double> a(n);
        for (int i = 0; i < n; ++i) a[i] = md.sample(i, k);
        rows.push_back(a);
    }
    const int row_r = static_cast<int>(rows.size());
    {
        std::vector<long double> a(n);
        for (int i = 0; i < n; ++i) a[i] = static_cast<long double>(as_double(ex.r125[i]));
        rows.push_back(a);
    }
    const int row_lat = static_cast<int>(rows.size());
    for (std::size_t o = 0; o < nt; ++o) rows.push_back(std::vector<long double>(ps[o].corr.begin(), ps[o].corr.end()));

    std::vector<double> ys(nt);
    auto latents = [&] {
        for (std::size_t o = 0; o < nt; ++o) ys[o] = latent_of(ps[o], w);
    };
    // The sum at the target input added in sample order, as a plain loop
    // adds it: within plain_bound too.
    auto plain_sum = [&] {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s = w[i] * md.sample(i, input) + s;
        return s;
    };
    auto distance = [&] {
        double d = 0;
        for (std::size_t o = 0; o < nt; ++o) d += units_off(targets[o], ys[o]);
        const double over = std::fabs(plain_sum()) - plain_bound;
        if (over > 0) d += 1 + over / 1e-16;
        return d;
    };
    // What each row still misses, in its own units (weights, sums).
    auto wanted = [&] {
        std::vector<long double> b(rows.size(), 0);
        b[row_pos] = -static_cast<long double>(as_double(class_sum(0) - P0)) * 0x1p-64L;
        b[row_neg] = -static_cast<long double>(as_double(class_sum(1) - Q0)) * 0x1p-64L;
        b[row_k[input]] = static_cast<long double>(as_double(T - S(input))) * 0x1p-117L;
        b[row_r] = static_cast<long double>(as_double(Rf - R125())) * 0x1p-64L;
        latents();
        for (std::size_t o = 0; o < nt; ++o) b[row_lat + o] = static_cast<long double>(targets[o].yj) - ys[o];
        return b;
    };

    // 1. The least change that puts R on its grid, in real arithmetic.
    {
        const std::vector<long double> x = least_change(rows, wanted(), free_idx, w);
        long double big = 0;
        for (int i : free_idx) {
            const double nv = static_cast<double>(static_cast<long double>(w[i]) + x[i]);
            if (nv * w[i] > 0 && unit_of(nv) == unit_of(w[i])) w[i] = nv;
            big = std::max(big, std::fabs(x[i]));
        }
        m = units_of_weights(w);
        latents();
        std::snprintf(line, sizeof line, "  least change along the rounding errors: largest %.3Lg, R then %.3g units from its grid, latent distance %.4g",
                      big, as_double(Rf - R125()) / 125, distance());
        report.push_back(line);
    }
    // 2. Least changes in whole units of the last place, over ever finer
    // weights, then the two classes' sums and N exactly.
    for (const i128 finest : {static_cast<i128>(1) << 62, static_cast<i128>(64), static_cast<i128>(8)}) {
        std::vector<int> pool;
        for (int i : free_idx)
            if (unit_of(w[i]) <= finest) pool.push_back(i);
        const std::vector<long double> x = least_change(rows, wanted(), pool, w);
        for (int i : pool) {
            const i128 u = unit_of(w[i]);
            const long long k = std::llround(x[i] / (static_cast<long double>(as_double(u)) * 0x1p-64L));
            const i128 nm = m[i] + k * u;
            const double nv = weight_of(nm);
            if (nv * w[i] > 0 && unit_of(nv) == u) w[i] = nv, m[i] = nm;
        }
    }
    auto move = [&](int i, i128 dm) {
        m[i] += dm;
        w[i] = weight_of(m[i]);
    };
    // The classes' sums: one weight of each class, the finest whose unit
    // divides what is missing.
    bool sums_ok = true;
    for (int c = 0; c < 2; ++c) {
        const i128 miss = class_sum(c) - (c == 0 ? P0 : Q0);
        if (miss == 0) continue;
        int best = -1;
        for (int i : free_idx)
            if (cls(i) == c && miss % unit_of(w[i]) == 0 && (best < 0 || unit_of(w[i]) < unit_of(w[best]))) best = i;
        if (best < 0) {
            sums_ok = false;
            continue;
        }
        move(best, -miss);
    }
    // N: pairs of one class among the finest weights, L (t(i) - t(j)) each.
    struct pair_move { int i, j; i128 L, d; };
    std::vector<pair_move> gens;
    {
        std::map<long long, pair_move> by_effect;
        std::vector<int> fine;
        for (int i : free_idx)
            if (unit_of(w[i]) <= 8) fine.push_back(i);
        auto impact = [&](int i, int j, i128 L) {
            double s = 0;
            for (std::size_t o = 0; o < nt; ++o) s += std::fabs(ps[o].corr[i] - ps[o].corr[j]);
            return s * as_double(L);
        };
        for (int i : fine)
            for (int j : fine) {
                if (i == j || cls(i) != cls(j)) continue;
                const i128 L = std::max(unit_of(w[i]), unit_of(w[j]));
                const i128 d = L * (ex.t[i] - ex.t[j]);
                if (d <= 0) continue;
                auto it = by_effect.find(static_cast<long long>(d));
                if (it == by_effect.end() || impact(i, j, L) < impact(it->second.i, it->second.j, it->second.L))
                    by_effect[static_cast<long long>(d)] = {i, j, L, d};
            }
        for (const auto &e : by_effect) gens.push_back(e.second);
    }
    long n_moves = 0;
    auto apply_pair = [&](const pair_move &p, int times) {
        move(p.i, p.L * times);
        move(p.j, -p.L * times);
        n_moves += std::abs(times);
    };
    i128 rest = Nf - N();
    bool n_ok = sums_ok && !gens.empty() && rest % g == 0;
    if (n_ok) {
        const int B = 60000;
        // Far: the largest effect, as often as it fits.
        const pair_move &top = gens.back();
        if (rest > B || rest < -B) {
            const i128 times = (rest - (rest > 0 ? B / 2 : -B / 2)) / top.d;
            apply_pair(top, static_cast<int>(times));
            rest = Nf - N();
        }
        // Near: the fewest moves, by a search over the values within B.
        std::vector<int> dist(2 * B + 1, -1), via(2 * B + 1, -1);
        std::vector<int> queue{0};
        dist[B] = 0;
        for (std::size_t h = 0; h < queue.size() && dist[static_cast<int>(rest) + B] < 0; ++h) {
            const int v = queue[h];
            for (int q = 0; q < static_cast<int>(gens.size()); ++q)
                for (int sgn : {1, -1}) {
                    const long long nv = v + sgn * static_cast<long long>(gens[q].d);
                    if (nv < -B || nv > B || dist[nv + B] >= 0) continue;
                    dist[nv + B] = dist[v + B] + 1;
                    via[nv + B] = sgn * (q + 1);
                    queue.push_back(static_cast<int>(nv));
                }
        }
        if (rest >= -B && rest <= B && dist[static_cast<int>(rest) + B] >= 0) {
            for (int v = static_cast<int>(rest); v != 0;) {
                const int q = std::abs(via[v + B]) - 1, sgn = via[v + B] > 0 ? 1 : -1;
                apply_pair(gens[q], sgn);
                v -= sgn * static_cast<int>(gens[q].d);
            }
        } else {
            n_ok = false;
        }
    }
    latents();
    std::snprintf(line, sizeof line, "  whole units: classes' sums %s, N %s by %.6g (%ld pair moves, %zu effects), input sum %.4g units of 2^-117 from the wanted, latent distance %.4g",
                  sums_ok ? "kept" : "NOT kept", n_ok && N() == Nf ? "met" : "NOT met", as_double(Nf - N()), n_moves, gens.size(),
                  as_double(S(input) - T), distance());
    report.push_back(line);

    // 3. The latent values to the bit: pairs of one class at samples of one
    // value at the target input, which move neither class sum nor the
    // target input's sum.
    std::vector<std::vector<int>> groups;
    {
        std::map<std::pair<int, long long>, std::vector<int>> by;
        for (int i : free_idx) by[{cls(i), static_cast<long long>(ex.t[i])}].push_back(i);
        for (auto &e : by)
            if (e.second.size() > 1) groups.push_back(e.second);
    }
    std::vector<i128> sums(nx);
    for (int k = 0; k < nx; ++k) sums[k] = S(k);
    const i128 others = (T < 0 ? -T : T) - 2 * half;
    auto others_ok = [&](const std::vector<i128> &sv) {
        for (int k = 0; k < nx; ++k)
            if (k != input && (sv[k] > others || sv[k] < -others)) return false;
        return true;
    };
    double cur = distance();
    long tried = 0;
    static const int sizes[] = {1, 1, 1, 2, 3, 5, 10, 30};
    for (; tried < 2000000 && cur > 0 && !groups.empty() && n_ok; ++tried) {
        const std::vector<int> &gr = groups[r.below(static_cast<int>(groups.size()))];
        const int i = gr[r.below(static_cast<int>(gr.size()))], j = gr[r.below(static_cast<int>(gr.size()))];
        if (i == j) continue;
        const i128 L = std::max(unit_of(w[i]), unit_of(w[j])) * sizes[r.below(cur > 6 ? 8 : 4)];
        const i128 mi = m[i], mj = m[j];
        const double wi = w[i], wj = w[j];
        move(i, L), move(j, -L);
        if (w[i] * wi <= 0 || w[j] * wj <= 0 || unit_of(w[i]) != unit_of(wi) || unit_of(w[j]) != unit_of(wj)) {
            m[i] = mi, m[j] = mj, w[i] = wi, w[j] = wj;
            continue;
        }
        const std::vector<double> saved = ys;
        latents();
        const double d = distance();
        std::vector<i128> ns = sums;
        for (int k = 0; k < nx; ++k) ns[k] += L * (ex.sig[k][i] - ex.sig[k][j]);
        if (d <= cur && others_ok(ns)) {
            cur = d, sums = ns;
        } else {
            m[i] = mi, m[j] = mj, w[i] = wi, w[j] = wj;
            ys = saved;
        }
    }

    // The whole, exactly.
    latents();
    int met = 0;
    for (std::size_t o = 0; o < nt; ++o) met += units_off(targets[o], ys[o]) == 0;
    const i128 got = S(input);
    bool ok = n_ok && met == static_cast<int>(nt) && std::fabs(plain_sum()) <= plain_bound && class_sum(0) == P0 && class_sum(1) == Q0 && got - T < half && T - got < half;
    for (int k = 0; k < nx && ok; ++k) ok = k == input || (S(k) <= others && S(k) >= -others);
    for (int i = 0; i < n && ok; ++i) ok = pinned[i] ? w[i] == start[i] : w[i] * start[i] > 0;
    std::snprintf(line, sizeof line, "  input %d's sum %s: %.4g units of 2^-117 from the wanted (window %d), added in order %.17g, %d of %zu latent values to the bit after %ld pair moves tried",
                  input + 1, ok ? "met" : "NOT met", as_double(got - T), static_cast<int>(half), plain_sum(), met, nt, tried);
    report.push_back(line);
    if (!ok) w = start;
    return ok;
}

}  // namespace datagen::models_10_18
