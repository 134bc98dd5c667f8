// Mesh instances: placed corners, hits and normals through the placement, and what an instance
// reports differently from its base.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/foundation/matrix4.h"
#include "core/geometry/triangle_instance.h"
#include "core/shading/surface.h"
#include "vector_expect.h"

using namespace tavrosa;
using tavrosa_test::expectVec;

namespace {

// The shared base is the unit square at z = 0, cut along the diagonal from (1, 0, 0) to (0, 1, 0)
// into two triangles whose winding gives +z normals. Tests change its normals, UVs or smooth flag
// to set up their case, mostly before building an instance from it.
class InstanceTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		base = std::make_unique<triangleObject_t>(2, false, false);
		base->points = {point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0), point3d_t(1, 1, 0)};
		// The first three numbers index into points, and each triangle is handed the address of
		// its mesh, so the mesh must stay where it is.
		base->addTriangle(triangle_t(0, 1, 2, base.get()));
		base->addTriangle(triangle_t(1, 3, 2, base.get()));
		base->finish();
	}

	// Translation (5, -2, 3) after scaling x by 2.
	static matrix4x4_t placement()
	{
		matrix4x4_t m(1.f);
		m.scale(2.f, 1.f, 1.f);
		// The scale acts first, so the offset itself is not doubled: base corner (1, 1, 0) lands
		// at (7, -1, 3), not at x = 12.
		m.translate(5.f, -2.f, 3.f);
		return m;
	}

	std::unique_ptr<triangleObject_t> base;
};

} // namespace

TEST_F(InstanceTest, CornersBoundAndPrimitivesArePlaced)
{
	triangleObjectInstance_t inst(base.get(), placement());
	EXPECT_EQ(inst.numPrimitives(), 2);
	const triangle_t* prims[2];
	ASSERT_EQ(inst.getPrimitives(prims), 2);
	EXPECT_EQ(prims[0]->getMesh(), nullptr) << "instance triangles belong to no mesh";
	EXPECT_FALSE(prims[0]->isMeshTriangle());
	// The second triangle's corners land at (7, -2, 3), (7, -1, 3) and (5, -1, 3), which gives the
	// box below.
	const bound_t box = prims[1]->getBound();
	EXPECT_FLOAT_EQ(box.minCorner.x, 5.f);
	EXPECT_FLOAT_EQ(box.maxCorner.x, 7.f);
	EXPECT_FLOAT_EQ(box.minCorner.y, -2.f);
	EXPECT_FLOAT_EQ(box.maxCorner.y, -1.f);
	EXPECT_FLOAT_EQ(box.minCorner.z, 3.f);
	EXPECT_FLOAT_EQ(prims[0]->surfaceArea(), 1.f) << "the x scale doubles the area of 0.5";
	point3d_t p;
	vector3d_t n;
	prims[0]->sample(0.f, 0.5f, p, n);
	expectVec(p, vector3d_t(5, -2, 3), 1e-6f, "sample at corner a");
}

