// Render set-up from the render parameters: what reaches the scene and the film, what is refused,
// the render passes asked for by "pass_" keys, and the logging and badge settings.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/params.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/timer.h"
#include "core/geometry/scene.h"
#include "core/shading/background.h"
#include "core/shading/integrator.h"
#include "tests/common/quiet_bar.h"
#include "tests/environment/environment_test_util.h"

using namespace tavrosa;
using namespace tavrosa::envtest;

namespace {

// A surface integrator that returns black. The tests use its identity and the progress bar it was
// handed.
struct tSurface : surfaceIntegrator_t
{
	colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
	// Reads the inherited pointer, which the set-up is expected to replace on every run, with null
	// when no bar is given.
	progressBar_t* bar() const { return progressBar; }
};

struct tVolume : volumeIntegrator_t
{
	// The kind is set here just as in tMislabelled below. The two differ in the class behind the
	// label, which is what the set-up has to notice.
	tVolume() { type = VOLUME; }
	// Full transmittance together with a black integrate makes a volume that changes nothing.
	color_t transmittance(renderState_t&, ray_t&) const override { return color_t(1.f); }
	colorA_t integrate(renderState_t&, ray_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
};

// Says it is a surface integrator without being one.
struct tPlain : integrator_t
{
};

// Says it is a volume integrator but is a surface integrator.
struct tMislabelled : tSurface
{
	tMislabelled() { type = VOLUME; }
};

// A black background, needed so that the tests can compare its pointer.
struct tBackground : background_t
{
	color_t getRayColor(const ray_t&, renderState_t&, bool) const override { return color_t(0.f); }
	color_t getRadiance(const ray_t&, bool) const override { return color_t(0.f); }
};

// The factories ignore their parameters, so a map with nothing but "type" is enough to create any
// of these objects. The new object passes to the environment.
integrator_t* surfaceF(paraMap_t&, renderEnvironment_t&)
{
	return new tSurface();
}
integrator_t* volumeF(paraMap_t&, renderEnvironment_t&)
{
	return new tVolume();
}
integrator_t* plainF(paraMap_t&, renderEnvironment_t&)
{
	return new tPlain();
}
integrator_t* mislabelledF(paraMap_t&, renderEnvironment_t&)
{
	return new tMislabelled();
}
background_t* backgroundF(paraMap_t&, renderEnvironment_t&)
{
	return new tBackground();
}

// Counts the calls that announce views and passes. The tests read a call as the sign that a film
// was made for this output, and none as the sign that the set-up stopped earlier.
struct countingOutput_t : colorOutput_t
{
	void initViewsPasses(int views, int passes) override
	{
		++calls;
		numViews = views;
		numPasses = passes;
	}
	bool putPixel(int, int, int, const renderPasses_t*, const std::vector<colorA_t>&, bool) override { return true; }
	bool putPixel(int, int, int, const renderPasses_t*, int, const colorA_t&, bool) override { return true; }
	void flush(int, const renderPasses_t*) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t*) override {}
	// The -1 values mark counts that were not announced yet, since 0 could be a real number.
	int calls = 0, numViews = -1, numPasses = -1;
};

// Names for the 15 values that scene_t hands back through reference parameters.
struct aaParams_t
{
	int samples, passes, incSamples;
	float threshold, resampledFloor, sampleMultiplier, lightSampleMultiplier, indirectSampleMultiplier;
	bool detectColorNoise;
	int darkDetectionType;
	float darkThresholdFactor;
	int varianceEdgeSize, variancePixels;
	float clampSamples, clampIndirect;
};

// Reads the scene's sampling settings into one struct.
aaParams_t aaOf(const scene_t& s)
{
	aaParams_t a;
	// The order must follow getAAParameters exactly: many neighbours share a type, so two swapped
	// arguments would compile and mix up the values. The struct has no initial values and relies
	// on this call to fill every field.
	s.getAAParameters(a.samples, a.passes, a.incSamples, a.threshold, a.resampledFloor, a.sampleMultiplier,
	                  a.lightSampleMultiplier, a.indirectSampleMultiplier, a.detectColorNoise, a.darkDetectionType,
	                  a.darkThresholdFactor, a.varianceEdgeSize, a.variancePixels, a.clampSamples, a.clampIndirect);
	return a;
}

// Holds an environment with one integrator of each kind, labelled rightly or wrongly, and a scene
// to set up. The order of the members matters: the scene is built from the environment, and
// destruction runs backwards, so the films go first, then the output, the scene and the
// environment.
class EnvironmentSetup : public ::testing::Test
{
protected:
	EnvironmentSetup() : scene(&env) {}
	void SetUp() override
	{
		env.registerFactory("surface", surfaceF);
		env.registerFactory("volume", volumeF);
		env.registerFactory("plain", plainF);
		env.registerFactory("mislabelled", mislabelledF);
		env.registerFactory("sky", backgroundF);
		// Each integrator is stored under its type name with "_int" added, as in "surface_int",
		// and the parameter maps below refer to those names.
		for (const char* type : {"surface", "volume", "plain", "mislabelled"})
		{
			paraMap_t p;
			p["type"] = std::string(type);
			ASSERT_NE(env.createIntegrator(std::string(type) + "_int", p), nullptr);
		}
		paraMap_t bg;
		bg["type"] = std::string("sky");
		// Kept so that tests can check by pointer which background the scene holds.
		background = env.createBackground("sky_bg", bg);
		env.setScene(&scene);
		// Drops the lines about registering and creating, so that counts in the tests start at
		// zero.
		tavLog.clearMemoryLog();
	}
	// The scene member is destroyed before the environment, which must not be left pointing to it.
	void TearDown() override { env.setScene(nullptr); }
	// The minimal render parameters that make a render.
	static paraMap_t minimal()
	{
		paraMap_t p;
		// A name is enough here: the fixture creates no camera, and the set-up succeeds all the
		// same.
		p["camera_name"] = std::string("cam");
		p["integrator_name"] = std::string("surface_int");
		p["volintegrator_name"] = std::string("volume_int");
		return p;
	}
	// Runs the set-up; the film it made goes to the fixture, which owns it like the interface does.
	bool setup(const paraMap_t& p, progressBar_t* pb = nullptr)
	{
		const bool ok = env.setupScene(scene, p, output, pb);
		// A film is taken over only after success. After a refusal the scene may still hold the
		// film of an earlier run, and a second unique_ptr to it would delete it twice.
		if (ok) films.emplace_back(scene.getImageFilm());
		return ok;
	}
	// The static cast holds because SetUp made "surface_int" with surfaceF, so the object is a
	// tSurface.
	tSurface* surface() { return static_cast<tSurface*>(env.getIntegrator("surface_int")); }

