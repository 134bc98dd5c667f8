// The "skyfill" background light.

#include "plugins/background_light/sky_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/foundation/sample_utils.h"
#include "core/geometry/scene.h"
#include "core/shading/background.h"
#include "core/shading/surface.h"
#include "plugins/plugin_export.h"

namespace tavrosa {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr float piF = 3.14159265f;
// Added to an angle so that the fast sine yields its cosine.
constexpr float halfPi = 1.5707964f;
// The solid angle of a cell of the (u, v) square is 2 pi^2 sin(theta) du dv.
constexpr float twoPiSquared = static_cast<float>(2.0 * pi * pi);
// Floor of every value densityOf returns, plain or inverse, so a black cell reports 1e-6 and
// callers can divide by it.
constexpr float minDensity = 1e-6f;

// The direction of coordinates (u, v): v = 0 straight down, v = 1 straight up, u running
// clockwise from +x when seen from above.
vector3d_t coordsToDirection(float u, float v)
{
	// For example (0.25, 0.5) gives theta = pi/2 and phi = -pi/2, the direction (0, -1, 0);
	// directionToCoords leads back to the same pair.
	const float theta = piF * v;
	const float phi = -2.f * piF * u;
	const float sinTheta = fastSin(theta);
	const float cosTheta = fastSin(theta + halfPi);
	const float sinPhi = fastSin(phi);
	const float cosPhi = fastSin(phi + halfPi);
	// The fast sines leave the vector a little off unit length.
	vector3d_t d(cosPhi * sinTheta, sinPhi * sinTheta, -cosTheta);
	d.normalize();
	return d;
}

// Rounding can push a cosine just past 1 or -1, where acos would return NaN, so the ends are
// answered directly.
float angleFromCosine(float c)
{
	if(c <= -1.f) return piF;
	if(c >= 1.f) return 0.f;
	return std::acos(c);
}

int cellOf(float position, int count)
{
	// NaN and negative positions land in the first cell.
	if(!(position > 0.f)) return 0;
	// A coordinate of exactly 1 gives a position equal to count: 360 of 360 rows becomes row 359,
	// while 12.7 becomes 12.
	return std::min(static_cast<int>(position), count - 1);
}

// pdf1D_t reports a sample number of exactly 0 as an error (quasi-random sequences produce it
// every pass); the smallest positive number picks the first bin that holds anything instead.
float usableSample(float s)
{
	if(!(s > 0.f)) return std::numeric_limits<float>::min();
	return s > 1.f ? 1.f : s;
}

} // namespace

// The tables stay empty until init has run, and until then hasLight is false and the light gives
// nothing.
skyFill_t::skyFill_t(int sampleCount, bool absoluteIntersect, bool bLightEnabled, bool bCastShadows)
    : light_t(bLightEnabled, bCastShadows), samples(sampleCount), worldCenter(0.f, 0.f, 0.f), worldRadius(0.f),
      areaFactor(0.f), powerFactor(0.f), absIntersect(absoluteIntersect)
{
}

skyFill_t::~skyFill_t()
{
	releaseTables();
}

// Shared by the destructor and init. The pointers are reset so that a repeated call deletes
// nothing twice and a light whose init stops early reads as having no tables.
void skyFill_t::releaseTables()
{
	for(pdf1D_t*& row : rows)
	{
		delete row;
		row = nullptr;
	}
	delete marginal;
	marginal = nullptr;
}

