// The light and background bases: what a light kind gets when it keeps the base operations, and
// the scene's refusal of disabled lights.

#include <gtest/gtest.h>

#include "core/geometry/scene.h"
#include "core/shading/background.h"
#include "core/shading/light.h"
#include "core/shading/surface.h"

using namespace tavrosa;

namespace {

// Only the pure operations.
class bareLight_t : public light_t
{
public:
	bareLight_t(bool enabled, bool shadows) : light_t(enabled, shadows) {}
	color_t getPower() const override { return color_t(1.f); }
	color_t shootPhoton(float, float, float, float, ray_t&, float&) const override { return color_t(1.f); }
	bool isDiracLight() const override { return false; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
};

// Answers the same grey for camera rays and for radiance queries, and keeps the base's answers for
// the rest.
class flatBackground_t : public background_t
{
public:
	color_t getRayColor(const ray_t&, renderState_t&, bool) const override { return color_t(0.5f); }
	color_t getRadiance(const ray_t&, bool) const override { return color_t(0.5f); }
};

} // namespace

// Outputs are preset to recognisable values before each call, so an operation that writes nothing
// can be told from one that writes zeros.
TEST(LightBase, KeptBaseOperationsAnswerNothing)
{
	// The two flags differ so that swapping them in the base constructor would show.
	bareLight_t light(true, false);
	EXPECT_TRUE(light.lightEnabled);
	EXPECT_FALSE(light.castShadows);
	EXPECT_FALSE(light.withCaustic || light.withDiffuse || light.photonOnly);
	EXPECT_EQ(light.flags, 0);
	EXPECT_EQ(light.intersectClamp, 0.f);
	EXPECT_EQ(light.getNumSamples(), 8);
	EXPECT_FALSE(light.isIntersectable());

	float t = 3.f, ipdf = 4.f;
	color_t col(0.1f, 0.2f, 0.3f);
	EXPECT_FALSE(light.intersect(ray_t(point3d_t(0, 0, 0), vector3d_t(0, 0, 1)), t, col, ipdf));
	EXPECT_EQ(t, 3.f);
	EXPECT_EQ(ipdf, 4.f);
	EXPECT_EQ(col.G, 0.2f) << "intersect writes nothing";

	surfacePoint_t point;
	lightSample_t s;
	// Distinct densities adding up to 24 are set beforehand, so clearing any one of them would
	// change the sum.
	s.s1 = 0.25f;
	s.pdf = 7.f;
	s.areaPdf = 8.f;
	s.directionPdf = 9.f;
	s.flags = 5;
	s.point = &point;
	vector3d_t wo(1, 2, 3);
	EXPECT_TRUE(light.sampleEmission(wo, s).isBlack());
	EXPECT_EQ(s.pdf + s.areaPdf + s.directionPdf, 24.f) << "the record is left untouched";
	EXPECT_EQ(s.flags, 5);
	EXPECT_EQ(s.point, &point);
	EXPECT_EQ(wo.y, 2.f);

	// Both densities start at 1 because emissionPdf, unlike the two calls above, does write: it
	// must set them to 0.
	float areaPdf = 1.f, dirPdf = 1.f, cosWo = 0.7f;
	light.emissionPdf(point, wo, areaPdf, dirPdf, cosWo);
	EXPECT_EQ(areaPdf, 0.f);
	EXPECT_EQ(dirPdf, 0.f);
	EXPECT_EQ(cosWo, 0.7f) << "cosWo as the caller passed it";
	EXPECT_EQ(light.illuminationPdf(point, point), 0.f);

	flatBackground_t bg;
	light.setBackground(&bg);
	EXPECT_EQ(light.background, &bg);
	// A new record starts with a black colour and no surface point, without the caller setting
	// either.
	lightSample_t fresh;
	EXPECT_TRUE(fresh.col.isBlack());
	EXPECT_EQ(fresh.point, nullptr);
}

TEST(LightBase, SceneTakesOnlyEnabledLights)
{
	scene_t scene(nullptr);
	// The lights live on the stack and the scene keeps plain pointers to them, so this works only
	// while the scene does not delete its lights.
	bareLight_t on(true, true), off(false, true);
	EXPECT_FALSE(scene.addLight(nullptr));
	EXPECT_FALSE(scene.addLight(&off));
	EXPECT_TRUE(scene.addLight(&on));
	// The null pointer and the disabled light leave no entry behind.
	ASSERT_EQ(scene.lights.size(), 1u);
	EXPECT_EQ(scene.lights[0], &on);
}

TEST(BackgroundBase, NoImageLightByDefault)
{
	flatBackground_t bg, other;
	EXPECT_FALSE(bg.hasIBL());
	EXPECT_FALSE(bg.shootsCaustic());
	// Assignment and copy construction both go through the background base, which must therefore
	// stay copyable.
	other = bg;
	flatBackground_t copy(bg);
	EXPECT_EQ(copy.getRadiance(ray_t(), true).R, 0.5f);
}
