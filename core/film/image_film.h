#ifndef TAVROSA_CORE_FILM_IMAGE_FILM_H
#define TAVROSA_CORE_FILM_IMAGE_FILM_H

// The render film: the in-memory image into which the integrators splat their samples. One
// accumulation buffer per external and per auxiliary render pass, an optional density buffer, a
// 16 x 16 table of the pixel filter, the anti-aliasing and auto-save settings, a progress bar,
// and four locks that let render workers add samples while the caller's thread hands out and
// finishes tiles. The output lock may be held while the accumulation or density lock is taken
// (finishing a tile, flushing, saving), never the other way round.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/film/color_passes.h"
#include "core/film/image_buffer.h"
#include "core/film/render_passes.h"
#include "core/film/tile_splitter.h"
#include "core/foundation/color.h"

namespace tavrosa
{

class colorOutput_t;
class filmFileReader_t;
class progressBar_t;
class renderEnvironment_t;

// One accumulated pixel of one pass: the weighted sum of its samples and the sum of the weights.
struct pixel_t
{
	colorA_t color{0.f, 0.f, 0.f, 0.f};
	float weight = 0.f;

	// The weighted mean; (0, 0, 0, 0) for a pixel that no sample reached.
	colorA_t normalized() const
	{
		if(weight == 0.f) return colorA_t(0.f, 0.f, 0.f, 0.f);
		return color * static_cast<float>(1.0 / static_cast<double>(weight));
	}
};

// One bit per film pixel telling whether it takes samples in the coming pass, stored in blocks of
// 8 x 8 pixels so that a tile's flags lie close together.
class resampleFlags_t
{
public:
	resampleFlags_t(int width, int height)
		: blocksPerRow((width + 7) / 8),
		  words(static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>((height + 7) / 8) * 2u, 0u)
	{
	}
	void clear() { std::fill(words.begin(), words.end(), 0u); }
	void set(int x, int y)
	{
		const std::size_t k = bit(x, y);
		words[k >> 5] |= 1u << (k & 31);
	}
	bool get(int x, int y) const
	{
		const std::size_t k = bit(x, y);
		return (words[k >> 5] >> (k & 31)) & 1u;
	}

private:
	std::size_t bit(int x, int y) const
	{
		return (static_cast<std::size_t>(x >> 3) + static_cast<std::size_t>(y >> 3) * static_cast<std::size_t>(blocksPerRow)) * 64u +
		       static_cast<std::size_t>(x & 7) + (static_cast<std::size_t>(y & 7) << 3);
	}

	int blocksPerRow;
	std::vector<std::uint32_t> words;
};

// A lock for critical sections of a few hundred nanoseconds taken by every render thread: a
// waiting thread spins on a plain read and then yields, instead of sleeping in the kernel and
// waking again for each sample as it would on a contended system mutex.
class spinMutex_t
{
public:
	void lock()
	{
		while(locked.exchange(true, std::memory_order_acquire))
			for(int spins = 0; locked.load(std::memory_order_relaxed); ++spins)
				if(spins >= 64) std::this_thread::yield();
	}
	bool try_lock() { return !locked.load(std::memory_order_relaxed) && !locked.exchange(true, std::memory_order_acquire); }
	void unlock() { locked.store(false, std::memory_order_release); }

private:
	std::atomic<bool> locked{false};
};

// The accumulation locks: one lock per cell of 16 x 16 film pixels, so that threads splatting into
// different parts of the film never wait for each other. A sample's footprint (at most 9 pixels
// per axis) touches at most 2 x 2 cells. Every holder takes its cells in ascending order (row of
// cells by row of cells, left to right), so two holders can never wait for each other in a cycle.
// Coordinates are film-relative pixels inside the film.
class filmCellLocks_t
{
public:
	static constexpr int cellShift = 4;

	// Cells for a film of this size; no holder may be active.
	void resize(int width, int height)
	{
		cellsX = width > 0 ? ((width - 1) >> cellShift) + 1 : 0;
		cellsY = height > 0 ? ((height - 1) >> cellShift) + 1 : 0;
		cells.reset(cellsX * cellsY > 0 ? new cell_t[static_cast<std::size_t>(cellsX) * static_cast<std::size_t>(cellsY)] : nullptr);
	}

