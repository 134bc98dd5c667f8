// Mesh triangles: the cached-edge ray test against a double-precision reference, bounds, clipping,
// surface descriptions, sampling and the refusal of indices that name nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "core/geometry/tri_box_clip.h"
#include "core/geometry/triangle.h"
#include "core/shading/surface.h"
#include "vector_expect.h"

using namespace tavrosa;
using tavrosa_test::expectVec;

namespace {

// A mesh of one triangle a, b, c (optionally with orco points and UVs).
std::unique_ptr<triangleObject_t> oneTriangle(const point3d_t& a, const point3d_t& b, const point3d_t& c,
                                              bool uv = false)
{
	auto mesh = std::make_unique<triangleObject_t>(1, uv, false);
	mesh->points = {a, b, c};
	EXPECT_NE(mesh->addTriangle(triangle_t(0, 1, 2, mesh.get())), nullptr);
	mesh->finish();
	return mesh;
}

struct RefHit
{
	bool hit;
	double t, u, v;
};

// Moller-Trumbore in double precision without any bias.
RefHit reference(const point3d_t& a, const point3d_t& b, const point3d_t& c, const ray_t& r)
{
	const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
	const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
	const double d[3] = {r.dir.x, r.dir.y, r.dir.z};
	const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
	const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
	RefHit h{false, 0, 0, 0};
	if (det == 0.0) return h;
	const double s[3] = {double(r.from.x) - a.x, double(r.from.y) - a.y, double(r.from.z) - a.z};
	h.u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
	const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
	h.v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
	h.t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
	h.hit = h.u >= 0 && h.v >= 0 && h.u + h.v <= 1 && h.t > 0;
	return h;
}

} // namespace

TEST(TriangleIntersect, CentredHitReportsDistanceWeightsAndEdges)
{
	auto mesh = oneTriangle(point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0));
	const triangle_t& tri = mesh->triangles[0];
	ray_t ray(point3d_t(0.25f, 0.25f, 1.f), vector3d_t(0, 0, -1));
	float t = -1.f;
	intersectData_t data;
	ASSERT_TRUE(tri.intersect(ray, &t, data));
	EXPECT_FLOAT_EQ(t, 1.f);
	EXPECT_FLOAT_EQ(data.b0, 0.5f);
	EXPECT_FLOAT_EQ(data.b1, 0.25f);
	EXPECT_FLOAT_EQ(data.b2, 0.25f);
	EXPECT_EQ(data.edge1, &tri.getEdge1());
	EXPECT_EQ(data.edge2, &tri.getEdge2());
	EXPECT_EQ(*data.edge1, vector3d_t(1, 0, 0));
	EXPECT_EQ(*data.edge2, vector3d_t(0, 1, 0));
	// The non-virtual test gives the same answer.
	float t2 = -1.f;
	intersectData_t d2;
	ASSERT_TRUE(tri.intersectMesh(ray, &t2, d2));
	EXPECT_EQ(t, t2);
}

TEST(TriangleIntersect, TableOfEdgesBackFacesAndMisses)
{
	auto mesh = oneTriangle(point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0));
	const triangle_t& tri = mesh->triangles[0];
	struct Case
	{
		const char* what;
		point3d_t from;
		vector3d_t dir;
		bool hit;
	} cases[] = {
	    {"through edge a-c (u = 0)", {0.f, 0.5f, 1.f}, {0, 0, -1}, true},
	    {"through edge b-c (u + v = 1)", {0.5f, 0.5f, 1.f}, {0, 0, -1}, true},
	    {"through edge a-b (v = 0)", {0.5f, 0.f, 1.f}, {0, 0, -1}, true},
	    {"through corner a", {0.f, 0.f, 1.f}, {0, 0, -1}, true},
	    {"from behind (back face)", {0.25f, 0.25f, -1.f}, {0, 0, 1}, true},
	    {"outside beyond b-c", {0.6f, 0.6f, 1.f}, {0, 0, -1}, false},
	    {"outside u < 0", {-0.01f, 0.5f, 1.f}, {0, 0, -1}, false},
	    {"parallel in the plane", {-1.f, 0.25f, 0.f}, {1, 0, 0}, false},
	    {"parallel above the plane", {-1.f, 0.25f, 0.5f}, {1, 0, 0}, false},
	    {"triangle behind the origin", {0.25f, 0.25f, 1.f}, {0, 0, 1}, false},
	    {"origin on the triangle (t = 0 < bias)", {0.25f, 0.25f, 0.f}, {0, 0, -1}, false},
	    // |det| = 1e-6 < 5e-6 x longest edge: too close to parallel to test.
	    {"nearly parallel below the bias", {-1.f, 0.25f, 1e-6f}, {1.f, 0.f, -1e-6f}, false},
	};
	for (const Case& c : cases)
	{
		float t;
		intersectData_t data;
		EXPECT_EQ(tri.intersect(ray_t(c.from, c.dir), &t, data), c.hit) << c.what;
	}
}

