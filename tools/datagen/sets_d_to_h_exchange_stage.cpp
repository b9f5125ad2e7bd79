// The exchange of values into set H as a step of D's refinement: it works
// on D's table in thousandths with the row maps of E to H, leaves alone
// every cell that a stated fact names, and writes the table back.
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "datagen.h"
#include "sets_d_to_h_exchange.h"
#include "sets_d_to_h_facts.h"
#include "sets_d_to_h_frozen.h"

namespace datagen {

void settle_h_by_exchange(const context &c, std::vector<std::array<long, 124>> &m)
{
    using namespace dh;
    exchange_table t;
    t.d.assign(544, std::vector<long>(124));
    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) t.d[i][k] = m[i][k];
    for (char l : {'e', 'f', 'g', 'h'}) t.rows[l] = c.sets.at(l).rows_in_d;
    for (int k = 0; k < 124; ++k) t.lo.push_back(to_thousandths(c.t.xl[k])), t.hi.push_back(to_thousandths(c.t.xu[k]));
    t.first_block_end = 316;  // H's spread block is drawn from D rows 1 to 316, its gathered block from the rest

    // Cells left as they are: the stated values of every set, the fine
    // samples, the samples of the groups that share one setting, the
    // samples named for their counts of values at a bound, and the samples
    // of H named for their rows, counts or closest pairs.
    t.frozen.assign(544, std::vector<bool>(124, false));
    freeze_named_cells(c, t.rows, t.frozen);
    freeze_rows_named_for_counts(t.rows.at('h'), t.frozen);

    // Columns open to swaps: the 65 of the setting the gathered group
    // shares (the other 59 are set C's inputs, on which C's samples are
    // matched with H's), less set I's inputs (rows of D equal samples of I
    // there), less inputs 37 and 67, whose values at the lower bound and
    // above 2.2 are counted by sample, and inputs 116 and 117, which decide
    // H's farthest pairs.
    {
        std::set<int> out(c.t.rrrr, c.t.rrrr + 44);
        for (int k : {37, 67, 116, 117}) out.insert(k);
        for (int k : shared65)
            if (!out.count(k)) t.columns.push_back(k);
    }

    exchange_targets want;
    want.whole = 3802;
    want.one = 30975;
    want.two = 28049;
    for (std::size_t a = 0; a < h_bound_columns.size(); ++a) {
        const int k = h_bound_columns[a];
        want.holders.push_back({k, t.lo[k - 1], h_at_lower[a]});
        want.holders.push_back({k, t.hi[k - 1], h_at_upper[a]});
    }

    const exchange_counts before = count_h(t);
    const std::vector<exchange_swap> swaps = exchange_into_h(t, want);
    const exchange_counts after = count_h(t);
    std::printf("set H exchange: %zu swaps; whole %ld -> %ld, one decimal %ld -> %ld, two %ld -> %ld, sum %ld -> %ld\n",
                swaps.size(), before.whole, after.whole, before.one, after.one, before.two, after.two, before.sum,
                after.sum);
    for (const exchange_swap &s : swaps) std::printf("set H exchange: D rows %d and %d, input %d\n", s.a, s.b, s.k);

    for (int i = 0; i < 544; ++i)
        for (int k = 0; k < 124; ++k) m[i][k] = t.d[i][k];
}

}  // namespace datagen
