#include "uninstall/win32/text_win32.h"

#include "core/foundation/platform/win32/utf16.h"

namespace tavrosa {

// Text without a form in the other encoding comes back empty (the one rule of every Windows
// conversion of the system): a registry name or a path that changed on the way would name
// something else.
std::string utf8FromWide(std::wstring_view text)
{
    std::string result;
    platform::win32::utf16ToUtf8(text.data(), text.size(), result);
    return result;
}

std::wstring wideFromUtf8(std::string_view text)
{
    std::wstring result;
    platform::win32::utf8ToUtf16(text.data(), text.size(), result);
    return result;
}

}  // namespace tavrosa
