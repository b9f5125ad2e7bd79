// Closest moves by lattice reduction (see the header).
#include "close_moves.h"

#include <fplll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace datagen::close_moves {

namespace {

std::string put_number(ld v)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.0Lf", std::round(v));
    return buf;
}

}  // namespace

// Whole-step moves z on the free samples (columns of G: conditions over
// their tolerance per step) that bring G z + rho within 1 in every
// condition.
//
// The lattice has one row per unit move: the move itself (weight D) and its
// conditions (weight D W, so that a condition off by its tolerance costs as
// much as W whole steps; the moves are cheap, since a solution needs tens
// to hundreds of steps in each value).  It is reduced at coarse scales of
// the conditions first, each finer scale starting from the moves the
// coarser one found, then by progressive block reduction.  Rounding the
// condition columns to integers drifts during a reduction, so the rows are
// rebuilt from their exact moves at every scale and at the end.
//
// The target is then approached by nearest planes, refined: the moves of
// each round give exact residuals from which the next round aims, until the
// residuals stop falling; the last round keeps a beam of the closest
// branches, which gives many moves meeting the conditions.
std::vector<std::vector<long long>> search(const MatL &G, const VecL &rho, int block, ld W, int beam,
                                                const std::function<double()> &seconds, bool trace)
{
    const int nf = static_cast<int>(G.cols()), q = static_cast<int>(G.rows());
    const ld D = 1024.0L;
    const int dim = nf + q;
    std::vector<std::vector<long long>> comb(nf, std::vector<long long>(nf, 0));
    for (int j = 0; j < nf; ++j) comb[j][j] = 1;
    static const bool own_enumeration = (fplll::set_external_enumerator(nullptr), true);
    (void)own_enumeration;
    fplll::ZZ_mat<mpz_t> B(nf, dim);
    auto build = [&](ld sc) {
        for (int row = 0; row < nf; ++row) {
            VecL g = VecL::Zero(q);
            for (int j = 0; j < nf; ++j) {
                B[row][j] = static_cast<long>(comb[row][j] * static_cast<long>(D));
                if (comb[row][j]) g += G.col(j) * static_cast<ld>(comb[row][j]);
            }
            for (int c = 0; c < q; ++c) mpz_set_str(B[row][nf + c].get_data(), put_number(D * W * g(c) / sc).c_str(), 10);
        }
    };
    auto take = [&] {
        for (int row = 0; row < nf; ++row)
            for (int j = 0; j < nf; ++j) comb[row][j] = B[row][j].get_si() / static_cast<long>(D);
    };
    const ld scales[] = {1e8L, 1e6L, 1e4L, 1e2L, 1.0L};
    for (int t = 0; t < 5; ++t) {
        build(scales[t]);
        try {
            fplll::lll_reduction(B);
            if (t == 4 && block > 2) {
                std::vector<fplll::Strategy> strategies;
                for (const std::string &path : {fplll::strategy_full_path(fplll::default_strategy()),
                                                 std::string("/usr/share/libfplll8/strategies/default.json")}) {
                    if (!strategies.empty()) break;
                    if (std::FILE *fh = std::fopen(path.c_str(), "r")) {
                        std::fclose(fh);
                        strategies = fplll::load_strategies_json(path);
                    }
                }
                for (int b = 10; b < block + 10; b += 10) {
                    const int bs = std::min(b, block);
                    if (strategies.empty()) {
                        fplll::bkz_reduction(B, bs, fplll::BKZ_DEFAULT | fplll::BKZ_AUTO_ABORT, fplll::FT_LONG_DOUBLE, 0);
                    } else {
                        fplll::BKZParam param(bs, strategies, fplll::LLL_DEF_DELTA, fplll::BKZ_DEFAULT | fplll::BKZ_AUTO_ABORT | fplll::BKZ_MAX_LOOPS, 8);
                        fplll::bkz_reduction(&B, nullptr, param, fplll::FT_LONG_DOUBLE, 0);
                    }
                    if (trace) std::fprintf(stderr, "  close moves: block %d done at %.1f s\n", bs, seconds());
                }
            }
        } catch (const std::exception &e) {
            if (trace) std::fprintf(stderr, "  close moves: %s\n", e.what());
            return {};
        }
        take();
        if (trace) std::fprintf(stderr, "  close moves: reduced at scale %.0Lg, %.1f s\n", scales[t], seconds());
    }

    // Gram-Schmidt of the reduced rows.
    const int n = nf;
    // The rows are taken from their exact moves, not from the integer
    // lattice: the nearest planes multiply them by coefficients of up to
    // 1e12, and the rounding of the condition columns would grow with them.
    MatL b(n, dim), bs(n, dim), mu = MatL::Zero(n, n);
    VecL r(n);
    for (int i = 0; i < n; ++i) {
        VecL g = VecL::Zero(q);
        for (int j = 0; j < nf; ++j) {
            b(i, j) = D * static_cast<ld>(comb[i][j]);
            if (comb[i][j]) g += G.col(j) * static_cast<ld>(comb[i][j]);
        }
        for (int c = 0; c < q; ++c) b(i, nf + c) = D * W * g(c);
    }
    for (int i = 0; i < n; ++i) {
        bs.row(i) = b.row(i);
        for (int pass = 0; pass < 2; ++pass)
            for (int j = 0; j < i; ++j) {
                const ld m = bs.row(i).dot(bs.row(j)) / r(j);
                mu(i, j) += m;
                bs.row(i) -= m * bs.row(j);
            }
        r(i) = bs.row(i).squaredNorm();
    }

    struct branch {
        VecL y;
        std::vector<long long> c;
        ld dist;
    };
    auto worst_of = [&](const std::vector<long long> &z) {
        VecL a = rho;
        for (int j = 0; j < nf; ++j)
            if (z[j]) a += G.col(j) * static_cast<ld>(z[j]);
        return a.cwiseAbs().maxCoeff();
    };
    // Descent from the closest moves of the beam: one reduced row added or
    // taken away at a time while the conditions' excess over 0.95 falls.
    // The nearest planes balance the conditions only in the sum of squares;
    // this trades them against each other in the largest one.
    auto descend = [&](std::vector<std::vector<long long>> &moves) {
        std::vector<VecL> gc(n, VecL::Zero(q));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < nf; ++j)
                if (comb[i][j]) gc[i] += G.col(j) * static_cast<ld>(comb[i][j]);
        auto excess = [](const VecL &a) {
            ld e = 0;
            for (int c = 0; c < a.size(); ++c) {
                const ld x = std::fabs(a(c)) - 0.95L;
                if (x > 0) e += x * x;
            }
            return e;
        };
        std::vector<std::pair<ld, int>> order;
        for (int s = 0; s < static_cast<int>(moves.size()); ++s) order.push_back({worst_of(moves[s]), s});
        std::sort(order.begin(), order.end());
        const int tries = std::min<int>(static_cast<int>(order.size()), 8);
        for (int o = 0; o < tries; ++o) {
            std::vector<long long> &z = moves[order[o].second];
            VecL a = rho;
            for (int j = 0; j < nf; ++j)
                if (z[j]) a += G.col(j) * static_cast<ld>(z[j]);
            ld e = excess(a);
            for (int pass = 0; pass < 60 && e > 0; ++pass) {
                bool moved = false;
                for (int i = 0; i < n && e > 0; ++i)
                    for (int sg : {1, -1}) {
                        const VecL b = a + static_cast<ld>(sg) * gc[i];
                        const ld e2 = excess(b);
                        if (e2 < e) {
                            a = b, e = e2, moved = true;
                            for (int j = 0; j < nf; ++j) z[j] += sg * comb[i][j];
                            break;
                        }
                    }
                // Stuck: one pair of rows at a time, then the single rows again.
                for (int i = 0; i < n && !moved; ++i)
                    for (int sg : {1, -1}) {
                        if (moved) break;
                        const VecL ai = a + static_cast<ld>(sg) * gc[i];
                        for (int k = i + 1; k < n && !moved; ++k)
                            for (int sk : {1, -1}) {
                                ld e2 = 0;
                                for (int c = 0; c < q && e2 < e; ++c) {
                                    const ld x = std::fabs(ai(c) + sk * gc[k](c)) - 0.95L;
                                    if (x > 0) e2 += x * x;
                                }
                                if (e2 < e) {
                                    a = ai + static_cast<ld>(sk) * gc[k], e = e2, moved = true;
                                    for (int j = 0; j < nf; ++j) z[j] += sg * comb[i][j] + sk * comb[k][j];
                                    break;
                                }
                            }
                    }
                if (!moved) break;
            }
        }
        std::vector<std::pair<ld, int>> keyed;
        for (int s = 0; s < static_cast<int>(moves.size()); ++s) keyed.push_back({worst_of(moves[s]), s});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
        std::vector<std::vector<long long>> sorted;
        for (const auto &k : keyed) sorted.push_back(std::move(moves[k.second]));
        moves.swap(sorted);
        if (trace && !moves.empty()) std::fprintf(stderr, "  close moves: after descent, closest %.3Lg tolerances off\n", worst_of(moves[0]));
    };
    std::vector<long long> zt(nf, 0);
    ld last = 1e300;
    std::vector<std::vector<long long>> out;
    for (int round = 0, fin = 0; round < 400; ++round) {
        VecL t = VecL::Zero(dim);
        {
            VecL a = rho;
            for (int j = 0; j < nf; ++j) {
                t(j) = -D * static_cast<ld>(zt[j]);
                if (zt[j]) a += G.col(j) * static_cast<ld>(zt[j]);
            }
            for (int c = 0; c < q; ++c) t(nf + c) = -D * W * a(c);
        }
        VecL y0(n);
        for (int i = 0; i < n; ++i) y0(i) = t.dot(bs.row(i).transpose()) / r(i);
        std::vector<branch> cur{{y0, std::vector<long long>(n, 0), 0}};
        const int width = fin ? beam : 1;
        for (int i = n - 1; i >= 0; --i) {
            std::vector<branch> next;
            next.reserve(2 * cur.size());
            for (const branch &s : cur) {
                const ld f = s.y(i), c0 = std::round(f);
                for (int a = 0; a < 2; ++a) {
                    const ld c = a == 0 ? c0 : (f > c0 ? c0 + 1 : c0 - 1);
                    branch nb{s.y, s.c, s.dist + (f - c) * (f - c) * r(i)};
                    nb.c[i] = static_cast<long long>(c);
                    if (c != 0) nb.y.head(i) -= c * mu.row(i).head(i).transpose();
                    next.push_back(std::move(nb));
                }
            }
            if (static_cast<int>(next.size()) > width) {
                std::nth_element(next.begin(), next.begin() + width, next.end(),
                                 [](const branch &x, const branch &y) { return x.dist < y.dist || (x.dist == y.dist && x.c < y.c); });
                next.resize(width);
            }
            cur.swap(next);
        }
        std::sort(cur.begin(), cur.end(), [](const branch &x, const branch &y) { return x.dist < y.dist || (x.dist == y.dist && x.c < y.c); });
        ld best = 1e300;
        std::vector<long long> zbest;
        for (const branch &s : cur) {
            std::vector<long long> z = zt;
            for (int i = 0; i < n; ++i)
                if (s.c[i])
                    for (int j = 0; j < nf; ++j) z[j] += s.c[i] * comb[i][j];
            const ld w = worst_of(z);
            if (w < best) best = w, zbest = z;
            if (fin) out.push_back(std::move(z));
        }
        if (trace) std::fprintf(stderr, "  close moves: round %d, closest %.3Lg tolerances off\n", round, best);
        if (fin) {
            descend(out);
            break;
        }
        zt = zbest;
        if (best > 0.9L * last || round == 398) fin = 1;
        last = std::min(last, best);
    }
    return out;
}

}  // namespace datagen::close_moves
