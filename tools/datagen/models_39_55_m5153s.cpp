// The unstated scales of models 51 and 53 (models_39_55_m5153s.h).
#include "models_39_55_m5153s.h"

#include "record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "digits.h"
#include "lattice_fit.h"
#include "widest_margin.h"

namespace datagen::m3955 {

namespace {

double range_of(const problem_tables &t, int k) { return t.xu[k] - t.xl[k]; }
double pow19(double v) { return std::pow(v, 1.9); }
double floor_of(const problem_tables &t, int k) { return round15(0.001 / pow19(range_of(t, k))); }


// A distance sum as a linear form of the open scales: fixed + sum_j
// theta(open j) a[j].
struct linear_form {
    double fixed = 0;
    std::vector<double> a;
};

enum class aim { equal, at_least, at_most };
struct goal {
    int form;
    aim how;
    double value, weight = 1;
};

// The open scales moved, each inside its band [lo, hi] (on the logarithm),
// by normalised gradient steps on the squared violations of the goals;
// the best point met is kept.  A fixed number of steps.
std::vector<double> shape_scales(const std::vector<linear_form> &forms, const std::vector<goal> &goals,
                                 const std::vector<double> &lo, const std::vector<double> &hi, std::vector<double> theta,
                                 int steps, double &worst_out)
{
    const std::size_t n = lo.size();
    std::vector<double> u(n), ulo(n), uhi(n);
    for (std::size_t j = 0; j < n; ++j) {
        ulo[j] = std::log(lo[j]), uhi[j] = std::log(hi[j]);
        u[j] = std::clamp(std::log(theta[j]), ulo[j], uhi[j]);
    }
    std::vector<double> d(forms.size()), g(n);
    auto evaluate = [&](std::vector<double> *grad) {
        for (std::size_t j = 0; j < n; ++j) theta[j] = std::exp(u[j]);
        for (std::size_t f = 0; f < forms.size(); ++f) {
            double s = forms[f].fixed;
            for (std::size_t j = 0; j < n; ++j) s += theta[j] * forms[f].a[j];
            d[f] = s;
        }
        double cost = 0, worst = 0;
        if (grad) grad->assign(n, 0.0);
        for (const goal &q : goals) {
            const double v = d[q.form];
            double e = 0;
            if (q.how == aim::equal || (q.how == aim::at_least && v < q.value) || (q.how == aim::at_most && v > q.value))
                e = v - q.value;
            worst = std::max(worst, std::fabs(e));
            cost += q.weight * e * e;
            if (grad && e != 0)
                for (std::size_t j = 0; j < n; ++j) (*grad)[j] += q.weight * e * theta[j] * forms[q.form].a[j];
        }
        worst_out = worst;
        return cost;
    };
    double best = evaluate(nullptr), best_worst = worst_out;
    std::vector<double> best_u = u;
    double step = 0.05;
    for (int it = 0; it < steps; ++it) {
        evaluate(&g);
        double gn = 0;
        for (double v : g) gn += v * v;
        gn = std::sqrt(gn);
        if (gn == 0) break;
        for (std::size_t j = 0; j < n; ++j) u[j] = std::clamp(u[j] - step * g[j] / gn, ulo[j], uhi[j]);
        const double cost = evaluate(nullptr);
        if (cost < best) best = cost, best_worst = worst_out, best_u = u;
        if (it % 400 == 399) step *= 0.6;
    }
    for (std::size_t j = 0; j < n; ++j) theta[j] = std::exp(best_u[j]);
    worst_out = best_worst;
    return theta;
}

// The open scales rounded to 15 digits, each a value of its own (none of
// `used`), with at least `min_digits` significant digits, inside its band.
void round_open(std::vector<double> &theta, const std::vector<int> &open, const std::vector<double> &val,
                const std::vector<double> &lo, const std::vector<double> &hi, std::set<double> &used, int min_digits)
{
    for (std::size_t j = 0; j < open.size(); ++j) {
        double v = round15(std::clamp(val[j], lo[j], hi[j]));
        int tries = 0;
        while (used.count(v) || significant_digits(v) < min_digits || v < lo[j] || v > hi[j]) {
            ++tries;
            v = round15(std::clamp(val[j] * (1 + 3e-13 * tries * (tries % 2 ? 1 : -1)), lo[j], hi[j]));
        }
        used.insert(v);
        theta[open[j]] = v;
    }
}

std::string fmt(const char *f, double a, double b = 0, double c = 0, double d = 0)
{
    char line[256];
    std::snprintf(line, sizeof line, f, a, b, c, d);
    return line;
}

// The last term of a prediction as the library forms it: the distance sum
// in input order, its exponential, times the weight.
double last_term(const std::vector<double> &theta, const std::vector<double> &x, const sample_set &st, int i, double w)
{
    double sum = 0;
    for (int k = 0; k < 124; ++k) {
        const double t = theta[k] * std::pow(std::fabs(x[k] - st.at(i, k)), 1.9);
        sum = t + sum;
    }
    const double c = std::exp(-sum);
    const double wt = (1.0 - 0.0) * w;
    return c * wt;
}

double latent_of_value(double offset, double y)
{
    double z = std::log(y - offset);
    for (int s = 0; s < 8; ++s) z = std::nextafter(z, -HUGE_VAL);
    for (int s = 0; s < 16; ++s, z = std::nextafter(z, HUGE_VAL))
        if (std::exp(z) + offset == y) return z;
    return std::log(y - offset);
}

}  // namespace

bool last_term_reaches(double z, double t)
{
    double p = z - t;
    for (int s = 0; s < 6; ++s) p = std::nextafter(p, -HUGE_VAL);
    for (int s = 0; s < 13; ++s, p = std::nextafter(p, HUGE_VAL))
        if (p + t == z) return true;
    return false;
}

void scales_51(const context &c, fitted_model &fm, const fact_file &ff)
{
    const problem_tables &t = c.t;
    const sample_set &st = c.sets.at('h');
    const int ns = st.ns, top = 449;  // sample 450
    std::vector<bool> given;
    std::vector<double> theta;
    stated_scales(ff, 124, theta, given);
    std::set<double> used;
    std::vector<int> open;
    for (int k = 0; k < 124; ++k) {
        if (given[k]) used.insert(theta[k]);
        else open.push_back(k);
    }
    // The most input k adds to sample i's distance sum within the bounds.
    auto reach = [&](int i, int k) { return pow19(std::max(st.at(i, k) - t.xl[k], t.xu[k] - st.at(i, k))); };
    // Classes: the inputs where sample 450 reaches farthest, against the
    // mean of the samples, get the largest scales.
    std::vector<double> score(124, 0.0);
    for (int k : open) {
        double mean = 0;
        for (int i = 0; i < ns; ++i) mean += reach(i, k) / ns;
        score[k] = (reach(top, k) - mean) / pow19(range_of(t, k));
    }
    std::vector<int> order = open;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return score[a] > score[b]; });
    // Bands: [0.01, 0.1) below the tenth largest stated scale and, by
    // normalised scale, below input 123; [0.001, 0.01); below 0.001 and
    // above the floor.
    double tenth = HUGE_VAL, norm123 = theta[122] * pow19(range_of(t, 122));
    for (int k = 0; k < 124; ++k)
        if (given[k] && theta[k] > 0.01) tenth = std::min(tenth, theta[k]);
    // Every open scale stays above the least stated one, which is the
    // smallest scale of all.
    double least_stated = HUGE_VAL;
    for (int k = 0; k < 124; ++k)
        if (given[k]) least_stated = std::min(least_stated, theta[k]);
    const double above_least = least_stated * 1.001;
    const int in_class[3] = {7, 31, 14};
    std::vector<double> lo(open.size()), hi(open.size()), start(open.size());
    std::vector<int> vars;  // open inputs in the order of `order`
    for (std::size_t n = 0; n < order.size(); ++n) {
        const int k = order[n];
        const int cls = static_cast<int>(n) < in_class[0] ? 0 : static_cast<int>(n) < in_class[0] + in_class[1] ? 1 : 2;
        const double w = pow19(range_of(t, k));
        double a, b;
        if (cls == 0) a = 0.0101, b = std::min(tenth * 0.995, norm123 * 0.995 / w);
        else if (cls == 1) a = std::max(0.00101, floor_of(t, k) * 1.02), b = 0.0099;
        else a = std::max(floor_of(t, k) * 1.02, above_least), b = 0.00099;
        vars.push_back(k);
        lo[n] = a, hi[n] = b, start[n] = std::sqrt(a * b);
    }
    // The forms: every sample's largest distance sum, and the sum of the
    // normalised scales.
    std::vector<linear_form> forms(ns + 1);
    for (int i = 0; i < ns; ++i) {
        forms[i].a.resize(vars.size());
        for (int k = 0; k < 124; ++k)
            if (given[k]) forms[i].fixed += theta[k] * reach(i, k);
        for (std::size_t j = 0; j < vars.size(); ++j) forms[i].a[j] = reach(i, vars[j]);
    }
    forms[ns].a.resize(vars.size());
    for (int k = 0; k < 124; ++k)
        if (given[k]) forms[ns].fixed += theta[k] * pow19(range_of(t, k));
    for (std::size_t j = 0; j < vars.size(); ++j) forms[ns].a[j] = pow19(range_of(t, vars[j]));
    // A bound on what the open scales can do for sample 450 against each
    // other sample within the sum of the normalised scales below 1.34:
    // every open normalised scale at least 0.001, at most 7 of them up to
    // that of input 123 and the others up to 0.01 times their range's
    // power, the rest of the budget where it gains most.
    {
        double stated_norm = forms[ns].fixed, worst_bound = HUGE_VAL;
        int worst_at = 0;
        for (int i = 0; i < ns; ++i) {
            if (i == top) continue;
            std::vector<double> gain(vars.size());
            double base = forms[top].fixed - forms[i].fixed, budget = 1.34 - stated_norm;
            for (std::size_t j = 0; j < vars.size(); ++j) {
                const double w = pow19(range_of(t, vars[j]));
                gain[j] = (forms[top].a[j] - forms[i].a[j]) / w;
                base += 0.001 * gain[j], budget -= 0.001;
            }
            std::vector<std::size_t> by(vars.size());
            for (std::size_t j = 0; j < by.size(); ++j) by[j] = j;
            std::sort(by.begin(), by.end(), [&](std::size_t a, std::size_t b) { return gain[a] > gain[b]; });
            for (std::size_t r = 0; r < by.size() && budget > 0; ++r) {
                const std::size_t j = by[r];
                if (gain[j] <= 0) break;
                const double cap = (r < 7 ? norm123 : 0.01 * pow19(range_of(t, vars[j]))) - 0.001;
                const double take = std::min(cap, budget);
                base += take * gain[j], budget -= take;
            }
            if (base < worst_bound) worst_bound = base, worst_at = i + 1;
        }
        fm.report.push_back(fmt("  open scales: sample 450's largest sum can exceed every other's by at most %.4g (sample %.0f)", worst_bound, worst_at));
    }
    // Goals: every sample's largest sum below 1.12, the normalised scales'
    // sum below 1.34, with margins.  (Sample 450 as the one with the
    // largest sum is out of reach where the bound above is negative.)
    // The scales start at the lower ends of their classes: the narrower
    // the correlations, the flatter the values before the exponential that
    // the weights give (and the weight fit needs them flat).
    std::vector<goal> goals;
    for (int i = 0; i < ns; ++i) goals.push_back({i, aim::at_most, 1.115});
    goals.push_back({ns, aim::at_most, 1.335, 10});
    // Sample 450's sum above every other's, by a margin that the rounding
    // of the scales keeps: one more form for each other sample.
    for (int i = 0; i < ns; ++i) {
        if (i == top) continue;
        linear_form f;
        f.fixed = forms[top].fixed - forms[i].fixed;
        f.a.resize(vars.size());
        for (std::size_t j = 0; j < vars.size(); ++j) f.a[j] = forms[top].a[j] - forms[i].a[j];
        forms.push_back(f);
        goals.push_back({static_cast<int>(forms.size()) - 1, aim::at_least, 0.002});
    }
    // First in one band for all (from above the floor to the top of the
    // largest class), then in the classes that the ranks of the result
    // give, from the result.
    double worst = 0;
    std::vector<double> ulo(vars.size()), uhi(vars.size());
    for (std::size_t j = 0; j < vars.size(); ++j) {
        const int k = vars[j];
        ulo[j] = std::max(floor_of(t, k) * 1.02, above_least), uhi[j] = std::min(tenth * 0.995, norm123 * 0.995 / pow19(range_of(t, k)));
        start[j] = lo[j] * 1.001;
    }
    // The goals are linear in the open scales: each stage starts from the
    // point that meets them all with the widest margin inside its bands,
    // where there is one (the descent then keeps it).
    auto widest = [&](const std::vector<double> &blo, const std::vector<double> &bhi, std::vector<double> &x0) {
        margin_problem p;
        const int nr = static_cast<int>(goals.size()), nv = static_cast<int>(vars.size());
        p.A.resize(nr, nv), p.lo.resize(nr), p.hi.resize(nr);
        p.h = Eigen::VectorXd::Ones(nr);
        for (int q = 0; q < nr; ++q) {
            const linear_form &f = forms[static_cast<std::size_t>(goals[q].form)];
            for (int j = 0; j < nv; ++j) p.A(q, j) = f.a[static_cast<std::size_t>(j)];
            const double v = goals[q].value - f.fixed;
            p.lo[q] = goals[q].how == aim::at_most ? -f.fixed : v;
            p.hi[q] = goals[q].how == aim::at_least ? 10.0 - f.fixed : v;
        }
        p.xlo.resize(nv), p.xhi.resize(nv);
        for (int j = 0; j < nv; ++j) p.xlo[j] = blo[j], p.xhi[j] = bhi[j];
        p.hx = 0.01 * p.xlo;
        Eigen::VectorXd x;
        const double sm = widest_margin(p, x);
        if (sm < 0)
            for (int j = 0; j < nv; ++j) x0[static_cast<std::size_t>(j)] = std::clamp(x[j], blo[j], bhi[j]);
        return sm;
    };
    widest(ulo, uhi, start);
    const std::vector<double> free_val = shape_scales(forms, goals, ulo, uhi, start, 6000, worst);
    fm.report.push_back(fmt("  open scales in one band: goals off by %.3g at worst", worst));
    std::vector<std::size_t> rank(vars.size());
    for (std::size_t j = 0; j < rank.size(); ++j) rank[j] = j;
    std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) { return free_val[a] > free_val[b]; });
    for (std::size_t r = 0; r < rank.size(); ++r) {
        const std::size_t j = rank[r];
        const int k = vars[j];
        const int cls = static_cast<int>(r) < in_class[0] ? 0 : static_cast<int>(r) < in_class[0] + in_class[1] ? 1 : 2;
        if (cls == 0) lo[j] = 0.0101, hi[j] = uhi[j];
        else if (cls == 1) lo[j] = std::max(0.00101, floor_of(t, k) * 1.02), hi[j] = 0.0099;
        else lo[j] = std::max(floor_of(t, k) * 1.02, above_least), hi[j] = 0.00099;
        start[j] = lo[j] * (1.001 + 0.001 * static_cast<double>(j) / static_cast<double>(vars.size()));
    }
    widest(lo, hi, start);
    const std::vector<double> val = shape_scales(forms, goals, lo, hi, start, 6000, worst);
    round_open(theta, vars, val, lo, hi, used, 14);
    fm.theta = theta;
    // What came out, in the stored scales.
    double most = 0, second = 0, nsum = 0;
    int most_at = 0;
    for (int i = 0; i < ns; ++i) {
        double d = 0;
        for (int k = 0; k < 124; ++k) d += theta[k] * reach(i, k);
        if (d > most) second = most, most = d, most_at = i + 1;
        else second = std::max(second, d);
    }
    for (int k = 0; k < 124; ++k) nsum += theta[k] * pow19(range_of(t, k));
    fm.report.push_back(fmt("  open scales: largest distance sum %.6g at sample %.0f, next %.6g; normalised scales add up to %.6g",
                            most, most_at, second, nsum));
    fm.report.push_back(fmt("  open scales: goals off by %.3g at worst", worst));
}

