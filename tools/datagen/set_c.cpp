// Sample set C (812 samples of the 84 inputs of xssss).
#include "datagen.h"

namespace datagen {

void build_set_c(context &c)
{
    c.sets['c'] = build_table_set(c.t, set_spec_of('c'), c.set_facts['c']);
}

}  // namespace datagen
