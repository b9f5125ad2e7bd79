// Generic builders and writers of krigeval-datagen.
#include <Eigen/Dense>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datagen.h"
#include "krigeval.h"
#include "kriging/kriging_model.h"

namespace datagen {

// ---------------------------------------------------------------- numbers


// Shortest decimal that reads back to the same double.
std::string shortest(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// A value of a grid given in thousandths, as the double nearest to it.
double thousandths(long m) { return static_cast<double>(m) / 1000.0; }
long to_thousandths(double v) { return std::lround(v * 1000.0); }

// ---------------------------------------------------------------- problem


problem_tables load_problem()
{
    problem_tables t;
    get_bbbb_(t.xl, t.xu, t.gu);
    get_aaaa_(t.aaaa);
    get_uuuu2opt_(t.uuuu);
    get_eeee2opt_(t.eeee);
    get_ssss2opt_(t.ssss2);
    get_rrrr2opt_(t.rrrr);
    return t;
}

// The index-map entry of every position of an input vector: the design
// variable (positive) or the reference value taken (negative).
std::vector<int> entries_of(const problem_tables &t, const std::string &input)
{
    if (input == "xuuuu") return {t.uuuu, t.uuuu + 91};
    if (input == "xeeee") return {t.eeee, t.eeee + 96};
    if (input == "xssss") return {t.ssss2, t.ssss2 + 84};
    if (input == "xrrrr") return {t.rrrr, t.rrrr + 44};
    std::vector<int> all(124);
    for (int i = 0; i < 124; ++i) all[i] = i + 1;
    return all;
}

// The model input that the entry builds for a design with every normalised
// value equal to d.
std::vector<double> entry_input(const problem_tables &t, const std::vector<int> &entries, double d)
{
    std::vector<double> v;
    for (int e : entries) {
        if (e > 0) {
            const double width = t.xu[e - 1] - t.xl[e - 1];
            const double scaled = width * d;
            v.push_back(scaled + t.xl[e - 1]);
        } else {
            v.push_back(t.aaaa[-e - 1]);
        }
    }
    return v;
}

// ---------------------------------------------------------------- sample sets




// Fills a table set: grid values in each design column's range (both ends
// occurring), reference values at reference positions, then every row and
// element the facts give.
sample_set build_table_set(const problem_tables &t, const set_spec &sp, const fact_file &ff)
{
    sample_set st;
    st.letter = sp.letter;
    st.input = sp.input;
    st.nx = sp.nx;
    st.ns = sp.ns;
    st.s.assign(static_cast<std::size_t>(sp.nx) * sp.ns, 0.0);
    const std::vector<int> entries = entries_of(t, sp.input);
    rng r(0x5EED0000ull + static_cast<unsigned>(sp.letter));

    struct column { bool design; long lo, hi, step; double ref; };
    std::vector<column> cols(sp.nx);
    for (int k = 0; k < sp.nx; ++k) {
        int e = entries[k];
        if (e > 0)
            cols[k] = {true, to_thousandths(t.xl[e - 1]), to_thousandths(t.xu[e - 1]), 50, 0.0};
        else
            cols[k] = {false, 0, 0, 0, t.aaaa[-e - 1]};
    }
    for (const fact *f : ff.all("col")) {
        column &c = cols.at(f->integer(0) - 1);
        c.design = true;
        c.lo = to_thousandths(f->num(1));
        c.hi = to_thousandths(f->num(2));
        long step = to_thousandths(f->num(3));
        c.step = step > 0 ? step : 1;
    }
    for (const fact *f : ff.all("ref")) {
        column &c = cols.at(f->integer(0) - 1);
        c.design = false;
        c.ref = f->num(1);
    }

    std::vector<std::vector<bool>> fixed(sp.ns, std::vector<bool>(sp.nx, false));
    auto fix = [&](int i, int k, double v) {
        st.at(i, k) = v;
        fixed[i][k] = true;
    };

    for (int k = 0; k < sp.nx; ++k) {
        const column &c = cols[k];
        for (int i = 0; i < sp.ns; ++i) {
            if (!c.design) {
                st.at(i, k) = c.ref;
                continue;
            }
            long levels = (c.hi - c.lo) / c.step + 1;
            st.at(i, k) = thousandths(c.lo + c.step * static_cast<long>(r.below(static_cast<int>(levels))));
        }
    }

    for (const fact *f : ff.all("refval")) fix(f->integer(0) - 1, f->integer(1) - 1, f->num(2));
    for (const fact *f : ff.all("row")) {
        int i = f->integer(0) - 1;
        for (int k = 0; k < sp.nx && k + 1 < static_cast<int>(f->values.size()); ++k) fix(i, k, f->num(k + 1));
    }
    for (const fact *f : ff.all("designrow")) {
        int i = f->integer(0) - 1, n = 0;
        for (int k = 0; k < sp.nx; ++k)
            if (cols[k].design && n + 1 < static_cast<int>(f->values.size())) fix(i, k, f->num(++n));
    }
    for (const fact *f : ff.all("elem")) fix(f->integer(0) - 1, f->integer(1) - 1, f->num(2));

    // Each design column takes both ends of its range somewhere.
    for (int k = 0; k < sp.nx; ++k) {
        const column &c = cols[k];
        if (!c.design) continue;
        bool has_lo = false, has_hi = false;
        for (int i = 0; i < sp.ns; ++i) {
            has_lo |= to_thousandths(st.at(i, k)) == c.lo;
            has_hi |= to_thousandths(st.at(i, k)) == c.hi;
        }
        for (int want = 0; want < 2; ++want) {
            if (want == 0 ? has_lo : has_hi) continue;
            for (int tries = 0; tries < 10000; ++tries) {
                int i = r.below(sp.ns);
                if (fixed[i][k]) continue;
                st.at(i, k) = thousandths(want == 0 ? c.lo : c.hi);
                fixed[i][k] = true;
                break;
            }
        }
    }
    return st;
}

// Sets E to H: rows of D, given in full or chosen so that every D row is in
// at least one of the four sets.
void build_d_subsets(std::map<char, sample_set> &sets, std::map<char, fact_file> &facts)
{
    const sample_set &d = sets.at('d');
    std::vector<int> covered(d.ns + 1, 0);
    std::map<char, std::vector<int>> rows;
    for (char l : {'e', 'f', 'g', 'h'}) {
        const set_spec &sp = set_specs[l - 'a'];
        std::vector<int> v(sp.ns, 0);
        if (const fact *f = facts[l].one("in_d")) {
            for (int i = 0; i < sp.ns; ++i) v[i] = f->integer(i);
        }
        for (const fact *f : facts[l].all("in_d_at")) v.at(f->integer(0) - 1) = f->integer(1);
        rows[l] = v;
        for (int x : v) if (x) covered[x] = 1;
    }
    for (char l : {'e', 'f', 'g', 'h'}) {
        rng r(0xD0D0ull + static_cast<unsigned>(l));
        std::vector<int> &v = rows[l];
        std::set<int> used(v.begin(), v.end());
        // Uncovered D rows first, in increasing order, then random rows.
        std::vector<int> pool;
        for (int x = 1; x <= d.ns; ++x) if (!covered[x] && !used.count(x)) pool.push_back(x);
        std::size_t next = 0;
        for (int &x : v) {
            if (x) continue;
            if (next < pool.size()) {
                x = pool[next++];
            } else {
                do x = 1 + r.below(d.ns); while (used.count(x));
            }
            used.insert(x);
            covered[x] = 1;
        }
        sample_set st;
        st.letter = l;
        st.input = "xxxxx";
        st.nx = 124;
        st.ns = static_cast<int>(v.size());
        st.rows_in_d = v;
        st.s.resize(static_cast<std::size_t>(st.nx) * st.ns);
        for (int i = 0; i < st.ns; ++i)
            for (int k = 0; k < st.nx; ++k) st.at(i, k) = d.at(v[i] - 1, k);
        sets[l] = st;
    }
}

// ---------------------------------------------------------------- models


model_spec spec_of(int m)
{
    if (m == 1) return {m, 'a', "xuuuu", 91, 253};
    if (m <= 6) return {m, 'b', "xeeee", 96, 188};
    if (m <= 9) return {m, 'c', "xssss", 84, 812};
    if (m <= 18) return {m, 'd', "xxxxx", 124, 544};
    if (m == 19) return {m, 'e', "xxxxx", 124, 411};
    if (m == 20) return {m, 'f', "xxxxx", 124, 479};
    if (m == 21) return {m, 'g', "xxxxx", 124, 445};
    if (m <= 55) return {m, 'h', "xxxxx", 124, 514};
    return {m, 'i', "xrrrr", 44, 218};
}


std::vector<double> numbers_of(const fact *f, std::size_t first)
{
    std::vector<double> v;
    for (std::size_t i = first; i < f->values.size(); ++i) v.push_back(f->num(i));
    return v;
}

void stated_scales(const fact_file &ff, int nx, std::vector<double> &theta, std::vector<bool> &given)
{
    theta.assign(nx, 0.0);
    given.assign(nx, false);
    if (const fact *f = ff.one("theta_all"))
        for (int k = 0; k < nx; ++k) theta[k] = f->num(k), given[k] = true;
    for (const fact *f : ff.all("theta")) {
        const int k = f->integer(0) - 1;
        theta.at(k) = f->num(1);
        given[k] = true;
    }
}

Eigen::MatrixXd correlation_matrix(const sample_set &st, const std::vector<double> &theta)
{
    const int ns = st.ns, nx = st.nx;
    Eigen::MatrixXd R(ns, ns);
    for (int i = 0; i < ns; ++i) {
        R(i, i) = 1.0;
        for (int j = 0; j < i; ++j) {
            double sum = 0.0;
            for (int k = 0; k < nx; ++k) sum += theta[k] * std::pow(std::fabs(st.at(i, k) - st.at(j, k)), 1.9);
            R(i, j) = R(j, i) = std::exp(-sum);
        }
    }
    return R;
}

fitted_model stated_scalars(int m, const fact_file &ff)
{
    fitted_model fm;
    fm.sp = spec_of(m);
    fm.uselog = static_cast<int>(ff.num("uselog", 0));
    fm.offset = ff.num("offset", 0.0);
    return fm;
}

// Fits one model: theta from the facts (the rest drawn log-uniformly),
// beta from the facts (slopes drawn where a linear trend gives none),
// target outputs from a smooth function over the samples within the stated
// range, and weights that reproduce the targets, with the stated weights
// held at their values.
fitted_model fit_model(const problem_tables &t, const sample_set &st, const fact_file &ff, int m)
{
    fitted_model fm = stated_scalars(m, ff);
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    rng r(0x600D0000ull + static_cast<unsigned>(m));
    const double beta1 = ff.num("beta1", 1.0);
    const bool linear = ff.text("trend", "constant") == "linear";

    std::vector<bool> theta_set;
    stated_scales(ff, nx, fm.theta, theta_set);
    // Open scales are drawn evenly in the log between 0.003 and 0.3, or
    // within the band a model's facts name.
    double draw_lo = 0.003, draw_hi = 0.3;
    if (const fact *f = ff.one("theta_draw")) draw_lo = f->num(0), draw_hi = f->num(1);
    for (int k = 0; k < nx; ++k)
        if (!theta_set[k])
            fm.theta[k] = round15(std::exp(std::log(draw_lo) + r.uniform() * std::log(draw_hi / draw_lo)));

    fm.beta.assign(nx + 1, 0.0);
    fm.beta[0] = beta1;
    if (linear) {
        std::vector<bool> slope_set(nx, false);
        if (const fact *f = ff.one("slopes")) {
            std::vector<double> v = numbers_of(f);
            for (int k = 0; k < nx && k < static_cast<int>(v.size()); ++k) fm.beta[k + 1] = v[k], slope_set[k] = true;
        }
        for (const fact *f : ff.all("slope")) {
            int k = f->integer(0) - 1;
            fm.beta.at(k + 1) = f->num(1);
            slope_set[k] = true;
        }
        const double scale = 1e-3 * std::max(1.0, std::fabs(beta1));
        for (int k = 0; k < nx; ++k)
            if (!slope_set[k]) fm.beta[k + 1] = round15((r.uniform() < 0.5 ? -1 : 1) * scale * (0.2 + r.uniform()));
    }

    // Range of the raw values at the samples.
    double lo, hi;
    if (const fact *f = ff.one("out_sample_range")) {
        lo = f->num(0), hi = f->num(1);
    } else {
        std::vector<double> known;
        for (const fact *f : ff.all("out_entry")) known.push_back(f->num(1));
        for (const fact *f : ff.all("out_sample")) known.push_back(f->num(1));
        if (known.empty()) known.push_back(fm.uselog ? std::exp(beta1) + fm.offset : beta1);
        lo = *std::min_element(known.begin(), known.end());
        hi = *std::max_element(known.begin(), known.end());
        double pad = std::max(0.1 * (hi - lo), 0.05 * std::max(std::fabs(lo), std::fabs(hi)));
        if (pad == 0.0) pad = 1.0;
        lo -= pad, hi += pad;
    }
    if (fm.uselog && lo <= fm.offset) lo = fm.offset + 0.05 * (hi - fm.offset);

    // Smooth latent function: the mid-range plus a tanh ridge along a random
    // direction through the sample mean.
    std::vector<double> dir(nx), mean(nx, 0.0), spread(nx, 0.0);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) mean[k] += st.at(i, k) / ns;
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) spread[k] += (st.at(i, k) - mean[k]) * (st.at(i, k) - mean[k]) / ns;
    for (int k = 0; k < nx; ++k) dir[k] = spread[k] > 0 ? r.normal() : 0.0;
    double var = 0.0;
    for (int k = 0; k < nx; ++k) var += dir[k] * dir[k] * spread[k];
    const double norm = var > 0 ? 1.0 / std::sqrt(var) : 0.0;
    const double mid = 0.5 * (lo + hi), half = 0.45 * (hi - lo);

