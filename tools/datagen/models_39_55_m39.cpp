// Least largest distance of the values at the samples from their grid; see
// models_39_55_m39.h.
#include "models_39_55_m39.h"

#include <Eigen/Dense>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fplll.h>

#include "lattice_embedding.h"
#include "lattice_fit.h"
#include "models_23_38_minimax.h"
#include "models_23_38_settle.h"

namespace datagen::m3955 {

// Moves the weights of a model in three passes: the first lowers the largest distance of the
// sample values from their targets, the other two bring stated outputs and the exact sum of the
// weights to the bit. Each solves a linearised problem, turns the answer into 15-digit weights and
// measures the result afresh, because rounding can undo what the solve promised. The bit passes
// change w in place and must move bit_sums together with it, or the distance and the window excess
// would describe other weights. No pass lets a weight it moves reach zero or change sign.
std::vector<double> least_largest_grid(const least_largest_problem &p, double &largest, std::vector<std::string> &report)
{
    using Mat = Eigen::MatrixXd;
    using Vec = Eigen::VectorXd;
    const auto t0 = std::chrono::steady_clock::now();
    const int n = p.model.n_s;
    std::vector<std::vector<double>> samples(n);
    for (int i = 0; i < n; ++i) samples[i] = p.model.row(i);
    const h_models::outputs_at ev(p.model, samples);
    std::vector<int> F;
    for (int j = 0; j < n; ++j)
        if (!p.fixed.count(j)) F.push_back(j);
    // The free weights must be at least as many as the kept conditions, since K takes the nf - nk
    // columns left over: 100 free weights under 3 conditions leave 97 directions.
    const int nf = static_cast<int>(F.size());
    const int nk = static_cast<int>(p.rows.size() + p.keep.size());
    // The directions of the free weights that keep every row and every
    // value at the kept inputs.
    Mat A(nf, nk);
    for (std::size_t r = 0; r < p.rows.size(); ++r)
        for (int a = 0; a < nf; ++a) A(a, static_cast<int>(r)) = p.rows[r][F[a]];
    for (std::size_t c = 0; c < p.keep.size(); ++c) {
        const int col = static_cast<int>(p.rows.size() + c);
        for (int a = 0; a < nf; ++a) A(a, col) = lattice::correlation(p.model, p.keep[c].data(), samples[F[a]].data());
    }
    const Eigen::HouseholderQR<Mat> aq(A);
    const Mat Qa = aq.householderQ();
    // The last columns of Q are orthogonal to every column of A, so w_F + K t leaves all kept
    // forms unchanged for any t, up to rounding.
    const Mat K = Qa.rightCols(nf - nk);
    Mat RF(n, nf);
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < nf; ++a) RF(i, a) = ev.corr[i][F[a]];
    const Mat B = RF * K;
    // The values B cannot move: the errors left lie in e + range(B), i.e.
    // N' r = N' e.
    const Eigen::ColPivHouseholderQR<Mat> bq(B);
    const int rank = static_cast<int>(bq.rank());
    const Mat Qb = bq.householderQ();
    const Mat N = Qb.rightCols(n - rank);