	// The cells covering pixels [x0, x1] x [y0, y1].
	void lock(int x0, int y0, int x1, int y1)
	{
		for(int cy = y0 >> cellShift; cy <= (y1 >> cellShift); ++cy)
			for(int cx = x0 >> cellShift; cx <= (x1 >> cellShift); ++cx) cells[cy * cellsX + cx].m.lock();
	}
	void unlock(int x0, int y0, int x1, int y1)
	{
		for(int cy = y0 >> cellShift; cy <= (y1 >> cellShift); ++cy)
			for(int cx = x0 >> cellShift; cx <= (x1 >> cellShift); ++cx) cells[cy * cellsX + cx].m.unlock();
	}
	// Every cell: excludes all accumulation.
	void lock()
	{
		for(int i = 0; i < cellsX * cellsY; ++i) cells[i].m.lock();
	}
	void unlock()
	{
		for(int i = 0; i < cellsX * cellsY; ++i) cells[i].m.unlock();
	}

	// Holds the cells of a pixel range for its lifetime.
	class rangeLock_t
	{
	public:
		rangeLock_t(filmCellLocks_t &l, int x0, int y0, int x1, int y1) : locks(l), x0(x0), y0(y0), x1(x1), y1(y1)
		{
			locks.lock(x0, y0, x1, y1);
		}
		~rangeLock_t() { locks.unlock(x0, y0, x1, y1); }
		rangeLock_t(const rangeLock_t &) = delete;
		rangeLock_t &operator=(const rangeLock_t &) = delete;

	private:
		filmCellLocks_t &locks;
		int x0, y0, x1, y1;
	};

private:
	// One cache line per lock, so that threads on neighbouring cells do not share one.
	struct alignas(64) cell_t
	{
		spinMutex_t m;
	};
	std::unique_ptr<cell_t[]> cells;
	int cellsX = 0, cellsY = 0;
};

// The render thread count of the environment's current scene, 1 while there is no scene.
int filmRenderThreads(renderEnvironment_t *env);

class imageFilm_t
{
public:
	enum filterType : int
	{
		filterBox = 0,
		filterMitchell = 1,
		filterGauss = 2,
		filterLanczos = 3
	};

	imageFilm_t(int width, int height, int xstart, int ystart, colorOutput_t &out, float filterSize, filterType filt,
	            renderEnvironment_t *env, bool showSamMask = false, int tSize = 32,
	            imageSpliter_t::tilesOrderType tOrder = imageSpliter_t::orderLinear, bool pmA = false);
	imageFilm_t(const imageFilm_t &) = delete;
	imageFilm_t &operator=(const imageFilm_t &) = delete;
	~imageFilm_t();

	// Prepares the film for one view: clears the external pass buffers, builds a new tile splitter,
	// restarts the progress bar, pass counters and auto-save timers.
	void init(int numPasses = 0);

	// Splats one sample at image pixel (x, y), position (dx, dy) inside it, with the pixel filter
	// into every external and auxiliary pass. Called by all render workers; area, numSample and
	// aaPassNumber are not used.
	void addSample(colorPasses_t &colorPasses, int x, int y, float dx, float dy, const renderArea_t *area = nullptr,
	               int numSample = 0, int aaPassNumber = 0, float invAAMaxPossibleSamples = 0.1f);
	void addDensitySample(const color_t &c, int x, int y, float dx, float dy, const renderArea_t *area = nullptr);

