// Checks of further facts about sample sets D and H: the shares of bound
// values and the objective scores of D's blocks, D's shared setting, H's
// matches in set C, its pairs and distances under model 39's scales, the
// closeness of its fine samples and its spread and clustered groups by
// normalised distance.  Read from the records of models 10 (D), 22 (H),
// 7 (set C) and 39.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../record.h"
#include "problem/objective_coefficients.h"
#include "../set_c_tables.h"
#include "thousandths_table.h"

namespace datagen {

namespace {

std::string str(long v) { return std::to_string(v); }
std::string num(double v)
{
    // Seven significant digits are enough to tell a reading from the narrowest windows used here,
    // such as 0.00024705 to 0.00024715. The longest text that %.7g can give fits easily in 64
    // characters.
    char b[64];
    std::snprintf(b, sizeof b, "%.7g", v);
    return b;
}


// The sizes a check relies on; a record of another shape is one violation.
bool shaped(const model_record &r, int ns, int nx, const char *what, violations &v)
{
    // The outcome of expect is handed back so that a caller can stop at once. Each check calls
    // this before it touches a value, because the loops below use fixed limits such as 544, 514
    // and 124 and would otherwise index past a smaller record. The length of s is tested as well
    // as the two stated sizes, since the sizes alone do not show that the values are there.
    return v.expect(r.n_s == ns && r.n_x == nx && static_cast<int>(r.s.size()) == ns * nx,
                    std::string(what) + ": " + str(r.n_s) + " samples of " + str(r.n_x) + " inputs");
}

// Both ends belong to the window. A reading that is not a number fails both comparisons and so
// counts as a violation. Many callers pass the rounding interval of a stated figure: 0.355 to
// 0.365 stands for 0.36 given to two decimals.
void within(violations &v, const std::string &what, double got, double lo, double hi)
{
    v.expect(got >= lo && got <= hi, what + ": " + num(got) + ", outside [" + num(lo) + ", " + num(hi) + "]");
}
void same(violations &v, const std::string &what, long got, long want)
{
    // For whole numbers only, with no tolerance. Shares and means are scaled and rounded by the
    // caller first, for example to permille or percent.
    v.expect(got == want, what + ": " + str(got) + ", stated " + str(want));
}

// Sample numbers counted from 1. All ten lie within samples 1-310, so leaving them out takes that
// block down to 300 samples and does not touch samples 311-544.
const std::vector<int> d_fine = {4, 9, 11, 13, 17, 21, 24, 37, 53, 207};
// Nine sample numbers, all below 313. The group sizes further down rest on this: 312 rows less
// these nine and four clustered ones give 299 spread samples.
const std::vector<int> h_fine = {4, 9, 11, 13, 17, 21, 27, 48, 204};

// ------------------------------------------------------------------ D

// The objective at a sample, summed in index order as the entry sums it.
double objective_at(const model_record &r, int i)
{
    // The record counts samples and inputs from 0, while this file and thousandths_table count
    // both from 1, hence the shifts by one here. Floating-point addition depends on its order, so
    // summing in another order could change the last digits of the score.
    double sum = 0.0;
    for (int k = 1; k <= 124; ++k) {
        const double t = krigeval::objective_coefficients[k - 1] * r.sample(i - 1, k - 1);
        sum = sum + t;
    }
    return sum;
}

// The setting that the shared-setting family holds, variable: thousandths.
const std::vector<std::pair<int, long>> family_setting = {
    {1, 700},   {2, 750},   {3, 850},   {6, 850},   {7, 1800},  {8, 1250},  {9, 2150},  {10, 1900},
    {14, 750},  {15, 700},  {17, 700},  {18, 700},  {21, 700},  {25, 750},  {28, 950},  {29, 700},
    {30, 1750}, {33, 1150}, {34, 1600}, {35, 2150}, {36, 1950}, {37, 1500}, {38, 1450}, {39, 1050},
    {40, 700},  {53, 1400}, {54, 750},  {55, 1050}, {56, 800},  {57, 1200}, {58, 1250}, {59, 1300},
    {60, 1400}, {61, 1500}, {62, 2000}, {63, 2200}, {64, 1400}, {65, 1050}, {66, 1850}, {67, 2050},
    {68, 900},  {78, 1150}, {92, 1450}, {93, 1100}, {95, 1050}, {96, 700},  {97, 1100}, {98, 1000},
    {100, 1300}, {103, 950}, {108, 1000}, {111, 1500}, {112, 2050}, {113, 1850}, {116, 2000}, {117, 2200},
    {118, 3100}, {119, 4200}, {120, 3800}, {121, 2500}, {122, 1800}, {123, 2000}, {124, 2100}};
// Each of these samples must hold every value listed in family_setting; inputs not listed there
// are left free. Sample 453 is kept out because it departs from the setting in five inputs and is
// compared separately.
const std::vector<int> family = {311, 364, 386, 401, 411, 418, 424, 430, 438, 444, 449, 459, 464, 470,
                                 474, 478, 482, 487, 489, 494, 498, 502, 506, 509, 513, 517, 521, 523,
                                 525, 528, 531, 533, 535, 536, 537, 538, 539, 540, 541, 542, 543, 544};
// Where sample 453 leaves the setting, with the value it holds there.
const std::map<int, long> family_453 = {{54, 700}, {58, 1200}, {116, 1950}, {119, 4150}, {123, 1950}};

// Works through D in one pass per statement: shares at the bounds, the fine samples' low values,
// the shared setting and last the objective. Values are compared as whole thousandths, so equality
// is exact; the objective alone uses the record's own doubles.
void d_bound_shares_setting_and_objective(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(10);
    if (!shaped(r, 544, 124, "set D", v)) return;
    const thousandths_table d(r);
    // A set for quick membership tests; the vector d_fine stays in use where the fine samples
    // themselves are walked.
    const std::set<int> fine(d_fine.begin(), d_fine.end());

    // Shares of values at the lower bound, to the stated tenth of a percent.
    long spread_lo = 0, spread_n = 0, gathered_lo = 0, gathered_n = 0;
    // Numerator and denominator grow together, so the fine samples drop out of both. That leaves
    // 300 samples and 37200 values in the first block, and 234 samples and 29016 values in the
    // second.
    for (int i = 1; i <= 544; ++i) {
        if (fine.count(i)) continue;
        if (i <= 310) spread_lo += d.at_lower(i), spread_n += 124;
        else gathered_lo += d.at_lower(i), gathered_n += 124;
    }
    // Rounded to whole permille, so 27 stands for 2.7 percent. With 37200 values, any count from
    // 986 to 1022 passes: 1000 * 1000 / 37200 is 26.9 and rounds to 27. The maximum with 1 keeps
    // the division defined if no sample was counted.
    same(v, "D samples 1-310 (grid): permille of values at the lower bound",
         std::lround(1000.0 * spread_lo / std::max(spread_n, 1L)), 27);
    same(v, "D samples 311-544: permille of values at the lower bound",
         std::lround(1000.0 * gathered_lo / std::max(gathered_n, 1L)), 247);

    // Seven of the fine samples hold the lower bound 0.7 in variables 18 to 20.
    int low_18_20 = 0;
    // The three comparisons form one truth value, so a sample adds 1 only when all three variables
    // are at 700, and 0 otherwise.
    for (int i : d_fine) low_18_20 += d.at(i, 18) == 700 && d.at(i, 19) == 700 && d.at(i, 20) == 700;
    same(v, "D fine samples with 0.7 in variables 18, 19 and 20", low_18_20, 7);

    // The shared setting, value by value, and sample 453's near copy of it.
    for (int i : family)
        for (auto [k, x] : family_setting)
            v.expect(d.at(i, k) == x, "D sample " + str(i) + " variable " + str(k) + ": " + str(d.at(i, k)) +
                                          " thousandths, the setting holds " + str(x));
    for (auto [k, x] : family_setting) {
        // The listed departures take precedence over the shared value. Variable 54 is therefore
        // expected at 700 and not 750, while variable 1, which is not listed, is expected at 700
        // as in the family.
        auto it = family_453.find(k);
        const long want = it == family_453.end() ? x : it->second;
        v.expect(d.at(453, k) == want, "D sample 453 variable " + str(k) + ": " + str(d.at(453, k)) +
                                           " thousandths, stated " + str(want));
    }

    // Objective scores by block.
    const std::set<int> low_spread = {2, 6, 121, 218}, high_gathered = {313, 314, 315, 411};
    // The scores separate the blocks: apart from four named samples in each, the grid samples up
    // to 310 score at least 274.155 and the later ones at most 262.535. The named ones are tested
    // against a limit towards the other side, so a sample that moves back to its block's usual
    // range is reported too. Limits with a third decimal are the edges of figures rounded to two.
    for (int i = 1; i <= 544; ++i) {
        const double f = objective_at(r, i);
        const std::string what = "objective at D sample " + str(i);
        if (fine.count(i)) within(v, what + " (fine)", f, 239.075, 251.395);
        else if (i <= 310) {
            if (low_spread.count(i)) v.expect(f < 267.0, what + ": " + num(f) + ", not below 267");
            else v.expect(f >= 274.155, what + ": " + num(f) + ", below 274.16");
        } else {
            if (high_gathered.count(i)) v.expect(f > 277.0, what + ": " + num(f) + ", not above 277");
            else v.expect(f <= 262.535, what + ": " + num(f) + ", above 262.53");
        }
    }
}

// ------------------------------------------------------------------ H

// H samples whose values at the 59 design variables of set C's inputs are
// some sample of C: 197 of samples 309-514 and samples 2, 120 and 281;
// sample 504 matches C's sample 406 and sample 514 C's sample 735.
void h_matches_in_set_c(const record_lookup &rec, violations &v)
{
    using set_c_tables::n_design;
    using set_c_tables::ssss2opt;
    const model_record &h = rec(22), &c = rec(7);
    if (!shaped(h, 514, 124, "set H", v) || !shaped(c, 812, 84, "set C", v)) return;
    // Keyed by the design part of a C sample, with a list of sample numbers as the value because
    // several samples of C may share one design. Keys are compared as exact doubles, so a value
    // that differs in its last bit makes a different key.
    std::map<std::vector<double>, std::vector<int>> c_rows;
    for (int j = 0; j < c.n_s; ++j) {
        std::vector<double> key;
        // In C the design variables are the first n_design columns, in order. The key for H below
        // must take its values in this same order, which ssss2opt supplies as variable numbers
        // counted from 1.
        for (int m = 0; m < n_design; ++m) key.push_back(c.sample(j, m));
        c_rows[key].push_back(j + 1);
    }
    std::set<int> want = {2, 120, 281};
    // Nine samples to leave out of the 206 in 309-514, which gives 197; with samples 2, 120 and
    // 281 that makes the stated 200. The size test below guards this list against a slip in
    // editing, independently of the records.
    const std::set<int> not_matched = {310, 311, 312, 324, 326, 336, 382, 445, 490};
    for (int i = 309; i <= 514; ++i)
        if (!not_matched.count(i)) want.insert(i);
    same(v, "H samples stated to match a sample of C", static_cast<long>(want.size()), 200);
    for (int i = 1; i <= 514; ++i) {
        std::vector<double> key;
        for (int m = 0; m < n_design; ++m) key.push_back(h.sample(i - 1, ssss2opt[m] - 1));
        auto it = c_rows.find(key);
        const bool found = it != c_rows.end();
        // Tested in both directions: a listed sample without a match is a violation, and so is a
        // match by a sample not listed.
        v.expect(found == (want.count(i) > 0), "H sample " + str(i) + (found ? " matches a" : " matches no") +
                                                   " sample of C at the design variables of C's inputs");
        // Finding some match is not enough for these two; the named sample of C must be in the
        // list. The test of found has to come first, because the iterator points past the end of
        // the map when there was no match and must not be read.
        for (auto [hi, cj] : {std::pair{504, 406}, std::pair{514, 735}})
            if (i == hi)
                v.expect(found && std::find(it->second.begin(), it->second.end(), cj) != it->second.end(),
                         "H sample " + str(hi) + " does not match C's sample " + str(cj));
    }
}

// Pairs of H samples that differ in every input, the closeness of the
// fine samples against a typical pair, and the bounds among the fine
// samples' values on the 0.05 steps.
void h_pairs_and_fine_closeness(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(22);
    if (!shaped(r, 514, 124, "set H", v)) return;
    const thousandths_table h(r);
    long everywhere = 0;
    std::vector<double> all;
    // Starting j at i + 1 visits each unordered pair once, 514 * 513 / 2 = 131841 pairs in all.
    // The count of 3502 is a count of such pairs.
    for (int i = 1; i <= 514; ++i)
        for (int j = i + 1; j <= 514; ++j) {
            everywhere += h.differing(i, j) == 124;
            all.push_back(h.normalised_distance(i, j));
        }
    same(v, "H pairs differing in all 124 inputs", everywhere, 3502);
    // Only the middle element is needed, so a full sort is avoided. The number of pairs is odd, so
    // the element at index 65920 is the exact median and no averaging is called for.
    std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
    within(v, "H normalised distance of a typical (median) pair", all[all.size() / 2], 0.355, 0.365);
    // The largest distance over all pairs of fine samples, so the one test below bounds each of
    // the 36 pairs.
    double fine_most = 0;
    for (std::size_t a = 0; a < h_fine.size(); ++a)
        for (std::size_t b = a + 1; b < h_fine.size(); ++b)
            fine_most = std::max(fine_most, h.normalised_distance(h_fine[a], h_fine[b]));
    v.expect(fine_most <= 0.13, "two H fine samples lie " + num(fine_most) + " apart in normalised distance, above 0.13");
    // Steps are counted from each input's own lower bound, not from zero. The nine samples hold
    // 1116 values; the 118 on steps here and the 998 between levels in h_fine_samples_closeness
    // add up to that.
    long on_steps = 0, at_bound = 0;
    for (int i : h_fine)
        for (int k = 1; k <= 124; ++k)
            if ((h.at(i, k) - lower_thousandths(k)) % 50 == 0) {
                ++on_steps;
                at_bound += h.at(i, k) == lower_thousandths(k) || h.at(i, k) == upper_thousandths(k);
            }
    same(v, "H fine-sample values on the 0.05 steps", on_steps, 118);
    same(v, "of those, values at a bound", at_bound, 79);
}

// No input of H is monotone along the sample order.
void h_no_monotone_input(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(22);
    if (!shaped(r, 514, 124, "set H", v)) return;
    const thousandths_table h(r);
    for (int k = 1; k <= 124; ++k) {
        bool up = true, down = true;
        // Equal neighbours leave both flags standing, so this tests for monotone in the weak
        // sense. An input that is constant over all samples keeps both flags true and is reported.
        for (int i = 2; i <= 514; ++i) up &= h.at(i, k) >= h.at(i - 1, k), down &= h.at(i, k) <= h.at(i - 1, k);
        v.expect(!up && !down, "H input " + str(k) + " is monotone along the samples");
    }
}

// Over all of H, members of two groups of linked inputs agree in few
// samples: inputs 12 and 84 in 22, inputs 48 and 73 in 20.
void h_linked_inputs_agree_rarely(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(22);
    if (!shaped(r, 514, 124, "set H", v)) return;
    const thousandths_table h(r);
    // The counts are written as long so that both tuples have one type and match what same()
    // takes. Equality is between whole thousandths.
    for (auto [a, b, want] : {std::tuple{12, 84, 22L}, std::tuple{48, 73, 20L}}) {
        long n = 0;
        for (int i = 1; i <= 514; ++i) n += h.at(i, a) == h.at(i, b);
        same(v, "H samples with equal inputs " + str(a) + " and " + str(b), n, want);
    }
}

// Distances among H's samples under model 39's scales: the sum over the
// inputs of theta(k) |s(i,k) - s(j,k)|^1.9, and the mean positions of the
// two blocks.
void h_distances_under_model_39(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(22), &m = rec(39);
    if (!shaped(r, 514, 124, "set H", v) || !shaped(m, 514, 124, "model 39", v)) return;
    // The sample matrix of record 39 is only tested for its shape; the scales are what is used of
    // it, and the positions come from record 22. The length is tested because dist reads theta at
    // 0 to 123.
    if (!v.expect(m.theta.size() == 124, "model 39 holds no 124 scales")) return;
    const thousandths_table h(r);
    std::vector<double> pw(3501);
    // The power is tabulated once for each difference in thousandths, since the pair loop would
    // otherwise call pow about 16 million times. A difference of 50, for instance, gives 0.05^1.9,
    // about 0.00337. The table ends at 3500, so no input may differ by more than 3.5 between two
    // samples of H.
    for (int d = 0; d <= 3500; ++d) pw[d] = std::pow(d / 1000.0, 1.9);
    auto dist = [&](int i, int j) {
        double s = 0;
        for (int k = 1; k <= 124; ++k) s += m.theta[k - 1] * pw[std::labs(h.at(i, k) - h.at(j, k))];
        return s;
    };
    const std::set<int> fine(h_fine.begin(), h_fine.end());
    // One slot more than there are samples, so that sample numbers index directly and slot 0 stays
    // unused. The start value is larger than any distance that occurs, so the first pair replaces
    // it.
    std::vector<double> nearest(515, 1e300);
    std::vector<int> nearest_at(515, 0);
    double lo = 1e300, hi = -1;
    int lo_i = 0, lo_j = 0, hi_i = 0, hi_j = 0;
    for (int i = 1; i <= 514; ++i)
        for (int j = i + 1; j <= 514; ++j) {
            const double s = dist(i, j);
            if (s < lo) lo = s, lo_i = i, lo_j = j;
            if (s > hi) hi = s, hi_i = i, hi_j = j;
            // Each distance is computed once and offered to both of its ends, which is why both i
            // and j are updated. The strict comparison keeps the first partner found when two are
            // equally near.
            if (s < nearest[i]) nearest[i] = s, nearest_at[i] = j;
            if (s < nearest[j]) nearest[j] = s, nearest_at[j] = i;
        }
    // The nearest partner is sought among all 513 other samples, so this shows that the fine
    // samples stay closest to each other under these scales as well.
    for (int i : h_fine)
        v.expect(fine.count(nearest_at[i]) > 0, "under model 39's scales the nearest sample to H fine sample " + str(i) +
                                                    " is sample " + str(nearest_at[i]));
    v.expect(lo_i == 21 && lo_j == 204, "closest H pair under model 39's scales: " + str(lo_i) + " and " + str(lo_j));
    within(v, "distance of H samples 21 and 204 under model 39's scales", dist(21, 204), 0.00024705, 0.00024715);
    within(v, "correlation of H samples 21 and 204", std::exp(-dist(21, 204)), 0.999745, 0.999755);
    v.expect(hi_i == 142 && hi_j == 424, "farthest H pair under model 39's scales: " + str(hi_i) + " and " + str(hi_j));
    // The correlation is exp of minus the distance, so the two windows test the same quantity.
    // Here the correlation is the tighter one: 0.077245 to 0.077255 admits distances of about
    // 2.5606 to 2.5608. For samples 21 and 204 it is the distance window that is narrower.
    within(v, "distance of H samples 142 and 424 under model 39's scales", dist(142, 424), 2.5605, 2.5615);
    within(v, "correlation of H samples 142 and 424", std::exp(-dist(142, 424)), 0.077245, 0.077255);
    double first = 0, second = 0;
    // This split goes by sample number alone: the fine samples count in the first block, and so do
    // samples 2, 120, 281, 309 and 313, which h_spread_and_clustered_groups places with the
    // clustered ones. The divisors 313 and 201 are the block lengths.
    for (int i = 1; i <= 313; ++i) first += h.mean_position(i);
    for (int i = 314; i <= 514; ++i) second += h.mean_position(i);
    within(v, "mean position of H samples 1-313", first / 313, 0.4945, 0.4955);
    within(v, "mean position of H samples 314-514", second / 201, 0.3235, 0.3245);
}

// H's spread samples (rows 1-312 but 2, 120, 281, 309 and the fine ones)
// and clustered samples (rows 2, 120, 281, 309 and 313-514) as groups by
// normalised distance, with their positions, bounds and use of levels.
void h_spread_and_clustered_groups(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(22);
    if (!shaped(r, 514, 124, "set H", v)) return;
    const thousandths_table h(r);
    const std::set<int> fine(h_fine.begin(), h_fine.end());
    std::vector<int> spread, clustered = {2, 120, 281, 309};
    for (int i = 1; i <= 312; ++i)
        if (!fine.count(i) && i != 2 && i != 120 && i != 281 && i != 309) spread.push_back(i);
    for (int i = 313; i <= 514; ++i) clustered.push_back(i);
    // The two sizes, 299 and 206, and the nine fine samples add up to 514, so each sample of H
    // belongs to exactly one of the three groups.
    same(v, "H spread samples", static_cast<long>(spread.size()), 299);
    same(v, "H clustered samples", static_cast<long>(clustered.size()), 206);
    const std::set<int> is_spread(spread.begin(), spread.end());

    for (int i : spread) {
        double nearest = 1e300;
        int fewest = 124;
        // The partner may come from any group, fine samples included. Both minima are therefore
        // the distance and the number of differing inputs to all the rest of H, not just to other
        // spread samples.
        for (int j = 1; j <= 514; ++j)
            if (j != i) nearest = std::min(nearest, h.normalised_distance(i, j)), fewest = std::min(fewest, h.differing(i, j));
        v.expect(nearest >= 0.26, "a sample lies " + num(nearest) + " from H spread sample " + str(i));
        v.expect(fewest >= 109, "H spread sample " + str(i) + " differs from another sample in " + str(fewest) + " inputs");
        within(v, "mean position of H spread sample " + str(i), h.mean_position(i), 0.40, 0.59);
        v.expect(h.at_lower(i) <= 9 && h.at_upper(i) <= 9, "H spread sample " + str(i) + " has " + str(h.at_lower(i)) +
                                                               " values at a lower and " + str(h.at_upper(i)) + " at an upper bound");
    }
    for (int k = 1; k <= 124; ++k) {
        const long lo = lower_thousandths(k), up = upper_thousandths(k);
        std::map<long, int> count;
        double mean = 0;
        for (int i : spread) ++count[h.at(i, k)], mean += h.at(i, k);
        mean /= static_cast<double>(spread.size());
        // Counts the distinct values in use and compares them with the number of 0.05 steps from
        // bound to bound, both ends included. A span from 700 to 1300 would have 600 / 50 + 1 = 13
        // levels.
        same(v, "levels the H spread samples use in input " + str(k), static_cast<long>(count.size()), (up - lo) / 50 + 1);
        int best = 0;
        for (auto [x, n] : count) best = std::max(best, n);
        // Every level that reaches the highest count is tested, so a bound that merely ties with
        // an inner level is a violation too.
        for (auto [x, n] : count)
            if (n == best) v.expect(x != lo && x != up, "H spread samples use a bound of input " + str(k) + " most");
        // The mean may be off the midpoint by one step, 50 thousandths. The tiny extra term
        // absorbs rounding in the division, so that a mean lying exactly on the limit passes.
        v.expect(std::fabs(mean - 0.5 * (lo + up)) <= 50.0 + 1e-9,
                 "H spread samples' mean in input " + str(k) + " is " + num(mean / 1000) + ", off the midpoint");
    }

    int levels_lo = 1 << 30, levels_hi = -1, levels_lo_k = 0, levels_hi_k = 0;
    // For each input, all the levels that tie for most used among the clustered samples; index 0
    // is unused. They are needed complete before the samples are scored against them further down.
    std::vector<std::vector<long>> modes(125);
    std::vector<int> levels_of(125, 0);
    for (int k = 1; k <= 124; ++k) {
        std::map<long, int> count;
        for (int i : clustered) ++count[h.at(i, k)];
        const int n = static_cast<int>(count.size());
        levels_of[k] = n;
        if (n < levels_lo) levels_lo = n, levels_lo_k = k;
        if (n > levels_hi) levels_hi = n, levels_hi_k = k;
        int best = 0;
        for (auto [x, c] : count) best = std::max(best, c);
        for (auto [x, c] : count)
            if (c == best) modes[k].push_back(x);
    }
    // The extreme and input 21 are tested separately because levels_lo_k holds just the first
    // input to reach the minimum. If another input also had 3 levels, the statement about input 21
    // would still hold and pass.
    v.expect(levels_lo == 3 && levels_of[21] == 3, "fewest levels of the H clustered samples: " + str(levels_lo) +
                                                      " (input " + str(levels_lo_k) + "), input 21: " +
                                                      str(levels_of[21]) + ", stated 3 in input 21");
    v.expect(levels_hi == 34 && levels_of[10] == 34, "most levels of the H clustered samples: " + str(levels_hi) +
                                                        " (input " + str(levels_hi_k) + "), input 10: " +
                                                        str(levels_of[10]) + ", stated 34 in input 10");
    // For each clustered sample, the number of inputs in which it holds a most used level. With
    // ties, any of the tied levels counts, but an input adds at most 1.
    std::vector<int> at_mode(515, 0);
    for (int i : clustered) {
        double nearest = 1e300, from_spread = 1e300;
        for (int j = 1; j <= 514; ++j) {
            if (j == i) continue;
            const double d = h.normalised_distance(i, j);
            nearest = std::min(nearest, d);
            if (is_spread.count(j)) from_spread = std::min(from_spread, d);
        }
        // Read together with the next test: the nearest sample is closer than 0.22 while no spread
        // sample is closer than 0.27. The nearest neighbour of a clustered sample is thus another
        // clustered sample or a fine one.
        v.expect(nearest < 0.22, "no sample within 0.22 of H clustered sample " + str(i) + " (nearest " + num(nearest) + ")");
        v.expect(from_spread >= 0.27, "H clustered sample " + str(i) + " lies " + num(from_spread) + " from a spread sample");
        within(v, "mean position of H clustered sample " + str(i), h.mean_position(i), 0.26, 0.50);
        v.expect(h.at_lower(i) >= 7 && h.at_lower(i) <= 59 && h.at_upper(i) <= 16,
                 "H clustered sample " + str(i) + " has " + str(h.at_lower(i)) + " values at a lower and " +
                     str(h.at_upper(i)) + " at an upper bound");
        for (int k = 1; k <= 124; ++k)
            at_mode[i] += std::find(modes[k].begin(), modes[k].end(), h.at(i, k)) != modes[k].end();
    }
    // The spans cover samples 313-514 without gaps and leave out the four clustered samples with
    // lower numbers. Each mean is rounded to a whole number: for the 14 samples 501-514, totals
    // from 861 to 874 give 62.
    const struct { int a, b; long mean; } spans[] = {{313, 350, 29}, {351, 400, 39}, {401, 450, 48}, {451, 500, 55}, {501, 514, 62}};
    for (auto s : spans) {
        double m = 0;
        for (int i = s.a; i <= s.b; ++i) m += at_mode[i];
        same(v, "mean inputs at the clustered samples' most used level, H samples " + str(s.a) + "-" + str(s.b),
             std::lround(m / (s.b - s.a + 1)), s.mean);
    }
    // The search starts at sample 313, but the offset is taken from the start of the vector, so
    // the result is a sample number. If several samples share the maximum, the first is reported.
    const int top = static_cast<int>(std::max_element(at_mode.begin() + 313, at_mode.end()) - at_mode.begin());
    v.expect(top == 513 && at_mode[513] == 70, "most inputs at the clustered samples' most used level: sample " + str(top) +
                                                   " with " + str(at_mode[top]) + ", stated 70 in sample 513");

    // Level use over the 505 grid samples.
    int mode_lo = 1 << 30, mode_hi = -1, at_lo = 0, at_up = 0, inner = 0;
    // Inputs with more than one most used level are set aside here and not counted under a bound
    // or the inside. The stated figures account for all inputs: 58 + 10 + 53 + 3 = 124.
    std::map<int, std::set<long>> ties;
    for (int k = 1; k <= 124; ++k) {
        std::map<long, int> count;
        for (int i = 1; i <= 514; ++i)
            if (!fine.count(i)) ++count[h.at(i, k)];
        int best = 0;
        for (auto [x, c] : count) best = std::max(best, c);
        std::set<long> m;
        for (auto [x, c] : count)
            if (c == best) m.insert(x);
        mode_lo = std::min(mode_lo, best), mode_hi = std::max(mode_hi, best);
        if (m.size() > 1) ties[k] = m;
        else if (*m.begin() == lower_thousandths(k)) ++at_lo;
        else if (*m.begin() == upper_thousandths(k)) ++at_up;
        else ++inner;
    }
    v.expect(mode_lo == 29 && mode_hi == 206, "most used level of an input holds " + str(mode_lo) + " to " + str(mode_hi) +
                                                  " grid samples, stated 29 to 206");
    same(v, "inputs whose most used level is the lower bound", at_lo, 58);
    same(v, "inputs whose most used level is the upper bound", at_up, 10);
    same(v, "inputs whose most used level lies inside the span", inner, 53);
    const std::map<int, std::set<long>> want_ties = {{25, {700, 750}}, {71, {1000, 1050}}, {123, {1500, 2000}}};
    // The comparison covers the inputs and their tied levels alike, although the message reports
    // just how many inputs tie.
    v.expect(ties == want_ties, "inputs whose most used levels tie: " + str(static_cast<long>(ties.size())) +
                                    ", stated 25 (0.7, 0.75), 71 (1.0, 1.05) and 123 (1.5, 2.0)");
}

// H's fine samples: nearer the clustered samples than the spread ones,
// low in their spans, close together and near one straight line.
void h_fine_samples_closeness(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(22);
    if (!shaped(r, 514, 124, "set H", v)) return;
    const thousandths_table h(r);
    const std::set<int> fine(h_fine.begin(), h_fine.end());
    std::vector<double> to_spread, to_clustered;
    for (int i : h_fine)
        for (int j = 1; j <= 514; ++j) {
            if (fine.count(j)) continue;
            // The same grouping as in h_spread_and_clustered_groups, written as a test on the
            // number. It may say j >= 313 and treat the rest as spread because fine samples were
            // skipped on the line before.
            const bool clustered = j == 2 || j == 120 || j == 281 || j == 309 || j >= 313;
            (clustered ? to_clustered : to_spread).push_back(h.normalised_distance(i, j));
        }
    // Takes its list by value, so sorting does not disturb the caller's copy. The list must not be
    // empty. The 9 * 206 = 1854 clustered distances are an even number, so their two middle ones
    // are averaged; the 9 * 299 = 2691 spread ones have a single middle.
    auto median = [](std::vector<double> x) {
        std::sort(x.begin(), x.end());
        const std::size_t n = x.size();
        return n % 2 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
    };
    within(v, "median normalised distance of a fine to a clustered H sample", median(to_clustered), 0.225, 0.235);
    within(v, "median normalised distance of a fine to a spread H sample", median(to_spread), 0.345, 0.355);
    long off = 0, below = 0;
    double pos = 0;
    for (int i : h_fine) {
        within(v, "mean position of H fine sample " + str(i), h.mean_position(i), 0.33, 0.42);
        for (int k = 1; k <= 124; ++k)
            if ((h.at(i, k) - lower_thousandths(k)) % 50 != 0) {
                ++off;
                pos += h.position(i, k);
                below += h.position(i, k) < 0.5;
            }
    }
    same(v, "H values between two levels", off, 998);
    // Of 998 values, 704 to 713 below the middle round to 71 percent. The maximum with 1 avoids a
    // division by zero when no value lies between levels.
    same(v, "percent of them below the middle of their span", std::lround(100.0 * below / std::max(off, 1L)), 71);
    within(v, "mean position of H values between two levels", pos / std::max(off, 1L), 0.355, 0.365);
    for (int i : h_fine) {
        double nearest = 1e300;
        for (int j : h_fine)
            if (j != i) nearest = std::min(nearest, h.normalised_distance(i, j));
        v.expect(nearest < 0.05, "H fine sample " + str(i) + " has no other fine sample within 0.05 (" + num(nearest) + ")");
    }
    for (auto [a, b] : {std::pair{11, 48}, std::pair{21, 204}})
        v.expect(h.normalised_distance(a, b) < 0.01, "H fine samples " + str(a) + " and " + str(b) + " lie " +
                                                          num(h.normalised_distance(a, b)) + " apart");
    // The limit is strict and in whole thousandths, so a difference of 69 passes and 70 does not.
    // It complements the distance test above, which could hide one large difference among many
    // small ones.
    for (int k = 1; k <= 124; ++k)
        v.expect(std::labs(h.at(21, k) - h.at(204, k)) < 70, "H samples 21 and 204 differ by " +
                                                                 num(std::labs(h.at(21, k) - h.at(204, k)) / 1000.0) +
                                                                 " in input " + str(k));
    // The leading direction of the positions' deviations from their mean:
    // its share of the squared deviations, and the order along it.
    const int n = static_cast<int>(h_fine.size());
    std::vector<std::vector<double>> x(n, std::vector<double>(124));
    // Each input's mean over the fine samples is removed, so the direction found below describes
    // how the samples spread around their centre, not where that centre lies.
    for (int k = 1; k <= 124; ++k) {
        double m = 0;
        for (int a = 0; a < n; ++a) m += h.position(h_fine[a], k);
        m /= n;
        for (int a = 0; a < n; ++a) x[a][k - 1] = h.position(h_fine[a], k) - m;
    }
    // The products between the nine samples are used in place of a 124 by 124 matrix of inputs,
    // since both have the same non-zero eigenvalues. The diagonal adds up to the total of squared
    // deviations, against which the leading eigenvalue is measured.
    std::vector<std::vector<double>> gram(n, std::vector<double>(n, 0));
    double trace = 0;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            for (int k = 0; k < 124; ++k) gram[a][b] += x[a][k] * x[b][k];
            if (a == b) trace += gram[a][a];
        }
    std::vector<double> u(n);
    // The start must not be constant. Because the means were removed, each row of gram adds up to
    // zero, so a vector of equal entries would be mapped to zero and the iteration would have
    // nothing to follow.
    for (int a = 0; a < n; ++a) u[a] = 1.0 + 0.1 * a;
    double lambda = 0;
    // Power iteration: repeated multiplication turns u towards the leading eigenvector, and once u
    // has unit length the norm of the product approaches the largest eigenvalue. If the leading
    // share is near 94 percent, the other directions shrink more than tenfold a step, so 2000
    // rounds are ample. A zero norm ends the loop before the division.
    for (int it = 0; it < 2000; ++it) {
        std::vector<double> w(n, 0);
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) w[a] += gram[a][b] * u[b];
        double norm = 0;
        for (double t : w) norm += t * t;
        norm = std::sqrt(norm);
        if (norm == 0) break;
        for (int a = 0; a < n; ++a) u[a] = w[a] / norm;
        lambda = norm;
    }
    same(v, "percent of the fine samples' squared deviations along one direction",
         std::lround(100.0 * lambda / std::max(trace, 1e-300)), 94);
    std::vector<int> order(n);
    for (int a = 0; a < n; ++a) order[a] = a;
    // The entries of u are proportional to the samples' coordinates along the leading direction,
    // so sorting by them puts the samples in order on that line.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return u[a] < u[b]; });
    std::vector<int> along, want = {13, 9, 4, 27, 17, 204, 21, 11, 48};
    for (int a : order) along.push_back(h_fine[a]);
    std::vector<int> back(along.rbegin(), along.rend());
    std::string got;
    for (int i : along) got += " " + str(i);
    // An eigenvector is determined only up to its sign, so the order may come out either way
    // round. The stated order and its reverse are both accepted.
    v.expect(along == want || back == want, "H fine samples along their leading direction:" + got);
}

