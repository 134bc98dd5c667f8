// The render-settings badge, drawn with FreeType into the film's badge picture.

#include "core/film/badge.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include "core/environment/environment.h"
#include "core/film/image_film.h"
#include "core/film/image_handler.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"

namespace tavrosa
{

namespace embedded
{
extern const unsigned char badgeFont[];
extern const unsigned long badgeFont_size;
extern const unsigned char badgeIcon[];
extern const unsigned long badgeIcon_size;
}  // namespace embedded

std::u32string decodeUtf8(const std::string &text, std::size_t *invalid)
{
	std::u32string out;
	out.reserve(text.size());
	std::size_t bad = 0;
	const std::size_t n = text.size();
	std::size_t i = 0;
	auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
	while(i < n)
	{
		const unsigned char b0 = byte(i);
		if(b0 < 0x80)
		{
			out.push_back(b0);
			++i;
			continue;
		}
		// Length and the allowed range of the second byte, which rules out overlong forms,
		// surrogates and values above U+10FFFF.
		int length = 0;
		unsigned char lo = 0x80, hi = 0xBF;
		char32_t cp = 0;
		if(b0 >= 0xC2 && b0 <= 0xDF) { length = 2; cp = b0 & 0x1Fu; }
		else if(b0 >= 0xE0 && b0 <= 0xEF)
		{
			length = 3;
			cp = b0 & 0x0Fu;
			if(b0 == 0xE0) lo = 0xA0;
			else if(b0 == 0xED) hi = 0x9F;
		}
		else if(b0 >= 0xF0 && b0 <= 0xF4)
		{
			length = 4;
			cp = b0 & 0x07u;
			if(b0 == 0xF0) lo = 0x90;
			else if(b0 == 0xF4) hi = 0x8F;
		}
		std::size_t k = i + 1;
		bool valid = length > 0;
		for(int c = 1; valid && c < length; ++c, ++k)
		{
			const unsigned char b = k < n ? byte(k) : 0;
			const bool inRange = k < n && (c == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF));
			if(!inRange) valid = false;
			else cp = (cp << 6) | (b & 0x3Fu);
		}
		if(valid) out.push_back(cp);
		else
		{
			out.push_back(badgeReplacementCharacter);
			++bad;
		}
		i = valid ? k : std::max(k - (length > 0 ? 1 : 0), i + 1);
	}
	if(invalid) *invalid = bad;
	return out;
}

