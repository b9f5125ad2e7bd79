// Exchange of values between samples of H of one group, to take its spread
// samples away from its clustered ones; see sets_d_to_h_apart.h.
#include "sets_d_to_h_apart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

namespace datagen::dh {

namespace {

const std::set<int> fine_h = {4, 9, 11, 13, 17, 21, 27, 48, 204};
const std::set<int> gathered_h = {2, 120, 281, 309};

enum kind { spread, clustered, fine };

// 124 times the lines 0.26, 0.27 and 0.22, in hundredths; the search aims
// a little beyond the first two so that a distance does not end on a line.
constexpr long spread_line = 3224, apart_line = 3348, near_line = 2728;
constexpr long spread_aim = 3231, apart_aim = 3356;
constexpr int alike_line = 109;
// 124 times 0.2195 and 0.2605, in thousandths: where the search brings a
// clustered sample's nearest sample and its mean position.
constexpr long near_aim = 27218, low_position_aim = 32302;

struct search {
    apart_table &t;
    int nh = 0, nx = 0;
    std::vector<int> row;      // D row (0-based) of each position of H
    std::vector<kind> kinds;
    std::vector<int> pos_of;   // per D row: position of H (0-based) or -1
    long long span_lcm = 1;
    std::vector<long long> weight;  // span_lcm / span, per column
    std::vector<long long> dist;    // nh * nh, in units of 1 / (span_lcm * span)
    std::vector<short> alike;       // nh * nh: inputs in which two samples differ
    std::vector<int> near_count;    // per position: samples within 0.22
    std::vector<int> group;         // per position: which samples it may trade with (-1: none)
    std::vector<long long> position;  // per position: the sum of its positions, in units of 1 / span_lcm
    std::vector<int> lonely;        // clustered samples with no sample within 0.22
    std::vector<std::array<int, 3>> nearest;  // per lonely sample: its three nearest samples
    // D's two populations, the grid samples of rows 1-310 and the rows from
    // 311: per column the sum of positions and of their squares.
    std::vector<int> population;  // per D row: 0, 1 or -1 (neither)
    std::array<std::vector<double>, 2> pos_sum, pos_sq;
    std::array<int, 2> pop_size{};
    std::array<std::vector<std::map<long, int>>, 2> held;  // per population and column: samples holding each value

    explicit search(apart_table &tt) : t(tt)
    {
        nh = static_cast<int>(t.h_rows.size());
        nx = static_cast<int>(t.lo.size());
        pos_of.assign(t.d.size(), -1);
        for (int p = 0; p < nh; ++p) {
            row.push_back(t.h_rows[p] - 1);
            pos_of[t.h_rows[p] - 1] = p;
            const int n = p + 1;
            kinds.push_back(fine_h.count(n) ? fine : gathered_h.count(n) || n > 312 ? clustered : spread);
            // Spread samples trade among themselves; the four gathered ones
            // among themselves; the later clustered samples within the
            // spans 313-350, 351-400, 401-450, 451-500 and 501-514, so that
            // each span keeps how many of its values are at the clustered
            // samples' most used levels.
            group.push_back(kinds.back() == fine ? -1 : kinds.back() == spread ? 0 : n <= 312 ? 1 : n <= 350 ? 2 : n <= 400 ? 3 : n <= 450 ? 4 : n <= 500 ? 5 : 6);
        }
        for (int k = 0; k < nx; ++k) span_lcm = std::lcm(span_lcm, static_cast<long long>(t.hi[k] - t.lo[k]));
        for (int k = 0; k < nx; ++k) weight.push_back(span_lcm / (t.hi[k] - t.lo[k]));
        dist.assign(static_cast<std::size_t>(nh) * nh, 0);
        alike.assign(static_cast<std::size_t>(nh) * nh, 0);
        for (int p = 0; p < nh; ++p)
            for (int q = p + 1; q < nh; ++q) {
                long long x = 0;
                int n = 0;
                for (int k = 0; k < nx; ++k) {
                    const long a = t.d[row[p]][k], b = t.d[row[q]][k];
                    x += std::labs(a - b) * weight[k];
                    n += a != b;
                }
                at(p, q) = at(q, p) = x;
                differ(p, q) = differ(q, p) = static_cast<short>(n);
            }
        population.assign(t.d.size(), -1);
        for (std::size_t r = 0; r < t.d.size(); ++r) {
            bool grid = true;
            for (int k = 0; k < nx; ++k) grid = grid && (t.d[r][k] - t.lo[k]) % 50 == 0;
            population[r] = r >= 310 ? 1 : grid ? 0 : -1;
        }
        for (int b = 0; b < 2; ++b) pos_sum[b].assign(nx, 0.0), pos_sq[b].assign(nx, 0.0), held[b].assign(nx, {});
        for (std::size_t r = 0; r < t.d.size(); ++r)
            if (const int b = population[r]; b >= 0) {
                ++pop_size[b];
                for (int k = 0; k < nx; ++k) {
                    const double x = place(k, t.d[r][k]);
                    pos_sum[b][k] += x, pos_sq[b][k] += x * x;
                    ++held[b][k][t.d[r][k]];
                }
            }
        position.assign(nh, 0);
        for (int p = 0; p < nh; ++p)
            for (int k = 0; k < nx; ++k) position[p] += (t.d[row[p]][k] - t.lo[k]) * weight[k];
        count_near();
    }

