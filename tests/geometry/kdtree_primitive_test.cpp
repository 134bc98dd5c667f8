// The primitive kd-tree over spheres, static and moving mesh triangles, against brute force, and
// the meshes of universal scenes: static triangle surfaces, moving triangles over time.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "core/geometry/kdtree.h"
#include "core/geometry/mesh_object.h"
#include "core/geometry/sphere.h"
#include "kdtree_test_util.h"

using namespace tavrosa;
using namespace kdtest;

namespace {

// A universal scene: spheres, a mesh of static triangles and one of moving ones.
struct universalScene_t
{
	// Spheres and triangles are given the addresses of these materials, so the scene has to stay
	// where it was built for as long as its primitives are in use.
	testMaterial_t normal{visNormal};
	testMaterial_t invisible{visInvisible};
	testMaterial_t glass{visNormal, true, color_t(0.5f)};
	std::vector<std::unique_ptr<sphere_t>> spheres;
	std::unique_ptr<meshObject_t> mesh;
	std::vector<const primitive_t*> prims;

	explicit universalScene_t(unsigned seed, int nSpheres = 60, int nTris = 400, int nMoving = 40)
	{
		std::mt19937 rng(seed);
		std::uniform_real_distribution<float> u(0.f, 10.f);
		// Picked by i % 4, this gives half of the spheres and static triangles the plain material,
		// a quarter the invisible one and a quarter the glass.
		const material_t* mats[] = {&normal, &invisible, &glass, &normal};
		// Centres lie in a 10-unit cube and radii run from 0.1 to 0.6. C++ leaves the order of the
		// draws within one argument list open, so a seed may give another scene under another
		// compiler; the checks hold only the tree against brute force on the same scene.
		for (int i = 0; i < nSpheres; ++i)
			spheres.push_back(std::make_unique<sphere_t>(point3d_t(u(rng), u(rng), u(rng)), 0.1f + 0.05f * u(rng),
			                                             mats[i % 4]));
		mesh = std::make_unique<meshObject_t>(nTris, false, false);
		for (int i = 0; i < nTris; ++i)
		{
			const point3d_t p(u(rng), u(rng), u(rng));
			// Static triangle i owns points 3i to 3i + 2, the indices used when the triangles are
			// made further down.
			mesh->points.push_back(p);
			mesh->points.push_back(point3d_t(p.x + 0.1f * u(rng), p.y + 0.05f * u(rng), p.z));
			mesh->points.push_back(point3d_t(p.x, p.y + 0.1f * u(rng), p.z + 0.05f * u(rng)));
		}
		// With the default 400 static triangles the moving control points start at index 1200.
		const int firstMoving = int(mesh->points.size());
		for (int i = 0; i < 3 * nMoving; ++i)
		{
			// Every corner gets its own random place, so a moving triangle can span much of the
			// scene, unlike the small static ones.
			const point3d_t p(u(rng), u(rng), u(rng));
			const vector3d_t v(0.1f * u(rng) - 0.5f, 0.1f * u(rng) - 0.5f, 0.1f * u(rng) - 0.5f);
			// Evenly spaced control points p, p + v, p + 2v make the quadratic curve a straight
			// path: at time t the corner is at p + 2tv.
			mesh->points.push_back(p);
			mesh->points.push_back(p + v);
			mesh->points.push_back(p + v * 2.f);
		}
		for (int i = 0; i < nTris; ++i)
		{
			vTriangle_t t(3 * i, 3 * i + 1, 3 * i + 2, mesh.get());
			// The mesh stores its own copy of t, so the material must be set before the triangle
			// is added.
			t.setMaterial(mats[i % 4]);
			mesh->addTriangle(t);
		}
		for (int i = 0; i < nMoving; ++i)
		{
			// Nine points per moving triangle, three for each corner; a corner index names the
			// first of its three. Triangle 1 has b = 1209 and corners 1209, 1212 and 1215.
			const int b = firstMoving + 9 * i;
			bsTriangle_t t(b, b + 3, b + 6, mesh.get());
			t.setMaterial(&normal);
			mesh->addBsTriangle(t);
		}
		mesh->finish();
		// Pointers are gathered only once the last triangle is in, so growth of the mesh's storage
		// cannot leave them dangling.
		for (auto& s : spheres) prims.push_back(s.get());
		// getPrimitives writes through a bare pointer, so the buffer must already have room for
		// numPrimitives() entries.
		std::vector<const primitive_t*> mp(mesh->numPrimitives());
		mesh->getPrimitives(mp.data());
		prims.insert(prims.end(), mp.begin(), mp.end());
	}
};

} // namespace

