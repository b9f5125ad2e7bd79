// Models 19 (set E), 20 (set F), 21 (set G) and 22 (set H).
#include "datagen.h"

namespace datagen {

fitted_model fit_models_19_22(const context &c, int m, const fact_file &ff)
{
    return fit_model(c.t, c.sets.at(spec_of(m).set), ff, m);
}

}  // namespace datagen
