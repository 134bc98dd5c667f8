#include "plugins/cameras/pinhole_camera.h"

#include <cmath>

#include "core/foundation/sample_utils.h"

namespace tavrosa {

namespace {
constexpr double pi = 3.141592653589793;
constexpr float halfPiF = 1.5707964f;
constexpr float twoPiF = 6.2831855f;

// Lens samples come in [0, 1]; anything else (also not a number) is held to that range so that
// no sample reaches outside the aperture or the polygon table.
inline float unitRange(float x)
{
	if(!(x > 0.f)) return 0.f;
	return x > 1.f ? 1.f : x;
}
} // namespace

perspectiveCam_t::perspectiveCam_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx,
                                   int _resy, float aspect, float df, float ap, float dofd, int bt, int bbt,
                                   float bro, float near_clip_distance, float far_clip_distance)
    : camera_t(pos, look, up, _resx, _resy, aspect, near_clip_distance, far_clip_distance),
      bokehType(bt), bokehBias(bbt), aperture(ap), focalDistance(df), dofDistance(dofd)
{
	perspectiveCam_t::setAxis(camX, camY, camZ);
	imagePlaneArea = aspect_ratio / (focalDistance * focalDistance);
	if(bokehType >= bokehTriangle && bokehType <= bokehHexagon) fillLensPolygon(bro);
}

perspectiveCam_t::~perspectiveCam_t() = default;

void perspectiveCam_t::fillLensPolygon(float rotationDegrees)
{
	const int n = bokehType;
	lensPolygon.resize(2 * (n + 2));
	float a = static_cast<float>(rotationDegrees * pi / 180.0);
	const float step = static_cast<float>(2.0 * pi / n);
	// The first two vertices are repeated at the end, so that a sample of the last sector (and a
	// sample of exactly 1) finds its second vertex without wrapping.
	for(int k = 0; k < n + 2; ++k)
	{
		lensPolygon[2 * k] = fastSin(a + halfPiF);
		lensPolygon[2 * k + 1] = fastSin(a);
		a += step;
	}
}

void perspectiveCam_t::setAxis(const vector3d_t& vx, const vector3d_t& vy, const vector3d_t& vz)
{
	camX = vx;
	camY = vy;
	camZ = vz;
	setScreenBasis(camY);
}

void perspectiveCam_t::setScreenBasis(const vector3d_t& imageDown)
{
	lensRight = camX * aperture;
	lensUp = camY * aperture;

	// The image is a rectangle of width 1 and height aspect_ratio at focalDistance along camZ.
	vright = camX;
	vup = imageDown * aspect_ratio;
	vto = camZ * focalDistance - 0.5f * (vup + vright);
	vup /= static_cast<float>(resy);
	vright /= static_cast<float>(resx);
}

float perspectiveCam_t::biasRadius(float r) const
{
	switch(bokehBias)
	{
		case biasCenter: return std::sqrt(std::sqrt(r) * r);
		case biasEdge: return std::sqrt(1.f - r * r);
		default: return std::sqrt(r);
	}
}

void perspectiveCam_t::samplePolygonLens(float& u, float& v, float lu, float lv) const
{
	const float n = static_cast<float>(bokehType);
	const int i = static_cast<int>(n * lu);
	// Rounding can put lu a hair before its sector's start; a negative radius would be NaN.
	float r = unitRange((lu - static_cast<float>(i) / n) * n);
	r = biasRadius(r);
	const float b1 = r * lv;
	const float b0 = r - b1;
	u = lensPolygon[2 * i + 2] * b1 + lensPolygon[2 * i] * b0;
	v = lensPolygon[2 * i + 3] * b1 + lensPolygon[2 * i + 1] * b0;
}

void perspectiveCam_t::sampleLensPoint(float& u, float& v, float lu, float lv) const
{
	lu = unitRange(lu);
	lv = unitRange(lv);
	if(bokehType == bokehDisk2 || bokehType == bokehRing)
	{
		const float w = twoPiF * lv;
		const float r = bokehType == bokehRing ? 1.f : biasRadius(lu);
		u = r * fastSin(w + halfPiF);
		v = r * fastSin(w);
	}
	else if(bokehType >= bokehTriangle && bokehType <= bokehHexagon)
		samplePolygonLens(u, v, lu, lv);
	else
		ShirleyDisk(lu, lv, u, v);
}

ray_t perspectiveCam_t::generateRay(float px, float py, float lu, float lv, float& wt) const
{
	wt = 1.f;
	ray_t ray;
	ray.from = position;
	ray.dir = vto + vright * px + vup * py;
	ray.dir.normalize();
	setClipDistances(ray);

	if(aperture != 0.f)
	{
		// Start on the lens and aim at the point the pinhole ray reaches at the distance in focus;
		// the clip distances stay those of the pinhole ray.
		float u, v;
		sampleLensPoint(u, v, lu, lv);
		const vector3d_t li = lensRight * u + lensUp * v;
		ray.from = ray.from + li;
		ray.dir = ray.dir * dofDistance - li;
		ray.dir.normalize();
	}
	return ray;
}

bool perspectiveCam_t::sampleLense() const
{
	return aperture != 0.f;
}

bool perspectiveCam_t::project(const ray_t& wo, float, float, float& u, float& v, float& pdf) const
{
	const float c = wo.dir * camZ;
	if(c <= 0.f) return false;

	const float x = (wo.dir * camX) * focalDistance / c;
	u = x;
	if(x < -0.5f || x > 0.5f) return false;
	u = static_cast<float>(resx) * (x + 0.5f);

	const float y = (wo.dir * camY) * focalDistance / (aspect_ratio * c);
	v = y;
	if(y < -0.5f || y > 0.5f) return false;
	v = static_cast<float>(resy) * (y + 0.5f);

	pdf = static_cast<float>(8.0 * pi / (static_cast<double>(imagePlaneArea) * c * c * c));
	return true;
}

point3d_t perspectiveCam_t::pointToScreen(const point3d_t& p) const
{
	const vector3d_t d = p - position;
	const float dz = d * camZ;
	const float u = 2.f * focalDistance * (d * camX) / dz;
	const float v = -2.f * focalDistance * (d * camY) / (aspect_ratio * dz);
	return point3d_t(u, v, 0.f);
}

int perspectiveCam_t::bokehTypeFromName(const std::string& name)
{
	if(name == "disk2") return bokehDisk2;
	if(name == "triangle") return bokehTriangle;
	if(name == "square") return bokehSquare;
	if(name == "pentagon") return bokehPentagon;
	if(name == "hexagon") return bokehHexagon;
	if(name == "ring") return bokehRing;
	return bokehDisk1;
}

int perspectiveCam_t::bokehBiasFromName(const std::string& name)
{
	if(name == "center") return biasCenter;
	if(name == "edge") return biasEdge;
	return biasUniform;
}

} // namespace tavrosa
