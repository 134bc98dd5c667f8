/*
 * Checks how an imageFilm_t draws its parameter badge: decoding the text, loading the font,
 * placing and clipping the lines, and putting an icon at the right end. The badge settings live in
 * the global tavLog, so a test sets them there first, then makes a film with film() and calls
 * draw(), which returns the badge pixels to inspect. Icons come from the image handlers registered
 * in the fixture's environment: the png plugin after loadPngPlugin(), or a fake handler steered
 * through the global iconSpec. Fallbacks and warnings are checked in the memory log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "core/film/badge.h"
#include "core/film/image_film.h"
#include "core/film/image_handler.h"
#include "core/foundation/dynamic_library.h"
#include "tests/film/film_test_support.h"

using namespace tavrosa;
using namespace filmtest;

// A sequence that starts well but is cut off counts once, while bytes that can't belong together
// are replaced one by one. E2 82 followed by 'z' gives one R and keeps the 'z'. In F4 90 80 80 the
// 90 would lead above U+10FFFF, so all four bytes become an R of their own.
TEST(BadgeText, Utf8DecodesAndReplacesBadSequences)
{
	const char32_t R = badgeReplacementCharacter;
	const struct
	{
		const char *what;
		std::string bytes;
		std::u32string points;
		std::size_t invalid;
	} cases[] = {
		{"ascii", "Ab 1\n", U"Ab 1\n", 0},
		{"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa5", U"\u00e9\u20ac\U0001F3A5", 0},
		{"largest code point", "\xf4\x8f\xbf\xbf", U"\U0010FFFF", 0},
		{"stray continuation byte", "a\x80z", {U'a', R, U'z'}, 1},
		{"overlong slash", "\xc0\xaf", {R, R}, 2},
		{"overlong three-byte", "\xe0\x80\xaf", {R, R, R}, 3},
		{"surrogate", "\xed\xa0\x80", {R, R, R}, 3},
		{"above U+10FFFF", "\xf4\x90\x80\x80", {R, R, R, R}, 4},
		{"cut short inside the text", "\xe2\x82z", {R, U'z'}, 1},
		{"cut short at the end", "ok\xf0\x9f\x8e", {U'o', U'k', R}, 1},
		{"bytes that never occur", "\xff\xfe", {R, R}, 2},
		{"empty", "", U"", 0},
	};
	for(const auto &c : cases)
	{
		// No case expects 99, so a decoder that left the count unset would fail even where 0 is
		// expected.
		std::size_t invalid = 99;
		EXPECT_EQ(decodeUtf8(c.bytes, &invalid), c.points) << c.what;
		EXPECT_EQ(invalid, c.invalid) << c.what;
	}
}

// The format is the lower-cased text after the last dot of the whole path, with jpeg turned into
// jpg. A dot in a directory name counts too, so dir.d/NoExt gives d/noext; without a dot the whole
// path comes back.
TEST(BadgeText, IconFormatFromThePath)
{
	const struct
	{
		const char *path, *format;
	} cases[] = {{"logo.png", "png"},     {"/a/b/Logo.JPEG", "jpg"}, {"x.JPG", "jpg"},
	             {"icon.Tga", "tga"},     {"a.b.c.exr", "exr"},      {"noext", "noext"},
	             {"dir.d/NoExt", "d/noext"}, {"trailing.", ""}};
	for(const auto &c : cases) EXPECT_EQ(badgeIconFormat(c.path), c.format) << c.path;
}

namespace
{

// An icon handler made in the test: a w x h picture whose red and green tell the column and row.
struct iconSpec_t
{
	int w = 10, h = 10;
	bool holdsImage = true;
	bool loads = true;
	std::string askedType;
	int made = 0;
};
// Global because a factory receives just the parameters and the environment, so the test has no
// other way to hand it the picture's size. SetUp puts the defaults back.
iconSpec_t iconSpec;

// Steps of 1/1024 are exact in a float at these sizes, so the tests can compare with ASSERT_EQ. No
// channel is zero, so lit() holds for every icon pixel.
colorA_t iconColor(int x, int y) { return colorA_t(0.25f + x / 1024.f, 0.5f + y / 1024.f, 0.125f, 1.f); }

struct fakeIconHandler_t : imageHandler_t
{
	bool load()
	{
		if(!iconSpec.loads) return false;
		if(iconSpec.holdsImage)
		{
			auto *b = new imageBuffer_t(iconSpec.w, iconSpec.h, 4, 1);
			for(int x = 0; x < iconSpec.w; ++x)
				for(int y = 0; y < iconSpec.h; ++y) b->setColor(x, y, iconColor(x, y));
			imgBuffer.push_back(b);
		}
		return true;
	}
	bool loadFromFile(const std::string &) override { return load(); }
	bool loadFromMemory(const unsigned char *, unsigned int) override { return load(); }
	bool saveToFile(const std::string &, int) override { return false; }
};

imageHandler_t *fakeIconFactory(paraMap_t &params, renderEnvironment_t &)
{
	params.lookupValue("type", iconSpec.askedType);
	++iconSpec.made;
	return new fakeIconHandler_t();
}

struct Badge : ::testing::Test
{
	void SetUp() override
	{
		quietLog();
		iconSpec = iconSpec_t();
		tavLog.setParamsBadgePosition("top");
		tavLog.setDrawRenderSettings(true);
		tavLog.setDrawAANoiseSettings(true);
		tavLog.setLoggingFontSizeFactor(1.f);
		tavLog.setLoggingFontPath("");
		tavLog.setLoggingCustomIcon("");
	}
	// tavLog outlives the test, so the position, font path, icon and font factor are put back for
	// tests that run later in the same process.
	void TearDown() override
	{
		tavLog.setParamsBadgePosition("none");
		tavLog.setLoggingFontPath("");
		tavLog.setLoggingCustomIcon("");
		tavLog.setLoggingFontSizeFactor(1.f);
	}

	// The films are held by pointer, so a reference returned here stays valid when a later call
	// makes the vector grow.
	imageFilm_t &film(int w, int h)
	{
		films.push_back(std::make_unique<imageFilm_t>(w, h, 0, 0, out, 1.f, imageFilm_t::filterBox, &env));
		films.back()->setProgressBar(nullptr);
		return *films.back();
	}
	const generic2DBuffer_t<colorA_t> &draw(imageFilm_t &f, const std::string &text)
	{
		std::stringstream ss;
		ss << text;
		f.drawRenderSettings(ss);
		return *f.getBadgeImage();
	}
	void loadPngPlugin()
	{
		png = dynamicLoadedLibrary_t(TAV_TEST_PLUGIN_DIR "/png_test_handler" TAV_TEST_MODULE_SUFFIX);
		ASSERT_TRUE(png.isOpen());
		// The symbol is found by name alone, so nothing checks its type: the cast has to match the
		// signature the plugin gives registerPlugin.
		auto *reg = reinterpret_cast<void (*)(renderEnvironment_t &)>(png.getSymbol("registerPlugin"));
		ASSERT_NE(reg, nullptr);
		reg(env);
	}

	// Rows and columns of text: pixels brighter than the black background.
	static bool lit(const colorA_t &c) { return c.R > 0.f || c.G > 0.f || c.B > 0.f; }
	static bool rowLit(const generic2DBuffer_t<colorA_t> &b, int y, int x0, int x1)
	{
		for(int x = x0; x < x1; ++x)
			if(lit(b(x, y))) return true;
		return false;
	}
	static int litCount(const generic2DBuffer_t<colorA_t> &b)
	{
		int n = 0;
		for(int x = 0; x < b.getWidth(); ++x)
			for(int y = 0; y < b.getHeight(); ++y) n += lit(b(x, y));
		return n;
	}

	dynamicLoadedLibrary_t png;  // outlives the environment's factories
	testEnv_t env;
	recordOutput_t out;
	// Declared after env and out, so the films are destroyed before the two objects they were
	// built with.
	std::vector<std::unique_ptr<imageFilm_t>> films;
};

}  // namespace

// At factor 1 the height is 70 rows plus 40 for each setting switched on, so 150 with both, and
// the factor scales it: 150 x 0.5 = 75. Zero and negative factors act as 1, and 100 is held to 10,
// giving 700. The film's height of 20 plays no part, but its width is the badge's width.
TEST_F(Badge, SizeFollowsTheSummariesAndTheFontFactor)
{
	const struct
	{
		bool renderSettings, aaSettings;
		float factor;
		int height;
	} cases[] = {
		{true, true, 1.f, 150}, {true, false, 1.f, 110}, {false, true, 1.f, 110}, {false, false, 1.f, 70},
		{true, true, 0.5f, 75}, {false, false, 1.5f, 105}, {true, true, 0.f, 150}, {true, true, -2.f, 150},
		{false, false, 100.f, 700},
	};
	for(const auto &c : cases)
	{
		tavLog.setDrawRenderSettings(c.renderSettings);
		tavLog.setDrawAANoiseSettings(c.aaSettings);
		tavLog.setLoggingFontSizeFactor(c.factor);
		imageFilm_t &f = film(37, 20);
		const auto &b = draw(f, "");
		EXPECT_EQ(f.getBadgeHeight(), c.height) << c.factor;
		ASSERT_EQ(b.getHeight(), c.height);
		ASSERT_EQ(b.getWidth(), 37);
		// No text and no icon handler: opaque black throughout.
		EXPECT_EQ(litCount(b), 0);
		for(int y = 0; y < b.getHeight(); ++y) ASSERT_EQ(b(36, y).A, 1.f);
	}
	EXPECT_TRUE(logHas("imageFilm: default Tavrosa params badge icon could not be loaded. No icon will be shown."));
	EXPECT_TRUE(logHas("imageFilm: Rendering parameters badge created."));
}

TEST_F(Badge, LinesSitOnTheirBaselinesAndTheFirstIsLarger)
{
	imageFilm_t &f = film(320, 200);
	const auto &b = draw(f, "Title HHH\nline hhh\nthird lll");
	// Baselines on rows 12, 25 and 38: each line's glyphs (no descenders) stand on their baseline,
	// their last row just above it, and the rows between the lines stay black.
	const int baselines[] = {12, 25, 38};
	int spans[3];
	for(int k = 0; k < 3; ++k)
	{
		const int base = baselines[k];
		EXPECT_TRUE(rowLit(b, base - 1, 0, 320)) << "line " << k;
		EXPECT_FALSE(rowLit(b, base, 0, 320)) << "line " << k;
		// Climbs from the row above the baseline while the next row up is lit, which gives the
		// line's height: glyphs filling rows 16 to 24 over baseline 25 would give a span of 9.
		int top = base - 1;
		while(top > 0 && rowLit(b, top - 1, 0, 320)) --top;
		spans[k] = base - top;
		if(k > 0)
		{
			EXPECT_FALSE(rowLit(b, top - 1, 0, 320)) << "line " << k;
		}
	}
	EXPECT_GT(spans[0], spans[1]);
	EXPECT_EQ(spans[1], spans[2]);
	for(int y = 40; y < 150; ++y) ASSERT_FALSE(rowLit(b, y, 0, 320)) << y;
	// The left margin: the pen starts at column 4; anti-aliasing may touch column 3.
	for(int y = 0; y < 150; ++y) ASSERT_FALSE(rowLit(b, y, 0, 3)) << y;
	auto startsAtMargin = [&](int y0, int y1) {
		for(int y = y0; y < y1; ++y)
			if(rowLit(b, y, 3, 7)) return true;
		return false;
	};
	EXPECT_TRUE(startsAtMargin(0, 12));
	EXPECT_TRUE(startsAtMargin(13, 25));
	for(int x = 0; x < 320; ++x)
		for(int y = 0; y < 150; ++y)
		{
			const colorA_t &c = b(x, y);
			ASSERT_TRUE(c.R >= 0.f && c.R <= 1.f && c.R == c.G && c.G == c.B) << x << " " << y;
			ASSERT_EQ(c.A, 1.f);
		}
}

TEST_F(Badge, TextIsClippedAtTheEdges)
{
	// A line far wider than the film, and a film lower than the badge: glyph rows past the film's
	// height are not drawn either.
	imageFilm_t &f = film(40, 20);
	const auto &b = draw(f, std::string(200, 'W') + "\n" + std::string(200, 'W'));
	// Shows that the line really reaches the last columns, so the check below can't pass on
	// missing text. Line two stands on baseline 25, so its lowest rows would show up past row 20
	// if they were drawn.
	EXPECT_TRUE(rowLit(b, 10, 35, 40));
	for(int y = 20; y < b.getHeight(); ++y) ASSERT_FALSE(rowLit(b, y, 0, 40)) << y;
}

TEST_F(Badge, FilmWithoutColumnsDrawsAnEmptyBadge)
{
	// A combining mark at the start of a line reaches left of the pen, past the first column,
	// where glyphs are clamped into column 0: a film without columns has none to clamp to.
	for(const float factor : {1.f, 10.f})
	{
		tavLog.setLoggingFontSizeFactor(factor);
		imageFilm_t &f = film(0, 30);
		// CC 81 is U+0301, a combining acute accent. It opens both lines because the first is set
		// in a larger size than the second.
		const auto &b = draw(f, "\xcc\x81j\n\xcc\x81j");
		EXPECT_EQ(b.getWidth(), 0) << factor;
		EXPECT_EQ(b.getHeight(), tavLog.getBadgeHeight()) << factor;
	}
}

TEST_F(Badge, InvalidUtf8StillDrawsTheBadge)
{
	imageFilm_t &f = film(200, 160);
	// Three bad sequences: E9 opens a three-byte character but a space follows, and FF and FE
	// can't occur in UTF-8 at all.
	const auto &b = draw(f, "Caf\xe9 \xff\xfe title\nsecond");
	EXPECT_GT(litCount(b), 50);
	EXPECT_TRUE(logHas("imageFilm: the badge text is not valid UTF-8, 3 byte sequences"));
}

TEST_F(Badge, FontFileThatDoesNotLoadFallsBackToTheBuiltInFont)
{
	scratchDir_t dir("badge_font");
	// The length is given because the content starts with a zero byte, where a C string would end:
	// 4 bytes, 18 characters of text and the closing zero make 23.
	writeFile(dir.file("broken.ttf"), std::string("\0\1\0\0 not a font at all", 23));
	for(const std::string &path : {dir.file("missing.ttf"), dir.file("broken.ttf")})
	{
		tavLog.clearMemoryLog();
		tavLog.setLoggingFontPath(path);
		imageFilm_t &f = film(120, 160);
		const auto &b = draw(f, "Fallback");
		EXPECT_TRUE(logHas("imageFilm: FreeType couldn't load the font '" + path + "', loading default font."));
		EXPECT_TRUE(rowLit(b, 8, 4, 60)) << path;
	}
}

TEST_F(Badge, OneBitBitmapFontIsReadWithItsPitch)
{
	// A bitmap font of 13-pixel glyphs 24 columns wide and 12 rows high, stored 3 bytes a row:
	// reading the rows 24 bytes apart would run far past each glyph's bitmap.
	scratchDir_t dir("badge_bdf");
	std::string bdf =
	    "STARTFONT 2.1\nFONT -test-block-medium-r-normal--13-130-72-72-c-240-iso10646-1\nSIZE 13 72 72\n"
	    "FONTBOUNDINGBOX 24 12 0 0\nSTARTPROPERTIES 6\nPIXEL_SIZE 13\nPOINT_SIZE 130\nFONT_ASCENT 12\n"
	    "FONT_DESCENT 0\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS 1\n"
	    "STARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 26 0\nBBX 24 12 0 0\nBITMAP\n";
	// Six hex digits are one 3-byte row. Even rows set all 24 columns, odd rows the outer 4 on
	// each side, 8 in total.
	for(int r = 0; r < 12; ++r) bdf += r % 2 ? "F0000F\n" : "FFFFFF\n";
	bdf += "ENDCHAR\nENDFONT\n";
	writeFile(dir.file("block.bdf"), bdf);
	tavLog.setLoggingFontPath(dir.file("block.bdf"));

	imageFilm_t &f = film(120, 160);
	const auto &b = draw(f, "AA");
	EXPECT_FALSE(logHas("couldn't load the font"));
	// Two glyphs side by side, standing on the first baseline (rows 0 to 11) from columns 4 and
	// 30: 6 full rows of 24 and 6 rows of 8 set pixels each, every one fully white.
	EXPECT_EQ(litCount(b), 2 * (6 * 24 + 6 * 8));
	// The first and last column of each glyph, set in even and odd rows alike. DWIDTH 26 puts the
	// second glyph at 4 + 26 = 30, which leaves columns 28 and 29 black.
	for(int x : {4, 27, 30, 53})
		for(int y = 0; y < 12; ++y) EXPECT_EQ(b(x, y).R, 1.f) << x << " " << y;
	EXPECT_FALSE(lit(b(3, 0)));
	EXPECT_FALSE(lit(b(28, 0)));
	EXPECT_FALSE(rowLit(b, 12, 0, 120));
}

TEST_F(Badge, BuiltInIconAtTheRightEndTopOrBottom)
{
	loadPngPlugin();
	// The reference picture, read through the same handler type from the repository's file.
	paraMap_t params;
	params["type"] = std::string("png");
	std::unique_ptr<imageHandler_t> reference(env.createImageHandler("reference", params, false));
	ASSERT_TRUE(reference);
	const std::string iconFile =
	    (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "data" / "badge_icon.png").string();
	ASSERT_TRUE(reference->loadFromFile(iconFile));
	ASSERT_EQ(reference->getWidth(0), 80);
	ASSERT_EQ(reference->getHeight(0), 31);

	for(const char *position : {"top", "bottom"})
	{
		tavLog.clearMemoryLog();
		tavLog.setParamsBadgePosition(position);
		tavLog.setDrawAANoiseSettings(false);  // 110 rows
		imageFilm_t &f = film(200, 50);
		const auto &b = draw(f, "");
		ASSERT_EQ(f.getBadgeHeight(), 110);
		// At the bottom the icon ends on the badge's last row, so it starts at 110 - 31 = 79. That
		// is beyond the film's 50 rows: unlike text, the icon is not cut at the film's height.
		const int row0 = std::string(position) == "top" ? 0 : 110 - 31;
		for(int x = 0; x < 80; ++x)
			for(int y = 0; y < 31; ++y)
			{
				const colorA_t icon = reference->getPixel(x, y, 0), badge = b(120 + x, row0 + y);
				ASSERT_EQ(badge.R, icon.R) << position << " " << x << " " << y;
				ASSERT_EQ(badge.G, icon.G);
				ASSERT_EQ(badge.B, icon.B);
			}
		// Equal counts, with each icon pixel already matched, mean that no pixel is lit elsewhere
		// in the badge.
		EXPECT_EQ(litCount(b), [&] {
			int n = 0;
			for(int x = 0; x < 80; ++x)
				for(int y = 0; y < 31; ++y) n += lit(reference->getPixel(x, y, 0));
			return n;
		}()) << "nothing outside the icon";
		EXPECT_FALSE(logHas("could not be loaded"));
		EXPECT_FALSE(logHas("quite big"));
	}
}

// The 80 x 31 icon gives no warning, while one column more or a height of 200 does. An icon larger
// than the badge is cut, not scaled, and one that is too tall keeps its top rows even in the
// bottom position.
TEST_F(Badge, CustomIconPlacementSizeWarningAndCut)
{
	env.registerImageHandler("jpg", "jpg jpeg", "test icons", fakeIconFactory);
	tavLog.setLoggingCustomIcon("/icons/Logo.JPEG");
	const struct
	{
		const char *position;
		int w, h;
		bool warns;
		int firstRow;  // badge row of the icon's row 0
		int rowsDrawn;
	} cases[] = {
		{"top", 81, 10, true, 0, 10},     {"bottom", 80, 31, false, 110 - 31, 31},
		{"top", 20, 200, true, 0, 110},   {"bottom", 20, 200, true, 0, 110},
		{"bottom", 300, 5, true, 105, 5},
	};
	for(const auto &c : cases)
	{
		tavLog.clearMemoryLog();
		tavLog.setParamsBadgePosition(c.position);
		tavLog.setDrawAANoiseSettings(false);
		iconSpec.w = c.w;
		iconSpec.h = c.h;
		imageFilm_t &f = film(200, 50);
		const auto &b = draw(f, "");
		EXPECT_EQ(iconSpec.askedType, "jpg");
		EXPECT_EQ(logHas("imageFilm: custom params badge logo is quite big (" + std::to_string(c.w) + " x " +
		                 std::to_string(c.h) + ")"),
		          c.warns)
		    << c.w << " x " << c.h;
		// Icon columns that fit into the badge. An 81-wide icon starts at column 119; a 300-wide
		// one starts at 0 and loses its last 100 columns.
		const int lw = std::min(200, c.w);
		for(int y = 0; y < 110; ++y)
			for(int x = 0; x < 200; ++x)
			{
				const bool inIcon = x >= 200 - lw && y >= c.firstRow && y < c.firstRow + c.rowsDrawn;
				const colorA_t px = b(x, y);
				if(inIcon)
				{
					const colorA_t want = iconColor(x - (200 - lw), y - c.firstRow);
					ASSERT_EQ(px.R, want.R) << c.position << " " << x << " " << y;
					ASSERT_EQ(px.G, want.G) << c.position << " " << x << " " << y;
				}
				else ASSERT_FALSE(lit(px)) << c.position << " " << c.w << "x" << c.h << " at " << x << " " << y;
			}
	}
}

TEST_F(Badge, IconHandlerWithoutPictureFallsBackToTheDefault)
{
	env.registerImageHandler("jpg", "jpg", "test icons", fakeIconFactory);
	tavLog.setLoggingCustomIcon("empty.jpg");
	iconSpec.holdsImage = false;  // reports a load, holds nothing
	imageFilm_t &f = film(100, 40);
	const auto &b = draw(f, "");
	EXPECT_TRUE(logHas("imageFilm: custom params badge icon 'empty.jpg' could not be loaded. Using default Tavrosa icon."));
	// No "png" handler either: the badge has no icon.
	EXPECT_TRUE(logHas("imageFilm: default Tavrosa params badge icon could not be loaded. No icon will be shown."));
	EXPECT_EQ(litCount(b), 0);

	tavLog.clearMemoryLog();
	// Now the handler reports a failure instead of a success without a picture; both must lead to
	// the default icon. The plugin goes into the same env, so this time the default can be read.
	iconSpec.loads = false;
	loadPngPlugin();
	const auto &b2 = draw(film(100, 40), "");
	EXPECT_TRUE(logHas("custom params badge icon 'empty.jpg' could not be loaded"));
	EXPECT_FALSE(logHas("default Tavrosa params badge icon could not be loaded"));
	EXPECT_GT(litCount(b2), 100);  // the built-in icon
}
