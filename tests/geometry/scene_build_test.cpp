// Scene building: the state machine, mesh kinds and point layouts, normals, UVs, ids, instances,
// and the refusal of input that would corrupt a mesh.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "core/foundation/matrix4.h"
#include "core/geometry/mesh_object.h"
#include "core/geometry/object3d.h"
#include "core/geometry/scene.h"
#include "core/geometry/sphere.h"
#include "core/geometry/triangle.h"
#include "core/geometry/triangle_instance.h"
#include "core/shading/light.h"
#include "scene_test_util.h"

using namespace tavrosa;
using tavrosa_test::anyMaterial;
using tavrosa_test::logCount;
using tavrosa_test::logCountAtMost;
using tavrosa_test::probeScene_t;

namespace {

// Stub light that gives out no light: the sampling calls return false or black. What matters to
// the scene is the enabled flag handed to the base class, which decides in LightsAndTables whether
// addLight takes it.
class testLight_t : public light_t
{
public:
	explicit testLight_t(bool enabled) : light_t(enabled, true) {}
	color_t getPower() const override { return color_t(1.f); }
	color_t shootPhoton(float, float, float, float, ray_t&, float&) const override { return color_t(0.f); }
	bool isDiracLight() const override { return true; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
};

// Gives each test a new scene in triangle mode with an empty log, so ids, state and log counts
// start from known values. Tests drive the scene from there through startGeometry, a mesh start,
// vertices, triangles and the matching end call.
class SceneBuild : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The log is global and outlives the fixture, so messages left by an earlier test would
		// otherwise be included in the exact counts below.
		tavLog.clearMemoryLog();
		scene.setMode(0);
	}

	// A started triangle mesh under id with the three corners of a unit triangle.
	void startTriangle(unsigned id, bool orco = false, bool uv = false, int type = TRIANGLE_MESH)
	{
		// The mesh is left open: the caller adds triangles and calls endTriMesh. An ASSERT in a
		// helper returns only from the helper, so after a failure here the calling test still runs
		// on.
		ASSERT_TRUE(scene.startTriMesh(id, 3, 1, orco, uv, type, 0));
		for (int i = 0; i < 3; ++i)
		{
			// Gives the corners (0,0,0), (1,0,0) and (0,1,0) for i = 0, 1 and 2.
			const point3d_t p(i == 1 ? 1.f : 0.f, i == 2 ? 1.f : 0.f, 0.f);
			// The orco point (9,9,9) matches none of the corners, so a mix-up of the two kinds of
			// point would show.
			if (orco) scene.addVertex(p, point3d_t(9.f, 9.f, 9.f));
			else scene.addVertex(p);
		}
	}

	probeScene_t scene;
};

} // namespace

