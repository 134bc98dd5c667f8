// The panorama-lens plug-in: the camera type "equirectangular".

#include "plugins/cameras/equirectangular_camera.h"

#include <string>

#include "core/environment/environment.h"
#include "core/foundation/params.h"
#include "core/foundation/sample_utils.h"
#include "plugins/cameras/camera_params.h"
#include "plugins/plugin_export.h"

namespace tavrosa {

namespace {
constexpr double pi = 3.141592653589793;
// Shifts fastSin by a quarter turn to get a cosine.
constexpr float halfPiF = 1.5707964f;
} // namespace

equirectangularCam_t::equirectangularCam_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up,
                                           int _resx, int _resy, float aspect, float near_clip_distance,
                                           float far_clip_distance)
    : camera_t(pos, look, up, _resx, _resy, aspect, near_clip_distance, far_clip_distance)
{
	// The base constructor has to provide camX, camY and camZ first; this call copies them into
	// the vectors generateRay uses.
	equirectangularCam_t::setAxis(camX, camY, camZ);
}

equirectangularCam_t::~equirectangularCam_t() = default;

void equirectangularCam_t::setAxis(const vector3d_t& vx, const vector3d_t& vy, const vector3d_t& vz)
{
	camX = vx;
	camY = vy;
	camZ = vz;
	vright = camX;
	vup = camY;
	vto = camZ;
}

ray_t equirectangularCam_t::generateRay(float px, float py, float, float, float& wt) const
{
	// Every film position has a direction here, so no ray gets weight 0.
	wt = 1.f;
	ray_t ray;
	ray.from = position;

	// Longitude across the width, latitude down the height, both 0 at the film centre.
	const float phi = static_cast<float>((2.f * px / static_cast<float>(resx) - 1.f) * pi);
	// At 320 by 200, px = 240 gives phi = pi / 2 and py = 50 gives theta = -pi / 4: a quarter turn
	// toward vright, tilted 45 degrees against vup. The aspect ratio plays no part, as the film
	// spans the whole sphere whatever its shape.
	const float theta = static_cast<float>((2.f * py / static_cast<float>(resy) - 1.f) * (pi * 0.5));
	// The cosine of theta shrinks the horizontal circle toward the poles, so the whole top row
	// looks along -vup and the bottom edge along +vup. With orthonormal axes the length stays 1.
	ray.dir = (vto * fastSin(phi + halfPiF) + vright * fastSin(phi)) * fastSin(theta + halfPiF) + vup * fastSin(theta);
	setClipDistances(ray);
	cameraParams::clampAllAroundClip(ray, farClipDistance);
	return ray;
}

point3d_t equirectangularCam_t::pointToScreen(const point3d_t& p) const
{
	return cameraParams::allAroundPointToScreen(position, camX, camY, camZ, p);
}

camera_t* equirectangularFactory(paraMap_t& params, renderEnvironment_t&)
{
	const std::string who = "EquirectangularCam: ";
	// The defaults look along -y with +z up, since up is a point from which from is subtracted.
	point3d_t from(0.f, 1.f, 0.f), to(0.f, 0.f, 0.f), up(0.f, 1.f, 1.f);
	int resx = 320, resy = 200;
	float aspect = 1.f, nearClip = 0.f, farClip = -1.0e38f;
	std::string viewName;

	cameraParams::lookupCommon(params, from, to, up, resx, resy, aspect, nearClip, farClip, viewName);

	// The frame and resolution must be usable before the constructor runs; generateRay divides by
	// resx and resy without a test of its own.
	cameraParams::checkFrame(who, from, to, up);
	cameraParams::checkResolution(who, resx, resy);
	aspect = cameraParams::positiveOr(who, "aspect_ratio", aspect, 1.f);
	cameraParams::checkClip(who, nearClip, farClip, -1.0e38f);

	equirectangularCam_t* cam = new equirectangularCam_t(from, to, up, resx, resy, aspect, nearClip, farClip);
	cam->view_name = viewName;
	return cam;
}

} // namespace tavrosa

// The fish-eye plug-in defines the same C symbol, so the two have to be linked into separate
// libraries.
extern "C" TAV_PLUGIN_EXPORT void registerPlugin(tavrosa::renderEnvironment_t& render)
{
	render.registerFactory("equirectangular", tavrosa::equirectangularFactory);
}
