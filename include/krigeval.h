/* krigeval: evaluation of one fixed optimisation problem with 124 design
 * variables, a linear objective and 68 kriging constraint models.
 *
 * Every argument is passed by address.  The library keeps its working values
 * in static storage: run one evaluation at a time, and never call a model
 * while a call of it (or of func_and_constr_) is under way.  The table
 * providers keep no state and may be called at any time.
 */
#ifndef KRIGEVAL_H
#define KRIGEVAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* x: 124 design values normalised to [0, 1] (read only).
 * g: room for 68 doubles; receives the normalised constraint values.
 * Returns the objective. */
double func_and_constr_(const double *x, double *g);

/* Constraint models: xin is the model's input vector (read only), y receives
 * the raw, unnormalised prediction.  Input lengths: g1_ 91 (xuuuu),
 * g2_..g6_ 96 (xeeee), g7_..g9_ 84 (xssss), g10_..g55_ 124 (the scaled
 * design), g56_..g68_ 44 (xrrrr). */
void g1_(const double *xin, double *y);
void g2_(const double *xin, double *y);
void g3_(const double *xin, double *y);
void g4_(const double *xin, double *y);
void g5_(const double *xin, double *y);
void g6_(const double *xin, double *y);
void g7_(const double *xin, double *y);
void g8_(const double *xin, double *y);
void g9_(const double *xin, double *y);
void g10_(const double *xin, double *y);
void g11_(const double *xin, double *y);
void g12_(const double *xin, double *y);
void g13_(const double *xin, double *y);
void g14_(const double *xin, double *y);
void g15_(const double *xin, double *y);
void g16_(const double *xin, double *y);
void g17_(const double *xin, double *y);
void g18_(const double *xin, double *y);
void g19_(const double *xin, double *y);
void g20_(const double *xin, double *y);
void g21_(const double *xin, double *y);
void g22_(const double *xin, double *y);
void g23_(const double *xin, double *y);
void g24_(const double *xin, double *y);
void g25_(const double *xin, double *y);
void g26_(const double *xin, double *y);
void g27_(const double *xin, double *y);
void g28_(const double *xin, double *y);
void g29_(const double *xin, double *y);
void g30_(const double *xin, double *y);
void g31_(const double *xin, double *y);
void g32_(const double *xin, double *y);
void g33_(const double *xin, double *y);
void g34_(const double *xin, double *y);
void g35_(const double *xin, double *y);
void g36_(const double *xin, double *y);
void g37_(const double *xin, double *y);
void g38_(const double *xin, double *y);
void g39_(const double *xin, double *y);
void g40_(const double *xin, double *y);
void g41_(const double *xin, double *y);
void g42_(const double *xin, double *y);
void g43_(const double *xin, double *y);
void g44_(const double *xin, double *y);
void g45_(const double *xin, double *y);
void g46_(const double *xin, double *y);
void g47_(const double *xin, double *y);
void g48_(const double *xin, double *y);
void g49_(const double *xin, double *y);
void g50_(const double *xin, double *y);
void g51_(const double *xin, double *y);
void g52_(const double *xin, double *y);
void g53_(const double *xin, double *y);
void g54_(const double *xin, double *y);
void g55_(const double *xin, double *y);
void g56_(const double *xin, double *y);
void g57_(const double *xin, double *y);
void g58_(const double *xin, double *y);
void g59_(const double *xin, double *y);
void g60_(const double *xin, double *y);
void g61_(const double *xin, double *y);
void g62_(const double *xin, double *y);
void g63_(const double *xin, double *y);
void g64_(const double *xin, double *y);
void g65_(const double *xin, double *y);
void g66_(const double *xin, double *y);
void g67_(const double *xin, double *y);
void g68_(const double *xin, double *y);

/* Table providers: each fills the caller's array(s) and writes nothing else. */
void get_aaaa_(double *aaaa);                         /* 124 reference values */
void get_bbbb_(double *xl, double *xu, double *gu);   /* 124 lower, 124 upper bounds, 68 limits */
void get_mmmm_(double *mmmm);                         /* 124 objective coefficients */
void get_ssss_(int32_t *ssss);                        /* 68 constraint signs, +1 or -1 */
void get_uuuu2opt_(int32_t *uuuu2opt);                /* 91 entries of the index map of xuuuu */
void get_eeee2opt_(int32_t *eeee2opt);                /* 96 entries of the index map of xeeee */
void get_ssss2opt_(int32_t *ssss2opt);                /* 84 entries of the index map of xssss */
void get_rrrr2opt_(int32_t *rrrr2opt);                /* 44 entries of the index map of xrrrr */

#ifdef __cplusplus
}
#endif

#endif /* KRIGEVAL_H */