    std::vector<double> target(ns);
    for (int i = 0; i < ns; ++i) {
        double z = 0.0;
        for (int k = 0; k < nx; ++k) z += dir[k] * (st.at(i, k) - mean[k]);
        double v = mid + half * std::tanh(z * norm);
        for (const fact *f : ff.all("out_sample"))
            if (f->integer(0) == i + 1) v = f->num(1);
        target[i] = fm.uselog ? std::log(v - fm.offset) : v;
    }

    const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
    Eigen::VectorXd rhs(ns);
    for (int i = 0; i < ns; ++i) {
        double trend = fm.beta[0];
        for (int k = 0; k < nx; ++k) trend += fm.beta[k + 1] * st.at(i, k);
        rhs(i) = target[i] - trend;
    }

    // Steer the stated outputs at the designs with every normalised value 0,
    // 0.5 or 1: the prediction there is linear in the targets, so move the
    // targets by the smallest change that meets them, within the range.
    const std::vector<int> entries = entries_of(t, fm.sp.input);
    auto correlations = [&](const std::vector<double> &in) {
        Eigen::VectorXd rv(ns);
        for (int i = 0; i < ns; ++i) {
            double sum = 0.0;
            for (int k = 0; k < nx; ++k) sum += fm.theta[k] * std::pow(std::fabs(in[k] - st.at(i, k)), 1.9);
            rv(i) = std::exp(-sum);
        }
        return rv;
    };
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(R);
    {
        std::vector<Eigen::VectorXd> us;
        std::vector<double> wants;
        for (const fact *f : ff.all("out_entry")) {
            const double d = f->num(0), v = f->num(1);
            if (fm.uselog && v <= fm.offset) continue;
            std::vector<double> in = entry_input(t, entries, d);
            double trend = fm.beta[0];
            for (int k = 0; k < nx; ++k) trend += fm.beta[k + 1] * in[k];
            Eigen::VectorXd u = lu.transpose().solve(correlations(in));
            us.push_back(u);
            wants.push_back((fm.uselog ? std::log(v - fm.offset) : v) - trend);
        }
        const int na = static_cast<int>(us.size());
        if (na > 0) {
            Eigen::MatrixXd U(ns, na);
            Eigen::VectorXd delta(na);
            for (int a = 0; a < na; ++a) {
                U.col(a) = us[a];
                delta(a) = wants[a] - us[a].dot(rhs);
            }
            Eigen::VectorXd dy = U * (U.transpose() * U).completeOrthogonalDecomposition().solve(delta);
            const double room = fm.uselog ? std::log(hi - fm.offset) - std::log(lo - fm.offset) : hi - lo;
            const double biggest = dy.cwiseAbs().maxCoeff();
            if (std::isfinite(biggest)) {
                if (biggest > room) dy *= room / biggest;
                rhs += dy;
                for (int i = 0; i < ns; ++i) target[i] += dy(i);
            }
        }
    }