// Random triangles and rays against the double-precision reference. Single precision loses about
// float epsilon x (coordinate size ~10) / cosine of the ray against the plane; with rays at least
// 0.02 off the plane that is a few 1e-5, so hits within 2e-4 of an edge are skipped (either answer
// is right there) and weights and relative distances are compared to 2e-4.
TEST(TriangleIntersect, RandomRaysAgreeWithDoubleReference)
{
	std::mt19937 rng(2024);
	std::uniform_real_distribution<float> coord(-2.f, 2.f);
	int hits = 0, misses = 0;
	for (int iter = 0; iter < 3000; ++iter)
	{
		const point3d_t a(coord(rng), coord(rng), coord(rng));
		const point3d_t b(coord(rng), coord(rng), coord(rng));
		const point3d_t c(coord(rng), coord(rng), coord(rng));
		auto mesh = oneTriangle(a, b, c);
		const triangle_t& tri = mesh->triangles[0];
		for (int r = 0; r < 8; ++r)
		{
			const point3d_t from(coord(rng) * 3.f, coord(rng) * 3.f, coord(rng) * 3.f);
			// Aim at a random point near the triangle so that about half the rays hit.
			const float w1 = std::uniform_real_distribution<float>(-0.3f, 1.f)(rng);
			const float w2 = std::uniform_real_distribution<float>(-0.3f, 1.f)(rng);
			const point3d_t target = a + (b - a) * w1 + (c - a) * w2;
			vector3d_t dir = target - from;
			if (dir.lengthSqr() < 1e-6f) continue;
			const ray_t ray(from, dir);
			const RefHit ref = reference(a, b, c, ray);
			const double margin = std::min({ref.u, ref.v, 1.0 - ref.u - ref.v});
			const vector3d_t n = (b - a) ^ (c - a);
			const double cosine = std::fabs(n * dir) / (n.length() * dir.length() + 1e-30);
			if (std::fabs(margin) < 2e-4 || cosine < 0.02 || std::fabs(ref.t) < 1e-3) continue;
			float t;
			intersectData_t data;
			const bool got = tri.intersect(ray, &t, data);
			ASSERT_EQ(got, ref.hit) << "iteration " << iter << " ray " << r;
			if (!got)
			{
				++misses;
				continue;
			}
			++hits;
			EXPECT_NEAR(t, ref.t, 2e-4 * std::max(1.0, std::fabs(ref.t)));
			EXPECT_NEAR(data.b1, ref.u, 2e-4);
			EXPECT_NEAR(data.b2, ref.v, 2e-4);
		}
	}
	EXPECT_GT(hits, 3000);
	EXPECT_GT(misses, 3000);
}

TEST(TriangleGeometry, BoundAreaAndSamples)
{
	const point3d_t a(1, 2, 3), b(4, 2, 3), c(1, 6, 5);
	auto mesh = oneTriangle(a, b, c);
	const triangle_t& tri = mesh->triangles[0];
	const bound_t box = tri.getBound();
	EXPECT_EQ(box.minCorner.x, 1.f);
	EXPECT_EQ(box.maxCorner.x, 4.f);
	EXPECT_EQ(box.minCorner.y, 2.f);
	EXPECT_EQ(box.maxCorner.y, 6.f);
	EXPECT_EQ(box.maxCorner.z, 5.f);
	// |(c - a) x (b - a)| / 2 with c - a = (0, 4, 2), b - a = (3, 0, 0): |(0, 6, -12)| / 2.
	EXPECT_FLOAT_EQ(tri.surfaceArea(), std::sqrt(180.f) / 2.f);

	point3d_t p;
	vector3d_t n;
	tri.sample(0.f, 0.7f, p, n);
	expectVec(p, a, 1e-6f, "sample(0, s) is corner a");
	tri.sample(1.f, 0.f, p, n);
	expectVec(p, c, 1e-6f, "sample(1, 0) is corner c");
	tri.sample(1.f, 1.f, p, n);
	expectVec(p, b, 1e-6f, "sample(1, 1) is corner b");
	EXPECT_EQ(n, tri.getNormal());
	expectVec(tri.getNormal(), vector3d_t(0, 6, -12) * (-1.f / std::sqrt(180.f)), 1e-6f, "face normal");
}