// For each ray, one brute force pass finds the nearest hit and a second works out both shadow
// answers, which the three tree queries must then match. Invisible materials stay in the expected
// results because this tree ignores visibility.
TEST(PrimitiveKdTree, QueriesAgreeWithBruteForceWhateverTheVisibility)
{
	universalScene_t sc(21);
	testing::internal::CaptureStdout();
	kdTree_t<primitive_t> tree(sc.prims.data(), int(sc.prims.size()), -1, 1, 0.8f, 0.33f);
	const std::string buildLog = testing::internal::GetCapturedStdout();
	// A position of 0 means the log opens with this line; the default scene counts 60 + 400 + 40 =
	// 500 primitives.
	EXPECT_EQ(buildLog.find("starting build of kd-tree (" + std::to_string(sc.prims.size()) + " prims, cr:0.8 eb:0.33)\n"), 0u);
	EXPECT_NE(buildLog.find("=== kd-tree stats ("), std::string::npos);
	EXPECT_EQ(buildLog.find("oops!"), std::string::npos);

	std::vector<ray_t> rays = randomRays(tree.getBound(), 3000, 4);
	renderState_t state;
	int hits = 0;
	for (size_t r = 0; r < rays.size(); ++r)
	{
		ray_t ray = rays[r];
		// Times cycle through 0, 0.25, 0.5, 0.75 and 1 while tmin is 0.5 for every third ray. As 5
		// and 3 share no factor, each time meets both tmin values.
		ray.time = float(r % 5) / 4.f;
		ray.tmin = (r % 3 == 0) ? 0.5f : 0.f;
		// Brute force: every primitive counts, whatever its material says.
		float best = 1e30f;
		bool want = false;
		for (const primitive_t* p : sc.prims)
		{
			float t;
			intersectData_t d;
			if (p->intersect(ray, &t, d) && t < best && t >= ray.tmin)
			{
				best = t;
				want = true;
			}
		}
		primitive_t* got = nullptr;
		float Z;
		intersectData_t data;
		// Only the hit flag and distance are compared, not the primitive, since equally near
		// primitives may be met in a different order.
		ASSERT_EQ(tree.Intersect(ray, 1e30f, &got, Z, data), want) << r;
		if (want)
		{
			++hits;
			// Exact equality is meant: tree and brute force run the same intersect on the same
			// ray.
			ASSERT_EQ(Z, best) << r;
		}

		// Reaching 20% past the nearest hit keeps that hit in range and may take in others behind
		// it; a nearest hit at 5 gives a limit of 6.
		const float dist = want ? best * 1.2f : 6.f;
		bool wantS = false, wantOpaque = false;
		int transparent = 0;
		for (const primitive_t* p : sc.prims)
		{
			float t;
			intersectData_t d;
			if (!p->intersect(ray, &t, d) || !(t < dist)) continue;
			// The two shadow queries differ at the near end: IntersectS needs t beyond tmin, while
			// IntersectTS also takes t equal to tmin.
			if (t > ray.tmin) wantS = true;
			// The comma expression only gives both branches type int; its 0 is discarded.
			if (t >= ray.tmin) (p->getMaterial()->isTransparent() ? ++transparent : (wantOpaque = true, 0));
		}
		primitive_t* sh = nullptr;
		ASSERT_EQ(tree.IntersectS(ray, dist, &sh, 0.f), wantS) << r;
		color_t filt(1.f);
		// A depth of 3 lets three transparent surfaces through, so a fourth blocks just as an
		// opaque one does.
		ASSERT_EQ(tree.IntersectTS(state, ray, 3, dist, &sh, filt, 0.f), wantOpaque || transparent > 3) << r;
	}
	// Guards against a scene or ray set that misses nearly everything and would agree trivially.
	EXPECT_GT(hits, 200);
}

