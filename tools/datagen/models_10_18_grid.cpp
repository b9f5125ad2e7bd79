// Grid values of the log-scale models over set D; see models_10_18_grid.h.
#include "models_10_18_grid.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>

#include "datagen.h"
#include "models_23_38_minimax.h"
#include "models_23_38_settle.h"

namespace datagen::models_10_18 {

namespace {

std::string fmt(const char *f, double a, double b = 0, double c = 0, double d = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

// The samples in whole thousandths, and the powers of the distances the
// thousandths give: the correlations while the scales move (the library's
// own arithmetic is taken again at the end).
struct distances {
    int ns = 0, nx = 0;
    std::vector<int> q;       // (i, k) at k * ns + i
    std::vector<double> pw;   // pw[d] = (d / 1000)^1.9

    explicit distances(const model_record &m) : ns(m.n_s), nx(m.n_x), q(static_cast<std::size_t>(m.n_s) * m.n_x)
    {
        int top = 0;
        for (int k = 0; k < nx; ++k)
            for (int i = 0; i < ns; ++i) {
                const int v = static_cast<int>(std::lround(m.sample(i, k) * 1000.0));
                q[static_cast<std::size_t>(k) * ns + i] = v;
                top = std::max(top, v);
            }
        pw.resize(top + 1);
        for (int d = 0; d <= top; ++d) pw[d] = std::pow(d / 1000.0, 1.9);
    }
    double p(int k, int i, int j) const
    {
        const int d = q[static_cast<std::size_t>(k) * ns + i] - q[static_cast<std::size_t>(k) * ns + j];
        return pw[d < 0 ? -d : d];
    }
};

// Correlations of every pair of samples: the fixed scales' part of the
// distance sums once, the free scales' part on every call.
struct correlations {
    const distances &dt;
    const std::vector<int> &free;
    Eigen::MatrixXd base;

    correlations(const distances &d, const std::vector<double> &theta, const std::vector<int> &fr) : dt(d), free(fr)
    {
        const int n = dt.ns;
        std::vector<char> is_free(dt.nx, 0);
        for (int k : free) is_free[k] = 1;
        base = Eigen::MatrixXd::Zero(n, n);
        for (int k = 0; k < dt.nx; ++k) {
            if (is_free[k]) continue;
            for (int j = 0; j < n; ++j)
                for (int i = j + 1; i < n; ++i) base(i, j) += theta[k] * dt.p(k, i, j);
        }
    }
    Eigen::MatrixXd at(const std::vector<double> &theta) const
    {
        const int n = dt.ns;
        Eigen::MatrixXd R(n, n);
        for (int j = 0; j < n; ++j) {
            R(j, j) = 1.0;
            for (int i = j + 1; i < n; ++i) {
                double s = base(i, j);
                for (int k : free) s += theta[k] * dt.p(k, i, j);
                R(i, j) = R(j, i) = std::exp(-s);
            }
        }
        return R;
    }
};

// Correlations of an input with every sample and the powers of its
// distances in the free inputs.
struct input_terms {
    Eigen::VectorXd c;
    std::vector<Eigen::VectorXd> pk;  // per free scale
};

input_terms terms_of(const model_record &m, const std::vector<double> &theta, const std::vector<int> &free,
                     const std::vector<double> &x)
{
    input_terms t;
    t.c.resize(m.n_s);
    t.pk.assign(free.size(), Eigen::VectorXd(m.n_s));
    for (int j = 0; j < m.n_s; ++j) {
        double s = 0;
        for (int k = 0; k < m.n_x; ++k) s += theta[k] * std::pow(std::fabs(x[k] - m.sample(j, k)), 1.9);
        t.c(j) = std::exp(-s);
        for (std::size_t a = 0; a < free.size(); ++a) t.pk[a](j) = std::pow(std::fabs(x[free[a]] - m.sample(j, free[a])), 1.9);
    }
    return t;
}

// Grid points near the values v0 whose weights lie nearest the weights of
// v0: nearest-plane rounding of the changes of the values in the measure of
// the weights they move (R^-1 H, H the change of the log-scale value per
// grid step), coordinates in the order of a pivoted factorisation.  Held
// and out-of-range coordinates take their forced values.
std::vector<long> nearest_plane(const Eigen::MatrixXd &Rinv, const Eigen::VectorXd &v0, double offset, double step,
                                const std::map<int, double> &held, long nlo, long nhi)
{
    const int n = static_cast<int>(v0.size());
    Eigen::VectorXd h(n), c(n);
    for (int i = 0; i < n; ++i) h(i) = step / (v0(i) - offset), c(i) = v0(i) / step;
    const Eigen::MatrixXd B = Rinv * h.asDiagonal();
    const Eigen::MatrixXd G = B.transpose() * B;
    const Eigen::LDLT<Eigen::MatrixXd> f(G);
    // G = P^T L D L^T P: in the permuted coordinates y = P x the measure is
    // sum_m D_m (y_m + sum_{l > m} L_lm y_l)^2.
    const Eigen::MatrixXd L = f.matrixL();
    Eigen::VectorXi perm = f.transpositionsP() * Eigen::VectorXi::LinSpaced(n, 0, n - 1);
    std::vector<long> out(n);
    Eigen::VectorXd y(n);  // chosen change, permuted
    for (int m = n - 1; m >= 0; --m) {
        const int i = perm(m);
        double shift = 0;
        for (int l = m + 1; l < n; ++l) shift += L(l, m) * y(l);
        long pick;
        const auto hd = held.find(i);
        if (hd != held.end()) pick = std::lround(hd->second / step);
        else pick = std::clamp<long>(std::lround(c(i) - shift), nlo, nhi);
        out[i] = pick;
        y(m) = static_cast<double>(pick) - c(i);
    }
    return out;
}

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

// Whole units of the last digits of single free weights, kept while they
// lower the excess of the values over `target` (the sum of the squares of
// what lies beyond it), in the library's arithmetic: every move redraws the
// rounding of the running sums after the moved weight, so the search
// measures each move instead of predicting it.  The exact sum of the
// weights stays within sum_cap.  Bounded by a count of tries.
void last_digits(const model_record &m, const h_models::outputs_at &ev, std::vector<double> &w,
                 const std::map<int, double> &fixed, const std::map<int, double> &held, double step, double target,
                 double sum_cap, long tries, std::uint64_t seed, double sum_target = 0, double sum_weight = 1e4)
{
    // The sum counts as much as the values (with the default weight: 1e-14
    // beyond its cap as 1e-12 beyond the target of the values).
    auto sum_over = [&](long double sm) {
        const double a = std::fabs(static_cast<double>(sm - sum_target)) - sum_cap;
        return a > 0 ? sum_weight * a * a : 0.0;
    };
    const int n = m.n_s;
    std::vector<double> run(static_cast<std::size_t>(n) * (n + 1));  // running sum before term j, per sample
    auto rerun = [&](int i, int from) {
        double y = run[static_cast<std::size_t>(i) * (n + 1) + from];
        for (int j = from; j < n; ++j) {
            const double term = ev.corr[i][j] * w[j];
            y = term + y;
            run[static_cast<std::size_t>(i) * (n + 1) + j + 1] = y;
        }
    };
    auto grid_of = [&](int i, double v) {
        const auto hd = held.find(i);
        return hd != held.end() ? hd->second : std::round(v / step) * step;
    };
    std::vector<double> err(n);
    double excess = 0;
    auto over = [&](double e) { const double a = std::fabs(e) - target; return a > 0 ? a * a : 0.0; };
    for (int i = 0; i < n; ++i) {
        run[static_cast<std::size_t>(i) * (n + 1)] = ev.trend[i];
        rerun(i, 0);
        const double v = std::exp(run[static_cast<std::size_t>(i) * (n + 1) + n]) + m.offset;
        err[i] = v - grid_of(i, v);
        excess += over(err[i]);
    }
    std::vector<int> movable;
    for (int j = 0; j < n; ++j)
        if (!fixed.count(j)) movable.push_back(j);
    rng r(seed);
    long double sum = quad_sum(w);
    excess += sum_over(sum);
    std::vector<double> trial(n);
    for (long t = 0; t < tries && excess > 0; ++t) {
        // Late weights redraw fewer roundings: they are tried more often.
        const int q = static_cast<int>(movable.size()) - 1 - static_cast<int>(std::floor(std::pow(r.uniform(), 2.0) * movable.size()));
        const int j = movable[std::clamp(q, 0, static_cast<int>(movable.size()) - 1)];
        const double old = w[j], unit = unit15(old);
        const double k = (1 + r.below(4)) * (r.uniform() < 0.5 ? -1.0 : 1.0);
        const double neu = round15(old + k * unit);
        if (neu == old || (neu > 0) != (old > 0)) continue;
        const long double s2 = sum - static_cast<long double>(old) + static_cast<long double>(neu);
        w[j] = neu;
        double ex = sum_over(s2);
        for (int i = 0; i < n; ++i) {
            double y = run[static_cast<std::size_t>(i) * (n + 1) + j];
            for (int l = j; l < n; ++l) {
                const double term = ev.corr[i][l] * w[l];
                y = term + y;
            }
            const double v = std::exp(y) + m.offset;
            trial[i] = v - grid_of(i, v);
            ex += over(trial[i]);
            if (ex >= excess) break;
        }
        if (ex < excess) {
            excess = ex, sum = s2;
            for (int i = 0; i < n; ++i) rerun(i, j), err[i] = trial[i];
        } else {
            w[j] = old;
        }
    }
}

}  // namespace

log_grid_result log_grid_fit(const log_grid_problem &p, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const model_record &m0 = p.model;
    const int n = m0.n_s, nf = static_cast<int>(p.scales.size());
    const double beta = m0.beta[0], off = m0.offset;
    log_grid_result res;
    std::vector<double> theta = m0.theta;
    const distances dt(m0);
    const correlations corr(dt, theta, p.scales);

    // The values of the shaped weights and their grid points.
    Eigen::MatrixXd R = corr.at(theta);
    const Eigen::VectorXd w0 = Eigen::Map<const Eigen::VectorXd>(m0.pcoef.data(), n);
    Eigen::VectorXd v0 = (R * w0).array() + beta;
    v0 = v0.array().exp() + off;
    const long nlo = std::lround(std::ceil(p.lo / p.step - 1e-9)), nhi = std::lround(std::floor(p.hi / p.step + 1e-9));
    Eigen::MatrixXd Rinv = R.llt().solve(Eigen::MatrixXd::Identity(n, n));
    std::vector<long> grid = nearest_plane(Rinv, v0, off, p.step, p.held, nlo, nhi);
    Eigen::VectorXd z(n);
    for (int i = 0; i < n; ++i) z(i) = std::log(static_cast<double>(grid[i]) * p.step - off) - beta;
    {
        std::vector<long> plain(n);
        Eigen::VectorXd zp(n);
        for (int i = 0; i < n; ++i) {
            const auto hd = p.held.find(i);
            plain[i] = hd != p.held.end() ? std::lround(hd->second / p.step) : std::lround(v0(i) / p.step);
            zp(i) = std::log(static_cast<double>(plain[i]) * p.step - off) - beta;
        }
        const Eigen::VectorXd up = Rinv * zp, ub = Rinv * z;
        report.push_back(fmt("  grid points: nearest moves the weights by up to %.3g (norm %.3g), nearest plane by %.3g (norm %.3g)",
                             (up - w0).cwiseAbs().maxCoeff(), (up - w0).norm(), (ub - w0).cwiseAbs().maxCoeff(), (ub - w0).norm()));
    }

    // Conditions: the stated weights, the zero sum, the values at the inputs.
    struct cond { Eigen::VectorXd a; double b; int input = -1; bool guard = false; };
    std::vector<cond> cs;
    for (const auto &[i, v] : p.fixed) {
        cond c{Eigen::VectorXd::Zero(n), v};
        c.a(i) = 1;
        cs.push_back(c);
    }
    cs.push_back({Eigen::VectorXd::Ones(n), 0.0});
    std::vector<input_terms> it(p.inputs.size());
    auto input_targets = [&](const Eigen::VectorXd &u) {
        for (std::size_t q = 0; q < p.inputs.size(); ++q) {
            const double y = std::exp(beta + it[q].c.dot(u)) + off;
            const double lo = p.input_lo[q] + 0.2 * (p.input_hi[q] - p.input_lo[q]);
            const double hi = p.input_hi[q] - 0.2 * (p.input_hi[q] - p.input_lo[q]);
            cs.push_back({Eigen::VectorXd(), std::log(std::clamp(y, lo, hi) - off) - beta, static_cast<int>(q)});
        }
    };
    std::vector<double> lo(m0.n_x, 0), hi(m0.n_x, 0);
    for (int a = 0; a < nf; ++a) lo[p.scales[a]] = p.scale_lo[a], hi[p.scales[a]] = p.scale_hi[a];
    const bool with_total = !p.total_weight.empty();
    auto total_of = [&](const std::vector<double> &th) {
        double s = 0;
        for (int a = 0; a < nf; ++a) s += p.total_weight[a] * th[p.scales[a]];
        return s;
    };

    for (int i : p.ranked) {
        cond c{Eigen::VectorXd::Zero(n), m0.pcoef[i]};
        c.a(i) = 1;
        cs.push_back(c);
    }
    std::vector<char> conditioned(n, 0);
    for (const auto &[i, v] : p.fixed) conditioned[i] = 1;
    for (int i : p.ranked) conditioned[i] = 1;

    Eigen::VectorXd u;
    double gmax = 0;
    bool targets_set = false;
    // The state before the last round of repairs: a round whose conditions
    // the scales cannot meet is taken back.
    std::size_t saved_cs = cs.size();
    std::vector<char> saved_conditioned = conditioned;
    std::vector<double> saved_theta = theta;
    // Twice at most: a round the scales cannot meet is taken back, the weights
    // held near zero let go (they fill the room the scales leave, so that a
    // late repair of the count finds none), and the count repaired again.
    int releases = 0;
    for (int repair = 0; repair <= p.repairs; ++repair) {
    double best_g = 1e300;
    std::vector<double> best_theta = theta;
    int stall = 0;
    for (int step = 0; step <= p.newton_steps; ++step) {
        R = corr.at(theta);
        const Eigen::LLT<Eigen::MatrixXd> llt(R);
        u = llt.solve(z);
        for (std::size_t q = 0; q < p.inputs.size(); ++q) it[q] = terms_of(m0, theta, p.scales, p.inputs[q]);
        if (!targets_set) input_targets(u), targets_set = true;
        const int nc = static_cast<int>(cs.size());
        // (the scales' total, when held, is one condition more, the last)
        const int nt = nc + (with_total ? 1 : 0);
        Eigen::VectorXd g(nt);
        std::vector<Eigen::VectorXd> lam(nc);
        for (int c = 0; c < nc; ++c) {
            const Eigen::VectorXd &a = cs[c].input >= 0 ? it[cs[c].input].c : cs[c].a;
            g(c) = a.dot(u) - cs[c].b;
            lam[c] = llt.solve(a);
        }
        if (with_total) g(nc) = total_of(theta) - p.total_target;
        gmax = g.cwiseAbs().maxCoeff();
        // Once the conditions are met to the noise of the solve, the steps
        // only trade one rounding for another: the best scales are kept.
        if (gmax < best_g) {
            stall = gmax > 0.5 * best_g && gmax < 1e-7 ? stall + 1 : 0;
            best_g = gmax, best_theta = theta;
        } else if (gmax < 1e-7) {
            ++stall;
        }
        // (A round of repairs still far off after twenty steps is held at
        // the ends of the bands: it is given up, and taken back below.)
        const bool stuck = repair > 0 && step >= 20 && gmax > 1e-3;
        const bool done = gmax < 1e-12 || stall >= 3 || step == p.newton_steps || stuck;
        if (done && gmax > best_g) {
            theta = best_theta;
            R = corr.at(theta);
            u = R.llt().solve(z);
            gmax = best_g;
        }
        if (step == 0 || done)
            report.push_back(fmt("  scales, step %g: conditions off by up to %.3g, weights moved by up to %.3g", step, gmax,
                                 (u - w0).cwiseAbs().maxCoeff()));
        if (done) break;
        // The Jacobian in the logarithms of the free scales.
        Eigen::MatrixXd J = Eigen::MatrixXd::Zero(nt, nf);
        for (int j = 0; j < n; ++j)
            for (int i = j + 1; i < n; ++i) {
                for (int c = 0; c < nc; ++c) {
                    const double mij = R(i, j) * (lam[c](i) * u(j) + lam[c](j) * u(i));
                    if (mij == 0) continue;
                    for (int a = 0; a < nf; ++a) J(c, a) += mij * dt.p(p.scales[a], i, j);
                }
            }
        for (int c = 0; c < nc; ++c)
            if (cs[c].input >= 0)
                for (int a = 0; a < nf; ++a) J(c, a) -= it[cs[c].input].c.cwiseProduct(it[cs[c].input].pk[a]).dot(u);
        if (with_total)
            for (int a = 0; a < nf; ++a) J(nc, a) = p.total_weight[a];
        for (int a = 0; a < nf; ++a) J.col(a) *= theta[p.scales[a]];
        // Scales at an end of their band that would move out stay there.
        Eigen::VectorXd d = -J.transpose() * (J * J.transpose()).ldlt().solve(g);
        for (int round = 0; round < 3; ++round) {
            bool clipped = false;
            for (int a = 0; a < nf; ++a) {
                const int k = p.scales[a];
                const double t = theta[k] * std::exp(d(a));
                if ((t < lo[k] && d(a) < 0) || (t > hi[k] && d(a) > 0)) {
                    if (std::fabs(theta[k] - std::clamp(t, lo[k], hi[k])) < 1e-3 * theta[k]) J.col(a).setZero(), clipped = true;
                }
            }
            if (!clipped) break;
            d = -J.transpose() * (J * J.transpose()).ldlt().solve(g);
        }
        const double big = d.cwiseAbs().maxCoeff();
        if (big > 0.3) d *= 0.3 / big;
        int clamped = 0;
        for (int a = 0; a < nf; ++a) {
            const int k = p.scales[a];
            const double t = theta[k] * std::exp(d(a));
            clamped += t < lo[k] || t > hi[k];
            theta[k] = std::clamp(t, lo[k], hi[k]);
        }
        if (std::getenv("KRIGEVAL_DATAGEN_TRACE"))
            std::fprintf(stderr, "m%d step %d g %.3g big %.3g clamped %d\n", m0.model, step, gmax, big, clamped);
    }
    if (repair > 0 && gmax > 1e-7) {
        cs.resize(saved_cs);
        conditioned = saved_conditioned;
        theta = saved_theta;
        R = corr.at(theta);
        u = R.llt().solve(z);
        report.push_back(fmt("  shape round %g: the scales do not meet its conditions (off by %.3g), taken back", repair, gmax));
        int guards = 0;
        for (const cond &c : cs) guards += c.guard;
        if (releases < 2 && guards > 0 && repair < p.repairs) {
            ++releases;
            std::vector<cond> kept;
            for (cond &c : cs) {
                if (!c.guard) kept.push_back(std::move(c));
                else
                    for (int i = 0; i < n; ++i)
                        if (c.a(i) != 0) conditioned[i] = 0;
            }
            cs = std::move(kept);
            report.push_back(fmt("  shape round %g: %g weights held near zero let go", repair, guards));
            goto repair_shape;
        }
        gmax = 0;
        for (std::size_t c = 0; c < cs.size(); ++c) {
            const Eigen::VectorXd &a = cs[c].input >= 0 ? terms_of(m0, theta, p.scales, p.inputs[cs[c].input]).c : cs[c].a;
            gmax = std::max(gmax, std::fabs(a.dot(u) - cs[c].b));
        }
        if (with_total) gmax = std::max(gmax, std::fabs(total_of(theta) - p.total_target));
        break;
    }
    repair_shape:
    saved_cs = cs.size(), saved_conditioned = conditioned, saved_theta = theta;
    // The shape: weights past the ceiling or floor, and the weights nearest
    // zero on the side that has too many, become conditions just inside.
    int added = 0, pos = 0;
    for (int i = 0; i < n; ++i) pos += u(i) > 0;
    auto hold = [&](int i, double v, bool guard = false) {
        cond c{Eigen::VectorXd::Zero(n), v};
        c.a(i) = 1;
        c.guard = guard;
        cs.push_back(c);
        conditioned[i] = 1;
        ++added;
    };
    for (int i = 0; i < n; ++i) {
        if (conditioned[i]) continue;
        const double jitter = 1 + 1e-3 * ((i * 37) % 101) / 101.0;
        if (u(i) >= p.ceiling) hold(i, 0.95 * p.ceiling / jitter);
        else if (u(i) <= p.floor_) hold(i, 0.95 * p.floor_ / jitter);
    }
    if (p.positive >= 0 && pos != p.positive) {
        const int sign = pos > p.positive ? 1 : -1;
        std::vector<int> side;
        for (int i = 0; i < n; ++i)
            if (!conditioned[i] && sign * u(i) > 0) side.push_back(i);
        std::sort(side.begin(), side.end(), [&](int a, int b) { return std::fabs(u(a)) < std::fabs(u(b)); });
        const int need = std::abs(pos - p.positive);
        for (int q = 0; q < need && q < static_cast<int>(side.size()); ++q) {
            const int i = side[q];
            hold(i, -sign * std::max(0.05, std::fabs(u(i))) * (1 + 1e-3 * ((i * 53) % 97) / 97.0));
        }
    }
    // Weights near zero would cross it with the next move of the scales:
    // once the count is short, they are held on their side as well.
    // (At most so many that the conditions stay well short of the scales.)
    if (added > 0) {
        std::vector<int> near;
        for (int i = 0; i < n; ++i)
            if (!conditioned[i] && std::fabs(u(i)) < p.guard) near.push_back(i);
        std::sort(near.begin(), near.end(), [&](int a, int b) { return std::fabs(u(a)) < std::fabs(u(b)); });
        const int room = std::max(0, nf - 12 - static_cast<int>(cs.size()) - (with_total ? 1 : 0));
        for (int q = 0; q < room && q < static_cast<int>(near.size()); ++q) {
            const int i = near[q];
            hold(i, (u(i) > 0 ? 1 : -1) * std::max(std::fabs(u(i)), 1.2 * p.guard) * (1 + 1e-3 * ((i * 29) % 89) / 89.0), true);
        }
    }
    report.push_back(fmt("  shape round %g: %g positive weights, %g conditions added", repair, pos, added));
    if (added == 0) break;
    }
    // Scales to 15 digits, and the weights of the grid values with them.
    for (int k : p.scales) theta[k] = round15(theta[k]);
    R = corr.at(theta);
    u = R.llt().solve(z);
    {
        double g = 0;
        for (const auto &[i, v] : p.fixed) g = std::max(g, std::fabs(u(i) - v));
        report.push_back(fmt("  scales rounded: stated weights off by up to %.3g, sum %.3g (%.1f s)", g, u.sum(), elapsed()));
        if (with_total)
            report.push_back(fmt("  scales rounded: their total %.17g, held at %.17g", total_of(theta), p.total_target));
    }
    model_record m = m0;
    m.theta = theta;
    m.pcoef.assign(u.data(), u.data() + n);
    for (const auto &[i, v] : p.fixed) m.pcoef[i] = v;
    // The exact sum onto its target before the last stage, which keeps it: a share
    // of it off every free weight, then whole units of the last digit of
    // the free weights in turn, the smallest first.
    {
        const double share = static_cast<double>(p.sum_target - quad_sum(m.pcoef)) / static_cast<double>(n - p.fixed.size());
        for (int i = 0; i < n; ++i)
            if (!p.fixed.count(i)) m.pcoef[i] = round15(m.pcoef[i] + share);
        std::vector<int> order;
        for (int i = 0; i < n; ++i)
            if (!p.fixed.count(i)) order.push_back(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(m.pcoef[a]) < std::fabs(m.pcoef[b]); });
        for (int q = 0; q < static_cast<int>(order.size()) && q < 200; ++q) {
            const double left = static_cast<double>(quad_sum(m.pcoef) - p.sum_target);
            if (std::fabs(left) < 1e-15) break;
            const int i = order[q];
            const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(m.pcoef[i]))) - 14);
            const double steps = std::clamp(std::nearbyint(-left / unit), -50.0, 50.0);
            m.pcoef[i] = round15(m.pcoef[i] + steps * unit);
        }
    }

    h_models::minimax_problem mp;
    mp.model = m;
    mp.inv_step = 1.0 / p.step;
    mp.aim = p.aim;
    mp.fixed = p.fixed;
    for (const auto &[i, v] : p.held) mp.stated[i] = v;
    mp.halve_on_failure = true;
    res.pcoef = h_models::minimax_grid(mp, report);
    res.theta = theta;
    report.push_back(fmt("  exact sum of the weights %.3g before the last stage, %.3g after", static_cast<double>(quad_sum(m.pcoef)),
                         static_cast<double>(quad_sum(res.pcoef))));

    // The distance of every value from the grid, in the library's arithmetic.
    m.pcoef = res.pcoef;
    std::vector<std::vector<double>> rows(n);
    for (int i = 0; i < n; ++i) rows[i] = m.row(i);
    const h_models::outputs_at ev(m, rows);
    auto worst_of = [&](const std::vector<double> &w) {
        double most = 0;
        for (int i = 0; i < n; ++i) {
            const double y = std::exp(ev.output(i, w)) + off;
            const auto hd = p.held.find(i);
            most = std::max(most, std::fabs(y - (hd != p.held.end() ? hd->second : std::round(y / p.step) * p.step)));
        }
        return most;
    };
    double worst = worst_of(res.pcoef);
    const double sum_cap = p.sum_window > 0 ? 0.8 * p.sum_window : 0.5 * p.sum_bound;
    const bool sum_off = std::fabs(static_cast<double>(quad_sum(res.pcoef) - p.sum_target)) > sum_cap;
    if (p.sum_window > 0 && sum_off) {
        // A sum held in a narrow window: onto its target first by the last
        // units of the smallest free weights (which move the values least),
        // then held there by the search below.
        std::vector<int> order;
        for (int i = 0; i < n; ++i)
            if (!p.fixed.count(i)) order.push_back(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(res.pcoef[a]) < std::fabs(res.pcoef[b]); });
        for (int q = 0; q < static_cast<int>(order.size()); ++q) {
            const double left = static_cast<double>(quad_sum(res.pcoef) - p.sum_target);
            if (std::fabs(left) < 0.3 * p.sum_window) break;
            const int i = order[q];
            const double unit = unit15(res.pcoef[i]);
            const double steps = std::clamp(std::nearbyint(-left / unit), -20.0, 20.0);
            const double neu = round15(res.pcoef[i] + steps * unit);
            if ((neu > 0) == (res.pcoef[i] > 0)) res.pcoef[i] = neu;
        }
    }
    if (worst > p.aim || sum_off) {
        last_digits(m, ev, res.pcoef, p.fixed, p.held, p.step, p.aim, sum_cap, p.tries, 0x10181215ull + m0.model, p.sum_target,
                    p.sum_window > 0 ? 1e8 : 1e4);
        const double most = worst_of(res.pcoef);
        report.push_back(fmt("  last digits: %.3g from the grid, exact sum %.3g (%.1f s)", most,
                             static_cast<double>(quad_sum(res.pcoef)), elapsed()));
        worst = most;
    }
    if (p.sum_window > 0) {
        // The sum in sample order: pairs of free weights of one decade move
        // by opposite units of their last digit (the exact sum stays, the
        // roundings of the running sum change, the values move by a few
        // 1e-15) while that brings it nearer its target.
        std::vector<int> pool;
        for (int i = 0; i < n; ++i)
            if (!p.fixed.count(i) && std::fabs(res.pcoef[i]) >= 0.1 && std::fabs(res.pcoef[i]) < 0.9) pool.push_back(i);
        rng r(0x1010aull + m0.model);
        double cur = std::fabs(index_order_sum(res.pcoef) - p.sum_target);
        for (long t = 0; t < 200000 && cur > 0.5 * p.sum_window && pool.size() > 1; ++t) {
            const int i = pool[r.below(static_cast<int>(pool.size()))], j = pool[r.below(static_cast<int>(pool.size()))];
            if (i == j) continue;
            const double k = (1 + r.below(5)) * 1e-15, wi = res.pcoef[i], wj = res.pcoef[j];
            res.pcoef[i] = round15(wi + k), res.pcoef[j] = round15(wj - k);
            const double now = std::fabs(index_order_sum(res.pcoef) - p.sum_target);
            if (now < cur && res.pcoef[i] * wi > 0 && res.pcoef[j] * wj > 0)
                cur = now;
            else
                res.pcoef[i] = wi, res.pcoef[j] = wj;
        }
        worst = worst_of(res.pcoef);
        report.push_back(fmt("  sums of the weights: exact %.4g, in sample order %.4g; values within %.3g of the grid", static_cast<double>(quad_sum(res.pcoef)),
                             index_order_sum(res.pcoef), worst));
    }
    res.worst = worst;
    res.ok = worst <= p.tol && gmax < 1e-6;
    report.push_back(fmt("  values within %.3g of the grid (%.1f s)", worst, elapsed()));
    int pos = 0;
    for (double w : res.pcoef) pos += w > 0;
    if (p.positive >= 0 && pos != p.positive && p.again) {
        // The repairs can run out of the room the free scales leave (each
        // weight held is a condition on them) with the count still off:
        // the fit is taken again from the scales and weights it reached,
        // nearer the count, with that room free again.
        report.push_back(fmt("  %g positive weights, stated %g: the fit taken again from its scales", pos, p.positive));
        log_grid_problem again = p;
        again.model.theta = res.theta;
        again.model.pcoef = res.pcoef;
        again.again = false;
        return log_grid_fit(again, report);
    }
    return res;
}

}  // namespace datagen::models_10_18
