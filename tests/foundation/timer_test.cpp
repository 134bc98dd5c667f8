#include "core/foundation/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using tavrosa::sysInfo_t;

TEST(Timer, SplitTime) {
    struct row_t {
        double seconds;
        bool mins, hours, days;
        double secs;
        int m, h, d;
    };
    const row_t rows[] = {
        {93784.5, true, true, true, 4.5, 3, 2, 1},     // 1 d 2 h 3 min 4.5 s
        {93784.5, true, true, false, 4.5, 3, 26, -1},  // no days: hours go past 23
        {93784.5, true, false, true, 4.5, 123, -1, 1}, // no hours: minutes go past 59
        {93784.5, false, true, true, 184.5, -1, 2, 1}, // no minutes: seconds go past 59
        {59.9, true, true, true, 59.9, 0, 0, 0},
        {-3725.5, true, true, true, -5.5, -2, -1, 0},  // truncation toward zero
        {0.25, false, false, false, 0.25, -1, -1, -1},
        {86400.0, true, true, true, 0.0, 0, 0, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.seconds);
        double secs = -99;
        int m = -1, h = -1, d = -1;
        tavrosa::timer_t::splitTime(r.seconds, &secs, r.mins ? &m : nullptr, r.hours ? &h : nullptr,
                                    r.days ? &d : nullptr);
        // Only whole seconds are subtracted, which is exact for these values.
        EXPECT_DOUBLE_EQ(secs, r.secs);
        EXPECT_EQ(m, r.m);
        EXPECT_EQ(h, r.h);
        EXPECT_EQ(d, r.d);
    }
}

TEST(Timer, EventLifecycle) {
    tavrosa::timer_t t;
    EXPECT_FALSE(t.start("x"));
    EXPECT_FALSE(t.stop("x"));
    EXPECT_FALSE(t.reset("x"));
    EXPECT_EQ(t.getTime("x"), -1.0);
    EXPECT_EQ(t.getTimeNotStopping("x"), -1.0);

    EXPECT_TRUE(t.addEvent("x"));
    EXPECT_EQ(t.getTime("x"), 0.0);
    EXPECT_FALSE(t.stop("x")); // never started
    EXPECT_TRUE(t.start("x"));
    EXPECT_TRUE(t.stop("x"));
    EXPECT_TRUE(t.reset("x"));
    EXPECT_FALSE(t.stop("x")); // reset: refused until the next start
    EXPECT_TRUE(t.start("x"));
    EXPECT_FALSE(t.addEvent("x")); // the running record stays
    EXPECT_TRUE(t.stop("x"));
    EXPECT_GE(t.getTime("x"), 0.0);

    tavrosa::timer_t moved(std::move(t));
    EXPECT_FALSE(t.start("x"));
    EXPECT_TRUE(moved.start("x"));
    tavrosa::timer_t copy;
    copy = moved;
    EXPECT_TRUE(copy.stop("x"));
}

TEST(Timer, MeasuresWallTimeNotProcessorTime) {
    // A sleeping thread uses no processor time; a process clock would report about zero.
    tavrosa::timer_t t;
    t.addEvent("sleep");
    t.start("sleep");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_GE(t.getTimeNotStopping("sleep"), 0.05);
    t.stop("sleep");
    EXPECT_GE(t.getTime("sleep"), 0.05);

    // Restarting measures from the second start: no longer than the wall time around the two calls
    // (plus the readings' millisecond step), while the first start lies 60 ms back. Bounding by the
    // time around the calls, not a fixed 50 ms, keeps a busy machine from failing the test.
    const auto before = std::chrono::steady_clock::now();
    t.start("sleep");
    t.stop("sleep");
    const std::chrono::duration<double> around = std::chrono::steady_clock::now() - before;
    EXPECT_LE(t.getTime("sleep"), around.count() + 0.001);
}

TEST(SysInfo, AtLeastOneProcessor) { EXPECT_GE(sysInfo_t().getNumSystemThreads(), 1); }