	renderEnvironment_t env;
	scene_t scene;
	countingOutput_t output;
	background_t* background = nullptr;
	// Films stay alive until the fixture goes, unless a test erases one, so films of several
	// set-ups can be compared.
	std::vector<std::unique_ptr<imageFilm_t>> films;
};

} // namespace

TEST_F(EnvironmentSetup, MinimalParametersGiveTheDefaults)
{
	tavLog.clearAll();
	ASSERT_TRUE(setup(minimal()));
	imageFilm_t* film = scene.getImageFilm();
	ASSERT_NE(film, nullptr);
	EXPECT_EQ(output.calls, 1);
	EXPECT_EQ(scene.getSurfIntegrator(), env.getIntegrator("surface_int"));
	EXPECT_EQ(static_cast<integrator_t*>(scene.volIntegrator), env.getIntegrator("volume_int"));
	// Without a background name a new scene has none, which is not an error.
	EXPECT_EQ(scene.getBackground(), nullptr);

	const aaParams_t a = aaOf(scene);
	EXPECT_EQ(a.passes, 1);
	EXPECT_EQ(a.samples, 1);
	EXPECT_EQ(a.incSamples, 1);
	// 0.05 has no exact binary form, so the comparison allows for rounding. Defaults such as 0 and
	// 1 are exact and are compared directly.
	EXPECT_FLOAT_EQ(a.threshold, 0.05f);
	EXPECT_EQ(a.resampledFloor, 0.f);
	EXPECT_EQ(a.sampleMultiplier, 1.f);
	EXPECT_EQ(a.lightSampleMultiplier, 1.f);
	EXPECT_EQ(a.indirectSampleMultiplier, 1.f);
	EXPECT_FALSE(a.detectColorNoise);
	EXPECT_EQ(a.darkDetectionType, 0);
	EXPECT_EQ(a.darkThresholdFactor, 0.f);
	EXPECT_EQ(a.varianceEdgeSize, 10);
	EXPECT_EQ(a.variancePixels, 0);
	EXPECT_EQ(a.clampSamples, 0.f);
	EXPECT_EQ(a.clampIndirect, 0.f);

	// -1 is automatic: the scene takes the processor count for both.
	const int cpus = sysInfo_t().getNumSystemThreads();
	EXPECT_EQ(scene.getNumThreads(), cpus);
	EXPECT_EQ(scene.getNumThreadsPhotons(), cpus);
	EXPECT_TRUE(scene.shadowBiasAuto);
	EXPECT_TRUE(scene.rayMinDistAuto);
	// With the automatic flags on, these are the values the scene starts from.
	EXPECT_FLOAT_EQ(scene.shadowBias, 0.0005f);
	EXPECT_FLOAT_EQ(scene.rayMinDist, 0.00005f);

	EXPECT_EQ(film->getBaseSamplingOffset(), 0u);
	EXPECT_EQ(film->getComputerNode(), 0u);
	EXPECT_TRUE(film->getBackgroundResampling());
	// The text of the settings line also shows two defaults that the scene does not report, the
	// box filter and a tile size of 32.
	EXPECT_EQ(tavLog.getAANoiseSettings(), "AA Settings (box): Tile size=32");
}

