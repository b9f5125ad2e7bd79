// The parting of H's spread samples from its clustered ones as a step of
// D's refinement: it works on D's table in thousandths with the row maps of
// E to H, leaves alone every cell that a stated fact names, and keeps only
// as many of its swaps as leave every check of sets D to H where it stood.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "datagen.h"
#include "problem/objective_coefficients.h"
#include "record.h"
#include "set_c_tables.h"
#include "sets_d_to_h_apart.h"
#include "sets_d_to_h_facts.h"
#include "sets_d_to_h_frozen.h"

namespace datagen {

std::vector<fact_check> checks_sets_d_to_h();
std::vector<fact_check> checks_sets_remarks();

namespace {

// The lines each check of sets D to H reports on the table m; checks that
// consult a model's record (other than the sets' own samples) are left out.
std::map<std::string, std::vector<std::string>> set_check_text(const std::vector<std::vector<long>> &m,
                                                              const std::map<char, std::vector<int>> &rows)
{
    std::map<int, model_record> records;
    auto record = [&](int model, const std::vector<int> &which) {
        model_record r;
        r.model = model;
        r.n_x = 124;
        r.n_s = static_cast<int>(which.size());
        r.nused = r.n_s;
        r.s.resize(static_cast<std::size_t>(124) * r.n_s);
        for (int k = 0; k < 124; ++k)
            for (int i = 0; i < r.n_s; ++i) r.s[static_cast<std::size_t>(k) * r.n_s + i] = thousandths(m[which[i] - 1][k]);
        records[model] = r;
    };
    std::vector<int> all(544);
    for (int i = 0; i < 544; ++i) all[i] = i + 1;
    record(10, all);
    record(19, rows.at('e'));
    record(20, rows.at('f'));
    record(21, rows.at('g'));
    record(22, rows.at('h'));
    const record_lookup lookup = [&](int k) -> const model_record & {
        auto it = records.find(k);
        if (it == records.end()) throw std::out_of_range("no record of model " + std::to_string(k));
        return it->second;
    };
    std::map<std::string, std::vector<std::string>> lines;
    for (auto group : {checks_sets_d_to_h, checks_sets_remarks})
        for (const fact_check &check : group()) {
            violations v;
            try {
                check.run(lookup, v);
            } catch (const std::out_of_range &) {
                continue;
            }
            lines[check.name] = v.lines;
        }
    return lines;
}
std::map<std::string, std::size_t> set_check_lines(const std::vector<std::vector<long>> &m,
                                                   const std::map<char, std::vector<int>> &rows)
{
    std::map<std::string, std::size_t> n;
    for (const auto &[name, lines] : set_check_text(m, rows)) n[name] = lines.size();
    return n;
}

// Whether no check reports more lines in now than in before.
bool none_worse(const std::map<std::string, std::size_t> &before, const std::map<std::string, std::size_t> &now)
{
    for (const auto &[name, n] : now) {
        auto it = before.find(name);
        if (it == before.end() || n > it->second) return false;
    }
    return before.size() == now.size();
}

// Of the swaps made on t.d (in the order found), keeps the longest run
// after which no check of the sets reports more lines than before them,
// and leaves t.d as that run makes it; prints what the first swap left
// out would have added.  The number kept.
std::size_t keep_guarded(dh::apart_table &t, const std::vector<dh::apart_swap> &swaps,
                         const std::map<char, std::vector<int>> &rows, const char *label)
{
    std::vector<std::vector<long>> start = t.d;
    for (std::size_t q = swaps.size(); q-- > 0;)
        std::swap(start[swaps[q].a - 1][swaps[q].k - 1], start[swaps[q].b - 1][swaps[q].k - 1]);
    const std::map<std::string, std::size_t> lines_before = set_check_lines(start, rows);
    auto table_after = [&](std::size_t n) {
        std::vector<std::vector<long>> d = start;
        for (std::size_t q = 0; q < n; ++q) std::swap(d[swaps[q].a - 1][swaps[q].k - 1], d[swaps[q].b - 1][swaps[q].k - 1]);
        return d;
    };
    std::size_t kept = swaps.size();
    if (!none_worse(lines_before, set_check_lines(t.d, rows))) {
        std::size_t lo = 0, hi = swaps.size();  // lo keeps every check, hi does not
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            (none_worse(lines_before, set_check_lines(table_after(mid), rows)) ? lo : hi) = mid;
        }
        kept = lo;
        const auto was = set_check_text(table_after(lo), rows), now = set_check_text(table_after(hi), rows);
        for (const auto &[name, lines] : now)
            if (lines.size() > was.at(name).size()) {
                std::printf("%s: swap %zu adds to %s:\n", label, hi, name.c_str());
                for (const std::string &l : lines)
                    if (std::find(was.at(name).begin(), was.at(name).end(), l) == was.at(name).end())
                        std::printf("%s:   %s\n", label, l.c_str());
            }
        t.d = table_after(kept);
    }
    for (std::size_t q = 0; q < kept; ++q)
        std::printf("%s: D rows %d and %d, input %d\n", label, swaps[q].a, swaps[q].b, swaps[q].k);
    return kept;
}

// D's table in thousandths as the swaps see it: memberships, bounds,
// objective, the far design's scales, the cells left alone and the columns
// open to swaps.
dh::apart_table apart_table_of(const context &c, const std::vector<std::array<long, 124>> &m,
                               const std::vector<std::array<bool, 124>> &frozen,
                               const std::map<char, std::vector<int>> &rows, const std::vector<double> &scales19)
{
    using namespace dh;
    apart_table t;
    t.d.assign(544, std::vector<long>(124));
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) t.d[i][k] = m[i][k];
    t.h_rows = rows.at('h');
    t.key.assign(544, 0);
    {
        int bit = 1;
        for (char l : {'e', 'f', 'g'}) {
            for (int r : rows.at(l)) t.key[r - 1] |= bit;
            bit <<= 1;
        }
    }
    for (int k = 0; k < 124; ++k) {
        t.lo.push_back(to_thousandths(c.t.xl[k])), t.hi.push_back(to_thousandths(c.t.xu[k]));
        t.objective.push_back(krigeval::objective_coefficients[k]);
    }
    t.far_scales = scales19;
    t.far_min = 100.6;

