// The triangle kd-tree's three ray queries against brute force over the same triangles, on random
// and degenerate scenes, and their edge cases: visibility codes, distance limits, ties, rays
// parallel to split planes, transparent shadows.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/geometry/tri_kdtree.h"
#include "kdtree_test_util.h"

using namespace tavrosa;
using namespace kdtest;

namespace {

struct sceneCase_t
{
	const char* name;
	sceneKind_t kind;
	int triangles;
};

const sceneCase_t sceneCases[] = {
    {"soup small (exact search only)", sceneKind_t::soup, 100},
    {"soup large (binned search)", sceneKind_t::soup, 3000},
    {"flat scene", sceneKind_t::flat, 1500},
    {"coplanar grid", sceneKind_t::coplanarGrid, 800},
    {"duplicated triangles", sceneKind_t::duplicated, 600},
    {"single triangle", sceneKind_t::single, 1},
    {"diagonal slivers", sceneKind_t::slivers, 400},
};

// Materials of all four visibility codes, some transparent.
struct materialSet_t
{
	testMaterial_t normal{visNormal};
	testMaterial_t noShadows{visNoShadows};
	testMaterial_t shadowsOnly{visShadowsOnly};
	testMaterial_t invisible{visInvisible};
	testMaterial_t glass{visNormal, true, color_t(0.5f, 0.8f, 0.9f)};
	const material_t* pick(size_t i) const
	{
		static const int pattern[] = {0, 0, 0, 1, 2, 3, 4, 0, 4, 2};
		const material_t* all[] = {&normal, &noShadows, &shadowsOnly, &invisible, &glass};
		return all[pattern[i % 10]];
	}
};

class KdTreeQueries : public ::testing::TestWithParam<sceneCase_t>
{
};

} // namespace

TEST_P(KdTreeQueries, AgreeWithBruteForce)
{
	const sceneCase_t& sc = GetParam();
	materialSet_t mats;
	auto mesh = makeMesh(sceneCorners(sc.kind, sc.triangles, 17), &mats.normal);
	for (size_t i = 0; i < mesh->triangles.size(); ++i) mesh->triangles[i].setMaterial(mats.pick(i));
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	triKdTree_t tree(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);

	const std::vector<ray_t> rays = randomRays(tree.getBound(), 4000, 99);
	renderState_t state;
	int hits = 0;
	for (size_t r = 0; r < rays.size(); ++r)
	{
		const ray_t& ray = rays[r];
		const float inf = std::numeric_limits<float>::infinity();
		const bruteHit_t want = bruteNearest(tris, ray, inf);
		triangle_t* got = nullptr;
		float Z = -1.f;
		intersectData_t data;
		const bool hit = tree.Intersect(ray, inf, &got, Z, data);
		ASSERT_EQ(hit, want.hit) << sc.name << " ray " << r;
		if (hit)
		{
			++hits;
			// The same triangle test runs in both, so the distance is bit for bit the same.
			ASSERT_EQ(Z, want.t) << sc.name << " ray " << r;
			float t2;
			intersectData_t d2;
			ASSERT_TRUE(got->intersect(ray, &t2, d2));
			EXPECT_EQ(t2, Z);
			EXPECT_EQ(data.b1, d2.b1);
			EXPECT_EQ(data.b2, d2.b2);
			EXPECT_EQ(data.edge1, &got->getEdge1());
		}

		// Shadow rays to a distance inside the scene.
		const float dist = hit ? Z * 1.5f : 7.f;
		bool wantS = false, wantOpaque = false;
		std::vector<const triangle_t*> transparentHits;
		for (const triangle_t* tri : tris)
		{
			if (!castsShadow(tri)) continue;
			float t;
			intersectData_t d;
			if (!tri->intersect(ray, &t, d) || !(t < dist)) continue;
			if (t >= 0.f) wantS = true;
			if (t >= ray.tmin)
			{
				if (tri->getMaterial()->isTransparent()) transparentHits.push_back(tri);
				else wantOpaque = true;
			}
		}
		triangle_t* sh = nullptr;
		ASSERT_EQ(tree.IntersectS(ray, dist, &sh, 0.f), wantS) << sc.name << " ray " << r;
		if (wantS)
		{
			ASSERT_NE(sh, nullptr);
			EXPECT_TRUE(castsShadow(sh));
		}

		for (int depth : {0, 1, 8})
		{
			const bool wantTS = wantOpaque || int(transparentHits.size()) > depth;
			color_t filt(1.f);
			triangle_t* last = nullptr;
			ASSERT_EQ(tree.IntersectTS(state, ray, depth, dist, &last, filt, 0.f), wantTS)
			    << sc.name << " ray " << r << " depth " << depth;
			if (!wantTS)
			{
				// Each distinct transparent surface filters once; the product's order may differ.
				color_t want(1.f);
				for (size_t k = 0; k < transparentHits.size(); ++k) want *= mats.glass.filterColor;
				EXPECT_NEAR(filt.R, want.R, 1e-6f);
				EXPECT_NEAR(filt.B, want.B, 1e-6f);
			}
		}
	}
	if (sc.kind != sceneKind_t::single)
	{
		EXPECT_GT(hits, 50) << sc.name;
	}
}

