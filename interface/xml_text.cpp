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

bool isNameStartChar(std::uint32_t c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6) ||
	       (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
	       (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
	       (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
	       (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(std::uint32_t c)
{
	return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
	       (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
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
bool readsBack(const std::string& s, T v)
{
	T back{};
	const auto r = std::from_chars(s.data(), s.data() + s.size(), back, std::chars_format::general);
	return r.ec == std::errc() && back == v;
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

std::string number6(float v)
{
	return general(v, 6);
}

} // namespace xmlText
} // namespace tavrosa