	int getWidth() const { return width; }
	int getHeight() const { return height; }
	int getCX0() const { return xStart; }
	int getCY0() const { return yStart; }
	int getTotalPixels() const { return width * height; }
	int getTileSize() const { return tileSize; }
	int getNumPasses() const { return numPasses; }
	int getCurrentPass() const { return nPass; }
	bool getBackgroundResampling() const { return backgroundResampling; }
	void setBackgroundResampling(bool b) { backgroundResampling = b; }
	unsigned int getComputerNode() const { return computerNode; }
	void setComputerNode(unsigned int node) { computerNode = node; }
	unsigned int getSamplingOffset() const { return samplingOffset; }
	void setSamplingOffset(unsigned int offset) { samplingOffset = offset; }
	unsigned int getBaseSamplingOffset() const { return computerNode * 100000u + baseSamplingOffset; }
	void setBaseSamplingOffset(unsigned int offset) { baseSamplingOffset = offset; }
	void setAAThreshold(float thresh) { aaThreshold = thresh; }
	void setAANoiseParams(bool detectColorNoise, int darkDetectionType, float darkThresholdFactor,
	                      int varianceEdgeSize, int variancePixels, float clampSamples);
	void setColorSpace(colorSpaces_t color_space, float gammaVal)
	{
		outputColorSpace = color_space;
		outputGamma = gammaVal;
	}
	void setColorSpace2(colorSpaces_t color_space, float gammaVal)
	{
		output2ColorSpace = color_space;
		output2Gamma = gammaVal;
	}
	void setPremult2(bool premult) { premultiply2 = premult; }
	void setNumDensitySamples(int n) { densitySampleCount = n; }
	void setDensityEstimation(bool enable);
	void setImagesAutoSaveIntervalType(int type) { imagesAutoSaveIntervalType = type; }
	void setImagesAutoSaveIntervalSeconds(double s) { imagesAutoSaveIntervalSeconds = s; }
	void setImagesAutoSaveIntervalPasses(int p) { imagesAutoSaveIntervalPasses = p; }
	void setFilmFileSaveLoad(int mode) { filmFileSaveLoad = mode; }
	void setFilmAutoSaveIntervalType(int type) { filmAutoSaveIntervalType = type; }
	void setFilmAutoSaveIntervalSeconds(double s) { filmAutoSaveIntervalSeconds = s; }
	void setFilmAutoSaveIntervalPasses(int p) { filmAutoSaveIntervalPasses = p; }
	void resetImagesAutoSaveTimer() { imagesAutoSaveTimer = 0.0; }
	void resetFilmAutoSaveTimer() { filmAutoSaveTimer = 0.0; }
	// The film owns the bar from then on (null: no progress reports) and deletes the previous one.
	void setProgressBar(progressBar_t *pb);

	int getImagePassIndexFromIntPassType(int intPassType) const;
	int getAuxImagePassIndexFromIntPassType(int intPassType) const;
	generic2DBuffer_t<pixel_t> *getImagePassFromIntPassType(int intPassType);

	// Read access for the film's own writers and for inspection.
	const generic2DBuffer_t<pixel_t> *getPassBuffer(int extPassIndex) const { return passBuffers.at(static_cast<std::size_t>(extPassIndex)); }
	const generic2DBuffer_t<pixel_t> *getAuxPassBuffer(int auxPassIndex) const { return auxPassBuffers.at(static_cast<std::size_t>(auxPassIndex)); }
	const generic2DBuffer_t<color_t> *getDensityBuffer() const { return densityBuffer; }
	int getNumDensitySamples() const { return densitySampleCount; }
	float getFilterHalfWidth() const { return filterHalfWidth; }
	float getFilterWeight(int index) const { return filterTable[index]; }
	int getTileCount() const { return tileCount; }
	const imageSpliter_t *getSplitter() const { return splitter; }
	imageSpliter_t::tilesOrderType getTilesOrder() const { return tilesOrder; }
	bool getShowResampledPixels() const { return showResampledPixels; }
	colorSpaces_t getColorSpace() const { return outputColorSpace; }
	float getGamma() const { return outputGamma; }
	colorSpaces_t getColorSpace2() const { return output2ColorSpace; }
	float getGamma2() const { return output2Gamma; }
	bool getPremultiply() const { return premultiply; }
	bool getPremult2() const { return premultiply2; }
	int getImagesAutoSaveIntervalType() const { return imagesAutoSaveIntervalType; }
	int getFilmFileSaveLoad() const { return filmFileSaveLoad; }
	int getFilmAutoSaveIntervalType() const { return filmAutoSaveIntervalType; }
	bool isAborted() const { return aborted.load(); }

