#include "core/film/tile_splitter.h"

#include <algorithm>
#include <cstdint>

#include "core/foundation/platform/platform.h"

namespace tavrosa
{

namespace
{

// Uniform shuffle drawing from the runtime's shared generator, which object construction also
// seeds, so a scene always gets the same tile order. Two draws make 30 bits, enough for any
// tile count.
void shuffleTiles(std::vector<imageSpliter_t::region_t> &list)
{
	for(std::size_t i = list.size(); i > 1; --i)
	{
		const std::uint32_t r = (static_cast<std::uint32_t>(platform::runtimeRand()) << 15) |
		                        static_cast<std::uint32_t>(platform::runtimeRand());
		std::swap(list[i - 1], list[r % i]);
	}
}

void sortByCentreDistance(std::vector<imageSpliter_t::region_t> &list, int x0, int y0, int w, int h)
{
	const auto key = [=](const imageSpliter_t::region_t &t) {
		const std::int64_t dx = static_cast<std::int64_t>(t.x) - x0 - w / 2;
		const std::int64_t dy = static_cast<std::int64_t>(t.y) - y0 - h / 2;
		return dx * dx + dy * dy;
	};
	std::sort(list.begin(), list.end(),
	          [&](const imageSpliter_t::region_t &a, const imageSpliter_t::region_t &b) { return key(a) < key(b); });
}

}  // namespace

imageSpliter_t::imageSpliter_t(int width, int height, int x0, int y0, int tileSize_, tilesOrderType order, int threads)
	: tileSize(tileSize_ < 1 ? defaultTileSize : tileSize_), tilesOrder(order)
{
	const int b = tileSize;
	// Rounded up without forming width + b, which a tile size near the int range would overflow.
	const int nx = width > 0 ? (width - 1) / b + 1 : 0;
	const int ny = height > 0 ? (height - 1) / b + 1 : 0;

	std::vector<region_t> raw;
	raw.reserve(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
	for(int j = 0; j < ny; ++j)
		for(int i = 0; i < nx; ++i)
			raw.push_back({x0 + i * b, y0 + j * b, std::min(b, width - i * b), std::min(b, height - j * b)});

	if(order == orderRandom) shuffleTiles(raw);

	// The tiles handed out last are cut smaller so that no thread idles at the end of a pass.
	std::vector<region_t> mainList, pieces;
	mainList.reserve(raw.size());
	const int n = static_cast<int>(raw.size());
	for(int k = 0; k < n; ++k)
	{
		const region_t &t = raw[static_cast<std::size_t>(k)];
		const bool keepWhole = threads <= 1 || b <= 4 ||
		                       static_cast<unsigned>(k) < static_cast<unsigned>(n) - 2u * static_cast<unsigned>(threads);
		if(keepWhole)
		{
			mainList.push_back(t);
			continue;
		}
		const int m = k > n - threads ? std::max(4, b / 4) : std::max(4, b / 2);
		for(int r = 0; r < t.h; r += m)
			for(int c = 0; c < t.w; c += m)
				pieces.push_back({t.x + c, t.y + r, std::min(m, t.w - c), std::min(m, t.h - r)});
	}

	if(order == orderRandom)
	{
		shuffleTiles(mainList);
		shuffleTiles(pieces);
	}
	else if(order == orderCentre)
	{
		shuffleTiles(mainList);
		sortByCentreDistance(mainList, x0, y0, width, height);
		shuffleTiles(pieces);
		sortByCentreDistance(pieces, x0, y0, width, height);
	}

	tiles = std::move(mainList);
	tiles.insert(tiles.end(), pieces.begin(), pieces.end());
}

bool imageSpliter_t::getTile(int n, renderArea_t &area) const
{
	if(n < 0 || n >= size()) return false;
	const region_t &t = tiles[static_cast<std::size_t>(n)];
	area.x = t.x;
	area.y = t.y;
	area.width = t.w;
	area.height = t.h;
	return true;
}

}  // namespace tavrosa
