// Direct light of the Monte-Carlo integrator: one light at a time (doLightEstimation), every light
// of the list, or one light picked at random; the direct-light passes of first hits on the way.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/film/color_passes.h"
#include "core/film/image_film.h"
#include "core/geometry/scene.h"
#include "core/shading/integrator.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/mc_integrator.h"
#include "core/shading/sample_sequences.h"
#include "core/shading/surface.h"

namespace tavrosa {

namespace {

constexpr float minPdf = 1e-6f;
constexpr unsigned lightOffsetStride = 4567u;
// Every surface kind but specular (0x3E): the filter bit is not a scattering kind to sample.
constexpr unsigned nonSpecular = bsdfGlossy | bsdfDiffuse | bsdfDispersive | bsdfReflect | bsdfTransmit;

// Per-sample bookkeeping of one doLightEstimation call; everything lives on the caller's stack.
struct lightEstimate_t
{
	lightEstimate_t(renderState_t& st, const scene_t& sc, const surfacePoint_t& s, colorPasses_t& passes, bool transp,
	                int depth)
	    : state(st), scene(sc), sp(s), colorPasses(passes), transparentShadows(transp), shadowDepth(depth)
	{
		const float pLength = vector3d_t(sp.P).length();
		shadowBias = scene.shadowBiasAuto ? scene.shadowBias * std::max(1.f, pLength) : scene.shadowBias;
		rayMinDist = scene.rayMinDistAuto ? scene.rayMinDist * std::max(1.f, pLength) : scene.rayMinDist;
		maskMat = colorPasses.enabled(intPassMatIndexMaskShadow);
		maskObj = colorPasses.enabled(intPassObjIndexMaskShadow);
	}

	bool shadowed(const ray_t& ray)
	{
		if(transparentShadows) return scene.isShadowed(state, ray, shadowDepth, filter, objIndex, matIndex);
		return scene.isShadowed(state, ray, objIndex, matIndex);
	}

	// The scene always has a volume integrator when the render set-up made it; one made by hand
	// may not, and then nothing attenuates the light.
	color_t transmittance(const ray_t& ray) const
	{
		if(!scene.volIntegrator) return color_t(1.f);
		ray_t r(ray);
		return scene.volIntegrator->transmittance(state, r);
	}

	float cosine(const vector3d_t& dir) const
	{
		if(sp.material->isFlat()) return 1.f;
		const vector3d_t N(sp.N);
		return static_cast<float>(std::fabs(static_cast<double>(N.x) * dir.x + static_cast<double>(N.y) * dir.y +
		                                    static_cast<double>(N.z) * dir.z));
	}

	void maskCount()
	{
		if(maskMat && matIndex == colorPasses.get_pass_mask_mat_index()) matMask += colorA_t(1.f);
		if(maskObj && objIndex == colorPasses.get_pass_mask_obj_index()) objMask += colorA_t(1.f);
	}

	// The accumulated direct-light passes, scaled, written on first hits only.
	void writePasses(float scale, bool firstHit)
	{
		colorPasses.probe_add(intPassShadow, shadow * scale, firstHit);
		colorPasses.probe_add(intPassMatIndexMaskShadow, matMask * scale, firstHit);
		colorPasses.probe_add(intPassObjIndexMaskShadow, objMask * scale, firstHit);
		colorPasses.probe_add(intPassDiffuse, diffuse * scale, firstHit);
		colorPasses.probe_add(intPassDiffuseNoShadow, diffuseNoShadow * scale, firstHit);
		colorPasses.probe_add(intPassAdvGlossy, glossy * scale, firstHit);
	}

	renderState_t& state;
	const scene_t& scene;
	const surfacePoint_t& sp;
	colorPasses_t& colorPasses;
	bool transparentShadows;
	int shadowDepth;
	float shadowBias = 0.f;
	float rayMinDist = 0.f;
	bool maskMat = false, maskObj = false;

