// Creation of every kind by type name: the shared steps and their log lines, the kind-specific
// additions, image-handler naming, and which tables clearAll empties.

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/image_handler.h"
#include "core/foundation/params.h"
#include "core/geometry/object3d.h"
#include "core/shading/background.h"
#include "core/shading/camera.h"
#include "core/shading/integrator.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/shader_node.h"
#include "core/shading/texture.h"
#include "core/shading/volume.h"
#include "tests/environment/environment_test_util.h"
#include "tests/common/black_material.h"

using namespace tavrosa;
using namespace tavrosa::envtest;

namespace {

// Registers small do-nothing test types with an environment, one per kind, and checks what
// creation returns, logs and files. Each test type holds a life_t, so liveObjects tells how many
// objects exist at any moment and shows up leaks and early deletions. The factories pick their
// result from the "type" parameter, and the kinds() table lets one loop run the same steps over
// ten kinds that have different create and register calls. Image handlers have tests of their own,
// since they are registered and named differently. The fixture resets the counter, registers both
// types for each kind and then clears the log, so the tests match only lines they caused
// themselves.
int liveObjects = 0;

// Counts its owner into liveObjects for as long as the owner exists. Copying is deleted because an
// implicit copy would skip the increment but still run the decrement, which would drive the count
// too low.
struct life_t
{
	life_t() { ++liveObjects; }
	life_t(const life_t&) = delete;
	life_t& operator=(const life_t&) = delete;
	~life_t() { --liveObjects; }
};

// Hands the enabled flag to the base class, which is what lets a test ask for a disabled light.
// The lighting calls return black or false, as no test here renders.
struct tLight : light_t
{
	explicit tLight(bool enabled) : light_t(enabled, true) {}
	color_t getPower() const override { return color_t(0.f); }
	color_t shootPhoton(float, float, float, float, ray_t&, float&) const override { return color_t(0.f); }
	bool isDiracLight() const override { return true; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
	life_t life;
};

// Keeps the name and the node count that the factory saw, so a test can check what createMaterial
// had put in the parameters by the time it called the factory.
struct tMaterial : tavrosa_test::blackMaterial_t
{
	explicit tMaterial(std::string n, size_t nodes) : seenName(std::move(n)), seenNodes(nodes) {}
	std::string seenName;
	size_t seenNodes;
	life_t life;
};

struct tTexture : texture_t
{
	life_t life;
};

struct tObject : object3d_t
{
	int numPrimitives() const override { return 0; }
	life_t life;
};

// Fills the inherited view_name from the constructor, so each camera in the view tests can carry a
// view name of its own.
struct tCamera : camera_t
{
	explicit tCamera(const std::string& view) { view_name = view; }
	void setAxis(const vector3d_t&, const vector3d_t&, const vector3d_t&) override {}
	ray_t generateRay(float, float, float, float, float& wt) const override
	{
		// The weight is an output parameter; it is set so that a caller never reads an
		// uninitialised value.
		wt = 0.f;
		return ray_t();
	}
	point3d_t pointToScreen(const point3d_t&) const override { return point3d_t(0.f, 0.f, 0.f); }
	life_t life;
};

struct tBackground : background_t
{
	color_t getRayColor(const ray_t&, renderState_t&, bool) const override { return color_t(0.f); }
	color_t getRadiance(const ray_t&, bool) const override { return color_t(0.f); }
	life_t life;
};

struct tIntegrator : surfaceIntegrator_t
{
	colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
	life_t life;
};

struct tShaderNode : shaderNode_t
{
	void eval(nodeStack_t&, const renderState_t&, const surfacePoint_t&, const vector3d_t&,
	          const vector3d_t&) const override
	{
	}
	void eval(nodeStack_t&, const renderState_t&, const surfacePoint_t&) const override {}
	bool bindInputs(const paraMap_t&, const nodeFinder_t&) override { return true; }
	life_t life;
};

struct tVolumeHandler : volumeHandler_t
{
	bool transmittance(const renderState_t&, const ray_t&, color_t&) const override { return false; }
	life_t life;
};

struct tVolumeRegion : VolumeRegion
{
	color_t sigma_a(const point3d_t&, const vector3d_t&) const override { return color_t(0.f); }
	color_t sigma_s(const point3d_t&, const vector3d_t&) const override { return color_t(0.f); }
	color_t emission(const point3d_t&, const vector3d_t&) const override { return color_t(0.f); }
	color_t tau(const ray_t&, float, float) const override { return color_t(0.f); }
	life_t life;
};

struct tImageHandler : imageHandler_t
{
	bool loadFromFile(const std::string&) override { return false; }
	bool saveToFile(const std::string&, int) override { return false; }
	life_t life;
};

// Factories: type "good" makes an object, type "none" returns null.
bool refuses(const paraMap_t& p)
{
	// Stays empty when "type" is missing or is not a string, so only the exact text "none"
	// refuses.
	std::string type;
	p.lookupValue("type", type);
	return type == "none";
}

// The flag starts as true and keeps that value when the map has no "light_enabled", so a light is
// enabled unless a test says otherwise.
light_t* lightF(paraMap_t& p, renderEnvironment_t&)
{
	bool enabled = true;
	p.lookupValue("light_enabled", enabled);
	return refuses(p) ? nullptr : new tLight(enabled);
}
// The "name" read here is not set by the tests: createMaterial writes it into the map before it
// calls the factory.
material_t* materialF(paraMap_t& p, std::list<paraMap_t>& nodes, renderEnvironment_t&)
{
	std::string name;
	p.lookupValue("name", name);
	return refuses(p) ? nullptr : new tMaterial(name, nodes.size());
}
texture_t* textureF(paraMap_t& p, renderEnvironment_t&)
{
	return refuses(p) ? nullptr : new tTexture();
}
object3d_t* objectF(paraMap_t& p, renderEnvironment_t&)
{
	return refuses(p) ? nullptr : new tObject();
}
camera_t* cameraF(paraMap_t& p, renderEnvironment_t&)
{
	std::string view;
	p.lookupValue("view_name", view);
	return refuses(p) ? nullptr : new tCamera(view);
}
background_t* backgroundF(paraMap_t& p, renderEnvironment_t&)
{
	return refuses(p) ? nullptr : new tBackground();
}
integrator_t* integratorF(paraMap_t& p, renderEnvironment_t&)
{
	return refuses(p) ? nullptr : new tIntegrator();
}
// Takes its parameters as const, as volumeHandlerF does, unlike the other factories. The signature
// has to match the factory type of its kind, because registerFactory is overloaded on it.
shaderNode_t* shaderNodeF(const paraMap_t& p, renderEnvironment_t&)
{
	return refuses(p) ? nullptr : new tShaderNode();
}
volumeHandler_t* volumeHandlerF(const paraMap_t& p, renderEnvironment_t&)
{
	return refuses(p) ? nullptr : new tVolumeHandler();
}
VolumeRegion* volumeRegionF(paraMap_t& p, renderEnvironment_t&)
{
	return refuses(p) ? nullptr : new tVolumeRegion();
}
imageHandler_t* imageHandlerF(paraMap_t& p, renderEnvironment_t&)
{
	return refuses(p) ? nullptr : new tImageHandler();
}

// Opens the protected tables of the environment to the tests, read-only, for the counts and names
// that they compare.
class createEnvironment_t : public renderEnvironment_t
{
public:
	// Gives the keys in the table's own iteration order; the tests compare them with lists in name
	// order.
	std::vector<std::string> imageHandlerNames() const
	{
		std::vector<std::string> names;
		for (const auto& e : imageHandlers) names.push_back(e.first);
		return names;
	}
	size_t shaderNodeFactoryCount() const { return shaderNodeFactories.size(); }
	size_t lightFactoryCount() const { return lightFactories.size(); }
};

// One row of the table of kinds: the word that the log lines use for the kind, and two wrappers
// that hide its own register and create calls. The result is a void pointer so that unrelated
// classes fit one signature; use it only to test for null.
struct kind_t
{
	const char* word;
	std::function<void(renderEnvironment_t&, const std::string&)> registerType;
	std::function<void*(renderEnvironment_t&, const std::string&, paraMap_t&)> create;
};

// The empty node list for materials created without nodes. It can be shared between calls because
// materialF only takes its size.
std::list<paraMap_t> noNodes;

// Built once, on the first call, and returned by reference. In each row the type of the factory
// function selects the registerFactory overload, so a row must pair the factory with the create
// call of the same kind. A new row also changes the totals of 20 and 11 live objects expected
// further down.
const std::vector<kind_t>& kinds()
{
	static const std::vector<kind_t> table = {
	    {"Light", [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, lightF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) { return (void*)e.createLight(n, p); }},
	    {"Material", [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, materialF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) {
		     return (void*)e.createMaterial(n, p, noNodes);
	     }},
	    {"Texture", [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, textureF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) { return (void*)e.createTexture(n, p); }},
	    {"Object", [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, objectF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) { return (void*)e.createObject(n, p); }},
	    {"Camera", [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, cameraF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) { return (void*)e.createCamera(n, p); }},
	    {"Background", [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, backgroundF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) {
		     return (void*)e.createBackground(n, p);
	     }},
	    {"Integrator", [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, integratorF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) {
		     return (void*)e.createIntegrator(n, p);
	     }},
	    {"ShaderNode", [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, shaderNodeF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) {
		     return (void*)e.createShaderNode(n, p);
	     }},
	    {"VolumeHandler",
	     [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, volumeHandlerF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) { return (void*)e.createVolumeH(n, p); }},
	    {"VolumeRegion", [](renderEnvironment_t& e, const std::string& t) { e.registerFactory(t, volumeRegionF); },
	     [](renderEnvironment_t& e, const std::string& n, paraMap_t& p) {
		     return (void*)e.createVolumeRegion(n, p);
	     }},
	};
	return table;
}

// Takes a std::string so that a literal is stored as a string value. The stored type matters: a
// "type" of another type counts as absent.
paraMap_t typed(const std::string& type)
{
	paraMap_t p;
	p["type"] = type;
	return p;
}

// Registers the same factory under two names for each kind; the "type" in the parameters then
// decides whether it makes an object or returns null.
class EnvironmentCreate : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The counter is global, so it is reset here to keep each test's totals independent of the
		// tests before it.
		liveObjects = 0;
		for (const kind_t& k : kinds())
		{
			k.registerType(env, "good");
			k.registerType(env, "none");
		}
		// Has to come after the registrations, which write log lines too. NullFactoriesAreRefused
		// relies on it when it expects no "Registered Light type 'good'" line.
		tavLog.clearMemoryLog();
	}
	createEnvironment_t env;
};

} // namespace

