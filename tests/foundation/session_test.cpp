/*
 * Checks what a render session reports about its progress, paths, photon maps and log entries, and
 * the order in which the engine's globals are built and torn down. Status tests feed a list of
 * operations to apply, read the result through statusOf and compare it in expectStatus. The log
 * tests share the process-wide logger, so one relies on a snapshot taken during static
 * initialisation and the other on the log size just before its session. The last test has several
 * threads read one session while two others write it.
 */
#include "core/foundation/session.h"

#include "core/foundation/logger.h"
#include "core/foundation/timer.h"
#include "core/shading/photon_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using tavrosa::session_t;

namespace {

// Expected values are brace-initialised by position, so the field order here must match statusOf
// and the table rows; swapping two of the bools would still compile.
struct status_t {
    bool inProgress, finished, resumed, aborted;
    int total, current;
    float percent;
};

// Calls the getters one after another, so the result is no single snapshot if another thread
// writes meanwhile; the tests that use it touch the session from one thread.
status_t statusOf(const session_t& s) {
    return {s.renderInProgress(), s.renderFinished(), s.renderResumed(), s.renderAborted(),
            s.totalPasses(),      s.currentPass(),    s.currentPassPercent()};
}

// EXPECT rather than ASSERT, so one run reports each differing field. The percentage is compared
// exactly, which suits the values used, 0 and 12.5, as both are exact in a float.
void expectStatus(const session_t& s, const status_t& e) {
    const status_t g = statusOf(s);
    EXPECT_EQ(g.inProgress, e.inProgress);
    EXPECT_EQ(g.finished, e.finished);
    EXPECT_EQ(g.resumed, e.resumed);
    EXPECT_EQ(g.aborted, e.aborted);
    EXPECT_EQ(g.total, e.total);
    EXPECT_EQ(g.current, e.current);
    EXPECT_EQ(g.percent, e.percent);
}

// The memory log as the test program found it before main: the core library's globals are built
// before the program's own static objects.
const std::vector<tavrosa::logEntry_t> logAtStart = tavrosa::tavLog.getMemoryLog();

enum op_t { START, RESUME, FINISH, ABORT, COUNTERS };

void apply(session_t& s, op_t op) {
    switch (op) {
    case START: s.setStatusRenderStarted(); break;
    case RESUME: s.setStatusRenderResumed(); break;
    case FINISH: s.setStatusRenderFinished(); break;
    case ABORT: s.setStatusRenderAborted(); break;
    // Three nonzero values that differ from each other, so a row shows whether a later operation
    // kept them (RESUME, FINISH) or zeroed them (START), and a mix-up of counters shows too.
    case COUNTERS:
        s.setStatusTotalPasses(6);
        s.setStatusCurrentPass(3);
        s.setStatusCurrentPassPercent(12.5f);
        break;
    }
}

} // namespace

TEST(Session, FreshSession) {
    session_t s;
    expectStatus(s, {false, false, false, false, 0, 0, 0.0f});
    EXPECT_FALSE(s.isInteractive());
    EXPECT_FALSE(s.getDifferentialRaysEnabled());
    EXPECT_EQ(s.getPathImageOutput(), "");
    EXPECT_EQ(s.getPathTavrosaXml(), "");
    // Fatal on failure because the next lines dereference the three pointers.
    ASSERT_TRUE(s.causticMap && s.diffuseMap && s.radianceMap);
    EXPECT_EQ(s.causticMap->name, "Caustic Photon Map");
    EXPECT_EQ(s.diffuseMap->name, "Diffuse Photon Map");
    EXPECT_EQ(s.radianceMap->name, "FG Radiance Photon Map");
}

