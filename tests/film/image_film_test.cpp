/*
 * Tests the path of a sample through the film: a filter footprint spreads it over nearby pixels,
 * each pixel sums weighted colours per pass, and dividing by the weight gives the image.
 * FilmFixture owns the environment, the output and the films made by makeFilm. Tests that need
 * more passes add them to the environment before they make a film, then call init, add samples and
 * read the buffers. The threaded tests compare a film filled by one thread with one filled by
 * eight, using values whose sums are exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/params.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"
#include "tests/film/film_test_support.h"

using namespace tavrosa;

namespace
{

// Accepts every pixel and keeps nothing.
struct nullOutput_t : colorOutput_t
{
	bool putPixel(int, int, int, const renderPasses_t *, const std::vector<colorA_t> &, bool) override { return true; }
	bool putPixel(int, int, int, const renderPasses_t *, int, const colorA_t &, bool) override { return true; }
	void flush(int, const renderPasses_t *) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t *) override {}
	void initViewsPasses(int views, int passes) override
	{
		numViews = views;
		numPasses = passes;
	}
	// -1 means init was never called, which keeps it apart from 0 views, a real result.
	int numViews = -1, numPasses = -1;
};

struct FilmFixture : ::testing::Test
{
	// Returns a film the fixture owns, so the pointer holds until the test ends. The start x0, y0
	// comes late here but third and fourth in the constructor. filterSize is a full width, which
	// the film halves and scales by filter.
	imageFilm_t *makeFilm(int w, int h, float filterSize, imageFilm_t::filterType filt, int x0 = 0, int y0 = 0,
	                      bool premult = false)
	{
		films.emplace_back(new imageFilm_t(w, h, x0, y0, out, filterSize, filt, &env, false, 8,
		                                   imageSpliter_t::orderLinear, premult));
		films.back()->setProgressBar(nullptr);  // keep the console quiet
		return films.back().get();
	}
	// Adds one sample with the same colour in each pass. x, y are image coordinates that include
	// the film's start, and dx, dy give the place inside the pixel.
	void splat(imageFilm_t &film, const colorA_t &c, int x, int y, float dx, float dy, float inv = 0.1f)
	{
		colorPasses_t cp(env.getRenderPasses());
		for(int i = 0; i < cp.size(); ++i) cp(i) = c;
		film.addSample(cp, x, y, dx, dy, nullptr, 0, 0, inv);
	}

	filmtest::testEnv_t env;  // its pass set the tests fill directly
	nullOutput_t out;
	// Declared last so that the films are destroyed first, while env and out, which they were
	// given, still exist.
	std::vector<std::unique_ptr<imageFilm_t>> films;
};

}  // namespace

TEST_F(FilmFixture, FilterRadiusIsScaledAndClamped)
{
	struct radiusCase
	{
		float size;
		imageFilm_t::filterType filt;
		float radius;
	};
	// The radius is half the size times a factor, 2 for gauss and 2.6 for mitchell, then held
	// between 0.501 and 4: gauss 5 gives 5, cut to 4; mitchell 1.5 gives 0.75 * 2.6 = 1.95. NaN
	// and negative sizes end at the lower bound, and an unknown filter number counts as box.
	const radiusCase cases[] = {
		{0.f, imageFilm_t::filterBox, 0.501f},      {-3.f, imageFilm_t::filterGauss, 0.501f},
		{NAN, imageFilm_t::filterLanczos, 0.501f},  {5.f, imageFilm_t::filterGauss, 4.f},
		{1.5f, imageFilm_t::filterMitchell, 1.95f}, {1.5f, imageFilm_t::filterBox, 0.75f},
		{3.f, imageFilm_t::filterLanczos, 1.5f},    {100.f, imageFilm_t::filterBox, 4.f},
		{1.5f, static_cast<imageFilm_t::filterType>(9), 0.75f},
	};
	for(const radiusCase &c : cases)
		EXPECT_FLOAT_EQ(makeFilm(4, 4, c.size, c.filt)->getFilterHalfWidth(), c.radius) << c.size << " " << c.filt;
}

TEST_F(FilmFixture, FilterTables)
{
	// The table has 16 x 16 entries, 16 to a line, over one quarter of the footprint. Entry 255
	// lies at (31/32, 31/32), about 1.37 radii out, so gauss and mitchell give 0 there while the
	// square box still gives 1.
	const imageFilm_t *box = makeFilm(4, 4, 1.5f, imageFilm_t::filterBox);
	for(int i = 0; i < 256; ++i) ASSERT_EQ(box->getFilterWeight(i), 1.f);
	const imageFilm_t *gauss = makeFilm(4, 4, 1.5f, imageFilm_t::filterGauss);
	EXPECT_LT(gauss->getFilterWeight(0), 1.f);
	EXPECT_GT(gauss->getFilterWeight(0), 0.98f);
	EXPECT_EQ(gauss->getFilterWeight(255), 0.f);
	const imageFilm_t *mitchell = makeFilm(4, 4, 1.5f, imageFilm_t::filterMitchell);
	// Table entry 0 sits at (1/32, 1/32) of the radius: Mitchell's x = 0.0883883 gives 0.8740695.
	EXPECT_NEAR(mitchell->getFilterWeight(0), 0.8740695f, 1e-5f);
	EXPECT_EQ(mitchell->getFilterWeight(255), 0.f);  // r > 1 is x > 2
	// Entry 15 has r of about 0.969, so x = 2r is about 1.94, just inside the outer lobe.
	EXPECT_LT(mitchell->getFilterWeight(15), 0.f);   // the negative lobe
	const imageFilm_t *lanczos = makeFilm(4, 4, 1.5f, imageFilm_t::filterLanczos);
	// sinc(r) sinc(r / 2) at r = 0.0441942 is 0.99599; the fast sine's absolute error of about
	// 1.1e-3, divided by the small angles, allows 0.025.
	EXPECT_NEAR(lanczos->getFilterWeight(0), 0.99599f, 0.025f);
	for(int i = 1; i < 16; ++i) EXPECT_LE(gauss->getFilterWeight(i), gauss->getFilterWeight(i - 1));
}

TEST_F(FilmFixture, ConstantColourComesBackWithEveryFilter)
{
	// Stratified samples over every pixel; the footprints cross the 8-pixel tile borders.
	const colorA_t c(0.3f, 0.6f, 0.9f, 1.f);
	for(auto filt : {imageFilm_t::filterBox, imageFilm_t::filterMitchell, imageFilm_t::filterGauss,
	                 imageFilm_t::filterLanczos})
	{
		imageFilm_t *film = makeFilm(20, 12, 2.f, filt, 5, 3);
		film->init(1);
		// Samples use image coordinates from (5, 3) on, while the buffer read below starts at (0,
		// 0). The two bits of s pick 0.25 or 0.75 in x and in y.
		for(int y = 3; y < 15; ++y)
			for(int x = 5; x < 25; ++x)
				for(int s = 0; s < 4; ++s) splat(*film, c, x, y, 0.25f + 0.5f * (s & 1), 0.25f + 0.5f * (s >> 1));
		const auto *buf = film->getPassBuffer(0);
		for(int y = 0; y < 12; ++y)
			for(int x = 0; x < 20; ++x)
			{
				// A pixel holds the sum of weight times colour and the sum of weights, so for a
				// constant colour the quotient is that colour, even where some weights are
				// negative.
				const colorA_t n = (*buf)(x, y).normalized();
				// Float sums of up to a few hundred weighted terms: a few ulps each.
				ASSERT_NEAR(n.R, c.R, 1e-5f) << filt << " at " << x << "," << y;
				ASSERT_NEAR(n.G, c.G, 1e-5f);
				ASSERT_NEAR(n.B, c.B, 1e-5f);
				ASSERT_NEAR(n.A, c.A, 1e-5f);
			}
	}
}

TEST_F(FilmFixture, FootprintStopsAtTheFilmEdge)
{
	imageFilm_t *film = makeFilm(6, 6, 4.f, imageFilm_t::filterBox, 10, 20);  // radius 2
	film->init(1);
	// The sample lies on the corner of the first pixel. Centres 0.5 and 1.5 away are within the
	// radius of 2, and those on the other side fall off the film, leaving 2 x 2 pixels.
	splat(*film, colorA_t(1.f), 10, 20, 0.f, 0.f);
	const auto *buf = film->getPassBuffer(0);
	for(int y = 0; y < 6; ++y)
		for(int x = 0; x < 6; ++x) EXPECT_EQ((*buf)(x, y).weight, (x <= 1 && y <= 1) ? 1.f : 0.f) << x << "," << y;

	// A tiny radius reaches the next pixel only from the far edge of a pixel.
	imageFilm_t *small = makeFilm(4, 4, 0.f, imageFilm_t::filterBox);
	small->init(1);
	splat(*small, colorA_t(1.f), 1, 1, 0.5f, 0.5f);
	// From x = 1.9995 the next centre, 2.5, is 0.5005 away, inside the smallest radius of 0.501;
	// from 1.5 it is 1 away.
	splat(*small, colorA_t(1.f), 1, 2, 0.9995f, 0.5f);
	const auto *sb = small->getPassBuffer(0);
	EXPECT_EQ((*sb)(1, 1).weight, 1.f);
	EXPECT_EQ((*sb)(2, 1).weight, 0.f);
	EXPECT_EQ((*sb)(1, 2).weight, 1.f);
	EXPECT_EQ((*sb)(2, 2).weight, 1.f);

	// Samples outside the film or at positions that are not numbers add nothing.
	splat(*small, colorA_t(1.f), 40, 1, 0.5f, 0.5f);
	splat(*small, colorA_t(1.f), 1, 1, NAN, 0.5f);
	splat(*small, colorA_t(1.f), 1, 1, 0.5f, INFINITY);
	// 3e9 is finite but does not fit a 32-bit int, so checking for finite values alone would not
	// be enough before a conversion.
	splat(*small, colorA_t(1.f), 1, 1, 3e9f, 0.5f);
	EXPECT_EQ((*sb)(1, 1).weight, 1.f);
}

TEST_F(FilmFixture, ClampAndPremultiply)
{
	// Size 1 gives the smallest radius, so a centred sample lands on its own pixel with weight 1
	// and the buffer shows the stored colour directly.
	imageFilm_t *film = makeFilm(3, 3, 1.f, imageFilm_t::filterBox);
	film->init(1);
	// The last argument is the clamp bound. A colour above it is divided by its largest channel,
	// which keeps the ratios: (4, 2, 1) becomes (1, 0.5, 0.25).
	film->setAANoiseParams(false, 0, 0.f, 10, 0, 1.f);
	splat(*film, colorA_t(4.f, 2.f, 1.f, 1.f), 0, 0, 0.5f, 0.5f);
	splat(*film, colorA_t(0.5f, 3.f, 3.f, 0.5f), 1, 0, 0.5f, 0.5f);
	const auto *buf = film->getPassBuffer(0);
	const pixel_t p = (*buf)(0, 0);
	EXPECT_EQ(p.color.R, 1.f);
	EXPECT_EQ(p.color.G, 0.5f);
	EXPECT_EQ(p.color.B, 0.25f);
	EXPECT_EQ(p.color.A, 1.f);
	EXPECT_EQ((*buf)(1, 0).color.G, 1.f);  // the first of two equal largest channels is set
	EXPECT_EQ((*buf)(1, 0).color.B, 1.f);
	EXPECT_FLOAT_EQ((*buf)(1, 0).color.R, 0.5f / 3.f);

	imageFilm_t *pre = makeFilm(3, 3, 1.f, imageFilm_t::filterBox, 0, 0, true);
	pre->init(1);
	splat(*pre, colorA_t(0.8f, 0.6f, 0.4f, 0.f), 1, 1, 0.5f, 0.5f);
	splat(*pre, colorA_t(0.8f, 0.6f, 0.4f, 0.5f), 2, 2, 0.5f, 0.5f);
	const auto *pb = pre->getPassBuffer(0);
	// Alpha 0 makes the colour black, yet the sample still counts in the weight. Below, 0.8 * 0.5
	// = 0.4.
	EXPECT_EQ((*pb)(1, 1).color.R, 0.f);
	EXPECT_EQ((*pb)(1, 1).weight, 1.f);
	EXPECT_FLOAT_EQ((*pb)(2, 2).color.R, 0.4f);
}

TEST_F(FilmFixture, PassesAndAuxiliaryPassesAccumulateTheirOwnColours)
{
	env.passes().extPass_add("Depth", "z-depth-norm");
	env.passes().extPass_add("RenderPass_1", "debug-aa-samples");
	env.passes().extPass_add("RenderPass_2", "toon");
	// Has to follow the external requests, because it works out what they depend on: toon needs
	// the object edges, which get an auxiliary buffer.
	env.passes().auxPasses_generate();
	imageFilm_t *film = makeFilm(5, 5, 4.f, imageFilm_t::filterBox);  // radius 2: a 3 x 3 footprint here
	film->init(1);

	colorPasses_t cp(env.getRenderPasses());
	cp(intPassCombined) = colorA_t(1.f, 1.f, 1.f, 1.f);
	cp(intPassZDepthNorm) = colorA_t(0.5f, 0.5f, 0.5f, 1.f);
	cp(intPassDebugAASamples) = colorA_t(7.f);
	cp(intPassDebugSamplingFactor) = colorA_t(2.f, 0.f, 0.f, 1.f);
	// The sample sits at (2.5, 2.5). Centres exactly 2 away do not count, so the footprint is
	// columns and rows 1 to 3 and (0, 2) stays empty.
	film->addSample(cp, 2, 2, 0.5f, 0.5f, nullptr, 0, 0, 0.9f);

	EXPECT_EQ(film->getImagePassIndexFromIntPassType(intPassZDepthNorm), 1);
	EXPECT_EQ(film->getImagePassIndexFromIntPassType(intPassCombined), -1);  // index 0 is never returned
	EXPECT_EQ(film->getAuxImagePassIndexFromIntPassType(intPassDebugSamplingFactor), 0);
	EXPECT_EQ(film->getAuxImagePassIndexFromIntPassType(intPassDebugObjectsEdges), 1);
	EXPECT_EQ(film->getImagePassFromIntPassType(intPassEmit), nullptr);
	const auto *depth = film->getImagePassFromIntPassType(intPassZDepthNorm);
	const auto *factor = film->getImagePassFromIntPassType(intPassDebugSamplingFactor);
	ASSERT_EQ(depth, film->getPassBuffer(1));
	ASSERT_EQ(factor, film->getAuxPassBuffer(0));
	EXPECT_EQ((*depth)(1, 3).color.R, 0.5f);
	EXPECT_EQ((*factor)(3, 3).normalized().R, 2.f);
	EXPECT_EQ((*depth)(0, 2).weight, 0.f);

	const auto *aa = film->getPassBuffer(2);
	for(int y = 1; y <= 3; ++y)
		for(int x = 1; x <= 3; ++x)
		{
			// This pass ignores its input colour of 7 and sums the last argument of addSample,
			// shared over the footprint: 0.9 / 9 = 0.1.
			EXPECT_FLOAT_EQ((*aa)(x, y).weight, 0.1f);
			EXPECT_EQ((*aa)(x, y).color.R, 0.f);
		}

	// A new view clears the external passes and keeps the auxiliary ones.
	film->init(2);
	// depth and factor were taken before init(2), so these reads also need init to clear the
	// buffers in place.
	EXPECT_EQ((*depth)(1, 3).weight, 0.f);
	EXPECT_EQ((*factor)(3, 3).weight, 1.f);
	EXPECT_EQ(film->getNumPasses(), 2);
	EXPECT_EQ(film->getCurrentPass(), 1);
	EXPECT_EQ(film->getTileCount(), 1);
}

TEST_F(FilmFixture, DensitySamples)
{
	imageFilm_t *film = makeFilm(4, 4, 1.f, imageFilm_t::filterBox);
	film->addDensitySample(color_t(1.f), 1, 1, 0.5f, 0.5f);
	EXPECT_EQ(film->getNumDensitySamples(), 0);
	EXPECT_EQ(film->getDensityBuffer(), nullptr);

	film->setDensityEstimation(true);
	film->addDensitySample(color_t(0.5f, 1.f, 2.f), 1, 1, 0.5f, 0.5f);
	film->addDensitySample(color_t(0.5f, 1.f, 2.f), 1, 1, 0.5f, 0.5f);
	EXPECT_EQ(film->getNumDensitySamples(), 2);
	// Density is a plain sum, 2 + 2 = 4, with no division by a weight.
	EXPECT_EQ((*film->getDensityBuffer())(1, 1).B, 4.f);

	film->setDensityEstimation(false);
	EXPECT_EQ(film->getDensityBuffer(), nullptr);
	film->setDensityEstimation(true);
	// Switching off discards the sums, so switching on again starts from zero.
	EXPECT_EQ((*film->getDensityBuffer())(1, 1).B, 0.f);
	film->init(1);
	EXPECT_NE(film->getDensityBuffer(), nullptr);
}

TEST_F(FilmFixture, SettersAndSamplingOffsets)
{
	imageFilm_t *film = makeFilm(7, 5, 1.5f, imageFilm_t::filterBox, 2, 3);
	EXPECT_EQ(film->getTotalPixels(), 35);
	EXPECT_EQ(film->getCX0(), 2);
	EXPECT_EQ(film->getCY0(), 3);
	film->setComputerNode(3);
	film->setBaseSamplingOffset(7);
	// The node number is worth 100000: 3 * 100000 + 7. Base offsets below that cannot collide
	// between nodes.
	EXPECT_EQ(film->getBaseSamplingOffset(), 300007u);
	film->setSamplingOffset(11);
	EXPECT_EQ(film->getSamplingOffset(), 11u);
	EXPECT_TRUE(film->getBackgroundResampling());
	film->setBackgroundResampling(false);
	EXPECT_FALSE(film->getBackgroundResampling());
	// Adopting a bar and replacing it frees the first one (checked by the leak checker).
	film->setProgressBar(new ConsoleProgressBar_t(80));
	film->setProgressBar(nullptr);
}

TEST_F(FilmFixture, TileSizeBelowOneFallsBackToTheDefault)
{
	imageFilm_t film(40, 40, 0, 0, out, 1.5f, imageFilm_t::filterBox, &env, false, 0, imageSpliter_t::orderCentre,
	                 false);
	film.setProgressBar(nullptr);
	// A size of 0 gives 32, so each side of 40 takes two tiles, four in all.
	EXPECT_EQ(film.getTileSize(), 32);
	film.init(1);
	EXPECT_EQ(film.getTileCount(), 4);
}

TEST_F(FilmFixture, CreatedFromAnEmptyParameterMap)
{
	env.passes().extPass_add("Depth", "z-depth-norm");
	const paraMap_t params;
	std::unique_ptr<imageFilm_t> film(env.createImageFilm(params, out));
	ASSERT_TRUE(film);
	film->setProgressBar(nullptr);
	// The output learns its counts on creation: there are no view names, and the passes are
	// combined and depth.
	EXPECT_EQ(out.numViews, 0);
	EXPECT_EQ(out.numPasses, 2);
	EXPECT_EQ(film->getWidth(), 320);
	EXPECT_EQ(film->getHeight(), 240);
	EXPECT_EQ(film->getCX0(), 0);
	EXPECT_FLOAT_EQ(film->getFilterHalfWidth(), 0.75f);
	EXPECT_EQ(film->getTileSize(), 32);
	EXPECT_EQ(film->getTilesOrder(), imageSpliter_t::orderCentre);
	EXPECT_FALSE(film->getPremultiply());
	EXPECT_EQ(film->getColorSpace(), LINEAR_RGB);
	EXPECT_EQ(film->getColorSpace2(), LINEAR_RGB);
	EXPECT_EQ(film->getGamma(), 1.f);
	EXPECT_EQ(film->getImagesAutoSaveIntervalType(), 0);
	EXPECT_EQ(film->getFilmFileSaveLoad(), 0);
}

TEST_F(FilmFixture, CreatedFromParameters)
{
	struct paramCase
	{
		const char *filter, *order, *space;
		float gamma;
		float radius;
		imageSpliter_t::tilesOrderType tilesOrder;
		colorSpaces_t resultSpace;
		float resultGamma;
	};
	// Words are case-sensitive, so "Gauss" falls back to box. A manual gamma as close to 1 as
	// 1.0005, or a negative one, turns into linear with gamma 1, while sRGB keeps the given gamma.
	// An unknown colour space becomes sRGB, and "spiral" gives the centre order.
	const paramCase cases[] = {
		{"gauss", "linear", "Raw_Manual_Gamma", 2.2f, 1.5f, imageSpliter_t::orderLinear, RAW_MANUAL_GAMMA, 2.2f},
		{"Gauss", "random", "Raw_Manual_Gamma", 1.0005f, 0.75f, imageSpliter_t::orderRandom, LINEAR_RGB, 1.f},
		{"mitchell", "spiral", "Raw_Manual_Gamma", -1.f, 1.95f, imageSpliter_t::orderCentre, LINEAR_RGB, 1.f},
		{"lanczos", "linear", "sRGB", 1.8f, 0.75f, imageSpliter_t::orderLinear, SRGB, 1.8f},
		{"box", "linear", "something", 1.f, 0.75f, imageSpliter_t::orderLinear, SRGB, 1.f},
	};
	for(const paramCase &c : cases)
	{
		paraMap_t params;
		// Wrapped in std::string because a bare char pointer could convert to bool, which the map
		// also takes.
		params["filter_type"] = std::string(c.filter);
		params["tiles_order"] = std::string(c.order);
		params["color_space"] = std::string(c.space);
		params["gamma"] = c.gamma;
		params["width"] = 16;
		params["height"] = 8;
		params["tile_size"] = 0;
		params["premult"] = true;
		params["film_save_load"] = std::string("load-save");
		params["images_autosave_interval_type"] = std::string("pass-interval");
		params["film_autosave_interval_type"] = std::string("time-interval");
		std::unique_ptr<imageFilm_t> film(env.createImageFilm(params, out));
		film->setProgressBar(nullptr);
		SCOPED_TRACE(c.filter);
		EXPECT_FLOAT_EQ(film->getFilterHalfWidth(), c.radius);
		EXPECT_EQ(film->getTilesOrder(), c.tilesOrder);
		EXPECT_EQ(film->getColorSpace(), c.resultSpace);
		EXPECT_FLOAT_EQ(film->getGamma(), c.resultGamma);
		EXPECT_EQ(film->getTileSize(), 32);
		EXPECT_TRUE(film->getPremultiply());
		EXPECT_EQ(film->getWidth(), 16);
		EXPECT_EQ(film->getFilmFileSaveLoad(), 2);
		EXPECT_EQ(film->getImagesAutoSaveIntervalType(), 2);
		EXPECT_EQ(film->getFilmAutoSaveIntervalType(), 1);
	}

	// A film without pixels is empty rather than broken.
	paraMap_t bad;
	bad["width"] = -5;
	std::unique_ptr<imageFilm_t> film(env.createImageFilm(bad, out));
	film->setProgressBar(nullptr);
	EXPECT_EQ(film->getWidth(), 0);
	film->init(1);
	EXPECT_EQ(film->getTileCount(), 0);
	// The sample has to be dropped without touching a pixel, since the film has none.
	splat(*film, colorA_t(1.f), 0, 0, 0.5f, 0.5f);
}

using ImageFilmThreads = FilmFixture;

TEST_F(ImageFilmThreads, ConcurrentSamplesEqualSerialSums)
{
	// Box weights of 1 and colours in eighths make every sum exact, whatever the order of additions.
	env.passes().extPass_add("Depth", "z-depth-norm");
	env.passes().auxPasses_generate();
	// With radius 1.5 a pixel gets at most 9 * 8 * 40 = 2880 samples, or 23040 eighths, far below
	// the 2^24 up to which a float holds whole numbers exactly.
	const int w = 24, h = 16, threads = 8, rounds = 40;
	imageFilm_t *serial = makeFilm(w, h, 3.f, imageFilm_t::filterBox);
	imageFilm_t *parallel = makeFilm(w, h, 3.f, imageFilm_t::filterBox);
	serial->init(1);
	parallel->init(1);

	// Each call builds its own colour set, so the film is the one object the threads write to in
	// common.
	const auto work = [&](imageFilm_t *film, int t) {
		colorPasses_t cp(env.getRenderPasses());
		for(int r = 0; r < rounds; ++r)
			for(int y = 0; y < h; ++y)
				for(int x = 0; x < w; ++x)
				{
					const float v = static_cast<float>((x + y + t + r) % 8) * 0.125f;
					for(int i = 0; i < cp.size(); ++i) cp(i) = colorA_t(v, 1.f - v, 0.5f, 1.f);
					film->addSample(cp, x, y, 0.125f * static_cast<float>((t + r) % 8), 0.5f, nullptr, 0, 0, 0.f);
				}
	};
	for(int t = 0; t < threads; ++t) work(serial, t);
	std::vector<std::thread> pool;
	for(int t = 0; t < threads; ++t) pool.emplace_back(work, parallel, t);
	// Join before the checks: a failed ASSERT returns at once, and destroying a std::thread that
	// was not joined ends the program.
	for(auto &th : pool) th.join();

	for(int k = 0; k < 2; ++k)
	{
		const auto *a = serial->getPassBuffer(k);
		const auto *b = parallel->getPassBuffer(k);
		for(int y = 0; y < h; ++y)
			for(int x = 0; x < w; ++x)
			{
				ASSERT_EQ((*a)(x, y).weight, (*b)(x, y).weight) << k << " " << x << "," << y;
				ASSERT_EQ((*a)(x, y).color.R, (*b)(x, y).color.R);
				ASSERT_EQ((*a)(x, y).color.G, (*b)(x, y).color.G);
				ASSERT_EQ((*a)(x, y).color.A, (*b)(x, y).color.A);
			}
	}
	// Two empty films would compare equal, so some weight has to be there.
	EXPECT_GT((*serial->getPassBuffer(0))(5, 5).weight, 0.f);
	EXPECT_EQ((*serial->getAuxPassBuffer(0))(5, 5).weight, (*parallel->getAuxPassBuffer(0))(5, 5).weight);
}

TEST_F(ImageFilmThreads, FootprintsAcrossCellAndTileBordersSumExactly)
{
	// Box radius 4 gives footprints of 7 or 8 pixels per axis, so every sample reaches over the
	// 8-pixel tile borders and many over the 16-pixel lock cells (film-relative, hence the odd start).
	// Box weights of 1 and colours in eighths keep every sum exact whatever the order of additions.
	env.passes().extPass_add("Depth", "z-depth-norm");
	env.passes().extPass_add("Diffuse", "diffuse");
	env.passes().auxPasses_generate();
	const int w = 70, h = 45, x0 = 3, y0 = 5, threads = 8, tile = 8;
	imageFilm_t *serial = makeFilm(w, h, 8.f, imageFilm_t::filterBox, x0, y0);
	imageFilm_t *parallel = makeFilm(w, h, 8.f, imageFilm_t::filterBox, x0, y0);
	serial->init(1);
	parallel->init(1);

	// Thread t renders the tiles n with n % threads == t, as render workers do.
	const int tilesX = (w + tile - 1) / tile, tilesY = (h + tile - 1) / tile;
	// 70 x 45 pixels make 9 x 6 tiles, 54 in all; tile n has column n % 9 and row n / 9. The
	// std::min calls cut the last column to 6 pixels and the last row to 5.
	const auto work = [&](imageFilm_t *film, int t) {
		colorPasses_t cp(env.getRenderPasses());
		for(int n = t; n < tilesX * tilesY; n += threads)
			for(int y = y0 + (n / tilesX) * tile; y < std::min(y0 + h, y0 + (n / tilesX + 1) * tile); ++y)
				for(int x = x0 + (n % tilesX) * tile; x < std::min(x0 + w, x0 + (n % tilesX + 1) * tile); ++x)
					for(int s = 0; s < 6; ++s)
					{
						const float v = static_cast<float>((3 * x + 5 * y + s + t) % 8) * 0.125f;
						// Blue depends on the pass index, so colours that land in another pass's
						// buffer can show up.
						for(int i = 0; i < cp.size(); ++i) cp(i) = colorA_t(v, 1.f - v, 0.125f * static_cast<float>(i % 8), 1.f);
						film->addSample(cp, x, y, 0.0625f + 0.15625f * static_cast<float>(s), 0.9375f - 0.125f * static_cast<float>(s));
					}
	};
	for(int t = 0; t < threads; ++t) work(serial, t);

	// The caller's thread writes tiles out meanwhile, reading pixels that workers still splat into.
	std::atomic<int> running{threads};
	std::vector<std::thread> pool;
	for(int t = 0; t < threads; ++t)
		pool.emplace_back([&, t] {
			// t is captured by value because the loop variable changes while the thread runs.
			work(parallel, t);
			--running;
		});
	for(int n = 0; running.load() > 0; n = (n + 1) % (tilesX * tilesY))
	{
		renderArea_t a;
		a.x = x0 + (n % tilesX) * tile;
		a.y = y0 + (n / tilesX) * tile;
		// Border tiles keep the full size: the last column asks for film columns 64 to 71 although
		// the film ends at 69, so finishArea has to stop at the edge.
		a.width = a.height = tile;
		parallel->finishArea(0, a);
	}
	for(auto &th : pool) th.join();

	// A failed ASSERT returns from the lambda alone, so the remaining buffers are still compared.
	const auto expectSame = [&](const generic2DBuffer_t<pixel_t> &a, const generic2DBuffer_t<pixel_t> &b, const char *what,
	                            int k) {
		for(int y = 0; y < h; ++y)
			for(int x = 0; x < w; ++x)
			{
				const pixel_t &p = a(x, y), &q = b(x, y);
				ASSERT_EQ(p.weight, q.weight) << what << " " << k << " at " << x << "," << y;
				ASSERT_EQ(p.color.R, q.color.R) << what << " " << k << " at " << x << "," << y;
				ASSERT_EQ(p.color.G, q.color.G) << what << " " << k << " at " << x << "," << y;
				ASSERT_EQ(p.color.B, q.color.B) << what << " " << k << " at " << x << "," << y;
				ASSERT_EQ(p.color.A, q.color.A) << what << " " << k << " at " << x << "," << y;
			}
	};
	const renderPasses_t *passes = env.getRenderPasses();
	// Without this the auxiliary loop could run zero times and pass.
	ASSERT_GE(passes->auxPassesSize(), 1);
	for(int k = 0; k < passes->extPassesSize(); ++k) expectSame(*serial->getPassBuffer(k), *parallel->getPassBuffer(k), "pass", k);
	for(int k = 0; k < passes->auxPassesSize(); ++k)
		expectSame(*serial->getAuxPassBuffer(k), *parallel->getAuxPassBuffer(k), "aux pass", k);
	// With radius 4, samples from at least 7 x 7 pixels reach (30, 20), six per pixel: 294 in all.
	// Taking off 1 lets the strict comparison accept 294 itself.
	EXPECT_GT((*serial->getPassBuffer(0))(30, 20).weight, 6.f * 7.f * 7.f - 1.f);
}

// A film made without an environment renders the combined image alone: it has no second output
// and its passes are its own, through tiles, passes and the final flush.
TEST(FilmWithoutEnvironment, RendersTilesAndFlushesIntoItsOutput)
{
	const int w = 4, h = 2;
	// No expected channel is -1, so a pixel the film never writes stands out. mem is declared
	// before out and film because it has to outlive them.
	std::vector<float> mem(static_cast<std::size_t>(w * h * 4), -1.f);
	memoryIO_t out(w, h, mem.data());
	imageFilm_t film(w, h, 0, 0, out, 1.f, imageFilm_t::filterBox, nullptr, false, 8, imageSpliter_t::orderLinear);
	film.setProgressBar(nullptr);
	// There is no environment to take passes from, so the samples need a set with the film's own
	// layout, combined alone.
	const renderPasses_t combinedOnly;
	session.setStatusRenderStarted();
	film.init(2);
	for(int pass = 0; pass < 2; ++pass)
	{
		if(pass > 0) film.nextPass(0, false, "test");
		renderArea_t a;
		// nextArea hands out tiles until none is left. 4 x 2 pixels fit in one tile of 8, so the
		// body runs once per pass, and finishArea follows when the tile has its samples.
		while(film.nextArea(0, a))
		{
			for(int y = a.y; y < a.y + a.height; ++y)
				for(int x = a.x; x < a.x + a.width; ++x)
				{
					colorPasses_t cp(&combinedOnly);
					cp(0) = colorA_t(0.25f, 0.5f, 0.75f, 1.f);
					film.addSample(cp, x, y, 0.5f, 0.5f, &a);
				}
			film.finishArea(0, a);
		}
	}
	session.setStatusRenderFinished();
	film.flush(0, 3, nullptr);
	session.setStatusRenderStarted();
	// A constant colour comes back unchanged (box filter, alpha 1, no colour-space change).
	for(int i = 0; i < w * h; ++i)
	{
		// The two passes sum red to 0.5 with weight 2, which gives 0.25 again.
		EXPECT_FLOAT_EQ(mem[static_cast<std::size_t>(i * 4 + 0)], 0.25f) << "pixel " << i;
		EXPECT_FLOAT_EQ(mem[static_cast<std::size_t>(i * 4 + 1)], 0.5f) << "pixel " << i;
		EXPECT_FLOAT_EQ(mem[static_cast<std::size_t>(i * 4 + 2)], 0.75f) << "pixel " << i;
		EXPECT_FLOAT_EQ(mem[static_cast<std::size_t>(i * 4 + 3)], 1.f) << "pixel " << i;
	}
}
