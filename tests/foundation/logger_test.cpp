/*
 * Checks how the logger turns streamed values into console lines and memory entries. A call of out
 * opens a message with a level and a time, the values that follow are streamed into it, and
 * std::endl or the next out ends it; console and memory then apply their own threshold and measure
 * their own durations. Fixture tests drive the clock through gNow and read the console with
 * capture. The thread tests use their own logger on the real clock and check that messages stay
 * whole, also during thread teardown. Colour codes need a terminal, so one test puts standard
 * output on a pseudo-terminal.
 */
#include "core/foundation/logger.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavrosa;

namespace {

// Messages get the time this variable holds, so prefixes and durations are exact.
std::int64_t gNow = 0;
// Reads gNow without any lock, so it must not be installed in a logger that several threads write
// to while the time changes.
std::int64_t fakeNow() { return gNow; }

// 2026-03-01 14:03:27 UTC (tests run with TZ=UTC).
constexpr std::int64_t kT0 = 1772373807;

// GoogleTest builds a new fixture object for each test, so thresholds, entries and last message
// times start from their defaults.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = kT0;
        log.setTimeSource(fakeNow);
    }
    // Returns just what f sent to standard output; memory entries are not affected. Calls must not
    // be nested, since GoogleTest supports one capture of standard output at a time.
    std::string capture(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    tavrosaLog_t log;
};

TEST_F(LoggerTest, ConsolePrefixShowsTimeTagAndDurationSinceLastConsoleMessage) {
    const std::string out = capture([&] {
        log.out(VL_INFO) << "first" << std::endl;
        log.out(VL_WARNING) << "same second" << std::endl;
        gNow += 65;
        log.out(VL_ERROR) << "later " << 3 << std::endl;
        gNow += 3725;
        log.out(VL_INFO) << "much later" << std::endl;
    });
    // A duration of 0 leaves out the parentheses. 3725 s are 1 h 2 min 5 s, which takes 14:04:32
    // to 15:06:37.
    EXPECT_EQ(out,
              "[14:03:27] INFO: first\n"
              "[14:03:27] WARNING: same second\n"
              "[14:04:32] ERROR (+ 1m 5s): later 3\n"
              "[15:06:37] INFO (+ 1h 2m 5s): much later\n");
}

TEST_F(LoggerTest, ConsoleTagsAndThresholds) {
    // The highest threshold, so that the levels below reach the console.
    log.setConsoleMasterVerbosity("debug");
    struct Case {
        int level;
        const char* tag;
    };
    // A level without a tag of its own, here -1, is shown as LOG just like level 0.
    const Case cases[] = {{VL_MUTE, "] LOG: "},     {VL_ERROR, "] ERROR: "}, {VL_WARNING, "] WARNING: "},
                          {VL_PARAMS, "] PARM: "},  {VL_INFO, "] INFO: "},   {VL_VERBOSE, "] VERB: "},
                          {VL_DEBUG, "] DEBUG: "},  {-1, "] LOG: "}};
    for (const Case& c : cases) {
        const std::string out = capture([&] { log.out(c.level) << "x" << std::endl; });
        EXPECT_EQ(out, std::string("[14:03:27") + c.tag + "x\n") << "level " << c.level;
    }

    // A message passes a threshold T when T >= its level; 0 passes even "mute".
    struct Threshold {
        const char* word;
        int level;
        bool shown;
    };
    // "Debug" is not a known word because of its capital letter and falls back to verbose (5),
    // which is why level 5 passes and level 6 does not. "disabled" gives threshold 0, the same as
    // "mute".
    const Threshold thresholds[] = {{"info", VL_INFO, true},      {"info", VL_VERBOSE, false},
                                    {"mute", VL_MUTE, true},      {"mute", VL_ERROR, false},
                                    {"error", VL_ERROR, true},    {"warning", VL_PARAMS, false},
                                    {"Debug", VL_VERBOSE, true},  {"Debug", VL_DEBUG, false},
                                    {"disabled", VL_WARNING, false}};
    for (const Threshold& t : thresholds) {
        log.setConsoleMasterVerbosity(t.word);
        const std::string out = capture([&] { log.out(t.level) << "y" << std::endl; });
        EXPECT_EQ(!out.empty(), t.shown) << t.word << " / level " << t.level;
    }
}