    double place(int k, long v) const { return static_cast<double>(v - t.lo[k]) / static_cast<double>(t.hi[k] - t.lo[k]); }
    // A population's mean position and its spread (the mean over the
    // columns of each column's standard deviation).
    std::array<double, 2> population_stats(int b) const
    {
        double mean = 0, spread = 0;
        for (int k = 0; k < nx; ++k) {
            const double m = pos_sum[b][k] / pop_size[b];
            mean += m;
            spread += std::sqrt(std::max(0.0, pos_sq[b][k] / pop_size[b] - m * m));
        }
        return {mean / nx, spread / nx};
    }
    // How far the populations' mean positions and spreads lie beyond
    // 0.0049 of 0.50 and 0.30 (rows 1-310) and 0.33 and 0.20 (rows from
    // 311); the facts allow 0.005.
    double population_miss() const
    {
        const double want[2][2] = {{0.50, 0.30}, {0.33, 0.20}};
        double miss = 0;
        for (int b = 0; b < 2; ++b) {
            const std::array<double, 2> st = population_stats(b);
            miss += std::max(0.0, std::fabs(st[0] - want[b][0]) - 0.0049) + std::max(0.0, std::fabs(st[1] - want[b][1]) - 0.0049);
        }
        return miss;
    }
    // Moves one value of column k from one row of D to another in the
    // populations' sums (the row a gives x and takes y).
    void move_population(int a, int b, int k, long x, long y)
    {
        const int pa = population[a], pb = population[b];
        if (pa == pb) return;
        const double px = place(k, x), py = place(k, y);
        if (pa >= 0) pos_sum[pa][k] += py - px, pos_sq[pa][k] += py * py - px * px, --held[pa][k][x], ++held[pa][k][y];
        if (pb >= 0) pos_sum[pb][k] += px - py, pos_sq[pb][k] += px * px - py * py, --held[pb][k][y], ++held[pb][k][x];
    }
    // Whether the populations' counts of the values x and y in column k,
    // changed by a swap between them, stay as D's blocks ask: every level
    // held by 3 to 18 grid samples of rows 1-310 (1 to 35 in the columns
    // not 1.5 wide), and the same values held by more than half of the
    // rows from 311 (117 of them).
    bool blocks_kept(int k, long x, long y, const std::array<std::vector<std::map<long, int>>, 2> &was) const
    {
        const bool wide15 = t.hi[k] - t.lo[k] == 1500;
        for (long v : {x, y}) {
            auto count = [&](const std::map<long, int> &c) {
                auto it = c.find(v);
                return it == c.end() ? 0 : it->second;
            };
            auto inside = [&](int n) { return wide15 ? n >= 3 && n <= 18 : n >= 1 && n <= 35; };
            const int e0 = count(was[0][k]), e1 = count(held[0][k]);
            if (inside(e0) && !inside(e1)) return false;
            if ((count(was[1][k]) > 117) != (count(held[1][k]) > 117)) return false;
        }
        return true;
    }

    long long &at(int p, int q) { return dist[static_cast<std::size_t>(p) * nh + q]; }
    long long at(int p, int q) const { return dist[static_cast<std::size_t>(p) * nh + q]; }
    short &differ(int p, int q) { return alike[static_cast<std::size_t>(p) * nh + q]; }
    short differ(int p, int q) const { return alike[static_cast<std::size_t>(p) * nh + q]; }
    bool below(long long d, long hundredths) const { return d * 100 < hundredths * span_lcm; }

