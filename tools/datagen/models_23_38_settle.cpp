#include "models_23_38_settle.h"

#include <Eigen/Dense>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "datagen.h"
#include "lattice_fit.h"

namespace datagen::h_models {

namespace {

using ld = long double;

double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

std::vector<std::vector<double>> inputs_of(const settle_problem &p)
{
    std::vector<std::vector<double>> x;
    for (const settle_output &o : p.outputs) x.push_back(o.x);
    return x;
}

struct evaluator {
    const settle_problem &p;
    int n, q;
    outputs_at at;

    explicit evaluator(const settle_problem &pp)
        : p(pp), n(pp.model.n_s), q(static_cast<int>(pp.outputs.size())), at(pp.model, inputs_of(pp))
    {
    }
    double output(int c, const std::vector<double> &w) const { return at.output(c, w); }
    // Errors of every condition (outputs, then the sum) and how many hold.
    int errors(const std::vector<double> &w, std::vector<ld> &e, std::vector<char> *ok = nullptr) const
    {
        e.assign(q + (p.sum ? 1 : 0), 0);
        if (ok) ok->assign(e.size(), 0);
        int met = 0;
        for (int c = 0; c < q; ++c) {
            const double y = output(c, w);
            e[c] = static_cast<ld>(y) - static_cast<ld>(p.outputs[c].want);
            const double tol = p.outputs[c].tol;
            const bool held = tol > 0 ? std::fabs(y - p.outputs[c].want) <= tol : y == p.outputs[c].want;
            met += held;
            if (ok) (*ok)[c] = held;
        }
        if (p.sum && p.running) {
            e[q] = static_cast<ld>(index_order_sum(w)) - static_cast<ld>(p.running_target);
            const bool held = e[q] == 0;
            met += held;
            if (ok) (*ok)[q] = held;
        } else if (p.sum) {
            e[q] = quad_sum(w);
            const bool held = std::fabs(static_cast<double>(e[q])) <= p.sum_tol;
            met += held;
            if (ok) (*ok)[q] = held;
        }
        return met;
    }
    // The measure a last-digit move must lower: conditions unmet first, then
    // the errors in units of their tolerance (a unit in the last place for
    // a bit-exact output).
    ld cost(const std::vector<double> &w, int &met) const
    {
        std::vector<ld> e;
        std::vector<char> ok;
        met = errors(w, e, &ok);
        ld s = 0, unmet = 0;
        for (int c = 0; c < static_cast<int>(e.size()); ++c) {
            ld scale;
            double priority;
            if (c < q) {
                const double want = p.outputs[c].want;
                scale = p.outputs[c].tol > 0 ? p.outputs[c].tol : std::nextafter(std::fabs(want), 1e308) - std::fabs(want);
                priority = p.outputs[c].priority;
            } else scale = p.running ? 0x1p-52 : p.sum_tol, priority = p.sum_priority;
            s += std::fabs(e[c] / scale);
            if (!ok[c]) unmet += priority;
        }
        return 1e6L * unmet + s;
    }
};

}  // namespace

outputs_at::outputs_at(const model_record &m, const std::vector<std::vector<double>> &inputs) : model(m)
{
    const int n = m.n_s;
    std::vector<std::vector<double>> rows(n);
    for (int j = 0; j < n; ++j) rows[j] = m.row(j);
    for (const std::vector<double> &x : inputs) {
        std::vector<double> c(n);
        for (int j = 0; j < n; ++j) c[j] = lattice::correlation(m, x.data(), rows[j].data());
        corr.push_back(std::move(c));
        double yj = m.beta[0];
        for (int k = 0; k < m.n_x; ++k) {
            const double t = m.beta[k + 1] * x[k];
            yj = t + yj;
        }
        trend.push_back(yj);
    }
}

double outputs_at::output(int c, const std::vector<double> &w) const
{
    double yj = trend[c];
    for (int j = 0; j < model.nused; ++j) {
        double s = 1.0 - model.evp;
        s = s * w[j];
        const double term = corr[c][j] * s;
        yj = term + yj;
    }
    return yj;
}

std::vector<double> settle_last_digits(const settle_problem &p, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const evaluator ev(p);
    const int n = p.model.n_s, q = ev.q, rowsn = q + (p.sum ? 1 : 0), nm = static_cast<int>(p.movable.size());
    std::vector<double> w = p.model.pcoef;
    // The moves of the chosen weights on every condition.
    Eigen::MatrixXd C(rowsn, nm);
    for (int a = 0; a < nm; ++a) {
        for (int c = 0; c < q; ++c) C(c, a) = ev.at.corr[c][p.movable[a]];
        if (p.sum) C(q, a) = 1.0;
    }
    const Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod(C * C.transpose());
    for (int it = 0; it < 6; ++it) {
        std::vector<ld> e;
        if (ev.errors(w, e) == rowsn) break;
        Eigen::VectorXd r(rowsn);
        for (int c = 0; c < rowsn; ++c) r(c) = -static_cast<double>(e[c]);
        const Eigen::VectorXd d = C.transpose() * cod.solve(r);
        std::vector<double> v = w;
        for (int a = 0; a < nm; ++a) {
            const int j = p.movable[a];
            v[j] = round15(static_cast<double>(static_cast<ld>(w[j]) + d(a)));
        }
        // Kept only when it helps.
        int m0 = 0, m1 = 0;
        if (ev.cost(v, m1) >= ev.cost(w, m0)) break;
        w = std::move(v);
    }
    int met = 0;
    ld best = ev.cost(w, met);
    int sweeps = 0;
    while (met < rowsn && sweeps < p.max_sweeps) {
        bool better = false;
        for (int a = 0; a < nm && met < rowsn; ++a) {
            const int j = p.movable[a];
            const double u = unit15(w[j]);
            for (int step : {1, -1, 2, -2, 3, -3, 5, -5, 8, -8, 13, -13, 21, -21, 34, -34, 55, -55, 89, -89, 144, -144}) {
                std::vector<double> v = w;
                v[j] = round15(w[j] + step * u);
                if ((v[j] > 0) != (w[j] > 0)) continue;
                int m2 = 0;
                const ld c2 = ev.cost(v, m2);
                if (c2 < best) {
                    best = c2, met = m2, w = std::move(v), better = true;
                    break;
                }
            }
        }
        ++sweeps;
        if (!better) {
            // Stuck: a pair of weights moved together in opposite senses.
            bool found = false;
            for (int a = 0; a < nm && !found; ++a)
                for (int b = a + 1; b < nm && !found; ++b)
                    for (int sa : {1, -1})
                        for (int sb : {1, -1, 2, -2}) {
                            std::vector<double> v = w;
                            v[p.movable[a]] = round15(w[p.movable[a]] + sa * unit15(w[p.movable[a]]));
                            v[p.movable[b]] = round15(w[p.movable[b]] + sb * unit15(w[p.movable[b]]));
                            int m2 = 0;
                            const ld c2 = ev.cost(v, m2);
                            if (c2 < best) {
                                best = c2, met = m2, w = std::move(v), found = true;
                                break;
                            }
                        }
            if (!found) break;
        }
    }
    // Outputs to the bit are decided by the last additions of the library's
    // sum: a weight early in the sample order reaches the result only
    // through partial sums of coarser grids.  The last free weights in the
    // sample order, three at a time, move together by whole units around
    // the change that removes the errors.
    bool bits = false;
    for (const settle_output &o : p.outputs) bits = bits || o.tol <= 0;
    if (met < rowsn && bits) {
        std::vector<int> late;
        for (int j = p.model.nused - 1; j >= 0 && late.size() < 8; --j)
            if (!p.fixed.count(j)) late.push_back(j);
        const int nl = static_cast<int>(late.size());
        for (int a = 0; a < nl && met < rowsn; ++a)
            for (int b = a + 1; b < nl && met < rowsn; ++b)
                for (int cc = b + 1; cc < nl && met < rowsn; ++cc) {
                    const int tj[3] = {late[a], late[b], late[cc]};
                    Eigen::MatrixXd T(rowsn, 3);
                    for (int t = 0; t < 3; ++t) {
                        for (int c = 0; c < q; ++c) T(c, t) = ev.at.corr[c][tj[t]];
                        if (p.sum) T(q, t) = 1.0;
                    }
                    std::vector<ld> e0;
                    ev.errors(w, e0);
                    Eigen::VectorXd r(rowsn);
                    for (int c = 0; c < rowsn; ++c) r(c) = -static_cast<double>(e0[c]);
                    const Eigen::Vector3d d = T.completeOrthogonalDecomposition().solve(r);
                    double u[3];
                    long long base[3];
                    for (int t = 0; t < 3; ++t) u[t] = unit15(w[tj[t]]), base[t] = std::llround(d(t) / u[t]);
                    const int R = 6;
                    std::vector<double> v = w;
                    for (int da = -R; da <= R && met < rowsn; ++da)
                        for (int db = -R; db <= R && met < rowsn; ++db)
                            for (int dc = -R; dc <= R; ++dc) {
                                const long long k[3] = {base[0] + da, base[1] + db, base[2] + dc};
                                for (int t = 0; t < 3; ++t) v[tj[t]] = round15(w[tj[t]] + static_cast<double>(k[t]) * u[t]);
                                int m2 = 0;
                                const ld c2 = ev.cost(v, m2);
                                if (c2 < best) {
                                    best = c2, met = m2, w = v;
                                    if (met == rowsn) break;
                                }
                            }
                }
    }
    std::vector<ld> e;
    met = ev.errors(w, e);
    char line[200];
    std::snprintf(line, sizeof line, "  last digits of %d weights: %d of %d conditions met after %d sweeps (%.1f s)", nm, met,
                  rowsn, sweeps, elapsed());
    report.push_back(line);
    for (int c = 0, shown = 0; c < q && shown < 5; ++c)
        if (!(p.outputs[c].tol > 0 ? std::fabs(static_cast<double>(e[c])) <= p.outputs[c].tol : e[c] == 0)) {
            std::snprintf(line, sizeof line, "    not met: %s (off by %.3g)", p.outputs[c].what.c_str(), static_cast<double>(e[c]));
            report.push_back(line);
            ++shown;
        }
    (void)n;
    return w;
}

}  // namespace datagen::h_models
