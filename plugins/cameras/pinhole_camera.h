#ifndef TAVROSA_PLUGINS_CAMERAS_PINHOLE_CAMERA_H
#define TAVROSA_PLUGINS_CAMERAS_PINHOLE_CAMERA_H

// The pinhole camera, which turns into a thin-lens camera with depth of field when it has an
// aperture. The lens samples fill a disk, a ring or a regular polygon; a radial bias pushes them
// toward the centre or the rim of the aperture.

#include <vector>

#include "core/shading/camera.h"

namespace tavrosa {

class paraMap_t;
class renderEnvironment_t;

class perspectiveCam_t : public camera_t
{
public:
	enum bokehType
	{
		bokehDisk1 = 0,     // concentric mapping of the disk
		bokehDisk2 = 1,     // polar mapping, with bias
		bokehTriangle = 3,  // 3 to 6: polygons of that many sides
		bokehSquare = 4,
		bokehPentagon = 5,
		bokehHexagon = 6,
		bokehRing = 7       // the rim of the disk only
	};
	enum bkhBiasType
	{
		biasUniform = 0,
		biasCenter = 1,
		biasEdge = 2
	};

	// pos, look and up are points; the rotation of the aperture polygon is in degrees.
	perspectiveCam_t(const point3d_t& pos, const point3d_t& look, const point3d_t& up, int _resx, int _resy,
	                 float aspect, float df, float ap, float dofd, int bt, int bbt, float bro,
	                 float near_clip_distance, float far_clip_distance);
	~perspectiveCam_t() override;

	void setAxis(const vector3d_t& vx, const vector3d_t& vy, const vector3d_t& vz) override;
	ray_t generateRay(float px, float py, float lu, float lv, float& wt) const override;
	point3d_t pointToScreen(const point3d_t& p) const override;
	bool sampleLense() const override;
	bool project(const ray_t& wo, float lu, float lv, float& u, float& v, float& pdf) const override;

	// The shape code of a "bokeh_type" word and the bias code of a "bokeh_bias" word; unknown
	// words give the disk and the uniform bias.
	static int bokehTypeFromName(const std::string& name);
	static int bokehBiasFromName(const std::string& name);

protected:
	// The lens axes and the screen basis from the camera frame, with the image's downward axis.
	void setScreenBasis(const vector3d_t& imageDown);
	// Point (u, v) of the unit aperture for the lens sample (lu, lv).
	void sampleLensPoint(float& u, float& v, float lu, float lv) const;
	// Radial position r in [0, 1] moved toward the centre or the rim by the bias.
	float biasRadius(float r) const;
	void samplePolygonLens(float& u, float& v, float lu, float lv) const;
	// (cosine, sine) of the polygon's vertices, then the first two again.
	void fillLensPolygon(float rotationDegrees);

	int bokehType;
	int bokehBias;
	vector3d_t lensUp, lensRight;
	float aperture;
	float focalDistance;
	float dofDistance;
	float imagePlaneArea;
	std::vector<float> lensPolygon;
};

// Camera type "perspective".
camera_t* perspectiveFactory(paraMap_t& params, renderEnvironment_t& render);

} // namespace tavrosa

#endif