TEST(PrimitiveKdTree, SpheresKeepTheirWholeBoxInSmallNodes)
{
	testMaterial_t mat;
	std::vector<std::unique_ptr<sphere_t>> spheres;
	std::vector<const primitive_t*> prims;
	for (int i = 0; i < 5; ++i)
	{
		// Radius 1 at a spacing of 3 leaves a gap of 1 between neighbours, so a ray through one
		// sphere cannot touch another.
		spheres.push_back(std::make_unique<sphere_t>(point3d_t(float(3 * i), 0, 0), 1.f, &mat));
		prims.push_back(spheres.back().get());
	}
	testing::internal::CaptureStdout();
	// Held by pointer so that the destructor can be run on its own, under a second capture, at the
	// end.
	auto tree = std::make_unique<kdTree_t<primitive_t>>(prims.data(), 5, -1, 1, 0.8f, 0.33f);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(tree->getBuildStats().clippedPrims, 0u);
	EXPECT_EQ(tree->getBuildStats().nullClips, 0u);
	EXPECT_NE(out.find("clipped triangles: 0 (0 bad clips, 0 null clips)\n"), std::string::npos);
	for (int i = 0; i < 5; ++i)
	{
		// Through the rim of each sphere, where only its whole box reaches.
		const ray_t ray(point3d_t(float(3 * i) + 0.999f, 0, -5), vector3d_t(0, 0, 1));
		primitive_t* got = nullptr;
		float Z;
		intersectData_t d;
		// At 0.999 from the centre the half chord is about 0.045, so the hit lies near distance
		// 4.955. A box cut down in x could lose it.
		ASSERT_TRUE(tree->Intersect(ray, 100.f, &got, Z, d)) << i;
		EXPECT_EQ(got, prims[i]);
	}
	// The destructor writes nothing.
	testing::internal::CaptureStdout();
	tree.reset();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

namespace {

// One static triangle of a mesh, z = 0, corners (0,0), (2,0), (0,2).
struct oneVTriangle_t
{
	testMaterial_t mat{visInvisible};
	meshObject_t mesh{1, false, false};
	const primitive_t* prim = nullptr;
	// Declared last, so it is destroyed before the mesh whose triangle it points to.
	std::unique_ptr<kdTree_t<primitive_t>> tree;

	oneVTriangle_t()
	{
		mesh.points = {point3d_t(0, 0, 0), point3d_t(2, 0, 0), point3d_t(0, 2, 0)};
		vTriangle_t t(0, 1, 2, &mesh);
		t.setMaterial(&mat);
		// The pointer into the mesh stays good because no further triangle is added.
		prim = mesh.addTriangle(t);
		mesh.finish();
		testing::internal::CaptureStdout();
		tree = std::make_unique<kdTree_t<primitive_t>>(&prim, 1, -1, 1, 0.8f, 0.33f);
		testing::internal::GetCapturedStdout();
	}
};

} // namespace

TEST(PrimitiveKdTree, HitsAtTminCountExceptForShadowRays)
{
	oneVTriangle_t s;
	// The material is invisible, which this tree does not look at.
	const ray_t ray(point3d_t(0.5f, 0.5f, 2.f), vector3d_t(0, 0, -1), 2.f);
	primitive_t* got = nullptr;
	float Z;
	intersectData_t d;
	ASSERT_TRUE(s.tree->Intersect(ray, 10.f, &got, Z, d));
	EXPECT_EQ(Z, 2.f);
	// (0.5, 0.5) is a quarter of the way along both edges of length 2, so both weights are 0.25
	// without rounding.
	EXPECT_EQ(d.b1, 0.25f);
	EXPECT_EQ(d.b2, 0.25f);
	// The hit is at 2 and tmin is 2, so the strict test fails; lowering tmin to 1 below turns the
	// answer around.
	EXPECT_FALSE(s.tree->IntersectS(ray, 10.f, &got, 0.f));
	renderState_t state;
	color_t filt(1.f);
	// The material is opaque, so it blocks whatever depth is allowed.
	EXPECT_TRUE(s.tree->IntersectTS(state, ray, 2, 10.f, &got, filt, 0.f));
	const ray_t later(point3d_t(0.5f, 0.5f, 2.f), vector3d_t(0, 0, -1), 1.f);
	EXPECT_TRUE(s.tree->IntersectS(later, 10.f, &got, 0.f));
}

TEST(VirtualTriangle, RayTestSurfaceAndDegenerateCases)
{
	oneVTriangle_t s;
	const vTriangle_t& tri = s.mesh.vTriangles[0];
	// Parallel to the plane: the determinant is exactly 0.
	float t = -1.f;
	intersectData_t d;
	EXPECT_FALSE(tri.intersect(ray_t(point3d_t(0.5f, 0.5f, 1.f), vector3d_t(1, 0, 0)), &t, d));
	// Behind the origin: reported with its negative distance, and discarded by the tree.
	const ray_t away(point3d_t(0.5f, 0.5f, 1.f), vector3d_t(0, 0, 1));
	ASSERT_TRUE(tri.intersect(away, &t, d));
	EXPECT_EQ(t, -1.f);
	primitive_t* got = nullptr;
	float Z;
	EXPECT_FALSE(s.tree->Intersect(away, 10.f, &got, Z, d));

	// Surface without UVs.
	const ray_t down(point3d_t(0.5f, 1.f, 3.f), vector3d_t(0, 0, -1));
	// This call also fills d, from which getSurface takes its weights; at (0.5, 1) the corners
	// weigh 0.25, 0.25 and 0.5.
	ASSERT_TRUE(tri.intersect(down, &t, d));
	surfacePoint_t sp;
	tri.getSurface(sp, point3d_t(0.5f, 1.f, 0.f), d);
	EXPECT_EQ(sp.U, d.b0);
	EXPECT_EQ(sp.V, d.b1);
	// With no UVs the derivatives are simply the two edges that leave the first corner.
	EXPECT_EQ(sp.dPdU, vector3d_t(2, 0, 0));
	EXPECT_EQ(sp.dPdV, vector3d_t(0, 2, 0));
	EXPECT_EQ(sp.Ng.z, 1.f);
	EXPECT_EQ(sp.primIndex, 0);
	EXPECT_EQ(sp.object, &s.mesh);
	EXPECT_FALSE(sp.hasOrco);
	// Half the length of the edges' cross product (0, 0, 4).
	EXPECT_FLOAT_EQ(tri.surfaceArea(), 2.f);
}

TEST(VirtualTriangle, MeshRefusesCornersItDoesNotHold)
{
	meshObject_t mesh(2, false, false);
	mesh.points = {point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0)};
	// Three points make 0 to 2 the valid indices, so corner 3 is refused with a null pointer.
	EXPECT_EQ(mesh.addTriangle(vTriangle_t(0, 1, 3, &mesh)), nullptr);
	EXPECT_EQ(mesh.addBsTriangle(bsTriangle_t(0, 0, 1, &mesh)), nullptr);  // needs three points from 1
	// Corners may share control points: only the index range decides, even for a triangle with no
	// area.
	EXPECT_NE(mesh.addBsTriangle(bsTriangle_t(0, 0, 0, &mesh)), nullptr);
}

