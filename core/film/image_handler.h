#ifndef TAVROSA_CORE_FILM_IMAGE_HANDLER_H
#define TAVROSA_CORE_FILM_IMAGE_HANDLER_H

// Base of the image-file readers and writers that image plug-ins provide. It owns no file
// format: it holds the images (one per external pass for an output, one for a loaded image) and
// the pixel access, output preparation and settings that handlers, the image output and the
// film's badge use.

#include <string>
#include <vector>

#include "core/film/image_buffer.h"
#include "core/film/render_passes.h"
#include "core/foundation/color.h"

namespace tavrosa
{

class imageHandler_t
{
public:
	imageHandler_t() = default;
	imageHandler_t(const imageHandler_t &) = delete;
	imageHandler_t &operator=(const imageHandler_t &) = delete;
	// Deletes the buffers still in the list (entries cleared by clearImgBuffers are null).
	virtual ~imageHandler_t();

	virtual bool loadFromFile(const std::string &name) = 0;
	virtual bool loadFromMemory(const unsigned char *data, unsigned int size);
	virtual bool saveToFile(const std::string &name, int imgIndex) = 0;
	virtual bool saveToFileMultiChannel(const std::string &name, const renderPasses_t *renderPasses);
	virtual bool isHDR() { return false; }
	virtual bool isMultiLayer() { return multiLayer; }
	virtual bool denoiseEnabled() { return denoise; }

	// Appends one width x height float buffer per external pass: 1 channel when grayscale, else
	// 4 with alpha, else 3. Buffers already in the list stay.
	void initForOutput(int width, int height, const renderPasses_t *renderPasses, bool denoiseEnabled,
	                   int denoiseHLum, int denoiseHCol, float denoiseMix, bool withAlpha = false,
	                   bool multi_layer = false, bool grayscale = false);
	// Deletes every buffer; the list keeps its length with null entries.
	void clearImgBuffers();

	// imgIndex outside the list raises std::out_of_range; a cleared entry ignores writes and
	// reads (0, 0, 0, 0), and so does a position outside its buffer.
	void putPixel(int x, int y, const colorA_t &rgba, int imgIndex = 0);
	colorA_t getPixel(int x, int y, int imgIndex = 0);
	int getWidth(int imgIndex = 0);
	int getHeight(int imgIndex = 0);
	int getHighestImgIndex() const { return static_cast<int>(imgBuffer.size()) - 1; }

	void setColorSpace(colorSpaces_t color_space, float gammaVal)
	{
		colorSpace = color_space;
		gamma = gammaVal;
	}
	void setGrayScaleSetting(bool grayscaleVal) { grayscale = grayscaleVal; }
	void setTextureOptimization(int optimization) { textureOptimization = optimization; }
	int getTextureOptimization() { return textureOptimization; }

	void generateMipMaps();
	std::string getDenoiseParams() const { return std::string(); }

protected:
	imageBuffer_t *bufferAt(int imgIndex) const;

	bool hasAlpha = false;
	bool grayscale = false;
	int textureOptimization = 2;
	colorSpaces_t colorSpace = RAW_MANUAL_GAMMA;
	float gamma = 1.f;
	std::vector<imageBuffer_t *> imgBuffer;  // owned
	bool multiLayer = false;
	bool denoise = false;
	int denoiseHLum = 3;
	int denoiseHCol = 3;
	float denoiseMix = 0.8f;
};

}  // namespace tavrosa

#endif
