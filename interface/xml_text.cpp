#include "interface/xml_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace tavrosa {
namespace xmlText {

namespace {

const char replacementChar[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Decodes one UTF-8 sequence at s[i]; returns its length and the code point, or 0 when the bytes
// there are not a well-formed sequence (overlong forms and surrogates included).
std::size_t decodeUtf8(const std::string& s, std::size_t i, std::uint32_t& cp)
{
	const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
	const unsigned char b0 = byte(i);
	if (b0 < 0x80)
	{
		cp = b0;
		return 1;
	}
	std::size_t len;
	std::uint32_t minimum;
	if ((b0 & 0xE0) == 0xC0)
	{
		len = 2;
		cp = b0 & 0x1Fu;
		minimum = 0x80;
	}
	else if ((b0 & 0xF0) == 0xE0)
	{
		len = 3;
		cp = b0 & 0x0Fu;
		minimum = 0x800;
	}
	else if ((b0 & 0xF8) == 0xF0)
	{
		len = 4;
		cp = b0 & 0x07u;
		minimum = 0x10000;
	}
	else
		return 0;
	if (i + len > s.size()) return 0;
	for (std::size_t k = 1; k < len; ++k)
	{
		const unsigned char b = byte(i + k);
		if ((b & 0xC0) != 0x80) return 0;
		cp = (cp << 6) | (b & 0x3Fu);
	}
	if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
	return len;
}

// Characters XML 1.0 allows in a document at all.
bool isXmlChar(std::uint32_t cp)
{
	return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
	       (cp >= 0x10000 && cp <= 0x10FFFF);
}

struct range_t
{
	std::uint32_t first, last;
};

// Letters that XML 1.0 allowed in names before its fifth edition widened the rules (the
// BaseChar, Ideographic and start-character productions of the earlier editions), restricted to the
// Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic, kana, CJK and Hangul blocks. Parsers in wide
// use (expat among them) still apply the earlier rules, so a name outside them makes the whole
// document unreadable; a name with any other letter is not written at all.
const range_t nameStartRanges[] = {
    {'A', 'Z'},       {'_', '_'},       {'a', 'z'},       {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x131},
    {0x134, 0x13E},   {0x141, 0x148},   {0x14A, 0x17E},   {0x180, 0x1C3},   {0x1CD, 0x1F0},   {0x1F4, 0x1F5},
    {0x1FA, 0x217},   {0x250, 0x2A8},   {0x2BB, 0x2C1},   {0x386, 0x386},   {0x388, 0x38A},   {0x38C, 0x38C},
    {0x38E, 0x3A1},   {0x3A3, 0x3CE},   {0x3D0, 0x3D6},   {0x3DA, 0x3DA},   {0x3DC, 0x3DC},   {0x3DE, 0x3DE},
    {0x3E0, 0x3E0},   {0x3E2, 0x3F3},   {0x401, 0x40C},   {0x40E, 0x44F},   {0x451, 0x45C},   {0x45E, 0x481},
    {0x490, 0x4C4},   {0x4C7, 0x4C8},   {0x4CB, 0x4CC},   {0x4D0, 0x4EB},   {0x4EE, 0x4F5},   {0x4F8, 0x4F9},
    {0x531, 0x556},   {0x559, 0x559},   {0x561, 0x586},   {0x5D0, 0x5EA},   {0x5F0, 0x5F2},   {0x621, 0x63A},
    {0x641, 0x64A},   {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9}, {0x3007, 0x3007}, {0x3021, 0x3029}, {0x3041, 0x3094},
    {0x30A1, 0x30FA}, {0x3105, 0x312C}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
};

bool inRanges(std::uint32_t c)
{
	for (const range_t& r : nameStartRanges)
	{
		if (c < r.first) return false;  // the table is sorted
		if (c <= r.last) return true;
	}
	return false;
}

bool isNameStartChar(std::uint32_t c)
{
	return c == ':' || inRanges(c);
}

bool isNameChar(std::uint32_t c)
{
	return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7;
}

// printf's %.<precision>g in the C locale, whatever the process's locale.
template <typename T>
std::string general(T v, int precision)
{
	char buf[64];
	const auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, precision);
	return std::string(buf, r.ptr);
}

template <typename T>
bool parsesTo(const std::string& s, T v)
{
	T back{};
	const auto r = std::from_chars(s.data(), s.data() + s.size(), back, std::chars_format::general);
	return r.ec == std::errc() && back == v;
}

bool readsBack(const std::string& s, double v)
{
	return parsesTo(s, v);
}

// A reader may parse a float's text as a double and narrow it; both ways must give the value.
bool readsBack(const std::string& s, float v)
{
	double wide = 0.0;
	const auto r = std::from_chars(s.data(), s.data() + s.size(), wide, std::chars_format::general);
	return parsesTo(s, v) && r.ec == std::errc() && static_cast<float>(wide) == v;
}

template <typename T>
std::string shortNumber(T v)
{
	// Six digits are the stream's default and what most values need; more only when six lose bits.
	std::string s = general(v, 6);
	if (!std::isfinite(v)) return s;
	for (int precision = 7; precision <= std::numeric_limits<T>::max_digits10 && !readsBack(s, v); ++precision)
		s = general(v, precision);
	return s;
}

} // namespace

std::string escape(const std::string& s)
{
	std::string out;
	out.reserve(s.size());
	for (std::size_t i = 0; i < s.size();)
	{
		std::uint32_t cp = 0;
		const std::size_t len = decodeUtf8(s, i, cp);
		if (len == 0 || !isXmlChar(cp))
		{
			out += replacementChar;
			i += len == 0 ? 1 : len;
			continue;
		}
		switch (cp)
		{
			case '&': out += "&amp;"; break;
			case '<': out += "&lt;"; break;
			case '>': out += "&gt;"; break;
			case '"': out += "&quot;"; break;
			case '\'': out += "&apos;"; break;
			case '\t': out += "&#9;"; break;
			case '\n': out += "&#10;"; break;
			case '\r': out += "&#13;"; break;
			default: out.append(s, i, len);
		}
		i += len;
	}
	return out;
}

bool isName(const std::string& s)
{
	if (s.empty()) return false;
	for (std::size_t i = 0; i < s.size();)
	{
		std::uint32_t cp = 0;
		const std::size_t len = decodeUtf8(s, i, cp);
		if (len == 0) return false;
		if (i == 0 ? !isNameStartChar(cp) : !isNameChar(cp)) return false;
		i += len;
	}
	return true;
}

std::string number(float v)
{
	return shortNumber(v);
}

std::string number(double v)
{
	return shortNumber(v);
}

std::string floatParameter(double v)
{
	const float narrow = static_cast<float>(v);
	if (std::isfinite(v) && static_cast<double>(narrow) == v) return shortNumber(narrow);
	return shortNumber(v);
}

std::string number6(float v)
{
	return general(v, 6);
}

} // namespace xmlText
} // namespace tavrosa