TEST_F(SceneBuild, CallsOutOfStateFailSilentlyAndChangeNothing)
{
	struct step_t
	{
		// Label added to the failure message, because the loops below run many calls through one
		// EXPECT line.
		const char* what;
		// Returns true when the call was refused. The wrapper is needed because the calls signal
		// failure differently: false, -1 for addVertex, and 0 for addUV, which is also the index
		// of the first stored pair.
		std::function<bool()> fails;
	};
	const material_t* mat = anyMaterial();
	// The lambdas capture the scene by reference, so the same list can be run again after the
	// state has moved on.
	const std::vector<step_t> outsideObject = {
	    {"endTriMesh", [&] { return !scene.endTriMesh(); }},
	    {"endCurveMesh", [&] { return !scene.endCurveMesh(mat, 1.f, 1.f, 0.f); }},
	    {"addVertex", [&] { return scene.addVertex(point3d_t(0, 0, 0)) == -1; }},
	    {"addVertex orco", [&] { return scene.addVertex(point3d_t(0, 0, 0), point3d_t(0, 0, 0)) == -1; }},
	    {"addUV", [&] { return scene.addUV(0.5f, 0.5f) == 0; }},
	    {"addTriangle", [&] { return !scene.addTriangle(0, 1, 2, mat); }},
	    {"addTriangle uv", [&] { return !scene.addTriangle(0, 1, 2, 0, 0, 0, mat); }},
	};

	// READY: no mesh, no smoothing, no end of geometry.
	for (const step_t& s : outsideObject) EXPECT_TRUE(s.fails()) << "READY " << s.what;
	EXPECT_FALSE(scene.endGeometry());
	EXPECT_FALSE(scene.startTriMesh(1, 3, 1, false, false, 0, 0));
	EXPECT_FALSE(scene.startCurveMesh(1, 3, 0));
	EXPECT_FALSE(scene.smoothMesh(0, 180.f));
	EXPECT_EQ(scene.state(), probeScene_t::READY_STATE);

	// GEOMETRY: the vertex calls still need a mesh.
	ASSERT_TRUE(scene.startGeometry());
	EXPECT_FALSE(scene.startGeometry());
	for (const step_t& s : outsideObject) EXPECT_TRUE(s.fails()) << "GEOMETRY " << s.what;
	EXPECT_EQ(scene.state(), probeScene_t::GEOMETRY_STATE);

	// OBJECT: no nesting, no smoothing, no end of geometry.
	ASSERT_TRUE(scene.startTriMesh(7, 3, 1, false, false, 0, 0));
	EXPECT_FALSE(scene.startGeometry());
	EXPECT_FALSE(scene.endGeometry());
	EXPECT_FALSE(scene.startTriMesh(8, 3, 1, false, false, 0, 0));
	EXPECT_FALSE(scene.startCurveMesh(9, 3, 0));
	EXPECT_FALSE(scene.smoothMesh(7, 180.f));
	EXPECT_EQ(scene.state(), probeScene_t::OBJECT_STATE);
	// The refused starts for ids 8 and 9 must leave no record, so mesh 7 is still alone in the
	// table.
	EXPECT_EQ(scene.meshCount(), 1u);

	// Mesh 7 announced 3 vertices and 1 triangle but received neither, and still ends. The counts
	// given at the start are not enforced at the end.
	EXPECT_TRUE(scene.endTriMesh());
	EXPECT_TRUE(scene.endGeometry());
	EXPECT_EQ(scene.state(), probeScene_t::READY_STATE);
	EXPECT_EQ(logCountAtMost(VL_WARNING), 0) << "state failures are silent";
}

// The low byte of the type picks the mesh kind and the next byte picks how the object is shown. In
// 0x301 the low byte 1 is a primitive mesh and the 3 above it makes it hidden and not a base
// object.
TEST_F(SceneBuild, TypeCodesChooseKindVisibilityAndBaseFlag)
{
	struct case_t
	{
		int type;
		bool ok;
		int kind;
		bool visible;
		bool base;
	};
	// The upper digit is not a set of independent flags: 1 hides, 2 marks a visible base object,
	// yet 3 hides without marking a base. The base flag appears for 0x200 but not for the moving
	// mesh 0x202. A low byte of 3 or 0xFF is refused, with or without an upper digit.
	const case_t cases[] = {
	    {0x000, true, TRIANGLE_MESH, true, false},  {0x100, true, TRIANGLE_MESH, false, false},
	    {0x200, true, TRIANGLE_MESH, true, true},   {0x301, true, PRIMITIVE_MESH, false, false},
	    {0x202, true, MOVING_MESH, true, false},    {0x003, false, 0, false, false},
	    {0x103, false, 0, false, false},            {0x0FF, false, 0, false, false},
	};
	ASSERT_TRUE(scene.startGeometry());
	unsigned id = 100;
	for (const case_t& c : cases)
	{
		++id;
		const int before = scene.changeBits();
		// Cleared so that the bits read after the call come from this start alone.
		scene.setChangeBits(0);
		EXPECT_EQ(scene.startTriMesh(id, 3, 1, false, false, c.type, 5), c.ok) << std::hex << c.type;
		if (!c.ok)
		{
			// A refused start must leave no trace, neither a record under the id nor a change bit
			// that would report altered geometry.
			EXPECT_FALSE(scene.hasRecord(id));
			EXPECT_EQ(scene.changeBits(), 0);
			scene.setChangeBits(before);
			continue;
		}
		EXPECT_EQ(scene.changeBits(), CHANGE_GEOMETRY);
		EXPECT_EQ(scene.recordKind(id), c.kind);
		const object3d_t* obj = scene.getObject(id);
		ASSERT_NE(obj, nullptr);
		EXPECT_EQ(obj->isVisible(), c.visible) << std::hex << c.type;
		EXPECT_EQ(obj->isBaseObject(), c.base) << std::hex << c.type;
		EXPECT_FLOAT_EQ(obj->getAbsObjectIndex(), 5.f);
		// getMesh finds triangle meshes only. Primitive and moving meshes are reached through
		// getObject, as above.
		EXPECT_EQ(scene.getMesh(id) != nullptr, c.kind == TRIANGLE_MESH);
		// Mesh definitions cannot nest, so the next case could not start while this one is open.
		EXPECT_TRUE(scene.endTriMesh());
	}
}

