// A sample set of the whole design read as whole thousandths, with the
// counts the checks of sets D to H ask of its rows and columns.  Sample and
// input numbers are 1-based, as the facts number them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "../record.h"

namespace datagen {

struct thousandths_table {
    int ns = 0;
    std::vector<std::vector<long>> rows;  // rows[i-1][k-1]
    bool exact = true;                    // 124 inputs, every value m / 1000.0 exactly

    explicit thousandths_table(const model_record &r) : ns(r.n_s), rows(r.n_s, std::vector<long>(124, 0))
    {
        if (r.n_x != 124) exact = false;
        for (int i = 0; i < r.n_s; ++i)
            for (int k = 0; k < 124 && k < r.n_x; ++k) {
                const double v = r.sample(i, k);
                const long m = std::lround(v * 1000.0);
                rows[i][k] = m;
                if (static_cast<double>(m) / 1000.0 != v) exact = false;
            }
    }
    long at(int i, int k) const { return rows[i - 1][k - 1]; }
    // Every value on the 0.05 grid.
    bool grid_sample(int i) const
    {
        for (int k = 1; k <= 124; ++k)
            if (at(i, k) % 50 != 0) return false;
        return true;
    }
    int at_lower(int i) const
    {
        int n = 0;
        for (int k = 1; k <= 124; ++k) n += at(i, k) == lower_thousandths(k);
        return n;
    }
    int at_upper(int i) const
    {
        int n = 0;
        for (int k = 1; k <= 124; ++k) n += at(i, k) == upper_thousandths(k);
        return n;
    }
    int distinct_in(int k) const
    {
        std::set<long> s;
        for (int i = 1; i <= ns; ++i) s.insert(at(i, k));
        return static_cast<int>(s.size());
    }
    int count_in(int k, long v) const
    {
        int n = 0;
        for (int i = 1; i <= ns; ++i) n += at(i, k) == v;
        return n;
    }
    // The most frequent value(s) of a column, in increasing order.
    std::vector<long> modes(int k) const
    {
        std::map<long, int> c;
        for (int i = 1; i <= ns; ++i) ++c[at(i, k)];
        int best = 0;
        for (auto &[v, n] : c) best = std::max(best, n);
        std::vector<long> out;
        for (auto &[v, n] : c)
            if (n == best) out.push_back(v);
        return out;
    }
    // The position (s - xl) / (xu - xl) of one value, and its mean over the inputs.
    double position(int i, int k) const
    {
        return static_cast<double>(at(i, k) - lower_thousandths(k)) /
               static_cast<double>(upper_thousandths(k) - lower_thousandths(k));
    }
    double mean_position(int i) const
    {
        double s = 0;
        for (int k = 1; k <= 124; ++k) s += position(i, k);
        return s / 124.0;
    }
    // Mean over the inputs of |s(i,k) - s(j,k)| / (xu - xl).
    double normalised_distance(int i, int j) const
    {
        double s = 0;
        for (int k = 1; k <= 124; ++k)
            s += static_cast<double>(std::labs(at(i, k) - at(j, k))) /
                 static_cast<double>(upper_thousandths(k) - lower_thousandths(k));
        return s / 124.0;
    }
    int differing(int i, int j) const
    {
        int n = 0;
        for (int k = 1; k <= 124; ++k) n += at(i, k) != at(j, k);
        return n;
    }
};

}  // namespace datagen
