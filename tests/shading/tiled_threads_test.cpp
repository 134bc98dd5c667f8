// The tiled renderer with worker threads: the same image for any thread count, thread counts
// below 1, abort from another thread, and the order of the tile queue's and the film's locks.

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/foundation/session.h"
#include "tests/shading/tiled_test_support.h"

namespace {

using namespace tavrosa;
using namespace tiledtest;

// Three passes with adaptive resampling and per-column sampling factors over an image whose
// colours are multiples of 1/4, so that sums of box-filtered samples are exact in any order.
settings_t adaptiveSettings(int threads)
{
	settings_t s;
	s.samples = 2;
	s.passes = 3;
	s.incSamples = 2;
	s.threshold = 0.2f;
	s.resampledFloor = 5.f;
	s.sampleMultiplier = 1.5f;
	s.tileSize = 4;
	s.threads = threads;
	return s;
}

void patternScene(rig_t& rig)
{
	rig.integrator.shade = [](int x, int y) {
		return colorA_t(static_cast<float>((x * 7 + y * 3) % 5) * 0.25f, static_cast<float>(x / 6) * 0.25f, 0.5f, 1.f);
	};
	rig.integrator.samplingFactor = [](int x, int) {
		static const float f[] = {2.f, 0.5f, 0.f, 1.f};
		return f[x % 4];
	};
}

TEST(TiledRenderThreads, SameImageForAnyThreadCount)
{
	quietLog_t quiet;
	const int w = 21, h = 14;
	rig_t reference(w, h, adaptiveSettings(1));
	patternScene(reference);
	ASSERT_TRUE(reference.render());

	struct threadCase_t
	{
		int threads;
		std::size_t counters;   // correlativeSampleNumber entries
		unsigned allowedIDs;    // thread indices that may take samples
	};
	for(const threadCase_t c : {threadCase_t{4, 4, 0xFu}, threadCase_t{3, 3, 0x7u}, threadCase_t{0, 1, 0x1u},
	                            threadCase_t{-3, 1, 0x1u}})
	{
		rig_t rig(w, h, adaptiveSettings(c.threads));
		patternScene(rig);
		ASSERT_TRUE(rig.render()) << c.threads;
		EXPECT_EQ(tiledIntegrator_t::correlativeSampleNumber.size(), c.counters) << c.threads << " threads";
		EXPECT_EQ(rig.integrator.threadsSeen.load() & ~c.allowedIDs, 0u) << c.threads << " threads";
		EXPECT_NE(rig.integrator.threadsSeen.load(), 0u);
		int resampled = 0;
		for(int y = 0; y < h; ++y)
			for(int x = 0; x < w; ++x)
			{
				ASSERT_EQ(rig.integrator.count(x, y), reference.integrator.count(x, y)) << x << "," << y << ", " << c.threads << " threads";
				resampled += rig.integrator.count(x, y) > 2;
			}
		EXPECT_GT(resampled, 0) << "the adaptive passes resample something";
		EXPECT_EQ(std::memcmp(rig.image.data(), reference.image.data(), rig.image.size() * sizeof(float)), 0)
		    << c.threads << " threads";
	}
}

TEST(TiledRenderThreads, ThreadCountBeyondTheMaximumRendersWithTheMaximum)
{
	// The scene stores any count its caller sets; INT_MAX of them made the render allocate
	// per-thread tables of gigabytes (std::bad_alloc thrown out of the engine).
	quietLog_t quiet;
	settings_t s;
	s.threads = INT_MAX;
	rig_t rig(6, 4, s);
	ASSERT_TRUE(rig.render());
	EXPECT_EQ(tiledIntegrator_t::correlativeSampleNumber.size(), static_cast<std::size_t>(maxRenderThreads));
	for(int y = 0; y < 4; ++y)
		for(int x = 0; x < 6; ++x) EXPECT_EQ(rig.integrator.count(x, y), 1) << x << "," << y;
}

TEST(TiledRenderThreads, AbortFromAnotherThreadStopsAtTheSample)
{
	quietLog_t quiet;
	settings_t s;
	s.samples = 4;
	s.passes = 3;
	s.threads = 4;
	s.tileSize = 4;
	const int w = 32, h = 32;
	rig_t rig(w, h, s);

	// From the tenth sample on, every sampling thread waits until the abort is seen, so the
	// render cannot run ahead of the aborting thread.
	std::atomic<int> taken{0};
	std::atomic<bool> reached{false};
	rig.integrator.onSample = [&](const renderState_t&) {
		if(taken.fetch_add(1) + 1 < 10) return;
		reached.store(true);
		while(!(rig.scene.getSignals() & SIGNAL_ABORT)) std::this_thread::yield();
	};
	std::thread aborter([&] {
		while(!reached.load()) std::this_thread::yield();
		rig.scene.abort();
	});
	tavLog.clearMemoryLog();
	const bool result = rig.render();
	aborter.join();

	EXPECT_TRUE(result) << "an aborted render still succeeds";
	int total = 0;
	for(int y = 0; y < h; ++y)
		for(int x = 0; x < w; ++x)
		{
			const int n = rig.integrator.count(x, y);
			EXPECT_LE(n, s.samples);
			total += n;
		}
	// Nine samples before the wait, then each thread ends after the sample it is in.
	EXPECT_LE(total, 9 + s.threads);
	EXPECT_GE(total, 10);
	EXPECT_EQ(logCount("Sample multiplier"), 0) << "no adaptive pass after the abort";
}

TEST(TiledRenderThreads, AbortEndsRendersThatWouldRunForHours)
{
	quietLog_t quiet("info");
	// Each would take hours: billions of samples in one pixel, or billions of passes (each
	// resampling every pixel, as a threshold of 0 asks) whose sample counts stay, shrink or grow.
	struct hoursCase_t
	{
		const char* what;
		int samples, passes;
		float multiplier;
		int threads;
	};
	const hoursCase_t cases[] = {
	    {"2^31 samples per pixel, caller's thread", INT_MAX, 1, 1.f, 1},
	    {"2^31 samples per pixel, 4 threads", INT_MAX, 1, 1.f, 4},
	    {"2^31 passes, caller's thread", 1, INT_MAX, 1.f, 1},
	    {"2^31 passes, 4 threads", 1, INT_MAX, 1.f, 4},
	    {"2^31 passes of shrinking counts", 1, INT_MAX, 0.9999999f, 4},
	    {"2^31 passes of growing counts", 1, INT_MAX, 1.5f, 4},
	};
	for(const hoursCase_t& c : cases)
	{
		settings_t s;
		s.samples = c.samples;
		s.passes = c.passes;
		s.incSamples = 1;
		s.sampleMultiplier = c.multiplier;
		s.threads = c.threads;
		s.tileSize = 4;
		rig_t rig(8, 8, s);
		std::atomic<int> taken{0}, takenAfterAbort{0};
		std::atomic<bool> finished{false};
		rig.integrator.onSample = [&](const renderState_t&) {
			if(rig.scene.getSignals() & SIGNAL_ABORT) takenAfterAbort.fetch_add(1);
			taken.fetch_add(1);
		};
		// Well into the render: in the passes cases, past the first pass of 64 pixels.
		std::thread aborter([&] {
			while(taken.load() < 200 && !finished.load()) std::this_thread::yield();
			rig.scene.abort();
		});
		tavLog.clearMemoryLog();
		const bool result = rig.render();  // returns at all: CTest's timeout bounds the wait
		finished.store(true);
		aborter.join();
		EXPECT_TRUE(result) << c.what << ": an aborted render still succeeds";
		EXPECT_GE(taken.load(), 200) << c.what << ": aborted while it ran, not before";
		EXPECT_LE(takenAfterAbort.load(), c.threads) << c.what << ": each thread ends after the sample in hand";
		EXPECT_EQ(logCount("TestTiled: Overall rendertime: "), 1) << c.what;
	}
}

// A camera whose rows are a million pixels wide, that aborts the render at its hundredth ray
// and counts the rays asked of it after that.
class abortingCamera_t : public orthoCamera_t
{
public:
	explicit abortingCamera_t(scene_t& s) : orthoCamera_t(1 << 20, 4), scene(s) {}
	ray_t generateRay(float px, float py, float lu, float lv, float& wt) const override
	{
		const int n = ++calls;
		if(n == 100) scene.abort();
		if(n > 100) ++afterAbort;
		return orthoCamera_t::generateRay(px, py, lu, lv, wt);
	}
	scene_t& scene;
	mutable std::atomic<int> calls{0}, afterAbort{0};
};

TEST(TiledRenderThreads, AbortEndsTheDepthPrePassWithinAFewHundredRays)
{
	quietLog_t quiet;
	// The pre-pass finds the depth range over the camera's whole image on the caller's thread
	// before any tile; it used to poll the abort once per row (here a million rays).
	struct passCase_t
	{
		const char* external;
		const char* internal;
	};
	for(const passCase_t& c : {passCase_t{"Vector", "z-depth-norm"}, passCase_t{"Mist", "mist"}})
	{
		const char* const what = c.internal;
		settings_t s;
		s.threads = 2;
		rig_t rig(8, 8, s, [&](renderPasses_t& p) { p.extPass_add(c.external, c.internal); });
		abortingCamera_t camera(rig.scene);
		rig.scene.setCamera(&camera);
		ASSERT_TRUE(rig.render()) << what << ": an aborted render still succeeds";
		EXPECT_GE(camera.calls.load(), 100) << what << ": the pre-pass ran";
		EXPECT_LE(camera.afterAbort.load(), 1024) << what << ": rays traced after the abort";
	}
}

// Checks, while the film writes a tile, that the tile queue's mutex is held: a helper thread
// must fail to take it. Also notes any pixel written off the caller's thread.
class lockProbeOutput_t : public colorOutput_t
{
public:
	lockProbeOutput_t() : caller(std::this_thread::get_id()) {}