TEST_F(EnvironmentSetup, EveryRenderSettingReachesTheScene)
{
	paraMap_t p = minimal();
	// Each value below differs from its default in the test above, so a setting that gets lost on
	// the way shows up. The fractions are sums of powers of two and survive the way through float
	// exactly.
	p["AA_passes"] = 6;
	p["AA_minsamples"] = 4;
	// A double on purpose or not, it is accepted for a float setting, unlike the double given for
	// an integer setting in RenderPassSettingsAreWrittenEveryTime.
	p["AA_threshold"] = 0.125;
	p["AA_resampled_floor"] = 0.25f;
	p["AA_sample_multiplier_factor"] = 1.5f;
	p["AA_light_sample_multiplier_factor"] = 2.5f;
	p["AA_indirect_sample_multiplier_factor"] = 3.5f;
	p["AA_detect_color_noise"] = true;
	p["AA_dark_threshold_factor"] = 0.75f;
	p["AA_variance_edge_size"] = 7;
	p["AA_variance_pixels"] = 3;
	p["AA_clamp_samples"] = 4.5f;
	p["AA_clamp_indirect"] = 5.5f;
	p["threads"] = 8;
	p["adv_auto_shadow_bias_enabled"] = false;
	p["adv_shadow_bias_value"] = 0.25f;
	p["adv_auto_min_raydist_enabled"] = false;
	p["adv_min_raydist_value"] = 0.125f;
	p["adv_base_sampling_offset"] = 7;
	p["adv_computer_node"] = 2;
	p["background_resampling"] = false;
	p["background_name"] = std::string("sky_bg");
	p["filter_type"] = std::string("Gauss");
	p["tile_size"] = 16;
	ASSERT_TRUE(setup(p));

	const aaParams_t a = aaOf(scene);
	EXPECT_EQ(a.passes, 6);
	EXPECT_EQ(a.samples, 4);
	EXPECT_EQ(a.incSamples, 4) << "the increment defaults to the minimum samples";
	EXPECT_FLOAT_EQ(a.threshold, 0.125f);
	EXPECT_EQ(a.resampledFloor, 0.25f);
	EXPECT_EQ(a.sampleMultiplier, 1.5f);
	EXPECT_EQ(a.lightSampleMultiplier, 2.5f);
	EXPECT_EQ(a.indirectSampleMultiplier, 3.5f);
	EXPECT_TRUE(a.detectColorNoise);
	EXPECT_EQ(a.darkThresholdFactor, 0.75f);
	EXPECT_EQ(a.varianceEdgeSize, 7);
	EXPECT_EQ(a.variancePixels, 3);
	EXPECT_EQ(a.clampSamples, 4.5f);
	EXPECT_EQ(a.clampIndirect, 5.5f);
	EXPECT_EQ(scene.getNumThreads(), 8);
	EXPECT_EQ(scene.getNumThreadsPhotons(), 8) << "photon threads default to the render threads";
	EXPECT_FALSE(scene.shadowBiasAuto);
	EXPECT_FALSE(scene.rayMinDistAuto);
	EXPECT_EQ(scene.shadowBias, 0.25f);
	EXPECT_EQ(scene.rayMinDist, 0.125f);
	EXPECT_EQ(scene.getBackground(), background);

	imageFilm_t* film = scene.getImageFilm();
	EXPECT_EQ(film->getComputerNode(), 2u);
	// Node 2 and offset 7 combine to 2 x 100000 + 7 = 200007.
	EXPECT_EQ(film->getBaseSamplingOffset(), 200007u);
	EXPECT_FALSE(film->getBackgroundResampling());
	// The filter name is reported as given, even where the film fell back to the box filter.
	EXPECT_NE(tavLog.getAANoiseSettings().find("AA Settings (Gauss): Tile size=16"), std::string::npos);

	// The second map names the increment and the photon threads itself, so neither may be copied
	// from the minimum samples or the render threads. It runs on the same scene, which shows what
	// a set-up leaves in place.
	paraMap_t q = minimal();
	q["AA_minsamples"] = 4;
	q["AA_inc_samples"] = 2;
	q["threads"] = 3;
	q["threads_photons"] = 2;
	ASSERT_TRUE(setup(q));
	EXPECT_EQ(aaOf(scene).incSamples, 2);
	EXPECT_EQ(scene.getNumThreads(), 3);
	EXPECT_EQ(scene.getNumThreadsPhotons(), 2);
	EXPECT_EQ(scene.getBackground(), background) << "without a background name the scene keeps its own";
	EXPECT_EQ(films.size(), 2u) << "every set-up makes a new film";
	// Both films are still alive here, so different addresses prove different objects. Had the
	// first been deleted, the second could have been given its address.
	EXPECT_NE(films[0].get(), films[1].get());
}

