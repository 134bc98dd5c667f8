/*
 * Checks the saved text and HTML logs, the statistics table and the badge height of tavrosaLog_t,
 * mostly by comparing whole output strings byte for byte. The file tests run on a fixture that
 * gives each test an empty folder, a new log object and a settable clock, so the printed dates and
 * durations are fixed. Such a test fills the log through its setters and out(), calls a saver,
 * then reads the file back. The statistics and badge tests do without the fixture and build their
 * own log. Changing a label, a space or a row order in the log's output means changing the
 * expected strings here too.
 */
#include "core/foundation/logger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tests/common/file_size_limit.h"

using namespace tavrosa;
namespace fs = std::filesystem;

namespace {

// The clock sits at namespace scope because fakeNow, a plain function without captures, is what
// the log receives as its time source. It keeps its value between tests, so SetUp sets it back to
// kT0.
std::int64_t gNow = 0;
std::int64_t fakeNow() { return gNow; }
constexpr std::int64_t kT0 = 1772373807;  // 2026-03-01 14:03:27 UTC

// Binary mode keeps line ends as they are on disk, so expected strings must match the exact bytes.
// A file that cannot be opened reads as an empty string, without an error of its own.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream closes on return, so the content is on file before a
// saver touches the same path.
void writeFile(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
}

// GoogleTest constructs a new fixture object for each test, so log settings and entries do not
// carry over from one test to the next. Only gNow is shared and needs the reset in SetUp.
class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Test name and process id together keep tests that run at the same time in separate
        // processes out of each other's folder. The folder is removed first in case an earlier run
        // with the same id left one behind, since several tests count the files in it.
        dir = fs::path(testing::TempDir()) /
              ("tav_log_files_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        gNow = kT0;
        // The clock has to be in place before the first entry is logged, or that entry would carry
        // the real time.
        log.setTimeSource(fakeNow);
        log.setConsoleMasterVerbosity("mute");
        // Both savers return false while their flag is off, so each has to be switched on before a
        // test can expect a file.
        log.setSaveLog(true);
        log.setSaveHTML(true);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Three entries: a first one, one 65 s later and one of level 0 in the same second.
    void fillLog() {
        log.out(VL_INFO) << "Rendering..." << std::endl;
        gNow += 65;
        log.out(VL_WARNING) << "Slow" << std::endl;
        // A level 0 entry is still stored; it appears in the files under the label LOG.
        log.out(VL_MUTE) << "zero" << std::endl;
    }

    fs::path dir;
    tavrosaLog_t log;
};

// ---- Text log ------------------------------------------------------------------------------

TEST_F(LogFilesTest, TextLogLayout) {
    log.setImagePath("/renders/shot.png");
    log.setLoggingTitle("My title");
    log.setLoggingComments("note");
    log.setRenderInfo("info text");
    log.appendRenderSettings("settings text");
    log.appendAANoiseSettings("aa text");
    fillLog();
    const fs::path target = dir / "shot_log.txt";
    ASSERT_TRUE(log.saveTxtLog(target.string()));
    // The bracketed duration is the time since the entry before: 65 s prints as "+ 1m  5s". The
    // first entry and one in the same second as its predecessor get 13 blanks, the width of the
    // filled field, so the columns line up.
    EXPECT_EQ(readFile(target),
              "Tavrosa Image Log file \n"
              "\n"
              "Image: \"/renders/shot.png\"\n"
              "\n"
              "Title: \"My title\"\n"
              "Comments: \"note\"\n"
              "\n"
              "Render Information:\n"
              "  info text\n"
              "  settings text\n"
              "\n"
              "AA/Noise Control Settings:\n"
              "  aa text\n"
              "\n"
              "[2026-03-01 14:03:27 (             )] INFO: Rendering...\n"
              "[2026-03-01 14:04:32 (     + 1m  5s)] WARNING: Slow\n"
              "[2026-03-01 14:04:32 (             )] LOG: zero\n");
    // Exactly one directory entry means that only the target itself is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary stays";
}

TEST_F(LogFilesTest, TextLogWithEmptyMemoryLogEndsAfterTheSettings) {
    log.setLoggingAuthor("me");
    log.setLoggingContact("me@example.org");
    const fs::path target = dir / "a_log.txt";
    ASSERT_TRUE(log.saveTxtLog(target.string()));
    // Title, author, contact and comments get a line only when set, whereas the two settings
    // sections keep their headings and indented lines even when empty. Without entries the blank
    // line that would introduce them is absent too.
    EXPECT_EQ(readFile(target),
              "Tavrosa Image Log file \n\nImage: \"\"\n\nAuthor: \"me\"\nContact: \"me@example.org\"\n"
              "\nRender Information:\n  \n  \n\nAA/Noise Control Settings:\n  \n");
}

TEST_F(LogFilesTest, ClearAllKeepsTheRenderInformation) {
    log.setImagePath("/r/a.png");
    log.setLoggingTitle("gone");
    log.setRenderInfo("kept info");
    log.appendRenderSettings("gone settings");
    log.appendAANoiseSettings("gone aa");
    log.out(VL_INFO) << "gone entry" << std::endl;
    // Image path, title, both settings texts and the entries go; the render information stays. The
    // save flag survives as well, otherwise the save below would return false.
    log.clearAll();
    const fs::path target = dir / "c_log.txt";
    ASSERT_TRUE(log.saveTxtLog(target.string()));
    EXPECT_EQ(readFile(target),
              "Tavrosa Image Log file \n\nImage: \"\"\n\n"
              "\nRender Information:\n  kept info\n  \n\nAA/Noise Control Settings:\n  \n");
}

TEST_F(LogFilesTest, SaversWriteNothingWhenTheirFlagIsOff) {
    log.setSaveLog(false);
    log.setSaveHTML(false);
    // A false result thus also means "switched off", not only "could not be written".
    EXPECT_FALSE(log.saveTxtLog((dir / "x_log.txt").string()));
    EXPECT_FALSE(log.saveHtmlLog((dir / "x_log.html").string()));
    EXPECT_TRUE(fs::is_empty(dir));
}

// ---- Replacing the previous file -----------------------------------------------------------

TEST_F(LogFilesTest, SaveReplacesThePreviousFileWhole) {
    for (const char* name : {"r_log.txt", "r_log.html"}) {
        const fs::path target = dir / name;
        std::string old;
        while (old.size() < 10000) old += "OLD CONTENT ";  // longer than the new content
        // The old text is 834 repeats of 12 characters, 10008 bytes. Writing over it in place
        // without truncating would leave old bytes after the new end, which the search below would
        // find.
        writeFile(target, old);
        log.setLoggingTitle("fresh");
        const bool ok = fs::path(name).extension() == ".txt" ? log.saveTxtLog(target.string())
                                                             : log.saveHtmlLog(target.string());
        ASSERT_TRUE(ok) << name;
        const std::string content = readFile(target);
        EXPECT_EQ(content.find("OLD CONTENT"), std::string::npos) << name;
        EXPECT_NE(content.find("fresh"), std::string::npos) << name;
        // The search is for the target's name followed by a dot, as in "r_log.txt.", so the target
        // itself does not match. Counting files would not do here, because the second pass also
        // finds the first pass's file.
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(std::string(name) + "."), std::string::npos) << "a temporary stays";
    }
}

