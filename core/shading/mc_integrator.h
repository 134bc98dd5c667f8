#ifndef TAVROSA_CORE_SHADING_MC_INTEGRATOR_H
#define TAVROSA_CORE_SHADING_MC_INTEGRATOR_H

// The Monte-Carlo surface integrator base: a tiled integrator that renders nothing by itself
// (integrate stays pure) but gives concrete integrator plug-ins their settings and the estimators
// their integrate calls at every hit: direct light from the light list, secondary rays through
// dispersive, glossy and specular materials, ambient occlusion and the caustic photon map.
//
// Threads: the render workers call the estimators at the same time on one integrator. They only
// read the members; everything that changes lives in the caller's renderState_t and colour
// passes, on the stack, or in the calling thread's own counter of correlativeSampleNumber.
//
// Sample numbers: light and occlusion sampling take n samples per shading point (n divided by the
// state's split factor, at least 1) at the Halton index n x sampleIndex + pixelScramble (plus
// 4567 per light position for light sampling); each recursion level of the secondary rays uses its
// own pair of scrambled Halton dimensions for the state's decorrelation offsets.

#include <cstdint>
#include <string>
#include <vector>

#include "core/foundation/color.h"
#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"
#include "core/shading/tiled_integrator.h"

namespace tavrosa {

class light_t;
class photonMap_t;
class pdf1D_t;
class progressBar_t;

// Caustic map handling of createCausticMap; any other value acts as generate.
enum
{
	CAUSTIC_MAP_GENERATE = 0,
	CAUSTIC_MAP_GENERATE_AND_SAVE = 1,
	CAUSTIC_MAP_LOAD = 2,
	CAUSTIC_MAP_REUSE = 3
};

class mcIntegrator_t : public tiledIntegrator_t
{
public:
	mcIntegrator_t();
	// Copies share the lights; a moved-from integrator is left with an empty light list.
	mcIntegrator_t(const mcIntegrator_t&) = default;
	mcIntegrator_t& operator=(const mcIntegrator_t&) = default;
	mcIntegrator_t(mcIntegrator_t&& other) noexcept;
	mcIntegrator_t& operator=(mcIntegrator_t&& other) noexcept;
	// Frees the light list (not the lights, which the environment owns).
	~mcIntegrator_t() override;

protected:
	// Sum of the direct light of every light in `lights`; afterwards the "shadow" pass is divided
	// by the number of lights.
	virtual color_t estimateAllDirectLight(renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
	                                       colorPasses_t& colorPasses) const;
	// The direct light of one light picked at random, times the number of lights; black without
	// lights.
	virtual color_t estimateOneDirectLight(renderState_t& state, const surfacePoint_t& sp, vector3d_t wo, int n,
	                                       colorPasses_t& colorPasses) const;
	// Light arriving from one light at sp and scattered towards wo: a delta light once, any other
	// light n times with multiple importance sampling of light and BSDF. Fills the direct-light
	// passes of first hits. lightOffset (the light's list position) decorrelates the lights.
	virtual color_t doLightEstimation(renderState_t& state, light_t* light, const surfacePoint_t& sp,
	                                  const vector3d_t& wo, const unsigned& lightOffset,
	                                  colorPasses_t& colorPasses) const;
	// Traces the dispersive, glossy and specular secondary rays of a hit (bsdfs are the material's
	// components there) through this integrator's integrate and adds their light to col; alpha
	// takes the alpha of the last refracted ray. The state's depth, split and decorrelation
	// values are as they were on return.
	virtual void recursiveRaytrace(renderState_t& state, diffRay_t& ray, unsigned bsdfs, surfacePoint_t& sp,
	                               vector3d_t& wo, color_t& col, float& alpha, colorPasses_t& colorPasses,
	                               int additionalDepth) const;
	// Prepares the session's caustic photon map before a render.
	virtual bool createCausticMap();
	// Caustic light leaving sp towards wo, from the session's caustic photon map.
	virtual color_t estimateCausticPhotons(renderState_t& state, const surfacePoint_t& sp,
	                                       const vector3d_t& wo) const;
	// Ambient occlusion for shading: the material's reflection of a uniform ambient light of
	// occlusionColor, every direction blocked within occlusionDistance counting as dark.
	virtual color_t sampleAmbientOcclusion(renderState_t& state, const surfacePoint_t& sp,
	                                       const vector3d_t& wo) const;
	// The same for the ambient-occlusion pass: always opaque shadow tests.
	virtual color_t sampleAmbientOcclusionPass(renderState_t& state, const surfacePoint_t& sp,
	                                           const vector3d_t& wo) const;
	// The clay form of the pass: a white, cosine-weighted sample instead of the real material.
	virtual color_t sampleAmbientOcclusionPassClay(renderState_t& state, const surfacePoint_t& sp,
	                                               const vector3d_t& wo) const;
	// Body of one caustic photon-shooting thread.
	virtual void causticWorker(photonMap_t* causticMap, int threadID, const scene_t* scene, unsigned int nCausPhotons,
	                           pdf1D_t* lightPowerD, int numCLights, const std::string& integratorName,
	                           const std::vector<light_t*>& causLights, int causDepth, progressBar_t* pb,
	                           int pbStep, unsigned int& totalPhotonsShot);

	// Settings, given by the concrete integrator (the defaults below only keep an unset integrator
	// harmless: no secondary rays, no occlusion samples, no caustic photons).
	int maxRayDepth = 0;              // secondary rays while the depth is below this + additionalDepth
	bool transparentShadows = false;  // shadow rays pass transparent surfaces, tinted by them
	int shadowDepth = 0;              // most transparent surfaces a shadow ray passes
	bool derivedFlagA = false;        // free for concrete integrators; the base never reads it
	std::uint32_t causticPhotonCount = 0;
	int causticSearchCount = 0;
	float causticRadius = 0.f;
	int causticDepth = 0;
	int derivedCountA = 0;            // free for concrete integrators
	bool derivedFlagB = false;        // free for concrete integrators
	int occlusionSamples = 0;
	float occlusionDistance = 0.f;    // negative: unbounded occlusion rays
	color_t occlusionColor;           // black
	int causticMapMode = CAUSTIC_MAP_GENERATE;
	std::uint32_t derivedWords[3] = {0, 0, 0};  // free for concrete integrators
	std::vector<light_t*> lights;     // iterated in order by the direct-light estimators; not owned
	bool derivedFlagC = false;        // free for concrete integrators
	bool derivedFlagD = false;        // free for concrete integrators

private:
	enum aoVariant_t
	{
		aoShading,
		aoPass,
		aoPassClay
	};
	color_t ambientOcclusion(renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
	                         aoVariant_t variant) const;
};

} // namespace tavrosa

#endif
