/*
 * Checks how an image is cut into render tiles: coverage, tile counts, visiting order, index
 * bounds and odd sizes. The tests build a splitter and read it back through getTile, mostly by way
 * of one helper that collects the tiles in index order. Expected values follow from rounding the
 * image size up to whole tiles, plus the extra pieces made when the last tiles are cut for several
 * threads. The random order also draws on a process-wide generator, so that test reseeds it before
 * each run.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/film/tile_splitter.h"
#include "core/foundation/platform/platform.h"

using namespace tavrosa;

namespace
{

// Walks the indices from 0 until getTile returns false, so it relies on the first index past the
// end being refused.
std::vector<renderArea_t> allTiles(const imageSpliter_t &s)
{
	std::vector<renderArea_t> tiles;
	renderArea_t a;
	for(int n = 0; s.getTile(n, a); ++n) tiles.push_back(a);
	return tiles;
}

}  // namespace

TEST(TileSplitter, TilesCoverTheImageExactlyOnceInEveryOrder)
{
	struct coverCase
	{
		int w, h, x0, y0, tile, threads;
	};
	const coverCase cases[] = {
		{100, 100, 0, 0, 32, 1}, {100, 100, 7, -3, 32, 4}, {64, 64, 0, 0, 32, 2}, {33, 17, 5, 5, 8, 8},
		{1, 1, 0, 0, 32, 8},     {640, 480, 0, 0, 64, 8},  {50, 30, 0, 0, 5, 3},  {20, 20, 0, 0, 1, 2},
		{96, 32, 0, 0, 32, 2},   {31, 29, 0, 0, 4, 16},
		// A tile size from the scene larger than any image: one tile.
		{320, 240, 0, 0, std::numeric_limits<int>::max(), 1}, {2, 2, 0, 0, std::numeric_limits<int>::max(), 4},
	};
	for(const coverCase &c : cases)
		for(auto order : {imageSpliter_t::orderLinear, imageSpliter_t::orderRandom, imageSpliter_t::orderCentre})
		{
			SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " tile " << c.tile << " threads " << c.threads
			                                << " order " << order);
			const imageSpliter_t s(c.w, c.h, c.x0, c.y0, c.tile, order, c.threads);
			// One counter per pixel, addressed relative to the image origin. In the 33x17 case at
			// (5, 5), pixel (6, 7) maps to (7 - 5) * 33 + (6 - 5) = 67.
			std::vector<int> hits(static_cast<std::size_t>(c.w * c.h), 0);
			for(const renderArea_t &t : allTiles(s))
			{
				ASSERT_GT(t.width, 0);
				ASSERT_GT(t.height, 0);
				ASSERT_LE(t.width, c.tile);
				ASSERT_LE(t.height, c.tile);
				for(int y = t.y; y < t.y + t.height; ++y)
					for(int x = t.x; x < t.x + t.width; ++x)
					{
						// Must come before the increment: a pixel outside the image would index
						// past the counters.
						ASSERT_TRUE(x >= c.x0 && x < c.x0 + c.w && y >= c.y0 && y < c.y0 + c.h);
						++hits[static_cast<std::size_t>((y - c.y0) * c.w + (x - c.x0))];
					}
			}
			for(int h : hits) ASSERT_EQ(h, 1);
		}
}

TEST(TileSplitter, CountsAndSubdivision)
{
	struct countCase
	{
		int w, h, tile, threads, tiles;
	};
	const countCase cases[] = {
		{100, 100, 32, 1, 16},
		{64, 64, 32, 2, 3 * 4 + 16},  // all four cut: three into halves, the last into quarters
		{96, 32, 32, 2, 3},           // fewer raw tiles than twice the threads: nothing is cut
		{64, 64, 4, 8, 256},          // tiles of 4 are never cut
		{64, 64, 32, 0, 4},           // no threads cut nothing
		{64, 64, 32, -2, 4},
	};
	for(const countCase &c : cases)
	{
		const imageSpliter_t s(c.w, c.h, 0, 0, c.tile, imageSpliter_t::orderLinear, c.threads);
		EXPECT_EQ(s.size(), c.tiles) << c.w << "x" << c.h << " tile " << c.tile << " threads " << c.threads;
	}

	// Tile size 5 with two threads: the last four raw tiles become pieces of at most 4 pixels.
	const imageSpliter_t five(25, 25, 0, 0, 5, imageSpliter_t::orderLinear, 2);
	const auto tiles = allTiles(five);
	// 25 / 5 gives 5 tiles per axis, 25 raw tiles in all. The first 21 stay whole and the last
	// four yield 16 pieces, 37 together.
	ASSERT_EQ(tiles.size(), 21u + 4u * 4u);
	for(std::size_t i = 21; i < tiles.size(); ++i)
	{
		EXPECT_LE(tiles[i].width, 4);
		EXPECT_LE(tiles[i].height, 4);
	}
}

TEST(TileSplitter, LinearOrderRowByRow)
{
	const imageSpliter_t s(100, 100, 10, 20, 32, imageSpliter_t::orderLinear, 1);
	const auto tiles = allTiles(s);
	ASSERT_EQ(tiles.size(), 16u);
	EXPECT_EQ(tiles.front().x, 10);
	EXPECT_EQ(tiles.front().y, 20);
	// Columns start at 10, 42, 74 and 106, the last only 100 - 96 = 4 pixels wide. Index 4
	// therefore opens the second row, at y = 20 + 32.
	EXPECT_EQ(tiles[1].x, 42);
	EXPECT_EQ(tiles[4].y, 52);
	EXPECT_EQ(tiles.back().x, 106);
	EXPECT_EQ(tiles.back().y, 116);
	EXPECT_EQ(tiles.back().width, 4);
	EXPECT_EQ(tiles.back().height, 4);
	EXPECT_EQ(tiles[3].width, 4);
	EXPECT_EQ(tiles[3].height, 32);
}

TEST(TileSplitter, CentreOrderStartsAtTheCentre)
{
	const int b = 16;
	const imageSpliter_t s(4 * b, 4 * b, 3, 5, b, imageSpliter_t::orderCentre, 1);
	const auto tiles = allTiles(s);
	ASSERT_EQ(tiles.size(), 16u);
	// The image centre is (3 + 32, 5 + 32) = (35, 37), the corner where four tiles meet; the tile
	// starting there comes first.
	EXPECT_EQ(tiles[0].x, 3 + 2 * b);
	EXPECT_EQ(tiles[0].y, 5 + 2 * b);
	for(int i = 1; i <= 4; ++i)
	{
		const int dx = tiles[i].x - (3 + 2 * b), dy = tiles[i].y - (5 + 2 * b);
		// Direct neighbours lie one tile away, 16 * 16 = 256; a diagonal one would give 512. The
		// order among the four is left open.
		EXPECT_EQ(dx * dx + dy * dy, b * b) << i;
	}
}

TEST(TileSplitter, RandomOrderFollowsTheSharedGenerator)
{
	platform::runtimeSrand(7);
	const auto a = allTiles(imageSpliter_t(128, 128, 0, 0, 16, imageSpliter_t::orderRandom, 1));
	platform::runtimeSrand(7);
	const auto b = allTiles(imageSpliter_t(128, 128, 0, 0, 16, imageSpliter_t::orderRandom, 1));
	// Baseline for the last check: without it, two equally unshuffled runs would pass.
	const auto linear = allTiles(imageSpliter_t(128, 128, 0, 0, 16, imageSpliter_t::orderLinear, 1));
	ASSERT_EQ(a.size(), 64u);
	bool sameAsLinear = true;
	for(std::size_t i = 0; i < a.size(); ++i)
	{
		EXPECT_EQ(a[i].x, b[i].x);
		EXPECT_EQ(a[i].y, b[i].y);
		sameAsLinear = sameAsLinear && a[i].x == linear[i].x && a[i].y == linear[i].y;
	}
	EXPECT_FALSE(sameAsLinear);
}

TEST(TileSplitter, OutOfRangeIndexLeavesTheAreaAlone)
{
	const imageSpliter_t s(10, 10, 0, 0, 4, imageSpliter_t::orderLinear, 1);
	renderArea_t a;
	a.x = 11;
	a.innerX0 = 12;
	EXPECT_FALSE(s.getTile(s.size(), a));
	EXPECT_FALSE(s.getTile(-1, a));
	EXPECT_EQ(a.x, 11);
	// A successful call writes x yet keeps the caller's innerX0.
	EXPECT_TRUE(s.getTile(0, a));
	EXPECT_EQ(a.x, 0);
	EXPECT_EQ(a.innerX0, 12);
}

TEST(TileSplitter, InvalidSizesGiveUsableTiles)
{
	// A tile size of 0 or below falls back to the default instead of dividing by zero.
	const imageSpliter_t zero(100, 40, 0, 0, 0, imageSpliter_t::orderCentre, 4);
	const imageSpliter_t negative(100, 40, 0, 0, -8, imageSpliter_t::orderLinear, 1);
	// The count of 8 holds for a default tile size of 25 to 33 pixels: four columns over 100 and
	// two rows over 40.
	EXPECT_EQ(negative.size(), 4 * 2);
	// Only a lower bound, because 8 raw tiles reach twice the 4 threads and may be cut further.
	EXPECT_GT(zero.size(), 0);
	EXPECT_EQ(imageSpliter_t(0, 40, 0, 0, 32, imageSpliter_t::orderLinear, 1).size(), 0);
	EXPECT_EQ(imageSpliter_t(-50, 40, 0, 0, 32, imageSpliter_t::orderRandom, 2).size(), 0);
}
