/* One full evaluation and one call of every exported procedure, each into
 * a heap array of exactly the stated length, for a run under valgrind's
 * memcheck: any read or write past an array, any use of an undefined
 * value, and any output element left undefined is reported.  Prints one
 * checksum of all outputs (so every output value is used). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "krigeval.h"

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
/* Asks memcheck to report undefined bytes in the range at this spot, instead of only when a later
   branch or output depends on them. */
#define CHECK_DEFINED(p, n) VALGRIND_CHECK_MEM_IS_DEFINED((p), (n))
#endif
#endif
#ifndef CHECK_DEFINED
/* Without the valgrind header the program still builds and prints its checksum, but the explicit
   check does nothing and its arguments are not evaluated. */
#define CHECK_DEFINED(p, n) ((void)0)
#endif

typedef void (*model_fn)(const double *, double *);

/* Ordered by model number from index 0, so model k sits at models[k - 1]; a misplaced entry would
   be called with another model's input length. */
static const model_fn models[68] = {
    g1_,  g2_,  g3_,  g4_,  g5_,  g6_,  g7_,  g8_,  g9_,  g10_, g11_, g12_, g13_, g14_, g15_, g16_, g17_,
    g18_, g19_, g20_, g21_, g22_, g23_, g24_, g25_, g26_, g27_, g28_, g29_, g30_, g31_, g32_, g33_, g34_,
    g35_, g36_, g37_, g38_, g39_, g40_, g41_, g42_, g43_, g44_, g45_, g46_, g47_, g48_, g49_, g50_, g51_,
    g52_, g53_, g54_, g55_, g56_, g57_, g58_, g59_, g60_, g61_, g62_, g63_, g64_, g65_, g66_, g67_, g68_,
};

/* The tests run in ascending order, so each return covers only what the earlier ones left: k = 8
   fails the first two and gets 84, and 56 to 68 fall through to 44. */
static int input_length(int k)
{
    if (k == 1) return 91;
    if (k <= 6) return 96;
    if (k <= 9) return 84;
    if (k <= 55) return 124;
    return 44;
}

static uint64_t checksum;

/* The memory stays uninitialised on purpose: zeroing it would make an element the library forgot
   to write look defined. The size is not rounded up, so the first byte past the array is already
   out of bounds for memcheck. The caller frees the block. */
static void *exactly(size_t bytes)
{
    void *p = malloc(bytes);
    if (!p) {
        fputs("out of memory\n", stderr);
        exit(2);
    }
    return p;
}

/* Checks the bytes before mixing them in, so an undefined output is reported here, next to the
   call that left it, and not at the final printf. The result depends on the order of the add calls
   as well as on the bytes. */
static void add(const void *p, size_t bytes)
{
    CHECK_DEFINED(p, bytes);
    const unsigned char *c = p;
    /* Unsigned 64-bit multiplication wraps around, so overflow is well defined. */
    for (size_t i = 0; i < bytes; ++i) checksum = (checksum ^ c[i]) * 1099511628211ull;
}

int main(void)
{
    checksum = 14695981039346656037ull;

    double *x = exactly(124 * sizeof(double));
    double *g = exactly(68 * sizeof(double));
    /* Cycles through 0, 1/6, ... 1, so both ends of the unit range occur; i = 9 gives 2/6. */
    for (int i = 0; i < 124; ++i) x[i] = (double)(i % 7) / 6.0;
    /* The compound literal gives the returned objective an address to pass to add. The call has
       finished before add starts, so g is filled when the next line reads it. */
    add(&(double){func_and_constr_(x, g)}, sizeof(double));
    add(g, 68 * sizeof(double));

    for (int k = 1; k <= 68; ++k) {
        const int n = input_length(k);
        double *xin = exactly((size_t)n * sizeof(double));
        double *y = exactly(sizeof(double));
        /* Repeats every 13 elements between about 0.7 and 1.9; j = 15 gives about 0.9. Every
           element must be set, since an unset input would make y undefined too. */
        for (int j = 0; j < n; ++j) xin[j] = 0.7 + 0.1 * (double)(j % 13);
        models[k - 1](xin, y);
        add(y, sizeof(double));
        free(y);
        free(xin);
    }

    double *aaaa = exactly(124 * sizeof(double)), *mmmm = exactly(124 * sizeof(double));
    double *xl = exactly(124 * sizeof(double)), *xu = exactly(124 * sizeof(double)), *gu = exactly(68 * sizeof(double));
    int32_t *ssss = exactly(68 * sizeof(int32_t)), *u = exactly(91 * sizeof(int32_t)),
            *e = exactly(96 * sizeof(int32_t)), *s = exactly(84 * sizeof(int32_t)), *r = exactly(44 * sizeof(int32_t));
    get_aaaa_(aaaa);
    get_mmmm_(mmmm);
    get_bbbb_(xl, xu, gu);
    get_ssss_(ssss);
    get_uuuu2opt_(u);
    get_eeee2opt_(e);
    get_ssss2opt_(s);
    get_rrrr2opt_(r);
    add(aaaa, 124 * sizeof(double));
    add(mmmm, 124 * sizeof(double));
    add(xl, 124 * sizeof(double));
    add(xu, 124 * sizeof(double));
    add(gu, 68 * sizeof(double));
    add(ssss, 68 * sizeof(int32_t));
    add(u, 91 * sizeof(int32_t));
    add(e, 96 * sizeof(int32_t));
    add(s, 84 * sizeof(int32_t));
    add(r, 44 * sizeof(int32_t));

    printf("checksum %016llx\n", (unsigned long long)checksum);
    free(aaaa), free(mmmm), free(xl), free(xu), free(gu);
    free(ssss), free(u), free(e), free(s), free(r);
    free(g), free(x);
    return 0;
}