    void count_near()
    {
        near_count.assign(nh, 0);
        for (int p = 0; p < nh; ++p)
            for (int q = 0; q < nh; ++q)
                if (q != p && below(at(p, q), near_line)) ++near_count[p];
        lonely.clear(), nearest.clear();
        for (int p = 0; p < nh; ++p)
            if (kinds[p] == clustered && near_count[p] == 0) {
                std::vector<std::pair<long long, int>> v;
                for (int q = 0; q < nh; ++q)
                    if (q != p) v.push_back({at(p, q), q});
                std::partial_sort(v.begin(), v.begin() + 3, v.end());
                lonely.push_back(p);
                nearest.push_back({v[0].second, v[1].second, v[2].second});
            }
    }
    // How far a lonely clustered sample's nearest sample lies beyond the
    // aim, in units of the distances over 100, with the distances to p and
    // q taken as dp and dq.
    long long near_shortfall(std::size_t l, int p, long long dp, int q, long long dq) const
    {
        const int o = lonely[l];
        long long d = std::min(dp, dq);
        for (int n : nearest[l])
            if (n != p && n != q) {
                d = std::min(d, at(o, n));
                break;
            }
        return std::max(0LL, 1000 * d - near_aim * span_lcm) / 10;
    }
    // How far a clustered sample's mean position lies below the aim.
    long long position_shortfall(int p, long long pos) const
    {
        if (kinds[p] != clustered) return 0;
        return std::max(0LL, low_position_aim * span_lcm - 1000 * pos) / 10;
    }

    // The line a pair must keep (hundredths of 124 times the distance), and
    // the one the search aims at; zero where the pair has none.
    long line(int p, int q) const
    {
        if (kinds[p] != spread && kinds[q] != spread) return 0;
        return kinds[p] == clustered || kinds[q] == clustered ? apart_line : spread_line;
    }
    long aim(int p, int q) const
    {
        if (kinds[p] != spread && kinds[q] != spread) return 0;
        return kinds[p] == clustered || kinds[q] == clustered ? apart_aim : spread_aim;
    }
    // The fewest inputs in which two samples of H may differ.
    int least_alike(int p, int q) const
    {
        int n = 26;
        if (p < 312 && q < 312) n = 103;
        if (kinds[p] == spread || kinds[q] == spread) n = std::max(n, alike_line);
        if ((kinds[p] == fine) != (kinds[q] == fine)) n = std::max(n, 112);
        return n;
    }
    // How far a pair is from where the search wants it, in units of the
    // distances over 100; a missing differing input weighs a fifth of a span.
    long long shortfall(int p, int q, long long d, int n) const
    {
        const long a = aim(p, q);
        if (!a) return 0;
        long long s = std::max(0LL, a * span_lcm - 100 * d);
        if (kinds[p] == spread || kinds[q] == spread) s += std::max(0, alike_line - n) * 20 * span_lcm;
        return s;
    }
    long long shortfall_of(int p) const
    {
        long long s = position_shortfall(p, position[p]);
        for (int q = 0; q < nh; ++q)
            if (q != p) s += shortfall(p, q, at(p, q), differ(p, q));
        return s;
    }

    double objective_of(int r) const
    {
        double sum = 0.0;
        for (int k = 0; k < nx; ++k) {
            const double term = t.objective[k] * (static_cast<double>(t.d[r][k]) / 1000.0);
            sum = sum + term;
        }
        return sum;
    }
    // The side of its bound that a grid sample's objective keeps (D rows
    // 1-310 at 274.155 or more, but 2, 6, 121 and 218 below 267; the later
    // ones at 262.535 or less, but 313-315 and 411 above 277), with the
    // search's margin; the shortfall, zero where it is met.
    static double objective_miss(int r, double f)
    {
        const int n = r + 1;
        double miss;
        if (n <= 310) miss = (n == 2 || n == 6 || n == 121 || n == 218) ? f - 266.9 : 274.2 - f;
        else miss = (n >= 313 && n <= 315) || n == 411 ? 277.1 - f : f - 262.45;
        return std::max(0.0, miss);
    }
    double far_of(int r) const
    {
        double s = 0;
        for (int k = 0; k < nx; ++k) {
            const double lo = t.lo[k] / 1000.0, hi = t.hi[k] / 1000.0;
            const double x = (hi - lo) * 10.0 + lo;
            s += t.far_scales[k] * std::pow(std::fabs(x - t.d[r][k] / 1000.0), 1.9);
        }
        return s;
    }
    // D samples differ in 21 inputs or more, neighbours in 26.
    int least_alike_d(int a, int b) const
    {
        int n = std::abs(a - b) == 1 ? 26 : 21;
        if (pos_of[a] >= 0 && pos_of[b] >= 0) n = std::max(n, least_alike(pos_of[a], pos_of[b]));
        return n;
    }
    int differ_d(int a, int b) const
    {
        int n = 0;
        for (int k = 0; k < nx; ++k) n += t.d[a][k] != t.d[b][k];
        return n;
    }

