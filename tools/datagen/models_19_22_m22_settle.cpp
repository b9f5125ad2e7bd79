/*
 * Shifts the movable weights in their fifteenth significant digit until the model's outputs lie
 * within their tolerances and, where asked, the sum condition holds. Problems with a running
 * condition or a tolerance that is not positive go to the shared settle. For the others, state
 * caches terms and running sums for the current weights: first come up to six least-norm
 * corrections, then sweeps of single-weight steps, with pairs tried when a sweep finds nothing. A
 * trial is measured by cost against those caches and becomes current only through take, which
 * refreshes them, so w must not be changed any other way.
 */
#include "models_19_22_m22_settle.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "datagen.h"
#include "lattice_fit.h"

namespace datagen::m22 {

namespace {

using ld = long double;

// For 123.4 the floor of the logarithm is 2, so the unit is 1e-12. Zero gives ten to minus
// infinity, a unit of 0, so stepping by it moves nothing.
double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

// The outputs and the measure of the settle for the current weights, with
// every term and every running value of the library's sum kept, so that a
// trial is summed only from its first moved weight on.
struct state {
    // Held by reference, so the problem must outlive the state.
    const h_models::settle_problem &p;
    h_models::outputs_at at;
    // Rows 0 to q-1 are the outputs; row q, when present, is the sum condition.
    int n, q, rows;
    std::vector<double> w;
    std::vector<std::vector<double>> term, before;  // per output: term j, running value before term j (and the result)
    std::vector<ld> scale;                          // per condition: its unit in the measure
    std::vector<double> priority;
    // Affects only how early a hopeless trial is dropped, not the measure of one that is finished.
    std::vector<int> order;                         // conditions, the most recently broken first

