// Colour ramps: stop order, the three colour models and the four ways around the hue circle,
// lookups outside the stops, and the words that choose the model.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/shading/color_ramp.h"
#include "tests/common/memory_log.h"

using namespace tavrosa;
using tavrosa_test::logCount;

namespace {

// Fully saturated primaries sit on whole hue values when the circle is measured from 0 to 6: red
// 0, green 2, blue 4. A halfway mix of red and blue therefore lands exactly on another pure
// colour, which keeps the expected values in the tables simple.
const colorA_t red(1.f, 0.f, 0.f, 1.f);
const colorA_t green(0.f, 1.f, 0.f, 1.f);
const colorA_t blue(0.f, 0.f, 1.f, 1.f);

// Hue conversions divide by the chroma, so results are float-exact only to a few ulps.
constexpr float tol = 1e-5f;

// Compares channel by channel with non-fatal checks, so one bad colour reports each channel that
// is off and a table loop goes on to its next row. The text in `what` is the only clue to which
// row failed.
void expectColor(const colorA_t& got, const colorA_t& want, const char* what)
{
	EXPECT_NEAR(got.R, want.R, tol) << what;
	EXPECT_NEAR(got.G, want.G, tol) << what;
	EXPECT_NEAR(got.B, want.B, tol) << what;
	EXPECT_NEAR(got.A, want.A, tol) << what;
}

class ColorRamp : public ::testing::Test
{
protected:
	// Message counts below are exact, so warnings left in the log by an earlier test would spoil
	// them.
	void SetUp() override { tavLog.clearMemoryLog(); }
};

} // namespace

TEST_F(ColorRamp, ModelsAndHueDirections)
{
	struct Case
	{
		const char* what;
		// The hue direction matters only to the HSV and HSL rows; the RGB rows pass 0 as a filler.
		int mode, interpolation, hue;
		colorA_t lo, hi;  // stops at 0 and 1
		float pos;
		colorA_t expected;
	} cases[] = {
	    {"rgb linear halfway", C_RAMP_RGB, C_RAMP_LINEAR, 0, red, blue, 0.5f, {0.5f, 0.f, 0.5f, 1.f}},
	    {"rgb linear at a quarter", C_RAMP_RGB, C_RAMP_LINEAR, 0, red, blue, 0.25f, {0.75f, 0.f, 0.25f, 1.f}},
	    {"rgb constant takes the upper stop", C_RAMP_RGB, C_RAMP_CONSTANT, 0, red, blue, 0.5f, blue},
	    {"rgb constant on the first stop", C_RAMP_RGB, C_RAMP_CONSTANT, 0, red, blue, 0.f, red},
	    {"alpha is interpolated too", C_RAMP_RGB, C_RAMP_LINEAR, 0, {1, 1, 1, 0}, {1, 1, 1, 1}, 0.5f, {1, 1, 1, 0.5f}},
	    {"hsv near: red wraps to 6, hue 5", C_RAMP_HSV, C_RAMP_LINEAR, C_RAMP_HUE_NEAR, red, blue, 0.5f, {1, 0, 1, 1}},
	    {"hsv far: hue 2", C_RAMP_HSV, C_RAMP_LINEAR, C_RAMP_HUE_FAR, red, blue, 0.5f, green},
	    {"hsv clockwise: hue 2", C_RAMP_HSV, C_RAMP_LINEAR, C_RAMP_HUE_CW, red, blue, 0.5f, green},
	    {"hsv counter-clockwise: hue 5", C_RAMP_HSV, C_RAMP_LINEAR, C_RAMP_HUE_CCW, red, blue, 0.5f, {1, 0, 1, 1}},
	    {"hsv ignores the constant code", C_RAMP_HSV, C_RAMP_CONSTANT, C_RAMP_HUE_NEAR, red, blue, 0.5f, {1, 0, 1, 1}},
	    {"unknown hue code moves nothing", C_RAMP_HSV, C_RAMP_LINEAR, 9, red, blue, 0.5f, green},
	    {"hsl near: magenta", C_RAMP_HSL, C_RAMP_LINEAR, C_RAMP_HUE_NEAR, red, blue, 0.5f, {1, 0, 1, 1}},
	    {"hsl far: green", C_RAMP_HSL, C_RAMP_LINEAR, C_RAMP_HUE_FAR, red, blue, 0.5f, green},
	    {"hsv saturation from white to red", C_RAMP_HSV, C_RAMP_LINEAR, 0, {1, 1, 1, 1}, red, 0.5f, {1, 0.5f, 0.5f, 1}},
	    {"hsl lightness from black to white", C_RAMP_HSL, C_RAMP_LINEAR, 0, {0, 0, 0, 1}, {1, 1, 1, 1}, 0.25f,
	     {0.25f, 0.25f, 0.25f, 1}},
	    // Near from blue (4) to red (0) moves red to 6; on the red stop the hue must come back
	    // as red, not fall out of the sextant table as black.
	    {"hsv near on a stop moved to hue 6", C_RAMP_HSV, C_RAMP_LINEAR, C_RAMP_HUE_NEAR, blue, red, 1.f, red},
	    {"hsv near between blue and red", C_RAMP_HSV, C_RAMP_LINEAR, C_RAMP_HUE_NEAR, blue, red, 0.75f,
	     {1, 0, 0.5f, 1}},
	    {"hsl clockwise on a stop moved to 6", C_RAMP_HSL, C_RAMP_LINEAR, C_RAMP_HUE_CW, blue, red, 1.f, red},
	};
	for (const Case& c : cases)
	{
		// Each row gets a fresh ramp. With stops at 0 and 1 the position is also the blend
		// fraction: near from blue to red at 0.75 gives hue 4 + 0.75 * 2 = 5.5, halfway from
		// magenta to red, hence (1, 0, 0.5).
		color_ramp_t ramp(c.mode, c.interpolation, c.hue);
		ramp.add_item(c.lo, 0.f);
		ramp.add_item(c.hi, 1.f);
		expectColor(ramp.get_color_interpolated(c.pos), c.expected, c.what);
	}
}

