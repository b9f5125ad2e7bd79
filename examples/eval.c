/* Evaluates one design and prints the objective and the 68 normalised
 * constraint values, one per line, each with 17 significant digits.
 *
 *   krigeval-example            the centre design (every value 0.5)
 *   krigeval-example D          every normalised value equal to D
 *   krigeval-example x1 .. x124 the design given in full
 */
#include <stdio.h>
#include <stdlib.h>

#include "krigeval.h"

int main(int argc, char **argv)
{
    double x[124], g[68];
    if (argc != 1 && argc != 2 && argc != 125) {
        fprintf(stderr, "usage: %s [D | x1 ... x124]\n", argv[0]);
        return 2;
    }
    for (int i = 0; i < 124; ++i) {
        const char *arg = argc == 1 ? "0.5" : argv[argc == 2 ? 1 : i + 1];
        char *end;
        x[i] = strtod(arg, &end);
        if (end == arg || *end != '\0') {
            fprintf(stderr, "%s: not a number: %s\n", argv[0], arg);
            return 2;
        }
    }
    double f = func_and_constr_(x, g);
    printf("f %.17g\n", f);
    for (int k = 0; k < 68; ++k) printf("g%d %.17g\n", k + 1, g[k]);
    return 0;
}
