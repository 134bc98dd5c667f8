// The scene's ray queries on built scenes, against brute force over the same primitives, in both
// modes, from one and from several threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/foundation/matrix4.h"
#include "core/geometry/mesh_object.h"
#include "core/geometry/object3d.h"
#include "core/geometry/scene.h"
#include "core/geometry/sphere.h"
#include "core/geometry/triangle.h"
#include "core/geometry/triangle_instance.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"
#include "scene_test_util.h"
#include "tests/common/black_material.h"

using namespace tavrosa;
using tavrosa_test::anyMaterial;
using tavrosa_test::logCount;
using tavrosa_test::probeScene_t;

namespace {

// Stands in for the upper limit of a ray whose tmax is negative, so the distance comparisons below
// need no special case for unbounded rays.
constexpr float INF = std::numeric_limits<float>::infinity();

// A material whose visibility, transparency and filter colour are set by the test. The filter
// ignores the surface point and the direction, so the expected product of several surfaces can be
// worked out by hand. getTransparency also notes the scratch pointer it was called with;
// scratchSeen is mutable because that method is const.
class testMaterial_t : public tavrosa_test::blackMaterial_t
{
public:
	testMaterial_t(visibility_t vis, bool transparent_, color_t filter_, int index)
	    : transparent(transparent_), filter(filter_)
	{
		visibility = vis;
		setMaterialIndex(index);
	}
	bool isTransparent() const override { return transparent; }
	color_t getTransparency(const renderState_t& state, const surfacePoint_t&, const vector3d_t&) const override
	{
		scratchSeen = state.materialScratch;
		return filter;
	}

	bool transparent;
	color_t filter;
	mutable void* scratchSeen = nullptr;
};

// With castsShadow, the brute-force side's own statement of the visibility rules. A null material
// passes both tests; visNoShadows passes here and fails there, visShadowsOnly the other way round,
// and any value not named fails both.
bool seenByCamera(const material_t* m)
{
	return !m || m->getVisibility() == visNormal || m->getVisibility() == visNoShadows;
}
bool castsShadow(const material_t* m)
{
	return !m || m->getVisibility() == visNormal || m->getVisibility() == visShadowsOnly;
}

// C++ leaves open the order in which the three arguments are drawn, so a seed need not give the
// same points under every compiler. The expectations are therefore computed from the generated
// geometry and not stored as coordinates.
point3d_t randomPoint(std::mt19937& rng, float lo, float hi)
{
	std::uniform_real_distribution<float> d(lo, hi);
	return point3d_t(d(rng), d(rng), d(rng));
}

// Three normally distributed components give directions spread evenly over the sphere, which
// uniform components would not. The result has unit length, so a ray parameter t is also a
// distance.
vector3d_t randomDir(std::mt19937& rng)
{
	std::normal_distribution<float> d(0.f, 1.f);
	vector3d_t v(d(rng), d(rng), d(rng));
	return v.normalize();
}

// What one ray query gave, to compare brute force, the scene and other threads.
struct answer_t
{
	bool hit = false;
	const void* prim = nullptr;
	float t = 0.f;
	bool shadowed = false;
	// Distances are compared exactly: the thread test repeats the same query on the same tree, so
	// a difference in the last bit already counts as a mismatch.
	bool operator==(const answer_t& o) const
	{
		return hit == o.hit && prim == o.prim && t == o.t && shadowed == o.shadowed;
	}
};

// A triangle-mode scene: a visible soup, an invisible mesh, a base mesh with an instance, and
// triangles seen only by camera rays or only by shadow rays.
class SceneQueryTriangles : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Clearing the log before the build lets a test count the lines of this one build, as
		// TreeHoldsVisibleTrianglesAndInstancesOnly does.
		tavLog.clearMemoryLog();
		scene.setMode(0);
		std::mt19937 rng(1234);
		ASSERT_TRUE(scene.startGeometry());
		addSoup(rng, 1, 150, TRIANGLE_MESH, anyMaterial());
		addSoup(rng, 2, 40, TRIANGLE_MESH | MESH_INVISIBLE, anyMaterial());
		addSoup(rng, 3, 30, TRIANGLE_MESH | MESH_BASE_OBJECT, anyMaterial());
		addSoup(rng, 4, 30, TRIANGLE_MESH, &noShadows);
		addSoup(rng, 5, 30, TRIANGLE_MESH, &shadowsOnly);
		matrix4x4_t place(1.f);
		place.translate(0.5f, -1.f, 2.f);
		// The base mesh takes part through this instance alone: its own triangles are not gathered
		// below, while the 30 moved copies are.
		ASSERT_TRUE(scene.addInstance(3, place));
		ASSERT_TRUE(scene.endGeometry());

