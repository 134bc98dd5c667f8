#ifndef TAVROSA_UNINSTALL_UNINSTALL_REGISTRY_H
#define TAVROSA_UNINSTALL_UNINSTALL_REGISTRY_H

#include <string>

namespace tavrosa {

// The machine-wide list of uninstall entries, as far as the uninstaller reads it: the subkeys
// of the uninstall root in enumeration order and each one's "DisplayName". Texts are UTF-8.
class UninstallRegistry
{
public:
    enum class Result {
        ok,
        missing,  // no such item: the end of the subkey list, or an entry without a display name
        failed    // the item exists but cannot be read: an enumeration error, a subkey that will not open
    };

    virtual ~UninstallRegistry() = default;

    // Opens the uninstall root for reading; false when it cannot be opened.
    virtual bool openRoot() = 0;
    // The name of the root's subkey at index (0, 1, 2, ...).
    virtual Result subkeyName(unsigned index, std::string& name) = 0;
    // The text of the subkey's "DisplayName" value, up to its first zero character.
    virtual Result displayName(const std::string& subkey, std::string& text) = 0;
};

}  // namespace tavrosa

#endif
