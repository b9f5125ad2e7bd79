// One value of a column traded between a sample of H and another sample,
// so that the outputs models 24 and 22 state to the bit can come out at all.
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
//
// Model 22 states the weights of H's last sample and its own values at a
// few samples: such a value is the partial sum before the last term plus
// that term, which only the sample's own values and the last sample's
// decide.  When the partial sum lies in a coarser binade than the value,
// the term's last bit decides which values can come out, so the same kind
// of trade, with the sample itself as the row that moves and a partner
// among H's samples that no model states anything of, mends it.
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

// A model's constants that decide which of its outputs to the bit can come
// out once the weights before its held samples are free.
struct held_tail {
    int model = 0;
    std::vector<double> theta;    // scales, one per input
    double beta1 = 0, p = 0, evp = 0;
    std::vector<int> rows;        // rows of the table (0-based) of the held samples, in the model's order
    std::vector<double> weights;  // their stated weights
};

// An output stated to the bit: at an input of its own or, when row is set,
// at that row of the table (the model's value at one of its samples).
struct held_output {
    int row = -1;
    std::vector<double> x;
    double want = 0;
};

// Whether `out` can come out with the table d (values in thousandths):
// some partial sum near the one that gives it, on the grid of its own
// unit, yields it once the held terms are added.  `nearest` gets the
// distance of the nearest value that can come out, in units in the last
// place of the output.  No held samples: always.
bool held_output_reaches(const held_tail &h, const std::vector<std::vector<long>> &d, const held_output &out,
                         long long *nearest);

}  // namespace dh

// The passes over D's table in thousandths (rows of D, 0-based cells);
// far_cols / far_rows and far_scales / far_min are the guards of the set
// search (points of set I to stay away from, and E's distance sums from
// the far design).  Returns the rows of D (0-based) whose values the
// values of model 22 mended here rest on: later stages must hold them.
std::vector<int> reach_tail_outputs_of_h(const context &c, std::vector<std::array<long, 124>> &m,
                                         const std::vector<int> &far_cols, const std::vector<std::vector<long>> &far_rows,
                                         const std::vector<double> &far_scales, double far_min);

}  // namespace datagen

#endif
