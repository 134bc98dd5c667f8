/*
 * Renders a camera view as a first pass over the film's tiles followed by adaptive passes, turning
 * camera samples into sets of pass colours for the film. render loads the settings, prepares the
 * depth range and sample totals, then loops: the film picks the pixels to resample, renderPass
 * shares the tiles out, and renderTile shoots the rays and calls the derived class's integrate. A
 * running sample offset ties the passes together, so a later pass goes on with higher sample
 * numbers. The settings and the sampling-factor snapshot are written on the caller's thread before
 * workers start; renderTile only reads them. An abort signal polled in the loops ends the work
 * early, and render still returns true.
 */
#include "core/shading/tiled_integrator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "core/film/color_passes.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"
#include "core/foundation/platform/platform.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"
#include "core/foundation/timer.h"
#include "core/geometry/scene.h"
#include "core/shading/camera.h"
#include "core/shading/sample_sequences.h"
#include "core/shading/surface.h"

namespace tavrosa {

std::vector<int> tiledIntegrator_t::correlativeSampleNumber;

namespace {

// A count from a whole number held in a double: 0 for anything not above 0 (a NaN too), INT_MAX
// at and beyond the int range.
int clampToCount(double c)
{
	if(!(c > 0.0)) return 0;
	// A double holds INT_MAX exactly, so the comparison is exact and the cast never sees a value
	// outside the int range, which would be undefined behaviour.
	return c >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(c);
}

} // namespace

namespace tileSampling {

std::uint32_t fnv32a(std::uint32_t value)
{
	std::uint32_t hash = 2166136261u;
	for(int byte = 0; byte < 4; ++byte)
	{
		hash ^= (value >> (8 * byte)) & 0xFFu;
		hash *= 16777619u;
	}
	return hash;
}

double larcherPillichshammer(std::uint32_t index)
{
	// Walking the index's bits from the lowest, bit i XORs in a word of its top i + 1 bits. So
	// bit b of the result is the parity of the index bits at 31 - b and above: a prefix parity
	// from the top, bit-reversed.
	std::uint32_t p = index;
	// The shifts double the span folded into a bit: after this line a bit holds the parity of two
	// index bits, then of 4, 8, 16 and finally of itself and all bits above it. Index 2 becomes 3
	// here and stays 3 through the later folds.
	p ^= p >> 1;
	p ^= p >> 2;
	p ^= p >> 4;
	p ^= p >> 8;
	p ^= p >> 16;
	// From here neighbouring bits, then pairs, nibbles, bytes and halves change places, which
	// reverses the word. Index 1 gives 0x80000000 and so 0.5, index 2 gives 0xC0000000 and 0.75,
	// index 3 folds to 2 and gives 0.25.
	p = ((p >> 1) & 0x55555555u) | ((p & 0x55555555u) << 1);
	p = ((p >> 2) & 0x33333333u) | ((p & 0x33333333u) << 2);
	p = ((p >> 4) & 0x0F0F0F0Fu) | ((p & 0x0F0F0F0Fu) << 4);
	p = ((p >> 8) & 0x00FF00FFu) | ((p & 0x00FF00FFu) << 8);
	p = (p >> 16) | (p << 16);
	return static_cast<double>(p) * 2.3283064365386963e-10;  // 2^-32
}

// With n = 3 a factor of 2.5 gives 7.5, rounded away from zero to 8; a factor of 0.3 keeps 3. A
// factor of 0 or below gives 0, which makes renderTile skip the pixel. A NaN is caught first and
// keeps n.
int adaptiveSampleCount(float factor, int n)
{
	if(std::isnan(factor) || (factor > 0.f && factor <= 1.f)) return n;
	return clampToCount(std::round(static_cast<double>(factor) * static_cast<double>(n)));
}

} // namespace tileSampling

namespace {

// A sample count from a float, as ceil gives it, kept inside the int range.
int ceilToCount(float value)
{
	// The value is rounded up before it is bounded, so 4.2 gives 5, a NaN or a negative value
	// gives 0, and a value too large for an int gives INT_MAX.
	return clampToCount(std::ceil(static_cast<double>(value)));
}

float clamp01(float v)
{
	return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}

bool aborted(const scene_t* scene)
{
	return (scene->getSignals() & SIGNAL_ABORT) != 0;
}

// What the tile renderer does with a pass colour after integrate.
enum passTreatment_t : unsigned char
{
	passWeighted = 0,  // multiplied by the camera ray's weight
	passAsIs = 1,
	passMask = 2
};

// Sorts a pass by what its numbers mean. Depths, normals, indices and the like are data that a ray
// weight would falsify, so they are stored as they are; masks get their own step. A type not
// listed here falls to the default and is multiplied by the weight, so a new data pass has to be
// added to the first group.
passTreatment_t treatmentOf(intPassTypes_t type)
{
	switch(type)
	{
		case intPassZDepthNorm:
		case intPassZDepthAbs:
		case intPassDebugNormalSmooth:
		case intPassDebugNormalGeom:
		case intPassDebugUV:
		case intPassAO:
		case intPassAOClay:
		case intPassMist:
		case intPassObjIndexAbs:
		case intPassObjIndexNorm:
		case intPassObjIndexAuto:
		case intPassObjIndexAutoAbs:
		case intPassMatIndexAbs:
		case intPassMatIndexNorm:
		case intPassMatIndexAuto:
		case intPassMatIndexAutoAbs:
		case intPassDebugNU:
		case intPassDebugNV:
		case intPassDebugDPdU:
		case intPassDebugDPdV:
		case intPassDebugDSdU:
		case intPassDebugDSdV:
		case intPassDebugAASamples: return passAsIs;
		case intPassObjIndexMask:
		case intPassObjIndexMaskShadow:
		case intPassObjIndexMaskAll:
		case intPassMatIndexMask:
		case intPassMatIndexMaskShadow:
		case intPassMatIndexMaskAll: return passMask;
		default: return passWeighted;
	}
}

} // namespace

// ---- Render -----------------------------------------------------------------------------------

bool tiledIntegrator_t::render(int numView, imageFilm_t* film)
{
	if(!scene || !film || !scene->getCamera())
	{
		tavLog.out(VL_ERROR) << integratorName << ": Nothing to render: no scene, film or camera" << std::endl;
		return false;
	}
	imageFilm = film;
	finishSeconds = 0.0;
	// The settings are fetched afresh for each render because the pass loop below lowers
	// AA_threshold in place; without this a second render would start from the lowered value.
	scene->getAAParameters(AA_samples, AA_passes, AA_inc_samples, AA_threshold, AA_resampled_floor,
	                       AA_sample_multiplier_factor, AA_light_sample_multiplier_factor,
	                       AA_indirect_sample_multiplier_factor, AA_detect_color_noise, AA_dark_detection_type,
	                       AA_dark_threshold_factor, AA_variance_edge_size, AA_variance_pixels, AA_clamp_samples,
	                       AA_clamp_indirect);
	// A render has at least its first pass: fewer would make 1 / passes infinite or negative.
	if(AA_passes < 1) AA_passes = 1;

	std::stringstream aaSettings;
	aaSettings << " passes=" << AA_passes << " samples=" << AA_samples << " inc_samples=" << AA_inc_samples
	           << " resamp.floor=" << AA_resampled_floor << "\nsample.mul=" << AA_sample_multiplier_factor
	           << " light.sam.mul=" << AA_light_sample_multiplier_factor
	           << " ind.sam.mul=" << AA_indirect_sample_multiplier_factor << "\ncol.noise=" << AA_detect_color_noise;
	if(AA_dark_detection_type == 1)
		aaSettings << " AA thr(lin)=" << AA_threshold << ",dark_fac=" << AA_dark_threshold_factor;
	else if(AA_dark_detection_type == 2)
		aaSettings << " AA.thr(curve)";
	else
		aaSettings << " AA thr=" << AA_threshold;
	aaSettings << " var.edge=" << AA_variance_edge_size << " var.pix=" << AA_variance_pixels
	           << " clamp=" << AA_clamp_samples << " ind.clamp=" << AA_clamp_indirect;
	tavLog.appendAANoiseSettings(aaSettings.str());

	iAA_passes = 1.f / static_cast<float>(AA_passes);
	session.setStatusTotalPasses(AA_passes);

	AA_sample_multiplier = 1.f;
	AA_light_sample_multiplier = 1.f;
	AA_indirect_sample_multiplier = 1.f;

	// The floor is a percentage of the film's pixels: 0.5 on a film of 1,000,000 pixels gives
	// 5000. The bounded conversion keeps an extreme percentage from overflowing the int.
	const float floorPixels = static_cast<float>(imageFilm->getTotalPixels()) * AA_resampled_floor / 100.f;
	const int AA_resampled_floor_pixels = clampToCount(std::floor(static_cast<double>(floorPixels)));

	tavLog.out(VL_PARAMS) << integratorName << ": Rendering " << AA_passes << " passes" << std::endl;
	tavLog.out(VL_PARAMS) << "Min. " << AA_samples << " samples" << std::endl;
	tavLog.out(VL_PARAMS) << AA_inc_samples << " per additional pass" << std::endl;
	tavLog.out(VL_PARAMS) << "Resampled pixels floor: " << AA_resampled_floor << "% (" << AA_resampled_floor_pixels
	                      << " pixels)" << std::endl;
	tavLog.out(VL_VERBOSE) << "AA_sample_multiplier_factor: " << AA_sample_multiplier_factor << std::endl;
	tavLog.out(VL_VERBOSE) << "AA_light_sample_multiplier_factor: " << AA_light_sample_multiplier_factor << std::endl;
	tavLog.out(VL_VERBOSE) << "AA_indirect_sample_multiplier_factor: " << AA_indirect_sample_multiplier_factor
	                       << std::endl;
	tavLog.out(VL_VERBOSE) << "AA_detect_color_noise: " << AA_detect_color_noise << std::endl;
	if(AA_dark_detection_type == 1)
		tavLog.out(VL_VERBOSE) << "AA_threshold (linear): " << AA_threshold << ", dark factor: "
		                       << AA_dark_threshold_factor << std::endl;
	else if(AA_dark_detection_type == 2)
		tavLog.out(VL_VERBOSE) << "AA_threshold (curve)" << std::endl;
	else
		tavLog.out(VL_VERBOSE) << "AA threshold:" << AA_threshold << std::endl;
	tavLog.out(VL_VERBOSE) << "AA_variance_edge_size: " << AA_variance_edge_size << std::endl;
	tavLog.out(VL_VERBOSE) << "AA_variance_pixels: " << AA_variance_pixels << std::endl;
	tavLog.out(VL_VERBOSE) << "AA_clamp_samples: " << AA_clamp_samples << std::endl;
	tavLog.out(VL_VERBOSE) << "AA_clamp_indirect: " << AA_clamp_indirect << std::endl;
	// The product is taken in long long so that many passes times many samples cannot overflow an
	// int. The sample multipliers are left out of this figure; maxPossibleSamples accounts for
	// them.
	tavLog.out(VL_PARAMS) << "Max. "
	                      << static_cast<long long>(std::max(AA_passes - 1, 0)) * AA_inc_samples + AA_samples
	                      << " total samples" << std::endl;

	std::stringstream passString;
	passString << "Rendering pass 1 of " << std::max(AA_passes, 1) << "...";
	tavLog.out(VL_INFO) << passString.str() << std::endl;
	if(progressBar) progressBar->setTag(passString.str().c_str());

	gTimer.addEvent("rendert");
	gTimer.start("rendert");

	imageFilm->init(AA_passes);
	imageFilm->setAANoiseParams(AA_detect_color_noise, AA_dark_detection_type, AA_dark_threshold_factor,
	                            AA_variance_edge_size, AA_variance_pixels, AA_clamp_samples);

	if(session.renderResumed())
	{
		// clear only resets the stream's state flags; it is the str call that replaces the text.
		passString.clear();
		passString.str("Combining ImageFilm files, skipping pass 1...");
		if(progressBar) progressBar->setTag(passString.str().c_str());
	}
	tavLog.out(VL_INFO) << integratorName << ": " << passString.str() << std::endl;

	// Starting values for the search in precalcDepths: the first hit is nearer than 1e38 and
	// farther than 0, so it sets both ends of the range.
	maxDepth = 0.f;
	minDepth = 1e38f;
	diffRaysEnabled = session.getDifferentialRaysEnabled();

	// Only the normalised depth and mist need a range. The search can cost one ray per pixel, so
	// it is left out when neither pass is enabled; the absolute depth pass works without it.
	if(scene->pass_enabled(intPassZDepthNorm) || scene->pass_enabled(intPassMist)) precalcDepths();

	// The hook runs after the settings are loaded and before the sample total is computed, so a
	// derived class that changes the AA_ fields here has the change counted below.
	preRender();

	// The lower bound of 1 keeps the division finite when the total comes out as 0, as it does for
	// a NaN sum.
	invMaxPossibleSamples = 1.f / static_cast<float>(std::max(maxPossibleSamples(), 1));

	// Thread counts below 1 render on the caller's thread, which still needs its counter.
	correlativeSampleNumber.assign(static_cast<std::size_t>(usableThreadCount(scene->getNumThreads())), 0);

	// The sample number at which the next pass starts. With 4 first samples and 2 per extra pass
	// at multiplier 1, the passes start at 0, 4, 6, 8 and so on.
	int acumAASamples = AA_samples;
	if(session.renderResumed())
	{
		// Every tile is handed out and finished once, adding nothing to the loaded films.
		acumAASamples = static_cast<int>(imageFilm->getSamplingOffset());
		// A count of 0 makes renderTile skip the pixels, and because renderPass stores offset plus
		// samples as the film's sampling offset, the loaded offset is kept unchanged.
		renderPass(numView, 0, acumAASamples, false, 0);
	}
	else
		renderPass(numView, AA_samples, 0, false, 0);

	// Starts true so that the second pass asks the film for pixels even though resampledPixels is
	// still 0.
	bool AAthresholdChanged = true;
	int resampledPixels = 0;
	for(int i = 1; i < AA_passes; ++i)
	{
		if(aborted(scene)) break;

		// The multipliers compound over the passes: a factor of 1.5 gives 1.5, then 2.25, so 2
		// extra samples become ceil(3) = 3 and then ceil(4.5) = 5.
		AA_sample_multiplier *= AA_sample_multiplier_factor;
		AA_light_sample_multiplier *= AA_light_sample_multiplier_factor;
		AA_indirect_sample_multiplier *= AA_indirect_sample_multiplier_factor;
		tavLog.out(VL_INFO) << integratorName << ": Sample multiplier = " << AA_sample_multiplier
		                    << ", Light Sample multiplier = " << AA_light_sample_multiplier
		                    << ", Indirect Sample multiplier = " << AA_indirect_sample_multiplier << std::endl;

		imageFilm->setAANoiseParams(AA_detect_color_noise, AA_dark_detection_type, AA_dark_threshold_factor,
		                            AA_variance_edge_size, AA_variance_pixels, AA_clamp_samples);

		// Asking the film again with the same threshold after a pass that found nothing would find
		// nothing again. resampledPixels keeps its value in this branch, so the renderPass call
		// below is skipped as well.
		if(resampledPixels <= 0 && !AAthresholdChanged)
		{
			tavLog.out(VL_INFO) << integratorName
			                    << ": in previous pass there were 0 pixels to be resampled and the AA threshold did "
			                       "not change, so this pass resampling check and rendering will be skipped."
			                    << std::endl;
			imageFilm->nextPass(numView, true, integratorName, true);
		}
		else
		{
			// The film must have the current threshold before nextPass decides which pixels need
			// more samples. The flag is cleared afterwards and set again only when the floor check
			// lowers the threshold.
			imageFilm->setAAThreshold(AA_threshold);
			resampledPixels = imageFilm->nextPass(numView, true, integratorName, false);
			AAthresholdChanged = false;
		}

		// Worked out whether or not the pass is rendered, because it is also added to
		// acumAASamples: a skipped pass still uses up its sample numbers.
		const int AA_samples_mult = ceilToCount(static_cast<float>(AA_inc_samples) * AA_sample_multiplier);

		tavLog.out(VL_DEBUG) << "acumAASamples=" << acumAASamples << " AA_samples=" << AA_samples
		                     << " AA_samples_mult=" << AA_samples_mult << std::endl;

		if(resampledPixels > 0) renderPass(numView, AA_samples_mult, acumAASamples, true, i);

		// Sample numbers wrap like the sequences that read them.
		acumAASamples = static_cast<int>(static_cast<unsigned int>(acumAASamples) + static_cast<unsigned int>(AA_samples_mult));

		if(resampledPixels < AA_resampled_floor_pixels)
		{
			// The further the count falls short of the floor, the harder the threshold is cut.
			// With a floor of 5000 and 2000 resampled pixels the ratio is 2.5 and the threshold
			// drops by 25%. The cap of 8, also used for 0 pixels so nothing is divided by zero,
			// limits one cut to 80%; since the ratio is above 1 here, a cut is more than 10%.
			const float floorRatio = resampledPixels > 0
			                             ? std::min(static_cast<float>(AA_resampled_floor_pixels) / static_cast<float>(resampledPixels), 8.f)
			                             : 8.f;
			const float AAthresholdFactor = floorRatio * 0.1f;
			AA_threshold *= 1.f - AAthresholdFactor;
			tavLog.out(VL_VERBOSE) << integratorName << ": Resampled pixels (" << resampledPixels
			                       << ") below the floor (" << AA_resampled_floor_pixels << "): new AA Threshold (-"
			                       << AAthresholdFactor * 100.f << "%) for next pass = " << AA_threshold << std::endl;
			// Scaling a threshold of 0 leaves it at 0, so it does not count as a change and the
			// next pass may be skipped.
			if(AA_threshold > 0.f) AAthresholdChanged = true;
		}
	}

	maxDepth = 0.f;
	gTimer.stop("rendert");
	session.setStatusRenderFinished();
	tavLog.out(VL_INFO) << integratorName << ": Overall rendertime: " << gTimer.getTime("rendert") << "s" << std::endl;
	return true;
}

// Adds up the same rounded terms that render uses. For 4 first samples, 3 passes, 2 extra samples
// and a factor of 1.5 the sum is 4 + 3 + 5 = 12.
int tiledIntegrator_t::maxPossibleSamples() const
{
	// The sum runs over every pass, in float as the film's sample-count pass expects it. Billions
	// of passes would take minutes, so it stops once no later term can change the sum (the terms
	// never grow with a factor in [0, 1], and infinity stays infinity when none is negative) and
	// polls the abort signal on the way.
	const double factor = static_cast<double>(AA_sample_multiplier_factor);
	const bool termsNeverGrow = factor >= 0.0 && factor <= 1.0;
	const bool termsNonNegative = factor >= 0.0 && AA_inc_samples >= 0;
	float sum = static_cast<float>(AA_samples);
	for(int i = 1; i < AA_passes; ++i)
	{
		// The signal is polled once in 4096 passes, which keeps the check cheap. An abort leaves a
		// partial sum, which does no harm since the render is ending.
		if((i & 4095) == 0 && aborted(scene)) break;
		const float term = std::ceil(static_cast<float>(AA_inc_samples) *
		                             static_cast<float>(std::pow(factor, static_cast<double>(i))));
		const float next = sum + term;
		// A float sum stops moving once the term is too small for it: 16777216 + 1 is 16777216
		// again, and later terms are no larger. That argument fails for a growing or negative
		// term, hence the two flags. A NaN can never turn back into a number, so it ends the loop
		// at once.
		const bool settled = std::isnan(next) || (termsNonNegative && (std::isinf(next) || (termsNeverGrow && next == sum)));
		sum = next;
		if(settled) break;
	}
	return ceilToCount(std::trunc(sum));
}

void tiledIntegrator_t::preRender() {}

void tiledIntegrator_t::prePass(int, int, bool) {}

void tiledIntegrator_t::preTile(renderArea_t&, int, int, bool, int) {}

// ---- Passes -----------------------------------------------------------------------------------

void tiledIntegrator_t::snapshotSamplingFactors(bool adaptive)
{
	// Cleared before the early returns, so a pass without a factor table cannot pick up the table
	// of an earlier pass.
	samplingFactors.clear();
	samplingFactorsWidth = 0;
	if(!adaptive) return;
	const generic2DBuffer_t<pixel_t>* buffer = imageFilm->getImagePassFromIntPassType(intPassDebugSamplingFactor);
	if(!buffer) return;
	const int w = imageFilm->getWidth(), h = imageFilm->getHeight();
	// Both sides are widened before multiplying, since width times height may exceed an int.
	samplingFactors.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
	for(int y = 0; y < h; ++y)
		for(int x = 0; x < w; ++x)
		{
			const pixel_t& p = (*buffer)(x, y);
			// Rows lie one after another, indexed from the film's own corner, which is why
			// renderTile subtracts the crop origin before looking up a factor. The buffer holds
			// weighted sums, so red 8 at weight 4 gives a factor of 2; weight 0 gives 0 instead of
			// a division by zero.
			samplingFactors[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
			    p.weight != 0.f ? p.color.R / p.weight : 0.f;
		}
	samplingFactorsWidth = w;
}

// Serves both a render with fewer than two threads and a pass for which no worker could be
// started. preTile, renderTile and finishTile follow one another on this thread, so no queue is
// needed. A tile taken just before an abort is noticed is dropped unfinished.
void tiledIntegrator_t::renderTilesOnCaller(int numView, int samples, int offset, bool adaptive, int AA_pass_number)
{
	renderArea_t a;
	while(imageFilm->nextArea(numView, a))
	{
		if(aborted(scene)) break;
		preTile(a, samples, offset, adaptive, 0);
		renderTile(numView, a, samples, offset, adaptive, 0, AA_pass_number);
		finishTile(numView, a);
	}
}

// Runs only on the caller's thread, so finishSeconds needs no lock. The time adds up over the
// passes and is reset at the start of render. The steady clock keeps a change of the system time
// out of the sum.
void tiledIntegrator_t::finishTile(int numView, renderArea_t& a)
{
	const auto start = std::chrono::steady_clock::now();
	imageFilm->finishArea(numView, a);
	finishSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The hook and the sampling-factor snapshot come before any tile is handed to a thread, so the
// threads find them complete. An exception from a tile or from finishing one leaves through this
// method, and with workers running only after they have been joined.
bool tiledIntegrator_t::renderPass(int numView, int samples, int offset, bool adaptive, int AA_pass_number)
{
	const unsigned int baseOffset = imageFilm->getBaseSamplingOffset();
	tavLog.out(VL_DEBUG) << "Sampling: samples=" << samples << " Offset=" << offset << " Base Offset=" << baseOffset
	                     << "  AA_pass_number=" << AA_pass_number << std::endl;

	// Added as unsigned so that a large base offset wraps instead of overflowing a signed int. The
	// hooks and tiles get this full offset, while the film is given the offset without its base.
	const int passOffset = static_cast<int>(baseOffset + static_cast<unsigned int>(offset));
	prePass(samples, passOffset, adaptive);

	const int nthreads = usableThreadCount(scene->getNumThreads());
	session.setStatusCurrentPass(AA_pass_number + 1);
	imageFilm->setSamplingOffset(static_cast<unsigned int>(offset) + static_cast<unsigned int>(samples));

	snapshotSamplingFactors(adaptive);

	if(nthreads < 2)
		renderTilesOnCaller(numView, samples, passOffset, adaptive, AA_pass_number);
	else
	{
		threadControl_t tc;
		std::vector<std::thread> workers;
		workers.reserve(static_cast<std::size_t>(nthreads));
		// What a worker throws must not end the process: it is kept for the caller's thread, and
		// the abort signal stops the other workers at their next sample.
		auto work = [this, numView, &tc, samples, passOffset, adaptive, AA_pass_number](int threadID) {
			try
			{
				renderWorker(numView, this, scene, imageFilm, &tc, threadID, samples, passOffset, adaptive, AA_pass_number);
			}
			catch(...)
			{
				// The abort is raised before the lock is taken, so the others are told to stop
				// even while the caller's thread holds the mutex to finish tiles.
				scene->abort();
				std::lock_guard<std::mutex> lock(tc.mutex);
				if(!tc.failure) tc.failure = std::current_exception();
				++tc.finishedThreads;  // the worker left before counting itself
				tc.condition.notify_one();
			}
		};
		for(int i = 0; i < nthreads; ++i)
		{
			try
			{
				// A thread that cannot be started costs no tiles: workers draw them from the film
				// one at a time, so those already running take over the share of the missing ones.
				workers.emplace_back(work, i);
			}
			catch(const std::system_error& e)
			{
				tavLog.out(VL_WARNING) << integratorName << ": Started only " << i << " of " << nthreads
				                       << " render threads: " << e.what() << std::endl;
				break;
			}
		}
		if(workers.empty())
			renderTilesOnCaller(numView, samples, passOffset, adaptive, AA_pass_number);
		else
		{
			const int started = static_cast<int>(workers.size());
			std::exception_ptr callerFailure;
			try
			{
				// The film's output lock is taken inside finishArea, always after this mutex.
				std::unique_lock<std::mutex> lock(tc.mutex);
				// A worker queues its last tile before it counts itself, both under this mutex. So
				// once the queue is drained and the count equals the number started, no tile can
				// still be on its way. Checking before waiting also covers workers that ended
				// before this thread got here, and a spurious wake-up merely goes round once more.
				for(;;)
				{
					for(renderArea_t& a : tc.finishedAreas) finishTile(numView, a);
					tc.finishedAreas.clear();
					if(tc.finishedThreads == started) break;
					tc.condition.wait(lock);
				}
			}
			catch(...)
			{
				// The workers are stopped and joined before this thread lets go of the pass.
				callerFailure = std::current_exception();
				// Unwinding has already released the mutex, so workers can still queue a tile and
				// count themselves; otherwise the join below would never return.
				scene->abort();
			}
			for(std::thread& t : workers) t.join();
			// With the workers joined, tc.failure can be read without the lock. A failure on this
			// thread takes precedence over one from a worker.
			if(callerFailure) std::rethrow_exception(callerFailure);
			if(tc.failure) std::rethrow_exception(tc.failure);
		}
	}

	samplingFactors.clear();
	samplingFactorsWidth = 0;
	return true;
}

// The lock is taken only after a tile is rendered and is released at the end of the loop body, so
// sampling runs in parallel. An abort during renderTile still queues the tile with the samples it
// has; a tile taken after the abort is not queued. The final count must stay last, because the
// caller's thread stops draining the queue once all workers are counted.
void tiledIntegrator_t::renderWorker(int numView, tiledIntegrator_t* integrator, scene_t* scene_, imageFilm_t* film,
                                     threadControl_t* control, int threadID, int samples, int offset, bool adaptive,
                                     int AA_pass)
{
	renderArea_t a;
	while(film->nextArea(numView, a))
	{
		if(aborted(scene_)) break;
		integrator->preTile(a, samples, offset, adaptive, threadID);
		integrator->renderTile(numView, a, samples, offset, adaptive, threadID, AA_pass);
		std::lock_guard<std::mutex> lock(control->mutex);
		control->finishedAreas.push_back(a);
		control->condition.notify_one();
	}
	std::lock_guard<std::mutex> lock(control->mutex);
	++control->finishedThreads;
	control->condition.notify_one();
}

// ---- Tiles ------------------------------------------------------------------------------------

bool tiledIntegrator_t::renderTile(int, renderArea_t& a, int n_samples, int offset, bool adaptive, int threadID,
                                   int AA_pass_number)
{
	const camera_t* camera = scene->getCamera();
	const int camResX = camera->resX();
	const std::uint32_t uoffset = static_cast<std::uint32_t>(offset);

	// The generator is handed on through rstate; the pixel, lens and time positions below come
	// from number sequences instead. Unsigned arithmetic lets the seed wrap.
	random_t prng(static_cast<std::uint32_t>(platform::runtimeRand()) +
	              uoffset * (static_cast<std::uint32_t>(a.y) * static_cast<std::uint32_t>(camResX) + static_cast<std::uint32_t>(a.x)) +
	              123u);
	renderState_t rstate(&prng);
	rstate.threadID = threadID;
	rstate.camera = camera;

	const bool sampleLns = camera->sampleLense();
	const bool severalPasses = AA_passes > 1;

	const float inv_AA_max_possible_samples = invMaxPossibleSamples;

	const renderPasses_t* passes = scene->getRenderPasses();
	colorPasses_t colorPasses(passes);
	colorPasses_t tmpPassesZero(passes);  // stays at the initial colours, for samples of weight 0
	// A pass set holds each internal pass once at most.
	const int numPasses = std::min(colorPasses.size(), static_cast<int>(intPassTotal));
	// The treatment is looked up once per tile, not for every sample. combinedIndex stays -1 when
	// the set has no combined pass, and the writes and mask products that need it are then
	// skipped.
	std::array<unsigned char, intPassTotal> treatment{};
	int combinedIndex = -1;
	for(int idx = 0; idx < numPasses; ++idx)
	{
		const intPassTypes_t type = colorPasses.intPassTypeFromIndex(idx);
		treatment[static_cast<std::size_t>(idx)] = treatmentOf(type);
		if(type == intPassCombined) combinedIndex = idx;
	}
	const bool maskInvert = colorPasses.get_pass_mask_invert();
	const bool maskOnly = colorPasses.get_pass_mask_only();
	const bool zDepthNorm = colorPasses.enabled(intPassZDepthNorm);
	const bool zDepthAbs = colorPasses.enabled(intPassZDepthAbs);
	const bool mist = colorPasses.enabled(intPassMist);

	const float* factors = (adaptive && !samplingFactors.empty()) ? samplingFactors.data() : nullptr;
	const int factorsWidth = samplingFactorsWidth;
	const int factorsHeight = factorsWidth > 0 ? static_cast<int>(samplingFactors.size()) / factorsWidth : 0;
	const int cx0 = imageFilm->getCX0(), cy0 = imageFilm->getCY0();
	const bool backgroundResampling = imageFilm->getBackgroundResampling();

	diffRay_t c_ray;
	c_ray.hasDifferentials = false;
	// The lens values stay at 0.5 for a camera that does not sample its lens.
	float dx = 0.5f, dy = 0.5f, lens_u = 0.5f, lens_v = 0.5f;
	// Despite their names, hal2 runs in base 3 and hal3 in base 5. The two lens coordinates need
	// different bases, or they would be equal in every sample.
	haltonSequence_t hal2(3), hal3(5);

	const int x_end = a.x + a.width;
	const int y_end = a.y + a.height;

	for(int i = a.y; i < y_end; ++i)
	{
		for(int j = a.x; j < x_end; ++j)
		{
			// This break leaves only the row; the following rows stop at their own first check.
			if(aborted(scene)) break;

			int n = n_samples;
			if(adaptive)
			{
				if(!imageFilm->doMoreSamples(j, i)) continue;
				const int fx = j - cx0, fy = i - cy0;
				if(factors && fx >= 0 && fy >= 0 && fx < factorsWidth && fy < factorsHeight)
				{
					float factor = factors[static_cast<std::size_t>(fy) * static_cast<std::size_t>(factorsWidth) + static_cast<std::size_t>(fx)];
					// A pixel that has gathered no weight has factor 0 and would get no samples.
					// Raised to 1 it gets the pass's normal count, while larger factors are
					// untouched.
					if(backgroundResampling) factor = std::max(factor, 1.f);
					n = tileSampling::adaptiveSampleCount(factor, n_samples);
				}
			}
			if(n <= 0) continue;
			const float d1 = 1.f / static_cast<float>(n);

			// Widened before the multiplication, because row times width may exceed an int on a
			// very large image.
			rstate.pixelIndex = static_cast<std::int64_t>(i) * camResX + j;
			// Depends on the pixel position alone, so a pixel keeps its scramble in all passes and
			// a later pass extends the same sequence through its higher sample numbers.
			rstate.pixelScramble = tileSampling::fnv32a(static_cast<std::uint32_t>(i) * tileSampling::fnv32a(static_cast<std::uint32_t>(j)));
			// The lens sequences start at the pass offset plus the scramble. If a pixel took 4
			// samples in the first pass, a second pass with offset 4 goes on with the fifth point.
			const std::uint32_t seqStart = uoffset + rstate.pixelScramble;
			const float toff = static_cast<float>(scrambledHalton(5, seqStart));
			if(sampleLns)
			{
				hal2.restartAt(seqStart);
				hal3.restartAt(seqStart);
			}

			for(int sample = 0; sample < n; ++sample)
			{
				// A pixel may take billions of samples: an abort ends it after the sample in hand.
				if(aborted(scene)) break;
				colorPasses = tmpPassesZero;  // the initial colours; same size, so nothing is allocated
				rstate.setDefaults();
				const std::uint32_t sampleNumber = uoffset + static_cast<std::uint32_t>(sample);
				rstate.sampleIndex = static_cast<int>(sampleNumber);
				// Spreads the times evenly and shifts them by an amount of the pixel's own: with n
				// = 4 and toff = 0.3 the times are 0.3, 0.55, 0.8 and, wrapped round, 0.05.
				rstate.time = addMod1(toff, static_cast<float>(sample) * d1);

				// With several passes the final count of a pixel is not known, so the positions
				// come from sequences that can be continued. In a single pass n is known and x can
				// be spaced evenly: n = 4 gives 0.125, 0.375, 0.625 and 0.875. A lone sample takes
				// the pixel's centre.
				if(severalPasses)
				{
					dx = clamp01(RI_vdC(sampleNumber, rstate.pixelScramble));
					dy = sobolSample(sampleNumber, rstate.pixelScramble);
				}
				else if(n > 1)
				{
					dx = (static_cast<float>(sample) + 0.5f) * d1;
					dy = clamp01(static_cast<float>(tileSampling::larcherPillichshammer(static_cast<std::uint32_t>(sample) + rstate.pixelScramble)));
				}
				else
				{
					dx = 0.5f;
					dy = 0.5f;
				}

				if(sampleLns)
				{
					// Drawn before the weight check below, so a ray of weight 0 still uses its
					// lens point and the sequences stay in step with the sample index.
					lens_u = hal2.next();
					lens_v = hal3.next();
				}

				float wt = 0.f;
				const ray_t r = camera->generateRay(static_cast<float>(j) + dx, static_cast<float>(i) + dy, lens_u, lens_v, wt);
				if(wt == 0.f)
				{
					// A ray that carries nothing is still reported with the initial colours, so
					// the sample is not lost to the film; only integrate is skipped.
					imageFilm->addSample(tmpPassesZero, j, i, dx, dy, &a, sample, AA_pass_number, inv_AA_max_possible_samples);
					continue;
				}
				// The range has to be restored for every sample because c_ray is reused and its
				// tmax comes back from integrate holding the hit depth.
				c_ray.from = r.from;
				c_ray.dir = r.dir;
				c_ray.tmin = r.tmin;
				c_ray.tmax = r.tmax;
				c_ray.time = r.time;
				c_ray.hasDifferentials = false;

				if(diffRaysEnabled)
				{
					float wtDiff = 0.f;
					// The neighbour rays go through points one pixel to the right and one pixel
					// down with the same lens point, so they differ from the main ray only by the
					// pixel step. Their weights are not used.
					const ray_t rx = camera->generateRay(static_cast<float>(j) + 1.f + dx, static_cast<float>(i) + dy, lens_u, lens_v, wtDiff);
					const ray_t ry = camera->generateRay(static_cast<float>(j) + dx, static_cast<float>(i) + 1.f + dy, lens_u, lens_v, wtDiff);
					c_ray.xFrom = rx.from;
					c_ray.xDir = rx.dir;
					c_ray.yFrom = ry.from;
					c_ray.yDir = ry.dir;
					c_ray.hasDifferentials = true;
				}

				// Replaces the time copied from the camera's ray, so the ray and the render state
				// agree on the moment being sampled.
				c_ray.time = rstate.time;

				const colorA_t col = integrate(rstate, c_ray, colorPasses, 0);
				if(combinedIndex >= 0) colorPasses(combinedIndex) = col;

				if(zDepthNorm || zDepthAbs || mist)
				{
					const float depth = c_ray.tmax;
					if(zDepthNorm || mist)
					{
						// By now maxDepth holds the inverse range. With depths from 2 to 10 it is
						// 0.125, so a depth of 4 gives 1 - 2 * 0.125 = 0.75, and 0.25 in the mist
						// pass. The nearest depth gives 1; a depth not above 0 counts as a miss
						// and gives 0, which is full mist.
						const float e = depth > 0.f ? 1.f - (depth - minDepth) * maxDepth : 0.f;
						colorPasses.probe_set(intPassZDepthNorm, colorA_t(e, e, e, e));
						colorPasses.probe_set(intPassMist, colorA_t(1.f - e, 1.f - e, 1.f - e, 1.f - e));
					}
					const float abs = depth > 0.f ? depth : 1e11f;
					colorPasses.probe_set(intPassZDepthAbs, colorA_t(abs, abs, abs, abs));
				}

				for(int idx = 0; idx < numPasses; ++idx)
				{
					colorA_t& c = colorPasses(idx);
					if(c.A > 1.f) c.A = 1.f;
					switch(treatment[static_cast<std::size_t>(idx)])
					{
						case passAsIs: break;
						case passMask:
						{
							// The mask is brought into 0 to 1 first, so that inverting it cannot
							// give a negative colour.
							c.clampRGB01();
							if(maskInvert) c = colorA_t(1.f) - c;
							if(!maskOnly && combinedIndex >= 0)
							{
								// The combined colour is weighted at its own turn in this loop, so
								// a mask at a higher index multiplies by the already weighted
								// value. Masks are not multiplied by wt themselves.
								const colorA_t& combined = colorPasses(combinedIndex);
								c.R *= combined.R;
								c.G *= combined.G;
								c.B *= combined.B;
							}
							break;
						}
						default: c *= wt; break;
					}
				}

				imageFilm->addSample(colorPasses, j, i, dx, dy, &a, sample, AA_pass_number, inv_AA_max_possible_samples);
			}
		}
	}
	return true;
}

// ---- Services for concrete integrators ----------------------------------------------------------

void tiledIntegrator_t::precalcDepths()
{
	const camera_t* camera = scene->getCamera();
	// A far clip above -1 means the camera supplies its own range, which is used directly.
	// Otherwise one ray per pixel is shot through the middle of the lens to find the nearest and
	// farthest hit.
	if(camera->getFarClip() > -1.f)
	{
		minDepth = camera->getNearClip();
		maxDepth = camera->getFarClip();
	}
	else
	{
		diffRay_t ray;
		ray.hasDifferentials = false;
		// A row may hold a billion pixels: the abort is polled after every few hundred rays, not
		// once per row.
		constexpr unsigned pollEvery = 256;
		unsigned untilPoll = 0;
		bool stop = false;
		for(int y = 0; y < camera->resY() && !stop; ++y)
			for(int x = 0; x < camera->resX(); ++x)
			{
				// The counter starts at 0, so the signal is checked on the first ray and then on
				// every 256th. The break leaves only the row; stop ends the outer loop.
				if(untilPoll-- == 0)
				{
					if(aborted(scene))
					{
						stop = true;
						break;
					}
					untilPoll = pollEvery - 1;
				}
				float wt = 0.f;
				const ray_t r = camera->generateRay(static_cast<float>(x), static_cast<float>(y), 0.5f, 0.5f, wt);
				// A ray of weight 0 sees nothing; its direction need not even be set.
				if(wt == 0.f) continue;
				ray.from = r.from;
				ray.dir = r.dir;
				ray.tmin = r.tmin;
				ray.tmax = r.tmax;
				ray.time = r.time;
				surfacePoint_t sp;
				scene->intersect(ray, sp);
				// After intersect, tmax is the distance to use. A negative one marks no depth: it
				// can neither exceed maxDepth, which starts at 0, nor pass the test for minDepth.
				const float d = ray.tmax;
				if(d > maxDepth) maxDepth = d;
				if(d < minDepth && d >= 0.f) minDepth = d;
			}
	}
	if(maxDepth > 0.f)
	{
		// Hits all at one distance leave no range: every hit then shows the nearest depth.
		const float range = maxDepth - minDepth;
		// maxDepth changes its meaning here, from the farthest depth to the factor renderTile
		// multiplies by, which saves a division per sample. If no depth was found it stays 0.
		maxDepth = range != 0.f ? 1.f / range : 0.f;
	}
}

} // namespace tavrosa