	// ---- Passes and tiles (film_adaptive.cpp) ----
	// Starts the next pass: reopens the tile list, runs the pass-count auto-saves and, when
	// adaptive, flags the pixels that differ from a neighbour by the threshold or more. Returns
	// the number of pixels the pass samples. Caller's thread, between passes.
	int nextPass(int numView, bool adaptive, std::string integratorName, bool skipNextPass = false);
	// Whether image pixel (x, y) takes samples in the current adaptive pass (every pixel before
	// the first adaptive pass). Read by the workers without a lock.
	bool doMoreSamples(int x, int y) const;
	// The anti-aliasing threshold of a dark pixel of this brightness.
	static float dark_threshold_curve_interpolate(float brightness);
	// The next tile of the pass; false when none is left or the output stopped the render.
	bool nextArea(int numView, renderArea_t &a);
	// Writes a rendered tile to the output, reports progress and runs the time auto-saves.
	// Caller's thread only.
	void finishArea(int numView, renderArea_t &a);

	// ---- Flush and render information (film_flush.cpp) ----
	// Writes every external pass to the output (null: the film's own) and to the environment's
	// second output, with the render information and the badge; at the end of a render also
	// saves the film file.
	void flush(int numView = 0, int flags = 3, colorOutput_t *out = nullptr);
	// Edge passes are written like every other pass; these hooks change nothing.
	void generateDebugFacesEdges(int numView, int idxPass, int xstart, int width, int ystart, int height,
	                             bool drawborder, colorOutput_t *out1, int out1displacement = 0,
	                             colorOutput_t *out2 = nullptr, int out2displacement = 0);
	void generateToonAndDebugObjectEdges(int numView, int idxPass, int xstart, int width, int ystart, int height,
	                                     bool drawborder, colorOutput_t *out1, int out1displacement = 0,
	                                     colorOutput_t *out2 = nullptr, int out2displacement = 0);

	// ---- Film files (film_file.cpp) ----
	// "<image output path> - node NNNN.film".
	std::string getFilmPath() const;
	// False, with a log line, when the file could not be written whole; the previous file then
	// stays as it was.
	bool imageFilmSave();
	// False, with a log line, for a missing, truncated or damaged file or one of another film;
	// the film is then unchanged.
	bool imageFilmLoad(const std::string &filename);
	// The same for a film file held in memory; `name` stands for it in log lines.
	bool imageFilmLoadFromMemory(const unsigned char *data, std::size_t size, const std::string &name);
	// Also merges this node's backup ("-previous.bak") when its own film file is missing or
	// damaged, with a line that says so.
	void imageFilmLoadAllInFolder();
	void imageFilmFileBackup() const;
	// False, with an error line, for a film path that is not valid UTF-8 (no system call takes it).
	static bool filmPathUsable(const std::string &path);

	// ---- Render-settings badge (badge.cpp) ----
	// Rebuilds the badge picture from the UTF-8 text in the stream.
	void drawRenderSettings(std::stringstream &ss);
	const generic2DBuffer_t<colorA_t> *getBadgeImage() const { return badgeImage; }
	int getBadgeHeight() const { return badgeHeight; }

	// Filter weight at (dx, dy), in units of the filter radius, each in [0, 1).
	static float filterWeight(filterType filt, float dx, float dy);

private:
	// The buffers, filter table, cell locks and progress bar the constructor makes, and freeing
	// them (the destructor, and the constructor when an allocation fails).
	void allocate();
	void freeBuffers();

	static constexpr int filterTableSize = 16;
	// The radius never exceeds 4, so a footprint never spans more than 9 pixels per axis.
	static constexpr int maxFootprint = 9;

	struct footprint_t
	{
		int x0, x1, y0, y1;  // image pixels reached
		int xIndex[maxFootprint];
		int yIndex[maxFootprint];
	};
	// A pass pixel as the film writes it out: the raw weight sum of the "debug-aa-samples" pass,
	// the normalised colour raised to whole numbers for the absolute index passes, and for every
	// other pass its normalised colour, or (0, 0, 0, 0) when `others` is false (film_flush.cpp).
	static colorA_t finishedColor(const pixel_t &p, intPassTypes_t type, bool others = true);
	// That colour as an output takes it: R, G and B not below 0, in the output's colour space,
	// premultiplied when asked, alpha within [0, 1].
	static colorA_t outputColor(colorA_t c, colorSpaces_t space, float gamma, bool premultiplied);
	// False when the sample reaches no film pixel.
	bool footprint(int x, int y, float dx, float dy, bool floatRowIndex, footprint_t &fp) const;
	// Reads and checks a whole film file; commits to the film only when it is sound.
	bool imageFilmRead(filmFileReader_t &in, const std::string &name);
	// The save itself: false, with a log line, when the file was not written whole.
	bool writeFilmFile(const std::string &path);