	colorA_t shadow{0.f}, matMask{0.f}, objMask{0.f}, diffuse{0.f}, diffuseNoShadow{0.f}, glossy{0.f};
	color_t filter{0.f};
	float objIndex = 0.f, matIndex = 0.f;
};

// Light samples per shading point: the light's count times the light-sample multiplier (product
// in single precision, rounded up in double), divided among the sub-samples of a split state.
int areaLightSamples(int lightSamples, float multiplier, int splitFactor)
{
	const float product = static_cast<float>(lightSamples) * multiplier;
	const float rounded = static_cast<float>(std::ceil(static_cast<double>(product)));
	// A negative, NaN or absurd count takes no samples instead of overflowing the conversion.
	if(!(rounded > 0.f)) return 0;
	int n = rounded < 2147483520.f ? static_cast<int>(rounded) : std::numeric_limits<int>::max();
	if(splitFactor > 1) n = std::max(1, n / splitFactor);
	return n;
}

} // namespace

color_t mcIntegrator_t::doLightEstimation(renderState_t& state, light_t* light, const surfacePoint_t& sp,
                                          const vector3d_t& wo, const unsigned& lightOffset,
                                          colorPasses_t& colorPasses) const
{
	const material_t* material = sp.material;
	const bool firstHit = state.rayDepth == 0;
	const bool castShadows = light->castShadows && material->getReceiveShadows();
	const bool wantDiffuse = colorPasses.enabled(intPassDiffuse) || colorPasses.enabled(intPassDiffuseNoShadow);
	const bool wantNoShadow = colorPasses.enabled(intPassDiffuseNoShadow);
	const bool wantShadow = colorPasses.enabled(intPassShadow);
	const bool wantGlossy = colorPasses.enabled(intPassAdvGlossy) && firstHit;
	const bool filtered = transparentShadows && castShadows;

	lightEstimate_t est(state, *scene, sp, colorPasses, transparentShadows, shadowDepth);
	ray_t lightRay(sp.P, vector3d_t(0.f, 0.f, 0.f), 0.f, -1.f, 0.f);
	color_t col(0.f);

	if(light->isDiracLight())
	{
		color_t lcol(0.f);
		if(light->illuminateDirac(sp, lcol, lightRay))
		{
			lightRay.tmin = est.shadowBias;
			const bool shadowed = castShadows && est.shadowed(lightRay);
			const float cosine = est.cosine(lightRay.dir);
			if(!shadowed && wantShadow) est.shadow += colorA_t(1.f);
			if(shadowed && !wantNoShadow)
				est.maskCount();
			else
			{
				const color_t f = material->evalBSDF(state, sp, wo, lightRay.dir, bsdfAll, false);
				const color_t t = est.transmittance(lightRay);
				const color_t unblocked = f * lcol * cosine * t;
				if(filtered) lcol *= est.filter;
				if(wantDiffuse)
				{
					const color_t g = material->evalBSDF(state, sp, wo, lightRay.dir, bsdfDiffuse, false);
					est.diffuseNoShadow += colorA_t(unblocked, 1.f);
					if(!shadowed) est.diffuse += colorA_t(g * lcol * cosine * t, 1.f);
				}
				if(wantGlossy)
				{
					const color_t h = material->evalBSDF(state, sp, wo, lightRay.dir, bsdfGlossy, true);
					if(!shadowed) est.glossy += colorA_t(h * lcol * cosine * t, 1.f);
				}
				if(shadowed)
					est.maskCount();
				else
					col = f * lcol * cosine * t;
			}
		}
		est.writePasses(1.f, firstHit);
		colorPasses.probe_add(intPassDebugLightEstimationLightDirac, colorA_t(col, 1.f), firstHit);
		return col;
	}

	// Area lights. A light or multiplier that asks for no samples gives no light (and writes no
	// pass) instead of dividing by zero.
	const int n = areaLightSamples(light->getNumSamples(), AA_light_sample_multiplier, state.splitFactor);
	if(n <= 0) return col;
	const float w1 = 1.f / static_cast<float>(n);
	const unsigned offset = static_cast<unsigned>(n) * static_cast<unsigned>(state.sampleIndex) + state.pixelScramble +
	                        lightOffsetStride * lightOffset;
	haltonSequence_t hal2(2), hal3(3);
	hal2.restartAt(offset - 1u);
	hal3.restartAt(offset - 1u);

	const bool intersectable = light->isIntersectable();
	lightSample_t ls;
	ls.col = color_t(0.f);
	ls.point = nullptr;
	color_t lightSum(0.f);
	for(int i = 0; i < n; ++i)
	{
		ls.s1 = hal2.next();
		ls.s2 = hal3.next();
		if(!light->sampleIllumination(sp, ls, lightRay)) continue;
		lightRay.tmin = est.shadowBias;
		const bool shadowed = castShadows && est.shadowed(lightRay);
		const bool usable = ls.pdf > minPdf;
		if((shadowed || !usable) && !wantNoShadow)
		{
			est.maskCount();
			continue;
		}
		const color_t lightOnly = ls.col;
		if(filtered) ls.col *= est.filter;
		ls.col *= est.transmittance(lightRay);
		const color_t f = material->evalBSDF(state, sp, wo, lightRay.dir, bsdfAll, false);
		if(!shadowed && usable && wantShadow) est.shadow += colorA_t(1.f);

		float w = 1.f;
		if(intersectable)
		{
			const float m = material->pdf(state, sp, wo, lightRay.dir, nonSpecular);
			if(m > minPdf) w = (ls.pdf * ls.pdf) / (ls.pdf * ls.pdf + m * m);
		}
		const float cosine = est.cosine(lightRay.dir);
		// A sample with no density at all carries no defined contribution; it adds nothing to the
		// pass without shadows instead of an infinite or NaN value.
		if(wantDiffuse && ls.pdf > 0.f)
		{
			const color_t k = material->evalBSDF(state, sp, wo, lightRay.dir, bsdfDiffuse, false) * cosine * w / ls.pdf;
			est.diffuseNoShadow += colorA_t(k * lightOnly, 1.f);
			if(!shadowed && usable) est.diffuse += colorA_t(k * ls.col, 1.f);
		}
		if(wantGlossy)
		{
			if(shadowed || !usable)
			{
				est.maskCount();
				continue;
			}
			const color_t k =
			    material->evalBSDF(state, sp, wo, lightRay.dir, bsdfGlossy, true) * ls.col * cosine * w / ls.pdf;
			est.glossy += colorA_t(k, 1.f);
		}
		else if(shadowed)
		{
			est.maskCount();
			continue;
		}
		if(usable)
			lightSum += f * ls.col * cosine * w / ls.pdf;
		else
			est.maskCount();
	}
	col = lightSum * w1;
	colorPasses.probe_add(intPassDebugLightEstimationLightSampling, colorA_t(col, 1.f), firstHit);
	est.writePasses(w1, firstHit);

	if(!intersectable) return col;

	// BSDF sampling on the same points, so that both halves see the same pattern.
	if(wantDiffuse)
	{
		est.diffuse = colorA_t(0.f);
		est.diffuseNoShadow = colorA_t(0.f);
	}
	if(wantGlossy) est.glossy = colorA_t(0.f);
	hal2.restartAt(offset - 1u);
	hal3.restartAt(offset - 1u);
	color_t bsdfSum(0.f);
	for(int i = 0; i < n; ++i)
	{
		ray_t bRay(sp.P, vector3d_t(0.f, 0.f, 0.f), est.rayMinDist, -1.f, 0.f);
		sample_t s(hal2.next(), hal3.next(), nonSpecular);
		float W = 0.f;
		const color_t f = material->sample(state, sp, wo, bRay.dir, s, W);
		if(s.pdf <= minPdf) continue;
		color_t lcol(0.f);
		float ipdf = 0.f;
		if(!light->intersect(bRay, bRay.tmax, lcol, ipdf)) continue;
		const bool shadowed = castShadows && est.shadowed(bRay);
		const bool usable = ipdf > minPdf;
		if((shadowed || !usable) && !wantNoShadow) continue;
		if(filtered) lcol *= est.filter;
		lcol *= est.transmittance(bRay);
		const float lightPdf = 1.f / ipdf;
		const float w = (s.pdf * s.pdf) / (lightPdf * lightPdf + s.pdf * s.pdf);
		if(wantDiffuse)
		{
			const color_t k = material->sample(state, sp, wo, bRay.dir, s, W) * lcol * w * W;
			est.diffuseNoShadow += colorA_t(k, 1.f);
			if(!shadowed && usable && (s.sampledFlags & bsdfDiffuse)) est.diffuse += colorA_t(k, 1.f);
		}
		if(wantGlossy)
		{
			const color_t k = material->sample(state, sp, wo, bRay.dir, s, W) * lcol * w * W;
			if(shadowed || !usable) continue;
			if(s.sampledFlags & bsdfGlossy) est.glossy += colorA_t(k, 1.f);
		}
		else if(shadowed)
			continue;
		if(usable) bsdfSum += f * lcol * w * W;
	}
	const color_t bsdfPart = bsdfSum * w1;
	col += bsdfPart;
	colorPasses.probe_add(intPassDebugLightEstimationMatSampling, colorA_t(bsdfPart, 1.f), firstHit);
	colorPasses.probe_add(intPassDiffuse, est.diffuse * w1, firstHit);
	colorPasses.probe_add(intPassDiffuseNoShadow, est.diffuseNoShadow * w1, firstHit);
	colorPasses.probe_add(intPassAdvGlossy, est.glossy * w1, firstHit);
	return col;
}

color_t mcIntegrator_t::estimateAllDirectLight(renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
                                               colorPasses_t& colorPasses) const
{
	color_t col(0.f);
	unsigned lightOffset = 0;
	for(light_t* light : lights)
	{
		col += doLightEstimation(state, light, sp, wo, lightOffset, colorPasses);
		++lightOffset;
	}
	// The shadow pass averages over the lights; without lights there is nothing to average (and
	// 1/0 would turn the pass into NaN).
	if(!lights.empty())
		colorPasses.probe_mult(intPassShadow, colorA_t(1.f / static_cast<float>(lights.size())), true);
	return col;
}

color_t mcIntegrator_t::estimateOneDirectLight(renderState_t& state, const surfacePoint_t& sp, vector3d_t wo, int,
                                               colorPasses_t& colorPasses) const
{
	const int count = static_cast<int>(lights.size());
	if(count == 0) return color_t(0.f);

	// The thread's running counter. A thread index outside the counters (an integrator called
	// outside a render) uses a counter of 0 and advances none.
	const bool haveSlot = state.threadID >= 0 &&
	                      static_cast<std::size_t>(state.threadID) < correlativeSampleNumber.size();
	const unsigned counter =
	    haveSlot ? static_cast<unsigned>(correlativeSampleNumber[static_cast<std::size_t>(state.threadID)]) : 0u;
	const unsigned base = imageFilm ? imageFilm->getBaseSamplingOffset() : 0u;
	haltonSequence_t hal2(2);
	hal2.restartAt(base + counter - 1u);
	const float s = hal2.next();
	const int lightNum = std::min(count - 1, static_cast<int>(s * static_cast<float>(count)));
	if(haveSlot) ++correlativeSampleNumber[static_cast<std::size_t>(state.threadID)];

	const unsigned lightOffset = static_cast<unsigned>(lightNum);
	return doLightEstimation(state, lights[static_cast<std::size_t>(lightNum)], sp, wo, lightOffset, colorPasses) *
	       static_cast<float>(count);
}

} // namespace tavrosa
