// The tiled renderer on the caller's thread: sample counts of the first and the adaptive passes,
// sample positions, numbers, lens and time samples, zero-weight rays, the per-sample pass
// treatment, the depth passes, threshold lowering and abort, through a real scene and film.

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"
#include "core/shading/sample_sequences.h"
#include "tests/common/quiet_bar.h"
#include "tests/shading/tiled_test_support.h"

namespace {

using namespace tavrosa;
using namespace tiledtest;

// Radical inverse of i in a base, in double: what a Halton dimension holds at index i.
double radicalInverse(unsigned base, std::uint32_t i)
{
	double r = 0.0, f = 1.0 / base;
	for(; i; i /= base, f /= base) r += f * (i % base);
	return r;
}

std::uint32_t scrambleOf(int x, int y)
{
	return tileSampling::fnv32a(static_cast<std::uint32_t>(y) * tileSampling::fnv32a(static_cast<std::uint32_t>(x)));
}

std::string show(const colorA_t& c)
{
	return "(" + std::to_string(c.R) + ", " + std::to_string(c.G) + ", " + std::to_string(c.B) + ", " + std::to_string(c.A) + ")";
}

float frac(float v)
{
	return v - std::floor(v);
}

class TiledRender : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tavLog.clearMemoryLog();
		session.setDifferentialRaysEnabled(false);
	}
	void TearDown() override { session.setDifferentialRaysEnabled(false); }
	const quietLog_t quiet{"debug"};  // every message in memory, none on the console
};

TEST_F(TiledRender, FirstPassSamplesEveryPixelAndWritesItOut)
{
	struct sizeCase_t
	{
		int w, h, samples, tile;
	};
	for(const sizeCase_t c : {sizeCase_t{10, 7, 3, 4}, sizeCase_t{5, 5, 1, 2}, sizeCase_t{3, 9, 2, 16}})
	{
		settings_t s;
		s.samples = c.samples;
		s.tileSize = c.tile;
		rig_t rig(c.w, c.h, s);
		tavLog.clearMemoryLog();
		ASSERT_TRUE(rig.render());
		for(int y = 0; y < c.h; ++y)
			for(int x = 0; x < c.w; ++x)
			{
				ASSERT_EQ(rig.integrator.count(x, y), c.samples) << x << "," << y << " in " << c.w << "x" << c.h;
				// A sample on a pixel's far edge also reaches the neighbour: at least, not exactly.
				ASSERT_GE(rig.filmSamples(x, y), static_cast<float>(c.samples)) << x << "," << y << " in " << c.w << "x" << c.h;
				// Raw colours and box weights: the output holds the film's mean colour as it is.
				const float* px = rig.outPixel(x, y);
				const colorA_t mean = rig.passValue(extPassCombined, x, y);
				EXPECT_EQ(px[0], mean.R);
				EXPECT_EQ(px[1], mean.G);
				EXPECT_EQ(px[2], mean.B);
				EXPECT_EQ(px[3], 1.f);
			}
		EXPECT_EQ(rig.integrator.threadsSeen.load(), 1u) << "one thread renders on the caller's thread as index 0";
		EXPECT_EQ(logCount("TestTiled: Rendering 1 passes"), 1);
		EXPECT_EQ(logCount("Max. " + std::to_string(c.samples) + " total samples"), 1);
		EXPECT_EQ(logCount("TestTiled: Overall rendertime: "), 1);
		EXPECT_EQ(logCount("Sample multiplier"), 0) << "no adaptive pass in a one-pass render";
	}
}

