// Closed meshes stay closed for the kd-trees: rays aimed exactly at shared edges and corners
// (where the single-precision barycentrics of the two neighbours round either way) always hit.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/geometry/kdtree.h"
#include "core/geometry/mesh_object.h"
#include "core/geometry/tri_kdtree.h"
#include "core/geometry/vtriangle.h"
#include "kdtree_test_util.h"

namespace {

using namespace tavrosa;
using namespace kdtest;

struct closedMesh_t
{
	std::vector<point3d_t> points;
	std::vector<int> idx;  // three corner indices per triangle, shared between neighbours
	point3d_t centre;
};

// A sphere of rings x 2 rings quads around an off-centre point, each vertex at a random radius
// within 20 %: a closed, star-shaped mesh (every ray from the centre leaves it exactly once)
// with coordinates that round in every way.
closedMesh_t bumpySphere(int rings, unsigned seed)
{
	std::mt19937 rng(seed);
	std::uniform_real_distribution<float> r(0.8f, 1.2f);
	closedMesh_t m;
	m.centre = point3d_t(0.37f, -0.21f, 0.13f);
	const int segs = 2 * rings;
	const double pi = 3.14159265358979323846;
	auto at = [&](double th, double ph, float rad) {
		m.points.emplace_back(m.centre.x + rad * float(std::sin(th) * std::cos(ph)),
		                      m.centre.y + rad * float(std::sin(th) * std::sin(ph)), m.centre.z + rad * float(std::cos(th)));
	};
	at(0, 0, r(rng));
	for (int i = 1; i < rings; ++i)
		for (int s = 0; s < segs; ++s) at(pi * i / rings, 2 * pi * s / segs, r(rng));
	at(pi, 0, r(rng));
	const int south = int(m.points.size()) - 1;
	auto v = [&](int i, int s) { return 1 + (i - 1) * segs + (s % segs); };
	auto tri = [&](int a, int b, int c) { m.idx.insert(m.idx.end(), {a, b, c}); };
	for (int s = 0; s < segs; ++s) tri(0, v(1, s), v(1, s + 1));
	for (int i = 1; i < rings - 1; ++i)
		for (int s = 0; s < segs; ++s)
		{
			tri(v(i, s), v(i + 1, s), v(i + 1, s + 1));
			tri(v(i, s), v(i + 1, s + 1), v(i, s + 1));
		}
	for (int s = 0; s < segs; ++s) tri(v(rings - 1, s), south, v(rings - 1, s + 1));
	return m;
}

// Points on the mesh where neighbours meet: every corner, and on every edge its midpoint and two
// random points, formed in single precision as a caller would.
std::vector<point3d_t> seamPoints(const closedMesh_t& m, unsigned seed)
{
	std::mt19937 rng(seed);
	std::uniform_real_distribution<float> u(0.f, 1.f);
	std::vector<point3d_t> out(m.points);
	for (size_t k = 0; k < m.idx.size(); k += 3)
		for (int e = 0; e < 3; ++e)
		{
			const point3d_t& a = m.points[size_t(m.idx[k + e])];
			const point3d_t& b = m.points[size_t(m.idx[k + (e + 1) % 3])];
			for (float s : {0.5f, u(rng), u(rng)}) out.push_back(a + s * (b - a));
		}
	return out;
}

// What a tree answers for one ray: whether the nearest-hit and the shadow query both hit, and
// the nearest distance.
using query_t = std::function<bool(const ray_t&, float&)>;

struct leaks_t
{
	int in = 0, out = 0, wrongDistance = 0;
};

leaks_t shootAtSeams(const closedMesh_t& m, unsigned seed, const query_t& query)
{
	std::mt19937 rng(seed * 7 + 1);
	std::uniform_real_distribution<float> u(-1.f, 1.f);
	leaks_t l;
	for (const point3d_t& p : seamPoints(m, seed))
	{
		// From the centre: the ray leaves the mesh exactly at the seam point.
		const vector3d_t toP = p - m.centre;
		const ray_t fromInside(m.centre, vector3d_t(toP).normalize());
		float Z;
		if (!query(fromInside, Z)) ++l.in;
		// The exact exit is at |toP|; the single-precision distance of a hit is good to a few
		// ulps of the mesh's size, so 1e-5 of the radius is plenty.
		else if (std::fabs(Z - toP.length()) > 1e-5f) ++l.wrongDistance;
		// From outside, through the seam point, within a few degrees of the line from the
		// centre: the ray crosses the surface there, well away from grazing it (a ray that grazes
		// the mesh along a silhouette edge may miss it by rounding, rightly).
		const vector3d_t wobble(0.1f * u(rng), 0.1f * u(rng), 0.1f * u(rng));
		const point3d_t from = p + (2.f + u(rng)) * (vector3d_t(toP).normalize() + wobble);
		const ray_t fromOutside(from, vector3d_t(p - from).normalize());
		if (!query(fromOutside, Z)) ++l.out;
	}
	return l;
}

class KdTreeWatertight : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(KdTreeWatertight, RaysAtSharedEdgesAndCornersNeverPassThroughTheTriangleTree)
{
	const closedMesh_t m = bumpySphere(24, GetParam());
	testMaterial_t mat;
	triangleObject_t mesh(int(m.idx.size() / 3), false, false);
	mesh.points = m.points;
	for (size_t k = 0; k < m.idx.size(); k += 3)
		mesh.addTriangle(triangle_t(m.idx[k], m.idx[k + 1], m.idx[k + 2], &mesh))->setMaterial(&mat);
	mesh.finish();
	std::vector<const triangle_t*> tris = pointersOf(mesh);
	const triKdTree_t tree(tris.data(), int(tris.size()), -1, 1, 0.8f, 0.33f);
	const float inf = std::numeric_limits<float>::infinity();
	const leaks_t l = shootAtSeams(m, GetParam(), [&](const ray_t& r, float& Z) {
		triangle_t* hit = nullptr;
		intersectData_t data;
		return tree.Intersect(r, inf, &hit, Z, data) && tree.IntersectS(r, inf, &hit, 0.f);
	});
	EXPECT_EQ(l.in, 0);
	EXPECT_EQ(l.out, 0);
	EXPECT_EQ(l.wrongDistance, 0);
}

TEST_P(KdTreeWatertight, RaysAtSharedEdgesAndCornersNeverPassThroughThePrimitiveTree)
{
	const closedMesh_t m = bumpySphere(24, GetParam());
	testMaterial_t mat;
	meshObject_t mesh(int(m.idx.size() / 3), false, false);
	mesh.points = m.points;
	for (size_t k = 0; k < m.idx.size(); k += 3)
	{
		vTriangle_t t(m.idx[k], m.idx[k + 1], m.idx[k + 2], &mesh);
		t.setMaterial(&mat);
		mesh.addTriangle(t);
	}
	mesh.finish();
	std::vector<const primitive_t*> prims(size_t(mesh.numPrimitives()));
	mesh.getPrimitives(prims.data());
	const kdTree_t<primitive_t> tree(prims.data(), int(prims.size()), -1, 1, 0.8f, 0.33f);
	const float inf = std::numeric_limits<float>::infinity();
	const leaks_t l = shootAtSeams(m, GetParam(), [&](const ray_t& r, float& Z) {
		primitive_t* hit = nullptr;
		intersectData_t data;
		return tree.Intersect(r, inf, &hit, Z, data) && tree.IntersectS(r, inf, &hit, 0.f);
	});
	EXPECT_EQ(l.in, 0);
	EXPECT_EQ(l.out, 0);
	EXPECT_EQ(l.wrongDistance, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KdTreeWatertight, ::testing::Values(1u, 2u, 3u));

} // namespace
