#ifndef TAVROSA_UNINSTALL_PRODUCT_CODE_H
#define TAVROSA_UNINSTALL_PRODUCT_CODE_H

#include <string_view>

namespace tavrosa {

// True for a Windows Installer product code in its braced GUID form,
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} with hexadecimal digits of either case, and nothing else.
// Only such text is ever put on the installer's command line.
bool isProductCode(std::string_view text);

}  // namespace tavrosa

#endif
