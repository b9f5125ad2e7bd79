// Model 47: a value stated to the bit in a second order of addition
// (models_39_55_m47.h).
#include "models_39_55_m47.h"

#include <fplll.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "datagen.h"
#include "record.h"
#include "lattice_embedding.h"
#include "models_19_22_bits.h"
#include "models_19_22_grid.h"

namespace datagen::m3955 {

using m1922::format;

namespace {

double spacing_of(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

// The weight moved by k units of its last digit; 0 where it would change
// sign.
double moved(double v, long k)
{
    const double nv = round15(v + static_cast<double>(k) * last_unit(v));
    return nv * v > 0 ? nv : 0.0;
}

double running_sum(const std::vector<double> &w)
{
    double s = 0.0;
    for (double v : w) s = s + v;
    return s;
}

}  // namespace

double ordered_sum(const order_problem &q, const ordered_value &v, const std::vector<double> &w)
{
    const int ns = static_cast<int>(w.size());
    double y = q.beta;
    if (v.descending) {
        for (int n = ns - 1; n >= 0; --n) {
            const double t = v.corr[n] * w[n];
            y = t + y;
        }
    } else {
        for (int n = 0; n < ns; ++n) {
            const double t = v.corr[n] * w[n];
            y = t + y;
        }
    }
    return y;
}

int order_bits(const order_problem &q, std::vector<double> &w, std::vector<std::string> &report)
{
    const int ns = static_cast<int>(w.size());
    const int nv = static_cast<int>(q.values.size());
    // The spacing each value is measured in: that of its running sum
    // before the last term (the values in the library's order), or of the
    // value itself (the others).
    std::vector<double> spacing(nv);
    for (int o = 0; o < nv; ++o) {
        const ordered_value &v = q.values[o];
        double y = q.beta;
        if (!v.descending) {
            for (int n = 0; n < ns - 1; ++n) {
                const double t = v.corr[n] * w[n];
                y = t + y;
            }
            spacing[o] = std::max(spacing_of(y), spacing_of(v.want));
        } else {
            spacing[o] = spacing_of(v.want);
        }
    }
    double run_spacing = 1;
    if (q.has_running) {
        double s = 0.0;
        for (int n = 0; n < ns - 1; ++n) s = s + w[n];
        run_spacing = std::max(spacing_of(s), spacing_of(q.running));
    }
    // (held: what the library's order and the running sum are off by;
    // other: what the values in the other order are off by.)
    struct state {
        double held = 0, other = 0;
    };
    auto measure = [&](const std::vector<double> &x) {
        state s;
        for (int o = 0; o < nv; ++o) {
            const double d = std::fabs(ordered_sum(q, q.values[o], x) - q.values[o].want) / spacing[o];
            (q.values[o].descending ? s.other : s.held) += d;
        }
        if (q.has_running) s.held += std::fabs(running_sum(x) - q.running) / run_spacing;
        return s;
    };
    std::vector<double> cur = w;
    state now = measure(cur);
    const state start = now;
    if (now.other == 0 && now.held == 0) return 0;

    std::vector<int> J;
    for (int j : q.adjustable)
        if (w[j] != 0) J.push_back(j);
    std::sort(J.begin(), J.end());
    const int m = static_cast<int>(J.size());
    if (m < 4) return nv;
    // The conditions of the lattice: the values in the library's order
    // (one per design) and the running sum.
    std::vector<int> held_values;
    for (int o = 0; o < nv; ++o)
        if (!q.values[o].descending) held_values.push_back(o);
    const int nc = static_cast<int>(held_values.size()) + (q.has_running ? 1 : 0);
    rng r(q.seed);
    long trials = 0, kept = 0;
    std::vector<double> v = cur;
    auto try_move = [&](const std::vector<long> &k) {
        bool ok = true;
        for (int a = 0; a < m && ok; ++a)
            if (k[a]) {
                v[J[a]] = moved(cur[J[a]], k[a]);
                ok = v[J[a]] != 0;
            }
        ++trials;
        bool keep = false;
        state s;
        if (ok) {
            s = measure(v);
            keep = s.held < now.held || (s.held == now.held && (s.other < now.other || (s.other == now.other && r.below(2) == 0)));
        }
        for (int a = 0; a < m; ++a)
            if (k[a]) {
                if (keep) cur[J[a]] = v[J[a]];
                else v[J[a]] = cur[J[a]];
            }
        if (keep) now = s, ++kept;
    };
    const double scale = 1000, so = 3;
    for (int round = 0; round < q.rounds && (now.held > 0 || now.other > 0); ++round) {
        fplll::ZZ_mat<mpz_t> B;
        const auto effect = [&](int a, int c) {
            const int j = J[a];
            const double u = last_unit(cur[j]);
            if (c < static_cast<int>(held_values.size())) {
                const int o = held_values[c];
                return so * q.values[o].corr[j] * u / spacing[o];
            }
            return so * u / run_spacing;
        };
        const auto target = [&](int c) {
            if (c < static_cast<int>(held_values.size())) {
                const int o = held_values[c];
                return so * (ordered_sum(q, q.values[o], cur) - q.values[o].want) / spacing[o];
            }
            return so * (running_sum(cur) - q.running) / run_spacing;
        };
        if (!lattice::reduced_embedding(B, m, nc, scale, effect, target)) break;
        const int cols = m + nc + 1;
        std::vector<std::vector<long>> shorts;
        for (int row = 0; row <= m; ++row) {
            const long last = mpz_get_si(B[row][cols - 1].get_data());
            std::vector<long> k(m);
            bool any = false;
            for (int a = 0; a < m; ++a) k[a] = std::lround(mpz_get_d(B[row][a].get_data()) / scale), any = any || k[a] != 0;
            if (!any) continue;
            if (last == static_cast<long>(scale) || last == -static_cast<long>(scale)) {
                for (long &x : k) x *= last > 0 ? 1 : -1;
                try_move(k);
            } else if (last == 0) {
                shorts.push_back(k);
            }
        }
        for (int a = 0; a < m; ++a) {
            std::vector<long> k(m, 0);
            k[a] = 1;
            shorts.push_back(k);
        }
        const long budget = q.trials / q.rounds;
        std::vector<long> k(m);
        for (long t = 0; t < budget && (now.held > 0 || now.other > 0); ++t) {
            std::fill(k.begin(), k.end(), 0);
            const int parts = 1 + r.below(3);
            for (int p = 0; p < parts; ++p) {
                const std::vector<long> &s = shorts[r.below(static_cast<int>(shorts.size()))];
                const long sg = r.below(2) ? 1 : -1;
                for (int a = 0; a < m; ++a) k[a] += sg * s[a];
            }
            try_move(k);
        }
    }
    // Kept only with every weight still distinct and nearer as a whole.
    std::set<double> distinct(cur.begin(), cur.end());
    const bool better = now.held < start.held || (now.held == start.held && now.other < start.other);
    if (better && static_cast<int>(distinct.size()) == ns) w = cur;
    const state fin = measure(w);
    report.push_back(format("  values in two orders: %d weights, %ld trials (%ld kept): the library's order and the running sum off by %.3g spacings, the other order by %.3g",
                            m, trials, kept, fin.held, fin.other));
    int off = 0;
    for (int o = 0; o < nv; ++o) off += ordered_sum(q, q.values[o], w) != q.values[o].want;
    if (q.has_running) off += running_sum(w) != q.running;
    return off;
}

}  // namespace datagen::m3955
