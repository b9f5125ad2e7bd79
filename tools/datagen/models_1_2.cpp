// Models 1 (set A) and 2 (set B).
#include "datagen.h"

namespace datagen {

fitted_model fit_models_1_2(const context &c, int m, const fact_file &ff)
{
    return fit_model(c.t, c.sets.at(spec_of(m).set), ff, m);
}

}  // namespace datagen
