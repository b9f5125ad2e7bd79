// What the passes over D's table after its build check of a single row
// before they change it: the inputs it differs in from another row, its
// objective against the band of its block, its relation to the samples of
// set I, and the distance of E's samples from the design 10 under model
// 19's scales.  Rows are in thousandths.
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_ROW_GUARDS_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_ROW_GUARDS_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "datagen.h"
#include "problem/objective_coefficients.h"
#include "record.h"
#include "sets_d_to_h_facts.h"

namespace datagen::dh {

using d_row = std::array<long, 124>;

// The number of inputs in which two rows differ.
inline int differing(const d_row &a, const d_row &b)
{
    int n = 0;
    for (int k = 0; k < 124; ++k) n += a[k] != b[k];
    return n;
}

// The number of inputs in which two rows agree.
inline int agreeing(const d_row &a, const d_row &b) { return 124 - differing(a, b); }

// The objective at a row, summed in index order.
inline double objective(const d_row &r)
{
    double sum = 0.0;
    for (int k = 0; k < 124; ++k) sum = sum + krigeval::objective_coefficients[k] * thousandths(r[k]);
    return sum;
}

// Whether D's sample d (1-based) meets the bound of its block on the
// objective f: the fine samples lie in a band, the spread samples (1 to
// 310) above it and the gathered ones below, but for a few named ones.
inline bool objective_in_block(int d, double f)
{
    if (std::find(fine_d.begin(), fine_d.end(), d) != fine_d.end()) return f >= 239.075 && f <= 251.395;
    if (d <= 310) return (d == 2 || d == 6 || d == 121 || d == 218) ? f < 267.0 : f >= 274.155;
    return (d == 313 || d == 314 || d == 315 || d == 411) ? f > 277.0 : f <= 262.535;
}

// The faults in input k's column (0-based) among the counts that D's
// passes keep: each level held by fewer than 3 or more than 18 of D's
// spread samples (rows 1 to 310 on the grid, the fine ones left out) or of
// H's (places 1 to 313 on the grid but for 2, 120, 281 and 309), H's mean
// position over its places 1 to 312 outside 0.45 to 0.53, and each run of
// consecutive rows of D holding every level once.  h_of: each row's place
// in H (1-based), 0 where H leaves it out.
inline int column_faults(const std::vector<d_row> &m, const std::vector<int> &h_of, int k)
{
    const long lo = lower_thousandths(k + 1), hi = upper_thousandths(k + 1);
    const int levels = static_cast<int>((hi - lo) / 50 + 1);
    std::vector<int> d_spread(levels, 0), h_spread(levels, 0);
    double mean = 0.0;
    for (int i = 0; i < 544; ++i) {
        const long x = m[i][k];
        const bool grid = x % 50 == 0 && std::find(fine_d.begin(), fine_d.end(), i + 1) == fine_d.end();
        const int l = static_cast<int>((x - lo) / 50);
        if (i < 310 && grid) ++d_spread[l];
        const int h = h_of[i];
        if (h && h <= 313 && grid && h != 2 && h != 120 && h != 281 && h != 309) ++h_spread[l];
        if (h && h <= 312) mean += static_cast<double>(x - lo) / static_cast<double>(hi - lo);
    }
    int faults = 0;
    for (int l = 0; l < levels; ++l) faults += d_spread[l] < 3 || d_spread[l] > 18 || h_spread[l] < 3 || h_spread[l] > 18;
    mean /= 312;
    faults += mean < 0.45 || mean > 0.53;
    for (int a = 0; a + levels <= 544; ++a) {
        std::set<long> seen;
        bool every = true;
        for (int i = a; i < a + levels && every; ++i) every = m[i][k] % 50 == 0 && seen.insert(m[i][k]).second;
        faults += every;
    }
    return faults;
}

// Set I against D's rows: the rows of D that equal one of I's samples at
// I's inputs keep those values, and the others stay 0.85 or more away, in
// at least one input, from each sample of I that is no row of D.
struct set_i_relation {
    const context &c;
    int nx;
    // The place of each input (0-based) among I's inputs, -1 where I does
    // not read it.
    std::vector<int> i_col;
    // I's samples at its inputs, and those of them that no row of D equals.
    std::set<std::vector<long>> i_set;
    std::vector<std::vector<long>> far_samples;

    set_i_relation(const context &cc, const std::vector<d_row> &m) : c(cc), nx(cc.sets.at('i').nx), i_col(124, -1)
    {
        const sample_set &in = c.sets.at('i');
        for (int q = 0; q < nx; ++q) i_col[c.t.rrrr[q] - 1] = q;
        std::vector<std::vector<long>> i_samples;
        for (int j = 0; j < in.ns; ++j) {
            std::vector<long> r;
            for (int q = 0; q < nx; ++q) r.push_back(to_thousandths(in.at(j, q)));
            i_samples.push_back(r);
        }
        std::set<std::vector<long>> d_at_i;
        for (const d_row &r : m) d_at_i.insert(at_i(r));
        for (const std::vector<long> &s : i_samples)
            if (!d_at_i.count(s)) far_samples.push_back(s);
        i_set.insert(i_samples.begin(), i_samples.end());
    }

    // A row at I's inputs, in I's order.
    std::vector<long> at_i(const d_row &r) const
    {
        std::vector<long> v;
        for (int q = 0; q < nx; ++q) v.push_back(r[c.t.rrrr[q] - 1]);
        return v;
    }
    bool far_from_i(const d_row &r) const
    {
        for (const std::vector<long> &s : far_samples) {
            bool far = false;
            for (int q = 0; q < nx && !far; ++q) far = std::labs(r[c.t.rrrr[q] - 1] - s[q]) >= 850;
            if (!far) return false;
        }
        return true;
    }
};

// Model 19's scales (124 of them; none where its constants do not state
// them).
inline std::vector<double> scales_of_model_19(const context &c)
{
    const fact_file g19 = read_facts(c.dir + "/tools/datagen/constants/g19.txt");
    std::vector<double> scales;
    if (const fact *f = g19.one("theta_all"))
        for (std::size_t k = 0; k < 124; ++k) scales.push_back(f->num(k));
    return scales;
}

// The sum model 19 (over E) keeps large for its samples: the scaled
// distances, to the power 1.9, from a row to the design 10; 0 without the
// scales.
inline double distance_from_design_10(const std::vector<double> &scales19, const d_row &r)
{
    double s = 0.0;
    if (scales19.size() != 124) return s;
    for (int k = 0; k < 124; ++k) {
        const double lo = design_lower(k + 1), hi = design_upper(k + 1);
        s += scales19[k] * std::pow(std::fabs((hi - lo) * 10.0 + lo - thousandths(r[k])), 1.9);
    }
    return s;
}

}  // namespace datagen::dh

#endif