// Runs one success and five failures for each kind in the same environment. Object "a" has to be
// filed first, since the taken-name case collides with it, while "b" stays free through the
// failures until the last step files it.
TEST_F(EnvironmentCreate, EveryKindSharesTheCreationSteps)
{
	for (const kind_t& k : kinds())
	{
		SCOPED_TRACE(k.word);
		const std::string word = k.word;
		tavLog.clearMemoryLog();
		paraMap_t good = typed("good");
		ASSERT_NE(k.create(env, "a", good), nullptr);
		EXPECT_TRUE(logHas("Environment: Added " + word + " 'a' (good)!"));
		EXPECT_EQ(logLevel("Environment: Added " + word), VL_VERBOSE);

		// Each case owns its map because creation takes the parameters by non-const reference and
		// may write to them, as createMaterial does with the name.
		struct Case
		{
			const char* what;
			std::string name;
			paraMap_t params;
			std::string line;
			int level;
		} cases[] = {
		    {"taken name", "a", typed("good"), "Environment: Sorry, " + word + " \"a\" already exists!", VL_WARNING},
		    {"no type", "b", paraMap_t(), "Environment: " + word + " type not specified for \"b\" node!", VL_ERROR},
		    {"unknown type", "b", typed("nope"), "Environment: Don't know how to create " + word + " of type 'nope'!",
		     VL_ERROR},
		    {"factory made nothing", "b", typed("none"),
		     "Environment: No " + word + " was constructed by plugin 'none'!", VL_ERROR},
		};
		for (Case& c : cases)
		{
			// Cleared for each case, so that the count of exactly one and the absence of "Added"
			// both speak of this call alone.
			tavLog.clearMemoryLog();
			EXPECT_EQ(k.create(env, c.name, c.params), nullptr) << c.what;
			EXPECT_EQ(logCount(c.line), 1) << c.what;
			EXPECT_EQ(logLevel(c.line), c.level) << c.what;
			EXPECT_FALSE(logHas("Added")) << c.what;
		}
		// A "type" that is not a string counts as absent.
		paraMap_t intType;
		intType["type"] = 3;
		// The log still holds the last case's line, but that one speaks of plugin 'none', so the
		// match below can only come from this call.
		EXPECT_EQ(k.create(env, "b", intType), nullptr);
		EXPECT_TRUE(logHas(word + " type not specified for \"b\" node!"));
		// Failures left the name free.
		paraMap_t again = typed("good");
		EXPECT_NE(k.create(env, "b", again), nullptr);
	}
	// Ten kinds with "a" and "b" each make 20. A higher total would mean that a failed creation
	// had left an object behind.
	EXPECT_EQ(liveObjects, 20);
}

