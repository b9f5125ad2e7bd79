// Local search on a weighted count of unmet facts over the free grid values
// of sample set D (see sets_d_to_h_search.h).  Every statistic the cost
// needs is kept up to date move by move: value histograms per set and
// column, per row counts, pairwise sample distances and column agreements.
#include "sets_d_to_h_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <set>

#include "datagen.h"
#include "problem/objective_coefficients.h"
#include "sets_d_to_h_facts.h"

namespace datagen::dh {

namespace {

constexpr int NS = 544, NX = 124, NV = 4201;
// Sample lists the statistics are kept over.
enum { S_D, S_E, S_F, S_G, S_H, S_EARLY, S_LATE, S_HLATE, S_GRID, NSETS };

double out_of(long n, long lo, long hi) { return n < lo ? static_cast<double>(lo - n) : n > hi ? static_cast<double>(n - hi) : 0.0; }
double off(long n, long want) { return static_cast<double>(std::labs(n - want)); }

const std::set<int> upper_mode_cols = {35, 48, 63, 81, 99, 109, 110, 113, 115, 119, 122, 123};
const int h_cols[10] = {10, 15, 21, 37, 63, 112, 116, 117, 122, 124};
const int h_lo[10] = {37, 161, 207, 4, 9, 8, 11, 83, 16, 40};
const int h_hi[10] = {15, 6, 5, 24, 122, 84, 9, 1, 104, 40};
const int h_distinct[10] = {44, 34, 37, 34, 39, 32, 49, 45, 14, 29};

int g_group(int k)
{
    return k == 10 ? 1 : (k == 67 || k == 113) ? 2 : (k == 114 || k == 115) ? 3 : (k == 116 || k == 117) ? 4
         : (k >= 118 && k <= 121) ? 5 : (k == 122 || k == 123) ? 6 : k == 124 ? 7 : 0;
}
// Values held by more than half of samples 311-544, by input (thousandths);
// no other value of any input is held that often.
long late_majority(int K)
{
    switch (K) {
    case 1: case 11: case 14: case 15: case 17: case 18: case 19: case 20: case 21: case 24: case 29:
    case 45: case 46: case 52: case 54: case 69: case 73: case 75: case 85: case 95: case 96: return 700;
    case 37: return 2000;
    case 63: return 2200;
    case 121: return 2500;
    default: return -1;
    }
}
// The objective at a sample, the design in the model's units.
double objective_of(const std::array<long, 124> &x)
{
    double f = 0;
    for (int k = 0; k < 124; ++k) f += krigeval::objective_coefficients[k] * static_cast<double>(x[static_cast<std::size_t>(k)]);
    return f / 1000.0;
}
const int g_distinct_lo[8] = {32, 45, 46, 40, 44, 43, 14, 30}, g_distinct_hi[8] = {41, 45, 46, 41, 50, 45, 16, 30};

struct column_features {
    double cost = 0;
    bool d_lo_mode = false, late_mode_agrees = false, f_lo_mode = false;
};

struct state {
    std::vector<std::array<long, NX>> &m;
    std::vector<std::array<bool, NSETS>> in;  // per D sample
    std::vector<int> pos_g, pos_h;            // row in G / H, 0 if none
    std::vector<std::vector<int>> hist;       // [set * NX + k][value]
    std::vector<int> distinct;                // [set * NX + k]
    // Whole-set counters.
    long lo_set[NSETS] = {}, hi_set[NSETS] = {}, sum_set[NSETS] = {};
    long g_on01 = 0, g_at07 = 0, h_whole = 0, h_one = 0, h_two = 0, d_one = 0;
    // The objective at every sample.
    std::vector<double> obj;
    // Normalised-position sums over the two populations.
    long long s1[2][NX] = {}, s2[2][NX] = {};
    int npop[2] = {};
    double col_std[2][NX] = {}, col_mean[2][NX] = {};
    double std_sum[2] = {}, mean_sum[2] = {};
    // Rows.
    std::vector<int> row_lo, row_hi, row_distinct;
    std::vector<std::vector<short>> row_hist;
    std::vector<int> c21, agree544;
    std::vector<bool> near544, in49;
    long h_none_lo = 0, h_none_hi = 0;
    // Distances and column agreements.
    std::vector<short> dist;  // NS * NS
    std::vector<int> colv;    // the values column by column, NX * NS
    int agree[NX][NX] = {};
    // Cached pieces of the cost.
    std::vector<column_features> colf;
    std::vector<double> rowc;
    int n_d_lo_mode = 0, n_late_agree = 0, n_f_lo_mode = 0;
    double agree_cost = 0;
    std::vector<long> common;  // the group's common values

    explicit state(std::vector<std::array<long, NX>> &mm) : m(mm) {}

    int &h(int s, int k, long v) { return hist[static_cast<std::size_t>(s * NX + k)][static_cast<std::size_t>(v)]; }
    int hc(int s, int k, long v) const { return hist[static_cast<std::size_t>(s * NX + k)][static_cast<std::size_t>(v)]; }

    double pair_cost(int k, int l) const
    {
        const int a = agree[k][l];
        if (k == 16 && l == 17) return off(a, 211);
        return a > 210 ? static_cast<double>(a - 210) : 0.0;
    }

    column_features column(int k) const
    {
        column_features f;
        const int K = k + 1;
        const long lo = lower_thousandths(K), hi = upper_thousandths(K);
        double c = 0;
        const int glo = hc(S_GRID, k, lo), ghi = hc(S_GRID, k, hi);
        c += out_of(glo, 4, 227) + out_of(ghi, 1, 125);
        if (K == 37) c += off(glo, 4);
        if (K == 21) c += off(glo, 227) + off(hc(S_D, k, 700), 229);
        if (K == 117) c += off(ghi, 1);
        if (K == 63) c += off(ghi, 125);
        if (K == 67) c += off(hc(S_GRID, k, 2200), 70) + off(hc(S_GRID, k, 2500), 10);
        // Most frequent levels of D and of its later samples.
        int best = -1, nbest = 0, lbest = -1;
        long lmode = lo;
        for (long v = lo; v <= hi; v += 50) {
            const int n = hc(S_D, k, v);
            if (n > best) best = n, nbest = 1;
            else if (n == best) ++nbest;
            const int nl = hc(S_LATE, k, v);
            if (nl > lbest) lbest = nl, lmode = v;
        }
        const int dlo = hc(S_D, k, lo), dhi = hc(S_D, k, hi);
        f.d_lo_mode = dlo == best;
        f.late_mode_agrees = hc(S_D, k, lmode) == best;
        if (upper_mode_cols.count(K)) {
            c += exact * (dhi == best ? (nbest > 1 ? 1.0 : 0.0) : static_cast<double>(best - dhi + 1));
        } else if (dhi == best) {
            c += exact;
        }
        if (K == 102 || K == 104) {
            const long a = K == 102 ? 700 : 900, b = K == 102 ? 1500 : 1000;
            const int na = hc(S_D, k, a), nb = hc(S_D, k, b);
            c += off(na, nb);
            const int top = std::min(na, nb);
            for (long v = lo; v <= hi; v += 50)
                if (v != a && v != b && hc(S_D, k, v) >= top) c += hc(S_D, k, v) - top + 1;
        } else if (nbest > 1) {
            c += 1.0;
        }
        // Every level over the spread block: 3 to 18 samples in a column of
        // 31 levels, 1 to 35 in the others; the value held by more than half
        // of the gathered block.
        {
            const bool wide15 = hi - lo == 1500;
            const long maj = late_majority(K);
            for (long v = lo; v <= hi; v += 50) {
                const int n = hc(S_EARLY, k, v);
                c += wide15 ? out_of(n, 3, 18) : out_of(n, 1, 35);
                const int nl = hc(S_LATE, k, v);
                c += exact * (v == maj ? out_of(nl, 118, 234) : out_of(nl, 0, 117));
            }
        }
        // E.
        {
            const int n_lo = hc(S_E, k, lo), n_hi = hc(S_E, k, hi);
            c += out_of(n_lo, 1, 220);
            if (K != 117) c += out_of(n_hi, 1, 122);
            c += out_of(distinct[S_E * NX + k], 14, 49);
        }
        // F.
        {
            c += out_of(hc(S_F, k, hi), 1, 124);
            int fb = -1;
            for (long v = lo; v <= hi; v += 50) fb = std::max(fb, hc(S_F, k, v));
            f.f_lo_mode = hc(S_F, k, lo) == fb;
            if (K == 21) c += off(hc(S_F, k, 700), 226);
            if (K == 11) c += off(hc(S_F, k, 700), 206);
            if (K == 17) c += off(hc(S_F, k, 700), 204);
            if (K == 18) c += off(hc(S_F, k, 700), 202);
            if (K == 116) c += off(distinct[S_F * NX + k], 50);
            if (K == 122) c += off(distinct[S_F * NX + k], 14);
        }
        // G.
        {
            const int gg = g_group(K);
            c += out_of(distinct[S_G * NX + k], g_distinct_lo[gg], g_distinct_hi[gg]);
            if (hc(S_G, k, lo) == 1) c += 1;
            if (hc(S_G, k, hi) == 1) c += 1;
        }
        // H.
        {
            for (int a = 0; a < 10; ++a)
                if (h_cols[a] == K) {
                    c += off(hc(S_H, k, lo), h_lo[a]) + off(hc(S_H, k, hi), h_hi[a]);
                    c += off(distinct[S_H * NX + k], h_distinct[a]);
                }
            for (long v = lo; v <= hi; v += 50) {
                if (K == 117 && v == 3500) continue;
                const int n = hc(S_H, k, v);
                if (n < 3) c += 3 - n;
            }
        }
        f.cost = c;
        return f;
    }

