// The problem tables and index maps, as every caller receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "harness.h"

namespace {

// A stretch of consecutive variables that share the same two bounds. Both ends are inclusive and
// count from 1, so a single variable is written with first equal to last.
struct run {
    int first, last;
    double lo, hi;
};

// Expands each run and compares both bounds of each variable in it. The arrays count from 0, hence
// the i - 1, while a failure prints the variable's own number.
TEST(Providers, BoundsByRuns)
{
    // The runs must join without gaps from 1 to 124, since nothing below counts the variables
    // visited: a skipped variable would go unchecked and the test would still pass. Variables 10,
    // 67 and 113 stand alone because only their upper bound departs from the 2.2 of their
    // neighbours.
    const run runs[] = {{1, 9, 0.7, 2.2},      {10, 10, 0.7, 2.4},   {11, 66, 0.7, 2.2},  {67, 67, 0.7, 2.5},
                        {68, 112, 0.7, 2.2},   {113, 113, 0.7, 2.5}, {114, 115, 1.5, 3.0}, {116, 117, 1.5, 3.5},
                        {118, 121, 2.5, 4.2},  {122, 123, 1.5, 2.0}, {124, 124, 1.5, 2.5}};
    const kt::tables &t = kt::problem();
    for (const run &r : runs)
        for (int i = r.first; i <= r.last; ++i) {
            EXPECT_TRUE(kt::same_bits(t.xl[i - 1], r.lo)) << i;
            EXPECT_TRUE(kt::same_bits(t.xu[i - 1], r.hi)) << i;
        }
}

TEST(Providers, LimitsSignsAndCoefficientsInFull)
{
    // The long literals are deliberate to the last digit. -36.7199999999999 and -36.72 are
    // different doubles, about 1e-13 apart, so rounding an entry here makes the bit comparison
    // fail.
    const double gu[68] = {
        27.0, 95.0, 95.0, 95.0, 28.0,
        30.0, -70.0, 70.0, 10.0, -14.0,
        -10.0, -10.0, -10.0, -10.0, -33.39,
        -36.7199999999999, -6.0, -5.0, -35.0, -43.4799999999999,
        -40.0, 394.778349999999, 180.0, 538.24323, 1550.2844,
        1231.50739999999, 2859.9976, 180.997729999999, 180.0, 273.58575,
        493.07184, 309.93292, 242.52582, 313.9902, 230.407939999999,
        370.60809, 180.0, 261.613069999999, 180.0, 525.57,
        180.0, 14812.8009999999, 474.62454, 14658.682, 486.276729999999,
        430.6485, 180.0, 246.376139999999, 180.0, 368.63852,
        180.0, 469.37457, 180.0, 289.55148, 180.0,
        75.0, 75.0, 75.0, 70.0, 70.0,
        70.0, 70.0, 70.0, 30.0, 30.0,
        20.0, 20.0, 20.0,
    };
    const double mmmm[124] = {
        0.55, 0.6875, 0.6125, 2.24166666666667, 8.0,
        3.97142857142857, 0.291666666666667, 0.159090909090909, 0.136363636363636, 0.241666666666667,
        5.83333333333333, 0.85, 0.8, 3.44, 1.06,
        0.905, 2.37142857142857, 1.9125, 1.27142857142857, 1.0625,
        7.74285714285714, 7.65714285714286, 0.795, 1.76, 0.23,
        1.265, 0.16, 1.59166666666667, 0.291666666666667, 2.7,
        0.34, 4.35, 1.07777777777778, 0.466666666666667, 0.466666666666667,
        1.15, 0.85, 2.5625, 0.7875, 2.17142857142857,
        1.08571428571429, 5.17142857142857, 1.92, 0.542857142857143, 3.66666666666667,
        3.45, 0.26, 0.26, 5.4, 1.7,
        1.04, 0.542857142857143, 1.11666666666667, 0.383333333333333, 0.173333333333333,
        0.633333333333333, 0.13, 0.9875, 0.14, 0.45,
        2.13333333333333, 2.91818181818182, 2.54545454545454, 1.01111111111111, 0.27,
        1.42222222222222, 0.256, 0.516666666666667, 2.61666666666667, 2.5875,
        0.766666666666667, 7.17142857142857, 2.08, 1.6, 1.45,
        6.68333333333333, 1.21333333333333, 1.225, 0.566666666666667, 0.293333333333333,
        0.444444444444444, 0.34, 5.51764705882353, 1.85, 2.98666666666667,
        3.16666666666667, 2.56551724137931, 1.63333333333333, 1.88333333333333, 7.62857142857143,
        2.02222222222222, 2.51666666666667, 2.05333333333333, 0.4375, 2.16666666666667,
        0.8, 1.45, 0.3, 1.54285714285714, 4.63333333333333,
        0.438095238095238, 0.411111111111111, 0.6, 2.44444444444444, 0.3,
        0.28, 0.21, 0.24, 0.16, 0.57,
        0.28, 0.22, 0.136, 0.672, 0.988,
        0.513333333333333, 0.27, 0.24, 0.3125, 0.357142857142857,
        0.4825, 2.49444444444444, 2.46111111111111, 0.395454545454545,
    };
    const kt::tables &t = kt::problem();
    // One pass covers limits and signs, because both tables have 68 entries in the same order; the
    // failure text adds 1 to give the number counted from 1.
    for (int k = 0; k < 68; ++k) {
        EXPECT_TRUE(kt::same_bits(t.gu[k], gu[k])) << k + 1;
        // The negative signs belong to 7 and to 10 through 21, exactly the positions where the
        // limits above are negative. A change to the sign of a limit has to be made here too.
        const int sign = (k + 1 == 7 || (k + 1 >= 10 && k + 1 <= 21)) ? -1 : 1;
        EXPECT_EQ(t.ssss[k], sign) << k + 1;
        // Sign times limit must be strictly positive, which ties the two tables together and also
        // rules out a limit of zero. For number 7 this is -1 times -70, giving 70.
        EXPECT_GT(t.ssss[k] * t.gu[k], 0.0) << k + 1;
    }
    for (int i = 0; i < 124; ++i) EXPECT_TRUE(kt::same_bits(t.mmmm[i], mmmm[i])) << i + 1;
    // The extremes are taken over the provider's own 124 values. The smallest, 0.13, is also
    // pinned to its place, the 57th entry; the largest, 8.0, is the 5th entry of the table above.
    EXPECT_EQ(*std::min_element(t.mmmm, t.mmmm + 124), 0.13);
    EXPECT_EQ(t.mmmm[56], 0.13);
    EXPECT_EQ(*std::max_element(t.mmmm, t.mmmm + 124), 8.0);
    EXPECT_EQ(t.gu[15], -36.7199999999999);
    EXPECT_EQ(t.gu[41], 14812.8009999999);
}

// Checks the 124 reference values grouped by value, as only 13 different ones occur. The grouping
// has to be a partition of the variables, which the set of seen numbers establishes.
TEST(Providers, ReferenceValuesByValue)
{
    struct group {
        double value;
        std::vector<int> vars;
    };
    // Turns inclusive pairs into a flat list of variable numbers: {2, 3}, {22, 22} becomes 2, 3,
    // 22. It only counts up, so a pair with its larger number first would add nothing.
    auto span = [](std::initializer_list<std::pair<int, int>> rs) {
        std::vector<int> v;
        for (auto [a, b] : rs)
            for (int i = a; i <= b; ++i) v.push_back(i);
        return v;
    };
    const group groups[] = {
        {0.348100645, span({{21, 21}, {76, 76}})},
        {0.357418513, span({{2, 3}, {22, 22}, {29, 29}, {35, 35}, {54, 54}, {58, 59}, {68, 68}, {72, 72}})},
        {0.37912345, span({{5, 6}, {17, 17}, {77, 78}, {90, 90}, {92, 93}, {95, 98}})},
        {0.406802796, span({{14, 14}, {36, 36}, {38, 38}, {45, 45}, {103, 103}})},
        {0.510049917, span({{105, 105}, {112, 112}})},
        {0.513833828, span({{28, 28}, {116, 124}})},
        {0.529695378, span({{7, 7}, {12, 13}, {15, 15}, {30, 34}, {37, 37}, {40, 40}, {44, 44}, {50, 50}, {52, 53},
                            {64, 67}, {79, 81}, {83, 83}, {91, 91}, {94, 94}, {100, 100}, {104, 104}, {106, 107},
                            {110, 111}, {113, 113}})},
        {0.606549664, span({{11, 11}, {69, 69}, {71, 71}})},
        {0.723048449, span({{4, 4}, {18, 20}, {27, 27}, {41, 41}, {43, 43}, {51, 51}, {61, 61}, {74, 75}, {82, 82},
                            {85, 87}, {89, 89}, {99, 99}, {114, 115}})},
        {0.806790788, span({{8, 10}, {24, 24}, {39, 39}, {60, 60}, {63, 63}, {102, 102}})},
        {0.871430143, span({{1, 1}, {25, 25}, {55, 56}, {62, 62}, {73, 73}, {88, 88}, {101, 101}, {108, 109}})},
        {1.110428158, span({{23, 23}, {26, 26}, {42, 42}, {46, 46}, {49, 49}})},
        {1.211460968, span({{16, 16}, {47, 48}, {57, 57}, {70, 70}, {84, 84}})},
    };
    const kt::tables &t = kt::problem();
    std::set<int> seen;
    for (const group &g : groups)
        for (int i : g.vars) {
            EXPECT_TRUE(kt::same_bits(t.aaaa[i - 1], g.value)) << i;
            // The insertion fails if a variable is listed in two groups or twice in one. Together
            // with the size of 124 checked after the loop, this shows that no variable is repeated
            // or left out.
            EXPECT_TRUE(seen.insert(i).second) << i;
        }
    EXPECT_EQ(seen.size(), 124u);
    int below = 0;
    for (int i = 0; i < 124; ++i) {
        // Each reference value lies below its upper bound but need not reach its lower one.
        // Equality with the lower bound is excluded, so the strict comparison in the count leaves
        // no borderline case.
        EXPECT_LT(t.aaaa[i], t.xu[i]);
        EXPECT_NE(t.aaaa[i], t.xl[i]);
        below += t.aaaa[i] < t.xl[i];
    }
    // 76 of these have a value under the common lower bound of 0.7 or are among 116 to 124, and
    // the other two are 114 and 115, where 0.723048449 is under a lower bound of 1.5.
    EXPECT_EQ(below, 78);
}

// Expands "a to b" runs of map entries, counting up or down.
std::vector<int> entries(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<int> v;
    // The direction follows from the order of the pair, so {-1, -2} gives -1, -2 and {42, 42}
    // gives one entry.
    for (auto [a, b] : runs)
        for (int e = a;; e += (b >= a ? 1 : -1)) {
            v.push_back(e);
            // The end test comes after the push, so that the last entry is included and a pair of
            // equal numbers still yields one. The loop has no other exit.
            if (e == b) break;
        }
    return v;
}

// Compares the four maps entry by entry, so order matters as well as content. A positive entry is
// a variable number counted from 1; a negative one is the number of a variable whose reference
// value is used.
TEST(Providers, IndexMapsInFull)
{
    const std::vector<int> design = entries({{1, 11}, {28, 40}, {42, 42}, {44, 45}, {49, 49}, {53, 67}, {72, 73},
                                             {85, 85}, {87, 87}, {94, 94}, {114, 124}});
    // Both maps open with the same 59 positive entries and differ in the negative ones appended
    // below: 59 + 32 = 91 for u and 59 + 37 = 96 for e. An entry added to the shared list
    // therefore changes both lengths.
    std::vector<int> u = design, e = design;
    for (int x : entries({{-1, -2}, {-4, -4}, {-7, -8}, {-11, -11}, {-29, -31}, {-33, -33}, {-37, -37}, {-39, -39},
                          {-42, -42}, {-44, -45}, {-49, -49}, {-54, -58}, {-60, -63}, {-65, -65}, {-67, -67},
                          {-73, -73}, {-85, -85}, {-87, -87}, {-114, -115}}))
        u.push_back(x);
    for (int x : entries({{-1, -9}, {-11, -11}, {-29, -30}, {-32, -32}, {-34, -34}, {-36, -38}, {-42, -42},
                          {-44, -44}, {-49, -49}, {-53, -56}, {-58, -65}, {-67, -67}, {-73, -73}, {-87, -87},
                          {-114, -115}}))
        e.push_back(x);
    const std::vector<int> s = entries({{4, 5}, {11, 13}, {16, 16}, {19, 20}, {22, 24}, {26, 27}, {31, 32}, {41, 52},
                                        {69, 77}, {79, 91}, {94, 94}, {99, 99}, {101, 102}, {104, 107}, {109, 110},
                                        {-4, -5}, {-11, -11}, {-23, -24}, {-26, -26}, {-42, -44}, {-46, -51},
                                        {-69, -70}, {-73, -73}, {-77, -77}, {-83, -83}, {-86, -87}, {-89, -89},
                                        {-101, -101}, {-110, -110}});
    const std::vector<int> r = entries({{11, 11}, {14, 15}, {17, 18}, {21, 22}, {25, 27}, {41, 42}, {50, 52},
                                        {69, 69}, {71, 72}, {76, 81}, {90, 92}, {96, 96}, {98, 113}});
    const kt::tables &t = kt::problem();
    EXPECT_EQ(std::vector<int>(t.uuuu2opt, t.uuuu2opt + 91), u);
    EXPECT_EQ(std::vector<int>(t.eeee2opt, t.eeee2opt + 96), e);
    EXPECT_EQ(std::vector<int>(t.ssss2opt, t.ssss2opt + 84), s);
    EXPECT_EQ(std::vector<int>(t.rrrr2opt, t.rrrr2opt + 44), r);

    // Together the subsets take every design variable but 68, 93, 95 and 97.
    std::set<int> taken;
    // The list holds pointers so that the four vectors are walked without being copied. The set
    // removes variables that several maps share, leaving 124 - 4 = 120.
    for (const std::vector<int> *m : std::initializer_list<const std::vector<int> *>{&u, &e, &s, &r})
        for (int x : *m)
            if (x > 0) taken.insert(x);
    EXPECT_EQ(taken.size(), 120u);
    for (int v : {68, 93, 95, 97}) EXPECT_FALSE(taken.count(v)) << v;
    // 60 distinct reference values are read.
    std::set<int> refs;
    // The map r is left out here because it has no negative entries. Negating the entry gives back
    // the variable number, and a number used by several maps counts once.
    for (const std::vector<int> *m : std::initializer_list<const std::vector<int> *>{&u, &e, &s})
        for (int x : *m)
            if (x < 0) refs.insert(-x);
    EXPECT_EQ(refs.size(), 60u);
}

// Each provider writes exactly its count, whatever the array held, the same
// on every call.
template <typename T, typename F>
void check_writes_exactly(F fill, int n, T poison)
{
    // The two arrays start from different contents, so an element the provider skips stays
    // different between them and is caught by the comparison. This needs a poison value that is
    // not zero. The four extra elements detect writes just past the end, though not ones further
    // out.
    std::vector<T> a(n + 4, poison), b(n + 4, T(0));
    fill(a.data());
    fill(b.data());
    // Bytes are compared because the poison may be a NaN, which is unequal even to itself under
    // ==.
    for (int i = 0; i < n; ++i) EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(T)), 0) << i;
    for (int i = n; i < n + 4; ++i) {
        EXPECT_EQ(std::memcmp(&a[i], &poison, sizeof(T)), 0) << "element " << i << " written";
        EXPECT_EQ(b[i], T(0)) << "element " << i << " written";
    }
    // The second fill runs over the first one's output, so a provider that added to the array
    // instead of assigning would show up here. The comparison includes the four extra elements.
    std::vector<T> c(a);
    fill(a.data());
    EXPECT_EQ(std::memcmp(a.data(), c.data(), sizeof(T) * a.size()), 0);
}

