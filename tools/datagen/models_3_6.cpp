// Models 3 to 6 over sample set B: plain output, constant trend.
//
// Scales: every scale is tied to the spread r(k) of its column in set B;
// the positions the fact file lists sit at the lower end 0.001 r^-1.9 or
// the upper end r^-1.9 (written to 15 digits), the stated ones keep their
// values, and the rest are drawn, each its own value, strictly between the
// ends (within the floor, cap and bands the fact file gives).
//
// Weights: the weights that reproduce smooth target values at the samples,
// with the targets moved by the smallest change that gives the stated
// weights and a zero sum; then the free weights are brought within the
// stated signs and magnitudes, and the sum is made zero to the last digit.
#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "datagen.h"

namespace datagen {

namespace {

bool listed(const fact_file &ff, const std::string &key, int k)
{
    for (const fact *f : ff.all(key)) {
        std::vector<int> v = expand_ranges(f->values);
        if (std::find(v.begin(), v.end(), k) != v.end()) return true;
    }
    return false;
}

double column_spread(const sample_set &st, int k)
{
    double lo = st.at(0, k), hi = lo;
    for (int i = 1; i < st.ns; ++i) lo = std::min(lo, st.at(i, k)), hi = std::max(hi, st.at(i, k));
    // A constant column has no spread to scale by; stand in 1 so that the
    // fit stays finite (the checks report the column).
    return hi > lo ? hi - lo : 1.0;
}

// Exact enough sum of doubles (compensated in long double).
long double exact_sum(const std::vector<double> &v, int skip = -1)
{
    long double s = 0, c = 0;
    for (int i = 0; i < static_cast<int>(v.size()); ++i) {
        if (i == skip) continue;
        const long double x = v[i], t = s + x;
        c += std::fabs(static_cast<double>(s)) >= std::fabs(v[i]) ? (s - t) + x : (x - t) + s;
        s = t;
    }
    return s + c;
}

std::vector<double> scales_of(const sample_set &st, const fact_file &ff, rng &r, std::vector<std::string> &report)
{
    const int nx = st.nx;
    std::vector<double> theta(nx, 0.0);
    std::vector<bool> set(nx, false);
    std::set<double> used;
    for (int k = 0; k < nx; ++k) {
        const double spread = column_spread(st, k);
        const double lower = round15(0.001 * std::pow(spread, -1.9)), upper = round15(std::pow(spread, -1.9));
        if (listed(ff, "theta_lower", k + 1)) theta[k] = lower, set[k] = true;
        if (listed(ff, "theta_upper", k + 1)) theta[k] = upper, set[k] = true;
    }
    for (const fact *f : ff.all("theta")) {
        const int k = f->integer(0) - 1;
        theta.at(k) = f->num(1);
        set[k] = true;
    }
    for (int k = 0; k < nx; ++k)
        if (set[k]) used.insert(theta[k]);

    const double floor = ff.num("theta_floor", 0.0), cap = ff.num("theta_cap", 1e300);
    for (int k = 0; k < nx; ++k) {
        if (set[k]) continue;
        const double spread = column_spread(st, k);
        double lo = 1.25 * 0.001 * std::pow(spread, -1.9), hi = 0.8 * std::pow(spread, -1.9);
        bool banded = false;
        for (const fact *f : ff.all("theta_band")) {
            std::vector<int> at = expand_ranges(std::vector<std::string>(f->values.begin() + 2, f->values.end()));
            if (std::find(at.begin(), at.end(), k + 1) == at.end()) continue;
            lo = std::max(lo, f->num(0));
            hi = std::min(hi, f->num(1));
            banded = true;
        }
        if (!banded) lo = std::max(lo, floor), hi = std::min(hi, cap);
        if (!(lo < hi)) {
            report.push_back("  no room for the scale at position " + std::to_string(k + 1));
            hi = lo * 1.01;
        }
        double v;
        int tries = 0;
        do v = round15(std::exp(std::log(lo) + r.uniform() * (std::log(hi) - std::log(lo))));
        while (used.count(v) && ++tries < 100);
        theta[k] = v;
        used.insert(v);
    }
    return theta;
}

struct weight_rules {
    std::vector<std::pair<int, double>> stated;  // 0-based sample, value
    int negative = -1;                           // count among all weights; -1: free
    double floor = 0.0, cap = 1e300;             // magnitudes of the free weights
    double lowest = -1e300, highest = 1e300;     // values of the free weights
};

weight_rules rules_of(const fact_file &ff)
{
    weight_rules wr;
    for (const fact *f : ff.all("pcoef")) wr.stated.push_back({f->integer(0) - 1, f->num(1)});
    if (const fact *f = ff.one("pcoef_signs")) wr.negative = f->integer(0);
    // The stated extremes bound every free weight, with room to spare.
    double smallest = 1e300, largest = -1e300, biggest = 0.0;
    for (auto [i, v] : wr.stated) smallest = std::min(smallest, v), largest = std::max(largest, v), biggest = std::max(biggest, std::fabs(v));
    if (const fact *f = ff.one("pcoef_smallest")) wr.lowest = 0.9 * f->num(0);
    if (const fact *f = ff.one("pcoef_largest")) wr.highest = 0.9 * f->num(0);
    if (const fact *f = ff.one("pcoef_largest_magnitude")) wr.cap = 0.9 * f->num(0);
    if (const fact *f = ff.one("pcoef_least_magnitude")) wr.floor = 1.2 * f->num(0);
    // "pcoef_big T i...": exactly the listed weights have magnitude T or more.
    if (const fact *f = ff.one("pcoef_big")) wr.cap = std::min(wr.cap, 0.97 * f->num(0));
    return wr;
}

// Brings the free weights within the rules, keeping them as close as it can
// to the fitted ones: signs first (the smallest in magnitude change sign),
// then magnitudes, then a zero sum spread over the free weights.
void repair(std::vector<double> &w, const weight_rules &wr, rng &r)
{
    const int ns = static_cast<int>(w.size());
    std::vector<bool> fixed(ns, false);
    for (auto [i, v] : wr.stated) w[i] = v, fixed[i] = true;
    std::vector<int> freeset;
    for (int i = 0; i < ns; ++i)
        if (!fixed[i]) freeset.push_back(i);

    auto clamp = [&](int i) {
        const double s = w[i] < 0 ? -1.0 : 1.0;
        double m = std::fabs(w[i]);
        const double top = std::min(wr.cap, s < 0 ? -wr.lowest : wr.highest);
        if (m < wr.floor) m = wr.floor * (1.1 + 0.5 * r.uniform());
        if (m > top) m = top * (0.9 + 0.05 * r.uniform());
        if (m == 0.0) m = 1e-3;
        w[i] = s * m;
    };
    if (wr.negative >= 0) {
        int neg = 0;
        for (double x : w) neg += x < 0;
        std::vector<int> order = freeset;
        std::sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
        for (int i : order) {
            if (neg > wr.negative && w[i] < 0) w[i] = -w[i], --neg;
            else if (neg < wr.negative && w[i] >= 0) w[i] = -w[i] - 1e-3, ++neg;
        }
    }
    for (int round = 0; round < 50; ++round) {
        for (int i : freeset) clamp(i);
        long double sum = exact_sum(w), mag = 0;
        for (int i : freeset) mag += std::fabs(w[i]);
        const double f = static_cast<double>(sum / mag);
        if (std::fabs(f) < 1e-12) break;
        for (int i : freeset) w[i] -= f * std::fabs(w[i]);
    }
    for (int i : freeset) w[i] = round15(w[i]);
    // The last digits: one free weight of large magnitude takes the rest of
    // the sum, so that the exact sum is within half a unit of its 15th digit.
    int a = freeset.front();
    for (int i : freeset)
        if (std::fabs(w[i]) > std::fabs(w[a])) a = i;
    w[a] = round15(static_cast<double>(-exact_sum(w, a)));
}

}  // namespace

fitted_model fit_models_3_6(const context &c, int m, const fact_file &ff)
{
    const sample_set &st = c.sets.at(spec_of(m).set);
    fitted_model fm;
    fm.sp = spec_of(m);
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    rng r(0x36360000ull + static_cast<unsigned>(m));
    fm.uselog = 0;
    fm.offset = 0.0;
    const double beta1 = ff.num("beta1", 1.0);
    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = beta1;
    fm.theta = scales_of(st, ff, r, fm.report);

    // Correlations among the samples.
    const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(R);
    const Eigen::MatrixXd Rinv = lu.inverse();

    // Smooth targets: a tanh ridge along a random direction, a tenth of the
    // trend constant either side of it.
    std::vector<double> dir(nx), mean(nx, 0.0), spread(nx, 0.0);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) mean[k] += st.at(i, k) / ns;
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) spread[k] += (st.at(i, k) - mean[k]) * (st.at(i, k) - mean[k]) / ns;
    double var = 0.0;
    for (int k = 0; k < nx; ++k) dir[k] = spread[k] > 0 ? r.normal() : 0.0, var += dir[k] * dir[k] * spread[k];
    Eigen::VectorXd u(ns);
    for (int i = 0; i < ns; ++i) {
        double z = 0.0;
        for (int k = 0; k < nx; ++k) z += dir[k] * (st.at(i, k) - mean[k]);
        u(i) = 0.1 * std::fabs(beta1) * std::tanh(z / std::sqrt(var));
    }

    // The stated weights and the zero sum are linear in the targets.
    const weight_rules wr = rules_of(ff);
    const int na = static_cast<int>(wr.stated.size()) + 1;
    Eigen::MatrixXd A(na, ns);
    Eigen::VectorXd want(na);
    for (int a = 0; a + 1 < na; ++a) A.row(a) = Rinv.row(wr.stated[a].first), want(a) = wr.stated[a].second;
    A.row(na - 1) = Rinv.colwise().sum();
    want(na - 1) = 0.0;
    const Eigen::VectorXd du = A.transpose() * (A * A.transpose()).ldlt().solve(want - A * u);
    u += du;
    Eigen::VectorXd x = lu.solve(u);
    for (int it = 0; it < 3; ++it) x += lu.solve(u - R * x);

    std::vector<double> w(x.data(), x.data() + ns);
    const std::vector<double> fitted = w;
    repair(w, wr, r);
    fm.pcoef = w;

    // Report: how far the repair moved the values at the samples.
    Eigen::VectorXd dw(ns);
    for (int i = 0; i < ns; ++i) dw(i) = w[i] - fitted[i];
    const Eigen::VectorXd dy = R * dw;
    const Eigen::VectorXd y = (R * Eigen::Map<const Eigen::VectorXd>(w.data(), ns)).array() + beta1;
    char line[512];
    std::snprintf(line, sizeof line,
                  "model %d: samples %.6g..%.6g, target change %.3g (rms), repair moved the samples by %.3g at most, max |weight| %.6g",
                  m, y.minCoeff(), y.maxCoeff(), du.norm() / std::sqrt(ns), dy.cwiseAbs().maxCoeff(),
                  Eigen::Map<const Eigen::VectorXd>(w.data(), ns).cwiseAbs().maxCoeff());
    fm.report.push_back(line);
    return fm;
}

}  // namespace datagen