    double row(int i) const  // 0-based D sample
    {
        const int d = i + 1, L = row_lo[i], U = row_hi[i], V = row_distinct[i];
        double c = 0;
        if (d == 2) c += 3.0 * off(L, 51);
        if (d == 218) c += 3.0 * off(L, 19);
        if (d >= 313 && d <= 315) c += out_of(L, 1, 2);
        if (in[i][S_EARLY] && d != 2 && d != 218) c += out_of(L, 0, 12);
        c += objective_cost(i);
        if (in[i][S_F]) c += out_of(L, 0, 59);
        if (const int g = pos_g[i]) {
            if (g == 2) c += off(L, 51);
            else if (g == 158) c += off(L, 16);
            else if (g <= 211) c += out_of(L, 0, 11);
            else if (g <= 250) c += out_of(L, 0, 50);
            else c += out_of(L, 13, 59);
            if (g == 398) c += off(L, 59);
            c += out_of(L, 0, 59) + out_of(U, 0, 16) + out_of(V, 20, 124);
            if (g == 231) c += off(U, 16);
            if (g == 228) c += off(V, 20);
        }
        if (const int hr = pos_h[i]) {
            if (L + U == 0) c += 1;
            if (hr == 2) c += off(L, 51);
            else if (hr == 120) c += off(L, 12);
            else if (hr == 281) c += off(L, 17);
            else if (hr == 204) c += off(L, 11);
            else if (hr <= 313) c += out_of(L, 0, 10);
            if (hr >= 314) c += hr == 468 ? off(L, 59) : out_of(L, 7, 58);
            if (hr == 321) c += off(U, 16);
            if (hr == 313) c += off(V, 20) + off(L, 9) + off(U, 7);
        }
        if (!far_term.empty() && in[i][S_E] && far_sum[i] < far_min) c += 10.0 * (far_min - far_sum[i]) + 1.0;
        return c;
    }

    // The objective's bounds by block: the spread grid samples at 274.16 or
    // more (samples 2, 6, 121 and 218 below 267), the gathered ones at
    // 262.53 or less (samples 313 to 315 and 411 above 277).  Fine samples
    // are the fine block's.
    double objective_cost(int i) const
    {
        const int d = i + 1;
        if (!in[i][S_GRID]) return 0.0;
        const double f = obj[static_cast<std::size_t>(i)];
        double miss;
        if (d <= 310) miss = (d == 2 || d == 6 || d == 121 || d == 218) ? f - 266.9 : 274.2 - f;
        else miss = (d >= 313 && d <= 315) || d == 411 ? 277.1 - f : f - 262.45;
        return miss > 0 ? 1.0 + miss : 0.0;
    }

    double population_cost(int p) const
    {
        const double mean = mean_sum[p] / NX, spread = std_sum[p] / NX;
        const double tm = p == 0 ? 0.50 : 0.33, ts = p == 0 ? 0.30 : 0.20;
        // Both are stated to two places: anything within 0.005 reads so;
        // the search keeps a margin.
        auto miss = [](double d) {
            d = std::fabs(d);
            return 8000.0 * std::max(0.0, d - 0.004) + (d > 0.0048 ? 100.0 : 0.0);
        };
        return miss(mean - tm) + miss(spread - ts);
    }

    double global_cost() const
    {
        double c = 0;
        c += 3.0 * (off(lo_set[S_EARLY], fine_free_lo_early) + off(hi_set[S_EARLY], fine_free_hi_early) + off(lo_set[S_LATE], 7155) +
                    off(hi_set[S_LATE], 1347));
        c += population_cost(0) + population_cost(1);
        c += exact * (off(d_one, 36890) + off(g_on01, 30616));
        c += 4.0 * off(g_at07, 7482) + off(lo_set[S_G], 7916) + off(hi_set[S_G], 1979) +
             off(sum_set[S_G], 77896527) / 50.0;
        c += off(sum_set[S_D], 97152627) / 50.0;
        c += off(sum_set[S_H], 92034854) / 50.0 + exact * (off(h_whole, 3802) + off(h_one, 30975) + off(h_two, 28049)) +
             off(lo_set[S_H], 7652) + off(hi_set[S_H], 2206) + off(lo_set[S_HLATE], 6567) + off(hi_set[S_HLATE], 1212) +
             off(h_none_lo, 12) + off(h_none_hi, 14);
        c += exact * (off(n_d_lo_mode, 60) + off(n_late_agree, 119) + off(n_f_lo_mode, 59));
        return c;
    }
    // The terms of global_cost one by one, for a caller that keeps each of
    // them from growing.
    std::vector<double> global_parts() const
    {
        return {off(lo_set[S_EARLY], fine_free_lo_early), off(hi_set[S_EARLY], fine_free_hi_early), off(lo_set[S_LATE], 7155),
                off(hi_set[S_LATE], 1347), population_cost(0), population_cost(1), off(d_one, 36890), off(g_on01, 30616),
                off(g_at07, 7482), off(lo_set[S_G], 7916), off(hi_set[S_G], 1979), off(sum_set[S_G], 77896527),
                off(sum_set[S_D], 97152627), off(sum_set[S_H], 92034854), off(h_whole, 3802), off(h_one, 30975),
                off(h_two, 28049), off(lo_set[S_H], 7652), off(hi_set[S_H], 2206), off(lo_set[S_HLATE], 6567),
                off(hi_set[S_HLATE], 1212), off(h_none_lo, 12), off(h_none_hi, 14), off(n_d_lo_mode, 60),
                off(n_late_agree, 119), off(n_f_lo_mode, 59)};
    }
    long fine_free_hi_early = 0, fine_free_lo_early = 0;
    std::vector<int> far_cols, far_pos, far_count;
    std::vector<std::vector<long>> far_rows;
    // Distance sums of E's samples from the far design: per column and value
    // the term, per sample the sum (0 outside E).
    std::vector<std::vector<double>> far_term;  // [k][value]
    std::vector<double> far_sum;
    double far_min = 0;

