#ifndef TAVROSA_CORE_SHADING_LIGHT_H
#define TAVROSA_CORE_SHADING_LIGHT_H

// The light base. It lives entirely in this header (data, constructor and the default bodies), so
// every library that derives a light compiles the base behaviour itself.

#include "core/foundation/color.h"
#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"

namespace tavrosa {

class scene_t;
class background_t;
struct surfacePoint_t;

// One sample between an integrator and a light.
struct lightSample_t
{
	float s1 = 0.f, s2 = 0.f, s3 = 0.f, s4 = 0.f;  // uniform numbers from the caller
	float pdf = 0.f;                               // density of an illumination sample
	float directionPdf = 0.f;                      // directional density of an emission sample
	float areaPdf = 0.f;                           // area density of an emission sample
	color_t col;                                   // the colour the sample carries
	int flags = 0;                                 // the light's flags
	surfacePoint_t* point = nullptr;               // caller-owned point an emission sample fills
};

class light_t
{
public:
	light_t(bool bLightEnabled, bool bCastShadows)
	    : flags(0), background(nullptr), lightEnabled(bLightEnabled), castShadows(bCastShadows),
	      withCaustic(false), withDiffuse(false), photonOnly(false), intersectClamp(0.f)
	{
	}
	light_t(const light_t&) = default;
	light_t& operator=(const light_t&) = default;

	// Prepares the light once the geometry is known; called on every scene update.
	virtual void init(scene_t&) {}
	virtual color_t getPower() const = 0;
	// Writes the photon's origin and direction and the inverse density of that choice; returns the
	// photon colour before that weight.
	virtual color_t shootPhoton(float s1, float s2, float s3, float s4, ray_t& ray, float& ipdf) const = 0;
	virtual color_t sampleEmission(vector3d_t&, lightSample_t&) const { return color_t(0.f); }
	virtual bool isDiracLight() const = 0;
	virtual bool sampleIllumination(const surfacePoint_t& sp, lightSample_t& s, ray_t& wi) const = 0;
	virtual bool illuminateDirac(const surfacePoint_t& sp, color_t& col, ray_t& wi) const = 0;
	virtual bool isIntersectable() const { return false; }
	virtual bool intersect(const ray_t&, float&, color_t&, float&) const { return false; }
	virtual float illuminationPdf(const surfacePoint_t&, const surfacePoint_t&) const { return 0.f; }
	virtual void emissionPdf(const surfacePoint_t&, const vector3d_t&, float& areaPdf, float& dirPdf,
	                         float&) const
	{
		areaPdf = 0.f;
		dirPdf = 0.f;
	}
	virtual int getNumSamples() const { return 8; }
	virtual ~light_t() = default;
	virtual void setBackground(background_t* bg) { background = bg; }

	int flags;
	background_t* background;  // not owned
	bool lightEnabled;
	bool castShadows;
	bool withCaustic;
	bool withDiffuse;
	bool photonOnly;
	float intersectClamp;
};

} // namespace tavrosa

#endif
