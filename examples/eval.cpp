// Evaluates one design and prints the objective and the 68 normalised
// constraint values exactly as examples/eval.c does (same arguments, same
// text), calling the library through include/krigeval.h from C++.
//
//   krigeval-example-cpp            the centre design (every value 0.5)
//   krigeval-example-cpp D          every normalised value equal to D
//   krigeval-example-cpp x1 .. x124 the design given in full
#include <array>
#include <cstdio>
#include <cstdlib>

#include "krigeval.h"

namespace {

constexpr int n_design = 124;
constexpr int n_constr = 68;

bool parse(const char *arg, double &value)
{
    char *end = nullptr;
    value = std::strtod(arg, &end);
    return end != arg && *end == '\0';
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 1 && argc != 2 && argc != n_design + 1) {
        std::fprintf(stderr, "usage: %s [D | x1 ... x124]\n", argv[0]);
        return 2;
    }
    std::array<double, n_design> x;
    std::array<double, n_constr> g;
    for (int i = 0; i < n_design; ++i) {
        const char *arg = argc == 1 ? "0.5" : argv[argc == 2 ? 1 : i + 1];
        if (!parse(arg, x[i])) {
            std::fprintf(stderr, "%s: not a number: %s\n", argv[0], arg);
            return 2;
        }
    }
    const double f = func_and_constr_(x.data(), g.data());
    std::printf("f %.17g\n", f);
    for (int k = 0; k < n_constr; ++k) std::printf("g%d %.17g\n", k + 1, g[k]);
    return 0;
}