TEST_F(LoggerTest, ConsoleOutputToAFileCarriesNoColourCodes) {
    // Captured standard output is not a terminal: colours on or off, the bytes are the same.
    for (bool colors : {true, false}) {
        log.setConsoleLogColorsEnabled(colors);
        EXPECT_EQ(log.getConsoleLogColorsEnabled(), colors);
        const std::string out = capture([&] { log.out(VL_ERROR) << "plain" << std::endl; });
        // The clock stands still between the two rounds, so the second line has no duration either
        // and the texts can be equal.
        EXPECT_EQ(out, "[14:03:27] ERROR: plain\n");
    }
}

TEST_F(LoggerTest, VerbosityWords) {
    struct Case {
        const char* word;
        int level;
    };
    // Words must match exactly. Wrong case, a leading space, an extra letter and an empty word all
    // give 5 (verbose), so a mistyped setting yields more output, not less.
    const Case cases[] = {{"debug", 6},   {"verbose", 5}, {"info", 4},     {"params", 3},  {"warning", 2},
                          {"error", 1},   {"mute", 0},    {"disabled", 0}, {"Debug", 5},   {"", 5},
                          {" info", 5},   {"INFO", 5},    {"errors", 5}};
    for (const Case& c : cases) {
        // The conversion and both setters are checked together, so the two thresholds cannot drift
        // apart in the words they accept.
        EXPECT_EQ(log.vlevel_from_string(c.word), c.level) << '"' << c.word << '"';
        log.setConsoleMasterVerbosity(c.word);
        log.setLogMasterVerbosity(c.word);
        EXPECT_EQ(log.getConsoleMasterVerbosity(), c.level);
        EXPECT_EQ(log.getLogMasterVerbosity(), c.level);
    }
}

TEST_F(LoggerTest, DefaultThresholdsAreInfoForConsoleAndVerboseForMemory) {
    const std::string out = capture([&] {
        log.out(VL_INFO) << "a" << std::endl;
        log.out(VL_VERBOSE) << "b" << std::endl;
        log.out(VL_DEBUG) << "c" << std::endl;
    });
    // Console threshold 4 stops "b" and "c"; the memory threshold 5 lets "b" in and drops only
    // "c".
    EXPECT_EQ(out, "[14:03:27] INFO: a\n");
    const auto entries = log.getMemoryLog();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].description, "a\n");
    EXPECT_EQ(entries[1].description, "b\n");
}

TEST_F(LoggerTest, MemoryEntriesKeepTimeDurationAndLevel) {
    log.setConsoleMasterVerbosity("mute");
    log.out(VL_INFO) << "one" << std::endl;
    gNow += 2;
    log.out(VL_WARNING) << "two" << std::endl;
    log.out(VL_ERROR) << "three" << std::endl;
    const auto e = log.getMemoryLog();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].eventDateTime, kT0);
    // The first entry has no predecessor, so its duration is 0 and not the time since the epoch.
    EXPECT_EQ(e[0].eventDuration, 0.0);
    EXPECT_EQ(e[0].verbosityLevel, VL_INFO);
    EXPECT_EQ(e[1].eventDateTime, kT0 + 2);
    EXPECT_EQ(e[1].eventDuration, 2.0);
    EXPECT_EQ(e[1].verbosityLevel, VL_WARNING);
    EXPECT_EQ(e[2].eventDuration, 0.0);
    // The newline from std::endl is part of the stored text.
    EXPECT_EQ(e[2].description, "three\n");
}

