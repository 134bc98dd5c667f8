// A test-only image handler for PNG files and PNG bytes in memory, through libpng's simplified
// API. The core registers no image handlers; the badge asks for one of type "png" to load its
// icon, and the tests load this plug-in to give it one.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/image_handler.h"
#include "core/foundation/params.h"

using namespace tavrosa;

namespace
{

// Icons and test pictures are small; a header promising more is refused before allocating.
constexpr png_uint_32 maxEdge = 1u << 14;

// Both loaders only open their source and leave the rest to finishRead, which checks the header,
// decodes to RGBA and replaces the stored image. A load that fails at any of these steps returns
// false with the earlier image still in place.
class pngTestHandler_t : public imageHandler_t
{
public:
	bool loadFromFile(const std::string &name) override
	{
		png_image image{};
		image.version = PNG_IMAGE_VERSION;
		if(!png_image_begin_read_from_file(&image, name.c_str())) return false;
		return finishRead(image);
	}

	bool loadFromMemory(const unsigned char *data, unsigned int size) override
	{
		// libpng needs the structure zeroed and its version set before the first call on it.
		png_image image{};
		image.version = PNG_IMAGE_VERSION;
		if(!data || !png_image_begin_read_from_memory(&image, data, size)) return false;
		return finishRead(image);
	}

	bool saveToFile(const std::string &name, int imgIndex) override
	{
		// The range test comes first, so imgBuffer is indexed only with a valid number; an empty
		// slot is refused as well.
		if(imgIndex < 0 || imgIndex > getHighestImgIndex() || !imgBuffer[static_cast<std::size_t>(imgIndex)]) return false;
		const int w = getWidth(imgIndex), h = getHeight(imgIndex);
		std::vector<png_byte> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
		for(int y = 0; y < h; ++y)
			for(int x = 0; x < w; ++x)
			{
				const colorA_t c = getPixel(x, y, imgIndex);
				png_byte *p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4u];
				const float v[4] = {c.R, c.G, c.B, c.A};
				for(int k = 0; k < 4; ++k)
				{
					// Clamping keeps the cast within a byte, and the added half rounds to nearest:
					// 0.5 gives 127.5 + 0.5 = 128, and 1.7 is stored as 255.
					const float clamped = v[k] < 0.f ? 0.f : (v[k] > 1.f ? 1.f : v[k]);
					p[k] = static_cast<png_byte>(clamped * 255.f + 0.5f);
				}
			}
		png_image image{};
		image.version = PNG_IMAGE_VERSION;
		image.width = static_cast<png_uint_32>(w);
		image.height = static_cast<png_uint_32>(h);
		image.format = PNG_FORMAT_RGBA;
		return png_image_write_to_file(&image, name.c_str(), 0, pixels.data(), 0, nullptr) != 0;
	}

private:
	bool finishRead(png_image &image)
	{
		// At the largest accepted size, 16384 x 16384 x 4 bytes is 2^30, which still fits 32-bit
		// size arithmetic.
		if(image.width == 0 || image.height == 0 || image.width > maxEdge || image.height > maxEdge)
		{
			// The begin call allocated libpng's read state. png_image_finish_read releases it
			// itself, so only this early exit has to.
			png_image_free(&image);
			return false;
		}
		image.format = PNG_FORMAT_RGBA;
		std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
		if(!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;

		const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
		// Old images go only after decoding has succeeded; the new one then sits alone at index 0.
		clearImgBuffers();
		imgBuffer.clear();
		auto *buffer = new imageBuffer_t(w, h, 4, 1);
		for(int y = 0; y < h; ++y)
			for(int x = 0; x < w; ++x)
			{
				const png_byte *p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4u];
				// A stored byte of 128 becomes 128 / 255, which saveToFile's rounding turns back
				// into 128.
				buffer->setColor(x, y, colorA_t(p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f));
			}
		imgBuffer.push_back(buffer);
		return true;
	}
};

imageHandler_t *pngTestHandlerFactory(paraMap_t &, renderEnvironment_t &) { return new pngTestHandler_t(); }

}  // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up by name in the loaded library.
extern "C" void registerPlugin(renderEnvironment_t &render)
{
	render.registerImageHandler("png", "png", "PNG test handler", pngTestHandlerFactory);
}