namespace {

// A moving triangle whose corners start at z = z0, pass z = zm at time 0.5 (the position a
// caller gives, turned into a control point the way the scene does) and end at z = z1.
struct movingTriangle_t
{
	meshObject_t mesh{1, false, false};
	const primitive_t* prim = nullptr;

	movingTriangle_t(float z0, float zm, float z1)
	{
		const float corners[3][2] = {{0, 0}, {2, 0}, {0, 2}};
		for (const auto& c : corners)
		{
			const point3d_t p0(c[0], c[1], z0), p2(c[0], c[1], z1);
			const point3d_t m(c[0], c[1], zm);
			// Solves p0/4 + p1/2 + p2/4 = m, the curve at time 0.5, for p1. With z of 0, 1 and 4
			// this gives 2 - 2 = 0, and the curve then passes 4/4 = 1 at half time.
			const point3d_t p1(2.f * m.x - (p0.x + p2.x) / 2.f, 2.f * m.y - (p0.y + p2.y) / 2.f,
			                   2.f * m.z - (p0.z + p2.z) / 2.f);
			mesh.points.insert(mesh.points.end(), {p0, p1, p2});
		}
		prim = mesh.addBsTriangle(bsTriangle_t(0, 3, 6, &mesh));
		mesh.finish();
	}
};

} // namespace

