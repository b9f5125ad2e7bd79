/* Minimises the objective over the normalised box [0, 1]^124 subject to all
 * 68 normalised constraint values <= 0, from the centre design, with NLopt's
 * derivative-free COBYLA (the constraints as one vector constraint).
 *
 *   krigeval-optimise MAXEVAL
 *
 * NLopt asks for the objective and the constraints at the same point in two
 * calls; a one-point cache answers both from a single func_and_constr_ call.
 * Every library call is counted and the best point seen is kept: a feasible
 * point beats an infeasible one, feasible points are ranked by objective,
 * infeasible ones by their largest constraint value.  The output:
 *
 *   evaluations N          library calls made
 *   status S               NLopt's stopping reason
 *   feasible yes|no        whether the best point meets every constraint
 *   f F                    its objective
 *   maxg G                 its largest normalised constraint value
 *   x x1 .. x124           the point, normalised (%.17g: reads back exactly)
 *   design d1 .. d124      the point in the problem's own units, from the
 *                          bounds get_bbbb_ provides
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <nlopt.h>

#include "krigeval.h"

#define N_DESIGN 124
#define N_CONSTR 68

struct cache {
    int valid;
    double x[N_DESIGN];
    double f;
    double g[N_CONSTR];
    long evaluations;
    /* Best point seen so far. */
    int have_best;
    double best_x[N_DESIGN];
    double best_f;
    double best_maxg;
};

static double max_of(const double *v, int n)
{
    double m = v[0];
    for (int i = 1; i < n; ++i)
        if (v[i] > m || isnan(v[i])) m = v[i];
    return m;
}

/* a better than b: feasible beats infeasible; then objective, or violation. */
static int better(double fa, double ga, double fb, double gb)
{
    const int feas_a = ga <= 0.0, feas_b = gb <= 0.0;
    if (feas_a != feas_b) return feas_a;
    return feas_a ? fa < fb : ga < gb;
}

/* Brings the cache to the point x, calling the library only for a new point. */
static void evaluate(struct cache *c, const double *x)
{
    if (c->valid && memcmp(c->x, x, sizeof c->x) == 0) return;
    memcpy(c->x, x, sizeof c->x);
    c->f = func_and_constr_(c->x, c->g);
    c->valid = 1;
    ++c->evaluations;
    const double maxg = max_of(c->g, N_CONSTR);
    if (!c->have_best || better(c->f, maxg, c->best_f, c->best_maxg)) {
        c->have_best = 1;
        memcpy(c->best_x, c->x, sizeof c->x);
        c->best_f = c->f;
        c->best_maxg = maxg;
    }
}

static double objective(unsigned n, const double *x, double *grad, void *data)
{
    (void)n;
    (void)grad; /* derivative-free: never asked for */
    struct cache *c = data;
    evaluate(c, x);
    return c->f;
}

static void constraints(unsigned m, double *result, unsigned n, const double *x, double *grad,
                        void *data)
{
    (void)n;
    (void)grad;
    struct cache *c = data;
    evaluate(c, x);
    memcpy(result, c->g, m * sizeof *result);
}

int main(int argc, char **argv)
{
    char *end;
    long maxeval = argc == 2 ? strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || maxeval < 1 || maxeval > 100000000) {
        fprintf(stderr, "usage: %s MAXEVAL\n", argv[0]);
        return 2;
    }

    static struct cache c;
    double x[N_DESIGN], tol[N_CONSTR];
    for (int i = 0; i < N_DESIGN; ++i) x[i] = 0.5;
    for (int k = 0; k < N_CONSTR; ++k) tol[k] = 0.0;

    nlopt_opt opt = nlopt_create(NLOPT_LN_COBYLA, N_DESIGN);
    if (opt == NULL) {
        fprintf(stderr, "%s: cannot create the optimiser\n", argv[0]);
        return 1;
    }
    nlopt_set_lower_bounds1(opt, 0.0);
    nlopt_set_upper_bounds1(opt, 1.0);
    nlopt_set_min_objective(opt, objective, &c);
    nlopt_add_inequality_mconstraint(opt, N_CONSTR, constraints, &c, tol);
    nlopt_set_maxeval(opt, (int)maxeval);
    nlopt_set_initial_step1(opt, 0.05);

    double fopt;
    const nlopt_result status = nlopt_optimize(opt, x, &fopt);
    nlopt_destroy(opt);
    if (!c.have_best) {
        fprintf(stderr, "%s: the optimiser evaluated no point (%s)\n", argv[0],
                nlopt_result_to_string(status));
        return 1;
    }

    double xl[N_DESIGN], xu[N_DESIGN], gu[N_CONSTR];
    get_bbbb_(xl, xu, gu);

    printf("evaluations %ld\n", c.evaluations);
    printf("status %s\n", nlopt_result_to_string(status));
    printf("feasible %s\n", c.best_maxg <= 0.0 ? "yes" : "no");
    printf("f %.17g\n", c.best_f);
    printf("maxg %.17g\n", c.best_maxg);
    printf("x");
    for (int i = 0; i < N_DESIGN; ++i) printf(" %.17g", c.best_x[i]);
    printf("\ndesign");
    for (int i = 0; i < N_DESIGN; ++i) {
        const double width = xu[i] - xl[i];
        const double scaled = width * c.best_x[i];
        printf(" %.17g", scaled + xl[i]);
    }
    printf("\n");
    /* Stopped early for want of precision, the best point still stands. */
    return status == NLOPT_INVALID_ARGS || status == NLOPT_OUT_OF_MEMORY || status == NLOPT_FAILURE;
}
