// The texture base: neutral defaults, the intensity/contrast and colour adjustments with their log
// line, the scalar lookup, and the ownership of the colour ramp.

#include <gtest/gtest.h>

#include <cmath>

#include "core/shading/color_ramp.h"
#include "core/shading/texture.h"
#include "tests/common/memory_log.h"

using namespace tavrosa;
using tavrosa_test::logCount;
using tavrosa_test::logTexts;

namespace {

// A texture of one colour everywhere (the integer lookup gives a second colour).
class flatTexture_t : public texture_t
{
public:
	// Two separate colours let a test tell which of the two lookups, by point or by integer texel,
	// was used.
	explicit flatTexture_t(colorA_t c = colorA_t(0.f), colorA_t texel = colorA_t(0.f)) : col(c), texelCol(texel) {}
	using texture_t::getColor;
	colorA_t getColor(const point3d_t&, mipMapParams_t* = nullptr) const override { return col; }
	colorA_t getColor(int, int, int, mipMapParams_t* = nullptr) const override { return texelCol; }
	// Opens the protected switch that decides whether applyAdjustments changes anything.
	bool adjusted() const { return adjustmentsOn; }
	colorA_t col, texelCol;
};

// The HSV round trip divides by the chroma; a few ulps of error are expected.
constexpr float tol = 1e-5f;

// Alpha is left out, so callers that care about it check it themselves.
void expectRGB(const colorA_t& got, float r, float g, float b, const char* what)
{
	EXPECT_NEAR(got.R, r, tol) << what;
	EXPECT_NEAR(got.G, g, tol) << what;
	EXPECT_NEAR(got.B, b, tol) << what;
}

const char* const header = "Texture: modified texture adjustment values:";

class Texture : public ::testing::Test
{
protected:
	// The log is shared by the whole process. Without clearing it, entries from earlier tests
	// would spoil the exact counts.
	void SetUp() override { tavLog.clearMemoryLog(); }
};

} // namespace

TEST_F(Texture, NeutralBase)
{
	// Overrides nothing, so every answer below comes from the base class itself.
	struct plain_t : texture_t
	{
	} plain;
	EXPECT_FALSE(plain.discrete());
	EXPECT_TRUE(plain.isThreeD());
	EXPECT_FALSE(plain.isNormalmap());
	EXPECT_EQ(plain.getInterpolationType(), 1);
	const colorA_t c = plain.getColor(point3d_t(1, 2, 3));
	EXPECT_EQ(c.R + c.G + c.B, 0.f);
	EXPECT_EQ(c.A, 0.f) << "the base colour is transparent black";
	EXPECT_EQ(plain.getColor(1, 2, 3).A, 0.f);
	// Starting from non-zero values proves that resolution writes its zeros rather than leaving
	// the arguments alone.
	int x = 5, y = 6, z = 7;
	plain.resolution(x, y, z);
	EXPECT_EQ(x + y + z, 0);
	float step = 3.f;
	plain.getInterpolationStep(step);
	EXPECT_EQ(step, 0.f);
	EXPECT_EQ(plain.getColorRamp(), nullptr);

	flatTexture_t tex(colorA_t(0.2f, 0.9f, -0.4f, 0.5f));
	// The arguments are intensity, contrast, saturation, hue offset in degrees, clamping, and the
	// red, green and blue factors.
	tex.setAdjustments(1.f, 1.f, 1.f, 0.f, false, 1.f, 1.f, 1.f);
	EXPECT_FALSE(tex.adjusted());
	EXPECT_EQ(logCount(header), 0) << "neutral values log nothing";
	// With the switch off the colour passes through bit for bit, even the negative blue, so exact
	// comparison is right here.
	const colorA_t same = tex.applyAdjustments(tex.getColor(point3d_t(0, 0, 0)));
	EXPECT_EQ(same.R, 0.2f);
	EXPECT_EQ(same.B, -0.4f);
	EXPECT_EQ(same.A, 0.5f);
}

