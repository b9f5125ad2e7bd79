// Exchange of values between H's samples and the D samples H leaves out;
// see sets_d_to_h_exchange.h.
#include "sets_d_to_h_exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>


namespace datagen::dh {

namespace {

enum form { whole, one, two, three };

form form_of(long x)
{
    if (x % 1000 == 0) return whole;
    if (x % 100 == 0) return one;
    if (x % 10 == 0) return two;
    return three;
}

struct search {
    exchange_table &t;
    const exchange_targets &want;
    std::vector<char> in_h;
    std::vector<int> key;              // membership in E, F and G as three bits
    std::vector<bool> used;            // rows already part of a swap
    std::vector<std::map<long, int>> held;  // per column: H samples holding each value
    std::set<std::pair<int, long>> pinned;  // (column, value) whose holders are a target
    std::set<int> pinned_columns;
    std::vector<int> outside;          // D rows not in H
    std::vector<exchange_swap> done;
    std::vector<int> h_rows;           // H's rows in the order they are tried

    search(exchange_table &tt, const exchange_targets &w) : t(tt), want(w)
    {
        const int n = static_cast<int>(t.d.size());
        in_h.assign(n + 1, 0);
        key.assign(n + 1, 0);
        used.assign(n + 1, false);
        for (int r : t.rows.at('h')) in_h[r] = 1;
        int bit = 1;
        for (char l : {'e', 'f', 'g'}) {
            for (int r : t.rows.at(l)) key[r] |= bit;
            bit <<= 1;
        }
        held.assign(t.lo.size(), {});
        for (int r : t.rows.at('h'))
            for (std::size_t k = 0; k < t.lo.size(); ++k) ++held[k][t.d[r - 1][k]];
        for (const auto &h : want.holders) {
            pinned.insert({static_cast<int>(h[0]), h[1]});
            pinned_columns.insert(static_cast<int>(h[0]));
        }
        for (int r = 1; r <= n; ++r)
            if (!in_h[r]) outside.push_back(r);
        // Both lists are tried from their ends: the D rows H leaves out
        // from the last, H's samples from the last in H's order.
        std::reverse(outside.begin(), outside.end());
        h_rows.assign(t.rows.at('h').rbegin(), t.rows.at('h').rend());
    }

    long at(int r, int k) const { return t.d[r - 1][k - 1]; }
    bool bound(int k, long x) const { return x == t.lo[k - 1] || x == t.hi[k - 1]; }
    bool partners(int a, int b) const
    {
        return in_h[a] && !in_h[b] && key[a] == key[b] && (a <= t.first_block_end) == (b <= t.first_block_end);
    }
    bool open(int r, int k) const { return !t.frozen[r - 1][k - 1]; }
    // A value that may leave H in column k: at least three holders stay.
    bool may_leave(int k, long x) const { return held[k - 1].at(x) > 3; }
    bool pinned_value(int k, long x) const { return pinned.count({k, x}) > 0; }

    void apply(int a, int b, int k)
    {
        long &x = t.d[a - 1][k - 1], &y = t.d[b - 1][k - 1];
        --held[k - 1][x];
        ++held[k - 1][y];
        std::swap(x, y);
        used[a] = used[b] = true;
        done.push_back({a, b, k});
    }