// A message is stamped when `out` opens it, however long its values take to stream: a line
// built around a slow call must not carry the time it ended.
TEST_F(LoggerTest, MessagesAreStampedWhenOpened) {
    std::string console = capture([&] {
        log.out(VL_INFO) << "start";
        // Time passes while the first message is still open. Its stamp must stay 14:03:27, and the
        // next message must measure its 40 s from that opening, not from the end of the line.
        gNow += 40;
        log << " of a slow line" << std::endl;
        log.out(VL_WARNING) << "next";
        gNow += 7;
        log.out(VL_ERROR) << "closed by the next out" << std::endl;
    });
    // "next" was not closed with std::endl, so the following prefix comes right after it on the
    // same line.
    EXPECT_EQ(console,
              "[14:03:27] INFO: start of a slow line\n"
              "[14:04:07] WARNING (+40s): next"
              "[14:04:14] ERROR (+ 7s): closed by the next out\n");
    const auto e = log.getMemoryLog();
    ASSERT_EQ(e.size(), 3u);
    const std::int64_t stamps[] = {kT0, kT0 + 40, kT0 + 47};
    const double durations[] = {0.0, 40.0, 7.0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(e[i].eventDateTime, stamps[i]) << i;
        EXPECT_EQ(e[i].eventDuration, durations[i]) << i;
    }
}

TEST_F(LoggerTest, ClockSetBackGivesNoNegativeDuration) {
    const std::string out = capture([&] {
        log.out(VL_INFO) << "a" << std::endl;
        // The second message is stamped 30 s before the first; its duration is cut to 0 instead of
        // becoming negative.
        gNow -= 30;
        log.out(VL_INFO) << "b" << std::endl;
        gNow += 5;
        log.out(VL_INFO) << "c" << std::endl;
    });
    // The earlier time becomes the new reference: "c" counts 5 s from "b". Measured from "a" it
    // would be -25 s and show nothing.
    EXPECT_EQ(out, "[14:03:27] INFO: a\n[14:02:57] INFO: b\n[14:03:02] INFO (+ 5s): c\n");
    const auto e = log.getMemoryLog();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].eventDuration, 0.0);
    EXPECT_EQ(e[2].eventDuration, 5.0);
}

TEST_F(LoggerTest, ConsoleAndMemoryKeepSeparateDurations) {
    // The debug message reaches only the memory log, so only its duration restarts there.
    log.setLogMasterVerbosity("debug");
    const std::string out = capture([&] {
        log.out(VL_INFO) << "a" << std::endl;
        gNow += 10;
        log.out(VL_DEBUG) << "b" << std::endl;
        gNow += 5;
        log.out(VL_INFO) << "c" << std::endl;
    });
    // The console last showed "a", so "c" gets 10 + 5 = 15 s there; in memory "b" lies between
    // them, so the durations are 10 and 5.
    EXPECT_EQ(out, "[14:03:27] INFO: a\n[14:03:42] INFO (+15s): c\n");
    const auto e = log.getMemoryLog();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].eventDuration, 10.0);
    EXPECT_EQ(e[2].eventDuration, 5.0);
}

TEST_F(LoggerTest, MessageAboveLogThresholdIsAppendedNowhere) {
    log.setConsoleMasterVerbosity("debug");
    log.out(VL_INFO) << "kept" << std::endl;
    // Level 6 is above the default memory threshold of 5. The values streamed after out must then
    // be dropped for memory, not added to the entry before.
    const std::string out = capture([&] { log.out(VL_DEBUG) << "console only " << 1 << std::endl; });
    EXPECT_EQ(out, "[14:03:27] DEBUG: console only 1\n");
    const auto e = log.getMemoryLog();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].description, "kept\n");
}

TEST_F(LoggerTest, ValuesWithoutOutContinueTheLastEntryOrAreDropped) {
    log.setConsoleMasterVerbosity("mute");
    // Nothing has been opened and there is no entry to continue, so the text is lost and no entry
    // without level or time is made.
    log << "into empty log" << std::endl;
    EXPECT_TRUE(log.getMemoryLog().empty());

    log.out(VL_INFO) << "a" << std::endl;
    log << "b" << std::endl;
    auto e = log.getMemoryLog();
    ASSERT_EQ(e.size(), 1u);
    // "b" joins the entry although std::endl had already closed it.
    EXPECT_EQ(e[0].description, "a\nb\n");

    // Clearing mid-message: what was streamed goes with the log, the rest is dropped.
    log.out(VL_INFO) << "c";
    log.clearMemoryLog();
    // The open message went away with the clearing; streaming on must neither bring it back nor
    // start a new entry.
    log << "d" << std::endl;
    EXPECT_TRUE(log.getMemoryLog().empty());
}