INSTANTIATE_TEST_SUITE_P(Scenes, KdTreeQueries, ::testing::ValuesIn(sceneCases),
                         [](const ::testing::TestParamInfo<sceneCase_t>& i) {
	                         std::string n = i.param.name;
	                         for (char& ch : n)
		                         if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
	                         return n;
                         });

TEST(KdTreeQueriesThreads, ConcurrentQueriesMatchSerialOnes)
{
	testMaterial_t mat;
	auto mesh = makeMesh(sceneCorners(sceneKind_t::soup, 2000, 5), &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	triKdTree_t tree(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);
	const std::vector<ray_t> rays = randomRays(tree.getBound(), 3000, 8);
	std::vector<float> serial(rays.size());
	for (size_t i = 0; i < rays.size(); ++i)
	{
		triangle_t* tr = nullptr;
		intersectData_t d;
		float Z;
		serial[i] = tree.Intersect(rays[i], 1e30f, &tr, Z, d) ? Z : -1.f;
	}
	std::vector<int> mismatches(6, 0);
	std::vector<std::thread> workers;
	for (int w = 0; w < 6; ++w)
		workers.emplace_back([&, w] {
			for (size_t i = w; i < rays.size(); i += 2)
			{
				triangle_t* tr = nullptr;
				intersectData_t d;
				float Z;
				const float got = tree.Intersect(rays[i], 1e30f, &tr, Z, d) ? Z : -1.f;
				if (got != serial[i]) ++mismatches[w];
			}
		});
	for (std::thread& t : workers) t.join();
	for (int m : mismatches) EXPECT_EQ(m, 0);
}

namespace {

// Two unit triangles facing +z at z = 0 and z = 2, the second a copy of the first shifted up.
struct twoLayers_t
{
	testMaterial_t lower{visNormal};
	testMaterial_t upper{visNormal};
	std::unique_ptr<triangleObject_t> mesh;
	std::vector<const triangle_t*> tris;
	std::unique_ptr<triKdTree_t> tree;

	twoLayers_t(visibility_t lowerVis, visibility_t upperVis) : lower(lowerVis), upper(upperVis)
	{
		mesh = makeMesh({point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0), point3d_t(0, 0, 2),
		                 point3d_t(1, 0, 2), point3d_t(0, 1, 2)},
		                &lower);
		mesh->triangles[1].setMaterial(&upper);
		tris = pointersOf(*mesh);
		tree = std::make_unique<triKdTree_t>(tris.data(), 2, -1, 1, 0.8f, 0.33f);
	}
};

} // namespace

TEST(KdTreeVisibility, CodesDecideWhichQueriesSeeATriangle)
{
	// A ray from above through both layers: which layer each query reports.
	struct row_t
	{
		visibility_t upper;
		int nearestLayer;  // 1 upper, 0 lower
		bool shadowFromUpper;
	};
	const row_t rows[] = {
	    {visNormal, 1, true},
	    {visNoShadows, 1, false},
	    {visShadowsOnly, 0, true},
	    {visInvisible, 0, false},
	};
	for (const row_t& row : rows)
	{
		twoLayers_t s(visNormal, row.upper);
		const ray_t ray(point3d_t(0.2f, 0.2f, 5.f), vector3d_t(0, 0, -1));
		triangle_t* tr = nullptr;
		float Z;
		intersectData_t d;
		ASSERT_TRUE(s.tree->Intersect(ray, 100.f, &tr, Z, d));
		EXPECT_EQ(tr, &s.mesh->triangles[row.nearestLayer]) << row.upper;
		EXPECT_FLOAT_EQ(Z, row.nearestLayer ? 3.f : 5.f);
		// A shadow ray that ends between the layers sees only the upper one.
		triangle_t* sh = nullptr;
		EXPECT_EQ(s.tree->IntersectS(ray, 4.f, &sh, 0.f), row.shadowFromUpper) << row.upper;
		renderState_t state;
		color_t filt(1.f);
		EXPECT_EQ(s.tree->IntersectTS(state, ray, 4, 4.f, &sh, filt, 0.f), row.shadowFromUpper) << row.upper;
	}
}

