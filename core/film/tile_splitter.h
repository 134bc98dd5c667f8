#ifndef TAVROSA_CORE_FILM_TILE_SPLITTER_H
#define TAVROSA_CORE_FILM_TILE_SPLITTER_H

// Cuts the film's image into the tiles that render threads take one at a time, and fixes the
// order they are handed out in. The tiles handed out last are cut smaller when several threads
// render, so that all threads run out of work at about the same time.

#include <vector>

namespace tavrosa
{

// One tile in the hands of a render thread. The splitter fills x, y, width and height; the film
// adds the inner rectangle that no neighbouring tile's filter reaches.
struct renderArea_t
{
	int x = 0, y = 0;
	int width = 0, height = 0;
	int innerX0 = 0, innerX1 = 0;
	int innerY0 = 0, innerY1 = 0;
};

class imageSpliter_t
{
public:
	enum tilesOrderType : int
	{
		orderLinear = 0,  // row by row, left to right, top to bottom
		orderRandom = 1,
		orderCentre = 2  // nearest the image centre first
	};

	struct region_t
	{
		int x, y, w, h;
	};

	// A tile size below 1 cannot cut anything; it is taken as the default tile size.
	static constexpr int defaultTileSize = 32;

	imageSpliter_t(int width, int height, int x0, int y0, int tileSize, tilesOrderType order, int threads);

	int size() const { return static_cast<int>(tiles.size()); }
	int getTileSize() const { return tileSize; }
	tilesOrderType getTilesOrder() const { return tilesOrder; }
	// False for n outside the list; otherwise copies tile n into area's x, y, width, height.
	bool getTile(int n, renderArea_t &area) const;

private:
	int tileSize;
	std::vector<region_t> tiles;  // in hand-out order; never changes after construction
	tilesOrderType tilesOrder;
};

}  // namespace tavrosa

#endif