TEST_F(LoggerTest, UnclosedMessageEndsAtTheNextOut) {
    const std::string out = capture([&] {
        log.out(VL_INFO) << "open";
        log.out(VL_INFO) << "next" << std::endl;
    });
    // Opening a message does not add a newline for the unfinished one, on the console or in
    // memory.
    EXPECT_EQ(out, "[14:03:27] INFO: open[14:03:27] INFO: next\n");
    const auto e = log.getMemoryLog();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].description, "open");
    EXPECT_EQ(e[1].description, "next\n");
}

enum plainEnum_t { PLAIN_SEVEN = 7 };
// The underlying type is char, so a plain conversion would print the letter A; the logger is
// expected to print the number 65.
enum class scopedEnum_t : char { A = 65 };

TEST_F(LoggerTest, StreamedKindsAndDefaultFormatting) {
    log.setConsoleMasterVerbosity("mute");
    const char* cstr = "c-string";
    const std::string str = "std-string";
    // Covers literals, pointers, strings, a value above the int range, floats at the default six
    // significant digits, and both kinds of enum.
    log.out(VL_INFO) << "lit " << cstr << " " << str << " " << -12 << " " << 4000000000u << " " << 1.0f / 3.0f << " "
                     << 1234567.0 << " " << PLAIN_SEVEN << " " << scopedEnum_t::A << std::endl;
    const auto e = log.getMemoryLog();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].description, "lit c-string std-string -12 4000000000 0.333333 1.23457e+06 7 65\n");
}

TEST_F(LoggerTest, ConsoleEchoFollowsStandardOutputFormattingButMemoryDoesNot) {
    // After the statistics are printed standard output keeps precision 16; the console echo
    // follows it while the memory log stays at the default 6 digits.
    const std::streamsize saved = std::cout.precision();
    std::cout.precision(16);
    const std::string out = capture([&] { log.out(VL_INFO) << 1.0 / 3.0 << std::endl; });
    // Restored before the checks, because the precision belongs to the shared std::cout and would
    // leak into other tests.
    std::cout.precision(saved);
    EXPECT_EQ(out, "[14:03:27] INFO: 0.3333333333333333\n");
    // If the entry were missing, at would throw and fail the test instead of reading past the end.
    EXPECT_EQ(log.getMemoryLog().at(0).description, "0.333333\n");
}