TEST(KdTreeLimits, DistancesAtTminAndDistFollowEachQuerysRule)
{
	twoLayers_t s(visNormal, visNormal);
	renderState_t state;
	// The upper layer is hit at exactly t = 3.
	ray_t ray(point3d_t(0.2f, 0.2f, 5.f), vector3d_t(0, 0, -1), 3.f);
	triangle_t* tr = nullptr;
	float Z;
	intersectData_t d;
	ASSERT_TRUE(s.tree->Intersect(ray, 100.f, &tr, Z, d));
	EXPECT_EQ(Z, 3.f);  // at tmin: accepted
	color_t filt(1.f);
	EXPECT_TRUE(s.tree->IntersectTS(state, ray, 4, 100.f, &tr, filt, 0.f));

	// A hit below tmin still blocks IntersectS (which counts from 0) but not the others.
	ray.tmin = 4.f;
	EXPECT_TRUE(s.tree->IntersectS(ray, 4.5f, &tr, 0.f));
	EXPECT_FALSE(s.tree->Intersect(ray, 4.5f, &tr, Z, d));
	EXPECT_FALSE(s.tree->IntersectTS(state, ray, 4, 4.5f, &tr, filt, 0.f));

	// A hit exactly at dist is rejected by all three.
	ray.tmin = 0.f;
	EXPECT_FALSE(s.tree->Intersect(ray, 3.f, &tr, Z, d));
	EXPECT_EQ(Z, 3.f);
	EXPECT_FALSE(s.tree->IntersectS(ray, 3.f, &tr, 0.f));
	EXPECT_FALSE(s.tree->IntersectTS(state, ray, 4, 3.f, &tr, filt, 0.f));
}

TEST(KdTreeLimits, RayMissingTheTreeLeavesDataAlone)
{
	twoLayers_t s(visNormal, visNormal);
	const ray_t ray(point3d_t(5, 5, 5), vector3d_t(1, 0, 0));
	triangle_t* tr = nullptr;
	float Z = 0.f;
	intersectData_t d;
	d.b0 = 7.f;
	EXPECT_FALSE(s.tree->Intersect(ray, 50.f, &tr, Z, d));
	EXPECT_EQ(Z, 50.f);
	EXPECT_EQ(d.b0, 7.f);
	EXPECT_EQ(tr, nullptr);
}

TEST(KdTreeLimits, OriginInsideTheTreeStartsAtTheOrigin)
{
	twoLayers_t s(visNormal, visNormal);
	// From between the layers, looking up: only the upper layer, at distance 1.
	const ray_t ray(point3d_t(0.2f, 0.2f, 1.f), vector3d_t(0, 0, 1));
	triangle_t* tr = nullptr;
	float Z;
	intersectData_t d;
	ASSERT_TRUE(s.tree->Intersect(ray, 100.f, &tr, Z, d));
	EXPECT_EQ(tr, &s.mesh->triangles[1]);
	EXPECT_FLOAT_EQ(Z, 1.f);
}

TEST(KdTreeTies, EqualDistancesInOneLeafKeepTheFirstStored)
{
	testMaterial_t mat;
	auto mesh = makeMesh({point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0), point3d_t(0, 0, 0),
	                      point3d_t(1, 0, 0), point3d_t(0, 1, 0)},
	                     &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	// Leaf size 2: both copies share the root leaf.
	triKdTree_t tree(tris.data(), 2, -1, 2, 0.8f, 0.33f);
	ASSERT_TRUE(tree.getNodes()[0].isLeaf());
	const std::vector<const triangle_t*> order = tree.leafPrimitives(tree.getNodes()[0]);
	ASSERT_EQ(order.size(), 2u);
	const ray_t ray(point3d_t(0.3f, 0.3f, 1.f), vector3d_t(0, 0, -1));
	triangle_t* tr = nullptr;
	float Z;
	intersectData_t d;
	ASSERT_TRUE(tree.Intersect(ray, 10.f, &tr, Z, d));
	EXPECT_EQ(tr, order[0]);
}

