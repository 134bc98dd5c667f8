/*
 * Keeps the in-memory images of a handler as a list of heap-allocated buffers addressed by index.
 * initForOutput records the output settings and fills the list; pixel and size calls then go
 * through bufferAt, which checks the range and can return null once clearImgBuffers has run. The
 * optional load and save hooks refuse by default, and mipmap generation here just logs a warning.
 */
#include "core/film/image_handler.h"

#include "core/foundation/logger.h"

namespace tavrosa
{

imageHandler_t::~imageHandler_t()
{
	for(imageBuffer_t *b : imgBuffer) delete b;
}

bool imageHandler_t::loadFromMemory(const unsigned char *, unsigned int) { return false; }

bool imageHandler_t::saveToFileMultiChannel(const std::string &, const renderPasses_t *) { return false; }

void imageHandler_t::initForOutput(int width, int height, const renderPasses_t *renderPasses, bool denoiseEnabled,
                                   int denoiseHLumVal, int denoiseHColVal, float denoiseMixVal, bool withAlpha,
                                   bool multi_layer, bool grayscaleVal)
{
	multiLayer = multi_layer;
	denoise = denoiseEnabled;
	denoiseHLum = denoiseHLumVal;
	denoiseHCol = denoiseHColVal;
	denoiseMix = denoiseMixVal;
	hasAlpha = withAlpha;
	grayscale = grayscaleVal;

	// Grayscale wins over alpha: with both set each buffer gets 1 channel, although hasAlpha stays
	// true.
	const int channels = grayscale ? 1 : (withAlpha ? 4 : 3);
	for(int i = 0; i < renderPasses->extPassesSize(); ++i)
		imgBuffer.push_back(new imageBuffer_t(width, height, channels, 1));
}

void imageHandler_t::clearImgBuffers()
{
	// The loop variable is a reference so that the null lands in the list itself; the destructor
	// can then delete the entry again without harm.
	for(imageBuffer_t *&b : imgBuffer)
	{
		delete b;
		b = nullptr;
	}
}

imageBuffer_t *imageHandler_t::bufferAt(int imgIndex) const
{
	// An index of -1 becomes the largest size_t, so at() throws instead of reading before the
	// list.
	return imgBuffer.at(static_cast<std::size_t>(static_cast<long long>(imgIndex)));
}

void imageHandler_t::putPixel(int x, int y, const colorA_t &rgba, int imgIndex)
{
	if(imageBuffer_t *b = bufferAt(imgIndex)) b->setColor(x, y, rgba);
}

colorA_t imageHandler_t::getPixel(int x, int y, int imgIndex)
{
	if(const imageBuffer_t *b = bufferAt(imgIndex)) return b->getColor(x, y);
	return colorA_t(0.f, 0.f, 0.f, 0.f);
}

int imageHandler_t::getWidth(int imgIndex)
{
	const imageBuffer_t *b = bufferAt(imgIndex);
	return b ? b->getWidth() : 0;
}

int imageHandler_t::getHeight(int imgIndex)
{
	const imageBuffer_t *b = bufferAt(imgIndex);
	return b ? b->getHeight() : 0;
}

void imageHandler_t::generateMipMaps()
{
	if(imgBuffer.empty()) return;
	tavLog.out(VL_WARNING) << "ImageHandler: cannot generate mipmaps, Tavrosa was not built with OpenCV support which "
	                          "is needed for mipmap processing."
	                       << std::endl;
}

}  // namespace tavrosa