TEST_F(ColorRamp, StopsStaySortedAndLookupsOutsideClamp)
{
	color_ramp_t ramp(C_RAMP_RGB, C_RAMP_LINEAR, 0);
	// Added out of order on purpose, so the checks on the item order prove that insertion sorts.
	ramp.add_item(blue, 0.7f);
	ramp.add_item(red, 0.2f);
	ramp.add_item(green, 0.5f);
	// Fatal, because the indexing that follows needs three items.
	ASSERT_EQ(ramp.getItems().size(), 3u);
	EXPECT_EQ(ramp.getItems()[0].position, 0.2f);
	EXPECT_EQ(ramp.getItems()[1].position, 0.5f);
	EXPECT_EQ(ramp.getItems()[2].position, 0.7f);

	struct Case
	{
		// Interior positions are midpoints: 0.35 gives (0.35 - 0.2) / (0.5 - 0.2) = 0.5 between
		// red and green, and 0.6 is halfway from green to blue. The others lie on or outside the
		// end stops, infinities included.
		float pos;
		colorA_t expected;
	} cases[] = {
	    {-0.5f, red},    {0.f, red},    {0.2f, red},   {0.35f, {0.5f, 0.5f, 0.f, 1.f}},
	    {0.6f, {0.f, 0.5f, 0.5f, 1.f}}, {0.7f, blue}, {0.9f, blue}, {1.f, blue}, {1.5f, blue},
	    {std::numeric_limits<float>::infinity(), blue}, {-std::numeric_limits<float>::infinity(), red},
	};
	for (const Case& c : cases)
		expectColor(ramp.get_color_interpolated(c.pos), c.expected, ("position " + std::to_string(c.pos)).c_str());
}

