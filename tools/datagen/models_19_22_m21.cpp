// Model 21's scales for the bit-exact values and its grid weights (see the
// header).
#include "models_19_22_m21.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "digits.h"
#include "lattice_fit.h"
#include "models_19_22_grid.h"
#include "models_19_22_weights.h"
#include "models_23_38_minimax.h"

namespace datagen::m21 {

namespace {


// The correlation of a design with a sample, each distance sum forwards or
// backwards over the inputs, in the library's arithmetic otherwise.
double corr(const model_record &m, const double *x, int i, bool backwards)
{
    double sum = 0.0;
    for (int n = 0; n < m.n_x; ++n) {
        const int k = backwards ? m.n_x - 1 - n : n;
        double t = m.theta[k] * std::pow(std::fabs(x[k] - m.sample(i, k)), m.p);
        sum = t + sum;
    }
    return std::exp(-sum);
}

double reach_of(const std::vector<double> &theta)
{
    double s = 0;
    for (int k = 1; k <= static_cast<int>(theta.size()); ++k) {
        double lo, hi;
        design_bounds(k, lo, hi);
        s += theta[k - 1] * std::pow(hi - lo, 1.9);
    }
    return s;
}

int decade_of(double t) { return t < 0.001 ? 0 : t < 0.01 ? 1 : t < 0.1 ? 2 : 3; }

}  // namespace

bool tail_reach(double t1, double t2, double want, bool from_zero, double trend)
{
    const double before = from_zero ? want - trend : want;
    const double p0 = (before - t2) - t1;
    double up = p0, down = p0;
    auto hits = [&](double p) {
        double a = t1 + p;
        a = t2 + a;
        if (from_zero) a = a + trend;
        return a == want;
    };
    if (hits(p0)) return true;
    for (int n = 0; n < 96; ++n) {
        up = std::nextafter(up, 1e300), down = std::nextafter(down, -1e300);
        if (hits(up) || hits(down)) return true;
    }
    return false;
}

bool reach_scales(model_record rec, std::vector<double> &theta, const std::vector<int> &movable,
                  const std::vector<tail_output> &outs, double reach_cap, std::vector<std::string> &report)
{
    const int ns = rec.n_s;
    const double w1 = rec.pcoef[ns - 2], w2 = rec.pcoef[ns - 1];
    auto count = [&](const std::vector<double> &th, int &required, int &optional) {
        rec.theta = th;
        required = optional = 0;
        for (const tail_output &o : outs) {
            const double t1 = corr(rec, o.x.data(), ns - 2, o.backwards) * w1;
            const double t2 = corr(rec, o.x.data(), ns - 1, o.backwards) * w2;
            const bool ok = tail_reach(t1, t2, o.want, o.from_zero, rec.beta[0]);
            (o.optional ? optional : required) += ok;
        }
    };
    int n_req = 0, n_opt = 0;
    for (const tail_output &o : outs) (o.optional ? n_opt : n_req)++;
    int req, opt;
    count(theta, req, opt);
    if (req == n_req && opt == n_opt) {
        report.push_back(std::string("model 21: every stated design value can come out with the scales as drawn"));
        return true;
    }
    const std::set<double> used(theta.begin(), theta.end());
    // Moves by growing numbers of units, each scale in turn; a bounded
    // search (the same on every machine).
    std::vector<int> units;
    for (int u = 1; u <= 400; ++u) units.push_back(u), units.push_back(-u);
    for (int u = 500; u <= 20000; u += 500) units.push_back(u), units.push_back(-u);
    int tried = 0, best_opt = -1;
    std::pair<int, int> best{-1, 0};
    std::vector<double> th = theta;
    for (int u : units) {
        for (int k : movable) {
            const double old = th[k];
            const double nv = round15(old + u * unit15(old));
            if (significant_digits(nv) != 15 || used.count(nv) || decade_of(nv) != decade_of(old)) continue;
            th[k] = nv;
            if (reach_of(th) >= reach_cap) {
                th[k] = old;
                continue;
            }
            ++tried;
            count(th, req, opt);
            th[k] = old;
            if (req == n_req && opt > best_opt) {
                best_opt = opt, best = {k, u};
                if (opt == n_opt) break;
            }
        }
        if (best_opt == n_opt) break;
    }
    if (best.first < 0) {
        report.push_back(m1922::format("model 21: no move of one scale (%d tried) lets every stated design value come out", tried));
        return false;
    }
    theta[best.first] = round15(theta[best.first] + best.second * unit15(theta[best.first]));
    report.push_back(m1922::format(
        "model 21: theta(%d) moved by %d units of its last digit (%d moves tried): every stated design value can come out, "
        "and %d of the %d in other orders",
        best.first + 1, best.second, tried, best_opt, n_opt));
    return true;
}

namespace {

using ld = long double;
using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;

// The distance powers |s(i,k) - s(j,k)|^p of every pair i > j, input
// fastest: the correlations for any scales without calling pow again.
struct pair_powers {
    int ns = 0, nx = 0;
    std::vector<double> p;
    explicit pair_powers(const model_record &m) : ns(m.n_s), nx(m.n_x)
    {
        p.resize(static_cast<std::size_t>(ns) * (ns - 1) / 2 * nx);
        std::size_t at = 0;
        for (int i = 1; i < ns; ++i)
            for (int j = 0; j < i; ++j)
                for (int k = 0; k < nx; ++k) p[at++] = std::pow(std::fabs(m.sample(i, k) - m.sample(j, k)), m.p);
    }
    const double *of(int i, int j) const
    {
        if (i < j) std::swap(i, j);
        return p.data() + (static_cast<std::size_t>(i) * (i - 1) / 2 + j) * nx;
    }
    // The correlations, as the library forms them.
    Eigen::MatrixXd correlations(const std::vector<double> &theta) const
    {
        Eigen::MatrixXd R(ns, ns);
        for (int i = 0; i < ns; ++i) {
            R(i, i) = 1.0;
            for (int j = 0; j < i; ++j) {
                const double *q = of(i, j);
                double sum = 0.0;
                for (int k = 0; k < nx; ++k) {
                    double t = theta[k] * q[k];
                    sum = t + sum;
                }
                R(i, j) = R(j, i) = std::exp(-sum);
            }
        }
        return R;
    }
};

// The weights of the grid values n: R^-1 (step n - trend), refined once.
VecL weights_of(const Eigen::PartialPivLU<MatL> &lu, const MatL &RL, const std::vector<long long> &n, double trend)
{
    VecL y(static_cast<Eigen::Index>(n.size()));
    for (std::size_t i = 0; i < n.size(); ++i) y(static_cast<Eigen::Index>(i)) = 0.01L * static_cast<ld>(n[i]) - trend;
    VecL w = lu.solve(y);
    w += lu.solve(y - RL * w);
    return w;
}

}  // namespace

std::vector<double> grid_fit(const model_record &rec, const grid_input &in, const scale_freedom &sf,
                             std::vector<double> &theta, bool &ok, std::vector<std::string> &report)
{
    ok = false;
    const int ns = static_cast<int>(in.R.rows());
    const double median = 7.3435;
    m1922::grid_problem p;
    p.label = "grid 21";
    p.R = in.R;
    p.trend = in.trend;
    p.step = 0.01;
    p.w0 = in.shaped;
    p.margin.assign(ns, 0);
    p.lo.assign(ns, 0);
    p.hi.assign(ns, 0);
    p.delta = 0.95;
    p.aim_shape = true;
    // Magnitude classes: below the median, from the median to 10, from 10
    // to the least stated weight of the six largest.  A free weight is
    // moved inside its class, away from the edges, which gives the margin it
    // may then move by; a stated weight may move by half of it (it is a
    // condition).
    // A few free weights just above the least stated magnitude, below
    // 0.0625: their last digits move the exact total of the weights by its
    // finest bits (those of the two least stated weights), which no larger
    // weight reaches.
    std::set<int> finest;
    {
        std::vector<int> order;
        for (int i = 0; i < ns; ++i)
            if (!in.fixed.count(i) && std::fabs(in.shaped[i]) < median) order.push_back(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return std::fabs(in.shaped[a]) < std::fabs(in.shaped[b]); });
        for (std::size_t n = 0; n < order.size() && n < 4; ++n) finest.insert(order[n]);
    }
    for (int i = 0; i < ns; ++i) {
        const double a = std::fabs(in.shaped[i]);
        const double sg = in.shaped[i] > 0 ? 1.0 : -1.0;
        const auto f = in.fixed.find(i);
        if (finest.count(i)) {
            const double lo = in.least * 1.02, hi = 0.0625, b = 0.5 * (lo + hi);
            p.w0[i] = sg * b;
            p.margin[i] = b - lo;
            p.lo[i] = sg > 0 ? lo : -hi;
            p.hi[i] = sg > 0 ? hi : -lo;
            continue;
        }
        if (f != in.fixed.end()) {
            const double v = std::fabs(f->second);
            p.w0[i] = f->second;
            p.margin[i] = 0.5 * v;
            p.lo[i] = sg > 0 ? 0.5 * v : -1.5 * v;
            p.hi[i] = sg > 0 ? 1.5 * v : -0.5 * v;
            continue;
        }
        double lo, hi, b;
        if (a < median) {
            lo = in.least * 1.2, hi = median;
            b = std::clamp(a, 2.0, hi / 2);
        } else if (a < 10) {
            lo = median, hi = 10;
            b = std::clamp(a, lo + 0.25 * (hi - lo), hi - 0.25 * (hi - lo));
        } else {
            lo = 10, hi = in.cap * 0.999;
            b = std::clamp(a, 20.0, hi / 2);
        }
        p.w0[i] = sg * b;
        p.margin[i] = std::min(b - lo, hi - b);
        p.lo[i] = sg > 0 ? lo : -hi;
        p.hi[i] = sg > 0 ? hi : -lo;
    }
    // Values near those of the placed weights, kept off the ends of the range.
    {
        Eigen::VectorXd w0(ns);
        for (int i = 0; i < ns; ++i) w0(i) = p.w0[i];
        const Eigen::VectorXd y0 = in.R * w0;
        p.v0.resize(ns);
        const double mid = 0.5 * (in.lo + in.hi);
        for (int i = 0; i < ns; ++i) p.v0[i] = mid + 0.0 * (std::clamp(in.trend + y0(i), in.lo + 0.4, in.hi - 0.4) - mid);
    }
    p.vmargin = 1.6;
    p.window = true;
    // The free values strictly inside the stated range, whose ends belong
    // to two held samples: a free value the lattice takes outside becomes a
    // condition at the nearest end of the window.
    p.n_lo = std::llround(in.lo * 100) + 1;
    p.n_hi = std::llround(in.hi * 100) - 1;
    p.window_rows = true;
    for (auto [i, v] : in.held) {
        p.held.push_back(i);
        p.held_n.push_back(std::llround(v * 100));
    }
    for (auto [i, v] : in.fixed) {
        m1922::linear_row row;
        row.a.assign(ns, 0.0);
        row.a[i] = 1.0;
        row.b = v;
        row.what = "pcoef(" + std::to_string(i + 1) + ")";
        p.rows.push_back(row);
    }
    for (std::size_t d = 0; d < in.design_corr.size(); ++d) {
        m1922::linear_row row;
        row.a.assign(in.design_corr[d].data(), in.design_corr[d].data() + ns);
        row.b = in.design_want[d] - in.trend;
        row.what = "value at design " + std::to_string(d);
        p.rows.push_back(row);
    }
    {
        m1922::linear_row row;
        row.a.assign(ns, 1.0);
        row.b = in.total;
        row.what = "total of the weights";
        p.rows.push_back(row);
        m1922::linear_row mags;
        mags.a.resize(ns);
        for (int i = 0; i < ns; ++i) mags.a[i] = p.w0[i] > 0 ? 1.0 : -1.0;
        mags.b = in.abs_sum;
        mags.what = "sum of the magnitudes";
        p.rows.push_back(mags);
    }
    for (m1922::linear_row &row : p.rows) row.tol = sf.row_tol * (row.what == "sum of the magnitudes" ? 10 : 1);
    p.greedy_slack = 1.0;
    p.rounds = 3;
    p.greedy_sweeps = 0;
    const m1922::grid_result g = m1922::solve_grid(p, report);
    const pair_powers pp(rec);
    // The lattice's weights before it absorbs its conditions' residual (the
    // scales take that up here).
    std::vector<double> wg(ns);
    {
        const MatL RL = pp.correlations(rec.theta).cast<ld>();
        const Eigen::PartialPivLU<MatL> lu(RL);
        const VecL wl = weights_of(lu, RL, g.n, in.trend);
        int outside = 0;
        for (int i = 0; i < ns; ++i) {
            wg[i] = static_cast<double>(wl(i));
            outside += !in.fixed.count(i) && (wg[i] <= p.lo[i] || wg[i] >= p.hi[i]);
        }
        report.push_back(m1922::format("model 21: lattice weights, %d outside their class", outside));
    }

