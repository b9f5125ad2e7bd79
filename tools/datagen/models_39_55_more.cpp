// Log-scale grid fits over set H; see models_39_55_more.h.
#include "models_39_55_more.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <Eigen/Dense>

#include "lattice_fit.h"
#include "models_19_22_bits.h"
#include "models_19_22_grid.h"
#include "models_23_38_minimax.h"
#include "models_23_38_settle.h"

namespace datagen::m3955::log_grid {

std::string fmt(const char *f, double a, double b, double c)
{
    char line[240];
    std::snprintf(line, sizeof line, f, a, b, c);
    return line;
}

double ulp_of(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

// The double before the exponential whose delivered value is v, when one
// exists; the rounded logarithm otherwise.
double latent_of(double offset, double v)
{
    const double t = std::log(v - offset);
    double c = t;
    for (int s = 0; s < 32; ++s) c = std::nextafter(c, -1e308);
    for (int s = 0; s < 64; ++s, c = std::nextafter(c, 1e308))
        if (std::exp(c) + offset == v) return c;
    return t;
}

double latent_of(const model_record &m, double v) { return latent_of(m.offset, v); }

// The move of the free weights that brings the values before the
// exponential at the samples into [lo, hi] (see log_grid_request): a
// projected gradient on the squared excess, each free weight kept inside
// its box (its sign and magnitude class), their sum kept (see the header
// for the sums by groups).  The excess lies
// in the smooth directions of the correlations, the ones a gradient step
// removes first, so the weights move little.
std::vector<double> flatten_latent(const model_record &m, const std::map<int, double> &fixed, double lo, double hi,
                                   const std::vector<double> &box_lo, const std::vector<double> &box_hi,
                                   const std::vector<int> *groups, std::vector<std::string> &report)
{
    const int n = m.n_s;
    flat_start st(m, fixed, box_lo, box_hi);
    const int nf = st.nf;
    const Eigen::MatrixXd &RF = st.RF;
    std::vector<double> &w = st.w;
    const Eigen::VectorXd &y0 = st.y0;
    Eigen::VectorXd &wf = st.wf;
    double ylo = y0.minCoeff(), yhi = y0.maxCoeff();
    char line[240];
    std::snprintf(line, sizeof line, "  values before the exponential at the samples from %.4g to %.4g", ylo, yhi);
    report.push_back(line);
    if (ylo >= lo && yhi <= hi) return w;
    const Eigen::VectorXd w0 = wf;
    // The cells whose sums the moves keep: every group's weights of each
    // sign (the boxes hold the signs), or all free weights together.
    std::vector<int> cell(nf, 0);
    int ncell = 1;
    if (groups && !groups->empty()) {
        for (int a = 0; a < nf; ++a) {
            cell[a] = 2 * (*groups)[st.F[a]] + (st.bh(a) > 0 ? 1 : 0);
            ncell = std::max(ncell, cell[a] + 1);
        }
    }
    std::vector<double> total(ncell, 0.0);
    if (!groups) total[0] = wf.sum();
    else
        for (int a = 0; a < nf; ++a) total[cell[a]] += wf(a);
    const double eta = st.gradient_step(), inner_lo = lo + 0.05 * (hi - lo), inner_hi = hi - 0.05 * (hi - lo);
    auto project = [&](const Eigen::VectorXd &v) {
        Eigen::VectorXd c(nf);
        if (!groups) {
            // Onto the box with the sum kept: a common shift found by
            // bisection.
            double a = -50, b = 50;
            for (int it = 0; it < 200; ++it) {
                const double mid = 0.5 * (a + b);
                c = (v.array() - mid).max(st.bl.array()).min(st.bh.array()).matrix();
                (c.sum() > total[0] ? a : b) = mid;
            }
            return c;
        }
        // Onto the box with the sum of every cell kept: a shift per cell
        // found by bisection.
        for (int g = 0; g < ncell; ++g) {
            double a = -50, b = 50;
            for (int it = 0; it < 200; ++it) {
                const double mid = 0.5 * (a + b);
                double sum = 0;
                for (int j = 0; j < nf; ++j)
                    if (cell[j] == g) c(j) = std::clamp(v(j) - mid, st.bl(j), st.bh(j)), sum += c(j);
                (sum > total[g] ? a : b) = mid;
            }
        }
        return c;
    };
    // A first smooth move by ridge regression of every sample towards the
    // middle of the band (the smallest ridge that reaches the band), then
    // clipped into the boxes.
    {
        const Eigen::MatrixXd G = RF.transpose() * RF;
        const double g0 = G.diagonal().mean(), mid = 0.5 * (lo + hi);
        const Eigen::VectorXd rhs = -RF.transpose() * (y0 - Eigen::VectorXd::Constant(n, mid));
        for (int it = 0; it < 40; ++it) {
            Eigen::MatrixXd H = G;
            H.diagonal().array() += g0 * std::pow(0.5, it);
            const Eigen::VectorXd dw = H.ldlt().solve(rhs);
            const Eigen::VectorXd y = y0 + RF * dw;
            if (y.minCoeff() >= inner_lo && y.maxCoeff() <= inner_hi) {
                wf = project(w0 + dw);
                break;
            }
        }
    }
    // Then an accelerated projected gradient (FISTA) on the excess.
    double viol = 0;
    int it = 0;
    Eigen::VectorXd prev = wf, z = wf;
    double tk = 1;
    auto excess = [&](const Eigen::VectorXd &v, Eigen::VectorXd &h) {
        const Eigen::VectorXd y = y0 + RF * (v - w0);
        h = Eigen::VectorXd::Zero(n);
        double most = 0;
        for (int i = 0; i < n; ++i) {
            if (y(i) > inner_hi) h(i) = y(i) - inner_hi;
            if (y(i) < inner_lo) h(i) = y(i) - inner_lo;
            if (y(i) > hi) most = std::max(most, y(i) - hi);
            if (y(i) < lo) most = std::max(most, lo - y(i));
        }
        return most;
    };
    for (; it < 20000; ++it) {
        Eigen::VectorXd h;
        viol = excess(wf, h);
        if (viol == 0) break;
        excess(z, h);
        wf = project(z - eta * (RF.transpose() * h));
        const double tn = 0.5 * (1 + std::sqrt(1 + 4 * tk * tk));
        z = wf + ((tk - 1) / tn) * (wf - prev);
        prev = wf, tk = tn;
    }
    for (int a = 0; a < nf; ++a) w[st.F[a]] = round15(wf(a));
    ylo = 1e300, yhi = -1e300;
    for (int i = 0; i < n; ++i) {
        const double yi = st.ev.output(i, w);
        ylo = std::min(ylo, yi), yhi = std::max(yhi, yi);
    }
    std::snprintf(line, sizeof line, "  flattened to %.4g .. %.4g in %d steps by weight moves of at most %.3g", ylo, yhi, it,
                  (wf - w0).cwiseAbs().maxCoeff());
    report.push_back(line);
    return w;
}

namespace {

// Whether the library's arithmetic can deliver v at input x at all.  With
// the last weight stated, the last term t = exp(-sum) * pcoef(last) is
// fixed by the scales and the samples, and the value before the
// exponential is fl(P + t) for the running sum P before it: some double P
// must give one of the doubles whose exponential plus the offset is v.
// Where P and t both lie in binades coarser than the wanted double's, only
// every second or fourth double can come out, whatever the free weights.
bool reachable(const model_record &m, const std::map<int, double> &fixed, const std::vector<double> &x, double v,
               std::string &why)
{
    const int last = m.n_s - 1;
    const auto f = fixed.find(last);
    if (f == fixed.end()) return true;
    const std::vector<double> s = m.row(last);
    const double c = lattice::correlation(m, x.data(), s.data());
    const double t = c * f->second;
    double z = std::log(v - m.offset);
    for (int k = 0; k < 32; ++k) z = std::nextafter(z, -1e308);
    double P0 = 0;
    for (int k = 0; k < 64; ++k, z = std::nextafter(z, 1e308)) {
        if (std::exp(z) + m.offset != v) continue;
        P0 = z - t;
        double P = P0;
        for (int j = 0; j < 8; ++j) P = std::nextafter(P, -1e308);
        for (int j = 0; j < 17; ++j, P = std::nextafter(P, 1e308))
            if (P + t == z) return true;
    }
    char line[200];
    std::snprintf(line, sizeof line, "last term %.17g (unit %.3g), running sum before it about %.6g (unit %.3g)", t, ulp_of(t),
                  P0, ulp_of(P0));
    why = line;
    return false;
}

}  // namespace

std::vector<double> minimax_and_settle(const log_grid_request &q, const settle_options &so, std::vector<double> w,
                                       std::vector<std::string> &report)
{
    const model_record &m = q.rec;
    const int n = m.n_s;
    // The least largest error, in the delivered values shifted by `below`
    // so that the grid is the one the values must lie below.
    h_models::minimax_problem mp;
    mp.model = m;
    mp.model.pcoef = w;
    mp.model.offset = m.offset + q.below;
    mp.inv_step = std::round(1.0 / q.step);
    mp.aim = 0.3 * q.tol;
    mp.fixed = q.fixed;
    // Weights of magnitude 10 and more (hold_above) round to units of
    // 1e-13: their rounding moves every value before the exponential alike, by up to
    // several 1e-14 each, far more than the finer units of the others do.
    // They are rounded first and held, so that the continuous move of the
    // others takes their rounding in.
    for (int i = 0; i < n; ++i)
        if (!q.fixed.count(i) && std::fabs(w[i]) >= so.hold_above) mp.fixed[i] = w[i] = round15(w[i]);
    for (auto [i, v] : q.samples) mp.stated[i] = v + q.below;
    for (const auto &o : q.outputs) mp.keep.push_back(o.x);
    mp.halve_on_failure = true;
    mp.report_rounds = true;
    w = h_models::minimax_grid(mp, report);

    // The last digits: stated values to the bit first, the sum next, then
    // every other sample inside its window, all before the exponential.
    h_models::settle_problem sp;
    sp.model = m;
    sp.model.pcoef = w;
    // With check_reach, a stated value out of reach of the library's
    // arithmetic (see reachable) is left out of the search for the bits; a
    // stated sample then keeps its grid window.
    std::vector<char> held(n, 0);
    for (auto [i, v] : q.samples) {
        std::string why;
        if (so.check_reach && !reachable(m, q.fixed, m.row(i), v, why)) {
            report.push_back("  output at sample " + std::to_string(i + 1) + " out of reach to the bit: " + why);
            continue;
        }
        h_models::settle_output o;
        o.x = m.row(i), o.want = latent_of(m, v), o.tol = 0, o.priority = so.bit_priority;
        o.what = "output at sample " + std::to_string(i + 1);
        sp.outputs.push_back(o);
        held[i] = 1;
    }
    for (const auto &e : q.outputs) {
        std::string why;
        if (so.check_reach && !reachable(m, q.fixed, e.x, e.value, why)) {
            report.push_back("  output at " + e.what + " out of reach to the bit: " + why);
            continue;
        }
        h_models::settle_output o;
        o.x = e.x, o.want = latent_of(m, e.value), o.tol = 0, o.priority = so.bit_priority;
        o.what = "output at " + e.what;
        sp.outputs.push_back(o);
    }
    for (auto [k, tol] : q.latent_tols) {
        h_models::settle_output o;
        o.x = q.outputs[k].x, o.want = latent_of(m, q.outputs[k].value), o.tol = tol, o.priority = 5000;
        o.what = "output before the exponential at " + q.outputs[k].what;
        sp.outputs.push_back(o);
    }
    for (int i = 0; i < n; ++i) {
        if (held[i]) continue;
        h_models::settle_output o;
        o.x = m.row(i);
        const double y = naive_predict(sp.model, o.x.data()) + q.below;
        const double g = std::round(y * mp.inv_step) / mp.inv_step - q.below;
        o.want = std::log(g - m.offset);
        o.tol = 0.8 * q.tol / (g - m.offset);
        o.priority = so.window_priority;
        o.what = "output at sample " + std::to_string(i + 1);
        sp.outputs.push_back(o);
    }
    if (!q.running_bits) {
        sp.sum = true, sp.sum_tol = 0.3 * q.sum_tol, sp.sum_priority = 1000;
    } else if (q.weight_space) {
        sp.sum = true, sp.running = true, sp.running_target = q.sum_target, sp.sum_priority = 1000;
    }
    sp.fixed = q.fixed;
    for (int i = 0; i < n && sp.movable.size() < 40; ++i)
        if (!q.fixed.count(i) && std::fabs(w[i]) > 0.2 && std::fabs(w[i]) < 10) sp.movable.push_back(i);
    sp.max_sweeps = q.settle_sweeps;
    // An output at every sample, of as many terms: each trial measured
    // incrementally.
    sp.incremental = true;
    w = h_models::settle_last_digits(sp, report);
    return w;
}

namespace {

std::vector<std::vector<double>> sample_rows(const model_record &m)
{
    std::vector<std::vector<double>> rows(m.n_s);
    for (int i = 0; i < m.n_s; ++i) rows[i] = m.row(i);
    return rows;
}

std::vector<std::vector<double>> stated_inputs(const log_grid_request &q)
{
    std::vector<std::vector<double>> xs;
    for (const auto &o : q.outputs) xs.push_back(o.x);
    return xs;
}

}  // namespace

free_columns::free_columns(const model_record &m, const std::map<int, double> &fixed, bool matrix)
    : rows(sample_rows(m)), ev(m, rows)
{
    for (int j = 0; j < m.n_s; ++j)
        if (!fixed.count(j)) F.push_back(j);
    if (!matrix) return;
    RF.resize(m.n_s, static_cast<Eigen::Index>(F.size()));
    for (int i = 0; i < m.n_s; ++i)
        for (std::size_t a = 0; a < F.size(); ++a) RF(i, static_cast<Eigen::Index>(a)) = ev.corr[i][F[a]];
}

flat_start::flat_start(const model_record &m, const std::map<int, double> &fixed, const std::vector<double> &box_lo,
                       const std::vector<double> &box_hi)
    : free_columns(m, fixed), nf(static_cast<int>(F.size())), w(m.pcoef), y0(m.n_s), wf(nf), bl(nf), bh(nf)
{
    for (int i = 0; i < m.n_s; ++i) y0(i) = ev.output(i, w);
    for (int a = 0; a < nf; ++a) wf(a) = w[F[a]], bl(a) = box_lo[F[a]], bh(a) = box_hi[F[a]];
}

double flat_start::gradient_step() const
{
    Eigen::VectorXd u = Eigen::VectorXd::Ones(nf);
    double L = 1;
    for (int it = 0; it < 50; ++it) {
        const Eigen::VectorXd z = RF.transpose() * (RF * u);
        L = z.norm() / u.norm();
        u = z / z.norm();
    }
    return 1.0 / L;
}

weight_space_setup::weight_space_setup(const log_grid_request &q)
    : rows(sample_rows(q.rec)), ev(q.rec, rows), evx(q.rec, stated_inputs(q)), R(q.rec.n_s, q.rec.n_s)
{
    const int n = q.rec.n_s;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) R(i, j) = ev.corr[i][j];
    RL = R.cast<long double>();
    lu.compute(RL);
    for (auto [i, v] : q.samples) held_value[i] = v;
}

Eigen::Matrix<long double, Eigen::Dynamic, 1> weight_space_setup::exact_weights(const model_record &m,
                                                                                const std::vector<long long> &k,
                                                                                double off, double inv_step) const
{
    using ld = long double;
    const int n = m.n_s;
    Eigen::Matrix<ld, Eigen::Dynamic, 1> zt(n);
    for (int i = 0; i < n; ++i) {
        const auto h = held_value.find(i);
        zt(i) = h != held_value.end() ? static_cast<ld>(latent_of(m, h->second))
                                      : std::log(static_cast<ld>(static_cast<double>(k[i]) / inv_step) - off);
        zt(i) -= ev.trend[i];
    }
    Eigen::Matrix<ld, Eigen::Dynamic, 1> w = lu.solve(zt);
    w += lu.solve(zt - RL * w);
    return w;
}

linearised_values linearise(const h_models::outputs_at &ev, const std::vector<double> &w_start, double off, double inv_step,
                             const Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic> &RL,
                             const Eigen::PartialPivLU<Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>> &lu)
{
    using ld = long double;
    const int n = static_cast<int>(RL.rows());
    linearised_values lv;
    lv.y0.resize(n), lv.c.resize(n), lv.base.resize(n);
    for (int i = 0; i < n; ++i) {
        const ld ex = std::exp(static_cast<ld>(ev.output(i, w_start)));
        lv.c(i) = ex, lv.y0(i) = ex + off;
        lv.base[i] = std::llround(static_cast<double>(lv.y0(i)) * inv_step);
    }
    Eigen::Matrix<ld, Eigen::Dynamic, 1> rhs(n);
    for (int i = 0; i < n; ++i) rhs(i) = (static_cast<ld>(lv.base[i]) / inv_step - lv.y0(i)) / lv.c(i);
    lv.shift = lu.solve(rhs);
    lv.shift += lu.solve(rhs - RL * lv.shift);
    for (int i = 0; i < n; ++i) lv.shift(i) += w_start[i];
    return lv;
}

weight_conditions weight_space_conditions(const log_grid_request &q, const h_models::outputs_at &evx)
{
    const model_record &m = q.rec;
    const int n = m.n_s;
    weight_conditions wc;
    for (auto [i, v] : q.fixed) {
        std::vector<double> a(n, 0.0);
        a[i] = 1;
        wc.a.push_back(a), wc.b.push_back(v), wc.what.push_back("pcoef(" + std::to_string(i + 1) + ")");
    }
    wc.a.push_back(std::vector<double>(n, 1.0)), wc.b.push_back(q.sum_target), wc.what.push_back("sum of the weights");
    for (std::size_t r = 0; r < q.weight_rows.size(); ++r) {
        wc.a.push_back(q.weight_rows[r].first), wc.b.push_back(q.weight_rows[r].second);
        wc.what.push_back("weight condition " + std::to_string(r + 1));
    }
    for (std::size_t o = 0; o < q.outputs.size(); ++o) {
        wc.a.push_back(evx.corr[o]);
        wc.b.push_back(static_cast<long double>(latent_of(m, q.outputs[o].value)) - evx.trend[o]);
        wc.what.push_back(q.outputs[o].what);
    }
    return wc;
}

void add_shifted_rows(const weight_conditions &wc, const Eigen::Matrix<long double, Eigen::Dynamic, 1> &shift,
                      std::vector<m1922::linear_row> &rows)
{
    const int n = static_cast<int>(shift.size());
    for (std::size_t j = 0; j < wc.a.size(); ++j) {
        m1922::linear_row row;
        row.a = wc.a[j];
        long double b = wc.b[j];
        for (int i = 0; i < n; ++i) b -= static_cast<long double>(wc.a[j][i]) * shift(i);
        row.b = static_cast<double>(b);
        row.what = wc.what[j];
        rows.push_back(row);
    }
}

std::vector<double> finish_weight_space(const log_grid_request &q, const settle_options &so, const h_models::outputs_at &ev,
                                        const std::vector<double> &w, const std::map<int, double> &held_value,
                                        std::chrono::steady_clock::time_point t0, std::vector<std::string> &report)
{
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const int n = q.rec.n_s;
    const std::vector<double> &w_shape = q.rec.pcoef;
    const double off = q.rec.offset + q.below, inv_step = std::round(1.0 / q.step);
    std::vector<double> wv(n);
    int outside = 0, flips = 0;
    double move = 0;
    for (int i = 0; i < n; ++i) {
        const auto f = q.fixed.find(i);
        wv[i] = f != q.fixed.end() ? f->second : round15(w[i]);
        if (f == q.fixed.end()) outside += wv[i] < q.box_lo[i] || wv[i] > q.box_hi[i];
        flips += (wv[i] > 0) != (w_shape[i] > 0);
        move = std::max(move, std::fabs(wv[i] - w_shape[i]));
    }
    report.push_back(fmt("  weight-space grid: weights moved by at most %.3g, %.0f outside their box, %.0f across zero", move,
                         outside, flips));
    {
        double worst = 0;
        int at = 0;
        for (int i = 0; i < n; ++i) {
            if (held_value.count(i)) continue;
            const double y = std::exp(ev.output(i, wv)) + off;
            const double d = std::fabs(y - std::round(y * inv_step) / inv_step);
            if (d > worst) worst = d, at = i + 1;
        }
        report.push_back(fmt("  weight-space grid: worst grid distance %.3g at sample %.0f (%.1f s)", worst, at, seconds()));
    }
    if (!q.polish) return wv;
    return minimax_and_settle(q, so, wv, report);
}

}  // namespace datagen::m3955::log_grid

