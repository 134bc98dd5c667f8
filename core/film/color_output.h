#ifndef TAVROSA_CORE_FILM_COLOR_OUTPUT_H
#define TAVROSA_CORE_FILM_COLOR_OUTPUT_H

// Where finished pixels go. The film hands every finished pixel of a tile to the output with the
// colours of all external passes, tells it when a tile or the whole image is final, marks the
// tile about to be rendered, and asks whether it writes image files and whether it is a
// preview. Outputs, their buffers and handlers belong to the caller; the engine never deletes them.

#include <string>
#include <vector>

#include "core/film/render_passes.h"
#include "core/foundation/color.h"

namespace tavrosa
{

class imageHandler_t;

class colorOutput_t
{
public:
	virtual ~colorOutput_t() {}
	// Called once when a film is created for this output.
	virtual void initViewsPasses(int /*numViews*/, int /*numExtPasses*/) {}
	// colExtPasses holds one colour per external pass, in the pass set's order; alpha says whether
	// the first colour's alpha is meaningful. False asks the film to stop the render.
	virtual bool putPixel(int numView, int x, int y, const renderPasses_t *renderPasses,
	                      const std::vector<colorA_t> &colExtPasses, bool alpha) = 0;
	virtual bool putPixel(int numView, int x, int y, const renderPasses_t *renderPasses, int idx,
	                      const colorA_t &color, bool alpha) = 0;
	virtual void flush(int numView, const renderPasses_t *renderPasses) = 0;
	virtual void flushArea(int numView, int x0, int y0, int x1, int y1, const renderPasses_t *renderPasses) = 0;
	virtual void highlightArea(int /*numView*/, int /*x0*/, int /*y0*/, int /*x1*/, int /*y1*/) {}
	virtual bool isImageOutput() { return false; }
	virtual bool isPreview() { return false; }
	virtual std::string getDenoiseParams() const { return std::string(); }
};

// Stores the pixels in an image handler's buffers (one per external pass) and writes the image
// files and the log files when a view is flushed.
class imageOutput_t : public colorOutput_t
{
public:
	// Also makes the name, without its extension, the session's image-output path: the base of
	// film-file, photon-map and log names of later renders.
	imageOutput_t(imageHandler_t *handle, const std::string &name, int bx = 0, int by = 0);
	imageOutput_t();
	imageOutput_t(const imageOutput_t &) = default;
	imageOutput_t &operator=(const imageOutput_t &) = default;
	~imageOutput_t() override;

	bool putPixel(int numView, int x, int y, const renderPasses_t *renderPasses,
	              const std::vector<colorA_t> &colExtPasses, bool alpha) override;
	bool putPixel(int numView, int x, int y, const renderPasses_t *renderPasses, int idx, const colorA_t &color,
	              bool alpha) override;
	void flush(int numView, const renderPasses_t *renderPasses) override;
	void flushArea(int, int, int, int, int, const renderPasses_t *) override {}
	bool isImageOutput() override { return true; }
	std::string getDenoiseParams() const override;

	// Write failures of the handler are logged; the render goes on.
	void saveImageFile(std::string name, int imgIndex);
	void saveImageFileMultiChannel(std::string name, const renderPasses_t *renderPasses);

private:
	imageHandler_t *handler;
	std::string fname;
	float offsetX;
	float offsetY;
};

// Writes the combined image into the caller's buffer of sizex x sizey x 4 floats (red, green,
// blue, alpha per pixel, rows one after another). Pixels outside that size are ignored.
class memoryIO_t : public colorOutput_t
{
public:
	memoryIO_t(int sizex, int sizey, float *iMem);
	memoryIO_t(const memoryIO_t &) = default;
	memoryIO_t &operator=(const memoryIO_t &) = default;
	~memoryIO_t() override;

	bool putPixel(int numView, int x, int y, const renderPasses_t *renderPasses,
	              const std::vector<colorA_t> &colExtPasses, bool alpha) override;
	bool putPixel(int numView, int x, int y, const renderPasses_t *renderPasses, int idx, const colorA_t &color,
	              bool alpha) override;
	void flush(int, const renderPasses_t *) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t *) override {}

private:
	bool writePixel(int x, int y, const colorA_t &c, bool alpha);

	int sizex;
	int sizey;
	float *imageMem;
	bool reportedOutside = false;
};

}  // namespace tavrosa

#endif
