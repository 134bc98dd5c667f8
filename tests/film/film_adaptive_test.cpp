#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/film/image_film.h"
#include "tests/film/film_test_support.h"

using namespace tavrosa;
using namespace filmtest;

TEST(FilmAdaptiveCurve, DarkThresholdCurve)
{
	const struct
	{
		float brightness, threshold, tolerance;
	} cases[] = {
		{-1.f, 0.0001f, 0.f},  {0.05f, 0.0001f, 0.f}, {0.1f, 0.0001f, 0.f},   {0.15f, 0.00055f, 1e-7f},
		{0.2f, 0.001f, 1e-7f}, {1.f, 0.04f, 1e-7f},   {1.1f, 0.06f, 1e-6f},   {1.6f, 0.0975f, 1e-6f},
		{1.8f, 0.1f, 1e-7f},   {2.f, 0.1f, 0.f},      {1e30f, 0.1f, 0.f},     {NAN, 0.1f, 0.f},
	};
	// Tolerances: a few float roundings of the interpolation.
	for(const auto &c : cases)
		EXPECT_NEAR(imageFilm_t::dark_threshold_curve_interpolate(c.brightness), c.threshold, c.tolerance)
		    << c.brightness;
}

namespace
{

struct FilmPasses : ::testing::Test
{
	void SetUp() override
	{
		quietLog();
		session.setInteractive(false);
		session.setStatusRenderStarted();
		session.setPathImageOutput(dir.file("img"));
	}
	void TearDown() override
	{
		session.setInteractive(false);
		session.setStatusRenderFinished();
		session.setPathImageOutput("");
		env.setOutput2(nullptr);
	}

	imageFilm_t &makeFilm(int w, int h, int x0 = 0, int y0 = 0, colorOutput_t *o = nullptr, int tile = 4)
	{
		films.push_back(std::make_unique<imageFilm_t>(w, h, x0, y0, o ? *o : out, 1.f, imageFilm_t::filterBox, &env,
		                                              false, tile));
		imageFilm_t &f = *films.back();
		f.setProgressBar(nullptr);
		f.setColorSpace(LINEAR_RGB, 1.f);
		f.init(4);
		f.setAANoiseParams(false, 0, 0.f, 10, 0, 0.f);
		return f;
	}
	// One sample at the centre of image pixel (x, y): it reaches that pixel only, with weight 1.
	void splat(imageFilm_t &f, int x, int y, const colorA_t &c)
	{
		colorPasses_t cp(env.getRenderPasses());
		for(int i = 0; i < cp.size(); ++i) cp(i) = c;
		f.addSample(cp, x, y, 0.5f, 0.5f);
	}
	void fillFlat(imageFilm_t &f, float v)
	{
		for(int y = 0; y < f.getHeight(); ++y)
			for(int x = 0; x < f.getWidth(); ++x) splat(f, f.getCX0() + x, f.getCY0() + y, colorA_t(v, v, v, 1.f));
	}
	static std::set<std::pair<int, int>> flagged(const imageFilm_t &f)
	{
		std::set<std::pair<int, int>> s;
		for(int y = 0; y < f.getHeight(); ++y)
			for(int x = 0; x < f.getWidth(); ++x)
				if(f.doMoreSamples(f.getCX0() + x, f.getCY0() + y)) s.insert({x, y});
		return s;
	}
	static std::set<std::pair<int, int>> block(int x0, int y0, int x1, int y1)
	{
		std::set<std::pair<int, int>> s;
		for(int y = y0; y <= y1; ++y)
			for(int x = x0; x <= x1; ++x) s.insert({x, y});
		return s;
	}

	scratchDir_t dir{::testing::UnitTest::GetInstance()->current_test_info()->name()};
	testEnv_t env;
	recordOutput_t out;
	std::vector<std::unique_ptr<imageFilm_t>> films;
};

}  // namespace

