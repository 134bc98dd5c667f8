// A test-only plug-in with the smallest honest kinds that a lit render needs, for the end-to-end
// tests of the Monte-Carlo integrator base:
//
// - material "test_lambert": an ideal diffuse reflector, BSDF "color" / pi (default 0.8 grey),
//   cosine-weighted sampling (pdf cos / pi, weight cos / pdf = pi);
// - materials "test_mirror" and "test_glossy": a perfect mirror of reflectance "color" (default
//   white), the first through the perfect-specular directions, the second as a glossy reflector of
//   zero roughness (every sample the mirror direction, pdf 1, weight 1), so both kinds of
//   secondary rays can be checked against the same mirror image;
// - light "test_point": an isotropic point light at "from" with intensity "color" x "power", so
//   the irradiance at distance r is intensity x cos / r^2; "cast_shadows" (default true);
// - light "test_area": a one-sided rectangle with corner "corner" and edges "point1" - corner and
//   "point2" - corner, of radiance "color" x "power" towards the side of edge1 x edge2, sampled
//   uniformly over its area, "samples" (default 4) per shading point; not intersectable;
// - surface integrator "test_directlight": direct light of every light ("light_sampling" "all",
//   the default) or of one light picked per sample ("one"), plus emission, ambient occlusion when
//   "do_AO" is set ("AO_samples", "AO_distance", "AO_color"), the "ao" and "ao-clay" passes, the
//   secondary rays up to "raydepth" (default 5) and the common passes of first hits; shadows
//   through transparent surfaces with "transpShad" and "shadowDepth";
// - volume integrator "test_clearvolume": empty space, transmittance white.

#include <cmath>
#include <string>

#include "core/environment/environment.h"
#include "core/film/color_passes.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "core/geometry/scene.h"
#include "core/shading/integrator.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/mc_integrator.h"
#include "core/shading/surface.h"

using namespace tavrosa;

namespace {

constexpr float pi = 3.14159265358979f;

class lambertMaterial_t : public material_t
{
public:
	explicit lambertMaterial_t(const color_t& c) : color(c) { bsdfFlags = bsdfDiffuse | bsdfReflect; }

	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& bsdfTypes) const override
	{
		bsdfTypes = bsdfFlags;
	}
	color_t evalBSDF(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, const vector3d_t& wl,
	                 unsigned components, bool) const override
	{
		if(!(components & bsdfDiffuse) || !sameSide(sp, wo, wl)) return color_t(0.f);
		return color * (1.f / pi);
	}
	color_t sample(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, vector3d_t& wi, sample_t& s,
	               float& W) const override
	{
		s.pdf = 0.f;
		W = 0.f;
		if(!(s.flags & bsdfDiffuse)) return color_t(0.f);
		const vector3d_t N = facingNormal(sp, wo);
		const float cosTheta = std::sqrt(s.s1);
		const float sinTheta = std::sqrt(std::max(0.f, 1.f - s.s1));
		const float phi = 2.f * pi * s.s2;
		wi = (std::cos(phi) * sinTheta) * sp.NU + (std::sin(phi) * sinTheta) * sp.NV + cosTheta * N;
		if(cosTheta <= 0.f) return color_t(0.f);
		s.pdf = cosTheta / pi;
		s.sampledFlags = bsdfDiffuse | bsdfReflect;
		W = cosTheta / s.pdf;
		return color * (1.f / pi);
	}
	float pdf(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, const vector3d_t& wi,
	          unsigned components) const override
	{
		if(!(components & bsdfDiffuse) || !sameSide(sp, wo, wi)) return 0.f;
		return std::fabs(vector3d_t(sp.N) * wi) / pi;
	}
	color_t getDiffuseColor(const renderState_t&) const override { return color; }

private:
	static bool sameSide(const surfacePoint_t& sp, const vector3d_t& a, const vector3d_t& b)
	{
		return (sp.Ng * a) * (sp.Ng * b) > 0.f;
	}
	static vector3d_t facingNormal(const surfacePoint_t& sp, const vector3d_t& wo)
	{
		const vector3d_t N(sp.N);
		return sp.Ng * wo < 0.f ? -N : N;
	}

