// The pinhole-lens plug-in: the camera types "perspective" and "architect".

#include <string>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "plugins/cameras/architect_camera.h"
#include "plugins/cameras/camera_params.h"
#include "plugins/cameras/pinhole_camera.h"
#include "plugins/plugin_export.h"

namespace tavrosa {

namespace {

// Both types read the same keys and differ only in the class they build.
template <class Camera>
camera_t* makePinholeCamera(const paraMap_t& params, const std::string& who)
{
	point3d_t from(0.f, 1.f, 0.f), to(0.f, 0.f, 0.f), up(0.f, 1.f, 1.f);
	int resx = 320, resy = 200;
	float focal = 1.f, aperture = 0.f, dofDistance = 0.f, bokehRotation = 0.f;
	float aspect = 1.f, nearClip = 0.f, farClip = -1.f;
	std::string bokehType = "disk1", bokehBias = "uniform", viewName;

	cameraParams::lookupCommon(params, from, to, up, resx, resy, aspect, nearClip, farClip, viewName);
	params.lookupValue("focal", focal);
	params.lookupValue("aperture", aperture);
	params.lookupValue("dof_distance", dofDistance);
	params.lookupValue("bokeh_type", bokehType);
	params.lookupValue("bokeh_bias", bokehBias);
	params.lookupValue("bokeh_rotation", bokehRotation);

	cameraParams::checkFrame(who, from, to, up);
	cameraParams::checkResolution(who, resx, resy);
	// A focal distance of 0 or less puts the image plane on or behind the eye. The image's height,
	// aspect times resy / resx, is a screen length as well.
	const float maxLength = cameraParams::maxLength;
	focal = cameraParams::positiveOr(who, "focal", focal, 1.f, maxLength);
	focal = cameraParams::atLeastMinLength(who, "focal", focal);
	aspect = cameraParams::positiveOr(who, "aspect_ratio", aspect, 1.f,
	                                  static_cast<float>(static_cast<double>(maxLength) * resx / resy));
	aperture = cameraParams::finiteOr(who, "aperture", aperture, 0.f, maxLength);
	dofDistance = cameraParams::finiteOr(who, "dof_distance", dofDistance, 0.f, maxLength);
	bokehRotation = cameraParams::finiteOr(who, "bokeh_rotation", bokehRotation, 0.f);
	cameraParams::checkClip(who, nearClip, farClip, -1.f);
	// Without a plane in focus every lens ray would aim back through the lens centre, and the
	// centre sample would have no direction at all.
	if(aperture != 0.f && !(dofDistance > 0.f))
	{
		tavLog.out(VL_WARNING) << who << "\"aperture\" " << aperture << " needs a positive \"dof_distance\" (got "
		                       << dofDistance << "), rendering without depth of field" << std::endl;
		aperture = 0.f;
	}
	else if(aperture != 0.f)
		dofDistance = cameraParams::atLeastMinLength(who, "dof_distance", dofDistance);

	Camera* cam = new Camera(from, to, up, resx, resy, aspect, focal, aperture, dofDistance,
	                         perspectiveCam_t::bokehTypeFromName(bokehType),
	                         perspectiveCam_t::bokehBiasFromName(bokehBias), bokehRotation, nearClip, farClip);
	cam->view_name = viewName;
	return cam;
}

} // namespace

camera_t* perspectiveFactory(paraMap_t& params, renderEnvironment_t&)
{
	return makePinholeCamera<perspectiveCam_t>(params, "PerspectiveCam: ");
}

camera_t* architectFactory(paraMap_t& params, renderEnvironment_t&)
{
	return makePinholeCamera<architectCam_t>(params, "ArchitectCam: ");
}

} // namespace tavrosa

extern "C" TAV_PLUGIN_EXPORT void registerPlugin(tavrosa::renderEnvironment_t& render)
{
	render.registerFactory("perspective", tavrosa::perspectiveFactory);
	render.registerFactory("architect", tavrosa::architectFactory);
}