TEST_F(SceneBuild, OrcoVerticesInterleaveAndTrianglesDoubleTheirIndices)
{
	ASSERT_TRUE(scene.startGeometry());
	ASSERT_TRUE(scene.startTriMesh(1, 3, 1, true, false, TRIANGLE_MESH, 0));
	for (int i = 0; i < 3; ++i)
	{
		// addVertex returns the vertex number 0, 1, 2, not the position in the points array, which
		// moves on by two for each vertex with an orco point.
		EXPECT_EQ(scene.addVertex(point3d_t(float(i), float(i == 2), 0.f), point3d_t(-1.f, float(i), 0.f)), i);
		scene.addNormal(normal_t(0.f, 0.f, 1.f));
	}
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	const triangleObject_t* mesh = scene.getMesh(1);
	ASSERT_NE(mesh, nullptr);
	// Three vertices, each stored as a position and then its orco point, make 6 entries.
	ASSERT_EQ(mesh->points.size(), 6u);
	// Vertex 1 has its position (1,0,0) at entry 2 and its orco (-1,1,0) at entry 3, so y = 1 can
	// only come from the orco point.
	EXPECT_FLOAT_EQ(mesh->points[3].y, 1.f) << "orco of vertex 1 follows its position";
	const triangle_t& t = mesh->triangles.at(0);
	// Callers pass vertex numbers and the triangle stores point indices: vertex k becomes 2k,
	// giving 0, 2, 4. Normals are stored once per vertex, so their indices below stay 0, 1, 2.
	EXPECT_EQ(t.getVertexIndexA(), 0);
	EXPECT_EQ(t.getVertexIndexB(), 2);
	EXPECT_EQ(t.getVertexIndexC(), 4);
	EXPECT_EQ(t.getNormalIndexA(), 0);
	EXPECT_EQ(t.getNormalIndexB(), 1);
	EXPECT_EQ(t.getNormalIndexC(), 2);
}

TEST_F(SceneBuild, MovingMeshCorrectsTheMiddleControlPoint)
{
	ASSERT_TRUE(scene.startGeometry());
	ASSERT_TRUE(scene.startTriMesh(3, 3, 1, true, false, MOVING_MESH, 0));
	// Vertex k moves from (k, 0, 0) through (k, 1, 0) at half time to (k, 2, 0).
	std::vector<int> results;
	// The order matters: three calls in a row form one vertex, so the control points of a vertex
	// must come together, in time order. Each of the three calls returns the same vertex number.
	for (int k = 0; k < 3; ++k)
		for (int c = 0; c < 3; ++c)
			results.push_back(scene.addVertex(point3d_t(float(k), float(c), 0.f), point3d_t(7.f, 7.f, 7.f)));
	EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2})) << "orco points are dropped";
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());

	const meshObject_t* mesh = scene.meshObjectOf(3);
	// 3 vertices with 3 control points each. Had the orco points been kept there would be 18.
	ASSERT_EQ(mesh->points.size(), 9u);
	// A quadratic Bezier curve weighs its control points 1/4, 1/2, 1/4 at half time. To pass
	// through the given middle m, the stored one must be 2m - (start + end) / 2, here 2 - 1 = 1.
	EXPECT_FLOAT_EQ(mesh->points[1].y, 1.f * 2.f - (0.f + 2.f) * 0.5f);
	ASSERT_EQ(mesh->bsTriangles.size(), 1u);
	point3d_t a, b, c;
	mesh->bsTriangles[0].getVertices(0.5f, a, b, c);
	EXPECT_FLOAT_EQ(a.y, 1.f) << "the path passes the given middle point at half time";
	EXPECT_FLOAT_EQ(b.x, 1.f) << "corner b is vertex 1, points 3 to 5";
	EXPECT_FLOAT_EQ(c.x, 2.f) << "corner c is vertex 2, points 6 to 8";
	// At time 1 the path reaches the last control point, which is stored as given: vertex 2 ends
	// at (2, 2, 0).
	mesh->bsTriangles[0].getVertices(1.f, a, b, c);
	EXPECT_FLOAT_EQ(c.y, 2.f);
}

