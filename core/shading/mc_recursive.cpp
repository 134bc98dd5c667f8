// Secondary rays of the Monte-Carlo integrator: wavelength-split rays through dispersive
// materials, sampled glossy reflection and transmission, and perfect mirror reflection and
// refraction, each traced through the integrator's own integrate.
//
// Every branch multiplies the state's split factor by its sample count for the nested calls, so a
// nested branch takes 8 / split factor sub-rays (at least 1) instead of 8 again, and gives each
// recursion level its own pair of scrambled Halton dimensions for the decorrelation offsets.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/film/color_passes.h"
#include "core/foundation/per_thread.h"
#include "core/foundation/optics.h"
#include "core/geometry/scene.h"
#include "core/shading/material.h"
#include "core/shading/mc_integrator.h"
#include "core/shading/ray_differentials.h"
#include "core/shading/sample_sequences.h"
#include "core/shading/surface.h"
#include "core/shading/volume.h"

namespace tavrosa {

namespace {

constexpr int branchSamples = 8;
constexpr int maxBounceDepth = 20;      // glossy and specular rays only below this depth
constexpr float dispersionScale = 2.2140326f;

// The state's split bookkeeping, restored when a branch ends.
struct splitSave_t
{
	explicit splitSave_t(renderState_t& s)
	    : state(s), deco1(s.decorrelation1), deco2(s.decorrelation2), splitFactor(s.splitFactor),
	      splitOffset(s.splitOffset)
	{
	}
	~splitSave_t()
	{
		state.decorrelation1 = deco1;
		state.decorrelation2 = deco2;
		state.splitFactor = splitFactor;
		state.splitOffset = splitOffset;
	}
	splitSave_t(const splitSave_t&) = delete;
	splitSave_t& operator=(const splitSave_t&) = delete;

