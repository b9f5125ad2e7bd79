/*
 * Searches for weights that make a few model outputs equal given doubles exactly, and tests
 * whether a single such output can be reached at all. settle_bits shifts one absorber weight so
 * the weights sum to nearly zero, ranks the other free weights by how finely they act, and runs a
 * pair search over the best of them. If that fails, it alternates small moves of fine weights with
 * further pair searches. The lambdas share the current weights, the candidate order and the
 * counters, so the absorber must be chosen and moved before any search starts. Any failure returns
 * the weights as they came in.
 */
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

// Size of one step in the 15th significant digit: 0.0123 has its first digit at 1e-2, so its unit
// is 1e-16. A zero gives a unit of 0.
double unit15(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); }

// Gap to the next double above the magnitude, so the sign of v does not matter; for 1.0 it is
// 2^-52.
double ulp_of(double v) { return std::nextafter(std::fabs(v), 1e308) - std::fabs(v); }

std::vector<std::vector<double>> inputs(const std::vector<bits_output> &o)
{
    std::vector<std::vector<double>> x;
    for (const bits_output &b : o) x.push_back(b.x);
    return x;
}

}  // namespace

// Splits the running sum at last_free and tries 129 neighbouring doubles as the partial sum there,
// replaying the later additions with their real rounding. If that partial sum is near 5 (spacing
// 2^-50), want is near 1.5 (spacing 2^-52) and one term follows, results come four units apart, so
// want can lie up to two units from the nearest.
bool tail_reaches(const model_record &m, const std::vector<double> &x, double want, int last_free, long long &nearest)
{
    const outputs_at at(m, {x});
    const int n = m.nused;
    double y = at.trend[0];
    std::vector<double> term(n);
    for (int j = 0; j < n; ++j) {
        // The factors are multiplied and added in the same order as in the reach table of
        // settle_bits; regrouping them could change the last bits that are being tested.
        double s = 1.0 - m.evp;
        s = s * m.pcoef[j];
        term[j] = at.corr[0][j] * s;
        if (j <= last_free) y = term[j] + y;
    }
    // The partial sum that gives `want`, near enough: the present one moved
    // by the difference of the present value from `want`.
    double z = y;
    for (int j = last_free + 1; j < n; ++j) z = term[j] + z;
    const double u = ulp_of(want);
    const double base = y - (z - want);
    // Larger than any distance expected from the loop, so the first trial replaces it. The sign of
    // the kept distance shows the side of want, and on a tie the earlier trial stays.
    nearest = 1LL << 60;
    for (int k = -64; k <= 64; ++k) {
        const double pk = base + k * ulp_of(base);
        double v = pk;
        for (int j = last_free + 1; j < n; ++j) v = term[j] + v;
        const long long off = std::llround((v - want) / u);
        if (std::llabs(off) < std::llabs(nearest)) nearest = off;
    }
    return nearest == 0;
}