// What the descriptions of the models over D and G state of their samples:
// D's grid samples among 1-310 differ pairwise in at least 110 inputs, and
// the ten fine samples span at most two fifths of each input's range; no
// sample of G agrees with the lower bounds in more than 59 inputs (sample
// 398), with the upper bounds in more than 16 (sample 231), or with the
// scaled design of all halves in more than 3.
void d_g_remarks_of_the_models(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(10), &g = rec(21);
    if (!shaped(r, 544, 124, "set D", v) || !shaped(g, 445, 124, "set G", v)) return;
    const thousandths_table d(r);
    const std::set<int> fine(d_fine.begin(), d_fine.end());
    // Starts at the most two samples can differ in, and each pair of grid samples can only lower
    // it. The fine samples are excluded from both ends of a pair.
    int fewest = 124;
    for (int i = 1; i <= 310; ++i)
        for (int j = i + 1; j <= 310; ++j)
            if (!fine.count(i) && !fine.count(j)) fewest = std::min(fewest, d.differing(i, j));
    v.expect(fewest >= 110, "D grid samples among 1-310 differ in as few as " + str(fewest) + " inputs, stated at least 110");
    for (int k = 1; k <= 124; ++k) {
        long lo = 1L << 30, hi = -1;
        for (int i : d_fine) lo = std::min(lo, d.at(i, k)), hi = std::max(hi, d.at(i, k));
        // Both sides are multiplied out so that the comparison stays in whole numbers. An input
        // with a range of 1400 thousandths allows a span of up to 560: 5 * 560 = 2 * 1400.
        v.expect(5 * (hi - lo) <= 2 * (upper_thousandths(k) - lower_thousandths(k)),
                 "D fine samples span " + str(hi - lo) + " thousandths of input " + str(k) + ", above two fifths of its range");
    }
    // An empty set of samples means that only the highest count is stated for that design, so the
    // samples that reach it are listed in the message but not compared. For the two bounds both
    // the count and the exact samples must agree.
    const struct { double d; int most; std::set<int> at; const char *what; } designs[] = {
        {0.0, 59, {398}, "the lower bounds"}, {1.0, 16, {231}, "the upper bounds"}, {0.5, 3, {}, "the design of all halves"}};
    for (const auto &c : designs) {
        const std::vector<double> x = uniform_design(c.d);
        int most = -1;
        std::set<int> at;
        for (int i = 0; i < g.n_s; ++i) {
            int n = 0;
            for (int k = 0; k < 124; ++k) n += g.sample(i, k) == x[k];
            // A higher count discards the samples gathered so far, and the next line then adds the
            // current one. Starting from -1 lets the first sample set the record even if it agrees
            // nowhere.
            if (n > most) most = n, at.clear();
            if (n == most) at.insert(i + 1);
        }
        std::string who;
        for (int i : at) who += " " + str(i);
        v.expect(most == c.most && (c.at.empty() || at == c.at), std::string("G samples agree with ") + c.what + " in up to " + str(most) +
                                                   " inputs (samples" + who + "), stated " + str(c.most));
    }
}