    void init_far(const std::vector<double> &scales, double minimum)
    {
        far_min = minimum;
        far_sum.assign(NS, 0.0);
        if (scales.size() != NX) return;
        far_term.assign(NX, std::vector<double>(NV, 0.0));
        for (int k = 0; k < NX; ++k) {
            const double lo = design_lower(k + 1), hi = design_upper(k + 1);
            const double x = (hi - lo) * 10.0 + lo;
            for (int v = 0; v < NV; ++v) far_term[k][v] = scales[k] * std::pow(std::fabs(x - v / 1000.0), 1.9);
        }
        for (int i = 0; i < NS; ++i)
            if (in[i][S_E])
                for (int k = 0; k < NX; ++k) far_sum[i] += far_term[k][static_cast<std::size_t>(m[i][k])];
        for (int i = 0; i < NS; ++i) rowc[i] = row(i);
        resum();
    }
    double far_after(int i, int k, long v) const
    {
        return far_sum[i] - far_term[k][static_cast<std::size_t>(m[i][k])] + far_term[k][static_cast<std::size_t>(v)];
    }

    // Weight of the exact counts (modes, majority values, value forms): 1
    // while annealing, more in the last pass, which settles them.
    double exact = 1.0;
    void reweigh(double w)
    {
        exact = w;
        for (int k = 0; k < NX; ++k) colf[k] = column(k);
        resum();
    }
    // Running sums of the cached column and row costs.
    double col_sum = 0, row_sum = 0;
    void resum()
    {
        col_sum = row_sum = 0;
        for (const auto &f : colf) col_sum += f.cost;
        for (double r : rowc) row_sum += r;
    }
    double total() const { return global_cost() + agree_cost + col_sum + row_sum; }

    void update_pop(int p, int k)
    {
        std_sum[p] -= col_std[p][k], mean_sum[p] -= col_mean[p][k];
        const double w = static_cast<double>(upper_thousandths(k + 1) - lower_thousandths(k + 1)), n = npop[p];
        const double mean = static_cast<double>(s1[p][k]) / (n * w);
        double var = static_cast<double>(s2[p][k]) / (n * w * w) - mean * mean;
        if (var < 0) var = 0;
        col_std[p][k] = std::sqrt(var), col_mean[p][k] = mean;
        std_sum[p] += col_std[p][k], mean_sum[p] += col_mean[p][k];
    }

    // Adds (sign +1) or removes (sign -1) value v at (i, k) from every statistic
    // but the distances and column agreements.
    void account(int i, int k, long v, int sign)
    {
        const long lo = lower_thousandths(k + 1), hi = upper_thousandths(k + 1);
        for (int s = 0; s < NSETS; ++s) {
            if (!in[i][s]) continue;
            int &n = h(s, k, v);
            if (sign > 0 && n == 0) ++distinct[s * NX + k];
            n += sign;
            if (sign < 0 && n == 0) --distinct[s * NX + k];
            if (v == lo) lo_set[s] += sign;
            if (v == hi) hi_set[s] += sign;
            sum_set[s] += sign * v;
        }
        if (in[i][S_G]) g_on01 += sign * (v % 100 == 0), g_at07 += sign * (v == 700);
        d_one += sign * (v % 100 == 0);
        if (in[i][S_H]) {
            if (v % 1000 == 0) h_whole += sign;
            else if (v % 100 == 0) h_one += sign;
            else if (v % 10 == 0) h_two += sign;
        }
        for (int p = 0; p < 2; ++p)
            if (in[i][p == 0 ? S_EARLY : S_LATE]) {
                const long t = v - lo;
                s1[p][k] += sign * t, s2[p][k] += sign * t * t;
            }
        // Row counts.
        if (pos_h[i]) h_none_lo -= row_lo[i] == 0, h_none_hi -= row_hi[i] == 0;
        if (v == lo) row_lo[i] += sign;
        if (v == hi) row_hi[i] += sign;
        if (pos_h[i]) h_none_lo += row_lo[i] == 0, h_none_hi += row_hi[i] == 0;
        short &rn = row_hist[static_cast<std::size_t>(i)][static_cast<std::size_t>(v)];
        if (sign > 0 && rn == 0) ++row_distinct[i];
        rn = static_cast<short>(rn + sign);
        if (sign < 0 && rn == 0) --row_distinct[i];
    }

    void init(const std::map<char, std::vector<int>> &rows)
    {
        in.assign(NS, {});
        pos_g.assign(NS, 0), pos_h.assign(NS, 0);
        const std::set<int> fine(fine_d.begin(), fine_d.end());
        for (int i = 0; i < NS; ++i) {
            const int d = i + 1;
            in[i][S_D] = true;
            in[i][S_EARLY] = d <= 310 && !fine.count(d);
            in[i][S_LATE] = d >= 311;
            in[i][S_GRID] = !fine.count(d);
        }
        const char letters[4] = {'e', 'f', 'g', 'h'};
        for (int l = 0; l < 4; ++l) {
            const std::vector<int> &r = rows.at(letters[l]);
            for (std::size_t p = 0; p < r.size(); ++p) {
                const int i = r[p] - 1;
                in[i][S_E + l] = true;
                if (letters[l] == 'g') pos_g[i] = static_cast<int>(p + 1);
                if (letters[l] == 'h') {
                    pos_h[i] = static_cast<int>(p + 1);
                    if (p + 1 >= 314) in[i][S_HLATE] = true;
                }
            }
        }
        hist.assign(static_cast<std::size_t>(NSETS * NX), std::vector<int>(NV, 0));
        distinct.assign(NSETS * NX, 0);
        row_lo.assign(NS, 0), row_hi.assign(NS, 0), row_distinct.assign(NS, 0);
        row_hist.assign(NS, std::vector<short>(NV, 0));
        obj.assign(NS, 0.0);
        for (int i = 0; i < NS; ++i)
            if (in[i][S_EARLY]) ++npop[0];
            else if (in[i][S_LATE]) ++npop[1];
        // Every row of H starts with no value at a bound.
        for (int i = 0; i < NS; ++i) h_none_lo += pos_h[i] > 0, h_none_hi += pos_h[i] > 0;
        for (int i = 0; i < NS; ++i)
            for (int k = 0; k < NX; ++k) account(i, k, m[i][k], +1);
        for (int i = 0; i < NS; ++i) obj[static_cast<std::size_t>(i)] = objective_of(m[i]);
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < NX; ++k) update_pop(p, k);
        // The fine samples' share of the early totals.
        long fine_hi = 0, fine_lo = 0;
        for (int d : fine_d)
            for (int k = 0; k < NX; ++k) fine_hi += m[d - 1][k] == upper_thousandths(k + 1), fine_lo += m[d - 1][k] == lower_thousandths(k + 1);
        fine_free_hi_early = 983 - fine_hi;
        fine_free_lo_early = 1071 - fine_lo;
        // Groups.
        common.assign(NX, 0);
        for (int k = 0; k < NX; ++k) common[k] = m[group40[0] - 1][k];
        near544.assign(NS, false), in49.assign(NS, false);
        for (int d : group40) near544[d - 1] = in49[d - 1] = true;
        for (int d : {411, 478, 453}) near544[d - 1] = true;
        for (int d : group49_extra) in49[d - 1] = true;
        c21.assign(NS, 0), agree544.assign(NS, 0);
        for (int i = 0; i < NS; ++i) {
            for (int k : shared21) c21[i] += m[i][k - 1] == common[k - 1];
            for (int k = 0; k < NX; ++k) agree544[i] += m[i][k] == m[543][k];
        }
        colv.assign(static_cast<std::size_t>(NX) * NS, 0);
        for (int i = 0; i < NS; ++i)
            for (int k = 0; k < NX; ++k) colv[static_cast<std::size_t>(k) * NS + i] = static_cast<int>(m[i][k]);
        dist.assign(static_cast<std::size_t>(NS) * NS, 0);
        for (int i = 0; i < NS; ++i)
            for (int j = i + 1; j < NS; ++j) {
                short n = 0;
                for (int k = 0; k < NX; ++k) n = static_cast<short>(n + (m[i][k] != m[j][k]));
                dist[static_cast<std::size_t>(i) * NS + j] = dist[static_cast<std::size_t>(j) * NS + i] = n;
            }
        for (int k = 0; k < NX; ++k)
            for (int l = k + 1; l < NX; ++l) {
                int n = 0;
                for (int i = 0; i < NS; ++i) n += m[i][k] == m[i][l];
                agree[k][l] = agree[l][k] = n;
            }
        agree_cost = 0;
        for (int k = 0; k < NX; ++k)
            for (int l = k + 1; l < NX; ++l) agree_cost += pair_cost(k, l);
        colf.resize(NX);
        n_d_lo_mode = n_late_agree = n_f_lo_mode = 0;
        for (int k = 0; k < NX; ++k) {
            colf[k] = column(k);
            n_d_lo_mode += colf[k].d_lo_mode, n_late_agree += colf[k].late_mode_agrees, n_f_lo_mode += colf[k].f_lo_mode;
        }
        rowc.resize(NS);
        for (int i = 0; i < NS; ++i) rowc[i] = row(i);
        resum();
    }

