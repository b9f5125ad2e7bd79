// Significant decimal digits of doubles: how many a value needs, and values
// held to a given number of them.
#ifndef KRIGEVAL_DATAGEN_DIGITS_H
#define KRIGEVAL_DATAGEN_DIGITS_H

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace datagen {

// The digits of the shortest decimal that reads back as v.
inline int significant_digits(double v)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    int n = 0;
    for (char *p = buf; p < res.ptr && *p != 'e'; ++p) n += *p >= '0' && *p <= '9';
    return n;
}

// v rounded to the given number of significant digits.
inline double round_digits(double v, int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, v);
    return std::strtod(buf, nullptr);
}

// A value with exactly n significant digits near v (the last digit moved
// off zero where rounding left one).
inline double with_digits(double v, int n)
{
    double r = round_digits(v, n);
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(r))) - (n - 1));
    while (significant_digits(r) != n) r = round_digits(r + unit, n);
    return r;
}

}  // namespace datagen

#endif
