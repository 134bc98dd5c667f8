#ifndef TAVROSA_CORE_SHADING_TILED_INTEGRATOR_H
#define TAVROSA_CORE_SHADING_TILED_INTEGRATOR_H

// The core's own surface integrator: renders one camera view into the film as a first
// anti-aliasing pass over every pixel and adaptive passes over the pixels the film flags, each
// pass cut into the film's tiles and rendered on the caller's thread or by worker threads.
// Concrete integrators derive from it and supply only the per-ray integrate.
//
// Threads: with two or more render threads every pass starts that many workers, which take tiles
// from the film, sample them and queue them in a threadControl_t; the caller's thread finishes
// the queued tiles while it holds the queue's mutex, so the film's output lock is only ever taken
// after that mutex, never before it.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "core/film/tile_splitter.h"
#include "core/shading/integrator.h"

namespace tavrosa {

class colorPasses_t;
class imageFilm_t;
class scene_t;
struct renderState_t;
struct surfacePoint_t;

// The hand-off between the workers of one pass and the caller's thread.
struct threadControl_t
{
	std::mutex mutex;
	std::condition_variable condition;
	std::vector<renderArea_t> finishedAreas;  // rendered, not yet finished, in queue order
	int finishedThreads = 0;
	// What the first worker that threw threw; the pass throws it on the caller's thread once every
	// worker has stopped.
	std::exception_ptr failure;
};

class tiledIntegrator_t : public surfaceIntegrator_t
{
public:
	tiledIntegrator_t() = default;
	tiledIntegrator_t(const tiledIntegrator_t&) = default;
	tiledIntegrator_t& operator=(const tiledIntegrator_t&) = default;

	// Renders view numView into the film; true also when the render was aborted.
	bool render(int numView, imageFilm_t* film) override;

	// Hooks for concrete integrators: once per render, at the start of every pass, and before
	// every tile on the thread that renders it.
	virtual void preRender();
	virtual void prePass(int samples, int offset, bool adaptive);
	virtual void preTile(renderArea_t& a, int n_samples, int offset, bool adaptive, int threadID);
	// One pass over every tile the film hands out; offset is the pass's first sample number
	// before the film's base offset is added.
	virtual bool renderPass(int numView, int samples, int offset, bool adaptive, int AA_pass_number);
	// Takes every camera sample of one tile; offset is the full sampling offset of the pass.
	virtual bool renderTile(int numView, renderArea_t& a, int n_samples, int offset, bool adaptive, int threadID,
	                        int AA_pass_number = 0);
	// Body of one worker thread of a pass.
	virtual void renderWorker(int numView, tiledIntegrator_t* integrator, scene_t* scene, imageFilm_t* imageFilm,
	                          threadControl_t* control, int threadID, int samples, int offset, bool adaptive,
	                          int AA_pass);
	// Depth range of the normalised depth and mist passes.
	virtual void precalcDepths();
	// Fills the passes that depend only on the geometry and material at a hit.
	virtual void generateCommonRenderPasses(colorPasses_t& colorPasses, renderState_t& state,
	                                        const surfacePoint_t& sp, const diffRay_t& ray) const;

	// One running counter per render thread, indexed by renderState_t::threadID; cleared at the
	// start of every render. Each thread touches only its own counter.
	static std::vector<int> correlativeSampleNumber;

	// Seconds the caller's thread spent finishing tiles (writing them to the output) in the last
	// render: the serial part of a threaded render, for measuring how a render scales.
	double getFinishSeconds() const { return finishSeconds; }

protected:
	int AA_samples = 1;
	int AA_passes = 1;
	int AA_inc_samples = 1;
	float iAA_passes = 1.f;
	float AA_threshold = 0.f;
	float AA_resampled_floor = 0.f;
	float AA_sample_multiplier_factor = 1.f;
	float AA_light_sample_multiplier_factor = 1.f;
	float AA_indirect_sample_multiplier_factor = 1.f;
	bool AA_detect_color_noise = false;
	int AA_dark_detection_type = 0;
	float AA_dark_threshold_factor = 0.f;
	int AA_variance_edge_size = 10;
	int AA_variance_pixels = 0;
	float AA_clamp_samples = 0.f;
	float AA_clamp_indirect = 0.f;
	float AA_sample_multiplier = 1.f;
	float AA_light_sample_multiplier = 1.f;
	float AA_indirect_sample_multiplier = 1.f;
	imageFilm_t* imageFilm = nullptr;  // not owned
	float maxDepth = 0.f;              // after precalcDepths: the inverse depth range
	float minDepth = 0.f;
	bool diffRaysEnabled = false;

	// The sample-count factor of every film pixel for the current adaptive pass, taken from the
	// film's sampling-factor pass by renderPass on the caller's thread before any worker starts,
	// because the workers go on adding samples to that pass while they read it. Empty when the
	// pass is not adaptive or the film has no such pass; renderTile then keeps the pass's count.
	std::vector<float> samplingFactors;
	int samplingFactorsWidth = 0;
	// 1 / the most samples a pixel can collect over the render (maxPossibleSamples), for the
	// film's sample-count pass; set once per render.
	float invMaxPossibleSamples = 1.f;
	double finishSeconds = 0.0;

private:
	// The first pass's samples plus those of every adaptive pass at its growing multiplier.
	int maxPossibleSamples() const;
	// Fills samplingFactors for one pass.
	void snapshotSamplingFactors(bool adaptive);
	// Renders the pass's tiles on the caller's thread (thread index 0).
	void renderTilesOnCaller(int numView, int samples, int offset, bool adaptive, int AA_pass_number);
	// finishArea on the caller's thread, timed into finishSeconds.
	void finishTile(int numView, renderArea_t& a);
};

// The pixel hash and the two base-2 sequences of the tile renderer, all in 32-bit arithmetic.
namespace tileSampling {
// FNV-1a over the value's four bytes, lowest first.
std::uint32_t fnv32a(std::uint32_t value);
// Radical inverse in base 2 with the Larcher-Pillichshammer digit scramble, times 2^-32.
double larcherPillichshammer(std::uint32_t index);
// The sample count of a pixel of an adaptive pass with n samples and the given sampling factor
// (the film's red over weight, 0 when its weight is 0): a factor in (0, 1] keeps n, any other
// factor scales it, rounded to the nearest integer; never negative, and bounded so that the
// product cannot leave the int range.
int adaptiveSampleCount(float factor, int n);
} // namespace tileSampling

} // namespace tavrosa

#endif