TEST_F(LogFilesTest, FailedSaveReportsFailureAndKeepsThePreviousFile) {
    // The new log cannot be written whole (a full disk; a folder in the target's place where
    // the system has no file size limit): the previous file stays, and no temporary.
    for (const char* name : {"f_log.txt", "f_log.html"}) {
        const fs::path target = dir / name;
        const bool txt = fs::path(name).extension() == ".txt";
#ifdef _WIN32
        // A file cannot take the place of an existing folder, so the save has to fail at the
        // target.
        fs::create_directory(target);
        EXPECT_FALSE(txt ? log.saveTxtLog(target.string()) : log.saveHtmlLog(target.string())) << name;
        EXPECT_TRUE(fs::is_directory(target)) << name;
#else
        // Written before the limit applies, since these 8 bytes would themselves exceed the 4
        // allowed below.
        writeFile(target, "previous");
        bool saved = true;
        {
            // The inner block ends the limit object's life right after the save, before the checks
            // run. The limit is asserted first because without it the save would succeed and the
            // test would prove nothing.
            tavrosa::test::fileSizeLimit_t limit(4);
            ASSERT_TRUE(limit.set);
            saved = txt ? log.saveTxtLog(target.string()) : log.saveHtmlLog(target.string());
        }
        EXPECT_FALSE(saved) << name;
        EXPECT_EQ(readFile(target), "previous") << name;
#endif
    }
    // One item per name in the loop: the two targets, be they files or folders.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no temporary stays";
    // A missing folder: nothing is created anywhere.
    const fs::path missing = dir / "no such folder" / "m_log.txt";
    EXPECT_FALSE(log.saveTxtLog(missing.string()));
    EXPECT_FALSE(log.saveHtmlLog(missing.string()));
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
    // A name that is not UTF-8 (the image path an application gave) fails like any other.
    const std::string notUtf8 = (dir / "bad").string() + "\xff_log.txt";
    EXPECT_FALSE(log.saveTxtLog(notUtf8));
    EXPECT_FALSE(log.saveHtmlLog(notUtf8));
    // Each failure is reported in the log as well.
    int warnings = 0;
    // The savers add their warning to the same memory log they write out, so a later save in this
    // test also has the earlier warnings among its entries.
    for (const logEntry_t& e : log.getMemoryLog())
        if (e.verbosityLevel == VL_WARNING && e.description.find("could not save") != std::string::npos) ++warnings;
    // Three kinds of failure, each tried with both savers: 2 in the loop, 2 for the missing folder
    // and 2 for the name that is not UTF-8.
    EXPECT_EQ(warnings, 6);
}

