// Sample set D (544 samples of the whole design) and the sets made of its
// samples: E, F, G and H.
#include "datagen.h"

namespace datagen {

void build_sets_d_to_h(context &c)
{
    for (char l : {'d'}) c.sets[l] = build_table_set(c.t, set_spec_of(l), c.set_facts[l]);
    build_d_subsets(c.sets, c.set_facts);
}

}  // namespace datagen
