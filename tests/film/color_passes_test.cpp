/*
 * Checks colorPasses_t, which holds one colour for each pass enabled in a renderPasses_t: its
 * starting colours, the conditional probe calls, the bulk operators and the mask settings. The
 * pass set is filled before the colours are made from it, which the fixture does in its
 * constructor. Colours are reached by index or by pass type.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/film/color_passes.h"
#include "tests/film/film_test_support.h"

using namespace tavrosa;
using filmtest::expectColor;

namespace
{

struct ColorPassesFixture : ::testing::Test
{
	ColorPassesFixture()
	{
		passes.extPass_add("Shadow", "shadow");
		passes.extPass_add("RenderPass_1", "debug-wireframe");
		passes.extPass_add("Emit", "emit");
	}
	renderPasses_t passes;
};

}  // namespace

TEST(ColorPasses, DefaultSetHoldsOpaqueBlack)
{
	const renderPasses_t passes;
	colorPasses_t c(&passes);
	ASSERT_EQ(c.size(), 1);
	expectColor(c(0), 0, 0, 0, 1);
	EXPECT_TRUE(c.enabled(intPassCombined));
	EXPECT_FALSE(c.enabled(intPassDiffuse));
	EXPECT_THROW(c.color(1), std::out_of_range);
	EXPECT_THROW(c(intPassDiffuse), std::out_of_range);
	// Asking about intPassDisabled throws, whereas a real pass that is merely not enabled gives
	// false.
	EXPECT_THROW(c.enabled(intPassDisabled), std::out_of_range);
}

TEST_F(ColorPassesFixture, ResetRestoresInitialColours)
{
	colorPasses_t c(&passes);
	c *= colorA_t(0.5f);
	c(intPassCombined) = colorA_t(1, 2, 3, 4);
	c.reset_colors();
	// Combined and emit go back to alpha 1, shadow and wireframe to alpha 0.
	expectColor(c(intPassCombined), 0, 0, 0, 1);
	expectColor(c(intPassShadow), 0, 0, 0, 0);
	expectColor(c(intPassDebugWireframe), 0, 0, 0, 0);
	expectColor(c(intPassEmit), 0, 0, 0, 1);
	for(int t : {29, 30, 31, 32, 33, 34})
		EXPECT_EQ(c.init_color(static_cast<intPassTypes_t>(t)).A, 0.f) << t;
}

TEST_F(ColorPassesFixture, ProbesWriteOnlyEnabledPassesUnderTheirCondition)
{
	colorPasses_t c(&passes);
	const colorA_t v(0.5f, 0.5f, 0.5f, 1.f);
	// A probe given a colour returns it even when nothing is stored, be it because the pass is not
	// enabled or, as below, because the condition is false.
	expectColor(c.probe_add(intPassDiffuse, v, true), 0.5f, 0.5f, 0.5f, 1.f);  // not part of the render

	expectColor(c.probe_set(intPassEmit, v, false), 0.5f, 0.5f, 0.5f, 1.f);
	expectColor(c(intPassEmit), 0, 0, 0, 1);
	c.probe_set(intPassEmit, colorA_t(0.25f, 0.5f, 1.f, 2.f), true);
	c.probe_add(intPassEmit, v, true);
	expectColor(c(intPassEmit), 0.75f, 1.f, 1.5f, 3.f);
	c.probe_mult(intPassEmit, colorA_t(2.f, 2.f, 2.f, 0.5f), true);
	expectColor(c(intPassEmit), 1.5f, 2.f, 3.f, 1.5f);
}

TEST_F(ColorPassesFixture, ProbesFromAnotherSet)
{
	colorPasses_t a(&passes), b(&passes);
	b(intPassEmit) = colorA_t(1, 2, 3, 4);
	// Given another set, a probe that stores nothing returns zero in all four channels, not the
	// other set's colour.
	expectColor(a.probe_set(intPassEmit, b, false), 0, 0, 0, 0);
	expectColor(a(intPassEmit), 0, 0, 0, 1);
	expectColor(a.probe_set(intPassDiffuse, b, true), 0, 0, 0, 0);

	expectColor(a.probe_set(intPassEmit, b, true), 1, 2, 3, 4);
	a.probe_add(intPassEmit, b, true);
	expectColor(a(intPassEmit), 2, 4, 6, 8);
	a.probe_mult(intPassEmit, b, true);
	// Multiplied channel by channel, alpha included: (2, 4, 6, 8) by (1, 2, 3, 4).
	expectColor(a(intPassEmit), 2, 8, 18, 32);

	// A pass enabled here but not in the other set is left alone.
	const renderPasses_t plain;
	colorPasses_t other(&plain);
	expectColor(a.probe_add(intPassEmit, other, true), 0, 0, 0, 0);
	expectColor(a(intPassEmit), 2, 8, 18, 32);
}

TEST_F(ColorPassesFixture, BulkArithmetic)
{
	colorPasses_t c(&passes);
	for(int i = 0; i < c.size(); ++i) c(i) = colorA_t(1, 2, 3, 4);
	c *= color_t(2.f, 2.f, 2.f);
	expectColor(c(1), 2, 4, 6, 4);  // alpha kept
	c *= 0.5f;
	expectColor(c(2), 1, 2, 3, 2);  // alpha scaled
	c.multiply_colors(2.f);
	c *= colorA_t(1, 1, 1, 0.25f);
	// From (1, 2, 3, 2): doubled to (2, 4, 6, 4), then alpha alone is quartered.
	expectColor(c(3), 2, 4, 6, 1);

	colorPasses_t d(c);
	d += c;
	expectColor(d(0), 4, 8, 12, 2);
	expectColor(c(0), 2, 4, 6, 1);

	const renderPasses_t plain;
	colorPasses_t shorter(&plain);
	// The right side holds one colour against four here, and the mismatch throws instead of
	// leaving the remaining passes as they are.
	EXPECT_THROW(c += shorter, std::out_of_range);
}

TEST_F(ColorPassesFixture, MaskSettingsComeFromThePassSet)
{
	passes.set_pass_mask_obj_index(3.f);
	passes.set_pass_mask_mat_index(5.f);
	passes.set_pass_mask_invert(true);
	passes.set_pass_mask_only(true);
	const colorPasses_t c(&passes);
	EXPECT_EQ(c.get_pass_mask_obj_index(), 3.f);
	EXPECT_EQ(c.get_pass_mask_mat_index(), 5.f);
	EXPECT_TRUE(c.get_pass_mask_invert());
	EXPECT_TRUE(c.get_pass_mask_only());
	EXPECT_EQ(c.intPassTypeFromIndex(1), intPassShadow);
}
