/*
 * Checks the search for the product's uninstall entry and the start of its removal, with text
 * files in place of the Windows registry. The helper search writes the section text to a file,
 * opens it as a FileUninstallRegistry and runs findProductCode on it. The uninstallProduct tests
 * add a RecordingStarter, so the exact argument vector can be compared without running a program.
 * One test brings its own registry class, because the file-backed list cannot fail in the middle
 * of an enumeration.
 */
#include "uninstall/product_code.h"
#include "uninstall/stand_in/file_registry.h"
#include "uninstall/uninstaller.h"

#include "registry_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavrosa::FileUninstallRegistry;
using tavrosa::ProductSearch;

namespace {

constexpr const char* kCode = "{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}";
// Also a well-formed product code, so a test that lists both codes is decided by their order and
// not by isProductCode.
constexpr const char* kOtherCode = "{00000000-1111-2222-3333-444444444444}";

// Records the arguments before it reports its result, so a start that is made to fail still shows
// up in started.
struct RecordingStarter : tavrosa::ProcessStarter
{
    bool start(const std::vector<std::string>& arguments) override
    {
        started.push_back(arguments);
        return succeeds;
    }
    bool succeeds = true;
    std::vector<std::vector<std::string>> started;
};

// Runs one whole search over text. The file object stays in scope until findProductCode has read
// it, and the result is returned by value.
ProductSearch search(const std::string& text)
{
    RegistryFile file(text);
    FileUninstallRegistry registry(file.name());
    return tavrosa::findProductCode(registry);
}

TEST(ProductCode, OnlyTheBracedGuidFormIsAccepted)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // The accepted form is 38 characters long, so cases of another length fail on size alone.
    // Those of 38, such as the one in parentheses, get as far as the character comparison; the
    // moved hyphen fails at index 9, where the text has '4' and the pattern '-'.
    const Case cases[] = {
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}", true},
        {"{6f1d2e3c-4b5a-4978-8a6b-5c4d3e2f1a0b}", true},
        {"{00000000-0000-0000-0000-000000000000}", true},
        {"", false},
        {"6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B", false},      // no braces
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B", false},     // no closing brace
        {"(6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B)", false},
        {"{6F1D2E3C4B5A-4978-8A6B-5C4D3E2F1A0B-}", false},    // right length, hyphen moved
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0G}", false},    // not a hex digit
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0 }", false},
        {" {6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}", false},
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B} ", false},
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}&calc", false},  // command text after the code
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B} /qn", false},
        {"\"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}\"", false},
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0BB}", false},   // one digit too many
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0}", false},     // one too few
        {"{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavrosa::isProductCode(c.text), c.accepted) << c.text;
    // The explicit length of 38 keeps the embedded zero. Built from the literal alone, the string
    // would end after 36 characters and fail on size; this way the zero itself has to be refused
    // as a hex digit.
    EXPECT_FALSE(tavrosa::isProductCode(std::string("{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0\0}", 38)));
}

TEST(FindProductCode, FindsTheEntryByDisplayNameAmongOthers)
{
    const ProductSearch found = search(
        "# an ordinary machine\n"
        "[{11111111-2222-3333-4444-555555555555}]\n"
        "DisplayName=Some Editor\n"
        "[AddressBook]\n"                                        // no display name: skipped
        "[{22222222-3333-4444-5555-666666666666}]\n"
        "Access=denied\n"                                        // cannot be opened: skipped
        "DisplayName=Plenvik 3D Pro\n"
        "[{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}]\r\n"           // written on Windows
        "DisplayName=Plenvik 3D Pro\r\n"
        "[{33333333-4444-5555-6666-777777777777}]\n"
        "DisplayName=Plenvik 3D\n");
    EXPECT_EQ(found.outcome, ProductSearch::Outcome::found);
    EXPECT_EQ(found.productCode, kCode);
    // Only the denied entry counts: AddressBook gives missing, not failed, and is passed over
    // uncounted.
    EXPECT_EQ(found.unreadableEntries, 1u);
}

