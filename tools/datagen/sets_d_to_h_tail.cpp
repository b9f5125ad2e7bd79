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
#include "record.h"
#include "set_c_tables.h"
#include "sets_d_to_h_extremes.h"
#include "sets_d_to_h_facts.h"

namespace datagen {

namespace {

using namespace dh;

constexpr int NS = 544, NX = 124;

// A model's stated constants over H: the weights of the samples at the
// end of H's order (held), and its outputs to the bit at uniform designs
// and at H's samples.
struct stated_tail {
    held_tail held;
    std::vector<held_output> designs, samples;
    std::vector<double> design_at;  // each design output's normalised value
    std::vector<int> sample_at;     // each sample output's position in H (1-based)
};

bool read_stated_tail(const context &c, int model, const std::vector<int> &h_rows, stated_tail &st)
{
    const fact_file ff = read_facts(c.dir + "/tools/datagen/constants/g" + std::to_string(model) + ".txt");
    const int nh = static_cast<int>(h_rows.size());
    const fact *th = ff.one("theta_all");
    if (!th || th->values.size() < NX) return false;
    st.held.model = model;
    for (int k = 0; k < NX; ++k) st.held.theta.push_back(th->num(static_cast<std::size_t>(k)));
    st.held.beta1 = ff.num("beta1", 0.0), st.held.p = ff.num("p", 0.0), st.held.evp = ff.num("evp", 0.0);
    std::map<int, double> weight;
    for (const fact *f : ff.all("pcoef")) weight[f->integer(0)] = f->num(1);
    int last_free = nh;  // the last H sample (1-based) whose weight is free
    while (last_free >= 1 && weight.count(last_free)) --last_free;
    if (last_free == nh) return false;
    for (int i = last_free + 1; i <= nh; ++i) {
        st.held.rows.push_back(h_rows[static_cast<std::size_t>(i - 1)] - 1);
        st.held.weights.push_back(weight[i]);
    }
    for (const fact *f : ff.all("out_entry")) {
        st.designs.push_back({-1, uniform_design(f->num(0)), f->num(1)});
        st.design_at.push_back(f->num(0));
    }
    for (const fact *f : ff.all("out_sample")) {
        const int i = f->integer(0);
        if (i < 1 || i > nh) continue;
        st.samples.push_back({h_rows[static_cast<std::size_t>(i - 1)] - 1, {}, f->num(1)});
        st.sample_at.push_back(i);
    }
    return true;
}

// Whether every output of `outs` can come out with the table as it is;
// `nearest` (when given) gets each one's distance.
bool outputs_reach(const held_tail &h, const std::vector<std::vector<long>> &d, const std::vector<held_output> &outs,
                   std::vector<long long> *nearest)
{
    bool all = true;
    if (nearest) nearest->clear();
    for (const held_output &o : outs) {
        long long n = 0;
        const bool ok = held_output_reaches(h, d, o, &n);
        all = all && ok;
        if (nearest) nearest->push_back(n);
        if (!all && !nearest) break;
    }
    return all;
}

// Model 22's values at H's samples, after the pass for model 24 (whose
// table, guards and frozen cells `base` holds).  Each value that cannot
// come out is mended by a trade of one value between its own sample and
// another sample of H of the same kind, block and memberships (as the
// trades that place H's extremes take them, under all of their guards and
// keeping the margins they reached): one that no model of E to H states a
// weight or a value of, outside the gathered groups and the fine samples,
// whose values the set build ties; in the columns of the common setting
// (the others are set C's inputs, on which C's samples are matched with
// H's, in particular H's samples 2, 120 and 281), less set I's inputs and
// inputs 37 and 67 (their values at the lower bound and above 2.2 are
// counted by sample) and 116 and 117 (H's farthest pairs).  Every value
// of model 22 that comes out before, and model 24's stated outputs when
// they come out, still do after the trade.  Returns the rows the mended
// values rest on, which later stages hold.
std::vector<int> reach_sample_values_of_h(const context &c, std::vector<std::array<long, 124>> &m, tail_problem &base,
                                          const std::vector<bool> &value_stated, std::map<std::string, long> &rejected)
{
    const std::vector<int> &h_rows = c.sets.at('h').rows_in_d;
    stated_tail st;
    if (!read_stated_tail(c, 22, h_rows, st) || st.samples.empty()) return {};
    const bool held24 = base.reaches(base.d);
    // Values other models of H state at H's samples (of plain outputs, with
    // weights held at the end of H): a trade in such a sample's row must
    // leave the value as reachable as it was.
    struct other_value {
        stated_tail st;
        std::size_t q;  // which of its values at samples
    };
    std::vector<other_value> others;
    for (int model = 23; model <= 68; ++model) {
        const fact_file mf = read_facts(c.dir + "/tools/datagen/constants/g" + std::to_string(model) + ".txt");
        const fact *set = mf.one("set");
        if (!set || set->values.empty() || set->values[0] != "H" || mf.num("uselog", 0.0) != 0.0) continue;
        stated_tail o;
        if (!read_stated_tail(c, model, h_rows, o)) continue;
        for (std::size_t q = 0; q < o.samples.size(); ++q)
            if (held_output_reaches(o.held, base.d, o.samples[q], nullptr)) others.push_back({o, q});
    }
    std::vector<bool> comes_out(st.samples.size());
    std::string line;
    for (std::size_t q = 0; q < st.samples.size(); ++q) {
        long long n = 0;
        comes_out[q] = held_output_reaches(st.held, base.d, st.samples[q], &n);
        line += (q ? ", " : "") + std::to_string(st.sample_at[q]) + ": " + std::to_string(n);
    }
    std::printf("set H tail: model 22's stated values at samples off what can come out by %s units in the last place\n",
                line.c_str());

    tail_problem p = base;
    for (int i = 0; i < NS; ++i)
        if (value_stated[i]) p.tail_side_only[i] = true;
    for (int r : group40) p.tail_side_only[r - 1] = true;
    for (int r : group49_extra) p.tail_side_only[r - 1] = true;
    for (int r : fine_d) p.tail_side_only[r - 1] = true;
    for (int r : st.held.rows) p.tail_side_only[r] = true;
    {
        std::set<int> out;
        for (int q = 0; q < c.sets.at('i').nx; ++q) out.insert(c.t.rrrr[q] - 1);
        for (int k : {37, 67, 116, 117}) out.insert(k - 1);
        p.columns.clear();
        for (int k : shared65)
            if (!out.count(k - 1)) p.columns.push_back(k - 1);
    }
    for (int i : {2, 120, 281})
        for (int x : set_c_tables::ssss2opt)
            if (x > 0) p.frozen[h_rows[static_cast<std::size_t>(i - 1)] - 1][x - 1] = true;

    std::vector<int> held;
    for (std::size_t q = 0; q < st.samples.size(); ++q) {
        if (comes_out[q]) continue;
        const int row = st.samples[q].row;
        // The guards of the trades among H's samples, on the table as it
        // stands now, and their partners for this sample.
        h_trade_guard guard(c, m);
        p.tail = {row};
        tail_swap current;
        p.keeps = [&](const std::vector<std::vector<long>> &d, const tail_swap &s) {
            current = s;
            if (!base.keeps(d, s)) return false;
            if (!guard.keeps(s.a, s.b, s.k)) {
                ++rejected["H trade guards"];
                return false;
            }
            return true;
        };
        p.reaches = [&](const std::vector<std::vector<long>> &d) {
            if (!held_output_reaches(st.held, d, st.samples[q], nullptr)) return false;
            for (std::size_t u = 0; u < st.samples.size(); ++u)
                if (comes_out[u] && !held_output_reaches(st.held, d, st.samples[u], nullptr)) return false;
            for (const other_value &o : others)
                if (o.st.samples[o.q].row == row && !held_output_reaches(o.st.held, d, o.st.samples[o.q], nullptr))
                    return false;
            if (held24 && !base.reaches(d)) return false;
            if (!guard.margins_hold(current.a, current.b, current.k)) {
                ++rejected["margins of models 47 and 51"];
                return false;
            }
            return true;
        };
        p.tries = 200000;
        rejected.clear();
        // Partners of the same kind first; when none of them mends the
        // value, a spread or clustered sample of the same block and sets
        // (every guard judges each sample by its own kind).
        p.group = guard.partners(row);
        tail_result res = swap_into_tail(p);
        if (!res.reached) {
            p.group = guard.partners(row, true);
            res = swap_into_tail(p);
        }
        if (res.swapped) {
            const auto [a, b, k] = res.swap;
            std::printf("set H tail: model 22's value at sample %d: D samples %d and %d trade their values of input %d "
                        "(%ld and %ld thousandths) after %ld tries\n",
                        st.sample_at[q], a + 1, b + 1, k + 1, p.d[b][k], p.d[a][k], res.tried);
            for (int i : {a, b}) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = p.d[i][k];
            comes_out[q] = true;
            held.push_back(row);
        } else {
            std::string why;
            for (const auto &[w, n] : rejected) why += (why.empty() ? "" : "; ") + w + ": " + std::to_string(n);
            std::printf("set H tail: model 22's value at sample %d: no trade lets it come out (%zu partners, %ld tried; "
                        "passed over: %s)\n",
                        st.sample_at[q], p.group.size(), res.tried, why.c_str());
        }
    }
    if (!held.empty()) held.push_back(st.held.rows.back());
    return held;
}

}  // namespace

std::vector<int> reach_tail_outputs_of_h(const context &c, std::vector<std::array<long, 124>> &m,
                                         const std::vector<int> &far_cols, const std::vector<std::vector<long>> &far_rows,
                                         const std::vector<double> &far_scales, double far_min)
{
    const std::vector<int> &h_rows = c.sets.at('h').rows_in_d;
    const int nh = static_cast<int>(h_rows.size());
    stated_tail st;
    if (!read_stated_tail(c, 24, h_rows, st)) return {};
    const std::vector<int> &tail = st.held.rows;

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
    std::vector<bool> value_stated(NS, false);  // samples at which a model of E to H states its value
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
        for (const fact *f : mf.all("out_sample")) {
            const int i = f->integer(0);
            if (i >= 1 && i <= static_cast<int>(rows.size())) value_stated[static_cast<std::size_t>(rows[i - 1] - 1)] = true;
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
    auto objective = [](const std::vector<long> &row) { return objective_of_thousandths(row.data()); };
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
        // The objective of each sample stays on its block's side of its line.
        for (auto [r, was] : {std::pair<int, const std::vector<long> *>{a, &was_a}, {b, &was_b}})
            if (!objective_on_side(r + 1, objective(d[r])) && objective_on_side(r + 1, objective(*was)))
                return no("objective");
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
    outputs_reach(st.held, p.d, st.designs, &nearest);
    {
        std::string line;
        for (std::size_t q = 0; q < nearest.size(); ++q)
            line += (q ? ", " : "") + shortest(st.design_at[q]) + ": " + std::to_string(nearest[q]);
        std::printf("set H tail: model 24's stated outputs off what can come out by %s units in the last place\n",
                    line.c_str());
    }
    p.reaches = [&](const std::vector<std::vector<long>> &d) { return outputs_reach(st.held, d, st.designs, nullptr); };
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
    return reach_sample_values_of_h(c, m, p, value_stated, rejected);
}

}  // namespace datagen