TEST_F(TiledRender, OnePassPixelPositions)
{
	for(const int samples : {1, 4})
	{
		settings_t s;
		s.samples = samples;
		rig_t rig(4, 3, s);
		rig.camera.record = true;
		rig.integrator.record = true;
		ASSERT_TRUE(rig.render());
		ASSERT_EQ(rig.camera.calls.size(), static_cast<std::size_t>(4 * 3 * samples));
		std::set<float> times;
		for(std::size_t i = 0; i < rig.camera.calls.size(); ++i)
		{
			const auto& call = rig.camera.calls[i];
			const int k = static_cast<int>(i) % samples;  // one thread: a pixel's samples in order
			const float dx = frac(call.px), dy = frac(call.py);
			if(samples == 1)
			{
				EXPECT_EQ(dx, 0.5f);
				EXPECT_EQ(dy, 0.5f);
			}
			else
			{
				EXPECT_EQ(dx, (static_cast<float>(k) + 0.5f) / static_cast<float>(samples)) << "stratified in x";
				EXPECT_GE(dy, 0.f);
				EXPECT_LT(dy, 1.f);
			}
			EXPECT_EQ(call.lu, 0.5f) << "a camera without lens gets the lens centre";
			EXPECT_EQ(call.lv, 0.5f);
			times.insert(rig.integrator.samples[i].time);
		}
		EXPECT_GT(times.size(), static_cast<std::size_t>(4 * 3 * samples) / 2) << "times vary between pixels";
	}
}

TEST_F(TiledRender, SampleNumbersAndPositionsAcrossPassesAndNodes)
{
	settings_t s;
	s.samples = 2;
	s.passes = 2;
	s.incSamples = 3;
	s.threshold = 0.f;  // every pixel takes the adaptive pass
	rig_t rig(5, 4, s);
	rig.film->setComputerNode(1);
	rig.integrator.record = true;
	ASSERT_TRUE(rig.render());

	std::map<int, std::vector<int>> numbers;
	std::map<int, std::vector<std::pair<float, float>>> positions;
	for(const sampleRecord_t& r : rig.integrator.samples)
	{
		numbers[r.pixelIndex].push_back(r.sampleIndex);
		positions[r.pixelIndex].push_back({frac(r.from.x), frac(r.from.y)});
		EXPECT_EQ(r.pixelScramble, scrambleOf(r.pixelIndex % 5, r.pixelIndex / 5));
	}
	ASSERT_EQ(numbers.size(), 20u);
	std::set<std::pair<float, float>> firstSamples;
	for(const auto& p : numbers)
	{
		EXPECT_EQ(p.second, (std::vector<int>{100000, 100001, 100002, 100003, 100004}))
		    << "node 1 starts at 100000 and the adaptive pass continues after the first pass's samples";
		const auto& pos = positions[p.first];
		const std::set<std::pair<float, float>> distinct(pos.begin(), pos.end());
		EXPECT_EQ(distinct.size(), pos.size())
		    << "no position repeats within a pixel, across passes included";
		// Row 0 hashes y x hash(x) = 0 for every column: the whole row shares one scramble.
		if(p.first >= 5) firstSamples.insert(pos[0]);
	}
	EXPECT_EQ(firstSamples.size(), 15u) << "every pixel off row 0 scrambles its positions differently";
	EXPECT_EQ(rig.film->getSamplingOffset(), 5u);
}

TEST_F(TiledRender, LensAndTimeSamples)
{
	settings_t s;
	s.samples = 3;
	rig_t rig(3, 2, s);
	rig.camera.lensSampled = true;
	rig.camera.record = true;
	rig.integrator.record = true;
	ASSERT_TRUE(rig.render());
	ASSERT_EQ(rig.camera.calls.size(), 18u);
	for(std::size_t i = 0; i < rig.camera.calls.size(); ++i)
	{
		const int k = static_cast<int>(i) % 3;
		const sampleRecord_t& r = rig.integrator.samples[i];
		const std::uint32_t start = scrambleOf(r.pixelIndex % 3, r.pixelIndex / 3);
		// Sample k takes the point after index start + k; the sequences step in double and
		// hand out floats.
		EXPECT_NEAR(rig.camera.calls[i].lu, radicalInverse(3, start + k + 1), 1e-6);
		EXPECT_NEAR(rig.camera.calls[i].lv, radicalInverse(5, start + k + 1), 1e-6);
		const sampleRecord_t& first = rig.integrator.samples[i - k];
		EXPECT_GE(r.time, 0.f);
		EXPECT_LE(r.time, 1.f);
		// Times step by 1/n from the pixel's start and wrap at 1 (float sums: a few ulps).
		EXPECT_NEAR(frac(r.time - first.time + 1.f), static_cast<float>(k) / 3.f, 1e-6f);
	}
}

