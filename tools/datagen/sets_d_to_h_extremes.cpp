// H's samples 28 and 450 placed for the distance sums of models 47 and 51
// (sets_d_to_h_extremes.h).
//
// Model 47 wants, at the centre of the bounds, sample 28 to have the least
// weighted distance sum (about 0.077) and sample 450 the largest (about
// 0.284); model 51 wants sample 450 to reach farthest within the bounds.
// Their stated scales are large at a few inputs (122, 123, 116, 119, 32),
// so what sample 28 holds there decides its sum nearly alone.  Both sums are
// linear in the open scales: for a given H, the widest margin by which the
// open scales (inside their bands) can meet every condition tells how far
// H is from letting the fits succeed.  The trades below bring that margin
// down, one or two trades of single values at a time.
#include "sets_d_to_h_extremes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <string>

#include <Eigen/Dense>

#include "facts.h"
#include "record.h"
#include "set_c_tables.h"
#include "sets_d_to_h_facts.h"
#include "sets_d_to_h_frozen.h"
#include "widest_margin.h"

namespace datagen {

namespace {

using namespace dh;

constexpr int NS = 544, NX = 124;

double pw(double d) { return std::pow(d, 1.9); }

// The linear conditions on one model's open scales: lo <= base + A x <= hi
// with x inside [xlo, xhi].
struct scale_conditions {
    std::vector<int> open;                 // 0-based inputs
    std::vector<double> stated;            // 0 at the open inputs
    Eigen::VectorXd xlo, xhi;
};

struct margin_result {
    double s = 1e300;
    Eigen::VectorXd x;
};

margin_result solve_margin(const Eigen::MatrixXd &A, const Eigen::VectorXd &base, const Eigen::VectorXd &lo,
                           const Eigen::VectorXd &hi, const scale_conditions &sc)
{
    margin_problem p;
    p.A = A;
    p.lo = lo - base, p.hi = hi - base;
    p.h = Eigen::VectorXd::Ones(A.rows());
    p.xlo = sc.xlo, p.xhi = sc.xhi;
    p.hx = 0.01 * sc.xlo;
    margin_result r;
    r.s = widest_margin(p, r.x);
    return r;
}

struct placer {
    const context &c;
    std::vector<std::array<long, 124>> &m;
    std::vector<int> h_rows;            // 0-based D rows of H's samples, in H's order
    std::vector<int> pos_h, key, pos_g; // per D row: position in H (1-based, 0 none), E/F/G bits, position in G
    std::vector<bool> in_f;
    std::vector<bool> in_c;             // per D row: its sample of H is a sample of C at C's design columns
    std::vector<int> kind;              // per H position (1-based): 0 spread, 1 clustered, 2 fine
    std::vector<std::array<bool, 124>> fz;
    std::vector<int> columns;           // 0-based columns open to trades
    double centre[NX], lo[NX], hi[NX];
    long lo_t[NX], hi_t[NX];
    scale_conditions s47, s51;
    double tenth51 = 0, norm123 = 0;
    long long span_lcm = 1;
    std::vector<long long> span_weight;
    std::set<int> family;               // the samples that share the common setting
    std::vector<long long> hd;          // normalised distances of H's samples (see hdist)
    std::vector<std::vector<long>> modes;  // per column: the clustered samples' commonest levels
    long span_total[5] = {};            // per span of H's clustered samples: inputs at those levels

    // The tables above from D as it stands.
    void measure_h()
    {
        const int nh = static_cast<int>(h_rows.size());
        hd.assign(static_cast<std::size_t>(nh) * nh, 0);
        for (int p = 0; p < nh; ++p)
            for (int q = p + 1; q < nh; ++q)
                hd[static_cast<std::size_t>(p) * nh + q] = hd[static_cast<std::size_t>(q) * nh + p] = hdist(h_rows[p], h_rows[q]);
        modes.assign(NX, {});
        for (int k = 0; k < NX; ++k) {
            std::map<long, int> count;
            for (int p = 1; p <= nh; ++p)
                if (kind[p] == 1) ++count[m[h_rows[p - 1]][k]];
            int best = 0;
            for (auto [x, n] : count) best = std::max(best, n);
            for (auto [x, n] : count)
                if (n == best) modes[k].push_back(x);
        }
        const int spans[6] = {313, 351, 401, 451, 501, 515};
        for (int s2 = 0; s2 < 5; ++s2) {
            span_total[s2] = 0;
            for (int p = spans[s2]; p < spans[s2 + 1]; ++p)
                for (int k = 0; k < NX; ++k)
                    span_total[s2] += std::count(modes[k].begin(), modes[k].end(), m[h_rows[p - 1]][k]) > 0;
        }
    }