    // The errors come from the evaluator at the actual weights, not from e + B t, so the rounding
    // of the weights is part of what is measured.
    auto errors = [&](const std::vector<double> &w, Vec &e) {
        return h_models::grid_errors(n, [&](int i) { return ev.output(i, w); }, p.target, p.inv_step, e);
    };
    std::vector<double> w = p.model.pcoef;
    Vec e;
    const double before = errors(w, e);
    double best = before, continuous = before;
    int outer = 0;
    for (; outer < p.outer && best > p.aim; ++outer) {
        // An accepted candidate changed w while its errors went to e2, so e has to be formed again
        // before the next linear step.
        errors(w, e);
        // Lawson: least sum of r_i^2 / v_i with N' r = c has
        // r = V N (N' V N)^-1 c; the weights v grow with |r|.
        const Vec c = N.transpose() * e;
        // Starting from r_best = e means that a round without gain asks for no move at all.
        Vec v = Vec::Constant(n, 1.0 / n), r_best = e;
        double tau_best = e.cwiseAbs().maxCoeff();
        for (int k = 0; k < p.rounds; ++k) {
            const Mat VN = v.asDiagonal() * N;
            const Mat G = N.transpose() * VN;
            // Each r meets N' r = c whatever v is, so it can be reached by some t. With N = (1,
            // 1)/sqrt(2), e = (2, 0) and v = (1/2, 1/2), G is 1/2 and r is (1, 1): the largest
            // error falls from 2 to 1.
            const Vec r = VN * G.ldlt().solve(c);
            const double tau = r.cwiseAbs().maxCoeff();
            if (tau < tau_best) tau_best = tau, r_best = r;
            // Rounding the weights adds an error of its own, so the continuous answer must be well
            // below the aim before the rounds stop early.
            if (tau <= 0.3 * p.aim) break;
            if (!h_models::lawson_reweight(v, r, 1e-14 / n)) break;
        }
        continuous = std::min(continuous, tau_best);
        // r_best - e has no part along N, hence it lies in the range of B and the least-squares
        // solve reproduces it up to rounding.
        const Vec t = bq.solve(Vec(r_best - e));
        const Vec dw = K * t;
        std::vector<double> cand = w;
        for (int a = 0; a < nf; ++a) {
            const double nv = round15(w[F[a]] + dw(a));
            // A weight that would reach zero or cross it keeps its old value, as a row of signed
            // magnitudes is valid only for the present signs. The other weights still move, so the
            // result is judged by its measured error.
            if (nv * w[F[a]] > 0) cand[F[a]] = nv;
        }
        Vec e2;
        const double most = errors(cand, e2);
        if (most < best) best = most, w = std::move(cand);
    }
    largest = best;
    char line[220];
    std::snprintf(line, sizeof line,
                  "  least largest error: %.3g -> %.3g from the grid (continuous %.3g, aim %.3g, %d free, %d out of "
                  "reach, %d rounds, %.1f s)",
                  before, best, continuous, p.aim, nf, n - rank, outer,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    report.push_back(line);
    return w;
}

// Goes from coarse to fine: joint steps of all adjustable weights, then unit moves of one or two.
// The variable cur holds the distance by the measure of the current stage, which leaves out the
// exact sum in phase 0, so it is taken afresh whenever the measure changes.
double finish_bits(const bit_problem &bp, std::vector<double> &w, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int na = static_cast<int>(bp.adjustable.size());
    const int no = static_cast<int>(bp.want.size());
    const int rows = no + (bp.has_total ? 1 : 0);
    bit_sums sums(bp, w);
    // How far the window sums lie outside their windows: a move may not
    // add to it.
    auto outside = [&]() { return window_excess(bp, sums); };
    long double out_cur = outside();
    const std::vector<double> entry = w;
    double cur = bit_distance(bp, w, sums);
    const double start = cur;
    // Accepts only a strict fall of the distance with no growth of the window excess, and then
    // lowers both marks, so a later move cannot give back what was gained. On false nothing is
    // recorded and the caller must restore w and sums.
    auto better_than = [&](double d) {
        const long double o = outside();
        if (d < cur && o <= out_cur) {
            cur = d, out_cur = o;
            return true;
        }
        return false;
    };
    // The least-norm change of the adjustable weights that removes the
    // errors of the stated values and of the exact sum, in whole units.
    Eigen::MatrixXd C(rows, na);
    for (int a = 0; a < na; ++a) {
        for (int o = 0; o < no; ++o) C(o, a) = bp.corr[o][bp.adjustable[a]];
        if (bp.has_total) C(no, a) = 1.0;
    }
    const Eigen::LDLT<Eigen::MatrixXd> cc(C * C.transpose());
    int continuous = 0;
    for (; continuous < 8 && cur > 0; ++continuous) {
        Eigen::VectorXd r(rows);
        for (int o = 0; o < no; ++o) r(o) = bp.want[o] - output_of(bp, o, w);
        // The difference is taken in __float128 and narrowed afterwards; narrowing the sum first
        // would lose the low digits that are being corrected.
        if (bp.has_total) r(no) = static_cast<double>(static_cast<__float128>(bp.total_lo) - sums.total);
        // The least-norm d with C d = r. For one row (1, 1) and r = 4, C C' is 2 and d is (2, 2):
        // the correction is spread over the weights.
        const Eigen::VectorXd d = C.transpose() * cc.solve(r);
        const std::vector<double> before = w;
        const bit_sums saved = sums;
        for (int a = 0; a < na; ++a) {
            const int j = bp.adjustable[a];
            const double u = last_unit(w[j]);
            // With u = 1e-14, a wanted change of 2.6e-14 becomes k = 3, while 0.4e-14 becomes 0
            // and leaves the weight alone.
            const long k = std::lround(d(a) / u);
            if (k == 0) continue;
            const double nv = round15(w[j] + static_cast<double>(k) * u);
            if (!(nv * w[j] > 0)) continue;
            // The sums need both the old and the new value, so they are moved before w[j] is
            // overwritten.
            sums.move(bp, j, w[j], nv);
            w[j] = nv;
        }
        // The rounded step is taken or undone as a whole. After an undo the same weights would
        // give the same step again, so the loop ends.
        if (!better_than(bit_distance(bp, w, sums))) {
            w = before;
            sums = saved;
            break;
        }
    }
    // Single moves, then pairs of the finest weights, while the measure
    // falls (bounded sweeps): first the stated values alone, the exact sum
    // left aside (every move of a weight changes it); then the exact sum by
    // moves that leave every stated value as it is.
    std::vector<int> fine;
    for (int j : bp.adjustable)
        if (std::fabs(w[j]) < 10) fine.push_back(j);
    std::stable_sort(fine.begin(), fine.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
    // The cap bounds the pair search: 160 weights make 12720 pairs, or 50880 trials with the four
    // sign choices.
    if (fine.size() > 160) fine.resize(160);
    const int nfine = static_cast<int>(fine.size());
    bit_problem values_only = bp;
    values_only.has_total = false;
    int sweeps = 0;
    for (int phase = 0; phase < 2; ++phase) {
        const bit_problem &obj = phase == 0 ? values_only : bp;
        cur = bit_distance(obj, w, sums);
        auto accept = [&]() {
            // A refusal here comes before better_than, so neither cur nor out_cur changes when a
            // stated value would be lost.
            if (phase == 1 && bit_distance(values_only, w, sums) > 0) return false;
            return better_than(bit_distance(obj, w, sums));
        };
        for (int sw = 0; sw < 60 && cur > 0; ++sw, ++sweeps) {
            bool better = false;
            for (int a = 0; a < nfine && cur > 0; ++a)
                for (long k : {1L, -1L, 2L, -2L, 3L, -3L}) {
                    const int j = fine[a];
                    const double v = w[j], nv = round15(v + k * last_unit(v));
                    if (!(nv * v > 0)) continue;
                    const bit_sums saved = sums;
                    sums.move(bp, j, v, nv), w[j] = nv;
                    if (accept()) {
                        better = true;
                        break;
                    }
                    w[j] = v, sums = saved;
                }
            // Pairs are tried only after a full sweep of single moves gained nothing, and one
            // accepted pair sends the search back to single moves.
            if (better) continue;
            for (int a = 0; a < nfine && !better && cur > 0; ++a)
                for (int b = a + 1; b < nfine && !better; ++b)
                    for (long ka : {1L, -1L})
                        for (long kb : {1L, -1L}) {
                            if (better) break;
                            const int ja = fine[a], jb = fine[b];
                            const double va = w[ja], vb = w[jb];
                            const double na_ = round15(va + ka * last_unit(va)), nb_ = round15(vb + kb * last_unit(vb));
                            if (!(na_ * va > 0) || !(nb_ * vb > 0)) continue;
                            // Two opposite moves can cancel where one cannot: with equal units u
                            // and correlations 0.9 and 0.7, +1 and -1 shift the output by 0.2 u
                            // and leave the sum nearly as it was.
                            const bit_sums saved = sums;
                            sums.move(bp, ja, va, na_), w[ja] = na_;
                            sums.move(bp, jb, vb, nb_), w[jb] = nb_;
                            if (accept()) better = true;
                            else w[ja] = va, w[jb] = vb, sums = saved;
                        }
            if (!better) break;
        }
        // Phase 1 accepts a move only if every stated value holds, so it could do nothing from
        // here.
        if (phase == 0 && cur > 0) break;
    }
    cur = bit_distance(bp, w, sums);
    // Phase 0 ignores the exact sum and may have made it worse, so the full distance decides
    // whether the entry weights come back.
    if (cur > start) w = entry, cur = start;
    char line[200];
    std::snprintf(line, sizeof line, "  last digits by least-norm units: distance %.3g -> %.3g (%d rounds, %d sweeps, %.1f s)",
                  start, cur, continuous, sweeps,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    report.push_back(line);
    return cur;
}

// Uses the reduced basis twice: rows containing the target once give complete corrections from the
// entry weights, and rows without it serve as small steps from the best of those. A zero distance
// at entry or a failed reduction returns early, with w untouched and no report line.
double lattice_bits(const bit_problem &bp, std::vector<double> &w, std::vector<std::string> &report)
{
    const int no = static_cast<int>(bp.want.size());
    bit_sums sums(bp, w);
    auto outside = [&](const bit_sums &sm) { return window_excess(bp, sm); };
    const double start = bit_distance(bp, w, sums);
    if (start == 0) return 0;
    std::vector<int> F;
    for (int j : bp.adjustable)
        if (std::fabs(w[j]) >= 0.25 && std::fabs(w[j]) < 10) F.push_back(j);
    std::stable_sort(F.begin(), F.end(), [&](int a, int b) { return std::fabs(w[a]) < std::fabs(w[b]); });
    if (F.size() > 60) F.resize(60);
    const int m = static_cast<int>(F.size());
    // One column for each weight's coefficient, one for each condition and a last one marking the
    // target: 60 weights, 3 values and the sum give 65.
    const int cols = m + no + (bp.has_total ? 1 : 0) + 1;
    const double scale = 1000, so = 3, ss = 3, fine = 0x1p-54;
    std::vector<double> ulp(no), e(no);
    for (int o = 0; o < no; ++o) {
        // The spacing of doubles just above the wanted magnitude, so that errors of large and
        // small outputs are compared in last places.
        ulp[o] = std::nextafter(std::fabs(bp.want[o]), 1e308) - std::fabs(bp.want[o]);
        e[o] = (output_of(bp, o, w) - bp.want[o]) / ulp[o];
    }
    const double E = bp.has_total ? static_cast<double>((sums.total - static_cast<__float128>(bp.total_lo)) / fine) : 0;
    fplll::ZZ_mat<mpz_t> B;
    // The change of condition c when weight a moves by one unit, in the same scaled units as
    // target, so that coefficients and errors can cancel.
    const auto effect = [&](int a, int c) {
        const double u = last_unit(w[F[a]]);
        return c < no ? so * bp.corr[c][F[a]] * u / ulp[c] : ss * u / fine;
    };
    const auto target = [&](int c) { return c < no ? so * e[c] : ss * E; };
    if (!lattice::reduced_embedding(B, m, cols - m - 1, scale, effect, target)) return start;
    const long emb = static_cast<long>(scale);
    double best = start;
    std::vector<double> best_w = w;
    int tried = 0;
    for (int r = 0; r <= m; ++r) {
        const long last = mpz_get_si(B[r][cols - 1].get_data());
        if (last != emb && last != -emb) continue;
        // A lattice vector may come out negated, and the marker tells its sign: marker -1000 with
        // entry 2000 gives k = -2.
        const long sg = last > 0 ? 1 : -1;
        std::vector<double> v = w;
        bit_sums sv = sums;
        bool ok = true;
        for (int a = 0; a < m && ok; ++a) {
            const long k = sg * std::lround(mpz_get_d(B[r][a].get_data()) / scale);
            if (k == 0) continue;
            const int j = F[a];
            const double nv = round15(w[j] + static_cast<double>(k) * last_unit(w[j]));
            // The whole candidate is dropped here, since its coefficients cancel only together and
            // leaving one out would spoil the conditions.
            if (!(nv * w[j] > 0)) ok = false;
            sv.move(bp, j, v[j], nv), v[j] = nv;
        }
        if (!ok) continue;
        ++tried;
        const double d = bit_distance(bp, v, sv);
        if (d < best && outside(sv) <= outside(sums)) best = d, best_w = v;
    }
    // Then the short vectors of the reduced basis (moves that change every
    // condition little), each added or taken away while the distance falls.
    std::vector<std::vector<long>> moves;
    for (int r = 0; r <= m; ++r) {
        if (mpz_get_si(B[r][cols - 1].get_data()) != 0) continue;
        std::vector<long> k(m);
        bool any = false;
        for (int a = 0; a < m; ++a) k[a] = std::lround(mpz_get_d(B[r][a].get_data()) / scale), any = any || k[a] != 0;
        if (any) moves.push_back(k);
    }
    w = best_w;
    // The sums of the winning candidate were not kept, so they are built again to match w before
    // the short moves start.
    sums = bit_sums(bp, w);
    long double out_now = outside(sums);
    int taken = 0;
    for (int sweep = 0; sweep < 60 && best > 0; ++sweep) {
        bool better = false;
        for (const std::vector<long> &k : moves)
            for (long sg : {1L, -1L}) {
                if (best == 0) break;
                std::vector<double> v = w;
                bit_sums sv = sums;
                bool ok = true;
                for (int a = 0; a < m && ok; ++a) {
                    if (k[a] == 0) continue;
                    const int j = F[a];
                    // The unit follows the current weight, which may have crossed a power of ten
                    // since the basis was built; the measured distance then decides whether the
                    // move still helps.
                    const double nv = round15(v[j] + static_cast<double>(sg * k[a]) * last_unit(v[j]));
                    if (!(nv * v[j] > 0)) ok = false;
                    sv.move(bp, j, v[j], nv), v[j] = nv;
                }
                if (!ok) continue;
                const double d = bit_distance(bp, v, sv);
                const long double o = outside(sv);
                if (d < best && o <= out_now) {
                    // The move is taken at once, so the remaining moves of this sweep start from
                    // the new weights and their sums.
                    best = d, out_now = o, w = std::move(v), sums = sv, better = true, ++taken;
                }
            }
        if (!better) break;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "  last digits by a lattice step over %d weights: distance %.3g -> %.3g (%d candidates, %d short moves taken)", m,
                  start, best, tried, taken);
    report.push_back(line);
    return best;
}

}  // namespace datagen::m3955
