// A plug-in of its own: a material of one colour, an integrator that shows the colour of what a
// camera ray hits, and a volume integrator for clear air.

#include "core/environment/environment.h"
#include "core/geometry/scene.h"
#include "core/shading/integrator.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"
#include "core/shading/tiled_integrator.h"
#include "plugins/plugin_export.h"

using namespace tavrosa;

namespace {

// Registers three factories under the names "flat" and "clear", through which the environment
// builds a material and two integrators from scene parameters. During rendering the surface
// integrator intersects the ray and returns the hit material's getDiffuseColor, so a colour goes
// from parameter to pixel without lights or scattering. The material's BSDF methods therefore
// report nothing and return black.
class flatMaterial_t : public material_t
{
public:
	explicit flatMaterial_t(const color_t& c) : color(c) {}
	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& types) const override { types = 0; }
	color_t evalBSDF(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&, unsigned,
	                 bool) const override
	{
		return color_t(0.f);
	}
	color_t sample(const renderState_t&, const surfacePoint_t&, const vector3d_t&, vector3d_t&, sample_t& s,
	               float& W) const override
	{
		// Zero pdf and weight mark the sample as empty; the direction argument is left unwritten.
		s.pdf = 0.f;
		W = 0.f;
		return color_t(0.f);
	}
	color_t getDiffuseColor(const renderState_t&) const override { return color; }

private:
	color_t color;
};

class flatIntegrator_t : public tiledIntegrator_t
{
public:
	flatIntegrator_t()
	{
		type = SURFACE;
		integratorName = "FlatColour";
		integratorShortName = "FC";
	}
	colorA_t integrate(renderState_t& state, diffRay_t& ray, colorPasses_t&, int) const override
	{
		surfacePoint_t sp;
		// The material is read only after a hit has filled sp. A miss gives alpha 0, a hit alpha
		// 1.
		if (!scene->intersect(ray, sp) || !sp.material) return colorA_t(0.f, 0.f, 0.f, 0.f);
		return colorA_t(sp.material->getDiffuseColor(state), 1.f);
	}
};

class clearVolume_t : public volumeIntegrator_t
{
public:
	clearVolume_t() { type = VOLUME; }
	color_t transmittance(renderState_t&, ray_t&) const override { return color_t(1.f); }
	colorA_t integrate(renderState_t&, ray_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
};

material_t* makeFlat(paraMap_t& params, std::list<paraMap_t>&, renderEnvironment_t&)
{
	colorA_t c(1.f);
	params.lookupValue("color", c);
	// Alpha is dropped: (0.25, 0.5, 0.75, 1) becomes (0.25, 0.5, 0.75).
	return new flatMaterial_t(color_t(c.R, c.G, c.B));
}

integrator_t* makeFlatIntegrator(paraMap_t&, renderEnvironment_t&) { return new flatIntegrator_t(); }
integrator_t* makeClear(paraMap_t&, renderEnvironment_t&) { return new clearVolume_t(); }

} // namespace

// C linkage keeps the symbol unmangled, so it can be looked up by name.
extern "C" TAV_PLUGIN_EXPORT void registerPlugin(renderEnvironment_t& env)
{
	env.registerFactory("flat", makeFlat);
	// Sharing "flat" with the material works because the factory signatures differ.
	env.registerFactory("flat", makeFlatIntegrator);
	env.registerFactory("clear", makeClear);
}