    placer(const context &cc, std::vector<std::array<long, 124>> &mm, const std::vector<std::array<bool, 124>> &frozen)
        : c(cc), m(mm), fz(frozen)
    {
        const std::vector<int> &hr = c.sets.at('h').rows_in_d;
        pos_h.assign(NS, 0), key.assign(NS, 0), pos_g.assign(NS, 0);
        for (std::size_t p = 0; p < hr.size(); ++p) h_rows.push_back(hr[p] - 1), pos_h[hr[p] - 1] = static_cast<int>(p) + 1;
        in_c.assign(NS, false);
        for (int i : set_c_tables::h_samples_held_by_c()) in_c[hr.at(i - 1) - 1] = true;
        int bit = 1;
        for (char l : {'e', 'f', 'g'}) {
            for (int r : c.sets.at(l).rows_in_d) key[r - 1] |= bit;
            bit <<= 1;
        }
        in_f.assign(NS, false);
        for (int r : c.sets.at('f').rows_in_d) in_f[r - 1] = true;
        const std::vector<int> &gr = c.sets.at('g').rows_in_d;
        for (std::size_t p = 0; p < gr.size(); ++p) pos_g[gr[p] - 1] = static_cast<int>(p) + 1;
        const std::set<int> h_fine = {4, 9, 11, 13, 17, 21, 27, 48, 204}, h_gathered = {2, 120, 281, 309};
        kind.assign(hr.size() + 1, 0);
        for (int p = 1; p <= static_cast<int>(hr.size()); ++p)
            kind[p] = h_fine.count(p) ? 2 : h_gathered.count(p) || p > 312 ? 1 : 0;
        for (int k = 0; k < NX; ++k) {
            lo[k] = c.t.xl[k], hi[k] = c.t.xu[k];
            centre[k] = (hi[k] - lo[k]) * 0.5 + lo[k];
            lo_t[k] = lower_thousandths(k + 1), hi_t[k] = upper_thousandths(k + 1);
        }
        // Cells left as they are: those the construction fixed, the stated
        // values of every set, and the rows that a fact names (as for the
        // exchange of values into H).
        freeze_named_cells(c, rows_in_d_of_e_to_h(c), fz);
        freeze_rows_named_for_counts(hr, fz);
        family.insert(group40.begin(), group40.end());
        family.insert(411), family.insert(478), family.insert(453);
        // Columns: those of the shared setting less set I's inputs, less
        // inputs 37 and 67 (counted by sample) and 116 and 117 (which decide
        // H's farthest pairs).
        {
            std::set<int> out(c.t.rrrr, c.t.rrrr + 44);
            for (int k : {37, 67, 116, 117}) out.insert(k);
            for (int k : shared65)
                if (!out.count(k)) columns.push_back(k - 1);
        }
        span_weight.resize(NX);
        for (int k = 0; k < NX; ++k) span_lcm = std::lcm(span_lcm, hi_t[k] - lo_t[k]);
        for (int k = 0; k < NX; ++k) span_weight[k] = span_lcm / (hi_t[k] - lo_t[k]);
        // The two models' stated scales and the bands of their open ones.
        auto load = [&](int model, scale_conditions &sc) {
            const fact_file ff = read_facts(c.dir + "/tools/datagen/constants/g" + std::to_string(model) + ".txt");
            std::vector<bool> given;
            stated_scales(ff, NX, sc.stated, given);
            for (int k = 0; k < NX; ++k)
                if (!given[k]) sc.open.push_back(k);
        };
        load(47, s47);
        load(51, s51);
        auto floor_of = [&](int k) { return 0.001 / pw(hi[k] - lo[k]); };
        s47.xlo.resize(s47.open.size()), s47.xhi.resize(s47.open.size());
        for (std::size_t j = 0; j < s47.open.size(); ++j)
            s47.xlo[j] = std::max(0.000372, floor_of(s47.open[j]) * 1.02), s47.xhi[j] = 0.0390;
        tenth51 = HUGE_VAL;
        for (int k = 0; k < NX; ++k)
            if (s51.stated[k] > 0.01) tenth51 = std::min(tenth51, s51.stated[k]);
        norm123 = s51.stated[122] * pw(hi[122] - lo[122]);
        s51.xlo.resize(s51.open.size()), s51.xhi.resize(s51.open.size());
        for (std::size_t j = 0; j < s51.open.size(); ++j) {
            const int k = s51.open[j];
            s51.xlo[j] = floor_of(k) * 1.02, s51.xhi[j] = std::min(tenth51 * 0.995, norm123 * 0.995 / pw(hi[k] - lo[k]));
        }
    }