    // The change of the shortfall that swapping column k between the
    // positions p and q brings, or nothing where the swap would cross a line
    // that holds.
    bool gain_of(int p, int q, int k, long long &gain) const
    {
        const long x = t.d[row[p]][k], y = t.d[row[q]][k];
        const long long w = weight[k];
        gain = position_shortfall(p, position[p]) - position_shortfall(p, position[p] + (y - x) * w) +
               position_shortfall(q, position[q]) - position_shortfall(q, position[q] + (x - y) * w);
        for (std::size_t l = 0; l < lonely.size(); ++l) {
            const int o = lonely[l];
            const long v = t.d[row[o]][k];
            const long long np = at(p, o) + (std::labs(y - v) - std::labs(x - v)) * w;
            const long long nq = at(q, o) + (std::labs(x - v) - std::labs(y - v)) * w;
            gain += near_shortfall(l, p, at(p, o), q, at(q, o)) - near_shortfall(l, p, np, q, nq);
        }
        // Clustered samples that lose or win a sample within 0.22.
        for (int o = 0; o < nh; ++o) {
            if (o == p || o == q) continue;
            const long v = t.d[row[o]][k];
            const long long dp = at(p, o), dq = at(q, o);
            const long long np = dp + (std::labs(y - v) - std::labs(x - v)) * w;
            const long long nq = dq + (std::labs(x - v) - std::labs(y - v)) * w;
            const int ap = differ(p, o), aq = differ(q, o);
            const int nap = ap - (x != v) + (y != v), naq = aq - (y != v) + (x != v);
            for (auto [s, d0, d1, a0, a1] : {std::tuple{p, dp, np, ap, nap}, std::tuple{q, dq, nq, aq, naq}}) {
                const long l = line(s, o);
                if (l && !below(d0, l) && below(d1, l)) return false;
                const int least = least_alike(s, o);
                if (a0 >= least && a1 < least) return false;
                gain += shortfall(s, o, d0, a0) - shortfall(s, o, d1, a1);
            }
            if (kinds[o] == clustered && near_count[o] > 0) {
                const int lost = (below(dp, near_line) && !below(np, near_line)) + (below(dq, near_line) && !below(nq, near_line));
                const int won = (!below(dp, near_line) && below(np, near_line)) + (!below(dq, near_line) && below(nq, near_line));
                if (near_count[o] - lost + won < 1) return false;
            }
        }
        return true;
    }

    // The part of gain_of that the pairs listed in shorts (per position, the
    // samples it is short of its aim with) and the lonely samples give.
    long long rough_gain(int p, int q, int k, const std::vector<std::vector<int>> &shorts) const
    {
        const long x = t.d[row[p]][k], y = t.d[row[q]][k];
        const long long w = weight[k];
        long long gain = position_shortfall(p, position[p]) - position_shortfall(p, position[p] + (y - x) * w) +
                         position_shortfall(q, position[q]) - position_shortfall(q, position[q] + (x - y) * w);
        for (std::size_t l = 0; l < lonely.size(); ++l) {
            const int o = lonely[l];
            const long v = t.d[row[o]][k];
            const long long np = at(p, o) + (std::labs(y - v) - std::labs(x - v)) * w;
            const long long nq = at(q, o) + (std::labs(x - v) - std::labs(y - v)) * w;
            gain += near_shortfall(l, p, at(p, o), q, at(q, o)) - near_shortfall(l, p, np, q, nq);
        }
        for (auto [s, from, to] : {std::tuple{p, x, y}, std::tuple{q, y, x}})
            for (int o : shorts[s]) {
                if (o == p || o == q) continue;
                const long v = t.d[row[o]][k];
                const long long d1 = at(s, o) + (std::labs(to - v) - std::labs(from - v)) * w;
                const int a1 = differ(s, o) - (from != v) + (to != v);
                gain += shortfall(s, o, at(s, o), differ(s, o)) - shortfall(s, o, d1, a1);
            }
        return gain;
    }

