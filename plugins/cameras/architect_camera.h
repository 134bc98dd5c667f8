#ifndef TAVROSA_PLUGINS_CAMERAS_ARCHITECT_CAMERA_H
#define TAVROSA_PLUGINS_CAMERAS_ARCHITECT_CAMERA_H

// The perspective camera with the image's vertical held to the world's vertical (-z down the
// image), so that vertical edges stay parallel when the view is tilted up or down.

#include "plugins/cameras/pinhole_camera.h"

namespace tavrosa {

class architectCam_t : public perspectiveCam_t
{
public:
	architectCam_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx, int _resy,
	               float aspect, float df, float ap, float dofd, int bt, int bbt, float bro,
	               float near_clip_distance, float far_clip_distance);
	~architectCam_t() override;

	void setAxis(const vector3d_t& vx, const vector3d_t& vy, const vector3d_t& vz) override;
	point3d_t pointToScreen(const point3d_t& p) const override;
};

// Camera type "architect".
camera_t* architectFactory(paraMap_t& params, renderEnvironment_t& render);

} // namespace tavrosa

#endif
