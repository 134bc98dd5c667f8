// The folder of the module (DLL or program) that holds an address, for the engine's default
// plug-in folder beside an installed core library.

#include "core/foundation/platform/platform.h"

#include <windows.h>

namespace tavrosa {
namespace platform {

std::string moduleFolder(const void* address)
{
	HMODULE module = nullptr;
	if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
	                        static_cast<LPCWSTR>(address), &module))
		return std::string();
	// The name is cut to the buffer without an error on older systems: grow until it fits.
	std::wstring name(MAX_PATH, L'\0');
	for (;;)
	{
		const DWORD n = GetModuleFileNameW(module, &name[0], static_cast<DWORD>(name.size()));
		if (n == 0) return std::string();
		if (n < name.size())
		{
			name.resize(n);
			break;
		}
		if (name.size() >= 32768) return std::string();  // longer than any Windows path
		name.resize(name.size() * 2);
	}
	const std::size_t slash = name.find_last_of(L"\\/");
	if (slash == std::wstring::npos) return std::string();
	name.resize(slash);
	const int bytes = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
	if (bytes <= 0) return std::string();
	std::string folder(static_cast<std::size_t>(bytes), '\0');
	WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &folder[0], bytes, nullptr, nullptr);
	for (char& c : folder)
		if (c == '\\') c = '/';
	return folder;
}

} // namespace platform
} // namespace tavrosa
