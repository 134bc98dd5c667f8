/*
 * Base answers: no background light, no caustic photons, unless a subclass overrides.
 */
#include "core/shading/background.h"

namespace tavrosa {

bool background_t::hasIBL()
{
	return false;
}

bool background_t::shootsCaustic()
{
	return false;
}

background_t::~background_t() = default;

} // namespace tavrosa
