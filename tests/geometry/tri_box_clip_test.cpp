// Triangle-box overlap and clipping, checked against an independent construction of the clipped
// polygon's extreme points and against each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/geometry/tri_box_clip.h"

using namespace tavrosa;

namespace {

struct Tri
{
	double v[3][3];
};

struct Box
{
	double lo[3], hi[3];
};

int overlap(const Box& b, const Tri& t)
{
	double c[3], h[3], tv[3][3];
	for (int k = 0; k < 3; ++k)
	{
		c[k] = (b.lo[k] + b.hi[k]) * 0.5;
		h[k] = (b.hi[k] - b.lo[k]) * 0.5;
	}
	std::memcpy(tv, t.v, sizeof(tv));
	return triBoxOverlap(c, h, tv);
}

bool insideBox(const Box& b, const double p[3], double eps)
{
	for (int k = 0; k < 3; ++k)
		if (p[k] < b.lo[k] - eps || p[k] > b.hi[k] + eps) return false;
	return true;
}

// The true bound of triangle and box: every vertex of their intersection is a triangle vertex in
// the box, a triangle edge meeting a box face, or a box edge meeting the triangle.
bool referenceBound(const Tri& t, const Box& b, double lo[3], double hi[3])
{
	std::vector<std::array<double, 3>> pts;
	const double eps = 1e-9;
	auto add = [&](const double p[3]) {
		if (insideBox(b, p, eps)) pts.push_back({p[0], p[1], p[2]});
	};
	for (int i = 0; i < 3; ++i) add(t.v[i]);
	for (int i = 0; i < 3; ++i)
	{
		const double* a = t.v[i];
		const double* c = t.v[(i + 1) % 3];
		for (int k = 0; k < 3; ++k)
		{
			const double d = c[k] - a[k];
			if (d == 0.0) continue;
			for (double plane : {b.lo[k], b.hi[k]})
			{
				const double s = (plane - a[k]) / d;
				if (s < 0.0 || s > 1.0) continue;
				double p[3];
				for (int o = 0; o < 3; ++o) p[o] = a[o] + (c[o] - a[o]) * s;
				p[k] = plane;
				add(p);
			}
		}
	}
	// Box edges against the triangle's plane, kept when the point lies in the triangle.
	double e0[3], e1[3], n[3];
	for (int k = 0; k < 3; ++k)
	{
		e0[k] = t.v[1][k] - t.v[0][k];
		e1[k] = t.v[2][k] - t.v[0][k];
	}
	n[0] = e0[1] * e1[2] - e0[2] * e1[1];
	n[1] = e0[2] * e1[0] - e0[0] * e1[2];
	n[2] = e0[0] * e1[1] - e0[1] * e1[0];
	for (int axis = 0; axis < 3; ++axis)
	{
		const int j = (axis + 1) % 3, l = (axis + 2) % 3;
		if (n[axis] == 0.0) continue;
		for (double pj : {b.lo[j], b.hi[j]})
			for (double pl : {b.lo[l], b.hi[l]})
			{
				double p[3];
				p[j] = pj;
				p[l] = pl;
				p[axis] = t.v[0][axis] - (n[j] * (pj - t.v[0][j]) + n[l] * (pl - t.v[0][l])) / n[axis];
				if (p[axis] < b.lo[axis] || p[axis] > b.hi[axis]) continue;
				// Inside the triangle: the three edge cross products agree with the normal.
				bool in = true;
				for (int e = 0; e < 3 && in; ++e)
				{
					const double* a = t.v[e];
					const double* c = t.v[(e + 1) % 3];
					const double ed[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
					const double w[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
					const double cr[3] = {ed[1] * w[2] - ed[2] * w[1], ed[2] * w[0] - ed[0] * w[2],
					                      ed[0] * w[1] - ed[1] * w[0]};
					in = cr[0] * n[0] + cr[1] * n[1] + cr[2] * n[2] >= 0.0;
				}
				if (in) pts.push_back({p[0], p[1], p[2]});
			}
	}
	if (pts.empty()) return false;
	for (int k = 0; k < 3; ++k)
	{
		lo[k] = hi[k] = pts[0][k];
		for (const auto& p : pts)
		{
			lo[k] = std::min(lo[k], p[k]);
			hi[k] = std::max(hi[k], p[k]);
		}
	}
	return true;
}

int boxClip(const Box& b, const Tri& t, bound_t& out, clipPolygon_t& rec)
{
	return triBoxClip(b.lo, b.hi, t.v, out, &rec);
}

} // namespace

TEST(TriBoxOverlap, TableOfContacts)
{
	const Box unit = {{0, 0, 0}, {1, 1, 1}};
	struct Case
	{
		const char* what;
		Tri tri;
		int expected;
	} cases[] = {
	    {"inside", {{{0.2, 0.2, 0.2}, {0.8, 0.2, 0.5}, {0.5, 0.8, 0.7}}}, 1},
	    {"vertex on a face", {{{0.5, 0.5, 1.0}, {0.2, 0.3, 2.0}, {0.8, 0.7, 2.5}}}, 1},
	    {"edge on a box edge", {{{0.0, -1.0, 1.0}, {0.0, 2.0, 1.0}, {-1.0, 0.5, 2.0}}}, 1},
	    {"contains the box cross-section", {{{-5, -5, 0.5}, {10, -5, 0.5}, {-5, 10, 0.5}}}, 1},
	    {"above the box", {{{0.2, 0.2, 1.01}, {0.8, 0.2, 1.5}, {0.5, 0.8, 1.7}}}, 0},
	    {"beside on x", {{{-0.5, 0.2, 0.2}, {-0.01, 0.8, 0.5}, {-0.3, 0.5, 0.9}}}, 0},
	    // Each vertex range overlaps the box on every axis, but the plane passes beyond a corner.
	    {"plane beyond a corner", {{{2.2, 2.2, -1.2}, {2.2, -1.2, 2.2}, {-1.2, 2.2, 2.2}}}, 0},
	    {"plane through the corner", {{{1.5, 1.5, 0.0}, {1.5, 0.0, 1.5}, {0.0, 1.5, 1.5}}}, 1},
	    // Only an edge-cross-axis separates it: a thin triangle skirting the box's edge.
	    {"skirting an edge", {{{1.6, 0.5, 0.5}, {0.5, 1.6, 0.5}, {1.6, 1.6, 0.6}}}, 0},
	    {"touching that edge", {{{1.5, 0.5, 0.5}, {0.5, 1.5, 0.5}, {1.6, 1.6, 0.6}}}, 1},
	};
	for (const Case& c : cases) EXPECT_EQ(overlap(unit, c.tri), c.expected) << c.what;
}

TEST(TriBoxClip, TriangleInsideIsKeptWhole)
{
	const Box b = {{0, 0, 0}, {1, 1, 1}};
	const Tri t = {{{0.1, 0.2, 0.3}, {0.9, 0.2, 0.4}, {0.4, 0.7, 0.8}}};
	bound_t out;
	clipPolygon_t rec;
	ASSERT_EQ(boxClip(b, t, out, rec), TRICLIP_OK);
	EXPECT_EQ(rec.n, 3);
	for (int i = 0; i < 3; ++i)
		for (int k = 0; k < 3; ++k) EXPECT_EQ(rec.verts[i][k], t.v[i][k]);
	for (int k = 0; k < 3; ++k) EXPECT_EQ(rec.verts[3][k], rec.verts[0][k]) << "stored closed";
	EXPECT_FLOAT_EQ(out.minCorner.x, 0.1f);
	EXPECT_FLOAT_EQ(out.maxCorner.x, 0.9f);
	EXPECT_FLOAT_EQ(out.minCorner.z, 0.3f);
	EXPECT_FLOAT_EQ(out.maxCorner.z, 0.8f);
}

TEST(TriBoxClip, SingleVertexContactGivesAPointPolygon)
{
	const Box b = {{0, 0, 0}, {1, 1, 1}};
	const Tri t = {{{0.5, 0.5, 1.0}, {0.2, 0.3, 2.0}, {0.8, 0.7, 2.5}}};
	EXPECT_EQ(overlap(b, t), 1);
	bound_t out;
	clipPolygon_t rec;
	ASSERT_EQ(boxClip(b, t, out, rec), TRICLIP_OK);
	EXPECT_EQ(rec.n, 2);
	for (int i = 0; i < 2; ++i)
	{
		EXPECT_EQ(rec.verts[i][0], 0.5);
		EXPECT_EQ(rec.verts[i][1], 0.5);
		EXPECT_EQ(rec.verts[i][2], 1.0);
	}
	EXPECT_EQ(out.minCorner.z, out.maxCorner.z);
	EXPECT_EQ(out.minCorner.x, out.maxCorner.x);
}

TEST(TriBoxClip, CutAcrossOneFace)
{
	const Box b = {{0, 0, 0}, {1, 1, 1}};
	const Tri t = {{{-0.5, 0.5, 0.5}, {0.5, 0.2, 0.5}, {0.5, 0.8, 0.5}}};
	bound_t out;
	clipPolygon_t rec;
	ASSERT_EQ(boxClip(b, t, out, rec), TRICLIP_OK);
	ASSERT_EQ(rec.n, 4);
	const double expected[4][3] = {{0.5, 0.2, 0.5}, {0.5, 0.8, 0.5}, {0, 0.65, 0.5}, {0, 0.35, 0.5}};
	for (int i = 0; i < 4; ++i)
		for (int k = 0; k < 3; ++k) EXPECT_NEAR(rec.verts[i][k], expected[i][k], 1e-12) << i << "," << k;
	EXPECT_EQ(out.minCorner.x, 0.f) << "the crossing lies exactly on the face";
}

TEST(TriBoxClip, LargeTriangleGivesTheCrossSection)
{
	const Box b = {{0, 0, 0}, {1, 1, 1}};
	const Tri t = {{{-5, -5, 0.5}, {10, -5, 0.5}, {-5, 10, 0.5}}};
	bound_t out;
	clipPolygon_t rec;
	ASSERT_EQ(boxClip(b, t, out, rec), TRICLIP_OK);
	EXPECT_EQ(rec.n, 4);
	EXPECT_EQ(out.minCorner.x, 0.f);
	EXPECT_EQ(out.maxCorner.x, 1.f);
	EXPECT_EQ(out.minCorner.y, 0.f);
	EXPECT_EQ(out.maxCorner.y, 1.f);
	EXPECT_EQ(out.minCorner.z, 0.5f);
	EXPECT_EQ(out.maxCorner.z, 0.5f);
}

TEST(TriBoxClip, MissingTriangleIsEmpty)
{
	const Box b = {{0, 0, 0}, {1, 1, 1}};
	const Tri t = {{{2, 2, 2}, {3, 2, 2}, {2, 3, 2}}};
	bound_t out;
	clipPolygon_t rec;
	rec.n = 77;
	EXPECT_EQ(boxClip(b, t, out, rec), TRICLIP_EMPTY);
	EXPECT_EQ(rec.n, 77) << "a failed clip leaves the count alone";
}

// Random triangles against random boxes: the overlap test agrees with the clip, and the clipped
// bound is the true bound of the intersection. The bound is stored in float, so it may differ
// from the double reference by float rounding of coordinates of size ~10 (about 1e-6).
TEST(TriBoxClip, RandomClipsMatchTheTrueBound)
{
	std::mt19937 rng(12345);
	std::uniform_real_distribution<double> pos(-2.0, 3.0);
	std::uniform_real_distribution<double> ext(0.05, 2.0);
	int clippedCount = 0;
	for (int iter = 0; iter < 4000; ++iter)
	{
		Box b;
		for (int k = 0; k < 3; ++k)
		{
			b.lo[k] = pos(rng) * 0.5;
			b.hi[k] = b.lo[k] + ext(rng);
		}
		Tri t;
		for (auto& v : t.v)
			for (double& c : v) c = pos(rng);
		bound_t out;
		clipPolygon_t rec;
		const int res = boxClip(b, t, out, rec);
		double lo[3], hi[3];
		const bool ref = referenceBound(t, b, lo, hi);
		ASSERT_EQ(res == TRICLIP_OK, ref) << "iteration " << iter;
		ASSERT_EQ(overlap(b, t) == 1, ref) << "iteration " << iter;
		if (!ref) continue;
		++clippedCount;
		ASSERT_LE(rec.n, 9);
		const float got[2][3] = {{out.minCorner.x, out.minCorner.y, out.minCorner.z},
		                         {out.maxCorner.x, out.maxCorner.y, out.maxCorner.z}};
		for (int k = 0; k < 3; ++k)
		{
			EXPECT_NEAR(got[0][k], lo[k], 1e-5) << "iteration " << iter << " axis " << k;
			EXPECT_NEAR(got[1][k], hi[k], 1e-5) << "iteration " << iter << " axis " << k;
		}
	}
	EXPECT_GT(clippedCount, 500) << "the random set must exercise real clips";
}

TEST(TriPlaneClip, EmptyOldRecordLeavesTheNewOneAlone)
{
	clipPolygon_t oldRec;
	oldRec.n = 0;
	clipPolygon_t newRec;
	newRec.n = 5;
	newRec.verts[0][0] = 42.0;
	bound_t out;
	EXPECT_EQ(triPlaneClip(0.5, 0, true, out, &oldRec, &newRec), TRICLIP_EMPTY);
	EXPECT_EQ(newRec.n, 5);
	EXPECT_EQ(newRec.verts[0][0], 42.0);
}

TEST(TriPlaneClip, PolygonInTheSplitPlaneStaysWholeOnBothSides)
{
	const Box b = {{0, 0, 0}, {1, 1, 1}};
	const Tri t = {{{0.2, 0.5, 0.1}, {0.8, 0.5, 0.2}, {0.5, 0.5, 0.9}}};
	bound_t out;
	clipPolygon_t parent, child;
	ASSERT_EQ(boxClip(b, t, out, parent), TRICLIP_OK);
	for (bool upper : {false, true})
	{
		ASSERT_EQ(triPlaneClip(0.5, 1, upper, out, &parent, &child), TRICLIP_OK) << upper;
		EXPECT_EQ(child.n, 3) << upper;
		EXPECT_FLOAT_EQ(out.minCorner.x, 0.2f);
		EXPECT_FLOAT_EQ(out.maxCorner.z, 0.9f);
	}
}

// Cutting the parent's polygon with one split plane gives the same bound as clipping the triangle
// against the child box (up to float storage of the bound).
TEST(TriPlaneClip, SplitOfParentMatchesFullClipOfChild)
{
	std::mt19937 rng(777);
	std::uniform_real_distribution<double> pos(-1.0, 2.0);
	std::uniform_real_distribution<double> frac(0.05, 0.95);
	int compared = 0;
	for (int iter = 0; iter < 3000; ++iter)
	{
		const Box b = {{0, 0, 0}, {1, 1, 1}};
		Tri t;
		for (auto& v : t.v)
			for (double& c : v) c = pos(rng);
		bound_t out;
		clipPolygon_t parent;
		if (boxClip(b, t, out, parent) != TRICLIP_OK) continue;
		const int axis = static_cast<int>(rng() % 3);
		const double split = frac(rng);
		for (bool upper : {false, true})
		{
			Box child = b;
			(upper ? child.lo : child.hi)[axis] = split;
			clipPolygon_t inc, full;
			bound_t incBound, fullBound;
			const int incRes = triPlaneClip(split, axis, upper, incBound, &parent, &inc);
			const int fullRes = boxClip(child, t, fullBound, full);
			ASSERT_EQ(incRes == TRICLIP_OK, fullRes == TRICLIP_OK) << "iteration " << iter;
			if (incRes != TRICLIP_OK) continue;
			++compared;
			EXPECT_NEAR(incBound.minCorner[axis], fullBound.minCorner[axis], 1e-6);
			EXPECT_NEAR(incBound.maxCorner[axis], fullBound.maxCorner[axis], 1e-6);
			const int o = (axis + 1) % 3;
			EXPECT_NEAR(incBound.minCorner[o], fullBound.minCorner[o], 1e-6);
			EXPECT_NEAR(incBound.maxCorner[o], fullBound.maxCorner[o], 1e-6);
		}
	}
	EXPECT_GT(compared, 1000);
}

// A polygon that rounding has made zig-zag across a plane produces more crossings than a record
// holds; the clip must refuse it without writing past the record.
TEST(TriPlaneClip, NonConvexPolygonCannotOverflowTheRecord)
{
	struct Guarded
	{
		clipPolygon_t rec;
		double canary[8];
	};
	clipPolygon_t zigzag;
	zigzag.n = 9;
	for (int i = 0; i < 9; ++i)
	{
		zigzag.verts[i][0] = i * 0.1;
		zigzag.verts[i][1] = (i % 2 == 0) ? 0.4 : 0.6; // alternates across y = 0.5
		zigzag.verts[i][2] = 0.0;
	}
	zigzag.verts[9][0] = zigzag.verts[0][0];
	zigzag.verts[9][1] = zigzag.verts[0][1];
	zigzag.verts[9][2] = zigzag.verts[0][2];

	for (bool upper : {false, true})
	{
		Guarded out;
		std::fill(std::begin(out.canary), std::end(out.canary), -123.0);
		out.rec.n = -7;
		bound_t b;
		EXPECT_EQ(triPlaneClip(0.5, 1, upper, b, &zigzag, &out.rec), TRICLIP_OVERFLOW) << upper;
		EXPECT_EQ(out.rec.n, -7) << "the count is written only on success";
		for (double c : out.canary) EXPECT_EQ(c, -123.0);
	}
}

// Slivers whose vertices lie almost on box planes, clipped level by level as a tree build does;
// every accepted record must stay within its 9 vertices.
TEST(TriPlaneClip, SliversStayWithinTheRecord)
{
	std::mt19937 rng(4242);
	std::uniform_real_distribution<double> u01(0.0, 1.0);
	std::uniform_real_distribution<double> tiny(-1e-12, 1e-12);
	int levels = 0;
	for (int iter = 0; iter < 3000; ++iter)
	{
		Tri t;
		for (int k = 0; k < 3; ++k)
		{
			const double base = u01(rng);
			t.v[0][k] = base;
			t.v[1][k] = base + tiny(rng) + (k == 0 ? 1.0 : 0.0);
			t.v[2][k] = base + tiny(rng) + (k == 0 ? 1.0 : 1e-9);
		}
		Box b = {{0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}};
		clipPolygon_t recs[2];
		bound_t out;
		int cur = 0;
		if (boxClip(b, t, out, recs[cur]) != TRICLIP_OK) continue;
		ASSERT_LE(recs[cur].n, 9);
		for (int level = 0; level < 12; ++level)
		{
			const int axis = level % 3;
			const bool upper = (rng() & 1) != 0;
			const double split = recs[cur].verts[0][axis] + tiny(rng);
			const int res = triPlaneClip(split, axis, upper, out, &recs[cur], &recs[1 - cur]);
			if (res != TRICLIP_OK) break;
			cur = 1 - cur;
			++levels;
			ASSERT_GE(recs[cur].n, 2);
			ASSERT_LE(recs[cur].n, 9);
		}
	}
	EXPECT_GT(levels, 1000) << "the slivers must reach the plane clips";
}