    // Weights that reproduce the targets at every sample.  (The weights the
    // facts state are not yet held: meeting them needs targets chosen for
    // them, which this generator does not do yet.)
    Eigen::VectorXd x = lu.solve(rhs);
    for (int it = 0; it < 3; ++it) x += lu.solve(rhs - R * x);

    fm.pcoef.assign(ns, 0.0);
    for (int i = 0; i < ns; ++i) {
        double w = round15(x(i));
        if (w == 0.0) w = 1e-15;
        fm.pcoef[i] = w;
    }

    // Report against the library's own prediction.
    std::vector<double> col(static_cast<std::size_t>(nx) * ns);
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < nx; ++k) col[static_cast<std::size_t>(k) * ns + i] = st.at(i, k);
    double worst = 0.0, vmin = 1e300, vmax = -1e300, wmax = 0.0;
    auto predict = [&](const std::vector<double> &in) {
        // A record of this model's sizes does not exist at compile time here,
        // so the prediction is recomputed in the library's order.
        double yj = fm.beta[0];
        for (int k = 0; k < nx; ++k) { double tt = fm.beta[k + 1] * in[k]; yj = tt + yj; }
        for (int i = 0; i < ns; ++i) {
            double sum = 0.0;
            for (int k = 0; k < nx; ++k) {
                double tt = fm.theta[k] * std::pow(std::fabs(in[k] - col[static_cast<std::size_t>(k) * ns + i]), 1.9);
                sum = tt + sum;
            }
            double w = 1.0 - 0.0;
            w = w * fm.pcoef[i];
            yj = (std::exp(-sum) * w) + yj;
        }
        return fm.uselog ? std::exp(yj) + fm.offset : yj;
    };
    for (int i = 0; i < ns; ++i) {
        std::vector<double> in(st.s.begin() + static_cast<long>(i) * nx, st.s.begin() + static_cast<long>(i + 1) * nx);
        double v = predict(in);
        double want = fm.uselog ? std::exp(target[i]) + fm.offset : target[i];
        worst = std::max(worst, std::fabs(v - want));
        vmin = std::min(vmin, v), vmax = std::max(vmax, v);
        wmax = std::max(wmax, std::fabs(fm.pcoef[i]));
    }
    char line[512];
    std::snprintf(line, sizeof line, "model %d: samples %.6g..%.6g (range %.6g..%.6g), worst reproduction %.3g, max |weight| %.4g",
                  m, vmin, vmax, lo, hi, worst, wmax);
    fm.report.push_back(line);
    for (double d : {0.0, 0.5, 1.0}) {
        double v = predict(entry_input(t, entries, d));
        std::string stated = "-";
        for (const fact *f : ff.all("out_entry"))
            if (f->num(0) == d) stated = f->values[1];
        std::snprintf(line, sizeof line, "  design %.1f: %.10g (stated %s)", d, v, stated.c_str());
        fm.report.push_back(line);
    }
    return fm;
}