// Rays through the placed triangles hit where the base's rays hit, moved by the placement; the
// parameter t is the same because a translation and scale keep the ray's parametrisation when the
// direction is transformed alike. Float rounding of the transformed corners allows 1e-5.
TEST_F(InstanceTest, HitsMatchTheBaseThroughThePlacement)
{
	const matrix4x4_t m = placement();
	triangleObjectInstance_t inst(base.get(), m);
	std::mt19937 rng(99);
	// Targets stay inside the unit square, so each ray should meet one of the two triangles; hence
	// nearly 500 hits are expected.
	std::uniform_real_distribution<float> u01(0.02f, 0.98f);
	int hits = 0;
	for (int i = 0; i < 500; ++i)
	{
		const point3d_t target(u01(rng), u01(rng), 0.f);
		const point3d_t fromBase(target.x + 0.3f, target.y - 0.2f, 2.f);
		const ray_t baseRay(fromBase, target - fromBase);
		// The direction is left unnormalised, so both rays reach their target at t = 1;
		// normalising either one would break the comparison of ti with tb.
		const ray_t placedRay(m * fromBase, m * (target - fromBase));
		for (int k = 0; k < 2; ++k)
		{
			float tb, ti;
			intersectData_t db, di;
			const bool hb = base->triangles[k].intersect(baseRay, &tb, db);
			const bool hi = inst.instanceTriangles[k].intersect(placedRay, &ti, di);
			const float margin = std::min({db.b0, db.b1, db.b2});
			// Hits this close to an edge are skipped, because rounding of the placed corners may
			// turn them into misses.
			if (hb && margin < 1e-4f) continue;
			ASSERT_EQ(hb, hi) << i << " " << k;
			if (!hb) continue;
			++hits;
			EXPECT_NEAR(ti, tb, 1e-5f);
			EXPECT_NEAR(di.b1, db.b1, 1e-5f);
			EXPECT_NEAR(di.b2, db.b2, 1e-5f);
			// The hit record points at the instance triangle's own edge, not the base's, so it is
			// usable only while the instance lives.
			EXPECT_EQ(di.edge1, &inst.instanceTriangles[k].getEdge1());
		}
	}
	EXPECT_GT(hits, 450);
}

TEST_F(InstanceTest, SurfaceOfAnInstanceWithoutUVs)
{
	triangleObjectInstance_t inst(base.get(), placement());
	const triangleInstance_t& tri = inst.instanceTriangles[1];
	intersectData_t data;
	data.b0 = 0.2f;
	data.b1 = 0.3f;
	data.b2 = 0.5f;
	surfacePoint_t sp;
	tri.getSurface(sp, point3d_t(6, -1.5f, 3), data);
	EXPECT_EQ(sp.object, &inst);
	EXPECT_EQ(sp.primIndex, 1);
	// Without UVs the corners a, b, c act as (0, 0), (1, 0) and (1, 1), so U = 0.3 + 0.5 and V =
	// 0.5.
	EXPECT_FLOAT_EQ(sp.U, 0.8f) << "b1 + b2";
	EXPECT_FLOAT_EQ(sp.V, 0.5f) << "b2";
	expectVec(sp.Ng, vector3d_t(0, 0, 1), 1e-6f, "face normal renormalised");
	point3d_t a, b, c;
	tri.getVertices(a, b, c);
	// These edges follow from that mapping: a + U(b - a) + V(c - b) gives the weights b0, b1, b2
	// back.
	expectVec(sp.dPdUraw, b - a, 1e-6f, "dPdUraw");
	expectVec(sp.dPdVraw, c - b, 1e-6f, "dPdVraw");
	EXPECT_NEAR(sp.dSdU.x * sp.dSdU.x + sp.dSdU.y * sp.dSdU.y + sp.dSdU.z * sp.dSdU.z, 1.f, 1e-5f)
	    << "normalised against the geometric frame";
}

TEST_F(InstanceTest, ShadingNormalsUseThePlainLinearPart)
{
	// Smoothed base: every vertex normal tilted to (1, 1, 1) / sqrt(3); normal index 0 is real.
	const float s = 1.f / std::sqrt(3.f);
	base->normals.assign(4, normal_t(s, s, s));
	base->triangles[0].setNormals(0, 1, 2);
	base->triangles[1].setNormals(1, 3, 2);
	// This must precede the construction of inst, which copies the flag.
	base->isSmooth = true;
	triangleObjectInstance_t inst(base.get(), placement());
	EXPECT_TRUE(inst.smooth());
	// The x scale turns (s, s, s) into (2s, s, s); an inverse transpose would give (s/2, s, s).
	expectVec(inst.getVertexNormal(0), vector3d_t(2 * s, s, s), 1e-6f, "not normalised, not inverse-transposed");

	intersectData_t data;
	data.b0 = 1.f;
	data.b1 = 0.f;
	data.b2 = 0.f;
	surfacePoint_t sp;
	inst.instanceTriangles[0].getSurface(sp, point3d_t(5, -2, 3), data);
	expectVec(sp.N, vector3d_t(2, 1, 1) / std::sqrt(6.f), 1e-6f, "interpolated then normalised");

	// Smoothing the base later changes its normals but not the instance's copied flag.
	triangleObjectInstance_t before(base.get(), placement());
	base->isSmooth = false;
	EXPECT_TRUE(before.smooth());
}