TEST_F(TiledRender, DifferentialRaysThroughTheNeighbouringPixels)
{
	for(const bool enabled : {false, true})
	{
		settings_t s;
		s.samples = 2;
		rig_t rig(3, 3, s);
		session.setDifferentialRaysEnabled(enabled);  // after the environment's constructor cleared it
		rig.integrator.record = true;
		ASSERT_TRUE(rig.render());
		for(const sampleRecord_t& r : rig.integrator.samples)
		{
			ASSERT_EQ(r.hasDifferentials, enabled);
			if(!enabled) continue;
			EXPECT_FLOAT_EQ(r.xFrom.x, r.from.x + 1.f);
			EXPECT_FLOAT_EQ(r.xFrom.y, r.from.y);
			EXPECT_FLOAT_EQ(r.yFrom.x, r.from.x);
			EXPECT_FLOAT_EQ(r.yFrom.y, r.from.y + 1.f);
		}
	}
}

TEST_F(TiledRender, ZeroWeightSamplesReachTheFilmWithInitialColours)
{
	settings_t s;  // one sample at the pixel centre: nothing reaches a neighbour
	rig_t rig(5, 2, s);
	rig.camera.zeroColumns = 2;
	ASSERT_TRUE(rig.render());
	for(int y = 0; y < 2; ++y)
		for(int x = 0; x < 5; ++x)
		{
			EXPECT_EQ(rig.integrator.count(x, y), x < 2 ? 0 : 1) << "no integration of a weight-0 ray";
			EXPECT_EQ(rig.filmSamples(x, y), 1.f) << "but the sample is added";
			const float* px = rig.outPixel(x, y);
			EXPECT_EQ(px[0], x < 2 ? 0.f : static_cast<float>(x));
			EXPECT_EQ(px[3], 1.f) << "the initial combined colour is opaque black";
		}
}

TEST_F(TiledRender, PassColoursAfterIntegrate)
{
	// The camera weighs every ray 0.5: weighted passes halve, others keep their value; alpha
	// above 1 is cut to 1 first.
	struct maskCase_t
	{
		bool invert, only;
		colorA_t mask;
	};
	// The mask written is (2, 0.5, -1, 0.25): colour clamped to (1, 0.5, 0), maybe inverted
	// (alpha too), then, unless mask-only, times the weighted combined colour (1, 2, 0.5).
	const maskCase_t cases[] = {
	    {false, false, colorA_t(1.f, 1.f, 0.f, 0.25f)},
	    {true, false, colorA_t(0.f, 1.f, 0.5f, 0.75f)},
	    {false, true, colorA_t(1.f, 0.5f, 0.f, 0.25f)},
	    {true, true, colorA_t(0.f, 0.5f, 1.f, 0.75f)},
	};
	for(const maskCase_t& c : cases)
	{
		settings_t s;
		rig_t rig(2, 2, s, [&](renderPasses_t& p) {
			p.extPass_add("Emit", "emit");
			p.extPass_add("AO", "ao");
			p.extPass_add("IndexOB", "obj-index-mask");
			p.set_pass_mask_invert(c.invert);
			p.set_pass_mask_only(c.only);
		});
		rig.camera.weight = 0.5f;
		rig.integrator.shade = [](int, int) { return colorA_t(2.f, 4.f, 1.f, 1.f); };
		rig.integrator.extraPasses = [](colorPasses_t& p) {
			p.probe_set(intPassEmit, colorA_t(2.f, 4.f, 6.f, 3.f));
			p.probe_set(intPassAO, colorA_t(2.f, 4.f, 6.f, 3.f));
			p.probe_set(intPassObjIndexMask, colorA_t(2.f, 0.5f, -1.f, 0.25f));
		};
		ASSERT_TRUE(rig.render());
		const colorA_t combined = rig.passValue(extPassCombined, 1, 1);
		EXPECT_EQ(show(combined), show(colorA_t(1.f, 2.f, 0.5f, 0.5f)));
		EXPECT_EQ(show(rig.passValue(extPassEmit, 1, 1)), show(colorA_t(1.f, 2.f, 3.f, 0.5f)));
		EXPECT_EQ(show(rig.passValue(extPassAO, 1, 1)), show(colorA_t(2.f, 4.f, 6.f, 1.f)));
		EXPECT_EQ(show(rig.passValue(extPassIndexOB, 1, 1)), show(c.mask)) << "invert " << c.invert << " only " << c.only;
	}
}

