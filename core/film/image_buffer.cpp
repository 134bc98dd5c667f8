/*
 * Stores and fetches the pixels of an image whose memory format is fixed at construction. The
 * constructor allocates the store for a channel count and optimization level; the accessors then
 * go by the channel count and by which store pointer is set. Writing quantizes a colour and packs
 * its bits, and reading unpacks them and divides by the largest storable value, so full white
 * comes back as exactly 1. Pixels are not locked, only the flag behind the outside warning is
 * atomic, so concurrent writers must keep to different pixels.
 */
#include "core/film/image_buffer.h"

#include <cmath>

#include "core/foundation/logger.h"

namespace tavrosa
{

namespace
{

// Round half away from zero after clamping to [0, 1]; NaN counts as 0.
int quantize(float v, int maxValue)
{
	// The negated test also catches NaN, for which every comparison is false, so lround never
	// receives it.
	if(!(v > 0.f)) return 0;
	if(v >= 1.f) return maxValue;
	// With maxValue 1023, 0.5 gives 511.5 and is stored as 512.
	return static_cast<int>(std::lround(v * static_cast<float>(maxValue)));
}

// The first byte collects the top two bits of each channel, R in bits 5-4, G in 3-2 and B in 1-0;
// the next three bytes hold the low eight bits. R = 0.5 quantizes to 512 (binary 10 00000000),
// which puts 0x20 into b[0] and 0 into b[1].
void pack101010(std::uint8_t *b, const color_t &c)
{
	const int r = quantize(c.R, 1023), g = quantize(c.G, 1023), bl = quantize(c.B, 1023);
	b[0] = static_cast<std::uint8_t>(((r >> 8) & 3) << 4 | ((g >> 8) & 3) << 2 | ((bl >> 8) & 3));
	b[1] = static_cast<std::uint8_t>(r & 0xFF);
	b[2] = static_cast<std::uint8_t>(g & 0xFF);
	b[3] = static_cast<std::uint8_t>(bl & 0xFF);
}

// Exact inverse of the bit layout in pack101010. Alpha is left alone, so the caller has to set it.
void unpack101010(const std::uint8_t *b, colorA_t &c)
{
	c.R = static_cast<float>(((b[0] >> 4) & 3) << 8 | b[1]) / 1023.f;
	c.G = static_cast<float>(((b[0] >> 2) & 3) << 8 | b[2]) / 1023.f;
	c.B = static_cast<float>((b[0] & 3) << 8 | b[3]) / 1023.f;
}

}  // namespace

// A negative size stays in width and height while the store clamps it to empty; the position
// checks then refuse every pixel, so the empty store is never indexed.
imageBuffer_t::imageBuffer_t(int w, int h, int channels, int optim)
	: width(w), height(h), numChannels(channels), optimization(optim)
{
	switch(numChannels)
	{
		case 4:
			if(optimization == 1) rgbaFloatBuffer.reset(new generic2DBuffer_t<colorA_t>(w, h));
			else if(optimization == 2) rgbaOptimizedBuffer.reset(new generic2DBuffer_t<rgba1010108_t>(w, h));
			else if(optimization == 3) rgbaCompressedBuffer.reset(new generic2DBuffer_t<rgba7773_t>(w, h));
			break;
		case 3:
			if(optimization == 1) rgbFloatBuffer.reset(new generic2DBuffer_t<color_t>(w, h));
			else if(optimization == 2) rgbOptimizedBuffer.reset(new generic2DBuffer_t<rgb101010_t>(w, h));
			else if(optimization == 3) rgbCompressedBuffer.reset(new generic2DBuffer_t<std::uint16_t>(w, h));
			break;
		case 1:
			// One byte is the smallest grey format, so levels 2 and 3 share it.
			if(optimization == 1) grayFloatBuffer.reset(new generic2DBuffer_t<float>(w, h));
			else if(optimization == 2 || optimization == 3) grayByteBuffer.reset(new generic2DBuffer_t<std::uint8_t>(w, h));
			break;
		default: break;
	}
}

// The source keeps its dimensions but loses its store, so it afterwards behaves like an image
// without one. The atomic flag cannot be moved and is copied by value.
imageBuffer_t::imageBuffer_t(imageBuffer_t &&o) noexcept
	: width(o.width), height(o.height), numChannels(o.numChannels), optimization(o.optimization),
	  rgbaFloatBuffer(std::move(o.rgbaFloatBuffer)), rgbaOptimizedBuffer(std::move(o.rgbaOptimizedBuffer)),
	  rgbaCompressedBuffer(std::move(o.rgbaCompressedBuffer)), rgbFloatBuffer(std::move(o.rgbFloatBuffer)),
	  rgbOptimizedBuffer(std::move(o.rgbOptimizedBuffer)), rgbCompressedBuffer(std::move(o.rgbCompressedBuffer)),
	  grayFloatBuffer(std::move(o.grayFloatBuffer)), grayByteBuffer(std::move(o.grayByteBuffer)),
	  reportedOutside(o.reportedOutside.load(std::memory_order_relaxed))
{
}

imageBuffer_t &imageBuffer_t::operator=(imageBuffer_t &&o) noexcept
{
	if(this == &o) return *this;
	width = o.width;
	height = o.height;
	numChannels = o.numChannels;
	optimization = o.optimization;
	// All eight pointers are assigned, null ones included: this frees the old store whatever its
	// format and keeps the rule that at most one exists.
	rgbaFloatBuffer = std::move(o.rgbaFloatBuffer);
	rgbaOptimizedBuffer = std::move(o.rgbaOptimizedBuffer);
	rgbaCompressedBuffer = std::move(o.rgbaCompressedBuffer);
	rgbFloatBuffer = std::move(o.rgbFloatBuffer);
	rgbOptimizedBuffer = std::move(o.rgbOptimizedBuffer);
	rgbCompressedBuffer = std::move(o.rgbCompressedBuffer);
	grayFloatBuffer = std::move(o.grayFloatBuffer);
	grayByteBuffer = std::move(o.grayByteBuffer);
	reportedOutside.store(o.reportedOutside.load(std::memory_order_relaxed), std::memory_order_relaxed);
	return *this;
}

imageBuffer_t::~imageBuffer_t() = default;

// Returns true when the pixel must be skipped. The exchange hands the old flag value to exactly
// one caller as false, so even with several threads a single warning appears; relaxed order is
// enough because the flag guards no other data.
bool imageBuffer_t::refuseOutside(int x, int y) const
{
	if(x >= 0 && y >= 0 && x < width && y < height) return false;
	if(!reportedOutside.exchange(true, std::memory_order_relaxed))
	{
		tavLog.out(VL_WARNING) << "ImageBuffer: pixel (" << x << ", " << y << ") lies outside the " << width << " x "
		                       << height << " image; pixels outside it are ignored." << std::endl;
	}
	return true;
}

// Returns true only when a store took the value. Float stores keep it unclamped, including values
// above 1.
bool imageBuffer_t::setColor(int x, int y, const colorA_t &col)
{
	if(refuseOutside(x, y)) return false;
	switch(numChannels)
	{
		case 4:
			if(rgbaOptimizedBuffer)
			{
				std::uint8_t *b = (*rgbaOptimizedBuffer)(x, y).b;
				pack101010(b, col);
				b[4] = static_cast<std::uint8_t>(quantize(col.A, 255));
			}
			else if(rgbaCompressedBuffer)
			{
				std::uint8_t *b = (*rgbaCompressedBuffer)(x, y).b;
				// Alpha keeps only its top three bits, one in the lowest bit of each colour byte,
				// which leaves seven bits per colour. Alpha 0.5 quantizes to 128, so the bits are
				// 1, 0, 0 and getColor returns 4 * 32 / 224, about 0.571.
				const int a = quantize(col.A, 255);
				b[0] = static_cast<std::uint8_t>((quantize(col.R, 255) & 0xFE) | ((a >> 7) & 1));
				b[1] = static_cast<std::uint8_t>((quantize(col.G, 255) & 0xFE) | ((a >> 6) & 1));
				b[2] = static_cast<std::uint8_t>((quantize(col.B, 255) & 0xFE) | ((a >> 5) & 1));
			}
			else if(rgbaFloatBuffer) (*rgbaFloatBuffer)(x, y) = col;
			else return false;
			return true;
		case 3:
			if(rgbOptimizedBuffer) pack101010((*rgbOptimizedBuffer)(x, y).b, col);
			else if(rgbCompressedBuffer)
			{
				// Packs five bits of red, six of green and five of blue from the top down; alpha
				// is dropped. A grey of 0.5 gives 128 per channel and the word 0x8410.
				const unsigned r = static_cast<unsigned>(quantize(col.R, 255));
				const unsigned g = static_cast<unsigned>(quantize(col.G, 255));
				const unsigned b = static_cast<unsigned>(quantize(col.B, 255));
				(*rgbCompressedBuffer)(x, y) =
				    static_cast<std::uint16_t>(((r << 8) & 0xF800u) | ((g & 0xFCu) << 3) | (b >> 3));
			}
			else if(rgbFloatBuffer) (*rgbFloatBuffer)(x, y) = color_t(col.R, col.G, col.B);
			else return false;
			return true;
		case 1:
		{
			// Plain average without luminance weights, taken before any clamping: (3, 0, 0) has
			// mean 1 and fills the byte with 255.
			const float mean = (col.R + col.G + col.B) / 3.f;
			if(grayByteBuffer) (*grayByteBuffer)(x, y) = static_cast<std::uint8_t>(quantize(mean, 255));
			else if(grayFloatBuffer) (*grayFloatBuffer)(x, y) = mean;
			else return false;
			return true;
		}
		default: return false;
	}
}

bool imageBuffer_t::setColor(int x, int y, const colorA_t &col, colorSpaces_t colorSpace, float gamma)
{
	// Values that are already linear skip the conversion; for LINEAR_RGB gamma is ignored.
	if(colorSpace == LINEAR_RGB || (colorSpace == RAW_MANUAL_GAMMA && gamma == 1.f)) return setColor(x, y, col);
	colorA_t linear = col;
	linear.linearRGB_from_ColorSpace(colorSpace, gamma);
	// Alpha is coverage, not colour, so whatever the conversion did to it is undone.
	linear.A = col.A;
	return setColor(x, y, linear);
}

colorA_t imageBuffer_t::getColor(int x, int y) const
{
	colorA_t c(0.f, 0.f, 0.f, 0.f);
	// Tests the position itself instead of calling refuseOutside, so reading outside neither logs
	// nor uses up the single warning.
	if(x < 0 || y < 0 || x >= width || y >= height) return c;
	switch(numChannels)
	{
		case 4:
			if(rgbaOptimizedBuffer)
			{
				const std::uint8_t *b = (*rgbaOptimizedBuffer)(x, y).b;
				unpack101010(b, c);
				c.A = static_cast<float>(b[4]) / 255.f;
			}
			else if(rgbaCompressedBuffer)
			{
				const std::uint8_t *b = (*rgbaCompressedBuffer)(x, y).b;
				// Masking off the alpha bit leaves at most 254, hence that divisor; 255 would make
				// white come back slightly dark.
				c.R = static_cast<float>(b[0] & 0xFE) / 254.f;
				c.G = static_cast<float>(b[1] & 0xFE) / 254.f;
				c.B = static_cast<float>(b[2] & 0xFE) / 254.f;
				const int a3 = (b[0] & 1) * 4 + (b[1] & 1) * 2 + (b[2] & 1);
				c.A = static_cast<float>(a3 * 32) / 224.f;
			}
			else if(rgbaFloatBuffer) c = (*rgbaFloatBuffer)(x, y);
			break;
		case 3:
			if(rgbOptimizedBuffer)
			{
				unpack101010((*rgbOptimizedBuffer)(x, y).b, c);
				c.A = 1.f;
			}
			else if(rgbCompressedBuffer)
			{
				const unsigned v = (*rgbCompressedBuffer)(x, y);
				// Each field is moved back to the top of a byte and divided by its own maximum,
				// 248 for five bits and 252 for six. 0x8410 reads as 128/248 in red and blue and
				// 128/252 in green.
				c.set(static_cast<float>((v >> 8) & 0xF8u) / 248.f, static_cast<float>((v >> 3) & 0xFCu) / 252.f,
				      static_cast<float>((v << 3) & 0xFFu) / 248.f, 1.f);
			}
			else if(rgbFloatBuffer) c = colorA_t((*rgbFloatBuffer)(x, y), 1.f);
			break;
		case 1:
			if(grayByteBuffer)
			{
				const float g = static_cast<float>((*grayByteBuffer)(x, y)) / 255.f;
				c.set(g, g, g, 1.f);
			}
			else if(grayFloatBuffer)
			{
				const float g = (*grayFloatBuffer)(x, y);
				c.set(g, g, g, 1.f);
			}
			break;
		default: break;
	}
	return c;
}

// The three parameters are ignored. Pixels pass through getColor and setColor, so an image without
// a store yields another one without a store.
imageBuffer_t imageBuffer_t::getDenoisedLDRBuffer(float, float, float) const
{
	imageBuffer_t copy(width, height, numChannels, optimization);
	for(int y = 0; y < height; ++y)
		for(int x = 0; x < width; ++x) copy.setColor(x, y, getColor(x, y));
	tavLog.out(VL_WARNING) << "ImageHandler: built without OpenCV support, image cannot be de-noised." << std::endl;
	return copy;
}

}  // namespace tavrosa