    // The conditions on the weights with the grid values held: H w = b, the
    // design rows' correlations depending on the scales.
    const int nd = static_cast<int>(in.design_x.size());
    std::vector<std::vector<double>> dxp(nd, std::vector<double>(static_cast<std::size_t>(ns) * rec.n_x));
    for (int d = 0; d < nd; ++d)
        for (int i = 0; i < ns; ++i)
            for (int k = 0; k < rec.n_x; ++k)
                dxp[d][static_cast<std::size_t>(i) * rec.n_x + k] = std::pow(std::fabs(in.design_x[d][k] - rec.sample(i, k)), rec.p);
    auto design_corr = [&](const std::vector<double> &th, int d) {
        VecL c(ns);
        for (int i = 0; i < ns; ++i) {
            double sum = 0.0;
            for (int k = 0; k < rec.n_x; ++k) {
                double t = th[k] * dxp[d][static_cast<std::size_t>(i) * rec.n_x + k];
                sum = t + sum;
            }
            c(i) = std::exp(-sum);
        }
        return c;
    };
    std::vector<double> sign(ns);
    for (int i = 0; i < ns; ++i) sign[i] = p.hi[i] > 0 ? 1.0 : -1.0;
    // What the weights' facts need of the free weights is counts, not each
    // weight's class: magnitudes between the least stated one and the
    // sixth largest, so many positive, so many below the median and below
    // 10, a few below 0.0625.  Where the lattice's weights miss a count, the
    // weights nearest to the edge in question are made conditions, each
    // taken just across it, and the scales take them there.
    std::map<int, double> pulled;
    auto make_pulls = [&](const std::vector<double> &wnow) {
        std::vector<double> v = wnow;
        for (auto [i, x] : pulled) v[i] = x;
        std::vector<int> free;
        for (int i = 0; i < ns; ++i)
            if (!in.fixed.count(i)) free.push_back(i);
        const double low = in.least * 1.05, high = in.cap * 0.995;
        auto pull = [&](int i, double to) { pulled[i] = v[i] = to; };
        for (int i : free)
            if (std::fabs(v[i]) <= low || std::fabs(v[i]) >= high)
                pull(i, (v[i] > 0 ? 1 : -1) * std::clamp(std::fabs(v[i]), low * 1.02, high * 0.98));
        auto count = [&](auto pred) {
            int n = 0;
            for (int i = 0; i < ns; ++i) n += pred(in.fixed.count(i) ? in.fixed.at(i) : v[i]);
            return n;
        };
        // Signs: the free weights of least magnitude on the side in excess
        // go across zero.
        for (int guard = 0; guard < ns; ++guard) {
            const int pos = count([](double x) { return x > 0; });
            if (pos == in.positive) break;
            const bool too_many = pos > in.positive;
            int best = -1;
            for (int i : free)
                if ((v[i] > 0) == too_many && !pulled.count(i) && (best < 0 || std::fabs(v[i]) < std::fabs(v[best]))) best = i;
            if (best < 0) break;
            pull(best, too_many ? -low * 1.2 : low * 1.2);
        }
        // Counts below an edge: the free weights nearest to it on the side in
        // excess go across it.
        auto settle_edge = [&](double edge, int want) {
            for (int guard = 0; guard < ns; ++guard) {
                const int below = count([&](double x) { return std::fabs(x) < edge; });
                if (below == want) break;
                const bool too_many = below > want;
                int best = -1;
                for (int i : free) {
                    const double a = std::fabs(v[i]);
                    if ((a < edge) == too_many && !pulled.count(i) &&
                        (best < 0 || std::fabs(a - edge) < std::fabs(std::fabs(v[best]) - edge)))
                        best = i;
                }
                if (best < 0) break;
                pull(best, (v[best] > 0 ? 1 : -1) * (too_many ? edge * 1.003 : edge * 0.997));
            }
        };
        settle_edge(median, in.below_median);
        settle_edge(10.0, in.below_ten);
        // At least two free weights below 0.0625.
        int fine_now = 0;
        for (int i : free) fine_now += std::fabs(v[i]) < 0.0625;
        for (int guard = 0; fine_now < 2 && guard < 4; ++guard) {
            int best = -1;
            for (int i : free)
                if (std::fabs(v[i]) >= 0.0625 && !pulled.count(i) && (best < 0 || std::fabs(v[i]) < std::fabs(v[best]))) best = i;
            if (best < 0) break;
            pull(best, (v[best] > 0 ? 1 : -1) * 0.057);
            ++fine_now;
        }
        for (int i = 0; i < ns; ++i)
            if (!in.fixed.count(i)) sign[i] = v[i] > 0 ? 1.0 : -1.0;
    };
    make_pulls(wg);
    int nf = static_cast<int>(in.fixed.size() + pulled.size()), nc = nf + nd + 2;
    report.push_back(m1922::format("model 21: %d weights outside their class pulled in by the scales", static_cast<int>(pulled.size())));
    auto conditions = [&](const std::vector<double> &th, MatL &H, VecL &b) {
        H = MatL::Zero(nc, ns);
        b.resize(nc);
        int c = 0;
        for (auto [i, v] : in.fixed) H(c, i) = 1, b(c++) = v;
        for (auto [i, v] : pulled) H(c, i) = 1, b(c++) = v;
        for (int d = 0; d < nd; ++d) H.row(c) = design_corr(th, d).transpose(), b(c++) = in.design_want[d] - in.trend;
        H.row(c).setOnes(), b(c++) = in.total;
        for (int i = 0; i < ns; ++i) H(c, i) = sign[i];
        b(c++) = in.abs_sum;
    };
    std::vector<double> range19(rec.n_x);
    for (int k = 1; k <= rec.n_x; ++k) {
        double lo, hi;
        design_bounds(k, lo, hi);
        range19[k - 1] = std::pow(hi - lo, 1.9);
    }

