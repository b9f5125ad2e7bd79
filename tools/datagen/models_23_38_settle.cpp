#include "models_23_38_settle.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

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

// The conditions of the settle and their measure, for the current weights
// and for trial weights that differ from them at a few indices.
struct evaluator {
    const settle_problem &p;
    outputs_at at;
    int n, q, rows;
    std::vector<double> w;                          // the current weights
    std::vector<ld> scale;                          // per condition: its unit in the measure
    std::vector<double> priority;
    // Incrementally only: per output, term j and the running value before
    // term j (and the result) for the current weights; the conditions, the
    // most recently broken first.
    std::vector<std::vector<double>> term, before;
    std::vector<int> order;

    explicit evaluator(const settle_problem &pp)
        : p(pp), at(pp.model, inputs_of(pp), pp.known), n(pp.model.nused), q(static_cast<int>(pp.outputs.size())),
          rows(q + (pp.sum ? 1 : 0)), w(pp.model.pcoef)
    {
        // The errors in units of their tolerance (a unit in the last place
        // for a bit-exact output).
        for (const settle_output &o : p.outputs) {
            scale.push_back(o.tol > 0 ? o.tol : std::nextafter(std::fabs(o.want), 1e308) - std::fabs(o.want));
            priority.push_back(o.priority);
        }
        if (p.sum) scale.push_back(p.running ? 0x1p-52 : p.sum_tol), priority.push_back(p.sum_priority);
        if (!p.incremental) return;
        term.assign(q, std::vector<double>(n));
        before.assign(q, std::vector<double>(n + 1));
        for (int c = 0; c < rows; ++c) order.push_back(c);
        rebuild(0);
    }
    void rebuild(int from)
    {
        for (int c = 0; c < q; ++c) {
            before[c][0] = at.trend[c];
            for (int j = from; j < n; ++j) {
                term[c][j] = at.term(c, j, w);
                before[c][j + 1] = term[c][j] + before[c][j];
            }
        }
    }
    // Output c for weights v that differ from the current ones only at the
    // sorted indices `moved`.
    double output(int c, const std::vector<double> &v, const std::vector<int> &moved) const
    {
        if (!p.incremental) return at.output(c, v);
        const int from = std::min(moved.front(), n);
        double y = before[c][from];
        std::size_t next = 0;
        for (int j = from; j < n; ++j) {
            double t;
            if (next < moved.size() && moved[next] == j) t = at.term(c, j, v), ++next;
            else t = term[c][j];
            y = t + y;
        }
        return y;
    }
    double output_now(int c) const { return p.incremental ? before[c][n] : at.output(c, w); }
    // Whether condition c holds for weights v (y: their output c), and its
    // error.
    bool held(int c, double y, const std::vector<double> &v, ld &e) const
    {
        if (c < q) {
            const settle_output &o = p.outputs[c];
            e = static_cast<ld>(y) - static_cast<ld>(o.want);
            return o.tol > 0 ? std::fabs(y - o.want) <= o.tol : y == o.want;
        }
        if (p.running) {
            e = static_cast<ld>(index_order_sum(v)) - static_cast<ld>(p.running_target);
            return e == 0;
        }
        e = quad_sum(v);
        return std::fabs(static_cast<double>(e)) <= p.sum_tol;
    }
    // Errors of every condition (outputs, then the sum) at the current
    // weights, and how many hold.
    int errors(std::vector<ld> &e) const
    {
        e.assign(rows, 0);
        int met = 0;
        for (int c = 0; c < rows; ++c) met += held(c, c < q ? output_now(c) : 0.0, w, e[c]);
        return met;
    }
    // The measure a last-digit move must lower: conditions unmet first,
    // then the errors; for v, which differs from the current weights only
    // at the sorted indices `moved`.  Incrementally, infinity as soon as
    // what v breaks outweighs `bound`.
    ld cost(const std::vector<double> &v, const std::vector<int> &moved, ld bound, int &met)
    {
        std::vector<ld> e(rows, 0);
        std::vector<char> ok(rows, 0);
        if (p.incremental) {
            ld unmet = 0;
            for (int a = 0; a < rows; ++a) {
                const int c = order[a];
                ok[c] = held(c, c < q ? output(c, v, moved) : 0.0, v, e[c]);
                if (ok[c]) continue;
                unmet += priority[c];
                if (1e6L * unmet >= bound) {
                    std::rotate(order.begin(), order.begin() + a, order.begin() + a + 1);
                    return std::numeric_limits<ld>::infinity();
                }
            }
        } else {
            for (int c = 0; c < rows; ++c) ok[c] = held(c, c < q ? output(c, v, moved) : 0.0, v, e[c]);
        }
        met = 0;
        ld s = 0, unmet = 0;
        for (int c = 0; c < rows; ++c) {
            met += ok[c];
            s += std::fabs(e[c] / scale[c]);
            if (!ok[c]) unmet += priority[c];
        }
        return 1e6L * unmet + s;
    }
    // v becomes the current weights; it differs from them from index
    // `from` on.
    void take(const std::vector<double> &v, int from)
    {
        w = v;
        if (p.incremental) rebuild(std::min(from, n));
    }
};

}  // namespace

