#include "core/foundation/progress_bar.h"

#include "core/foundation/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <thread>
#include <vector>

using tavrosa::ConsoleProgressBar_t;

namespace {

// The line as the bar draws it with D cells done out of `cells`, at P percent.
std::string line(int cells, int done, int percent) {
    return "\rProgress: [" + std::string(done, '#') + std::string(cells - done, ' ') + "] (" +
           std::to_string(percent) + "%)";
}

template <typename F>
std::string drawn(F&& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

// Colour requests write nothing when standard output is not a terminal (as under test), so the
// text is the same with colours on or off; both settings must give it.
class ProgressBar : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        saved = tavrosa::tavLog.getConsoleLogColorsEnabled();
        tavrosa::tavLog.setConsoleLogColorsEnabled(GetParam());
    }
    void TearDown() override { tavrosa::tavLog.setConsoleLogColorsEnabled(saved); }
    bool saved = true;
};

} // namespace

TEST_P(ProgressBar, DrawsAtStartHalfAndDone) {
    ConsoleProgressBar_t bar;
    EXPECT_EQ(drawn([&] { bar.init(100); }), line(58, 0, 0));
    EXPECT_EQ(drawn([&] { bar.update(0); }), "");
    EXPECT_EQ(drawn([&] { bar.update(1); }), ""); // 0.58 cells: nothing grows
    EXPECT_EQ(drawn([&] { bar.update(49); }), line(58, 29, 50));
    EXPECT_EQ(drawn([&] { bar.update(1); }), ""); // 29.58 cells: the percentage alone redraws nothing
    EXPECT_FLOAT_EQ(bar.getPercent(), 51.0f);
    EXPECT_EQ(drawn([&] { bar.done(); }), line(58, 58, 100) + "\n");
    EXPECT_FLOAT_EQ(bar.getPercent(), 51.0f); // done changes no counter
    EXPECT_FLOAT_EQ(bar.getTotalSteps(), 100.0f);
}

TEST_P(ProgressBar, OverflowAndEmptyTasks) {
    ConsoleProgressBar_t bar;
    drawn([&] { bar.init(4); });
    EXPECT_EQ(drawn([&] { bar.update(9); }), line(58, 58, 100));
    EXPECT_FLOAT_EQ(bar.getPercent(), 100.0f);

    drawn([&] { bar.init(0); });
    EXPECT_EQ(drawn([&] { bar.update(5); }), "");
    EXPECT_FLOAT_EQ(bar.getPercent(), 0.0f);
    EXPECT_EQ(drawn([&] { bar.update(-7); }), "");
    EXPECT_EQ(drawn([&] { bar.done(); }), line(58, 58, 100) + "\n");
}

TEST_P(ProgressBar, NarrowBars) {
    ConsoleProgressBar_t none(22);
    EXPECT_EQ(drawn([&] { none.init(3); }), "\rProgress: [] (0%)");
    EXPECT_EQ(drawn([&] { none.update(3); }), "");
    EXPECT_EQ(drawn([&] { none.done(); }), "\rProgress: [] (100%)\n");

    ConsoleProgressBar_t tooNarrow(5);
    EXPECT_EQ(drawn([&] { tooNarrow.init(3); }), "\rProgress: [] (0%)");

    ConsoleProgressBar_t ten(32);
    drawn([&] { ten.init(3); });
    EXPECT_EQ(drawn([&] { ten.update(1); }), line(10, 3, 33));
    EXPECT_EQ(drawn([&] { ten.update(1); }), line(10, 6, 66));
}

// Counts and widths at the ends of the int range saturate instead of overflowing (the
// sanitizer build fails on a signed overflow).
TEST_P(ProgressBar, ExtremeCountsAndWidthsSaturate) {
    ConsoleProgressBar_t negative(INT_MIN);
    EXPECT_EQ(drawn([&] { negative.init(1); }), "\rProgress: [] (0%)");

    const struct {
        const char* what;
        int total;
        std::vector<int> steps;
        std::string lastDrawn;
        float percent;
    } cases[] = {
        {"past the largest count", INT_MAX, {INT_MAX, INT_MAX, 1}, "", 100.0f},
        {"back from below the smallest count", 10, {INT_MIN, INT_MIN, INT_MAX, 10}, line(58, 52, 90), 90.0f},
        {"back from the largest count", 4, {INT_MAX, INT_MAX, INT_MIN, 3}, line(58, 29, 50), 50.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleProgressBar_t bar;
        drawn([&] { bar.init(c.total); });
        std::string last;
        for (int s : c.steps) last = drawn([&] { bar.update(s); });
        EXPECT_EQ(last, c.lastDrawn);
        EXPECT_FLOAT_EQ(bar.getPercent(), c.percent);
    }
}

INSTANTIATE_TEST_SUITE_P(Colors, ProgressBar, ::testing::Bool());

TEST(ProgressBarPercent, WholePercentRoundedHalfAway) {
    struct row_t {
        int total, done;
        float percent;
    };
    const row_t rows[] = {{8, 1, 13.0f}, {8, 3, 38.0f}, {8, 4, 50.0f}, {3, 2, 67.0f}, {200, 1, 1.0f}, {1000, 4, 0.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.done);
        ConsoleProgressBar_t bar;
        drawn([&] {
            bar.init(r.total);
            bar.update(r.done);
        });
        EXPECT_EQ(bar.getPercent(), r.percent);
    }
}

TEST(ProgressBarPercent, Tags) {
    ConsoleProgressBar_t bar;
    EXPECT_EQ(bar.getTag(), "");
    bar.setTag("Rendering pass 2");
    EXPECT_EQ(bar.getTag(), "Rendering pass 2");
    bar.setTag(std::string("x"));
    EXPECT_EQ(bar.getTag(), "x");
    EXPECT_EQ(drawn([&] { bar.init(2); }), line(58, 0, 0)); // the tag is never printed
}

TEST(ProgressBarThreads, UpdatesUnderCallerLock) {
    ConsoleProgressBar_t bar;
    const int threads = 4, perThread = 500;
    const std::string out = drawn([&] {
        bar.init(threads * perThread);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < perThread; ++i) {
                    std::lock_guard<std::mutex> lock(bar.mutx);
                    bar.update(1);
                }
            });
        for (auto& w : workers) w.join();
    });
    EXPECT_FLOAT_EQ(bar.getPercent(), 100.0f);
    // One step is far less than a cell, so every cell is drawn once: init and 58 growth redraws.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), 59);
    EXPECT_EQ(out.substr(out.size() - line(58, 58, 100).size()), line(58, 58, 100));
}