    double val(int r, int k) const { return static_cast<double>(m[r][k]) / 1000.0; }
    double reach(int r, int k) const { return pw(std::max(val(r, k) - lo[k], hi[k] - val(r, k))); }
    double near(int r, int k) const { return pw(std::fabs(centre[k] - val(r, k))); }

    // Model 47: the centre sums of H's samples (sample 28 about 0.077 and the
    // least, sample 450 about 0.284 and the largest) and the sums at the
    // farthest corner of the bounds below 1.2.
    margin_result margin47() const
    {
        const int nh = static_cast<int>(h_rows.size()), no = static_cast<int>(s47.open.size());
        Eigen::MatrixXd A(2 * nh, no);
        Eigen::VectorXd base(2 * nh), rl(2 * nh), rh(2 * nh);
        for (int pass = 0; pass < 2; ++pass)
            for (int p = 0; p < nh; ++p) {
                const int r = h_rows[p], q = pass * nh + p;
                double b = 0;
                for (int k = 0; k < NX; ++k) {
                    const double d = pass == 0 ? near(r, k) : reach(r, k);
                    b += s47.stated[k] * d;
                }
                for (int j = 0; j < no; ++j) A(q, j) = pass == 0 ? near(r, s47.open[j]) : reach(r, s47.open[j]);
                base[q] = b;
                if (pass == 1) rl[q] = 0, rh[q] = 1.2;
                else if (p == 27) rl[q] = 0.0769, rh[q] = 0.0771;
                else if (p == 449) rl[q] = 0.2839, rh[q] = 0.2841;
                else rl[q] = 0.0774, rh[q] = 0.2836;
            }
        return solve_margin(A, base, rl, rh, s47);
    }

    // Model 51: sample 450's largest sum within the bounds above every
    // other's (by 0.002) and below 1.115; the normalised scales below 1.335.
    margin_result margin51() const
    {
        const int nh = static_cast<int>(h_rows.size()), no = static_cast<int>(s51.open.size());
        Eigen::MatrixXd A(2 * nh, no);
        Eigen::VectorXd base(2 * nh), rl(2 * nh), rh(2 * nh);
        std::vector<double> b(nh, 0.0);
        Eigen::MatrixXd R(nh, no);
        for (int p = 0; p < nh; ++p) {
            const int r = h_rows[p];
            for (int k = 0; k < NX; ++k) b[p] += s51.stated[k] * reach(r, k);
            for (int j = 0; j < no; ++j) R(p, j) = reach(r, s51.open[j]);
        }
        int q = 0;
        for (int p = 0; p < nh; ++p) {
            A.row(q) = R.row(p), base[q] = b[p], rl[q] = 0, rh[q] = 1.115;
            ++q;
            if (p == 449) continue;
            A.row(q) = R.row(449) - R.row(p), base[q] = b[449] - b[p], rl[q] = 0.002, rh[q] = 10;
            ++q;
        }
        double nb = 0;
        for (int k = 0; k < NX; ++k) nb += s51.stated[k] * pw(hi[k] - lo[k]);
        for (int j = 0; j < no; ++j) A(q, j) = pw(hi[s51.open[j]] - lo[s51.open[j]]);
        base[q] = nb, rl[q] = 0, rh[q] = 1.335;
        ++q;
        return solve_margin(A.topRows(q), base.head(q), rl.head(q), rh.head(q), s51);
    }