		// The last id, the largest 32-bit int, was not passed to addSoup; it fetches the mesh made
		// by addInstance. Meshes 2 (invisible) and 3 (base) are left out, so a tree that held
		// their triangles would disagree with brute force.
		for (unsigned id : {1u, 4u, 5u, 2147483647u})
		{
			const triangleObject_t* m = scene.getMesh(id);
			// getPrimitives writes into a plain array, so the vector must have its full size
			// first. The pointers lead into the scene's own meshes and are gathered after
			// endGeometry, since adding triangles later could move them.
			std::vector<const triangle_t*> p(static_cast<std::size_t>(m->numPrimitives()));
			m->getPrimitives(p.data());
			candidates.insert(candidates.end(), p.begin(), p.end());
		}
		ASSERT_TRUE(scene.buildTrees());
	}

	// Adds one mesh of separate triangles that share no vertices: triangle i owns vertices 3i to
	// 3i + 2. Each corner lies 1.5 from a centre in the cube 0 to 10, so coordinates stay within
	// -1.5 to 11.5. The id doubles as the object index. A failed ASSERT here leaves this helper
	// but not its caller.
	void addSoup(std::mt19937& rng, unsigned id, int count, int type, const material_t* mat)
	{
		ASSERT_TRUE(scene.startTriMesh(id, 3 * count, count, false, false, type, int(id)));
		for (int i = 0; i < count; ++i)
		{
			const point3d_t c = randomPoint(rng, 0.f, 10.f);
			for (int k = 0; k < 3; ++k) scene.addVertex(c + randomDir(rng) * 1.5f);
			ASSERT_TRUE(scene.addTriangle(3 * i, 3 * i + 1, 3 * i + 2, mat));
		}
		ASSERT_TRUE(scene.endTriMesh());
	}

	// The nearest camera hit and the shadow test by testing every eligible triangle.
	answer_t bruteForce(const ray_t& ray) const
	{
		answer_t a;
		// A negative tmax means the ray has no end.
		float best = ray.tmax < 0.f ? INF : ray.tmax;
		for (const triangle_t* t : candidates)
		{
			float d;
			intersectData_t data;
			if (!seenByCamera(t->getMaterial()) || !t->intersect(ray, &d, data)) continue;
			// The lower limit is inclusive and the upper one exclusive: a hit exactly at tmin
			// counts, one exactly at tmax does not. With two hits at the same distance the earlier
			// candidate stays.
			if (d >= ray.tmin && d < best)
			{
				best = d;
				a.hit = true;
				a.prim = t;
				a.t = d;
			}
		}
		// The shadow test starts tmin further along the ray and shortens the span by twice tmin,
		// which keeps a gap of tmin at both ends. With tmin 0.3 and tmax 5 the origin moves to 0.3
		// and the span is 4.4, so it ends at 4.7 on the original ray.
		const ray_t shifted(ray.from + ray.tmin * ray.dir, ray.dir, ray.tmin, ray.tmax);
		const float dist = ray.tmax < 0.f ? INF : ray.tmax - 2.f * ray.tmin;
		for (const triangle_t* t : candidates)
		{
			float d;
			intersectData_t data;
			// Distances are measured from the shifted origin, so the lower limit is 0 here and not
			// tmin. The primitive tree uses a different lower limit; see
			// UniversalModeAgreesWithBruteForce.
			if (castsShadow(t->getMaterial()) && t->intersect(shifted, &d, data) && d >= 0.f && d < dist)
				a.shadowed = true;
		}
		return a;
	}

	answer_t query(const ray_t& ray) const
	{
		answer_t a;
		surfacePoint_t sp;
		// The scene writes the hit distance into tmax even through a const ray. The copy keeps the
		// caller's ray intact, both for the shadow query below, which needs the original span, and
		// for other threads reading the same ray.
		const ray_t r = ray;
		a.hit = scene.intersect(r, sp);
		if (a.hit)
		{
			a.prim = sp.hitPrimitive;
			a.t = r.tmax;
		}
		// A fresh render state for each call, so concurrent callers share nothing here but the
		// scene.
		renderState_t state;
		float obj = -1.f, mat = -1.f;
		a.shadowed = scene.isShadowed(state, ray, obj, mat);
		return a;
	}

	std::vector<ray_t> rays(int n, unsigned seed) const
	{
		std::mt19937 rng(seed);
		std::uniform_real_distribution<float> u(0.f, 1.f);
		std::vector<ray_t> out;
		for (int i = 0; i < n; ++i)
		{
			// About three rays in ten are unbounded; the others end between 2 and 12. As tmin is
			// at most 0.3, the shadow span of a bounded ray is at least 1.4 and cannot turn
			// negative.
			const float tmax = u(rng) < 0.3f ? -1.f : 2.f + 10.f * u(rng);
			// The origins fill a box slightly larger than the soup, so rays start both inside and
			// outside it.
			out.emplace_back(randomPoint(rng, -2.f, 12.f), randomDir(rng), u(rng) < 0.5f ? 0.f : 0.3f, tmax);
		}
		return out;
	}

	probeScene_t scene;
	// The meshes refer to these two materials by address, so they live in the fixture next to the
	// scene and not in SetUp.
	testMaterial_t noShadows{visNoShadows, false, color_t(1.f), 1};
	testMaterial_t shadowsOnly{visShadowsOnly, false, color_t(1.f), 2};
	// Borrowed pointers into the scene's meshes. They also serve as the identity of a hit, being
	// compared with hitPrimitive, and hold as long as the geometry is left alone after SetUp.
	std::vector<const triangle_t*> candidates;
};

} // namespace