// ---- HTML log ------------------------------------------------------------------------------

TEST_F(LogFilesTest, HtmlLogLayout) {
    log.setImagePath("/renders/shot.png");
    log.setLoggingTitle("T");
    log.setLoggingAuthor("A");
    log.setLoggingCustomIcon("icon.png");
    log.setLoggingContact("C");
    log.setLoggingComments("M");
    log.setRenderInfo("info");
    log.appendRenderSettings("set");
    log.appendAANoiseSettings("aa");
    fillLog();
    const fs::path target = dir / "shot_log.html";
    ASSERT_TRUE(log.saveHtmlLog(target.string()));
    const std::string page = readFile(target);

    // Only the start and the end of the style sheet are compared; rules between them can change
    // without touching this test.
    const std::string head =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
        "<title>Tavrosa Log: shot.png</title>\n<style>\n"
        "body {font-family: Verdana, sans-serif; font-size:0.8em;}\n";
    EXPECT_EQ(page.substr(0, head.size()), head);
    EXPECT_NE(page.find("\ntable#tavrlog tr:nth-child(odd) {\n   background-color:#fff;\n}\n"
                        "table#tavrlog th\t{\n    background-color: black;\n    color: white;\n}\n"
                        "</style>\n</head>\n\n<body>\n"),
              std::string::npos);

    // Links use the bare file name, not the full image path, so they resolve when the page lies in
    // the image's folder. The INFO and WARNING cells have a background colour, while the LOG cell
    // has none. The line break inside each description is the one std::endl put into the entry.
    const std::string body =
        "<body>\n"
        "<a href=\"shot.png\" target=\"_blank\"><img src=\"shot.png\" width=\"768\" alt=\"shot.png\"/></a>\n"
        "<p /><table id=\"tavrlog\">\n"
        "<tr><th>Image file:</th><td><a href=\"shot.png\" target=\"_blank\">shot.png</a></td></tr>\n"
        "<tr><th>Title:</th><td>T</td></tr>\n"
        "<tr><th>Author:</th><td>A</td></tr>\n"
        "<tr><th></th><td><a href=\"icon.png\" target=\"_blank\"><img src=\"icon.png\" width=\"80\" "
        "alt=\"icon.png\"/></a></td></tr>\n"
        "<tr><th>Contact:</th><td>C</td></tr>\n"
        "<tr><th>Comments:</th><td>M</td></tr>\n"
        "</table>\n"
        "<p /><table id=\"tavrlog\">\n"
        "<tr><th>Render Information:</th><td><p>info</p><p>set</p></td></tr>\n"
        "<tr><th>AA/Noise Control Settings:</th><td>aa</td></tr>\n"
        "</table>\n"
        "<p /><table id=\"tavrlog\"><th>Date</th><th>Time</th><th>Dur.</th><th>Verbosity</th><th>Description</th>\n"
        "<tr><td>2026-03-01</td><td>14:03:27</td><td>             </td><td BGCOLOR=#40ff40>INFO: </td><td>"
        "Rendering...\n</td></tr>"
        "<tr><td>2026-03-01</td><td>14:04:32</td><td>     + 1m  5s</td><td BGCOLOR=#ffff00>WARNING: </td><td>"
        "Slow\n</td></tr>"
        "<tr><td>2026-03-01</td><td>14:04:32</td><td>             </td><td>LOG: </td><td>zero\n</td></tr>"
        "\n</table></body></html>\n";
    const std::size_t at = page.find("<body>\n");
    // Must be an assertion that ends the test: substr with npos as its start would throw.
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(page.substr(at), body);
    // Nothing is loaded from outside the page.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // This bars the letters "http" anywhere in the page, so even a comment in the style sheet may
    // not hold a web address.
    EXPECT_EQ(page.find("http"), std::string::npos);
}