// The words are matched exactly, upper and lower case included: "Linear" is not "linear" and gives
// 0. An unknown or empty word counts as "none" and does not stop the set-up.
TEST_F(EnvironmentSetup, DarkDetectionWords)
{
	const struct
	{
		const char* word;
		int code;
	} cases[] = {{"linear", 1}, {"curve", 2}, {"none", 0}, {"Linear", 0}, {"", 0}};
	for (const auto& c : cases)
	{
		paraMap_t p = minimal();
		p["AA_dark_detection_type"] = std::string(c.word);
		ASSERT_TRUE(setup(p));
		EXPECT_EQ(aaOf(scene).darkDetectionType, c.code) << c.word;
	}
}

TEST_F(EnvironmentSetup, RefusedParametersLeaveTheSceneAlone)
{
	// One entry of the minimal map is removed or replaced, and the error line expected for it. The
	// integrator cases cover a missing name, an unknown name, a wrong kind, and a label that does
	// not match the class.
	struct Case
	{
		const char* what;
		const char* key;
		const char* value;  // null removes the key
		const char* line;
	} cases[] = {
	    {"no camera", "camera_name", nullptr, "Environment: Specify a Camera!!"},
	    {"camera name of another type", "camera_name", "", "Environment: Specify a Camera!!"},
	    {"no integrator", "integrator_name", nullptr, "Environment: Specify an Integrator!!"},
	    {"unknown integrator", "integrator_name", "nope", "Environment: Specify an _existing_ Integrator!!"},
	    {"volume integrator as surface", "integrator_name", "volume_int",
	     "Environment: Integrator is no surface integrator!"},
	    {"no surface integrator at all", "integrator_name", "plain_int",
	     "Environment: Integrator is no surface integrator!"},
	    {"no volume integrator", "volintegrator_name", nullptr, "Environment: Specify a Volume Integrator!"},
	    {"unknown volume integrator", "volintegrator_name", "nope",
	     "Environment: Specify an _existing_ Volume Integrator!!"},
	    {"surface integrator as volume", "volintegrator_name", "surface_int",
	     "Environment: Integrator is no volume integrator!"},
	    {"mislabelled volume integrator", "volintegrator_name", "mislabelled_int",
	     "Environment: Integrator is no volume integrator!"},
	};
	for (const Case& c : cases)
	{
		paraMap_t p;
		// Named so that it outlives the loop: a range-for over minimal().getDict() would not keep
		// the temporary map alive.
		const paraMap_t base = minimal();
		for (const auto& entry : base.getDict())
			if (entry.first != c.key) p[entry.first] = entry.second;
		if (c.value)
		{
			// A value of the wrong type is treated like a missing one, so this case expects the
			// same line as the one without the key.
			if (std::string(c.key) == "camera_name") p[c.key] = 5;  // present, but not a string
			else p[c.key] = std::string(c.value);
		}
		tavLog.clearMemoryLog();
		EXPECT_FALSE(env.setupScene(scene, p, output, nullptr)) << c.what;
		// One line exactly: the set-up stops at the first thing it refuses and reports nothing
		// further.
		EXPECT_EQ(logCount(c.line), 1) << c.what;
		EXPECT_EQ(logLevel(c.line), VL_ERROR) << c.what;
	}
	// Checked after all cases together: each refusal must come before the film is made and before
	// anything is written to the scene, even when the surface integrator was fine and the volume
	// integrator was not.
	EXPECT_EQ(output.calls, 0) << "no film was made";
	EXPECT_EQ(scene.getImageFilm(), nullptr);
	EXPECT_EQ(scene.getSurfIntegrator(), nullptr);
	EXPECT_EQ(scene.volIntegrator, nullptr);
}

