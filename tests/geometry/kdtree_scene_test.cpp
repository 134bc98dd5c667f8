// The scene's trees between renders: a tree kept because the geometry stayed answers by what its
// materials say now, not by what they said when it was built.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kdtree_test_util.h"
#include "scene_render_util.h"

using namespace tavrosa;
using namespace tavrosa_test;

namespace {

// A material whose visibility and transparency the test changes between renders.
class switchingMaterial_t : public kdtest::testMaterial_t
{
public:
	switchingMaterial_t() : testMaterial_t(visNormal, false, color_t(0.5f)) {}
	void become(visibility_t v, bool transparent)
	{
		visibility = v;
		see = transparent;
	}
};

// Asks the scene, in each render, about a ray through the middle of the triangle: whether a
// camera ray sees it, whether it blocks an opaque shadow ray, and whether it blocks a shadow ray
// through transparent surfaces (with the filter colour's red share when not).
class probingIntegrator_t : public surfaceIntegrator_t
{
public:
	bool preprocess() override { return true; }
	bool render(int, imageFilm_t* film) override
	{
		film->init(1);
		// A fresh ray for each query: intersect shortens the ray it is given to the hit.
		auto ray = [] { return ray_t(point3d_t(0.25f, 0.25f, -5.f), vector3d_t(0.f, 0.f, 1.f), 0.f, 10.f); };
		renderState_t state;
		surfacePoint_t sp;
		float obj = 0.f, mat = 0.f;
		color_t filter(1.f);
		std::string r = scene->intersect(ray(), sp) ? "seen" : "unseen";
		r += scene->isShadowed(state, ray(), obj, mat) ? " shadow" : " no-shadow";
		if (scene->isShadowed(state, ray(), 4, filter, obj, mat)) r += " blocked";
		else r += " filter " + std::to_string(filter.R).substr(0, 3);
		answers.push_back(r);
		return true;
	}
	colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }

	std::vector<std::string> answers;
};

struct modeCase_t
{
	const char* name;
	int mode;      // 0 triangle, 1 universal
	int meshKind;  // TRIANGLE_MESH or PRIMITIVE_MESH
	// The answers for a material that is plain, then invisible, then visible and transparent.
	std::vector<std::string> answers;
};

} // namespace

TEST(KdTreeSceneUpdate, MaterialsThatChangeBetweenRendersAreAskedAgain)
{
	// The triangle tree honours visibility; the primitive tree ignores it, but both let light
	// through transparent surfaces.
	const modeCase_t cases[] = {
	    {"triangle", 0, TRIANGLE_MESH, {"seen shadow blocked", "unseen no-shadow filter 1.0", "seen shadow filter 0.5"}},
	    {"universal", 1, PRIMITIVE_MESH, {"seen shadow blocked", "seen shadow blocked", "seen shadow filter 0.5"}},
	};
	for (const modeCase_t& c : cases)
	{
		tavLog.clearMemoryLog();
		std::vector<std::string> calls;
		testEnvironment_t env;
		probeScene_t scene{&env};
		recordingOutput_t output{calls};
		imageFilm_t film{8, 8, 0, 0, output, 1.f, imageFilm_t::filterBox, &env};
		probingIntegrator_t surf;
		recordingVolume_t vol{calls};
		switchingMaterial_t mat;

		scene.setMode(c.mode);
		ASSERT_TRUE(scene.startGeometry());
		ASSERT_TRUE(scene.startTriMesh(1, 3, 1, false, false, c.meshKind, 0));
		scene.addVertex(point3d_t(0, 0, 0));
		scene.addVertex(point3d_t(1, 0, 0));
		scene.addVertex(point3d_t(0, 1, 0));
		ASSERT_TRUE(scene.addTriangle(0, 1, 2, &mat));
		ASSERT_TRUE(scene.endTriMesh());
		ASSERT_TRUE(scene.endGeometry());
		scene.setImageFilm(&film);
		scene.setSurfIntegrator(&surf);
		scene.setVolIntegrator(&vol);
		env.addCamera("a");

		ASSERT_TRUE(scene.render()) << c.name;
		mat.become(visInvisible, false);
		ASSERT_TRUE(scene.render()) << c.name;
		mat.become(visNormal, true);
		ASSERT_TRUE(scene.render()) << c.name;
		EXPECT_EQ(surf.answers, c.answers) << c.name;
		// One tree served all three renders.
		EXPECT_EQ(logCount("Scene: total scene dimensions"), 1) << c.name;
	}
}