    // The fewest inputs in which two samples of D may differ (as the value
    // search keeps them).
    int least_apart(int i, int j) const
    {
        int t = std::abs(i - j) == 1 ? 26 : 21;
        const int pi = pos_h[i], pj = pos_h[j];
        if (pi && pj) {
            t = std::max(t, 26);
            if (pi <= 312 && pj <= 312) t = std::max(t, 103);
            if (kind[pi] == 0 || kind[pj] == 0) t = std::max(t, 109);
            if ((kind[pi] == 2) != (kind[pj] == 2)) t = std::max(t, 112);
        }
        return t;
    }
    int differ(int i, int j) const
    {
        int n = 0;
        for (int k = 0; k < NX; ++k) n += m[i][k] != m[j][k];
        return n;
    }
    long long hdist(int i, int j) const
    {
        long long x = 0;
        for (int k = 0; k < NX; ++k) x += std::labs(m[i][k] - m[j][k]) * span_weight[k];
        return x;
    }
    bool below(long long d, long hundredths_of_124x) const { return d * 100 < hundredths_of_124x * span_lcm; }
    int agree544(int r) const
    {
        int n = 0;
        for (int k = 0; k < NX; ++k) n += m[r][k] == m[543][k];
        return n;
    }
    int common21(int r) const
    {
        int n = 0;
        for (int k : shared21) n += m[r][k - 1] == m[group40[0] - 1][k - 1];
        return n;
    }
    // Whether the objective at sample r (with the values x) keeps to its
    // block's side.
    static bool objective_ok(int r, const std::array<long, 124> &x)
    {
        return objective_on_side(r + 1, objective_of_thousandths(x.data()));
    }
    // No run of consecutive samples of D takes every level of column k once.
    bool every_level_run(int k, int around) const
    {
        const int L = static_cast<int>((hi_t[k] - lo_t[k]) / 50 + 1);
        for (int a = std::max(0, around - L + 1); a <= around && a + L <= NS; ++a) {
            std::set<long> seen;
            bool all = true;
            for (int i = a; i < a + L && all; ++i) {
                const long x = m[i][k];
                all = (x - lo_t[k]) % 50 == 0 && seen.insert(x).second;
            }
            if (all) return true;
        }
        return false;
    }
    int agree_columns(int k, int l) const
    {
        int n = 0;
        for (int i = 0; i < NS; ++i) n += m[i][k] == m[i][l];
        return n;
    }

