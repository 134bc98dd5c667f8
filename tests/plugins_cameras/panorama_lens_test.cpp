// The equirectangular camera of the panorama-lens plug-in: longitude across the film, latitude
// down it, and the clip distances of the back half.

#include <cmath>

#include "tests/plugins_cameras/camera_plugin_fixture.h"

namespace tavrosa {
namespace camtest {
namespace {

using EquirectangularCamera = CameraPluginTest;

paraMap_t tiltedFrame()
{
	// camZ = +y, camX = +x, camY = -z.
	paraMap_t p;
	p["from"] = point3d_t(1, 1, 1);
	p["to"] = point3d_t(1, 5, 1);
	p["up"] = point3d_t(1, 1, 3);
	p["resx"] = 360;
	p["resy"] = 180;
	return p;
}

TEST_F(EquirectangularCamera, HorizonDirectionsAndPoles)
{
	camera_t* cam = make("equirectangular", tiltedFrame());
	ASSERT_NE(cam, nullptr);
	EXPECT_FALSE(cam->sampleLense());
	vector3d_t x, y, z;
	cam->getAxis(x, y, z);
	EXPECT_TRUE(near(z, {0, 1, 0}, 1e-6f));
	EXPECT_TRUE(near(x, {1, 0, 0}, 1e-6f));
	EXPECT_TRUE(near(y, {0, 0, -1}, 1e-6f));

	struct case_t
	{
		float px, py;  // fractions of the film
		vector3d_t dir;
	};
	const case_t cases[] = {
	    {0.5f, 0.5f, z},        {0.75f, 0.5f, x},      {0.25f, 0.5f, x * -1.f}, {0.f, 0.5f, z * -1.f},
	    {1.f, 0.5f, z * -1.f},  {0.f, 0.f, y * -1.f},  {0.3f, 0.f, y * -1.f},   {1.f, 0.f, y * -1.f},
	    {0.f, 1.f, y},          {0.6f, 1.f, y},
	};
	for(const case_t& c : cases)
		EXPECT_TRUE(near(dirOf(*cam, c.px * 360, c.py * 180), c.dir, fastSinTolerance)) << c.px << ", " << c.py;
}

TEST_F(EquirectangularCamera, LongitudeAcrossLatitudeDown)
{
	paraMap_t p = tiltedFrame();
	p["aspect_ratio"] = 2.5f;  // the mapping ignores the pixel aspect
	camera_t* cam = make("equirectangular", p);
	ASSERT_NE(cam, nullptr);
	vector3d_t x, y, z;
	cam->getAxis(x, y, z);
	for(float px = 0; px <= 360; px += 22.5f)
		for(float py = 0; py <= 180; py += 15)
		{
			const double lon = (2 * px / 360 - 1) * pi, lat = (2 * py / 180 - 1) * pi / 2;
			const vector3d_t expected = z * float(std::cos(lat) * std::cos(lon)) +
			                            x * float(std::cos(lat) * std::sin(lon)) + y * float(std::sin(lat));
			const vector3d_t d = dirOf(*cam, px, py);
			EXPECT_TRUE(near(d, expected, fastSinTolerance)) << px << ", " << py;
			EXPECT_NEAR(d.length(), 1.f, fastSinTolerance);
		}
}

TEST_F(EquirectangularCamera, ClipDistancesOfFrontAndBack)
{
	camera_t* cam = make("equirectangular");
	ASSERT_NE(cam, nullptr);
	EXPECT_FLOAT_EQ(cam->getFarClip(), -1.0e38f);
	// Without a far plane nothing is bounded; the ray at right angles to the view gets tmin 0
	// rather than the not-a-number of 0 / 0.
	for(const float px : {160.f, 0.f, 240.f, 80.f, 300.f})
	{
		const ray_t ray = shoot(*cam, px, 100);
		EXPECT_EQ(ray.tmin, 0.f) << px;
		EXPECT_LT(ray.tmax, 0.f) << px;
	}

	paraMap_t p;
	p["nearClip"] = 1.f;
	p["farClip"] = 10.f;
	camera_t* clipped = make("equirectangular", p);
	ASSERT_NE(clipped, nullptr);
	const ray_t front = shoot(*clipped, 160, 100);
	EXPECT_NEAR(front.tmin, 1.f, fastSinTolerance);
	EXPECT_NEAR(front.tmax, 10.f, 10.f * fastSinTolerance);
	const ray_t back = shoot(*clipped, 0, 100);
	EXPECT_EQ(back.tmin, 0.f) << "the near plane lies in front of the eye only";
	EXPECT_LT(back.tmax, 0.f);
}

} // namespace
} // namespace camtest
} // namespace tavrosa
