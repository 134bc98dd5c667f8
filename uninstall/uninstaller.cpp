/*
 * Looks up the product's uninstall entry and starts the installer on it. uninstallProduct runs
 * findProductCode first, and hands the command from buildRemovalCommand to the starter only when a
 * code was found and the installer path is not empty. Along the way it builds one report line,
 * which the caller receives if it passed a place for it.
 */
#include "uninstall/uninstaller.h"

#include "uninstall/product_code.h"
#include "uninstall/windows_command_line.h"

namespace tavrosa {

ProductSearch findProductCode(UninstallRegistry& registry, std::string_view displayName)
{
    ProductSearch search;
    if (!registry.openRoot()) {
        search.outcome = ProductSearch::Outcome::failed;
        return search;
    }
    std::string subkey;
    std::string text;
    // The loop has no limit of its own and relies on subkeyName to answer missing or failed at
    // some index.
    for (unsigned index = 0;; ++index) {
        const UninstallRegistry::Result listed = registry.subkeyName(index, subkey);
        if (listed == UninstallRegistry::Result::missing)
            break;
        if (listed == UninstallRegistry::Result::failed) {
            search.outcome = ProductSearch::Outcome::failed;
            return search;
        }
        const UninstallRegistry::Result read = registry.displayName(subkey, text);
        if (read == UninstallRegistry::Result::failed) {
            ++search.unreadableEntries;  // one unreadable entry must not hide the product
            continue;
        }
        // The result is checked before text, which may still hold an earlier entry's name when
        // this one has no display name.
        if (read == UninstallRegistry::Result::ok && text == displayName && isProductCode(subkey)) {
            search.outcome = ProductSearch::Outcome::found;
            search.productCode = subkey;
            return search;
        }
    }
    search.outcome = ProductSearch::Outcome::notFound;
    return search;
}

std::vector<std::string> buildRemovalCommand(const std::string& installerPath, const std::string& productCode)
{
    return {installerPath, "/x", productCode};
}

int uninstallProduct(UninstallRegistry& registry, ProcessStarter& starter, const std::string& installerPath,
                     std::string* report)
{
    std::string line;
    // The lambda lets each path return its exit code early while the report is still handed over
    // below for all of them.
    const int exitCode = [&] {
        const ProductSearch search = findProductCode(registry);
        if (search.unreadableEntries > 0)
            line = std::to_string(search.unreadableEntries) + " uninstall entries could not be opened; ";
        switch (search.outcome) {
        case ProductSearch::Outcome::failed:
            line += "the uninstall entries cannot be read";
            return kUninstallFailed;
        case ProductSearch::Outcome::notFound:
            line += "no uninstall entry is named \"" + std::string(kProductDisplayName) + "\"";
            return kUninstallNotFound;
        case ProductSearch::Outcome::found:
            break;
        }
        // Checked only after the search, so an absent product is reported as not found even when
        // the installer path is empty too.
        if (installerPath.empty()) {
            line += "the Windows Installer program cannot be located";
            return kUninstallFailed;
        }
        const std::vector<std::string> command = buildRemovalCommand(installerPath, search.productCode);
        if (!starter.start(command)) {
            line += "could not start " + joinWindowsCommandLine(command);
            return kUninstallFailed;
        }
        line += "started " + joinWindowsCommandLine(command);
        return kUninstallStarted;
    }();
    if (report)
        *report = std::move(line);
    return exitCode;
}

}  // namespace tavrosa