void scales_53(const context &c, fitted_model &fm, const fact_file &ff)
{
    const problem_tables &t = c.t;
    const sample_set &st = c.sets.at('h');
    const int ns = st.ns;
    std::vector<bool> given;
    std::vector<double> theta;
    stated_scales(ff, 124, theta, given);
    std::set<double> used;
    for (int k = 0; k < 124; ++k)
        if (given[k]) used.insert(theta[k]);
    // The largest after the stated ones, in their stated order, each in a
    // band of its own (input 116 below the normalised scale of input 32).
    struct band {
        int input;
        double lo, hi;
    };
    const band named[8] = {{116, 0.0500, 0.0560}, {83, 0.0440, 0.0490}, {61, 0.0385, 0.0432}, {69, 0.0335, 0.0378},
                           {5, 0.0292, 0.0328}, {119, 0.0252, 0.0286}, {62, 0.0213, 0.0246}, {74, 0.0178, 0.0206}};
    const double others_hi = 0.0170;
    std::vector<char> placed(124, 0);
    std::vector<int> vars;
    std::vector<double> lo, hi;
    for (const band &b : named) {
        const int k = b.input - 1;
        placed[k] = 1, vars.push_back(k), lo.push_back(b.lo), hi.push_back(b.hi);
    }
    // The floors: input 122, input 113 (one of the two inputs of range 1.8:
    // their floors are equal) and open inputs of range 1.5 up to the 64
    // that share the floor 0.000462835441774405.
    const double floor15 = floor_of(t, 0);
    int at_floor15 = 0;
    for (int k = 0; k < 124; ++k) at_floor15 += given[k] && theta[k] == floor15;
    for (int k : {121, 112}) theta[k] = floor_of(t, k), placed[k] = 1, used.insert(theta[k]);
    for (int k = 0; k < 124 && at_floor15 < 64; ++k)
        if (!given[k] && !placed[k] && floor_of(t, k) == floor15) theta[k] = floor15, placed[k] = 1, ++at_floor15;
    // The rest: each a value of its own, above the floor, below the band of
    // input 74.
    for (int k = 0; k < 124; ++k)
        if (!given[k] && !placed[k]) vars.push_back(k), lo.push_back(floor_of(t, k) * 1.02), hi.push_back(others_hi);
    const std::size_t nv = vars.size();
    std::vector<double> start(nv);
    for (std::size_t j = 0; j < nv; ++j) start[j] = std::sqrt(lo[j] * hi[j]);
    std::vector<char> is_var(124, 0);
    for (int k : vars) is_var[k] = 1;
    auto form_of = [&](const std::vector<double> &x, int i) {
        linear_form f;
        f.a.resize(nv);
        for (int k = 0; k < 124; ++k)
            if (!is_var[k]) f.fixed += theta[k] * pow19(std::fabs(x[k] - st.at(i, k)));
        for (std::size_t j = 0; j < nv; ++j) f.a[j] = pow19(std::fabs(x[vars[j]] - st.at(i, vars[j])));
        return f;
    };
    std::vector<linear_form> forms;
    std::vector<goal> goals;
    // The distance sums of the other samples at sample 1: terms from 0.52
    // to 0.85, i.e. sums from -log 0.85 to -log 0.52; none beyond.
    std::vector<double> row1(124);
    for (int k = 0; k < 124; ++k) row1[k] = st.at(0, k);
    const double d_lo = -std::log(0.85), d_hi = -std::log(0.52);
    for (int i = 1; i < ns; ++i) {
        forms.push_back(form_of(row1, i));
        goals.push_back({static_cast<int>(forms.size()) - 1, aim::at_least, d_lo});
        goals.push_back({static_cast<int>(forms.size()) - 1, aim::at_most, d_hi});
    }
    // The normalised scales add up to 1.84.
    {
        linear_form f;
        f.a.resize(nv);
        for (int k = 0; k < 124; ++k)
            if (!is_var[k]) f.fixed += theta[k] * pow19(range_of(t, k));
        for (std::size_t j = 0; j < nv; ++j) f.a[j] = pow19(range_of(t, vars[j]));
        forms.push_back(f);
        goals.push_back({static_cast<int>(forms.size()) - 1, aim::equal, 1.84, 10});
    }
    // Reach of the values stated to the bit: the last weight is stated, and
    // its term t = c w fixes the binade of the running sum P = z - t before
    // it.  Where z is not a multiple of the unit of |P| in [8, 16), P must
    // lie below that binade, c < (z + 8) / w; where it is not a multiple of
    // the unit in [4, 8), below that one, c < (z + 4) / w.
    double w_last = 0;
    for (const fact *a : ff.all("pcoef"))
        if (a->integer(0) == ns) w_last = a->num(1);
    const std::vector<int> entries = entries_of(t, fm.sp.input);
    struct stated {
        std::vector<double> x;
        double y;
        std::string what;
    };
    std::vector<stated> bits;
    for (const fact *a : ff.all("out_entry")) bits.push_back({entry_input(t, entries, a->num(0)), a->num(1), "design " + a->values[0]});
    for (const fact *a : ff.all("out_sample")) {
        const int i = a->integer(0) - 1;
        if (i == ns - 1) continue;
        std::vector<double> x(124);
        for (int k = 0; k < 124; ++k) x[k] = st.at(i, k);
        bits.push_back({x, a->num(1), "sample " + a->values[0]});
    }
    std::vector<int> reach_form(bits.size(), -1);
    for (std::size_t b = 0; b < bits.size(); ++b) {
        const double z = latent_of_value(fm.offset, bits[b].y);
        const double units = std::ldexp(z, 50);
        if (w_last == 0 || std::fmod(units, 2.0) == 0) continue;
        const double below = units == std::floor(units) ? 8 : 4;
        forms.push_back(form_of(bits[b].x, ns - 1));
        reach_form[b] = static_cast<int>(forms.size()) - 1;
        goals.push_back({reach_form[b], aim::at_least, -std::log((z + below) / std::fabs(w_last)) + 0.02, 3});
    }
    double worst = 0;
    const std::vector<double> val = shape_scales(forms, goals, lo, hi, start, 6000, worst);
    round_open(theta, vars, val, lo, hi, used, 1);
    fm.theta = theta;
    // What came out, in the stored scales and the library's arithmetic.
    double tlo = 1, thi = 0, nsum = 0;
    for (int i = 1; i < ns; ++i) {
        double sum = 0;
        for (int k = 0; k < 124; ++k) sum = theta[k] * std::pow(std::fabs(row1[k] - st.at(i, k)), 1.9) + sum;
        tlo = std::min(tlo, std::exp(-sum)), thi = std::max(thi, std::exp(-sum));
    }
    for (int k = 0; k < 124; ++k) nsum += theta[k] * pow19(range_of(t, k));
    fm.report.push_back(fmt("  open scales: normalised scales add up to %.6g; at sample 1 the other terms run from %.4g to %.4g; goals off by %.3g at worst",
                            nsum, tlo, thi, worst));
    for (const stated &b : bits) {
        const double z = latent_of_value(fm.offset, b.y);
        const double tl = last_term(theta, b.x, st, ns - 1, w_last);
        fm.report.push_back("  open scales: value at the " + b.what + (last_term_reaches(z, tl) ? " reachable" : " out of reach") +
                            fmt(" (last term %.6g)", tl));
    }
}

