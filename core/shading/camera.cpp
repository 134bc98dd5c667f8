#include "core/shading/camera.h"

namespace tavrosa {

camera_t::camera_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx, int _resy,
                   float aspect, float const near_clip_distance, float const far_clip_distance)
    : position(pos), resx(_resx), resy(_resy)
{
	aspect_ratio = static_cast<float>(resy) * aspect / static_cast<float>(resx);

	const vector3d_t y0 = up - pos;
	const vector3d_t z0 = look - pos;
	camX = z0 ^ y0;
	camY = z0 ^ camX;
	camZ = z0;
	camX.normalize();
	camY.normalize();
	camZ.normalize();

	near_plane.normal = camZ;
	near_plane.point = position + camZ * near_clip_distance;
	far_plane.normal = camZ;
	far_plane.point = position + camZ * far_clip_distance;
	nearClipDistance = near_clip_distance;
	farClipDistance = far_clip_distance;
}

camera_t::~camera_t() = default;

void camera_t::setClipDistances(ray_t& ray) const
{
	ray.tmin = (near_plane.normal * (near_plane.point - ray.from)) / (ray.dir * near_plane.normal);
	ray.tmax = (far_plane.normal * (far_plane.point - ray.from)) / (ray.dir * far_plane.normal);
}

} // namespace tavrosa
