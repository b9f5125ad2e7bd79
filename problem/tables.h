// Helpers shared by the table providers.
#ifndef KRIGEVAL_PROBLEM_TABLES_H
#define KRIGEVAL_PROBLEM_TABLES_H

#include <cstdint>

#include "kriging/api.h"

namespace krigeval {

// Writes each of the n elements of the caller's array once, in index order,
// and nothing else.
template <typename T>
inline void copy_table(const T *table, int n, T *out)
{
    for (int i = 0; i < n; ++i) out[i] = table[i];
}

}  // namespace krigeval

#endif