	renderState_t& state;
	float deco1, deco2;
	int splitFactor, splitOffset;
};

// Nested glossy branches multiply the offset by 8 per level, so deep recursions run past the
// int range; the offsets only index sample sequences, so they wrap at 32 bits instead of
// overflowing.
std::uint32_t firstBranchOffset(int s0, int m, int splitOffset)
{
	return static_cast<std::uint32_t>(s0) * static_cast<std::uint32_t>(m) * static_cast<std::uint32_t>(splitOffset);
}

// The scratch pass colours of one recursion level, kept per thread and per depth so that a
// glossy or mirror hit does not allocate: after the first use of a depth, assigning the caller's
// passes reuses the storage. A parent's slot is never touched by its children, which are deeper.
colorPasses_t& scratchPasses(int depth, const colorPasses_t& from)
{
	static perThread_t<std::vector<std::unique_ptr<colorPasses_t>>> pools;
	std::vector<std::unique_ptr<colorPasses_t>>& pool = pools.get();
	const std::size_t slot = static_cast<std::size_t>(depth);
	if(pool.size() <= slot) pool.resize(slot + 1);
	if(pool[slot])
		*pool[slot] = from;
	else
		pool[slot].reset(new colorPasses_t(from));
	return *pool[slot];
}

int subSamples(int splitFactor)
{
	return splitFactor > 1 ? std::max(1, branchSamples / splitFactor) : branchSamples;
}

} // namespace

void mcIntegrator_t::recursiveRaytrace(renderState_t& state, diffRay_t& ray, unsigned bsdfs, surfacePoint_t& sp,
                                       vector3d_t& wo, color_t& col, float& alpha, colorPasses_t& colorPasses,
                                       int additionalDepth) const
{
	++state.rayDepth;
	const int d = state.rayDepth;
	if(d - 1 >= maxRayDepth + additionalDepth)
	{
		--state.rayDepth;
		return;
	}

	// Nothing to trace for a material without any of the three kinds (no scratch passes made).
	if(!(bsdfs & (bsdfDispersive | bsdfGlossy | bsdfSpecular | bsdfFilter)))
	{
		--state.rayDepth;
		return;
	}

	const material_t* material = sp.material;
	const spDifferentials_t spDiff(sp, ray);
	// Pass colours of the secondary rays' own integrate calls; only renders with more than the
	// combined pass average and keep them.
	colorPasses_t& tmpPasses = scratchPasses(d, colorPasses);
	const bool morePasses = colorPasses.size() > 1;
	const bool firstBounce = d == 1;
	const unsigned dim1 = static_cast<unsigned>(2 * d + 1);
	const unsigned dim2 = static_cast<unsigned>(2 * d + 2);

	// The material's volume handler on the side the ray goes to, applied to what came back.
	auto volumeStep = [&](const diffRay_t& r, color_t& c) {
		if(!(bsdfs & bsdfVolumetric)) return;
		const volumeHandler_t* vol = material->getVolumeHandler(sp.Ng * r.dir < 0.f);
		color_t vcol(1.f);
		if(vol && vol->transmittance(state, r, vcol)) c *= vcol;
	};
	auto secondaryRay = [&](const point3d_t& from, const vector3d_t& dir) {
		return diffRay_t(from, dir, scene->rayMinDist, -1.f, 0.f);
	};

	// Wavelength-split rays through a dispersive material.
	if((bsdfs & bsdfDispersive) && state.dispersionAllowed)
	{
		const float savedDeco1 = state.decorrelation1;
		const splitSave_t save(state);
		state.specularBounce = false;
		const int s0 = save.splitFactor;
		const int m = subSamples(s0);
		state.splitFactor = s0 * m;
		std::uint32_t branchOffset = firstBranchOffset(s0, m, save.splitOffset);
		const float ss = sobolSample(static_cast<std::uint32_t>(state.sampleIndex) + state.pixelScramble, 0);
		color_t sum(0.f);
		float W = 0.f;
		bool traced = false;
		diffRay_t lastRay;
		if(morePasses) tmpPasses.reset_colors();
		for(int i = 0; i < m; ++i)
		{
			state.wavelength = (static_cast<float>(i) + ss) / static_cast<float>(m);
			const std::uint32_t index = state.pixelScramble + branchOffset;
			state.decorrelation1 = static_cast<float>(scrambledHalton(static_cast<int>(dim1), index));
			state.decorrelation2 = static_cast<float>(scrambledHalton(static_cast<int>(dim2), index));
			if(s0 > 1) state.wavelength = addMod1(state.wavelength, savedDeco1);
			state.splitOffset = static_cast<int>(branchOffset);
			++branchOffset;

			sample_t s(0.5f, 0.5f, bsdfDispersive | bsdfReflect | bsdfTransmit);
			vector3d_t wi;
			const color_t mcol = material->sample(state, sp, wo, wi, s, W);
			if(s.pdf > 1e-6f && (s.sampledFlags & bsdfDispersive))
			{
				state.dispersionAllowed = false;
				color_t dcol;
				wl2rgb_fromCIE(400.f + 300.f * state.wavelength, dcol);
				dcol *= dispersionScale;
				lastRay = secondaryRay(sp.P, wi);
				const colorA_t c = integrate(state, lastRay, tmpPasses, additionalDepth);
				sum += colorPasses.probe_add(intPassAdvTrans, colorA_t(c * mcol * dcol * W, 1.f), firstBounce);
				state.dispersionAllowed = true;
				traced = true;
			}
		}
		if(traced && (bsdfs & bsdfVolumetric))
		{
			// Whatever the handler answers, the sum takes the colour it left.
			const volumeHandler_t* vol = material->getVolumeHandler(sp.Ng * lastRay.dir < 0.f);
			color_t vcol(1.f);
			if(vol)
			{
				vol->transmittance(state, lastRay, vcol);
				sum *= vcol;
			}
		}
		col += sum * (1.f / static_cast<float>(m));
		if(morePasses)
		{
			tmpPasses *= 1.f / static_cast<float>(m);
			colorPasses += tmpPasses;
		}
	}

	// Sampled glossy reflection (and transmission).
	if((bsdfs & bsdfGlossy) && d < maxBounceDepth)
	{
		const splitSave_t save(state);
		state.specularBounce = true;
		const int s0 = save.splitFactor;
		const int m = subSamples(s0);
		state.splitFactor = s0 * m;
		std::uint32_t branchOffset = firstBranchOffset(s0, m, save.splitOffset);
		const unsigned start = static_cast<unsigned>(m) * static_cast<unsigned>(state.sampleIndex) + state.pixelScramble;
		haltonSequence_t hal2(2), hal3(3);
		hal2.restartAt(start);
		hal3.restartAt(start);
		const unsigned matFlags = material->getFlags();
		const bool reflects = (matFlags & bsdfGlossy) && (matFlags & bsdfReflect);
		color_t sum(0.f);
		if(morePasses) tmpPasses.reset_colors();
		for(int i = 0; i < m; ++i)
		{
			const std::uint32_t index = state.pixelScramble + branchOffset;
			state.decorrelation1 = static_cast<float>(scrambledHalton(static_cast<int>(dim1), index));
			state.decorrelation2 = static_cast<float>(scrambledHalton(static_cast<int>(dim2), index));
			state.splitOffset = static_cast<int>(branchOffset);
			++branchOffset;
			const float s1 = hal2.next();
			const float s2 = hal3.next();
			if(!reflects) continue;  // still counts in m

			if(matFlags & bsdfTransmit)
			{
				sample_t s(s1, s2, bsdfGlossy | bsdfReflect | bsdfTransmit);
				vector3d_t dir[2];
				color_t tcol1(0.f);
				float W[2] = {0.f, 0.f};
				const color_t tcol0 = material->sample(state, sp, wo, dir, tcol1, s, W);
				if((s.sampledFlags & bsdfReflect) && !(s.sampledFlags & bsdfDispersive))
				{
					diffRay_t refRay = secondaryRay(sp.P, dir[0]);
					if(diffRaysEnabled) spDiff.reflectedRay(ray, refRay);
					colorA_t c = integrate(state, refRay, tmpPasses, additionalDepth);
					volumeStep(refRay, c);
					sum += colorPasses.probe_add(intPassAdvTrans, colorA_t(c * tcol0 * W[0], 1.f), firstBounce);
				}
				if(s.sampledFlags & bsdfTransmit)
				{
					diffRay_t refRay = secondaryRay(sp.P, dir[1]);
					if(diffRaysEnabled) spDiff.refractedRay(ray, refRay, material->getMatIOR());
					colorA_t c = integrate(state, refRay, tmpPasses, additionalDepth);
					volumeStep(refRay, c);
					sum += colorPasses.probe_add(intPassAdvGlossyIndirect, colorA_t(c * tcol1 * W[1], 1.f),
					                             firstBounce);
					alpha = c.A;
				}
			}
			else
			{
				sample_t s(s1, s2, bsdfGlossy | bsdfReflect);
				vector3d_t wi;
				float W = 0.f;
				const color_t mcol = material->sample(state, sp, wo, wi, s, W);
				diffRay_t refRay = secondaryRay(sp.P, wi);
				if(diffRaysEnabled)
				{
					if(s.sampledFlags & bsdfReflect)
						spDiff.reflectedRay(ray, refRay);
					else if(s.sampledFlags & bsdfTransmit)
						spDiff.refractedRay(ray, refRay, material->getMatIOR());
				}
				colorA_t c = integrate(state, refRay, tmpPasses, additionalDepth);
				volumeStep(refRay, c);
				sum += colorPasses.probe_add(intPassAdvGlossyIndirect, colorA_t(c * mcol * W, 1.f), firstBounce);
			}
		}
		col += sum * (1.f / static_cast<float>(m));
		if(morePasses)
		{
			tmpPasses *= 1.f / static_cast<float>(m);
			colorPasses += tmpPasses;
		}
	}

	// Perfect mirror reflection and refraction; what their rays write into passes is dropped.
	if((bsdfs & (bsdfSpecular | bsdfFilter)) && d < maxBounceDepth)
	{
		state.specularBounce = true;
		bool reflect = false, refract = false;
		vector3d_t dir[2];
		color_t rcol[2];
		material->getSpecular(state, sp, wo, reflect, refract, dir, rcol);
		// Only the directions the material gave are traced: the others are not set.
		if(reflect)
		{
			if(morePasses) tmpPasses.reset_colors();
			diffRay_t refRay = secondaryRay(sp.P, dir[0]);
			if(diffRaysEnabled) spDiff.reflectedRay(ray, refRay);
			colorA_t c = integrate(state, refRay, tmpPasses, additionalDepth);
			volumeStep(refRay, c);
			col += colorPasses.probe_add(intPassAdvReflect, colorA_t(rcol[0] * c, 1.f), firstBounce);
		}
		if(refract)
		{
			if(morePasses) tmpPasses.reset_colors();
			point3d_t from = sp.P;
			float bias = material->getTransparentBiasFactor();
			if(bias > 0.f)
			{
				if(material->getTransparentBiasMultiplyRayDepth()) bias *= static_cast<float>(d);
				from = sp.P + bias * dir[1];
			}
			diffRay_t refRay = secondaryRay(from, dir[1]);
			if(diffRaysEnabled) spDiff.refractedRay(ray, refRay, material->getMatIOR());
			colorA_t c = integrate(state, refRay, tmpPasses, additionalDepth);
			volumeStep(refRay, c);
			col += colorPasses.probe_add(intPassAdvRefract, colorA_t(rcol[1] * c, 1.f), firstBounce);
			alpha = c.A;
		}
	}

	--state.rayDepth;
}

} // namespace tavrosa