TEST_F(FilmPasses, NonAdaptiveOrZeroThresholdPassSamplesEveryPixel)
{
	imageFilm_t &f = makeFilm(5, 3, 2, 7);
	fillFlat(f, 0.5f);
	f.setAAThreshold(0.f);
	EXPECT_EQ(f.nextPass(0, true, "test"), 15);
	EXPECT_EQ(flagged(f).size(), 15u);
	EXPECT_EQ(f.getCurrentPass(), 2);
	f.setAAThreshold(0.05f);
	EXPECT_EQ(f.nextPass(0, false, "test"), 15);
	EXPECT_TRUE(flagged(f).empty()) << "no flag is set, though the pass samples every pixel";
	EXPECT_TRUE(logHas("test: Rendering pass 3 of 4, resampling 15 pixels."));

	// A skipped pass counts but changes nothing else.
	tavLog.clearMemoryLog();
	EXPECT_EQ(f.nextPass(0, true, "test", true), 0);
	EXPECT_EQ(f.getCurrentPass(), 4);
	EXPECT_FALSE(logHas("Rendering pass"));
}

TEST_F(FilmPasses, AdaptivePassResamplesOnlyPixelsOverTheThreshold)
{
	const struct
	{
		const char *what;
		int x, y;         // film pixel of the bright spot
		float spot;       // its value over a flat 0.5
		std::set<std::pair<int, int>> expected;
	} cases[] = {
		// Each centre pixel is compared with its right, lower, lower-right and lower-left
		// neighbours, and both pixels of a differing pair are flagged.
		{"spot inside", 4, 3, 0.9f, block(3, 2, 5, 4)},
		{"difference below the threshold", 4, 3, 0.55f, {}},
		{"difference equal to the threshold", 4, 3, 0.75f, block(3, 2, 5, 4)},
		{"spot on the left edge", 0, 3, 0.9f, block(0, 2, 1, 4)},
		// The last column and row hold no centre pixels: only the pairs that reach them count.
		{"spot in the last column", 7, 3, 0.9f, {{6, 2}, {6, 3}, {7, 3}}},
		{"spot in the corner", 7, 5, 0.9f, {{6, 4}, {7, 5}}},
	};
	for(const auto &c : cases)
	{
		imageFilm_t &f = makeFilm(8, 6, 10, 20);
		for(int y = 0; y < 6; ++y)
			for(int x = 0; x < 8; ++x)
			{
				const float v = x == c.x && y == c.y ? c.spot : 0.5f;
				splat(f, 10 + x, 20 + y, colorA_t(v, v, v, 1.f));
			}
		f.setAAThreshold(0.25f);
		EXPECT_EQ(f.nextPass(0, true, "test"), static_cast<int>(c.expected.size())) << c.what;
		EXPECT_EQ(flagged(f), c.expected) << c.what;
		// Outside the film nothing is resampled.
		EXPECT_FALSE(f.doMoreSamples(9, 20));
		EXPECT_FALSE(f.doMoreSamples(18, 20));
	}
}

TEST_F(FilmPasses, UnsampledPixelsAndDegenerateFilms)
{
	imageFilm_t &f = makeFilm(4, 4);
	fillFlat(f, 0.5f);
	f.setAAThreshold(0.1f);
	EXPECT_EQ(f.nextPass(0, true, "test"), 0);

	// A pixel without samples is flagged with the neighbours it differs from, unless it lies in
	// the last row or column, which are never centre pixels: there only the pairs count.
	imageFilm_t &g = makeFilm(4, 4);
	for(int y = 0; y < 4; ++y)
		for(int x = 0; x < 4; ++x)
			if(!(x == 1 && y == 1) && !(x == 3 && y == 0)) splat(g, x, y, colorA_t(0.f, 0.f, 0.f, 1.f));
	g.setAAThreshold(0.1f);
	// Black and unsampled both read (0, 0, 0, 0) and (0, 0, 0, 1): luminance equal.
	EXPECT_EQ(g.nextPass(0, true, "test"), 1);
	EXPECT_EQ(flagged(g), (std::set<std::pair<int, int>>{{1, 1}}));

	for(auto size : {std::make_pair(1, 5), std::make_pair(6, 1)})
	{
		imageFilm_t &h = makeFilm(size.first, size.second);
		h.setAAThreshold(0.1f);
		EXPECT_EQ(h.nextPass(0, true, "test"), 0) << size.first << " x " << size.second;
	}
}