    // Whether the trades of rows a and b in the given columns (already made)
    // keep every guard that held before them; `was` is the table before.
    // Whether sample r's numbers of values at the lower and the upper bound
    // and of distinct values (in the row x) keep to what its sets hold
    // their samples to.
    bool row_counts_ok(int r, const std::array<long, 124> &x) const
    {
        int L = 0, U = 0;
        for (int k = 0; k < NX; ++k) L += x[k] == lo_t[k], U += x[k] == hi_t[k];
        const int V = static_cast<int>(std::set<long>(x.begin(), x.end()).size());
        const int d = r + 1;
        bool ok = true;
        auto in = [&](int v, int a, int b) { ok = ok && v >= a && v <= b; };
        if (d <= 310 && std::find(fine_d.begin(), fine_d.end(), d) == fine_d.end() && d != 2 && d != 218) in(L, 0, 12);
        if (d >= 313 && d <= 315) in(L, 1, 2);
        if (in_f[r]) in(L, 0, 59);
        if (const int g = pos_g[r]) {
            if (g == 2) in(L, 51, 51);
            else if (g == 158) in(L, 16, 16);
            else if (g <= 211) in(L, 0, 11);
            else if (g <= 250) in(L, 0, 50);
            else in(L, 13, 59);
            if (g == 398) in(L, 59, 59);
            in(L, 0, 59), in(U, 0, 16), in(V, 20, 124);
            if (g == 231) in(U, 16, 16);
            if (g == 228) in(V, 20, 20);
        }
        if (const int h = pos_h[r]) {
            in(L + U, 1, 248);
            if (h == 2) in(L, 51, 51);
            else if (h == 120) in(L, 12, 12);
            else if (h == 281) in(L, 17, 17);
            else if (h == 204) in(L, 11, 11);
            else if (h <= 313) in(L, 0, 10);
            if (h >= 314) h == 468 ? in(L, 59, 59) : in(L, 7, 58);
            if (kind[h] == 0) in(L, 0, 9), in(U, 0, 9);
            if (kind[h] == 1) in(L, 7, 59), in(U, 0, 16);
            if (h == 321) in(U, 16, 16);
            if (h == 313) in(V, 20, 20), in(L, 9, 9), in(U, 7, 7);
        }
        return ok;
    }

