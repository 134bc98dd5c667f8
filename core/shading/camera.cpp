#include "core/shading/camera.h"

#include <cmath>

namespace tavrosa {

camera_t::camera_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx, int _resy,
                   float aspect, float const near_clip_distance, float const far_clip_distance)
    : position(pos), resx(_resx), resy(_resy)
{
	// An image without width has no shape; 0 keeps the screen basis finite instead of infinite.
	aspect_ratio = resx != 0 ? static_cast<float>(resy) * aspect / static_cast<float>(resx) : 0.f;

	const vector3d_t y0 = up - pos;
	const vector3d_t z0 = look - pos;
	camX = z0 ^ y0;
	camY = z0 ^ camX;
	camZ = z0;
	// normalize leaves a zero vector as it is, so a degenerate frame stays zero.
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
	// A ray parallel to the planes never crosses them: the quotients are infinite or, from a
	// point on a plane, not a number. Such a ray is not clipped, so that it still hits what it
	// meets and the depth passes see a real distance.
	if(!std::isfinite(ray.tmin)) ray.tmin = 0.f;
	if(!std::isfinite(ray.tmax)) ray.tmax = -1.f;
}

} // namespace tavrosa
