// Sides of a limit for values held in counts above and below it, and the
// boxes that hold each value on its side.
//
// The sides are chosen once from an early picture of the values and then
// held by boxes through every later stage, so the choice has to be one the
// later stages can keep:
//  - samples so alike that their values hardly lie far apart (their
//    correlation at least a tie level) lie on one side: a value on each
//    side of a band round the limit would need them some units apart;
//  - a box moved inwards round after round, while its value stays beyond
//    the bound the facts set, is at last moved as far as the value falls
//    short, past its own other edge if need be, so that the compromise the
//    projections reach lands inside the bound and not short of it.
#ifndef KRIGEVAL_DATAGEN_LIMIT_SIDES_H
#define KRIGEVAL_DATAGEN_LIMIT_SIDES_H

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace datagen {

// The sides of the samples not yet given one: `above` holds the sides of
// the samples marked in `given` and receives the others'; `value` is the
// picture the sides are chosen from, `ties` the pairs of samples (0-based)
// that lie on one side.  A group of tied samples takes the side of its
// given members when they agree; the other groups are taken by their mean
// value, the greatest first, above while the count above stays at most
// `want_above`, so that with no ties it is the plain rank of the values.
// Returns the count above.
inline int sides_by_rank(const std::vector<double> &value, const std::vector<char> &given, std::vector<char> &above,
                         const std::vector<std::pair<int, int>> &ties, int want_above)
{
    const int n = static_cast<int>(value.size());
    std::vector<int> root(n);
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    for (auto [a, b] : ties) {
        const int ra = find(a), rb = find(b);
        if (ra != rb) root[std::max(ra, rb)] = std::min(ra, rb);
    }
    std::vector<std::vector<int>> group(n);
    for (int i = 0; i < n; ++i) group[find(i)].push_back(i);
    int count = 0;
    std::vector<char> side_set(n, 0);
    for (int i = 0; i < n; ++i)
        if (given[i]) side_set[i] = 1, count += above[i] != 0;
    // Groups tied to given samples that agree on their side.
    for (const std::vector<int> &g : group) {
        int up = 0, down = 0;
        for (int i : g)
            if (given[i]) up += above[i] != 0, down += above[i] == 0;
        if ((up > 0) == (down > 0)) continue;
        for (int i : g)
            if (!given[i]) above[i] = up > 0, side_set[i] = 1, count += up > 0;
    }
    // The other free samples, a group at a time by its mean value.
    std::vector<std::pair<double, std::vector<int>>> free_groups;
    for (const std::vector<int> &g : group) {
        std::vector<int> f;
        double sum = 0;
        for (int i : g)
            if (!side_set[i]) f.push_back(i), sum += value[i];
        if (!f.empty()) free_groups.push_back({sum / static_cast<double>(f.size()), f});
    }
    std::stable_sort(free_groups.begin(), free_groups.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[mean, f] : free_groups) {
        const bool up = count + static_cast<int>(f.size()) <= want_above;
        for (int i : f) above[i] = up;
        if (up) count += static_cast<int>(f.size());
    }
    return count;
}

// A value `over` beyond the bound of its box (negative: below the lower
// bound) moves the box [lo, hi] that the projections hold it in inwards by
// the shortfall and a margin.  Held within its edges, the moved edge stops
// at `mid` (the middle of the bounds) or the margin short of the other edge,
// whichever is further; pushed past them, the other edge follows when the
// box would turn inside out, so a value that the other conditions pull
// away from its side is pushed all the harder.
inline void push_box(double &lo, double &hi, double over, double margin, double mid, bool past_edges)
{
    if (past_edges) {
        if (over < 0) {
            lo -= over - margin;
            hi = std::max(hi, lo);
        } else if (over > 0) {
            hi -= over + margin;
            lo = std::min(lo, hi);
        }
        return;
    }
    if (over == 0.0) return;
    if (over < 0) lo = std::min(lo - over + margin, std::max(mid, hi - margin));
    else hi = std::max(hi - over - margin, std::min(mid, lo + margin));
    lo = std::min(lo, hi);
}

}  // namespace datagen

#endif
