// The render side of the scene: the settings that the environment's set-up hands it, update
// (tree rebuild after a geometry change, lights, integrator preprocessing) and the abort signal.

#include <mutex>
#include <string>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/foundation/timer.h"
#include "core/geometry/scene.h"
#include "core/shading/integrator.h"
#include "core/shading/light.h"

namespace tavrosa {

// ---- Settings ------------------------------------------------------------------------------

void scene_t::setSurfIntegrator(surfaceIntegrator_t* s)
{
	// A null integrator is stored too. It leaves nothing to render with, and update() then reports
	// an error and returns false.
	surfIntegrator = s;
	if (s) s->setScene(this);
	// Without this bit an update over unchanged geometry would return before preprocess(), and the
	// new integrator would start rendering unprepared.
	changes |= CHANGE_OTHER;
}

// Null is a normal value here and means a scene without volumes: update() then skips the volume
// preprocessing and still succeeds.
void scene_t::setVolIntegrator(volumeIntegrator_t* v)
{
	volIntegrator = v;
	if (v) v->setScene(this);
	changes |= CHANGE_OTHER;
}

// Touches no change bit, so new sampling settings alone do not make update() run the integrators'
// preprocessing again.
void scene_t::setAntialiasing(int numSamples, int numPasses, int incSamples, double threshold, float resampledFloor,
                              float sampleMultiplier, float lightSampleMultiplier, float indirectSampleMultiplier,
                              bool detectColorNoise, int darkDetectionType, float darkThresholdFactor,
                              int varianceEdgeSize, int variancePixels, float clampSamples, float clampIndirect)
{
	aaPasses = numPasses;
	aaSamples = numSamples < 1 ? 1 : numSamples;
	// Must follow the clamping of aaSamples, because a step of zero or less falls back on the
	// clamped count. Samples 4 with step 0 give 4 and 4; samples 0 with step 0 give 1 and 1.
	aaIncSamples = incSamples > 0 ? incSamples : aaSamples;
	aaThreshold = static_cast<float>(threshold);
	aaResampledFloor = resampledFloor;
	aaSampleMultiplier = sampleMultiplier;
	aaLightSampleMultiplier = lightSampleMultiplier;
	aaIndirectSampleMultiplier = indirectSampleMultiplier;
	aaDetectColorNoise = detectColorNoise;
	aaDarkDetectionType = darkDetectionType;
	aaDarkThresholdFactor = darkThresholdFactor;
	aaVarianceEdgeSize = varianceEdgeSize;
	aaVariancePixels = variancePixels;
	aaClampSamples = clampSamples;
	aaClampIndirect = clampIndirect;
}

// Hands back the values as stored, not as passed in: the sample counts after their lower limits
// and the threshold after narrowing to float.
void scene_t::getAAParameters(int& samples, int& passes, int& inc_samples, float& threshold, float& resampledFloor,
                              float& sampleMultiplier, float& lightSampleMultiplier, float& indirectSampleMultiplier,
                              bool& detectColorNoise, int& darkDetectionType, float& darkThresholdFactor,
                              int& varianceEdgeSize, int& variancePixels, float& clampSamples,
                              float& clampIndirect) const
{
	samples = aaSamples;
	passes = aaPasses;
	inc_samples = aaIncSamples;
	threshold = aaThreshold;
	resampledFloor = aaResampledFloor;
	sampleMultiplier = aaSampleMultiplier;
	lightSampleMultiplier = aaLightSampleMultiplier;
	indirectSampleMultiplier = aaIndirectSampleMultiplier;
	detectColorNoise = aaDetectColorNoise;
	darkDetectionType = aaDarkDetectionType;
	darkThresholdFactor = aaDarkThresholdFactor;
	varianceEdgeSize = aaVarianceEdgeSize;
	variancePixels = aaVariancePixels;
	clampSamples = aaClampSamples;
	clampIndirect = aaClampIndirect;
}

// Only -1 asks for detection. Any other value below 1 is replaced by 1 with a warning, so -2 gives
// one thread, not the system's count.
void scene_t::setNumThreads(int threads)
{
	nthreads = threads;
	if (nthreads == -1)
	{
		tavLog.out(VL_VERBOSE) << "Automatic Detection of Threads: Active." << std::endl;
		nthreads = sysInfo_t().getNumSystemThreads();
		tavLog.out(VL_VERBOSE) << "Number of Threads supported: [" << nthreads << "]." << std::endl;
	}
	else
	{
		tavLog.out(VL_VERBOSE) << "Automatic Detection of Threads: Inactive." << std::endl;
		// The integrators size per-thread tables by the count and divide work by it.
		if (nthreads < 1)
		{
			tavLog.out(VL_WARNING) << "Scene: " << threads << " render threads are not possible, using 1" << std::endl;
			nthreads = 1;
		}
	}
	tavLog.out(VL_PARAMS) << "Using [" << nthreads << "] Threads." << std::endl;
	// Runs after the count is settled, so the render settings record the number in use rather than
	// the -1 or 0 that was asked for. Each call appends another line.
	tavLog.appendRenderSettings("CPU threads=" + std::to_string(nthreads) + "\n");
}

// Follows the same rules as setNumThreads but keeps its own count, so the two can differ. This one
// is logged without being added to the render settings.
void scene_t::setNumThreadsPhotons(int threadsPhotons)
{
	nthreadsPhotons = threadsPhotons;
	if (nthreadsPhotons == -1)
	{
		tavLog.out(VL_VERBOSE) << "Automatic Detection of Threads for Photon Mapping: Active." << std::endl;
		nthreadsPhotons = sysInfo_t().getNumSystemThreads();
		tavLog.out(VL_VERBOSE) << "Number of Threads supported for Photon Mapping: [" << nthreadsPhotons << "]."
		                       << std::endl;
	}
	else
	{
		tavLog.out(VL_VERBOSE) << "Automatic Detection of Threads for Photon Mapping: Inactive." << std::endl;
		if (nthreadsPhotons < 1)
		{
			tavLog.out(VL_WARNING) << "Scene: " << threadsPhotons << " photon mapping threads are not possible, using 1"
			                       << std::endl;
			nthreadsPhotons = 1;
		}
	}
	tavLog.out(VL_PARAMS) << "Using for Photon Mapping [" << nthreadsPhotons << "] Threads." << std::endl;
}

const renderPasses_t* scene_t::getRenderPasses() const
{
	return env ? env->getRenderPasses() : nullptr;
}

// Without an environment every pass counts as disabled, so callers need no check of their own.
bool scene_t::pass_enabled(intPassTypes_t intPassType) const
{
	return env && env->getRenderPasses()->pass_enabled(intPassType);
}

// ---- Signals -------------------------------------------------------------------------------

void scene_t::abort()
{
	// render() clears the signals under this same mutex when it starts, so an abort raised before
	// that point is wiped and does not stop the coming render.
	std::lock_guard<std::mutex> lock(signalsMutex);
	// Sets the abort bit by OR, which keeps other bits that may already be set.
	signals.fetch_or(SIGNAL_ABORT);
}

int scene_t::getSignals() const
{
	// Reads without the mutex. The atomic load suffices, and polling during a render does not wait
	// for abort().
	return signals.load();
}

// ---- Update ----------------------------------------------------------------------------------

bool scene_t::update()
{
	tavLog.out(VL_VERBOSE) << "Scene: Mode \"" << (mode != 0 ? "Universal" : "Triangle") << "\"" << std::endl;
	// Comes before any work, so a call without camera or film leaves the tree, lights and change
	// bits as they were. render() sets the camera before each call for this reason.
	if (!camera || !imageFilm) return false;

	// An empty scene goes on without a tree: every ray query then misses. A tree kept from an
	// earlier render learns what its materials say now.
	if (changes & CHANGE_GEOMETRY) (void)rebuildTrees();
	else refreshTreeFlags();

	// Lights are initialised on every update, even when nothing changed. The loop stands after the
	// tree step and before preprocessing because init() receives the scene and the integrators
	// should find its lights ready.
	for (light_t* l : lights)
		if (l) l->init(*this);

	// Tested before the change bits, so a missing integrator is an error even when nothing has
	// changed.
	if (!surfIntegrator)
	{
		tavLog.out(VL_ERROR) << "Scene: No surface integrator, bailing out..." << std::endl;
		return false;
	}
	// A repeated update with no change in between ends here with success and relies on the
	// preprocessing already done.
	if (changes == CHANGE_NONE) return true;
	// A scene without a volume integrator has nothing to prepare for volumes. The change bits stay
	// after a failure, so that the next update tries again.
	if (!surfIntegrator->preprocess()) return false;
	if (volIntegrator && !volIntegrator->preprocess()) return false;
	// Clears the geometry bit together with the others, so it has to stay behind the tree step and
	// both preprocess calls.
	changes = CHANGE_NONE;
	return true;
}

} // namespace tavrosa