// The three kinds share one map. createMaterial adds a "name" to it, which the texture and light
// factories do not read.
TEST_F(EnvironmentCreate, NamesAreUniquePerKindOnly)
{
	paraMap_t p = typed("good");
	ASSERT_NE(env.createMaterial("same", p, noNodes), nullptr);
	EXPECT_NE(env.createTexture("same", p), nullptr);
	EXPECT_NE(env.createLight("same", p), nullptr);
	EXPECT_EQ(env.getTexture("same") != nullptr, true);
	// The two classes are unrelated, so their addresses can only be compared as void pointers.
	EXPECT_NE(static_cast<void*>(env.getMaterial("same")), static_cast<void*>(env.getTexture("same")));
}

TEST_F(EnvironmentCreate, MaterialGetsItsNameAndTheNodeMaps)
{
	// Three empty maps are enough, because the material records only how many it was given.
	std::list<paraMap_t> nodes(3);
	paraMap_t p = typed("good");
	material_t* m = env.createMaterial("glass", p, nodes);
	ASSERT_NE(m, nullptr);
	// The cast holds because materialF, the factory behind "good", makes nothing but tMaterial.
	EXPECT_EQ(static_cast<tMaterial*>(m)->seenName, "glass");
	EXPECT_EQ(static_cast<tMaterial*>(m)->seenNodes, 3u);

	// The name is written before the type is looked up, so it stays after a failed lookup; a taken
	// name or a missing type leave the map untouched.
	paraMap_t unknown = typed("nope");
	EXPECT_EQ(env.createMaterial("metal", unknown, nodes), nullptr);
	std::string written;
	EXPECT_TRUE(unknown.lookupValue("name", written));
	EXPECT_EQ(written, "metal");
	paraMap_t taken = typed("good");
	EXPECT_EQ(env.createMaterial("glass", taken, nodes), nullptr);
	// Only the returned bool counts here: the variable still holds "metal" from the earlier
	// lookup.
	EXPECT_FALSE(taken.lookupValue("name", written));
	paraMap_t untyped;
	EXPECT_EQ(env.createMaterial("wood", untyped, nodes), nullptr);
	EXPECT_FALSE(untyped.lookupValue("name", written));
}

