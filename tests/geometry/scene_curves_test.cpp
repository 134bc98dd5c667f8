// Curve meshes turned into closed tubes, and vertex normal smoothing within an angle limit.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "core/geometry/scene.h"
#include "core/geometry/triangle.h"
#include "scene_test_util.h"

using namespace tavrosa;
using tavrosa_test::anyMaterial;
using tavrosa_test::logCount;
using tavrosa_test::probeScene_t;

namespace {

// Float rounding of a few operations on values near 1.
constexpr float EPS = 1e-5f;

class SceneCurves : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tavLog.clearMemoryLog();
		scene.setMode(0);
		ASSERT_TRUE(scene.startGeometry());
	}

	const triangleObject_t* strand(unsigned id, const std::vector<point3d_t>& pts, float start, float end, float shape)
	{
		EXPECT_TRUE(scene.startCurveMesh(id, static_cast<int>(pts.size()), 3));
		for (const point3d_t& p : pts) scene.addVertex(p);
		EXPECT_TRUE(scene.endCurveMesh(anyMaterial(), start, end, shape));
		return scene.getMesh(id);
	}

	probeScene_t scene;
};

float dist(const point3d_t& a, const point3d_t& b)
{
	return (a - b).length();
}

} // namespace

TEST_F(SceneCurves, TubeCountsAndUVsAlongTheStrand)
{
	for (int n : {2, 3, 5, 17})
	{
		std::vector<point3d_t> pts;
		for (int i = 0; i < n; ++i) pts.emplace_back(float(i), 0.3f * float(i * i), 0.1f * float(i));
		const triangleObject_t* m = strand(100u + unsigned(n), pts, 0.2f, 0.1f, 0.f);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->points.size(), std::size_t(3 * n)) << n;
		EXPECT_EQ(m->uvValues.size(), std::size_t(2 * (n - 1))) << n;
		EXPECT_EQ(m->triangles.size(), std::size_t(6 * n - 4)) << n;
		EXPECT_EQ(m->uvOffsets.size(), 3 * m->triangles.size()) << n;
		EXPECT_TRUE(m->hasUV);
		EXPECT_FLOAT_EQ(m->getAbsObjectIndex(), 3.f);
		EXPECT_TRUE(m->checkIndices());

		// UVs run along the strand: u = v, from 0 at the first segment to 1 at the last.
		for (const uvPair_t& uv : m->uvValues)
		{
			EXPECT_EQ(uv.u, uv.v);
			EXPECT_GE(uv.u, 0.f);
			EXPECT_LE(uv.u, 1.f + EPS);
		}
		EXPECT_EQ(m->uvValues.front().u, 0.f);
		EXPECT_NEAR(m->uvValues.back().u, 1.f, EPS);

		// A closed tube: every edge is shared by exactly two triangles, once in each direction.
		std::map<std::pair<int, int>, int> directed;
		for (const triangle_t& t : m->triangles)
		{
			const int v[3] = {t.getVertexIndexA(), t.getVertexIndexB(), t.getVertexIndexC()};
			for (int k = 0; k < 3; ++k) ++directed[{v[k], v[(k + 1) % 3]}];
		}
		for (const auto& e : directed)
		{
			EXPECT_EQ(e.second, 1) << "edge " << e.first.first << "-" << e.first.second << " of n=" << n;
			EXPECT_EQ(directed.count({e.first.second, e.first.first}), 1u)
			    << "edge " << e.first.first << "-" << e.first.second << " is open, n=" << n;
		}
	}
}

