/*
 * Stacks the sample correlations and the extra rows into one matrix, then finds weights whose
 * products with it and whose own values both lie in boxes. One factorisation serves every pass,
 * since only the boxes change between passes and the metric does not. Without given bands, a first
 * pass under the caps alone supplies the signs and magnitudes from which the second pass's boxes
 * are built, so their order matters. With given bands, a single pass runs and returns early.
 */
#include "models_23_38_ranged.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datagen.h"

namespace datagen::h_models {

namespace {

struct boxes {
    // The weight bounds have n entries; the output bounds have n + q, the extra rows following the
    // samples.
    Eigen::VectorXd wlo, whi, ulo, uhi;
};

// Alternating projections; returns the weights and the largest violation
// of either box (weights, outputs) after the last round.
Eigen::VectorXd alternate(const Eigen::MatrixXd &A, const Eigen::LLT<Eigen::MatrixXd> &M, const Eigen::VectorXd &dw,
                          const Eigen::VectorXd &du, const boxes &b, Eigen::VectorXd w, int rounds, double &wv, double &uv)
{
    // Both clamps read the same w, and the solve then finds the weights nearest to both clamped
    // points. The result comes from the solve, not from a clamp, so any weight, a held one
    // included, may end slightly outside its box; wv and uv measure that.
    for (int it = 0; it < rounds; ++it) {
        const Eigen::VectorXd u = (A * w).cwiseMax(b.ulo).cwiseMin(b.uhi);
        const Eigen::VectorXd a = w.cwiseMax(b.wlo).cwiseMin(b.whi);
        w = M.solve(dw.cwiseProduct(a) + A.transpose() * du.cwiseProduct(u));
    }
    const Eigen::VectorXd u = A * w;
    wv = ((b.wlo - w).cwiseMax(0.0) + (w - b.whi).cwiseMax(0.0)).maxCoeff();
    uv = ((b.ulo - u).cwiseMax(0.0) + (u - b.uhi).cwiseMax(0.0)).maxCoeff();
    return w;
}

}  // namespace

std::vector<double> ranged_shape(const ranged_problem &p, std::vector<std::string> &report)
{
    const int n = static_cast<int>(p.R.rows()), q = static_cast<int>(p.rows.rows());
    Eigen::MatrixXd A(n + q, n);
    A.topRows(n) = p.R;
    if (q) A.bottomRows(q) = p.rows;
    // Squared inverse scales: with the defaults 500, 50 and 0.5 they are 4e-6, 4e-4 and 4, so an
    // extra row pulls 10000 times as hard as a sample output for the same miss.
    Eigen::VectorXd dw = Eigen::VectorXd::Constant(n, 1.0 / (p.weight_scale * p.weight_scale));
    Eigen::VectorXd du(n + q);
    du.head(n).setConstant(1.0 / (p.output_scale * p.output_scale));
    du.tail(q).setConstant(1.0 / (p.row_scale * p.row_scale));
    const Eigen::MatrixXd Mm = Eigen::MatrixXd(dw.asDiagonal()) + A.transpose() * du.asDiagonal() * A;
    // The positive diagonal dw keeps this matrix positive definite even when R is singular, as the
    // Cholesky factorisation needs.
    const Eigen::LLT<Eigen::MatrixXd> M(Mm);

    boxes b;
    b.ulo.resize(n + q), b.uhi.resize(n + q);
    for (int i = 0; i < n; ++i) b.ulo(i) = p.ulo[i], b.uhi(i) = p.uhi[i];
    // Equal bounds turn a wanted value into a box of zero width.
    for (int e = 0; e < q; ++e) b.ulo(n + e) = b.uhi(n + e) = p.row_want(e);
    b.wlo = Eigen::VectorXd::Constant(n, -p.cap_neg);
    b.whi = Eigen::VectorXd::Constant(n, p.cap_pos);
    for (auto [i, v] : p.held) b.wlo(i) = b.whi(i) = v;

    Eigen::VectorXd w(n);
    double wv = 0, uv = 0;
    char line[200];
    if (!p.wlo.empty()) {
        for (int i = 0; i < n; ++i)
            if (!p.held.count(i)) b.wlo(i) = p.wlo[i], b.whi(i) = p.whi[i];
        for (int i = 0; i < n; ++i) w(i) = std::clamp(p.start[i], b.wlo(i), b.whi(i));
        w = alternate(A, M, dw, du, b, w, p.rounds, wv, uv);
        std::snprintf(line, sizeof line, "  shape in the given bands: weights off their bands by %.3g, outputs off by %.3g", wv,
                      uv);
        report.push_back(line);
        return std::vector<double>(w.data(), w.data() + n);
    }
    for (int i = 0; i < n; ++i) w(i) = std::clamp(p.start[i], b.wlo(i), b.whi(i));
    w = alternate(A, M, dw, du, b, w, p.rounds, wv, uv);
    std::snprintf(line, sizeof line, "  ranged shape, caps only: weights off their caps by %.3g, outputs off by %.3g", wv,
                  uv);
    report.push_back(line);

    // Signs: as the first stage left them, the count met by turning the
    // smallest of the sign in excess.
    std::vector<int> freeidx;
    for (int i = 0; i < n; ++i)
        if (!p.held.count(i)) freeidx.push_back(i);
    std::vector<double> sg(n, 1.0);
    int pos = 0;
    for (int i = 0; i < n; ++i) {
        // A weight of exactly zero counts as negative.
        sg[i] = w(i) > 0 ? 1.0 : -1.0;
        if (p.held.count(i)) sg[i] = p.held.at(i) > 0 ? 1.0 : -1.0;
        pos += sg[i] > 0;
    }
    std::vector<int> order = freeidx;
    std::sort(order.begin(), order.end(), [&](int a, int c) {
        return std::fabs(w(a)) < std::fabs(w(c)) || (std::fabs(w(a)) == std::fabs(w(c)) && a < c);
    });
    // With 255 positive and 252 wanted, the excess is 3 and the three smallest free positive
    // weights turn negative. Held weights count but never turn.
    int excess = pos - p.positive;
    for (int i : order) {
        if (excess == 0) break;
        if (excess > 0 && sg[i] > 0) sg[i] = -1, --excess;
        else if (excess < 0 && sg[i] < 0) sg[i] = 1, ++excess;
    }
    // The band: the free weights whose magnitudes lie nearest to it.
    auto off_band = [&](int i) {
        // The distance is a ratio, so half of band_lo and twice band_hi are equally far; the 1e-9
        // keeps the logarithm finite for a zero weight.
        const double a = std::max(std::fabs(w(i)), 1e-9);
        return a < p.band_lo ? std::log(p.band_lo / a) : a > p.band_hi ? std::log(a / p.band_hi) : 0.0;
    };
    std::vector<int> near = freeidx;
    // Weights already inside the band tie at zero and stay in index order, so the lowest indices
    // are taken first.
    std::stable_sort(near.begin(), near.end(), [&](int a, int c) { return off_band(a) < off_band(c); });
    std::vector<char> in_band(n, 0);
    for (int a = 0; a < p.band_count && a < static_cast<int>(near.size()); ++a) in_band[near[a]] = 1;
    rng r(p.seed);
    for (int i : freeidx) {
        double lo = p.floor * (1 + 0.5 * r.uniform()), hi = sg[i] > 0 ? p.cap_pos : p.cap_neg;
        if (in_band[i]) lo = p.band_lo * (1.02 + 0.03 * r.uniform()), hi = p.band_hi * (0.97 + 0.02 * r.uniform());
        // A negative weight gets the mirrored interval: magnitudes 2 to 10 become -10 to -2.
        b.wlo(i) = sg[i] > 0 ? lo : -hi;
        b.whi(i) = sg[i] > 0 ? hi : -lo;
    }
    w = alternate(A, M, dw, du, b, w, p.rounds, wv, uv);
    std::snprintf(line, sizeof line, "  ranged shape, signs and bands: weights off their bands by %.3g, outputs off by %.3g",
                  wv, uv);
    report.push_back(line);
    return std::vector<double>(w.data(), w.data() + n);
}

}  // namespace datagen::h_models