TEST_F(EnvironmentCreate, DisabledLightIsFiledAndMarked)
{
	paraMap_t p = typed("good");
	p["light_enabled"] = false;
	light_t* l = env.createLight("off", p);
	ASSERT_NE(l, nullptr);
	EXPECT_TRUE(logHas("Environment: Added Light 'off' (good)! [DISABLED]"));
	paraMap_t on = typed("good");
	ASSERT_NE(env.createLight("on", on), nullptr);
	// The newline straight after the exclamation mark is the point of this check: it shows that no
	// "[DISABLED]" follows for an enabled light.
	EXPECT_TRUE(logHas("Environment: Added Light 'on' (good)!\n"));
}

TEST_F(EnvironmentCreate, BidirectionalIntegratorWarns)
{
	// Uses the ordinary test factory under this name, which shows that the warning depends on the
	// type name and not on the object made.
	env.registerFactory("bidirectional", integratorF);
	paraMap_t p = typed("bidirectional");
	ASSERT_NE(env.createIntegrator("bidir", p), nullptr);
	const std::string warning = "The Bidirectional integrator is UNSTABLE at the moment";
	EXPECT_EQ(logLevel(warning), VL_WARNING);
	// A result of 0 from rfind with start 0 means that the entry begins with the text. Taking the
	// last entry also fixes the order: the warning comes after the "Added" line.
	EXPECT_EQ(logTexts().back().rfind(warning, 0), 0u) << "the warning has no component prefix";
	tavLog.clearMemoryLog();
	paraMap_t other = typed("good");
	ASSERT_NE(env.createIntegrator("plain", other), nullptr);
	EXPECT_FALSE(logHas("UNSTABLE"));
}