TEST_F(SceneCurves, CrossSectionsTaperFromStartToEndWidth)
{
	// Along x: u = (0, -1, 0), v = (0, 0, -1); a = o + C (0,0,1) + L (0,1,0), b = o + C (0,0,1) - L (0,1,0).
	const int n = 5;
	std::vector<point3d_t> pts;
	for (int i = 0; i < n; ++i) pts.emplace_back(float(i), 0.f, 0.f);
	struct case_t
	{
		float shape;
		float f[n];  // taper fraction at each vertex
	};
	const case_t cases[] = {
	    {0.f, {0.f, 0.25f, 0.5f, 0.75f, 1.f}},
	    {-0.5f, {0.f, 0.5f, 0.70710678f, 0.8660254f, 1.f}},             // (i/4)^0.5
	    {0.5f, {0.f, 1.f - 0.8660254f, 1.f - 0.70710678f, 1.f - 0.5f, 1.f}},  // 1 - ((4-i)/4)^0.5
	};
	unsigned id = 1;
	for (const case_t& c : cases)
	{
		const float start = 0.4f, end = 0.1f;
		const triangleObject_t* m = strand(id++, pts, start, end, c.shape);
		ASSERT_NE(m, nullptr);
		for (int i = 0; i < n; ++i)
		{
			const float r = start + (end - start) * c.f[i];
			const point3d_t& o = m->points[i];
			const point3d_t& a = m->points[n + 2 * i];
			const point3d_t& b = m->points[n + 2 * i + 1];
			EXPECT_NEAR(dist(a, b), r * std::sqrt(3.f), 1e-5f) << "shape " << c.shape << " vertex " << i;
			EXPECT_NEAR(a.z - o.z, r * 0.5f, 1e-6f);
			EXPECT_NEAR(a.y - o.y, r * std::sqrt(3.f) * 0.5f, 1e-6f);
			EXPECT_NEAR(b.y - o.y, -r * std::sqrt(3.f) * 0.5f, 1e-6f);
			EXPECT_EQ(a.x, o.x) << "the section lies across the strand";
		}
	}
}

TEST_F(SceneCurves, VerticalStrandsUseTheFixedFrame)
{
	// d = (0, 0, +-1): u = (+-1, 0, 0), v = (0, 1, 0); the last vertex keeps the frame before it.
	for (float dir : {1.f, -1.f})
	{
		const triangleObject_t* m =
		    strand(dir > 0 ? 1 : 2, {point3d_t(0, 0, 0), point3d_t(0, 0, dir), point3d_t(0, 0, 2 * dir)}, 1.f, 1.f, 0.f);
		ASSERT_NE(m, nullptr);
		const float L = std::sqrt(3.f) * 0.5f;
		for (int i = 0; i < 3; ++i)
		{
			const point3d_t& a = m->points[3 + 2 * i];
			EXPECT_NEAR(a.x, -L * dir, EPS) << i;
			EXPECT_NEAR(a.y, -0.5f, EPS) << i;
			EXPECT_NEAR(a.z, dir * float(i), EPS) << i;
		}
	}
}