TEST_F(TiledRender, DepthPasses)
{
	struct depthCase_t
	{
		const char* what;
		float farClip;
		std::vector<float> depths;     // quad depth per column pair; 0: nothing there
		std::vector<float> normDepth;  // expected "z-depth-norm" per column pair
	};
	const depthCase_t cases[] = {
	    // Range 2..10 from the scan of the scene: 6 lies half way.
	    {"scanned range", -1.f, {2.f, 6.f, 10.f, 0.f}, {1.f, 0.5f, 0.f, 0.f}},
	    // The camera's clip distances 0..20 set the range without a scan.
	    {"clip range", 20.f, {2.f, 6.f, 10.f, 0.f}, {0.9f, 0.7f, 0.5f, 0.f}},
	    // Every hit at one distance leaves no range: hits show the nearest depth.
	    {"one depth", -1.f, {4.f, 4.f, 0.f, 0.f}, {1.f, 1.f, 0.f, 0.f}},
	};
	for(const depthCase_t& c : cases)
	{
		settings_t s;
		s.farClip = c.farClip;
		rig_t rig(8, 2, s, [](renderPasses_t& p) {
			p.extPass_add("Depth", "z-depth-abs");
			p.extPass_add("Mist", "mist");
			p.extPass_add("Vector", "z-depth-norm");
		});
		rig.camera.record = true;
		rig.integrator.intersectScene = true;
		rig.scene.startGeometry();
		for(std::size_t q = 0; q < c.depths.size(); ++q)
			if(c.depths[q] > 0.f)
			{
				const float x0 = 2.f * static_cast<float>(q);
				rig.addQuad(static_cast<unsigned>(q + 1), x0 - 0.1f, -1.f, x0 + 1.9f, 3.f, c.depths[q]);
			}
		rig.scene.endGeometry();
		ASSERT_TRUE(rig.scene.update());
		ASSERT_TRUE(rig.render());
		if(c.farClip > -1.f)
		{
			EXPECT_EQ(rig.camera.calls.size(), 16u) << "clip distances need no scan";
		}
		for(int x = 0; x < 8; ++x)
		{
			const float d = c.depths[static_cast<std::size_t>(x / 2)];
			const float e = c.normDepth[static_cast<std::size_t>(x / 2)];
			// The clip range's inverse 1/20 is inexact in float.
			EXPECT_NEAR(rig.passValue(extPassVector, x, 1).R, e, 1e-6f) << c.what << " column " << x;
			EXPECT_NEAR(rig.passValue(extPassMist, x, 1).R, 1.f - e, 1e-6f) << c.what << " column " << x;
			// A miss keeps the tmax the camera gave: the far clip distance, or unbounded.
			const float missDepth = c.farClip > -1.f ? c.farClip : 1e11f;
			EXPECT_EQ(rig.passValue(extPassDepth, x, 1).R, d > 0.f ? d : missDepth) << c.what << " column " << x;
		}
	}
}

TEST_F(TiledRender, AdaptivePassSamplesOnlyFlaggedPixels)
{
	settings_t s;
	s.samples = 1;
	s.passes = 2;
	s.incSamples = 2;
	s.threshold = 0.1f;
	rig_t rig(12, 8, s);
	rig.integrator.shade = [](int x, int) { return x < 6 ? colorA_t(0.f, 0.f, 0.f, 1.f) : colorA_t(1.f); };
	ASSERT_TRUE(rig.render());
	int flagged = 0;
	for(int y = 0; y < 8; ++y)
		for(int x = 0; x < 12; ++x)
		{
			const bool more = rig.film->doMoreSamples(x, y);
			flagged += more;
			EXPECT_EQ(rig.integrator.count(x, y), more ? 3 : 1) << x << "," << y;
		}
	EXPECT_GT(flagged, 0);
	EXPECT_LT(flagged, 12 * 8) << "only the pixels along the edge are resampled";
}