    // Cells left as they are: those the construction fixed (rows shared
    // with set I), the stated values of every set, the fine samples, the
    // samples of the groups that share one setting, the samples named for
    // their counts of values at a bound or their objective, and the samples
    // of H named for their rows, counts, closest or farthest pairs.  D's
    // samples 313 to 315 (H's spread samples 310 to 312) stay open: they
    // are named for their counts of values at a bound, which no swap here
    // changes, and for their objective, which the search keeps above 277.
    t.frozen.assign(544, std::vector<bool>(124, false));
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) t.frozen[i][k] = frozen[i][k];
    freeze_named_cells(c, rows, t.frozen);
    auto freeze_row = [&](int r) { dh::freeze_row(t.frozen, r); };
    for (int r : {2, 6, 218, 121, 311, 329, 497, 378}) freeze_row(r);
    for (int i : {1, 2, 120, 142, 204, 238, 242, 258, 281, 313, 321, 382, 424, 425, 445, 468, 514})
        freeze_row(rows.at('h').at(i - 1));
    // Samples that earlier steps placed for the models held by H: samples
    // 28 and 450 for their distance sums, and the samples at the end of H
    // whose weights model 24 states, for its outputs.
    for (int i : {28, 450}) freeze_row(rows.at('h').at(i - 1));
    {
        const fact_file g24 = read_facts(c.dir + "/tools/datagen/constants/g24.txt");
        std::set<int> stated;
        for (const fact *f : g24.all("pcoef")) stated.insert(f->integer(0));
        const int nh = static_cast<int>(rows.at('h').size());
        for (int i = nh; i >= 1 && stated.count(i); --i) freeze_row(rows.at('h').at(i - 1));
    }

    // Columns open to swaps: those of the setting the gathered group
    // shares (the others are set C's inputs, on which C's samples are
    // matched with H's), less set I's inputs (rows of D equal samples of I
    // there), less inputs 37 and 67, whose values at the lower bound and
    // above 2.2 are counted by sample, and inputs 116 and 117, which decide
    // H's farthest pairs; and of those only the ones where models 22, 39
    // and 47 (over H) all hold their scales at the floor 0.001 / span^1.9,
    // so that H's distances under those scales barely move and the fits of
    // those models see nearly the correlations they had.
    {
        std::set<int> out(set_c_tables::rrrr2opt, set_c_tables::rrrr2opt + 44);
        for (int k : {37, 67, 116, 117}) out.insert(k);
        std::vector<std::map<int, double>> scales;
        for (int model : {22, 39, 47}) {
            std::map<int, double> theta;
            const fact_file g = read_facts(c.dir + "/tools/datagen/constants/g" + std::to_string(model) + ".txt");
            for (const fact *f : g.all("theta")) theta[f->integer(0)] = f->num(1);
            if (const fact *f = g.one("theta_all"))
                for (std::size_t k = 0; k < f->values.size(); ++k) theta[static_cast<int>(k) + 1] = f->num(k);
            scales.push_back(theta);
        }
        for (int k : shared65) {
            if (out.count(k)) continue;
            const double span = (t.hi[k - 1] - t.lo[k - 1]) / 1000.0, floor = 0.001 / std::pow(span, 1.9);
            bool at_floor = true;
            for (const auto &theta : scales) {
                auto it = theta.find(k);
                at_floor = at_floor && it != theta.end() && std::fabs(it->second - floor) <= 1e-9 * floor;
            }
            if (at_floor) t.columns.push_back(k);
        }
        std::printf("set H apart: %zu columns open to swaps\n", t.columns.size());
    }

    return t;
}

}  // namespace

