// A point of an intersection of half-spaces a.x <= b inside a box, found
// by cyclic projections: each half-space that the point violates, in turn,
// has the point moved onto its boundary along its normal and clamped back
// into the box, sweep after sweep until a sweep finds none violated.
#ifndef KRIGEVAL_DATAGEN_HALF_SPACES_H
#define KRIGEVAL_DATAGEN_HALF_SPACES_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace datagen {

// Moves `x` (clamped to [lo, hi] throughout) towards the half-spaces
// rows[j] . x <= rhs[j].  Returns 0 when a sweep finds every half-space
// met to within 1e-13, else the largest violation seen in the last of
// `sweeps` sweeps.  A row of zeros cannot be projected onto: it is only
// measured.
inline double project_onto_half_spaces(std::vector<double> &x, const std::vector<double> &lo,
                                       const std::vector<double> &hi, const std::vector<std::vector<double>> &rows,
                                       const std::vector<double> &rhs, int sweeps)
{
    const std::size_t nv = x.size();
    std::vector<double> norm2(rows.size());
    for (std::size_t j = 0; j < rows.size(); ++j) {
        double s = 0;
        for (double a : rows[j]) s += a * a;
        norm2[j] = s;
    }
    for (std::size_t n = 0; n < nv; ++n) x[n] = std::clamp(x[n], lo[n], hi[n]);
    double worst = 0;
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        worst = 0;
        for (std::size_t j = 0; j < rows.size(); ++j) {
            double v = -rhs[j];
            for (std::size_t n = 0; n < nv; ++n) v += rows[j][n] * x[n];
            if (v <= 0) continue;
            worst = std::max(worst, v);
            if (norm2[j] == 0) continue;
            const double f = v / norm2[j];
            for (std::size_t n = 0; n < nv; ++n) x[n] = std::clamp(x[n] - f * rows[j][n], lo[n], hi[n]);
        }
        if (worst < 1e-13) return 0;
    }
    return worst;
}

}  // namespace datagen

#endif