TEST_F(SceneQueryTriangles, TreeHoldsVisibleTrianglesAndInstancesOnly)
{
	ASSERT_TRUE(scene.hasTriangleTree());
	EXPECT_FALSE(scene.hasPrimitiveTree());
	// The visible soup, the camera-only and shadow-only meshes and the instance make 240. This
	// checks the brute-force set itself; that the tree holds the same triangles shows in the ray
	// comparisons of the next test.
	EXPECT_EQ(candidates.size(), 150u + 30u + 30u + 30u);
	EXPECT_EQ(logCount("Scene: total scene dimensions: X=", VL_INFO), 1);
	EXPECT_EQ(logCount("Scene: New scene bound is:(", VL_VERBOSE), 1);
	const bound_t b = scene.getSceneBound();
	// Loose limits on purpose: with centres spread over 0 to 10, some triangle almost surely
	// reaches below 1 and another above 9, whatever the exact points are.
	EXPECT_LT(b.minCorner.x, 1.f);
	EXPECT_GT(b.maxCorner.x, 9.f);
}

TEST_F(SceneQueryTriangles, IntersectionsAndShadowsAgreeWithBruteForce)
{
	int hits = 0, shadowed = 0;
	for (const ray_t& ray : rays(3000, 99))
	{
		const answer_t want = bruteForce(ray);
		const answer_t got = query(ray);
		// Fatal, because the primitive and distance checks below make sense just when both sides
		// agree that there is a hit.
		ASSERT_EQ(got.hit, want.hit) << "from " << ray.from << " dir " << ray.dir;
		if (want.hit)
		{
			EXPECT_EQ(got.prim, want.prim);
			// No tolerance: the tree must return the very float that the triangle's own intersect
			// gives.
			EXPECT_EQ(got.t, want.t);
		}
		EXPECT_EQ(got.shadowed, want.shadowed) << "from " << ray.from << " dir " << ray.dir;
		hits += want.hit;
		shadowed += want.shadowed;
	}
	// The scene is dense enough that both outcomes occur often.
	EXPECT_GT(hits, 600);
	// An upper limit as well, so that at least a hundred of the 3000 rays miss and the agreement
	// on misses is tested too.
	EXPECT_LT(hits, 2900);
	EXPECT_GT(shadowed, hits / 2);
}

TEST_F(SceneQueryTriangles, IntersectFillsTheSurfaceAndTheRayDistance)
{
	for (const ray_t& ray : rays(400, 7))
	{
		const answer_t want = bruteForce(ray);
		if (!want.hit) continue;
		diffRay_t dr(ray);
		surfacePoint_t sp;
		ASSERT_TRUE(scene.intersect(dr, sp));
		// The surface point keeps the address of the caller's ray, not a copy, so dr has to
		// outlive each use of sp.diffRay.
		EXPECT_EQ(sp.diffRay, &dr);
		EXPECT_EQ(dr.tmax, want.t);
		EXPECT_EQ(sp.hitPrimitive, want.prim);
		const triangle_t* t = static_cast<const triangle_t*>(want.prim);
		EXPECT_EQ(sp.hitData.edge1 != nullptr, true);
		const point3d_t P = ray.from + want.t * ray.dir;
		EXPECT_NEAR(sp.P.x, P.x, 1e-4f);  // the surface point is the hit, up to float rounding
		EXPECT_EQ(sp.material, t->getMaterial());

		surfacePoint_t plain;
		// This query comes last in the loop because it overwrites ray.tmax, which bruteForce and
		// the copy in dr had to read unchanged.
		EXPECT_TRUE(scene.intersect(ray, plain));
		EXPECT_EQ(plain.diffRay, nullptr);
	}
}