int bits_by_late_weights(model_record &m, const std::set<int> &fixed, const std::vector<value_to_the_bit> &stated,
                         double grid_step, double grid_tol, double sum_tol, std::vector<std::string> &report,
                         std::uint64_t seed)
{
    const int n = m.n_s, no = static_cast<int>(stated.size());
    if (no == 0) return 0;
    // The moved weights: the last free ones below 10 in magnitude.
    std::vector<int> J;
    for (int j = n - 1; j >= 0 && static_cast<int>(J.size()) < 48; --j)
        if (!fixed.count(j) && std::fabs(m.pcoef[j]) < 10 && std::fabs(m.pcoef[j]) > 1e-3) J.push_back(j);
    std::sort(J.begin(), J.end());
    const int j0 = J.front(), nj = static_cast<int>(J.size());
    auto unit = [](double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14); };
    // Per stated input: the library's correlation terms, its running sum
    // before j0, the wanted value before the exponential.
    std::vector<std::vector<double>> c(no, std::vector<double>(n));
    std::vector<double> before(no), want(no);
    for (int o = 0; o < no; ++o) {
        const std::vector<double> &x = stated[o].x;
        double yj = m.beta[0];
        for (int k = 0; k < m.n_x; ++k) {
            const double t = m.beta[k + 1] * x[k];
            yj = t + yj;
        }
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int k = 0; k < m.n_x; ++k) {
                const double t = m.theta[k] * std::pow(std::fabs(x[k] - m.sample(i, k)), m.p);
                sum = t + sum;
            }
            c[o][i] = std::exp(-sum);
        }
        for (int i = 0; i < j0; ++i) {
            const double wt = (1.0 - m.evp) * m.pcoef[i];
            const double term = c[o][i] * wt;
            yj = term + yj;
        }
        before[o] = yj;
        want[o] = latent_of_value(m.offset, stated[o].y);
    }
    auto latent = [&](int o, const std::vector<double> &w) {
        double yj = before[o];
        for (int i = j0; i < n; ++i) {
            const double wt = (1.0 - m.evp) * w[i];
            const double term = c[o][i] * wt;
            yj = term + yj;
        }
        return yj;
    };
    // Score: per value not met, one plus its distance from the wanted
    // double in units of that double.
    auto score = [&](const std::vector<double> &w, int &missed) {
        double s = 0;
        missed = 0;
        for (int o = 0; o < no; ++o) {
            const double z = latent(o, w);
            if (std::exp(z) + m.offset == stated[o].y) continue;
            ++missed;
            s += 1 + std::fabs(z - want[o]) / (std::nextafter(want[o], HUGE_VAL) - want[o]);
        }
        return s;
    };
    // The values at the samples as the moves change them, to first order,
    // each kept a little inside its grid window (never closing on a value
    // already nearer its edge).
    std::vector<double> gap_lo(n), gap_hi(n), scale(n);
    for (int i = 0; i < n; ++i) {
        const std::vector<double> xi = m.row(i);
        const double y = naive_predict(m, xi.data());
        const double d = y - std::nearbyint(y / grid_step) * grid_step;
        gap_lo[i] = std::min(0.0, -grid_tol + 3e-13 - d), gap_hi[i] = std::max(0.0, grid_tol - 3e-13 - d);
        scale[i] = y - m.offset;
    }
    std::vector<std::vector<double>> cs(nj, std::vector<double>(n));
    for (int a = 0; a < nj; ++a) {
        const std::vector<double> xj = m.row(J[a]);
        for (int i = 0; i < n; ++i) {
            const std::vector<double> xi = m.row(i);
            cs[a][i] = lattice::correlation(m, xi.data(), xj.data()) * scale[i];
        }
    }
    std::vector<double> shift(n, 0.0);
    auto grid_ok = [&](int a, double dw) {
        for (int i = 0; i < n; ++i) {
            const double v = shift[i] + cs[a][i] * dw;
            if (v < gap_lo[i] || v > gap_hi[i]) return false;
        }
        return true;
    };
    int start_met = 0;
    for (int o = 0; o < no; ++o) start_met += naive_predict(m, stated[o].x.data()) == stated[o].y;
    std::vector<double> w = m.pcoef;
    auto move = [&](int a, double to) {
        const double dw = to - w[J[a]];
        for (int i = 0; i < n; ++i) shift[i] += cs[a][i] * dw;
        w[J[a]] = to;
    };
    // Least-change steps in units of the 15th digit for the exact sums.
    for (int pass = 0; pass < 3; ++pass) {
        Eigen::MatrixXd A(no, nj);
        Eigen::VectorXd r(no);
        for (int o = 0; o < no; ++o) {
            for (int a = 0; a < nj; ++a) A(o, a) = c[o][J[a]] * unit(w[J[a]]);
            r(o) = want[o] - latent(o, w);
        }
        const Eigen::VectorXd d = A.transpose() * (A * A.transpose()).ldlt().solve(r);
        for (int a = 0; a < nj; ++a) {
            const double to = round15(w[J[a]] + std::nearbyint(d(a)) * unit(w[J[a]]));
            if ((to > 0) == (w[J[a]] > 0) && std::fabs(to) < 10 && grid_ok(a, to - w[J[a]])) move(a, to);
        }
    }
    // A state is kept when the library's values at the samples are all
    // inside their windows, the exact sum within its bound and the weights
    // distinct; checked in full whenever more values come out to the bit.
    auto valid = [&](const std::vector<double> &v, int &off_grid, double &sum) {
        model_record trial = m;
        trial.pcoef = v;
        off_grid = 0;
        for (int i = 0; i < n; ++i) {
            const std::vector<double> xi = trial.row(i);
            const double y = naive_predict(trial, xi.data());
            off_grid += std::fabs(y - std::nearbyint(y / grid_step) * grid_step) > grid_tol;
        }
        sum = quad_sum_rounded(v);
        const std::set<double> distinct(v.begin(), v.end());
        return off_grid == 0 && std::fabs(sum) <= sum_tol && static_cast<int>(distinct.size()) == n;
    };
    int missed = 0;
    double best = score(w, missed);
    std::vector<double> kept = m.pcoef;
    int kept_missed = no - start_met, off_grid = 0;
    double sum = 0;
    auto checkpoint = [&] {
        if (missed < kept_missed && valid(w, off_grid, sum)) kept = w, kept_missed = missed;
    };
    checkpoint();
    rng r(seed);
    long steps = 0;
    // Single moves, and paired moves of two weights in opposite senses
    // (their common effect on the values at the samples cancels, their
    // different correlations with the stated inputs remain).
    for (; steps < 600000 && missed > 0; ++steps) {
        const int a = r.below(nj), b = r.below(nj);
        const bool pair = steps % 2 == 1 && a != b;
        const int sg = r.below(2) ? 1 : -1;
        const double ta = round15(w[J[a]] + sg * (1 + r.below(2)) * unit(w[J[a]]));
        if (ta == w[J[a]] || (ta > 0) != (w[J[a]] > 0)) continue;
        const double dwa = ta - w[J[a]];
        double tb = w[J[b]];
        if (pair) {
            tb = round15(w[J[b]] - std::nearbyint(dwa / unit(w[J[b]])) * unit(w[J[b]]));
            if ((tb > 0) != (w[J[b]] > 0)) continue;
        }
        const double dwb = tb - w[J[b]];
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            const double v = shift[i] + cs[a][i] * dwa + (pair ? cs[b][i] * dwb : 0.0);
            ok = v >= gap_lo[i] && v <= gap_hi[i];
        }
        if (!ok) continue;
        const double oa = w[J[a]], ob = w[J[b]];
        w[J[a]] = ta;
        if (pair) w[J[b]] = tb;
        int m2 = 0;
        const double sc = score(w, m2);
        w[J[a]] = oa, w[J[b]] = ob;
        if (sc <= best) {
            move(a, ta);
            if (pair) move(b, tb);
            best = sc;
            const bool fewer = m2 < missed;
            missed = m2;
            if (fewer) checkpoint();
        }
    }
    {
        std::string left;
        for (int o = 0; o < no; ++o) {
            const double z = latent(o, w);
            left += " " + std::to_string(static_cast<long long>(std::nearbyint((z - want[o]) / (std::nextafter(want[o], HUGE_VAL) - want[o]))));
        }
        report.push_back("  values to the bit: units of the last place left per value:" + left);
        // Where a value is left off: the running sums before the last
        // samples, in units of its last place, and the terms added there.
        for (int o = 0; o < no; ++o) {
            const double z = latent(o, w);
            if (z == want[o]) continue;
            const double u = std::nextafter(want[o], HUGE_VAL) - want[o];
            double yj = before[o];
            std::string tail;
            for (int i = j0; i < n; ++i) {
                if (i >= n - 4) {
                    char b[120];
                    std::snprintf(b, sizeof b, " [%d: sum %.17g unit %.0f, term %.6g]", i + 1, yj,
                                  (std::nextafter(std::fabs(yj), HUGE_VAL) - std::fabs(yj)) / u, c[o][i] * w[i]);
                    tail += b;
                }
                const double term = c[o][i] * ((1.0 - m.evp) * w[i]);
                yj = term + yj;
            }
            report.push_back("  value " + std::to_string(o + 1) + " off, the last running sums:" + tail);
        }
    }
    // What the library gives, in full, at the state kept.
    model_record trial = m;
    trial.pcoef = kept;
    int met = 0;
    for (int o = 0; o < no; ++o) met += naive_predict(trial, stated[o].x.data()) == stated[o].y;
    valid(kept, off_grid, sum);
    const bool keep = met > start_met;
    if (keep) m.pcoef = kept;
    report.push_back(fmt("  values to the bit by the last digits of %.0f late weights: %.0f of %.0f met (before: %.0f)", nj, met, no,
                         start_met) +
                     fmt(", in %.0f steps; %.0f values at the samples off their grid, exact sum %.3g", static_cast<double>(steps),
                         off_grid, sum) +
                     (keep ? "" : "; not kept"));
    return keep ? met : start_met;
}

}  // namespace datagen::m3955