TEST(MovingTriangle, CornersFollowTheirCurvesOverTime)
{
	movingTriangle_t s(0.f, 1.f, 4.f);
	testing::internal::CaptureStdout();
	kdTree_t<primitive_t> tree(&s.prim, 1, -1, 1, 0.8f, 0.33f);
	testing::internal::GetCapturedStdout();
	// The control heights come out as 0, 0 and 4, so z = 4t²; at time 0.25 that is 0.25 and the
	// expected distance is 9.75.
	const struct
	{
		float time;
		float z;
	} rows[] = {{0.f, 0.f}, {0.5f, 1.f}, {1.f, 4.f}, {0.25f, 0.25f * 0.25f * 4.f + 2.f * 0.25f * 0.75f * 0.f}};
	for (const auto& row : rows)
	{
		ray_t ray(point3d_t(0.5f, 0.5f, 10.f), vector3d_t(0, 0, -1));
		ray.time = row.time;
		primitive_t* got = nullptr;
		float Z;
		intersectData_t d;
		ASSERT_TRUE(tree.Intersect(ray, 100.f, &got, Z, d)) << row.time;
		EXPECT_FLOAT_EQ(Z, 10.f - row.z) << row.time;
		// The hit records the ray's time, which getSurface needs later to place the corners.
		EXPECT_EQ(d.time, row.time);
	}
	// The bound holds the whole path.
	EXPECT_EQ(tree.getBound().minCorner.z <= 0.f, true);
	EXPECT_EQ(tree.getBound().maxCorner.z >= 4.f, true);
}

TEST(MovingTriangle, WithEqualControlPointsItIsAStaticTriangle)
{
	movingTriangle_t moving(1.f, 1.f, 1.f);
	meshObject_t still(1, false, false);
	still.points = {point3d_t(0, 0, 1), point3d_t(2, 0, 1), point3d_t(0, 2, 1)};
	const primitive_t* fixed = still.addTriangle(vTriangle_t(0, 1, 2, &still));
	// The Bezier weights sum to 1 only up to float rounding, so corners (and distances) may differ
	// by a few ulps: rays aim at points well inside or well outside the triangle.
	std::mt19937 rng(3);
	std::uniform_real_distribution<float> u(0.f, 1.f);
	int hits = 0;
	for (int i = 0; i < 200; ++i)
	{
		const float x = 3.f * u(rng) - 0.5f, y = 3.f * u(rng) - 0.5f;
		// Skips points within a narrow band around the three edge lines, where rounding could flip
		// hit to miss.
		if (std::fabs(x + y - 2.f) < 0.05f || std::fabs(x) < 0.05f || std::fabs(y) < 0.05f) continue;
		ray_t ray(point3d_t(x, y, 3.f), vector3d_t(0, 0, -1.f));
		// With a curve that stands still, any time must give the same answer.
		ray.time = u(rng);
		float t1 = 0, t2 = 0;
		intersectData_t d1, d2;
		const bool h1 = moving.prim->intersect(ray, &t1, d1);
		ASSERT_EQ(h1, fixed->intersect(ray, &t2, d2)) << x << " " << y;
		if (h1)
		{
			++hits;
			EXPECT_NEAR(t1, t2, 1e-5f);
			EXPECT_NEAR(d1.b1, d2.b1, 1e-5f);
			EXPECT_NEAR(d1.b2, d2.b2, 1e-5f);
		}
	}
	// The triangle inside the skipped bands covers about 1.71 of the 9 square units sampled, so
	// some 38 of 200 rays should hit.
	EXPECT_GT(hits, 30);
}

