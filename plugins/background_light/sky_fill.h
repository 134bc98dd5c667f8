#ifndef TAVROSA_PLUGINS_BACKGROUND_LIGHT_SKY_FILL_H
#define TAVROSA_PLUGINS_BACKGROUND_LIGHT_SKY_FILL_H

// A light that lights the scene from its background. Each initialisation samples the
// background's radiance over a latitude-longitude grid of 360 rows and builds a distribution per
// row and one over the rows, so that illumination samples and photons follow the bright parts.
// Densities are per unit solid angle.

#include "core/foundation/params.h"
#include "core/shading/light.h"
#include "core/shading/pdf1d.h"

namespace tavrosa {

class renderEnvironment_t;

class skyFill_t : public light_t
{
public:
	static constexpr int numRows = 360;

	skyFill_t(int sampleCount, bool absoluteIntersect, bool bLightEnabled, bool bCastShadows);
	skyFill_t(const skyFill_t&) = delete;
	skyFill_t& operator=(const skyFill_t&) = delete;

	void init(scene_t& scene) override;
	color_t getPower() const override;
	color_t shootPhoton(float s1, float s2, float s3, float s4, ray_t& ray, float& ipdf) const override;
	color_t sampleEmission(vector3d_t& wo, lightSample_t& s) const override;
	bool isDiracLight() const override { return false; }
	bool sampleIllumination(const surfacePoint_t& sp, lightSample_t& s, ray_t& wi) const override;
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
	bool isIntersectable() const override { return true; }
	bool intersect(const ray_t& ray, float& t, color_t& col, float& ipdf) const override;
	float illuminationPdf(const surfacePoint_t& sp, const surfacePoint_t& spLight) const override;
	void emissionPdf(const surfacePoint_t& sp, const vector3d_t& wo, float& areaPdf, float& dirPdf,
	                 float& cosWo) const override;
	int getNumSamples() const override { return samples; }
	~skyFill_t() override;

	// Whether the tables hold any light: false before the first initialisation, without a
	// background and for a black one.
	bool hasLight() const { return marginal != nullptr && marginal->integral > 0.f; }

	// Coordinates (u, v) of a direction and the density there (its inverse when asked).
	float directionToCoords(const vector3d_t& d, float& u, float& v, bool inverse) const;
	// Coordinates from two uniform numbers, with the density (or its inverse) of that choice.
	float sampleCoords(float s1, float s2, float& u, float& v, bool inverse) const;
	void sampleDirection(float s1, float s2, vector3d_t& dir, float& pdf, bool inverse) const;
	float pdfOfDirection(const vector3d_t& d) const;

	pdf1D_t* rows[numRows] = {};
	pdf1D_t* marginal = nullptr;
	int samples;
	point3d_t worldCenter;
	float worldRadius;
	float areaFactor;
	float powerFactor;
	bool absIntersect;

private:
	void releaseTables();
	float densityOf(float pu, float pv, float v, bool inverse) const;
};

// The frame (U, V) around a unit vector n.
void directionFrame(const vector3d_t& n, vector3d_t& U, vector3d_t& V);

light_t* skyFillFactory(paraMap_t& params, renderEnvironment_t& env);

} // namespace tavrosa

#endif
