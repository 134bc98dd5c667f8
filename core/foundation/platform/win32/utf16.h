#ifndef TAVROSA_CORE_FOUNDATION_PLATFORM_WIN32_UTF16_H
#define TAVROSA_CORE_FOUNDATION_PLATFORM_WIN32_UTF16_H

// UTF-8 <-> UTF-16 for the wide-character Windows calls: one rule for every Windows source of
// the system (the platform layer, the launcher's start-up steps, Uninstall). Text that has no
// form in the other encoding (invalid UTF-8, unpaired surrogates) is refused, never replaced:
// a path that is changed on the way names another file. Header-only, so that the programs that
// do not link the core use the same code.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <cstddef>
#include <cwchar>
#include <string>

namespace tavrosa {
namespace platform {
namespace win32 {

// False (and `out` empty) when `utf8` is not valid UTF-8 or too long for the system's calls.
inline bool utf8ToUtf16(const char* utf8, std::size_t size, std::wstring& out)
{
	out.clear();
	if (size == 0) return true;
	if (size > static_cast<std::size_t>(INT_MAX)) return false;
	const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(size), nullptr, 0);
	if (n <= 0) return false;
	out.resize(static_cast<std::size_t>(n));
	if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(size), &out[0], n) != n)
	{
		out.clear();
		return false;
	}
	return true;
}

inline bool utf8ToUtf16(const std::string& utf8, std::wstring& out) { return utf8ToUtf16(utf8.data(), utf8.size(), out); }

// False (and `out` empty) when `text` holds an unpaired surrogate.
inline bool utf16ToUtf8(const wchar_t* text, std::size_t size, std::string& out)
{
	out.clear();
	if (size == 0) return true;
	if (size > static_cast<std::size_t>(INT_MAX)) return false;
	const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
	if (n <= 0) return false;
	out.resize(static_cast<std::size_t>(n));
	if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(size), &out[0], n, nullptr, nullptr) != n)
	{
		out.clear();
		return false;
	}
	return true;
}

inline bool utf16ToUtf8(const wchar_t* text, std::string& out) { return utf16ToUtf8(text, std::wcslen(text), out); }
inline bool utf16ToUtf8(const std::wstring& text, std::string& out) { return utf16ToUtf8(text.data(), text.size(), out); }

} // namespace win32
} // namespace platform
} // namespace tavrosa

#endif
