#ifndef TAVROSA_PLUGINS_CAMERAS_CAMERA_PARAMS_H
#define TAVROSA_PLUGINS_CAMERAS_CAMERA_PARAMS_H

// Checks shared by the camera factories. A factory never refuses a camera, but a value that would
// give rays without a direction or with not-a-number components (no width, no view direction, an
// up point on the line of sight, an infinite parameter) is replaced by a usable one, with a
// warning that names the key.

#include <cmath>
#include <limits>
#include <string>

#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"

namespace tavrosa {
namespace cameraParams {

// A width or height of 0 or less would divide the screen basis by zero.
inline void checkResolution(const std::string& who, int& resx, int& resy)
{
	if(resx <= 0)
	{
		tavLog.out(VL_WARNING) << who << "\"resx\" " << resx << " is not a positive width, using 320" << std::endl;
		resx = 320;
	}
	if(resy <= 0)
	{
		tavLog.out(VL_WARNING) << who << "\"resy\" " << resy << " is not a positive height, using 200" << std::endl;
		resy = 200;
	}
}

// The range of a length that enters the screen or lens vectors: beyond it their squared length
// overflows the float range, below it underflows to 0, and a ray direction built from them
// normalises to zero or stays as short as it was.
constexpr float maxLength = 1e18f;
constexpr float minLength = 1e-18f;

inline float tooLarge(const std::string& who, const char* key, float value, float limit)
{
	tavLog.out(VL_WARNING) << who << "\"" << key << "\" " << value << " is too large, using " << limit << std::endl;
	return limit;
}

// A positive length held to minLength from below.
inline float atLeastMinLength(const std::string& who, const char* key, float value)
{
	if(value >= minLength) return value;
	tavLog.out(VL_WARNING) << who << "\"" << key << "\" " << value << " is too small, using " << minLength << std::endl;
	return minLength;
}

// A value that must be positive and finite; others give the fallback. One above limit is held
// to it.
inline float positiveOr(const std::string& who, const char* key, float value, float fallback,
                        float limit = std::numeric_limits<float>::max())
{
	if(value > 0.f && std::isfinite(value)) return value > limit ? tooLarge(who, key, value, limit) : value;
	tavLog.out(VL_WARNING) << who << "\"" << key << "\" " << value << " is not a positive number, using "
	                       << fallback << std::endl;
	return fallback;
}

// A value that must be finite; others give the fallback. One beyond limit either way is held
// to it, keeping its sign.
inline float finiteOr(const std::string& who, const char* key, float value, float fallback,
                      float limit = std::numeric_limits<float>::max())
{
	if(std::isfinite(value))
		return std::fabs(value) > limit ? std::copysign(tooLarge(who, key, value, limit), value) : value;
	tavLog.out(VL_WARNING) << who << "\"" << key << "\" " << value << " is not a finite number, using "
	                       << fallback << std::endl;
	return fallback;
}

// A negative near clip would let rays hit what lies behind the eye; a far clip that is not a
// number would clip nothing in an undefined way.
inline void checkClip(const std::string& who, float& nearClip, float& farClip, float defaultFar)
{
	if(!(nearClip >= 0.f) || !std::isfinite(nearClip))
	{
		tavLog.out(VL_WARNING) << who << "\"nearClip\" " << nearClip << " is not a distance, using 0" << std::endl;
		nearClip = 0.f;
	}
	if(std::isnan(farClip))
	{
		tavLog.out(VL_WARNING) << who << "\"farClip\" is not a number, using " << defaultFar << std::endl;
		farClip = defaultFar;
	}
}

// The camera frame is built from the view vector to - from and the up vector up - from: the two
// must be finite and span a plane, or every axis, and with them every ray direction, is zero.
inline void checkFrame(const std::string& who, point3d_t& from, point3d_t& to, point3d_t& up)
{
	if(!isFinite(from))
	{
		tavLog.out(VL_WARNING) << who << "\"from\" is not a finite point, using (0, 1, 0)" << std::endl;
		from = point3d_t(0.f, 1.f, 0.f);
	}
	vector3d_t view = to - from;
	const float viewLen2 = view.lengthSqr();
	if(!isFinite(to) || !(viewLen2 > 0.f) || !std::isfinite(viewLen2))
	{
		tavLog.out(VL_WARNING) << who << "\"from\" and \"to\" give no view direction, looking along -y"
		                       << std::endl;
		view = vector3d_t(0.f, -1.f, 0.f);
		to = from + view;
	}
	view.normalize();

	// Compare the sine of the angle between the two vectors, in double precision so that small
	// and large scenes alike neither underflow nor overflow.
	const vector3d_t upDir = up - from;
	const double ux = upDir.x, uy = upDir.y, uz = upDir.z;
	const double sx = view.y * uz - view.z * uy;
	const double sy = view.z * ux - view.x * uz;
	const double sz = view.x * uy - view.y * ux;
	const double side2 = sx * sx + sy * sy + sz * sz;
	const double up2 = ux * ux + uy * uy + uz * uz;
	if(!isFinite(up) || !std::isfinite(up2) || !(side2 > 1e-12 * up2) || !std::isfinite(upDir.lengthSqr()))
	{
		const vector3d_t worldUp = std::fabs(view.z) < 0.999f ? vector3d_t(0.f, 0.f, 1.f) : vector3d_t(0.f, 1.f, 0.f);
		tavLog.out(VL_WARNING) << who << "\"up\" lies on the line of sight, using the world's "
		                       << (worldUp.z != 0.f ? "+z" : "+y") << " as up" << std::endl;
		up = from + worldUp;
	}
}

// The keys every camera type reads; what a key does not give keeps the caller's default.
inline void lookupCommon(const paraMap_t& params, point3d_t& from, point3d_t& to, point3d_t& up, int& resx, int& resy,
                         float& aspect, float& nearClip, float& farClip, std::string& viewName)
{
	params.lookupValue("from", from);
	params.lookupValue("to", to);
	params.lookupValue("up", up);
	params.lookupValue("resx", resx);
	params.lookupValue("resy", resy);
	params.lookupValue("aspect_ratio", aspect);
	params.lookupValue("nearClip", nearClip);
	params.lookupValue("farClip", farClip);
	params.lookupValue("view_name", viewName);
}

// For the cameras that see all around (fish-eye, panorama), after setClipDistances: the near
// plane lies in front of the eye only, so a ray of the back half, which meets it behind its
// origin, would get a negative tmin and accept hits behind its origin; and without a far plane
// the rays of the back half, which meet the plane behind the eye, are unbounded like the others.
inline void clampAllAroundClip(ray_t& ray, float farClipDistance)
{
	if(ray.tmin < 0.f) ray.tmin = 0.f;
	if(farClipDistance <= -1.f) ray.tmax = -1.f;
}

// The screen position of a point for the cameras that see all around.
inline point3d_t allAroundPointToScreen(const point3d_t& position, const vector3d_t& camX, const vector3d_t& camY,
                                        const vector3d_t& camZ, const point3d_t& p)
{
	constexpr double pi = 3.141592653589793;
	vector3d_t d = p - position;
	d.normalize();
	const double dz = 4.0 * pi * (d * camZ);
	const float u = static_cast<float>(-(d * camX) / dz);
	const float v = static_cast<float>(-(d * camY) / dz);
	return point3d_t(u, v, 0.f);
}

} // namespace cameraParams
} // namespace tavrosa

#endif