TEST(FindProductCode, DisplayNameMustMatchExactly)
{
    // The file registry keeps everything after '=', so leading, trailing and doubled blanks reach
    // the comparison. The empty name is a value that exists but is empty, unlike an entry with no
    // DisplayName line.
    for (const char* name : {"plenvik 3d pro", "PLENVIK 3D PRO", "Plenvik 3D Pro ", " Plenvik 3D Pro",
                             "Plenvik 3D", "Plenvik 3D Pro 2", "Plenvik  3D Pro", "Plenvik 3D Pro\t", ""}) {
        const ProductSearch result =
            search(std::string("[") + kCode + "]\nDisplayName=" + name + "\n");
        EXPECT_EQ(result.outcome, ProductSearch::Outcome::notFound) << '"' << name << '"';
        EXPECT_TRUE(result.productCode.empty());
    }
}

TEST(FindProductCode, FirstMatchInEnumerationOrderWins)
{
    const ProductSearch found = search(std::string("[") + kOtherCode + "]\nDisplayName=Plenvik 3D Pro\n[" + kCode
                                       + "]\nDisplayName=Plenvik 3D Pro\n");
    EXPECT_EQ(found.outcome, ProductSearch::Outcome::found);
    EXPECT_EQ(found.productCode, kOtherCode);
}

// A matching entry whose name is not a product code never reaches the command line; the search
// goes on to the real one.
TEST(FindProductCode, MatchingEntryWithMalformedCodeIsPassedOver)
{
    const char* malformed[] = {
        "PlenvikPro",
        "{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}&calc.exe",
        "{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B} /qn REBOOT=Force",
        "6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B",
        "{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0Z}",
    };
    for (const char* name : malformed) {
        SCOPED_TRACE(name);
        const std::string entry = std::string("[") + name + "]\nDisplayName=Plenvik 3D Pro\n";
        // Alone, the entry gives notFound and not failed: its name could be read, it just is not a
        // product code.
        EXPECT_EQ(search(entry).outcome, ProductSearch::Outcome::notFound);
        const ProductSearch found = search(entry + "[" + kCode + "]\nDisplayName=Plenvik 3D Pro\n");
        EXPECT_EQ(found.outcome, ProductSearch::Outcome::found);
        EXPECT_EQ(found.productCode, kCode);
    }
}

TEST(FindProductCode, UnreadableEntriesDoNotEndTheSearch)
{
    const ProductSearch found = search(
        "[{11111111-2222-3333-4444-555555555555}]\nAccess=denied\n"
        "[{22222222-2222-3333-4444-555555555555}]\nAccess=denied\n"
        "[{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}]\nDisplayName=Plenvik 3D Pro\n");
    EXPECT_EQ(found.outcome, ProductSearch::Outcome::found);
    EXPECT_EQ(found.productCode, kCode);
    EXPECT_EQ(found.unreadableEntries, 2u);
}

TEST(FindProductCode, NothingToSearchIsNotFoundAndNoRootIsAFailure)
{
    // An empty file still opens as a root; the first subkeyName call gives missing and ends the
    // loop.
    EXPECT_EQ(search("").outcome, ProductSearch::Outcome::notFound);
    EXPECT_EQ(search("# nothing\n\nDisplayName=Plenvik 3D Pro\n").outcome, ProductSearch::Outcome::notFound);

    FileUninstallRegistry missing("/nonexistent/tav/uninstall.reg");
    EXPECT_EQ(tavrosa::findProductCode(missing).outcome, ProductSearch::Outcome::failed);
    // An empty path is refused before an attempt to open a file.
    FileUninstallRegistry unnamed("");
    EXPECT_EQ(tavrosa::findProductCode(unnamed).outcome, ProductSearch::Outcome::failed);
}

