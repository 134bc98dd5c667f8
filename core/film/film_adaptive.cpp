// The film's passes and tiles: the adaptive anti-aliasing that picks the pixels of the next pass,
// the hand-out and finishing of tiles, progress reports and the image and film auto-saves.

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"
#include "core/foundation/timer.h"

namespace tavrosa
{

namespace
{

float luminance(const colorA_t &c) { return 0.2126f * c.R + 0.7152f * c.G + 0.0722f * c.B; }
float brightness(const colorA_t &c) { return 0.2126f * std::fabs(c.R) + 0.7152f * std::fabs(c.G) + 0.0722f * std::fabs(c.B); }

// How much two neighbouring pixels differ, for the threshold test.
float difference(const colorA_t &c, const colorA_t &n, bool colorNoise)
{
	float d = std::fabs(luminance(n) - luminance(c));
	if(colorNoise)
	{
		d = std::max(d, std::fabs(n.R - c.R));
		d = std::max(d, std::fabs(n.G - c.G));
		d = std::max(d, std::fabs(n.B - c.B));
		d = std::max(d, std::fabs(n.A - c.A));
	}
	return d;
}

// How many of the offsets -half .. half - 2 from pos, each clamped to [0, last], land on a pair
// start p for which differs(p) holds, counting stops once it reaches limit. The offsets beyond an
// end of the line all land on that end, so each reachable pair is asked once and counted as often
// as offsets land on it: the work follows the film's size, never the window's, which a scene sets.
template <class differs_t>
long long countDifferingPairs(int pos, int half, int last, long long limit, differs_t differs)
{
	const long long lo = static_cast<long long>(pos) - half, hi = static_cast<long long>(pos) + half - 2;
	if(hi < lo) return 0;
	const int first = static_cast<int>(std::min<long long>(std::max<long long>(lo, 0), last));
	const int end = static_cast<int>(std::min<long long>(std::max<long long>(hi, 0), last));
	long long count = 0;
	for(int p = first; p <= end && count < limit; ++p)
	{
		if(!differs(p)) continue;
		const long long from = p == 0 ? lo : std::max<long long>(p, lo);
		const long long to = p == last ? hi : std::min<long long>(p, hi);
		count += to - from + 1;
	}
	return count;
}

// The union of a pass's variance windows, kept as corner marks and resolved once: a window may
// cover the whole film, and painting each one pixel by pixel would cost its area per centre pixel.
class windowUnion_t
{
public:
	windowUnion_t(int w, int h)
		: stride(static_cast<std::size_t>(w) + 1u), width(w), height(h),
		  marks(stride * (static_cast<std::size_t>(h) + 1u), 0)
	{
	}
	// Pixels [x0, x1] x [y0, y1], inside the film.
	void add(int x0, int y0, int x1, int y1)
	{
		at(x0, y0) += 1;
		at(x1 + 1, y0) -= 1;
		at(x0, y1 + 1) -= 1;
		at(x1 + 1, y1 + 1) += 1;
	}
	// Sets the flag of every pixel that a window covers.
	void setFlags(resampleFlags_t &flags)
	{
		for(int y = 0; y < height; ++y)
			for(int x = 0; x < width; ++x)
			{
				int &v = at(x, y);
				if(x > 0) v += at(x - 1, y);
				if(y > 0) v += at(x, y - 1);
				if(x > 0 && y > 0) v -= at(x - 1, y - 1);
				if(v > 0) flags.set(x, y);
			}
	}

private:
	int &at(int x, int y) { return marks[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)]; }

	std::size_t stride;
	int width, height;
	std::vector<int> marks;
};

}  // namespace

