// The trade of one value that lets model 24's stated outputs come out (see
// sets_d_to_h_tail.h).
#include "sets_d_to_h_tail.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <string>

#include "datagen.h"
#include "models_23_38_bits.h"
#include "problem/objective_coefficients.h"
#include "record.h"
#include "set_c_tables.h"
#include "sets_d_to_h_facts.h"

namespace datagen {

namespace {

using namespace dh;

constexpr int NS = 544, NX = 124;

// Model 24's stated constants: its scales, trend, exponent, the weights of
// the samples at the end of H's order and the outputs at uniform designs.
struct stated_tail {
    std::vector<double> theta;
    double beta1 = 0, p = 0, evp = 0;
    std::vector<double> weights;                     // of the tail samples, in H's order
    std::vector<std::pair<double, double>> designs;  // (normalised value, output)
};

// Whether every stated output can come out, by the fit's own test, once
// the weights before the tail are free: only the tail samples' terms
// matter, so the record holds them behind one sample of weight 0.
bool tail_outputs_reach(const stated_tail &st, const std::vector<std::vector<long>> &d, const std::vector<int> &tail,
                        std::vector<long long> *nearest)
{
    model_record r;
    r.model = 24, r.n_x = NX, r.n_s = static_cast<int>(tail.size()) + 1, r.nused = r.n_s, r.uselog = 0;
    r.p = st.p, r.evp = st.evp;
    r.beta.assign(NX + 1, 0.0);
    r.beta[0] = st.beta1;
    r.theta = st.theta;
    r.pcoef.assign(1, 0.0);
    r.pcoef.insert(r.pcoef.end(), st.weights.begin(), st.weights.end());
    r.s.assign(static_cast<std::size_t>(NX) * r.n_s, 0.0);
    for (int k = 0; k < NX; ++k)
        for (int i = 0; i < r.n_s; ++i)
            r.s[static_cast<std::size_t>(k) * r.n_s + i] = thousandths(d[tail[i == 0 ? 0 : i - 1]][k]);
    bool all = true;
    if (nearest) nearest->clear();
    for (auto [x, want] : st.designs) {
        long long n = 0;
        const bool ok = h_models::tail_reaches(r, uniform_design(x), want, 0, n);
        all = all && ok;
        if (nearest) nearest->push_back(n);
        if (!all && !nearest) break;
    }
    return all;
}

}  // namespace

void reach_tail_outputs_of_h(const context &c, std::vector<std::array<long, 124>> &m, const std::vector<int> &far_cols,
                             const std::vector<std::vector<long>> &far_rows, const std::vector<double> &far_scales,
                             double far_min)
{
    const fact_file ff = read_facts(c.dir + "/tools/datagen/constants/g24.txt");
    const std::vector<int> &h_rows = c.sets.at('h').rows_in_d;
    const int nh = static_cast<int>(h_rows.size());
    stated_tail st;
    const fact *th = ff.one("theta_all");
    if (!th || th->values.size() < NX) return;
    for (int k = 0; k < NX; ++k) st.theta.push_back(th->num(static_cast<std::size_t>(k)));
    st.beta1 = ff.num("beta1", 0.0), st.p = ff.num("p", 0.0), st.evp = ff.num("evp", 0.0);
    std::map<int, double> weight;
    for (const fact *f : ff.all("pcoef")) weight[f->integer(0)] = f->num(1);
    int last_free = nh;  // the last H sample (1-based) whose weight is free
    while (last_free >= 1 && weight.count(last_free)) --last_free;
    if (last_free == nh) return;
    std::vector<int> tail;  // D rows (0-based) of H's tail samples, in H's order
    for (int i = last_free + 1; i <= nh; ++i) {
        tail.push_back(h_rows[static_cast<std::size_t>(i - 1)] - 1);
        st.weights.push_back(weight[i]);
    }
    for (const fact *f : ff.all("out_entry")) st.designs.push_back({f->num(0), f->num(1)});

    tail_problem p;
    p.d.assign(NS, std::vector<long>(NX));
    for (int i = 0; i < NS; ++i)
        for (int k = 0; k < NX; ++k) p.d[i][k] = m[i][k];
    // Sample 544 stays whole: it is the sample the gathered block is drawn
    // around, and H's last sample, named where H meets set C.
    for (int r : tail)
        if (r != NS - 1) p.tail.push_back(r);
    for (int r : group40) p.group.push_back(r - 1);
    // The columns where the group's samples differ: the others hold one
    // common value across the group.
    {
        std::set<int> common(shared65.begin(), shared65.end());
        for (int k = 1; k <= NX; ++k)
            if (!common.count(k)) p.columns.push_back(k - 1);
    }
    // The set searches keep the group's samples whole; a trade within the
    // group keeps the group's values, so here only the cells that a fact
    // or another set ties hold: the stated rows and elements of every set,
    // and the rows equal to a sample of set I at I's inputs.
    p.frozen.assign(NS, std::vector<bool>(NX, false));
    {
        const sample_set &in = c.sets.at('i');
        std::set<std::vector<long>> i_rows;
        for (int j = 0; j < in.ns; ++j) {
            std::vector<long> r;
            for (int q = 0; q < in.nx; ++q) r.push_back(to_thousandths(in.at(j, q)));
            i_rows.insert(r);
        }
        for (int i = 0; i < NS; ++i) {
            std::vector<long> r;
            for (int q = 0; q < in.nx; ++q) r.push_back(m[static_cast<std::size_t>(i)][c.t.rrrr[q] - 1]);
            if (i_rows.count(r))
                for (int q = 0; q < in.nx; ++q) p.frozen[i][c.t.rrrr[q] - 1] = true;
        }
    }
    for (char l : {'d', 'e', 'f', 'g', 'h'}) {
        const fact_file &sf = c.set_facts.at(l);
        auto row_of = [&](int i) { return l == 'd' ? i : c.sets.at(l).rows_in_d.at(static_cast<std::size_t>(i - 1)); };
        for (const fact *f : sf.all("row")) p.frozen[row_of(f->integer(0)) - 1].assign(NX, true);
        for (const fact *f : sf.all("elem")) p.frozen[row_of(f->integer(0)) - 1][f->integer(1) - 1] = true;
    }

    // Partners hold no stated weight in any model of sets E to H.
    p.tail_side_only.assign(NS, false);
    for (int model = 1; model <= 68; ++model) {
        const fact_file mf = read_facts(c.dir + "/tools/datagen/constants/g" + std::to_string(model) + ".txt");
        const fact *set = mf.one("set");
        if (!set || set->values.empty() || set->values[0].size() != 1) continue;
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(set->values[0][0])));
        if (l < 'e' || l > 'h') continue;
        const std::vector<int> &rows = c.sets.at(l).rows_in_d;
        for (const fact *f : mf.all("pcoef")) {
            const int i = f->integer(0);
            if (i >= 1 && i <= static_cast<int>(rows.size())) p.tail_side_only[static_cast<std::size_t>(rows[i - 1] - 1)] = true;
        }
    }

    // Memberships and H's positions.
    std::map<char, std::vector<bool>> in;
    for (char l : {'e', 'f', 'g', 'h'}) {
        in[l].assign(NS, false);
        for (int r : c.sets.at(l).rows_in_d) in[l][r - 1] = true;
    }
    std::vector<int> pos_h(NS, 0);
    for (int q = 0; q < nh; ++q) pos_h[h_rows[q] - 1] = q + 1;
    std::vector<bool> in_c(NS, false);
    for (int i : set_c_tables::h_samples_held_by_c()) in_c[h_rows.at(static_cast<std::size_t>(i - 1)) - 1] = true;
    const std::set<int> h_fine = {4, 9, 11, 13, 17, 21, 27, 48, 204}, h_gathered = {2, 120, 281, 309};
    auto spread = [&](int pos) { return pos >= 1 && pos <= 312 && !h_fine.count(pos) && !h_gathered.count(pos); };
    auto clustered = [&](int pos) { return h_gathered.count(pos) || pos > 312; };
    // The fewest inputs in which two samples may differ, as the set build
    // keeps them.
    auto least_apart = [&](int i, int j) {
        int t = std::abs(i - j) == 1 ? 26 : 21;
        const int pi = pos_h[i], pj = pos_h[j];
        if (pi && pj) {
            t = std::max(t, 26);
            if (pi <= 312 && pj <= 312) t = std::max(t, 103);
            if (spread(pi) || spread(pj)) t = std::max(t, 109);
            if (h_fine.count(pi) != h_fine.count(pj)) t = std::max(t, 112);
        }
        return t;
    };
    // Normalised distances within H in exact units (see settle_running_sums).
    long long span_lcm = 1;
    for (int k = 0; k < NX; ++k) span_lcm = std::lcm(span_lcm, upper_thousandths(k + 1) - lower_thousandths(k + 1));
    std::vector<long long> span_weight(NX);
    for (int k = 0; k < NX; ++k) span_weight[k] = span_lcm / (upper_thousandths(k + 1) - lower_thousandths(k + 1));
    auto below = [&](long long dd, long hundredths_of_124x) { return dd * 100 < hundredths_of_124x * span_lcm; };
    const long spread_line = 3224, apart_line = 3348, near_line = 2728;
    auto hdist = [&](const std::vector<std::vector<long>> &d, int i, int j) {
        long long x = 0;
        for (int k = 0; k < NX; ++k) x += std::labs(d[i][k] - d[j][k]) * span_weight[k];
        return x;
    };
    auto near_some = [&](const std::vector<std::vector<long>> &d, int i) {
        for (int r : h_rows)
            if (r - 1 != i && below(hdist(d, i, r - 1), near_line)) return true;
        return false;
    };
    // The far design of E's distance sums.
    std::vector<double> far_x(NX);
    for (int k = 0; k < NX; ++k) far_x[k] = (design_upper(k + 1) - design_lower(k + 1)) * 10.0 + design_lower(k + 1);
    auto far_sum = [&](const std::vector<long> &row) {
        double s = 0;
        for (int k = 0; k < NX; ++k)
            s += far_scales[k] * std::pow(std::fabs(far_x[k] - static_cast<double>(row[k]) / 1000.0), 1.9);
        return s;
    };
    auto objective = [](const std::vector<long> &row) {
        double f = 0;
        for (int k = 0; k < NX; ++k) f += krigeval::objective_coefficients[k] * static_cast<double>(row[k]);
        return f / 1000.0;
    };
    auto distinct = [](const std::vector<long> &row) { return std::set<long>(row.begin(), row.end()).size(); };

    std::map<std::string, long> rejected;
    p.keeps = [&](const std::vector<std::vector<long>> &d, const tail_swap &s) {
        const int a = s.a, b = s.b, k = s.k;
        const long now_a = d[a][k], now_b = d[b][k];  // the values after the trade
        auto no = [&](const char *why) {
            ++rejected[why];
            return false;
        };
        // The same sets, and within H the same block: every column of every
        // set keeps its values.
        for (char l : {'e', 'f', 'g', 'h'})
            if (in[l][a] != in[l][b]) return no("membership");
        if (pos_h[a] && (pos_h[a] >= 314) != (pos_h[b] >= 314)) return no("membership");
        // No bound value moves between rows: every row keeps its counts at
        // the bounds.
        const long lo = lower_thousandths(k + 1), hi = upper_thousandths(k + 1);
        for (long v : {now_a, now_b})
            if (v == lo || v == hi) return no("bound value");
        // Nor sample 544's value: every sample keeps its agreements with
        // sample 544, and every column shared with it by the samples that
        // resemble it stays shared.
        for (long v : {now_a, now_b})
            if (v == d[NS - 1][k]) return no("value of sample 544");
        // A sample of H that C holds takes no value C's design columns lack.
        for (auto [r, was] : {std::pair<int, long>{a, now_b}, {b, now_a}})
            if (in_c[r] && set_c_tables::c_lacks_value_at_input(k + 1, d[r][k]) &&
                !set_c_tables::c_lacks_value_at_input(k + 1, was))
                return no("value set C lacks");
        // Each row keeps its number of distinct values.
        std::vector<long> was_a = d[a], was_b = d[b];
        was_a[k] = now_b, was_b[k] = now_a;
        if (distinct(d[a]) != distinct(was_a) || distinct(d[b]) != distinct(was_b)) return no("distinct values");
        // The objective of a gathered sample stays below its line.
        for (auto [r, was] : {std::pair<int, const std::vector<long> *>{a, &was_a}, {b, &was_b}}) {
            const double f = objective(d[r]);
            if (f > 262.45 && f > objective(*was)) return no("objective");
        }
        // Distances between samples: none falls below what the sets ask.
        for (int r : {a, b}) {
            const long now = d[r][k];
            for (int j = 0; j < NS; ++j) {
                if (j == a || j == b || d[j][k] != now) continue;
                // j holds the value r took, so r came one input nearer to j.
                int n = 0;
                for (int q = 0; q < NX; ++q) n += d[r][q] != d[j][q];
                if (n < least_apart(r, j)) return no("samples too close");
            }
        }
        // Columns agree in no more samples than they may.
        for (int l = 0; l < NX; ++l) {
            if (l == k) continue;
            const int delta =
                (d[a][k] == d[a][l]) - (was_a[k] == d[a][l]) + (d[b][k] == d[b][l]) - (was_b[k] == d[b][l]);
            if (delta <= 0) continue;
            int n = 0;
            for (int i = 0; i < NS; ++i) n += d[i][k] == d[i][l];
            if (n > 210 || (k == 16 && l == 17) || (k == 17 && l == 16)) return no("columns agree");
        }
        // Away from the points of set I that are not rows of D.
        for (std::size_t q = 0; q < far_cols.size(); ++q) {
            if (far_cols[q] != k) continue;
            for (int r : {a, b})
                for (const std::vector<long> &o : far_rows) {
                    bool away = false;
                    for (std::size_t u = 0; u < far_cols.size() && !away; ++u)
                        away = std::labs(d[r][static_cast<std::size_t>(far_cols[u])] - o[u]) >= 850;
                    if (!away) return no("near set I");
                }
        }
        // E's samples far from the far design.
        if (far_scales.size() == NX && in['e'][a]) {
            for (auto [r, was] : {std::pair<int, const std::vector<long> *>{a, &was_a}, {b, &was_b}}) {
                const double sn = far_sum(d[r]);
                if (sn < far_min && sn < far_sum(*was)) return no("far design");
            }
        }
        // H's normalised distances: no pair crosses a line the wrong way (a
        // spread sample 0.26 or more from every other sample, a clustered
        // one 0.27 or more from every spread sample and within 0.22 of some
        // sample).  A pair already on the wrong side of a line (most
        // clustered samples have a spread sample nearer than 0.27) may
        // move: that leaves every sample that meets its lines meeting them.
        if (pos_h[a]) {
            for (auto [r, was] : {std::pair<int, const std::vector<long> *>{a, &was_a}, {b, &was_b}}) {
                const int pr = pos_h[r];
                for (int j : h_rows) {
                    const int i = j - 1;
                    if (i == r) continue;
                    const int pj = pos_h[i];
                    const long long n = hdist(d, r, i);
                    std::vector<long> other = d[i];
                    if (i == a) other = was_a;
                    if (i == b) other = was_b;
                    long long o = 0;
                    for (int q = 0; q < NX; ++q) o += std::labs((*was)[q] - other[q]) * span_weight[q];
                    if (n >= o) {
                        for (int cc : {r, i})
                            if (clustered(pos_h[cc]) && below(o, near_line) && !below(n, near_line) &&
                                !near_some(d, cc))
                                return no("H distances");
                        continue;
                    }
                    auto crosses = [&](long line) { return below(n, line) && !below(o, line); };
                    if ((spread(pr) || spread(pj)) && crosses(spread_line)) return no("H distances");
                    if (((spread(pr) && clustered(pj)) || (spread(pj) && clustered(pr))) && crosses(apart_line))
                        return no("H distances");
                }
            }
        }
        return true;
    };
    std::vector<long long> nearest;
    tail_outputs_reach(st, p.d, tail, &nearest);
    {
        std::string line;
        for (std::size_t q = 0; q < nearest.size(); ++q)
            line += (q ? ", " : "") + shortest(st.designs[q].first) + ": " + std::to_string(nearest[q]);
        std::printf("set H tail: model 24's stated outputs off what can come out by %s units in the last place\n",
                    line.c_str());
    }
    p.reaches = [&](const std::vector<std::vector<long>> &d) { return tail_outputs_reach(st, d, tail, nullptr); };
    p.tries = 200000;
    const tail_result res = swap_into_tail(p);
    if (res.swapped) {
        const auto [a, b, k] = res.swap;
        std::printf("set H tail: D samples %d and %d trade their values of input %d (%ld and %ld thousandths) "
                    "after %ld tries\n",
                    a + 1, b + 1, k + 1, p.d[b][k], p.d[a][k], res.tried);
        for (int i : {a, b}) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = p.d[i][k];
    } else if (!res.reached) {
        std::string why;
        for (const auto &[w, n] : rejected) why += (why.empty() ? "" : "; ") + w + ": " + std::to_string(n);
        std::printf("set H tail: no trade lets every stated output come out (%ld tried; passed over: %s)\n", res.tried,
                    why.c_str());
    }
}

}  // namespace datagen