TEST(SceneQuery, DistancesAndShadowSpans)
{
	// One triangle in the plane z = 7 around the z axis, with material and object indices.
	testMaterial_t mat(visNormal, false, color_t(1.f), 3);
	probeScene_t scene;
	scene.setMode(0);
	ASSERT_TRUE(scene.startGeometry());
	renderState_t state;
	surfacePoint_t sp;
	float obj = -5.f, mi = -5.f;
	// Before buildTrees both queries must answer "nothing hit" instead of following a tree that
	// does not exist yet.
	EXPECT_FALSE(scene.intersect(ray_t(point3d_t(0, 0, 0), vector3d_t(0, 0, 1)), sp)) << "no tree";
	EXPECT_FALSE(scene.isShadowed(state, ray_t(point3d_t(0, 0, 0), vector3d_t(0, 0, 1)), obj, mi));

	// The corners (-1, -1), (2, -1) and (-1, 2) put the z axis inside the triangle, since its
	// slanted edge runs along x + y = 1. The object index is 4, which the shadow test below
	// expects back.
	auto plane = [&](unsigned id, float z) {
		ASSERT_TRUE(scene.startTriMesh(id, 3, 1, false, false, TRIANGLE_MESH, 4));
		scene.addVertex(point3d_t(-1, -1, z));
		scene.addVertex(point3d_t(2, -1, z));
		scene.addVertex(point3d_t(-1, 2, z));
		ASSERT_TRUE(scene.addTriangle(0, 1, 2, &mat));
		ASSERT_TRUE(scene.endTriMesh());
	};
	plane(1, 7.f);
	ASSERT_TRUE(scene.buildTrees());

	const ray_t unbounded(point3d_t(0, 0, 0), vector3d_t(0, 0, 1), 0.f, -1.f);
	ASSERT_TRUE(scene.intersect(unbounded, sp));
	EXPECT_FLOAT_EQ(unbounded.tmax, 7.f);

	// The end at 5 lies before the plane at 7, and a miss must leave tmax as it was.
	const ray_t shortRay(point3d_t(0, 0, 0), vector3d_t(0, 0, 1), 0.f, 5.f);
	EXPECT_FALSE(scene.intersect(shortRay, sp));
	EXPECT_EQ(shortRay.tmax, 5.f);

	// A shadow ray with tmin 0.1 and tmax 10 is tested from 0.1 over a span of 9.8, so it reaches
	// 9.9 along the ray: a plane at 7 blocks it, and the indices of the blocker come back.
	EXPECT_TRUE(scene.isShadowed(state, ray_t(point3d_t(0, 0, 0), vector3d_t(0, 0, 1), 0.1f, 10.f), obj, mi));
	EXPECT_FLOAT_EQ(obj, 4.f);
	EXPECT_FLOAT_EQ(mi, 3.f);
	// Moving the origin back: the plane at 7 now lies 9.95 along the ray, beyond the span.
	obj = mi = -5.f;
	EXPECT_FALSE(scene.isShadowed(state, ray_t(point3d_t(0, 0, -2.95f), vector3d_t(0, 0, 1), 0.1f, 10.f), obj, mi));
	// From -2.85 the shifted origin is -2.75 and the plane is 9.75 away, just inside the span of
	// 9.8; the ray above, from -2.95, finds it at 9.85 and passes as unblocked.
	EXPECT_TRUE(scene.isShadowed(state, ray_t(point3d_t(0, 0, -2.85f), vector3d_t(0, 0, 1), 0.1f, 10.f), obj, mi));
	obj = mi = -5.f;
	EXPECT_FALSE(scene.isShadowed(state, ray_t(point3d_t(0, 0, 0), vector3d_t(0, 0, -1), 0.f, -1.f), obj, mi));
	EXPECT_EQ(obj, -5.f) << "a miss leaves the indices alone";
	EXPECT_EQ(mi, -5.f);
}

