// Checks of the stated facts of sample set C (812 samples of the 84 inputs
// of xssss), read from the record of model 7 (models 8 and 9 hold copies).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../record.h"
#include "check_text.h"
#include "../set_c_tables.h"

namespace datagen {

namespace {

using namespace set_c_tables;

using check_text::num17;
// Tests written-down facts about the sample set against the stored doubles and reports each
// departure to a violations list. Every check fetches its own records through rec and shares no
// state with the others; once valid has confirmed the sizes of model 7's record, the loops index
// it without further tests. Checks on levels, fixed values and families work from a cview, while
// those on repeats and shared samples compare whole rows or keys built from chosen columns. Stored
// values are compared without a tolerance. Facts number samples and columns from 1 and the arrays
// from 0, hence the many shifts by one.
std::string str(long v) { return std::to_string(v); }

// Set C as rows of design thousandths and fixed doubles, with each sample's
// configuration (the 25 fixed values) and how it relates to the nominal one.
struct cview {
    // The view keeps a reference, so the record must outlive it. It must also have passed valid,
    // because the constructor reads n_s rows of n_design + n_fixed columns without testing the
    // sizes.
    const model_record &r;
    std::vector<std::vector<long>> mil;   // design values in thousandths
    std::vector<std::vector<bool>> two;   // design value is the double of a two-decimal number
    std::vector<std::vector<double>> fx;  // fixed values
    std::vector<int> off;                 // fixed columns off the nominal value
    std::vector<int> cfg;                 // configuration number, by first appearance
    std::vector<int> cfg_size;
    explicit cview(const model_record &rec) : r(rec)
    {
        mil.assign(n_s, std::vector<long>(n_design));
        two.assign(n_s, std::vector<bool>(n_design));
        fx.assign(n_s, std::vector<double>(n_fixed));
        off.assign(n_s, 0);
        std::map<std::vector<double>, int> ids;
        for (int i = 0; i < n_s; ++i) {
            for (int k = 0; k < n_design; ++k) {
                double v = r.sample(i, k);
                // Whole thousandths can serve as map keys and be tested for divisibility, which
                // doubles cannot do reliably: 0.75 becomes 750. Rounding hides small deviations,
                // so the flag in two must be consulted as well.
                long m = std::lround(v * 1000.0);
                mil[i][k] = m;
                // The division yields the double nearest to the decimal number, so equality means
                // that v is exactly what writing that decimal would give. 0.75 gives 750 and
                // passes; 0.705 gives 705 and fails the test by 10; 0.7000001 also rounds to 700
                // but differs from 700 / 1000.0 and fails.
                two[i][k] = m % 10 == 0 && static_cast<double>(m) / 1000.0 == v;
            }
            for (int k = 0; k < n_fixed; ++k) {
                fx[i][k] = r.sample(i, n_design + k);
                if (fx[i][k] != nominal[k]) ++off[i];
            }
            // emplace leaves an existing key alone and returns its entry, so a configuration seen
            // before keeps its number and a new one gets the count so far: sample 1 gets 0 and the
            // next different configuration 1. Two samples share a number only if all their fixed
            // values are equal.
            auto it = ids.emplace(fx[i], static_cast<int>(ids.size())).first;
            cfg.push_back(it->second);
        }
        // The number of configurations is known only after the loop. The sizes add up to n_s,
        // since each sample has exactly one configuration.
        cfg_size.assign(ids.size(), 0);
        for (int c : cfg) ++cfg_size[c];
    }
    bool nominal_sample(int i) const { return off[i] == 0; }
    // The first family holds its column's reference value in column 61.
    bool second_family(int i) const { return fx[i][1] != nominal[1]; }
};

bool valid(const model_record &r, violations &v)
{
    // Callers return at once when this fails, so a record of the wrong shape gives one violation
    // from each check instead of reads past its end.
    return v.expect(r.n_x == n_in && r.n_s == n_s && static_cast<int>(r.s.size()) == n_in * n_s,
                    "set C is not 812 samples of 84 inputs");
}

void check_copies(const record_lookup &rec, violations &v)
{
    const model_record &a = rec(7);
    if (!valid(a, v)) return;
    for (int m : {8, 9}) {
        const model_record &b = rec(m);
        // The loop below indexes both arrays by the first one's length, so a copy of another size
        // is reported and skipped; the other model is still compared.
        if (!v.expect(b.s.size() == a.s.size(), "model " + str(m) + " holds a set of another size")) continue;
        long differ = 0;
        for (std::size_t e = 0; e < a.s.size(); ++e)
            if (std::memcmp(&a.s[e], &b.s[e], sizeof(double)) != 0) ++differ;
        v.expect(differ == 0, "model " + str(m) + "'s copy of set C differs from model 7's in " + str(differ) +
                                  " elements");
    }
}

void check_telling(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(7);
    if (!valid(r, v)) return;
    for (const telling_row &t : telling_rows)
        for (int k = 0; k < n_in; ++k)
            v.expect(r.sample(t.sample - 1, k) == t.values[k],
                     "s(" + str(t.sample) + "," + str(k + 1) + ") is " + num17(r.sample(t.sample - 1, k)) + ", not " +
                         num17(t.values[k]));
    // These rows give a sample and its value in column 15 only, which is index 14.
    for (const telling_elem &t : column_15_values)
        v.expect(r.sample(t.sample - 1, 14) == t.value,
                 "s(" + str(t.sample) + ",15) is " + num17(r.sample(t.sample - 1, 14)) + ", not " + num17(t.value));
}

void check_design(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(7);
    if (!valid(r, v)) return;
    cview c(r);
    std::map<long, long> level_total;
    // Counts the design values off the 0.05 grid for the two samples allowed to have them: slot 0
    // is sample 31 (i == 30) and slot 1 is sample 233 (i == 232).
    long off_grid[2] = {0, 0};
    int min07 = 1 << 30, max07 = -1, min22 = 1 << 30, max22 = -1;
    for (int k = 0; k < n_design; ++k) {
        std::map<long, int> count;
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < n_s; ++i) {
            double x = r.sample(i, k);
            // The span is taken before any value is skipped, so it covers off-grid and rejected
            // values too.
            lo = std::min(lo, x), hi = std::max(hi, x);
            if (!c.two[i][k]) {
                v.add("s(" + str(i + 1) + "," + str(k + 1) + ") = " + num17(x) + " is not a two-decimal value");
                continue;
            }
            long m = c.mil[i][k];
            // A step of 0.05 is 50 thousandths: 1.25 gives 1250 and lies on the grid, 1.23 gives
            // 1230 with remainder 30 and does not. Off-grid values enter neither count nor
            // level_total, so the level totals further down are totals of grid values.
            bool on_grid = m % 50 == 0;
            if (!on_grid) {
                if (i == 30) ++off_grid[0];
                else if (i == 232) ++off_grid[1];
                else v.add("s(" + str(i + 1) + "," + str(k + 1) + ") = " + num17(x) + " is off the 0.05 grid");
                continue;
            }
            ++count[m];
            ++level_total[m];
        }
        v.expect(lo == 0.7 && hi == 2.2, "design column " + str(k + 1) + " spans " + num17(lo) + " to " + num17(hi));
        std::set<long> want_missing;
        // The table lists, by 1-based column, the levels that a design column never takes. A level
        // of 0 is filler and is skipped.
        for (const missing_levels &ml : missing)
            if (ml.column == k + 1)
                for (long m : ml.levels)
                    if (m) want_missing.insert(m);
        // Walks the 31 levels from 0.7 to 2.2 and tests both directions: a level that should occur
        // must be there, and one listed as missing must not.
        for (long m = 700; m <= 2200; m += 50) {
            bool present = count.count(m) > 0;
            bool should = want_missing.count(m) == 0;
            v.expect(present == should, "design column " + str(k + 1) + (should ? " lacks level " : " holds level ") +
                                            num17(m / 1000.0));
        }
        // Indexing with [] inserts a zero for an absent level, so a column without 0.7 counts as 0
        // here. For the same reason this has to follow the presence loop; done earlier, it would
        // make the levels 700 and 2200 look present in every column.
        min07 = std::min(min07, count[700]), max07 = std::max(max07, count[700]);
        min22 = std::min(min22, count[2200]), max22 = std::max(max22, count[2200]);
    }
    v.expect(off_grid[0] == 38, "sample 31 is off the grid in " + str(off_grid[0]) + " design columns, not 38");
    v.expect(off_grid[1] == 26, "sample 233 is off the grid in " + str(off_grid[1]) + " design columns, not 26");
    v.expect(min07 == 6 && max07 == 606, "a design column holds 0.7 in " + str(min07) + " to " + str(max07) +
                                             " samples, not 6 to 606");
    v.expect(min22 == 1 && max22 == 239, "a design column holds 2.2 in " + str(min22) + " to " + str(max22) +
                                             " samples, not 1 to 239");
    v.expect(level_total[700] == 11874, "0.7 holds " + str(level_total[700]) + " design values, not 11874");
    v.expect(level_total[750] == 3300, "0.75 holds " + str(level_total[750]) + " design values, not 3300");
    v.expect(level_total[2200] == 2111, "2.2 holds " + str(level_total[2200]) + " design values, not 2111");
    long inner_lo = 1L << 40, inner_hi = -1;
    // Covers the 28 levels between the three tested singly above and below. A level that no column
    // holds reads as 0 and pulls inner_lo down, so it is noticed.
    for (long m = 800; m <= 2150; m += 50)
        inner_lo = std::min(inner_lo, level_total[m]), inner_hi = std::max(inner_hi, level_total[m]);
    v.expect(inner_lo == 527 && inner_hi == 1887, "the levels 0.8 to 2.15 hold " + str(inner_lo) + " to " +
                                                      str(inner_hi) + " design values, not 527 to 1887");