	color_t color;
};

class mirrorMaterial_t : public material_t
{
public:
	mirrorMaterial_t(const color_t& c, bool asGlossy) : color(c), glossy(asGlossy)
	{
		bsdfFlags = (glossy ? bsdfGlossy : bsdfSpecular) | bsdfReflect;
	}

	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& bsdfTypes) const override
	{
		bsdfTypes = bsdfFlags;
	}
	color_t evalBSDF(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&, unsigned,
	                 bool) const override
	{
		return color_t(0.f);  // a delta reflection has no finite value for a given pair of directions
	}
	color_t sample(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, vector3d_t& wi, sample_t& s,
	               float& W) const override
	{
		s.pdf = 0.f;
		W = 0.f;
		if(!glossy || !(s.flags & bsdfGlossy)) return color_t(0.f);
		wi = mirrored(sp, wo);
		s.pdf = 1.f;
		s.sampledFlags = bsdfGlossy | bsdfReflect;
		W = 1.f;
		return color;
	}
	void getSpecular(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, bool& reflect,
	                 bool& refract, vector3d_t* const dir, color_t* const col) const override
	{
		refract = false;
		reflect = !glossy;
		if(!reflect) return;
		dir[0] = mirrored(sp, wo);
		col[0] = color;
	}
	color_t getGlossyColor(const renderState_t&) const override { return glossy ? color : color_t(0.f); }
	color_t getMirrorColor(const renderState_t&) const override { return glossy ? color_t(0.f) : color; }

private:
	static vector3d_t mirrored(const surfacePoint_t& sp, const vector3d_t& wo)
	{
		vector3d_t N(sp.N);
		if(sp.Ng * wo < 0.f) N = -N;
		return 2.f * (N * wo) * N - wo;
	}

	color_t color;
	bool glossy;
};

class pointLight_t : public light_t
{
public:
	pointLight_t(const point3d_t& p, const color_t& intensity, bool enabled, bool shadows)
	    : light_t(enabled, shadows), from(p), color(intensity)
	{
	}
	color_t getPower() const override { return color * (4.f * pi); }
	color_t shootPhoton(float s1, float s2, float, float, ray_t& ray, float& ipdf) const override
	{
		const float z = 1.f - 2.f * s1;
		const float r = std::sqrt(std::max(0.f, 1.f - z * z));
		const float phi = 2.f * pi * s2;
		ray.from = from;
		ray.dir = vector3d_t(r * std::cos(phi), r * std::sin(phi), z);
		ipdf = 4.f * pi;
		return color;
	}
	bool isDiracLight() const override { return true; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t& sp, color_t& col, ray_t& wi) const override
	{
		vector3d_t toLight = from - sp.P;
		const float dist2 = toLight.lengthSqr();
		if(dist2 == 0.f) return false;
		const float dist = std::sqrt(dist2);
		wi.from = sp.P;
		wi.dir = toLight * (1.f / dist);
		wi.tmax = dist;
		col = color * (1.f / dist2);
		return true;
	}

private:
	point3d_t from;
	color_t color;
};

