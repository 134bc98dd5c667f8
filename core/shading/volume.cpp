#include "core/shading/volume.h"

#include <cmath>

#include "core/foundation/logger.h"

namespace tavrosa {

volumeHandler_t::~volumeHandler_t() = default;

namespace {

bool meanAbove(const color_t& c)
{
	return (c.R + c.G + c.B) * 0.333333f > 1e-4f;
}

// The box's slab test with a distance limit of 10000. The slab test lets an axis along which the
// ray does not move constrain nothing, so a ray running beside the box, parallel to a face, would
// be reported as crossing it; such a ray misses.
bool crossRegion(const bound_t& box, const ray_t& ray, float& t0, float& t1)
{
	for (int axis = 0; axis < 3; ++axis)
	{
		if (ray.dir[axis] != 0.f) continue;
		const float o = ray.from[axis];
		if (o < box.minCorner[axis] || o > box.maxCorner[axis]) return false;
	}
	return box.cross(ray, t0, t1, 10000.f);
}

} // namespace

VolumeRegion::VolumeRegion()
    : gridSizeX(0), gridSizeY(0), gridSizeZ(0), bounds(point3d_t(0.f, 0.f, 0.f), point3d_t(0.f, 0.f, 0.f)),
      absorption(0.f), scattering(0.f), emissionColor(0.f), hasAbsorption(false), hasScattering(false),
      hasEmission(false), asymmetry(0.f)
{
}

VolumeRegion::VolumeRegion(color_t sa, color_t ss, color_t le, float gg, point3d_t pmin, point3d_t pmax,
                           int attgridScale)
    : gridSizeX(8 * attgridScale), gridSizeY(8 * attgridScale), gridSizeZ(8 * attgridScale), bounds(pmin, pmax),
      absorption(sa), scattering(ss), emissionColor(le), hasAbsorption(meanAbove(sa)),
      hasScattering(meanAbove(ss)), hasEmission(meanAbove(le)), asymmetry(gg)
{
}

VolumeRegion::VolumeRegion(const VolumeRegion& vr)
    : attenuationGrids(vr.attenuationGrids), gridSizeX(vr.gridSizeX), gridSizeY(vr.gridSizeY),
      gridSizeZ(vr.gridSizeZ), bounds(vr.bounds), absorption(vr.absorption), scattering(vr.scattering),
      emissionColor(vr.emissionColor), hasAbsorption(vr.hasAbsorption), hasScattering(vr.hasScattering),
      hasEmission(vr.hasEmission), asymmetry(vr.asymmetry)
{
	std::lock_guard<std::mutex> lock(vr.warnMutex);
	warnedLights = vr.warnedLights;
}

VolumeRegion& VolumeRegion::operator=(const VolumeRegion& vr)
{
	if (this == &vr) return *this;
	attenuationGrids = vr.attenuationGrids;
	gridSizeX = vr.gridSizeX;
	gridSizeY = vr.gridSizeY;
	gridSizeZ = vr.gridSizeZ;
	bounds = vr.bounds;
	absorption = vr.absorption;
	scattering = vr.scattering;
	emissionColor = vr.emissionColor;
	hasAbsorption = vr.hasAbsorption;
	hasScattering = vr.hasScattering;
	hasEmission = vr.hasEmission;
	asymmetry = vr.asymmetry;
	std::set<const light_t*> warned;
	{
		std::lock_guard<std::mutex> lock(vr.warnMutex);
		warned = vr.warnedLights;
	}
	std::lock_guard<std::mutex> lock(warnMutex);
	warnedLights = std::move(warned);
	return *this;
}

VolumeRegion::~VolumeRegion()
{
	attenuationGrids.clear();
}

color_t VolumeRegion::sigma_t(const point3d_t& p, const vector3d_t& v) const
{
	return sigma_s(p, v) + sigma_a(p, v);
}

float VolumeRegion::p(const vector3d_t& wl, const vector3d_t& ws) const
{
	const float k = 1.55f * asymmetry - 0.55f * asymmetry * asymmetry * asymmetry;
	const float kk = 1.f - k * k;
	const double denom = 1.0 - static_cast<double>(k) * static_cast<double>(wl * ws);
	// |k| = 1 has all its weight in one direction; the formula would divide 0 by 0 there.
	if (denom == 0.0) return 0.f;
	const double inv4pi = 0.07957747154594767; // 1 / (4 pi)
	return static_cast<float>(kk * inv4pi / (denom * denom));
}

bool VolumeRegion::intersect(const ray_t& ray, float& t0, float& t1) const
{
	return crossRegion(bounds, ray, t0, t1);
}

float VolumeRegion::attenuation(const point3d_t p, light_t* l) const
{
	const auto it = attenuationGrids.find(l);
	if (it == attenuationGrids.end())
	{
		// Render threads look up at the same time, so the map is never changed here; the light
		// is only remembered, to report it once.
		bool first;
		{
			std::lock_guard<std::mutex> lock(warnMutex);
			first = warnedLights.insert(l).second;
		}
		if (first) tavLog.out(VL_WARNING) << "VolumeRegion: Attenuation Map is missing" << std::endl;
		return 0.f;
	}
	const float* attGrid = it->second;
	if (!attGrid) return 0.f;
	if (gridSizeX <= 0 || gridSizeY <= 0 || gridSizeZ <= 0) return 0.f;

	const point3d_t& mn = bounds.minCorner;
	const point3d_t& mx = bounds.maxCorner;
	// A flat box has no grid coordinates; they would come out as non-numbers and index anywhere.
	if (!(mx.x > mn.x) || !(mx.y > mn.y) || !(mx.z > mn.z)) return 0.f;
	const float x = (p.x - mn.x) / (mx.x - mn.x) * gridSizeX - 0.5f;
	const float y = (p.y - mn.y) / (mx.y - mn.y) * gridSizeY - 0.5f;
	const float z = (p.z - mn.z) / (mx.z - mn.z) * gridSizeZ - 0.5f;
	if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0.f;
	if (x < -0.5f || y < -0.5f || z < -0.5f) return 0.f;
	if (x > gridSizeX - 0.5f || y > gridSizeY - 0.5f || z > gridSizeZ - 0.5f) return 0.f;

	auto lowerIndex = [](float c) {
		const int i = static_cast<int>(static_cast<float>(std::floor(static_cast<double>(c))));
		return i < 0 ? 0 : i;
	};
	auto upperIndex = [](float c, int size) {
		const int i = static_cast<int>(static_cast<float>(std::ceil(static_cast<double>(c))));
		return i > size - 1 ? size - 1 : i;
	};
	const int x0 = lowerIndex(x), y0 = lowerIndex(y), z0 = lowerIndex(z);
	const int x1 = upperIndex(x, gridSizeX), y1 = upperIndex(y, gridSizeY), z1 = upperIndex(z, gridSizeZ);
	const float xd = x - x0, yd = y - y0, zd = z - z0;

	auto cell = [&](int i, int j, int k) { return attGrid[i + gridSizeX * (j + gridSizeY * k)]; };
	auto alongYZ = [&](int i) {
		return (cell(i, y1, z0) * (1.f - zd) + cell(i, y1, z1) * zd) * yd +
		       (cell(i, y0, z0) * (1.f - zd) + cell(i, y0, z1) * zd) * (1.f - yd);
	};
	return alongYZ(x0) * (1.f - xd) + alongYZ(x1) * xd;
}

bool DensityVolume::inside(const point3d_t& p) const
{
	const point3d_t& mn = bounds.minCorner;
	const point3d_t& mx = bounds.maxCorner;
	return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y && p.z >= mn.z && p.z <= mx.z;
}

color_t DensityVolume::sigma_a(const point3d_t& p, const vector3d_t&) const
{
	if (!hasAbsorption || !inside(p)) return color_t(0.f);
	return absorption * densityAt(p);
}

color_t DensityVolume::sigma_s(const point3d_t& p, const vector3d_t&) const
{
	if (!hasScattering || !inside(p)) return color_t(0.f);
	return scattering * densityAt(p);
}

color_t DensityVolume::emission(const point3d_t& p, const vector3d_t&) const
{
	if (!hasEmission || !inside(p)) return color_t(0.f);
	return emissionColor * densityAt(p);
}

color_t DensityVolume::tau(const ray_t& ray, float step, float offset) const
{
	// A step that is not positive would never leave the loop.
	if (!(step > 0.f)) return color_t(0.f);
	float t0 = -1.f, t1 = -1.f;
	if (!crossRegion(bounds, ray, t0, t1)) return color_t(0.f);
	if (ray.tmax >= 0.f && ray.tmax < t0) return color_t(0.f);
	if (ray.tmax >= 0.f && ray.tmax < t1) t1 = ray.tmax;
	if (t0 < 0.f) t0 = 0.f;
	color_t tauVal(0.f);
	for (float pos = step * offset + t0; pos < t1; pos += step)
	{
		const float before = pos;
		tauVal += sigma_t(ray.from + ray.dir * pos, ray.dir) * step;
		// A step too small to move pos at this distance would repeat the same point for ever.
		if (before + step == before) break;
	}
	return tauVal;
}

} // namespace tavrosa
