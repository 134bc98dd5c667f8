/*
 * Checks text against a fixed product code pattern, position by position.
 */
#include "uninstall/product_code.h"

namespace tavrosa {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool isProductCode(std::string_view text)
{
    static constexpr std::string_view pattern = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != pattern.size())
        return false;
    // The sizes are equal here, so one index serves both texts; 'x' takes a hex digit, braces and
    // hyphens match literally.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool ok = pattern[i] == 'x' ? isHexDigit(text[i]) : text[i] == pattern[i];
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace tavrosa
