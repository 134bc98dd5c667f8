// The triangle kd-tree build: automatic depth, leaf size and cost ratio, the single-primitive
// tree, clipping of small nodes, the node array growth and the statistics lines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/foundation/logger.h"
#include "core/geometry/tri_kdtree.h"
#include "kdtree_test_util.h"

using namespace tavrosa;
using namespace kdtest;

namespace {

std::vector<std::string> logSince(size_t from)
{
	std::vector<std::string> out;
	const std::vector<logEntry_t> log = tavLog.getMemoryLog();
	for (size_t i = from; i < log.size(); ++i) out.push_back(log[i].description);
	return out;
}

// A triangle tree that may make at most limit nodes (the real limit is what 30-bit child
// indices reach, far beyond what a test can build).
class limitedTree_t : public kdTreeCore_t<triangle_t>
{
public:
	limitedTree_t(const triangle_t** prims, int count, uint32_t limit)
	{
		nodeLimit = limit;
		construct(prims, count, -1, 1, 0.8f, 0.33f, report_t::logger);
	}
	bool nearestHit(const ray_t& ray, float& Z) const
	{
		const triangle_t* tr = nullptr;
		intersectData_t d;
		return nearest<true>(ray, std::numeric_limits<float>::infinity(), &tr, Z, d);
	}
};

bool hasLine(const std::vector<std::string>& lines, const std::string& text)
{
	for (const std::string& l : lines)
		if (l.find(text) != std::string::npos) return true;
	return false;
}

} // namespace

TEST(KdTreeBuild, AutomaticValuesFollowTheCount)
{
	struct row_t
	{
		uint32_t count;
		int depth;
		uint32_t leaf;
		float costRatio;  // from 0.8
		float tolerance;  // the rounded examples are given to about this
	};
	const row_t rows[] = {
	    {1, 7, 1, 0.8f, 0.f},
	    {1000, 18, 1, 0.8f, 0.f},
	    {100000, 26, 1, 0.95f, 0.005f},
	    {1000000, 29, 3, 1.78f, 0.005f},
	    {1u << 20, 30, 3, 1.8f, 0.0001f},
	};
	for (const row_t& r : rows)
	{
		EXPECT_EQ(kdAutoDepth(r.count), r.depth) << r.count;
		EXPECT_EQ(kdAutoLeafSize(r.count), r.leaf) << r.count;
		EXPECT_NEAR(kdRaisedCostRatio(0.8f, r.count), r.costRatio, r.tolerance) << r.count;
	}
	// 2^20 lands just below 20 in the build's own log2, which is why the leaf size is 3, not 4.
	EXPECT_LT(kdLog2Count(1u << 20), 20.0);
	EXPECT_NEAR(kdLog2Count(1u << 20), 19.9999997, 1e-7);
}

