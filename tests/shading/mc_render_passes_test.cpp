// Render passes of a whole render through the test plug-ins: the direct-light shadow pass, the
// ambient-occlusion pass and the common passes of first hits, with differential camera rays, as
// the film accumulates them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/session.h"
#include "mc_test_support.h"

using namespace tavrosa;
using namespace mctest;

namespace {

constexpr int kSize = 8;

// Keeps the session's differential-rays switch as the test found it.
struct diffRaysOn_t
{
	diffRaysOn_t() : before(session.getDifferentialRaysEnabled()) { session.setDifferentialRaysEnabled(true); }
	~diffRaysOn_t() { session.setDifferentialRaysEnabled(before); }
	bool before;
};

TEST(McRenderPasses, FirstHitPassesReachTheFilm)
{
	mcRig_t rig;
	ASSERT_NO_FATAL_FAILURE(rig.requirePlugin());
	diffRaysOn_t diffRays;  // after the environment, whose construction switches them off
	material_t* mat = rig.lambert("floor", 0.5f);
	paraMap_t lp;
	lp["type"] = std::string("test_point");
	lp["from"] = point3d_t(0.f, 0.f, 1.f);
	light_t* light = rig.env.createLight("lamp", lp);
	paraMap_t ip;
	ip["type"] = std::string("test_directlight");
	ip["AO_samples"] = 64;
	ip["AO_distance"] = 1.f;
	ip["AO_color"] = colorA_t(1.f, 1.f, 1.f, 1.f);
	paraMap_t vp;
	vp["type"] = std::string("test_clearvolume");
	ASSERT_TRUE(mat && light && rig.env.createIntegrator("dl", ip) && rig.env.createIntegrator("vol", vp));
	rig.scene.addLight(light);
	rig.env.addCamera("cam", new downCamera_t(kSize));
	ASSERT_TRUE(rig.scene.startGeometry());
	rig.floor(10.f, 0.f, mat, 4);
	ASSERT_TRUE(rig.scene.endGeometry());

	paraMap_t pp;
	pp["pass_Shadow"] = std::string("shadow");
	pp["pass_AO"] = std::string("ao");
	pp["pass_IndexOB"] = std::string("obj-index-abs");
	pp["pass_UV"] = std::string("debug-uv");
	pp["pass_RenderPass_1"] = std::string("debug-dp-lengths");
	pp["pass_RenderPass_2"] = std::string("debug-dpdx");
	rig.env.setupRenderPasses(pp);

	std::vector<float> image(static_cast<std::size_t>(kSize * kSize * 4), -1.f);
	memoryIO_t output(kSize, kSize, image.data());
	const paraMap_t rp = renderSettings(kSize);
	ASSERT_TRUE(rig.env.setupScene(rig.scene, rp, output));
	std::unique_ptr<imageFilm_t> film(rig.scene.getImageFilm());
	ASSERT_TRUE(rig.scene.render());

	auto pass = [&](intPassTypes_t type, int x, int y) {
		const auto* buffer = film->getImagePassFromIntPassType(type);
		EXPECT_NE(buffer, nullptr) << type;
		return buffer ? (*buffer)(x, y).normalized() : colorA_t(-1.f);
	};
	for(int y = 0; y < kSize; ++y)
		for(int x = 0; x < kSize; ++x)
		{
			SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
			// One light, never blocked: one count per sample, averaged over one light.
			EXPECT_FLOAT_EQ(pass(intPassShadow, x, y).R, 1.f);
			// An open Lambert floor: rho x the mean cosine 2/3, within 1/64 of it for 64 samples
			// (one base-2 point in every 64th of the cosine's range).
			EXPECT_NEAR(pass(intPassAO, x, y).G / 0.5f, 2.f / 3.f, 1.f / 64.f);
			EXPECT_FLOAT_EQ(pass(intPassObjIndexAbs, x, y).B, 4.f);
			// U runs from 0 at x = -10 to 1 at x = 10 across the floor.
			const float worldX = downCamera_t::worldX(x + 0.5f);
			EXPECT_NEAR(pass(intPassDebugUV, x, y).R, (worldX + 10.f) / 20.f, 1e-5f);
			// The neighbour rays hit one pixel, 0.25, to the right and down.
			const colorA_t lengths = pass(intPassDebugDPLengths, x, y);
			EXPECT_NEAR(lengths.R, 0.25f, 1e-5f);
			EXPECT_NEAR(lengths.G, 0.25f, 1e-5f);
			EXPECT_NEAR(pass(intPassDebugDPdX, x, y).R, (0.25f + 1.f) * 0.5f, 1e-5f);
		}
	rig.scene.setImageFilm(nullptr);
}

} // namespace
