#include "models_23_38_bits.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "datagen.h"
#include "models_23_38_settle.h"

namespace datagen::h_models {

namespace {

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

double ulp_of(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

std::vector<std::vector<double>> inputs(const std::vector<bits_output> &o)
{
    std::vector<std::vector<double>> x;
    for (const bits_output &b : o) x.push_back(b.x);
    return x;
}

}  // namespace

std::vector<double> settle_bits(const bits_problem &p, bool &met, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const int n = p.model.n_s, q = static_cast<int>(p.exact.size()), g = static_cast<int>(p.guards.size());
    const outputs_at ex(p.model, inputs(p.exact)), gd(p.model, inputs(p.guards));
    std::vector<double> w = p.model.pcoef;
    auto exact_ok = [&](const std::vector<double> &v) {
        for (int c = 0; c < q; ++c)
            if (ex.output(c, v) != p.exact[c].want) return false;
        return true;
    };
    auto sum_ok = [&](const std::vector<double> &v) {
        return !p.sum || std::fabs(static_cast<double>(quad_sum(v))) <= p.sum_tol;
    };
    auto guards_ok = [&](const std::vector<double> &v) {
        for (int c = 0; c < g; ++c)
            if (!(std::fabs(gd.output(c, v) - p.guards[c].want) <= p.guards[c].tol)) return false;
        return true;
    };
    met = exact_ok(w) && sum_ok(w) && guards_ok(w);
    char line[240];
    if (met) {
        report.push_back("  outputs to the bit already held");
        return w;
    }
    std::vector<int> freeidx;
    for (int j = 0; j < n; ++j)
        if (!p.fixed.count(j)) freeidx.push_back(j);
    // The weight of the finest unit takes up the sum (the latest of them).
    int absorber = -1;
    for (int j : freeidx)
        if (absorber < 0 || unit15(w[j]) <= unit15(w[absorber])) absorber = j;
    // How finely each weight reaches each exact output: its own step, or the
    // coarsest partial sum after it, in units in the last place of the value.
    std::vector<double> quantum(n, 1e300);
    {
        std::vector<std::vector<double>> reach(q, std::vector<double>(n, 0.0));
        for (int c = 0; c < q; ++c) {
            double y = ex.trend[c];
            std::vector<double> part(n);
            for (int j = 0; j < n; ++j) {
                double s = 1.0 - p.model.evp;
                s = s * w[j];
                const double term = ex.corr[c][j] * s;
                y = term + y;
                part[j] = ulp_of(y);
            }
            double most = 0;
            for (int j = n - 1; j >= 0; --j) most = std::max(most, part[j]), reach[c][j] = most;
        }
        for (int j : freeidx) {
            if (j == absorber) continue;
            double worst = 0;
            for (int c = 0; c < q; ++c) {
                const double u0 = ulp_of(p.exact[c].want);
                worst = std::max(worst, std::max(ex.corr[c][j] * unit15(w[j]), reach[c][j]) / u0);
            }
            quantum[j] = worst;
        }
    }
    std::vector<int> cand;
    for (int j : freeidx)
        if (j != absorber) cand.push_back(j);
    std::sort(cand.begin(), cand.end(), [&](int a, int b) {
        if (quantum[a] != quantum[b]) return quantum[a] < quantum[b];
        return a > b;
    });
    if (static_cast<int>(cand.size()) > p.candidates) cand.resize(p.candidates);
    const double us = absorber >= 0 ? unit15(w[absorber]) : 0;
    // Errors of the exact outputs now.
    Eigen::VectorXd e0(q);
    for (int c = 0; c < q; ++c) e0(c) = ex.output(c, w) - p.exact[c].want;
    long long tried = 0;
    int pairs = 0;
    const int nc = static_cast<int>(cand.size());
    for (int a = 0; a < nc && !met; ++a)
        for (int b = a + 1; b < nc && !met; ++b) {
            ++pairs;
            const int ja = cand[a], jb = cand[b];
            const double ua = unit15(w[ja]), ub = unit15(w[jb]);
            // Linear effect of a unit of each on the exact outputs, the
            // absorber's counter-move included.
            Eigen::MatrixXd M(q, 2);
            for (int c = 0; c < q; ++c) {
                const double cs = p.sum && absorber >= 0 ? ex.corr[c][absorber] : 0.0;
                M(c, 0) = (ex.corr[c][ja] - cs) * ua;
                M(c, 1) = (ex.corr[c][jb] - cs) * ub;
            }
            const Eigen::Vector2d k = M.completeOrthogonalDecomposition().solve(-e0);
            if (!(std::fabs(k(0)) < 1e9 && std::fabs(k(1)) < 1e9)) continue;
            const long long ka0 = std::llround(k(0)), kb0 = std::llround(k(1));
            std::vector<double> v = w;
            for (int da = -p.window; da <= p.window && !met; ++da)
                for (int db = -p.window; db <= p.window; ++db) {
                    ++tried;
                    v[ja] = round15(w[ja] + static_cast<double>(ka0 + da) * ua);
                    v[jb] = round15(w[jb] + static_cast<double>(kb0 + db) * ub);
                    if ((v[ja] > 0) != (w[ja] > 0) || (v[jb] > 0) != (w[jb] > 0)) continue;
                    if (p.sum && absorber >= 0) {
                        v[absorber] = w[absorber];
                        const long double s = quad_sum(v);
                        v[absorber] = round15(w[absorber] - static_cast<double>(s / us) * us);
                        if ((v[absorber] > 0) != (w[absorber] > 0)) continue;
                    }
                    if (!exact_ok(v) || !sum_ok(v)) continue;
                    if (!guards_ok(v)) continue;
                    w = v, met = true;
                    std::snprintf(line, sizeof line,
                                  "  outputs to the bit by pcoef(%d) and pcoef(%d)%s, %lld candidates of %d pairs (%.1f s)",
                                  ja + 1, jb + 1,
                                  p.sum && absorber >= 0 ? (", the sum by pcoef(" + std::to_string(absorber + 1) + ")").c_str()
                                                         : "",
                                  tried, pairs, elapsed());
                    report.push_back(line);
                    break;
                }
        }
    if (!met) {
        std::snprintf(line, sizeof line, "  outputs to the bit not met: %lld candidates of %d pairs (%.1f s)", tried, pairs,
                      elapsed());
        report.push_back(line);
    }
    return w;
}

}  // namespace datagen::h_models
