#include "uninstall/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected lines follow the C runtime's splitting rules: 2n backslashes before a quote are n
// backslashes and a quote toggles quoting; 2n+1 are n backslashes and a literal quote;
// backslashes elsewhere are literal.
TEST(WindowsCommandLine, JoinsSoThatSplittingGivesTheSameArguments)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"C:\\Windows\\system32\\msiexec.exe", "/x", "{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}"},
         "C:\\Windows\\system32\\msiexec.exe /x {6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}"},
        {{"C:\\Program Files\\x.exe", "a b"}, "\"C:\\Program Files\\x.exe\" \"a b\""},
        {{"p", ""}, "p \"\""},
        {{"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
        {{"p", "a\\\"b"}, "p \"a\\\\\\\"b\""},
        {{"p", "dir\\ with\\"}, "p \"dir\\ with\\\\\""},  // a trailing backslash is doubled before the quote
        {{"p", "plain\\path\\"}, "p plain\\path\\"},       // unquoted: backslashes stay as they are
        {{"p", "tab\there"}, "p \"tab\there\""},
        {{"p", "&calc"}, "p &calc"},  // no interpreter reads the line, so & is plain text
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavrosa::joinWindowsCommandLine(c.arguments), c.line);
}

}  // namespace