TEST_F(FilmPasses, ColourNoiseDarkDetectionAndVarianceWindow)
{
	// Two pixels of equal luminance but different colour.
	auto twoColours = [&](imageFilm_t &f) {
		fillFlat(f, 0.5f);
		splat(f, 2, 2, colorA_t(0.5f + 0.3f / 0.2126f, 0.5f - 0.3f / 0.7152f, 0.5f, 1.f));
		// Weight 2 there now: its mean is half way, still a colour shift at equal luminance.
	};
	{
		imageFilm_t &f = makeFilm(6, 6);
		twoColours(f);
		f.setAAThreshold(0.2f);
		EXPECT_EQ(f.nextPass(0, true, "test"), 0) << "luminance alone sees no difference";
		f.setAANoiseParams(true, 0, 0.f, 10, 0, 0.f);
		EXPECT_EQ(f.nextPass(0, true, "test"), 9);
	}
	{
		// Linear dark detection with factor 1: the threshold is brightness times the threshold,
		// so the same step is found in the dark and missed in the light.
		for(const float base : {0.1f, 0.9f})
		{
			imageFilm_t &f = makeFilm(6, 6);
			fillFlat(f, base);
			splat(f, 2, 2, colorA_t(base + 0.1f, base + 0.1f, base + 0.1f, 1.f));  // mean base + 0.05
			f.setAAThreshold(0.1f);
			EXPECT_EQ(f.nextPass(0, true, "test"), 0) << base;
			f.setAANoiseParams(false, 1, 1.f, 10, 0, 0.f);
			EXPECT_EQ(f.nextPass(0, true, "test"), base < 0.5f ? 9 : 0) << base;
			f.setAANoiseParams(false, 2, 0.f, 10, 0, 0.f);
			EXPECT_EQ(f.nextPass(0, true, "test"), 9) << "curve thresholds stay below 0.05 under brightness 1 " << base;
		}
	}
	{
		// One vertical edge between columns 5 and 6 of a 12 x 12 film: the pair test flags those
		// two columns. The variance window (edge e, half h = e / 2) counts, for each centre, the
		// differing pairs at offsets -h .. h - 2 along its row and column, and with enough of them
		// flags the e x e window around it.
		const struct
		{
			int edge, pixels, flagged;
		} windows[] = {
			{4, 0, 24},   // window off
			{4, 1, 72},   // centres in columns 5..7 see the edge: columns 3..8 flagged
			{4, 2, 24},   // one differing pair per row is not enough
			{8, 1, 144},  // centres in columns 3..9: every column
			{1, 1, 24},   // half 0: counts nothing, marks nothing
			{2, 1, 24},   // half 1: the window is the pair itself
		};
		for(const auto &w : windows)
		{
			imageFilm_t &f = makeFilm(12, 12);
			for(int y = 0; y < 12; ++y)
				for(int x = 0; x < 12; ++x) splat(f, x, y, x < 6 ? colorA_t(0.4f, 0.4f, 0.4f, 1.f) : colorA_t(0.6f, 0.6f, 0.6f, 1.f));
			f.setAAThreshold(0.15f);
			f.setAANoiseParams(false, 0, 0.f, w.edge, w.pixels, 0.f);
			EXPECT_EQ(f.nextPass(0, true, "test"), w.flagged) << "edge " << w.edge << ", pixels " << w.pixels;
		}
	}
}

TEST_F(FilmPasses, VarianceWindowOfAnySizeCountsTheOffsetsPastTheFilmEdge)
{
	// A window far larger than the film: every offset past an end of a row lands on the end pair,
	// and each counts. With a step between columns split - 1 and split of a 12 x 12 film and
	// half = 2^30 - 1, a centre at x sees the first pair from 2^30 - x offsets and an inner pair
	// from one. Such a window must cost the film's size, not its own.
	const int hugeEdge = std::numeric_limits<int>::max();
	const struct
	{
		int split, pixels, flagged;
	} windows[] = {
		{6, 1, 144},                // every centre sees the inner step once: the whole film
		{6, 2, 24},                 // once is not twice: the pair test's two columns only
		{1, 1 << 30, 144},          // the centres of column 0 count 2^30 offsets on the step
		{1, (1 << 30) + 1, 24},     // one more is more than any centre counts
		{11, (1 << 30) - 2, 144},   // the last pair, column 10: 2^30 - 12 + x offsets from a centre at x
		{11, (1 << 30) - 1, 23},    // pairs only; (10, 11) lies in the last row, which holds no centre
	};
	for(const auto &w : windows)
	{
		imageFilm_t &f = makeFilm(12, 12);
		for(int y = 0; y < 12; ++y)
			for(int x = 0; x < 12; ++x)
				splat(f, x, y, x < w.split ? colorA_t(0.4f, 0.4f, 0.4f, 1.f) : colorA_t(0.6f, 0.6f, 0.6f, 1.f));
		f.setAAThreshold(0.15f);
		f.setAANoiseParams(false, 0, 0.f, hugeEdge, w.pixels, 0.f);
		EXPECT_EQ(f.nextPass(0, true, "test"), w.flagged) << "step at " << w.split << ", pixels " << w.pixels;
	}
}

