#ifndef TAVROSA_UNINSTALL_WINDOWS_COMMAND_LINE_H
#define TAVROSA_UNINSTALL_WINDOWS_COMMAND_LINE_H

#include <string>
#include <vector>

namespace tavrosa {

// Joins an argument vector into one Windows command line that the C runtime's and
// CommandLineToArgvW's splitting turn back into exactly the same vector: arguments with blanks,
// tabs or quotes are quoted, quotes and the backslashes before them are escaped.
std::string joinWindowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace tavrosa

#endif