// addNormal carries no vertex number, so the order of calls decides where a normal goes. A
// triangle corner whose vertex has no normal gets index -1.
TEST_F(SceneBuild, NormalsBelongToTheVertexJustAdded)
{
	ASSERT_TRUE(scene.startGeometry());
	// Interleaved: every normal is kept.
	ASSERT_TRUE(scene.startTriMesh(1, 3, 1, false, false, TRIANGLE_MESH, 0));
	for (int i = 0; i < 3; ++i)
	{
		scene.addVertex(point3d_t(float(i == 1), float(i == 2), 0.f));
		// The x component carries the vertex number, so a stored normal can be traced back to the
		// call that gave it.
		scene.addNormal(normal_t(float(i), 0.f, 1.f));
	}
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	const triangleObject_t* m1 = scene.getMesh(1);
	ASSERT_EQ(m1->normals.size(), 3u);
	EXPECT_FLOAT_EQ(m1->normals[2].x, 2.f);
	EXPECT_EQ(m1->triangles[0].getNormalIndexC(), 2);

	// All vertices first: only the first normal is taken, for the last vertex; the corners whose
	// vertex got none use the face normal.
	ASSERT_TRUE(scene.startTriMesh(2, 3, 1, false, false, TRIANGLE_MESH, 0));
	for (int i = 0; i < 3; ++i) scene.addVertex(point3d_t(float(i == 1), float(i == 2), 0.f));
	// The normals have x = 5, 6 and 7. The 5 goes to slot 2, for the last vertex added, and the
	// other two are dropped because that vertex already has its normal.
	for (int i = 0; i < 3; ++i) scene.addNormal(normal_t(float(i + 5), 0.f, 1.f));
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	const triangleObject_t* m2 = scene.getMesh(2);
	ASSERT_EQ(m2->normals.size(), 3u);
	EXPECT_FLOAT_EQ(m2->normals[2].x, 5.f);
	EXPECT_FLOAT_EQ(m2->normals[0].x, 0.f) << "unset entries are zero, not garbage";
	EXPECT_EQ(m2->triangles[0].getNormalIndexA(), -1);
	EXPECT_EQ(m2->triangles[0].getNormalIndexB(), -1);
	EXPECT_EQ(m2->triangles[0].getNormalIndexC(), 2);

	// A normal for the first vertex only: the later corners never name a missing normal.
	ASSERT_TRUE(scene.startTriMesh(3, 3, 1, false, false, TRIANGLE_MESH, 0));
	scene.addVertex(point3d_t(0, 0, 0));
	scene.addNormal(normal_t(0.f, 0.f, 1.f));
	scene.addVertex(point3d_t(1, 0, 0));
	scene.addVertex(point3d_t(0, 1, 0));
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	const triangle_t& t3 = scene.getMesh(3)->triangles[0];
	EXPECT_EQ(t3.getNormalIndexA(), 0);
	EXPECT_EQ(t3.getNormalIndexB(), -1);
	EXPECT_EQ(t3.getNormalIndexC(), -1);

	// Universal mode keeps no normals.
	scene.setMode(1);
	ASSERT_TRUE(scene.startTriMesh(4, 3, 1, false, false, TRIANGLE_MESH, 0));
	scene.addVertex(point3d_t(0, 0, 0));
	scene.addNormal(normal_t(0.f, 0.f, 1.f));
	EXPECT_TRUE(scene.getMesh(4)->normals.empty());
	EXPECT_EQ(logCount("Normal exporting is only supported for triangle mode", VL_WARNING), 1);
}

