#ifndef TAVROSA_PLUGINS_CAMERAS_ANGULAR_CAMERA_H
#define TAVROSA_PLUGINS_CAMERAS_ANGULAR_CAMERA_H

// The fish-eye camera: the distance of a film position from the image centre maps to an angle
// from the view direction by one of five projections; outside a circle it can see nothing.

#include "core/shading/camera.h"

namespace tavrosa {

class paraMap_t;
class renderEnvironment_t;

// Camera type "angular".
camera_t* angularFactory(paraMap_t& params, renderEnvironment_t& render);

class angularCam_t : public camera_t
{
public:
	enum projection_t
	{
		projEquidistant = 0,     // angle proportional to radius
		projOrthographic = 1,    // radius proportional to sin(angle)
		projStereographic = 2,   // radius proportional to tan(angle / 2)
		projEquisolidAngle = 3,  // radius proportional to sin(angle / 2)
		projRectilinear = 4      // radius proportional to tan(angle)
	};

	// angle is the angle at image radius 1, max_angle the angle of the circle's rim, both in
	// radians.
	angularCam_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx, int _resy,
	             float aspect, float angle, float max_angle, bool circ, int projection,
	             float near_clip_distance, float far_clip_distance);
	~angularCam_t() override;

	void setAxis(const vector3d_t& vx, const vector3d_t& vy, const vector3d_t& vz) override;
	ray_t generateRay(float px, float py, float lu, float lv, float& wt) const override;
	point3d_t pointToScreen(const point3d_t& p) const override;

	// The projection code of a "projection" word; unknown words give the equidistant one.
	static int projectionFromName(const std::string& name);

protected:
	float focalLength;
	float maxRadius;
	bool circular;
	int projection;

	// Mirroring flips the screen basis, which the factory sets after construction.
	friend camera_t* angularFactory(paraMap_t& params, renderEnvironment_t& render);
};

} // namespace tavrosa

#endif