TEST_F(TiledRender, SamplingFactorScalesAdaptiveSamples)
{
	// Columns with factors 2, 0.5, 0, 1 and 3.4; the adaptive pass has 2 samples per pixel.
	const float factors[] = {2.f, 0.5f, 0.f, 1.f, 3.4f};
	struct factorCase_t
	{
		bool backgroundResampling;
		int extra[5];  // samples of the adaptive pass per column
	};
	const factorCase_t cases[] = {
	    {true, {4, 2, 2, 2, 7}},   // a factor of 0 counts as 1
	    {false, {4, 2, 0, 2, 7}},  // a factor of 0 gets nothing
	};
	for(const factorCase_t& c : cases)
	{
		settings_t s;
		s.samples = 1;
		s.passes = 2;
		s.incSamples = 2;
		s.threshold = 0.f;
		s.backgroundResampling = c.backgroundResampling;
		rig_t rig(5, 3, s);
		rig.integrator.samplingFactor = [&](int x, int) { return factors[x]; };
		ASSERT_TRUE(rig.render());
		for(int y = 0; y < 3; ++y)
			for(int x = 0; x < 5; ++x)
				EXPECT_EQ(rig.integrator.count(x, y), 1 + c.extra[x])
				    << "factor " << factors[x] << " background resampling " << c.backgroundResampling;
	}
}

TEST(TiledSampling, AdaptiveSampleCount)
{
	struct countCase_t
	{
		float factor;
		int n, expected;
	};
	const countCase_t cases[] = {
	    {2.f, 3, 6},     {0.5f, 3, 3},  {1.f, 3, 3},         {0.f, 3, 0},          {-1.f, 3, 0},
	    {1.25f, 2, 3},   {1.5f, 3, 5},  {1e30f, 4, INT_MAX}, {std::nanf(""), 3, 3}, {2.f, 0, 0},
	};
	for(const countCase_t& c : cases)
		EXPECT_EQ(tileSampling::adaptiveSampleCount(c.factor, c.n), c.expected) << c.factor << " x " << c.n;
}

TEST(TiledSampling, PixelHashAndLarcherPillichshammer)
{
	EXPECT_EQ(tileSampling::fnv32a(0u), 0x4B95F515u) << "FNV-1a of four zero bytes";
	EXPECT_EQ(tileSampling::fnv32a(0x64636261u), 0xCE3479BDu) << "FNV-1a of the bytes \"abcd\"";
	struct lpCase_t
	{
		std::uint32_t index;
		double value;
	};
	// Bit i set contributes the value with the top i + 1 bits set.
	for(const lpCase_t& c : {lpCase_t{0u, 0.0}, lpCase_t{1u, 0.5}, lpCase_t{2u, 0.75}, lpCase_t{3u, 0.25},
	                         lpCase_t{4u, 0.875}, lpCase_t{0x80000000u, 1.0 - 0x1p-32}})
		EXPECT_EQ(tileSampling::larcherPillichshammer(c.index), c.value) << c.index;
	// Against the definition, digit by digit, on scattered indices.
	for(std::uint32_t i = 0, index = 12345u; i < 2000; ++i, index = index * 1664525u + 1013904223u)
	{
		std::uint32_t r = 0, v = 0x80000000u;
		for(int bit = 0; bit < 32; ++bit, v |= v >> 1)
			if((index >> bit) & 1u) r ^= v;
		ASSERT_EQ(tileSampling::larcherPillichshammer(index), static_cast<double>(r) * 0x1p-32) << index;
	}
}

