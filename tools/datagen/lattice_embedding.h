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

#include <cstdlib>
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

}  // namespace datagen::lattice

#endif
