// The perspective and architect cameras of the pinhole-lens plug-in: rays of known film
// positions, the projection back onto the film, clipping, depth of field and the bokeh shapes.

#include <cmath>
#include <string>
#include <vector>

#include "tests/plugins_cameras/camera_plugin_fixture.h"

namespace tavrosa {
namespace camtest {
namespace {

using PinholeCamera = CameraPluginTest;

// The pinhole direction through film position (px, py): the image is a rectangle of width 1 and
// height aspect at the focal distance along camZ, camX to the right and camY down.
vector3d_t pinholeDir(const camera_t& cam, float focal, float aspect, float px, float py)
{
	vector3d_t x, y, z;
	cam.getAxis(x, y, z);
	return normalized(z * focal + x * (px / cam.resX() - 0.5f) + y * (aspect * (py / cam.resY() - 0.5f)));
}

TEST_F(PinholeCamera, DefaultsLookFromAboveTheOriginDownMinusY)
{
	for(const char* type : {"perspective", "architect"})
	{
		camera_t* cam = make(type);
		ASSERT_NE(cam, nullptr);
		EXPECT_EQ(cam->resX(), 320) << type;
		EXPECT_EQ(cam->resY(), 200) << type;
		EXPECT_FALSE(cam->sampleLense()) << type;
		EXPECT_EQ(cam->getNearClip(), 0.f) << type;
		EXPECT_EQ(cam->getFarClip(), -1.f) << type;
		EXPECT_EQ(cam->get_view_name(), "") << type;
		vector3d_t x, y, z;
		cam->getAxis(x, y, z);
		EXPECT_TRUE(near(x, {-1, 0, 0}, 1e-6f)) << type;
		EXPECT_TRUE(near(y, {0, 0, -1}, 1e-6f)) << type;
		EXPECT_TRUE(near(z, {0, -1, 0}, 1e-6f)) << type;

		const ray_t centre = shoot(*cam, 160, 100);
		EXPECT_TRUE(near(centre.from, {0, 1, 0}, 0.f)) << type;
		EXPECT_TRUE(near(centre.dir, {0, -1, 0}, 1e-6f)) << type;
		EXPECT_EQ(centre.tmin, 0.f) << type;
		EXPECT_LT(centre.tmax, 0.f) << "no far plane: unbounded, " << type;
		EXPECT_EQ(centre.time, 0.f) << type;
	}
	// The view is level, so the architect's world-down image axis is camY and both agree.
	camera_t* cam = make("perspective");
	EXPECT_TRUE(near(dirOf(*cam, 0, 0), normalized(vector3d_t(0, -1, 0) - 0.5f * vector3d_t(-1, 0, 0) -
	                                                  0.5f * 0.625f * vector3d_t(0, 0, -1)),
	                 1e-6f));
}

TEST_F(PinholeCamera, RaysThroughTheImageRectangle)
{
	struct setup_t
	{
		float focal, aspectParam;
		int resx, resy;
	};
	const setup_t setups[] = {{1.f, 1.f, 320, 200}, {2.5f, 1.f, 640, 480}, {0.5f, 2.f, 100, 100}};
	const float positions[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}, {0.25f, 0.8f}};
	for(const setup_t& s : setups)
	{
		paraMap_t p;
		p["from"] = point3d_t(1, 2, 3);
		p["to"] = point3d_t(4, -1, 3.5f);
		p["up"] = point3d_t(1, 2, 8);
		p["focal"] = s.focal;
		p["aspect_ratio"] = s.aspectParam;
		p["resx"] = s.resx;
		p["resy"] = s.resy;
		p["view_name"] = std::string("left");
		camera_t* cam = make("perspective", p);
		ASSERT_NE(cam, nullptr);
		EXPECT_EQ(cam->get_view_name(), "left");
		const float aspect = s.resy * s.aspectParam / s.resx;
		for(const auto& pos : positions)
		{
			const float px = pos[0] * s.resx, py = pos[1] * s.resy;
			const ray_t ray = shoot(*cam, px, py);
			EXPECT_TRUE(near(ray.from, {1, 2, 3}, 0.f));
			EXPECT_TRUE(near(ray.dir, pinholeDir(*cam, s.focal, aspect, px, py), 1e-5f))
			    << "focal " << s.focal << " at (" << px << ", " << py << ")";
		}
	}
}

TEST_F(PinholeCamera, ProjectReturnsTheFilmPositionOfARay)
{
	paraMap_t p;
	p["from"] = point3d_t(0, 0, 0);
	p["to"] = point3d_t(0, 3, 1);
	p["up"] = point3d_t(0, 0, 1);
	p["focal"] = 1.5f;
	p["resx"] = 400;
	p["resy"] = 300;
	camera_t* cam = make("perspective", p);
	ASSERT_NE(cam, nullptr);
	vector3d_t x, y, z;
	cam->getAxis(x, y, z);
	const float aspect = 0.75f;
	const double area = aspect / (1.5 * 1.5);
	// Film corners lie exactly on the image's border, where rounding decides; stay a hair inside.
	const float positions[][2] = {{200, 150}, {0.01f, 0.01f}, {399.99f, 299.99f}, {13.5f, 288.25f}, {399, 1}};
	for(const auto& pos : positions)
	{
		const ray_t ray = shoot(*cam, pos[0], pos[1]);
		float u = -1, v = -1, pdf = -1;
		ASSERT_TRUE(cam->project(ray, 0.5f, 0.5f, u, v, pdf)) << pos[0] << ", " << pos[1];
		// Float rounding of the normalised direction, scaled to a film of a few hundred pixels.
		EXPECT_NEAR(u, pos[0], 2e-3f);
		EXPECT_NEAR(v, pos[1], 2e-3f);
		const double c = ray.dir * z;
		EXPECT_NEAR(pdf, 8.0 * pi / (area * c * c * c), 1e-4 * pdf);
	}

	float u = -1, v = -1, pdf = -1;
	const ray_t behind(point3d_t(0, 0, 0), z * -1.f);
	EXPECT_FALSE(cam->project(behind, 0.5f, 0.5f, u, v, pdf)) << "a ray pointing away from the view";
	EXPECT_EQ(pdf, -1.f);
	const ray_t outside(point3d_t(0, 0, 0), normalized(z + x * 2.f));
	EXPECT_FALSE(cam->project(outside, 0.5f, 0.5f, u, v, pdf)) << "a ray right of the image";
	EXPECT_EQ(pdf, -1.f);
}

TEST_F(PinholeCamera, PointToScreenSpansMinusOneToOne)
{
	camera_t* cam = make("perspective");
	ASSERT_NE(cam, nullptr);
	const float positions[][2] = {{160, 100}, {0, 0}, {320, 200}, {80, 150}};
	for(const auto& pos : positions)
	{
		const ray_t ray = shoot(*cam, pos[0], pos[1]);
		const point3d_t s = cam->pointToScreen(ray.from + ray.dir * 7.f);
		EXPECT_NEAR(s.x, 2.f * pos[0] / 320 - 1.f, 1e-5f);
		EXPECT_NEAR(s.y, 1.f - 2.f * pos[1] / 200, 1e-5f);
		EXPECT_EQ(s.z, 0.f);
	}
	camera_t* arch = make("architect");
	ASSERT_NE(arch, nullptr);
	EXPECT_TRUE(near(arch->pointToScreen(point3d_t(0, -5, 0)), {0, 0, 0}, 1e-6f)) << "a point on the view axis";
}

TEST_F(PinholeCamera, ClipPlanesBoundTheRays)
{
	paraMap_t p;
	p["nearClip"] = 0.5f;
	p["farClip"] = 10.f;
	camera_t* cam = make("perspective", p);
	ASSERT_NE(cam, nullptr);
	const float positions[][2] = {{160, 100}, {0, 0}, {320, 37}};
	for(const auto& pos : positions)
	{
		const ray_t ray = shoot(*cam, pos[0], pos[1]);
		const float c = ray.dir * vector3d_t(0, -1, 0);
		EXPECT_NEAR(ray.tmin, 0.5f / c, 1e-5f);
		EXPECT_NEAR(ray.tmax, 10.f / c, 1e-4f);
	}
}

TEST_F(PinholeCamera, ArchitectKeepsVerticalEdgesParallel)
{
	// Looking up at a tower: a column of the image sweeps a plane through the eye. For the
	// architect camera that plane is vertical (its normal has no z), for the perspective one it
	// leans, so vertical edges converge toward the top of its image.
	paraMap_t p;
	p["from"] = point3d_t(0, 0, 0);
	p["to"] = point3d_t(0, 10, 4);
	p["up"] = point3d_t(0, 0, 1);
	camera_t* arch = make("architect", p);
	camera_t* persp = make("perspective", p);
	ASSERT_NE(arch, nullptr);
	ASSERT_NE(persp, nullptr);
	for(const float px : {20.f, 100.f, 300.f})
	{
		const vector3d_t na = normalized(dirOf(*arch, px, 0) ^ dirOf(*arch, px, 200));
		const vector3d_t np = normalized(dirOf(*persp, px, 0) ^ dirOf(*persp, px, 200));
		EXPECT_NEAR(na.z, 0.f, 1e-6f) << "column " << px;
		EXPECT_GT(std::fabs(np.z), 0.05f) << "column " << px;
	}
	// Both look along camZ at the image centre, and the architect's image is upright: its top
	// row looks higher than its bottom row.
	vector3d_t x, y, z;
	arch->getAxis(x, y, z);
	EXPECT_TRUE(near(dirOf(*arch, 160, 100), z, 1e-6f));
	EXPECT_TRUE(near(dirOf(*persp, 160, 100), z, 1e-6f));
	EXPECT_GT(dirOf(*arch, 160, 0).z, dirOf(*arch, 160, 200).z);
}

// ---- depth of field ----

struct lensCamera_t
{
	camera_t* cam;
	float aperture, dof;
};

// The lens point of a sample, in units of the aperture along (camX, camY).
void lensPoint(const camera_t& cam, float aperture, float lu, float lv, float& u, float& v)
{
	float wt = -1;
	const ray_t ray = cam.generateRay(100, 70, lu, lv, wt);
	vector3d_t x, y, z;
	cam.getAxis(x, y, z);
	const vector3d_t l = ray.from - cam.getPosition();
	u = (l * x) / aperture;
	v = (l * y) / aperture;
	EXPECT_NEAR(l * z, 0.f, 1e-6f) << "the lens lies across the view";
}

TEST_F(PinholeCamera, LensRaysMeetThePinholeRayInThePlaneInFocus)
{
	for(const char* shape : {"disk1", "disk2", "triangle", "square", "pentagon", "hexagon", "ring"})
	{
		paraMap_t p;
		p["aperture"] = 0.25f;
		p["dof_distance"] = 4.f;
		p["bokeh_type"] = std::string(shape);
		camera_t* cam = make("perspective", p);
		ASSERT_NE(cam, nullptr);
		EXPECT_TRUE(cam->sampleLense()) << shape;
		const point3d_t focus = cam->getPosition() + pinholeDir(*cam, 1.f, 0.625f, 100, 70) * 4.f;
		for(float lu = 0.05f; lu < 1.f; lu += 0.15f)
			for(float lv = 0.1f; lv < 1.f; lv += 0.2f)
			{
				const ray_t ray = shoot(*cam, 100, 70, lu, lv);
				const vector3d_t toFocus = normalized(focus - ray.from);
				EXPECT_TRUE(near(ray.dir, toFocus, 1e-5f)) << shape << " lens sample " << lu << ", " << lv;
				EXPECT_NEAR(ray.dir.length(), 1.f, 1e-5f);
			}
	}
}

TEST_F(PinholeCamera, BokehShapesStayInsideTheAperture)
{
	struct shape_t
	{
		const char* name;
		int sides;  // 0: disk, -1: ring
	};
	const shape_t shapes[] = {{"disk1", 0}, {"disk2", 0}, {"triangle", 3}, {"square", 4},
	                          {"pentagon", 5}, {"hexagon", 6}, {"ring", -1}};
	const float aperture = 0.4f;
	const float rotation = 20.f;
	for(const shape_t& s : shapes)
	{
		paraMap_t p;
		p["aperture"] = aperture;
		p["dof_distance"] = 3.f;
		p["bokeh_type"] = std::string(s.name);
		p["bokeh_rotation"] = rotation;
		camera_t* cam = make("perspective", p);
		ASSERT_NE(cam, nullptr);
		float largest = 0.f;
		const int n = 40;
		for(int i = 0; i <= n; ++i)
			for(int j = 0; j <= n; ++j)
			{
				float u, v;
				lensPoint(*cam, aperture, float(i) / n, float(j) / n, u, v);
				const float r = std::sqrt(u * u + v * v);
				largest = std::max(largest, r);
				if(s.sides == -1)
					EXPECT_NEAR(r, 1.f, fastSinTolerance) << s.name;
				else
					EXPECT_LE(r, 1.f + fastSinTolerance) << s.name;
				if(s.sides > 0)
				{
					// Inside every edge of the polygon: the distance along each edge's normal stays
					// within the inradius.
					for(int k = 0; k < s.sides; ++k)
					{
						const double a = rotation * pi / 180 + pi * (2 * k + 1) / s.sides;
						EXPECT_LE(u * std::cos(a) + v * std::sin(a), std::cos(pi / s.sides) + fastSinTolerance)
						    << s.name << " edge " << k << " at lens sample " << i << ", " << j;
					}
				}
			}
		EXPECT_GT(largest, 0.9f) << s.name << ": the samples reach out to the rim";
	}
}

TEST_F(PinholeCamera, PolygonVerticesAndSectors)
{
	// A sample at the end of a sector with lv 0 lands on the sector's first vertex.
	paraMap_t p;
	p["aperture"] = 1.f;
	p["dof_distance"] = 2.f;
	p["bokeh_type"] = std::string("square");
	camera_t* square = make("perspective", p);
	ASSERT_NE(square, nullptr);
	const float vertices[][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
	for(int i = 0; i < 4; ++i)
	{
		float u, v;
		lensPoint(*square, 1.f, (i + 1) / 4.f - 1e-6f, 0.f, u, v);
		EXPECT_NEAR(u, vertices[i][0], fastSinTolerance) << "vertex " << i;
		EXPECT_NEAR(v, vertices[i][1], fastSinTolerance) << "vertex " << i;
	}

	p["bokeh_type"] = std::string("hexagon");
	camera_t* hexagon = make("perspective", p);
	ASSERT_NE(hexagon, nullptr);
	// lu 0.999 falls in the last sector, between the vertices at 300 and 360 degrees.
	float u, v;
	lensPoint(*hexagon, 1.f, 0.999f, 0.5f, u, v);
	const double angle = std::atan2(v, u) * 180 / pi;
	EXPECT_LT(angle, 0.5);
	EXPECT_GT(angle, -60.5);
	// lu exactly 1 and samples outside [0, 1] stay within the vertex table and the aperture.
	for(const float lu : {1.f, 1.5f, -0.25f, std::nanf("")})
	{
		lensPoint(*hexagon, 1.f, lu, 0.7f, u, v);
		EXPECT_TRUE(std::isfinite(u) && std::isfinite(v)) << "lu " << lu;
		EXPECT_LE(u * u + v * v, 1.f + fastSinTolerance) << "lu " << lu;
	}
}

TEST_F(PinholeCamera, BiasMovesTheSamplesTowardCentreOrRim)
{
	// Mean lens radius over evenly spread samples: sqrt(r) for uniform gives 2/3, r^0.75 for
	// centre 4/7, sqrt(1 - r^2) for edge pi/4; 200 midpoint samples get within 1e-3 of each.
	struct bias_t
	{
		const char* name;
		double mean;
	};
	const bias_t biases[] = {{"uniform", 2.0 / 3.0}, {"center", 4.0 / 7.0}, {"edge", pi / 4}, {"Edge", 2.0 / 3.0}};
	for(const char* shape : {"disk2", "triangle", "hexagon"})
		for(const bias_t& b : biases)
		{
			paraMap_t p;
			p["aperture"] = 1.f;
			p["dof_distance"] = 2.f;
			p["bokeh_type"] = std::string(shape);
			p["bokeh_bias"] = std::string(b.name);
			camera_t* cam = make("perspective", p);
			ASSERT_NE(cam, nullptr);
			const int n = 200;
			double sum = 0;
			for(int i = 0; i < n; ++i)
			{
				float u, v;
				// In a polygon the radius runs along the sector, so lv 0 keeps the samples on the
				// line from the centre to a vertex.
				lensPoint(*cam, 1.f, (i + 0.5f) / n, shape[0] == 'd' ? 0.3f : 0.f, u, v);
				sum += std::sqrt(u * u + v * v);
			}
			EXPECT_NEAR(sum / n, b.mean, 2e-3 + fastSinTolerance) << shape << " with bias " << b.name;
		}

	// The concentric disk and the ring take no bias.
	for(const char* shape : {"disk1", "ring"})
	{
		std::vector<float> reference;
		for(const char* bias : {"uniform", "center", "edge"})
		{
			paraMap_t p;
			p["aperture"] = 1.f;
			p["dof_distance"] = 2.f;
			p["bokeh_type"] = std::string(shape);
			p["bokeh_bias"] = std::string(bias);
			camera_t* cam = make("perspective", p);
			ASSERT_NE(cam, nullptr);
			std::vector<float> points;
			for(float lu = 0.f; lu <= 1.f; lu += 0.125f)
				for(float lv = 0.f; lv <= 1.f; lv += 0.125f)
				{
					float u, v;
					lensPoint(*cam, 1.f, lu, lv, u, v);
					points.push_back(u);
					points.push_back(v);
				}
			if(reference.empty())
				reference = points;
			else
				EXPECT_EQ(points, reference) << shape << " with bias " << bias;
		}
	}
}

TEST_F(PinholeCamera, ShapeWordsAreExact)
{
	// A word outside the table gives the concentric disk: the same lens points as "disk1".
	std::vector<std::vector<float>> results;
	for(const char* shape : {"disk1", "Square", "hexagon ", "", "disk3"})
	{
		paraMap_t p;
		p["aperture"] = 1.f;
		p["dof_distance"] = 2.f;
		p["bokeh_type"] = std::string(shape);
		camera_t* cam = make("perspective", p);
		ASSERT_NE(cam, nullptr);
		std::vector<float> points;
		for(float lu = 0.f; lu <= 1.f; lu += 0.2f)
			for(float lv = 0.f; lv <= 1.f; lv += 0.2f)
			{
				float u, v;
				lensPoint(*cam, 1.f, lu, lv, u, v);
				points.push_back(u);
				points.push_back(v);
			}
		results.push_back(points);
	}
	for(size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << "word " << i;

	// A type of another parameter kind keeps the default: an integer aperture is no aperture.
	paraMap_t p;
	p["aperture"] = 2;
	p["dof_distance"] = 2.f;
	camera_t* cam = make("perspective", p);
	ASSERT_NE(cam, nullptr);
	EXPECT_FALSE(cam->sampleLense());
}

TEST_F(PinholeCamera, ApertureWithoutPlaneInFocusFallsBackToThePinhole)
{
	for(const float dof : {0.f, -3.f})
	{
		paraMap_t p;
		p["aperture"] = 0.5f;
		p["dof_distance"] = dof;
		camera_t* cam = make("perspective", p);
		ASSERT_NE(cam, nullptr);
		EXPECT_FALSE(cam->sampleLense()) << "dof_distance " << dof;
		// The centre lens sample would otherwise give a ray without direction.
		const ray_t ray = shoot(*cam, 160, 100, 0.5f, 0.5f);
		EXPECT_TRUE(near(ray.dir, {0, -1, 0}, 1e-6f));
		EXPECT_TRUE(near(ray.from, {0, 1, 0}, 0.f));
	}
	EXPECT_EQ(logCount("\"dof_distance\""), 2);
}

} // namespace
} // namespace camtest
} // namespace tavrosa