TEST(TriangleGeometry, BoxOverlapAndClipping)
{
	auto mesh = oneTriangle(point3d_t(-0.5f, 0.5f, 0.5f), point3d_t(0.5f, 0.2f, 0.5f), point3d_t(0.5f, 0.8f, 0.5f));
	const triangle_t& tri = mesh->triangles[0];
	exBound_t touching(bound_t(point3d_t(0.5f, 0, 0), point3d_t(1, 1, 1)));
	exBound_t apart(bound_t(point3d_t(0.6f, 0, 0), point3d_t(1, 1, 1)));
	EXPECT_TRUE(tri.intersectsBound(touching));
	EXPECT_FALSE(tri.intersectsBound(apart));

	double box[2][3] = {{0, 0, 0}, {1, 1, 1}};
	clipPolygon_t parent, child;
	bound_t clipped;
	ASSERT_TRUE(tri.clipToBound(box, -1, clipped, nullptr, &parent));
	EXPECT_EQ(parent.n, 4);
	EXPECT_EQ(clipped.minCorner.x, 0.f);

	// Lower child of a split on y at 0.5 (code 1): its box's upper y face is the split.
	double lower[2][3] = {{0, 0, 0}, {1, 0.5, 1}};
	ASSERT_TRUE(tri.clipToBound(lower, 1, clipped, &parent, &child));
	EXPECT_FLOAT_EQ(clipped.maxCorner.y, 0.5f);
	EXPECT_FLOAT_EQ(clipped.minCorner.y, 0.2f);
	// Upper child of a split on x at 0.6 (code 4 | 0): nothing of the triangle is left there.
	double upper[2][3] = {{0.6, 0, 0}, {1, 1, 1}};
	EXPECT_FALSE(tri.clipToBound(upper, 4, clipped, &parent, &child));
	// Upper child on z at 0.5 (code 6): the polygon lies in the split plane and stays.
	double upperZ[2][3] = {{0, 0, 0.5}, {1, 1, 1}};
	EXPECT_TRUE(tri.clipToBound(upperZ, 6, clipped, &parent, &child));
	EXPECT_EQ(child.n, 4);
}

TEST(TriangleSurface, WithoutUVs)
{
	const point3d_t a(0, 0, 0), b(2, 0, 0), c(0, 3, 0);
	auto mesh = oneTriangle(a, b, c);
	const triangle_t& tri = mesh->triangles[0];
	intersectData_t data;
	float t;
	ASSERT_TRUE(tri.intersect(ray_t(point3d_t(0.5f, 0.5f, 1.f), vector3d_t(0, 0, -1)), &t, data));
	surfacePoint_t sp;
	const point3d_t hit(0.5f, 0.5f, 0.f);
	tri.getSurface(sp, hit, data);
	EXPECT_EQ(sp.object, mesh.get());
	EXPECT_EQ(sp.primIndex, 0);
	EXPECT_FALSE(sp.hasUV);
	EXPECT_FALSE(sp.hasOrco);
	EXPECT_EQ(sp.U, 0.f);
	EXPECT_EQ(sp.V, 0.f);
	expectVec(sp.N, vector3d_t(0, 0, 1), 1e-6f, "N");
	expectVec(sp.Ng, vector3d_t(0, 0, 1), 1e-6f, "Ng");
	expectVec(sp.dPdUraw, b - a, 1e-6f, "dPdUraw = b - a");
	expectVec(sp.dPdVraw, c - b, 1e-6f, "dPdVraw = c - b");
	expectVec(sp.dPdU, vector3d_t(1, 0, 0), 1e-6f, "dPdU normalised");
	expectVec(sp.dPdV, (c - b) / (c - b).length(), 1e-6f, "dPdV normalised");
	expectVec(sp.orcoP, hit, 0.f, "orcoP is the hit without orco");
	// The frame is right-handed around N and dSdU expresses dPdU in it.
	expectVec(sp.NU ^ sp.NV, vector3d_t(sp.N), 1e-6f, "frame");
	EXPECT_NEAR(sp.dSdU.x * sp.dSdU.x + sp.dSdU.y * sp.dSdU.y + sp.dSdU.z * sp.dSdU.z, 1.f, 1e-5f);
	EXPECT_EQ(sp.light, nullptr);
}

