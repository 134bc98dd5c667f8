/*
 * Implements the material base: neutral answers for the optional queries, and shared routines
 * built on the concrete material's own sample. getReflectivity averages that sample over a fixed
 * set of directions, while scatterPhoton turns a single sample into a Russian-roulette bounce. The
 * numbering and the highest index and sampling factor are statics, so creating, destroying or
 * setting one material affects what the others report. The wireframe overloads differ only in how
 * they blend; the factor comes from wireFrameFactor.
 */
#include "core/shading/material.h"

#include <cmath>

#include "core/foundation/index_color.h"
#include "core/foundation/sample_utils.h"
#include "core/shading/sample_sequences.h"

namespace tavrosa {

unsigned int material_t::materialIndexAuto = 0;
float material_t::highestMaterialIndex = 1.f;
float material_t::mHighestSamplingFactor = 1.f;

namespace {

// Direction around the normal frame of sp, cosine distributed for uniform s1, s2.
vector3d_t cosineDirection(const vector3d_t& N, const vector3d_t& NU, const vector3d_t& NV, float s1,
                           float s2)
{
	// At 1 the tangential part vanishes anyway; above 1 the square root below would be NaN.
	if (s1 >= 1.f) return N;
	const float phi = 6.2831853f * s2;
	const float c = fastSin(phi + 1.5707964f);
	const float s = fastSin(phi);
	// s1 is the squared cosine to N: 0.25 gives a cosine of 0.5 and a tangential length of about
	// 0.866, a unit vector as long as the frame is orthonormal.
	return (NU * c + NV * s) * std::sqrt(1.f - s1) + N * std::sqrt(s1);
}

} // namespace

material_t::material_t()
    : bsdfFlags(bsdfNone), visibility(visNormal), receiveShadows(true), reqMem(0), volumeInside(nullptr),
      volumeOutside(nullptr), materialIndex(0.f), autoIndexNumber(0.f), additionalDepth(0),
      transparentBiasFactor(0.f), transparentBiasMultiplyRayDepth(false), wireFrameAmount(0.f),
      wireFrameThickness(0.01f), wireFrameExponent(0.f), wireFrameColor(1.f), samplingFactor(1.f),
      flat(false)
{
	// Same counter, same colour: the colour sequence restarts with the numbering.
	++materialIndexAuto;
	autoIndexColor = autoIndexColorOf(materialIndexAuto);
	autoIndexNumber = static_cast<float>(materialIndexAuto);
}

material_t::~material_t()
{
	resetMaterialIndex();
}

color_t material_t::sample(const renderState_t&, const surfacePoint_t&, const vector3d_t&, vector3d_t* const,
                           color_t&, sample_t&, float* const) const
{
	return color_t(0.f);
}

color_t material_t::sampleClay(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo,
                               vector3d_t& wi, sample_t& s, float& W) const
{
	vector3d_t N = sp.N;
	// The geometric normal decides which side wo is on, and the shading normal is flipped to
	// match, so the sample leaves on the viewer's side.
	if (vector3d_t(sp.Ng) * wo < 0.f) N = -N;
	wi = cosineDirection(N, sp.NU, sp.NV, s.s1, s.s2);
	s.pdf = std::fabs(wi * N);
	// The density is the bare cosine, without 1/pi. The added 0.01 keeps the quotient finite at
	// grazing angles, where W falls to 0; at a cosine of 0.5 it is 0.5 / 0.505, about 0.99.
	W = std::fabs(wi * vector3d_t(sp.N)) / (s.pdf * 0.99f + 0.01f);
	return color_t(1.f);
}

float material_t::pdf(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&,
                      unsigned) const
{
	return 0.f;
}

bool material_t::isTransparent() const
{
	return false;
}

color_t material_t::getTransparency(const renderState_t&, const surfacePoint_t&, const vector3d_t&) const
{
	return color_t(0.f);
}

void material_t::getSpecular(const renderState_t&, const surfacePoint_t&, const vector3d_t&, bool& reflect,
                             bool& refract, vector3d_t* const, color_t* const) const
{
	reflect = false;
	refract = false;
}

color_t material_t::getReflectivity(const renderState_t& state, const surfacePoint_t& sp,
                                    unsigned components) const
{
	// The caller's mask and the material's flags must share a reflect or transmit bit, otherwise
	// the sampling loop is skipped.
	if (!(components & bsdfFlags & (bsdfReflect | bsdfTransmit))) return color_t(0.f);
	color_t total(0.f);
	float W = 0.f;
	for (unsigned i = 0; i < 16; ++i)
	{
		// Midpoints of 16 equal strata, from 0.03125 to 0.96875, so the view direction reaches
		// neither the pole nor the horizon. The points are fixed, which makes the estimate
		// repeatable for the same state and hit.
		const float u = (static_cast<float>(i) + 0.5f) / 16.f;
		const vector3d_t wo = cosineDirection(sp.N, sp.NU, sp.NV, u, RI_vdC(i));
		// Dimensions 2 and 3 are the bases 3 and 5.
		sample_t s(static_cast<float>(scrambledHalton(2, i)), static_cast<float>(scrambledHalton(3, i)), components);
		vector3d_t wi;
		const color_t col = sample(state, sp, wo, wi, s, W);
		total += col * W;
	}
	return total * 0.0625f;
}

color_t material_t::emit(const renderState_t&, const surfacePoint_t&, const vector3d_t&) const
{
	return color_t(0.f);
}

const volumeHandler_t* material_t::getVolumeHandler(bool inside) const
{
	return inside ? volumeInside : volumeOutside;
}

float material_t::getAlpha(const renderState_t&, const surfacePoint_t&, const vector3d_t&) const
{
	return 1.f;
}

// The arriving direction takes the place of wo in sample, and the sampled direction becomes the
// photon's new one. On false, scatteredColor is left unset by this method, though wo and the
// sample fields may already have been written.
bool material_t::scatterPhoton(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wi,
                               vector3d_t& wo, pSample_t& s) const
{
	float W = 0.f;
	const color_t scol = sample(state, sp, wi, wo, s, W);
	if (s.pdf <= 1.0e-6f) return false;
	const color_t cnew = s.transmittance * s.photonColor * scol * W;
	const float oldMax = s.photonColor.maximum();
	if (!(oldMax > 0.f)) return false; // a photon without energy has nothing left to carry
	// Survival probability is the ratio of the brightest channels after and before the bounce,
	// capped at 1 so that a gain in colour is passed on unscaled.
	float prob = cnew.maximum() / oldMax;
	if (prob > 1.f) prob = 1.f;
	if (prob < s.s3 || prob <= 1.0e-4f) return false;
	// Dividing by the probability keeps the expected energy: if the maximum drops from 1 to 0.5, a
	// photon with s3 = 0.3 goes on with maximum 1, and one with s3 = 0.7 ends.
	s.scatteredColor = cnew / prob;
	return true;
}

float material_t::getMatIOR() const
{
	return 1.5f;
}

color_t material_t::getDiffuseColor(const renderState_t&) const
{
	return color_t(0.f);
}

color_t material_t::getGlossyColor(const renderState_t&) const
{
	return color_t(0.f);
}

color_t material_t::getTransColor(const renderState_t&) const
{
	return color_t(0.f);
}

color_t material_t::getMirrorColor(const renderState_t&) const
{
	return color_t(0.f);
}

color_t material_t::getSubSurfaceColor(const renderState_t&) const
{
	return color_t(0.f);
}

void material_t::setMaterialIndex(const int& newMatIndex)
{
	setMaterialIndex(static_cast<float>(newMatIndex));
}

void material_t::setMaterialIndex(const float& newMatIndex)
{
	materialIndex = newMatIndex;
	// The maximum only grows here and starts at 1, so getNormMaterialIndex never divides by zero;
	// index 4 with a highest of 8 gives 0.5.
	if (materialIndex > highestMaterialIndex) highestMaterialIndex = materialIndex;
}

void material_t::setSamplingFactor(const float& newSamplingFactor)
{
	samplingFactor = newSamplingFactor;
	if (samplingFactor > mHighestSamplingFactor) mHighestSamplingFactor = samplingFactor;
}

// Acts on the shared statics, so the next material constructed is number 1 again. Indices already
// stored in materials and the highest sampling factor stay as they are. The destructor calls this
// too.
void material_t::resetMaterialIndex()
{
	highestMaterialIndex = 1.f;
	materialIndexAuto = 0;
}

float material_t::wireFrameFactor(float amount, const surfacePoint_t& sp) const
{
	// Written as negated comparisons so that NaN is rejected as well; a positive thickness is also
	// what the division below relies on.
	if (!(amount > 0.f) || !(wireFrameThickness > 0.f)) return 0.f;
	const float dist = sp.getDistToNearestEdge();
	if (dist > wireFrameThickness) return 0.f;
	// A positive exponent fades the wire from full amount on the edge to 0 at the thickness:
	// thickness 0.01, distance 0.005 and exponent 2 give a quarter of the amount. Otherwise the
	// amount is constant across the wire.
	if (wireFrameExponent > 0.f)
		return amount * std::pow((wireFrameThickness - dist) / wireFrameThickness, wireFrameExponent);
	return amount;
}

void material_t::applyWireFrame(float& value, float wireFrameAmount, const surfacePoint_t& sp) const
{
	const float f = wireFrameFactor(wireFrameAmount, sp);
	if (f > 0.f) value *= 1.f - f;
}

void material_t::applyWireFrame(color_t& col, float wireFrameAmount, const surfacePoint_t& sp) const
{
	const float f = wireFrameFactor(wireFrameAmount, sp);
	if (f > 0.f) col = col * (1.f - f) + wireFrameColor * wireFrameAmount * f;
}

void material_t::applyWireFrame(colorA_t& col, float wireFrameAmount, const surfacePoint_t& sp) const
{
	const float f = wireFrameFactor(wireFrameAmount, sp);
	if (f > 0.f)
	{
		const color_t rgb = color_t(col.R, col.G, col.B) * (1.f - f) + wireFrameColor * wireFrameAmount * f;
		// Alpha is replaced by the blend factor, not mixed with its old value; outside the wire it
		// stays untouched.
		col.set(rgb.R, rgb.G, rgb.B, f);
	}
}

// The array forms handle exactly two entries, so col must point to at least two.
void material_t::applyWireFrame(color_t* const col, float wireFrameAmount, const surfacePoint_t& sp) const
{
	applyWireFrame(col[0], wireFrameAmount, sp);
	applyWireFrame(col[1], wireFrameAmount, sp);
}

void material_t::applyWireFrame(colorA_t* const col, float wireFrameAmount, const surfacePoint_t& sp) const
{
	applyWireFrame(col[0], wireFrameAmount, sp);
	applyWireFrame(col[1], wireFrameAmount, sp);
}

void material_t::applyBump(surfacePoint_t& sp, float dfdNU, float dfdNV) const
{
	// Copied first, because both tangents are tilted along the original normal before sp.N is
	// overwritten.
	const vector3d_t n = sp.N;
	sp.NU += n * dfdNU;
	sp.NV += n * dfdNV;
	vector3d_t bumped = sp.NU ^ sp.NV;
	if (bumped.lengthSqr() != 0.f) bumped.normalize();
	sp.N = bumped;
	if (sp.NU.lengthSqr() != 0.f) sp.NU.normalize();
	// Rebuilt from the new normal and NU, as the tilted tangents need not be perpendicular to each
	// other; the order matters, since both inputs must already be final.
	sp.NV = bumped ^ sp.NU;
	if (sp.NV.lengthSqr() != 0.f) sp.NV.normalize();
}

} // namespace tavrosa