    // The checks that cost a pass over D: the populations' positions and
    // spreads, how rows of D differ, the objective's side of its bound and
    // E's distance from the far design.
    bool rows_kept(int a, int b, int k)
    {
        if (population[a] != population[b]) {
            const double miss0 = population_miss();
            std::array<std::vector<std::map<long, int>>, 2> col;  // the counts before, of column k alone
            for (int p = 0; p < 2; ++p) col[p].assign(nx, {}), col[p][k] = held[p][k];
            move_population(a, b, k, t.d[a][k], t.d[b][k]);
            const double miss1 = population_miss();
            if ((miss1 > 1e-12 && miss1 >= miss0 - 1e-12) || !blocks_kept(k, t.d[a][k], t.d[b][k], col)) {
                move_population(a, b, k, t.d[b][k], t.d[a][k]);
                return false;
            }
        }
        std::vector<int> before_a(t.d.size()), before_b(t.d.size());
        for (std::size_t j = 0; j < t.d.size(); ++j)
            before_a[j] = differ_d(a, static_cast<int>(j)), before_b[j] = differ_d(b, static_cast<int>(j));
        const double fa = objective_of(a), fb = objective_of(b);
        const bool far = t.far_scales.size() == static_cast<std::size_t>(nx);
        const double ea = far && (t.key[a] & 1) ? far_of(a) : 0, eb = far && (t.key[b] & 1) ? far_of(b) : 0;
        std::swap(t.d[a][k], t.d[b][k]);
        bool ok = true;
        for (std::size_t j = 0; j < t.d.size() && ok; ++j)
            for (auto [r, before] : {std::pair<int, int>{a, before_a[j]}, {b, before_b[j]}}) {
                if (static_cast<int>(j) == r) continue;
                const int n = differ_d(r, static_cast<int>(j));
                if (n < before && n < least_alike_d(r, static_cast<int>(j))) ok = false;
            }
        for (auto [r, f] : {std::pair<int, double>{a, fa}, {b, fb}}) {
            const double miss0 = objective_miss(r, f), miss1 = objective_miss(r, objective_of(r));
            if (miss1 > 0 && miss1 >= miss0) ok = false;
        }
        if (far)
            for (auto [r, e] : {std::pair<int, double>{a, ea}, {b, eb}})
                if (t.key[r] & 1) {
                    const double now = far_of(r);
                    if (now < t.far_min && now < e) ok = false;
                }
        if (!ok) {
            std::swap(t.d[a][k], t.d[b][k]);
            move_population(a, b, k, t.d[b][k], t.d[a][k]);
        }
        return ok;
    }

    // The mean position of a spread sample stays within [0.40, 0.59], that
    // of a clustered one within [0.26, 0.50], where it was.
    bool positions_kept(int p, int q, int k) const
    {
        for (auto [s, from, to] : {std::tuple{p, t.d[row[p]][k], t.d[row[q]][k]}, std::tuple{q, t.d[row[q]][k], t.d[row[p]][k]}}) {
            const long long sum = position[s], after = sum + (to - from) * weight[k];
            const long low = kinds[s] == spread ? 40 : 26, high = kinds[s] == spread ? 59 : 50;
            auto inside = [&](long long v) { return v * 100 >= low * 124 * span_lcm && v * 100 <= high * 124 * span_lcm; };
            if (inside(sum) && !inside(after)) return false;
        }
        return true;
    }

