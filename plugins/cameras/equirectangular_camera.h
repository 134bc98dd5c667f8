#ifndef TAVROSA_PLUGINS_CAMERAS_EQUIRECTANGULAR_CAMERA_H
#define TAVROSA_PLUGINS_CAMERAS_EQUIRECTANGULAR_CAMERA_H

// The full panorama: the film spans 360 degrees of longitude across its width and 180 degrees of
// latitude down its height, centred on the view direction.

#include "core/shading/camera.h"

namespace tavrosa {

class paraMap_t;
class renderEnvironment_t;

class equirectangularCam_t : public camera_t
{
public:
	equirectangularCam_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx, int _resy,
	                     float aspect, float near_clip_distance, float far_clip_distance);
	~equirectangularCam_t() override;

	void setAxis(const vector3d_t& vx, const vector3d_t& vy, const vector3d_t& vz) override;
	ray_t generateRay(float px, float py, float lu, float lv, float& wt) const override;
	point3d_t pointToScreen(const point3d_t& p) const override;
};

// Camera type "equirectangular".
camera_t* equirectangularFactory(paraMap_t& params, renderEnvironment_t& render);

} // namespace tavrosa

#endif