// Lines up to the bound are read; one byte more and the whole file is refused, as a root that
// cannot be opened.
TEST(FindProductCode, LineLongerThanTheBoundFailsTheSearch)
{
    const std::size_t bound = FileUninstallRegistry::kMaxLineBytes;
    const std::string product = std::string("[") + kCode + "]\nDisplayName=Plenvik 3D Pro\n";
    struct Case {
        std::string line;
        ProductSearch::Outcome outcome;
    };
    // The bound is 65536 bytes, not counting '\n'. The '\r' does count, since it is removed only
    // after the line has been read, so the second case is also exactly 65536 bytes long and
    // passes. The last case has 12 + 65536 = 65548 bytes.
    const Case cases[] = {
        {std::string(bound, '#'), ProductSearch::Outcome::found},
        {std::string(bound - 1, '#') + "\r", ProductSearch::Outcome::found},
        {std::string(bound + 1, '#'), ProductSearch::Outcome::failed},
        {"DisplayName=" + std::string(bound, 'x'), ProductSearch::Outcome::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.size());
        // A line that is too long fails the search even after the product's section, because
        // openRoot then clears the entries it had collected.
        EXPECT_EQ(search(product + c.line + "\n").outcome, c.outcome);
        EXPECT_EQ(search(c.line + "\n" + product).outcome, c.outcome);
        EXPECT_EQ(search(product + c.line).outcome, c.outcome);  // the last line, without its end
    }
}

// An enumeration that breaks off (not the end of the list) is a failed search, not "not found".
TEST(FindProductCode, EnumerationErrorFailsTheSearch)
{
    struct BrokenRegistry : tavrosa::UninstallRegistry {
        bool openRoot() override { return true; }
        Result subkeyName(unsigned index, std::string& name) override
        {
            // Index 0 is a readable entry of another product, so the loop moves on to index 1 and
            // meets the error there; a match at index 0 would have returned found first.
            if (index > 0)
                return Result::failed;
            name = "{11111111-2222-3333-4444-555555555555}";
            return Result::ok;
        }
        Result displayName(const std::string&, std::string& text) override
        {
            text = "Some Editor";
            return Result::ok;
        }
    } registry;
    EXPECT_EQ(tavrosa::findProductCode(registry).outcome, ProductSearch::Outcome::failed);
}

TEST(UninstallProduct, ExitCodeTellsWhatHappenedAndTheCommandIsAnArgumentVector)
{
    struct Case {
        const char* what;
        const char* registryText;  // null: no registry file
        bool startSucceeds;
        int exitCode;
        // Whether start is called at all, which holds even when it then reports failure.
        bool starts;
    };
    const std::string product = std::string("[") + kCode + "]\nDisplayName=Plenvik 3D Pro\n";
    const Case cases[] = {
        {"found and started", product.c_str(), true, tavrosa::kUninstallStarted, true},
        {"found, start fails", product.c_str(), false, tavrosa::kUninstallFailed, true},
        {"not found", "[{11111111-2222-3333-4444-555555555555}]\nDisplayName=Other\n", true,
         tavrosa::kUninstallNotFound, false},
        {"no root", nullptr, true, tavrosa::kUninstallFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<RegistryFile> file;
        if (c.registryText)
            file = std::make_unique<RegistryFile>(c.registryText);
        // The path is opened only by openRoot, inside uninstallProduct, so file is declared
        // outside the if to live that long.
        FileUninstallRegistry registry(file ? file->name() : std::string("/nonexistent/tav/uninstall.reg"));
        RecordingStarter starter;
        starter.succeeds = c.startSucceeds;
        EXPECT_EQ(tavrosa::uninstallProduct(registry, starter, "C:\\Windows\\system32\\msiexec.exe"), c.exitCode);
        if (c.starts) {
            // A fatal check, since front() below needs an element.
            ASSERT_EQ(starter.started.size(), 1u);
            const std::vector<std::string> expected = {"C:\\Windows\\system32\\msiexec.exe", "/x", kCode};
            EXPECT_EQ(starter.started.front(), expected);
        } else {
            EXPECT_TRUE(starter.started.empty());
        }
    }
}

TEST(UninstallProduct, NoInstallerPathStartsNothing)
{
    RegistryFile file(std::string("[") + kCode + "]\nDisplayName=Plenvik 3D Pro\n");
    FileUninstallRegistry registry(file.name());
    RecordingStarter starter;
    // The search itself succeeds here; the failure comes from the empty path, which is checked
    // before the starter is used.
    EXPECT_EQ(tavrosa::uninstallProduct(registry, starter, ""), tavrosa::kUninstallFailed);
    EXPECT_TRUE(starter.started.empty());
}

}  // namespace