TEST_F(EnvironmentCreate, CameraViewsFollowTheCameraTable)
{
	// Fetched once and read through the whole test, so the later checks also need the environment
	// to update this same object, even across clearAll.
	const renderPasses_t* passes = env.getRenderPasses();
	paraMap_t first = typed("good");
	first["view_name"] = std::string("front");
	camera_t* b = env.createCamera("b_cam", first);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->get_camera_name(), "b_cam");
	EXPECT_TRUE(logHas("Environment: View number=0, view name: 'front', camera name: 'b_cam'"));
	EXPECT_EQ(logLevel("Environment: View number=0"), VL_INFO);

	paraMap_t second = typed("good");
	second["view_name"] = std::string("side");
	ASSERT_NE(env.createCamera("c_cam", second), nullptr);
	EXPECT_TRUE(logHas("Environment: View number=1, view name: 'side', camera name: 'c_cam'"));
	// The names stand in the order of their cameras, b_cam then c_cam, which here is also the
	// order of creation; the third camera tells the two orders apart.
	EXPECT_EQ(passes->view_names, (std::vector<std::string>{"front", "side"}));

	// The scene renders cameras in name order; a camera that sorts first becomes view 0 and the
	// names move with their cameras.
	paraMap_t third = typed("good");
	third["view_name"] = std::string("top");
	ASSERT_NE(env.createCamera("a_cam", third), nullptr);
	EXPECT_TRUE(logHas("Environment: View number=0, view name: 'top', camera name: 'a_cam'"));
	// a_cam sorts before b_cam and c_cam, so "top" takes index 0, "front" moves from 0 to 1 and
	// "side" from 1 to 2.
	EXPECT_EQ(passes->view_names, (std::vector<std::string>{"top", "front", "side"}));
	EXPECT_EQ(env.getCameraTable()->size(), 3u);

	// A failed creation changes no view.
	paraMap_t none = typed("none");
	EXPECT_EQ(env.createCamera("d_cam", none), nullptr);
	EXPECT_EQ(passes->view_names.size(), 3u);

	// The next scene's cameras number from 0 again.
	env.clearAll();
	EXPECT_TRUE(passes->view_names.empty());
	tavLog.clearMemoryLog();
	paraMap_t next = typed("good");
	next["view_name"] = std::string("only");
	ASSERT_NE(env.createCamera("z_cam", next), nullptr);
	EXPECT_TRUE(logHas("Environment: View number=0, view name: 'only'"));
	EXPECT_EQ(passes->view_names, (std::vector<std::string>{"only"}));
}