// ---------------------------------------------------------------- writers

void write_array(std::FILE *out, const char *decl, const std::vector<std::string> &items, int per_line)
{
    std::fprintf(out, "%s = {\n", decl);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % per_line == 0) std::fputs("    ", out);
        std::fputs(items[i].c_str(), out);
        std::fputs(",", out);
        std::fputs((i % per_line == static_cast<std::size_t>(per_line - 1) || i + 1 == items.size()) ? "\n" : " ", out);
    }
    std::fputs("};\n", out);
}

std::vector<std::string> as_text(const std::vector<double> &v)
{
    std::vector<std::string> out;
    for (double x : v) out.push_back(shortest(x));
    return out;
}

// Opens a generated source for writing, creating its folder; a generator
// that cannot write its output stops with a message.
std::FILE *create(const std::string &path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE *out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "krigeval-datagen: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return out;
}

static const char banner[] = "// Generated by tools/datagen (krigeval-datagen); do not edit by hand.\n";

void write_set(const std::string &dir, const sample_set &st)
{
    std::string path = dir + "/data/set_" + st.letter + ".cpp";
    std::FILE *out = create(path);
    std::fprintf(out, "%s// Sample set %c: %d samples of %d inputs (%s), stored sample index fastest.\n",
                 banner, st.letter - 'a' + 'A', st.ns, st.nx, st.input.c_str());
    std::fputs("#include \"data/sample_sets.h\"\n\nnamespace krigeval::data {\n\n", out);
    if (!st.rows_in_d.empty()) {
        std::vector<std::string> items;
        for (int x : st.rows_in_d) items.push_back(std::to_string(x));
        std::string decl = std::string("extern const std::int16_t set_") + st.letter + "_rows[" + std::to_string(st.ns) + "]";
        std::fprintf(out, "// The row of set D that each sample is, 1-based.\n");
        write_array(out, decl.c_str(), items, 16);
    } else {
        std::vector<double> col(static_cast<std::size_t>(st.nx) * st.ns);
        for (int i = 0; i < st.ns; ++i)
            for (int k = 0; k < st.nx; ++k) col[static_cast<std::size_t>(k) * st.ns + i] = st.at(i, k);
        std::string decl = std::string("extern const double set_") + st.letter + "[" + std::to_string(st.nx) + " * " +
                           std::to_string(st.ns) + "]";
        write_array(out, decl.c_str(), as_text(col), 10);
    }
    std::fputs("\n}  // namespace krigeval::data\n", out);
    std::fclose(out);
}