TEST(KdTreeParallel, RayInASplitPlaneVisitsOnlyOneSide)
{
	// Columns of triangles at x = 0..9 facing x; rays along y with x = 4 exactly, the plane of a
	// column, so the splits at x = 4 see a ray with a zero x component lying in them.
	testMaterial_t mat;
	std::vector<point3d_t> c;
	for (int i = 0; i < 10; ++i)
		for (int j = 0; j < 10; ++j)
		{
			const float x = float(i), y = float(j);
			c.insert(c.end(), {point3d_t(x, y, 0), point3d_t(x + 0.5f, y + 0.5f, 0), point3d_t(x, y + 0.5f, 1)});
		}
	auto mesh = makeMesh(c, &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	triKdTree_t tree(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);
	for (float z : {0.1f, 0.3f, 0.5f, 0.9f})
		for (float x : {4.f, 4.1f, 0.f, 9.f})
		{
			const ray_t ray(point3d_t(x, -5.f, z), vector3d_t(0, 1, 0));
			const bruteHit_t want = bruteNearest(tris, ray, 1e30f);
			triangle_t* tr = nullptr;
			float Z;
			intersectData_t d;
			ASSERT_EQ(tree.Intersect(ray, 1e30f, &tr, Z, d), want.hit) << x << " " << z;
			if (want.hit)
			{
				EXPECT_EQ(Z, want.t);
			}
			triangle_t* sh = nullptr;
			EXPECT_EQ(tree.IntersectS(ray, 1e30f, &sh, 0.f), want.hit);
			renderState_t state;
			color_t filt(1.f);
			EXPECT_EQ(tree.IntersectTS(state, ray, 3, 1e30f, &sh, filt, 0.f), want.hit);
		}
}

TEST(KdTreeTransparentShadows, ASurfaceInManyLeavesFiltersOnce)
{
	// One large transparent triangle across a scene of many small opaque ones away from the ray.
	testMaterial_t opaque;
	testMaterial_t glass(visNormal, true, color_t(0.5f));
	std::vector<point3d_t> c = sceneCorners(sceneKind_t::soup, 1500, 3);
	for (point3d_t& p : c) p.z += 20.f;  // the soup lies above the shadow ray
	c.insert(c.end(), {point3d_t(-1, -1, 5), point3d_t(30, -1, 5), point3d_t(-1, 30, 5)});
	auto mesh = makeMesh(c, &opaque);
	mesh->triangles.back().setMaterial(&glass);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	triKdTree_t tree(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);

	renderState_t state;
	const ray_t ray(point3d_t(3, 3, 0), vector3d_t(0, 0, 1));
	color_t filt(1.f);
	triangle_t* tr = nullptr;
	EXPECT_FALSE(tree.IntersectTS(state, ray, 5, 15.f, &tr, filt, 0.f));
	EXPECT_EQ(tr, &mesh->triangles.back());
	EXPECT_EQ(filt.R, 0.5f);
	EXPECT_EQ(glass.filterCalls, 1);

	// With a depth of 0 the first transparent surface already blocks, without filtering.
	color_t untouched(1.f);
	EXPECT_TRUE(tree.IntersectTS(state, ray, 0, 15.f, &tr, untouched, 0.f));
	EXPECT_EQ(untouched.R, 1.f);
	EXPECT_EQ(glass.filterCalls, 1);
}

TEST(KdTreeTransparentShadows, ManyDistinctSurfacesCountEachOnce)
{
	// 100 stacked transparent layers: more than the small on-stack set holds.
	testMaterial_t glass(visNormal, true, color_t(0.99f));
	std::vector<point3d_t> c;
	for (int i = 0; i < 100; ++i)
		c.insert(c.end(), {point3d_t(0, 0, float(i)), point3d_t(4, 0, float(i)), point3d_t(0, 4, float(i))});
	auto mesh = makeMesh(c, &glass);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	triKdTree_t tree(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);
	renderState_t state;
	const ray_t ray(point3d_t(1, 1, -1), vector3d_t(0, 0, 1));
	color_t filt(1.f);
	triangle_t* tr = nullptr;
	EXPECT_FALSE(tree.IntersectTS(state, ray, 1000, 200.f, &tr, filt, 0.f));
	EXPECT_EQ(glass.filterCalls, 100);
	EXPECT_TRUE(tree.IntersectTS(state, ray, 99, 200.f, &tr, filt, 0.f));
}
