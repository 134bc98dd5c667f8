// The two split searches of the kd-tree builds: candidates, edge order, the early out of the exact
// search, the counts of the binned search, flat nodes and ties.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/geometry/kd_split.h"

using namespace tavrosa;

namespace {

const kdSplitParams_t params{0.8f, 0.33f};

bound_t box(float x0, float y0, float z0, float x1, float y1, float z1)
{
	return bound_t(point3d_t(x0, y0, z0), point3d_t(x1, y1, z1));
}

struct exactSearch_t
{
	std::vector<boundEdge> store = std::vector<boundEdge>(3 * KD_EDGES_PER_AXIS);
	boundEdge* edges[3] = {store.data(), store.data() + KD_EDGES_PER_AXIS, store.data() + 2 * KD_EDGES_PER_AXIS};
	std::vector<uint32_t> list;

	splitCost_t run(const bound_t& node, const std::vector<bound_t>& boxes)
	{
		list.resize(boxes.size());
		for (size_t i = 0; i < boxes.size(); ++i) list[i] = uint32_t(i);
		splitCost_t s;
		s.nBelow = -7;  // marks counts the search did not write
		s.nAbove = -7;
		kdMinimalCost(params, uint32_t(boxes.size()), node, list.data(), boxes.data(), false, edges, s);
		return s;
	}
};

splitCost_t binned(const bound_t& node, const std::vector<bound_t>& boxes)
{
	std::vector<uint32_t> list(boxes.size());
	for (size_t i = 0; i < boxes.size(); ++i) list[i] = uint32_t(i);
	splitCost_t s;
	kdPigeonMinCost(params, uint32_t(boxes.size()), node, list.data(), boxes.data(), s);
	return s;
}

} // namespace

TEST(KdSplit, FlatNodesGiveNoCandidateOnTheirFlatAxes)
{
	// Boxes spread over x and y but all at z = 1; the node is flat on z.
	std::mt19937 rng(4);
	std::uniform_real_distribution<float> u(0.f, 10.f);
	std::vector<bound_t> boxes;
	for (int i = 0; i < 200; ++i)
	{
		const float x = u(rng), y = u(rng);
		boxes.push_back(box(x, y, 1.f, x + 0.3f, y + 0.3f, 1.f));
	}
	const bound_t node = box(0, 0, 1, 10.3f, 10.3f, 1);
	// 200 boxes: the binned search must skip z without ever converting an infinite bin number.
	const splitCost_t b = binned(node, boxes);
	EXPECT_NE(b.axis, -1);
	EXPECT_NE(b.axis, 2);
	exactSearch_t ex;
	std::vector<bound_t> few(boxes.begin(), boxes.begin() + 40);
	const splitCost_t e = ex.run(box(0, 0, 1, 10.3f, 10.3f, 1), few);
	EXPECT_NE(e.axis, 2);

	// Flat in every direction: no candidate at all.
	std::vector<bound_t> points(150, box(2, 2, 2, 2, 2, 2));
	const bound_t dot = box(2, 2, 2, 2, 2, 2);
	splitCost_t s = binned(dot, points);
	EXPECT_EQ(s.axis, -1);
	EXPECT_EQ(s.cost, std::numeric_limits<float>::infinity());
	EXPECT_EQ(s.leafCost, 150.f);
	points.resize(20);
	s = ex.run(dot, points);
	EXPECT_EQ(s.axis, -1);
	EXPECT_EQ(s.edgeOffset, -1);
}

TEST(KdSplit, EndEdgesSortBeforeFlatAndStartEdgesAtTheSamePosition)
{
	std::vector<boundEdge> e = {boundEdge(1.f, 0, EDGE_START), boundEdge(1.f, 1, EDGE_FLAT),
	                            boundEdge(1.f, 2, EDGE_END), boundEdge(0.5f, 3, EDGE_START)};
	std::sort(e.begin(), e.end());
	EXPECT_EQ(e[0].primNum, 3);
	EXPECT_EQ(e[1].type, EDGE_END);
	EXPECT_EQ(e[2].type, EDGE_FLAT);
	EXPECT_EQ(e[3].type, EDGE_START);

	// Through the search: one box ends at 1.0 where the other starts.
	exactSearch_t ex;
	const splitCost_t s = ex.run(box(0, 0, 0, 2, 1, 1), {box(0, 0, 0, 1, 1, 1), box(1, 0, 0, 2, 1, 1)});
	const boundEdge* x = ex.edges[0];
	EXPECT_EQ(x[1].position, 1.f);
	EXPECT_EQ(x[1].type, EDGE_END);
	EXPECT_EQ(x[2].type, EDGE_START);
	// The plane at 1.0 separates them cleanly.
	ASSERT_EQ(s.axis, 0);
	EXPECT_EQ(x[s.edgeOffset].position, 1.f);
	EXPECT_EQ(s.nBelow, 1);
	EXPECT_EQ(s.nAbove, 1);
}

