// Models 56 to 68 over sample set I.  Their scales and trends are given in
// full; their weights are chosen directly, since what is stated of them is
// about the weights themselves (given elements, signs, extremes, sums,
// orthogonality to a linear trend) and, for model 57, one reproduced value.
// Where values at the samples are stated on a decimal grid (models 59, 60,
// 64 and 67), those weights are the shape from which models_56_68_grid.cpp
// solves the final ones.
#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "datagen.h"
#include "models_56_68_facts.h"
#include "models_56_68_grid.h"
#include "set_i_facts.h"

namespace datagen {

namespace {

using namespace models_56_68;

// Exact sum of doubles of magnitude 2^-80 to 2^40, in fixed point.
double exact_sum(const std::vector<double> &w, const std::vector<double> *factor = nullptr)
{
    __int128 acc = 0;
    long double tail = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        long double x = w[i];
        if (factor) x *= (*factor)[i];
        long double scaled = std::ldexp(x, 80);
        long double whole = std::floor(scaled);
        acc += static_cast<__int128>(whole);
        tail += scaled - whole;
    }
    return static_cast<double>(std::ldexp(static_cast<long double>(acc) + tail, -80));
}

double quantum(double v)
{
    return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14);
}

}  // namespace

fitted_model fit_models_56_68(const context &c, int m, const fact_file &ff)
{
    const sample_set &st = c.sets.at(spec_of(m).set);
    fitted_model fm = fit_model(c.t, st, ff, m);
    const weight_facts &f = weights_of(m);
    const int n = st.ns;
    rng r(0x56680000ull + static_cast<unsigned>(m));

    std::vector<double> w(n, 0.0);
    std::vector<bool> fixed(n, false);
    for (int g = 0; g < f.n_given; ++g) w[f.given[g].i - 1] = f.given[g].v, fixed[f.given[g].i - 1] = true;
    const double lo = w[f.min_at - 1], hi = w[f.max_at - 1];
    double least = f.least_at ? std::fabs(w[f.least_at - 1]) : f.least;
    int pos = f.positive, neg = f.negative;
    for (int i = 0; i < n; ++i) if (fixed[i]) (w[i] > 0 ? pos : neg)--;
    // A stated smallest magnitude without a sample: put it on a free sample.
    if (!f.least_at && f.least > 0) {
        int i = 40;
        while (fixed[i]) ++i;
        w[i] = (pos >= neg ? 1 : -1) * f.least;
        (w[i] > 0 ? pos : neg)--;
        fixed[i] = true;
    }
    if (least == 0) least = 1e-3 * std::min(-lo, hi);

    // Magnitude classes of the free weights.
    auto range_of = [&](int i, double &a, double &b) {
        a = least * 1.5;
        b = 0.6 * std::min(-lo, hi);
        if (m == 63) b = 2.8;
        if (m == 66) {
            const double edge = 4.33384986481062;
            b = set_i::d_row(i + 1) ? 30.0 : edge * 0.98;
        }
        if (m == 61 && (i == 216)) a = 0.3, b = 0.9;
        if (m == 67 && (i == 215)) a = 0.3, b = 0.9;
    };
    std::vector<int> sign(n, 0);
    std::vector<int> free_idx;
    for (int i = 0; i < n; ++i) if (!fixed[i]) free_idx.push_back(i);
    {
        std::vector<int> order = free_idx;
        for (std::size_t a = order.size(); a > 1; --a) std::swap(order[a - 1], order[r.below(static_cast<int>(a))]);
        for (std::size_t a = 0; a < order.size(); ++a) sign[order[a]] = static_cast<int>(a) < pos ? 1 : -1;
    }
    // Model 66: the clustered group holds 70 weights above sample 19's
    // magnitude; the free ones among them are the first of its free samples.
    std::vector<bool> large(n, false);
    if (m == 66) {
        int want = m66_above;
        for (int i = 0; i < n; ++i) if (fixed[i] && std::fabs(w[i]) > 4.33384986481062) --want;
        std::vector<int> dfree;
        for (int i : free_idx) if (set_i::d_row(i + 1)) dfree.push_back(i);
        for (std::size_t a = dfree.size(); a > 1; --a) std::swap(dfree[a - 1], dfree[r.below(static_cast<int>(a))]);
        for (int a = 0; a < want; ++a) large[dfree[a]] = true;
    }
    auto bounds = [&](int i, double &a, double &b) {
        range_of(i, a, b);
        if (m == 66) {
            if (large[i]) a = 4.5;
            else if (set_i::d_row(i + 1)) b = 4.2;
        }
    };
    for (int i : free_idx) {
        double a, b;
        bounds(i, a, b);
        double mag = std::exp(std::log(a) + r.uniform() * (std::log(b) - std::log(a)));
        if (m == 60) mag = (set_i::d_row(i + 1) ? 18.0 : 7.0) * (0.2 + 1.6 * r.uniform());
        w[i] = sign[i] * std::clamp(mag, a, b);
    }
    // Weights pushed back into their class land just inside it, each at its
    // own place, so that no two become equal.
    auto clamp_all = [&] {
        for (int i : free_idx) {
            double a, b;
            bounds(i, a, b);
            double x = std::fabs(w[i]);
            if (x < a) x = a * (1.0 + 0.1 * r.uniform());
            if (x > b) x = b * (1.0 - 0.1 * r.uniform());
            w[i] = sign[i] * x;
        }
    };
    if (m == 61) {
        // Magnitudes adding up to nearly ten thousand.
        double all = 0;
        for (double x : w) all += std::fabs(x);
        double fixed_part = 0;
        for (int i = 0; i < n; ++i) if (fixed[i]) fixed_part += std::fabs(w[i]);
        for (int it = 0; it < 20; ++it) {
            double free_part = 0;
            for (int i : free_idx) free_part += std::fabs(w[i]);
            double scale = (9200.0 - fixed_part) / free_part;
            if (std::fabs(scale - 1) < 1e-3) break;
            for (int i : free_idx) w[i] *= scale;
            clamp_all();
        }
    }

    if (f.linear) {
        // Orthogonal to the trend's terms: alternate the projection onto
        // the weights with zero sums and the signs and magnitude bounds.
        const int nf = static_cast<int>(free_idx.size());
        Eigen::MatrixXd A(45, nf);
        for (int a = 0; a < nf; ++a) {
            A(0, a) = 1.0;
            for (int k = 0; k < 44; ++k) A(k + 1, a) = st.at(free_idx[a], k);
        }
        Eigen::VectorXd bfix = Eigen::VectorXd::Zero(45);
        for (int i = 0; i < n; ++i)
            if (fixed[i]) {
                bfix(0) -= w[i];
                for (int k = 0; k < 44; ++k) bfix(k + 1) -= w[i] * st.at(i, k);
            }
        Eigen::LDLT<Eigen::MatrixXd> gram(A * A.transpose());
        auto project = [&] {
            Eigen::VectorXd x(nf);
            for (int a = 0; a < nf; ++a) x(a) = w[free_idx[a]];
            x -= A.transpose() * gram.solve(A * x - bfix);
            for (int a = 0; a < nf; ++a) w[free_idx[a]] = x(a);
        };
        for (int it = 0; it < 200; ++it) {
            project();
            bool ok = true;
            for (int i : free_idx) {
                double a, b;
                bounds(i, a, b);
                ok &= w[i] * sign[i] >= a && std::fabs(w[i]) <= b;
            }
            if (ok) break;
            clamp_all();
            if (m == 60) {
                double sd = 0, so = 0, nd = 0, no = 0;
                for (int i = 0; i < n; ++i) (set_i::d_row(i + 1) ? sd : so) += std::fabs(w[i]), (set_i::d_row(i + 1) ? nd : no) += 1;
                for (int i : free_idx) w[i] *= set_i::d_row(i + 1) ? 18.5 / (sd / nd) : 7.3 / (so / no);
                clamp_all();
            }
        }
        project();
    } else {
        // Zero sum: scale the free weights of the sign that is short.
        for (int it = 0; it < 100; ++it) {
            double s = 0;
            for (double x : w) s += x;
            if (std::fabs(s) < 1e-9) break;
            double room = 0;
            for (int i : free_idx) if ((s > 0) == (w[i] < 0)) room += std::fabs(w[i]);
            for (int i : free_idx) if ((s > 0) == (w[i] < 0)) w[i] *= 1.0 + std::fabs(s) / room;
            clamp_all();
        }
        if (m == 57) {
            // The value at sample 1 is 28.1: the smallest change of the free
            // weights that meets it and keeps the sum.
            std::vector<double> r1(n);
            for (int j = 0; j < n; ++j) {
                double sum = 0;
                for (int k = 0; k < 44; ++k) sum += fm.theta[k] * std::pow(std::fabs(st.at(0, k) - st.at(j, k)), 1.9);
                r1[j] = std::exp(-sum);
            }
            for (int it = 0; it < 3; ++it) {
                double out = fm.beta[0], s = 0;
                for (int j = 0; j < n; ++j) out += r1[j] * w[j], s += w[j];
                // Changes in proportion to each weight's magnitude, so that
                // no weight changes sign.
                Eigen::Matrix2d G = Eigen::Matrix2d::Zero();
                for (int i : free_idx) {
                    double d = std::fabs(w[i]);
                    G(0, 0) += d, G(0, 1) += d * r1[i], G(1, 1) += d * r1[i] * r1[i];
                }
                G(1, 0) = G(0, 1);
                Eigen::Vector2d lam = G.inverse() * (Eigen::Vector2d(-s, 28.1 - out));
                for (int i : free_idx) w[i] += std::fabs(w[i]) * (lam(0) + lam(1) * r1[i]);
            }
        }
    }

    // Stored to 15 significant digits; then the sums are brought to zero by
    // the last digits of small free weights.
    for (int i : free_idx) w[i] = round15(w[i]);
    std::vector<int> small = free_idx;
    std::sort(small.begin(), small.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
    std::vector<int> tuners;
    for (int i : small) {
        if (std::fabs(w[i]) < 3 * least || (m == 61 && i == 216) || (m == 67 && i == 215)) continue;
        tuners.push_back(i);
        if (tuners.size() >= (f.linear ? 90u : 4u)) break;
    }
    if (f.linear) {
        const int nt = static_cast<int>(tuners.size());
        Eigen::MatrixXd A(45, nt);
        for (int a = 0; a < nt; ++a) {
            A(0, a) = 1.0;
            for (int k = 0; k < 44; ++k) A(k + 1, a) = st.at(tuners[a], k);
        }
        Eigen::LDLT<Eigen::MatrixXd> gram(A * A.transpose());
        for (int it = 0; it < 6; ++it) {
            Eigen::VectorXd res(45);
            res(0) = exact_sum(w);
            for (int k = 0; k < 44; ++k) {
                std::vector<double> col(n);
                for (int i = 0; i < n; ++i) col[i] = st.at(i, k);
                res(k + 1) = exact_sum(w, &col);
            }
            Eigen::VectorXd d = A.transpose() * gram.solve(res);
            for (int a = 0; a < nt; ++a) w[tuners[a]] = round15(w[tuners[a]] - d(a));
        }
    } else {
        for (int it = 0; it < 4; ++it) {
            double e = exact_sum(w);
            if (e == 0) break;
            int j = tuners[static_cast<std::size_t>(it) % tuners.size()];
            w[j] = round15(w[j] - e);
        }
    }
    // Values at the samples on a grid: the weights chosen so far give the
    // shape that the lattice keeps.
    if (on_a_grid(m)) {
        const auto t0 = std::chrono::steady_clock::now();
        w = grid_weights(c, fm, ff, f, w, fm.report);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "model %d: weights on the grid in %.1f s\n", m, secs);
    }
    // Sums taken in index order: the last free weights set them.
    auto tune_index_sum = [&](int j, double want_lo, double want_hi) {
        double part = 0;
        for (int i = 0; i < j; ++i) part = part + w[i];
        double base = round15(w[j]);
        double q = quantum(base);
        for (int step = 0; step < 20000; ++step) {
            double cand = round15(base + ((step % 2) ? 1 : -1) * ((step + 1) / 2) * q);
            double s = part + cand;
            for (int i = j + 1; i < n; ++i) s = s + w[i];
            if (s >= want_lo && s <= want_hi) { w[j] = cand; return; }
        }
    };
    if (m == 61) tune_index_sum(216, -0x1p-41, -0x1p-41);
    if (m == 67) tune_index_sum(215, -5e-13, 5e-13);
    fm.pcoef = w;

    char line[256];
    std::snprintf(line, sizeof line, "  weights chosen directly: exact sum %.3g, index-order sum %.3g", exact_sum(w), index_order_sum(w));
    fm.report.push_back(line);
    return fm;
}

}  // namespace datagen