// A mesh with UVs may end only if it has three offsets per triangle and each offset names a stored
// pair. A failed end keeps the mesh open, so the offsets can be put right and the end tried again.
TEST_F(SceneBuild, UVOffsetsMustMatchTheTrianglesAndNameStoredPairs)
{
	ASSERT_TRUE(scene.startGeometry());
	ASSERT_TRUE(scene.startTriMesh(1, 4, 2, false, true, TRIANGLE_MESH, 0));
	// The low bit of i is x and the next bit is y, which gives the four corners of a unit square.
	for (int i = 0; i < 4; ++i) scene.addVertex(point3d_t(float(i & 1), float(i >> 1), 0.f));
	EXPECT_EQ(scene.addUV(0.f, 0.f), 0);
	EXPECT_EQ(scene.addUV(1.f, 0.f), 1);
	EXPECT_EQ(scene.addUV(0.f, 1.f), 2);
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, 0, 1, 2, anyMaterial()));
	// This overload adds no offsets, so the mesh now holds 3 offsets where its 2 triangles need 6.
	ASSERT_TRUE(scene.addTriangle(1, 3, 2, anyMaterial()));
	triangleObject_t* mesh = scene.getMesh(1);
	mesh->uvOffsets.push_back(1);
	mesh->uvOffsets.push_back(2);  // 5 offsets for 2 triangles

	EXPECT_FALSE(scene.endTriMesh());
	EXPECT_EQ(logCount("Scene: UV-offsets mismatch!", VL_ERROR), 1);
	EXPECT_EQ(scene.state(), probeScene_t::OBJECT_STATE) << "the mesh stays open";

	// A sixth offset that names no pair is refused as well.
	mesh->uvOffsets.push_back(3);
	EXPECT_FALSE(scene.endTriMesh());
	EXPECT_EQ(scene.state(), probeScene_t::OBJECT_STATE);
	mesh->uvOffsets.back() = 0;
	EXPECT_TRUE(scene.endTriMesh());
	EXPECT_EQ(scene.state(), probeScene_t::GEOMETRY_STATE);

	// Primitive meshes with UVs are held to the same count.
	ASSERT_TRUE(scene.startTriMesh(2, 3, 1, false, true, PRIMITIVE_MESH, 0));
	for (int i = 0; i < 3; ++i) scene.addVertex(point3d_t(float(i == 1), float(i == 2), 0.f));
	scene.addUV(0.f, 0.f);
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	// One triangle without offsets: 0 where 3 are needed.
	EXPECT_FALSE(scene.endTriMesh());
	// All three corners may share the single stored pair. The mesh is reached through meshObjectOf
	// because getMesh returns null for this kind.
	scene.meshObjectOf(2)->uvOffsets = {0, 0, 0};
	EXPECT_TRUE(scene.endTriMesh());
}

TEST_F(SceneBuild, BadTriangleIndicesAreRefusedWithALogLine)
{
	struct case_t
	{
		int kind;
		bool orco;
		int a, b, c;
	};
	// Three vertices in every mesh.
	const case_t cases[] = {
	    {TRIANGLE_MESH, false, 0, 1, 3},          {TRIANGLE_MESH, false, -1, 1, 2},
	    {TRIANGLE_MESH, true, 0, 1, 3},           {TRIANGLE_MESH, true, INT_MAX, 1, 2},
	    {PRIMITIVE_MESH, false, 0, 1, 3},         {PRIMITIVE_MESH, true, 0, INT_MIN, 2},
	    {MOVING_MESH, false, 0, 1, 3},            {MOVING_MESH, false, INT_MAX / 2, 0, 1},
	};
	ASSERT_TRUE(scene.startGeometry());
	unsigned id = 10;
	for (const case_t& c : cases)
	{
		tavLog.clearMemoryLog();
		ASSERT_TRUE(scene.startTriMesh(++id, 3, 1, c.orco, false, c.kind, 0));
		// A moving vertex takes three points, so 9 calls give the same three vertices.
		const int points = c.kind == MOVING_MESH ? 9 : 3;
		for (int i = 0; i < points; ++i)
		{
			if (c.orco) scene.addVertex(point3d_t(float(i), 0.f, 0.f), point3d_t(0.f, 0.f, 0.f));
			else scene.addVertex(point3d_t(float(i), float(i % 2), 0.f));
		}
		EXPECT_FALSE(scene.addTriangle(c.a, c.b, c.c, anyMaterial())) << c.kind << " " << c.a << "," << c.b << "," << c.c;
		EXPECT_EQ(logCountAtMost(VL_ERROR), 1);
		// The refusal leaves the mesh usable. The orco vertices all lie on the x axis, so a
		// triangle without area is accepted too.
		EXPECT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial())) << "valid corners still go in";
		EXPECT_TRUE(scene.endTriMesh());
		EXPECT_EQ(scene.getObject(id)->numPrimitives(), 1);
	}

	// An incomplete moving vertex cannot be named.
	ASSERT_TRUE(scene.startTriMesh(50, 3, 1, false, false, MOVING_MESH, 0));
	// Eight points are two whole vertices and two of the three points of a third, so corner 2 does
	// not exist yet.
	for (int i = 0; i < 8; ++i) scene.addVertex(point3d_t(float(i), 0.f, 0.f));
	EXPECT_FALSE(scene.addTriangle(0, 1, 2, anyMaterial()));
	EXPECT_TRUE(scene.endTriMesh());
}