float imageFilm_t::dark_threshold_curve_interpolate(float b)
{
	struct knot_t
	{
		float brightness, threshold;
	};
	static const knot_t curve[] = {
		{0.1f, 0.0001f}, {0.2f, 0.001f}, {0.3f, 0.002f}, {0.4f, 0.0035f}, {0.5f, 0.0055f},
		{0.6f, 0.0075f}, {0.7f, 0.01f},  {0.8f, 0.015f}, {0.9f, 0.025f},  {1.0f, 0.04f},
		{1.2f, 0.08f},   {1.4f, 0.095f}, {1.8f, 0.1f},
	};
	if(b <= curve[0].brightness) return curve[0].threshold;
	for(std::size_t k = 1; k < sizeof(curve) / sizeof(curve[0]); ++k)
	{
		if(b <= curve[k].brightness)
		{
			const knot_t &lo = curve[k - 1], &hi = curve[k];
			return lo.threshold + (b - lo.brightness) * (hi.threshold - lo.threshold) / (hi.brightness - lo.brightness);
		}
	}
	return 0.1f;  // above the last knot, and not a number
}

bool imageFilm_t::doMoreSamples(int x, int y) const
{
	if(!(aaThreshold > 0.f) || !resampleFlags) return true;
	const int fx = x - xStart, fy = y - yStart;
	if(fx < 0 || fy < 0 || fx >= width || fy >= height) return false;
	return resampleFlags->get(fx, fy);
}

