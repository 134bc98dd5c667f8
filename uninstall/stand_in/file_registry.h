#ifndef TAVROSA_UNINSTALL_STAND_IN_FILE_REGISTRY_H
#define TAVROSA_UNINSTALL_STAND_IN_FILE_REGISTRY_H

#include "uninstall/uninstall_registry.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavrosa {

// Uninstall entries read from a text file, for machines without a Windows registry:
//
//   # comment; blank lines are ignored
//   [{0D1C2B3A-0000-4000-8000-00000000ABCD}]   one section per subkey, in enumeration order
//   DisplayName=Plenvik 3D Pro                 the value is everything after '=', blanks included
//   Access=denied                              the subkey cannot be opened
//
// A section without a DisplayName line is an entry without that value. A missing or unreadable
// file, or one with a line longer than kMaxLineBytes, is an uninstall root that cannot be opened.
class FileUninstallRegistry : public UninstallRegistry
{
public:
    // Far above any real entry (key names have at most 255 characters, and a display name the
    // Windows side reads at most 2048 bytes), and small enough that a hostile file costs nothing.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    explicit FileUninstallRegistry(std::string path);

    // Why the last openRoot failed; empty after one that succeeded.
    const std::string& error() const { return problem; }

    bool openRoot() override;
    Result subkeyName(unsigned index, std::string& name) override;
    Result displayName(const std::string& subkey, std::string& text) override;

private:
    struct Entry
    {
        std::string name;
        bool hasDisplayName = false;
        std::string displayName;
        bool denied = false;
    };

    std::string path;
    std::vector<Entry> entries;
    std::string problem;
};

}  // namespace tavrosa

#endif
