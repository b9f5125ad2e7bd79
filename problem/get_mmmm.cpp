/*
 * Copies the 124 objective coefficients into the caller's array, in index order.
 */
#include "krigeval.h"
#include "problem/objective_coefficients.h"
#include "problem/tables.h"

KRIGEVAL_API void get_mmmm_(double *m)
{
    krigeval::copy_table(krigeval::objective_coefficients, 124, m);
}
