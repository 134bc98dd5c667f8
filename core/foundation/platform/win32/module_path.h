#ifndef TAVROSA_CORE_FOUNDATION_PLATFORM_WIN32_MODULE_PATH_H
#define TAVROSA_CORE_FOUNDATION_PLATFORM_WIN32_MODULE_PATH_H

// The full UTF-16 file name of a loaded module (null: the running program), however long: older
// systems cut the name to the buffer without an error, so the buffer grows until it fits.
// Header-only, for the programs that do not link the core.

#include "core/foundation/platform/win32/utf16.h"

namespace tavrosa {
namespace platform {
namespace win32 {

// False (and `out` empty) when the system cannot tell.
inline bool moduleFileName(HMODULE module, std::wstring& out)
{
	out.assign(MAX_PATH, L'\0');
	for (;;)
	{
		const DWORD n = ::GetModuleFileNameW(module, &out[0], static_cast<DWORD>(out.size()));
		if (n == 0) break;
		if (n < out.size())
		{
			out.resize(n);
			return true;
		}
		if (out.size() >= 32768) break;  // longer than any Windows path
		out.resize(out.size() * 2);
	}
	out.clear();
	return false;
}

} // namespace win32
} // namespace platform
} // namespace tavrosa

#endif
