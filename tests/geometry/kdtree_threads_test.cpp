// The kd-tree build on several threads makes the one-thread build's tree, byte for byte: the node
// array, the leaf lists, the test records, the primitive table and the statistics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/geometry/kdtree.h"
#include "core/geometry/mesh_object.h"
#include "core/geometry/sphere.h"
#include "core/geometry/tri_kdtree.h"
#include "kdtree_test_util.h"

using namespace tavrosa;
using namespace kdtest;

namespace {

// A tree whose build hands subtrees of few primitives to other threads and searches the axes of
// nodes of a few hundred primitives on threads of their own, so that small meshes take every
// path of the threaded build, their tasks nested in each other; and optionally with few node
// indices.
template <class T>
class threadedTree_t : public kdTreeCore_t<T>
{
public:
	threadedTree_t(const T** prims, int count, int threads, uint32_t forkMin, uint32_t limit, bool clipSupport)
	{
		this->forkMinPrims = forkMin;
		this->threeAxesMinPrims = 256;
		this->nodeLimit = limit;
		this->checkClipSupport = clipSupport;
		this->construct(prims, count, -1, 1, 0.8f, 0.33f, kdTreeCore_t<T>::report_t::logger, threads);
	}
	uint32_t tasks() const { return this->handedOnTasks; }
};

// Everything a finished tree holds, section by section.
struct treeImage_t
{
	std::vector<std::pair<std::string, std::string>> sections;

	template <class T>
	explicit treeImage_t(const kdTreeCore_t<T>& t)
	{
		add("nodes", t.getNodes(), std::size_t(t.getUsedNodes()) * sizeof(kdPackedNode_t));
		add("leaf lists", t.getLeafPool(), std::size_t(t.getLeafPoolSize()) * sizeof(uint32_t));
		add("records", t.getRecords(), std::size_t(t.getRecordCount()) * sizeof(kdPrimRecord_t));
		std::vector<const T*> named;
		for (uint32_t i = 0; i < t.getRecordCount(); ++i) named.push_back(t.getRecordPrimitive(i));
		add("record primitives", named.data(), named.size() * sizeof(const T*));
		const kdBuildStats& s = t.getBuildStats();
		const uint64_t counts[] = {t.getUsedNodes(),   t.getAllocatedNodes(), t.getPrimCount(),  t.getRecordCount(),
		                           t.getLeafPoolSize(), s.interiorNodes,       s.leafNodes,        s.emptyLeaves,
		                           s.leafPrimRefs,      s.clippedPrims,        s.badClips,         s.nullClips,
		                           uint64_t(t.getDepthLimitLeaves()), uint64_t(t.getBadSplitLeaves()),
		                           uint64_t(t.getMaxDepth()), t.getLeafSize()};
		add("counts", counts, sizeof counts);
		const bound_t b = t.getBound();
		const float extra[] = {b.minCorner.x, b.minCorner.y, b.minCorner.z, b.maxCorner.x,
		                       b.maxCorner.y, b.maxCorner.z, t.getCostRatio()};
		add("bound and cost ratio", extra, sizeof extra);
	}
	void add(const char* name, const void* p, std::size_t n)
	{
		sections.emplace_back(name, n ? std::string(static_cast<const char*>(p), n) : std::string());
	}
};

// Section by section: the first byte at which two images differ.
void expectSameTree(const treeImage_t& want, const treeImage_t& got, const std::string& what)
{
	ASSERT_EQ(want.sections.size(), got.sections.size());
	for (std::size_t i = 0; i < want.sections.size(); ++i)
	{
		const std::string& a = want.sections[i].second;
		const std::string& b = got.sections[i].second;
		EXPECT_EQ(a.size(), b.size()) << what << ": " << want.sections[i].first;
		const std::size_t n = std::min(a.size(), b.size());
		const std::size_t at = std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin();
		EXPECT_EQ(at, n) << what << ": " << want.sections[i].first << " differ from byte " << at;
	}
}

struct treeCase_t
{
	const char* name;
	sceneKind_t kind;
	int triangles;
	uint32_t nodeLimit;
};

} // namespace

