// The one UTF-8/UTF-16 conversion of the Windows sources: text with a form in the other encoding
// comes through unchanged both ways; anything else is refused, with nothing in the result.
#ifdef _WIN32

#include "core/foundation/platform/win32/utf16.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrosa::platform::win32;

TEST(Utf16, ValidTextRoundTrips)
{
	struct text_t { std::string utf8; std::wstring utf16; };
	const text_t cases[] = {
	    {"", L""},
	    {"plain", L"plain"},
	    {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},                // a zero inside is text too
	    {"Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xce\x94", L"Zo\u00eb \u65e5\u672c \u0394"},
	    {"\xf0\x9f\x8e\xa8", std::wstring{wchar_t(0xD83C), wchar_t(0xDFA8)}},  // U+1F3A8, a surrogate pair
	    {"\xef\xbf\xbf", L"\uffff"},
	};
	for (const text_t& c : cases)
	{
		SCOPED_TRACE(c.utf8);
		std::wstring wide = L"old";
		ASSERT_TRUE(utf8ToUtf16(c.utf8, wide));
		EXPECT_EQ(wide, c.utf16);
		std::string narrow = "old";
		ASSERT_TRUE(utf16ToUtf8(c.utf16, narrow));
		EXPECT_EQ(narrow, c.utf8);
	}
	std::string fromTerminated;
	EXPECT_TRUE(utf16ToUtf8(L"Zo\u00eb", fromTerminated));
	EXPECT_EQ(fromTerminated, "Zo\xc3\xab");
}

TEST(Utf16, InvalidUtf8IsRefused)
{
	const char* const cases[] = {
	    "\x80",                  // a continuation byte alone
	    "ab\xe6\x97",            // a sequence cut short at the end
	    "\xe6\x97z",             // and in the middle
	    "\xc0\xaf",              // an overlong '/'
	    "\xed\xa0\x80",          // a surrogate encoded in UTF-8
	    "\xf4\x90\x80\x80",      // beyond U+10FFFF
	    "\xff",
	};
	for (const char* c : cases)
	{
		SCOPED_TRACE(c);
		std::wstring wide = L"old";
		EXPECT_FALSE(utf8ToUtf16(c, wide));
		EXPECT_TRUE(wide.empty());
	}
}

TEST(Utf16, UnpairedSurrogatesAreRefused)
{
	const std::wstring cases[] = {
	    {wchar_t(0xD83C)},                               // a high one alone
	    {L'a', wchar_t(0xDFA8), L'b'},                   // a low one alone
	    {wchar_t(0xDFA8), wchar_t(0xD83C)},              // a pair the wrong way round
	    {L'x', wchar_t(0xD83C), wchar_t(0xD83C), wchar_t(0xDFA8)},  // a high one before a pair
	};
	for (const std::wstring& c : cases)
	{
		std::string narrow = "old";
		EXPECT_FALSE(utf16ToUtf8(c, narrow)) << c.size();
		EXPECT_TRUE(narrow.empty());
	}
}

#endif