// Cells and counts of D and G that the descriptions of models 11, 12, 17
// and 21 state: s(4, 113) = 1.986, input 1 at 0.7 in samples 521-544, 159
// samples at the lower bound of input 121, and G's samples 131 and 283 the
// ones that agree with the scaled design of all halves in 3 inputs.
// Pending: as built, s(4, 113) is 2.147, samples 522, 526 and 534 hold 1.3,
// 0.9 and 1.2 in input 1, 131 samples sit at the lower bound of input 121,
// and G's samples 75, 110, 165, 199 and 322 are the ones at 3.
void d_cells_stated_by_the_models(const record_lookup &rec, violations &v)
{
    const model_record &r = rec(10), &g = rec(21);
    if (!shaped(r, 544, 124, "set D", v) || !shaped(g, 445, 124, "set G", v)) return;
    const thousandths_table d(r);
    const std::vector<double> centre = uniform_design(0.5);
    // Gathers the samples that agree in three inputs or more, with exact equality of doubles;
    // d_g_remarks_of_the_models is the check that bounds the count from above.
    std::set<int> at_three;
    for (int i = 0; i < g.n_s; ++i) {
        int n = 0;
        for (int k = 0; k < 124; ++k) n += g.sample(i, k) == centre[k];
        if (n >= 3) at_three.insert(i + 1);
    }
    std::string who;
    for (int i : at_three) who += " " + str(i);
    v.expect(at_three == std::set<int>{131, 283}, "G samples agreeing with the design of all halves in 3 inputs:" + who +
                                                       ", stated 131 and 283");
    same(v, "D s(4, 113) in thousandths", d.at(4, 113), 1986);
    for (int i = 521; i <= 544; ++i) same(v, "D sample " + str(i) + " input 1 in thousandths", d.at(i, 1), 700);
    long n = 0;
    for (int i = 1; i <= 544; ++i) n += d.at(i, 121) == lower_thousandths(121);
    same(v, "D samples at the lower bound of input 121", n, 159);
}

}  // namespace

// The checks above are local to this file, so this list is the way the rest of the program reaches
// them, and a new check takes effect only once it is entered here. Entries without a third value
// leave that member at its default.
std::vector<fact_check> checks_sets_remarks()
{
    return {
        {"set_d_bound_shares_setting_and_objective_scores", d_bound_shares_setting_and_objective, true},
        {"set_h_samples_matching_set_c", h_matches_in_set_c},
        {"set_h_pairs_differing_everywhere_and_fine_closeness", h_pairs_and_fine_closeness},
        {"set_h_no_monotone_input", h_no_monotone_input},
        {"set_h_linked_inputs_agree_rarely", h_linked_inputs_agree_rarely, true},
        {"set_h_distances_under_model_39_scales", h_distances_under_model_39, true},
        {"set_h_spread_and_clustered_groups", h_spread_and_clustered_groups, true},
        {"set_h_fine_samples_closeness", h_fine_samples_closeness, true},
        {"sets_d_g_remarks_of_the_models", d_g_remarks_of_the_models},
        {"set_d_cells_stated_by_the_models", d_cells_stated_by_the_models, true},
    };
}

}  // namespace datagen