TEST_F(LoggerTest, DurationForms) {
    struct Case {
        double seconds;
        const char* full;
        const char* simple;
    };
    // The full form is 13 characters wide so that log columns line up; the simple form is empty
    // when there is nothing to show. Larger units bring the smaller ones along (3600 gives 1h 0m
    // 0s). Fractions are cut, not rounded: 59.99 is 59 s and 0.7 counts as 0.
    const Case cases[] = {
        {3725, "+  1h  2m  5s", "+ 1h 2m 5s"}, {45296, "+ 12h 34m 56s", "+12h34m56s"},
        {65, "     + 1m  5s", "+ 1m 5s"},      {5, "         + 5s", "+ 5s"},
        {0, "             ", ""},              {3600, "+  1h  0m  0s", "+ 1h 0m 0s"},
        {59.99, "         +59s", "+59s"},      {0.7, "             ", ""},
        {-5, "             ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log.printDuration(c.seconds), c.full) << c.seconds;
        EXPECT_EQ(log.printDurationSimpleFormat(c.seconds), c.simple) << c.seconds;
    }
}

TEST_F(LoggerTest, DateAndTimeInLocalTime) {
    EXPECT_EQ(log.printTime(kT0), "14:03:27");
    EXPECT_EQ(log.printDate(kT0), "2026-03-01");
    // Time 0 is a valid moment and must not be treated as "no time set".
    EXPECT_EQ(log.printTime(0), "00:00:00");
    EXPECT_EQ(log.printDate(0), "1970-01-01");
}

TEST_F(LoggerTest, BadgePositionWords) {
    struct Case {
        const char* word;
        bool use;
        bool top;
    };
    // "Top" follows "bottom" on the same logger, so an unknown word has to switch the badge off,
    // not leave the last setting in place.
    const Case cases[] = {{"top", true, true}, {"bottom", true, false}, {"Top", false, false},
                          {"", false, false},  {"left", false, false}};
    for (const Case& c : cases) {
        log.setParamsBadgePosition(c.word);
        EXPECT_EQ(log.getUseParamsBadge(), c.use) << c.word;
        EXPECT_EQ(log.isParamsBadgeTop(), c.top) << c.word;
    }
}

TEST_F(LoggerTest, ClearAllKeepsFontSettingsThresholdsAndFlags) {
    log.setConsoleMasterVerbosity("mute");
    log.setLogMasterVerbosity("debug");
    log.setSaveLog(true);
    log.setLoggingTitle("t");
    log.setLoggingAuthor("a");
    log.setLoggingContact("c");
    log.setLoggingComments("m");
    log.setLoggingCustomIcon("i.png");
    log.setLoggingFontPath("f.ttf");
    const float factor = 1.5f;
    log.setLoggingFontSizeFactor(factor);
    log.appendRenderSettings("r1 ");
    log.appendRenderSettings("r2");
    log.appendAANoiseSettings("aa");
    log.statsAdd("s", 1.0, 0.0);
    log.out(VL_INFO) << "x" << std::endl;
    // Appended pieces are joined without a separator; the space comes from the first piece.
    EXPECT_EQ(log.getRenderSettings(), "r1 r2");

    log.clearAll();
    EXPECT_TRUE(log.getMemoryLog().empty());
    EXPECT_TRUE(log.statsEmpty());
    // These belong to one image and must be empty after clearing. The checks that follow cover
    // font path, font factor, memory threshold and save flag, which have to survive.
    for (const std::string& s : {log.getLoggingTitle(), log.getLoggingAuthor(), log.getLoggingContact(),
                                 log.getLoggingComments(), log.getLoggingCustomIcon(), log.getRenderSettings(),
                                 log.getAANoiseSettings()})
        EXPECT_EQ(s, "");
    EXPECT_EQ(log.getLoggingFontPath(), "f.ttf");
    EXPECT_EQ(log.getLoggingFontSizeFactor(), 1.5f);
    EXPECT_EQ(log.getLogMasterVerbosity(), VL_DEBUG);
    EXPECT_TRUE(log.getSaveLog());
}

TEST(LoggerCopy, CopyIsAFreshLogger) {
    tavrosaLog_t a;
    a.setConsoleMasterVerbosity("mute");
    a.setLoggingTitle("title");
    a.out(VL_INFO) << "entry" << std::endl;
    // The copy takes over neither entries nor texts nor thresholds: the source is muted, yet the
    // copy has the default info level. The source keeps its entry.
    tavrosaLog_t b(a);
    EXPECT_TRUE(b.getMemoryLog().empty());
    EXPECT_EQ(b.getLoggingTitle(), "");
    EXPECT_EQ(b.getConsoleMasterVerbosity(), VL_INFO);
    EXPECT_EQ(b.getLogMasterVerbosity(), VL_VERBOSE);
    EXPECT_EQ(a.getMemoryLog().size(), 1u);
}

TEST(LoggerColor, ConstructorsStoreCodes) {
    const setColor own;
    // 0xffff means "leave this colour as the terminal has it".
    EXPECT_EQ(own.fg, 0xffffu);
    EXPECT_EQ(own.bg, 0xffffu);
    EXPECT_FALSE(own.intense);
    const setColor both(4, 1, true);
    EXPECT_EQ(both.fg, 4u);
    // The background is stored four bits higher than the foreground, so 1 becomes 16. The value
    // 0xffff is kept unshifted, as ownBg shows below.
    EXPECT_EQ(both.bg, 16u);
    EXPECT_TRUE(both.intense);
    const setColor ownBg(2, 0xffff, false);
    EXPECT_EQ(ownBg.bg, 0xffffu);
    const setColor fgOnly(6, true);
    EXPECT_EQ(fgOnly.bg, 0xffffu);
    // The stream is handed back untouched.
    std::ostringstream s;
    // A string stream is not a terminal, so the colour requests must add no bytes.
    s << "a" << setColor(4, false) << "b" << setColor();
    EXPECT_EQ(s.str(), "ab");
}

// ---- Several threads -------------------------------------------------------------------------

TEST(LoggerThreads, ConcurrentMessagesStayWholeAtTheirOwnLevel) {
    // Must stay at ten or fewer: the patterns below read the thread number as a single digit.
    constexpr int kThreads = 8;
    constexpr int kMessages = 400;
    tavrosaLog_t log;
    log.setConsoleMasterVerbosity("debug");
    log.setLogMasterVerbosity("debug");
    log.setConsoleLogColorsEnabled(false);

    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            // Spreads the threads over levels 1 to 6; threads 6 and 7 use 1 and 2 again. A message
            // stored under another thread's level would then be noticed.
            const int level = 1 + t % 6;
            for (int m = 0; m < kMessages; ++m)
                log.out(level) << "thread " << t << " message " << m << " level " << level << " end" << std::endl;
        });
    }
    for (auto& th : threads) th.join();
    const std::string console = testing::internal::GetCapturedStdout();

    const char* tags[] = {"LOG", "ERROR", "WARNING", "PARM", "INFO", "VERB", "DEBUG"};
    const auto entries = log.getMemoryLog();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kMessages));
    // Holds, for each thread, the message number expected next. Threads may interleave freely, but
    // within one thread the numbers must rise by one.
    std::vector<int> next(kThreads, 0);
    const std::regex entryForm("thread (\\d) message (\\d+) level (\\d) end\n");
    for (const logEntry_t& e : entries) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(e.description, m, entryForm)) << e.description;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[3]), 1 + t % 6);
        EXPECT_EQ(e.verbosityLevel, 1 + t % 6);
        // Each thread's messages arrive in the order it wrote them.
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
    }

    std::istringstream lines(console);
    std::string line;
    int count = 0;
    // The real clock is in use, so a line may carry a duration when a second has passed; the
    // optional second group allows for it and makes the thread number group 3.
    const std::regex lineForm("\\[\\d\\d:\\d\\d:\\d\\d\\] (\\w+)( \\([^)]*\\))?: thread (\\d) message \\d+ level \\d end");
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, lineForm)) << line;
        // The level is worked out from the thread number, so thread 7 has level 2 and must be
        // tagged WARNING.
        EXPECT_EQ(m[1].str(), tags[1 + std::stoi(m[3]) % 6]);
        ++count;
    }
    EXPECT_EQ(count, kThreads * kMessages);
}

