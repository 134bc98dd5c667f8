// Ambient occlusion of the Monte-Carlo integrator: the material's reflection of a uniform ambient
// light of occlusionColor, every sampled direction that meets geometry within occlusionDistance
// counting as dark; a shading form and the two forms of the ambient-occlusion pass.

#include <algorithm>
#include <cmath>

#include "core/geometry/scene.h"
#include "core/shading/material.h"
#include "core/shading/mc_integrator.h"
#include "core/shading/sample_sequences.h"
#include "core/shading/surface.h"

namespace tavrosa {

// All three public forms end here; the variant picks the sampler, the allowed components and
// whether shadows are filtered. The estimate is the average over n directions of ambient colour
// times reflection, with blocked directions adding no ambient light.
color_t mcIntegrator_t::ambientOcclusion(renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
                                         aoVariant_t variant) const
{
	int n = occlusionSamples;
	// A split path shares out the samples but keeps at least one: 16 samples at a split factor of
	// 4 leave 4, and 3 samples at 8 leave 1.
	if(state.splitFactor > 1) n = std::max(1, n / state.splitFactor);
	// No samples, no estimate: black instead of a division by zero or by a negative count.
	if(n <= 0) return color_t(0.f);

	const material_t* material = sp.material;
	const bool clay = variant == aoPassClay;
	const bool filtered = variant == aoShading && transparentShadows;
	const unsigned allowed = clay ? static_cast<unsigned>(bsdfAll) : static_cast<unsigned>(bsdfGlossy | bsdfDiffuse | bsdfReflect);
	const bool emits = (material->getFlags() & bsdfEmit) != 0;
	// The automatic bias grows with the hit's distance from the origin, where floats are coarser:
	// at length 100 it is 100 times shadowBias, and within length 1 it is shadowBias itself.
	const float bias = scene->shadowBiasAuto ? scene->shadowBias * std::max(1.f, vector3d_t(sp.P).length())
	                                         : scene->shadowBias;

	haltonSequence_t hal2(2), hal3(3);
	// Each sample index takes its own block of n sequence numbers: with n = 8, index 2 starts 8
	// after index 1. The arithmetic is unsigned, so the -1 at a zero sum wraps around in a defined
	// way.
	const unsigned start = static_cast<unsigned>(n) * static_cast<unsigned>(state.sampleIndex) + state.pixelScramble - 1u;
	hal2.restartAt(start);
	hal3.restartAt(start);

	ray_t lightRay(sp.P, vector3d_t(0.f, 0.f, 0.f), 0.f, -1.f, 0.f);
	color_t filter(0.f);
	float objIndex = 0.f, matIndex = 0.f;
	color_t col(0.f);
	const vector3d_t N(sp.N);

	for(int i = 0; i < n; ++i)
	{
		float s1 = hal2.next();
		float s2 = hal3.next();
		if(state.splitFactor > 1)
		{
			// Shifts the point set modulo 1 by the state's offsets, so split branches with
			// different offsets do not repeat the same directions.
			s1 = addMod1(s1, state.decorrelation1);
			s2 = addMod1(s2, state.decorrelation2);
		}
		// Set again for every sample, since the one ray object is reused and handed to the calls
		// below.
		lightRay.tmin = bias;
		lightRay.tmax = occlusionDistance;

		sample_t s(s1, s2, allowed);
		float W = 0.f;
		const color_t surfCol = clay ? material->sampleClay(state, sp, wo, lightRay.dir, s, W)
		                             : material->sample(state, sp, wo, lightRay.dir, s, W);
		// Here s.pdf serves only as the weight of the emission, so clay adds emission at full
		// strength. Emission is added before the shadow test and therefore counts for blocked
		// directions too.
		if(clay) s.pdf = 1.f;
		if(emits) col += material->emit(state, sp, wo) * s.pdf;

		const bool shadowed = filtered
		                          ? scene->isShadowed(state, lightRay, shadowDepth, filter, objIndex, matIndex)
		                          : scene->isShadowed(state, lightRay, objIndex, matIndex);
		if(shadowed) continue;
		const float cosine = static_cast<float>(
		    std::fabs(static_cast<double>(N.x) * lightRay.dir.x + static_cast<double>(N.y) * lightRay.dir.y +
		              static_cast<double>(N.z) * lightRay.dir.z));
		if(filtered)
			col += occlusionColor * filter * surfCol * cosine * W;
		else
			col += occlusionColor * surfCol * cosine * W;
	}
	// Blocked samples stay in the divisor, which is what darkens the result: 2 blocked out of 8
	// equal contributions leave three quarters.
	return col / static_cast<float>(n);
}

color_t mcIntegrator_t::sampleAmbientOcclusion(renderState_t& state, const surfacePoint_t& sp,
                                               const vector3d_t& wo) const
{
	return ambientOcclusion(state, sp, wo, aoShading);
}

color_t mcIntegrator_t::sampleAmbientOcclusionPass(renderState_t& state, const surfacePoint_t& sp,
                                                   const vector3d_t& wo) const
{
	return ambientOcclusion(state, sp, wo, aoPass);
}

color_t mcIntegrator_t::sampleAmbientOcclusionPassClay(renderState_t& state, const surfacePoint_t& sp,
                                                       const vector3d_t& wo) const
{
	return ambientOcclusion(state, sp, wo, aoPassClay);
}

} // namespace tavrosa