TEST_F(SceneBuild, GeometryWithoutAMaterialIsRefused)
{
	// A null material is what createMaterial returns for a taken name or an unknown type; the
	// render would shade every hit through it.
	ASSERT_TRUE(scene.startGeometry());
	unsigned id = 20;
	for (int kind : {TRIANGLE_MESH, PRIMITIVE_MESH, MOVING_MESH})
		for (bool withUV : {false, true})
		{
			tavLog.clearMemoryLog();
			ASSERT_TRUE(scene.startTriMesh(++id, 3, 1, false, withUV, kind, 0));
			for (int i = 0; i < (kind == MOVING_MESH ? 9 : 3); ++i) scene.addVertex(point3d_t(float(i), float(i % 2), 0.f));
			// Stores pair 0 so that the UV indices 0, 0, 0 are valid and the missing material is
			// the only ground for refusal.
			if (withUV) scene.addUV(0.f, 0.f);
			const bool added = withUV ? scene.addTriangle(0, 1, 2, 0, 0, 0, nullptr) : scene.addTriangle(0, 1, 2, nullptr);
			EXPECT_FALSE(added) << kind << " " << withUV;
			EXPECT_EQ(logCount("refused, it has no material", VL_ERROR), 1) << kind << " " << withUV;
			// With UVs this also shows that the refused triangle left no offsets behind: 3 offsets
			// for 0 triangles would fail the count check.
			EXPECT_TRUE(scene.endTriMesh()) << "the mesh ends without the refused triangle";
			EXPECT_EQ(scene.getObject(id)->numPrimitives(), 0) << kind << " " << withUV;
		}

	// A strand without a material is dropped, and building goes on.
	tavLog.clearMemoryLog();
	ASSERT_TRUE(scene.startCurveMesh(40, 2, 0));
	scene.addVertex(point3d_t(0, 0, 0));
	scene.addVertex(point3d_t(0, 0, 1));
	EXPECT_FALSE(scene.endCurveMesh(nullptr, 0.1f, 0.1f, 0.f));
	EXPECT_EQ(logCount("Scene: A strand needs a material", VL_ERROR), 1);
	// Unlike a triangle mesh with wrong offsets, the failed strand does not stay open. Its record
	// is removed and the state goes back, so endGeometry can succeed.
	EXPECT_EQ(scene.state(), probeScene_t::GEOMETRY_STATE);
	EXPECT_FALSE(scene.hasRecord(40));
	EXPECT_TRUE(scene.endGeometry());
}