    // The same two extremes are now counted along rows, that is, how many design columns of one
    // sample sit at 0.7 or at 2.2.
    int row_min07 = 99, row_max07 = -1, row_min22 = 99, row_max22 = -1;
    long first100 = 0, last12 = 0;
    for (int i = 0; i < n_s; ++i) {
        int n07 = 0, n22 = 0;
        for (int k = 0; k < n_design; ++k) n07 += c.mil[i][k] == 700, n22 += c.mil[i][k] == 2200;
        row_min07 = std::min(row_min07, n07), row_max07 = std::max(row_max07, n07);
        row_min22 = std::min(row_min22, n22), row_max22 = std::max(row_max22, n22);
        if (i < 100) first100 += n07;
        // Index 800 is sample 801, so this sums the last 12 of the 812 samples.
        if (i >= 800) last12 += n07;
    }
    v.expect(row_min07 == 0 && row_max07 == 38, "a sample holds 0.7 in " + str(row_min07) + " to " + str(row_max07) +
                                                    " design columns, not 0 to 38");
    v.expect(row_min22 == 0 && row_max22 == 14, "a sample holds 2.2 in " + str(row_min22) + " to " + str(row_max22) +
                                                    " design columns, not 0 to 14");
    v.expect(first100 == 652, "samples 1 to 100 hold 0.7 in " + str(first100) + " design values, not 652");
    v.expect(last12 == 341, "samples 801 to 812 hold 0.7 in " + str(last12) + " design values, not 341");
}

void check_fixed_columns(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(7);
    if (!valid(r, v)) return;
    cview c(r);
    std::set<double> all;
    for (int k = 0; k < n_fixed; ++k) {
        std::map<double, int> count;
        for (int i = 0; i < n_s; ++i) ++count[c.fx[i][k]], all.insert(c.fx[i][k]);
        std::map<double, int> want;
        // The expected map starts with the nominal value and its count, then takes the other
        // values; entries with count 0 are filler. Since whole maps are compared, a value that is
        // not listed fails the check just as a wrong count does.
        want[nominal[k]] = fixed_counts[k].ref_count;
        for (const value_count &o : fixed_counts[k].others)
            if (o.count) want[o.value] = o.count;
        v.expect(count == want, "fixed column " + str(n_design + k + 1) + " does not hold its stated values and counts");
    }
    v.expect(all.size() == 21, "the fixed columns hold " + str(static_cast<long>(all.size())) +
                                   " distinct values, not 21");
    // No fixed value may be a two-decimal number, which keeps them apart from the design levels:
    // 0.510049917 rounds to 0.51 and so differs from itself rounded.
    for (double x : all) v.expect(std::round(x * 100.0) / 100.0 != x, "fixed value " + num17(x) + " has two decimals");
    // Each pair of columns moves together from sample 2 on and differs in sample 1, so the loop
    // starts at i = 1 and sample 1 is tested separately. Together the two tests show that sample 1
    // alone keeps the columns of a pair from being equal.
    for (auto [a, b] : {std::pair{61, 78}, std::pair{70, 71}, std::pair{79, 84}}) {
        int differ = 0;
        for (int i = 1; i < n_s; ++i) differ += r.sample(i, a - 1) != r.sample(i, b - 1);
        v.expect(differ == 0, "columns " + str(a) + " and " + str(b) + " differ in " + str(differ) +
                                  " samples besides sample 1");
        v.expect(r.sample(0, a - 1) != r.sample(0, b - 1), "columns " + str(a) + " and " + str(b) +
                                                                " agree in sample 1");
    }
    for (int k : {62, 64, 70, 71, 78, 79, 83, 84}) {
        int same = 0;
        for (int i = 1; i < n_s; ++i) same += r.sample(i, k - 1) == r.sample(0, k - 1);
        v.expect(same == 0, "sample 1's value in column " + str(k) + " is held by " + str(same) + " other samples");
    }
    // twin_design gives, for each fixed column, the 1-based design column paired with it. The two
    // must differ in every sample, not merely somewhere.
    for (int i = 0; i < n_s; ++i)
        for (int t = 0; t < n_fixed; ++t)
            v.expect(r.sample(i, twin_design[t] - 1) != r.sample(i, n_design + t),
                     "sample " + str(i + 1) + " holds the same value in twin columns " + str(twin_design[t]) + " and " +
                         str(n_design + t + 1));
}

// The counterpart of a first-family value in fixed column k (0-based among
// the fixed columns), or 0 where it has none there.
double counterpart(double x, int k)
{
    // For these two values the answer depends on the column, so they are settled before the table
    // is searched. Index 8 is column 59 + 8 + 1 = 68 and index 13 is column 73. Comparing with ==
    // works because equal literals give equal doubles.
    if (x == 0.510049917) return k == 8 ? 0.489292537 : k == 13 ? 0.509939797 : 0.0;
    if (x == 0.513833828) return k == 8 ? 0.0 : 0.502813168;
    for (auto [a, b] : counterparts)
        if (x == a) return b;
    return 0.0;
}

void check_configurations(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(7);
    if (!valid(r, v)) return;
    cview c(r);
    // Of the 91 configurations expected, 84 belong to a single sample (tested below), which leaves
    // 7 for the other 728 samples, the nominal one with its 532 among them.
    v.expect(c.cfg_size.size() == 91, "set C holds " + str(static_cast<long>(c.cfg_size.size())) +
                                          " configurations, not 91");
    int nominal_count = 0, second = 0;
    for (int i = 0; i < n_s; ++i) nominal_count += c.nominal_sample(i), second += c.second_family(i);
    v.expect(nominal_count == 532, str(nominal_count) + " nominal samples, not 532");
    v.expect(second == 133, str(second) + " samples of the second family, not 133");

    // The configurations held by more than one sample.
    std::map<int, int> cfg_of_group;
    for (const shared_config &g : shared_configs) {
        // A shared configuration is listed as its departures from nominal, so the full row of
        // fixed values is rebuilt first. Columns are numbered over the whole set: column 61 lands
        // at index 61 - 59 - 1 = 1. A column of 0 is filler.
        std::vector<double> want(nominal, nominal + n_fixed);
        for (const col_value &cv : g.values)
            if (cv.column) want[cv.column - n_design - 1] = cv.value;
        std::vector<int> members;
        // Members are gathered in ascending order, which is why front and back below are the first
        // and last sample holding the configuration.
        for (int i = 0; i < n_s; ++i)
            if (c.fx[i] == want) members.push_back(i + 1);
        std::string name = "the " + str(g.size) + "-sample configuration " + g.name;
        // Skipping a group of the wrong size also keeps front and back from being called on an
        // empty list when no sample holds the configuration.
        if (!v.expect(static_cast<int>(members.size()) == g.size,
                      name + " is held by " + str(static_cast<long>(members.size())) + " samples"))
            continue;
        v.expect(members.front() == g.first && members.back() == g.last,
                 name + " is held from sample " + str(members.front()) + " to " + str(members.back()) + ", not " +
                     str(g.first) + " to " + str(g.last));
        // The table may name only some of the members, with 0 as filler, so each named one is
        // looked up and the others are not reported.
        for (int s : g.members)
            if (s) v.expect(std::count(members.begin(), members.end(), s) == 1, name + " is not held by sample " + str(s));
        for (int s : members) v.expect(c.second_family(s - 1) == g.second, name + " is in the wrong family");
    }
    int singles = 0, singles_second = 0, lo_single = 99, hi_single = -1;
    for (int i = 0; i < n_s; ++i) {
        // A configuration size of 1 means that no other sample has these 25 fixed values. All such
        // samples must lie within the first 376.
        if (c.cfg_size[c.cfg[i]] != 1) continue;
        ++singles;
        singles_second += c.second_family(i);
        v.expect(i + 1 <= 376, "sample " + str(i + 1) + " holds a configuration of its own after sample 376");
        // Sample 1 is left out of the range because it differs from nominal in all 25 fixed
        // columns, which would push the upper end from 21 to 25; it gets its own test below.
        if (i > 0) lo_single = std::min(lo_single, c.off[i]), hi_single = std::max(hi_single, c.off[i]);
    }
    v.expect(singles == 84 && singles_second == 54, str(singles) + " configurations held by one sample (" +
                                                        str(singles_second) + " of the second family), not 84 (54)");
    v.expect(lo_single == 2 && hi_single == 21, "the configurations of one sample differ from nominal in " +
                                                    str(lo_single) + " to " + str(hi_single) + " columns, not 2 to 21");
    v.expect(c.off[0] == 25, "sample 1 differs from nominal in " + str(c.off[0]) + " fixed columns, not 25");
    for (int i = 1; i < n_s; ++i)
        if (c.off[i] == 25) v.add("sample " + str(i + 1) + " differs from nominal in every fixed column");

    // The families and their values.
    int ff_lo = 99, ff_hi = -1, sf_lo = 99, sf_hi = -1, ff_first = 0, ff_last = 0, sf_last = 0;
    for (int i = 0; i < n_s; ++i) {
        if (c.second_family(i)) {
            sf_last = i + 1;
            sf_lo = std::min(sf_lo, c.off[i]), sf_hi = std::max(sf_hi, c.off[i]);
            // Column 64 is in the list for the first family but not in this one: after sample 1
            // the second family holds the reference value there too, as the test of column 64
            // further down implies.
            for (int k : {61, 62, 70, 71, 78, 79, 83, 84})
                v.expect(c.fx[i][k - n_design - 1] != nominal[k - n_design - 1],
                         "second-family sample " + str(i + 1) + " holds the reference value in column " + str(k));
        } else {
            for (int k : {61, 62, 64, 70, 71, 78, 79, 83, 84})
                v.expect(c.fx[i][k - n_design - 1] == nominal[k - n_design - 1],
                         "first-family sample " + str(i + 1) + " is off the reference value in column " + str(k));
            // Nominal samples belong to the first family, having the reference value in column 61,
            // but they would set the smallest difference to 0 and stretch the range of samples, so
            // they are passed over here.
            if (c.off[i] == 0) continue;
            if (!ff_first) ff_first = i + 1;
            ff_last = i + 1;
            ff_lo = std::min(ff_lo, c.off[i]), ff_hi = std::max(ff_hi, c.off[i]);
        }
    }
    v.expect(ff_lo == 1 && ff_hi == 12, "first-family samples off nominal differ in " + str(ff_lo) + " to " +
                                            str(ff_hi) + " columns, not 1 to 12");
    v.expect(sf_lo == 14 && sf_hi == 25, "second-family samples differ in " + str(sf_lo) + " to " + str(sf_hi) +
                                             " columns, not 14 to 25");
    // These are bounds rather than exact ends. The upper one is in fact reached, since sample 525
    // is later required to be off nominal and the second family ends at 338.
    v.expect(ff_first >= 4 && ff_last <= 525, "first-family samples off nominal lie within " + str(ff_first) +
                                                  " to " + str(ff_last) + ", not within 4 to 525");
    v.expect(sf_last == 338 && c.second_family(0), "the second family runs from sample " +
                                                       std::string(c.second_family(0) ? "1" : "other than 1") +
                                                       " to " + str(sf_last) + ", not 1 to 338");
    // For each fixed column, collects the values the first family takes, maps each to its
    // counterpart, and requires the second family to take exactly those. A value missing on either
    // side fails.
    for (int k = 0; k < n_fixed; ++k) {
        std::set<double> first, second_vals, want;
        for (int i = 0; i < n_s; ++i) {
            // Sample 1 has values of its own in several columns, so it stays out of the second
            // family's set.
            if (!c.second_family(i)) first.insert(c.fx[i][k]);
            else if (i > 0) second_vals.insert(c.fx[i][k]);
        }
        // The set includes the nominal value, so a limit of 2 allows one other value. Column 68 (k
        // == 8) is allowed two others.
        v.expect(first.size() <= (k == 8 ? 3u : 2u), "the first family holds more than one other value in column " +
                                                          str(n_design + k + 1));
        for (double x : first) {
            bool of_aaaa = false;
            for (double a : aaaa_values) of_aaaa |= a == x;
            v.expect(of_aaaa, "first-family value " + num17(x) + " in column " + str(n_design + k + 1) +
                                  " is no value of aaaa");
            double cp = counterpart(x, k);
            // A result of 0 means there is no counterpart in this column, so nothing is expected
            // for it.
            if (cp != 0.0) want.insert(cp);
        }
        v.expect(second_vals == want, "the second family's values in column " + str(n_design + k + 1) +
                                          " are not the counterparts of the first family's");
    }

    // Order of the samples.
    const int block_want[6] = {11, 16, 33, 70, 92, 98};
    for (int b = 0; b < 6; ++b) {
        int n = 0;
        for (int i = b * 100; i < b * 100 + 100; ++i) n += c.nominal_sample(i);
        v.expect(n == block_want[b], str(n) + " nominal samples among samples " + str(b * 100 + 1) + " to " +
                                         str(b * 100 + 100) + ", not " + str(block_want[b]));
    }
    for (int i = 525; i < n_s; ++i)
        v.expect(c.nominal_sample(i), "sample " + str(i + 1) + " after sample 525 is not nominal");
    v.expect(!c.nominal_sample(524), "sample 525 is nominal");
    // The 14 samples after 376 that are still off nominal. The block counts agree: samples 401 to
    // 600 leave 200 - 92 - 98 = 10 of them, so the other 4 lie between 377 and 400.
    const std::set<int> late(late_off_nominal, late_off_nominal + 14);
    for (int i = 376; i < n_s; ++i) {
        if (c.nominal_sample(i)) {
            v.expect(!late.count(i + 1), "sample " + str(i + 1) + " is nominal");
            continue;
        }
        // Being off in one column and holding this value at index 16, column 59 + 16 + 1 = 76,
        // together mean that the sample is nominal everywhere else.
        v.expect(late.count(i + 1) && c.off[i] == 1 && c.fx[i][16] == 1.110428158,
                 "sample " + str(i + 1) + " is off nominal otherwise than in column 76 alone");
    }
    for (int k = 0; k < n_in; ++k) {
        bool up = true, down = true;
        // Both flags allow equal neighbours, so a column counts as monotone even if it stays
        // level. Only column 64 (k == 63) may be so; every other column must both rise and fall
        // somewhere.
        for (int i = 1; i < n_s; ++i) up &= r.sample(i, k) >= r.sample(i - 1, k), down &= r.sample(i, k) <= r.sample(i - 1, k);
        v.expect((up || down) == (k == 63), "column " + str(k + 1) + (k == 63 ? " is not" : " is") +
                                                " monotone along the samples");
    }
    int changes64 = 0;
    for (int i = 1; i < n_s; ++i) changes64 += r.sample(i, 63) != r.sample(i - 1, 63);
    // One change in total, and that one between samples 1 and 2, means that samples 2 to 812 all
    // hold the same value.
    v.expect(changes64 == 1 && r.sample(0, 63) != r.sample(1, 63), "column 64 changes other than once after sample 1");

    // Non-zero distances through the entry.
    long pairs = 0;
    // Each off count is the number of fixed columns in which a sample departs from nominal, so
    // their sum is the number of such pairs over the whole set.
    for (int i = 0; i < n_s; ++i) pairs += c.off[i];
    v.expect(pairs == 2843, str(pairs) + " pairs of sample and fixed column are off nominal, not 2843");
}

void check_repeats(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(7);
    if (!valid(r, v)) return;
    std::vector<std::vector<double>> row(n_s);
    for (int i = 0; i < n_s; ++i) row[i] = r.row(i);
    // The pairs that differ in a single column: samples 319 and 338, and the three pairs within
    // each of the triples 320, 339, 356 and 688, 705, 717. The smaller number must come first,
    // because the loop below only forms pairs with i < j.
    std::set<std::pair<int, int>> one_column = {{319, 338}, {320, 339}, {320, 356}, {339, 356},
                                                {688, 705}, {688, 717}, {705, 717}};
    double nearest = 1e300;
    std::pair<int, int> nearest_pair{0, 0};
    // Visits 812 * 811 / 2 = 329266 pairs over 84 columns each, about 27.7 million differences.
    for (int i = 0; i < n_s; ++i)
        for (int j = i + 1; j < n_s; ++j) {
            int differ = 0, last = -1;
            double d2 = 0.0;
            for (int k = 0; k < n_in; ++k) {
                double d = row[i][k] - row[j][k];
                // last ends as the highest differing column, which is the only one when differ is
                // 1; the messages and the test for column 15 (last == 14) rely on that.
                if (d != 0.0) ++differ, last = k;
                d2 += d * d;
            }
            // The squared distance is enough to find the minimum. The strict comparison keeps the
            // first pair when two are equally near.
            if (d2 < nearest) nearest = d2, nearest_pair = {i + 1, j + 1};
            std::string pair = "samples " + str(i + 1) + " and " + str(j + 1);
            if (differ == 0) v.add(pair + " are equal");
            if (one_column.count({i + 1, j + 1}))
                v.expect(differ == 1 && last == 14, pair + " differ otherwise than in column 15 alone");
            else
                v.expect(differ != 1, pair + " differ in column " + str(last + 1) + " alone");
        }
    v.expect(nearest_pair == std::pair{319, 338}, "the nearest samples are " + str(nearest_pair.first) + " and " +
                                                      str(nearest_pair.second) + ", not 319 and 338");
    // Takes 1-based samples and returns 1-based columns in ascending order, so the result can be
    // compared directly with a sorted list.
    auto differing = [&](int a, int b) {
        std::vector<int> cols;
        for (int k = 0; k < n_in; ++k)
            if (row[a - 1][k] != row[b - 1][k]) cols.push_back(k + 1);
        return cols;
    };
    v.expect(differing(282, 356) == std::vector<int>{60, 68, 72}, "samples 282 and 356 differ otherwise than in 60, 68, 72");
    v.expect(differing(287, 376) == std::vector<int>{63, 66, 68, 73, 76, 82},
             "samples 287 and 376 differ otherwise than in 63, 66, 68, 73, 76, 82");
    v.expect(differing(328, 338) == std::vector<int>{3, 31}, "samples 328 and 338 differ otherwise than in 3 and 31");
    for (int k = 0; k < n_in; ++k) {
        bool constant = true;
        for (int i = 1; i < n_s; ++i) constant &= row[i][k] == row[0][k];
        v.expect(!constant, "column " + str(k + 1) + " is constant");
        for (int l = k + 1; l < n_in; ++l) {
            bool same = true;
            // Stops at the first sample where the columns differ, which keeps the comparison of
            // all 3486 column pairs short.
            for (int i = 0; i < n_s && same; ++i) same = row[i][k] == row[i][l];
            v.expect(!same, "columns " + str(k + 1) + " and " + str(l + 1) + " are equal");
        }
    }
}

// The samples of C that equal some sample of another set at the given
// pairs of columns (C column, other column), 1-based.
std::vector<int> matches(const model_record &c, const model_record &o, const std::vector<std::pair<int, int>> &cols)
{
    // The other set's rows become keys of the chosen columns, so each sample of C needs one lookup
    // instead of a scan. A C sample is returned once however many rows it matches, in ascending
    // order. With no columns every key is empty, and every sample would match a non-empty set.
    std::set<std::vector<double>> keys;
    for (int j = 0; j < o.n_s; ++j) {
        std::vector<double> key;
        for (auto [a, b] : cols) key.push_back(o.sample(j, b - 1));
        keys.insert(key);
    }
    std::vector<int> out;
    for (int i = 0; i < c.n_s; ++i) {
        std::vector<double> key;
        for (auto [a, b] : cols) key.push_back(c.sample(i, a - 1));
        if (keys.count(key)) out.push_back(i + 1);
    }
    return out;
}

// Pairs of columns where two index maps take the same entry (design
// variables only, or every entry).
std::vector<std::pair<int, int>> common(const int *a, int na, const int *b, int nb, bool design_only)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
            if (a[i] == b[j] && (!design_only || a[i] > 0)) out.push_back({i + 1, j + 1});
    return out;
}