TEST(KdTreeBuild, ExplicitValuesAreKeptWithTheDepthClamped)
{
	testMaterial_t mat;
	auto mesh = makeMesh(sceneCorners(sceneKind_t::soup, 50, 1), &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	triKdTree_t deep(tris.data(), int(tris.size()), 100, 5, 0.8f, 0.33f);
	EXPECT_EQ(deep.getMaxDepth(), KD_MAX_DEPTH);
	EXPECT_EQ(deep.getLeafSize(), 5u);
	triKdTree_t automatic(tris.data(), int(tris.size()), 0, 0, 0.8f, 0.33f);
	EXPECT_EQ(automatic.getMaxDepth(), kdAutoDepth(50));
	EXPECT_EQ(automatic.getLeafSize(), 1u);
}

TEST(KdTreeBuild, OnePrimitiveIsARootLeafHoldingIt)
{
	testMaterial_t mat;
	auto mesh = makeMesh(sceneCorners(sceneKind_t::single, 1, 1), &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	const size_t before = tavLog.getMemoryLog().size();
	triKdTree_t tree(tris.data(), 1, -1, 1, 0.8f, 0.33f);
	const std::vector<std::string> log = logSince(before);
	EXPECT_EQ(tree.getMaxDepth(), 7);
	EXPECT_EQ(tree.getUsedNodes(), 1u);
	ASSERT_TRUE(tree.getNodes()[0].isLeaf());
	const std::vector<const triangle_t*> held = tree.leafPrimitives(tree.getNodes()[0]);
	ASSERT_EQ(held.size(), 1u);
	EXPECT_EQ(held[0], tris[0]);
	EXPECT_EQ(tree.getBuildStats().leafNodes, 1u);
	EXPECT_EQ(tree.getBuildStats().interiorNodes, 0u);
	EXPECT_EQ(tree.getBuildStats().clippedPrims, 1u);
	EXPECT_TRUE(hasLine(log, "Kd-Tree: Starting build (1 prims, cr:0.8 eb:0.33)"));
	EXPECT_TRUE(hasLine(log, "Kd-Tree: Interior nodes: 0 / leaf nodes: 1 (empty: 0 = 0%)"));
	EXPECT_TRUE(hasLine(log, "Kd-Tree: Leaf prims: 1 (1 x prims in tree, leaf size: 1)"));
	EXPECT_TRUE(hasLine(log, "Kd-Tree: clipped triangles: 1 (0 bad clips, 0 null clips)"));
}

TEST(KdTreeBuild, StartLineShowsTheCostRatioAsPassed)
{
	// 70,000 primitives raise the cost ratio; the log line keeps the one given.
	testMaterial_t mat;
	std::vector<point3d_t> c;
	for (int i = 0; i < 70000; ++i)
	{
		const float x = float(i % 300), y = float(i / 300);
		c.insert(c.end(), {point3d_t(x, y, 0), point3d_t(x + 0.5f, y, 0.1f), point3d_t(x, y + 0.5f, 0.2f)});
	}
	auto mesh = makeMesh(c, &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	const size_t before = tavLog.getMemoryLog().size();
	triKdTree_t tree(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);
	EXPECT_TRUE(hasLine(logSince(before), "Kd-Tree: Starting build (70000 prims, cr:0.8 eb:0.33)"));
	EXPECT_GT(tree.getCostRatio(), 0.8f);
	// Large trees start the node array further along its growth sequence.
	EXPECT_GE(tree.getAllocatedNodes(), tree.getUsedNodes());
}

TEST(KdTreeBuild, ClippingDropsSliversFromNodesTheirSurfaceMisses)
{
	testMaterial_t mat;
	auto mesh = makeMesh(sceneCorners(sceneKind_t::slivers, 300, 2), &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	triKdTree_t tree(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);
	const kdBuildStats& s = tree.getBuildStats();
	EXPECT_GT(s.nullClips, 0u);
	EXPECT_GT(s.emptyLeaves, 0u);
	EXPECT_EQ(s.badClips, 0u);
	EXPECT_EQ(s.interiorNodes + s.leafNodes, tree.getUsedNodes());
	EXPECT_EQ(s.leafNodes, s.interiorNodes + 1);
}

TEST(KdTreeBuild, NodeArrayGrowsPastItsFirst256Nodes)
{
	// 120 primitives stay below the size estimate, so the array starts at 256 nodes and the
	// right-child indices written after the growth must still lead to the right subtrees (the
	// query tests compare such trees with brute force; here the structure is walked).
	testMaterial_t mat;
	auto mesh = makeMesh(sceneCorners(sceneKind_t::soup, 120, 6), &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	triKdTree_t tree(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);
	ASSERT_GT(tree.getUsedNodes(), 256u);
	EXPECT_EQ(tree.getAllocatedNodes(), 512u);
	// Every node is reached exactly once from the root.
	std::vector<int> seen(tree.getUsedNodes(), 0);
	std::vector<uint32_t> todo = {0};
	while (!todo.empty())
	{
		const uint32_t n = todo.back();
		todo.pop_back();
		ASSERT_LT(n, tree.getUsedNodes());
		++seen[n];
		const kdPackedNode_t& node = tree.getNodes()[n];
		if (!node.isLeaf())
		{
			todo.push_back(n + 1);
			todo.push_back(node.rightChild());
		}
	}
	for (int s : seen) EXPECT_EQ(s, 1);
}

TEST(KdTreeBuild, ABuildThatWouldOutgrowTheNodeIndicesEndsInLeaves)
{
	testMaterial_t mat;
	auto mesh = makeMesh(sceneCorners(sceneKind_t::soup, 400, 3), &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	for (uint32_t limit : {1u, 40u, 300u})
	{
		limitedTree_t tree(tris.data(), int(tris.size()), limit);
		EXPECT_LE(tree.getUsedNodes(), std::max(limit, 1u)) << limit;
		EXPECT_GT(tree.getDepthLimitLeaves(), 0) << limit;
		for (const ray_t& ray : randomRays(tree.getBound(), 500, 5))
		{
			float Z = 0.f;
			const bruteHit_t want = bruteNearest(tris, ray, std::numeric_limits<float>::infinity());
			ASSERT_EQ(tree.nearestHit(ray, Z), want.hit) << limit;
			if (want.hit)
			{
				ASSERT_EQ(Z, want.t) << limit;
			}
		}
	}
}

TEST(KdTreeBuild, NonFiniteTrianglesAreLeftOutAndTheStatisticsStayFinite)
{
	// Every triangle has a non-finite corner: no leaf holds anything, and the per-leaf figure
	// must not come from a division by zero.
	testMaterial_t mat;
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	auto mesh = makeMesh({point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(-inf, 1, 0), point3d_t(0, 0, 1),
	                      point3d_t(inf, 0, 1), point3d_t(0, 1, 1)},
	                     &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	const size_t before = tavLog.getMemoryLog().size();
	triKdTree_t tree(tris.data(), 2, -1, 1, 0.8f, 0.33f);
	const std::vector<std::string> log = logSince(before);
	EXPECT_TRUE(hasLine(log, "Kd-Tree: => 0 prims per non-empty leaf"));
	EXPECT_FALSE(hasLine(log, "nan"));
	EXPECT_FALSE(hasLine(log, "inf"));
	triangle_t* tr = nullptr;
	float Z;
	intersectData_t d;
	EXPECT_FALSE(tree.Intersect(ray_t(point3d_t(0.1f, 0.1f, 5), vector3d_t(0, 0, -1)), 100.f, &tr, Z, d));

	// Mixed with finite ones, the finite triangles are still found.
	auto mixed = makeMesh({point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0), point3d_t(0, 0, 1),
	                       point3d_t(nan, 0, 1), point3d_t(0, inf, 1)},
	                      &mat);
	std::vector<const triangle_t*> mt = pointersOf(*mixed);
	triKdTree_t mtree(mt.data(), 2, -1, 1, 0.8f, 0.33f);
	ASSERT_TRUE(mtree.Intersect(ray_t(point3d_t(0.1f, 0.1f, 5), vector3d_t(0, 0, -1)), 100.f, &tr, Z, d));
	EXPECT_EQ(tr, &mixed->triangles[0]);
}

TEST(KdTreeBuild, DestructorLogsItsTwoLines)
{
	testMaterial_t mat;
	auto mesh = makeMesh(sceneCorners(sceneKind_t::single, 1, 1), &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	auto tree = std::make_unique<triKdTree_t>(tris.data(), 1, -1, 1, 0.8f, 0.33f);
	const size_t before = tavLog.getMemoryLog().size();
	tree.reset();
	const std::vector<std::string> log = logSince(before);
	ASSERT_EQ(log.size(), 2u);
	EXPECT_EQ(log[0], "Kd-Tree: Freeing nodes...\n");
	EXPECT_EQ(log[1], "Kd-Tree: Done\n");
}

TEST(KdTreeBuild, DeepestTreesStayWithinTheTraversalStack)
{
	// Triangles crowded towards one corner in ever smaller groups drive the build deep; with the
	// largest depth limit every query must still work (the stack is sized from that limit).
	testMaterial_t mat;
	std::vector<point3d_t> c;
	float s = 1.f;
	for (int level = 0; level < 40; ++level, s *= 0.5f)
		for (int k = 0; k < 3; ++k)
		{
			const float o = s * (0.5f + 0.15f * k);
			c.insert(c.end(), {point3d_t(o, o, o), point3d_t(o + 0.1f * s, o, o), point3d_t(o, o + 0.1f * s, o + 0.05f * s)});
		}
	auto mesh = makeMesh(c, &mat);
	std::vector<const triangle_t*> tris = pointersOf(*mesh);
	triKdTree_t tree(tris.data(), int(tris.size()), KD_MAX_DEPTH, 1, 0.8f, 0.33f);
	EXPECT_GT(tree.deepestLeaf(), 20);
	for (const ray_t& ray : randomRays(tree.getBound(), 3000, 12))
	{
		const bruteHit_t want = bruteNearest(tris, ray, 1e30f);
		triangle_t* tr = nullptr;
		float Z;
		intersectData_t d;
		ASSERT_EQ(tree.Intersect(ray, 1e30f, &tr, Z, d), want.hit);
		if (want.hit)
		{
			ASSERT_EQ(Z, want.t);
		}
	}
}