int imageFilm_t::nextPass(int numView, bool adaptive, std::string integratorName, bool skipNextPass)
{
	{
		std::lock_guard<std::mutex> lock(splitterMutex);
		nextTileIndex = 0;
	}
	++nPass;
	++imagesAutoSavePassCounter;
	++filmAutoSavePassCounter;
	if(skipNextPass) return 0;

	tavLog.out(VL_DEBUG) << "nPass=" << nPass << " imagesAutoSavePassCounter=" << imagesAutoSavePassCounter
	                     << " filmAutoSavePassCounter=" << filmAutoSavePassCounter << std::endl;

	if(session.renderInProgress() && !output->isPreview())
	{
		colorOutput_t *out2 = environment ? environment->getOutput2() : nullptr;
		const bool mainImage = output->isImageOutput();
		const bool secondImage = out2 && out2->isImageOutput();
		if(imagesAutoSaveIntervalType == 2 && imagesAutoSavePassCounter >= imagesAutoSaveIntervalPasses)
		{
			if(mainImage) flush(numView, 3, output);
			else if(secondImage) flush(numView, 3, out2);
			imagesAutoSavePassCounter = 0;
		}
		if((filmFileSaveLoad == 1 || filmFileSaveLoad == 2) && filmAutoSaveIntervalType == 2 &&
		   filmAutoSavePassCounter >= filmAutoSaveIntervalPasses && (mainImage || secondImage))
		{
			imageFilmSave();
			filmAutoSavePassCounter = 0;
		}
	}

	generic2DBuffer_t<pixel_t> *samplingFactor = getImagePassFromIntPassType(intPassDebugSamplingFactor);

	if(resampleFlags) resampleFlags->clear();
	else resampleFlags = new resampleFlags_t(width, height);

	int resampled = 0;
	if(!adaptive || !(aaThreshold > 0.f)) resampled = width * height;
	else
	{
		const generic2DBuffer_t<pixel_t> &combined = *passBuffers[0];
		const int half = aaVarianceEdgeSize / 2;
		// Without a positive half the window counts nothing and marks nothing.
		std::unique_ptr<windowUnion_t> windows;
		if(aaVariancePixels > 0 && half > 0 && width > 1 && height > 1) windows.reset(new windowUnion_t(width, height));
		auto colorAt = [&combined](int x, int y) { return combined(x, y).normalized(); };
		for(int y = 0; y < height - 1; ++y)
		{
			for(int x = 0; x < width - 1; ++x)
			{
				if(combined(x, y).weight <= 0.f) resampleFlags->set(x, y);
				if(samplingFactor)
				{
					const float sf = (*samplingFactor)(x, y).normalized().R;
					if(!backgroundResampling && sf == 0.f) continue;
				}
				const colorA_t c = colorAt(x, y);
				const float b = brightness(c);
				float threshold = aaThreshold;
				if(aaDarkDetectionType == 1 && aaDarkThresholdFactor > 0.f)
					threshold = (aaDarkThresholdFactor * b + (1.f - aaDarkThresholdFactor)) * aaThreshold;
				else if(aaDarkDetectionType == 2) threshold = dark_threshold_curve_interpolate(b);

				auto compare = [&](int nx, int ny) {
					if(difference(c, colorAt(nx, ny), aaDetectColorNoise) >= threshold)
					{
						resampleFlags->set(x, y);
						resampleFlags->set(nx, ny);
					}
				};
				compare(x + 1, y);
				compare(x, y + 1);
				compare(x + 1, y + 1);
				if(x >= 1) compare(x - 1, y + 1);

				if(windows)
				{
					const long long limit = aaVariancePixels;
					long long count = countDifferingPairs(x, half, width - 2, limit, [&](int p) {
						return difference(colorAt(p, y), colorAt(p + 1, y), aaDetectColorNoise) >= threshold;
					});
					count += countDifferingPairs(y, half, height - 2, limit - count, [&](int p) {
						return difference(colorAt(x, p), colorAt(x, p + 1), aaDetectColorNoise) >= threshold;
					});
					// The window's offsets -half .. half - 1, clamped to the film.
					if(count >= limit)
						windows->add(std::max(x - half, 0), std::max(y - half, 0),
						             static_cast<int>(std::min<long long>(static_cast<long long>(x) + half - 1, width - 1)),
						             static_cast<int>(std::min<long long>(static_cast<long long>(y) + half - 1, height - 1)));
				}
			}
		}
		if(windows) windows->setFlags(*resampleFlags);

		const bool paint = session.isInteractive() && showResampledPixels;
		std::vector<colorA_t> colors(paint ? passBuffers.size() : 0, colorA_t(0.f, 0.f, 0.f, 0.f));
		for(int y = 0; y < height; ++y)
		{
			for(int x = 0; x < width; ++x)
			{
				if(!resampleFlags->get(x, y)) continue;
				++resampled;
				if(!paint) continue;
				float m = 1.f;
				if(samplingFactor)
				{
					m = (*samplingFactor)(x, y).normalized().R;
					if(!backgroundResampling && m == 0.f) continue;
				}
				for(std::size_t k = 0; k < passBuffers.size(); ++k)
				{
					const colorA_t c = (*passBuffers[k])(x, y).normalized();
					const float l = brightness(c);
					const float b = m > 1.f ? 0.7f : l;
					colors[k] = (c.G > c.R && c.B > c.R) ? colorA_t(0.7f, l, b, 1.f) : colorA_t(l, 0.7f, b, 1.f);
				}
				output->putPixel(numView, x, y, passes, colors, false);
			}
		}
	}

	if(session.isInteractive()) output->flush(numView, passes);

	std::stringstream passText;
	if(session.renderResumed()) passText << "Film loaded + ";
	passText << "Rendering pass " << nPass << " of " << numPasses << ", resampling " << resampled << " pixels.";
	tavLog.out(VL_INFO) << integratorName << ": " << passText.str() << std::endl;

	if(progressBar)
	{
		progressBar->init(width * height);
		session.setStatusCurrentPassPercent(progressBar->getPercent());
		progressBar->setTag(passText.str());
	}
	finishedTiles = 0;
	return resampled;
}

bool imageFilm_t::nextArea(int numView, renderArea_t &a)
{
	if(aborted.load()) return false;
	const int border = static_cast<int>(std::ceil(filterHalfWidth));
	int n;
	{
		std::lock_guard<std::mutex> lock(splitterMutex);
		n = nextTileIndex++;
	}
	if(!splitter || !splitter->getTile(n, a)) return false;
	a.innerX0 = a.x + border;
	a.innerX1 = a.x + a.width - border;
	a.innerY0 = a.y + border;
	a.innerY1 = a.y + a.height - border;
	if(session.isInteractive())
	{
		std::lock_guard<std::mutex> lock(outputMutex);
		output->highlightArea(numView, a.x, a.y, a.x + a.width, a.y + a.height);
	}
	return true;
}