	bool putPixel(int, int, int, const renderPasses_t*, const std::vector<colorA_t>&, bool) override
	{
		++pixels;
		if(std::this_thread::get_id() != caller) ++offCaller;
		threadControl_t* tc = control ? control->load() : nullptr;
		if(tc && probes < 16)
		{
			++probes;
			std::thread helper([&] {
				if(tc->mutex.try_lock())
				{
					++queueFree;
					tc->mutex.unlock();
				}
			});
			helper.join();
		}
		return true;
	}
	bool putPixel(int, int, int, const renderPasses_t*, int, const colorA_t&, bool) override { return true; }
	void flush(int, const renderPasses_t*) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t*) override {}
	void highlightArea(int, int, int, int, int) override { ++highlights; }

	std::atomic<int> highlights{0};
	const std::atomic<threadControl_t*>* control = nullptr;  // the integrator's record of the hand-off
	std::thread::id caller;
	int pixels = 0, offCaller = 0, probes = 0;
	std::atomic<int> queueFree{0};
};

TEST(TiledRenderThreads, TilesAreWrittenOnTheCallerUnderTheQueueMutex)
{
	quietLog_t quiet;
	// Interactive renders also take the film's output lock on the workers, to mark each tile
	// they take; that must not nest with the queue's mutex either (the thread sanitizer watches).
	for(const bool interactive : {false, true})
	{
		settings_t s;
		s.samples = 2;
		s.threads = 4;
		s.tileSize = 3;
		const int w = 16, h = 10;
		lockProbeOutput_t out;
		rig_t rig(w, h, s, {}, &out);
		out.control = &rig.integrator.lastControl;
		session.setInteractive(interactive);
		const bool result = rig.render();
		session.setInteractive(false);
		ASSERT_TRUE(result);
		EXPECT_EQ(out.pixels, w * h) << "every pixel of every tile reaches the output once";
		EXPECT_EQ(out.offCaller, 0) << "workers never write pixels to the output";
		EXPECT_GT(out.probes, 0);
		EXPECT_EQ(out.queueFree.load(), 0) << "the film's output lock was taken without the queue's mutex";
		EXPECT_EQ(out.highlights.load() > 0, interactive);
		for(int y = 0; y < h; ++y)
			for(int x = 0; x < w; ++x) ASSERT_EQ(rig.integrator.count(x, y), 2);
	}
}