TEST(KdTreeBuildThreads, AnyThreadCountBuildsTheOneThreadTree)
{
	// Random triangles, and meshes that stress the split rules: all in one plane, split planes on
	// shared edges, the same triangles many times over, long slivers that clipping drops from
	// nodes; and a node limit that the tree reaches, where the threaded build must give way.
	const treeCase_t cases[] = {
	    {"soup", sceneKind_t::soup, 1500, KD_MAX_NODES},
	    {"flat", sceneKind_t::flat, 1500, KD_MAX_NODES},
	    {"coplanar grid", sceneKind_t::coplanarGrid, 1500, KD_MAX_NODES},
	    {"duplicated", sceneKind_t::duplicated, 1500, KD_MAX_NODES},
	    {"slivers", sceneKind_t::slivers, 800, KD_MAX_NODES},
	    {"soup, node limit", sceneKind_t::soup, 1000, 900},
	};
	testMaterial_t mat;
	for (const treeCase_t& c : cases)
	{
		auto mesh = makeMesh(sceneCorners(c.kind, c.triangles, 17), &mat);
		std::vector<const triangle_t*> tris = pointersOf(*mesh);
		const int n = int(tris.size());
		const threadedTree_t<triangle_t> one(tris.data(), n, 1, 64, c.nodeLimit, false);
		const treeImage_t want(one);
		for (int threads : {1, 2, 8})
		{
			const threadedTree_t<triangle_t> tree(tris.data(), n, threads, 64, c.nodeLimit, false);
			expectSameTree(want, treeImage_t(tree), std::string(c.name) + ", " + std::to_string(threads) + " threads");
			if (threads > 1)
			{
				EXPECT_GT(tree.tasks(), 0u) << c.name << ": nothing was handed to other threads";
			}
		}
	}
}

TEST(KdTreeBuildThreads, PrimitiveTreesAndTheScenesThresholds)
{
	// Spheres, which small nodes keep whole, among mesh triangles.
	testMaterial_t mat;
	std::mt19937 rng(5);
	std::uniform_real_distribution<float> u(0.f, 10.f);
	std::vector<std::unique_ptr<sphere_t>> spheres;
	for (int i = 0; i < 500; ++i)
		spheres.push_back(std::make_unique<sphere_t>(point3d_t(u(rng), u(rng), u(rng)), 0.05f + 0.02f * u(rng), &mat));
	const std::vector<point3d_t> corners = sceneCorners(sceneKind_t::soup, 1500, 29);
	meshObject_t mesh(int(corners.size() / 3), false, false);
	mesh.points = corners;
	for (int i = 0; i + 2 < int(corners.size()); i += 3)
	{
		vTriangle_t t(i, i + 1, i + 2, &mesh);
		t.setMaterial(&mat);
		mesh.addTriangle(t);
	}
	mesh.finish();
	std::vector<const primitive_t*> prims;
	for (auto& s : spheres) prims.push_back(s.get());
	std::vector<const primitive_t*> mp(mesh.numPrimitives());
	mesh.getPrimitives(mp.data());
	prims.insert(prims.end(), mp.begin(), mp.end());
	const threadedTree_t<primitive_t> one(prims.data(), int(prims.size()), 1, 64, KD_MAX_NODES, true);
	const threadedTree_t<primitive_t> eight(prims.data(), int(prims.size()), 8, 64, KD_MAX_NODES, true);
	EXPECT_GT(eight.tasks(), 0u);
	expectSameTree(treeImage_t(one), treeImage_t(eight), "primitive tree");

	// The triangle tree as the scene builds it, on a mesh large enough for its threads.
	auto tmesh = makeMesh(sceneCorners(sceneKind_t::soup, 5000, 23), &mat);
	std::vector<const triangle_t*> tris = pointersOf(*tmesh);
	const triKdTree_t tOne(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);
	const triKdTree_t tEight(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f, 8);
	expectSameTree(treeImage_t(tOne), treeImage_t(tEight), "triangle tree");
}

namespace {

// A sphere that claims clipping support and fails when asked to clip: deep in the tree, on
// whichever thread builds the node it lands in.
class failingSphere_t : public sphere_t
{
public:
	using sphere_t::sphere_t;
	bool clippingSupport() const override { return true; }
	bool clipToBound(double[2][3], int, bound_t&, void*, void*) const override
	{
		throw std::runtime_error("clip failed");
	}
};

} // namespace

TEST(KdTreeBuildThreads, WhatABuildingThreadThrowsLeavesTheConstructor)
{
	// Not a crash of the process nor a build that never ends: the caller gets the exception once
	// every thread has stopped, as it would from a build on one thread.
	testMaterial_t mat;
	std::mt19937 rng(9);
	std::uniform_real_distribution<float> u(0.f, 10.f);
	std::vector<std::unique_ptr<sphere_t>> spheres;
	for (int i = 0; i < 2000; ++i)
	{
		const point3d_t c(u(rng), u(rng), u(rng));
		if (i == 1500) spheres.push_back(std::make_unique<failingSphere_t>(c, 0.05f, &mat));
		else spheres.push_back(std::make_unique<sphere_t>(c, 0.05f, &mat));
	}
	std::vector<const primitive_t*> prims;
	for (auto& s : spheres) prims.push_back(s.get());
	for (int threads : {1, 8})
		EXPECT_THROW(threadedTree_t<primitive_t>(prims.data(), int(prims.size()), threads, 64, KD_MAX_NODES, true),
		             std::runtime_error)
		    << threads << " threads";
}
