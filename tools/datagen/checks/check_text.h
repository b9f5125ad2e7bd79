// Small text and bit helpers the fact checks share for their messages.
#ifndef KRIGEVAL_DATAGEN_CHECK_TEXT_H
#define KRIGEVAL_DATAGEN_CHECK_TEXT_H

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace datagen::check_text {

// The shortest decimal that reads back as v.
inline std::string num(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// v to 17 significant digits, as printf's %.17g writes it.
inline std::string num17(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

inline std::string at(int i) { return std::to_string(i); }

// The head of a message about model m: "model 12: ".
inline std::string model_at(int m) { return "model " + at(m) + ": "; }

// Whether a and b are the same double to the bit (signs of zeros and NaN
// payloads included).
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// How many doubles lie between a and b (both finite; across zero too).
inline long long ulps_apart(double a, double b)
{
    auto ordered = [](double d) {
        std::int64_t i;
        std::memcpy(&i, &d, sizeof i);
        return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// Indices (1-based) in order of decreasing value, ties by index.
inline std::vector<int> ranked(const std::vector<double> &v)
{
    std::vector<int> order(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return v[a] > v[b]; });
    for (int &k : order) ++k;
    return order;
}

}  // namespace datagen::check_text

#endif