namespace datagen::m3955 {

using namespace log_grid;

namespace {

// The grid values chosen in weight space (see log_grid_request::weight_space).
std::vector<double> weight_space_fit(const log_grid_request &q, std::vector<std::string> &report)
{
    using ld = long double;
    using MatL = Eigen::Matrix<ld, Eigen::Dynamic, Eigen::Dynamic>;
    using VecL = Eigen::Matrix<ld, Eigen::Dynamic, 1>;
    const auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const model_record &m = q.rec;
    const int n = m.n_s;
    const double off = m.offset + q.below;  // the grid the shifted values lie on
    const double inv_step = std::round(1.0 / q.step);
    const weight_space_setup ws(q);
    const h_models::outputs_at &ev = ws.ev, &evx = ws.evx;
    const std::vector<double> &w0 = m.pcoef;
    const Eigen::MatrixXd &R = ws.R;
    const std::map<int, double> &held_value = ws.held_value;

    // The values at the shaped weights, linearised there.
    const MatL &RL = ws.RL;
    const Eigen::PartialPivLU<MatL> &lu = ws.lu;
    const linearised_values lv = linearise(ev, w0, off, inv_step, RL, lu);
    const VecL &y0 = lv.y0, &c = lv.c, &shift = lv.shift;
    const std::vector<long long> &base = lv.base;

    m1922::grid_problem p;
    p.R = c.cast<double>().asDiagonal() * R;
    p.trend = 0;
    p.step = q.step;
    p.label = "weight-space grid " + std::to_string(q.model_number);
    p.w0.resize(n), p.margin.resize(n), p.lo.resize(n), p.hi.resize(n);
    for (int i = 0; i < n; ++i) {
        const double sh = static_cast<double>(shift(i));
        double lo = q.box_lo[i], hi = q.box_hi[i];
        if (q.fixed.count(i)) {
            const double a = std::fabs(w0[i]);
            lo = w0[i] - 0.5 * a, hi = w0[i] + 0.5 * a;
        }
        p.w0[i] = w0[i] - sh;
        p.margin[i] = std::max(1e-9, std::min(w0[i] - lo, hi - w0[i]));
        p.lo[i] = lo - sh, p.hi[i] = hi - sh;
    }
    for (auto [i, v] : held_value) {
        p.held.push_back(i);
        p.held_n.push_back(std::llround((v + q.below) * inv_step) - base[i]);
    }
    // The conditions on w (also for the exact stage), as conditions on u.
    const weight_conditions wc = weight_space_conditions(q, evx);
    add_shifted_rows(wc, shift, p.rows);
    const std::vector<std::vector<double>> &crow = wc.a;
    const std::vector<ld> &cb = wc.b;
    // The values kept near the shaped ones (a move of vmargin counts like a
    // weight's whole margin), so that the linearised exponential stays
    // close to the library's.
    if (q.value_margin > 0) {
        p.v0.resize(n);
        for (int i = 0; i < n; ++i) p.v0[i] = static_cast<double>(y0(i) - static_cast<ld>(base[i]) / inv_step);
        p.vmargin = q.value_margin;
        // The greedy moves keep every value within value_window steps of
        // the shaped one.
        p.window = true;
        p.n_hi = q.value_window;
        p.n_lo = -p.n_hi;
    }
    p.value_budget = q.value_budget * q.tol;
    p.greedy_slack = 1.0;
    p.delta = 0.95;
    p.aim_shape = true;
    const m1922::grid_result g = m1922::solve_grid(p, report);

    // Exact: the weights for the logarithms of the grid values, then the
    // conditions absorbed by the least change of the values (measured in
    // delivered units, C R dw).
    std::vector<long long> k(n);
    long long most_steps = 0;
    for (int i = 0; i < n; ++i) {
        k[i] = base[i] + g.n[i];
        most_steps = std::max(most_steps, std::llabs(k[i] - std::llround(static_cast<double>(y0(i)) * inv_step)));
    }
    VecL w = ws.exact_weights(m, k, off, inv_step);
    {
        const int nc = static_cast<int>(crow.size());
        MatL A(nc, n);
        VecL r(nc);
        for (int j = 0; j < nc; ++j) {
            for (int i = 0; i < n; ++i) A(j, i) = crow[j][i];
            r(j) = cb[j] - A.row(j).dot(w);
        }
        // With P = (C R)^-1 = R^-1 C^-1 the value moves dv = C R dw meet
        // A P dv = r; the least of them by a QR factorisation of (A P)'
        // (the normal equations square a condition number that long
        // double cannot carry), twice for the rounding of the first.
        MatL P = lu.inverse();
        for (int i = 0; i < n; ++i) P.col(i) /= c(i);
        const MatL APt = (A * P).transpose();
        const Eigen::HouseholderQR<MatL> qr(APt);
        const MatL Q = qr.householderQ() * MatL::Identity(n, nc);
        const MatL Rt = qr.matrixQR().topRows(nc).template triangularView<Eigen::Upper>();
        VecL dy = VecL::Zero(n);
        for (int pass = 0; pass < 2; ++pass) {
            const VecL yv = Rt.transpose().template triangularView<Eigen::Lower>().solve(r);
            const VecL dv = Q * yv;
            const VecL dw = P * dv;
            w += dw;
            dy += dv;
            for (int j = 0; j < nc; ++j) r(j) = cb[j] - A.row(j).dot(w);
        }
        report.push_back(fmt("  weight-space grid: grid values at most %.0f steps from the shaped values; conditions absorbed by value moves of at most %.3g (%.1f s)",
                             static_cast<double>(most_steps), static_cast<double>(dy.cwiseAbs().maxCoeff()), seconds()));
    }
    std::vector<double> we(n);
    for (int i = 0; i < n; ++i) we[i] = static_cast<double>(w(i));
    return finish_weight_space(q, settle_options{}, ev, we, held_value, t0, report);
}

}  // namespace

std::vector<double> log_grid_weights(const log_grid_request &q_in, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    log_grid_request qf = q_in;
    if (q_in.flat_hi > q_in.flat_lo)
        qf.rec.pcoef = flatten_latent(q_in.rec, q_in.fixed, q_in.flat_lo, q_in.flat_hi, q_in.box_lo, q_in.box_hi, nullptr, report);
    if (qf.weight_space) return weight_space_fit(qf, report);
    return lattice_fit(qf, settle_options{}, t0, report);
}

}  // namespace datagen::m3955

