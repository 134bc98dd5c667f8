#ifndef TAVROSA_CORE_FOUNDATION_INDEX_COLOR_H
#define TAVROSA_CORE_FOUNDATION_INDEX_COLOR_H

// The colour that stands for an automatic index number (objects and materials) in index passes.

#include "core/foundation/color.h"

namespace tavrosa {

// Channels in steps of 1/8, never darker than a sum of 0.5. Reseeds the runtime's random
// generator with number, so the same number always gives the same colour.
color_t autoIndexColorOf(unsigned int number);

} // namespace tavrosa

#endif