TEST_F(TiledRender, ThresholdLoweredBelowTheFloorAndSampleNumbersGrowOverUnrenderedPasses)
{
	// Halves 0.05 apart: below the threshold 0.1, so the first adaptive pass resamples nothing,
	// which is below the floor of half the image: the threshold drops by 80% to 0.02 and the
	// next pass resamples the edge, numbering its samples after the pass that was not rendered.
	settings_t s;
	s.samples = 2;
	s.passes = 3;
	s.incSamples = 3;
	s.threshold = 0.1f;
	s.resampledFloor = 50.f;
	rig_t rig(8, 4, s);
	rig.integrator.record = true;
	rig.integrator.shade = [](int x, int) { return x < 4 ? colorA_t(0.5f, 0.5f, 0.5f, 1.f) : colorA_t(0.55f, 0.55f, 0.55f, 1.f); };
	ASSERT_TRUE(rig.render());
	EXPECT_EQ(logCount("TestTiled: Resampled pixels (0) below the floor (16): new AA Threshold (-80%) for next pass = 0.02"), 1);
	const std::string settingsText = " passes=3 samples=2 inc_samples=3 resamp.floor=50\nsample.mul=1 light.sam.mul=1 "
	                                 "ind.sam.mul=1\ncol.noise=0 AA thr=0.1 var.edge=10 var.pix=0 clamp=0 ind.clamp=0";
	const std::string aaText = tavLog.getAANoiseSettings();
	ASSERT_GE(aaText.size(), settingsText.size());
	EXPECT_EQ(aaText.substr(aaText.size() - settingsText.size()), settingsText);
	int resampled = 0;
	for(const sampleRecord_t& r : rig.integrator.samples)
		if(r.sampleIndex >= 2)
		{
			++resampled;
			EXPECT_GE(r.sampleIndex, 5) << "pass 2 took 3 sample numbers without rendering";
			EXPECT_LT(r.sampleIndex, 8);
		}
	EXPECT_GT(resampled, 0);
	EXPECT_EQ(rig.film->getSamplingOffset(), 8u);
}

TEST_F(TiledRender, ResumedRenderAddsNothingInTheFirstPassAndContinuesTheNumbers)
{
	settings_t s;
	s.samples = 4;
	s.passes = 2;
	s.incSamples = 2;
	s.threshold = 0.f;
	rig_t rig(6, 5, s);
	rig.integrator.record = true;
	rig.film->setSamplingOffset(40);  // what loaded film files would have stored
	session.setStatusRenderResumed();
	const bool result = rig.render();
	session.setStatusRenderStarted();
	session.setStatusRenderFinished();
	ASSERT_TRUE(result);
	EXPECT_EQ(logCount("TestTiled: Combining ImageFilm files, skipping pass 1..."), 1);
	for(int y = 0; y < 5; ++y)
		for(int x = 0; x < 6; ++x) EXPECT_EQ(rig.integrator.count(x, y), 2) << "only the adaptive pass samples";
	for(const sampleRecord_t& r : rig.integrator.samples)
	{
		EXPECT_GE(r.sampleIndex, 40);
		EXPECT_LT(r.sampleIndex, 42);
	}
	EXPECT_EQ(rig.film->getSamplingOffset(), 42u);
}

TEST_F(TiledRender, PassWithoutPixelsToResampleIsSkipped)
{
	settings_t s;
	s.samples = 2;
	s.passes = 3;
	s.threshold = 0.5f;
	rig_t rig(6, 4, s);
	rig.integrator.shade = [](int, int) { return colorA_t(0.3f); };
	ASSERT_TRUE(rig.render());
	EXPECT_EQ(logCount("this pass resampling check and rendering will be skipped."), 1);
	EXPECT_EQ(logCount("TestTiled: Sample multiplier = 1, Light Sample multiplier = 1, Indirect Sample multiplier = 1"), 2);
	for(int y = 0; y < 4; ++y)
		for(int x = 0; x < 6; ++x) EXPECT_EQ(rig.integrator.count(x, y), 2);
	EXPECT_EQ(rig.film->getCurrentPass(), 3) << "the film still moves through every pass";
}

TEST_F(TiledRender, AbortBeforeTheFirstPass)
{
	settings_t s;
	s.samples = 2;
	s.passes = 3;
	rig_t rig(6, 4, s);
	rig.scene.abort();
	ASSERT_TRUE(rig.render());
	for(int y = 0; y < 4; ++y)
		for(int x = 0; x < 6; ++x)
		{
			EXPECT_EQ(rig.integrator.count(x, y), 0);
			EXPECT_EQ(rig.outPixel(x, y)[0], -1.f) << "no tile is finished";
		}
	EXPECT_EQ(logCount("TestTiled: Overall rendertime: "), 1);
	EXPECT_EQ(logCount("Sample multiplier"), 0) << "no adaptive pass starts";
}

// A camera as wide as a panorama of 2^30 columns, of which the film shows the first few.
class wideCamera_t : public orthoCamera_t
{
public:
	using orthoCamera_t::orthoCamera_t;
	int resX() const override { return 1 << 30; }
};