TEST_F(ColorRamp, DegenerateRamps)
{
	// Without stops a lookup must still give a colour: opaque black at any position tried.
	color_ramp_t none(C_RAMP_HSV, C_RAMP_LINEAR, 0);
	for (float p : {-1.f, 0.f, 0.5f, 1.f, 2.f}) expectColor(none.get_color_interpolated(p), {0, 0, 0, 1}, "no stops");

	const colorA_t grey(0.3f, 0.4f, 0.5f, 0.6f);
	for (int mode : {C_RAMP_RGB, C_RAMP_HSV, C_RAMP_HSL})
	{
		color_ramp_t one(mode, C_RAMP_LINEAR, 0);
		one.add_item(grey, 0.5f);
		for (float p : {-1.f, 0.f, 0.25f, 0.5f, 0.75f, 1.f, 2.f})
		{
			const colorA_t c = one.get_color_interpolated(p);
			// Exact comparison, tighter than `tol`: a lone stop has to come back unchanged in the
			// hue models too, where a round trip through the conversion could cost a few ulps.
			EXPECT_EQ(c.R, grey.R) << "one stop, mode " << mode << " at " << p;
			EXPECT_EQ(c.A, grey.A) << "one stop, mode " << mode << " at " << p;
		}
	}

	// Equal positions: the stop added first is the one found at that position.
	color_ramp_t twins(C_RAMP_RGB, C_RAMP_LINEAR, 0);
	twins.add_item(green, 0.f);
	twins.add_item(red, 0.5f);
	twins.add_item(blue, 0.5f);
	expectColor(twins.get_color_interpolated(0.5f), red, "first of two stops at 0.5");
	expectColor(twins.get_color_interpolated(0.75f), blue, "beyond the pair: the last stop");
	expectColor(twins.get_color_interpolated(0.25f), {0.5f, 0.5f, 0.f, 1.f}, "towards the first of the pair");

	// Stops outside [0, 1] are kept; lookups are still limited to [0, 1].
	color_ramp_t wide(C_RAMP_RGB, C_RAMP_LINEAR, 0);
	wide.add_item(red, -1.f);
	wide.add_item(blue, 3.f);
	// Position 1 is (1 + 1) / (3 + 1) = 0.5 of the way from red to blue. Just past 1 the result
	// jumps to the last stop instead of continuing the blend.
	expectColor(wide.get_color_interpolated(1.f), {0.5f, 0.f, 0.5f, 1.f}, "inside stops wider than [0, 1]");
	expectColor(wide.get_color_interpolated(1.01f), blue, "past 1 the last stop");

	// A position that is not a number has no place among sorted stops.
	color_ramp_t guarded(C_RAMP_RGB, C_RAMP_LINEAR, 0);
	guarded.add_item(red, 0.f);
	// A refused stop returns false, leaves the list as it was and logs one warning, so the two
	// calls here account for the count of 2.
	EXPECT_FALSE(guarded.add_item(blue, std::nanf("")));
	EXPECT_FALSE(guarded.add_item(blue, std::numeric_limits<float>::infinity()));
	EXPECT_EQ(guarded.getItems().size(), 1u);
	EXPECT_EQ(logCount("ColorRamp: stop position", VL_WARNING), 2);
	expectColor(guarded.get_color_interpolated(std::nanf("")), red, "a non-number lookup");
}

TEST_F(ColorRamp, WordsChooseTheCodes)
{
	struct Case
	{
		// Only all-upper or all-lower spellings match. Anything else falls back to RGB (0), linear
		// (1) and near (0), so "Hsv" with "Constant" yields 0 and 1.
		const char *mode, *interpolation, *hue;
		int expMode, expInterpolation, expHue;
	} cases[] = {
	    {"RGB", "CONSTANT", "NEAR", 0, 0, 0}, {"rgb", "constant", "near", 0, 0, 0},
	    {"HSV", "LINEAR", "FAR", 1, 1, 1},     {"hsv", "linear", "far", 1, 1, 1},
	    {"HSL", "whatever", "CW", 2, 1, 2},    {"hsl", "", "cw", 2, 1, 2},
	    {"Hsv", "Constant", "CCW", 0, 1, 3},   {"Rgb", "x", "ccw", 0, 1, 3},
	    {"", "constant", "Far", 0, 0, 0},      {"hsV", "CONSTANT", "Cw", 0, 0, 0},
	};
	for (const Case& c : cases)
	{
		const color_ramp_t ramp(c.mode, c.interpolation, c.hue);
		EXPECT_EQ(ramp.getMode(), c.expMode) << c.mode;
		EXPECT_EQ(ramp.getInterpolation(), c.expInterpolation) << c.interpolation;
		EXPECT_EQ(ramp.getHueInterpolation(), c.expHue) << c.hue;
		EXPECT_TRUE(ramp.getItems().empty());
	}
	// The integer constructor does no range check, unlike the words, which fall back to defaults.
	const color_ramp_t codes(7, 5, -2);
	EXPECT_EQ(codes.getMode(), 7) << "codes are stored as given";
	EXPECT_EQ(codes.getHueInterpolation(), -2);

	// The constructor itself writes the debug message, so the level must be raised before the ramp
	// is built. Clearing the log first keeps the count down to this one ramp.
	tavLog.setLogMasterVerbosity("debug");
	tavLog.clearMemoryLog();
	const color_ramp_t logged("HSV", "linear", "ccw");
	tavLog.setLogMasterVerbosity("verbose");
	EXPECT_EQ(logCount("modeStr='HSV' interpolationStr='linear' hue_interpolationStr='ccw'", VL_DEBUG), 1);
}
