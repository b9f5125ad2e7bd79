// Checks of the stated facts of models 1 (set A) and 2 (set B).
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../models_1_2_facts.h"
#include "../record.h"
#include "../sets_a_b_facts.h"

namespace datagen {

namespace {

using m12::model_facts;

// Seventeen significant digits are enough to tell any two doubles apart, so a message about an
// exact mismatch does not print the same text twice. The longest such text has about 24 characters
// and fits the buffer.
std::string str(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}
std::string name(const model_facts &f) { return "model " + std::to_string(f.model); }

const ab::set_facts &set_of(const model_facts &f) { return f.model == 1 ? ab::facts_a() : ab::facts_b(); }

// The input the entry builds for a design with every normalised value d.
std::vector<double> entry_input(const model_facts &f, double d)
{
    const ab::set_facts &s = set_of(f);
    std::vector<double> in;
    // The bounds are divided by 20 first. With bounds 10 and 30, lo is 0.5 and width 1.0, so d =
    // 0.5 gives 1.0. The steps stay separate because outputs compares rounded results, and another
    // order of operations could round differently.
    for (int k = 1; k <= 59; ++k) {
        const double lo = ab::bound_lo(k) / 20.0, hi = ab::bound_hi(k) / 20.0;
        const double width = hi - lo;
        const double scaled = width * d;
        in.push_back(scaled + lo);
    }
    // Inputs from 60 on do not depend on d. Input 60 takes refs[0], so refs must hold at least nx
    // - 59 values.
    for (int k = 60; k <= s.nx; ++k) in.push_back(s.refs[k - 60]);
    return in;
}

void record_of(const model_facts &f, const model_record &r, violations &v)
{
    v.expect(r.n_x == f.nx && r.n_s == f.ns && r.nused == f.ns, name(f) + ": sizes");
    // A comparison with 0.0 also accepts -0.0, so signbit is needed to insist on positive zero.
    v.expect(r.uselog == 0 && r.p == 1.9 && r.evp == 0.0 && r.offset == 0.0 && !std::signbit(r.offset) && !std::signbit(r.evp),
             name(f) + ": flags, p, evp or offset");
    // beta holds the constant at index 0 and the slope of input k at index k, hence nx + 1
    // entries. The size is tested first, so beta[0] is not read from an empty vector.
    v.expect(r.beta.size() == static_cast<std::size_t>(f.nx) + 1 && r.beta[0] == f.beta1, name(f) + ": beta(1)");
    for (std::size_t k = 1; k < r.beta.size(); ++k)
        v.expect(r.beta[k] == 0.0 && !std::signbit(r.beta[k]), name(f) + ": slope " + std::to_string(k) + " is not +0.0");
}

void scales(const model_facts &f, const model_record &r, violations &v)
{
    // The code below reads theta through the 1-based th up to position nx, so a wrong size has to
    // end the check here.
    if (static_cast<int>(r.theta.size()) != f.nx) return v.add(name(f) + ": theta has the wrong size");
    auto th = [&](int k) { return r.theta[k - 1]; };
    for (auto [k, x] : f.theta) v.expect(th(k) == x, name(f) + ": theta(" + std::to_string(k) + ") = " + str(th(k)) + ", not " + str(x));
    std::map<double, int> count;
    for (double x : r.theta) count[x]++;
    v.expect(static_cast<int>(count.size()) == f.theta_distinct, name(f) + ": " + std::to_string(count.size()) + " distinct scales");
    // Values stated at several positions occur exactly there; every other value once.
    std::map<double, int> stated;
    // If one value is stated for positions 3 and 7, its count here is 2 and the record must hold
    // it exactly twice. A third occurrence at an unstated position fails, although the comparison
    // by position above cannot see it.
    for (auto [k, x] : f.theta) stated[x]++;
    for (auto [x, n] : count) {
        int want = stated.count(x) ? stated[x] : 1;
        v.expect(n == want, name(f) + ": scale " + str(x) + " occurs " + std::to_string(n) + " times, not " + std::to_string(want));
    }
    double lo = 1e300, hi = 0, dmax = 0, dmin = 1e300, rmin = 1e300;
    int below = 0, design_above_one = 0, ref_above_one = 0;
    for (int k = 1; k <= f.nx; ++k) {
        v.expect(th(k) > 0.0, name(f) + ": theta(" + std::to_string(k) + ") is not positive");
        lo = std::min(lo, th(k)), hi = std::max(hi, th(k));
        if (k <= 59) {
            dmax = std::max(dmax, th(k)), dmin = std::min(dmin, th(k));
            below += th(k) < 0.001;
            design_above_one += th(k) > 1.0;
            // Stated positions were already compared exactly. The lower limit is strict here,
            // while the smallest design scale must equal it further down, so that minimum has to
            // sit at a stated position.
            if (!f.theta.count(k))
                v.expect(th(k) < f.design_theta_max_free && th(k) > f.design_theta_min,
                         name(f) + ": unstated design scale theta(" + std::to_string(k) + ") out of its range");
        } else {
            rmin = std::min(rmin, th(k));
            ref_above_one += th(k) > 1.0;
            if (!f.theta.count(k))
                v.expect(th(k) > f.ref_theta_min && th(k) < f.ref_theta_max_free,
                         name(f) + ": unstated reference scale theta(" + std::to_string(k) + ") out of its range");
        }
    }
    v.expect(dmin == f.design_theta_min && rmin == f.ref_theta_min, name(f) + ": smallest scales at design or reference positions");
    // A negative count in the facts switches this check off.
    if (f.design_below_thousandth >= 0)
        v.expect(below == f.design_below_thousandth, name(f) + ": " + std::to_string(below) + " design scales below 0.001");
    if (f.model == 1) {
        v.expect(design_above_one == 1 && ref_above_one == 7, name(f) + ": scales above 1 at design / reference positions");
        v.expect(hi == 2526.51796381133 && lo == 0.000327327309140129, name(f) + ": largest or smallest scale");
    } else {
        v.expect(design_above_one == 0 && ref_above_one == 20, name(f) + ": scales above 1 at design / reference positions");
        v.expect(hi == 2178.69433859494 && lo == 0.000267943365634073, name(f) + ": largest or smallest scale");
        v.expect(dmax == 0.770392472079206, name(f) + ": largest design scale");
    }
}


void weights(const model_facts &f, const model_record &r, violations &v)
{
    if (static_cast<int>(r.pcoef.size()) != f.ns) return v.add(name(f) + ": pcoef has the wrong size");
    auto w = [&](int i) { return r.pcoef[i - 1]; };
    for (auto [i, x] : f.pcoef) v.expect(w(i) == x, name(f) + ": pcoef(" + std::to_string(i) + ") = " + str(w(i)) + ", not " + str(x));
    int pos = 0, neg = 0;
    double psum = 0, nsum = 0;
    for (double x : r.pcoef) {
        // A weight of zero counts on neither side, so it shows up as a shortfall in one of the two
        // counts.
        pos += x > 0, neg += x < 0;
        if (x > 0) psum += x;
        if (x < 0) nsum += x;
    }
    v.expect(pos == f.positive && neg == f.negative, name(f) + ": " + std::to_string(pos) + " positive and " + std::to_string(neg) + " negative weights");
    v.expect(std::set<double>(r.pcoef.begin(), r.pcoef.end()).size() == r.pcoef.size(), name(f) + ": weights are not all distinct");
    const auto mm = std::minmax_element(r.pcoef.begin(), r.pcoef.end());
    // minmax_element returns the first smallest and the last largest element. Adding 1 turns the
    // offsets into sample numbers.
    v.expect(mm.first - r.pcoef.begin() + 1 == f.w_min_at && mm.second - r.pcoef.begin() + 1 == f.w_max_at, name(f) + ": smallest or largest weight elsewhere");
    int small = 1;
    for (int i = 1; i <= f.ns; ++i)
        if (std::fabs(w(i)) < std::fabs(w(small))) small = i;
    v.expect(small == f.w_small_at, name(f) + ": the smallest magnitude is at sample " + std::to_string(small));
    std::vector<int> big;
    for (int i = 1; i <= f.ns; ++i)
        if (std::fabs(w(i)) > f.big) big.push_back(i);
    // The vectors are compared in order and big is filled in ascending order, so big_at must list
    // its samples ascending too.
    v.expect(big == f.big_at, name(f) + ": " + std::to_string(big.size()) + " weights exceed " + str(f.big) + " in magnitude, not the stated ones");
    // Weights of both signs nearly cancel, so the rounding errors of a plain sum could be as large
    // as the result. The compensated sum keeps them from deciding the check.
    const long double s = compensated_sum(r.pcoef);
    v.expect(std::fabs(static_cast<double>(s)) < f.sum_bound, name(f) + ": the weights sum to " + str(static_cast<double>(s)));
    // Each side may differ from side_sum by less than 5 percent. With side_sum 200, the positive
    // sum must lie between 190 and 210 and the negative one between -210 and -190.
    v.expect(std::fabs(psum / f.side_sum - 1) < 0.05 && std::fabs(-nsum / f.side_sum - 1) < 0.05,
             name(f) + ": positive and negative weights sum to " + str(psum) + " and " + str(nsum));
}

void outputs(const model_facts &f, const model_record &r, violations &v)
{
    if (r.n_x != f.nx || r.n_s != f.ns || static_cast<int>(r.theta.size()) != f.nx) return v.add(name(f) + ": sizes");
    double lo = 1e300, hi = -1e300;
    int off_grid = 0;
    for (int i = 1; i <= f.ns; ++i) {
        std::vector<double> in = r.row(i - 1);
        const double y = naive_predict(r, in.data());
        lo = std::min(lo, y), hi = std::max(hi, y);
        // This is the distance to the nearest multiple of the grid. With grid 0.5 and y = 3.2, the
        // quotient 6.4 rounds to 6, the multiple is 3.0 and the distance 0.2 counts as off the
        // grid.
        if (std::fabs(y - std::round(y / f.grid) * f.grid) > 1e-10) ++off_grid;
        if (f.out_sample.count(i))
            v.expect(std::fabs(y - f.out_sample.at(i)) < 0.05, name(f) + ": output at sample " + std::to_string(i) + " is " + str(y));
    }
    v.expect(off_grid == 0, name(f) + ": " + std::to_string(off_grid) + " outputs at the samples are not within 1e-10 of a multiple of " + str(f.grid));
    // The tolerance is 0.05 for limits up to 10 and half a percent of the limit above that, so a
    // stated 400 allows a difference below 2.
    v.expect(std::fabs(lo - f.out_lo) < 0.05 * std::max(1.0, f.out_lo / 10) && std::fabs(hi - f.out_hi) < 0.05 * std::max(1.0, f.out_hi / 10),
             name(f) + ": outputs at the samples range from " + str(lo) + " to " + str(hi));
    for (auto [d, range] : f.out_entry) {
        std::vector<double> in = entry_input(f, d);
        const double y = naive_predict(r, in.data());
        v.expect(y >= range.first && y <= range.second, name(f) + ": output at the design with every value " + str(d) + " is " + str(y));
    }
    // Far from every sample only the trend remains.
    for (double x : {0.0, 10.0}) {
        // The comparison with beta1 is exact, so the contributions of the samples must be too
        // small to change the constant at all.
        std::vector<double> in(f.nx, x);
        v.expect(naive_predict(r, in.data()) == f.beta1, name(f) + ": output with every input " + str(x) + " is not beta(1)");
    }
    if (f.model == 2) {
        std::vector<double> in = entry_input(f, 0.5);
        // Index 72 is input 73, a reference input. The others stay at the centre design, so this
        // one input alone must carry the point out of reach of the samples.
        in[72] = 2.0;
        v.expect(naive_predict(r, in.data()) == f.beta1, name(f) + ": output with input 73 at 2.0 is not beta(1)");
    }
}

// The facts function is a template argument, so each instance is a plain function without captured
// state. It fetches the facts and the record when the check runs.
template <const model_facts &(*F)()>
void run_record(const record_lookup &rec, violations &v) { record_of(F(), rec(F().model), v); }
template <const model_facts &(*F)()>
void run_scales(const record_lookup &rec, violations &v) { scales(F(), rec(F().model), v); }
template <const model_facts &(*F)()>
void run_weights(const record_lookup &rec, violations &v) { weights(F(), rec(F().model), v); }
template <const model_facts &(*F)()>
void run_outputs(const record_lookup &rec, violations &v) { outputs(F(), rec(F().model), v); }

}  // namespace

std::vector<fact_check> checks_models_1_2()
{
    return {
        {"model 1 record", run_record<m12::model_1>},
        {"model 1 scales", run_scales<m12::model_1>},
        {"model 1 weights", run_weights<m12::model_1>},
        {"model 1 outputs", run_outputs<m12::model_1>},
        {"model 2 record", run_record<m12::model_2>},
        {"model 2 scales", run_scales<m12::model_2>},
        {"model 2 weights", run_weights<m12::model_2>},
        {"model 2 outputs", run_outputs<m12::model_2>},
    };
}

}  // namespace datagen