class areaLight_t : public light_t
{
public:
	areaLight_t(const point3d_t& c, const vector3d_t& e1, const vector3d_t& e2, const color_t& radiance, int n)
	    : light_t(true, true), corner(c), edge1(e1), edge2(e2), color(radiance), samples(n)
	{
		normal = edge1 ^ edge2;
		area = normal.length();
		normal.normalize();
	}
	color_t getPower() const override { return color * (area * pi); }
	color_t shootPhoton(float s1, float s2, float, float, ray_t& ray, float& ipdf) const override
	{
		ray.from = corner + edge1 * s1 + edge2 * s2;
		ray.dir = normal;
		ipdf = area * pi;
		return color;
	}
	bool isDiracLight() const override { return false; }
	int getNumSamples() const override { return samples; }
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
	bool sampleIllumination(const surfacePoint_t& sp, lightSample_t& s, ray_t& wi) const override
	{
		const point3d_t p = corner + edge1 * s.s1 + edge2 * s.s2;
		vector3d_t toLight = p - sp.P;
		const float dist2 = toLight.lengthSqr();
		if(dist2 == 0.f || area == 0.f) return false;
		const float dist = std::sqrt(dist2);
		toLight *= 1.f / dist;
		const float cosLight = -(normal * toLight);
		if(cosLight <= 0.f) return false;  // the back of the rectangle gives no light
		wi.from = sp.P;
		wi.dir = toLight;
		wi.tmax = dist;
		s.col = color;
		s.pdf = dist2 / (area * cosLight);  // uniform over the area, as a solid-angle density
		s.flags = flags;
		return true;
	}

private:
	point3d_t corner;
	vector3d_t edge1, edge2, normal;
	float area = 0.f;
	color_t color;
	int samples;
};

class directLightIntegrator_t : public mcIntegrator_t
{
public:
	directLightIntegrator_t()
	{
		type = SURFACE;
		integratorName = "TestDirectLight";
		integratorShortName = "TDL";
	}

	bool preprocess() override
	{
		lights = scene->lights;
		return true;
	}

	colorA_t integrate(renderState_t& state, diffRay_t& ray, colorPasses_t& colorPasses,
	                   int additionalDepth) const override
	{
		// Each level of the recursion lends its material its own scratch memory and gives the
		// parent's back, so the parent's per-hit data survives the secondary rays.
		void* const parentScratch = state.materialScratch;
		alignas(16) unsigned char scratch[scratchBytes];
		state.materialScratch = scratch;

		color_t col(0.f);
		float alpha = 0.f;
		surfacePoint_t sp;
		if(scene->intersect(ray, sp) && sp.material->getReqMem() <= scratchBytes)
		{
			const material_t* material = sp.material;
			const bool firstHit = state.rayDepth == 0;
			unsigned bsdfs = 0;
			material->prepareBSDF(state, sp, bsdfs);
			vector3d_t wo = -ray.dir;
			alpha = 1.f;
			if(bsdfs & bsdfEmit)
				col += colorPasses.probe_add(intPassEmit, colorA_t(material->emit(state, sp, wo), 1.f), firstHit);
			if(bsdfs & bsdfDiffuse)
				col += oneLight ? estimateOneDirectLight(state, sp, wo, 0, colorPasses)
				                : estimateAllDirectLight(state, sp, wo, colorPasses);
			if(doAO) col += sampleAmbientOcclusion(state, sp, wo);
			if(firstHit && colorPasses.enabled(intPassAO))
				colorPasses(intPassAO) = colorA_t(sampleAmbientOcclusionPass(state, sp, wo), 1.f);
			if(firstHit && colorPasses.enabled(intPassAOClay))
				colorPasses(intPassAOClay) = colorA_t(sampleAmbientOcclusionPassClay(state, sp, wo), 1.f);
			recursiveRaytrace(state, ray, bsdfs, sp, wo, col, alpha, colorPasses, additionalDepth);
			if(firstHit) generateCommonRenderPasses(colorPasses, state, sp, ray);
		}
		else
			ray.tmax = -1.f;  // nothing hit: the depth passes read tmax <= 0

		state.materialScratch = parentScratch;
		return colorA_t(col, alpha);
	}

