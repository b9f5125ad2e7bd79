// Whether a model's record has the sizes its checks index with.
#ifndef KRIGEVAL_DATAGEN_CHECKS_RECORD_SIZES_H
#define KRIGEVAL_DATAGEN_CHECKS_RECORD_SIZES_H

#include <cstddef>
#include <string>

#include "../record.h"
#include "check_text.h"

namespace datagen {

// Whether a record holds n_x inputs and n_s samples with every table of
// those sizes.
inline bool sized_as(const model_record &r, int n_x, int n_s, violations &v)
{
    const std::size_t nx = static_cast<std::size_t>(n_x), ns = static_cast<std::size_t>(n_s);
    return v.expect(r.n_x == n_x && r.n_s == n_s && r.theta.size() == nx && r.beta.size() == nx + 1 && r.pcoef.size() == ns &&
                        r.s.size() == ns * nx,
                    check_text::model_at(r.model) + "the record does not hold " + std::to_string(n_x) + " inputs and " +
                        std::to_string(n_s) + " samples");
}

}  // namespace datagen

#endif