TEST_F(LogFilesTest, HtmlPreviewImageNameAndEnding) {
    struct Case {
        const char* imagePath;
        const char* imageName;
        bool preview;
    };
    // The shown name is base, dot and extension joined, and the dot stays when parts are missing:
    // "/r/noext" gives "noext." and an empty path gives ".". The preview appears for png, jpg and
    // jpeg endings, with upper case accepted as in "a.JPG"; an exr image gets the link but no
    // preview.
    const Case cases[] = {{"/r/a.png", "a.png", true},  {"/r/a.JPG", "a.JPG", true}, {"b.jpeg", "b.jpeg", true},
                          {"/r/a.exr", "a.exr", false}, {"/r/noext", "noext.", false}, {"", ".", false}};
    for (const Case& c : cases) {
        log.setImagePath(c.imagePath);
        const fs::path target = dir / "p_log.html";
        ASSERT_TRUE(log.saveHtmlLog(target.string()));
        const std::string page = readFile(target);
        const std::string name = c.imageName;
        EXPECT_NE(page.find("<title>Tavrosa Log: " + name + "</title>\n"), std::string::npos) << c.imagePath;
        // The width of 768 belongs to the preview image alone; a custom icon is written with 80.
        EXPECT_EQ(page.find("width=\"768\"") != std::string::npos, c.preview) << c.imagePath;
        EXPECT_NE(page.find("<td><a href=\"" + name + "\" target=\"_blank\">" + name + "</a></td>"), std::string::npos)
            << c.imagePath;
        // With an empty memory log the page stops after the settings table.
        const std::string end = "<tr><th>AA/Noise Control Settings:</th><td></td></tr>\n</table>\n";
        // Sizes are unsigned, so a page shorter than the expected ending would make the
        // subtraction below wrap around.
        ASSERT_GE(page.size(), end.size());
        EXPECT_EQ(page.substr(page.size() - end.size()), end) << c.imagePath;
    }
}