TEST(MovingTriangle, SurfaceIsTakenAtTheHitsTime)
{
	// Corner c rises from z = 0 to z = 2 while a and b stay: the normal tilts over time.
	meshObject_t mesh(1, false, false);
	// One row per corner; only the last has differing control points, giving c a height of 2t.
	mesh.points = {point3d_t(0, 0, 0), point3d_t(0, 0, 0), point3d_t(0, 0, 0),
	               point3d_t(2, 0, 0), point3d_t(2, 0, 0), point3d_t(2, 0, 0),
	               point3d_t(0, 2, 0), point3d_t(0, 2, 1), point3d_t(0, 2, 2)};
	const primitive_t* prim = mesh.addBsTriangle(bsTriangle_t(0, 3, 6, &mesh));
	ray_t ray(point3d_t(0.3f, 0.3f, 10.f), vector3d_t(0, 0, -1));
	ray.time = 1.f;
	float t;
	intersectData_t d;
	ASSERT_TRUE(prim->intersect(ray, &t, d));
	surfacePoint_t sp;
	prim->getSurface(sp, ray.from + t * ray.dir, d);
	// At time 1: (b - a) x (c - a) = (2,0,0) x (0,2,2) = (0,-4,4).
	EXPECT_FLOAT_EQ(sp.Ng.y, -std::sqrt(0.5f));
	// (0, -4, 4) scaled to unit length; at time 0 the normal would be (0, 0, 1) instead.
	EXPECT_FLOAT_EQ(sp.Ng.z, std::sqrt(0.5f));
	EXPECT_EQ(sp.primIndex, 0);
	// Texture derivatives follow the first control points.
	EXPECT_EQ(sp.dPdV, vector3d_t(0, 2, 0));
}

TEST(MeshObject, PrimitivesListStaticTrianglesFirst)
{
	meshObject_t mesh(5, false, false);
	// The points lie on one line, which is fine here: only indices, order and ownership are
	// checked.
	for (int i = 0; i < 9; ++i) mesh.points.push_back(point3d_t(float(i), 0, 0));
	const primitive_t* moving = mesh.addBsTriangle(bsTriangle_t(0, 3, 6, &mesh));
	// Compared at once, before further additions can move the stored triangles.
	EXPECT_EQ(moving, &mesh.bsTriangles.back());
	mesh.addBsTriangle(bsTriangle_t(3, 6, 0, &mesh));
	mesh.addBsTriangle(bsTriangle_t(6, 0, 3, &mesh));
	mesh.addTriangle(vTriangle_t(0, 1, 2, &mesh));
	mesh.addTriangle(vTriangle_t(1, 2, 3, &mesh));
	ASSERT_EQ(mesh.numPrimitives(), 5);
	std::vector<const primitive_t*> out(5);
	EXPECT_EQ(mesh.getPrimitives(out.data()), 5);
	EXPECT_EQ(out[0], &mesh.vTriangles[0]);
	EXPECT_EQ(out[1], &mesh.vTriangles[1]);
	// Moving triangles follow the two static ones although they were added first, and keep their
	// own order.
	EXPECT_EQ(out[2], &mesh.bsTriangles[0]);
	EXPECT_EQ(out[4], &mesh.bsTriangles[2]);
	// A copy's triangles belong to the copy.
	meshObject_t copy(mesh);
	surfacePoint_t sp;
	intersectData_t d;
	copy.vTriangles[0].getSurface(sp, point3d_t(0, 0, 0), d);
	// A triangle holds a pointer to its mesh, so copying the mesh must redirect it; otherwise the
	// copy would report the original here.
	EXPECT_EQ(sp.object, &copy);
}
