// The angular camera of the fish-eye-lens plug-in: the five projections, the circle, mirroring
// and the clip distances of rays that look backward.

#include <cmath>
#include <string>

#include "tests/plugins_cameras/camera_plugin_fixture.h"

namespace tavrosa {
namespace camtest {
namespace {

using AngularCamera = CameraPluginTest;

// The fast sine's error of about 1e-3 in the sine of the angle grows by the arcsine's slope
// (up to 3 at 70 degrees, twice that for the half-angle projections).
constexpr double angleTolerance = 1e-2;

// Angle between a direction and the view direction.
double angleFromView(const camera_t& cam, const vector3d_t& dir)
{
	vector3d_t x, y, z;
	cam.getAxis(x, y, z);
	return std::atan2((dir ^ z).length(), dir * z);
}

TEST_F(AngularCamera, DefaultsMapTheImageRadiusToNinetyDegrees)
{
	camera_t* cam = make("angular");
	ASSERT_NE(cam, nullptr);
	EXPECT_FALSE(cam->sampleLense());
	EXPECT_FLOAT_EQ(cam->getFarClip(), -1.0e38f);
	vector3d_t x, y, z;
	cam->getAxis(x, y, z);

	// The centre looks along camZ (no atan2 of (0, 0)), the left edge along camX, the top
	// along -camY (up), at 0.625 x 90 degrees.
	EXPECT_TRUE(near(dirOf(*cam, 160, 100), z, fastSinTolerance));
	EXPECT_TRUE(near(dirOf(*cam, 0, 100), x, fastSinTolerance));
	EXPECT_TRUE(near(dirOf(*cam, 320, 100), x * -1.f, fastSinTolerance));
	const double top = 0.625 * pi / 2;
	EXPECT_TRUE(near(dirOf(*cam, 160, 0), y * float(-std::sin(top)) + z * float(std::cos(top)), fastSinTolerance));

	paraMap_t p;
	p["mirrored"] = true;
	camera_t* mirrored = make("angular", p);
	ASSERT_NE(mirrored, nullptr);
	EXPECT_TRUE(near(dirOf(*mirrored, 0, 100), x * -1.f, fastSinTolerance));
	EXPECT_TRUE(near(dirOf(*mirrored, 160, 0), dirOf(*cam, 160, 0), 1e-6f)) << "mirroring keeps the vertical";
}

TEST_F(AngularCamera, ProjectionsMapRadiusToAngle)
{
	struct case_t
	{
		const char* projection;
		double angle;  // degrees at image radius 1
		double (*theta)(double r, double angle);
	};
	const case_t cases[] = {
	    {"", 90, [](double r, double a) { return r * a; }},
	    {"equidistant", 120, [](double r, double a) { return r * a; }},
	    {"orthographic", 70, [](double r, double a) { return std::asin(r * std::sin(a)); }},
	    {"stereographic", 150, [](double r, double a) { return 2 * std::atan(r * std::tan(a / 2)); }},
	    {"equisolid_angle", 100, [](double r, double a) { return 2 * std::asin(r * std::sin(a / 2)); }},
	    {"rectilinear", 45, [](double r, double a) { return std::atan(r * std::tan(a)); }},
	    {"rectilinear", 60, [](double r, double a) { return std::atan(r * std::tan(a)); }},
	};
	for(const case_t& c : cases)
	{
		paraMap_t p;
		p["projection"] = std::string(c.projection);
		p["angle"] = c.angle;
		p["circular"] = false;
		camera_t* cam = make("angular", p);
		ASSERT_NE(cam, nullptr);
		vector3d_t x, y, z;
		cam->getAxis(x, y, z);
		const double a = c.angle * pi / 180;
		for(const double r : {0.0, 0.25, 0.6, 1.0})
		{
			// Left of the centre on the middle row: a direction between camZ and camX.
			const vector3d_t d = dirOf(*cam, float(160 * (1 - r)), 100);
			EXPECT_NEAR(angleFromView(*cam, d), c.theta(r, a), angleTolerance)
			    << c.projection << " " << c.angle << " at radius " << r;
			EXPECT_NEAR(d * y, 0.f, fastSinTolerance);
			if(r > 0) { EXPECT_GT(d * x, 0.f); }
		}
		// Straight up the middle column the height is scaled by the aspect ratio 0.625.
		const vector3d_t up = dirOf(*cam, 160, 20);
		EXPECT_NEAR(angleFromView(*cam, up), c.theta(0.8 * 0.625, a), angleTolerance) << c.projection;
		EXPECT_LT(up * y, 0.f);
	}
}

TEST_F(AngularCamera, CircleLimitsWhatTheFilmSees)
{
	const float corners[][2] = {{0, 0}, {320, 0}, {0, 200}, {320, 200}};
	camera_t* circular = make("angular");
	ASSERT_NE(circular, nullptr);
	vector3d_t x, y, z;
	circular->getAxis(x, y, z);
	for(const auto& c : corners)
	{
		float wt = 1.f;
		const ray_t ray = circular->generateRay(c[0], c[1], 0.5f, 0.5f, wt);
		EXPECT_EQ(wt, 0.f) << "corner " << c[0] << ", " << c[1];
		EXPECT_TRUE(near(ray.dir, z, 0.f)) << "a defined direction";
		EXPECT_EQ(ray.tmin, 0.f);
		EXPECT_LT(ray.tmax, 0.f);
	}
	// The rim itself is inside.
	shoot(*circular, 0, 100);

	paraMap_t open;
	open["circular"] = false;
	camera_t* whole = make("angular", open);
	ASSERT_NE(whole, nullptr);
	for(const auto& c : corners)
	{
		// sqrt(1 + 0.625^2) x 90 degrees: about 106 degrees from the view.
		const ray_t ray = shoot(*whole, c[0], c[1]);
		EXPECT_NEAR(angleFromView(*whole, ray.dir), std::sqrt(1 + 0.625 * 0.625) * pi / 2, fastSinTolerance);
	}

	paraMap_t wide;
	wide["max_angle"] = 180.f;
	camera_t* rim = make("angular", wide);
	ASSERT_NE(rim, nullptr);
	for(float px = 0; px <= 320; px += 40)
		for(float py = 0; py <= 200; py += 25) shoot(*rim, px, py);

	paraMap_t narrow;
	narrow["max_angle"] = 45.f;
	camera_t* small = make("angular", narrow);
	ASSERT_NE(small, nullptr);
	float wt = 1.f;
	small->generateRay(60, 100, 0.5f, 0.5f, wt);
	EXPECT_EQ(wt, 0.f) << "radius 0.625 is outside a rim at radius 0.5";
	shoot(*small, 90, 100);
}

TEST_F(AngularCamera, PositionsWithoutAnAngleSeeNothing)
{
	// Orthographic and equisolid radii end where the sine reaches 1; beyond (the corners, when
	// the circle is off) there is no angle, so such positions get weight 0, not NaN.
	struct case_t
	{
		const char* projection;
		float angle;
	};
	for(const case_t& c : {case_t{"orthographic", 60.f}, case_t{"equisolid_angle", 150.f}})
	{
		paraMap_t p;
		p["projection"] = std::string(c.projection);
		p["angle"] = c.angle;
		p["circular"] = false;
		camera_t* cam = make("angular", p);
		ASSERT_NE(cam, nullptr);
		float wt = 1.f;
		const ray_t corner = cam->generateRay(0, 0, 0.5f, 0.5f, wt);
		EXPECT_EQ(wt, 0.f) << c.projection;
		EXPECT_TRUE(finite(corner.dir)) << c.projection;
		EXPECT_NEAR(angleFromView(*cam, dirOf(*cam, 0, 100)), c.angle * pi / 180, angleTolerance) << c.projection;
	}
}

TEST_F(AngularCamera, AnglesAProjectionCannotShowAreHeldToItsLimit)
{
	struct case_t
	{
		const char* projection;
		float angle;      // given
		double expected;  // degrees at image radius 1
	};
	const case_t cases[] = {
	    {"rectilinear", 90.f, 89}, {"rectilinear", 135.f, 89}, {"stereographic", 180.f, 179},
	    {"orthographic", 120.f, 90}, {"equisolid_angle", 270.f, 180}, {"", 0.f, 90}, {"", -30.f, 90},
	};
	for(const case_t& c : cases)
	{
		paraMap_t p;
		p["projection"] = std::string(c.projection);
		if(c.projection[0] != 'r' || c.angle != 90.f) p["angle"] = c.angle;
		camera_t* cam = make("angular", p);
		ASSERT_NE(cam, nullptr);
		// Orthographic and equisolid reach their limit with a slope of 0, where the fast sine's
		// error shows up as a larger error in the angle.
		EXPECT_NEAR(angleFromView(*cam, dirOf(*cam, 0, 100)) * 180 / pi, c.expected, 3.0)
		    << c.projection << " " << c.angle;
	}
	EXPECT_EQ(logCount("\"angle\""), int(sizeof(cases) / sizeof(cases[0])));
}

TEST_F(AngularCamera, BackwardRaysAreNotClippedBehindTheEye)
{
	paraMap_t p;
	p["circular"] = false;
	camera_t* cam = make("angular", p);
	ASSERT_NE(cam, nullptr);
	// Without a far plane every ray is unbounded, also those more than 90 degrees off the view.
	for(const auto& pos : {std::pair<float, float>{160, 100}, std::pair<float, float>{0, 0}})
	{
		const ray_t ray = shoot(*cam, pos.first, pos.second);
		EXPECT_EQ(ray.tmin, 0.f);
		EXPECT_LT(ray.tmax, 0.f);
	}

	p["nearClip"] = 0.5f;
	p["farClip"] = 10.f;
	camera_t* clipped = make("angular", p);
	ASSERT_NE(clipped, nullptr);
	const ray_t front = shoot(*clipped, 160, 100);
	EXPECT_NEAR(front.tmin, 0.5f, 0.5f * fastSinTolerance);
	EXPECT_NEAR(front.tmax, 10.f, 10.f * fastSinTolerance);
	// A corner ray meets both planes behind the eye: it is clipped by neither.
	const ray_t back = shoot(*clipped, 0, 0);
	EXPECT_EQ(back.tmin, 0.f);
	EXPECT_LT(back.tmax, 0.f);
	// A ray at right angles to the view never meets the planes.
	const ray_t side = shoot(*clipped, 0, 100);
	EXPECT_TRUE(std::isfinite(side.tmin) && std::isfinite(side.tmax));
	EXPECT_GE(side.tmin, 0.f);
}

TEST_F(AngularCamera, PointToScreen)
{
	camera_t* cam = make("angular");
	ASSERT_NE(cam, nullptr);
	vector3d_t x, y, z;
	cam->getAxis(x, y, z);
	const point3d_t s = cam->pointToScreen(cam->getPosition() + z * 2.f + x * 1.f - y * 0.5f);
	EXPECT_NEAR(s.x, -1.0 / (8 * pi), 1e-6);
	EXPECT_NEAR(s.y, 0.5 / (8 * pi), 1e-6);
	EXPECT_EQ(s.z, 0.f);
}

} // namespace
} // namespace camtest
} // namespace tavrosa
