// Reading the reduced basis of a closest-vector embedding.
//
// The embedding's rows are the whole moves of nf unknowns (their own
// columns scaled by Dz), what each move does to the conditions, and one
// row more that carries the target, with S in the last column.  After the
// reduction a row whose last entry is +S or -S carries the target once;
// with that sign folded in, and its first nf entries whole multiples of
// Dz, it is a candidate: the moves that bring the target nearest, as the
// reduction found them.
#ifndef KRIGEVAL_DATAGEN_LATTICE_EMBEDDING_H
#define KRIGEVAL_DATAGEN_LATTICE_EMBEDDING_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <vector>

#include <fplll.h>

namespace datagen::lattice {

// The candidates of the reduced basis B, in the order of its rows: per
// candidate the nf moves (the row's entries over Dz, the target's sign
// folded in).
inline std::vector<std::vector<long long>> embedded_moves(const fplll::ZZ_mat<mpz_t> &B, int nf, long S, long Dz)
{
    std::vector<std::vector<long long>> out;
    const int last = B.get_cols() - 1;
    for (int row = 0; row < B.get_rows(); ++row) {
        const long e = B[row][last].get_si();
        if (std::labs(e) != S) continue;
        const int sgn = e > 0 ? 1 : -1;
        std::vector<long long> d(static_cast<std::size_t>(nf));
        bool whole = true;
        for (int j = 0; j < nf; ++j) {
            const long v = B[row][j].get_si() * sgn;
            if (v % Dz != 0) whole = false;
            d[static_cast<std::size_t>(j)] = v / Dz;
        }
        if (whole) out.push_back(std::move(d));
    }
    return out;
}

// The embedding of whole moves of m unknowns against nc conditions, every
// entry multiplied by `scale` and rounded: row a holds 1 in column a and
// effect(a, c) in column m + c, the last row holds target(c) there and 1 in
// the last column.  Reduced by LLL; false when the reduction fails.
template <class Effect, class Target>
bool reduced_embedding(fplll::ZZ_mat<mpz_t> &B, int m, int nc, double scale, Effect effect, Target target)
{
    const int cols = m + nc + 1;
    B.resize(m + 1, cols);
    auto put = [&](int row, int col, double x) { mpz_set_d(B[row][col].get_data(), std::nearbyint(x * scale)); };
    for (int row = 0; row <= m; ++row)
        for (int col = 0; col < cols; ++col) put(row, col, 0);
    for (int a = 0; a < m; ++a) {
        put(a, a, 1);
        for (int c = 0; c < nc; ++c) put(a, m + c, effect(a, c));
    }
    for (int c = 0; c < nc; ++c) put(m, m + c, target(c));
    put(m, cols - 1, 1);
    try {
        fplll::lll_reduction(B);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// The rows of a basis that reduced_embedding reduced, each as its m whole
// moves: those that carry the target once (its sign folded in), in the
// order of the rows, and the short ones that do not carry it.  Rows that
// move nothing are left out.
struct embedding_rows {
    std::vector<std::vector<long>> carrying, shorts;
};
inline embedding_rows read_embedding(const fplll::ZZ_mat<mpz_t> &B, int m, double scale)
{
    embedding_rows out;
    const int last_col = B.get_cols() - 1;
    const long emb = static_cast<long>(scale);
    for (int row = 0; row <= m; ++row) {
        const long last = mpz_get_si(B[row][last_col].get_data());
        std::vector<long> k(m);
        bool any = false;
        for (int a = 0; a < m; ++a) k[a] = std::lround(mpz_get_d(B[row][a].get_data()) / scale), any = any || k[a] != 0;
        if (!any) continue;
        if (last == emb || last == -emb) {
            for (long &x : k) x *= last > 0 ? 1 : -1;
            out.carrying.push_back(std::move(k));
        } else if (last == 0) {
            out.shorts.push_back(std::move(k));
        }
    }
    return out;
}

// A single unit of each of m unknowns, appended to `moves`.
inline void add_unit_moves(std::vector<std::vector<long>> &moves, int m)
{
    for (int a = 0; a < m; ++a) {
        std::vector<long> k(m, 0);
        k[a] = 1;
        moves.push_back(std::move(k));
    }
}

// k set to the sum of one to three of `moves`, each drawn from r with a
// drawn sign.
template <class Rng>
void random_combination(std::vector<long> &k, const std::vector<std::vector<long>> &moves, Rng &r)
{
    std::fill(k.begin(), k.end(), 0);
    const int parts = 1 + r.below(3);
    for (int p = 0; p < parts; ++p) {
        const std::vector<long> &s = moves[r.below(static_cast<int>(moves.size()))];
        const long sg = r.below(2) ? 1 : -1;
        for (std::size_t a = 0; a < k.size(); ++a) k[a] += sg * s[a];
    }
}

}  // namespace datagen::lattice

#endif