TEST_F(LogFilesTest, HtmlEscapesEveryCallerText) {
    // Holds all five characters that need escaping in HTML text and attributes: less-than,
    // greater-than, both quotes and the ampersand. The ampersand has to be replaced first or in a
    // single pass, or the entities made for the others would be escaped again.
    const std::string evil = "<script>alert(\"x\")</script> & 'q'";
    const std::string escaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39;";
    log.setImagePath("/r/<b>\".png");
    log.setLoggingTitle(evil);
    log.setLoggingAuthor(evil);
    log.setLoggingContact(evil);
    log.setLoggingComments(evil);
    log.setLoggingCustomIcon("javascript:alert(1)");
    log.setRenderInfo(evil);
    log.appendRenderSettings(evil);
    log.appendAANoiseSettings(evil);
    // Log entries can carry scene text too, so the description column is escaped like the
    // settings.
    log.out(VL_ERROR) << "Scene: object " << evil << std::endl;
    const fs::path target = dir / "e_log.html";
    ASSERT_TRUE(log.saveHtmlLog(target.string()));
    const std::string page = readFile(target);

    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    for (const char* row : {"<tr><th>Title:</th><td>", "<tr><th>Author:</th><td>", "<tr><th>Contact:</th><td>",
                            "<tr><th>Comments:</th><td>", "<tr><th>AA/Noise Control Settings:</th><td>"})
        EXPECT_NE(page.find(row + escaped + "</td></tr>\n"), std::string::npos) << row;
    EXPECT_NE(page.find("<td><p>" + escaped + "</p><p>" + escaped + "</p></td>"), std::string::npos);
    EXPECT_NE(page.find("<td BGCOLOR=#ff4040>ERROR: </td><td>Scene: object " + escaped + "\n</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("<title>Tavrosa Log: &lt;b&gt;&quot;.png</title>"), std::string::npos);
    // A script address given as the icon stays a file name.
    EXPECT_NE(page.find("<a href=\"./javascript:alert(1)\""), std::string::npos);
    // The "./" in front makes the address a relative path, so a browser does not read the part
    // before the colon as a scheme.
    EXPECT_EQ(page.find("href=\"javascript:"), std::string::npos);
}

TEST_F(LogFilesTest, SplitPath) {
    std::string d, b, e;
    // The split is at the last dot, so "shot.final" stays whole; the directory loses its trailing
    // slash and the extension its dot.
    log.splitPath("/renders/shot.final.png", d, b, e);
    EXPECT_EQ(d, "/renders");
    EXPECT_EQ(b, "shot.final");
    EXPECT_EQ(e, "png");
    // The strings still hold the first call's parts, so this also shows that an empty path clears
    // all three outputs.
    log.splitPath("", d, b, e);
    EXPECT_EQ(d + "|" + b + "|" + e, "||");
}

// ---- Statistics ----------------------------------------------------------------------------

TEST(LogStats, KeysSumsAndBuckets) {
    tavrosaLog_t log;
    EXPECT_TRUE(log.statsEmpty());
    // No setter is called in this test: the answer turns from false to true once statistics exist.
    EXPECT_FALSE(log.getSaveStats());
    // Values with the same name and index are summed: 10 + 7 gives 17 at index 2, while -2.5 forms
    // a separate "rays" entry.
    log.statsAdd("rays", 10.0, 2.0);
    log.statsAdd("rays", 7, 2.0000000000000004);  // prints like 2 with 15 decimals: same entry
    log.statsAdd("rays", 0.5f, -2.5);
    log.statsAdd("hits", 1.0, 12345678901.0);
    // The bucket index is the value rounded down to a multiple of the step: 5 with step 2 lands in
    // 4, and three calls of 1 give 3. Rounding goes towards minus infinity, so -0.5 with step 1
    // lands in -1, not 0. Without a last argument the amount is 1.
    for (int i = 0; i < 3; ++i) log.statsIncrementBucket("bucket", 5, 2, 1);
    log.statsIncrementBucket("neg", -0.5, 1.0, 2.0);
    log.statsIncrementBucket("frac", 7.9f, 2.0);
    log.statsIncrementBucket("zero step", 3.0, 0.0);  // no buckets of width 0
    log.statsIncrementBucket("nan step", 3.0, std::nan(""));
    EXPECT_FALSE(log.statsEmpty());
    EXPECT_TRUE(log.getSaveStats());
    // Two entries for "rays" and one each for "hits", "bucket", "neg" and "frac"; the zero and NaN
    // steps added none.
    EXPECT_EQ(log.statsSize(), 6u);

    testing::internal::CaptureStdout();
    // Printing leaves std::cout at a precision of 16. Since that stream is shared by the whole
    // process, the old value is put back before other output follows.
    const std::streamsize saved = std::cout.precision();
    log.statsPrint(true);
    const std::streamsize after = std::cout.precision();
    std::cout.precision(saved);
    const std::string table = testing::internal::GetCapturedStdout();
    EXPECT_EQ(after, 16);
    // The index is zero-padded to 26 characters with 15 decimals. The zeros go in front of a minus
    // sign, as in "00000000-1", and an index with more digits simply runs wider.
    EXPECT_EQ(table,
              "name, index, value\n"
              "bucket, 0000000004.000000000000000, 3\n"
              "frac, 0000000006.000000000000000, 1\n"
              "hits, 12345678901.000000000000000, 1\n"
              "neg, 00000000-1.000000000000000, 2\n"
              "rays, 00000000-2.500000000000000, 0.5\n"
              "rays, 0000000002.000000000000000, 17\n");

    log.statsClear();
    EXPECT_TRUE(log.statsEmpty());
}

TEST(LogStats, CsvFileHoldsTheSortedTable) {
    const fs::path dir = fs::path(testing::TempDir()) / ("tav_log_stats_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    tavrosaLog_t log;
    log.statsAdd("b", 1.0 / 3.0, 1.0);
    log.statsAdd("a", 17, 2.0);
    const fs::path csv = dir / "shot_stats.csv";
    writeFile(csv, std::string(500, 'x'));  // truncated on open
    ASSERT_TRUE(log.statsSaveToFile(csv.string(), true));
    // Written in the platform's text mode: lines end as the system's text files do.
#ifdef _WIN32
    const std::string eol = "\r\n";
#else
    const std::string eol = "\n";
#endif
    // "b" was added first but comes second, so the rows are ordered by name. One third shows 16
    // significant digits.
    EXPECT_EQ(readFile(csv), "name, index, value" + eol + "a, 0000000002.000000000000000, 17" + eol +
                                 "b, 0000000001.000000000000000, 0.3333333333333333" + eol);
    // Writing leaves the statistics in place.
    EXPECT_EQ(log.statsSize(), 2u);
    EXPECT_FALSE(log.statsSaveToFile((dir / "missing" / "s.csv").string(), true));
    fs::remove_all(dir);
}

TEST(LogStatsThreads, ConcurrentAddsAllCount) {
    tavrosaLog_t log;
    std::vector<std::thread> threads;
    // Each thread copies t, because the loop changes it while threads run; the log is taken by
    // reference, so all of them work on one object.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i) {
                log.statsAdd("shared", 1, 0.0);
                log.statsIncrementBucket("own", t, 1.0);
            }
        });
    for (auto& th : threads) th.join();
    // One "shared" entry plus a bucket for each of the 8 threads. The "shared" total is 8 * 500 =
    // 4000, and sums of ones are exact in a double, so a single lost update would show.
    EXPECT_EQ(log.statsSize(), 9u);
    testing::internal::CaptureStdout();
    const std::streamsize saved = std::cout.precision();
    log.statsPrint(true);
    std::cout.precision(saved);
    const std::string table = testing::internal::GetCapturedStdout();
    EXPECT_NE(table.find("shared, 0000000000.000000000000000, 4000\n"), std::string::npos);
    EXPECT_NE(table.find("own, 0000000007.000000000000000, 500\n"), std::string::npos);
}

