/*
 * Checks that pixel stores return what was written, within the precision of the chosen format, and
 * that an image handler builds a store for each external pass. The buffer tests write through
 * setColor and read through getColor, so packing and unpacking are tested as a pair. The handler
 * tests fill a pass set first, hand it to initForOutput and then reach pixels by image index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/film/image_buffer.h"
#include "core/film/image_handler.h"
#include "core/film/render_passes.h"
#include "tests/film/film_test_support.h"

using namespace tavrosa;
using filmtest::expectColor;

namespace
{

// A handler that keeps its images in memory only.
class memoryHandler_t : public imageHandler_t
{
public:
	bool loadFromFile(const std::string &) override { return false; }
	bool saveToFile(const std::string &, int) override { return true; }
	bool alpha() const { return hasAlpha; }
};

}  // namespace

TEST(Generic2DBuffer, ColumnsOfDefaultElements)
{
	generic2DBuffer_t<colorA_t> b(3, 2);
	EXPECT_EQ(b.getWidth(), 3);
	EXPECT_EQ(b.getHeight(), 2);
	// A default colorA_t is opaque black, so a fresh element has alpha 1; reset() below has to
	// restore this value, not zeros.
	expectColor(b(2, 1), 0, 0, 0, 1);
	b(2, 1) = colorA_t(0.5f);
	b(0, 1) = colorA_t(0.25f);
	expectColor(b(2, 1), 0.5f, 0.5f, 0.5f, 0.5f);
	expectColor(b(1, 1), 0, 0, 0, 1);
	b.reset();
	expectColor(b(2, 1), 0, 0, 0, 1);
	EXPECT_TRUE(b.inside(2, 1));
	EXPECT_FALSE(b.inside(3, 0));
	EXPECT_FALSE(b.inside(0, -1));
	const generic2DBuffer_t<int> empty(-4, 5);
	EXPECT_FALSE(empty.inside(0, 0));
}

TEST(ImageBuffer, PackedFormatsReadBackAsDocumented)
{
	struct packCase
	{
		int channels, optimization;
		colorA_t in;
		float r, g, b, a;
	};
	// Expected fractions are the stored integer over the largest one the format holds: 0.5 * 1023
	// = 511.5 rounds to 512, giving 512/1023. With optimisation 3, 0.5 becomes the byte 128, read
	// back over 248, 252 or 224, the largest bytes with three, two or five low bits cleared. One
	// channel keeps the mean, (0.2 + 0.4 + 0.6) / 3 = 0.4, or 102 of 255. Where no alpha is stored
	// it reads 1.
	const packCase cases[] = {
		{4, 1, {0.1f, 0.2f, 0.3f, 0.4f}, 0.1f, 0.2f, 0.3f, 0.4f},
		{4, 2, {1.f, 0.5f, 0.f, 1.f}, 1.f, 512.f / 1023.f, 0.f, 1.f},
		{4, 3, {1.f, 1.f, 1.f, 1.f}, 1.f, 1.f, 1.f, 1.f},
		{4, 3, {1.f, 1.f, 1.f, 0.5f}, 1.f, 1.f, 1.f, 128.f / 224.f},
		{3, 1, {0.1f, 0.2f, 0.3f, 0.4f}, 0.1f, 0.2f, 0.3f, 1.f},
		{3, 2, {1.f, 0.5f, 0.f, 0.f}, 1.f, 512.f / 1023.f, 0.f, 1.f},
		{3, 3, {1.f, 1.f, 1.f, 0.f}, 1.f, 1.f, 1.f, 1.f},
		{3, 3, {0.5f, 0.5f, 0.5f, 0.f}, 128.f / 248.f, 128.f / 252.f, 128.f / 248.f, 1.f},
		{1, 1, {0.2f, 0.4f, 0.6f, 0.f}, 0.4f, 0.4f, 0.4f, 1.f},
		{1, 2, {0.2f, 0.4f, 0.6f, 0.f}, 102.f / 255.f, 102.f / 255.f, 102.f / 255.f, 1.f},
		{1, 3, {0.2f, 0.4f, 0.6f, 0.f}, 102.f / 255.f, 102.f / 255.f, 102.f / 255.f, 1.f},
	};
	for(const packCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.channels << " channels, optimisation " << c.optimization);
		imageBuffer_t buf(2, 2, c.channels, c.optimization);
		EXPECT_TRUE(buf.setColor(1, 0, c.in));
		expectColor(buf.getColor(1, 0), c.r, c.g, c.b, c.a);
		// The neighbours stay as new.
		const colorA_t fresh = buf.getColor(0, 1);
		EXPECT_EQ(fresh.R, 0.f);
	}
}

TEST(ImageBuffer, PackedFormatsSaturateInsteadOfWrapping)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	for(int optimization : {2, 3})
	{
		imageBuffer_t rgba(1, 1, 4, optimization);
		// Clamping has to come before packing: 1.02 * 1023 is about 1043, which in ten bits would
		// wrap to 19. NaN must end as 0.
		rgba.setColor(0, 0, colorA_t(1.02f, -0.1f, nan, 7.f));
		expectColor(rgba.getColor(0, 0), 1.f, 0.f, 0.f, 1.f);
		imageBuffer_t rgb(1, 1, 3, optimization);
		rgb.setColor(0, 0, colorA_t(1e20f, -5.f, 2.f, 0.f));
		expectColor(rgb.getColor(0, 0), 1.f, 0.f, 1.f, 1.f);
	}
}

TEST(ImageBuffer, WithoutStoreAndOutsideTheImageNothingIsWritten)
{
	// Two channels have no store: the write reports false and reads give transparent black, unlike
	// the opaque black of an unwritten pixel.
	imageBuffer_t twoChannels(2, 2, 2, 1);
	EXPECT_FALSE(twoChannels.setColor(0, 0, colorA_t(1.f)));
	expectColor(twoChannels.getColor(0, 0), 0, 0, 0, 0);
	imageBuffer_t badOptimization(2, 2, 4, 7);
	badOptimization.setColor(0, 0, colorA_t(1.f));
	expectColor(badOptimization.getColor(0, 0), 0, 0, 0, 0);

	imageBuffer_t b(3, 2, 4, 1);
	// Each position is one step over one edge. In a flat row-major array (3, 0) would still be a
	// valid element, so both axes need their own check.
	for(auto xy : {std::make_pair(3, 0), std::make_pair(0, 2), std::make_pair(-1, 0), std::make_pair(0, -1)})
	{
		EXPECT_FALSE(b.setColor(xy.first, xy.second, colorA_t(1.f)));
		expectColor(b.getColor(xy.first, xy.second), 0, 0, 0, 0);
	}
	expectColor(b.getColor(2, 1), 0, 0, 0, 1);
}

TEST(ImageBuffer, ColourSpaceConversionOnStore)
{
	const colorA_t c(0.5f, 0.25f, 0.75f, 0.3f);
	imageBuffer_t b(3, 1, 4, 1);
	b.setColor(0, 0, c, LINEAR_RGB, 2.2f);
	b.setColor(1, 0, c, RAW_MANUAL_GAMMA, 1.f);
	b.setColor(2, 0, c, SRGB, 1.f);
	expectColor(b.getColor(0, 0), 0.5f, 0.25f, 0.75f, 0.3f);
	expectColor(b.getColor(1, 0), 0.5f, 0.25f, 0.75f, 0.3f);
	colorA_t linear = c;
	linear.linearRGB_from_ColorSpace(SRGB, 1.f);
	expectColor(b.getColor(2, 0), linear.R, linear.G, linear.B, 0.3f);
	// Guards against a conversion that does nothing in both the store and the expected value.
	EXPECT_LT(b.getColor(2, 0).R, 0.5f);
}

TEST(ImageBuffer, DenoisedCopyKeepsFormatAndPixels)
{
	imageBuffer_t b(2, 3, 3, 2);
	b.setColor(1, 2, colorA_t(0.5f, 0.25f, 1.f, 1.f));
	const imageBuffer_t copy = b.getDenoisedLDRBuffer(1.f, 2.f, 3.f);
	EXPECT_EQ(copy.getWidth(), 2);
	EXPECT_EQ(copy.getHeight(), 3);
	EXPECT_EQ(copy.getNumChannels(), 3);
	// Comparing with b's own read-back keeps the format's rounding out of the test: 0.5 already
	// reads as 512/1023.
	const colorA_t a = b.getColor(1, 2), c = copy.getColor(1, 2);
	expectColor(c, a.R, a.G, a.B, a.A);
}

TEST(ImageHandler, PreparedForOutputPerExternalPass)
{
	renderPasses_t passes;
	passes.extPass_add("Depth", "z-depth-norm");
	passes.extPass_add("Emit", "emit");
	struct outCase
	{
		bool alpha, gray;
		int channels;
	};
	// Grey wins over alpha: the last case asks for both and gets one channel, so its alpha reads
	// 1.
	for(const outCase c : {outCase{true, false, 4}, outCase{false, false, 3}, outCase{true, true, 1}})
	{
		memoryHandler_t h;
		EXPECT_EQ(h.getHighestImgIndex(), -1);
		EXPECT_FALSE(h.isHDR());
		EXPECT_FALSE(h.isMultiLayer());
		EXPECT_FALSE(h.denoiseEnabled());
		EXPECT_EQ(h.getTextureOptimization(), 2);
		h.initForOutput(5, 4, &passes, true, 1, 2, 0.5f, c.alpha, true, c.gray);
		EXPECT_EQ(h.getHighestImgIndex(), 2);
		EXPECT_TRUE(h.isMultiLayer());
		EXPECT_TRUE(h.denoiseEnabled());
		EXPECT_EQ(h.alpha(), c.alpha);
		EXPECT_EQ(h.getWidth(2), 5);
		EXPECT_EQ(h.getHeight(2), 4);
		h.putPixel(4, 3, colorA_t(0.3f, 0.6f, 0.9f, 0.5f), 1);
		const colorA_t got = h.getPixel(4, 3, 1);
		// The grey case stores (0.3 + 0.6 + 0.9) / 3 = 0.6, so this holds for the three formats.
		EXPECT_FLOAT_EQ(got.G, 0.6f);
		EXPECT_FLOAT_EQ(got.A, c.channels == 4 ? 0.5f : 1.f);
		EXPECT_THROW(h.putPixel(0, 0, colorA_t(1.f), 3), std::out_of_range);
		EXPECT_THROW(h.getPixel(0, 0, -1), std::out_of_range);

		h.clearImgBuffers();
		EXPECT_EQ(h.getHighestImgIndex(), 2);
		h.putPixel(0, 0, colorA_t(1.f), 0);  // a cleared entry ignores writes
		expectColor(h.getPixel(0, 0, 0), 0, 0, 0, 0);
	}
}

TEST(ImageHandler, DestructionFreesBuffersStillHeld)
{
	// Run under the leak checker: a handler that never clears its buffers must not leak them.
	renderPasses_t passes;
	auto *h = new memoryHandler_t;
	h->initForOutput(8, 8, &passes, false, 3, 3, 0.8f, true, false, false);
	// A second call appends: with one pass per call the highest index becomes 1.
	h->initForOutput(8, 8, &passes, false, 3, 3, 0.8f, true, false, false);
	EXPECT_EQ(h->getHighestImgIndex(), 1);
	// Deleting through the base pointer needs its destructor to be virtual.
	imageHandler_t *base = h;
	delete base;
}