    // Whether moving (i, k) from its value to v keeps the facts the search
    // must not break.
    bool allowed(int i, int k, long v) const
    {
        const long old = m[i][k];
        if (v == old) return false;
        const int K = k + 1;
        const long lo = lower_thousandths(K), hi = upper_thousandths(K);
        if (K == 37 && (old == 700 || v == 700)) return false;
        if (K == 67 && ((old > 2200) != (v > 2200))) return false;
        if (K == 117 && (old >= 3450 || v >= 3450)) return false;
        // Every level among the early grid samples; both bounds in every set.
        if (in[i][S_EARLY] && hc(S_EARLY, k, old) == 1) return false;
        if (old == lo || old == hi)
            for (int s : {S_D, S_E, S_F, S_G, S_H})
                if (in[i][s] && hc(s, k, old) == 1) return false;
        // The group's common values.
        const int d = i + 1;
        if (!in49[i] && std::find(shared21.begin(), shared21.end(), K) != shared21.end()) {
            const int c = c21[i] + (v == common[k]) - (old == common[k]);
            if (c > 13) return false;
        }
        if (!near544[i] && d != 544) {
            const int a = agree544[i] + (v == m[543][k]) - (old == m[543][k]);
            if (a > 54) return false;
        }
        // E's samples far from the far design.
        if (!far_term.empty() && in[i][S_E]) {
            const double a = far_after(i, k, v);
            if (a < far_min && a < far_sum[i]) return false;
        }
        // Far from the given points.
        if (far_pos.size() == NX && far_pos[k] >= 0) {
            const int q = far_pos[k];
            for (std::size_t o = 0; o < far_rows.size(); ++o) {
                const int n = far_count[static_cast<std::size_t>(i) * far_rows.size() + o] +
                              (std::labs(v - far_rows[o][q]) >= 850) - (std::labs(old - far_rows[o][q]) >= 850);
                if (n == 0) return false;
            }
        }
        // Distances to every other sample.
        // Only samples that hold v in the column come closer.
        const short *drow = &dist[static_cast<std::size_t>(i) * NS];
        const int *col = &colv[static_cast<std::size_t>(k) * NS];
        const int vi = static_cast<int>(v);
        int worst = 1000;
        for (int j = 0; j < NS; ++j)
            if (col[j] == vi) worst = std::min(worst, static_cast<int>(drow[j]));
        if (worst - 1 < 21) return false;
        for (int j : {i - 1, i + 1})
            if (j >= 0 && j < NS && col[j] == vi && drow[j] - 1 < 26) return false;
        return true;
    }

    // Moves (i, k) to v and brings every statistic and cached cost along.
    void apply(int i, int k, long v)
    {
        const long old = m[i][k];
        short *drow = &dist[static_cast<std::size_t>(i) * NS];
        int *col = &colv[static_cast<std::size_t>(k) * NS];
        for (int j = 0; j < NS; ++j) {
            if (j == i) continue;
            const long x = col[j];
            const int delta = (x == old) - (x == v);
            if (delta) {
                drow[j] = static_cast<short>(drow[j] + delta);
                dist[static_cast<std::size_t>(j) * NS + i] = drow[j];
            }
        }
        for (int l = 0; l < NX; ++l) {
            if (l == k) continue;
            const long x = m[i][l];
            const int delta = (x == v) - (x == old);
            if (delta) {
                const int a = std::min(k, l), b = std::max(k, l);
                agree_cost -= pair_cost(a, b);
                agree[a][b] += delta, agree[b][a] = agree[a][b];
                agree_cost += pair_cost(a, b);
            }
        }
        if (std::find(shared21.begin(), shared21.end(), k + 1) != shared21.end())
            c21[i] += (v == common[k]) - (old == common[k]);
        agree544[i] += (v == m[543][k]) - (old == m[543][k]);
        if (far_pos.size() == NX && far_pos[k] >= 0) {
            const int q = far_pos[k];
            for (std::size_t o = 0; o < far_rows.size(); ++o)
                far_count[static_cast<std::size_t>(i) * far_rows.size() + o] +=
                    (std::labs(v - far_rows[o][q]) >= 850) - (std::labs(old - far_rows[o][q]) >= 850);
        }
        if (!far_term.empty() && in[i][S_E]) far_sum[i] = far_after(i, k, v);
        account(i, k, old, -1);
        m[i][k] = v;
        col[i] = static_cast<int>(v);
        account(i, k, v, +1);
        obj[static_cast<std::size_t>(i)] = objective_of(m[i]);
        for (int p = 0; p < 2; ++p)
            if (in[i][p == 0 ? S_EARLY : S_LATE]) update_pop(p, k);
        const column_features was = colf[k];
        colf[k] = column(k);
        n_d_lo_mode += colf[k].d_lo_mode - was.d_lo_mode;
        n_late_agree += colf[k].late_mode_agrees - was.late_mode_agrees;
        n_f_lo_mode += colf[k].f_lo_mode - was.f_lo_mode;
        col_sum += colf[k].cost - was.cost;
        const double rc = row(i);
        row_sum += rc - rowc[i];
        rowc[i] = rc;
    }
};

// Sets up every statistic of st over its table, the far points included.
void prepare(state &st, const std::map<char, std::vector<int>> &rows, const std::vector<int> &far_cols,
             const std::vector<std::vector<long>> &far_rows, const std::vector<double> &far_scales, double far_min)
{
    const std::vector<std::array<long, NX>> &m = st.m;
    st.init(rows);
    st.init_far(far_scales, far_min);
    st.far_cols = far_cols, st.far_rows = far_rows;
    st.far_pos.assign(NX, -1);
    for (std::size_t q = 0; q < far_cols.size(); ++q) st.far_pos[static_cast<std::size_t>(far_cols[q])] = static_cast<int>(q);
    st.far_count.assign(static_cast<std::size_t>(NS) * far_rows.size(), 0);
    for (int i = 0; i < NS; ++i)
        for (std::size_t o = 0; o < far_rows.size(); ++o)
            for (std::size_t q = 0; q < far_cols.size(); ++q)
                st.far_count[static_cast<std::size_t>(i) * far_rows.size() + o] +=
                    std::labs(m[i][static_cast<std::size_t>(far_cols[q])] - far_rows[o][q]) >= 850;
}

}  // namespace