void settle_h_spread_apart(const context &c, std::vector<std::array<long, 124>> &m,
                           const std::vector<std::array<bool, 124>> &frozen, const std::map<char, std::vector<int>> &rows,
                           const std::vector<double> &scales19)
{
    using namespace dh;
    apart_table t = apart_table_of(c, m, frozen, rows, scales19);
    const apart_counts before = count_apart(t);
    const long everywhere_before = count_everywhere(t);
    // The parting of the groups is left out of the set build for now: on the
    // sets it gives, model 22's fit puts 316 of H's values above its limit
    // where it must put 318.  The count of the pairs is reached without it.
    constexpr bool part_groups = false;
    const std::size_t kept = part_groups ? keep_guarded(t, part_spread_from_clustered(t, 500), rows, "set H apart") : 0;
    const apart_counts after = count_apart(t);
    std::printf("set H apart: spread samples near another %d -> %d, alike another %d -> %d; "
                "clustered samples near a spread one %d -> %d (%zu swaps)\n",
                before.spread_near, after.spread_near, before.spread_alike, after.spread_alike, before.clustered_near,
                after.clustered_near, kept);
    // Then the pairs that differ in every input, to their stated count.
    const long everywhere_between = count_everywhere(t);
    const std::size_t kept_pairs = keep_guarded(t, reach_everywhere_count(t, 3502, 600), rows, "set H pairs");
    std::printf("set H pairs: pairs differing in every input %ld -> %ld -> %ld (%zu swaps); groups' lines now %d\n",
                everywhere_before, everywhere_between, count_everywhere(t), kept_pairs, count_apart(t).total());

    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) m[i][k] = t.d[i][k];
}

void mend_h_pairs_after_sums(const context &c, std::vector<std::array<long, 124>> &m,
                             const std::vector<std::array<bool, 124>> &frozen,
                             const std::map<char, std::vector<int>> &rows, const std::vector<double> &scales19)
{
    using namespace dh;
    apart_table t = apart_table_of(c, m, frozen, rows, scales19);
    const long was = count_everywhere(t);
    if (was == 3502) return;
    // Each swap is taken only where no check of the sets reports more than
    // before it: among them the running sums of D and G in storage order,
    // which a swap within a column can move in their last bits.
    const std::map<std::string, std::size_t> lines_before = set_check_lines(t.d, rows);
    int refused = 0;
    t.keeps = [&](const std::vector<std::vector<long>> &d) {
        const bool ok = none_worse(lines_before, set_check_lines(d, rows));
        refused += !ok;
        return ok;
    };
    const std::vector<apart_swap> swaps = reach_everywhere_count(t, 3502, 40);
    std::printf("set H pairs after the sums: pairs differing in every input %ld -> %ld (%zu swaps, %d refused by the "
                "set checks)\n",
                was, count_everywhere(t), swaps.size(), refused);
    for (const apart_swap &s : swaps) std::printf("set H pairs after the sums: D rows %d and %d, input %d\n", s.a, s.b, s.k);
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) m[i][k] = t.d[i][k];
}

}  // namespace datagen