TEST_F(FilmPasses, TilesAreWrittenInFilmCoordinates)
{
	env.passes().extPass_add("IndexOB", "obj-index-abs");
	env.passes().extPass_add("Depth", "debug-aa-samples");
	imageFilm_t &f = makeFilm(6, 5, 3, 2, nullptr, 4);
	splat(f, 3, 2, colorA_t(0.5f, 2.3f, -1.f, 3.f));
	session.setInteractive(true);

	renderArea_t a;
	std::set<std::pair<int, int>> written;
	int tiles = 0;
	while(f.nextArea(0, a))
	{
		++tiles;
		EXPECT_EQ(a.innerX0, a.x + 1);  // border: ceil of the radius 0.501
		EXPECT_EQ(a.innerX1, a.x + a.width - 1);
		EXPECT_EQ(a.innerY1, a.y + a.height - 1);
		out.pixels.clear();
		f.finishArea(0, a);
		for(const auto &p : out.pixels) EXPECT_TRUE(written.insert(p.first).second);
		EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(a.width * a.height));
		EXPECT_TRUE(out.has(a.x - 3, a.y - 2)) << "film-relative";
	}
	EXPECT_EQ(tiles, f.getTileCount());
	EXPECT_EQ(written, block(0, 0, 5, 4));
	EXPECT_EQ(out.highlighted.size(), static_cast<std::size_t>(tiles));
	EXPECT_EQ(out.highlighted.front(), (std::array<int, 4>{3, 2, 7, 6})) << "image coordinates";
	EXPECT_EQ(out.flushedAreas.front(), (std::array<int, 4>{3, 2, 7, 6}));

	// The pixel of the first tile: combined clamped, index pass ceiled, sample weight raw.
	out.pixels.clear();
	a.x = 3;
	a.y = 2;
	a.width = 1;
	a.height = 1;
	f.finishArea(0, a);
	const auto &c = out.at(0, 0);
	EXPECT_FLOAT_EQ(c[0].R, 0.5f);
	EXPECT_FLOAT_EQ(c[0].G, 2.3f);
	EXPECT_FLOAT_EQ(c[0].B, 0.f);
	EXPECT_FLOAT_EQ(c[0].A, 1.f);
	EXPECT_FLOAT_EQ(c[1].G, 3.f);
	EXPECT_FLOAT_EQ(c[1].A, 1.f);
	EXPECT_FLOAT_EQ(c[2].R, 0.1f);
	EXPECT_FLOAT_EQ(c[2].A, 0.1f);
	EXPECT_TRUE(out.lastAlpha);
}

TEST_F(FilmPasses, RefusedPixelStopsTheHandOutButFinishesItsTile)
{
	imageFilm_t &f = makeFilm(8, 8, 0, 0, nullptr, 4);
	out.refuseCall = 0;
	renderArea_t first, second;
	ASSERT_TRUE(f.nextArea(0, first));
	ASSERT_TRUE(f.nextArea(0, second));  // handed out before the refusal
	f.finishArea(0, first);
	EXPECT_EQ(out.putCalls, 16);
	EXPECT_TRUE(f.isAborted());
	renderArea_t a;
	EXPECT_FALSE(f.nextArea(0, a));
	f.finishArea(0, second);
	EXPECT_EQ(out.putCalls, 32);
	// The next view starts again.
	f.init(1);
	EXPECT_TRUE(f.nextArea(0, a));
}

