#ifndef TAVROSA_TESTS_COMMON_BLACK_MATERIAL_H
#define TAVROSA_TESTS_COMMON_BLACK_MATERIAL_H

// A material that scatters nothing, for tests that need a material only for what else it holds
// (visibility, transparency, indices, names): prepareBSDF reports the flags it was made with,
// evalBSDF and sample give black.

#include "core/foundation/color.h"
#include "core/foundation/vector3d.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"

namespace tavrosa_test {

class blackMaterial_t : public tavrosa::material_t
{
public:
	explicit blackMaterial_t(unsigned prepared = 0) : preparedFlags(prepared) {}
	using tavrosa::material_t::sample;
	void prepareBSDF(tavrosa::renderState_t&, const tavrosa::surfacePoint_t&, unsigned& flags) const override
	{
		flags = preparedFlags;
	}
	tavrosa::color_t evalBSDF(const tavrosa::renderState_t&, const tavrosa::surfacePoint_t&, const tavrosa::vector3d_t&,
	                          const tavrosa::vector3d_t&, unsigned, bool) const override
	{
		return tavrosa::color_t(0.f);
	}
	tavrosa::color_t sample(const tavrosa::renderState_t&, const tavrosa::surfacePoint_t&, const tavrosa::vector3d_t&,
	                        tavrosa::vector3d_t&, tavrosa::sample_t&, float&) const override
	{
		return tavrosa::color_t(0.f);
	}

private:
	unsigned preparedFlags;
};

} // namespace tavrosa_test

#endif