TEST(TriangleSurface, UVsGiveTextureDerivatives)
{
	const point3d_t a(0, 0, 0), b(2, 0, 0), c(0, 3, 0);
	auto mesh = std::make_unique<triangleObject_t>(1, true, false);
	mesh->points = {a, b, c};
	mesh->uvValues = {uvPair_t(0, 0), uvPair_t(1, 0), uvPair_t(0, 1)};
	mesh->uvOffsets = {0, 1, 2};
	ASSERT_NE(mesh->addTriangle(triangle_t(0, 1, 2, mesh.get())), nullptr);
	mesh->finish();
	EXPECT_TRUE(mesh->checkIndices());
	intersectData_t data;
	data.b0 = 0.5f;
	data.b1 = 0.3f;
	data.b2 = 0.2f;
	surfacePoint_t sp;
	mesh->triangles[0].getSurface(sp, point3d_t(0.6f, 0.6f, 0.f), data);
	EXPECT_TRUE(sp.hasUV);
	EXPECT_FLOAT_EQ(sp.U, 0.3f);
	EXPECT_FLOAT_EQ(sp.V, 0.2f);
	expectVec(sp.dPdUraw, b - a, 1e-6f, "dP/dU");
	expectVec(sp.dPdVraw, c - a, 1e-6f, "dP/dV");

	// Collinear UVs have no mapping to differentiate: the edges stand in.
	mesh->uvValues = {uvPair_t(0, 0), uvPair_t(1, 1), uvPair_t(2, 2)};
	mesh->triangles[0].getSurface(sp, point3d_t(0.6f, 0.6f, 0.f), data);
	expectVec(sp.dPdUraw, b - a, 1e-6f, "degenerate dP/dU");
	expectVec(sp.dPdVraw, c - b, 1e-6f, "degenerate dP/dV");
	expectVec(sp.dPdV, (c - b) / (c - b).length(), 1e-6f, "normalised");
}

TEST(TriangleSurface, VertexNormalsAndOrco)
{
	// Orco meshes interleave each position with its orco point.
	auto mesh = std::make_unique<triangleObject_t>(1, false, true);
	mesh->points = {point3d_t(0, 0, 0), point3d_t(10, 10, 10), point3d_t(1, 0, 0), point3d_t(11, 10, 10),
	                point3d_t(0, 1, 0), point3d_t(10, 11, 10)};
	mesh->normals = {normal_t(1, 0, 0), normal_t(0, 1, 0), normal_t(0, 0, 1)};
	mesh->normalsExported = true;
	triangle_t t(0, 2, 4, mesh.get());
	t.setNormals(0, -1, 2);  // index 0 is a real normal, -1 the face normal
	ASSERT_NE(mesh->addTriangle(t), nullptr);
	mesh->finish();
	intersectData_t data;
	data.b0 = 1.f;
	data.b1 = 0.f;
	data.b2 = 0.f;
	surfacePoint_t sp;
	mesh->triangles[0].getSurface(sp, point3d_t(0, 0, 0), data);
	expectVec(sp.N, vector3d_t(1, 0, 0), 1e-6f, "normal of vertex 0");
	expectVec(sp.orcoP, vector3d_t(10, 10, 10), 1e-5f, "orco of corner a");
	EXPECT_TRUE(sp.hasOrco);
	expectVec(sp.orcoNg, vector3d_t(0, 0, 1), 1e-6f, "orco normal");
	data.b0 = 0.f;
	data.b1 = 1.f;
	mesh->triangles[0].getSurface(sp, point3d_t(1, 0, 0), data);
	expectVec(sp.N, vector3d_t(0, 0, 1), 1e-6f, "-1 takes the face normal");
}