// A taken name is no error for this kind when the handler goes into the table: a counter suffix
// makes it unique. The last argument chooses between filing the handler and leaving it to the
// caller.
TEST_F(EnvironmentCreate, ImageHandlersShareNamesThroughCounters)
{
	env.registerImageHandler("good", "gd", "Good [test]", imageHandlerF);
	env.registerImageHandler("none", "nn", "None [test]", imageHandlerF);
	for (int i = 0; i < 3; ++i)
	{
		paraMap_t p = typed("good");
		EXPECT_NE(env.createImageHandler("out", p, true), nullptr);
	}
	// The first call gets the plain name, the second finds it taken and gets ".000", and the third
	// gets ".001".
	EXPECT_EQ(env.imageHandlerNames(), (std::vector<std::string>{"out", "out.000", "out.001"}));
	EXPECT_TRUE(logHas("Environment: Added ImageHandler 'out.001' (good)!"));

	// Without the table the caller owns each new handler, logged under the plain name.
	tavLog.clearMemoryLog();
	// Handlers made with false are not in the table, so clearAll would not delete them; the unique
	// pointers do.
	std::vector<std::unique_ptr<imageHandler_t>> owned;
	for (int i = 0; i < 2; ++i)
	{
		paraMap_t p = typed("good");
		owned.emplace_back(env.createImageHandler("logo", p, false));
		ASSERT_NE(owned.back(), nullptr);
	}
	EXPECT_NE(owned[0].get(), owned[1].get());
	EXPECT_EQ(logCount("Environment: Added ImageHandler 'logo' (good)!"), 2);
	EXPECT_EQ(env.imageHandlerNames().size(), 3u);

	// Each case asks for "out", which is already taken, so the errors show that the type is still
	// checked when the name would only need a suffix.
	struct Case
	{
		paraMap_t params;
		const char* line;
	} cases[] = {
	    {paraMap_t(), "Environment: ImageHandler type not specified for \"out\" node!"},
	    {typed("tiff"), "Environment: Don't know how to create ImageHandler of type 'tiff'!"},
	    {typed("none"), "Environment: No ImageHandler was constructed by plugin 'none'!"},
	};
	for (Case& c : cases)
	{
		tavLog.clearMemoryLog();
		EXPECT_EQ(env.createImageHandler("out", c.params, true), nullptr) << c.line;
		EXPECT_EQ(logLevel(c.line), VL_ERROR) << c.line;
	}
	EXPECT_EQ(env.imageHandlerNames().size(), 3u);
	owned.clear();
	// Five handlers were made, three filed and two owned here. The two have to be released first
	// for the count to come down to the table's three.
	EXPECT_EQ(liveObjects, 3);
}

TEST_F(EnvironmentCreate, NullFactoriesAreRefused)
{
	const size_t lightsBefore = env.lightFactoryCount();
	// A bare nullptr would fit every registerFactory overload, so the cast names the kind that is
	// meant.
	env.registerFactory("good", static_cast<light_factory_t*>(nullptr));
	EXPECT_EQ(logLevel("Environment: Refused to register Light type 'good' without a factory"), VL_ERROR);
	EXPECT_FALSE(logHas("Registered Light type 'good'"));
	EXPECT_EQ(env.lightFactoryCount(), lightsBefore);
	paraMap_t p = typed("good");
	EXPECT_NE(env.createLight("l", p), nullptr) << "the earlier factory stays";

	env.registerFactory("fresh", static_cast<shader_factory_t*>(nullptr));
	EXPECT_EQ(env.getShaderNodeFactory("fresh"), nullptr);
	env.registerImageHandler("raw", "raw", "Raw [test]", nullptr);
	// An empty full name shows that the format was not recorded at all, neither its factory nor
	// its description.
	EXPECT_EQ(env.getImageFullNameFromFormat("raw"), "");
}

// Fills each table with an "x", clears, and then creates "x" again. Shader nodes behave
// differently in both halves: the node outlives clearAll, so its name stays taken.
TEST_F(EnvironmentCreate, ClearAllKeepsShaderNodesAndFactories)
{
	for (const kind_t& k : kinds())
	{
		paraMap_t p = typed("good");
		ASSERT_NE(k.create(env, "x", p), nullptr) << k.word;
	}
	paraMap_t h = typed("good");
	env.registerImageHandler("good", "gd", "Good [test]", imageHandlerF);
	ASSERT_NE(env.createImageHandler("x", h, true), nullptr);
	shaderNode_t* node = env.getShaderNode("x");
	ASSERT_NE(node, nullptr);
	// Ten from the kinds table and one image handler.
	EXPECT_EQ(liveObjects, 11);

	env.clearAll();
	EXPECT_EQ(liveObjects, 1) << "only the shader node survives";
	// Compares the address, so a node that had been deleted and made again would not be taken for
	// the survivor.
	EXPECT_EQ(env.getShaderNode("x"), node);
	EXPECT_EQ(env.getMaterial("x"), nullptr);
	EXPECT_EQ(env.getTexture("x"), nullptr);
	EXPECT_EQ(env.getCamera("x"), nullptr);
	EXPECT_EQ(env.getIntegrator("x"), nullptr);
	EXPECT_EQ(env.getBackground("x"), nullptr);
	EXPECT_NE(env.getShaderNodeFactory("good"), nullptr);
	EXPECT_EQ(env.imageHandlerNames().size(), 0u);
	EXPECT_EQ(env.getImageFullNameFromFormat("good"), "Good [test]");

	for (const kind_t& k : kinds())
	{
		paraMap_t p = typed("good");
		const bool again = k.create(env, "x", p) != nullptr;
		// Expects success for nine kinds and a refusal for ShaderNode, whose old "x" is still
		// filed.
		EXPECT_EQ(again, std::string(k.word) != "ShaderNode") << k.word << ": the name is free again";
	}
}