void check_shared_d_i(const record_lookup &rec, violations &v)
{
    const model_record &c = rec(7);
    if (!valid(c, v)) return;
    cview cv(c);
    const model_record &d = rec(10);
    std::vector<std::pair<int, int>> at_d;
    for (int k = 0; k < n_design; ++k) at_d.push_back({k + 1, ssss2opt[k]});
    std::vector<int> md = matches(c, d, at_d);
    int md_nominal = 0;
    // matches returns 1-based samples while nominal_sample takes an index.
    for (int i : md) md_nominal += cv.nominal_sample(i - 1);
    v.expect(md.size() == 213 && md_nominal == 198, str(static_cast<long>(md.size())) +
                                                        " samples equal a sample of D at the 59 design variables (" +
                                                        str(md_nominal) + " nominal), not 213 (198)");
    const model_record &in = rec(56);
    std::vector<std::pair<int, int>> at_i = common(ssss2opt, n_in, rrrr2opt, 44, true);
    v.expect(at_i.size() == 28, "sets C and I share " + str(static_cast<long>(at_i.size())) + " design variables");
    std::vector<int> mi = matches(c, in, at_i);
    int mi_nominal = 0;
    for (int i : mi) mi_nominal += cv.nominal_sample(i - 1);
    v.expect(mi.size() == 139 && mi_nominal == 139, str(static_cast<long>(mi.size())) +
                                                        " samples equal a sample of I at the common design variables (" +
                                                        str(mi_nominal) + " nominal), not 139 (139)");
}