// Set just while the teardown test runs. The destructor below tests it for null, so it does
// nothing at other times.
tavrosaLog_t* gExitLogger = nullptr;

// Logs from a thread's own teardown, after the logger's per-thread buffer of that thread has
// gone (it was made later, so it is destroyed first).
struct logsAtThreadExit_t {
    // Off by default, so a thread that did not ask for the farewell message ends silently.
    bool armed = false;
    ~logsAtThreadExit_t() {
        if (armed && gExitLogger) gExitLogger->out(VL_WARNING) << "at exit " << 42 << std::endl;
    }
};
thread_local logsAtThreadExit_t tLogsAtExit;

TEST(LoggerThreads, MessagesFromThreadTeardownAreKept) {
    tavrosaLog_t log;
    log.setConsoleMasterVerbosity("mute");
    gExitLogger = &log;
    std::thread th([&log] {
        // Must come before the first message: touching the variable constructs it, and
        // thread-local objects are destroyed in reverse order of construction. With the lines
        // swapped, the logger's buffer would still exist when the destructor logs.
        tLogsAtExit.armed = true;
        log.out(VL_INFO) << "running" << std::endl;
        log.out(VL_ERROR) << "left open";  // a thread ending mid-message still hands it over
    });
    // Returns after the thread's thread-local objects are gone, so the message from the destructor
    // is already in the log.
    th.join();
    gExitLogger = nullptr;
    const auto e = log.getMemoryLog();
    // The open message is handed over when the buffer goes, which is before the farewell, hence
    // this order.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].description, "running\n");
    EXPECT_EQ(e[1].description, "left open");
    EXPECT_EQ(e[1].verbosityLevel, VL_ERROR);
    EXPECT_EQ(e[2].description, "at exit 42\n");
    EXPECT_EQ(e[2].verbosityLevel, VL_WARNING);
}