TEST_F(EnvironmentCreate, MissingShaderNodeFactoryIsReported)
{
	EXPECT_EQ(env.getShaderNodeFactory("marble"), nullptr);
	// The newline is part of the expected text: the message has to end its own line, or the text
	// written next could join its entry and take its level.
	EXPECT_TRUE(logHas("Environment: There is no factory for 'marble'\n"));
	EXPECT_EQ(logLevel("There is no factory for 'marble'"), VL_ERROR);
	// The next message is an entry of its own, with its own level.
	tavLog.out(VL_INFO) << "next" << std::endl;
	EXPECT_EQ(logLevel("next"), VL_INFO);
	EXPECT_EQ(logCount("marble"), 1);
}

namespace {

// Creates a light under the name its own light is about to be filed under.
light_t* greedyF(paraMap_t& p, renderEnvironment_t& env)
{
	paraMap_t inner;
	// Has to be a type other than "greedy", or the factory would call itself without end.
	inner["type"] = std::string("good");
	std::string name;
	p.lookupValue("inner_name", name);
	env.createLight(name, inner);
	// Makes the outer light whatever became of the inner one, which the second creation in the
	// test depends on.
	return new tLight(true);
}

} // namespace

// The name is free when createLight starts, but the factory files an inner "lamp" before it
// returns. The name therefore has to be checked again after the factory call, and the light that
// is already filed wins.
TEST_F(EnvironmentCreate, FactoryThatTakesItsOwnNameKeepsTheFirstObject)
{
	env.registerFactory("greedy", greedyF);
	paraMap_t p = typed("greedy");
	p["inner_name"] = std::string("lamp");
	EXPECT_EQ(env.createLight("lamp", p), nullptr);
	EXPECT_TRUE(logHas("Environment: Sorry, Light \"lamp\" already exists!"));
	// The inner light under "lamp" stays; the outer one was deleted.
	EXPECT_EQ(liveObjects, 1);
	// The map still asks for an inner "lamp". That one is refused as taken, so this call adds just
	// the outer light and the total goes from 1 to 2.
	EXPECT_NE(env.createLight("other", p), nullptr) << "another name is filed as usual";
	EXPECT_EQ(liveObjects, 2);
}

namespace {

// Files an image handler under the name its own handler is about to be filed under.
imageHandler_t* greedyHandlerF(paraMap_t&, renderEnvironment_t& env)
{
	paraMap_t inner;
	inner["type"] = std::string("good");
	// The returned pointer can be dropped because true files the handler in the table, which then
	// owns it.
	env.createImageHandler("out", inner, true);
	return new tImageHandler();
}

} // namespace

// Unlike a light, the outer handler is not refused when its factory takes the name. The free name
// has to be chosen after the factory has run; chosen before, both handlers would claim "out".
TEST_F(EnvironmentCreate, ImageHandlerFactoryThatTakesItsNameGetsBothFiled)
{
	// The fixture registers no image handlers, so the inner handler's type has to be registered
	// here as well.
	env.registerImageHandler("good", "gd", "Good [test]", imageHandlerF);
	env.registerImageHandler("greedy", "gr", "Greedy [test]", greedyHandlerF);
	paraMap_t p = typed("greedy");
	EXPECT_NE(env.createImageHandler("out", p, true), nullptr);
	// The inner handler keeps the plain name; the outer one takes the next free one, not its place.
	EXPECT_EQ(env.imageHandlerNames(), (std::vector<std::string>{"out", "out.000"}));
	EXPECT_TRUE(logHas("Environment: Added ImageHandler 'out.000' (greedy)!"));
	EXPECT_EQ(liveObjects, 2);
	env.clearAll();
	EXPECT_EQ(liveObjects, 0) << "both handlers belong to the table";
}