TEST_F(FilmPasses, PassCountAutoSavesFireOnTheirPasses)
{
	out.image = true;
	imageFilm_t &f = makeFilm(4, 4);
	fillFlat(f, 0.5f);
	f.setImagesAutoSaveIntervalType(2);
	f.setImagesAutoSaveIntervalPasses(2);
	f.setFilmFileSaveLoad(1);
	f.setFilmAutoSaveIntervalType(2);
	f.setFilmAutoSaveIntervalPasses(3);
	f.setAAThreshold(0.f);
	const std::string film = f.getFilmPath();
	std::vector<int> imageSaves, filmSaves;
	for(int pass = 2; pass <= 8; ++pass)
	{
		const int before = out.flushes;
		std::filesystem::remove(film);
		f.nextPass(0, true, "test");
		if(out.flushes > before) imageSaves.push_back(pass);
		if(std::filesystem::exists(film)) filmSaves.push_back(pass);
	}
	EXPECT_EQ(imageSaves, (std::vector<int>{3, 5, 7}));
	EXPECT_EQ(filmSaves, (std::vector<int>{4, 7}));

	// Not while no render is in progress, and the film only with an image output somewhere.
	session.setStatusRenderFinished();
	const int before = out.flushes;
	for(int k = 0; k < 4; ++k) f.nextPass(0, true, "test");
	EXPECT_EQ(out.flushes, before);

	session.setStatusRenderStarted();
	recordOutput_t memory;
	imageFilm_t &g = makeFilm(4, 4, 0, 0, &memory);
	g.setFilmFileSaveLoad(2);
	g.setFilmAutoSaveIntervalType(2);
	g.setFilmAutoSaveIntervalPasses(1);
	std::filesystem::remove(film);
	g.nextPass(0, true, "test");
	EXPECT_FALSE(std::filesystem::exists(film));
	recordOutput_t second;
	second.image = true;
	env.setOutput2(&second);
	g.nextPass(0, true, "test");
	EXPECT_TRUE(std::filesystem::exists(film)) << "the counter kept growing";
}

TEST_F(FilmPasses, TimeAutoSavesRunFromFinishedTiles)
{
	out.image = true;
	imageFilm_t &f = makeFilm(4, 4, 0, 0, nullptr, 4);
	f.setImagesAutoSaveIntervalType(1);
	f.setImagesAutoSaveIntervalSeconds(-1.0);  // every tile is past the interval
	f.setFilmFileSaveLoad(1);
	f.setFilmAutoSaveIntervalType(1);
	f.setFilmAutoSaveIntervalSeconds(-1.0);
	renderArea_t a;
	ASSERT_TRUE(f.nextArea(0, a));
	f.finishArea(0, a);  // the flush inside must not wait for the lock finishArea holds
	EXPECT_EQ(out.flushes, 1);
	EXPECT_TRUE(std::filesystem::exists(f.getFilmPath()));

	f.setImagesAutoSaveIntervalSeconds(1e9);
	f.finishArea(0, a);
	EXPECT_EQ(out.flushes, 1);
}

TEST_F(FilmPasses, ProgressOfTilesAndPasses)
{
	imageFilm_t &f = makeFilm(10, 6, 0, 0, nullptr, 4);
	auto *bar = new recordBar_t();
	f.setProgressBar(bar);  // the film owns it
	f.init(3);
	EXPECT_EQ(bar->total, 60);
	bar->setTag("render");
	session.setStatusRenderStarted();
	renderArea_t a;
	int tiles = 0;
	while(f.nextArea(0, a))
	{
		EXPECT_FALSE(bar->finished);
		f.finishArea(0, a);
		++tiles;
	}
	EXPECT_EQ(tiles, 6);
	EXPECT_TRUE(bar->finished);
	EXPECT_EQ(bar->steps, 60 - 2 * 2) << "every tile but the last one, which ends the bar";

	f.setAAThreshold(0.f);
	f.nextPass(0, true, "integrator");
	EXPECT_EQ(bar->inits, 2);
	EXPECT_EQ(bar->steps, 0);
	EXPECT_EQ(bar->tag, "Rendering pass 2 of 3, resampling 60 pixels.");

	// A save shows itself as the tag and puts the pass's tag back.
	EXPECT_TRUE(f.imageFilmSave());
	EXPECT_EQ(bar->tags.at(bar->tags.size() - 2), "Saving internal ImageFilm file");
	EXPECT_EQ(bar->tag, "Rendering pass 2 of 3, resampling 60 pixels.");

	session.setStatusRenderResumed();
	f.nextPass(0, true, "integrator");
	EXPECT_EQ(bar->tag, "Film loaded + Rendering pass 3 of 3, resampling 60 pixels.");
	EXPECT_TRUE(logHas("integrator: Film loaded + Rendering pass 3 of 3, resampling 60 pixels."));
}