// Unlike an unknown integrator, an unknown background does not refuse the render. The error is
// logged, the set-up succeeds, and the scene keeps the background from the run before.
TEST_F(EnvironmentSetup, UnknownBackgroundIsReportedAndSkipped)
{
	paraMap_t p = minimal();
	p["background_name"] = std::string("sky_bg");
	ASSERT_TRUE(setup(p));
	p["background_name"] = std::string("desert");
	tavLog.clearMemoryLog();
	ASSERT_TRUE(setup(p));
	EXPECT_EQ(logLevel("Environment: please specify an _existing_ Background!!"), VL_ERROR);
	EXPECT_EQ(scene.getBackground(), background);
}

TEST_F(EnvironmentSetup, ProgressBarNeverOutlivesItsFilm)
{
	// The given bar goes to the film, which owns it, and to the integrator.
	quietBar_t* bar = new quietBar_t();
	ASSERT_TRUE(setup(minimal(), bar));
	EXPECT_EQ(surface()->bar(), bar);
	// A render without a bar leaves the integrator none, so the old bar may go with its film.
	ASSERT_TRUE(setup(minimal()));
	EXPECT_EQ(surface()->bar(), nullptr);
	// Deletes the first film and the bar with it. The scene already refers to the second film, so
	// nothing in use goes away.
	films.erase(films.begin());
	// One more set-up after the bar is gone: an integrator that had kept the old pointer would now
	// hold one to freed memory.
	ASSERT_TRUE(setup(minimal()));
	EXPECT_EQ(surface()->bar(), nullptr);
}

TEST_F(EnvironmentSetup, SamplingNodeSettingsOutOfRange)
{
	// Sample numbers start at node x 100000 + offset, in 32 unsigned bits.
	const struct
	{
		// The two given settings, then the node and the first sample number the film should
		// report. A negative offset becomes 0 while the node stays, so node 1 starts at 100000.
		// Node 42949 with offset 67295 gives 4294967295, the largest 32-bit value. One more no
		// longer fits and comes out as 0 with a warning.
		int node, offset;
		unsigned nodeExpected, startExpected;
		const char* warning;  // null: none
	} cases[] = {
	    {-3, 5, 0u, 5u, "Environment: adv_computer_node=-3 is negative, using 0"},
	    {1, -9, 1u, 100000u, "Environment: adv_base_sampling_offset=-9 is negative, using 0"},
	    {42949, 67295, 42949u, 4294967295u, nullptr},
	    {42949, 67296, 42949u, 0u, "exceeds the range of sample numbers"},
	};
	for (const auto& c : cases)
	{
		paraMap_t p = minimal();
		p["adv_computer_node"] = c.node;
		p["adv_base_sampling_offset"] = c.offset;
		tavLog.clearMemoryLog();
		ASSERT_TRUE(setup(p));
		imageFilm_t* film = scene.getImageFilm();
		EXPECT_EQ(film->getComputerNode(), c.nodeExpected) << c.node;
		EXPECT_EQ(film->getBaseSamplingOffset(), c.startExpected) << c.node;
		// Where no warning is expected, the values in range must pass without any line about a
		// correction.
		if (c.warning) EXPECT_EQ(logLevel(c.warning), VL_WARNING) << c.node;
		else EXPECT_FALSE(logHas("negative") || logHas("exceeds")) << c.node;
	}
}

TEST_F(EnvironmentSetup, ThreadCountsAreHeldToTheEngineMaximum)
{
	// Each render thread costs a handle and per-thread table slots allocated before the first
	// pixel: INT_MAX of them made the render throw std::bad_alloc out of the engine.
	const struct
	{
		// The marker for an absent key is -2 because -1 is a real value that asks for the
		// automatic count.
		int threads, photons;  // -2: key absent
		int renderExpected, photonsExpected;
		int warnings;
	} cases[] = {
	    {INT_MAX, -2, maxRenderThreads, maxRenderThreads, 1},
	    {maxRenderThreads, -2, maxRenderThreads, maxRenderThreads, 0},
	    {maxRenderThreads + 1, 3, maxRenderThreads, 3, 1},
	    {4, INT_MAX, 4, maxRenderThreads, 1},
	};
	for (const auto& c : cases)
	{
		paraMap_t p = minimal();
		p["threads"] = c.threads;
		if (c.photons != -2) p["threads_photons"] = c.photons;
		tavLog.clearMemoryLog();
		ASSERT_TRUE(setup(p));
		EXPECT_EQ(scene.getNumThreads(), c.renderExpected) << c.threads;
		EXPECT_EQ(scene.getNumThreadsPhotons(), c.photonsExpected) << c.threads;
		// The maximum itself is allowed and gives no warning, while one more does.
		EXPECT_EQ(logCount("threads a render can use"), c.warnings) << c.threads;
	}
}