void imageFilm_t::finishArea(int numView, renderArea_t &a)
{
	std::lock_guard<std::mutex> lock(outputMutex);

	const std::size_t numExt = passBuffers.size();
	std::vector<colorA_t> colors(numExt, colorA_t(0.f, 0.f, 0.f, 0.f));
	std::vector<intPassTypes_t> types(numExt);
	for(std::size_t k = 0; k < numExt; ++k) types[k] = passes->intPassTypeFromExtPassIndex(static_cast<int>(k));

	// A tile comes from the splitter and lies inside the film; a hand-made one is cut to it.
	const int i0 = std::max(a.x - xStart, 0), i1 = std::min(a.x + a.width - xStart, width);
	const int j0 = std::max(a.y - yStart, 0), j1 = std::min(a.y + a.height - yStart, height);
	const std::size_t rowLength = i1 > i0 ? static_cast<std::size_t>(i1 - i0) : 0;
	// Workers rendering the neighbouring tiles still splat into this tile's border pixels, so each
	// row is copied under the accumulation lock and converted after it.
	std::vector<pixel_t> row(rowLength * numExt);
	for(int j = j0; j < j1; ++j)
	{
		{
			filmCellLocks_t::rangeLock_t guard(imageMutex, i0, j, i1 - 1, j);
			for(std::size_t k = 0; k < numExt; ++k)
				for(int i = i0; i < i1; ++i) row[k * rowLength + static_cast<std::size_t>(i - i0)] = (*passBuffers[k])(i, j);
		}
		for(int i = i0; i < i1; ++i)
		{
			for(std::size_t k = 0; k < numExt; ++k)
			{
				const pixel_t &p = row[k * rowLength + static_cast<std::size_t>(i - i0)];
				colors[k] = outputColor(finishedColor(p, types[k]), outputColorSpace, outputGamma, premultiply && k == 0);
			}
			// A refused pixel stops the hand-out of tiles; this tile is still written to its end.
			if(!output->putPixel(numView, i, j, passes, colors, true)) aborted = true;
		}
	}

	if(session.isInteractive()) output->flushArea(numView, a.x, a.y, a.x + a.width, a.y + a.height, passes);

	if(session.renderInProgress() && !output->isPreview())
	{
		auto accumulate = [](const char *timer, double &total) {
			gTimer.stop(timer);
			total += gTimer.getTime(timer);
			if(total < 0.0) total = 0.0;  // an unknown timer reports -1
			gTimer.start(timer);
		};
		accumulate("imagesAutoSaveTimer", imagesAutoSaveTimer);
		accumulate("filmAutoSaveTimer", filmAutoSaveTimer);

		colorOutput_t *out2 = environment ? environment->getOutput2() : nullptr;
		const bool mainImage = output->isImageOutput();
		const bool secondImage = out2 && out2->isImageOutput();
		if(imagesAutoSaveIntervalType == 1 && imagesAutoSaveTimer > imagesAutoSaveIntervalSeconds)
		{
			tavLog.out(VL_DEBUG) << "imagesAutoSaveTimer=" << imagesAutoSaveTimer << std::endl;
			// flush takes outputMutex only once the render has finished, never during it.
			if(mainImage) flush(numView, 3, output);
			else if(secondImage) flush(numView, 3, out2);
			imagesAutoSaveTimer = 0.0;
		}
		if((filmFileSaveLoad == 1 || filmFileSaveLoad == 2) && filmAutoSaveIntervalType == 1 &&
		   filmAutoSaveTimer > filmAutoSaveIntervalSeconds)
		{
			tavLog.out(VL_DEBUG) << "filmAutoSaveTimer=" << filmAutoSaveTimer << std::endl;
			if(mainImage || secondImage) imageFilmSave();
			filmAutoSaveTimer = 0.0;
		}
	}

	if(progressBar)
	{
		++finishedTiles;
		if(finishedTiles == tileCount) progressBar->done();
		else progressBar->update(a.width * a.height);
		session.setStatusCurrentPassPercent(progressBar->getPercent());
	}
}

}  // namespace tavrosa