    bool kept(int a, int b, const std::vector<int> &cols, const std::vector<std::array<long, 124>> &was) const
    {
        auto old_differ = [&](int i, int j) {
            int n = 0;
            for (int k = 0; k < NX; ++k) n += was[i][k] != was[j][k];
            return n;
        };
        for (int r : {a, b}) {
            for (int j = 0; j < NS; ++j) {
                if (j == a || j == b) continue;
                const int n = differ(r, j);
                if (n < least_apart(r, j) && n < old_differ(r, j)) return false;
            }
            if (!objective_ok(r, m[r]) && objective_ok(r, was[r])) return false;
            if (!row_counts_ok(r, m[r]) && row_counts_ok(r, was[r])) return false;
            if (!family.count(r + 1) && r != 543) {
                int n = 0, o = 0;
                for (int k : shared65)
                    if (k != 114 && k != 115) n += m[r][k - 1] == m[543][k - 1], o += was[r][k - 1] == was[543][k - 1];
                if (n > 42 && n > o) return false;
                if (agree544(r) > 54) return false;
            }
            if (!std::count(group40.begin(), group40.end(), r + 1) &&
                !std::count(group49_extra.begin(), group49_extra.end(), r + 1) && common21(r) > 13)
                return false;
        }
        if (differ(a, b) < least_apart(a, b) && differ(a, b) < old_differ(a, b)) return false;
        // A sample of H that C holds takes no value C's design columns lack.
        for (int r : {a, b})
            if (in_c[r])
                for (int k : cols)
                    if (set_c_tables::c_lacks_value_at_input(k + 1, m[r][k]) &&
                        !set_c_tables::c_lacks_value_at_input(k + 1, was[r][k]))
                        return false;
        for (int k : cols) {
            for (int r : {a, b})
                if (every_level_run(k, r)) return false;
            for (int l = 0; l < NX; ++l) {
                if (l == k) continue;
                const int n = agree_columns(k, l);
                int o = 0;
                for (int i = 0; i < NS; ++i) o += was[i][k] == was[i][l];
                const bool pair1718 = std::min(k, l) == 16 && std::max(k, l) == 17;
                if (pair1718 ? n != o : (n > 210 && n > o)) return false;
            }
        }
        // H's distance lines, sample by sample: the nearest sample to a
        // spread one 0.26 or more away, the nearest spread sample to a
        // clustered one 0.27 or more and some sample within 0.22 of it.  No
        // sample crosses a line the wrong way, and none already on the
        // wrong side moves farther onto it.
        const int nh = static_cast<int>(h_rows.size());
        const int pa = pos_h[a] - 1, pb = pos_h[b] - 1;
        std::vector<long long> da(nh), db(nh);
        for (int q = 0; q < nh; ++q) da[q] = hdist(a, h_rows[q]), db[q] = hdist(b, h_rows[q]);
        auto now_d = [&](int p, int q) {
            if (p == pa) return da[q];
            if (q == pa) return da[p];
            if (p == pb) return db[q];
            if (q == pb) return db[p];
            return hd[static_cast<std::size_t>(p) * nh + q];
        };
        for (int p = 0; p < nh; ++p) {
            const bool touched = p == pa || p == pb;
            if (!touched && da[p] == hd[static_cast<std::size_t>(p) * nh + pa] && db[p] == hd[static_cast<std::size_t>(p) * nh + pb])
                continue;
            const int kp = kind[p + 1];
            if (kp == 2) continue;
            long long all_o = -1, all_n = -1, sp_o = -1, sp_n = -1;
            for (int q = 0; q < nh; ++q) {
                if (q == p) continue;
                const long long o = hd[static_cast<std::size_t>(p) * nh + q], n = now_d(p, q);
                if (all_o < 0 || o < all_o) all_o = o;
                if (all_n < 0 || n < all_n) all_n = n;
                if (kind[q + 1] == 0) {
                    if (sp_o < 0 || o < sp_o) sp_o = o;
                    if (sp_n < 0 || n < sp_n) sp_n = n;
                }
            }
            if (kp == 0 && below(all_n, 3224) && all_n < all_o) return false;
            if (kp == 1 && below(sp_n, 3348) && sp_n < sp_o) return false;
            if (kp == 1 && !below(all_n, 2728) && all_n > all_o) return false;
        }
        // Their mean positions in the spans and the inputs at the clustered
        // samples' commonest levels, by span of H.
        for (int r : {a, b}) {
            const int p = pos_h[r];
            auto mean_pos = [&](const std::array<long, 124> &x) {
                double t = 0;
                for (int k = 0; k < NX; ++k)
                    t += static_cast<double>(x[k] - lo_t[k]) / static_cast<double>(hi_t[k] - lo_t[k]);
                return t / 124.0;
            };
            const double lo_p = kind[p] == 0 ? 0.40 : 0.26, hi_p = kind[p] == 0 ? 0.59 : 0.50;
            const double o = mean_pos(was[r]), n = mean_pos(m[r]);
            if ((n < lo_p && n < o) || (n > hi_p && n > o)) return false;
        }
        if (kind[pos_h[a]] == 1) {
            auto at_mode = [&](const std::array<long, 124> &x) {
                int n = 0;
                for (int k = 0; k < NX; ++k) n += std::count(modes[k].begin(), modes[k].end(), x[k]) > 0;
                return n;
            };
            const int spans[6] = {313, 351, 401, 451, 501, 515};
            auto span_of = [&](int p) {
                for (int s2 = 0; s2 < 5; ++s2)
                    if (p >= spans[s2] && p < spans[s2 + 1]) return s2;
                return -1;
            };
            std::map<int, int> change;
            for (int r : {a, b})
                if (span_of(pos_h[r]) >= 0) change[span_of(pos_h[r])] += at_mode(m[r]) - at_mode(was[r]);
            for (auto [s2, dlt] : change) {
                const int n = spans[s2 + 1] - spans[s2];
                if (dlt != 0 && std::lround(static_cast<double>(span_total[s2] + dlt) / n) != std::lround(static_cast<double>(span_total[s2]) / n))
                    return false;
            }
            for (int r : {a, b})
                if (pos_h[r] != 513 && at_mode(m[r]) >= 70) return false;
        }
        return true;
    }

