/*
 * Accumulates render samples into one pixel buffer per pass, spreading each sample over the pixels
 * that a reconstruction filter reaches. The constructor sizes the buffers and tabulates the filter
 * once; init clears the image passes, cuts the area into tiles, restarts the save timers and deals
 * with film files of earlier renders. After that, addSample and addDensitySample both ask
 * footprint for the pixels and table cells a sample touches, then add weighted colour under a
 * lock. Pass buffers hold sums of weight times colour beside the sum of weights, so a pixel has
 * its final colour only after division, which the flush does.
 */
#include "core/film/image_film.h"

#include <algorithm>
#include <cmath>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/foundation/file.h"
#include "core/foundation/logger.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/sample_utils.h"
#include "core/foundation/session.h"
#include "core/foundation/timer.h"

namespace tavrosa
{

namespace
{

// The pass set of a film made without an environment: the combined image only.
const renderPasses_t &defaultPasses()
{
	// A function-local static is built once, even with several threads, and lives to the end of
	// the program, so a film can keep its address.
	static const renderPasses_t passes;
	return passes;
}

// Rounds a footprint bound half up; a negative bound moves toward zero.
inline int footprintBound(double v) { return static_cast<int>(v + 0.499999999986); }

}  // namespace

// Negative sizes become 0. xEnd and yEnd are exclusive and computed from the members width and
// height, which must therefore be declared before them. The film keeps the address of out, so that
// output must outlive it.
imageFilm_t::imageFilm_t(int w, int h, int xstart, int ystart, colorOutput_t &out, float filterSize, filterType filt,
                         renderEnvironment_t *env, bool showSamMask, int tSize, imageSpliter_t::tilesOrderType tOrder,
                         bool pmA)
	: width(w > 0 ? w : 0), height(h > 0 ? h : 0), xStart(xstart), xEnd(xstart + width), yStart(ystart),
	  yEnd(ystart + height), output(&out),
	  environment(env), showResampledPixels(showSamMask), tileSize(tSize), tilesOrder(tOrder), premultiply(pmA),
	  passes(env ? env->getRenderPasses() : &defaultPasses())
{
	if(tileSize < 1)
	{
		tavLog.out(VL_WARNING) << "imageFilm: tile size " << tileSize << " is not valid, using "
		                       << imageSpliter_t::defaultTileSize << " instead." << std::endl;
		tileSize = imageSpliter_t::defaultTileSize;
	}

	// A film too large for memory throws out of here: what was allocated goes first.
	try
	{
		// The destructor does not run for an object whose constructor throws, so the handler has
		// to free the buffers itself. That needs pointers that start as null.
		allocate();
	}
	catch(...)
	{
		freeBuffers();
		throw;
	}

	// Converts the filter size to a radius in pixels: size 1.5 gives 0.75 for a box, 1.5 for Gauss
	// and 1.95 for Mitchell. The lower limit, just over half a pixel, lets a sample anywhere in a
	// pixel reach at least that pixel.
	float halfWidth = static_cast<float>(static_cast<double>(filterSize) * 0.5);
	if(filt == filterMitchell) halfWidth = static_cast<float>(static_cast<double>(halfWidth) * 2.6);
	else if(filt == filterGauss) halfWidth = static_cast<float>(static_cast<double>(halfWidth) * 2.0);
	if(!(halfWidth > 0.501f)) halfWidth = 0.501f;  // NaN included
	else if(halfWidth > 4.f) halfWidth = 4.f;
	filterHalfWidth = halfWidth;

	// Each cell holds the weight at its centre, with distances as fractions of the half width:
	// cell 0 stands for 0.03125. One quadrant is enough because footprint looks up absolute
	// distances.
	for(int j = 0; j < filterTableSize; ++j)
		for(int i = 0; i < filterTableSize; ++i)
			filterTable[j * filterTableSize + i] =
			    filterWeight(filt, (static_cast<float>(i) + 0.5f) * 0.0625f, (static_cast<float>(j) + 0.5f) * 0.0625f);
	// Turns a distance in pixels into a table index. A distance of exactly the half width gives
	// 15.9984, which floors to 15 and not 16.
	filterTableScale = static_cast<float>(15.9984 / static_cast<double>(filterHalfWidth));
	session.setStatusCurrentPassPercent(progressBar->getPercent());
}

void imageFilm_t::allocate()
{
	// Reserving first means push_back cannot throw between new and the storing of the pointer,
	// which would leak the buffer.
	passBuffers.reserve(static_cast<std::size_t>(passes->extPassesSize()));
	auxPassBuffers.reserve(static_cast<std::size_t>(passes->auxPassesSize()));
	for(int i = 0; i < passes->extPassesSize(); ++i) passBuffers.push_back(new generic2DBuffer_t<pixel_t>(width, height));
	for(int i = 0; i < passes->auxPassesSize(); ++i) auxPassBuffers.push_back(new generic2DBuffer_t<pixel_t>(width, height));
	for(std::size_t i = 0; i < passBuffers.size(); ++i)
	{
		// accumBuffers only aliases the buffers that the two pass lists own; accumTypes runs
		// parallel to it, so addSample can treat image and auxiliary passes in one loop.
		accumBuffers.push_back(passBuffers[i]);
		accumTypes.push_back(passes->intPassTypeFromExtPassIndex(static_cast<int>(i)));
	}
	for(std::size_t i = 0; i < auxPassBuffers.size(); ++i)
	{
		accumBuffers.push_back(auxPassBuffers[i]);
		accumTypes.push_back(passes->intPassTypeFromAuxPassIndex(static_cast<int>(i)));
	}

	filterTable = new float[filterTableSize * filterTableSize];
	imageMutex.resize(width, height);
	progressBar = new ConsoleProgressBar_t(80);
}

// Nulls what it deletes, so a second call does nothing. The aliases in accumBuffers stay behind,
// so no sample may be added afterwards.
void imageFilm_t::freeBuffers()
{
	for(auto *b : passBuffers) delete b;
	for(auto *b : auxPassBuffers) delete b;
	passBuffers.clear();
	auxPassBuffers.clear();
	delete densityBuffer;
	delete[] filterTable;
	delete splitter;
	delete badgeImage;
	delete resampleFlags;
	delete progressBar;
	densityBuffer = nullptr;
	filterTable = nullptr;
	splitter = nullptr;
	badgeImage = nullptr;
	resampleFlags = nullptr;
	progressBar = nullptr;
}

imageFilm_t::~imageFilm_t() { freeBuffers(); }

// dx and dy are fractions of the half width, so 1 is the filter's edge along an axis. Table
// corners lie farther out than that, which is why the round filters need their own cut-off.
float imageFilm_t::filterWeight(filterType filt, float dx, float dy)
{
	const float r2 = dx * dx + dy * dy;
	switch(filt)
	{
		case filterMitchell:
		{
			// Mitchell-Netravali with B = C = 1/3 on the doubled distance.
			const float x = static_cast<float>(2.0 * std::sqrt(static_cast<double>(r2)));
			if(x >= 2.f) return 0.f;
			// The two cubic pieces meet at x = 1, where both give about 0.0556.
			if(x >= 1.f) return ((2.f - 0.3888889f * x) * x - 3.3333333f) * x + 1.7777778f;
			return x * x * (1.1666666f * x - 2.f) + 0.8888889f;
		}
		case filterGauss:
		{
			// e^(-6 r^2) shifted down so that the weight reaches 0 at the radius.
			const float e = fastExp2(-6.f * r2 * 1.442695f);
			const float g = static_cast<float>(static_cast<double>(e) - 0.00247875);
			// Beyond the radius the shifted curve is negative, and is cut to 0.
			return g < 0.f ? 0.f : g;
		}
		case filterLanczos:
		{
			const float r = std::sqrt(r2);
			// The product of sines below would be 0/0 at the centre, where its limit is 1.
			if(r == 0.f) return 1.f;
			if(!(r > -2.f && r < 2.f)) return 0.f;
			const float a = static_cast<float>(static_cast<double>(r) * 3.141592653589793);
			const float b = static_cast<float>(static_cast<double>(r) * 3.141592653589793 * 0.5);
			// Past r = 1 the first sine turns negative, and so does the weight: r = 1.2 gives
			// about -0.079.
			return fastSin(a) * fastSin(b) / (a * b);
		}
		case filterBox:
		default: return 1.f;
	}
}

void imageFilm_t::init(int numPasses_)
{
	// Must come before the merge of film files below, which adds to whatever the buffers hold.
	for(auto *b : passBuffers) b->reset();
	if(densityEstimation)
	{
		if(densityBuffer) densityBuffer->reset();
		else densityBuffer = new generic2DBuffer_t<color_t>(width, height);
	}

	nextTileIndex = 0;
	delete splitter;
	splitter = new imageSpliter_t(width, height, xStart, yStart, tileSize, tilesOrder, filmRenderThreads(environment));
	tileCount = splitter->size();

	if(progressBar)
	{
		progressBar->init(width * height);
		session.setStatusCurrentPassPercent(progressBar->getPercent());
	}

	aborted = false;
	finishedTiles = 0;
	nPass = 1;
	numPasses = numPasses_;
	imagesAutoSavePassCounter = 0;
	filmAutoSavePassCounter = 0;
	imagesAutoSaveTimer = 0.0;
	filmAutoSaveTimer = 0.0;

	gTimer.addEvent("imagesAutoSaveTimer");
	gTimer.addEvent("filmAutoSaveTimer");
	gTimer.start("imagesAutoSaveTimer");
	gTimer.start("filmAutoSaveTimer");

	// A preview never loads, merges or backs up film files. The merge comes first, so that this
	// node's own previous film is merged like any other before it is moved aside.
	previousFilm = previousFilmNone;
	resumedFromBackup = false;
	if(output->isPreview()) return;
	if(filmFileSaveLoad != 1 && filmFileSaveLoad != 2) return;
	const std::string path = getFilmPath();
	if(!filmPathUsable(path)) return;
	if(filmFileSaveLoad == 2) imageFilmLoadAllInFolder();
	// This node's own film is missing or damaged here. Moving it aside now could put a damaged
	// file over the backup that was just merged.
	if(resumedFromBackup)
	{
		tavLog.out(VL_WARNING) << "imageFilm: the backup '" << path
		                       << "-previous.bak' is kept until this render has saved its film" << std::endl;
		return;
	}
	const bool hadFilm = file_t::exists(path, true);
	imageFilmFileBackup();
	// Set only if the file was there and is now gone, that is, really moved. imageFilmSave relies
	// on this to put the film back when its own save fails.
	if(hadFilm && !file_t::exists(path, true)) previousFilm = previousFilmAside;
}

// Finds the inclusive pixel range a sample at (x + dx, y + dy) reaches, clipped to the film, and
// the table index of each column and row. False means that nothing is to be added. With a half
// width of 2 and dx = 0.5, the columns are x - 1 to x + 1 and their indices 7, 0 and 7.
bool imageFilm_t::footprint(int x, int y, float dx, float dy, bool floatRowIndex, footprint_t &fp) const
{
	// Positions from a faulty camera or integrator (not numbers, or far outside the pixel) would
	// make the bounds meaningless or overflow their integers.
	if(!(dx > -1e6f && dx < 1e6f) || !(dy > -1e6f && dy < 1e6f)) return false;

	const double h = filterHalfWidth;
	const double ddx = dx, ddy = dy;
	const int dx0 = std::max(xStart - x, footprintBound(ddx - h));
	// The last limit keeps the range to maxFootprint entries, so the index loops below write no
	// more than that.
	const int dx1 = std::min(std::min(xEnd - x - 1, footprintBound(ddx + h - 1.0)), dx0 + maxFootprint - 1);
	const int dy0 = std::max(yStart - y, footprintBound(ddy - h));
	const int dy1 = std::min(std::min(yEnd - y - 1, footprintBound(ddy + h - 1.0)), dy0 + maxFootprint - 1);
	if(dx1 < dx0 || dy1 < dy0) return false;

	const double scale = filterTableScale;
	// Pixel i has its centre at i + 0.5, so its distance from the sample is |i - (dx - 0.5)|.
	for(int i = dx0; i <= dx1; ++i)
		fp.xIndex[i - dx0] = static_cast<int>(std::floor(std::fabs((i - (ddx - 0.5)) * scale)));
	for(int j = dy0; j <= dy1; ++j)
	{
		const double d = std::fabs((j - (ddy - 0.5)) * scale);
		// Rounding to float before the floor can lift a value just under a whole number into the
		// next cell. Density samples ask for this, addSample does not.
		fp.yIndex[j - dy0] = floatRowIndex ? static_cast<int>(std::floor(static_cast<float>(d))) : static_cast<int>(std::floor(d));
	}
	fp.x0 = x + dx0;
	fp.x1 = x + dx1;
	fp.y0 = y + dy0;
	fp.y1 = y + dy1;
	return true;
}

void imageFilm_t::addSample(colorPasses_t &colorPasses, int x, int y, float dx, float dy, const renderArea_t *, int,
                            int, float invAAMaxPossibleSamples)
{
	footprint_t fp;
	if(!footprint(x, y, dx, dy, false, fp)) return;

	// The colour of each pass does not depend on the pixel, so clamping and premultiplying are
	// done once per sample, before the lock.
	struct rgba_t
	{
		float r, g, b, a;
	};
	rgba_t cols[extPassTotal + intPassTotal];
	const std::size_t nBuffers = accumBuffers.size();
	for(std::size_t k = 0; k < nBuffers; ++k)
	{
		colorA_t c = colorPasses(accumTypes[k]);
		// A limit of 0 or less turns clamping off. Scaling all three channels keeps the hue: with
		// a limit of 2, (4, 2, 1) becomes (2, 1, 0.5). Alpha is left alone.
		if(aaClampSamples > 0.f)
		{
			const float largest = std::max(c.R, std::max(c.G, c.B));
			if(largest > aaClampSamples)
			{
				const float f = aaClampSamples / largest;
				// The first channel that was the largest lands exactly on the limit.
				float *top = c.R == largest ? &c.R : (c.G == largest ? &c.G : &c.B);
				c.R *= f;
				c.G *= f;
				c.B *= f;
				*top = aaClampSamples;
			}
		}
		if(premultiply)
		{
			c.R *= c.A;
			c.G *= c.A;
			c.B *= c.A;
		}
		cols[k] = {c.R, c.G, c.B, c.A};
	}
	// Splits the sample's share evenly over its pixels: 1/16 over a 3 by 3 footprint adds 1/144 to
	// each.
	const float aaWeight =
	    invAAMaxPossibleSamples / static_cast<float>((fp.x1 - fp.x0 + 1) * (fp.y1 - fp.y0 + 1));

	// Columns outer: a column of a pass buffer is contiguous. Every pixel still receives exactly
	// one addition per pass, so the sums do not depend on the loop order. Only the cells of the
	// footprint are locked: threads on other parts of the film go on at the same time.
	filmCellLocks_t::rangeLock_t lock(imageMutex, fp.x0 - xStart, fp.y0 - yStart, fp.x1 - xStart, fp.y1 - yStart);
	for(int px = fp.x0; px <= fp.x1; ++px)
	{
		const int xIdx = fp.xIndex[px - fp.x0];
		const int bx = px - xStart;
		for(int py = fp.y0; py <= fp.y1; ++py)
		{
			const float w = filterTable[fp.yIndex[py - fp.y0] * filterTableSize + xIdx];
			const int by = py - yStart;
			for(std::size_t k = 0; k < nBuffers; ++k)
			{
				pixel_t &p = (*accumBuffers[k])(bx, by);
				// This pass counts samples in its weight and has no colour; finishedColor shows
				// that weight undivided.
				if(accumTypes[k] == intPassDebugAASamples)
				{
					p.weight += aaWeight;
					continue;
				}
				p.color.R += w * cols[k].r;
				p.color.G += w * cols[k].g;
				p.color.B += w * cols[k].b;
				p.color.A += w * cols[k].a;
				p.weight += w;
			}
		}
	}
}

// No weight is stored per pixel. The flush instead scales the sums by width * height /
// densitySampleCount, for example by 0.2 for 100 by 100 pixels and 50000 samples.
void imageFilm_t::addDensitySample(const color_t &c, int x, int y, float dx, float dy, const renderArea_t *)
{
	if(!densityEstimation) return;
	footprint_t fp;
	if(!footprint(x, y, dx, dy, true, fp)) return;

	std::lock_guard<std::mutex> lock(densityMutex);
	if(!densityBuffer) return;
	for(int py = fp.y0; py <= fp.y1; ++py)
	{
		const float *row = filterTable + fp.yIndex[py - fp.y0] * filterTableSize;
		for(int px = fp.x0; px <= fp.x1; ++px)
		{
			const float w = row[fp.xIndex[px - fp.x0]];
			color_t &d = (*densityBuffer)(px - xStart, py - yStart);
			d.R += w * c.R;
			d.G += w * c.G;
			d.B += w * c.B;
		}
	}
	// Counted once per sample, not per pixel; samples that miss the film returned earlier and do
	// not count.
	++densitySampleCount;
}

void imageFilm_t::setAANoiseParams(bool detectColorNoise, int darkDetectionType, float darkThresholdFactor,
                                   int varianceEdgeSize, int variancePixels, float clampSamples)
{
	aaDetectColorNoise = detectColorNoise;
	aaDarkDetectionType = darkDetectionType;
	aaDarkThresholdFactor = darkThresholdFactor;
	aaVarianceEdgeSize = varianceEdgeSize;
	aaVariancePixels = variancePixels;
	aaClampSamples = clampSamples;
}

// Enabling it again clears the density gathered so far. densityMutex is not taken, so no thread
// may be adding density samples or flushing during the call.
void imageFilm_t::setDensityEstimation(bool enable)
{
	if(enable)
	{
		if(densityBuffer) densityBuffer->reset();
		else densityBuffer = new generic2DBuffer_t<color_t>(width, height);
	}
	else
	{
		delete densityBuffer;
		densityBuffer = nullptr;
	}
	densityEstimation = enable;
}

// The film takes ownership of pb and deletes it later. Null is allowed and leaves the film without
// a bar, as the merge of film files does.
void imageFilm_t::setProgressBar(progressBar_t *pb)
{
	if(pb == progressBar) return;  // adopting the bar it already owns must not delete it
	delete progressBar;
	progressBar = pb;
}

int imageFilm_t::getImagePassIndexFromIntPassType(int intPassType) const
{
	// Starts at 1, so the type of pass 0 is not found through this method.
	for(int k = 1; k < passes->extPassesSize(); ++k)
		if(passes->intPassTypeFromExtPassIndex(k) == intPassType) return k;
	return -1;
}

int imageFilm_t::getAuxImagePassIndexFromIntPassType(int intPassType) const
{
	for(int k = 0; k < passes->auxPassesSize(); ++k)
		if(passes->intPassTypeFromAuxPassIndex(k) == intPassType) return k;
	return -1;
}

// Image passes are searched before auxiliary ones. Indices come from the pass set, which may have
// changed since the buffers were made, hence the size checks. The film still owns the returned
// buffer.
generic2DBuffer_t<pixel_t> *imageFilm_t::getImagePassFromIntPassType(int intPassType)
{
	const int ext = getImagePassIndexFromIntPassType(intPassType);
	if(ext >= 0 && static_cast<std::size_t>(ext) < passBuffers.size()) return passBuffers[static_cast<std::size_t>(ext)];
	const int aux = getAuxImagePassIndexFromIntPassType(intPassType);
	if(aux >= 0 && static_cast<std::size_t>(aux) < auxPassBuffers.size()) return auxPassBuffers[static_cast<std::size_t>(aux)];
	return nullptr;
}

}  // namespace tavrosa