// Keeps the pixel index of every sample it is given.
class pixelIndexIntegrator_t : public tiledIntegrator_t
{
public:
	colorA_t integrate(renderState_t& state, diffRay_t&, colorPasses_t&, int) const override
	{
		indices.push_back(state.pixelIndex);
		return colorA_t(1.f);
	}
	mutable std::vector<std::int64_t> indices;
};

TEST_F(TiledRender, PixelIndexOfAVeryWideCamera)
{
	// Row 2 of a camera 2^30 pixels wide starts at pixel 2^31, beyond a 32-bit int.
	rig_t rig(3, 3, settings_t{});
	wideCamera_t camera(3, 3);
	pixelIndexIntegrator_t integrator;
	rig.scene.setCamera(&camera);
	rig.scene.setSurfIntegrator(&integrator);
	ASSERT_TRUE(integrator.render(0, rig.film.get()));
	std::vector<std::int64_t> expected;
	for(std::int64_t y = 0; y < 3; ++y)
		for(std::int64_t x = 0; x < 3; ++x) expected.push_back(y * (std::int64_t(1) << 30) + x);
	EXPECT_EQ(integrator.indices, expected);
}

// Counts the pixels written and refuses one of them.
class refusingOutput_t : public colorOutput_t
{
public:
	bool putPixel(int, int, int, const renderPasses_t*, const std::vector<colorA_t>&, bool) override
	{
		return calls++ != refuseCall;
	}
	bool putPixel(int, int, int, const renderPasses_t*, int, const colorA_t&, bool) override { return true; }
	void flush(int, const renderPasses_t*) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t*) override {}
	int calls = 0;
	int refuseCall = 20;  // in the second 4 x 4 tile
};

TEST_F(TiledRender, RefusedPixelEndsTheTilesButNotThePasses)
{
	settings_t s;
	s.samples = 2;
	s.passes = 2;
	s.tileSize = 4;
	refusingOutput_t out;
	rig_t rig(8, 8, s, {}, &out);
	ASSERT_TRUE(rig.render());
	EXPECT_EQ(out.calls, 32) << "the tile with the refused pixel is still written whole";
	for(int y = 0; y < 8; ++y)
		for(int x = 0; x < 8; ++x) EXPECT_EQ(rig.integrator.count(x, y), y < 4 ? 2 : 0) << x << "," << y;
	EXPECT_EQ(logCount("TestTiled: Sample multiplier = "), 1) << "the pass loop runs on";
}

// Keeps every status text it is given.
class tagRecorder_t : public quietBar_t
{
public:
	void setTag(std::string text) override { tags.push_back(text); }
	void setTag(const char* text) override { tags.push_back(text); }
	std::string getTag() override { return tags.empty() ? std::string() : tags.back(); }
	std::vector<std::string> tags;
};

TEST_F(TiledRender, SessionStatusAndProgressTags)
{
	settings_t s;
	s.passes = 3;
	s.threshold = 0.f;  // every adaptive pass renders
	rig_t rig(4, 4, s);
	tagRecorder_t bar;  // the film has none, so every tag comes from the integrator
	rig.integrator.setProgressBar(&bar);
	ASSERT_TRUE(rig.render());
	EXPECT_EQ(bar.tags, std::vector<std::string>{"Rendering pass 1 of 3..."});
	EXPECT_EQ(session.totalPasses(), 3);
	EXPECT_EQ(session.currentPass(), 3) << "1-based number of the last pass rendered";
	EXPECT_TRUE(session.renderFinished());
}

TEST_F(TiledRender, PassCountBelowOneRendersOnePass)
{
	settings_t s;
	s.samples = 2;
	rig_t rig(3, 3, s);
	rig.scene.setAntialiasing(2, 0, 1, 0.1, 0.f, 1.f, 1.f, 1.f, false, 0, 0.f, 10, 0, 0.f, 0.f);
	ASSERT_TRUE(rig.render());
	EXPECT_EQ(logCount("TestTiled: Rendering 1 passes"), 1);
	for(int y = 0; y < 3; ++y)
		for(int x = 0; x < 3; ++x) EXPECT_EQ(rig.integrator.count(x, y), 2);
}

} // namespace
