/*
 * Draws three channels between 0 and 0.875 from a generator seeded with the number, and redraws
 * all three while their sum is below 0.5.
 */
#include "core/foundation/index_color.h"

#include "core/foundation/platform/platform.h"

namespace tavrosa {

color_t autoIndexColorOf(unsigned int number)
{
	platform::runtimeSrand(number);
	float r, g, b;
	do
	{
		r = static_cast<float>(platform::runtimeRand() % 8) * 0.125f;
		g = static_cast<float>(platform::runtimeRand() % 8) * 0.125f;
		b = static_cast<float>(platform::runtimeRand() % 8) * 0.125f;
	} while (r + g + b < 0.5f);
	return color_t(r, g, b);
}

} // namespace tavrosa
