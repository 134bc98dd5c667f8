// The environment's factory tables and object creation, with the built-in sphere.

#include <gtest/gtest.h>

#include <string>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "core/geometry/sphere.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"
#include "tests/common/memory_log.h"
#include "tests/common/black_material.h"

using namespace tavrosa;

namespace {

// Files a material under a name, as material creation would.
class testEnvironment_t : public renderEnvironment_t
{
public:
	// Skips createMaterial, so a test needs neither a material factory nor parameters. The table
	// holds the pointer from then on and clearAll removes it. Use a name that is still free, as
	// the assignment overwrites the slot without looking at what it held.
	material_t* addMaterial(const std::string& name)
	{
		material_t* m = new tavrosa_test::blackMaterial_t();
		materials[name] = m;
		return m;
	}
	size_t objectCount() const { return objects.size(); }
};

// Stands for a factory that cannot build its object, whatever the parameters say.
object3d_t* nullFactory(paraMap_t&, renderEnvironment_t&)
{
	return nullptr;
}

// Lets a format be registered for the name and extension queries, which never create a handler.
imageHandler_t* noHandler(paraMap_t&, renderEnvironment_t&)
{
	return nullptr;
}

using tavrosa_test::logHas;

// The environment is constructed before SetUp runs, so clearing the log there also drops anything
// written while it registered its built-in sphere.
class EnvironmentObjects : public ::testing::Test
{
protected:
	void SetUp() override { tavLog.clearMemoryLog(); }
	testEnvironment_t env;
};

} // namespace

TEST_F(EnvironmentObjects, FreshEnvironmentKnowsOnlyTheSphere)
{
	EXPECT_EQ(env.numObjectFactories(), 1u);
	EXPECT_TRUE(env.getCameraTable()->empty());
	EXPECT_EQ(env.getMaterial("anything"), nullptr);
	EXPECT_EQ(env.getScene(), nullptr);
	EXPECT_EQ(env.getOutput2(), nullptr);
	EXPECT_NE(env.getRenderPasses(), nullptr);
}

TEST_F(EnvironmentObjects, SphereIsCreatedFiledAndNamesItsObject)
{
	const material_t* mat = env.addMaterial("red");
	paraMap_t params;
	params["type"] = std::string("sphere");
	params["material"] = std::string("red");
	params["center"] = point3d_t(1, 2, 3);
	params["radius"] = 0.5;
	object3d_t* obj = env.createObject("ball", params);
	ASSERT_NE(obj, nullptr);
	EXPECT_TRUE(logHas("Environment: Added Object 'ball' (sphere)!"));
	ASSERT_EQ(obj->numPrimitives(), 1);
	// One slot is enough because the check above stops the test unless the object has exactly one
	// primitive; getPrimitives fills the array that it is given.
	const primitive_t* prims[1];
	obj->getPrimitives(prims);
	EXPECT_EQ(prims[0]->getMaterial(), mat);
	const bound_t b = prims[0]->getBound();
	// Centre x 1 minus radius 0.5 gives 0.5, and centre z 3 plus 0.5 gives 3.5. The tolerance
	// leaves room for the small margin that the sphere adds to its bound.
	EXPECT_NEAR(b.minCorner.x, 0.5f, 1e-4f);
	EXPECT_NEAR(b.maxCorner.z, 3.5f, 1e-4f);

	// A hit on the sphere names the object the environment filed.
	ray_t ray(point3d_t(1, 2, 10), vector3d_t(0, 0, -1));
	float t;
	intersectData_t data;
	ASSERT_TRUE(prims[0]->intersect(ray, &t, data));
	surfacePoint_t sp;
	prims[0]->getSurface(sp, ray.from + ray.dir * t, data);
	EXPECT_EQ(sp.object, obj);
	EXPECT_EQ(sp.material, mat);

	EXPECT_EQ(env.createObject("ball", params), nullptr) << "names are unique per kind";
	EXPECT_TRUE(logHas("Environment: Sorry, Object \"ball\" already exists!"));
}

TEST_F(EnvironmentObjects, SphereParametersOfTheWrongTypeKeepTheirDefaults)
{
	env.addMaterial("m");
	paraMap_t params;
	params["type"] = std::string("sphere");
	params["material"] = std::string("m");
	params["radius"] = 3;                        // an integer, not a floating point value
	params["center"] = colorA_t(5.f, 5.f, 5.f, 1.f); // a colour, not a point
	object3d_t* obj = env.createObject("s", params);
	ASSERT_NE(obj, nullptr);
	const primitive_t* prims[1];
	obj->getPrimitives(prims);
	const bound_t b = prims[0]->getBound();
	// The defaults are radius 1 around the origin, and the bound adds a margin of 0.0001. Had the
	// integer 3 or the colour been accepted, the corners would be far from these values.
	EXPECT_FLOAT_EQ(b.minCorner.x, -1.0001f);
	EXPECT_FLOAT_EQ(b.maxCorner.y, 1.0001f);
}