    // Newton's method on the free scales: the residual of the conditions to
    // zero, the reach of the scales over the design bounds as it is, the
    // least relative change of the scales.
    std::vector<double> th = rec.theta;
    const int nk = static_cast<int>(sf.newton.size());
    auto weights_at = [&](const std::vector<double> &t, MatL &RL, Eigen::PartialPivLU<MatL> &lu) {
        RL = pp.correlations(t).cast<ld>();
        lu.compute(RL);
        return weights_of(lu, RL, g.n, in.trend);
    };
    // Each scale stays in its decade, below theta(87) and, normalised by its
    // column's span, above the least normalised one (input 91); one that
    // reaches its bound is held there from then on.
    std::vector<double> th_lo(rec.n_x, 0), th_hi(rec.n_x, 0);
    std::vector<char> frozen(nk, 0);
    for (int a = 0; a < nk; ++a) {
        const int k = sf.newton[a];
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < ns; ++i) lo = std::min(lo, rec.sample(i, k)), hi = std::max(hi, rec.sample(i, k));
        const int d = decade_of(th[k]);
        th_lo[k] = d == 0 ? 0.00103 / std::pow(hi - lo, 1.9) : d == 1 ? 0.001001 : 0.01001;
        th_hi[k] = d == 0 ? 0.000999 : d == 1 ? 0.00999 : 0.0269;
    }
    // The scales' move changes every weight a little: counts that it
    // breaks bring more conditions, and Newton's method is taken again.
    for (int pass = 0; pass < 8; ++pass) {
    for (int it = 0; it < 24 && nk > 0; ++it) {
        MatL RL;
        Eigen::PartialPivLU<MatL> lu;
        const VecL w = weights_at(th, RL, lu);
        MatL H;
        VecL b;
        conditions(th, H, b);
        const VecL F = H * w - b;
        Eigen::Index at;
        const ld worst = F.cwiseAbs().maxCoeff(&at);
        report.push_back(m1922::format("model 21: scales, round %d: conditions off by %.3Lg at most (condition %d)", it, worst,
                                       static_cast<int>(at)));
        if (worst < 3e-10L) break;
        // Each scale's column: dw = -R^-1 (dR w), dR(i,j) = -R(i,j) P_k(i,j).
        MatL J(nc + 1, nk);
        for (int a = 0; a < nk; ++a) {
            const int k = sf.newton[a];
            VecL dRw = VecL::Zero(ns);
            for (int i = 1; i < ns; ++i)
                for (int j = 0; j < i; ++j) {
                    const ld v = -RL(i, j) * pp.of(i, j)[k];
                    dRw(i) += v * w(j);
                    dRw(j) += v * w(i);
                }
            const VecL dw = -lu.solve(dRw);
            VecL col = H * dw;
            for (int d = 0; d < nd; ++d) {
                const VecL c = H.row(nf + d).transpose();
                ld s = 0;
                for (int i = 0; i < ns; ++i) s += -c(i) * dxp[d][static_cast<std::size_t>(i) * rec.n_x + k] * w(i);
                col(nf + d) += s;
            }
            // Relative steps: the column times the scale.
            J.block(0, a, nc, 1) = col * static_cast<ld>(th[k]);
            J(nc, a) = static_cast<ld>(range19[k] * th[k]) * 1e6L;
            if (frozen[a]) J.col(a).setZero();
        }
        VecL rhs = VecL::Zero(nc + 1);
        rhs.head(nc) = -F;
        const VecL u = J.transpose() * (J * J.transpose()).fullPivLu().solve(rhs);
        const ld most = u.cwiseAbs().maxCoeff();
        const ld cut = most > 1e-2L ? 1e-2L / most : 1.0L;  // steps of at most 1 % of a scale
        for (int a = 0; a < nk; ++a) {
            const int k = sf.newton[a];
            if (frozen[a]) continue;
            th[k] = static_cast<double>(th[k] * (1.0L + cut * u(a)));
            // (Held a little inside, each at a value of its own.)
            const double in_lo = th_lo[k] * (1 + 1e-4 * (a + 1)), in_hi = th_hi[k] * (1 - 1e-4 * (a + 1));
            if (th[k] <= in_lo || th[k] >= in_hi) th[k] = std::clamp(th[k], in_lo, in_hi), frozen[a] = 1;
        }
    }
    {
        MatL RL;
        Eigen::PartialPivLU<MatL> lu;
        const VecL wl = weights_at(th, RL, lu);
        std::vector<double> wnow(ns);
        for (int i = 0; i < ns; ++i) wnow[i] = static_cast<double>(wl(i));
        const std::size_t before = pulled.size();
        make_pulls(wnow);
        report.push_back(m1922::format("model 21: pass %d of the scales: %d weights held by conditions", pass,
                                       static_cast<int>(pulled.size())));
        if (pulled.size() == before) break;
        nf = static_cast<int>(in.fixed.size() + pulled.size()), nc = nf + nd + 2;
    }
    }
    // The scales to 15 digits, then reachable stated values again.
    for (int k : sf.newton) th[k] = with_digits(th[k], 15);
    {
        model_record r2 = rec;
        r2.theta = th;
        r2.pcoef.assign(ns, 0.0);
        for (auto [i, v] : in.fixed) r2.pcoef[i] = v;
        reach_scales(r2, th, sf.movable, sf.outs, sf.reach_cap, report);
    }
    theta = th;

    // The weights of the grid values with these scales; what is left of the
    // conditions by the least change of the values.
    std::vector<double> w(ns);
    {
        MatL RL;
        Eigen::PartialPivLU<MatL> lu;
        VecL wl = weights_at(th, RL, lu);
        MatL H;
        VecL b;
        conditions(th, H, b);
        const MatL Ri = lu.inverse();
        const MatL HM = H * (Ri * Ri.transpose());
        const VecL r = b - H * wl;
        const VecL dw = HM.transpose() * (HM * H.transpose()).fullPivLu().solve(r);
        const VecL dy = RL * dw;
        wl += dw;
        report.push_back(m1922::format("model 21: conditions off by %.3Lg before the last step, values moved by %.3Lg",
                                       r.cwiseAbs().maxCoeff(), dy.cwiseAbs().maxCoeff()));
        int outside = 0;
        for (int i = 0; i < ns; ++i) {
            w[i] = in.fixed.count(i) ? in.fixed.at(i) : round15(static_cast<double>(wl(i)));
            outside += !in.fixed.count(i) && (w[i] <= p.lo[i] || w[i] >= p.hi[i]);
        }
        report.push_back(m1922::format("model 21: grid weights, %d outside their class", outside));
        // The counts the weights' facts state, and the conditions met.
        int pos = 0, below_median = 0, below_ten = 0, out_of_range = 0;
        for (int i = 0; i < ns; ++i) {
            const double a = std::fabs(w[i]);
            pos += w[i] > 0, below_median += a < median, below_ten += a < 10;
            out_of_range += !in.fixed.count(i) && (a <= in.least || a >= in.cap);
        }
        ok = r.cwiseAbs().maxCoeff() < 1e-6L && pos == in.positive && below_median == in.below_median &&
             below_ten == in.below_ten && out_of_range == 0;
        if (!ok) {
            report.push_back(m1922::format("model 21: the scales did not meet the conditions and counts (%d positive, %d below "
                                           "the median, %d below 10, %d out of range)",
                                           pos, below_median, below_ten, out_of_range));
            return w;
        }
    }

    // The shorter weights: the smallest free ones (their shortening moves
    // the values least), 13 digits on the very smallest.
    std::map<int, double> fixed = in.fixed;
    {
        std::vector<int> order;
        for (int i = 0; i < ns; ++i)
            if (!in.fixed.count(i) && !finest.count(i)) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
        std::size_t at = 0;
        std::vector<std::pair<int, int>> dc = in.digit_counts;
        std::sort(dc.begin(), dc.end());  // fewest digits first
        for (auto [digits, count] : dc)
            for (int n = 0; n < count && at < order.size(); ++n, ++at) {
                const int i = order[at];
                w[i] = with_digits(w[i], digits);
                fixed[i] = w[i];
            }
        for (std::size_t n = at; n < order.size(); ++n) w[order[n]] = with_digits(w[order[n]], 15);
    }

    // Every value onto its grid value, the designs kept.
    h_models::minimax_problem mp;
    mp.model = rec;
    mp.model.theta = th;
    mp.model.pcoef = w;
    mp.inv_step = 100;
    mp.aim = 1.5e-12;
    mp.fixed = fixed;
    for (auto [i, v] : in.held) mp.stated[i] = v;
    for (const auto &x : in.design_x) mp.keep.push_back(x);
    mp.halve_on_failure = true;
    w = h_models::minimax_grid(mp, report);
    // Weights that rounding left with fewer digits get their full count.
    for (int i = 0; i < ns; ++i)
        if (!fixed.count(i) && significant_digits(w[i]) != 15) w[i] = with_digits(w[i], 15);
    return w;
}

}  // namespace datagen::m21