    // The partners of row a: other samples of H of the same kind (or, with
    // any_kind, of any kind but the fine samples), in the same blocks of D
    // and of H, held by the same sets.
    std::vector<int> partners(int a, bool any_kind = false) const
    {
        std::vector<int> out;
        const int pa = pos_h[a];
        for (int b : h_rows) {
            const int pb = pos_h[b];
            if (b == a || key[b] != key[a]) continue;
            if (any_kind ? kind[pb] == 2 || kind[pa] == 2 : kind[pb] != kind[pa]) continue;
            if ((a < 310) != (b < 310) || (a < 316) != (b < 316) || (pa <= 313) != (pb <= 313)) continue;
            if (pos_h[b] == 28 || pos_h[b] == 450) continue;
            out.push_back(b);
        }
        return out;
    }
};

// The margins wanted: model 47's ranges are 0.0002 wide at samples 28 and
// 450, so half of that is the most; model 51 keeps room for its classes of
// scales, which the margin problem leaves out.
constexpr double want47 = -0.00004, want51 = -0.015;
double margin_cost(const margin_result &x, const margin_result &y)
{
    return std::max(x.s - want47, 0.0) + std::max(y.s - want51, 0.0);
}

struct move {
    int a = 0, b = 0;
    std::vector<int> cols;
    double gain = 0;
};

}  // namespace

void place_h_extremes(const context &c, std::vector<std::array<long, 124>> &m,
                      const std::vector<std::array<bool, 124>> &frozen)
{
    const auto started = std::chrono::steady_clock::now();
    placer pl(c, m, frozen);
    pl.measure_h();
    const int r28 = pl.h_rows.at(27), r450 = pl.h_rows.at(449);
    margin_result m47 = pl.margin47(), m51 = pl.margin51();
    std::printf("set H extremes: open scales miss model 47's centre sums by %.5f and model 51's sums by %.5f\n", m47.s,
                m51.s);
    auto cost = [&](const margin_result &x, const margin_result &y) { return margin_cost(x, y); };
    long refusals = 0;
    double now = cost(m47, m51);
    int trades = 0;
    for (int round = 0; round < 80 && now > 0; ++round) {
        // Scales to weigh the trades by: the stated ones and the open ones
        // where the margin problem put them.
        std::vector<double> t47 = pl.s47.stated, t51 = pl.s51.stated;
        for (std::size_t j = 0; j < pl.s47.open.size(); ++j) t47[pl.s47.open[j]] = m47.x[static_cast<long>(j)];
        for (std::size_t j = 0; j < pl.s51.open.size(); ++j) t51[pl.s51.open[j]] = m51.x[static_cast<long>(j)];
        const bool need47 = m47.s > want47, need51 = m51.s > want51;
        std::vector<move> cands;
        for (int a : {r28, r450}) {
            const bool is28 = a == r28;
            for (int b : pl.partners(a)) {
                // Per column: the gain of the trade and the change of a's
                // count of values at the lower and at the upper bound.
                std::map<std::pair<int, int>, std::vector<std::pair<double, int>>> by_change;
                for (int k : pl.columns) {
                    if (pl.fz[a][k] || pl.fz[b][k] || m[a][k] == m[b][k]) continue;
                    const long x = m[a][k], y = m[b][k];
                    const int dl = (y == pl.lo_t[k]) - (x == pl.lo_t[k]), du = (y == pl.hi_t[k]) - (x == pl.hi_t[k]);
                    const double dx = static_cast<double>(y) / 1000.0, xx = static_cast<double>(x) / 1000.0;
                    const double n_new = pw(std::fabs(pl.centre[k] - dx)), n_old = pw(std::fabs(pl.centre[k] - xx));
                    const double r_new = pw(std::max(dx - pl.lo[k], pl.hi[k] - dx)),
                                 r_old = pw(std::max(xx - pl.lo[k], pl.hi[k] - xx));
                    double g;
                    if (is28) g = need47 ? t47[k] * (n_old - n_new) : 0.0;
                    else g = (need47 ? t47[k] * (n_new - n_old) : 0.0) + (need51 ? t51[k] * (r_new - r_old) : 0.0);
                    by_change[{dl, du}].push_back({g, k});
                }
                for (auto &[ch, v] : by_change) std::sort(v.begin(), v.end(), std::greater<>());
                std::vector<std::pair<double, int>> singles;
                for (auto &[ch, v] : by_change) singles.insert(singles.end(), v.begin(), v.end());
                std::sort(singles.begin(), singles.end(), std::greater<>());
                for (std::size_t n = 0; n < std::min<std::size_t>(4, singles.size()); ++n)
                    if (singles[n].first > 0) cands.push_back({a, b, {singles[n].second}, singles[n].first});
                for (auto &[ch, v] : by_change) {
                    const std::pair<int, int> back{-ch.first, -ch.second};
                    if (!(ch < back)) continue;
                    auto it = by_change.find(back);
                    if (it == by_change.end()) continue;
                    for (std::size_t x = 0; x < std::min<std::size_t>(2, v.size()); ++x)
                        for (std::size_t y = 0; y < std::min<std::size_t>(2, it->second.size()); ++y) {
                            const double g = v[x].first + it->second[y].first;
                            if (g > 0) cands.push_back({a, b, {std::min(v[x].second, it->second[y].second),
                                                               std::max(v[x].second, it->second[y].second)}, g});
                        }
                }
            }
        }
        std::sort(cands.begin(), cands.end(), [](const move &x, const move &y) { return x.gain > y.gain; });
        cands.erase(std::unique(cands.begin(), cands.end(),
                                [](const move &x, const move &y) { return x.a == y.a && x.b == y.b && x.cols == y.cols; }),
                    cands.end());
        double best = now;
        move chosen;
        margin_result b47, b51;
        int tried = 0;
        for (const move &mv : cands) {
            if (tried >= 40) break;
            const std::vector<std::array<long, 124>> was = m;
            for (int k : mv.cols) std::swap(m[mv.a][k], m[mv.b][k]);
            const bool ok = pl.kept(mv.a, mv.b, mv.cols, was);
            refusals += !ok;
            if (ok) {
                ++tried;
                const margin_result x = pl.margin47(), y = pl.margin51();
                const double cst = cost(x, y);
                if (cst < best - 1e-7) best = cst, chosen = mv, b47 = x, b51 = y;
            }
            m = was;
        }
        if (chosen.cols.empty()) break;
        for (int k : chosen.cols) {
            std::printf("set H extremes: H samples %d and %d trade input %d (%ld and %ld)\n", pl.pos_h[chosen.a],
                        pl.pos_h[chosen.b], k + 1, m[chosen.a][k], m[chosen.b][k]);
            std::swap(m[chosen.a][k], m[chosen.b][k]);
            ++trades;
        }
        pl.measure_h();
        m47 = b47, m51 = b51, now = best;
        std::printf("set H extremes: misses now %.5f and %.5f\n", m47.s, m51.s);
    }
    std::printf("set H extremes: %d trades (%ld refused by the guards); open scales miss model 47's centre sums by %.5f and "
                "model 51's sums by %.5f (%.1f s)\n",
                trades, refusals, m47.s, m51.s, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

struct h_trade_guard::impl {
    std::vector<std::array<long, 124>> m;
    placer pl;
    double cost;
    impl(const context &c, const std::vector<std::array<long, 124>> &mm, const std::vector<std::array<bool, 124>> &none)
        : m(mm), pl(c, m, none)
    {
        pl.measure_h();
        cost = margin_cost(pl.margin47(), pl.margin51());
    }
};

h_trade_guard::h_trade_guard(const context &c, const std::vector<std::array<long, 124>> &m)
    : p_(std::make_unique<impl>(c, m, std::vector<std::array<bool, 124>>(m.size(), std::array<bool, 124>{})))
{
}

h_trade_guard::~h_trade_guard() = default;

std::vector<int> h_trade_guard::partners(int a, bool any_kind) const { return p_->pl.partners(a, any_kind); }

bool h_trade_guard::keeps(int a, int b, int k)
{
    const std::vector<std::array<long, 124>> was = p_->m;
    std::swap(p_->m[a][k], p_->m[b][k]);
    const bool ok = p_->pl.kept(a, b, {k}, was);
    p_->m = was;
    return ok;
}

bool h_trade_guard::margins_hold(int a, int b, int k)
{
    std::swap(p_->m[a][k], p_->m[b][k]);
    const double now = margin_cost(p_->pl.margin47(), p_->pl.margin51());
    std::swap(p_->m[a][k], p_->m[b][k]);
    return now <= p_->cost;
}

}  // namespace datagen
