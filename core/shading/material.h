#ifndef TAVROSA_CORE_SHADING_MATERIAL_H
#define TAVROSA_CORE_SHADING_MATERIAL_H

// The base of every surface material. Concrete materials are plug-ins; the core reaches them only
// through the virtual operations below, whose order is part of the plug-in interface. Every
// operation that is not pure has a neutral default, so a plug-in overrides what it supports.

#include "core/foundation/color.h"
#include "core/foundation/vector3d.h"
#include "core/shading/surface.h"

namespace tavrosa {

class volumeHandler_t;

// One BSDF sample between an integrator and a material.
struct sample_t
{
	sample_t(float s_1, float s_2, unsigned sflags = bsdfAll, bool revrs = false)
	    : s1(s_1), s2(s_2), pdf(0.f), flags(sflags), sampledFlags(0), reverse(revrs), reversePdf(0.f)
	{
	}
	float s1, s2;           // sample numbers in [0, 1] (in)
	float pdf;              // density of the chosen direction (out)
	unsigned flags;         // components the caller allows (in)
	unsigned sampledFlags;  // components of the chosen direction (out)
	bool reverse;           // asks for the reverse fields
	float reversePdf;
	color_t reverseColor;
};

// One photon bounce.
struct pSample_t : public sample_t
{
	pSample_t(float s_1, float s_2, float s_3, unsigned sflags, const color_t& l_col,
	          const color_t& transm = color_t(1.f))
	    : sample_t(s_1, s_2, sflags), s3(s_3), photonColor(l_col), transmittance(transm)
	{
	}
	float s3;                // Russian-roulette number (in)
	color_t photonColor;     // the photon's colour on arrival (in)
	color_t transmittance;   // factor of the volume the photon crossed (in)
	color_t scatteredColor;  // the photon's colour after the bounce (out)
};

class material_t
{
public:
	material_t();
	material_t(const material_t&) = default;
	material_t& operator=(const material_t&) = default;

	virtual ~material_t();

	// Sets the material up at the hit (in the state's scratch memory) and reports its components.
	virtual void prepareBSDF(renderState_t& state, const surfacePoint_t& sp, unsigned& bsdfTypes) const = 0;
	virtual color_t evalBSDF(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
	                         const vector3d_t& wl, unsigned components, bool force_eval = false) const = 0;
	// Several directions at once; the base samples nothing.
	virtual color_t sample(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
	                       vector3d_t* const dir, color_t& tcol, sample_t& s, float* const W) const;
	virtual color_t sample(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
	                       vector3d_t& wi, sample_t& s, float& W) const = 0;
	// A white, cosine-weighted sample that ignores the material's own BSDF.
	virtual color_t sampleClay(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
	                           vector3d_t& wi, sample_t& s, float& W) const;
	virtual float pdf(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
	                  const vector3d_t& wi, unsigned components) const;
	virtual bool isTransparent() const;
	// The colour by which a shadow ray passing through is filtered.
	virtual color_t getTransparency(const renderState_t& state, const surfacePoint_t& sp,
	                                const vector3d_t& wo) const;
	virtual void getSpecular(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
	                         bool& reflect, bool& refract, vector3d_t* const dir, color_t* const col) const;
	virtual color_t getReflectivity(const renderState_t& state, const surfacePoint_t& sp,
	                                unsigned components) const;
	virtual color_t emit(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo) const;
	virtual const volumeHandler_t* getVolumeHandler(bool inside) const;
	virtual float getAlpha(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo) const;
	virtual bool scatterPhoton(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wi,
	                           vector3d_t& wo, pSample_t& s) const;
	virtual float getMatIOR() const;
	virtual color_t getDiffuseColor(const renderState_t& state) const;
	virtual color_t getGlossyColor(const renderState_t& state) const;
	virtual color_t getTransColor(const renderState_t& state) const;
	virtual color_t getMirrorColor(const renderState_t& state) const;
	virtual color_t getSubSurfaceColor(const renderState_t& state) const;

	unsigned getFlags() const { return bsdfFlags; }
	visibility_t getVisibility() const { return visibility; }
	bool getReceiveShadows() const { return receiveShadows; }
	unsigned getReqMem() const { return reqMem; }
	int getAdditionalDepth() const { return additionalDepth; }
	float getTransparentBiasFactor() const { return transparentBiasFactor; }
	bool getTransparentBiasMultiplyRayDepth() const { return transparentBiasMultiplyRayDepth; }
	float getSamplingFactor() const { return samplingFactor; }
	bool isFlat() const { return flat; }
	float getWireFrameThickness() const { return wireFrameThickness; }
	float getWireFrameExponent() const { return wireFrameExponent; }
	color_t getWireFrameColor() const { return wireFrameColor; }

	void setMaterialIndex(const int& newMatIndex);
	void setMaterialIndex(const float& newMatIndex);
	void setSamplingFactor(const float& newSamplingFactor);
	void resetMaterialIndex();
	float getAbsMaterialIndex() const { return materialIndex; }
	float getNormMaterialIndex() const { return materialIndex / highestMaterialIndex; }
	color_t getAbsMaterialIndexColor() const { return color_t(materialIndex); }
	color_t getNormMaterialIndexColor() const { return color_t(getNormMaterialIndex()); }
	color_t getAutoMaterialIndexColor() const { return autoIndexColor; }
	color_t getAutoMaterialIndexNumber() const { return color_t(autoIndexNumber); }

	// Wireframe shading near triangle edges, for concrete materials: nothing happens unless the
	// amount and the thickness are positive and the hit lies within the thickness of an edge.
	void applyWireFrame(float& value, float wireFrameAmount, const surfacePoint_t& sp) const;
	void applyWireFrame(color_t& col, float wireFrameAmount, const surfacePoint_t& sp) const;
	void applyWireFrame(colorA_t& col, float wireFrameAmount, const surfacePoint_t& sp) const;
	void applyWireFrame(color_t* const col, float wireFrameAmount, const surfacePoint_t& sp) const;
	void applyWireFrame(colorA_t* const col, float wireFrameAmount, const surfacePoint_t& sp) const;

	static float getHighestMaterialIndex() { return highestMaterialIndex; }
	static float getHighestSamplingFactor() { return mHighestSamplingFactor; }

protected:
	// Tilts the shading frame of sp by the two slopes along NU and NV.
	void applyBump(surfacePoint_t& sp, float dfdNU, float dfdNV) const;
	// The wireframe blend factor at sp, or 0 where the wireframe does not apply.
	float wireFrameFactor(float wireFrameAmount, const surfacePoint_t& sp) const;

	unsigned bsdfFlags;
	visibility_t visibility;
	bool receiveShadows;
	unsigned reqMem;
	const volumeHandler_t* volumeInside;
	const volumeHandler_t* volumeOutside;
	float materialIndex;
	color_t autoIndexColor;
	float autoIndexNumber;
	int additionalDepth;
	float transparentBiasFactor;
	bool transparentBiasMultiplyRayDepth;
	float wireFrameAmount;
	float wireFrameThickness;
	float wireFrameExponent;
	color_t wireFrameColor;
	float samplingFactor;
	bool flat;

	static unsigned int materialIndexAuto;
	static float highestMaterialIndex;
	static float mHighestSamplingFactor;
};

} // namespace tavrosa

#endif