TEST_F(SceneBuild, MeshStartsThatWouldCorruptTheTablesAreRefused)
{
	ASSERT_TRUE(scene.startGeometry());
	startTriangle(5);
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	const triangleObject_t* first = scene.getMesh(5);

	struct case_t
	{
		const char* what;
		std::function<bool()> start;
	};
	unsigned objectId = 0;
	sphere_t* sphere = new sphere_t(point3d_t(0, 0, 0), 1.f, nullptr);
	// The scene is given the address of a local that is destroyed before the fixture's scene, so
	// the scene must not delete it.
	primObject_t obj(sphere);
	// addObject writes the id it chose into objectId, which the lambdas below read by reference.
	ASSERT_TRUE(scene.addObject(&obj, objectId));
	// Meshes, curves and objects share one id space, so a start under any taken id is refused. Id
	// 6 stays free throughout, which leaves the bad count as the only reason in the last four
	// cases.
	const case_t cases[] = {
	    {"mesh id in use", [&] { return scene.startTriMesh(5, 3, 1, false, false, 0, 0); }},
	    {"curve id in use", [&] { return scene.startCurveMesh(5, 3, 0); }},
	    {"object id in use", [&] { return scene.startTriMesh(objectId, 3, 1, false, false, 0, 0); }},
	    {"negative triangles", [&] { return scene.startTriMesh(6, 3, -1, false, false, 0, 0); }},
	    {"negative vertices", [&] { return scene.startTriMesh(6, -3, 1, false, true, 1, 0); }},
	    {"negative curve", [&] { return scene.startCurveMesh(6, -1, 0); }},
	    {"one-point curve", [&] { return scene.startCurveMesh(6, 1, 0); }},
	};
	for (const case_t& c : cases)
	{
		tavLog.clearMemoryLog();
		EXPECT_FALSE(c.start()) << c.what;
		EXPECT_EQ(logCount("Scene: ", VL_ERROR), 1) << c.what;
		// A refused start must not open an object. If it did, the following cases would fail for
		// the wrong state and not for their own fault.
		EXPECT_EQ(scene.state(), probeScene_t::GEOMETRY_STATE) << c.what;
	}
	EXPECT_EQ(scene.getMesh(5), first) << "the first mesh is kept";
	EXPECT_FALSE(scene.hasRecord(6));
	EXPECT_EQ(scene.getObject(objectId), &obj);
}

TEST_F(SceneBuild, IdsCountDownAndSkipTakenOnes)
{
	// The counter starts at 2^31 - 1, the largest signed 32-bit value, and works before
	// startGeometry.
	EXPECT_EQ(scene.getNextFreeID(), 2147483647u);
	EXPECT_EQ(scene.getNextFreeID(), 2147483646u);
	ASSERT_TRUE(scene.startGeometry());
	// Takes the very id the counter would hand out next, so the next call has to log the clash and
	// step down once more.
	startTriangle(2147483645u);
	ASSERT_TRUE(scene.endTriMesh());
	tavLog.clearMemoryLog();
	EXPECT_EQ(scene.getNextFreeID(), 2147483644u);
	EXPECT_EQ(logCount("Scene: Object ID already in use!", VL_ERROR), 1);

	// Objects take ids from the same counter.
	sphere_t* sphere = new sphere_t(point3d_t(0, 0, 0), 1.f, nullptr);
	primObject_t obj(sphere);
	unsigned id = 1;
	EXPECT_TRUE(scene.addObject(&obj, id));
	// The id passed in, 1, is not a request: it is overwritten with the next free one.
	EXPECT_EQ(id, 2147483643u);
	EXPECT_EQ(scene.getObject(id), &obj);
	EXPECT_EQ(scene.getMesh(id), nullptr) << "objects are no meshes";
	EXPECT_FALSE(scene.addObject(nullptr, id));
	EXPECT_EQ(scene.getObject(12345), nullptr);
}

TEST_F(SceneBuild, IdsRunOutAtZeroWithoutWrapping)
{
	// A record under id 1 and the counter run down to it: 0 and only 0 is handed out from then on.
	struct countdown_t : probeScene_t
	{
		void setNext(unsigned n) { nextFreeID = n; }
	};
	// A separate scene, because only the derived type can set the counter close to its end.
	countdown_t c;
	c.setNext(2);
	ASSERT_TRUE(c.startGeometry());
	// A mesh with no vertices and no triangles is accepted and still occupies its id.
	ASSERT_TRUE(c.startTriMesh(1, 0, 0, false, false, 0, 0));
	ASSERT_TRUE(c.endTriMesh());
	EXPECT_EQ(c.getNextFreeID(), 2u);
	// Id 1 is taken, so the counter steps to 0 and stays there. Going below 0 would wrap an
	// unsigned value to a huge number.
	EXPECT_EQ(c.getNextFreeID(), 0u);
	EXPECT_EQ(c.getNextFreeID(), 0u);
	unsigned id = 9;
	primObject_t obj(new sphere_t(point3d_t(0, 0, 0), 1.f, nullptr));
	EXPECT_FALSE(c.addObject(&obj, id));
	// The 9 is replaced even on failure: 0 means that no id was left, so the caller must check the
	// result before using it.
	EXPECT_EQ(id, 0u);
}

