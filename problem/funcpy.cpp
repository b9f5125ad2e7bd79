// The evaluation entry: scales one normalised design, gathers the four input
// subsets, forms the objective, runs the 68 constraint models in order and
// normalises their values against the limits.
#include "krigeval.h"
#include "problem/tables.h"

namespace {

// Static working storage of the entry, zero at load except the flag.
std::int32_t first = 1;
// Entries of these maps are 1-based positions in xxxxx or aaaa, with the sign choosing between the
// two in gather.
std::int32_t uuuu2opt[91];
std::int32_t eeee2opt[96];
std::int32_t ssss2opt[84];
std::int32_t rrrr2opt[44];
double mmmm[124];
double aaaa[124];
std::int32_t ssss[68];
double xl[124];
double xu[124];
double gu[68];
double xxxxx[124];
double xuuuu[91];
double xeeee[96];
double xssss[84];
double xrrrr[44];
double f;
// The loop counters are static too, and gather shares k with the entry, so two overlapping calls
// would corrupt each other's loops as well as the arrays.
std::int32_t k;
std::int32_t i;

// A positive entry takes the scaled design variable, a negative one the
// reference value.
inline void gather(const std::int32_t *map, int n, double *out)
{
    for (k = 1; k <= n; ++k) {
        const std::int32_t e = map[k - 1];
        // An entry of 5 reads xxxxx[4] and -5 reads aaaa[4]. A zero would index aaaa[-1], so a map
        // must not contain one.
        out[k - 1] = e > 0 ? xxxxx[e - 1] : aaaa[-e - 1];
    }
}

inline double magnitude(double v)
{
    return __builtin_fabs(v);
}

}  // namespace

KRIGEVAL_API double func_and_constr_(const double *x, double *g)
{
    if (first != 0) {
        first = 0;
        get_uuuu2opt_(uuuu2opt);
        get_eeee2opt_(eeee2opt);
        get_ssss2opt_(ssss2opt);
        get_rrrr2opt_(rrrr2opt);
        get_mmmm_(mmmm);
        get_aaaa_(aaaa);
        get_ssss_(ssss);
    }
    // Unlike the tables above, the bounds and limits are fetched again on every call.
    get_bbbb_(xl, xu, gu);

    for (i = 1; i <= 124; ++i) {
        // Bounds 2 and 6 with x = 0.25 give 4 * 0.25 + 2 = 3. Nothing is clamped, so x outside [0,
        // 1] lands outside the bounds.
        const double width = xu[i - 1] - xl[i - 1];
        const double scaled = width * x[i - 1];
        xxxxx[i - 1] = scaled + xl[i - 1];
    }

    gather(uuuu2opt, 91, xuuuu);
    gather(eeee2opt, 96, xeeee);
    gather(ssss2opt, 84, xssss);
    // No sign test here: each entry must lie in 1..124, since a negative one would index before
    // xxxxx.
    for (k = 1; k <= 44; ++k) xrrrr[k - 1] = xxxxx[rrrr2opt[k - 1] - 1];

    // The objective uses the scaled design, not the normalised x, so the scaling loop must come
    // first.
    double sum = 0.0;
    for (i = 1; i <= 124; ++i) {
        const double t = mmmm[i - 1] * xxxxx[i - 1];
        sum = sum + t;
    }
    f = sum;

    // Each model leaves its raw prediction in its own slot of g, which the last loop then
    // normalises in place.
    g1_(xuuuu, &g[0]);
    g2_(xeeee, &g[1]);
    g3_(xeeee, &g[2]);
    g4_(xeeee, &g[3]);
    g5_(xeeee, &g[4]);
    g6_(xeeee, &g[5]);
    g7_(xssss, &g[6]);
    g8_(xssss, &g[7]);
    g9_(xssss, &g[8]);
    g10_(xxxxx, &g[9]);
    g11_(xxxxx, &g[10]);
    g12_(xxxxx, &g[11]);
    g13_(xxxxx, &g[12]);
    g14_(xxxxx, &g[13]);
    g15_(xxxxx, &g[14]);
    g16_(xxxxx, &g[15]);
    g17_(xxxxx, &g[16]);
    g18_(xxxxx, &g[17]);
    g19_(xxxxx, &g[18]);
    g20_(xxxxx, &g[19]);
    g21_(xxxxx, &g[20]);
    g22_(xxxxx, &g[21]);
    g23_(xxxxx, &g[22]);
    g24_(xxxxx, &g[23]);
    g25_(xxxxx, &g[24]);
    g26_(xxxxx, &g[25]);
    g27_(xxxxx, &g[26]);
    g28_(xxxxx, &g[27]);
    g29_(xxxxx, &g[28]);
    g30_(xxxxx, &g[29]);
    g31_(xxxxx, &g[30]);
    g32_(xxxxx, &g[31]);
    g33_(xxxxx, &g[32]);
    g34_(xxxxx, &g[33]);
    g35_(xxxxx, &g[34]);
    g36_(xxxxx, &g[35]);
    g37_(xxxxx, &g[36]);
    g38_(xxxxx, &g[37]);
    g39_(xxxxx, &g[38]);
    g40_(xxxxx, &g[39]);
    g41_(xxxxx, &g[40]);
    g42_(xxxxx, &g[41]);
    g43_(xxxxx, &g[42]);
    g44_(xxxxx, &g[43]);
    g45_(xxxxx, &g[44]);
    g46_(xxxxx, &g[45]);
    g47_(xxxxx, &g[46]);
    g48_(xxxxx, &g[47]);
    g49_(xxxxx, &g[48]);
    g50_(xxxxx, &g[49]);
    g51_(xxxxx, &g[50]);
    g52_(xxxxx, &g[51]);
    g53_(xxxxx, &g[52]);
    g54_(xxxxx, &g[53]);
    g55_(xxxxx, &g[54]);
    g56_(xrrrr, &g[55]);
    g57_(xrrrr, &g[56]);
    g58_(xrrrr, &g[57]);
    g59_(xrrrr, &g[58]);
    g60_(xrrrr, &g[59]);
    g61_(xrrrr, &g[60]);
    g62_(xrrrr, &g[61]);
    g63_(xrrrr, &g[62]);
    g64_(xrrrr, &g[63]);
    g65_(xrrrr, &g[64]);
    g66_(xrrrr, &g[65]);
    g67_(xrrrr, &g[66]);
    g68_(xrrrr, &g[67]);

    for (i = 1; i <= 68; ++i) {
        // The sign is applied before the limit is subtracted, so gu bounds the signed value. Raw
        // 12 with sign +1 and limit 10 gives 0.2, over the limit; raw 12 with sign -1 and limit
        // -10 gives -0.2, within it. Dividing by the magnitude keeps that meaning for negative
        // limits, and needs a nonzero limit.
        const double signed_raw = static_cast<double>(ssss[i - 1]) * g[i - 1];
        g[i - 1] = (signed_raw - gu[i - 1]) / magnitude(gu[i - 1]);
    }
    return f;
}