void skyFill_t::init(scene_t& scene)
{
	releaseTables();

	const bound_t bound = scene.getSceneBound();
	// The bounding sphere is set before the background check, since shootPhoton reads the centre
	// even when there is no light.
	worldCenter = (bound.minCorner + bound.maxCorner) * 0.5f;
	worldRadius = (bound.maxCorner - bound.minCorner).length() * 0.5f;
	// Photons start on a disk of the bounding sphere's radius: its area.
	areaFactor = static_cast<float>(pi * worldRadius * worldRadius);
	// The flux that photons carry on average under a background of unit radiance.
	powerFactor = static_cast<float>(static_cast<double>(areaFactor) * 4.0 * pi);

	if(!background)
	{
		tavLog.out(VL_ERROR) << "skyFill: No background attached, the light gives no light" << std::endl;
		return;
	}

	std::vector<float> values;
	values.reserve(720);
	float rowIntegrals[numRows];
	const float rowStep = 1.f / static_cast<float>(numRows);
	for(int i = 0; i < numRows; ++i)
	{
		const float theta = static_cast<float>(static_cast<float>((i + 0.5f) * rowStep) * pi);
		const float s = fastSin(theta);
		const float cosTheta = fastSin(theta + halfPi);
		// Columns follow the circumference of the row: 16 plus the whole part of 704 * s, so 368
		// where s is 0.5 and 720 at the equator, the size reserved above.
		const int n = 16 - static_cast<int>(-704.f * s);
		values.resize(static_cast<std::size_t>(n));
		const float colStep = 1.f / static_cast<float>(n);
		for(int j = 0; j < n; ++j)
		{
			// The centre of cell j, mapped as in coordsToDirection; both must use the same
			// mapping, or samples would miss the bright cells.
			const float phi = static_cast<float>(-(static_cast<double>((j + 0.5f) * colStep) * 2.0 * pi));
			const vector3d_t dir(fastSin(phi + halfPi) * s, fastSin(phi) * s, -cosTheta);
			const ray_t ray(point3d_t(0.f, 0.f, 0.f), dir, 0.f, -1.f, 0.f);
			const color_t c = background->getRadiance(ray, true);
			// The mean of the three channels, weighted by the sine because cells near the poles
			// cover less solid angle. Without it the rows there would be chosen too often.
			const float value = (c.G + c.R + c.B) * 0.333333f * s;
			// A background that answers with a negative or non-number radiance would poison
			// the tables; such a direction holds no light.
			values[j] = (value > 0.f && std::isfinite(value)) ? value : 0.f;
		}
		rows[i] = new pdf1D_t(values.data(), n);
		rowIntegrals[i] = rows[i]->integral;
	}
	// The row integrals become the bins of the distribution over rows, so a row is picked in
	// proportion to the light it holds.
	marginal = new pdf1D_t(rowIntegrals, numRows);
	if(!(marginal->integral > 0.f))
		tavLog.out(VL_WARNING) << "skyFill: The background is black, the light gives no light" << std::endl;
}

// Turns a density over the (u, v) square into one per solid angle. For a uniform background pu is
// 1 and pv is s * pi / 2, so the result is 1 / (4 pi), about 0.08, in every direction. The tests
// on s and p keep the divisions from meeting zero at the poles and in black cells.
float skyFill_t::densityOf(float pu, float pv, float v, bool inverse) const
{
	const float s = fastSin(v * piF);
	const float p = pu * pv;
	float r;
	if(inverse)
		r = (p > 0.f) ? s * twoPiSquared / p : 0.f;
	else
		r = (s > 0.f) ? p / (twoPiSquared * s) : 0.f;
	return (r > minDensity) ? r : minDensity;
}

float skyFill_t::directionToCoords(const vector3d_t& d, float& u, float& v, bool inverse) const
{
	u = 0.f;
	v = 0.f;
	const float r2 = d.x * d.x + d.y * d.y;
	// A vertical direction has no azimuth and keeps u = 0.
	if(r2 > 0.f)
	{
		float phi = angleFromCosine(d.x / std::sqrt(r2));
		// acos covers only half the circle; the sign of y selects the other half. For (0, -1, 0)
		// phi goes from pi/2 to 3 pi/2, which makes u 0.25.
		if(d.y < 0.f) phi = 2.f * piF - phi;
		u = 1.f - phi * static_cast<float>(1.0 / (2.0 * pi));
	}
	const float len = d.length();
	// Dividing by the length lets callers pass vectors that are not normalised; a zero vector
	// counts as horizontal, v = 0.5.
	const float theta = angleFromCosine(len > 0.f ? d.z / len : 0.f);
	v = 1.f - theta * static_cast<float>(1.0 / pi);
	// The coordinates are valid even without tables; only the density is a placeholder.
	if(!marginal) return minDensity;

	// The cells that hold the coordinates: the bins the tables were sampled in.
	const int iv = cellOf(v * static_cast<float>(marginal->count), marginal->count);
	const pdf1D_t* row = rows[iv];
	const int iu = cellOf(u * static_cast<float>(row->count), row->count);
	const float pu = row->values[iu] * row->integralInv;
	const float pv = marginal->values[iv] * marginal->integralInv;
	return densityOf(pu, pv, v, inverse);
}

