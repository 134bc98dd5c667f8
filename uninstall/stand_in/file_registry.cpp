#include "uninstall/stand_in/file_registry.h"

#include <exception>
#include <fstream>
#include <utility>

namespace tavrosa {

namespace {

enum class LineRead { line, end, tooLong, failed };

// One line without its '\n', read byte by byte so that a file without line ends (or a huge
// sparse one) costs no more than the bound: reading stops at the first byte past it. The file
// buffer throws on a read error (a folder opens, but reading it fails): that is a failed read.
LineRead readBoundedLine(std::streambuf& in, std::string& line)
{
    line.clear();
    bool any = false;
    for (;;) {
        int c;
        try {
            c = in.sbumpc();
        } catch (const std::exception&) {
            return LineRead::failed;
        }
        if (c == std::char_traits<char>::eof())
            return any ? LineRead::line : LineRead::end;
        any = true;
        if (c == '\n')
            return LineRead::line;
        if (line.size() == FileUninstallRegistry::kMaxLineBytes)
            return LineRead::tooLong;
        line += static_cast<char>(c);
    }
}

}  // namespace

FileUninstallRegistry::FileUninstallRegistry(std::string path) : path(std::move(path)) {}

bool FileUninstallRegistry::openRoot()
{
    entries.clear();
    problem.clear();
    if (path.empty()) {
        problem = "no registry file given";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = path + ": cannot be opened";
        return false;
    }
    std::string line;
    for (unsigned number = 1;; ++number) {
        const LineRead read = readBoundedLine(*file.rdbuf(), line);
        if (read == LineRead::end)
            break;
        if (read == LineRead::failed) {
            entries.clear();
            problem = path + ": cannot be read";
            return false;
        }
        if (read == LineRead::tooLong) {
            entries.clear();
            problem = path + ": line " + std::to_string(number) + " is longer than "
                      + std::to_string(kMaxLineBytes) + " bytes";
            return false;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            Entry entry;
            entry.name = line.substr(1, line.size() - 2);
            entries.push_back(std::move(entry));
            continue;
        }
        if (entries.empty())
            continue;  // a value before any section belongs to nothing
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        Entry& entry = entries.back();
        if (key == "DisplayName") {
            entry.hasDisplayName = true;
            entry.displayName = value;
        } else if (key == "Access" && value == "denied") {
            entry.denied = true;
        }
    }
    return true;
}

UninstallRegistry::Result FileUninstallRegistry::subkeyName(unsigned index, std::string& name)
{
    if (index >= entries.size())
        return Result::missing;
    name = entries[index].name;
    return Result::ok;
}

UninstallRegistry::Result FileUninstallRegistry::displayName(const std::string& subkey, std::string& text)
{
    // Like a registry path, the first entry of a name is the one that opens.
    for (const Entry& entry : entries) {
        if (entry.name != subkey)
            continue;
        if (entry.denied)
            return Result::failed;
        if (!entry.hasDisplayName)
            return Result::missing;
        // The registry value is read up to its first zero character.
        text = entry.displayName.substr(0, entry.displayName.find('\0'));
        return Result::ok;
    }
    return Result::failed;
}

}  // namespace tavrosa