TEST_F(EnvironmentSetup, RenderPassesFromPassKeys)
{
	// The pointer leads to the environment's own object, so after each call below it shows the new
	// state without being fetched again.
	const renderPasses_t* passes = env.getRenderPasses();
	paraMap_t p;
	// Three ways to ask for no pass: the word "disabled", an empty text, and a value that is not a
	// text.
	p["pass_Depth"] = std::string("disabled");
	p["pass_Normal"] = std::string("");
	p["pass_Vector"] = 3;  // not a string
	env.setupRenderPasses(p);
	EXPECT_EQ(passes->extPassesSize(), 1) << "only the combined pass";
	EXPECT_GT(passes->auxPassesSize(), 0) << "auxiliary passes are generated";

	// The key without "pass_" is the name of the external pass, and the value names the internal
	// pass that feeds it.
	p["pass_Depth"] = std::string("z-depth-norm");
	p["pass_Mist"] = std::string("no-such-pass");
	tavLog.clearMemoryLog();
	env.setupRenderPasses(p);
	// The combined pass is at index 0 and Depth at 1. Mist is not added, because its internal pass
	// is unknown, and the failure is logged without stopping the others.
	ASSERT_EQ(passes->extPassesSize(), 2);
	EXPECT_EQ(passes->extPassTypeStringFromIndex(1), "Depth");
	EXPECT_TRUE(logHas("Render Passes: error creating internal pass \"no-such-pass\""));

	// Passes accumulate over calls; a map without pass keys removes none.
	paraMap_t more;
	more["pass_AO"] = std::string("ao");
	env.setupRenderPasses(more);
	env.setupRenderPasses(paraMap_t());
	// Combined, Depth and AO. The empty map in between took nothing away.
	EXPECT_EQ(passes->extPassesSize(), 3);
}

TEST_F(EnvironmentSetup, RenderPassSettingsAreWrittenEveryTime)
{
	const renderPasses_t* passes = env.getRenderPasses();
	paraMap_t p;
	// Every value differs from its default, so the second half of the test can tell a default
	// written back from a value left over.
	p["pass_mask_obj_index"] = 3;
	p["pass_mask_mat_index"] = 4;
	p["pass_mask_invert"] = true;
	p["pass_mask_only"] = true;
	p["toonEdgeColor"] = colorA_t(0.25f, 0.5f, 0.75f, 0.125f);
	p["objectEdgeThickness"] = 5;
	p["objectEdgeThreshold"] = 0.5f;
	p["objectEdgeSmoothness"] = 0.25f;
	p["toonPreSmooth"] = 1.5f;
	p["toonQuantization"] = 0.5f;
	p["toonPostSmooth"] = 2.5f;
	p["facesEdgeThickness"] = 6;
	p["facesEdgeThreshold"] = 0.125f;
	p["facesEdgeSmoothness"] = 0.75f;
	env.setupRenderPasses(p);
	// The index is given as an integer and kept as a float, hence the comparison with 3.f.
	EXPECT_EQ(passes->pass_mask_obj_index, 3.f);
	EXPECT_EQ(passes->pass_mask_mat_index, 4.f);
	EXPECT_TRUE(passes->pass_mask_invert);
	EXPECT_TRUE(passes->pass_mask_only);
	EXPECT_EQ(passes->toonEdgeColor[0], 0.25f);
	EXPECT_EQ(passes->toonEdgeColor[1], 0.5f);
	EXPECT_EQ(passes->toonEdgeColor[2], 0.75f);
	EXPECT_EQ(passes->objectEdgeThickness, 5);
	EXPECT_EQ(passes->objectEdgeThreshold, 0.5f);
	EXPECT_EQ(passes->objectEdgeSmoothness, 0.25f);
	EXPECT_EQ(passes->toonPreSmooth, 1.5f);
	EXPECT_EQ(passes->toonQuantization, 0.5f);
	EXPECT_EQ(passes->toonPostSmooth, 2.5f);
	EXPECT_EQ(passes->facesEdgeThickness, 6);
	EXPECT_EQ(passes->facesEdgeThreshold, 0.125f);
	EXPECT_EQ(passes->facesEdgeSmoothness, 0.75f);

	// A map without them writes the defaults back; a mistyped value counts as absent.
	paraMap_t q;
	// A double for an integer setting is not converted: the thickness becomes the default 2 and
	// neither 4 nor the 5 of the call before.
	q["objectEdgeThickness"] = 4.0;
	env.setupRenderPasses(q);
	EXPECT_EQ(passes->pass_mask_obj_index, 0.f);
	EXPECT_FALSE(passes->pass_mask_invert);
	EXPECT_FALSE(passes->pass_mask_only);
	EXPECT_EQ(passes->toonEdgeColor[2], 0.f);
	EXPECT_EQ(passes->objectEdgeThickness, 2);
	EXPECT_FLOAT_EQ(passes->objectEdgeThreshold, 0.3f);
	EXPECT_FLOAT_EQ(passes->toonQuantization, 0.1f);
	EXPECT_EQ(passes->facesEdgeThickness, 1);
	EXPECT_FLOAT_EQ(passes->facesEdgeThreshold, 0.01f);
}