outputs_at::outputs_at(const model_record &m, const std::vector<std::vector<double>> &inputs,
                       const std::vector<std::vector<double>> *known)
    : model(m)
{
    const int n = m.n_s;
    std::vector<std::vector<double>> rows(n);
    for (int j = 0; j < n; ++j) rows[j] = m.row(j);
    for (std::size_t c = 0; c < inputs.size(); ++c) {
        const std::vector<double> &x = inputs[c];
        std::vector<double> cv;
        if (known && c < known->size()) cv = (*known)[c];
        for (int j = static_cast<int>(cv.size()); j < n; ++j) cv.push_back(lattice::correlation(m, x.data(), rows[j].data()));
        corr.push_back(std::move(cv));
        double yj = m.beta[0];
        for (int k = 0; k < m.n_x; ++k) {
            const double t = m.beta[k + 1] * x[k];
            yj = t + yj;
        }
        trend.push_back(yj);
    }
}

double outputs_at::term(int c, int j, const std::vector<double> &w) const
{
    double s = 1.0 - model.evp;
    s = s * w[j];
    return corr[c][j] * s;
}

double outputs_at::output(int c, const std::vector<double> &w) const
{
    double yj = trend[c];
    for (int j = 0; j < model.nused; ++j) {
        const double t = term(c, j, w);
        yj = t + yj;
    }
    return yj;
}