void check_shared_a_b(const record_lookup &rec, violations &v)
{
    const model_record &c = rec(7);
    if (!valid(c, v)) return;
    const model_record &a = rec(1), &b = rec(2);
    std::vector<std::pair<int, int>> at_a = common(ssss2opt, n_in, uuuu2opt, 91, true);
    std::vector<std::pair<int, int>> at_b = common(ssss2opt, n_in, eeee2opt, 96, true);
    v.expect(at_a.size() == 14 && at_b.size() == 14, "sets C, A and B do not share 14 design variables");
    // These count samples of C that have a match, whereas the loop below counts samples of A and B
    // and uses the fixed entries as well; the totals 168 and 167 therefore need not agree.
    std::size_t na = matches(c, a, at_a).size(), nb = matches(c, b, at_b).size();
    v.expect(na == 168, str(static_cast<long>(na)) + " samples equal a sample of A at the 14 common design variables, not 168");
    v.expect(nb == 123, str(static_cast<long>(nb)) + " samples equal a sample of B at the 14 common design variables, not 123");

    // Seen from A: 167 of its samples equal a sample of C at all 21 common
    // entries, each a different one, and row 1 of A is row 1 of C.  Seen
    // from B likewise: 122 at all 22 common entries, row 3 of B being
    // sample 567 of C.
    struct side {
        const char *name;
        const model_record &r;
        const int *map;
        int n_in;
        std::size_t entries;
        int shared, row, c_row;
    };
    for (const side &sd : {side{"A", a, uuuu2opt, 91, 21, 167, 1, 1}, side{"B", b, eeee2opt, 96, 22, 122, 3, 567}}) {
        // The pairs run from the other set's column to C's column, the reverse of at_a and at_b.
        // The last n_in is the width of C, not the field of the same name.
        std::vector<std::pair<int, int>> all = common(sd.map, sd.n_in, ssss2opt, n_in, false);
        const std::string set = sd.name;
        if (!v.expect(all.size() == sd.entries, "sets " + set + " and C share " + str(static_cast<long>(all.size())) +
                                                    " entries, not " + str(static_cast<long>(sd.entries))))
            continue;
        std::map<std::vector<double>, std::vector<int>> c_rows;
        for (int i = 0; i < c.n_s; ++i) {
            std::vector<double> key;
            for (auto [x, y] : all) key.push_back(c.sample(i, y - 1));
            // Keeps every C sample with a given key rather than just one, so the loop below can
            // tell a unique match from an ambiguous one.
            c_rows[key].push_back(i + 1);
        }
        int shared = 0;
        std::set<int> used;
        bool distinct = true;
        for (int j = 0; j < sd.r.n_s; ++j) {
            std::vector<double> key;
            for (auto [x, y] : all) key.push_back(sd.r.sample(j, x - 1));
            auto it = c_rows.find(key);
            // Tested before rows without a match are skipped, so that this particular row is
            // reported even when it matches nothing. Comparing with a one-element list also
            // demands that no other C sample has the same key.
            if (j + 1 == sd.row)
                v.expect(it != c_rows.end() && it->second == std::vector<int>{sd.c_row},
                         "row " + str(sd.row) + " of " + set + " is not sample " + str(sd.c_row) +
                             " of C (alone) at the common entries");
            if (it == c_rows.end()) continue;
            ++shared;
            // The matches stop being one to one when several C samples have the key, or when the
            // single one was already taken by an earlier row, in which case insert returns false.
            if (it->second.size() != 1 || !used.insert(it->second.front()).second) distinct = false;
        }
        v.expect(shared == sd.shared && distinct,
                 str(shared) + " samples of " + set + " equal a sample of C at the " + str(static_cast<long>(sd.entries)) +
                     " common entries" + std::string(distinct ? "" : " (not each a different one)") + ", not " +
                     str(sd.shared));
    }
}

}  // namespace

std::vector<fact_check> checks_set_c()
{
    // The checks depend on neither this order nor each other, since each one tests the record's
    // size and builds its own view.
    return {
        {"C: the three copies are equal", check_copies},
        {"C: telling samples", check_telling},
        {"C: design columns, levels and their counts", check_design},
        {"C: fixed columns and their values", check_fixed_columns},
        {"C: configurations, families and order", check_configurations},
        {"C: distinct samples and near repeats", check_repeats},
        {"C: samples shared with D and I", check_shared_d_i},
        {"C: samples shared with A and B", check_shared_a_b},
    };
}

}  // namespace datagen