std::string badgeIconFormat(const std::string &path)
{
	const std::size_t dot = path.rfind('.');
	std::string format = dot == std::string::npos ? path : path.substr(dot + 1);
	for(char &c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	if(format == "jpeg") format = "jpg";
	return format;
}

namespace
{

// FreeType's library and face for the length of one drawing.
struct freeType_t
{
	FT_Library library = nullptr;
	FT_Face face = nullptr;
	freeType_t() = default;
	freeType_t(const freeType_t &) = delete;
	freeType_t &operator=(const freeType_t &) = delete;
	~freeType_t()
	{
		if(face) FT_Done_Face(face);
		if(library) FT_Done_FreeType(library);
	}
};

// Coverage 0..255 of bitmap column p, row q (rows counted from the top). The rows lie `pitch`
// bytes apart, bottom row first in memory when the pitch is negative.
unsigned int coverageAt(const FT_Bitmap &bm, unsigned int p, unsigned int q)
{
	const unsigned int rowBytes = static_cast<unsigned int>(bm.pitch < 0 ? -bm.pitch : bm.pitch);
	const unsigned int row = bm.pitch < 0 ? bm.rows - 1 - q : q;
	const unsigned char *line = bm.buffer + static_cast<std::size_t>(row) * rowBytes;
	if(bm.pixel_mode == FT_PIXEL_MODE_MONO) return (line[p >> 3] & (0x80u >> (p & 7))) ? 255u : 0u;
	const unsigned int value = line[p];
	if(bm.num_grays <= 1 || bm.num_grays == 256) return std::min(value, 255u);
	return std::min(value * 255u / static_cast<unsigned int>(bm.num_grays - 1), 255u);
}

// Blends white text of the given coverage over the badge, clipped to the badge and the film.
void blendGlyph(generic2DBuffer_t<colorA_t> &badge, int filmWidth, int filmHeight, const FT_Bitmap &bm, int x0, int y0)
{
	// A film without columns or rows has a badge without pixels, and nothing to clamp a glyph to.
	if(!bm.buffer || bm.width == 0 || bm.rows == 0 || badge.getWidth() <= 0 || badge.getHeight() <= 0) return;
	const int W = static_cast<int>(bm.width), H = static_cast<int>(bm.rows);
	const int xEnd = std::min(badge.getWidth(), x0 + W);
	const int yEnd = std::min(badge.getHeight(), y0 + H);
	for(int j = y0; j < yEnd; ++j)
	{
		if(j >= filmHeight) break;
		for(int i = x0; i < xEnd; ++i)
		{
			if(i >= filmWidth) break;
			const unsigned int cov = coverageAt(bm, static_cast<unsigned int>(i - x0), static_cast<unsigned int>(j - y0));
			if(cov == 0) continue;
			const float a = static_cast<float>(cov) / 255.f;
			// A glyph that reaches left of or above the badge is drawn into its first column or row.
			colorA_t &px = badge(std::max(i, 0), std::max(j, 0));
			px.R = px.R * (1.f - a) + a;
			px.G = px.G * (1.f - a) + a;
			px.B = px.B * (1.f - a) + a;
		}
	}
}

// A handler that holds a first image with pixels.
bool holdsImage(imageHandler_t *h) { return h->getHighestImgIndex() >= 0 && h->getWidth(0) > 0 && h->getHeight(0) > 0; }

// The custom icon of the logging settings, or the built-in one, at the right end of the badge.
void drawIcon(generic2DBuffer_t<colorA_t> &badge, int width, int badgeHeight, renderEnvironment_t *env)
{
	paraMap_t params;
	params["for_output"] = false;
	imageHandler_t *icon = nullptr;

	const std::string customIcon = tavLog.getLoggingCustomIcon();
	if(!customIcon.empty())
	{
		params["type"] = badgeIconFormat(customIcon);
		imageHandler_t *h = env ? env->createImageHandler("logoLoader", params, false) : nullptr;
		if(h && h->loadFromFile(customIcon) && holdsImage(h)) icon = h;
		else
		{
			tavLog.out(VL_WARNING) << "imageFilm: custom params badge icon '" << customIcon
			                       << "' could not be loaded. Using default Tavrosa icon." << std::endl;
			delete h;
		}
	}
	if(!icon)
	{
		params["type"] = std::string("png");
		imageHandler_t *h = env ? env->createImageHandler("logoLoader", params, false) : nullptr;
		if(h && h->loadFromMemory(embedded::badgeIcon, static_cast<unsigned int>(embedded::badgeIcon_size)) &&
		   holdsImage(h))
			icon = h;
		else
		{
			tavLog.out(VL_WARNING)
			    << "imageFilm: default Tavrosa params badge icon could not be loaded. No icon will be shown." << std::endl;
			delete h;
			return;
		}
	}

	const int iw = icon->getWidth(0), ih = icon->getHeight(0);
	if(iw > 80 || ih > 45)
		tavLog.out(VL_WARNING) << "imageFilm: custom params badge logo is quite big (" << iw << " x " << ih
		                       << "). It could invade other areas in the badge. Please try to keep logo size smaller "
		                          "than 80 x 45, for example."
		                       << std::endl;
	// The icon's top edge on the badge's top above the image, its bottom edge on the badge's
	// bottom below it; an icon larger than the badge keeps its top-left part.
	const int lw = std::min(std::min(width, iw), badge.getWidth());
	const int lh = std::min(std::min(badgeHeight, ih), badge.getHeight());
	const int row0 = tavLog.isParamsBadgeTop() ? 0 : badgeHeight - lh;
	for(int x = 0; x < lw; ++x)
		for(int y = 0; y < lh; ++y) badge(width - lw + x, row0 + y) = icon->getPixel(x, y, 0);
	delete icon;
}

}  // namespace

void imageFilm_t::drawRenderSettings(std::stringstream &ss)
{
	delete badgeImage;
	badgeImage = nullptr;
	// The logger keeps the size factor positive; a badge never has negative rows all the same.
	badgeHeight = std::max(0, tavLog.getBadgeHeight());
	badgeImage = new generic2DBuffer_t<colorA_t>(width, badgeHeight);
	for(int x = 0; x < badgeImage->getWidth(); ++x)
		for(int y = 0; y < badgeHeight; ++y) (*badgeImage)(x, y) = colorA_t(0.f, 0.f, 0.f, 1.f);

	std::size_t invalid = 0;
	const std::u32string text = decodeUtf8(ss.str(), &invalid);
	if(invalid)
		tavLog.out(VL_WARNING) << "imageFilm: the badge text is not valid UTF-8, " << invalid
		                       << " byte sequences are shown as replacement characters." << std::endl;

	float f = tavLog.getLoggingFontSizeFactor();
	if(!(f > 0.f)) f = 1.f;
	f = std::min(f, 10.f);
	const float size1 = 12.5f * f;

	freeType_t ft;
	if(FT_Init_FreeType(&ft.library))
	{
		tavLog.out(VL_ERROR) << "imageFilm: FreeType lib couldn't be initialized!" << std::endl;
		return;
	}
	const std::string fontPath = tavLog.getLoggingFontPath();
	if(!fontPath.empty() && FT_New_Face(ft.library, fontPath.c_str(), 0, &ft.face))
	{
		ft.face = nullptr;
		tavLog.out(VL_WARNING) << "imageFilm: FreeType couldn't load the font '" << fontPath
		                       << "', loading default font." << std::endl;
	}
	if(!ft.face &&
	   FT_New_Memory_Face(ft.library, embedded::badgeFont, static_cast<FT_Long>(embedded::badgeFont_size), 0, &ft.face))
	{
		ft.face = nullptr;
		tavLog.out(VL_ERROR) << "imageFilm: FreeType couldn't load the default font!" << std::endl;
		return;
	}
	FT_Select_Charmap(ft.face, FT_ENCODING_UNICODE);
	if(FT_Set_Char_Size(ft.face, static_cast<FT_F26Dot6>(size1 * 64.f), 0, 0, 0))
	{
		tavLog.out(VL_ERROR) << "imageFilm: FreeType couldn't set the character size!" << std::endl;
		return;
	}

	FT_GlyphSlot slot = ft.face->glyph;
	const bool scalable = FT_IS_SCALABLE(ft.face);
	FT_Vector pen;
	pen.x = 4 * 64;
	pen.y = -static_cast<FT_Pos>(std::ceil(12.f * f)) * 64;
	const FT_Pos lineAdvance = static_cast<FT_Pos>(std::ceil(13.f * f));
	const float size2 = 9.5f * f;

	for(const char32_t c : text)
	{
		if(c == 10)
		{
			pen.x = 4 * 64;
			pen.y -= lineAdvance * 64;
			if(FT_Set_Char_Size(ft.face, static_cast<FT_F26Dot6>(size2 * 64.f), 0, 0, 0))
			{
				tavLog.out(VL_ERROR) << "imageFilm: FreeType couldn't set the character size!" << std::endl;
				return;
			}
			continue;
		}
		// FreeType moves outlines by the transform's translation but leaves the glyphs of bitmap
		// fonts where they are, so those are placed at the pen here.
		FT_Set_Transform(ft.face, nullptr, scalable ? &pen : nullptr);
		if(FT_Load_Char(ft.face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT))
		{
			tavLog.out(VL_ERROR) << "imageFilm: FreeType Couldn't load the glyph image for: '"
			                     << static_cast<unsigned long>(c) << "'!" << std::endl;
			continue;
		}
		if(FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0)
		{
			const FT_Bitmap &bm = slot->bitmap;
			int x0 = slot->bitmap_left, y0 = -slot->bitmap_top;
			if(!scalable)
			{
				x0 += static_cast<int>(std::floor(static_cast<double>(pen.x) / 64.0));
				y0 -= static_cast<int>(std::floor(static_cast<double>(pen.y) / 64.0));
			}
			if(bm.pixel_mode == FT_PIXEL_MODE_GRAY || bm.pixel_mode == FT_PIXEL_MODE_MONO)
				blendGlyph(*badgeImage, width, height, bm, x0, y0);
			else
			{
				// Colour, LCD and 2- or 4-bit glyphs of other fonts, brought to 8-bit coverage.
				FT_Bitmap gray;
				FT_Bitmap_Init(&gray);
				if(FT_Bitmap_Convert(ft.library, &bm, &gray, 1) == 0) blendGlyph(*badgeImage, width, height, gray, x0, y0);
				FT_Bitmap_Done(ft.library, &gray);
			}
		}
		pen.x += slot->advance.x;
		pen.y += slot->advance.y;
	}

	FT_Done_Face(ft.face);
	ft.face = nullptr;
	FT_Done_FreeType(ft.library);
	ft.library = nullptr;

	drawIcon(*badgeImage, width, badgeHeight, environment);
	tavLog.out(VL_VERBOSE) << "imageFilm: Rendering parameters badge created." << std::endl;
}

}  // namespace tavrosa