TEST_F(SceneBuild, InstancesNeedAFinishedTriangleMeshOfTheirOwn)
{
	ASSERT_TRUE(scene.startGeometry());
	startTriangle(1);
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	// Starts as the identity, then moves the instance 3 along x.
	matrix4x4_t place(1.f);
	place.translate(3.f, 0.f, 0.f);
	tavLog.clearMemoryLog();
	EXPECT_FALSE(scene.addInstance(1, place)) << "the base is still open";
	EXPECT_EQ(logCount("Scene: Mesh 1", VL_ERROR), 1);
	ASSERT_TRUE(scene.endTriMesh());

	ASSERT_TRUE(scene.startTriMesh(2, 3, 1, false, false, PRIMITIVE_MESH, 0));
	ASSERT_TRUE(scene.endTriMesh());

	tavLog.clearMemoryLog();
	EXPECT_FALSE(scene.addInstance(99, place));
	EXPECT_EQ(logCount("Base mesh for instance doesn't exist 99", VL_ERROR), 1);
	EXPECT_FALSE(scene.addInstance(2, place)) << "a primitive mesh has no triangle mesh to show";

	const int changesBefore = scene.changeBits();
	EXPECT_TRUE(scene.addInstance(1, place));
	// Adding an instance raises no further change bit, unlike starting a mesh.
	EXPECT_EQ(scene.changeBits(), changesBefore);
	// The first id of the counter: meshes 1 and 2 brought their own ids, and the three refused
	// addInstance calls must not have used one up.
	const unsigned instanceId = 2147483647u;
	const triangleObject_t* inst = scene.getMesh(instanceId);
	ASSERT_NE(dynamic_cast<const triangleObjectInstance_t*>(inst), nullptr);
	// The instance reports the one triangle of its base, though none was added to it directly.
	EXPECT_EQ(inst->numPrimitives(), 1);
	EXPECT_EQ(scene.getObject(instanceId), inst);

	tavLog.clearMemoryLog();
	EXPECT_FALSE(scene.addInstance(instanceId, place)) << "an instance of an instance would show nothing";
	EXPECT_EQ(logCount("Scene: Mesh", VL_ERROR), 1);

	scene.setMode(1);
	tavLog.clearMemoryLog();
	EXPECT_FALSE(scene.addInstance(1, place));
	EXPECT_EQ(logCountAtMost(VL_WARNING), 0) << "universal mode refuses silently";
}

TEST_F(SceneBuild, LightsAndTables)
{
	testLight_t on(true), off(false);
	scene.setChangeBits(0);
	EXPECT_FALSE(scene.addLight(&off));
	EXPECT_FALSE(scene.addLight(nullptr));
	// Neither the disabled light nor the null pointer may mark the lights as changed.
	EXPECT_EQ(scene.changeBits(), 0);
	EXPECT_TRUE(scene.addLight(&on));
	EXPECT_EQ(scene.changeBits(), CHANGE_LIGHTS);
	ASSERT_EQ(scene.lights.size(), 1u);
	EXPECT_EQ(scene.lights[0], &on);
	EXPECT_FALSE(scene.addMaterial(nullptr, "any"));
	scene.addVolumeRegion(nullptr);
	EXPECT_EQ(scene.getVolumes().size(), 1u);
}

TEST_F(SceneBuild, CopyIsAnEmptySceneThatSaysSo)
{
	ASSERT_TRUE(scene.startGeometry());
	startTriangle(1);
	ASSERT_TRUE(scene.endTriMesh());
	tavLog.clearMemoryLog();
	// The probe scene is passed as its base class. The source is inside its geometry phase, where
	// a second startGeometry fails, so success on the copy shows that it starts out ready and
	// takes over neither state nor meshes.
	scene_t copy(scene);
	EXPECT_EQ(logCount("Scene: You may NOT use the copy constructor!", VL_ERROR), 1);
	EXPECT_EQ(copy.getMesh(1), nullptr);
	EXPECT_TRUE(copy.startGeometry());
}