TEST_F(EnvironmentSetup, LoggingAndBadgeSettings)
{
	paraMap_t p;
	// Naming a position also switches the badge on, as the checks after the call show for "top"
	// and further down for "bottom".
	p["logging_paramsBadgePosition"] = std::string("top");
	p["logging_saveLog"] = true;
	p["logging_saveHTML"] = true;
	// The two drawing switches are on by default, so they are turned off here, while the two
	// saving switches are off by default and are turned on.
	p["logging_drawRenderSettings"] = false;
	p["logging_drawAANoiseSettings"] = false;
	p["logging_title"] = std::string("Title");
	p["logging_author"] = std::string("Author");
	p["logging_contact"] = std::string("Contact");
	p["logging_comments"] = std::string("Comments");
	p["logging_customIcon"] = std::string("/icons/icon.png");
	p["logging_fontPath"] = std::string("/fonts/font.ttf");
	p["logging_fontSizeFactor"] = 1.5f;
	env.setupLoggingAndBadge(p);
	EXPECT_TRUE(tavLog.getUseParamsBadge());
	EXPECT_TRUE(tavLog.isParamsBadgeTop());
	EXPECT_TRUE(tavLog.getSaveLog());
	EXPECT_TRUE(tavLog.getSaveHTML());
	EXPECT_FALSE(tavLog.getDrawRenderSettings());
	EXPECT_FALSE(tavLog.getDrawAANoiseSettings());
	EXPECT_EQ(tavLog.getLoggingTitle(), "Title");
	EXPECT_EQ(tavLog.getLoggingAuthor(), "Author");
	EXPECT_EQ(tavLog.getLoggingContact(), "Contact");
	EXPECT_EQ(tavLog.getLoggingComments(), "Comments");
	EXPECT_EQ(tavLog.getLoggingCustomIcon(), "/icons/icon.png");
	EXPECT_EQ(tavLog.getLoggingFontPath(), "/fonts/font.ttf");
	EXPECT_EQ(tavLog.getLoggingFontSizeFactor(), 1.5f);

	// An empty map writes the switches and the factor back to their defaults and keeps the texts
	// and the badge position; a text of another type is no text.
	paraMap_t q;
	// An integer where a text belongs leaves the stored title as it was.
	q["logging_title"] = 12;
	env.setupLoggingAndBadge(q);
	EXPECT_FALSE(tavLog.getSaveLog());
	EXPECT_FALSE(tavLog.getSaveHTML());
	EXPECT_TRUE(tavLog.getDrawRenderSettings());
	EXPECT_TRUE(tavLog.getDrawAANoiseSettings());
	EXPECT_EQ(tavLog.getLoggingFontSizeFactor(), 1.f);
	EXPECT_EQ(tavLog.getLoggingTitle(), "Title");
	EXPECT_EQ(tavLog.getLoggingFontPath(), "/fonts/font.ttf");
	EXPECT_TRUE(tavLog.isParamsBadgeTop());

	paraMap_t bottom;
	bottom["logging_paramsBadgePosition"] = std::string("bottom");
	// An empty text is different from a missing key: it replaces the title, where the map without
	// a usable title kept it.
	bottom["logging_title"] = std::string("");
	env.setupLoggingAndBadge(bottom);
	EXPECT_TRUE(tavLog.getUseParamsBadge());
	EXPECT_FALSE(tavLog.isParamsBadgeTop());
	EXPECT_EQ(tavLog.getLoggingTitle(), "") << "an empty text is a text";

	// The log object is shared by the whole program, so the font path and the badge are put back
	// here to keep them out of later tests.
	tavLog.clearAll();
	tavLog.setLoggingFontPath("");
	tavLog.setParamsBadgePosition("none");
}