TEST(Providers, WriteExactlyTheirCount)
{
    kt::library &l = kt::lib();
    const double nan = std::nan("");
    check_writes_exactly<double>(l.aaaa, 124, nan);
    check_writes_exactly<double>(l.mmmm, 124, nan);
    // This poison has its top bit clear, so it fits a signed 32-bit integer unchanged, and it is
    // far from the signs and map entries expected in these tables.
    check_writes_exactly<std::int32_t>(l.ssss, 68, 0x7eadbeef);
    check_writes_exactly<std::int32_t>(l.uuuu2opt, 91, 0x7eadbeef);
    check_writes_exactly<std::int32_t>(l.eeee2opt, 96, 0x7eadbeef);
    check_writes_exactly<std::int32_t>(l.ssss2opt, 84, 0x7eadbeef);
    check_writes_exactly<std::int32_t>(l.rrrr2opt, 44, 0x7eadbeef);
    // This provider fills three arrays in one call, so each gets its own check while the other two
    // go to scratch vectors of their full lengths, 124, 124 and 68. Those must not be shortened,
    // as all three are written each time.
    check_writes_exactly<double>([&](double *p) { std::vector<double> u(124), g(68); l.bbbb(p, u.data(), g.data()); }, 124, nan);
    check_writes_exactly<double>([&](double *p) { std::vector<double> x(124), g(68); l.bbbb(x.data(), p, g.data()); }, 124, nan);
    check_writes_exactly<double>([&](double *p) { std::vector<double> x(124), u(124); l.bbbb(x.data(), u.data(), p); }, 68, nan);
}

TEST(Providers, StatedSingleValues)
{
    // Indexes here count from 0: xu[9] is variable 10 with its own bound of 2.4, and aaaa[115] is
    // variable 116, the first of the run that holds 0.513833828.
    const kt::tables &t = kt::problem();
    EXPECT_EQ(t.xl[0], 0.7);
    EXPECT_EQ(t.xu[0], 2.2);
    EXPECT_EQ(t.xu[9], 2.4);
    EXPECT_EQ(t.xl[117], 2.5);
    EXPECT_EQ(t.xu[117], 4.2);
    EXPECT_EQ(t.xl[123], 1.5);
    EXPECT_EQ(t.xu[123], 2.5);
    EXPECT_EQ(t.gu[0], 27.0);
    EXPECT_EQ(t.gu[67], 20.0);
    EXPECT_EQ(t.aaaa[20], 0.348100645);
    EXPECT_EQ(t.aaaa[115], 0.513833828);
    EXPECT_EQ(t.mmmm[3], 2.24166666666667);
}

}  // namespace