TEST_F(Texture, IntensityAndContrast)
{
	struct Case
	{
		const char* what;
		float intensity, contrast;
		bool clamp;
		// The colour and scalar overloads have separate expectations because clamping cuts a
		// colour at 0 only, but a scalar at both 0 and 1.
		float in, colourOut, scalarOut;
	} cases[] = {
	    {"brighter grey", 1.2f, 1.f, false, 0.5f, 0.7f, 0.7f},
	    {"contrast darkens below the middle", 1.f, 2.f, false, 0.25f, 0.f, 0.f},
	    {"contrast brightens above it", 1.f, 2.f, false, 0.75f, 1.f, 1.f},
	    {"unclamped goes negative", 0.5f, 1.f, false, 0.25f, -0.25f, -0.25f},
	    {"clamped at 0", 0.5f, 1.f, true, 0.25f, 0.f, 0.f},
	    {"colour has no upper limit, scalar has", 1.f, 1.f, true, 1.3f, 1.3f, 1.f},
	    {"clamping alone lifts -0.2", 1.f, 1.f, true, -0.2f, 0.f, 0.f},
	};
	for (const Case& c : cases)
	{
		flatTexture_t tex;
		tex.setAdjustments(c.intensity, c.contrast, 1.f, 0.f, c.clamp, 1.f, 1.f, 1.f);
		// The expected values follow (v - 0.5) x contrast + intensity - 0.5. Brighter grey gives 0
		// + 1.2 - 0.5 = 0.7, and contrast 2 takes 0.25 to -0.5 + 0.5 = 0.
		const colorA_t out = tex.applyIntensityContrastAdjustments(colorA_t(c.in, c.in, c.in, 0.25f));
		EXPECT_FLOAT_EQ(out.R, c.colourOut) << c.what;
		EXPECT_FLOAT_EQ(out.B, c.colourOut) << c.what;
		EXPECT_EQ(out.A, 0.25f) << c.what << ": alpha stays";
		EXPECT_FLOAT_EQ(tex.applyIntensityContrastAdjustments(c.in), c.scalarOut) << c.what;
		// The colour path with clamping on leaves negatives at 0 and keeps values above 1.
		const colorA_t all = tex.applyAdjustments(colorA_t(c.in, c.in, c.in, 0.25f));
		// Saturation, hue and factors are neutral, so the full chain must agree with the intensity
		// and contrast step alone.
		EXPECT_FLOAT_EQ(all.G, c.colourOut) << c.what;
	}
}

TEST_F(Texture, HueSaturationAndFactors)
{
	struct Case
	{
		const char* what;
		// Hue is an offset in degrees that wraps around the circle: magenta at 300 plus 60 lands
		// on red at 0, and -420 acts like -60. Saturation is a multiplier at constant HSV value,
		// so red at 0 turns white, not grey.
		float saturation, hue, fr, fg, fb;
		bool clamp;
		colorA_t in;
		float r, g, b;
	} cases[] = {
	    {"180 degrees: red to cyan", 1.f, 180.f, 1, 1, 1, false, {1, 0, 0, 1}, 0, 1, 1},
	    {"-60 degrees: red to magenta", 1.f, -60.f, 1, 1, 1, false, {1, 0, 0, 1}, 1, 0, 1},
	    {"+60 degrees: magenta round to red", 1.f, 60.f, 1, 1, 1, false, {1, 0, 1, 1}, 1, 0, 0},
	    {"a whole turn keeps red", 1.f, 360.f, 1, 1, 1, false, {1, 0, 0, 1}, 1, 0, 0},
	    {"two turns keep red", 1.f, 720.f, 1, 1, 1, false, {1, 0, 0, 1}, 1, 0, 0},
	    {"-420 degrees: red to magenta", 1.f, -420.f, 1, 1, 1, false, {1, 0, 0, 1}, 1, 0, 1},
	    {"no saturation: red to white", 0.f, 0.f, 1, 1, 1, false, {1, 0, 0, 1}, 1, 1, 1},
	    {"half saturation", 0.5f, 0.f, 1, 1, 1, false, {1, 0, 0, 1}, 1, 0.5f, 0.5f},
	    {"channel factors", 1.f, 0.f, 0.5f, 2.f, 1.f, false, {0.4f, 0.4f, 0.4f, 1}, 0.2f, 0.8f, 0.4f},
	    {"a negative factor clamped", 1.f, 0.f, -1.f, 1.f, 1.f, true, {0.4f, 0.4f, 0.4f, 1}, 0.f, 0.4f, 0.4f},
	    {"a negative factor unclamped", 1.f, 0.f, -1.f, 1.f, 1.f, false, {0.4f, 0.4f, 0.4f, 1}, -0.4f, 0.4f, 0.4f},
	};
	for (const Case& c : cases)
	{
		flatTexture_t tex;
		tex.setAdjustments(1.f, 1.f, c.saturation, c.hue, c.clamp, c.fr, c.fg, c.fb);
		colorA_t in = c.in;
		// Overwrites the alpha from the table with an unusual value, to show that the trip through
		// HSV carries it along.
		in.A = 0.3f;
		const colorA_t out = tex.applyColorAdjustments(in);
		expectRGB(out, c.r, c.g, c.b, c.what);
		EXPECT_EQ(out.A, 0.3f) << c.what;
	}
}