// Returns weights that meet every condition with met true, or the unchanged input weights with met
// false. Report lines are appended in both cases.
std::vector<double> settle_bits(const bits_problem &p, bool &met, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    const int n = p.model.n_s, q = static_cast<int>(p.exact.size()), g = static_cast<int>(p.guards.size());
    // Entry c of ex and gd belongs to p.exact[c] and p.guards[c], so the input order must be kept.
    // Both are built once, and each candidate passes in only its weights.
    const outputs_at ex(p.model, inputs(p.exact)), gd(p.model, inputs(p.guards));
    std::vector<double> w = p.model.pcoef;
    const std::vector<double> given = w;
    // Compares doubles with ==, so one unit in the last place is already a miss.
    auto exact_ok = [&](const std::vector<double> &v) {
        for (int c = 0; c < q; ++c)
            if (ex.output(c, v) != p.exact[c].want) return false;
        return true;
    };
    auto sum_ok = [&](const std::vector<double> &v) {
        return !p.sum || std::fabs(static_cast<double>(quad_sum(v))) <= p.sum_tol;
    };
    int first_fail = -1;
    double first_off = 0;
    auto guards_ok = [&](const std::vector<double> &v) {
        for (int c = 0; c < g; ++c) {
            const double off = gd.output(c, v) - p.guards[c].want;
            // Written as a negated <= so that a NaN output counts as a miss. Only the first miss
            // of the whole run is remembered, for the final report.
            if (!(std::fabs(off) <= p.guards[c].tol)) {
                if (first_fail < 0) first_fail = c, first_off = off;
                return false;
            }
        }
        return true;
    };
    met = exact_ok(w) && sum_ok(w) && guards_ok(w);
    char line[240];
    if (met) {
        report.push_back("  outputs to the bit already held");
        return w;
    }
    std::vector<int> freeidx;
    // Only the keys of p.fixed are read; a fixed weight keeps its value from the model's pcoef.
    for (int j = 0; j < n; ++j)
        if (!p.fixed.count(j)) freeidx.push_back(j);
    // A weight of a fine unit takes up the sum when it leaves its tolerance:
    // the latest of those within ten times the finest unit, since a move of
    // a weight draws the roundings of the running sums after it afresh.
    int absorber = -1;
    {
        double finest = 1e300;
        for (int j : freeidx) finest = std::min(finest, unit15(w[j]));
        for (int j : freeidx)
            if (unit15(w[j]) <= 10.5 * finest) absorber = j;
    }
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
            // Walking backwards gives each weight the coarsest spacing among its own partial sum
            // and all later ones.
            for (int j = n - 1; j >= 0; --j) most = std::max(most, part[j]), reach[c][j] = most;
        }
        for (int j : freeidx) {
            if (j == absorber) continue;
            double worst = 0;
            for (int c = 0; c < q; ++c) {
                const double u0 = ulp_of(p.exact[c].want);
                // The coarser of the two limits counts, and then the worst output. A step of
                // 0.5e-16 followed by a partial sum with spacing 8.9e-16, against a value with
                // spacing 2.2e-16, gives about 4 units.
                worst = std::max(worst, std::max(ex.corr[c][j] * unit15(w[j]), reach[c][j]) / u0);
            }
            quantum[j] = worst;
        }
    }
    std::vector<int> cand;
    for (int j : freeidx)
        if (j != absorber) cand.push_back(j);
    // The finest weights come first and ties go to the later index, so the cut below drops the
    // coarsest. The work grows with the square of the count: 24 candidates make 276 pairs, each
    // with up to 25 by 25 trials at a window of 12.
    std::sort(cand.begin(), cand.end(), [&](int a, int b) {
        if (quantum[a] != quantum[b]) return quantum[a] < quantum[b];
        return a > b;
    });
    if (static_cast<int>(cand.size()) > p.candidates) cand.resize(p.candidates);
    const double us = absorber >= 0 ? unit15(w[absorber]) : 0;
    // The absorber takes up the sum as it is first, so that the pairs' linear
    // solutions start from outputs that include that move.
    if (p.sum && absorber >= 0 && !sum_ok(w)) {
        const long double s0 = quad_sum(w);
        const double moved = round15(w[absorber] - static_cast<double>(s0 / us) * us);
        // A move that would change the absorber's sign is dropped; the pair search then tries the
        // sum again for each candidate.
        if ((moved > 0) == (w[absorber] > 0)) w[absorber] = moved;
    }
    // Errors of the exact outputs now.
    Eigen::VectorXd e0(q);
    for (int c = 0; c < q; ++c) e0(c) = ex.output(c, w) - p.exact[c].want;
    {
        std::string l = "   starting from outputs off by";
        for (int c = 0; c < q; ++c) {
            std::snprintf(line, sizeof line, " %.3g", e0(c) / ulp_of(p.exact[c].want));
            l += line;
        }
        double gmost = 0;
        int gi = -1;
        for (int c = 0; c < g; ++c) {
            const double r = std::fabs(gd.output(c, w) - p.guards[c].want) / p.guards[c].tol;
            if (r > gmost) gmost = r, gi = c;
        }

        std::snprintf(line, sizeof line, " units in the last place, the sum %.3g, guards at %.3g of their tolerance",
                      static_cast<double>(quad_sum(w)), gmost);
        report.push_back(l + line);
    }
    long long tried = 0, hits = 0, guard_fails = 0;
    int pairs = 0, redraws = 0;
    const int nc = static_cast<int>(cand.size());
    // The pair search from weights `base` (the absorber already holding the
    // sum): pairs whose linear solution would move the guarded outputs by
    // more than `disrupt` are passed over; each weight's window spans a
    // few units in the last place of the outputs.
    const double disrupt = p.disrupt;
    // The smallest effect of one unit of weight j on any exact output, in that output's last-place
    // units; the least sensitive output decides how wide the window must be.
    auto per_unit = [&](int j) {
        double least = 1e300;
        for (int c = 0; c < q; ++c)
            least = std::min(least, std::fabs(ex.corr[c][j]) * unit15(w[j]) / ulp_of(p.exact[c].want));
        return least;
    };
    auto window_of = [&](int j) {
        const double pu = per_unit(j);
        // Covers about 2.5 last-place units each way. An effect of 0.5 per unit gives 5 steps, 0.1
        // gives 25 and is cut to p.window, and 2 gives 2 and is raised to 4. std::clamp requires
        // p.window to be at least 4.
        return static_cast<int>(std::clamp(std::ceil(2.5 / std::max(pu, 1e-9)), 4.0, static_cast<double>(p.window)));
    };
    // Stops at the first candidate that passes every test, setting w and met; otherwise both stay
    // as they were. Callers pass w itself as base, so w may be written only just before returning.
    auto search = [&](const std::vector<double> &base, const char *how) {
        Eigen::VectorXd e(q);
        for (int c = 0; c < q; ++c) e(c) = ex.output(c, base) - p.exact[c].want;
        for (int a = 0; a < nc; ++a)
            for (int b = a + 1; b < nc; ++b) {
                const int ja = cand[a], jb = cand[b];
                const double ua = unit15(base[ja]), ub = unit15(base[jb]);
                // Linear effect of a unit of each on the exact outputs, the
                // absorber's counter-move included.
                Eigen::MatrixXd M(q, 2);
                for (int c = 0; c < q; ++c) {
                    const double cs = p.sum && absorber >= 0 ? ex.corr[c][absorber] : 0.0;
                    M(c, 0) = (ex.corr[c][ja] - cs) * ua;
                    M(c, 1) = (ex.corr[c][jb] - cs) * ub;
                }
                // With one exact output this yields the smallest of many solutions, with more than
                // two a least-squares fit. The solution is only a centre for the window, since
                // rounding decides the actual bits.
                const Eigen::Vector2d k = M.completeOrthogonalDecomposition().solve(-e);
                // For k = (3, -40) with units 1e-13 and 1e-14 the total is 7e-13, within the
                // default limit. A NaN solution fails the test too, before it could reach llround.
                if (!(std::fabs(k(0)) * ua + std::fabs(k(1)) * ub <= disrupt)) continue;
                ++pairs;
                const long long ka0 = std::llround(k(0)), kb0 = std::llround(k(1));
                const int wa = window_of(ja), wb = window_of(jb);
                std::vector<double> v = base;
                for (int da = -wa; da <= wa; ++da)
                    for (int db = -wb; db <= wb; ++db) {
                        ++tried;
                        v[ja] = round15(base[ja] + static_cast<double>(ka0 + da) * ua);
                        v[jb] = round15(base[jb] + static_cast<double>(kb0 + db) * ub);
                        if ((v[ja] > 0) != (base[ja] > 0) || (v[jb] > 0) != (base[jb] > 0)) continue;
                        // v is reused across the window, so the absorber must be reset here or the
                        // previous candidate's correction would carry over into this one.
                        if (absorber >= 0) v[absorber] = base[absorber];
                        if (p.sum && absorber >= 0 && !sum_ok(v)) {
                            const long double s = quad_sum(v);
                            v[absorber] = round15(base[absorber] - static_cast<double>(s / us) * us);
                            if ((v[absorber] > 0) != (base[absorber] > 0)) continue;
                        }
                        // Tested after the absorber's correction, because that move changes the
                        // outputs as well. hits therefore counts bit-exact candidates before the
                        // sum and guards have their say.
                        if (!exact_ok(v)) continue;
                        ++hits;
                        if (!sum_ok(v)) continue;
                        if (!guards_ok(v)) {
                            ++guard_fails;
                            continue;
                        }
                        w = v, met = true;
                        std::snprintf(line, sizeof line,
                                      "  outputs to the bit by pcoef(%d) and pcoef(%d)%s%s, %lld candidates of %d pairs, %d "
                                      "redraws (%.1f s)",
                                      ja + 1, jb + 1,
                                      p.sum && absorber >= 0
                                          ? (", the sum by pcoef(" + std::to_string(absorber + 1) + ")").c_str()
                                          : "",
                                      how, tried, pairs, redraws, elapsed());
                        report.push_back(line);
                        return;
                    }
            }
    };
    search(w, "");
    // The rounding of the running sum is a fixed but erratic function of
    // every weight: a unit more or less in a fine weight (which moves the
    // exact outputs by next to nothing) draws the roundings after it afresh.
    // Such moves are kept while they bring the outputs to the bit nearer
    // and every guard holds, and the pair search follows each kept move.
    std::vector<int> fine;
    for (int j : freeidx)
        if (j != absorber && unit15(w[j]) <= p.redraw_unit) fine.push_back(j);
    // Total error in last-place units. It is zero exactly when every exact output equals its
    // wanted value, which lets the sweep use it as the test for success.
    auto cost_of = [&](const std::vector<double> &v) {
        double c = 0;
        for (int k = 0; k < q; ++k) c += std::fabs(ex.output(k, v) - p.exact[k].want) / ulp_of(p.exact[k].want);
        return c;
    };
    // Restores the sum of a trial in place by moving the absorber. False means that the move would
    // change its sign or still leaves the sum outside its tolerance, and the trial is dropped.
    auto with_sum = [&](std::vector<double> &v) {
        if (!p.sum || absorber < 0 || sum_ok(v)) return true;
        const long double s0 = quad_sum(v);
        const double moved = round15(v[absorber] - static_cast<double>(s0 / us) * us);
        if ((moved > 0) != (v[absorber] > 0)) return false;
        v[absorber] = moved;
        return sum_ok(v);
    };
    double cost = cost_of(w);
    // A greedy descent: each fine weight tries small steps of both signs and keeps the first that
    // strictly lowers the cost and passes the guards. Later trials start from the kept weights.
    for (int sweep = 0; sweep < p.sweeps && !met && redraws < p.redraws; ++sweep) {
        bool better = false;
        for (std::size_t l = 0; l < fine.size() && !met && redraws < p.redraws; ++l)
            for (int step : {1, -1, 2, -2, 3, -3, 5, -5, 8, -8}) {
                std::vector<double> v = w;
                const int j = fine[l];
                v[j] = round15(w[j] + step * unit15(w[j]));
                if ((v[j] > 0) != (w[j] > 0) || !with_sum(v)) continue;
                const double c2 = cost_of(v);
                if (!(c2 < cost)) continue;
                // Counted before the guards are tested, so improvements that the guards reject
                // also use up the limit.
                ++redraws;
                if (!guards_ok(v)) continue;
                w = std::move(v), cost = c2, better = true;
                // The sum and the guards have already passed for these weights, so zero cost
                // completes the conditions without a pair search.
                if (cost == 0) {
                    met = true;
                    std::snprintf(line, sizeof line, "  outputs to the bit by the last digits of fine weights, %d moves (%.1f s)",
                                  redraws, elapsed());
                    report.push_back(line);
                } else {
                    const std::string how = ", after " + std::to_string(redraws) + " moves of fine weights";
                    search(w, how.c_str());
                }
                break;
            }
        // With no move kept, w is unchanged and another sweep would repeat the same trials.
        if (!better) break;
    }
    if (!met) {
        std::snprintf(line, sizeof line,
                      "  outputs to the bit not met: %lld candidates of %d pairs, %d redraws, %lld to the bit, %lld of "
                      "them off the guards (%.1f s)",
                      tried, pairs, redraws, hits, guard_fails, elapsed());
        report.push_back(line);
        std::string l = "   finest weights (units in the last place of the outputs):";
        for (int a = 0; a < std::min(nc, 8); ++a) {
            // Numbered from 1, unlike the indices in the code. The quantum values date from the
            // ranking before any move.
            std::snprintf(line, sizeof line, " %d (%.2g)", cand[a] + 1, quantum[cand[a]]);
            l += line;
        }
        report.push_back(l);
        if (first_fail >= 0) {
            std::snprintf(line, sizeof line, "   first guard missed: %d, off by %.3g (tolerance %.3g)", first_fail + 1, first_off,
                          p.guards[first_fail].tol);
            report.push_back(line);
        }
        // Drops the absorber's shift and all kept moves, so a failed run leaves no partial change
        // in the result.
        return given;
    }
    return w;
}

}  // namespace datagen::h_models
