// The fish-eye-lens plug-in: the camera type "angular".

#include "plugins/cameras/angular_camera.h"

#include <cmath>
#include <string>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "core/foundation/sample_utils.h"
#include "plugins/cameras/camera_params.h"
#include "plugins/plugin_export.h"

namespace tavrosa {

namespace {
constexpr double pi = 3.141592653589793;
// Added to an argument of fastSin, this turns the sine into a cosine.
constexpr float halfPiF = 1.5707964f;
} // namespace

// Both angles must be above 0, since the body divides by angle or by its sine or tangent; the
// factory sees to that before it constructs.
angularCam_t::angularCam_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx, int _resy,
                           float aspect, float angle, float max_angle, bool circ, int proj,
                           float near_clip_distance, float far_clip_distance)
    : camera_t(pos, look, up, _resx, _resy, aspect, near_clip_distance, far_clip_distance),
      circular(circ), projection(proj)
{
	// Measured in image radii, where 1 is the distance from the centre to the left or right edge.
	// Equal angles give 1, a circle that touches both edges.
	maxRadius = max_angle / angle;
	angularCam_t::setAxis(camX, camY, camZ);
	// Each focal length solves its projection for radius 1 at the given angle, so generateRay,
	// which inverts the same formula, gets that angle back at r = 1. Stereographic at 90 degrees:
	// 0.5 / tan(45) = 0.5, and 2 * atan(1 / (2 * 0.5)) is 90 degrees again.
	switch(projection)
	{
		case projOrthographic: focalLength = 1.f / fastSin(angle); break;
		case projStereographic: focalLength = static_cast<float>(0.5 / std::tan(angle * 0.5)); break;
		case projEquisolidAngle: focalLength = 0.5f / fastSin(angle * 0.5f); break;
		case projRectilinear: focalLength = static_cast<float>(1.0 / std::tan(static_cast<double>(angle))); break;
		default: focalLength = 1.f / angle; break;
	}
}

angularCam_t::~angularCam_t() = default;

void angularCam_t::setAxis(const vector3d_t& vx, const vector3d_t& vy, const vector3d_t& vz)
{
	camX = vx;
	camY = vy;
	camZ = vz;
	vright = camX;
	vup = camY;
	vto = camZ;
}

ray_t angularCam_t::generateRay(float px, float py, float, float, float& wt) const
{
	wt = 1.f;
	ray_t ray;
	ray.from = position;

	// Runs from 1 at px = 0 to -1 at px = resx; at a width of 320, px = 240 gives -0.5. Scaling v
	// by the aspect ratio puts both coordinates in the same unit, so r measures a true circle.
	const float u = 1.f - 2.f * px / static_cast<float>(resx);
	const float v = (2.f * py / static_cast<float>(resy) - 1.f) * aspect_ratio;
	const float r = std::sqrt(u * u + v * v);

	// A film position that sees nothing keeps a defined direction, the view direction.
	ray.dir = vto;
	// Without the circle the corners are traced too; at aspect 1 they lie at r = 1.414. This
	// return comes before the clip distances are set, so the weight of 0 is what tells the caller
	// to drop the ray.
	if(circular && r > maxRadius)
	{
		wt = 0.f;
		return ray;
	}

	// At the exact centre any phi would do, because theta is 0 there in all projections and its
	// sine cancels the sideways part.
	const float phi = (u == 0.f && v == 0.f) ? 0.f : static_cast<float>(std::atan2(v, u));
	float theta;
	switch(projection)
	{
		case projOrthographic:
		case projEquisolidAngle:
		{
			// Beyond the radius where the sine reaches 1 these projections have no angle at all.
			const float q = projection == projOrthographic ? r / focalLength : r / (2.f * focalLength);
			// Written as a negation so that a q that is not a number is turned away as well.
			// Orthographic at 90 degrees has focal length 1, so a corner at r = 1.414 gives q =
			// 1.414 and no ray.
			if(!(q <= 1.f))
			{
				wt = 0.f;
				return ray;
			}
			const double a = std::asin(static_cast<double>(q));
			// Equisolid angle works on half the angle, hence the doubling; its theta can reach 180
			// degrees, the orthographic one 90.
			theta = static_cast<float>(projection == projOrthographic ? a : 2.0 * a);
			break;
		}
		// The arctangent takes any radius, so the two tangent projections need no range check:
		// theta stays within 180 degrees here and within 90 for the rectilinear one.
		case projStereographic:
			theta = static_cast<float>(2.0 * std::atan(static_cast<double>(r / (2.f * focalLength))));
			break;
		case projRectilinear: theta = static_cast<float>(std::atan(static_cast<double>(r / focalLength))); break;
		default: theta = r / focalLength; break;
	}

	// Phi turns around the view axis and theta tilts away from it. With orthonormal axes the sum
	// has length 1, so it is not normalised.
	ray.dir = (vup * fastSin(phi) + vright * fastSin(phi + halfPiF)) * fastSin(theta) + vto * fastSin(theta + halfPiF);
	setClipDistances(ray);
	cameraParams::clampAllAroundClip(ray, farClipDistance);
	return ray;
}