TEST(SceneQuery, TransparentShadowsFilterAndCountSurfaces)
{
	// Filters multiply channel by channel: red times green is (0.25, 0.25, 0.125), the expected
	// value of the first case.
	testMaterial_t red(visNormal, true, color_t(0.5f, 0.25f, 0.25f), 1);
	testMaterial_t green(visNormal, true, color_t(0.5f, 1.f, 0.5f), 2);
	testMaterial_t opaque(visNormal, false, color_t(1.f), 3);
	probeScene_t scene;
	scene.setMode(0);
	ASSERT_TRUE(scene.startGeometry());
	auto plane = [&](unsigned id, float z, const material_t* m) {
		ASSERT_TRUE(scene.startTriMesh(id, 3, 1, false, false, TRIANGLE_MESH, int(id)));
		scene.addVertex(point3d_t(-1, -1, z));
		scene.addVertex(point3d_t(2, -1, z));
		scene.addVertex(point3d_t(-1, 2, z));
		ASSERT_TRUE(scene.addTriangle(0, 1, 2, m));
		ASSERT_TRUE(scene.endTriMesh());
	};
	plane(1, 2.f, &red);
	plane(2, 4.f, &green);
	plane(3, 6.f, &opaque);
	ASSERT_TRUE(scene.buildTrees());

	renderState_t state;
	// Just the address of this byte matters: it marks the caller's scratch, so a query that forgot
	// to restore the pointer, or lent it to the materials, would be noticed.
	char own = 0;
	state.materialScratch = &own;
	struct case_t
	{
		float tmax;
		int maxDepth;
		bool blocked;
		color_t filter;  // expected when not blocked
	};
	const case_t cases[] = {
	    {5.f, 4, false, color_t(0.25f, 0.25f, 0.125f)},  // through both transparent planes
	    {3.f, 4, false, color_t(0.5f, 0.25f, 0.25f)},    // through the first only
	    {1.f, 4, false, color_t(1.f)},                   // nothing in between
	    {8.f, 4, true, color_t(0.f)},                    // the opaque plane blocks
	    {5.f, 1, true, color_t(0.f)},                    // more transparent planes than allowed
	    {5.f, 0, true, color_t(0.f)},
	};
	for (const case_t& c : cases)
	{
		// The material outlives the cases, so a pointer left by an earlier one would make the
		// check below pass without a call.
		red.scratchSeen = nullptr;
		// Starts at a value no case expects, so the query must set the filter itself, even when
		// nothing lies in between and the answer is 1.
		color_t filt(7.f);
		float obj = -1.f, mi = -1.f;
		const ray_t ray(point3d_t(0, 0, 0), vector3d_t(0, 0, 1), 0.f, c.tmax);
		EXPECT_EQ(scene.isShadowed(state, ray, c.maxDepth, filt, obj, mi), c.blocked) << c.tmax << " " << c.maxDepth;
		EXPECT_EQ(state.materialScratch, &own) << "the caller's scratch comes back";
		if (!c.blocked)
		{
			EXPECT_FLOAT_EQ(filt.R, c.filter.R) << c.tmax;
			EXPECT_FLOAT_EQ(filt.G, c.filter.G) << c.tmax;
			EXPECT_FLOAT_EQ(filt.B, c.filter.B) << c.tmax;
		}
		// The red plane is at z = 2, so its material is asked for a filter just when the ray goes
		// further than that.
		if (!c.blocked && c.tmax > 2.f)
		{
			ASSERT_NE(red.scratchSeen, nullptr);
			EXPECT_NE(red.scratchSeen, &own) << "the materials work in the query's own scratch";
			EXPECT_EQ(reinterpret_cast<std::uintptr_t>(red.scratchSeen) % 8, 0u);
		}
		// The indices must be those of the opaque plane at 6 and not of the transparent planes
		// crossed before it.
		if (c.tmax == 8.f)
		{
			EXPECT_FLOAT_EQ(obj, 3.f);
			EXPECT_FLOAT_EQ(mi, 3.f);
		}
	}
}

