/* Evaluates the design given on the command line (none: the centre; one
 * value: every variable; or all 124) and prints the objective and the 68
 * normalised constraint values with 17 significant digits. */
#include <stdio.h>
#include <stdlib.h>

#include <krigeval.h>

int main(int argc, char **argv)
{
    double x[124], g[68];
    if (argc != 1 && argc != 2 && argc != 125) return 2;
    for (int i = 0; i < 124; ++i) {
        const char *arg = argc == 1 ? "0.5" : argv[argc == 2 ? 1 : i + 1];
        char *end;
        x[i] = strtod(arg, &end);
        if (end == arg || *end != '\0') return 2;
    }
    const double f = func_and_constr_(x, g);
    printf("f %.17g\n", f);
    for (int k = 0; k < 68; ++k) printf("g%d %.17g\n", k + 1, g[k]);
    return 0;
}