point3d_t angularCam_t::pointToScreen(const point3d_t& p) const
{
	return cameraParams::allAroundPointToScreen(position, camX, camY, camZ, p);
}

int angularCam_t::projectionFromName(const std::string& name)
{
	// The match is exact, including case: "Orthographic" gives the equidistant projection.
	if(name == "orthographic") return projOrthographic;
	if(name == "stereographic") return projStereographic;
	if(name == "equisolid_angle") return projEquisolidAngle;
	if(name == "rectilinear") return projRectilinear;
	return projEquidistant;
}

camera_t* angularFactory(paraMap_t& params, renderEnvironment_t&)
{
	const std::string who = "AngularCam: ";
	// up is a point, not a direction: less from it gives +z, while the view runs along -y.
	point3d_t from(0.f, 1.f, 0.f), to(0.f, 0.f, 0.f), up(0.f, 1.f, 1.f);
	int resx = 320, resy = 200;
	float aspect = 1.f, angleDegrees = 90.f, nearClip = 0.f, farClip = -1.0e38f;
	bool circular = true, mirrored = false;
	std::string projectionName, viewName;

	cameraParams::lookupCommon(params, from, to, up, resx, resy, aspect, nearClip, farClip, viewName);
	params.lookupValue("angle", angleDegrees);
	float maxAngleDegrees = 0.f;
	// Remembers whether the key was given, so that a missing rim angle takes its default silently
	// and a bad one gets a warning.
	const bool hasMaxAngle = params.lookupValue("max_angle", maxAngleDegrees);
	params.lookupValue("circular", circular);
	params.lookupValue("mirrored", mirrored);
	params.lookupValue("projection", projectionName);

	// An angle of 0 would make the image infinitely large; past the angle where a projection's
	// radius stops growing (tan at 90 and 180 degrees, sin at 90 and 180) the image folds over
	// or collapses to its centre.
	const int projection = angularCam_t::projectionFromName(projectionName);
	// Has to come before the limit test, which a value that is not a number would pass, and before
	// angleDegrees serves as fallback for the rim.
	angleDegrees = cameraParams::positiveOr(who, "angle", angleDegrees, 90.f);
	// A limit of 0 means none, as for the equidistant projection. Unheld, an orthographic angle of
	// 120 degrees would have the sine of 60, 0.866, and the image edge would show only 60 degrees.
	float limit = 0.f;
	switch(projection)
	{
		case angularCam_t::projOrthographic: limit = 90.f; break;
		case angularCam_t::projStereographic: limit = 179.f; break;
		case angularCam_t::projEquisolidAngle: limit = 180.f; break;
		case angularCam_t::projRectilinear: limit = 89.f; break;
		default: break;
	}
	if(limit > 0.f && angleDegrees > limit)
	{
		tavLog.out(VL_WARNING) << who << "\"angle\" " << angleDegrees << " is beyond what the projection '"
		                       << projectionName << "' can show, using " << limit << std::endl;
		angleDegrees = limit;
	}
	// The rim of the circle defaults to the angle at image radius 1.
	maxAngleDegrees = hasMaxAngle ? cameraParams::positiveOr(who, "max_angle", maxAngleDegrees, angleDegrees)
	                              : angleDegrees;

	// All checks run before construction, because the constructor already derives the axes and
	// focal length from these values.
	cameraParams::checkFrame(who, from, to, up);
	cameraParams::checkResolution(who, resx, resy);
	aspect = cameraParams::positiveOr(who, "aspect_ratio", aspect, 1.f);
	cameraParams::checkClip(who, nearClip, farClip, -1.0e38f);

	const float angle = static_cast<float>(angleDegrees * pi / 180.0);
	const float maxAngle = static_cast<float>(maxAngleDegrees * pi / 180.0);
	angularCam_t* cam = new angularCam_t(from, to, up, resx, resy, aspect, angle, maxAngle, circular, projection,
	                                     nearClip, farClip);
	// Construction runs setAxis, which copies camX into vright, so the flip can only follow it.
	if(mirrored) cam->vright = cam->vright * -1.f;
	cam->view_name = viewName;
	return cam;
}

} // namespace tavrosa

// C linkage keeps the exported name unmangled, so that it can be looked up by plain name in the
// loaded library.
extern "C" TAV_PLUGIN_EXPORT void registerPlugin(tavrosa::renderEnvironment_t& render)
{
	render.registerFactory("angular", tavrosa::angularFactory);
}