TEST_F(EnvironmentSetup, SecondOutputAndSceneFiles)
{
	countingOutput_t second;
	env.setOutput2(&second);
	EXPECT_EQ(env.getOutput2(), &second);
	// The environment holds a plain pointer to the output, which is taken back before the local
	// object goes.
	env.setOutput2(nullptr);
	EXPECT_EQ(env.getOutput2(), nullptr);

	paraMap_t render;
	// In a build without XML support the parser returns false and logs a warning, whatever file is
	// named.
	EXPECT_FALSE(parse_xml_file("scene.xml", &scene, &env, render, "sRGB", 2.2f));
	EXPECT_EQ(logLevel("XMLParser: tavros was compiled without XML support, cannot parse file."), VL_WARNING);
}

TEST(EnvironmentFilm, OriginOutsideThePixelRangeStartsAtZero)
{
	renderEnvironment_t env;
	// Four floats for each of the 4 x 4 pixels. The output gets a pointer into this buffer, so the
	// buffer is declared first and outlives it.
	std::vector<float> pixels(4 * 4 * 4, 0.f);
	memoryIO_t output(4, 4, pixels.data());
	struct Case
	{
		// The corner asked for and the corner the film should report. In the first row the far
		// edge would be 2147483646 + 4, above the largest int, 2147483647.
		int xstart, ystart, expectX, expectY;
	} cases[] = {
	    {2147483646, 0, 0, 0},          // the far edge would pass the int range
	    {0, -2147483647 - 1, 0, 0},     // filter footprints left of it would too
	    {-1000000, 3000000, -1000000, 3000000},  // far out, but every coordinate fits
	};
	for (const Case& c : cases)
	{
		tavLog.clearMemoryLog();
		paraMap_t p;
		p["width"] = 4;
		p["height"] = 4;
		p["xstart"] = c.xstart;
		p["ystart"] = c.ystart;
		// The caller owns the film that createImageFilm returns. It is deleted at the end of each
		// round, before the output it was made for.
		std::unique_ptr<imageFilm_t> film(env.createImageFilm(p, output));
		ASSERT_NE(film, nullptr);
		EXPECT_EQ(film->getCX0(), c.expectX) << c.xstart;
		EXPECT_EQ(film->getCY0(), c.expectY) << c.ystart;
		const bool moved = c.expectX != c.xstart || c.expectY != c.ystart;
		// logLevel gives -1 when no line matches, so a corner that was kept must leave no such
		// message, and a moved one must leave an error.
		EXPECT_EQ(logLevel("lies outside the pixel range, using (0, 0)."), moved ? VL_ERROR : -1) << c.xstart;
	}
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32)
// In a child with little address space left, a 40000 x 40000 film cannot be allocated: exits 0
// when the environment returned no film and logged why.
[[noreturn]] void makeFilmBeyondMemoryAndExit()
{
	// Stays 0 when the size cannot be read, which the check before setrlimit turns into a failed
	// preparation.
	long pages = 0;
	if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
	{
		// The first number in statm is the total size of the process in pages.
		if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
		std::fclose(f);
	}
	rlimit lim;
	// The present size, counted in pages of 4096 bytes, plus 256 MiB. The film has 1.6 billion
	// pixels, so even one byte for each would exceed what is left. The cast comes before the shift
	// so that the sum is worked out in rlim_t.
	lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages) * 4096 + (rlim_t(256) << 20);
	// Code 2 tells a limit that could not be set apart from code 1, a wrong result of the film
	// call. Both fail the test, which expects 0.
	if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) std::exit(2);
	renderEnvironment_t env;
	std::vector<float> pixels(4 * 4 * 4, 0.f);
	memoryIO_t output(4, 4, pixels.data());
	paraMap_t p;
	p["width"] = 40000;
	p["height"] = 40000;
	tavLog.clearMemoryLog();
	// The output is a small 4 x 4 buffer, so the film itself is the one large allocation asked for
	// here.
	imageFilm_t* film = env.createImageFilm(p, output);
	const bool logged = logLevel("Environment: not enough memory for an image film of 40000 x 40000.") == VL_ERROR;
	// A null film alone is not enough: the error line with the size must be there too.
	std::exit(film == nullptr && logged ? 0 : 1);
}
#endif

TEST(EnvironmentFilm, AFilmTooLargeForMemoryFailsWithAnErrorLine)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "the sanitizers' own memory reservations do not work under an address-space limit";
#elif defined(_WIN32)
	GTEST_SKIP() << "the child's address space is capped with RLIMIT_AS, which Windows lacks";
#else
	// The function runs in a child process, so the lowered limit and the exit do not touch the
	// other tests. The parent checks the child's exit code.
	EXPECT_EXIT(makeFilmBeyondMemoryAndExit(), ::testing::ExitedWithCode(0), "");
#endif
}