TEST_F(FilmPasses, InteractiveRenderShowsThePixelsChosenForResampling)
{
	films.push_back(std::make_unique<imageFilm_t>(6, 6, 0, 0, out, 1.f, imageFilm_t::filterBox, &env, true, 4));
	imageFilm_t &f = *films.back();
	f.setProgressBar(nullptr);
	f.init(2);
	f.setAANoiseParams(false, 0, 0.f, 10, 0, 0.f);
	fillFlat(f, 0.5f);
	splat(f, 2, 2, colorA_t(2.5f, 2.5f, 0.5f, 1.f));  // mean (1.5, 1.5, 0.5)
	f.setAAThreshold(0.1f);
	session.setInteractive(true);
	EXPECT_EQ(f.nextPass(0, true, "test"), 9);
	EXPECT_EQ(out.putCalls, 9);
	EXPECT_EQ(out.flushes, 1);
	EXPECT_FALSE(out.lastAlpha);
	// Pixels whose green is not above their red show as (brightness, 0.7, brightness).
	const colorA_t &grey = out.at(1, 1)[0];
	EXPECT_FLOAT_EQ(grey.R, 0.5f);
	EXPECT_FLOAT_EQ(grey.G, 0.7f);
	EXPECT_FLOAT_EQ(grey.B, 0.5f);
	const float l = 0.2126f * 1.5f + 0.7152f * 1.5f + 0.0722f * 0.5f;
	EXPECT_NEAR(out.at(2, 2)[0].R, l, 1e-6f);  // a few float roundings
	EXPECT_FLOAT_EQ(out.at(2, 2)[0].G, 0.7f);
	EXPECT_NEAR(out.at(2, 2)[0].B, l, 1e-6f);
	EXPECT_FALSE(out.has(0, 0));
}

TEST(FilmPassesThreads, WorkersTakeEveryTileOnceWhileTheCallerFinishesThem)
{
	quietLog();
	scratchDir_t dir("threads");
	session.setPathImageOutput(dir.file("img"));
	session.setStatusRenderStarted();
	testEnv_t env;
	recordOutput_t out, saved;
	saved.image = true;
	env.setOutput2(&saved);
	imageFilm_t film(37, 29, 5, 3, out, 1.5f, imageFilm_t::filterGauss, &env, false, 8);
	film.setProgressBar(nullptr);
	film.init(1);
	// Every finished tile also flushes the whole film to the second output and saves the film
	// file, while the workers go on adding samples.
	film.setImagesAutoSaveIntervalType(1);
	film.setImagesAutoSaveIntervalSeconds(-1.0);
	film.setFilmFileSaveLoad(1);
	film.setFilmAutoSaveIntervalType(1);
	film.setFilmAutoSaveIntervalSeconds(-1.0);

	std::mutex queueMutex;
	std::condition_variable ready;
	std::deque<renderArea_t> queue;
	int running = 4;
	std::vector<std::thread> workers;
	for(int t = 0; t < 4; ++t)
		workers.emplace_back([&] {
			colorPasses_t cp(env.getRenderPasses());
			renderArea_t a;
			while(film.nextArea(0, a))
			{
				for(int y = a.y; y < a.y + a.height; ++y)
					for(int x = a.x; x < a.x + a.width; ++x)
					{
						cp(0) = colorA_t(0.25f, 0.5f, 0.75f, 1.f);
						film.addSample(cp, x, y, 0.5f, 0.5f);
					}
				std::lock_guard<std::mutex> lock(queueMutex);
				queue.push_back(a);
				ready.notify_one();
			}
			std::lock_guard<std::mutex> lock(queueMutex);
			--running;
			ready.notify_one();
		});

	int finished = 0;
	std::unique_lock<std::mutex> lock(queueMutex);
	while(running > 0 || !queue.empty())
	{
		ready.wait(lock, [&] { return !queue.empty() || running == 0; });
		while(!queue.empty())
		{
			renderArea_t a = queue.front();
			queue.pop_front();
			film.finishArea(0, a);  // the caller's thread, holding the queue's lock first
			++finished;
		}
	}
	lock.unlock();
	for(auto &w : workers) w.join();

	EXPECT_EQ(finished, film.getTileCount());
	EXPECT_EQ(out.pixels.size(), 37u * 29u);
	for(const auto &h : out.hits) ASSERT_EQ(h.second, 1);
	EXPECT_EQ(saved.flushes, finished);
	EXPECT_EQ(saved.putCalls, finished * 37 * 29);
	EXPECT_TRUE(std::filesystem::exists(film.getFilmPath()));
	session.setStatusRenderFinished();
	session.setPathImageOutput("");
}