double search_d_values(std::vector<std::array<long, 124>> &m, const std::vector<std::array<bool, 124>> &frozen,
                       const std::map<char, std::vector<int>> &rows, const std::vector<int> &far_cols,
                       const std::vector<std::vector<long>> &far_rows, const std::vector<double> &far_scales,
                       double far_min, std::uint64_t seed, long iterations)
{
    state st(m);
    prepare(st, rows, far_cols, far_rows, far_scales, far_min);
    rng r(seed);
    std::vector<std::pair<int, int>> free_cells;
    std::vector<std::vector<int>> free_in_col(NX), free_late_in_col(NX), free_in_row(NS);
    for (int i = 0; i < NS; ++i)
        for (int k = 0; k < NX; ++k)
            if (!frozen[i][k]) {
                free_cells.push_back({i, k}), free_in_col[k].push_back(i), free_in_row[i].push_back(k);
                if (st.in[i][S_LATE]) free_late_in_col[k].push_back(i);
            }
    double cost = st.total();
    std::printf("set D search: %zu free values, cost %.3f at the start\n", free_cells.size(), cost);
    const double t0 = 1.0, t1 = 0.02;
    // The move just made is kept when it lowers the cost, or by the chance
    // the annealing gives it at this temperature; otherwise the caller
    // undoes it.
    auto kept = [&](double temp) { return annealing_keeps(cost, st.total(), temp, r); };
    // Cell (i1, k1) from o1 to n1 (allowed there), then cell (i2, k2) from
    // o2 to n2 where that is allowed too; both undone unless kept.
    auto move_two = [&](int i1, int k1, long o1, long n1, int i2, int k2, long o2, long n2, double temp) {
        st.apply(i1, k1, n1);
        if (!st.allowed(i2, k2, n2)) {
            st.apply(i1, k1, o1);
            return;
        }
        st.apply(i2, k2, n2);
        if (!kept(temp)) {
            st.apply(i2, k2, o2);
            st.apply(i1, k1, o1);
        }
    };
    for (int phase = 0; phase < 2; ++phase) {
        // The last pass: a sixth of the steps at the final temperature with the
        // exact counts weighing four times.
        const long steps = phase == 0 ? iterations : iterations / 6;
        if (phase == 1) {
            st.reweigh(4.0);
            cost = st.total();
        }
        for (long it = 0; it < steps && cost > 0; ++it) {
            const double temp = phase == 1 ? t1 : t0 * std::pow(t1 / t0, static_cast<double>(it) / static_cast<double>(iterations));
            const auto [i, k] = free_cells[static_cast<std::size_t>(r.below(static_cast<int>(free_cells.size())))];
            const long lo = lower_thousandths(k + 1), hi = upper_thousandths(k + 1), old = m[i][k];
            const double u = r.uniform();
            if (u < 0.15) {
                // A bound of the row handed to another column of the row: the
                // cell at the bound takes the other's place in its own range, and
                // the other goes to the bound.  Every count of values at a bound,
                // per set and per row, stays as it is.
                const std::vector<int> &fr = free_in_row[i];
                const int l = fr[static_cast<std::size_t>(r.below(static_cast<int>(fr.size())))];
                if (l == k) continue;
                const long lo2 = lower_thousandths(l + 1), hi2 = upper_thousandths(l + 1), old2 = m[i][l];
                const bool upper = r.uniform() < 0.25;
                const long b1 = upper ? hi : lo, b2 = upper ? hi2 : lo2;
                if ((old == b1) == (old2 == b2)) continue;
                if (old == (upper ? lo : hi) || old2 == (upper ? lo2 : hi2)) continue;
                // (a, la, ha, ba): the cell at the bound; (c, ...): the other.
                const bool first_at = old == b1;
                const int ka = first_at ? k : l, kc = first_at ? l : k;
                const long la = first_at ? lo : lo2, ha = first_at ? hi : hi2, lc = first_at ? lo2 : lo, hc = first_at ? hi2 : hi;
                const long xa = m[i][ka], xc = m[i][kc];
                const double t = static_cast<double>(xc - lc) / static_cast<double>(hc - lc);
                long na = la + 50L * std::lround(t * static_cast<double>(ha - la) / 50.0);
                na = std::clamp(na, la + 50, ha - 50);
                const long nc = xa == la ? lc : hc;
                if (!st.allowed(i, ka, na)) continue;
                move_two(i, ka, xa, na, i, kc, xc, nc, temp);
                continue;
            }
            if (u < 0.4) {
                // Swap with another free value of the column; for a sample of the
                // gathered block mostly with one of the same block, which keeps
                // the block's column histograms.
                const std::vector<int> &fc = st.in[i][S_LATE] && r.uniform() < 0.7 ? free_late_in_col[k] : free_in_col[k];
                const int j = fc[static_cast<std::size_t>(r.below(static_cast<int>(fc.size())))];
                const long w = m[j][k];
                if (j == i || w == old || !st.allowed(i, k, w)) continue;
                move_two(i, k, old, w, j, k, w, old, temp);
                continue;
            }
            long v;
            const double w = r.uniform();
            if (st.in[i][S_LATE] && w < 0.15) {
                // One level toward the block's mean of the column.
                const double mean = static_cast<double>(lo) + static_cast<double>(st.s1[1][k]) / st.npop[1];
                v = static_cast<double>(old) < mean - 25.0 ? old + 50 : static_cast<double>(old) > mean + 25.0 ? old - 50 : old;
            } else if (st.in[i][S_LATE] && w < 0.2 && late_majority(k + 1) > 0) {
                v = late_majority(k + 1);
            } else if (w < 0.25) v = lo;
            else if (w < 0.35) v = hi;
            else if (w < 0.75) v = old + (r.uniform() < 0.5 ? 50 : -50);
            else v = lo + 50L * r.below(static_cast<int>((hi - lo) / 50 + 1));
            if (v < lo || v > hi || !st.allowed(i, k, v)) continue;
            if (r.uniform() < 0.35) {
                // The same change the other way in another free cell of the row,
                // which keeps the row's sum and so the sums of every set.
                const std::vector<int> &fr = free_in_row[i];
                const int l = fr[static_cast<std::size_t>(r.below(static_cast<int>(fr.size())))];
                if (l == k) continue;
                const long old2 = m[i][l], v2 = old2 - (v - old);
                if (v2 < lower_thousandths(l + 1) || v2 > upper_thousandths(l + 1)) continue;
                move_two(i, k, old, v, i, l, old2, v2, temp);
                continue;
            }
            st.apply(i, k, v);
            if (!kept(temp)) st.apply(i, k, old);
        }
    }
    st.reweigh(1.0);
    cost = st.total();
    {
        double cc = 0, rc = 0;
        for (const auto &f : st.colf) cc += f.cost;
        for (double x : st.rowc) rc += x;
        state fresh(m);
        fresh.init(rows);
        fresh.init_far(far_scales, far_min);
        std::printf("set D search: recomputed %.3f\n", fresh.total());
        std::printf("set D search: cost %.3f at the end (whole sets %.3f, column pairs %.3f, columns %.3f, rows %.3f; "
                    "spread %.4f and %.4f)\n",
                    cost, st.global_cost(), st.agree_cost, cc, rc, st.std_sum[0] / NX, st.std_sum[1] / NX);
    }
    return cost;
}

namespace {

// One value of D's table that a move changes.
struct cell_change {
    int i, k;
    long from, to;
};

}  // namespace