	// Where this node's film of the previous render is, so that a save that fails before this
	// render wrote its own film can put it back under the film's name.
	enum previousFilm_t
	{
		previousFilmNone,      // nowhere this film has to care about
		previousFilmAside,     // moved to the backup name by init
		previousFilmRestored,  // put back under the film's name after a failed save
	};
	previousFilm_t previousFilm = previousFilmNone;
	// The last merge took this node's backup in place of a missing or damaged film file: the
	// backup then stays, since the film file holds nothing worth keeping in its place.
	bool resumedFromBackup = false;

	std::vector<generic2DBuffer_t<pixel_t> *> passBuffers;
	std::vector<generic2DBuffer_t<pixel_t> *> auxPassBuffers;
	generic2DBuffer_t<color_t> *densityBuffer = nullptr;
	generic2DBuffer_t<colorA_t> *badgeImage = nullptr;
	resampleFlags_t *resampleFlags = nullptr;
	int badgeHeight = 0;
	int width, height;
	int xStart, xEnd;
	int yStart, yEnd;
	int tileCount = 0;
	int finishedTiles = 0;
	int nextTileIndex = 0;
	colorSpaces_t outputColorSpace = RAW_MANUAL_GAMMA;
	float outputGamma = 1.f;
	colorSpaces_t output2ColorSpace = RAW_MANUAL_GAMMA;
	float output2Gamma = 1.f;
	float aaThreshold = 0.f;
	bool aaDetectColorNoise = false;
	int aaDarkDetectionType = 0;
	float aaDarkThresholdFactor = 0.f;
	int aaVarianceEdgeSize = 10;
	int aaVariancePixels = 0;
	float aaClampSamples = 0.f;
	float filterHalfWidth;
	float filterTableScale;
	float *filterTable = nullptr;
	colorOutput_t *output;
	filmCellLocks_t imageMutex;  // pass and auxiliary buffers during accumulation, per cell of pixels
	std::mutex splitterMutex;  // nextTileIndex
	std::mutex outputMutex;    // writing to the outputs
	std::mutex densityMutex;   // density buffer and its sample count
	std::atomic<bool> aborted{false};
	bool densityEstimation = false;
	int densitySampleCount = 0;
	imageSpliter_t *splitter = nullptr;
	progressBar_t *progressBar = nullptr;
	renderEnvironment_t *environment;
	int nPass = 0;
	bool showResampledPixels;
	int tileSize;
	imageSpliter_t::tilesOrderType tilesOrder;
	bool premultiply;
	bool premultiply2 = false;
	int numPasses = 0;
	bool backgroundResampling = true;
	unsigned int baseSamplingOffset = 0;
	unsigned int samplingOffset = 0;
	unsigned int computerNode = 0;
	int imagesAutoSaveIntervalType = 0;
	double imagesAutoSaveIntervalSeconds = 300.0;
	int imagesAutoSaveIntervalPasses = 1;
	double imagesAutoSaveTimer = 0.0;
	int imagesAutoSavePassCounter = 0;
	int filmFileSaveLoad = 0;
	int filmAutoSaveIntervalType = 0;
	double filmAutoSaveIntervalSeconds = 300.0;
	double filmAutoSaveTimer = 0.0;
	int filmAutoSavePassCounter = 0;
	int filmAutoSaveIntervalPasses = 1;

	// The pass set the buffers were made for, and each buffer's internal pass (external buffers
	// first, then auxiliary), so that a sample looks nothing up by word.
	const renderPasses_t *passes;
	std::vector<generic2DBuffer_t<pixel_t> *> accumBuffers;
	std::vector<intPassTypes_t> accumTypes;
};

}  // namespace tavrosa

#endif
