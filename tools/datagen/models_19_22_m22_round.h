// round15 (the double nearest to v's decimal form with 15 significant
// digits) without the detour through text, for the searches of model 22
// that round many weights per step: the 15 digits m of v are
// nearbyint(v * 10^k), which is the correctly rounded digit string
// whenever v * 10^k (computed with an error of at most 1/16) is not
// within 0.07 of a half-integer, and m / 10^k is then the double nearest
// to the decimal, as both are exact and the quotient is rounded once.
// Every other case (and magnitudes whose 10^k is not exact) takes round15.
#ifndef KRIGEVAL_DATAGEN_MODELS_19_22_M22_ROUND_H
#define KRIGEVAL_DATAGEN_MODELS_19_22_M22_ROUND_H

#include <cmath>

#include "record.h"

namespace datagen::m22 {

inline double round15_fast(double v)
{
    static const double tens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double a = std::fabs(v);
    if (!(a >= 1e-8 && a < 1e15)) return round15(v);
    const int k = 14 - static_cast<int>(std::floor(std::log10(a)));
    if (k < 0 || k > 22) return round15(v);
    const double x = a * tens[k];
    const double m = std::nearbyint(x);
    if (std::fabs(std::fabs(x - std::floor(x)) - 0.5) < 0.07 || m <= 1e14 || m >= 1e15) return round15(v);
    const double r = m / tens[k];
    return v < 0 ? -r : r;
}

}  // namespace datagen::m22

#endif
