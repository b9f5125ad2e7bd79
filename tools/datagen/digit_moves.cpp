/*
 * Writes the distance of the outputs, the exact sum and the nearby windows from their goals as one
 * linear system in whole last-digit units of the movable weights, for a closest-vector search to
 * solve. Each row is divided by its own tolerance, so that unlike conditions compare. The moves
 * found are applied to the weights and judged afresh from recomputed outputs and sums, since the
 * linear system does not see the rounding.
 */
#include "digit_moves.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "close_moves.h"

namespace datagen {

std::vector<digit_candidate> digit_moves(const bit_problem &bp, const std::vector<double> &w, const std::vector<int> &movable,
                                         const digit_moves_options &opt, std::string &report)
{
    using close_moves::ld;
    using close_moves::MatL;
    using close_moves::VecL;
    const auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const int nf = static_cast<int>(movable.size());
    std::vector<ld> unit(nf);
    for (int j = 0; j < nf; ++j) unit[j] = last_unit(w[movable[j]]);
    // Conditions: a row of effects per unit move (in the condition's own
    // tolerance) and where the condition stands now.
    std::vector<VecL> rows;
    // Entry c belongs to rows[c]: a push to one needs a push to the other.
    std::vector<ld> now;
    for (std::size_t o = 0; o < bp.want.size(); ++o) {
        // With reach 2, an output 6 units too high stands at 3.
        const ld tol = static_cast<ld>(ulp_above(bp.want[o])) * opt.reach;
        VecL g(nf);
        for (int j = 0; j < nf; ++j) g(j) = static_cast<ld>(bp.corr[o][movable[j]]) * unit[j] / tol;
        rows.push_back(g);
        now.push_back((static_cast<ld>(output_of(bp, o, w)) - bp.want[o]) / tol);
    }
    const bit_sums sums(bp, w);
    if (bp.has_total) {
        // The exact sum within its window (a window of one value: within a
        // fraction of the finest unit moved).
        ld lo = bp.total_lo, hi = bp.total_hi;
        ld finest = 1e300L;
        for (ld u : unit) finest = std::min(finest, u);
        // Equal bounds would make half zero and the divisions below fail. After this, half is at
        // least a quarter of the finest unit.
        if (hi - lo < 0.5L * finest) lo -= 0.25L * finest, hi += 0.25L * finest;
        const ld mid = 0.5L * (lo + hi), half = 0.5L * (hi - lo);
        VecL g(nf);
        for (int j = 0; j < nf; ++j) g(j) = unit[j] / half;
        rows.push_back(g);
        now.push_back((static_cast<ld>(sums.total) - mid) / half);
    }
    int windows = 0;
    for (std::size_t q = 0; q < bp.windows.size(); ++q) {
        const bit_problem::window &wd = bp.windows[q];
        ld most = 0;
        for (int j = 0; j < nf; ++j) most = std::max(most, std::fabs(static_cast<ld>(wd.a[movable[j]]) * unit[j]));
        const ld v = sums.win[q], room = std::min(v - wd.lo, wd.hi - v);
        // A window already broken has negative room and so becomes a condition too. With
        // window_moves 20 and a largest effect of 2e-15, room of 3e-14 is taken (below 4e-14) and
        // 5e-14 is left out.
        if (!(room < opt.window_moves * most)) continue;
        const ld mid = 0.5L * (wd.lo + wd.hi), half = 0.5L * (wd.hi - wd.lo);
        VecL g(nf);
        for (int j = 0; j < nf; ++j) g(j) = static_cast<ld>(wd.a[movable[j]]) * unit[j] / half;
        rows.push_back(g);
        now.push_back((v - mid) / half);
        ++windows;
    }
    const int q = static_cast<int>(rows.size());
    MatL G(q, nf);
    VecL rho(q);
    for (int c = 0; c < q; ++c) G.row(c) = rows[c].transpose(), rho(c) = now[c];
    const std::vector<std::vector<long long>> found = close_moves::search(G, rho, opt.block, 100.0L, opt.beam, seconds, false);
    // Candidates are judged by their outputs and windows: the running sum
    // is the walks' to take back.
    auto targets_off = [&](const std::vector<double> &wv) {
        // Counts without reach and over every window, also those left out of the search, which
        // many moves together may still cross. Outputs 3 and 2 units off with one window broken
        // give 1000005.
        double d = 0;
        for (std::size_t o = 0; o < bp.want.size(); ++o) d += std::fabs(output_of(bp, o, wv) - bp.want[o]) / ulp_above(bp.want[o]);
        const bit_sums sm(bp, wv);
        int broken = 0;
        for (std::size_t k = 0; k < bp.windows.size(); ++k) broken += sm.win[k] < bp.windows[k].lo || sm.win[k] > bp.windows[k].hi;
        return d + 1e6 * broken;
    };
    std::vector<digit_candidate> out;
    for (const std::vector<long long> &z : found) {
        digit_candidate cd;
        cd.w = w;
        for (int j = 0; j < nf; ++j)
            if (z[j] != 0) {
                const int i = movable[j];
                // Uses the unit of the starting weight, the same one that scaled the search's
                // columns.
                cd.w[i] = round15(w[i] + static_cast<double>(z[j]) * static_cast<double>(unit[j]));
                cd.moved = std::max(cd.moved, std::llabs(z[j]));
            }
        cd.distance = targets_off(cd.w);
        out.push_back(std::move(cd));
    }
    // Ties keep the search's order. Candidates farther off than w are not dropped, so callers must
    // compare.
    std::stable_sort(out.begin(), out.end(), [](const digit_candidate &a, const digit_candidate &b) { return a.distance < b.distance; });
    if (static_cast<int>(out.size()) > opt.keep) out.resize(opt.keep);
    char line[240];
    // The found count is from before the cut to opt.keep; a nearest of -1 means no candidate.
    std::snprintf(line, sizeof line,
                  "close last-digit moves of %d weights (%d conditions, %d of them windows): %zu found, nearest %.3g from %.3g "
                  "(moves up to %lld units, %.1f s)",
                  nf, q, windows, found.size(), out.empty() ? -1.0 : out[0].distance, targets_off(w),
                  out.empty() ? 0LL : out[0].moved, seconds());
    report = line;
    return out;
}

}  // namespace datagen
