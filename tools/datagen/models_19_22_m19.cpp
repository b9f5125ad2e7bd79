// Model 19's grid weights and their last digits (see the header).
#include "models_19_22_m19.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "lattice_fit.h"
#include "models_19_22_bits.h"
#include "models_23_38_minimax.h"

namespace datagen::m19 {

namespace {

// Correlations of an input with every sample, in the library's order.
struct fitted_rows {
    const model_record &model;
    std::vector<std::vector<double>> samples;
    explicit fitted_rows(const model_record &m) : model(m)
    {
        for (int j = 0; j < m.n_s; ++j) samples.push_back(m.row(j));
    }
    std::vector<double> corr_at(const std::vector<double> &x) const
    {
        std::vector<double> c(model.n_s);
        for (int j = 0; j < model.n_s; ++j) c[j] = lattice::correlation(model, x.data(), samples[j].data());
        return c;
    }
};

}  // namespace

void save(const m1922::grid_problem &p, const char *path)
{
    FILE *f = std::fopen(path, "wb");
    if (!f) return;
    const int ns = static_cast<int>(p.R.rows()), nh = static_cast<int>(p.held.size()), nc = static_cast<int>(p.rows.size());
    auto put = [&](const void *d, std::size_t n) { std::fwrite(d, 1, n, f); };
    put(&ns, sizeof ns), put(&nh, sizeof nh), put(&nc, sizeof nc);
    put(p.R.data(), sizeof(double) * ns * ns);
    put(&p.trend, sizeof(double)), put(&p.step, sizeof(double)), put(&p.vmargin, sizeof(double));
    put(&p.n_lo, sizeof(long long)), put(&p.n_hi, sizeof(long long));
    put(&p.value_budget, sizeof(double));
    put(&p.rounds, sizeof(int)), put(&p.delta, sizeof(double)), put(&p.greedy_slack, sizeof(double));
    const char flags[2] = {static_cast<char>(p.window), static_cast<char>(p.aim_shape)};
    put(flags, sizeof flags);
    for (const std::vector<double> *v : {&p.w0, &p.margin, &p.lo, &p.hi, &p.v0}) put(v->data(), sizeof(double) * ns);
    put(p.held.data(), sizeof(int) * nh), put(p.held_n.data(), sizeof(long long) * nh);
    for (const m1922::linear_row &r : p.rows) put(r.a.data(), sizeof(double) * ns), put(&r.b, sizeof(double)), put(&r.tol, sizeof(double));
    std::fclose(f);
}

m1922::grid_problem load(const char *path)
{
    m1922::grid_problem p;
    p.label = "grid 19";
    FILE *f = std::fopen(path, "rb");
    if (!f) return p;
    auto get = [&](void *d, std::size_t n) { if (std::fread(d, 1, n, f) != n) std::fprintf(stderr, "short read\n"); };
    int ns, nh, nc;
    get(&ns, sizeof ns), get(&nh, sizeof nh), get(&nc, sizeof nc);
    p.R.resize(ns, ns);
    get(p.R.data(), sizeof(double) * ns * ns);
    get(&p.trend, sizeof(double)), get(&p.step, sizeof(double)), get(&p.vmargin, sizeof(double));
    get(&p.n_lo, sizeof(long long)), get(&p.n_hi, sizeof(long long));
    get(&p.value_budget, sizeof(double));
    get(&p.rounds, sizeof(int)), get(&p.delta, sizeof(double)), get(&p.greedy_slack, sizeof(double));
    char flags[2] = {0, 0};
    get(flags, sizeof flags);
    p.window = flags[0] != 0, p.aim_shape = flags[1] != 0;
    for (std::vector<double> *v : {&p.w0, &p.margin, &p.lo, &p.hi, &p.v0}) v->resize(ns), get(v->data(), sizeof(double) * ns);
    p.held.resize(nh), p.held_n.resize(nh);
    get(p.held.data(), sizeof(int) * nh), get(p.held_n.data(), sizeof(long long) * nh);
    p.rows.resize(nc);
    for (m1922::linear_row &r : p.rows) {
        r.a.resize(ns);
        get(r.a.data(), sizeof(double) * ns), get(&r.b, sizeof(double)), get(&r.tol, sizeof(double));
        r.what = "row " + std::to_string(&r - p.rows.data());
    }
    std::fclose(f);
    return p;
}

std::vector<double> finish(const finish_problem &p, rng &r, std::vector<std::string> &report)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int n = p.model.n_s;
    std::vector<double> w = p.model.pcoef;
    // Onto the grid by the least largest error, the total and the design
    // outputs kept.
    h_models::minimax_problem mp;
    mp.model = p.model;
    mp.inv_step = 100;
    mp.aim = 0.1 * p.tol;
    mp.fixed = p.fixed;
    mp.stated = p.stated;
    for (const auto &d : p.designs) mp.keep.push_back(d.first);
    mp.outer = 8;
    mp.rounds = 80;
    w = h_models::minimax_grid(mp, report);

    // The last digits: the design outputs and the stated sample values to
    // the bit, every other sample within its window (summed exactly
    // enough, with a margin for the library's rounding), the total below
    // its bound.  Two walks from the same weights, a plain one and one that
    // finishes with the finest moves; the one that ends nearer is kept.
    fitted_rows rows(p.model);
    bit_problem bp;
    bp.beta = p.model.beta[0];
    for (const auto &d : p.designs) {
        bp.corr.push_back(rows.corr_at(d.first));
        bp.want.push_back(d.second);
    }
    for (auto [i, v] : p.stated)
        if (p.bits.count(i) && p.bits.at(i)) {
            bp.corr.push_back(rows.corr_at(p.model.row(i)));
            bp.want.push_back(v);
        }
    for (int i = 0; i < n; ++i) {
        if (p.bits.count(i) && p.bits.at(i)) continue;
        const std::vector<double> a = rows.corr_at(p.model.row(i));
        const auto st = p.stated.find(i);
        const double g = st != p.stated.end() ? st->second : std::round(naive_predict(p.model, p.model.row(i).data()) * 100) / 100;
        bp.windows.push_back({a, static_cast<long double>(g) - bp.beta - 0.85L * p.tol, static_cast<long double>(g) - bp.beta + 0.85L * p.tol});
    }
    bp.has_total = true;
    bp.total_lo = -0.5 * p.sum_tol;
    bp.total_hi = 0.5 * p.sum_tol;
    for (int i = 0; i < n; ++i)
        if (!p.fixed.count(i)) bp.adjustable.push_back(i);
    bp.keeps = [](double) { return true; };
    bp.max_steps = 1500000;
    std::vector<double> plain = w, finished = w;
    rng r2 = r;
    const bit_result b1 = bit_search(bp, plain, r, false);
    const bit_result b2 = bit_search(bp, finished, r2, true);
    bit_result br = b2.distance < b1.distance ? b2 : b1;
    w = b2.distance < b1.distance ? finished : plain;
    // Walks left a few units short go on from the nearer end with draws of
    // their own; a walk is kept only where it ends nearer still.
    for (int again = 1; !br.ok && again <= 4; ++again) {
        rng r3(0x19B175ull + static_cast<std::uint64_t>(again));
        std::vector<double> next = w;
        const bit_result b3 = bit_search(bp, next, r3, again % 2 == 0);
        if (b3.distance < br.distance) br = b3, w = next;
    }
    char line[200];
    std::snprintf(line, sizeof line, "  last digits: %s after %ld steps (distance left %.3g), %.1f s for the last stages",
                  br.ok ? "every condition met" : "not met", br.steps, br.distance,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    report.push_back(line);
    return w;
}

}  // namespace datagen::m19
