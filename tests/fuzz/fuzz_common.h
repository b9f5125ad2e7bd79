// Helpers shared by the fuzz targets: the input read as raw doubles, bit
// comparison, guard elements behind every output array, and a check that
// aborts (so libFuzzer records the input) when a property fails.
#ifndef KRIGEVAL_FUZZ_COMMON_H
#define KRIGEVAL_FUZZ_COMMON_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "krigeval.h"

namespace kf {

[[noreturn]] inline void fail(const char *what, long a = -1, long b = -1)
{
    std::fprintf(stderr, "krigeval fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}
#define KF_CHECK(cond, ...) \
    do { if (!(cond)) ::kf::fail("check failed: " #cond, ##__VA_ARGS__); } while (0)

inline std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The input as doubles, every bit pattern taken as it is; a short input is
// repeated to fill n values (so one 8-byte input gives a constant vector).
// Trailing bytes that do not make a whole double are ignored.  Returns
// false for an input shorter than one double.
inline bool doubles_from(const std::uint8_t *data, std::size_t size, double *out, int n)
{
    const std::size_t have = size / 8;
    if (have == 0) return false;
    for (int j = 0; j < n; ++j) std::memcpy(&out[j], data + 8 * (static_cast<std::size_t>(j) % have), 8);
    return true;
}

// FNV-1a of the input, used to pick a model so that any mutation may move
// to another one.
inline std::uint32_t hash_of(const std::uint8_t *data, std::size_t size)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// An output array of n elements followed by guard elements, all set to a
// fill pattern before the call; afterwards the guards must be untouched.
constexpr int guards = 8;
constexpr std::uint64_t guard_bits = 0x7ff4deadbeefcafeull;

template <typename T>
struct guarded {
    std::vector<T> v;
    int n;
    explicit guarded(int n_, std::uint64_t fill) : v(static_cast<std::size_t>(n_) + guards), n(n_)
    {
        for (T &e : v) std::memcpy(&e, &fill, sizeof(T));
        for (int j = n; j < n + guards; ++j) std::memcpy(&v[j], &guard_bits, sizeof(T));
    }
    T *data() { return v.data(); }
    T &operator[](int j) { return v[static_cast<std::size_t>(j)]; }
    void check_guards(const char *what) const
    {
        for (int j = n; j < n + guards; ++j)
            if (std::memcmp(&v[j], &guard_bits, sizeof(T)) != 0) fail(what, j);
    }
};

// The subset models' index maps, from the providers.
struct maps {
    std::int32_t uuuu2opt[91], eeee2opt[96], ssss2opt[84], rrrr2opt[44];
    maps()
    {
        get_uuuu2opt_(uuuu2opt);
        get_eeee2opt_(eeee2opt);
        get_ssss2opt_(ssss2opt);
        get_rrrr2opt_(rrrr2opt);
    }
    // Whether constraint slot k (1-based) is computed from design variable v (1-based).
    bool takes(int k, int v) const
    {
        auto in = [v](const std::int32_t *m, int n) {
            for (int j = 0; j < n; ++j)
                if (m[j] == v) return true;
            return false;
        };
        if (k >= 10 && k <= 55) return true;
        if (k == 1) return in(uuuu2opt, 91);
        if (k <= 6) return in(eeee2opt, 96);
        if (k <= 9) return in(ssss2opt, 84);
        return in(rrrr2opt, 44);
    }
};

}  // namespace kf

#endif