// ---- Badge height --------------------------------------------------------------------------

TEST(LogBadge, HeightFollowsSummariesAndFactor) {
    struct Case {
        bool aa, render;
        float factor;
        float stored;  // the factor the badge text is scaled with as well
        int height;
    };
    // The height is 70 plus 40 for each summary drawn, times the factor, rounded up: (70 + 80) *
    // 1.5 = 225.
    const Case cases[] = {
        {true, true, 1.0f, 1.0f, 150},   {true, false, 1.0f, 1.0f, 110}, {false, true, 1.0f, 1.0f, 110},
        {false, false, 1.0f, 1.0f, 70},  {true, true, 1.5f, 1.5f, 225},  {false, false, 1.01f, 1.01f, 71},  // ceil(70.7)
        // A factor that is not a positive number counts as 1; the badge grows at most tenfold.
        {true, true, -2.0f, 1.0f, 150},  {true, true, 0.0f, 1.0f, 150},  {true, true, std::nanf(""), 1.0f, 150},
        {false, false, 1e30f, 10.0f, 700},
    };
    tavrosaLog_t log;
    // One log serves all cases, so each pass sets both switches and the factor anew; a value left
    // out would carry over from the case before.
    for (const Case& c : cases) {
        log.setDrawAANoiseSettings(c.aa);
        log.setDrawRenderSettings(c.render);
        log.setLoggingFontSizeFactor(c.factor);
        EXPECT_EQ(log.getLoggingFontSizeFactor(), c.stored) << c.factor;
        EXPECT_EQ(log.getBadgeHeight(), c.height) << c.aa << c.render << " " << c.factor;
    }
}

} // namespace
