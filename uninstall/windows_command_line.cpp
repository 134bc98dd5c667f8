#include "uninstall/windows_command_line.h"

namespace tavrosa {

namespace {

void appendArgument(std::string& line, const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            line.append(2 * backslashes + 1, '\\');  // the backslashes and the quote, escaped
        else
            line.append(backslashes, '\\');          // backslashes not before a quote are literal
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');  // doubled, so the closing quote stays a quote
    line += '"';
}

}  // namespace

std::string joinWindowsCommandLine(const std::vector<std::string>& arguments)
{
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += ' ';
        appendArgument(line, arguments[i]);
    }
    return line;
}

}  // namespace tavrosa