TEST_F(Texture, AdjustmentLogLineAndStickySwitch)
{
	flatTexture_t tex;
	// Contrast, saturation and the red and green factors stay neutral here, and the log line
	// leaves them out.
	tex.setAdjustments(1.5f, 1.f, 1.f, 90.f, true, 1.f, 1.f, 0.5f);
	EXPECT_TRUE(tex.adjusted());
	// Neutral values were silent on a fresh texture, but this one is already switched on, so the
	// call still logs its header. The stored values do change, clamping included.
	tex.setAdjustments(1.f, 1.f, 1.f, 0.f, false, 1.f, 1.f, 1.f);
	EXPECT_TRUE(tex.adjusted()) << "neutral values do not switch the adjustments off";
	const auto texts = logTexts();
	ASSERT_EQ(texts.size(), 2u);
	EXPECT_EQ(texts[0], std::string(header) + " intensity=1.5 hue offset=90\xc2\xba factor_blue=0.5 clamping=true\n");
	EXPECT_EQ(texts[1], std::string(header) + "\n") << "the header with an empty list";
	EXPECT_EQ(logCount(header, VL_VERBOSE), 2);
	// Switched on but neutral: colours pass unchanged.
	const colorA_t c = tex.applyAdjustments(colorA_t(0.3f, 0.6f, 0.9f, 1.f));
	expectRGB(c, 0.3f, 0.6f, 0.9f, "on but neutral");
}

TEST_F(Texture, ScalarLookupIsTheLuminanceOfTheRawColour)
{
	flatTexture_t tex(colorA_t(0.f, 1.f, 0.f, 1.f), colorA_t(1.f, 0.f, 0.f, 1.f));
	// Green alone gives its Rec. 709 luminance weight, 0.7152. The red texel colour below gives
	// 0.2126, so the two results cannot be confused.
	EXPECT_FLOAT_EQ(tex.getFloat(point3d_t(0, 0, 0)), 0.7152f);
	EXPECT_FLOAT_EQ(tex.getFloat(0, 0, 0), 0.2126f) << "the integer lookup reads the integer colour";
	EXPECT_EQ(tex.getRawColor(point3d_t(0, 0, 0)).G, 1.f) << "raw colour through the texture's own getColor";
	EXPECT_EQ(tex.getRawColor(1, 1, 1).R, 1.f);
	// The luminance is taken first and adjusted afterwards. Adjusting the colour first would push
	// green to 1.5 and end at the upper clamp of 1 instead of 0.9304.
	tex.setAdjustments(1.f, 2.f, 1.f, 0.f, true, 1.f, 1.f, 1.f);
	// (0.7152 - 0.5) x 2 + 0.5, clamped to 1.
	EXPECT_FLOAT_EQ(tex.getFloat(point3d_t(0, 0, 0)), 0.9304f);
	// White has luminance 1, which contrast 2 raises to 1.5, so this case does reach the upper
	// clamp.
	tex.col = colorA_t(1.f, 1.f, 1.f, 1.f);
	EXPECT_FLOAT_EQ(tex.getFloat(point3d_t(0, 0, 0)), 1.f) << "scalars are clamped to [0, 1]";
}

TEST_F(Texture, OwnsItsColourRamp)
{
	flatTexture_t tex;
	// No ramp exists yet. The call must neither create one silently nor crash, just leave a
	// warning.
	tex.colorRampAddItem(colorA_t(1.f), 0.5f);
	EXPECT_EQ(tex.getColorRamp(), nullptr);
	EXPECT_EQ(logCount("Texture: no colour ramp created", VL_WARNING), 1) << "a stop without a ramp is refused";

	tex.colorRampCreate("RGB", "linear", "near");
	tex.colorRampAddItem(colorA_t(0.f, 0.f, 0.f, 1.f), 0.f);
	tex.colorRampAddItem(colorA_t(1.f, 1.f, 1.f, 1.f), 1.f);
	ASSERT_NE(tex.getColorRamp(), nullptr);
	// Between a black stop at 0 and a white one at 1, linear interpolation returns the position
	// itself.
	EXPECT_FLOAT_EQ(tex.getColorRamp()->get_color_interpolated(0.25f).G, 0.25f);

	// A copy has a ramp of its own: both textures delete theirs.
	flatTexture_t copy(tex);
	// Sharing one pointer would free the same ramp twice when both textures go out of scope. The
	// stops must be copied too, hence the count of 2.
	ASSERT_NE(copy.getColorRamp(), nullptr);
	EXPECT_NE(copy.getColorRamp(), tex.getColorRamp());
	EXPECT_EQ(copy.getColorRamp()->getItems().size(), 2u);
	flatTexture_t assigned;
	// Assignment needs the same deep copy as construction, here into a texture that has no ramp
	// yet.
	assigned = tex;
	EXPECT_NE(assigned.getColorRamp(), tex.getColorRamp());

	// Creating again replaces the ramp (the old one is freed, which the leak check sees).
	tex.colorRampCreate("HSV", "constant", "far");
	// The pointer is fetched anew because any taken before the second create now refers to a freed
	// ramp. The replacement starts without stops, so the earlier two are gone.
	EXPECT_EQ(tex.getColorRamp()->getMode(), C_RAMP_HSV);
	EXPECT_TRUE(tex.getColorRamp()->getItems().empty());
}