float skyFill_t::sampleCoords(float s1, float s2, float& u, float& v, bool inverse) const
{
	if(!marginal)
	{
		u = v = 0.f;
		return minDensity;
	}
	// s2 picks the row first, because s1 must then be applied to that row's own distribution.
	// Positions are in bins, so the divisions below by the bin counts bring them to the 0 to 1
	// range.
	const float posV = marginal->Sample(usableSample(s2), nullptr);
	const int iv = cellOf(posV, marginal->count);
	const pdf1D_t* row = rows[iv];
	const float posU = row->Sample(usableSample(s1), nullptr);
	const int iu = cellOf(posU, row->count);
	// The densities of the cells the coordinates fall in, as directionToCoords finds them.
	const float pu = row->values[iu] * row->integralInv;
	const float pv = marginal->values[iv] * marginal->integralInv;
	u = posU * row->countInv;
	v = posV * marginal->countInv;
	return densityOf(pu, pv, v, inverse);
}

void skyFill_t::sampleDirection(float s1, float s2, vector3d_t& dir, float& pdf, bool inverse) const
{
	float u, v;
	pdf = sampleCoords(s1, s2, u, v, inverse);
	dir = coordsToDirection(u, v);
}

float skyFill_t::pdfOfDirection(const vector3d_t& d) const
{
	float u, v;
	return directionToCoords(d, u, v, false);
}

void directionFrame(const vector3d_t& n, vector3d_t& U, vector3d_t& V)
{
	// Without this case the square root below would be zero and k infinite. U changes sign with
	// n.z so that V is n cross U here as well as in the general case.
	if(n.x == 0.f && n.y == 0.f)
	{
		U = (n.z < 0.f) ? vector3d_t(-1.f, 0.f, 0.f) : vector3d_t(1.f, 0.f, 0.f);
		V = vector3d_t(0.f, 1.f, 0.f);
		return;
	}
	const float r2 = n.x * n.x + n.y * n.y;
	const float k = 1.f / std::sqrt(r2);
	// U is horizontal and V is n cross U, both of unit length when n is. For n = (1, 0, 0) they
	// are (0, -1, 0) and (0, 0, -1).
	U = vector3d_t(n.y * k, -n.x * k, 0.f);
	V = vector3d_t(n.z * n.x * k, n.z * n.y * k, -r2 * k);
}

color_t skyFill_t::getPower() const
{
	if(!hasLight()) return color_t(0.f);
	// One lookup along the diagonal stands for the whole background, so the power is exact for a
	// uniform one and an estimate otherwise.
	const ray_t ray(point3d_t(0.f, 0.f, 0.f), vector3d_t(0.5f, 0.5f, 0.5f), 0.f, -1.f, 0.f);
	return background->getRadiance(ray, true) * powerFactor;
}

color_t skyFill_t::shootPhoton(float s1, float s2, float s3, float s4, ray_t& ray, float& ipdf) const
{
	if(!hasLight())
	{
		ipdf = 0.f;
		ray.from = worldCenter;
		ray.dir = vector3d_t(0.f, 0.f, -1.f);
		return color_t(0.f);
	}
	// s3 and s4 choose the direction towards the background, s1 and s2 the point on the disk. The
	// radiance must be read before the direction is reversed, since the photon travels the
	// opposite way, into the scene.
	sampleDirection(s3, s4, ray.dir, ipdf, true);
	const color_t col = background->getRadiance(ray, true);
	ray.dir = -ray.dir;
	vector3d_t U, V;
	directionFrame(ray.dir, U, V);
	float a, b;
	ShirleyDisk(s1, s2, a, b);
	// The disk lies across the photon's path, moved back by one radius so that it touches the
	// bounding sphere from outside. A photon going straight down starts on a disk one radius above
	// the centre.
	const vector3d_t offset = U * a + V * b - ray.dir;
	ray.from = worldCenter + offset * worldRadius;
	return col * areaFactor;
}