TEST(LoggerThreads, OpenMessageOfAThreadThatOutlivesItsLoggerIsDropped) {
    // On the heap so that the thread itself can delete it while its message is still open.
    auto* log = new tavrosaLog_t;
    log->setConsoleMasterVerbosity("mute");
    std::thread th([log] {
        log->out(VL_ERROR) << "never closed";
        delete log;  // the thread's teardown must not reach the deleted logger
    });
    th.join();
    // There is no logger left to ask; the test passes when the thread ends without a crash.
    SUCCEED();
}

} // namespace

namespace {

// Runs f with standard output on a pseudo-terminal and returns what reached the terminal, so
// that colour requests (written only to terminals) can be seen. False when the system offers no
// pseudo-terminal.
bool onTerminal(const std::function<void()>& f, std::string& text) {
#ifdef _WIN32
    // Windows colours a console through its text attributes, not through escapes in the stream.
    (void)f;
    (void)text;
    // Makes the caller skip its test.
    return false;
#else
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    const bool opened = ::grantpt(master) == 0 && ::unlockpt(master) == 0;
    const int slave = opened ? ::open(::ptsname(master), O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        ::close(master);
        return false;
    }
    // Text still buffered belongs to the real standard output and has to leave before the
    // descriptor is switched.
    std::cout.flush();
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    f();
    // Flushed again before switching back, or the bytes of f would end up on the original output.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The slave end stays open until reading is done, because a read from the master can fail once
    // no slave is open.
    char buffer[256];
    pollfd pfd{master, POLLIN, 0};
    // The terminal hands the bytes over asynchronously; waiting is bounded, not timed.
    while (::poll(&pfd, 1, 2000) > 0 && (pfd.revents & POLLIN)) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // f has to write '|' as its last character. It ends the loop at once; without it the wait
        // runs until poll times out after 2 s.
        if (text.find('|') != std::string::npos) break;
    }
    ::close(slave);
    ::close(master);
    return true;
#endif
}

}  // namespace

TEST(LoggerColor, TerminalGetsForegroundBackgroundAndIntensity) {
    // The codes are the console's (blue 1, green 2, red 4); the terminal numbers red 1, blue 4.
    std::string text;
    const bool terminal = onTerminal(
        [] {
            // Goes through the forms: both colours, own foreground with a background, foreground
            // alone, own colours but intense, and the plain reset that also precedes the end mark.
            std::cout << setColor(4, 1, true) << "a" << setColor(0xffff, 2, false) << "b" << setColor(2, false) << "c"
                      << setColor(0xffff, true) << "d" << setColor() << "|";
        },
        text);
    if (!terminal) GTEST_SKIP() << "no pseudo-terminal";
    // Each request starts with 0, which drops the attributes of the one before. Red 4 becomes 31
    // and blue 1 as background 44, while green keeps its number: 32 and 42. 39 and 49 are the
    // terminal's default colours.
    EXPECT_EQ(text, "\033[0;1;31;44ma\033[0;39;42mb\033[0;32mc\033[0;1;39;49md\033[0m|");
}