	void setup(paraMap_t& params)
	{
		int raydepth = 5, depth = 4, aoSamples = 32;
		bool transpShad = false;
		float aoDistance = 1.f;
		std::string lightSampling = "all";
		params.lookupValue("raydepth", raydepth);
		params.lookupValue("transpShad", transpShad);
		params.lookupValue("shadowDepth", depth);
		params.lookupValue("light_sampling", lightSampling);
		params.lookupValue("do_AO", doAO);
		params.lookupValue("AO_samples", aoSamples);
		params.lookupValue("AO_distance", aoDistance);
		maxRayDepth = raydepth;
		transparentShadows = transpShad;
		shadowDepth = depth;
		oneLight = lightSampling == "one";
		occlusionSamples = aoSamples;
		occlusionDistance = aoDistance;
		colorA_t aoColor(1.f);
		params.lookupValue("AO_color", aoColor);
		occlusionColor = color_t(aoColor.R, aoColor.G, aoColor.B);
	}

	static constexpr unsigned scratchBytes = 256;
	bool oneLight = false;
	bool doAO = false;
};

class clearVolume_t : public volumeIntegrator_t
{
public:
	clearVolume_t() { type = VOLUME; }
	color_t transmittance(renderState_t&, ray_t&) const override { return color_t(1.f); }
	colorA_t integrate(renderState_t&, ray_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
};

color_t lookupColor(paraMap_t& params, const std::string& key, const color_t& fallback)
{
	colorA_t c(fallback);
	params.lookupValue(key, c);
	return color_t(c.R, c.G, c.B);
}

material_t* makeLambert(paraMap_t& params, std::list<paraMap_t>&, renderEnvironment_t&)
{
	return new lambertMaterial_t(lookupColor(params, "color", color_t(0.8f)));
}

material_t* makeMirror(paraMap_t& params, std::list<paraMap_t>&, renderEnvironment_t&)
{
	return new mirrorMaterial_t(lookupColor(params, "color", color_t(1.f)), false);
}

material_t* makeGlossy(paraMap_t& params, std::list<paraMap_t>&, renderEnvironment_t&)
{
	return new mirrorMaterial_t(lookupColor(params, "color", color_t(1.f)), true);
}

light_t* makePointLight(paraMap_t& params, renderEnvironment_t&)
{
	point3d_t from(0.f, 0.f, 0.f);
	float power = 1.f;
	bool enabled = true, shadows = true;
	params.lookupValue("from", from);
	params.lookupValue("power", power);
	params.lookupValue("light_enabled", enabled);
	params.lookupValue("cast_shadows", shadows);
	return new pointLight_t(from, lookupColor(params, "color", color_t(1.f)) * power, enabled, shadows);
}

light_t* makeAreaLight(paraMap_t& params, renderEnvironment_t&)
{
	point3d_t corner(0.f, 0.f, 0.f), p1(1.f, 0.f, 0.f), p2(0.f, 1.f, 0.f);
	float power = 1.f;
	int samples = 4;
	params.lookupValue("corner", corner);
	params.lookupValue("point1", p1);
	params.lookupValue("point2", p2);
	params.lookupValue("power", power);
	params.lookupValue("samples", samples);
	return new areaLight_t(corner, p1 - corner, p2 - corner, lookupColor(params, "color", color_t(1.f)) * power, samples);
}

integrator_t* makeDirectLight(paraMap_t& params, renderEnvironment_t&)
{
	directLightIntegrator_t* integrator = new directLightIntegrator_t();
	integrator->setup(params);
	return integrator;
}

integrator_t* makeClearVolume(paraMap_t&, renderEnvironment_t&)
{
	return new clearVolume_t();
}

} // namespace

extern "C" {

void registerPlugin(renderEnvironment_t& env)
{
	env.registerFactory("test_lambert", makeLambert);
	env.registerFactory("test_mirror", makeMirror);
	env.registerFactory("test_glossy", makeGlossy);
	env.registerFactory("test_point", makePointLight);
	env.registerFactory("test_area", makeAreaLight);
	env.registerFactory("test_directlight", makeDirectLight);
	env.registerFactory("test_clearvolume", makeClearVolume);
}

} // extern "C"