TEST_F(SceneCurves, StrandsThatCannotMakeATubeAreRefused)
{
	// No vertex or one vertex: the strand is dropped and building goes on.
	for (int given : {0, 1})
	{
		tavLog.clearMemoryLog();
		ASSERT_TRUE(scene.startCurveMesh(7, 2, 0));
		for (int i = 0; i < given; ++i) scene.addVertex(point3d_t(0, 0, 0));
		EXPECT_FALSE(scene.endCurveMesh(anyMaterial(), 1.f, 1.f, 0.f));
		EXPECT_EQ(logCount("Scene: A strand needs at least 2 vertices", VL_ERROR), 1);
		EXPECT_EQ(scene.state(), probeScene_t::GEOMETRY_STATE);
		EXPECT_FALSE(scene.hasRecord(7));
		EXPECT_FALSE(scene.smoothMesh(0, 90.f)) << "the discarded strand is no current mesh";
	}

	// A triangle or primitive mesh cannot be ended as a strand.
	for (int kind : {TRIANGLE_MESH, PRIMITIVE_MESH})
	{
		ASSERT_TRUE(scene.startTriMesh(8u + unsigned(kind), 2, 0, false, false, kind, 0));
		scene.addVertex(point3d_t(0, 0, 0));
		scene.addVertex(point3d_t(1, 0, 0));
		EXPECT_FALSE(scene.endCurveMesh(anyMaterial(), 1.f, 1.f, 0.f));
		EXPECT_EQ(scene.state(), probeScene_t::OBJECT_STATE);
		EXPECT_TRUE(scene.endTriMesh());
	}

	// A shape beyond [-1, 1] would raise 0 to a negative power; it is clamped, the tube stays finite.
	tavLog.clearMemoryLog();
	const triangleObject_t* m = strand(20, {point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(2, 0, 0)}, 1.f, 0.5f, 3.f);
	EXPECT_EQ(logCount("Scene: Strand shape", VL_WARNING), 1);
	for (const point3d_t& p : m->points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

// ---- Smoothing -----------------------------------------------------------------------------

namespace {

// The unit cube with 8 shared vertices (index x + 2y + 4z), each face split along its a-c diagonal.
struct cube_t
{
	struct face_t
	{
		int q[4];
		vector3d_t n;
	};
	std::vector<face_t> faces{
	    {{0, 2, 6, 4}, vector3d_t(-1, 0, 0)}, {{1, 3, 7, 5}, vector3d_t(1, 0, 0)},
	    {{0, 1, 5, 4}, vector3d_t(0, -1, 0)}, {{2, 3, 7, 6}, vector3d_t(0, 1, 0)},
	    {{0, 1, 3, 2}, vector3d_t(0, 0, -1)}, {{4, 5, 7, 6}, vector3d_t(0, 0, 1)},
	};

	static point3d_t corner(int i) { return point3d_t(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)); }

	// Builds the mesh under id; triangle 2k and 2k + 1 belong to face k.
	void build(probeScene_t& s, unsigned id)
	{
		ASSERT_TRUE(s.startTriMesh(id, 8, 12, false, false, TRIANGLE_MESH, 0));
		for (int i = 0; i < 8; ++i) s.addVertex(corner(i));
		for (const face_t& f : faces)
		{
			int a = f.q[0], b = f.q[1], c = f.q[2], d = f.q[3];
			// Orient outwards.
			const vector3d_t n = (corner(b) - corner(a)) ^ (corner(c) - corner(a));
			if (n * f.n < 0.f) std::swap(b, d);
			ASSERT_TRUE(s.addTriangle(a, b, c, anyMaterial()));
			ASSERT_TRUE(s.addTriangle(a, c, d, anyMaterial()));
		}
		ASSERT_TRUE(s.endTriMesh());
	}
};

int cornerNormalIndex(const triangle_t& t, int k)
{
	return k == 0 ? t.getNormalIndexA() : (k == 1 ? t.getNormalIndexB() : t.getNormalIndexC());
}
int cornerPoint(const triangle_t& t, int k)
{
	return k == 0 ? t.getVertexIndexA() : (k == 1 ? t.getVertexIndexB() : t.getVertexIndexC());
}

} // namespace

TEST_F(SceneCurves, SmoothingAt180AveragesEveryFaceByItsCornerAngle)
{
	cube_t cube;
	cube.build(scene, 1);
	EXPECT_TRUE(scene.smoothMesh(0, 180.f)) << "0 names the mesh just ended";
	const triangleObject_t* m = scene.getMesh(1);
	EXPECT_TRUE(m->isSmooth);
	ASSERT_EQ(m->normals.size(), 8u);
	// A corner weight is asin of the sine scaled by 0.99999: a right angle weighs asin(0.99999),
	// 0.3 % less than two half right angles, which tilts a normal by up to 0.0011 per component.
	const float tol = 2e-3f;
	for (int i = 0; i < 8; ++i)
	{
		const point3d_t c = cube_t::corner(i);
		const float s = 1.f / std::sqrt(3.f);
		EXPECT_NEAR(m->normals[i].x, (c.x > 0 ? s : -s), tol) << i;
		EXPECT_NEAR(m->normals[i].y, (c.y > 0 ? s : -s), tol) << i;
		EXPECT_NEAR(m->normals[i].z, (c.z > 0 ? s : -s), tol) << i;
		EXPECT_NEAR(vector3d_t(m->normals[i]).length(), 1.f, EPS);
	}
	for (const triangle_t& t : m->triangles)
		for (int k = 0; k < 3; ++k) EXPECT_EQ(cornerNormalIndex(t, k), cornerPoint(t, k));
}

TEST_F(SceneCurves, SmoothingBelowTheFaceAngleKeepsFacesApart)
{
	cube_t cube;
	cube.build(scene, 1);
	EXPECT_TRUE(scene.smoothMesh(1, 30.f));
	const triangleObject_t* m = scene.getMesh(1);
	EXPECT_TRUE(m->isSmooth);
	for (std::size_t k = 0; k < m->triangles.size(); ++k)
	{
		const triangle_t& t = m->triangles[k];
		const cube_t::face_t& f = cube.faces[k / 2];
		for (int c = 0; c < 3; ++c)
		{
			const int p = cornerPoint(t, c);
			const int idx = cornerNormalIndex(t, c);
			// Only the diagonal's ends are shared by the face's two triangles.
			if (p == f.q[0] || p == f.q[2])
			{
				ASSERT_GE(idx, 8) << "created normals follow the 8 zero entries";
				const normal_t& n = m->normals.at(static_cast<std::size_t>(idx));
				EXPECT_NEAR(n.x, f.n.x, EPS);
				EXPECT_NEAR(n.y, f.n.y, EPS);
				EXPECT_NEAR(n.z, f.n.z, EPS);
			}
			else EXPECT_EQ(idx, -1) << "triangle " << k << " corner " << c;
		}
	}
	// The two triangles of a face share one normal at each diagonal end: 6 faces x 2 ends.
	EXPECT_EQ(m->normals.size(), 8u + 12u);
}

TEST_F(SceneCurves, SmoothingAtAndAcrossTheAngleLimit)
{
	// Two triangles hinged on the edge (0,0,0)-(0,1,0) whose normals are 40 degrees apart.
	const float hinge = 40.f * 3.14159265f / 180.f;
	struct case_t
	{
		float angle;
		bool shared;
	};
	const case_t cases[] = {{41.f, true}, {60.f, true}, {39.f, false}, {10.f, false}};
	unsigned id = 1;
	for (const case_t& c : cases)
	{
		ASSERT_TRUE(scene.startTriMesh(id, 4, 2, false, false, TRIANGLE_MESH, 0));
		scene.addVertex(point3d_t(0, 0, 0));
		scene.addVertex(point3d_t(0, 1, 0));
		scene.addVertex(point3d_t(-1, 0, 0));
		scene.addVertex(point3d_t(std::cos(hinge), 0, std::sin(hinge)));
		ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
		ASSERT_TRUE(scene.addTriangle(1, 0, 3, anyMaterial()));
		ASSERT_TRUE(scene.endTriMesh());
		ASSERT_TRUE(scene.smoothMesh(id, c.angle));
		const triangleObject_t* m = scene.getMesh(id);
		const triangle_t& t0 = m->triangles[0];
		const triangle_t& t1 = m->triangles[1];
		if (c.shared)
		{
			// The hinge vertices get one normal, halfway between the faces; the outer ones none.
			EXPECT_EQ(t0.getNormalIndexA(), t1.getNormalIndexB()) << c.angle;
			EXPECT_EQ(t0.getNormalIndexB(), t1.getNormalIndexA()) << c.angle;
			ASSERT_GE(t0.getNormalIndexA(), 0);
			const vector3d_t n(m->normals[t0.getNormalIndexA()]);
			const vector3d_t mid = (t0.getNormal() + t1.getNormal()).normalize();
			EXPECT_NEAR(n * mid, 1.f, EPS) << c.angle;
			EXPECT_EQ(t0.getNormalIndexC(), -1);
		}
		else
		{
			for (int k = 0; k < 3; ++k)
			{
				EXPECT_EQ(cornerNormalIndex(t0, k), -1) << c.angle;
				EXPECT_EQ(cornerNormalIndex(t1, k), -1) << c.angle;
			}
		}
		++id;
	}
}

TEST_F(SceneCurves, SmoothingEdgeCases)
{
	// At 0.1 degrees or less only zero normals are added. (The limit is compared in double, so the
	// float 0.1f, a little above it, still smooths.)
	cube_t cube;
	cube.build(scene, 1);
	EXPECT_TRUE(scene.smoothMesh(1, 0.05f));
	const triangleObject_t* m = scene.getMesh(1);
	EXPECT_TRUE(m->isSmooth);
	ASSERT_EQ(m->normals.size(), 8u);
	for (const normal_t& n : m->normals) EXPECT_TRUE(n.x == 0.f && n.y == 0.f && n.z == 0.f);
	EXPECT_EQ(m->triangles[0].getNormalIndexA(), -1);

	// The caller's normals, one per vertex, are kept as given.
	ASSERT_TRUE(scene.startTriMesh(2, 3, 1, false, false, TRIANGLE_MESH, 0));
	for (int i = 0; i < 3; ++i)
	{
		scene.addVertex(point3d_t(float(i == 1), float(i == 2), 0.f));
		scene.addNormal(normal_t(0.f, 1.f, 0.f));
	}
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	EXPECT_TRUE(scene.smoothMesh(2, 180.f));
	EXPECT_TRUE(scene.getMesh(2)->isSmooth);
	EXPECT_EQ(scene.getMesh(2)->normals[1].y, 1.f);

	// Failures: unknown id, a primitive mesh, and inside a mesh definition.
	EXPECT_FALSE(scene.smoothMesh(99, 180.f));
	ASSERT_TRUE(scene.startTriMesh(3, 3, 1, false, false, PRIMITIVE_MESH, 0));
	EXPECT_FALSE(scene.smoothMesh(1, 180.f)) << "not while a mesh is open";
	ASSERT_TRUE(scene.endTriMesh());
	EXPECT_FALSE(scene.smoothMesh(3, 180.f));
	EXPECT_FALSE(scene.smoothMesh(0, 180.f)) << "the current mesh is the primitive mesh";
}