long settle_running_sums(std::vector<std::array<long, 124>> &m, const std::vector<std::array<bool, 124>> &frozen,
                         const std::map<char, std::vector<int>> &rows, const std::vector<bool> &movable,
                         const std::vector<int> &tier, const std::vector<int> &far_cols,
                         const std::vector<std::vector<long>> &far_rows, const std::vector<double> &far_scales,
                         double far_min, double target_d, double target_g, double wander, std::uint64_t seed,
                         long tries)
{
    state st(m);
    prepare(st, rows, far_cols, far_rows, far_scales, far_min);
    std::vector<double> value(NV);
    for (int v = 0; v < NV; ++v) value[static_cast<std::size_t>(v)] = static_cast<double>(v) / 1000.0;
    const std::vector<int> &g_rows = rows.at('g');
    // The running sums column by column: the partial sum before every
    // column (and after the last), of D in its order and of G in its own.
    std::vector<double> start_d(NX + 1), start_g(NX + 1);
    auto measure = [&] {
        double sd = 0.0, sg = 0.0;
        for (int k = 0; k < NX; ++k) {
            start_d[k] = sd, start_g[k] = sg;
            for (int i = 0; i < NS; ++i) sd += value[static_cast<std::size_t>(m[i][k])];
            for (int d : g_rows) sg += value[static_cast<std::size_t>(m[d - 1][k])];
        }
        start_d[NX] = sd, start_g[NX] = sg;
    };
    // How much the sum after column k moves when the column is added again
    // from its partial sum before; within one binade every later addition
    // rounds as it did, so this is the change of the whole running sum
    // unless a later partial sum crosses a power of two elsewhere.
    auto column_change = [&](int k, bool of_g) {
        double x = of_g ? start_g[k] : start_d[k];
        if (of_g)
            for (int d : g_rows) x += value[static_cast<std::size_t>(m[d - 1][k])];
        else
            for (int i = 0; i < NS; ++i) x += value[static_cast<std::size_t>(m[i][k])];
        return x - (of_g ? start_g[k + 1] : start_d[k + 1]);
    };
    // Both sums lie in [2^16, 2^17), where doubles are 2^-36 apart.
    const double unit = 0x1.0p-36;
    auto distance = [&](double d, double g) { return std::fabs(d - target_d) / unit + std::fabs(g - target_g) / unit; };

    // H's spread samples (rows 1 to 313 less the fine ones and the four
    // gathered ones) and their counts per level in the columns 1.5 wide.
    const std::set<int> h_fine = {4, 9, 11, 13, 17, 21, 27, 48, 204}, h_gathered = {2, 120, 281, 309};
    std::vector<bool> h_spread(NS, false);
    for (int i = 0; i < NS; ++i) {
        const int p = st.pos_h[i];
        h_spread[i] = p >= 1 && p <= 313 && !h_fine.count(p) && !h_gathered.count(p);
    }
    std::vector<std::vector<int>> spread_hist(NX, std::vector<int>(NV, 0));
    for (int i = 0; i < NS; ++i)
        if (h_spread[i])
            for (int k = 0; k < NX; ++k) ++spread_hist[k][static_cast<std::size_t>(m[i][k])];
    auto spread_checked = [](int k) { return k < 113 && upper_thousandths(k + 1) - lower_thousandths(k + 1) == 1500; };
    // The fewest inputs in which two samples may differ: 21 in D, 26 for
    // neighbours in D and for two samples of H, 103 within H's first 312
    // rows, 109 between a spread sample of H and any other of its samples,
    // 112 between a fine sample of H and any other of its samples.
    auto least_apart = [&](int i, int j) {
        int t = std::abs(i - j) == 1 ? 26 : 21;
        const int pi = st.pos_h[i], pj = st.pos_h[j];
        if (pi && pj) {
            t = std::max(t, 26);
            if (pi <= 312 && pj <= 312) t = std::max(t, 103);
            // A spread sample differs from every other sample of H in 109.
            auto spread = [&](int p) { return p <= 312 && !h_fine.count(p) && !h_gathered.count(p); };
            if (spread(pi) || spread(pj)) t = std::max(t, 109);
            if (h_fine.count(pi) != h_fine.count(pj)) t = std::max(t, 112);
        }
        return t;
    };

    // Normalised distances between H's samples: the sum over the inputs of
    // each difference over its input's span, in units of 1/(L * span) for
    // the least common multiple L of the spans, so that the sums stay exact
    // move after move.  A spread sample stays 0.26 or more from every other
    // sample of H, and a clustered one (the four gathered samples and H's
    // rows from 313) 0.27 or more from every spread sample and within 0.22
    // of some sample: no move takes a pair across one of those lines the
    // wrong way.
    const int nh = static_cast<int>(rows.at('h').size());
    std::vector<int> h_row(static_cast<std::size_t>(nh)), h_kind(static_cast<std::size_t>(nh));
    enum { k_spread, k_clustered, k_fine };
    for (int p = 1; p <= nh; ++p) {
        h_row[p - 1] = rows.at('h')[p - 1] - 1;
        h_kind[p - 1] = h_fine.count(p) ? k_fine : h_gathered.count(p) || p > 312 ? k_clustered : k_spread;
    }
    long long span_lcm = 1;
    for (int k = 0; k < NX; ++k) span_lcm = std::lcm(span_lcm, upper_thousandths(k + 1) - lower_thousandths(k + 1));
    std::vector<long long> span_weight(NX);
    for (int k = 0; k < NX; ++k) span_weight[k] = span_lcm / (upper_thousandths(k + 1) - lower_thousandths(k + 1));
    // In those units, 124 times a distance x is x * 124 * L.
    auto below = [&](long long d, long hundredths_of_124x) { return d * 100 < hundredths_of_124x * span_lcm; };
    const long spread_line = 3224, apart_line = 3348, near_line = 2728;  // 124 times 0.26, 0.27 and 0.22, in hundredths
    std::vector<long long> hd(static_cast<std::size_t>(nh) * nh, 0);
    for (int p = 0; p < nh; ++p)
        for (int q = p + 1; q < nh; ++q) {
            long long x = 0;
            for (int k = 0; k < NX; ++k) x += std::labs(m[h_row[p]][k] - m[h_row[q]][k]) * span_weight[k];
            hd[static_cast<std::size_t>(p) * nh + q] = hd[static_cast<std::size_t>(q) * nh + p] = x;
        }
    // Sets one value of the table, keeping the distances of H up to date.
    auto put = [&](int i, int k, long to) {
        if (const int p1 = st.pos_h[i]) {
            const int p = p1 - 1;
            const long from = m[i][k];
            for (int q = 0; q < nh; ++q) {
                if (q == p) continue;
                const long y = m[h_row[q]][k];
                const long long dd = (std::labs(to - y) - std::labs(from - y)) * span_weight[k];
                hd[static_cast<std::size_t>(p) * nh + q] += dd, hd[static_cast<std::size_t>(q) * nh + p] += dd;
            }
        }
        st.apply(i, k, to);
    };
    auto near_some = [&](int p) {
        for (int q = 0; q < nh; ++q)
            if (q != p && below(hd[static_cast<std::size_t>(p) * nh + q], near_line)) return true;
        return false;
    };
    // Whether the pairs of the touched positions of H, which stood at the
    // distances was (a row of nh per position), are on the right side of
    // every line.
    auto h_apart_kept = [&](const std::vector<int> &touched, const std::vector<long long> &was) {
        for (std::size_t t = 0; t < touched.size(); ++t) {
            const int p = touched[t];
            for (int q = 0; q < nh; ++q) {
                if (q == p) continue;
                const long long o = was[t * static_cast<std::size_t>(nh) + q], n = hd[static_cast<std::size_t>(p) * nh + q];
                if (n >= o) {
                    // Farther: a clustered sample may lose its only near one.
                    for (int c : {p, q})
                        if (h_kind[c] == k_clustered && below(o, near_line) && !below(n, near_line) && !near_some(c))
                            return false;
                    continue;
                }
                const bool spread_p = h_kind[p] == k_spread, spread_q = h_kind[q] == k_spread;
                if ((spread_p || spread_q) && below(n, spread_line)) return false;
                if (((spread_p && h_kind[q] == k_clustered) || (spread_q && h_kind[p] == k_clustered)) && below(n, apart_line))
                    return false;
            }
        }
        return true;
    };

    // Columns and rows whose part of the cost is not zero stay as they are:
    // a move there could trade one unmet count for another.
    std::vector<std::pair<int, int>> free_cells, open_cells, second_cells;
    std::vector<std::vector<int>> free_in_col(NX), open_in_col(NX), second_in_col(NX), free_in_row(NS);
    int busy_cols = 0, busy_rows = 0;
    for (int k = 0; k < NX; ++k) busy_cols += movable[k] && st.colf[k].cost > 0;
    for (int i = 0; i < NS; ++i) busy_rows += st.rowc[i] > 0;
    std::printf("set D sums: %d columns and %d rows with a cost left alone\n", busy_cols, busy_rows);
    for (int i = 0; i < NS; ++i)
        for (int k = 0; k < NX; ++k) {
            const long x = m[i][k];
            if (frozen[i][k] || !movable[k] || st.colf[k].cost > 0 || st.rowc[i] > 0 || x == lower_thousandths(k + 1) ||
                x == upper_thousandths(k + 1))
                continue;
            free_cells.push_back({i, k}), free_in_col[k].push_back(i), free_in_row[i].push_back(k);
            if (tier[i] == 0) open_cells.push_back({i, k}), open_in_col[k].push_back(i);
            if (tier[i] == 1) second_cells.push_back({i, k}), second_in_col[k].push_back(i);
        }
    measure();
    double now = distance(start_d[NX], start_g[NX]);
    std::printf("set D sums: %zu free values (%zu in the open rows, %zu in the second ones), %.0f units in the last place "
                "from the stated running sums at the start\n",
                free_cells.size(), open_cells.size(), second_cells.size(), now);
    // First the sums in thousandths, by swaps alone and wherever they are
    // free; then the running sums, by every kind of move, outside the
    // steady rows.
    auto sums_off = [&] {
        const std::vector<double> p = st.global_parts();
        return p[11] + p[12] + p[13] > 0;
    };
    bool sums_phase = sums_off();

    std::vector<short> before_dist(static_cast<std::size_t>(2) * NS);
    // Applies move ch where every guard lets it; otherwise leaves the table
    // as it was and returns false.  gained: how much the parts of the cost
    // the move touches went down.
    auto apply_checked = [&](const std::vector<cell_change> &ch, double &gained) {
        for (const cell_change &c : ch)
            if (c.to <= lower_thousandths(c.k + 1) || c.to >= upper_thousandths(c.k + 1)) return false;
        // The spread samples of H keep 3 to 18 values at every level.
        {
            std::map<std::pair<int, long>, int> delta;
            for (const cell_change &c : ch)
                if (h_spread[c.i] && spread_checked(c.k)) --delta[{c.k, c.from}], ++delta[{c.k, c.to}];
            for (auto &[kv, dn] : delta) {
                const int n = spread_hist[kv.first][static_cast<std::size_t>(kv.second)];
                auto miss = [](int x) { return x < 3 ? 3 - x : x > 18 ? x - 18 : 0; };
                if (miss(n + dn) > miss(n)) return false;
            }
        }
        // The parts of the cost the move can change, before it.
        const std::vector<double> g0 = st.global_parts();
        const double a0 = st.agree_cost;
        std::vector<int> cols_touched, rows_touched;
        for (const cell_change &c : ch) {
            if (std::find(cols_touched.begin(), cols_touched.end(), c.k) == cols_touched.end()) cols_touched.push_back(c.k);
            if (std::find(rows_touched.begin(), rows_touched.end(), c.i) == rows_touched.end()) rows_touched.push_back(c.i);
        }
        std::vector<double> c0, r0;
        for (int kk : cols_touched) c0.push_back(st.colf[kk].cost);
        for (int ii : rows_touched) r0.push_back(st.rowc[ii]);
        for (std::size_t q = 0; q < rows_touched.size(); ++q)
            std::copy_n(&st.dist[static_cast<std::size_t>(rows_touched[q]) * NS], NS, &before_dist[q * NS]);
        std::vector<std::array<bool, 2>> late_had;
        for (const cell_change &c : ch)
            late_had.push_back({st.hc(S_HLATE, c.k, c.from) > 0, st.hc(S_HLATE, c.k, c.to) > 0});
        std::vector<int> h_touched;
        std::vector<long long> h_was;
        for (int ii : rows_touched)
            if (const int p1 = st.pos_h[ii]) {
                h_touched.push_back(p1 - 1);
                h_was.insert(h_was.end(), hd.begin() + static_cast<std::ptrdiff_t>(p1 - 1) * nh,
                             hd.begin() + static_cast<std::ptrdiff_t>(p1) * nh);
            }
        // Apply, each value where the search allows it.
        std::size_t applied = 0;
        for (; applied < ch.size(); ++applied) {
            const cell_change &c = ch[applied];
            if (m[c.i][c.k] != c.from || !st.allowed(c.i, c.k, c.to)) break;
            put(c.i, c.k, c.to);
        }
        bool ok = applied == ch.size();
        if (ok) {
            const std::vector<double> g1 = st.global_parts();
            ok = st.agree_cost <= a0 + 1e-9;
            gained = a0 - st.agree_cost;
            for (std::size_t q = 0; q < g0.size(); ++q) ok &= g1[q] <= g0[q] + 1e-9, gained += g0[q] - g1[q];
            for (std::size_t q = 0; q < cols_touched.size() && ok; ++q) ok = st.colf[cols_touched[q]].cost <= c0[q] + 1e-9;
            for (std::size_t q = 0; q < rows_touched.size() && ok; ++q) ok = st.rowc[rows_touched[q]] <= r0[q] + 1e-9;
            for (std::size_t q = 0; q < ch.size() && ok; ++q)
                ok = (st.hc(S_HLATE, ch[q].k, ch[q].from) > 0) == late_had[q][0] &&
                     (st.hc(S_HLATE, ch[q].k, ch[q].to) > 0) == late_had[q][1];
            for (std::size_t q = 0; q < rows_touched.size() && ok; ++q) {
                const int a = rows_touched[q];
                for (int j = 0; j < NS && ok; ++j) {
                    if (j == a) continue;
                    const short was = before_dist[q * NS + static_cast<std::size_t>(j)];
                    const short is = st.dist[static_cast<std::size_t>(a) * NS + static_cast<std::size_t>(j)];
                    ok = is >= was || is >= least_apart(a, j);
                }
            }
        }
        if (ok) ok = h_apart_kept(h_touched, h_was);
        if (!ok)
            for (std::size_t q = applied; q-- > 0;) put(ch[q].i, ch[q].k, ch[q].from);
        return ok;
    };
    auto undo = [&](const std::vector<cell_change> &ch) {
        for (std::size_t q = ch.size(); q-- > 0;) put(ch[q].i, ch[q].k, ch[q].from);
    };
    auto commit = [&](const std::vector<cell_change> &ch) {
        for (const cell_change &c : ch)
            if (h_spread[c.i]) --spread_hist[c.k][static_cast<std::size_t>(c.from)], ++spread_hist[c.k][static_cast<std::size_t>(c.to)];
    };
    // The change of the sums as the touched columns give it.
    auto estimate = [&](const std::vector<cell_change> &ch) {
        double d = start_d[NX], g = start_g[NX];
        std::vector<int> cols;
        for (const cell_change &c : ch)
            if (std::find(cols.begin(), cols.end(), c.k) == cols.end()) cols.push_back(c.k);
        for (int kk : cols) d += column_change(kk, false), g += column_change(kk, true);
        return distance(d, g);
    };

    rng r(seed);
    long kept = 0;
    // Draws a move in the given cells and keeps it where the sums come
    // nearer (or, by the chance given, stay as near).
    auto walk = [&](const std::vector<std::pair<int, int>> &tier_cells, const std::vector<std::vector<int>> &tier_in_col,
                    double wander_now, long steps) {
    if (tier_cells.empty()) return;
    const bool for_sums = sums_phase;
    for (long t = 0; t < steps && (for_sums ? sums_phase : now > 0); ++t) {
        // Draw a move: two opposite steps in one column, in one row, or a swap.
        const std::vector<std::pair<int, int>> &cells = sums_phase ? free_cells : tier_cells;
        const auto [i, k] = cells[static_cast<std::size_t>(r.below(static_cast<int>(cells.size())))];
        const std::vector<int> &fc = sums_phase ? free_in_col[k] : tier_in_col[k];
        std::vector<cell_change> ch;
        const double u = sums_phase ? 1.0 : r.uniform();
        const long step = r.uniform() < 0.5 ? 50 : -50;
        if (u < 0.4) {
            const int j = fc[static_cast<std::size_t>(r.below(static_cast<int>(fc.size())))];
            if (j == i) continue;
            ch = {{i, k, m[i][k], m[i][k] + step}, {j, k, m[j][k], m[j][k] - step}};
        } else if (u < 0.8) {
            const std::vector<int> &fr = free_in_row[i];
            const int l = fr[static_cast<std::size_t>(r.below(static_cast<int>(fr.size())))];
            if (l == k) continue;
            ch = {{i, k, m[i][k], m[i][k] + step}, {i, l, m[i][l], m[i][l] - step}};
        } else {
            const int j = fc[static_cast<std::size_t>(r.below(static_cast<int>(fc.size())))];
            if (j == i || m[j][k] == m[i][k]) continue;
            ch = {{i, k, m[i][k], m[j][k]}, {j, k, m[j][k], m[i][k]}};
        }
        double gained = 0;
        if (!apply_checked(ch, gained)) continue;
        // The change of the sums, first as the touched columns give it, then
        // in full for a move that is to be kept.
        const double est = estimate(ch);
        bool keep = sums_phase ? gained > 1e-9 : est < now || (est == now && (gained > 1e-9 || r.uniform() < wander_now));
        if (keep) {
            const std::vector<double> was_d = start_d, was_g = start_g;
            measure();
            const double next = distance(start_d[NX], start_g[NX]);
            keep = sums_phase || next < now || (next == now && est == now);
            if (keep) now = next;
            else start_d = was_d, start_g = was_g;
        }
        if (keep) {
            ++kept;
            sums_phase = sums_phase && sums_off();
            commit(ch);
        } else {
            undo(ch);
        }
    }
    };
    if (sums_phase) walk(free_cells, free_in_col, 0.0, tries);
    sums_phase = false;
    walk(open_cells, open_in_col, wander, tries);

    // Where no single drawn move brings the sums nearer: every move of the
    // open rows in turn, measured in full, and then pairs of them whose
    // changes add up to what is left.
    for (int round = 0; round < 40 && now > 0; ++round) {
        struct measured {
            std::vector<cell_change> ch;
            long dd, dg;
        };
        std::vector<measured> all;
        const double base_d = start_d[NX], base_g = start_g[NX];
        auto consider = [&](const std::vector<cell_change> &ch) {
            double gained = 0;
            if (!apply_checked(ch, gained)) return;
            // Measured in full: a change in a lower binade may or may not
            // carry into the last place.
            const std::vector<double> was_d = start_d, was_g = start_g;
            measure();
            const double d = start_d[NX], g = start_g[NX];
            start_d = was_d, start_g = was_g;
            undo(ch);
            const long dd = std::lround((d - base_d) / unit), dg = std::lround((g - base_g) / unit);
            if (dd != 0 || dg != 0) all.push_back({ch, dd, dg});
        };
        for (const auto &[i, k] : open_cells) {
            for (int j : open_in_col[k]) {
                if (j <= i) continue;
                for (long step : {50L, -50L}) consider({{i, k, m[i][k], m[i][k] + step}, {j, k, m[j][k], m[j][k] - step}});
                if (m[j][k] != m[i][k]) consider({{i, k, m[i][k], m[j][k]}, {j, k, m[j][k], m[i][k]}});
            }
            for (int l : free_in_row[i]) {
                if (l <= k) continue;
                for (long step : {50L, -50L}) consider({{i, k, m[i][k], m[i][k] + step}, {i, l, m[i][l], m[i][l] - step}});
            }
        }
        const long need_d = std::lround((target_d - base_d) / unit), need_g = std::lround((target_g - base_g) / unit);
        auto left = [&](long dd, long dg) { return std::labs(need_d - dd) + std::labs(need_g - dg); };
        // The best single move, else the best pair that applies together.
        long best = static_cast<long>(now);
        std::vector<const measured *> pick;
        for (const measured &a : all)
            if (left(a.dd, a.dg) < best) best = left(a.dd, a.dg), pick = {&a};
        if (pick.empty()) {
            std::map<std::pair<long, long>, std::vector<const measured *>> by_change;
            for (const measured &a : all) by_change[{a.dd, a.dg}].push_back(&a);
            for (const measured &a : all) {
                if (best == 0) break;
                for (long ed = -2; ed <= 2 && best > 0; ++ed)
                    for (long eg = -2; eg <= 2 && best > 0; ++eg) {
                        const long want_d = need_d - a.dd + ed, want_g = need_g - a.dg + eg;
                        const long l2 = std::labs(ed) + std::labs(eg);
                        if (l2 >= best) continue;
                        auto it = by_change.find({want_d, want_g});
                        if (it == by_change.end()) continue;
                        for (const measured *b : it->second) {
                            if (b == &a) continue;
                            best = l2, pick = {&a, b};
                            break;
                        }
                    }
            }
        }
        // Apply what was picked, in full and with every guard; keep it only
        // if the sums come nearer.
        bool moved = false;
        if (!pick.empty()) {
            std::vector<const measured *> done;
            bool ok = true;
            for (const measured *x : pick) {
                double gained = 0;
                if (!apply_checked(x->ch, gained)) {
                    ok = false;
                    break;
                }
                done.push_back(x);
            }
            measure();
            const double next = distance(start_d[NX], start_g[NX]);
            if (ok && next < now) {
                now = next;
                for (const measured *x : done) commit(x->ch), ++kept;
                moved = true;
            } else {
                for (auto it = done.rbegin(); it != done.rend(); ++it) undo((*it)->ch);
                measure();
            }
        }
        std::printf("set D sums: round %d over %zu measured moves, %.0f units left\n", round + 1, all.size(), now);
        if (!moved) break;
    }
    // What the open rows cannot give, the second rows give, by moves that
    // bring the sums nearer.
    const long kept_open = kept;
    walk(second_cells, second_in_col, 0.0, tries);
    std::printf("set D sums: %ld moves in the second rows\n", kept - kept_open);
    measure();
    const double d = start_d[NX], g = start_g[NX];
    std::printf("set D sums: %ld moves kept; running sums %.17g (D) and %.17g (G), %.0f units from the stated ones\n", kept,
                d, g, distance(d, g));
    return static_cast<long>(distance(d, g));
}

}  // namespace datagen::dh
