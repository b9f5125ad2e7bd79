// The cells of D that the passes over D's table after its build leave as
// they are because a stated fact names them.
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_FROZEN_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_FROZEN_H

#include <algorithm>
#include <map>
#include <vector>

#include "datagen.h"
#include "sets_d_to_h_facts.h"

namespace datagen::dh {

// The D row, 1-based, of each sample of E, F, G and H, by the set's letter.
inline std::map<char, std::vector<int>> rows_in_d_of_e_to_h(const context &c)
{
    std::map<char, std::vector<int>> rows;
    for (char l : {'e', 'f', 'g', 'h'}) rows[l] = c.sets.at(l).rows_in_d;
    return rows;
}

// frozen: 544 rows of 124 flags, indexed [row - 1][column - 1].
template <class Table> void freeze_row(Table &frozen, int r) { std::fill(frozen[r - 1].begin(), frozen[r - 1].end(), true); }

// How much of the 40 samples that share one setting a pass keeps: the
// whole rows, or only the 65 inputs of that setting (the rows' values at
// C's design inputs then stay open to it).
enum class group40_kept { whole_rows, shared_inputs };

// Marks in frozen the stated rows and elements of D to H (rows: the D row,
// 1-based, of each sample of 'e' to 'h'), the fine samples, the 40 samples
// that share one setting (as 'group40' says), the rows 411, 478, 453, 396
// and 544, and the 21 shared inputs of the other samples of the 49-sample
// group.  Cells already marked stay marked.
template <class Table>
void freeze_named_cells(const context &c, const std::map<char, std::vector<int>> &rows, Table &frozen,
                        group40_kept group40_cells = group40_kept::whole_rows)
{
    for (char l : {'d', 'e', 'f', 'g', 'h'}) {
        const fact_file &ff = c.set_facts.at(l);
        auto row_of = [&](int i) { return l == 'd' ? i : rows.at(l).at(i - 1); };
        for (const fact *f : ff.all("row")) freeze_row(frozen, row_of(f->integer(0)));
        for (const fact *f : ff.all("elem")) frozen[row_of(f->integer(0)) - 1][f->integer(1) - 1] = true;
    }
    for (int r : fine_d) freeze_row(frozen, r);
    for (int r : group40) {
        if (group40_cells == group40_kept::whole_rows) freeze_row(frozen, r);
        else
            for (int k : shared65) frozen[r - 1][k - 1] = true;
    }
    for (int r : {411, 478, 453, 396, 544}) freeze_row(frozen, r);
    for (int r : group49_extra)
        for (int k : shared21) frozen[r - 1][k - 1] = true;
}

// Marks the D rows named for their counts of values at a bound or their
// objective, and the samples of H named for their rows, counts or closest
// pairs (h_rows: the D row, 1-based, of each sample of H): the rows that the
// exchange of values into H and the placing of H's extremes keep whole.
template <class Table> void freeze_rows_named_for_counts(const std::vector<int> &h_rows, Table &frozen)
{
    for (int r : {2, 218, 121, 311, 329, 313, 314, 315, 497, 378}) freeze_row(frozen, r);
    for (int i : {1, 2, 120, 204, 238, 242, 258, 281, 313, 321, 382, 425, 445, 468, 514}) freeze_row(frozen, h_rows.at(i - 1));
}

}  // namespace datagen::dh

#endif