camera_t* orthoFactory(paraMap_t&, renderEnvironment_t&)
{
	return new orthoCamera_t(12, 8);
}

TEST(TiledRenderThreads, SceneRendersAQuadIntoMemory)
{
	quietLog_t quiet;
	settings_t s;
	s.samples = 4;
	s.passes = 2;
	s.incSamples = 2;
	s.threshold = 0.05f;
	s.threads = 3;
	rig_t rig(12, 8, s);
	rig.env.registerFactory("ortho", &orthoFactory);
	paraMap_t params;
	params["type"] = std::string("ortho");
	ASSERT_NE(rig.env.createCamera("view", params), nullptr);
	rig.scene.startGeometry();
	rig.addQuad(1, 3.f, 2.f, 9.f, 6.f, 5.f);
	rig.scene.endGeometry();
	rig.integrator.intersectScene = true;
	rig.integrator.shadeHits = true;
	ASSERT_TRUE(rig.scene.render());
	for(int y = 0; y < 8; ++y)
		for(int x = 0; x < 12; ++x)
		{
			const float* px = rig.outPixel(x, y);
			EXPECT_EQ(px[3], 1.f) << "pixel " << x << "," << y << " written";
			const bool inside = x >= 4 && x <= 7 && y >= 3 && y <= 4;
			const bool beside = x <= 1 || x >= 10 || y == 0 || y == 7;
			if(inside || beside)
			{
				EXPECT_EQ(px[0], inside ? 1.f : 0.f) << "pixel " << x << "," << y;
			}
		}
}

} // namespace
