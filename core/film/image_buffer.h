#ifndef TAVROSA_CORE_FILM_IMAGE_BUFFER_H
#define TAVROSA_CORE_FILM_IMAGE_BUFFER_H

// The engine's 2-D buffer and one image in memory in one of eight pixel formats: full floats,
// or packed forms that trade precision for memory (textures).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/foundation/color.h"

namespace tavrosa
{

// width columns of height elements; element (x, y) is element y of column x. Access through
// operator() is unchecked (the film's inner loop); use inside() where a position may be outside.
template <class T>
class generic2DBuffer_t
{
public:
	generic2DBuffer_t() = default;
	generic2DBuffer_t(int width, int height)
		: mWidth(width > 0 ? width : 0), mHeight(height > 0 ? height : 0),
		  data(static_cast<std::size_t>(mWidth) * static_cast<std::size_t>(mHeight))
	{
	}

	// Every element back to its type's default value, with the same size.
	void reset() { std::fill(data.begin(), data.end(), T()); }

	T &operator()(int x, int y) { return data[index(x, y)]; }
	const T &operator()(int x, int y) const { return data[index(x, y)]; }

	bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < mWidth && y < mHeight; }
	int getWidth() const { return mWidth; }
	int getHeight() const { return mHeight; }

private:
	std::size_t index(int x, int y) const
	{
		return static_cast<std::size_t>(x) * static_cast<std::size_t>(mHeight) + static_cast<std::size_t>(y);
	}

	int mWidth = 0;
	int mHeight = 0;
	std::vector<T> data;
};

class imageBuffer_t
{
public:
	// numChannels 1, 3 or 4; optimization 1 none (floats), 2 optimized, 3 compressed. Any other
	// combination gives an image without a store, which ignores writes and reads (0, 0, 0, 0).
	imageBuffer_t(int width, int height, int numChannels, int optimization);
	imageBuffer_t(imageBuffer_t &&other) noexcept;
	imageBuffer_t &operator=(imageBuffer_t &&other) noexcept;
	imageBuffer_t(const imageBuffer_t &) = delete;
	imageBuffer_t &operator=(const imageBuffer_t &) = delete;
	~imageBuffer_t();

	int getWidth() const { return width; }
	int getHeight() const { return height; }
	int getNumChannels() const { return numChannels; }

	// A position outside the image is refused (false, one log line per image). Packed stores
	// clamp each channel to [0, 1] first, so bright or invalid values saturate rather than wrap.
	bool setColor(int x, int y, const colorA_t &col);
	bool setColor(int x, int y, const colorA_t &col, colorSpaces_t colorSpace, float gamma);
	// (0, 0, 0, 0) outside the image or without a store.
	colorA_t getColor(int x, int y) const;

	// De-noising is not available: a re-encoded copy of this image.
	imageBuffer_t getDenoisedLDRBuffer(float h_lum, float h_col, float mix) const;

	struct rgba1010108_t { std::uint8_t b[5]; };
	struct rgba7773_t { std::uint8_t b[3]; };
	struct rgb101010_t { std::uint8_t b[4]; };

private:
	bool refuseOutside(int x, int y) const;

	int width;
	int height;
	int numChannels;
	int optimization;
	// At most one store exists.
	std::unique_ptr<generic2DBuffer_t<colorA_t>> rgbaFloatBuffer;
	std::unique_ptr<generic2DBuffer_t<rgba1010108_t>> rgbaOptimizedBuffer;
	std::unique_ptr<generic2DBuffer_t<rgba7773_t>> rgbaCompressedBuffer;
	std::unique_ptr<generic2DBuffer_t<color_t>> rgbFloatBuffer;
	std::unique_ptr<generic2DBuffer_t<rgb101010_t>> rgbOptimizedBuffer;
	std::unique_ptr<generic2DBuffer_t<std::uint16_t>> rgbCompressedBuffer;
	std::unique_ptr<generic2DBuffer_t<float>> grayFloatBuffer;
	std::unique_ptr<generic2DBuffer_t<std::uint8_t>> grayByteBuffer;
	mutable std::atomic<bool> reportedOutside{false};
};

}  // namespace tavrosa

#endif