void write_model(const std::string &dir, const fitted_model &fm)
{
    const model_spec &sp = fm.sp;
    std::string path = dir + "/models/g" + std::to_string(sp.model) + ".cpp";
    std::FILE *out = create(path);
    const char upper = static_cast<char>(sp.set - 'a' + 'A');
    std::fprintf(out, "%s// Constraint model %d: %d inputs (%s), %d samples (set %c), %s output, %s trend.\n", banner,
                 sp.model, sp.nx, sp.input.c_str(), sp.ns, upper, fm.uselog ? "log-scale" : "plain",
                 std::any_of(fm.beta.begin() + 1, fm.beta.end(), [](double b) { return b != 0.0; }) ? "linear" : "constant");
    std::fputs("#include \"data/sample_sets.h\"\n#include \"kriging/kriging_model.h\"\n\nnamespace {\n\n", out);
    write_array(out, ("constexpr double theta[" + std::to_string(sp.nx) + "]").c_str(), as_text(fm.theta), 4);
    std::fputs("\n", out);
    write_array(out, ("constexpr double beta[" + std::to_string(sp.nx + 1) + "]").c_str(), as_text(fm.beta), 4);
    std::fputs("\n", out);
    write_array(out, ("constexpr double pcoef[" + std::to_string(sp.ns) + "]").c_str(), as_text(fm.pcoef), 4);
    std::string samples;
    if (made_of_d(sp.set))
        samples = std::string("{krigeval::data::set_d, 544, krigeval::data::set_") + sp.set + "_rows}";
    else
        samples = std::string("{krigeval::data::set_") + sp.set + ", " + std::to_string(sp.ns) + ", nullptr}";
    std::fprintf(out, "\n}  // namespace\n\nKRIGEVAL_MODEL(%d, %d, %d, %d, %d, %s, (krigeval::sample_source%s))\n",
                 sp.model, sp.nx, sp.ns, sp.ns, fm.uselog, shortest(fm.offset).c_str(), samples.c_str());
    std::fclose(out);
}

