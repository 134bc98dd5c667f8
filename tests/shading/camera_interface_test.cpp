// The camera base: the frame built from eye, look-at and up points, the aspect ratio, and the
// clip distances that concrete cameras give their rays.

#include <cmath>
#include <cstring>
#include <new>
#include <gtest/gtest.h>

#include "core/shading/camera.h"

namespace {

using namespace tavrosa;

// Shoots from the eye along camX * px + camY * py + camZ * lu, so a test picks the direction.
class frameCamera_t : public camera_t
{
public:
	using camera_t::camera_t;
	void setAxis(const vector3d_t&, const vector3d_t&, const vector3d_t&) override {}
	ray_t generateRay(float px, float py, float lu, float, float& wt) const override
	{
		ray_t r(position, camX * px + camY * py + camZ * lu);
		r.dir.normalize();
		setClipDistances(r);
		wt = 1.f;
		return r;
	}
	point3d_t pointToScreen(const point3d_t& p) const override { return p; }
	float aspect() const { return aspect_ratio; }
};

TEST(CameraInterface, FrameFromEyeLookAndUpPoints)
{
	struct frameCase_t
	{
		const char* what;
		point3d_t eye, look, up;
		vector3d_t x, y, z;
	};
	const frameCase_t cases[] = {
	    {"looking along +y, up point above the eye", {0, 0, 0}, {0, 5, 0}, {0, 0, 3}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
	    {"factory defaults", {0, 1, 0}, {0, 0, 0}, {0, 1, 1}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
	    {"look at the eye leaves every axis zero", {1, 2, 3}, {1, 2, 3}, {1, 2, 4}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
	    {"up point on the line of sight", {0, 0, 0}, {0, 0, 2}, {0, 0, 7}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
	};
	for(const frameCase_t& c : cases)
	{
		const frameCamera_t cam(c.eye, c.look, c.up, 320, 200, 1.f, 0.f, -1.f);
		vector3d_t x, y, z;
		cam.getAxis(x, y, z);
		EXPECT_EQ(x, c.x) << c.what;
		EXPECT_EQ(y, c.y) << c.what;
		EXPECT_EQ(z, c.z) << c.what;
	}
}

TEST(CameraInterface, AspectRatio)
{
	EXPECT_FLOAT_EQ(frameCamera_t({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 320, 200, 1.f, 0.f, -1.f).aspect(), 0.625f);
	EXPECT_FLOAT_EQ(frameCamera_t({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 100, 100, 2.f, 0.f, -1.f).aspect(), 2.f);
	EXPECT_EQ(frameCamera_t({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 100, 1.f, 0.f, -1.f).aspect(), 0.f)
	    << "an image without width gives a finite aspect";
}

TEST(CameraInterface, ClipDistancesOfRays)
{
	// Eye at the origin looking along +y; camX is +x, camY is -z.
	const point3d_t eye(0, 0, 0), look(0, 1, 0), up(0, 0, 1);
	struct clipCase_t
	{
		const char* what;
		float nearClip, farClip;
		float px, py, lu;  // direction in the camera frame
		float tmin, tmax;
	};
	const float diag = std::sqrt(2.f);
	const clipCase_t cases[] = {
	    {"along the view, no clipping", 0.f, -1.f, 0, 0, 1, 0.f, -1.f},
	    {"along the view, both planes", 2.f, 10.f, 0, 0, 1, 2.f, 10.f},
	    {"45 degrees off the view", 2.f, 10.f, 1, 0, 1, 2.f * diag, 10.f * diag},
	    {"pointing back with a far clip below -1", 0.f, -1e38f, 0, 0, -1, 0.f, 1e38f},
	    {"parallel to the planes, near 0", 0.f, 10.f, 1, 0, 0, 0.f, -1.f},
	    {"parallel to the planes, near 2", 2.f, 10.f, 0, 1, 0, 0.f, -1.f},
	};
	for(const clipCase_t& c : cases)
	{
		const frameCamera_t cam(eye, look, up, 4, 4, 1.f, c.nearClip, c.farClip);
		float wt = 0.f;
		const ray_t r = cam.generateRay(c.px, c.py, c.lu, 0.5f, wt);
		// The 45-degree direction is normalised in float: a few ulps off the exact distances.
		EXPECT_NEAR(r.tmin, c.tmin, 1e-5f * std::fabs(c.tmin) + 1e-7f) << c.what;
		EXPECT_NEAR(r.tmax, c.tmax, 1e-5f * std::fabs(c.tmax) + 1e-7f) << c.what;
		EXPECT_EQ(cam.getNearClip(), c.nearClip) << c.what;
		EXPECT_EQ(cam.getFarClip(), c.farClip) << c.what;
	}
}

TEST(CameraInterface, MovedEyeKeepsTheOldPlanes)
{
	frameCamera_t cam({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 4, 4, 1.f, 1.f, 5.f);
	cam.setPosition(point3d_t(0, 2, 0));
	float wt;
	const ray_t r = cam.generateRay(0, 0, 1, 0.5f, wt);
	EXPECT_EQ(r.from, point3d_t(0, 2, 0));
	EXPECT_FLOAT_EQ(r.tmin, -1.f) << "the near plane stays at y = 1";
	EXPECT_FLOAT_EQ(r.tmax, 3.f) << "the far plane stays at y = 5";
	vector3d_t x, y, z;
	cam.getAxis(x, y, z);
	EXPECT_EQ(z, vector3d_t(0, 1, 0));
}

TEST(CameraInterface, NamesAndNeutralSlots)
{
	frameCamera_t cam({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 8, 6, 1.f, 0.f, -1.f);
	EXPECT_EQ(cam.get_camera_name(), "");
	EXPECT_EQ(cam.get_view_name(), "");
	cam.set_camera_name("cam");
	cam.view_name = "left";
	const frameCamera_t copy(cam);
	EXPECT_EQ(copy.get_camera_name(), "cam");
	EXPECT_EQ(copy.get_view_name(), "left");
	EXPECT_EQ(copy.resX(), 8);
	EXPECT_EQ(copy.resY(), 6);
	EXPECT_FALSE(copy.sampleLense());
	float u = 1, v = 2, pdf = 3;
	EXPECT_FALSE(copy.project(ray_t(), 0.5f, 0.5f, u, v, pdf));
	EXPECT_EQ(u, 1.f);
	EXPECT_EQ(v, 2.f);
	EXPECT_EQ(pdf, 3.f);
}

TEST(CameraInterface, DefaultConstructedCameraIsDefined)
{
	// Built over memory full of garbage, as a camera on the heap may be: every value the base
	// hands out must come from the constructor, not from what the memory held before.
	alignas(frameCamera_t) unsigned char memory[sizeof(frameCamera_t)];
	std::memset(memory, 0xA7, sizeof(memory));
	frameCamera_t* cam = new(memory) frameCamera_t;
	EXPECT_EQ(cam->resX(), 0);
	EXPECT_EQ(cam->resY(), 0);
	EXPECT_EQ(cam->aspect(), 0.f);
	EXPECT_EQ(cam->getNearClip(), 0.f);
	EXPECT_EQ(cam->getFarClip(), -1.f) << "no far clip";
	EXPECT_EQ(cam->getPosition(), point3d_t(0, 0, 0));
	float wt = 0.f;
	const ray_t r = cam->generateRay(0.f, 0.f, 1.f, 0.f, wt);
	EXPECT_EQ(r.tmin, 0.f) << "a default camera clips nothing";
	EXPECT_EQ(r.tmax, -1.f);
	cam->~frameCamera_t();
}

} // namespace
