// The search for one trade of values into the tail rows of a table (see
// sets_d_to_h_tail.h); kept apart from the set build so that it can be
// tried on small tables.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "sets_d_to_h_tail.h"

namespace datagen::dh {

tail_result swap_into_tail(tail_problem &p)
{
    tail_result res;
    if (p.reaches(p.d)) {
        res.reached = true;
        return res;
    }
    struct candidate {
        long diff;
        tail_swap s;
    };
    std::vector<candidate> cands;
    std::set<std::pair<int, int>> seen;  // a trade between two tail rows is listed once
    for (auto t = p.tail.rbegin(); t != p.tail.rend(); ++t) {
        const int a = *t;
        for (int k : p.columns)
            for (int b : p.group) {
                if (b == a || p.d[a][k] == p.d[b][k] || p.frozen[a][k] || p.frozen[b][k]) continue;
                if (!p.tail_side_only.empty() && p.tail_side_only[b]) continue;
                if (std::find(p.tail.begin(), p.tail.end(), b) != p.tail.end() &&
                    !seen.insert({std::min(a, b) * 100000 + k, std::max(a, b)}).second)
                    continue;
                cands.push_back({std::labs(p.d[a][k] - p.d[b][k]), {a, b, k}});
            }
    }
    std::stable_sort(cands.begin(), cands.end(),
                     [](const candidate &x, const candidate &y) { return x.diff < y.diff; });
    for (const candidate &c : cands) {
        if (res.tried >= p.tries) break;
        const auto [a, b, k] = c.s;
        std::swap(p.d[a][k], p.d[b][k]);
        if (p.keeps(p.d, c.s)) {
            ++res.tried;
            if (p.reaches(p.d)) {
                res.reached = res.swapped = true;
                res.swap = c.s;
                return res;
            }
        }
        std::swap(p.d[a][k], p.d[b][k]);
    }
    return res;
}

}  // namespace datagen::dh
