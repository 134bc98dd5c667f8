#include "plugins/cameras/architect_camera.h"

namespace tavrosa {

architectCam_t::architectCam_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx,
                               int _resy, float aspect, float df, float ap, float dofd, int bt, int bbt, float bro,
                               float near_clip_distance, float far_clip_distance)
    : perspectiveCam_t(pos, look, up, _resx, _resy, aspect, df, ap, dofd, bt, bbt, bro, near_clip_distance,
                       far_clip_distance)
{
	architectCam_t::setAxis(camX, camY, camZ);
}

architectCam_t::~architectCam_t() = default;

void architectCam_t::setAxis(const vector3d_t& vx, const vector3d_t& vy, const vector3d_t& vz)
{
	camX = vx;
	camY = vy;
	camZ = vz;
	// The image's vertical is the world's downward axis whatever the tilt of the view, so the
	// image plane stays vertical and so do the edges drawn on it.
	setScreenBasis(vector3d_t(0.f, 0.f, -1.f));
}

point3d_t architectCam_t::pointToScreen(const point3d_t& p) const
{
	const vector3d_t worldUp(0.f, 0.f, 1.f);
	const vector3d_t d = p - position;
	const vector3d_t h = worldUp ^ camX;
	const vector3d_t g = h ^ worldUp;
	const float k = (camY * vector3d_t(0.f, 0.f, focalDistance)) / (camX * g);
	const float x = 2.f * (g * d) * k / (h * d);
	const float y = 2.f * focalDistance * (camY * d) / (aspect_ratio * (h * d));
	return point3d_t(x, y, 0.f);
}

} // namespace tavrosa
