/*
 * Drives the film's flush from samples to outputs: a test puts known samples into a film, calls
 * flush, and compares what recording outputs, an image file or the memory log received. Passes,
 * the badge position and the second output are chosen before the film is built, while the session
 * status set before a flush decides whether it counts as an auto-save or the end of a render. The
 * log settings and the session are globals shared by the tests, so the fixture sets them before
 * each test and resets part of them afterwards. Two tests bypass the film and check the render
 * information text and its durations directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/film/image_film.h"
#include "core/film/color_output.h"
#include "core/film/image_handler.h"
#include "core/film/render_info.h"
#include "core/foundation/dynamic_library.h"
#include "core/foundation/timer.h"
#include "tests/film/film_test_support.h"

using namespace tavrosa;
using namespace filmtest;

namespace
{

// Members are destroyed in reverse order, so films, declared last, goes before the outputs and the
// environment its elements were built with. Keep it last when adding members.
struct FilmFlush : ::testing::Test
{
	void SetUp() override
	{
		quietLog();
		tavLog.setParamsBadgePosition("none");
		tavLog.setDrawRenderSettings(true);
		tavLog.setDrawAANoiseSettings(true);
		tavLog.setLoggingFontSizeFactor(1.f);
		tavLog.setLoggingTitle("");
		tavLog.setLoggingAuthor("");
		tavLog.setLoggingContact("");
		tavLog.setLoggingComments("");
		// Flushes count as happening during a render unless a test calls setStatusRenderFinished
		// first. That status decides whether a plain output is flushed and whether the memory log
		// is emptied.
		session.setStatusRenderStarted();
		session.setPathImageOutput(dir.file("img"));
	}
	void TearDown() override
	{
		tavLog.setParamsBadgePosition("none");
		tavLog.setLoggingTitle("");
		session.setStatusRenderFinished();
		session.setPathImageOutput("");
		// The second output can point at an object owned by the test, so the environment lets go
		// of it here, while the fixture's members still exist.
		env.setOutput2(nullptr);
	}

	// Each film sits behind its own unique_ptr, so a returned reference stays valid when a later
	// call makes the vector grow; several tests build a second film. Passes are added to the
	// environment before this call.
	imageFilm_t &makeFilm(int w, int h, colorOutput_t &o)
	{
		films.push_back(std::make_unique<imageFilm_t>(w, h, 0, 0, o, 1.f, imageFilm_t::filterBox, &env));
		films.back()->setProgressBar(nullptr);
		// Linear output with gamma 1 leaves the main output's colours unconverted, which lets
		// tests compare them with the splatted numbers directly.
		films.back()->setColorSpace(LINEAR_RGB, 1.f);
		films.back()->init(1);
		return *films.back();
	}
	// One sample at the pixel centre: with the box filter of radius 0.501 it reaches that pixel only.
	void splat(imageFilm_t &f, int x, int y, const std::vector<colorA_t> &perPass)
	{
		// perPass is ordered by external pass index, with the combined pass first, and each entry
		// is stored under the matching internal pass type. It needs at least extPassesSize()
		// entries, since the indexing is unchecked.
		colorPasses_t cp(env.getRenderPasses());
		for(int k = 0; k < env.getRenderPasses()->extPassesSize(); ++k)
			cp(env.getRenderPasses()->intPassTypeFromExtPassIndex(k)) = perPass[static_cast<std::size_t>(k)];
		f.addSample(cp, x, y, 0.5f, 0.5f);
	}
	// Gives every pixel its own colour, so a shifted or swapped row or column shows up. From (0.2,
	// 0.3, 0.4), pixel (3, 2) gets (0.23, 0.32, 0.4). All external passes receive the same colour.
	void splatAll(imageFilm_t &f, const colorA_t &c)
	{
		for(int y = 0; y < f.getHeight(); ++y)
			for(int x = 0; x < f.getWidth(); ++x)
				splat(f, x, y, std::vector<colorA_t>(static_cast<std::size_t>(env.getRenderPasses()->extPassesSize()),
				                                     colorA_t(c.R + 0.01f * x, c.G + 0.01f * y, c.B, c.A)));
	}

	// The fixture is constructed while its test is current, so the test's name is already
	// available here and gives each test its own folder.
	scratchDir_t dir{::testing::UnitTest::GetInstance()->current_test_info()->name()};
	testEnv_t env;
	recordOutput_t out, out2;
	std::vector<std::unique_ptr<imageFilm_t>> films;
};

}  // namespace

TEST_F(FilmFlush, PixelValuesOfEachKindOfPass)
{
	env.passes().extPass_add("IndexOB", "obj-index-abs");
	env.passes().extPass_add("Depth", "debug-aa-samples");
	imageFilm_t &f = makeFilm(3, 1, out);
	// A fractional value tells a ceiling from plain rounding: 3.2 must come out as 4, not 3.
	const colorA_t index(3.2f, 3.2f, 3.2f, 3.2f);
	splat(f, 0, 0, {colorA_t(0.5f, 2.f, 0.25f, 0.5f), index, index});
	// Pixel 1 is skipped on purpose to show what a pixel without samples yields. The -0 channel
	// compares equal to 0 with either sign.
	splat(f, 2, 0, {colorA_t(-1.f, 0.5f, -0.f, 3.f), colorA_t(-2.5f, 0.2f, 0.f, 1.f), index});

	f.flush(0, 3, nullptr);
	ASSERT_EQ(out.pixels.size(), 3u);
	// The single sample comes back at full value, so the weight is divided out, and green 2 shows
	// that the combined pass has no upper clamp on colour.
	expectColor(out.at(0, 0)[0], 0.5f, 2.f, 0.25f, 0.5f, "combined");
	expectColor(out.at(0, 0)[1], 4.f, 4.f, 4.f, 1.f, "index pass, ceiling then alpha clamp");
	// The raw weight sum: invAAMaxPossibleSamples 0.1 over a footprint of one pixel.
	expectColor(out.at(0, 0)[2], 0.1f, 0.1f, 0.1f, 0.1f, "aa samples");
	for(int k = 0; k < 3; ++k) expectColor(out.at(1, 0)[k], 0.f, 0.f, 0.f, 0.f, "no sample");
	expectColor(out.at(2, 0)[0], 0.f, 0.5f, 0.f, 1.f, "negative channels and alpha clamped");
	// Green goes the other way: the ceiling of 0.2 is 1.
	expectColor(out.at(2, 0)[1], 0.f, 1.f, 0.f, 1.f, "index ceiling of -2.5 is -2, then 0");
	EXPECT_TRUE(out.lastAlpha);

	// Without the image flag only the index and sample passes carry values.
	out.pixels.clear();
	// The recorded pixels were cleared first, so values left from the previous flush cannot
	// satisfy these checks; at() throws if a pixel was not written again.
	f.flush(0, 2, nullptr);
	expectColor(out.at(0, 0)[0], 0.f, 0.f, 0.f, 0.f, "combined without flag 1");
	expectColor(out.at(0, 0)[1], 4.f, 4.f, 4.f, 1.f, "index pass whatever the flags");
}

TEST_F(FilmFlush, DensityImageIsAddedToTheFirstPass)
{
	imageFilm_t &f = makeFilm(2, 1, out);
	f.setDensityEstimation(true);
	f.addDensitySample(color_t(0.5f, 1.f, 2.f), 1, 0, 0.5f, 0.5f);
	f.addDensitySample(color_t(0.5f, 1.f, 2.f), 1, 0, 0.5f, 0.5f);
	// Pixel (1, 0) gets red 0.1 + 0.01 = 0.11 from the gradient, which is the base of the sum
	// expected below.
	splatAll(f, colorA_t(0.1f, 0.1f, 0.1f, 1.f));
	f.flush(0, 3, nullptr);
	// Factor: 2 pixels / 2 density samples = 1, over a density sum of twice the colour.
	expectColor(out.at(1, 0)[0], 0.11f + 1.f, 0.1f + 2.f, 0.1f + 4.f, 1.f, "density");
	// The neighbour keeps its plain colour, so both density samples stayed within their own pixel.
	expectColor(out.at(0, 0)[0], 0.1f, 0.1f, 0.1f, 1.f, "no density there");
}

TEST_F(FilmFlush, BadgeRowsAboveOrBelowTheImageOfImageOutputsOnly)
{
	out.image = true;
	const int bh = tavLog.getBadgeHeight();
	// The height depends on the settings drawn, which is why SetUp fixes them. It is already 150
	// here although the position is still "none", so the position does not enter into it.
	ASSERT_EQ(bh, 150);
	for(const char *position : {"top", "bottom"})
	{
		SCOPED_TRACE(position);
		tavLog.setParamsBadgePosition(position);
		recordOutput_t plain;
		env.setOutput2(&plain);  // not an image output: no badge, no offset
		out.pixels.clear();
		imageFilm_t &f = makeFilm(6, 4, out);
		splatAll(f, colorA_t(0.2f, 0.3f, 0.4f, 1.f));
		f.flush(0, 3, nullptr);

		const bool top = std::string(position) == "top";
		// With the badge on top, the image moves down by 150 rows and the badge starts at row 0.
		// At the bottom, the image stays at row 0 and the badge starts at row 4.
		const int imageRow0 = top ? bh : 0, badgeRow0 = top ? 0 : 4;
		EXPECT_EQ(out.rowsWritten(), 4 + bh);
		// The map holds one entry per coordinate, so 6 * 154 = 924 entries together with 154 rows
		// leave no gap and no stray pixel.
		EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(6 * (4 + bh)));
		for(int y = 0; y < 4; ++y)
			for(int x = 0; x < 6; ++x)
			{
				expectColor(out.at(x, imageRow0 + y)[0], 0.2f + 0.01f * x, 0.3f + 0.01f * y, 0.4f, 1.f, "image");
				expectColor(plain.at(x, y)[0], 0.2f + 0.01f * x, 0.3f + 0.01f * y, 0.4f, 1.f, "plain output");
			}
		EXPECT_EQ(plain.pixels.size(), 24u);
		const generic2DBuffer_t<colorA_t> *badge = f.getBadgeImage();
		ASSERT_NE(badge, nullptr);
		ASSERT_EQ(badge->getHeight(), bh);
		for(int y = 0; y < bh; ++y)
			for(int x = 0; x < 6; ++x)
			{
				const colorA_t &b = (*badge)(x, y), &o = out.at(x, badgeRow0 + y)[0];
				// Badge colours must arrive bit for bit, hence the exact comparison. ASSERT stops
				// at the first mismatch instead of reporting hundreds of pixels.
				ASSERT_EQ(o.R, b.R);
				ASSERT_EQ(o.G, b.G);
				ASSERT_EQ(o.A, 1.f);
			}
		// plain dies at the end of this iteration, so the environment must drop its pointer first.
		env.setOutput2(nullptr);
	}
}

TEST_F(FilmFlush, EveryExternalPassReachesBothOutputsWithTheirOwnSettings)
{
	env.passes().extPass_add("Depth", "z-depth-norm");
	env.passes().extPass_add("AO", "ao");
	env.setOutput2(&out2);
	imageFilm_t &f = makeFilm(2, 2, out);
	f.setColorSpace2(RAW_MANUAL_GAMMA, 2.f);
	f.setPremult2(true);
	// The three colours follow the order of the external passes: combined, then depth, then AO.
	// The terms in x and y make a transposed pixel visible.
	for(int y = 0; y < 2; ++y)
		for(int x = 0; x < 2; ++x)
			splat(f, x, y, {colorA_t(0.25f, 0.5f, 1.f, 0.5f), colorA_t(0.1f * x, 0.2f, 0.3f, 1.f),
			                colorA_t(0.4f, 0.1f * y, 0.6f, 1.f)});
	f.flush(0, 3, nullptr);

	ASSERT_EQ(out.pixels.size(), 4u);
	ASSERT_EQ(out2.pixels.size(), 4u);
	for(int y = 0; y < 2; ++y)
		for(int x = 0; x < 2; ++x)
		{
			const auto &a = out.at(x, y), &b = out2.at(x, y);
			ASSERT_EQ(a.size(), 3u);
			ASSERT_EQ(b.size(), 3u);
			expectColor(a[0], 0.25f, 0.5f, 1.f, 0.5f, "main combined");
			expectColor(a[1], 0.1f * x, 0.2f, 0.3f, 1.f, "main depth");
			expectColor(a[2], 0.4f, 0.1f * y, 0.6f, 1.f, "main ao");
			// The second output's gamma 2 (the engine's fast power, so the colour's own conversion
			// is the reference); the first pass is then premultiplied by its alpha.
			auto gamma2 = [](float r, float g, float bl) {
				colorA_t c(r, g, bl, 1.f);
				c.ColorSpace_from_linearRGB(RAW_MANUAL_GAMMA, 2.f);
				return c;
			};
			const colorA_t c0 = gamma2(0.25f, 0.5f, 1.f), c1 = gamma2(0.1f * x, 0.2f, 0.3f),
			               c2 = gamma2(0.4f, 0.1f * y, 0.6f);
			EXPECT_NEAR(c1.G, std::sqrt(0.2f), 1e-3f);  // it is a square root
			// Gamma comes before the alpha multiplication: red 0.25 becomes 0.5 and then 0.25. In
			// the opposite order it would be the root of 0.125, about 0.354.
			expectColor(b[0], c0.R * 0.5f, c0.G * 0.5f, c0.B * 0.5f, 0.5f, "second combined");
			expectColor(b[1], c1.R, c1.G, c1.B, 1.f, "second depth");
			expectColor(b[2], c2.R, c2.G, c2.B, 1.f, "second ao");
		}
	// During the render only image outputs are flushed (saved).
	EXPECT_EQ(out.flushes, 0);
	EXPECT_EQ(out2.flushes, 0);

	// A fetch into another output writes the second output again.
	recordOutput_t fetch;
	f.flush(0, 3, &fetch);
	EXPECT_EQ(fetch.pixels.size(), 4u);
	// Four pixels from each of the two flushes; the counter is not reset in between.
	EXPECT_EQ(out2.putCalls, 8);
}

TEST_F(FilmFlush, OneObjectAsBothOutputsGetsEachPixelOnceAndPreviewsNoSecondOutput)
{
	env.setOutput2(&out);
	imageFilm_t &f = makeFilm(3, 2, out);
	f.setColorSpace2(RAW_MANUAL_GAMMA, 2.f);
	splatAll(f, colorA_t(0.25f, 0.25f, 0.25f, 1.f));
	f.flush(0, 3, nullptr);
	// putCalls and hits are raised only by the putPixel overload that takes all passes at once, so
	// 6 calls with one hit each mean a single write per pixel.
	EXPECT_EQ(out.putCalls, 6);
	for(const auto &h : out.hits) EXPECT_EQ(h.second, 1);
	colorA_t viaSecond(0.25f, 0.25f, 0.25f, 1.f);
	viaSecond.ColorSpace_from_linearRGB(RAW_MANUAL_GAMMA, 2.f);
	// When both roles fall to one object, the write that remains is the one with the second
	// output's colour settings.
	expectColor(out.at(0, 0)[0], viaSecond.R, viaSecond.G, viaSecond.B, 1.f, "second output's gamma");
	EXPECT_NEAR(viaSecond.R, 0.5f, 1e-3f);

	recordOutput_t preview;
	preview.preview = true;
	env.setOutput2(&out2);
	imageFilm_t &p = makeFilm(3, 2, preview);
	splatAll(p, colorA_t(0.25f, 0.25f, 0.25f, 1.f));
	p.flush(0, 3, nullptr);
	EXPECT_EQ(preview.putCalls, 6);
	// The second output is set and would normally be written, but a main output that reports
	// itself as a preview keeps it untouched.
	EXPECT_EQ(out2.putCalls, 0);
}

TEST_F(FilmFlush, EndOfRenderSavesTheFilmAndEmptiesTheMemoryLog)
{
	out.image = true;
	tavLog.setParamsBadgePosition("bottom");
	tavLog.setLoggingTitle("Caf\xe9 title");  // not UTF-8: the render must still be written
	imageFilm_t &f = makeFilm(4, 3, out);
	f.setFilmFileSaveLoad(1);
	splatAll(f, colorA_t(0.5f, 0.5f, 0.5f, 1.f));
	// Must precede the flush: the finished status is what makes it the final one, which empties
	// the memory log.
	session.setStatusRenderFinished();
	f.flush(0, 3, nullptr);
	EXPECT_TRUE(std::filesystem::exists(f.getFilmPath()));
	EXPECT_EQ(out.rowsWritten(), 3 + tavLog.getBadgeHeight());
	EXPECT_EQ(out.flushes, 1);
	const auto log = tavLog.getMemoryLog();
	ASSERT_FALSE(log.empty());
	// The first entry being the closing message shows that all lines logged before it were
	// dropped.
	EXPECT_EQ(log.front().description, "imageFilm: Done.\n");
	// The lock was let go: a second flush (an image fetch) goes through.
	f.flush(0, 3, nullptr);
	EXPECT_EQ(out.flushes, 2);

	// No image output anywhere: no film file.
	std::filesystem::remove(f.getFilmPath());
	// This output leaves image false and no second output is set, so no film file may appear even
	// though the save mode is nonzero. The earlier film's file was removed so that it cannot be
	// mistaken for a new one.
	recordOutput_t memory;
	imageFilm_t &g = makeFilm(4, 3, memory);
	g.setFilmFileSaveLoad(2);
	g.flush(0, 3, nullptr);
	EXPECT_FALSE(std::filesystem::exists(g.getFilmPath()));
	EXPECT_EQ(memory.flushes, 1);  // "Flushing output" at the end of a render
}

TEST_F(FilmFlush, RenderInformationText)
{
	const struct
	{
		// start is the expected beginning of the text. Each line that is not empty ends in a
		// newline, author and contact are joined by a bar only when both are given, and one more
		// newline closes the block even when all four are empty.
		const char *title, *author, *contact, *comments, *start;
	} texts[] = {
		{"", "", "", "", "\nTavrosa ("},
		{"T", "A", "C", "X", "T\nA | C\nX\n\nTavrosa ("},
		{"", "A", "", "", "A\n\nTavrosa ("},
		{"", "", "C", "X", "C\nX\n\nTavrosa ("},
	};
	session.setStatusRenderFinished();
	for(const auto &t : texts)
	{
		tavLog.setLoggingTitle(t.title);
		tavLog.setLoggingAuthor(t.author);
		tavLog.setLoggingContact(t.contact);
		tavLog.setLoggingComments(t.comments);
		std::ostringstream s;
		writeRenderInformation(s, 640, 480, true);
		// rfind with position 0 can match only at the start, so this is a prefix test.
		EXPECT_EQ(s.str().rfind(t.start, 0), 0u) << s.str();
#ifdef _WIN32
		const std::string system = ") Windows ";
#else
		const std::string system = ") Linux ";
#endif
		EXPECT_NE(s.str().find(system + (sizeof(void *) == 8 ? "64bit (" : "32bit (")), std::string::npos) << s.str();
		EXPECT_NE(s.str().find(" | 640x480 | "), std::string::npos) << s.str();
	}
	// TearDown resets only the title, and the log object is global, so the other texts are cleared
	// here.
	tavLog.setLoggingAuthor("");
	tavLog.setLoggingContact("");
	tavLog.setLoggingComments("");

	auto info = [] {
		std::ostringstream s;
		// The last argument says whether the render is over, so it is taken from the session and
		// each status change below shows in the text.
		writeRenderInformation(s, 8, 8, !session.renderInProgress());
		return s.str();
	};
	session.setStatusRenderStarted();
	session.setStatusTotalPasses(5);
	// The loaded film counts as one of the 5 passes, which leaves "film loaded + 4 passes".
	session.setStatusRenderResumed();
	session.setStatusRenderFinished();
	EXPECT_NE(info().find(" | 8x8 | film loaded + 4 passes | Render time:"), std::string::npos) << info();
	// Starting again must drop the resumed mark: the next text says "3 passes" with no loaded
	// film.
	session.setStatusRenderStarted();
	session.setStatusTotalPasses(3);
	session.setStatusRenderFinished();
	EXPECT_NE(info().find(" | 8x8 | 3 passes | Render time:"), std::string::npos) << info();
	session.setStatusRenderStarted();
	session.setStatusTotalPasses(4);
	session.setStatusCurrentPass(2);
	session.setStatusCurrentPassPercent(42.5f);
	EXPECT_NE(info().find(" | in progress 42.5% of pass: 2 / 4 | Render time:"), std::string::npos) << info();
	// An abort keeps the pass number and percentage reached, so the text differs from the one in
	// progress only in its wording.
	session.setStatusRenderAborted();
	EXPECT_NE(info().find(" | stopped at 42.5% of pass: 2 / 4 | Render time:"), std::string::npos) << info();
}

TEST(FilmFlushTime, DurationsInTheStreamsFormat)
{
	// Without fixed, precision 2 means significant digits, so 12.4 gives 12 and 9.87 gives 9.9;
	// with fixed it means decimals. 3725.5 splits into 3600 + 120 + 5.5. Zero hours or minutes are
	// left out but seconds are always written, hours do not roll over into days (90000 s is 25h),
	// and negative time counts as 0.
	const struct
	{
		double seconds;
		bool fixed;
		const char *text;
	} cases[] = {
		{12.4, false, " 12s"},          {9.87, false, " 9.9s"},     {0.0, false, " 0s"},
		{3725.5, false, " 1h 2m 5.5s"}, {12.4, true, " 12.4s"},     {61.04, true, " 1m 1.0s"},
		{-1.0, false, " 0s"},           {90000.0, true, " 25h 0.0s"},
	};
	for(const auto &c : cases)
	{
		std::ostringstream s;
		if(c.fixed) s << std::fixed << std::setprecision(1);
		else s << std::setprecision(2);
		renderInfoWriteDuration(s, c.seconds);
		EXPECT_EQ(s.str(), c.text) << c.seconds;
	}
}

TEST_F(FilmFlush, BadgeAndImageReachAnImageFileThroughTheHandler)
{
	// The test PNG handler as the output's handler, sized for the image and the badge below it.
	dynamicLoadedLibrary_t png(TAV_TEST_PLUGIN_DIR "/png_test_handler" TAV_TEST_MODULE_SUFFIX);
	// png is declared before the handlers, so it is destroyed after them and their code stays
	// loaded while they are deleted.
	ASSERT_TRUE(png.isOpen());
	// The symbol carries no type, so this cast must match the plugin function's real signature;
	// nothing checks it.
	auto *reg = reinterpret_cast<void (*)(renderEnvironment_t &)>(png.getSymbol("registerPlugin"));
	ASSERT_NE(reg, nullptr);
	// Registration has to come before createImageHandler, which looks up the "png" type in the
	// same environment.
	reg(env);
	tavLog.setParamsBadgePosition("bottom");
	tavLog.setDrawAANoiseSettings(false);
	const int bh = tavLog.getBadgeHeight();
	// Leaving out the noise settings takes 40 rows off the usual 150.
	ASSERT_EQ(bh, 110);

	paraMap_t params;
	params["type"] = std::string("png");
	std::unique_ptr<imageHandler_t> handler(env.createImageHandler("output", params, false));
	ASSERT_TRUE(handler);
	// The handler needs room for image and badge together: 20 + 110 = 130 rows.
	handler->initForOutput(120, 20 + bh, env.getRenderPasses(), false, 0, 0, 0.f, true);
	const std::string file = dir.file("render.png");
	imageOutput_t image(handler.get(), file);
	imageFilm_t &f = makeFilm(120, 20, image);
	splatAll(f, colorA_t(0.2f, 0.4f, 0.6f, 1.f));
	session.setStatusRenderFinished();
	f.flush(0, 3, nullptr);

	std::unique_ptr<imageHandler_t> saved(env.createImageHandler("saved", params, false));
	ASSERT_TRUE(saved->loadFromFile(file));
	ASSERT_EQ(saved->getWidth(0), 120);
	ASSERT_EQ(saved->getHeight(0), 20 + bh);
	// 8-bit file: half a step of 1/255 either way.
	const float step = 0.5f / 255.f + 1e-6f;
	for(int y = 0; y < 20; ++y)
		for(int x = 0; x < 120; ++x)
		{
			const colorA_t c = saved->getPixel(x, y, 0);
			// The gradient passes 1 beyond column 80 (column 119 would be 1.39), and the 8-bit
			// file cannot hold more than 1, so the expected value is capped.
			ASSERT_NEAR(c.R, 0.2f + 0.01f * x > 1.f ? 1.f : 0.2f + 0.01f * x, step) << x << " " << y;
			ASSERT_NEAR(c.B, 0.6f, step);
		}
	// The badge: the icon in the bottom right corner, grey text or black elsewhere.
	const generic2DBuffer_t<colorA_t> &badge = *f.getBadgeImage();
	for(int y = 0; y < bh; ++y)
		for(int x = 0; x < 120; ++x)
			ASSERT_NEAR(saved->getPixel(x, 20 + y, 0).G, badge(x, y).G, step) << x << " " << y;
	// Samples column 50, row 115: 10 columns into the last 80 and 15 rows above the lower edge.
	EXPECT_GT(saved->getPixel(120 - 80 + 10, 20 + bh - 15, 0).R, 0.2f) << "the icon's sphere";

	// A handler sized for the image alone refuses the badge rows with a log line; nothing is
	// written past its buffer.
	tavLog.clearMemoryLog();
	std::unique_ptr<imageHandler_t> small(env.createImageHandler("small", params, false));
	small->initForOutput(120, 20, env.getRenderPasses(), false, 0, 0, 0.f, true);
	imageOutput_t smallImage(small.get(), dir.file("small.png"));
	imageFilm_t &g = makeFilm(120, 20, smallImage);
	splatAll(g, colorA_t(0.2f, 0.4f, 0.6f, 1.f));
	session.setStatusRenderStarted();  // an auto-save: the memory log keeps its lines
	g.flush(0, 3, nullptr);
	EXPECT_TRUE(std::filesystem::exists(dir.file("small.png")));
	// Rows 0 to 19 fit, so the first pixel refused is the start of the first badge row, at y = 20.
	EXPECT_TRUE(logHas("ImageBuffer: pixel (0, 20) lies outside the 120 x 20 image"));
	tavLog.setDrawAANoiseSettings(true);
}

using FilmFlushThreads = FilmFlush;

// An auto-save flushes while the photon workers still add density samples: the flush must take
// the sample count and the buffer under the density lock (the ThreadSanitizer build sees it).
TEST_F(FilmFlushThreads, FlushDuringDensitySamplingReadsUnderTheLock)
{
	imageFilm_t &f = makeFilm(4, 2, out);
	f.setDensityEstimation(true);
	// Each worker adds to the column with its own number, so workers must not exceed the film's
	// width of 4.
	constexpr int workers = 4, perWorker = 2000;
	std::vector<std::thread> threads;
	for(int t = 0; t < workers; ++t)
		threads.emplace_back([&f, t] {
			for(int i = 0; i < perWorker; ++i) f.addDensitySample(color_t(1.f, 2.f, 4.f), t, 1, 0.5f, 0.5f);
		});
	// These flushes see an unpredictable number of samples, so their pixels are not checked; they
	// only overlap with the workers.
	for(int k = 0; k < 20; ++k) f.flush(0, 3, nullptr);
	for(std::thread &t : threads) t.join();

	// Every sample counted: 8 pixels / 8000 samples, over 2000 samples per pixel of row 1.
	f.flush(0, 3, nullptr);
	// The factor 8 / 8000 = 0.001 times a sum of 2000 * (1, 2, 4) gives (2, 4, 8). The sums are
	// whole numbers that a float holds exactly, so one lost sample would show. Alpha stays 0
	// because density adds none and no camera sample was splatted.
	for(int x = 0; x < workers; ++x) expectColor(out.at(x, 1)[0], 2.f, 4.f, 8.f, 0.f, "density");
	expectColor(out.at(0, 0)[0], 0.f, 0.f, 0.f, 0.f, "no density there");
}