namespace datagen::m3955::log_grid {

std::vector<double> lattice_fit(const log_grid_request &q, const settle_options &so,
                                std::chrono::steady_clock::time_point t0, std::vector<std::string> &report)
{
    const int n = q.rec.n_s;
    lattice::problem p;
    p.model = q.rec;
    // The solver puts its outputs on the grid; with the offset raised by
    // `below`, the model's own outputs lie that far below it.
    p.model.offset = q.rec.offset + q.below;
    p.step = q.step;
    p.tol = q.tol;
    p.seed = q.seed;
    p.block_size = 10;
    p.attempts = 2;
    p.free_count = q.free_count;
    p.target.resize(n);
    for (int i = 0; i < n; ++i) p.target[i] = naive_predict(p.model, q.rec.row(i).data());
    p.on_grid.assign(n, 1);
    p.movable.assign(n, 1);
    if (q.out_hi > q.out_lo) {
        const double margin = 2e-4 * (q.out_hi - q.out_lo);
        p.lo.assign(n, q.out_lo + q.below + margin);
        p.hi.assign(n, q.out_hi + q.below - margin);
    }
    for (auto [i, v] : q.samples) {
        p.target[i] = v + q.below, p.on_grid[i] = 0, p.movable[i] = 0;
        if (!p.lo.empty()) p.lo[i] = v + q.below - 1, p.hi[i] = v + q.below + 1;
    }
    p.fixed = q.fixed;
    {
        lattice::weight_condition wc;
        wc.a.assign(n, 1.0);
        wc.exact_sum = true;
        wc.lo = q.sum_target - 0.3 * q.sum_tol, wc.hi = q.sum_target + 0.3 * q.sum_tol;
        wc.what = "sum of the weights";
        p.weights.push_back(wc);
    }
    for (const auto &o : q.outputs) {
        lattice::output_condition oc;
        oc.x = o.x;
        const double h = std::max(8 * ulp_of(o.value), 0.3 * q.tol);
        oc.lo = o.value + q.below - h, oc.hi = o.value + q.below + h;
        oc.what = o.what;
        p.outputs.push_back(oc);
    }
    lattice::result res = lattice::fit(p);
    // The lattice's whole-step moves reach the weights through the inverse
    // of the correlations and may carry a weight out of its box: such a
    // weight becomes a condition of its own and the lattice runs again.
    for (int round = 0; round < q.box_rounds && !q.box_lo.empty(); ++round) {
        int added = 0;
        for (int j = 0; j < n; ++j) {
            if (q.fixed.count(j) || (res.pcoef[j] >= q.box_lo[j] && res.pcoef[j] <= q.box_hi[j])) continue;
            lattice::weight_condition wc;
            wc.a.assign(n, 0.0);
            wc.a[j] = 1.0;
            wc.lo = q.box_lo[j], wc.hi = q.box_hi[j];
            wc.what = "weight " + std::to_string(j + 1) + " in its class";
            p.weights.push_back(wc);
            ++added;
        }
        std::fprintf(stderr, "model %d: lattice round %d, %d weights out of their class, %.1f s\n", q.model_number, round, added,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (added == 0) break;
        report.push_back(fmt("  lattice: %.0f weights out of their class, held by conditions of their own (round %.0f)", added,
                             round + 1));
        res = lattice::fit(p);
    }
    for (const std::string &l : res.report) report.push_back("  lattice: " + l);
    report.push_back(fmt("  lattice in %.1f s, worst grid distance %.3g",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), res.worst_grid));
    std::vector<double> w = res.pcoef;
    if (q.minimax) return minimax_and_settle(q, so, w, report);
    if (q.samples.empty() && q.outputs.empty()) return w;

    // The stated values to the bit, by the last digits of free weights
    // (models_19_22_bits.h) on the values before the exponential: for each
    // stated value the double before the exponential that gives it; every
    // other value at a sample kept inside its grid window, the sums of the
    // weights at their stated values.
    const model_record &m = q.rec;
    const double beta = m.beta[0];
    auto correlations = [&](const std::vector<double> &x) {
        std::vector<double> cr(n);
        for (int j = 0; j < n; ++j) cr[j] = lattice::correlation(m, x.data(), m.row(j).data());
        return cr;
    };
    bit_problem bp;
    bp.beta = beta;
    std::vector<char> held(n, 0);
    for (auto [i, v] : q.samples) {
        bp.corr.push_back(correlations(m.row(i)));
        bp.want.push_back(latent_of(m, v));
        held[i] = 1;
    }
    for (const auto &o : q.outputs) bp.corr.push_back(correlations(o.x)), bp.want.push_back(latent_of(m, o.value));
    if (q.running_bits) bp.has_running = true, bp.running = q.sum_target;
    else bp.has_total = true, bp.total_lo = q.sum_target - 0.5 * q.sum_tol, bp.total_hi = q.sum_target + 0.5 * q.sum_tol;
    for (int i = 0; i < n; ++i) {
        if (held[i]) continue;
        const double g = res.grid.empty() ? std::nearbyint(res.outputs[i] / q.step) * q.step : res.grid[i];
        const double lo = std::log(g - q.below - 0.8 * q.tol - m.offset), hi = std::log(g - q.below + 0.8 * q.tol - m.offset);
        bp.windows.push_back({correlations(m.row(i)), static_cast<long double>(lo) - beta, static_cast<long double>(hi) - beta});
    }
    for (int i = 0; i < n; ++i)
        if (!q.fixed.count(i) && std::fabs(w[i]) > 0.2 && std::fabs(w[i]) < 10) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    bp.max_steps = 600000;
    rng r(q.seed ^ 0xB175ull);
    const bit_result br = bit_search(bp, w, r, true);
    report.push_back(std::string("  last digits: ") + (br.ok ? "every stated value met" : "not met") +
                     fmt(" after %.0f steps (distance left %.3g)", static_cast<double>(br.steps), br.distance));
    report.push_back(fmt("  log grid fit in %.1f s", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
    return w;
}

}  // namespace datagen::m3955::log_grid
