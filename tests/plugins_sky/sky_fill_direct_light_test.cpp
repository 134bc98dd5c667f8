// The background light through the engine's direct-light estimator (light samples and material
// samples weighted together) on a Lambert floor of the test plug-in, against closed forms.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/shading/background.h"
#include "tests/shading/mc_test_support.h"

using namespace tavrosa;
using namespace mctest;

namespace {

constexpr float kRho = 0.5f;

class radianceBackground_t : public background_t
{
public:
	explicit radianceBackground_t(std::function<color_t(const vector3d_t&)> f) : radiance(std::move(f)) {}
	color_t getRayColor(const ray_t& ray, renderState_t&, bool) const override { return radiance(ray.dir); }
	color_t getRadiance(const ray_t& ray, bool) const override { return radiance(ray.dir); }
	std::function<color_t(const vector3d_t&)> radiance;
};

} // namespace

// A floor of reflectance rho under radiance L from every direction reflects rho L; lit only from
// the band 0 < z < 0.5 it reflects rho L / 4 (the band's share of the cosine-weighted half
// sphere). 512 quasi-random samples per point, averaged over 16 points, agree to within 2 %.
TEST(SkyFillDirectLight, LambertFloorReflectsTheClosedForm)
{
	mcRig_t rig;
	material_t* mat = rig.lambert("floor", kRho);
	ASSERT_NE(mat, nullptr);
	rig.begin();
	rig.floor(4.f, 0.f, mat);
	rig.end();

	struct lightingCase_t
	{
		const char* what;
		std::function<color_t(const vector3d_t&)> radiance;
		float expected;
	} cases[] = {
	    {"constant", [](const vector3d_t&) { return color_t(2.f); }, kRho * 2.f},
	    {"band", [](const vector3d_t& d) {
		     const float z = vector3d_t(d).normalize().z;
		     return color_t(z > 0.f && z < 0.5f ? 2.f : 0.f);
	     }, kRho * 2.f * 0.25f},
	};
	int n = 0;
	for(const lightingCase_t& c : cases)
	{
		SCOPED_TRACE(c.what);
		radianceBackground_t bg(c.radiance);
		paraMap_t params;
		params["type"] = std::string("skyfill");
		params["samples"] = 512;
		light_t* fill = rig.env.createLight("fill" + std::to_string(n++), params);
		ASSERT_NE(fill, nullptr) << "the skyfill plug-in was not loaded from " << TAV_TEST_PLUGIN_DIR;
		fill->setBackground(&bg);
		fill->init(rig.scene);

		probeMC_t integrator(&rig.scene);
		integrator.lights = {fill};
		auto rp = passSet({});
		double sum = 0.0;
		const int points = 16;
		for(int i = 0; i < points; ++i)
		{
			const surfacePoint_t sp = rig.hitBelow(-1.5f + 0.2f * i, 0.3f);
			colorPasses_t passes(rp.get());
			renderState_t state = freshState();
			state.pixelScramble = 7919u * static_cast<unsigned>(i);
			const color_t col = integrator.estimateAllDirectLight(state, sp, vector3d_t(0.f, 0.f, 1.f), passes);
			ASSERT_FALSE(col.isNaN() || col.isInf());
			sum += col.G;
		}
		EXPECT_NEAR(sum / points, c.expected, 0.02 * c.expected);
	}
}