    // The initialisers lean on the declaration order: rows needs q, and term and before need both
    // q and n.
    state(const h_models::settle_problem &pp, const std::vector<double> &w0, const std::vector<std::vector<double>> *known)
        : p(pp), at(pp.model, {}), n(pp.model.nused), q(static_cast<int>(pp.outputs.size())),
          rows(q + (pp.sum ? 1 : 0)), w(w0), term(q, std::vector<double>(n)), before(q, std::vector<double>(n + 1))
    {
        // Each output's correlations, those the caller knows as they are.
        const model_record &m = pp.model;
        std::vector<std::vector<double>> sample_rows(m.n_s);
        for (int j = 0; j < m.n_s; ++j) sample_rows[j] = m.row(j);
        for (int c = 0; c < q; ++c) {
            const std::vector<double> &x = pp.outputs[c].x;
            std::vector<double> cv;
            // A known row may be shorter than the sample count; the loop after it computes only
            // the missing tail.
            if (known && c < static_cast<int>(known->size())) cv = (*known)[c];
            for (int j = static_cast<int>(cv.size()); j < m.n_s; ++j) cv.push_back(lattice::correlation(m, x.data(), sample_rows[j].data()));
            at.corr.push_back(std::move(cv));
            double yj = m.beta[0];
            for (int k = 0; k < m.n_x; ++k) {
                const double t = m.beta[k + 1] * x[k];
                yj = t + yj;
            }
            at.trend.push_back(yj);
        }
        for (int c = 0; c < q; ++c) scale.push_back(p.outputs[c].tol), priority.push_back(p.outputs[c].priority);
        if (p.sum) scale.push_back(p.sum_tol), priority.push_back(p.sum_priority);
        for (int c = 0; c < rows; ++c) order.push_back(c);
        // Needs the correlations and trends filled in above.
        rebuild(0);
    }
    // The weight is scaled before the correlation is applied; another order of the products could
    // round differently and change the last bits.
    double term_of(int c, int j, const std::vector<double> &v) const
    {
        double s = 1.0 - p.model.evp;
        s = s * v[j];
        return at.corr[c][j] * s;
    }
    // Valid only if the weights below `from` are unchanged, since before[c][from] is reused as the
    // starting value.
    void rebuild(int from)
    {
        for (int c = 0; c < q; ++c) {
            before[c][0] = at.trend[c];
            for (int j = from; j < n; ++j) {
                term[c][j] = term_of(c, j, w);
                before[c][j + 1] = term[c][j] + before[c][j];
            }
        }
    }
    // Output c for weights v that differ from w only at the sorted indices
    // `moved` (all of them when `moved` is empty and `all` is set).
    double output(int c, const std::vector<double> &v, const std::vector<int> &moved) const
    {
        // At least one index must be given; a full summation passes them all, as all_moved does.
        // With moved = {3}, the sum starts at before[c][3], takes a new term 3 and cached terms
        // after it.
        const int from = moved.front();
        double y = before[c][from];
        std::size_t next = 0;
        for (int j = from; j < n; ++j) {
            double t;
            if (next < moved.size() && moved[next] == j) t = term_of(c, j, v), ++next;
            else t = term[c][j];
            y = t + y;
        }
        return y;
    }
    // The signed error goes out in long double, while the verdict is taken in double. For the sum
    // row y is ignored and the total itself is the error, so the wanted sum is zero.
    bool held(int c, double y, const std::vector<double> &v, ld &e) const
    {
        if (c < q) {
            e = static_cast<ld>(y) - static_cast<ld>(p.outputs[c].want);
            return std::fabs(y - p.outputs[c].want) <= p.outputs[c].tol;
        }
        e = quad_sum(v);
        return std::fabs(static_cast<double>(e)) <= p.sum_tol;
    }
    // The measure of v (as the shared settle forms it, term by term), or
    // infinity as soon as what v breaks outweighs `bound`.
    ld cost(const std::vector<double> &v, const std::vector<int> &moved, ld bound, int &met)
    {
        std::vector<ld> e(rows, 0);
        std::vector<char> ok(rows, 0);
        ld unmet = 0;
        for (int a = 0; a < rows; ++a) {
            const int c = order[a];
            const double y = c < q ? output(c, v, moved) : 0.0;
            ok[c] = held(c, y, v, e[c]);
            if (!ok[c]) {
                unmet += priority[c];
                // With priority 1 and a bound of 5e5, the first broken condition already ends the
                // trial. `met` is then left unwritten, so callers read it only after a finite
                // result.
                if (1e6L * unmet >= bound) {
                    // Brings the condition that ended the trial to the front and shifts the
                    // earlier ones back: A, B, C with a = 2 becomes C, A, B.
                    std::rotate(order.begin(), order.begin() + a, order.begin() + a + 1);
                    return std::numeric_limits<ld>::infinity();
                }
            }
        }
        met = 0;
        ld s = 0;
        unmet = 0;
        // Added up in index order, so the rounding of the measure does not depend on the changing
        // trial order.
        for (int c = 0; c < rows; ++c) {
            met += ok[c];
            s += std::fabs(e[c] / scale[c]);
            if (!ok[c]) unmet += priority[c];
        }
        // One unmet condition of priority 1 that is off by twice its tolerance, with no other
        // error, gives 1e6 + 2.
        return 1e6L * unmet + s;
    }
    void take(const std::vector<double> &v, int from)
    {
        w = v;
        rebuild(from);
    }
};

}  // namespace

std::vector<double> settle_last_digits(const h_models::settle_problem &p, std::vector<std::string> &report,
                                       const std::vector<std::vector<double>> *known)
{
    bool plain = !p.running;
    for (const h_models::settle_output &o : p.outputs) plain = plain && o.tol > 0;
    if (!plain) return h_models::settle_last_digits(p, report);
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const ld none = std::numeric_limits<ld>::infinity();
    state st(p, p.model.pcoef, known);
    const int q = st.q, rowsn = st.rows, nm = static_cast<int>(p.movable.size());
    std::vector<int> all_moved(st.n);
    for (int j = 0; j < st.n; ++j) all_moved[j] = j;
    // The least-norm moves of the chosen weights on every condition.
    Eigen::MatrixXd C(rowsn, nm);
    for (int a = 0; a < nm; ++a) {
        for (int c = 0; c < q; ++c) C(c, a) = st.at.corr[c][p.movable[a]];
        // Moving a weight changes the sum by the same amount, hence a row of ones.
        if (p.sum) C(q, a) = 1.0;
    }
    // Copes with a rank-deficient product, as when there are more conditions than movable weights.
    // C stays fixed, so one factorisation serves all the passes.
    const Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod(C * C.transpose());
    for (int it = 0; it < 6; ++it) {
        int m0 = 0;
        const ld c0 = st.cost(st.w, all_moved, none, m0);
        if (m0 == rowsn) break;
        Eigen::VectorXd r(rowsn);
        for (int c = 0; c < rowsn; ++c) {
            ld e;
            st.held(c, c < q ? st.before[c][st.n] : 0.0, st.w, e);
            r(c) = -static_cast<double>(e);
        }
        const Eigen::VectorXd d = C.transpose() * cod.solve(r);
        std::vector<double> v = st.w;
        for (int a = 0; a < nm; ++a) {
            const int j = p.movable[a];
            // Rounding to 15 digits disturbs the solved step, which is why the correction is
            // repeated from fresh errors.
            v[j] = round15(static_cast<double>(static_cast<ld>(st.w[j]) + d(a)));
        }
        // Kept only when it helps.
        int m1 = 0;
        // A rejected step leaves the state as it was, so another pass would only compute the same
        // step again.
        if (st.cost(v, all_moved, none, m1) >= c0) break;
        st.take(v, 0);
    }
    int met = 0;
    ld best = st.cost(st.w, all_moved, none, met);
    int sweeps = 0;
    std::vector<int> one(1), two(2);
    while (met < rowsn && sweeps < p.max_sweeps) {
        bool better = false;
        for (int a = 0; a < nm && met < rowsn; ++a) {
            const int j = p.movable[a];
            const double u = unit15(st.w[j]);
            one[0] = j;
            // Small steps come first and the first improvement is taken, so a weight moves at most
            // once per sweep here. For 0.25 the unit is 1e-15, and step 13 adds 1.3e-14.
            for (int step : {1, -1, 2, -2, 3, -3, 5, -5, 8, -8, 13, -13, 21, -21, 34, -34, 55, -55, 89, -89, 144, -144}) {
                std::vector<double> v = st.w;
                v[j] = round15(st.w[j] + step * u);
                // A positive weight may not reach zero or below, nor a negative one go above zero.
                if ((v[j] > 0) != (st.w[j] > 0)) continue;
                int m2 = 0;
                const ld c2 = st.cost(v, one, best, m2);
                if (c2 < best) {
                    best = c2, met = m2, better = true;
                    st.take(v, j);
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
                            std::vector<double> v = st.w;
                            v[ja] = round15(st.w[ja] + sa * unit15(st.w[ja]));
                            v[jb] = round15(st.w[jb] + sb * unit15(st.w[jb]));
                            // Must ascend: output starts at the first index and matches the rest
                            // in order, and take rebuilds from the lower one.
                            two[0] = std::min(ja, jb), two[1] = std::max(ja, jb);
                            int m2 = 0;
                            const ld c2 = st.cost(v, two, best, m2);
                            if (c2 < best) {
                                best = c2, met = m2, found = true;
                                st.take(v, two[0]);
                                // Leaves only the innermost loop; a remaining value of sa is still
                                // tried on the updated weights before `found` ends the search.
                                break;
                            }
                        }
            // Neither single steps nor pairs help now, and a further sweep would try the same
            // moves again.
            if (!found) break;
        }
    }
    std::vector<ld> e(rowsn);
    met = 0;
    // The cached final running values are the outputs of the current weights, so nothing is summed
    // again.
    for (int c = 0; c < rowsn; ++c) met += st.held(c, c < q ? st.before[c][st.n] : 0.0, st.w, e[c]);
    char line[200];
    std::snprintf(line, sizeof line, "  last digits of %d weights: %d of %d conditions met after %d sweeps (%.1f s)", nm, met,
                  rowsn, sweeps, elapsed());
    report.push_back(line);
    // Names at most five missed outputs; a missed sum shows only in the count above.
    for (int c = 0, shown = 0; c < q && shown < 5; ++c)
        if (std::fabs(static_cast<double>(e[c])) > p.outputs[c].tol) {
            std::snprintf(line, sizeof line, "    not met: %s (off by %.3g)", p.outputs[c].what.c_str(), static_cast<double>(e[c]));
            report.push_back(line);
            ++shown;
        }
    // Returned even when some conditions remain unmet; the report tells the caller.
    return st.w;
}

}  // namespace datagen::m22