TEST(Session, StatusOverARender) {
    struct row_t {
        const char* what;
        std::vector<op_t> ops;
        status_t expected;
    };
    const row_t rows[] = {
        {"started", {START}, {true, false, false, false, 0, 0, 0.0f}},
        {"finished", {START, COUNTERS, FINISH}, {false, true, false, false, 6, 3, 12.5f}},
        {"restart clears", {START, COUNTERS, FINISH, START}, {true, false, false, false, 0, 0, 0.0f}},
        {"aborted", {START, ABORT}, {false, false, false, true, 0, 0, 0.0f}},
        {"aborted twice", {START, ABORT, ABORT}, {false, false, false, true, 0, 0, 0.0f}},
        {"abort after finish", {START, FINISH, ABORT}, {false, true, false, true, 0, 0, 0.0f}},
        {"resumed keeps counters", {START, COUNTERS, RESUME}, {true, false, true, false, 6, 3, 12.5f}},
        {"resumed then finished", {START, RESUME, FINISH}, {false, true, true, false, 0, 0, 0.0f}},
        {"resume clears abort", {START, ABORT, RESUME}, {true, false, true, false, 0, 0, 0.0f}},
        {"start clears resumed", {START, RESUME, FINISH, START}, {true, false, false, false, 0, 0, 0.0f}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A new session for each row, so no flag or counter carries over from the row before.
        session_t s;
        for (op_t op : r.ops) apply(s, op);
        expectStatus(s, r.expected);
    }
}

TEST(Session, FlagsAndPaths) {
    session_t s;
    s.setInteractive(true);
    s.setDifferentialRaysEnabled(true);
    // The two escaped bytes are one UTF-8 character; the path must come back byte for byte.
    s.setPathImageOutput("out/render \xc3\xa9");
    s.setPathTavrosaXml("/opt/plenvik");
    EXPECT_TRUE(s.isInteractive());
    EXPECT_TRUE(s.getDifferentialRaysEnabled());
    EXPECT_EQ(s.getPathImageOutput(), "out/render \xc3\xa9");
    EXPECT_EQ(s.getPathTavrosaXml(), "/opt/plenvik");
    s.setStatusRenderStarted(); // touches neither flags nor paths
    EXPECT_TRUE(s.isInteractive());
    EXPECT_EQ(s.getPathTavrosaXml(), "/opt/plenvik");
}

TEST(Session, CopyIsFreshAndOwnsNoMaps) {
    auto* source = new session_t;
    source->setStatusRenderStarted();
    source->setPathImageOutput("x");
    tavrosa::photonMap_t* caustic = source->causticMap;
    // A marker to read back through the source once the copy is destroyed. Had the copy shared the
    // maps and deleted them, the source would be left with dangling pointers.
    caustic->setNumPaths(7);
    {
        session_t copy(*source);
        expectStatus(copy, {false, false, false, false, 0, 0, 0.0f});
        EXPECT_EQ(copy.getPathImageOutput(), "");
        EXPECT_EQ(copy.causticMap, nullptr);
        EXPECT_EQ(copy.diffuseMap, nullptr);
        EXPECT_EQ(copy.radianceMap, nullptr);
    }
    EXPECT_EQ(source->causticMap, caustic);
    EXPECT_EQ(source->causticMap->nPaths(), 7); // still alive after the copy went
    delete source;
}

TEST(Session, LogsStartAndEnd) {
    // Earlier tests may have logged already, so the new entries are found by offset: with 5
    // entries before, the start is at index 5, the end at 6 and the size becomes 7.
    const auto before = tavrosa::tavLog.getMemoryLog().size();
    { session_t s; }
    const auto log = tavrosa::tavLog.getMemoryLog();
    ASSERT_EQ(log.size(), before + 2);
    EXPECT_EQ(log[before].description, "Session:started\n");
    EXPECT_EQ(log[before].verbosityLevel, tavrosa::VL_VERBOSE);
    EXPECT_EQ(log[before + 1].description, "Session: ended\n");
    EXPECT_EQ(log[before + 1].verbosityLevel, tavrosa::VL_VERBOSE);
}

// The engine globals are built logger first, then session, timer and direction converter, and
// torn down in reverse.
TEST(EngineGlobals, SessionStartIsTheFirstLogEntry) {
    // Had the session been built before the logger, the logger's own construction would have
    // wiped the entry (or worse).
    ASSERT_FALSE(logAtStart.empty());
    EXPECT_EQ(logAtStart.front().description, "Session:started\n");
    ASSERT_NE(tavrosa::session.causticMap, nullptr);
    // A name of its own each run: --gtest_repeat runs the test again in the same process.
    static int run = 0;
    EXPECT_TRUE(tavrosa::gTimer.addEvent("globals test " + std::to_string(run++)));
}

TEST(EngineGlobals, SessionEndIsLoggedWhileTheLoggerLives) {
    // In this style the child process runs the test binary afresh, so it builds its own globals.
    // std::exit then runs their destructors, which a plain abort would skip, and code 3 shows that
    // the child left through that call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // At exit the session says goodbye through the logger, which must still be there: with the
    // console at debug level the line reaches standard output, redirected here to the error
    // stream that the check reads.
    EXPECT_EXIT(
        {
            tavrosa::tavLog.setConsoleMasterVerbosity("debug");
            std::fflush(stdout);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "Session: ended");
}

TEST(SessionThreads, ReadersSeeWholeValuesWhileTheCallerWrites) {
    session_t s;
    // The paths differ in length (49 and 99 characters) and in fill letter, so a half-written
    // string matches neither. Both exceed the small-string buffers of common standard libraries,
    // so assignment also involves heap memory.
    const std::string pathA = "render/a_" + std::string(40, 'a');
    const std::string pathB = "render/b_" + std::string(90, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string p = s.getPathImageOutput();
                // Empty is valid here, since readers start before the first path is set.
                if (!p.empty() && p != pathA && p != pathB) bad.fetch_add(1);
                const int pass = s.currentPass();
                if (pass < 0 || pass > 1000) bad.fetch_add(1);
                const float pct = s.currentPassPercent();
                if (pct < 0.0f || pct > 100.0f) bad.fetch_add(1);
                (void)s.renderInProgress();
                (void)s.renderAborted();
                (void)s.isInteractive();
                (void)s.getDifferentialRaysEnabled();
                (void)s.totalPasses();
            }
        });
    // Aborts from a second thread at unpredictable points among the main thread's writes, as an
    // interrupt would during a render.
    std::thread interrupt([&] {
        for (int i = 0; i < 200; ++i) s.setStatusRenderAborted();
    });
    for (int i = 0; i <= 1000; ++i) {
        // The restart zeroes the counters, so it must come before the writes below: at i = 1000 it
        // runs once more, and the pass set after it is what the final check reads.
        if (i % 100 == 0) s.setStatusRenderStarted();
        s.setPathImageOutput(i % 2 ? pathA : pathB);
        s.setStatusTotalPasses(1000);
        s.setStatusCurrentPass(i);
        // Stays within the readers' limits of 0 to 100: i = 100 gives 100 and i = 101 gives 0.
        s.setStatusCurrentPassPercent(static_cast<float>(i % 101));
        s.setInteractive(i % 3 == 0);
        s.setDifferentialRaysEnabled(i % 5 == 0);
    }
    // Aborts may still land after this call. The checks below hold either way, because an abort
    // leaves the finished flag set and does not put the render back in progress; the aborted flag
    // depends on timing and is not checked.
    s.setStatusRenderFinished();
    interrupt.join();
    // Must precede the joins, as the readers loop until they see it.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(s.renderFinished());
    EXPECT_FALSE(s.renderInProgress());
    EXPECT_EQ(s.currentPass(), 1000);
}