TEST(TriangleMesh, IndicesThatNameNothingAreRefused)
{
	triangleObject_t mesh(1, true, false);
	mesh.points = {point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0)};
	struct Case
	{
		int a, b, c;
	} bad[] = {{0, 1, 3}, {-1, 1, 2}, {0, 100000, 2}};
	for (const Case& k : bad)
	{
		triangle_t t(k.a, k.b, k.c, &mesh);
		// The cache of a bad triangle is empty, so even a stray test never touches the points.
		float dist;
		intersectData_t data;
		EXPECT_FALSE(t.intersect(ray_t(point3d_t(0.2f, 0.2f, 1), vector3d_t(0, 0, -1)), &dist, data));
		EXPECT_EQ(mesh.addTriangle(t), nullptr) << k.a << " " << k.b << " " << k.c;
	}
	EXPECT_TRUE(mesh.triangles.empty());

	triangle_t good(0, 1, 2, &mesh);
	triangle_t* stored = mesh.addTriangle(good);
	ASSERT_NE(stored, nullptr);
	EXPECT_FALSE(stored->setVertexIndices(0, 1, 5));
	EXPECT_EQ(stored->getVertexIndexC(), 2);

	// With orco, the orco point of each corner must exist too.
	triangleObject_t orco(1, false, true);
	orco.points = {point3d_t(0, 0, 0), point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(1, 0, 0),
	               point3d_t(0, 1, 0)};
	EXPECT_EQ(orco.addTriangle(triangle_t(0, 2, 4, &orco)), nullptr);

	// UV indices are checked at the end of the mesh and never read past the UV list.
	mesh.finish();
	mesh.uvValues = {uvPair_t(0, 0), uvPair_t(1, 0)};
	mesh.uvOffsets = {0, 1, 7};
	EXPECT_FALSE(mesh.checkIndices());
	intersectData_t data;
	data.b0 = data.b1 = data.b2 = 1.f / 3.f;
	surfacePoint_t sp;
	mesh.triangles[0].getSurface(sp, point3d_t(0.3f, 0.3f, 0), data);
	EXPECT_EQ(sp.U, 0.f);
	mesh.uvOffsets = {0, 1};
	EXPECT_FALSE(mesh.checkIndices());
	mesh.triangles[0].getSurface(sp, point3d_t(0.3f, 0.3f, 0), data);
	mesh.uvOffsets = {0, 1, 1};
	EXPECT_TRUE(mesh.checkIndices());
}

TEST(TriangleMesh, PartialNormalsFallBackToTheFaceNormal)
{
	// Normals were given for vertex 0 only; the other corners name normals that do not exist.
	triangleObject_t mesh(1, false, false);
	mesh.points = {point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0)};
	mesh.normals = {normal_t(0, 0, 1)};
	mesh.normalsExported = true;
	triangle_t t(0, 1, 2, &mesh);
	t.setNormals(0, 1, 2);
	ASSERT_NE(mesh.addTriangle(t), nullptr);
	mesh.finish();
	intersectData_t data;
	data.b0 = 0.f;
	data.b1 = 0.5f;
	data.b2 = 0.5f;
	surfacePoint_t sp;
	mesh.triangles[0].getSurface(sp, point3d_t(0.5f, 0.5f, 0), data);
	expectVec(sp.N, vector3d_t(0, 0, 1), 1e-6f, "face normal");
}

TEST(TriangleMesh, StoredTrianglesKnowTheirPlaceAndMesh)
{
	triangleObject_t mesh(3, false, false);
	mesh.points = {point3d_t(0, 0, 0), point3d_t(1, 0, 0), point3d_t(0, 1, 0), point3d_t(1, 1, 0)};
	mesh.addTriangle(triangle_t(0, 1, 2, &mesh));
	mesh.addTriangle(triangle_t(1, 3, 2, &mesh));
	mesh.finish();
	EXPECT_EQ(mesh.numPrimitives(), 2);
	const triangle_t* prims[2];
	ASSERT_EQ(mesh.getPrimitives(prims), 2);
	EXPECT_EQ(prims[0]->getIndex(), 0u);
	EXPECT_EQ(prims[1]->getIndex(), 1u);
	EXPECT_EQ(prims[1]->getMesh(), &mesh);
	EXPECT_TRUE(prims[1]->isMeshTriangle());
	const primitive_t* none[1];
	EXPECT_EQ(mesh.getPrimitives(none), 0) << "meshes offer no universal primitives";

	// A copy's triangles belong to the copy, so the copy outlives the original safely.
	auto copy = std::make_unique<triangleObject_t>(mesh);
	EXPECT_EQ(copy->triangles[0].getMesh(), copy.get());
	float t;
	intersectData_t data;
	EXPECT_TRUE(copy->triangles[1].intersect(ray_t(point3d_t(0.8f, 0.8f, 1), vector3d_t(0, 0, -1)), &t, data));
}
