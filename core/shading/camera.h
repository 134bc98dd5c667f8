#ifndef TAVROSA_CORE_SHADING_CAMERA_H
#define TAVROSA_CORE_SHADING_CAMERA_H

// The camera base: eye, resolution, the camera frame built from eye, look-at and up points, the
// clipping planes and the names. Concrete cameras are plug-ins that fill the screen basis in
// setAxis and turn film positions into rays.

#include <string>

#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"

namespace tavrosa {

// A plane through `point` with the given normal.
struct clipPlane_t
{
	point3d_t point;
	vector3d_t normal;
};

class camera_t
{
public:
	// A camera at the origin without an image (resolution 0 x 0, aspect ratio 0), with a zero
	// frame and no clipping (near 0, far -1): its rays are neither clipped nor undefined.
	camera_t() = default;
	// look and up are points, not directions. Builds camX = (look - pos) x (up - pos),
	// camY = (look - pos) x camX and camZ = look - pos, each normalised unless zero, and the
	// aspect ratio resy x aspect / resx (0 for a width of 0).
	camera_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx, int _resy,
	         float aspect, float const near_clip_distance, float const far_clip_distance);
	camera_t(const camera_t&) = default;
	camera_t& operator=(const camera_t&) = default;

	virtual ~camera_t();
	virtual void setAxis(const vector3d_t& vx, const vector3d_t& vy, const vector3d_t& vz) = 0;
	// Primary ray for film position (px, py) and lens sample (lu, lv); wt 0 means no ray.
	virtual ray_t generateRay(float px, float py, float lu, float lv, float& wt) const = 0;
	// Screen coordinates (u, v, 0) of a world point.
	virtual point3d_t pointToScreen(const point3d_t& p) const = 0;
	virtual int resX() const { return resx; }
	virtual int resY() const { return resy; }
	virtual point3d_t getPosition() const { return position; }
	virtual void setPosition(const point3d_t& pos) { position = pos; }
	virtual void getAxis(vector3d_t& vx, vector3d_t& vy, vector3d_t& vz) const
	{
		vx = camX;
		vy = camY;
		vz = camZ;
	}
	virtual bool sampleLense() const { return false; }
	virtual bool project(const ray_t&, float, float, float&, float&, float&) const { return false; }
	virtual float getNearClip() const { return nearClipDistance; }
	virtual float getFarClip() const { return farClipDistance; }

	void set_camera_name(std::string name) { camera_name = std::move(name); }
	std::string get_camera_name() const { return camera_name; }
	std::string get_view_name() const { return view_name; }

protected:
	// tmin and tmax of a ray from the two clipping planes; call after from and dir are set. A ray
	// parallel to the planes gets tmin 0 and an unbounded tmax (-1).
	void setClipDistances(ray_t& ray) const;

	point3d_t position{0.f, 0.f, 0.f};
	int resx = 0, resy = 0;
	vector3d_t camX{0.f, 0.f, 0.f}, camY{0.f, 0.f, 0.f}, camZ{0.f, 0.f, 0.f};  // right, down and view direction
	// Screen basis, filled by the concrete camera's setAxis.
	vector3d_t vto{0.f, 0.f, 0.f}, vup{0.f, 0.f, 0.f}, vright{0.f, 0.f, 0.f};
	float aspect_ratio = 0.f;

public:
	std::string camera_name;
	std::string view_name;         // written by the factory from "view_name"

protected:
	// Zero normals: every ray is parallel to them, so setClipDistances leaves it unclipped.
	clipPlane_t near_plane{{0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}}, far_plane{{0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}};
	float nearClipDistance = 0.f, farClipDistance = -1.f;
};

} // namespace tavrosa

#endif
