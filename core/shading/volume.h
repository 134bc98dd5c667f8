#ifndef TAVROSA_CORE_SHADING_VOLUME_H
#define TAVROSA_CORE_SHADING_VOLUME_H

// Participating media. A volume region is a box that absorbs, scatters and emits light with
// colour coefficients and scatters by a phase function; it may hold a precomputed attenuation
// grid per light. DensityVolume scales the coefficients by a density that varies in space.
// A volume handler is the medium behind or in front of a material's surface. Concrete regions,
// handlers and the volume integrators that read them are plug-ins.

#include <map>
#include <mutex>
#include <set>

#include "core/foundation/bound.h"
#include "core/foundation/color.h"
#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"

namespace tavrosa {

class light_t;
struct renderState_t;

class volumeHandler_t
{
public:
	// The attenuation along the ray, into col; true when it wrote one.
	virtual bool transmittance(const renderState_t& state, const ray_t& ray, color_t& col) const = 0;
	virtual ~volumeHandler_t();
};

class VolumeRegion
{
public:
	VolumeRegion();
	// Grids have 8 x attgridScale cells per axis.
	VolumeRegion(color_t sa, color_t ss, color_t le, float gg, point3d_t pmin, point3d_t pmax, int attgridScale);
	// Copies share the grids, which the region does not own.
	VolumeRegion(const VolumeRegion& vr);
	VolumeRegion& operator=(const VolumeRegion& vr);

	// Empties the grid map; the grids belong to whoever stored them.
	virtual ~VolumeRegion();
	virtual color_t sigma_a(const point3d_t& p, const vector3d_t& v) const = 0;
	virtual color_t sigma_s(const point3d_t& p, const vector3d_t& v) const = 0;
	virtual color_t emission(const point3d_t& p, const vector3d_t& v) const = 0;
	virtual color_t sigma_t(const point3d_t& p, const vector3d_t& v) const;
	// Phase function for the light direction wl and the scattered direction ws.
	virtual float p(const vector3d_t& wl, const vector3d_t& ws) const;
	// Optical thickness along the ray, sampled every step from step x offset on.
	virtual color_t tau(const ray_t& ray, float step, float offset) const = 0;

	bound_t getBB() const { return bounds; }
	// Entry and exit distances of the ray through the box; t0 is negative from inside.
	bool intersect(const ray_t& ray, float& t0, float& t1) const;
	// The light's grid interpolated at p; 0 outside the box and for a light without a grid (which
	// is reported once per light). Safe to call from every render thread at once.
	float attenuation(const point3d_t p, light_t* l) const;

	// Per light a grid of gridSizeX x gridSizeY x gridSizeZ floats, cell (i, j, k) at
	// i + gridSizeX * (j + gridSizeY * k). Filled by volume integrators before rendering.
	std::map<light_t*, float*> attenuationGrids;
	int gridSizeX, gridSizeY, gridSizeZ;

protected:
	bound_t bounds;
	color_t absorption;
	color_t scattering;
	color_t emissionColor;
	// Whether the coefficient's mean is above 1e-4.
	bool hasAbsorption, hasScattering, hasEmission;
	float asymmetry;

private:
	// Lights already reported as having no grid; the lookup never changes the grid map.
	mutable std::set<const light_t*> warnedLights;
	mutable std::mutex warnMutex;
};

class DensityVolume : public VolumeRegion
{
public:
	DensityVolume() = default;
	DensityVolume(color_t sa, color_t ss, color_t le, float gg, point3d_t pmin, point3d_t pmax, int attgridScale)
	    : VolumeRegion(sa, ss, le, gg, pmin, pmax, attgridScale)
	{
	}
	DensityVolume(const DensityVolume&) = default;
	DensityVolume& operator=(const DensityVolume&) = default;

	// The coefficient times the density at p; black outside the box (faces count as inside) and
	// for a coefficient that is switched off, without asking the density.
	color_t sigma_a(const point3d_t& p, const vector3d_t& v) const override;
	color_t sigma_s(const point3d_t& p, const vector3d_t& v) const override;
	color_t emission(const point3d_t& p, const vector3d_t& v) const override;
	// Sum of sigma_t x step at the sample positions inside the box and before the ray's end;
	// black for a step that is not positive.
	color_t tau(const ray_t& ray, float step, float offset) const override;
	virtual float densityAt(const point3d_t p) const = 0;

protected:
	bool inside(const point3d_t& p) const;
};

} // namespace tavrosa

#endif
