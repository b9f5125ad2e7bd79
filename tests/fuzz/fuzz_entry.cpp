// func_and_constr_ on any 124 doubles: the same input gives the same bits
// whatever g held before, x is never written, nothing is written past g(68),
// and a NaN in x(i) makes the objective NaN and every constraint computed
// from variable i NaN.
#include <memory>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const kf::maps maps;
    // Exactly 124 doubles on the heap, so that a read past x(124) is an
    // out-of-bounds access the sanitizer reports.
    std::unique_ptr<double[]> x(new double[124]);
    if (!kf::doubles_from(data, size, x.get(), 124)) return 0;
    double before[124];
    std::memcpy(before, x.get(), sizeof before);

    kf::guarded<double> g1(68, 0x7ff8000000000000ull), g2(68, 0x0ull);
    const double f1 = func_and_constr_(x.get(), g1.data());
    KF_CHECK(std::memcmp(before, x.get(), sizeof before) == 0);
    g1.check_guards("write past g(68), first call");
    const double f2 = func_and_constr_(x.get(), g2.data());
    g2.check_guards("write past g(68), second call");
    KF_CHECK(std::memcmp(before, x.get(), sizeof before) == 0);
    KF_CHECK(kf::bits(f1) == kf::bits(f2));
    for (int k = 0; k < 68; ++k)
        if (kf::bits(g1[k]) != kf::bits(g2[k])) kf::fail("g differs between two calls", k + 1);

    for (int v = 1; v <= 124; ++v) {
        if (!std::isnan(x[v - 1])) continue;
        if (!std::isnan(f1)) kf::fail("NaN in x did not reach the objective", v);
        for (int k = 1; k <= 68; ++k)
            if (maps.takes(k, v) && !std::isnan(g1[k - 1])) kf::fail("NaN in x did not reach g", v, k);
    }
    return 0;
}