TEST(SceneQuery, UniversalModeAgreesWithBruteForce)
{
	probeScene_t scene;
	scene.setMode(1);
	std::mt19937 rng(77);
	ASSERT_TRUE(scene.startGeometry());
	std::vector<const primitive_t*> candidates;

	ASSERT_TRUE(scene.startTriMesh(1, 120, 40, false, false, PRIMITIVE_MESH, 0));
	for (int i = 0; i < 40; ++i)
	{
		const point3d_t c = randomPoint(rng, 0.f, 10.f);
		for (int k = 0; k < 3; ++k) scene.addVertex(c + randomDir(rng) * 1.5f);
		ASSERT_TRUE(scene.addTriangle(3 * i, 3 * i + 1, 3 * i + 2, anyMaterial()));
	}
	ASSERT_TRUE(scene.endTriMesh());
	// Kind-0 meshes take no part in universal mode.
	ASSERT_TRUE(scene.startTriMesh(2, 3, 1, false, false, TRIANGLE_MESH, 0));
	for (int k = 0; k < 3; ++k) scene.addVertex(randomPoint(rng, 0.f, 10.f));
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	ASSERT_TRUE(scene.endGeometry());

	// The scene receives raw pointers, so this vector has to keep the objects alive through all
	// queries below.
	std::vector<std::unique_ptr<primObject_t>> spheres;
	for (int i = 0; i < 20; ++i)
	{
		spheres.emplace_back(new primObject_t(new sphere_t(randomPoint(rng, 0.f, 10.f), 0.6f, nullptr)));
		unsigned id = 0;
		ASSERT_TRUE(scene.addObject(spheres.back().get(), id));
		candidates.push_back(spheres.back()->getPrimitive());
	}
	const object3d_t* mesh = scene.getObject(1);
	std::vector<const primitive_t*> meshPrims(static_cast<std::size_t>(mesh->numPrimitives()));
	mesh->getPrimitives(meshPrims.data());
	candidates.insert(candidates.end(), meshPrims.begin(), meshPrims.end());

	ASSERT_TRUE(scene.buildTrees());
	EXPECT_TRUE(scene.hasPrimitiveTree());
	EXPECT_FALSE(scene.hasTriangleTree());

	std::uniform_real_distribution<float> u(0.f, 1.f);
	int hits = 0;
	for (int i = 0; i < 2000; ++i)
	{
		const ray_t ray(randomPoint(rng, -2.f, 12.f), randomDir(rng), u(rng) < 0.5f ? 0.f : 0.2f,
		                u(rng) < 0.3f ? -1.f : 3.f + 8.f * u(rng));
		float best = ray.tmax < 0.f ? INF : ray.tmax;
		const primitive_t* nearest = nullptr;
		for (const primitive_t* p : candidates)
		{
			float t;
			intersectData_t d;
			if (p->intersect(ray, &t, d) && t >= ray.tmin && t < best)
			{
				best = t;
				nearest = p;
			}
		}
		// Shadow rays of this tree count hits strictly beyond tmin, measured from the shifted origin.
		const ray_t shifted(ray.from + ray.tmin * ray.dir, ray.dir, ray.tmin, ray.tmax);
		// With tmin 0.2 the origin moves by 0.2 and a hit must lie more than another 0.2 beyond
		// it, that is past 0.4 on the original ray. The triangle tree would count hits from 0.2
		// on.
		const float dist = ray.tmax < 0.f ? INF : ray.tmax - 2.f * ray.tmin;
		bool shadowed = false;
		for (const primitive_t* p : candidates)
		{
			float t;
			intersectData_t d;
			if (p->intersect(shifted, &t, d) && t > ray.tmin && t < dist) shadowed = true;
		}

		surfacePoint_t sp;
		const ray_t r = ray;
		ASSERT_EQ(scene.intersect(r, sp), nearest != nullptr) << i;
		if (nearest)
		{
			++hits;
			EXPECT_EQ(sp.hitPrimitive, nearest) << i;
			EXPECT_EQ(r.tmax, best) << i;
		}
		renderState_t state;
		float obj = -1.f, mi = -1.f;
		EXPECT_EQ(scene.isShadowed(state, ray, obj, mi), shadowed) << i;
		EXPECT_EQ(obj, -1.f) << "primitives have no object index to report";
	}
	EXPECT_GT(hits, 100);  // the scene is sparse, but not so sparse that hits are rare
}