model_record record_of(const context &c, const fitted_model &fm)
{
    const sample_set &st = c.sets.at(fm.sp.set);
    model_record r;
    r.model = fm.sp.model;
    r.n_x = fm.sp.nx;
    r.n_s = fm.sp.ns;
    r.nused = fm.sp.ns;
    r.uselog = fm.uselog;
    r.p = 1.9;
    r.evp = 0.0;
    r.offset = fm.offset;
    r.beta = fm.beta;
    r.theta = fm.theta;
    r.pcoef = fm.pcoef;
    r.s.resize(static_cast<std::size_t>(r.n_x) * r.n_s);
    for (int i = 0; i < r.n_s; ++i)
        for (int k = 0; k < r.n_x; ++k) r.s[static_cast<std::size_t>(k) * r.n_s + i] = st.at(i, k);
    return r;
}

std::vector<double> weights_for_outputs(const sample_set &st, const fitted_model &fm,
                                        const std::vector<double> &outputs)
{
    const int nx = fm.sp.nx, ns = fm.sp.ns;
    const Eigen::MatrixXd R = correlation_matrix(st, fm.theta);
    Eigen::VectorXd rhs(ns);
    for (int i = 0; i < ns; ++i) {
        double trend = fm.beta[0];
        for (int k = 0; k < nx; ++k) trend += fm.beta[k + 1] * st.at(i, k);
        rhs(i) = (fm.uselog ? std::log(outputs[i] - fm.offset) : outputs[i]) - trend;
    }
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(R);
    Eigen::VectorXd x = lu.solve(rhs);
    for (int it = 0; it < 3; ++it) x += lu.solve(rhs - R * x);
    std::vector<double> w(ns);
    for (int i = 0; i < ns; ++i) {
        w[i] = round15(x(i));
        if (w[i] == 0.0) w[i] = 1e-15;
    }
    return w;
}

std::vector<double> usable_weights(const std::vector<double> &fitted, const sample_set &st, const fitted_model &fm,
                                   const std::vector<double> &targets, std::vector<std::string> &report)
{
    if (std::none_of(fitted.begin(), fitted.end(), [](double w) { return w == 0.0; })) return fitted;
    report.push_back("  lattice fit left zero weights: weights of the smooth targets kept");
    return weights_for_outputs(st, fm, targets);
}

}  // namespace datagen