// The same name "x" serves every case, which works only because no failure files anything. The
// last three kinds of bad input, material and radius alike, end in one message, since the
// environment learns no more than that the factory returned null.
TEST_F(EnvironmentObjects, FailedCreationsLeaveNoEntry)
{
	env.addMaterial("m");
	struct Case
	{
		const char* what;
		// Tells a missing type apart from an empty one: with false, the "type" key is not set at
		// all. A null material leaves out its key in the same way.
		bool withType;
		const char* type;
		const char* material;
		double radius;
		const char* log;
	} cases[] = {
	    {"no type", false, "", "m", 1.0, "Environment: Object type not specified for \"x\" node!"},
	    {"unknown type", true, "cube", "m", 1.0, "Environment: Don't know how to create Object of type 'cube'!"},
	    {"no material", true, "sphere", nullptr, 1.0, "Environment: No Object was constructed by plugin 'sphere'!"},
	    {"unknown material", true, "sphere", "blue", 1.0, "Environment: No Object was constructed by plugin 'sphere'!"},
	    {"zero radius", true, "sphere", "m", 0.0, "Environment: No Object was constructed by plugin 'sphere'!"},
	    {"negative radius", true, "sphere", "m", -2.0, "Environment: No Object was constructed by plugin 'sphere'!"},
	};
	for (const Case& c : cases)
	{
		tavLog.clearMemoryLog();
		paraMap_t params;
		if (c.withType) params["type"] = std::string(c.type);
		if (c.material) params["material"] = std::string(c.material);
		params["radius"] = c.radius;
		EXPECT_EQ(env.createObject("x", params), nullptr) << c.what;
		EXPECT_TRUE(logHas(c.log)) << c.what;
	}
	// A type stored as something other than a string counts as absent.
	paraMap_t params;
	params["type"] = 7;
	EXPECT_EQ(env.createObject("x", params), nullptr);
	// Checked once at the end, it covers the six cases and the integer type together.
	EXPECT_EQ(env.objectCount(), 0u);
}

TEST_F(EnvironmentObjects, RegisteringAgainReplacesTheFactory)
{
	env.addMaterial("m");
	env.registerFactory("sphere", static_cast<object_factory_t*>(nullFactory));
	EXPECT_TRUE(logHas("Environment: Registered Object type 'sphere'"));
	// Still one: the new factory took the place of the old one under "sphere" and was not added
	// beside it.
	EXPECT_EQ(env.numObjectFactories(), 1u);
	paraMap_t params;
	params["type"] = std::string("sphere");
	params["material"] = std::string("m");
	EXPECT_EQ(env.createObject("x", params), nullptr);
	env.registerFactory("sphere", static_cast<object_factory_t*>(sphereFactory));
	// Shows both that the real factory is back and that the failed attempt did not use up the name
	// "x".
	EXPECT_NE(env.createObject("x", params), nullptr);
}

TEST_F(EnvironmentObjects, ClearAllDeletesObjectsAndKeepsFactories)
{
	env.addMaterial("m");
	paraMap_t params;
	params["type"] = std::string("sphere");
	params["material"] = std::string("m");
	ASSERT_NE(env.createObject("x", params), nullptr);
	env.clearAll();
	EXPECT_EQ(env.objectCount(), 0u);
	EXPECT_EQ(env.getMaterial("m"), nullptr);
	EXPECT_EQ(env.numObjectFactories(), 1u);
	// clearAll removed the material too, and a sphere whose material is unknown is not built, so
	// it has to be filed again first.
	env.addMaterial("m");
	EXPECT_NE(env.createObject("x", params), nullptr) << "the name is free again";
}

TEST_F(EnvironmentObjects, ImageHandlerQueries)
{
	EXPECT_TRUE(env.listImageHandlers().empty());
	EXPECT_TRUE(logHas("Environment: There is no image handlers registrered"));
	// The empty listing above has just logged the message that the next check expects to be
	// absent.
	tavLog.clearMemoryLog();
	EXPECT_EQ(env.getImageFormatFromExtension(""), "");
	EXPECT_FALSE(logHas("There is no image handlers")) << "an empty extension asks nothing";
	env.registerImageHandler("jpg", "jpg jpeg", "JPEG [Joint Photographic Experts Group]", noHandler);
	env.registerImageHandler("png", "png", "PNG [Portable Network Graphics]", noHandler);
	// The second argument of registerImageHandler is one string of extensions that is searched for
	// the text: "jpeg" is found inside "jpg jpeg", and so is "pe".
	EXPECT_EQ(env.getImageFormatFromExtension("jpeg"), "jpg");
	EXPECT_EQ(env.getImageFormatFromExtension("pe"), "jpg") << "any fragment of the extension string";
	// Both "jpg jpeg" and "png" contain a "g". The search does not stop at jpg, so the later png
	// replaces it.
	EXPECT_EQ(env.getImageFormatFromExtension("g"), "png") << "the last match in name order wins";
	EXPECT_EQ(env.getImageFormatFromExtension("tif"), "");
	EXPECT_EQ(env.getImageFullNameFromFormat("png"), "PNG [Portable Network Graphics]");
	EXPECT_EQ(env.getImageFormatFromFullName("JPEG [Joint Photographic Experts Group]"), "jpg");
	const std::vector<std::string> names = env.listImageHandlers();
	ASSERT_EQ(names.size(), 2u);
	EXPECT_EQ(names[0], "jpg");
	EXPECT_EQ(env.listImageHandlersFullName()[1], "PNG [Portable Network Graphics]");
}