color_t skyFill_t::sampleEmission(vector3d_t& wo, lightSample_t& s) const
{
	if(!hasLight())
	{
		s.directionPdf = 0.f;
		s.areaPdf = 1.f;
		s.flags = flags;
		return color_t(0.f);
	}
	sampleDirection(s.s3, s.s4, wo, s.directionPdf, true);
	const color_t col = background->getRadiance(ray_t(point3d_t(0.f, 0.f, 0.f), wo, 0.f, -1.f, 0.f), true);
	// As in shootPhoton, the lookup uses the direction towards the background and the caller
	// receives the one into the scene.
	wo = -wo;
	vector3d_t U, V;
	directionFrame(wo, U, V);
	float a, b;
	ShirleyDisk(s.s1, s.s2, a, b);
	// The surface point is optional; when given, it lies on the disk touching the bounding sphere,
	// with its normals along the emission.
	if(s.point)
	{
		s.point->P = worldCenter + (U * a + V * b) * worldRadius - wo * worldRadius;
		s.point->N = s.point->Ng = normal_t(wo.x, wo.y, wo.z);
	}
	s.areaPdf = 1.f;
	s.flags = flags;
	return col;
}

bool skyFill_t::sampleIllumination(const surfacePoint_t&, lightSample_t& s, ray_t& wi) const
{
	if(photonOnly || !hasLight()) return false;
	wi.tmax = -1.f;
	float u, v;
	// This is the plain density, not the inverse that the photon methods ask for, and it is at
	// least 1e-6. Only the ray's direction and tmax are set here; its origin is left as it came.
	s.pdf = sampleCoords(s.s1, s.s2, u, v, false);
	wi.dir = coordsToDirection(u, v);
	s.col = background->getRadiance(wi, true);
	return true;
}

// Any ray hits as long as the tables hold light, and the distance parameter is left untouched. The
// density comes back inverted.
bool skyFill_t::intersect(const ray_t& ray, float&, color_t& col, float& ipdf) const
{
	if(!hasLight()) return false;
	const vector3d_t d = absIntersect ? -ray.dir : ray.dir;
	float u, v;
	ipdf = directionToCoords(d, u, v, true);
	ray_t lookup(ray);
	// Going through the coordinates and back gives the lookup a unit direction, whatever the
	// length of the ray's own.
	lookup.dir = coordsToDirection(u, v);
	col = background->getRadiance(lookup, true);
	col.clampProportionalRGB(intersectClamp);
	return true;
}

float skyFill_t::illuminationPdf(const surfacePoint_t& sp, const surfacePoint_t& spLight) const
{
	if(!hasLight()) return 0.f;
	vector3d_t w = spLight.P - sp.P;
	// Coincident points give no direction.
	if(w.lengthSqr() == 0.f) return 0.f;
	w.normalize();
	return pdfOfDirection(w);
}

void skyFill_t::emissionPdf(const surfacePoint_t&, const vector3d_t& wo, float& areaPdf, float& dirPdf,
                            float& cosWo) const
{
	vector3d_t w = wo;
	w.normalize();
	cosWo = w.z;
	// wo points away from the light into the scene while the tables are indexed by directions
	// towards the background, hence the minus sign, which mirrors the reversal in sampleEmission.
	dirPdf = hasLight() ? pdfOfDirection(-w) : 0.f;
	areaPdf = 1.f;
}

light_t* skyFillFactory(paraMap_t& params, renderEnvironment_t&)
{
	int samples = 16;
	bool withCaustic = true, withDiffuse = true, absIntersect = false, lightEnabled = true, castShadows = true,
	     photonOnly = false;
	params.lookupValue("samples", samples);
	params.lookupValue("with_caustic", withCaustic);
	params.lookupValue("with_diffuse", withDiffuse);
	params.lookupValue("abs_intersect", absIntersect);
	params.lookupValue("light_enabled", lightEnabled);
	params.lookupValue("cast_shadows", castShadows);
	params.lookupValue("photon_only", photonOnly);
	if(samples < 1)
	{
		tavLog.out(VL_WARNING) << "skyFill: 'samples' must be at least 1, using 16 instead of " << samples
		                       << std::endl;
		samples = 16;
	}

	skyFill_t* light = new skyFill_t(samples, absIntersect, lightEnabled, castShadows);
	// These three are not constructor arguments and must be set before the light is used;
	// photonOnly makes sampleIllumination decline every request.
	light->withCaustic = withCaustic;
	light->withDiffuse = withDiffuse;
	light->photonOnly = photonOnly;
	return light;
}

} // namespace tavrosa

// C linkage keeps the name unmangled, so that a host can look it up in the loaded library by this
// plain name.
extern "C" TAV_PLUGIN_EXPORT void registerPlugin(tavrosa::renderEnvironment_t& render)
{
	render.registerFactory("skyfill", tavrosa::skyFillFactory);
}