    // One more (gain) or one fewer H sample holding the bound v of column k.
    // The main swap moves v against its neighbouring level; a second swap in
    // a column without a target moves the same kind of bound the other way,
    // so the set keeps its count of values at that bound and its sum.  The
    // second swap shares a row with the first where it can, so that row
    // keeps its own count.
    bool step_bound(int k, long v, bool gain)
    {
        const bool upper = v == t.hi[k - 1];
        const long w = upper ? v - 50 : v + 50;
        if (bound(k, w)) return false;
        for (int b : outside) {
            if (used[b]) continue;
            for (int a : h_rows) {
                if (used[a] || !partners(a, b) || !open(a, k) || !open(b, k)) continue;
                if (gain ? !(at(b, k) == v && at(a, k) == w && may_leave(k, w))
                         : !(at(a, k) == v && at(b, k) == w && may_leave(k, v)))
                    continue;
                // The second swap: in column q the bound of the same kind
                // goes the other way between a2 (in H) and b2.
                int best_a = 0, best_b = 0, best_q = 0, best_rank = 3;
                for (int q : t.columns) {
                    if (q == k || pinned_columns.count(q)) continue;
                    const long u = upper ? t.hi[q - 1] : t.lo[q - 1];
                    const long un = upper ? u - 50 : u + 50;
                    if (bound(q, un)) continue;
                    for (int b2 : outside) {
                        if (used[b2] && b2 != b) continue;
                        for (int a2 : h_rows) {
                            if ((used[a2] && a2 != a) || !partners(a2, b2) || !open(a2, q) || !open(b2, q)) continue;
                            if (gain ? !(at(a2, q) == u && at(b2, q) == un && may_leave(q, u))
                                     : !(at(b2, q) == u && at(a2, q) == un && may_leave(q, un)))
                                continue;
                            const int rank = (a2 == a) || (b2 == b) ? 0 : 1;
                            if (rank < best_rank) best_rank = rank, best_a = a2, best_b = b2, best_q = q;
                        }
                    }
                }
                if (!best_q) continue;
                apply(a, b, k);
                apply(best_a, best_b, best_q);
                return true;
            }
        }
        return false;
    }

    long miss(const exchange_counts &c) const
    {
        long m = 0;
        if (want.whole >= 0) m += std::labs(c.whole - want.whole);
        if (want.one >= 0) m += std::labs(c.one - want.one);
        if (want.two >= 0) m += std::labs(c.two - want.two);
        return m;
    }

    // Two swaps between one pair of samples, one level up and one level
    // down, neither touching a bound or a value whose holders are a target:
    // both rows keep their sums and their values at a bound.  The pair that
    // brings the decimal forms nearest their targets is taken.
    bool step_forms()
    {
        exchange_counts now = count_h(t);
        const long before = miss(now);
        if (before == 0) return false;
        long best = before;
        exchange_swap s1{}, s2{};
        for (int b : outside) {
            if (used[b]) continue;
            for (int a : h_rows) {
                if (used[a] || !partners(a, b)) continue;
                std::vector<std::pair<int, long>> ups, downs;  // column, change of H's value
                for (int k : t.columns) {
                    const long x = at(a, k), y = at(b, k);
                    if (std::labs(x - y) != 50 || !open(a, k) || !open(b, k)) continue;
                    if (bound(k, x) || bound(k, y) || pinned_value(k, x) || pinned_value(k, y) || !may_leave(k, x)) continue;
                    (y > x ? ups : downs).push_back({k, y - x});
                }
                for (auto [k1, d1] : ups)
                    for (auto [k2, d2] : downs) {
                        exchange_counts c = now;
                        for (int k : {k1, k2}) {
                            for (auto [x, s] : {std::pair<long, int>{at(a, k), -1}, {at(b, k), 1}}) {
                                switch (form_of(x)) {
                                case whole: c.whole += s; break;
                                case one: c.one += s; break;
                                case two: c.two += s; break;
                                case three: c.three += s; break;
                                }
                            }
                        }
                        const long m = miss(c);
                        if (m < best) best = m, s1 = {a, b, k1}, s2 = {a, b, k2};
                    }
            }
        }
        if (best == before) return false;
        apply(s1.a, s1.b, s1.k);
        apply(s2.a, s2.b, s2.k);
        return true;
    }
};

}  // namespace

exchange_counts count_h(const exchange_table &t)
{
    exchange_counts c;
    for (int r : t.rows.at('h'))
        for (long x : t.d[r - 1]) {
            c.sum += x;
            switch (form_of(x)) {
            case whole: ++c.whole; break;
            case one: ++c.one; break;
            case two: ++c.two; break;
            case three: ++c.three; break;
            }
        }
    return c;
}

std::vector<exchange_swap> exchange_into_h(exchange_table &t, const exchange_targets &want)
{
    search s(t, want);
    for (const auto &h : want.holders) {
        const int k = static_cast<int>(h[0]);
        const long v = h[1];
        if (!s.bound(k, v)) continue;
        for (int guard = 0; guard < 64; ++guard) {
            const int n = s.held[k - 1][v];
            if (n == h[2] || !s.step_bound(k, v, n < h[2])) break;
        }
    }
    for (int guard = 0; guard < 256 && s.step_forms(); ++guard) {
    }
    return s.done;
}

}  // namespace datagen::dh