    void apply(int p, int q, int k)
    {
        const long x = t.d[row[p]][k], y = t.d[row[q]][k];
        const long long w = weight[k];
        for (int o = 0; o < nh; ++o) {
            if (o == p || o == q) continue;
            const long v = t.d[row[o]][k];
            at(p, o) = at(o, p) = at(p, o) + (std::labs(y - v) - std::labs(x - v)) * w;
            at(q, o) = at(o, q) = at(q, o) + (std::labs(x - v) - std::labs(y - v)) * w;
            differ(p, o) = differ(o, p) = static_cast<short>(differ(p, o) - (x != v) + (y != v));
            differ(q, o) = differ(o, q) = static_cast<short>(differ(q, o) - (y != v) + (x != v));
        }
        position[p] += (y - x) * w, position[q] += (x - y) * w;
        count_near();
    }
};

}  // namespace

// One swap between a D sample of rows 1-310 and one of the later rows,
// neither of them in H, of the same membership in E, F and G, that brings
// the later rows' spread down the most while both populations stay within
// their bounds: room for moves of H's spread samples among the later rows.
bool narrow_later_rows(search &s, const std::vector<int> &columns, std::vector<apart_swap> &done)
{
    apart_table &t = s.t;
    const double before = s.population_stats(1)[1];
    double best = before - 1e-6;
    int ba = -1, bb = -1, bk = -1;
    for (std::size_t a = 0; a < t.d.size(); ++a) {
        if (s.pos_of[a] >= 0 || s.population[a] != 0) continue;
        for (std::size_t b = 0; b < t.d.size(); ++b) {
            if (s.pos_of[b] >= 0 || s.population[b] != 1 || t.key[a] != t.key[b]) continue;
            for (int k1 : columns) {
                const int k = k1 - 1;
                const long x = t.d[a][k], y = t.d[b][k];
                if (x == y || t.frozen[a][k] || t.frozen[b][k] || x == t.lo[k] || x == t.hi[k] || y == t.lo[k] || y == t.hi[k])
                    continue;
                s.move_population(static_cast<int>(a), static_cast<int>(b), k, x, y);
                const double now = s.population_stats(1)[1];
                const bool inside = s.population_miss() == 0;
                s.move_population(static_cast<int>(a), static_cast<int>(b), k, y, x);
                if (inside && now < best) best = now, ba = static_cast<int>(a), bb = static_cast<int>(b), bk = k;
            }
        }
    }
    if (bk < 0 || !s.rows_kept(ba, bb, bk)) return false;
    done.push_back({ba + 1, bb + 1, bk + 1});
    return true;
}

apart_counts count_apart(const apart_table &t)
{
    apart_table copy = t;
    const search s(copy);
    apart_counts c;
    for (int p = 0; p < s.nh; ++p) {
        bool near = false, alike = false, apart = false;
        for (int q = 0; q < s.nh; ++q) {
            if (q == p) continue;
            if (s.kinds[p] == spread) {
                near |= s.below(s.at(p, q), spread_line);
                alike |= s.differ(p, q) < alike_line;
            }
            if (s.kinds[p] == clustered && s.kinds[q] == spread) apart |= s.below(s.at(p, q), apart_line);
        }
        c.spread_near += near, c.spread_alike += alike, c.clustered_near += apart;
    }
    return c;
}

std::vector<apart_swap> part_spread_from_clustered(apart_table &t, int max_swaps)
{
    search s(t);
    std::vector<apart_swap> done;
    int narrowed = 0;
    const auto open = [&](int p, int k) {
        const long v = t.d[s.row[p]][k];
        return !t.frozen[s.row[p]][k] && v != t.lo[k] && v != t.hi[k];
    };
    std::vector<bool> fixed_row(s.nh, true);
    for (int p = 0; p < s.nh; ++p)
        for (int k1 : t.columns) fixed_row[p] = fixed_row[p] && !open(p, k1 - 1);
    // First the spread samples move; once none of them helps, the
    // clustered ones.
    for (int stage = 0; stage < 2 && static_cast<int>(done.size()) < max_swaps;) {
        // The samples short of their aims (with the nearest samples of the
        // lonely clustered ones), and every swap of one of them with another
        // sample of its group and membership, best first.
        struct cand {
            long long gain;
            int p, q, k;
        };
        std::set<int> movers;
        for (int p = 0; p < s.nh; ++p)
            if (s.group[p] >= 0 && (s.kinds[p] == spread) == (stage == 0) && !fixed_row[p] && s.shortfall_of(p) > 0)
                movers.insert(p);
        for (int o : stage == 1 ? s.lonely : std::vector<int>{}) {
            std::vector<std::pair<long long, int>> v;
            for (int q = 0; q < s.nh; ++q)
                if (q != o && s.kinds[q] == clustered && !fixed_row[q]) v.push_back({s.at(o, q), q});
            std::sort(v.begin(), v.end());
            for (std::size_t a = 0; a < v.size() && a < 6; ++a) movers.insert(v[a].second);
        }
        // A first estimate of each swap's gain from the pairs that are short
        // of their aims alone; the best estimates are then weighed in full.
        std::vector<std::vector<int>> shorts(s.nh);
        for (int p = 0; p < s.nh; ++p)
            for (int o = 0; o < s.nh; ++o)
                if (o != p && s.shortfall(p, o, s.at(p, o), s.differ(p, o)) > 0) shorts[p].push_back(o);
        std::vector<cand> rough;
        for (int p : movers) {
            for (int q = 0; q < s.nh; ++q) {
                if (q == p || s.group[q] != s.group[p] || t.key[s.row[p]] != t.key[s.row[q]]) continue;
                for (int k1 : t.columns) {
                    const int k = k1 - 1;
                    if (!open(p, k) || !open(q, k) || t.d[s.row[p]][k] == t.d[s.row[q]][k]) continue;
                    const long g = s.rough_gain(p, q, k, shorts);
                    if (g > 0) rough.push_back({g, p, q, k});
                }
            }
        }
        const auto better = [](const cand &a, const cand &b) {
            if (a.gain != b.gain) return a.gain > b.gain;
            if (a.p != b.p) return a.p < b.p;
            if (a.q != b.q) return a.q < b.q;
            return a.k < b.k;
        };
        // Every estimate of the few spread samples is weighed; of the many
        // clustered ones, the 400 best.
        const std::size_t weighed = stage == 0 ? rough.size() : std::min<std::size_t>(rough.size(), 400);
        std::partial_sort(rough.begin(), rough.begin() + static_cast<std::ptrdiff_t>(weighed), rough.end(), better);
        std::vector<cand> cands;
        for (std::size_t a = 0; a < weighed; ++a) {
            long long g;
            if (s.gain_of(rough[a].p, rough[a].q, rough[a].k, g) && g > 0) cands.push_back({g, rough[a].p, rough[a].q, rough[a].k});
        }
        if (cands.empty()) {
            ++stage;
            continue;
        }
        std::sort(cands.begin(), cands.end(), better);
        bool taken = false;
        for (const cand &c : cands) {
            if (!s.positions_kept(c.p, c.q, c.k)) continue;
            // rows_kept leaves the swap in the table where it holds; the
            // distances are brought up to date from the values before it.
            if (!s.rows_kept(s.row[c.p], s.row[c.q], c.k)) continue;
            std::swap(t.d[s.row[c.p]][c.k], t.d[s.row[c.q]][c.k]);
            s.apply(c.p, c.q, c.k);
            std::swap(t.d[s.row[c.p]][c.k], t.d[s.row[c.q]][c.k]);
            done.push_back({s.row[c.p] + 1, s.row[c.q] + 1, c.k + 1});
            taken = true;
            break;
        }
        // Where the later rows' spread holds the spread samples back, it
        // is narrowed first.
        if (!taken && stage == 0 && narrowed < 80 && narrow_later_rows(s, t.columns, done)) {
            ++narrowed;
            continue;
        }
        if (!taken) ++stage;
    }
    return done;
}

long count_everywhere(const apart_table &t)
{
    const int nx = static_cast<int>(t.lo.size());
    long n = 0;
    for (std::size_t a = 0; a < t.h_rows.size(); ++a)
        for (std::size_t b = a + 1; b < t.h_rows.size(); ++b) {
            const std::vector<long> &u = t.d[t.h_rows[a] - 1], &w = t.d[t.h_rows[b] - 1];
            int same = 0;
            for (int k = 0; k < nx && !same; ++k) same += u[k] == w[k];
            n += !same;
        }
    return n;
}

std::vector<apart_swap> reach_everywhere_count(apart_table &t, long target, int max_swaps)
{
    search s(t);
    std::vector<apart_swap> done;
    const int nx = s.nx;
    long now = 0;
    for (int p = 0; p < s.nh; ++p)
        for (int q = p + 1; q < s.nh; ++q) now += s.differ(p, q) == nx;
    const auto open = [&](int p, int k) {
        const long v = t.d[s.row[p]][k];
        return !t.frozen[s.row[p]][k] && v != t.lo[k] && v != t.hi[k];
    };
    struct cand {
        long change;     // how much nearer the target the count comes
        long long gain;  // the change of the groups' shortfall
        int p, q, k;
    };
    while (now != target && static_cast<int>(done.size()) < max_swaps) {
        // Per sample, the samples it differs from everywhere and those it
        // agrees with in one input only.
        std::vector<std::vector<int>> apart(s.nh), once(s.nh);
        for (int p = 0; p < s.nh; ++p)
            for (int o = 0; o < s.nh; ++o) {
                if (o == p) continue;
                if (s.differ(p, o) == nx) apart[p].push_back(o);
                if (s.differ(p, o) == nx - 1) once[p].push_back(o);
            }
        // The change of the count when p gives up its value of column k for
        // y (q, its partner, stays out: their own pair keeps its inputs).
        const auto change_of = [&](int p, int q, int k, long y) {
            const long x = t.d[s.row[p]][k];
            long c = 0;
            for (int o : apart[p])
                if (o != q && t.d[s.row[o]][k] == y) --c;
            for (int o : once[p])
                if (o != q && t.d[s.row[o]][k] == x) ++c;
            return c;
        };
        const long miss = std::labs(now - target);
        std::vector<cand> cands;
        for (int p = 0; p < s.nh; ++p) {
            if (s.group[p] < 0) continue;
            for (int q = p + 1; q < s.nh; ++q) {
                if (s.group[q] != s.group[p] || t.key[s.row[p]] != t.key[s.row[q]]) continue;
                for (int k1 : t.columns) {
                    const int k = k1 - 1;
                    const long x = t.d[s.row[p]][k], y = t.d[s.row[q]][k];
                    if (x == y || !open(p, k) || !open(q, k)) continue;
                    const long c = change_of(p, q, k, y) + change_of(q, p, k, x);
                    const long better = miss - std::labs(now + c - target);
                    if (better > 0) cands.push_back({better, 0, p, q, k});
                }
            }
        }
        // The largest steps first; among them the swaps that keep the
        // groups' lines and lose the least of their margins.
        const auto larger = [](const cand &a, const cand &b) {
            if (a.change != b.change) return a.change > b.change;
            if (a.p != b.p) return a.p < b.p;
            if (a.q != b.q) return a.q < b.q;
            return a.k < b.k;
        };
        const std::size_t weighed = std::min<std::size_t>(cands.size(), 2000);
        std::partial_sort(cands.begin(), cands.begin() + static_cast<std::ptrdiff_t>(weighed), cands.end(), larger);
        cands.resize(weighed);
        std::vector<cand> kept;
        for (const cand &c : cands) {
            long long g;
            if (s.gain_of(c.p, c.q, c.k, g)) kept.push_back({c.change, g, c.p, c.q, c.k});
        }
        std::sort(kept.begin(), kept.end(), [](const cand &a, const cand &b) {
            if (a.change != b.change) return a.change > b.change;
            if (a.gain != b.gain) return a.gain > b.gain;
            if (a.p != b.p) return a.p < b.p;
            if (a.q != b.q) return a.q < b.q;
            return a.k < b.k;
        });
        bool taken = false;
        for (const cand &c : kept) {
            if (!s.positions_kept(c.p, c.q, c.k)) continue;
            if (!s.rows_kept(s.row[c.p], s.row[c.q], c.k)) continue;
            if (t.keeps && !t.keeps(t.d)) {
                const int a = s.row[c.p], b = s.row[c.q];
                std::swap(t.d[a][c.k], t.d[b][c.k]);
                s.move_population(a, b, c.k, t.d[b][c.k], t.d[a][c.k]);
                continue;
            }
            // rows_kept left the swap in the table; the counts are brought
            // up to date from the values before it.
            std::swap(t.d[s.row[c.p]][c.k], t.d[s.row[c.q]][c.k]);
            const long x = t.d[s.row[c.p]][c.k], y = t.d[s.row[c.q]][c.k];
            now += change_of(c.p, c.q, c.k, y) + change_of(c.q, c.p, c.k, x);
            s.apply(c.p, c.q, c.k);
            std::swap(t.d[s.row[c.p]][c.k], t.d[s.row[c.q]][c.k]);
            done.push_back({s.row[c.p] + 1, s.row[c.q] + 1, c.k + 1});
            taken = true;
            break;
        }
        if (!taken) break;
    }
    return done;
}

}  // namespace datagen::dh
