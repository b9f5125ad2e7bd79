// Sample set I (218 samples of the 44 inputs of xrrrr).
#include "datagen.h"

namespace datagen {

void build_set_i(context &c)
{
    c.sets['i'] = build_table_set(c.t, set_spec_of('i'), c.set_facts['i']);
}

}  // namespace datagen
