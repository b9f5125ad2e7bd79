// One value of a column traded between a sample at the end of H's order
// and another sample of D's gathered group, so that the outputs model 24
// states to the bit can come out at all.
//
// Model 24 states the weights of H's last samples.  Its output is the last
// of a chain of rounded partial sums, so with those weights held it can
// only take the values that the partial sum before them, which lies on the
// grid of its own unit, gives once the stated terms are added: the last
// samples' values alone decide which outputs are possible.  When a stated
// output is not among them, a trade of one value between one of those
// samples and another sample of the group that shares the same sets moves
// their terms without changing any column's values as a multiset, in D or
// in any set made of it.  The trades are tried smallest first (the two
// values nearest each other), each against every guard of the set build,
// and the first one that lets every stated output come out is kept.  The
// partner is never a sample whose weight a model of sets E to H states:
// such a sample's term in that model is fixed, so a change of its inputs
// could not be taken up by its own weight.  (The tail row itself carries
// model 24's stated weights and must move; only its values decide what
// model 24 can give.)
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_TAIL_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_TAIL_H

#include <array>
#include <functional>
#include <vector>

namespace datagen {

struct context;

namespace dh {

struct tail_swap {
    int a = -1, b = -1, k = -1;  // rows (a one of the tail rows) and column, 0-based
};

struct tail_problem {
    std::vector<std::vector<long>> d;        // the table, d[row][column]
    std::vector<int> tail;                   // rows whose values decide the outputs
    std::vector<int> group;                  // rows a tail row may trade with (tail rows among them)
    std::vector<int> columns;                // columns open to trades
    std::vector<std::vector<bool>> frozen;   // cells no trade may touch
    // Rows that may trade only as the tail row (a), never as the partner
    // (b); empty: none.
    std::vector<bool> tail_side_only;
    // Whether every other fact still holds with the trade (a, b, k) made
    // in d; called with the trade in place.
    std::function<bool(const std::vector<std::vector<long>> &, const tail_swap &)> keeps;
    // Whether every stated output can come out with the table as it is.
    std::function<bool(const std::vector<std::vector<long>> &)> reaches;
    long tries = 100000;  // at most so many tables tested with `reaches`
};

struct tail_result {
    bool reached = false;  // the outputs can come out (before or after the trade)
    bool swapped = false;  // a trade was made (it is in d)
    long tried = 0;        // tables tested with `reaches` after a trade
    tail_swap swap;
};

// The trade of the smallest difference of values that `keeps` lets through
// and after which `reaches` holds, made in p.d; none when the table already
// reaches or no trade does (then p.d is as it was).  Among trades of equal
// difference, the later tail rows first, then the columns and partners in
// their order.  A partner marked in tail_side_only is passed over.
tail_result swap_into_tail(tail_problem &p);

}  // namespace dh

// The pass over D's table in thousandths (rows of D, 0-based cells);
// far_cols / far_rows and far_scales / far_min are the guards of the set
// search (points of set I to stay away from, and E's distance sums from
// the far design).
void reach_tail_outputs_of_h(const context &c, std::vector<std::array<long, 124>> &m, const std::vector<int> &far_cols,
                             const std::vector<std::vector<long>> &far_rows, const std::vector<double> &far_scales,
                             double far_min);

}  // namespace datagen

#endif
