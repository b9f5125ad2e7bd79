// Trades of one input between two rows of D, and how a set that copies
// rows of D at some of its columns follows them.
#ifndef KRIGEVAL_DATAGEN_SETS_D_TO_H_LAST_SWAPS_H
#define KRIGEVAL_DATAGEN_SETS_D_TO_H_LAST_SWAPS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace datagen {

// Rows a and b (0-based) exchanged their values of input k (0-based).
struct row_trade {
    int a, b, k;
};

// The rows as they stood before the trades, from the rows after them: the
// trades undone in reverse order, so that a row that took part in several
// trades, in one input or in several, comes back to its own values.
template <class Row> std::vector<Row> rows_before_trades(std::vector<Row> rows, const std::vector<row_trade> &trades)
{
    for (auto it = trades.rbegin(); it != trades.rend(); ++it) std::swap(rows[it->a][it->k], rows[it->b][it->k]);
    return rows;
}

// A table whose column q holds input cols[q] of a row (-1: a column of its
// own) takes the trades made on rows: every sample that equalled a traded
// row at the table's columns before the trades takes that row's values
// after them.  Samples that equalled no traded row stay as they are, also
// those that happen to equal a row as it stands after the trades.  Returns
// the number of values changed.
template <class Row>
int follow_trades(std::vector<std::vector<long>> &table, const std::vector<int> &cols, const std::vector<Row> &rows_after,
                  const std::vector<row_trade> &trades)
{
    if (trades.empty()) return 0;
    const std::vector<Row> before = rows_before_trades(rows_after, trades);
    auto copies = [&](const Row &r) {
        std::vector<std::size_t> out;
        for (std::size_t j = 0; j < table.size(); ++j) {
            bool same = true;
            for (std::size_t q = 0; q < cols.size() && same; ++q)
                if (cols[q] >= 0) same = table[j][q] == r[cols[q]];
            if (same) out.push_back(j);
        }
        return out;
    };
    std::vector<std::pair<int, std::vector<std::size_t>>> of_row;
    for (const row_trade &t : trades)
        for (int r : {t.a, t.b}) {
            bool known = false;
            for (const auto &p : of_row) known = known || p.first == r;
            if (!known) of_row.push_back({r, copies(before[r])});
        }
    int changed = 0;
    for (const auto &[r, samples] : of_row)
        for (std::size_t q = 0; q < cols.size(); ++q) {
            if (cols[q] < 0) continue;
            for (std::size_t j : samples) {
                const long to = rows_after[r][cols[q]];
                changed += table[j][q] != to;
                table[j][q] = to;
            }
        }
    return changed;
}

// A weighted distance sum of a row from a point, both in thousandths:
// the sum over the inputs of w[k] |x[k] - row[k]|^p, the differences taken
// in whole units.
template <class Row> double weighted_distance(const Row &row, const std::vector<long> &x, const std::vector<double> &w, double p)
{
    double s = 0.0;
    for (std::size_t k = 0; k < w.size(); ++k)
        if (w[k] != 0.0) s += w[k] * std::pow(static_cast<double>(std::labs(x[k] - row[k])) / 1000.0, p);
    return s;
}

// A trade of input k between row a and row b that brings row a nearer a
// point: its sum falls by `gain`, and row b's comes to `partner_after`.
struct nearer_trade {
    int b, k;
    double gain, partner_after;
};

// Every trade of one input between row a and another row that lowers row
// a's weighted distance sum from x, for the pairs `allowed(b, k)` lets
// through and whose partner's sum after it stays at most partner_cap: the
// largest gain first, between equal gains the partner left nearer x.
template <class Row, class allowed_t>
std::vector<nearer_trade> trades_toward(const std::vector<Row> &rows, int a, const std::vector<long> &x, const std::vector<double> &w,
                                        double p, double partner_cap, allowed_t allowed)
{
    std::vector<nearer_trade> out;
    auto term = [&](std::size_t k, long v) { return w[k] * std::pow(static_cast<double>(std::labs(x[k] - v)) / 1000.0, p); };
    for (std::size_t k = 0; k < w.size(); ++k) {
        if (w[k] == 0.0) continue;
        for (std::size_t b = 0; b < rows.size(); ++b) {
            if (static_cast<int>(b) == a || rows[b][k] == rows[a][k]) continue;
            const double gain = term(k, rows[a][k]) - term(k, rows[b][k]);
            if (gain <= 0.0) continue;
            const double after = weighted_distance(rows[b], x, w, p) + gain;
            if (after > partner_cap || !allowed(static_cast<int>(b), static_cast<int>(k))) continue;
            out.push_back({static_cast<int>(b), static_cast<int>(k), gain, after});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const nearer_trade &l, const nearer_trade &r) {
        return l.gain != r.gain ? l.gain > r.gain : l.partner_after < r.partner_after;
    });
    return out;
}

// What one input of a set asks of its most frequent values: its upper
// bound as the one most frequent value, a value strictly inside its range
// as the one most frequent value, or a named value held at least `count`
// times.
struct frequency_goal {
    enum kind_t { upper, inside, at_least } kind;
    int input;        // 1-based
    long value = 0;   // for at_least
    int count = 0;    // for at_least
};

// How far the counts of one input (value -> number of samples holding it,
// bounds lo and hi) stand from the goal: met when 1 or more.  For a most
// frequent value, the count of the best value the goal accepts less the
// count of the best other value; for a count, how many more samples hold
// the value than the goal asks, plus 1.
template <class Counts> long goal_margin(const Counts &n, long lo, long hi, const frequency_goal &g)
{
    auto at = [&](long x) {
        const auto it = n.find(x);
        return it == n.end() ? 0L : static_cast<long>(it->second);
    };
    if (g.kind == frequency_goal::at_least) return at(g.value) - g.count + 1;
    long best = -1, best_value = 0;
    for (const auto &[x, q] : n) {
        const bool accepted = g.kind == frequency_goal::upper ? x == hi : x > lo && x < hi;
        if (accepted && static_cast<long>(q) > best) best = q, best_value = x;
    }
    long other = 0;
    for (const auto &[x, q] : n)
        if (best < 0 || x != best_value) other = std::max(other, static_cast<long>(q));
    return std::max(best, 0L) - other;
}

// The margin after one sample of the input gives up value `gives` and
// takes value `takes` instead.
template <class Counts>
long goal_margin_after(Counts n, long lo, long hi, const frequency_goal &g, long gives, long takes)
{
    if (--n[gives] == 0) n.erase(gives);
    ++n[takes];
    return goal_margin(n, lo, hi, g);
}

}  // namespace datagen

#endif
