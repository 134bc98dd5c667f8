#ifndef TAVROSA_UNINSTALL_UNINSTALLER_H
#define TAVROSA_UNINSTALL_UNINSTALLER_H

#include "uninstall/process_starter.h"
#include "uninstall/uninstall_registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrosa {

// The display name under which the product's installer entry is registered.
inline constexpr std::string_view kProductDisplayName = "Plenvik 3D Pro";

// Exit codes of the uninstaller.
inline constexpr int kUninstallStarted = 0;   // the removal was started
inline constexpr int kUninstallNotFound = 1;  // no entry of the product
inline constexpr int kUninstallFailed = 2;    // the entries could not be searched, or the start failed

struct ProductSearch
{
    enum class Outcome { found, notFound, failed };
    Outcome outcome = Outcome::notFound;
    std::string productCode;         // when found
    unsigned unreadableEntries = 0;  // subkeys that would not open and were passed over
};

// Walks the uninstall entries in enumeration order and returns the first whose display name
// equals displayName exactly (case and blanks count) and whose subkey name is a product code.
// An entry that cannot be opened, or has no display name, is passed over; the search fails only
// when the root cannot be opened or the enumeration itself reports an error.
ProductSearch findProductCode(UninstallRegistry& registry, std::string_view displayName = kProductDisplayName);

// The Windows Installer's removal command for a product code: { installer, "/x", code }.
std::vector<std::string> buildRemovalCommand(const std::string& installerPath, const std::string& productCode);

// Finds the product and starts its removal; returns one of the exit codes above. When report is
// given it receives one line saying what was done: the command line started, or why nothing was.
int uninstallProduct(UninstallRegistry& registry, ProcessStarter& starter, const std::string& installerPath,
                     std::string* report = nullptr);

}  // namespace tavrosa

#endif
