#ifndef TAVROSA_UNINSTALL_WIN32_TEXT_WIN32_H
#define TAVROSA_UNINSTALL_WIN32_TEXT_WIN32_H

#include <string>
#include <string_view>

namespace tavrosa {

// UTF-16 of the Windows calls to and from the UTF-8 of the portable code; empty for text that
// has no form in the other encoding (invalid UTF-8, an unpaired surrogate).
std::string utf8FromWide(std::wstring_view text);
std::wstring wideFromUtf8(std::string_view text);

}  // namespace tavrosa

#endif
