// Sample sets A (253 samples of xuuuu) and B (188 samples of xeeee).
#include "datagen.h"

namespace datagen {

void build_sets_a_b(context &c)
{
    for (char l : {'a', 'b'}) c.sets[l] = build_table_set(c.t, set_spec_of(l), c.set_facts[l]);
}

}  // namespace datagen