std::vector<double> settle_last_digits(const settle_problem &p, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const ld none = std::numeric_limits<ld>::infinity();
    evaluator ev(p);
    const std::vector<double> &w = ev.w;
    const int q = ev.q, rowsn = ev.rows, nm = static_cast<int>(p.movable.size());
    std::vector<int> all_moved(ev.n);
    for (int j = 0; j < ev.n; ++j) all_moved[j] = j;
    // The moves of the chosen weights on every condition.
    Eigen::MatrixXd C(rowsn, nm);
    for (int a = 0; a < nm; ++a) {
        for (int c = 0; c < q; ++c) C(c, a) = ev.at.corr[c][p.movable[a]];
        if (p.sum) C(q, a) = 1.0;
    }
    const Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod(C * C.transpose());
    // With the sum met exactly by the moves: the outputs' errors (in units
    // of their tolerance) least in the square over the moves that change
    // the sum as asked, an even share of the sum's change plus a move in
    // the null space of the sum's row.
    const bool sum_exact = p.sum && p.sum_exact_in_moves && nm > 1;
    Eigen::MatrixXd A, N;
    Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> in_null;
    if (sum_exact) {
        A.resize(q, nm);
        for (int c = 0; c < q; ++c) A.row(c) = C.row(c) / static_cast<double>(ev.scale[c]);
        const Eigen::HouseholderQR<Eigen::MatrixXd> qr(Eigen::MatrixXd::Ones(nm, 1));
        const Eigen::MatrixXd Q = qr.householderQ() * Eigen::MatrixXd::Identity(nm, nm);
        N = Q.rightCols(nm - 1);
        in_null.compute(A * N);
    }
    // The least-norm move for every row alike, or with the sum held.
    auto least_move = [&](const Eigen::VectorXd &r, bool hold_sum) -> Eigen::VectorXd {
        if (!hold_sum) return C.transpose() * cod.solve(r);
        const Eigen::VectorXd d0 = Eigen::VectorXd::Constant(nm, r(q) / nm);
        Eigen::VectorXd ro(q);
        for (int c = 0; c < q; ++c) ro(c) = r(c) / static_cast<double>(ev.scale[c]);
        return d0 + N * in_null.solve(ro - A * d0);
    };
    for (int it = 0; it < 6; ++it) {
        std::vector<ld> e;
        if (ev.errors(e) == rowsn) break;
        Eigen::VectorXd r(rowsn);
        for (int c = 0; c < rowsn; ++c) r(c) = -static_cast<double>(e[c]);
        // Kept only when it helps; of the two moves (with the sum held), the
        // one that helps more.
        int m0 = 0;
        ld lowest = ev.cost(w, all_moved, none, m0);
        std::vector<double> chosen;
        for (bool hold_sum : {false, true}) {
            if (hold_sum && !sum_exact) continue;
            const Eigen::VectorXd d = least_move(r, hold_sum);
            std::vector<double> v = w;
            for (int a = 0; a < nm; ++a) {
                const int j = p.movable[a];
                v[j] = round15(static_cast<double>(static_cast<ld>(w[j]) + d(a)));
            }
            int m1 = 0;
            const ld c1 = ev.cost(v, all_moved, none, m1);
            if (c1 < lowest) lowest = c1, chosen = std::move(v);
        }
        if (chosen.empty()) break;
        ev.take(chosen, 0);
    }
    int met = 0;
    ld best = ev.cost(w, all_moved, none, met);
    int sweeps = 0;
    std::vector<int> one(1), two(2);
    while (met < rowsn && sweeps < p.max_sweeps) {
        bool better = false;
        for (int a = 0; a < nm && met < rowsn; ++a) {
            const int j = p.movable[a];
            const double u = unit15(w[j]);
            one[0] = j;
            for (int step : {1, -1, 2, -2, 3, -3, 5, -5, 8, -8, 13, -13, 21, -21, 34, -34, 55, -55, 89, -89, 144, -144}) {
                std::vector<double> v = w;
                v[j] = round15(w[j] + step * u);
                if ((v[j] > 0) != (w[j] > 0)) continue;
                int m2 = 0;
                const ld c2 = ev.cost(v, one, best, m2);
                if (c2 < best) {
                    best = c2, met = m2, better = true;
                    ev.take(v, j);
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
                            const int ja = p.movable[a], jb = p.movable[b];
                            std::vector<double> v = w;
                            v[ja] = round15(w[ja] + sa * unit15(w[ja]));
                            v[jb] = round15(w[jb] + sb * unit15(w[jb]));
                            two[0] = std::min(ja, jb), two[1] = std::max(ja, jb);
                            int m2 = 0;
                            const ld c2 = ev.cost(v, two, best, m2);
                            if (c2 < best) {
                                best = c2, met = m2, found = true;
                                ev.take(v, two[0]);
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
                    const std::vector<int> moved = {late[cc], late[b], late[a]};  // in the sample order
                    Eigen::MatrixXd T(rowsn, 3);
                    for (int t = 0; t < 3; ++t) {
                        for (int c = 0; c < q; ++c) T(c, t) = ev.at.corr[c][tj[t]];
                        if (p.sum) T(q, t) = 1.0;
                    }
                    std::vector<ld> e0;
                    ev.errors(e0);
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
                                const ld c2 = ev.cost(v, moved, best, m2);
                                if (c2 < best) {
                                    best = c2, met = m2;
                                    ev.take(v, moved.front());
                                    if (met == rowsn) break;
                                }
                            }
                }
    }
    std::vector<ld> e;
    met = ev.errors(e);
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
    return w;
}

}  // namespace datagen::h_models