TEST(SceneQuery, EmptyScenesBuildNoTree)
{
	struct case_t
	{
		int mode;
		int level;
	};
	// The same message comes at a different level in each mode: an error in universal mode, a
	// warning in triangle mode.
	for (const case_t c : {case_t{1, VL_ERROR}, case_t{0, VL_WARNING}})
	{
		tavLog.clearMemoryLog();
		probeScene_t scene;
		scene.setMode(c.mode);
		ASSERT_TRUE(scene.startGeometry());
		// Universal mode: a triangle mesh does not count. Triangle mode: a base object does not.
		ASSERT_TRUE(scene.startTriMesh(1, 3, 1, false, false, c.mode == 0 ? MESH_BASE_OBJECT : 0, 0));
		for (int k = 0; k < 3; ++k) scene.addVertex(point3d_t(float(k == 1), float(k == 2), 0.f));
		ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
		ASSERT_TRUE(scene.endTriMesh());
		EXPECT_FALSE(scene.buildTrees());
		EXPECT_EQ(logCount("Scene: Scene is empty...", c.level), 1) << c.mode;
		EXPECT_EQ(logCount("Scene: 1 triangle meshes left out", VL_WARNING), c.mode == 1 ? 1 : 0) << c.mode;
		EXPECT_FALSE(scene.hasTriangleTree() || scene.hasPrimitiveTree());
		surfacePoint_t sp;
		// The ray would pass through the triangle at (0.2, 0.2, 0), so a miss shows that the mesh
		// really was left out.
		EXPECT_FALSE(scene.intersect(ray_t(point3d_t(0.2f, 0.2f, -1.f), vector3d_t(0, 0, 1)), sp));
	}
}

// A corner that is not a number or infinite keeps its triangle out of the tree in either mode;
// the finite triangle alone makes the scene bound and is still hit.
TEST(SceneQuery, NonFiniteCornersAreLeftOutWithALogLine)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	for (const int mode : {0, 1})
	{
		// Each mode runs twice: with one finite triangle beside the two bad ones, then with the
		// bad ones alone, where the scene must count as empty.
		for (const bool onlyBad : {false, true})
		{
			tavLog.clearMemoryLog();
			probeScene_t scene;
			scene.setMode(mode);
			ASSERT_TRUE(scene.startGeometry());
			ASSERT_TRUE(scene.startTriMesh(1, 7, 3, false, false, mode == 0 ? TRIANGLE_MESH : PRIMITIVE_MESH, 0));
			for (const point3d_t& p : {point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0),
			                           point3d_t(nan, 0, 0), point3d_t(0, inf, 0), point3d_t(0, 0, -inf)})
				scene.addVertex(p);
			if (!onlyBad)
			{
				ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
			}
			// Vertex 3 has the x that is not a number; the next triangle takes vertices 4 and 5
			// with the infinite coordinates. Each bad triangle still has at least one finite
			// corner.
			ASSERT_TRUE(scene.addTriangle(1, 3, 2, anyMaterial()));  // not first, where a bound would hide it
			ASSERT_TRUE(scene.addTriangle(0, 4, 5, anyMaterial()));
			ASSERT_TRUE(scene.endTriMesh());
			const char* what = mode == 0 ? "Scene: 2 triangles with corners" : "Scene: 2 primitives with corners";
			EXPECT_EQ(scene.buildTrees(), !onlyBad) << mode;
			EXPECT_EQ(logCount(what, VL_WARNING), 1) << mode;
			EXPECT_EQ(logCount("non-finite"), 0) << "the tree sees no bad triangle";
			if (onlyBad)
			{
				EXPECT_EQ(logCount("Scene: Scene is empty..."), 1) << mode;
				EXPECT_FALSE(scene.hasTriangleTree() || scene.hasPrimitiveTree());
				continue;
			}
			const bound_t b = scene.getSceneBound();
			for (int a = 0; a < 3; ++a)
			{
				// The tree widens its box a little around the triangle, never to infinity.
				EXPECT_TRUE(std::isfinite(b.minCorner[a]) && std::isfinite(b.maxCorner[a])) << mode << " " << a;
				// The finite triangle measures 1 by 1 by 0, so 1.01 leaves room for the widening
				// but not for a box that took in a bad corner.
				EXPECT_LE(b.maxCorner[a] - b.minCorner[a], 1.01f) << mode << " " << a;
			}
			surfacePoint_t sp;
			EXPECT_TRUE(scene.intersect(ray_t(point3d_t(0.2f, 0.2f, -1.f), vector3d_t(0, 0, 1)), sp)) << mode;
		}
	}

	// A moving vertex whose middle position alone is not a number spoils its path at every time
	// but its ends.
	tavLog.clearMemoryLog();
	probeScene_t scene;
	ASSERT_TRUE(scene.startGeometry());
	ASSERT_TRUE(scene.startTriMesh(1, 4, 2, false, false, MOVING_MESH, 0));
	for (const point3d_t& p : {point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0), point3d_t(1, 1, 0)})
	{
		// A moving mesh takes three positions in a row for each vertex. Vertex 3 alone gets a bad
		// middle one, so the first triangle stays and the second, which uses it, is the one left
		// out.
		const bool bad = p.x == 1.f && p.y == 1.f;
		scene.addVertex(p);
		scene.addVertex(bad ? point3d_t(nan, 1, 0) : p);
		scene.addVertex(p);
	}
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.addTriangle(1, 3, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	EXPECT_TRUE(scene.buildTrees());
	EXPECT_EQ(logCount("Scene: 1 primitives with corners that are not finite left out", VL_WARNING), 1);
}

