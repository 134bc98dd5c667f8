#ifndef TAVROSA_CORE_SHADING_BACKGROUND_H
#define TAVROSA_CORE_SHADING_BACKGROUND_H

// The background seen by rays that leave the scene. Concrete kinds are plug-ins.

#include "core/foundation/color.h"
#include "core/foundation/ray.h"

namespace tavrosa {

struct renderState_t;

class background_t
{
public:
	background_t() = default;
	background_t(const background_t&) {}
	// Backgrounds have no data of their own to copy.
	background_t& operator=(const background_t&) { return *this; }

	// The colour seen along a ray that leaves the scene.
	virtual color_t getRayColor(const ray_t& ray, renderState_t& state, bool flag = true) const = 0;
	// The radiance arriving from the ray's direction, for lighting.
	virtual color_t getRadiance(const ray_t& ray, bool flag = true) const = 0;
	// Whether the background asks for a background light that lights the scene from it.
	virtual bool hasIBL();
	// Whether that light shoots caustic photons.
	virtual bool shootsCaustic();
	virtual ~background_t();
};

} // namespace tavrosa

#endif