TEST(KdSplit, EarlyOutNeedsSixPrimitivesInTheTopOfTheNode)
{
	// Boxes crowded into the top 1 % of x: with 6 of them the first edge is taken at once (no
	// sweep, so no counts); with 5 the sweep runs and records counts.
	auto crowd = [](int n) {
		std::vector<bound_t> b;
		for (int i = 0; i < n; ++i) b.push_back(box(99.1f + 0.1f * i, 0, 0, 99.15f + 0.1f * i, 100, 100));
		return b;
	};
	const bound_t node = box(0, 0, 0, 100, 100, 100);
	exactSearch_t ex;
	splitCost_t s = ex.run(node, crowd(6));
	ASSERT_EQ(s.axis, 0);
	EXPECT_EQ(s.edgeOffset, 0);
	EXPECT_EQ(s.edgeCount, 12);
	EXPECT_EQ(s.nBelow, -7);
	EXPECT_EQ(s.nAbove, -7);

	s = ex.run(node, crowd(5));
	ASSERT_EQ(s.axis, 0);
	EXPECT_EQ(s.edgeOffset, 0);
	EXPECT_EQ(s.nBelow, 0);
	EXPECT_EQ(s.nAbove, 5);
}

TEST(KdSplit, EqualCostsOnTwoAxesChooseTheFirstAxis)
{
	// Mirror images under x <-> y.
	exactSearch_t ex;
	const splitCost_t s = ex.run(box(0, 0, 0, 2, 2, 2), {box(0, 0, 0, 0.5f, 0.5f, 2), box(1.5f, 1.5f, 0, 2, 2, 2)});
	EXPECT_EQ(s.axis, 0);
	std::vector<bound_t> many;
	for (int i = 0; i < 70; ++i)
	{
		many.push_back(box(0, 0, 0, 0.5f, 0.5f, 2));
		many.push_back(box(1.5f, 1.5f, 0, 2, 2, 2));
	}
	EXPECT_EQ(binned(box(0, 0, 0, 2, 2, 2), many).axis, 0);
}

TEST(KdSplit, BinnedCountsMatchTheirDefinitionAtTheChosenPlane)
{
	// Random boxes, some flat, some sharing coordinates, some partly or wholly outside the node
	// (which land in the first or last bin). At the chosen plane p, nBelow counts boxes starting
	// below p and nAbove boxes ending above it plus flat ones lying at or above it.
	struct row_t
	{
		unsigned seed;
		int n;
		float outside;  // share of boxes placed outside the node on x
		float flat;     // share of flat boxes
	};
	const row_t rows[] = {{1, 300, 0.f, 0.f}, {2, 500, 0.1f, 0.2f}, {3, 1000, 0.3f, 0.5f}, {4, 2000, 0.05f, 0.9f}};
	for (const row_t& row : rows)
	{
		std::mt19937 rng(row.seed);
		std::uniform_real_distribution<float> u(0.f, 1.f);
		std::vector<bound_t> boxes;
		for (int i = 0; i < row.n; ++i)
		{
			float lo[3], hi[3];
			for (int a = 0; a < 3; ++a)
			{
				// Coordinates on a grid finer than the bins (1/256 against 9/1024), so that bins
				// see several positions in any order, and equal positions are common.
				lo[a] = std::floor(u(rng) * 9.f * 256.f) / 256.f;
				hi[a] = lo[a] + (u(rng) < row.flat ? 0.f : std::floor(u(rng) * 512.f + 1.f) / 256.f);
			}
			if (u(rng) < row.outside)
			{
				const float shift = u(rng) < 0.5f ? -20.f : 20.f;
				lo[0] += shift;
				hi[0] += shift;
			}
			boxes.push_back(box(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]));
		}
		const bound_t node = box(0, 0, 0, 9, 9, 9);
		const splitCost_t s = binned(node, boxes);
		ASSERT_NE(s.axis, -1) << row.seed;
		const int a = s.axis;
		const float p = s.position;
		EXPECT_GT(p, node.minCorner[a]);
		EXPECT_LT(p, node.maxCorner[a]);
		int below = 0, above = 0;
		for (const bound_t& b : boxes)
		{
			const float lo = b.minCorner[a], hi = b.maxCorner[a];
			if (lo < p) ++below;
			if (lo == hi ? lo >= p : hi > p) ++above;
		}
		EXPECT_EQ(s.nBelow, below) << "seed " << row.seed;
		EXPECT_EQ(s.nAbove, above) << "seed " << row.seed;
	}
}