// Many render threads query one tree at once.
class SceneQueryThreads : public SceneQueryTriangles
{
};

TEST_F(SceneQueryThreads, ConcurrentQueriesAgreeWithOneThread)
{
	const std::vector<ray_t> all = rays(2000, 5);
	std::vector<answer_t> expected;
	for (const ray_t& r : all) expected.push_back(query(r));

	constexpr int THREADS = 8;
	// Each worker writes its own element, so the counters need no lock; they are read after the
	// joins.
	std::vector<int> mismatches(THREADS, 0);
	std::vector<std::thread> workers;
	for (int w = 0; w < THREADS; ++w)
	{
		// The worker number is captured by value because the loop goes on changing w while the
		// threads run.
		workers.emplace_back([&, w] {
			renderState_t state;
			// Worker w skips the first w rays and takes the rest one by one, so the threads work
			// on overlapping rays at slightly different places; worker 7 handles 1993 of the 2000.
			for (std::size_t i = static_cast<std::size_t>(w); i < all.size(); i += 1)
			{
				const answer_t got = query(all[i]);
				if (!(got == expected[i])) ++mismatches[w];
				color_t filt;
				float obj = -1.f, mi = -1.f;
				// The result is not compared; the call makes the filtering shadow query run
				// alongside the others. It uses the worker's own state, whose scratch pointer the
				// query may exchange while it runs.
				scene.isShadowed(state, all[i], 3, filt, obj, mi);
			}
		});
	}
	for (std::thread& t : workers) t.join();
	for (int w = 0; w < THREADS; ++w) EXPECT_EQ(mismatches[w], 0) << "thread " << w;
}

TEST(SceneQuery, MovingMeshesAreHitWhereTheyAreAtTheRayTime)
{
	// One triangle in the plane z = 0 that moves from x = 0 through x = 1 (at half time) to x = 3.
	probeScene_t scene;
	scene.setMode(1);
	ASSERT_TRUE(scene.startGeometry());
	ASSERT_TRUE(scene.startTriMesh(1, 3, 1, false, false, MOVING_MESH, 0));
	// The legs of the triangle are 0.5 long, so at y = 0.1 it spans x from 0 to 0.4 at time 0,
	// from 1 to 1.4 at time 0.5 and from 3 to 3.4 at time 1. The cases probe 0.1 inside one of
	// these spans, at the right or the wrong time.
	const point3d_t corner[3] = {point3d_t(0, 0, 0), point3d_t(0.5f, 0, 0), point3d_t(0, 0.5f, 0)};
	for (const point3d_t& c : corner)
		for (float x : {0.f, 1.f, 3.f}) scene.addVertex(point3d_t(c.x + x, c.y, c.z));
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	ASSERT_TRUE(scene.buildTrees());

	struct case_t
	{
		float time, x;
		bool hit;
	};
	const case_t cases[] = {{0.f, 0.1f, true}, {0.f, 1.1f, false}, {0.5f, 1.1f, true},
	                        {0.5f, 0.1f, false}, {1.f, 3.1f, true}, {1.f, 1.1f, false}};
	for (const case_t& c : cases)
	{
		const ray_t ray(point3d_t(c.x, 0.1f, -1.f), vector3d_t(0, 0, 1), 0.f, -1.f, c.time);
		surfacePoint_t sp;
		EXPECT_EQ(scene.intersect(ray, sp), c.hit) << "time " << c.time << " x " << c.x;
		if (c.hit)
		{
			EXPECT_FLOAT_EQ(ray.tmax, 1.f);
			EXPECT_FLOAT_EQ(sp.hitData.time, c.time);
		}
		// The opaque shadow query takes its time from the render state, not from the ray.
		renderState_t state;
		state.time = c.time;
		float obj = -1.f, mi = -1.f;
		// The ray's own time, 0.77, matches none of the cases, so the expected answers depend on
		// the time in the render state being used.
		const ray_t timeless(point3d_t(c.x, 0.1f, -1.f), vector3d_t(0, 0, 1), 0.f, 5.f, 0.77f);
		EXPECT_EQ(scene.isShadowed(state, timeless, obj, mi), c.hit) << "time " << c.time << " x " << c.x;
	}
}
