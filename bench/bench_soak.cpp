// Soak run: many calls of func_and_constr_ on random designs, inside and far
// outside [0, 1], reporting calls per second and failing when the process
// grows or a fixed design stops giving the same bits.
//
//   krigeval_soak [calls]     (or KRIGEVAL_SOAK_CALLS; default 1000000)
//
// The library allocates nothing and keeps a fixed amount of static state,
// so after the first call the resident set must stay flat.  Exit status 0
// when all is well, 1 on growth or a changed result, 2 on bad arguments.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "krigeval.h"

namespace {

// VmRSS and VmHWM of this process in KiB, from /proc/self/status.
struct memory {
    long rss = -1, hwm = -1;
};
memory read_memory()
{
    memory m;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) m.rss = std::strtol(line.c_str() + 6, nullptr, 10);
        if (line.rfind("VmHWM:", 0) == 0) m.hwm = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return m;
}

std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Growth of the resident set allowed after the warm-up: a few pages for
// the loader, stdio and the kernel's accounting, far below a leak of even
// one byte per call.
constexpr long allowed_growth_kib = 512;

}  // namespace

int main(int argc, char **argv)
{
    long long calls = 1000000;
    const char *arg = argc > 1 ? argv[1] : std::getenv("KRIGEVAL_SOAK_CALLS");
    if (arg) {
        char *end;
        calls = std::strtoll(arg, &end, 10);
        if (end == arg || *end != '\0' || calls < 1) {
            std::fprintf(stderr, "usage: %s [calls]   (calls >= 1; or set KRIGEVAL_SOAK_CALLS)\n", argv[0]);
            return 2;
        }
    }

    // A fixed design whose result is checked again throughout the run.
    double probe_x[124], probe_g[68], probe_again[68];
    for (int i = 0; i < 124; ++i) probe_x[i] = static_cast<double>(i % 11) / 10.0;
    const double probe_f = func_and_constr_(probe_x, probe_g);

    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> inside(0.0, 1.0), outside(-1e3, 1e3);
    double x[124], g[68 + 4];
    auto next_design = [&](long long n) {
        // Alternate: inside the cube, a little outside, far outside.
        for (int i = 0; i < 124; ++i) {
            switch (n % 3) {
            case 0: x[i] = inside(rng); break;
            case 1: x[i] = 3.0 * inside(rng) - 1.0; break;
            default: x[i] = outside(rng); break;
            }
        }
    };
    for (long long n = 0; n < 16; ++n) {  // warm-up: every page the run touches
        next_design(n);
        func_and_constr_(x, g);
    }

    const memory before = read_memory();
    const long long report_every = calls >= 10 ? calls / 10 : 1;
    const long long probe_every = calls >= 100 ? calls / 100 : 1;
    const std::uint64_t guard = 0x7ff4deadbeefcafeull;
    int failures = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (long long n = 1; n <= calls; ++n) {
        next_design(n);
        for (int j = 68; j < 72; ++j) std::memcpy(&g[j], &guard, sizeof guard);
        func_and_constr_(x, g);
        for (int j = 68; j < 72; ++j)
            if (bits(g[j]) != guard && failures++ < 10) std::fprintf(stderr, "call %lld wrote past g(68)\n", n);
        if (n % probe_every == 0) {
            const double f = func_and_constr_(probe_x, probe_again);
            if ((bits(f) != bits(probe_f) || std::memcmp(probe_g, probe_again, sizeof probe_g) != 0) &&
                failures++ < 10)
                std::fprintf(stderr, "after %lld calls the fixed design gives other bits\n", n);
        }
        if (n % report_every == 0 || n == calls) {
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const memory m = read_memory();
            std::printf("%12lld calls  %10.2f calls/s  VmRSS %ld KiB  VmHWM %ld KiB\n", n, n / s, m.rss, m.hwm);
            std::fflush(stdout);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const memory after = read_memory();

    std::printf("calls %lld  seconds %.3f  calls/s %.2f\n", calls, seconds, calls / seconds);
    std::printf("VmRSS %ld -> %ld KiB  VmHWM %ld -> %ld KiB  (allowed growth %ld KiB)\n", before.rss, after.rss,
                before.hwm, after.hwm, allowed_growth_kib);
    if (before.rss < 0 || after.rss < 0 || before.hwm < 0 || after.hwm < 0) {
        std::fprintf(stderr, "cannot read VmRSS/VmHWM from /proc/self/status\n");
        return 1;
    }
    if (after.rss - before.rss > allowed_growth_kib || after.hwm - before.hwm > allowed_growth_kib) {
        std::fprintf(stderr, "memory grew during the run\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