TEST_F(InstanceTest, WithoutABaseTheInstanceIsEmpty)
{
	triangleObjectInstance_t inst(nullptr, placement());
	EXPECT_EQ(inst.numPrimitives(), 0);
}

TEST_F(InstanceTest, DegenerateUVsFallBackToATangentFrame)
{
	base->hasUV = true;
	base->uvValues = {uvPair_t(0, 0), uvPair_t(0, 0), uvPair_t(0, 0)};
	// Three offsets per triangle index uvValues. All corners share one UV, so the UV edges are
	// zero and no tangent can be solved from them.
	base->uvOffsets = {0, 1, 2, 0, 1, 2};
	triangleObjectInstance_t inst(base.get(), placement());
	intersectData_t data;
	data.b0 = data.b1 = data.b2 = 1.f / 3.f;
	surfacePoint_t sp;
	inst.instanceTriangles[0].getSurface(sp, point3d_t(5.5f, -1.5f, 3), data);
	EXPECT_TRUE(sp.hasUV);
	// Only the frame's properties are checked, not its direction: dPdU is perpendicular to the
	// face normal, of unit length and perpendicular to dPdV.
	EXPECT_NEAR(sp.dPdU * vector3d_t(0, 0, 1), 0.f, 1e-6f);
	EXPECT_NEAR(sp.dPdU.length(), 1.f, 1e-6f);
	EXPECT_NEAR(sp.dPdU * sp.dPdV, 0.f, 1e-6f);
}

// Render workers query one finished mesh and its instance at once; every thread must see the
// answers a single thread sees.
TEST(TriangleThreads, ConcurrentQueriesAgree)
{
	triangleObject_t mesh(2, false, false);
	mesh.points = {point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0), point3d_t(1, 1, 0)};
	mesh.addTriangle(triangle_t(0, 1, 2, &mesh));
	mesh.addTriangle(triangle_t(1, 3, 2, &mesh));
	mesh.finish();
	matrix4x4_t m(1.f);
	m.translate(0.f, 0.f, 1.f);
	triangleObjectInstance_t inst(&mesh, m);
	// The generator is local to each call, so equal seeds give equal rays and threads share only
	// the mesh and instance.
	auto count = [&](int seed) {
		std::mt19937 rng(seed);
		// The square covers a quarter of this range, so about 5000 of the 20000 rays hit, each
		// counting once for the mesh and once for the instance.
		std::uniform_real_distribution<float> u(-0.5f, 1.5f);
		int hits = 0;
		for (int i = 0; i < 20000; ++i)
		{
			const ray_t ray(point3d_t(u(rng), u(rng), 3.f), vector3d_t(0, 0, -1));
			for (int k = 0; k < 2; ++k)
			{
				float t;
				intersectData_t d;
				surfacePoint_t sp;
				if (mesh.triangles[k].intersect(ray, &t, d))
				{
					mesh.triangles[k].getSurface(sp, ray.from + ray.dir * t, d);
					++hits;
				}
				if (inst.instanceTriangles[k].intersect(ray, &t, d))
				{
					inst.instanceTriangles[k].getSurface(sp, ray.from + ray.dir * t, d);
					++hits;
				}
			}
		}
		return hits;
	};
	const int expected = count(11);
	// A count is never -1, so a result that was not stored fails the comparison.
	std::vector<int> results(4, -1);
	std::vector<std::thread> workers;
	// The index is captured by value because the loop changes it; each worker writes its own
	// preallocated element, so no lock is needed.
	for (int i = 0; i < 4; ++i) workers.emplace_back([&, i] { results[i] = count(11); });
	for (std::thread& w : workers) w.join();
	for (int r : results) EXPECT_EQ(r, expected);
}
