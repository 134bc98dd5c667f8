/*
 * Measures named durations as differences of millisecond readings kept in a map, and splits
 * seconds into larger units for reports. An event must be added before it can be started, and
 * started before it can be stopped. Nothing here locks the map, so calls on one timer must not
 * overlap between threads.
 */
#include "core/foundation/timer.h"

#include "core/foundation/platform/platform.h"

#include <chrono>

namespace tavrosa {

namespace {

// Milliseconds since the first reading in this process (taken at load by the static below).
std::int64_t clockMs() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point origin = clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - origin).count();
}

[[maybe_unused]] const std::int64_t loadReading = clockMs();

} // namespace

bool timer_t::addEvent(const std::string& name) { return events.emplace(name, timerRecord_t{}).second; }

bool timer_t::start(const std::string& name) {
    auto it = events.find(name);
    if (it == events.end()) return false;
    it->second.start = clockMs();
    it->second.started = true;
    return true;
}

// The started flag stays set, so a second stop overwrites finish and measures from the same start.
bool timer_t::stop(const std::string& name) {
    auto it = events.find(name);
    if (it == events.end() || !it->second.started) return false;
    it->second.finish = clockMs();
    it->second.stopped = true;
    return true;
}

bool timer_t::reset(const std::string& name) {
    auto it = events.find(name);
    if (it == events.end()) return false;
    it->second.started = false;
    it->second.stopped = false;
    return true;
}

double timer_t::getTime(const std::string& name) {
    auto it = events.find(name);
    if (it == events.end()) return -1.0;
    return static_cast<double>(it->second.finish - it->second.start) / 1000.0;
}

// An event that was never started has start 0, so this gives the time since the clock's origin.
double timer_t::getTimeNotStopping(const std::string& name) {
    auto it = events.find(name);
    if (it == events.end()) return -1.0;
    return static_cast<double>(clockMs() - it->second.start) / 1000.0;
}

bool timer_t::includes(const std::string& name) const { return events.count(name) != 0; }

void timer_t::splitTime(double seconds, double* secs, int* mins, int* hours, int* days) {
    // Durations beyond the int range are clamped: the split is for reports, not arithmetic.
    const double clamped = seconds > 2147483647.0 ? 2147483647.0 : (seconds < -2147483648.0 ? -2147483648.0 : seconds);
    // A NaN passes through both clamp tests and must not be cast to int, so it counts as 0 whole
    // seconds; secs then becomes NaN.
    const int whole = clamped != clamped ? 0 : static_cast<int>(clamped);
    // For 93784.5 with all units: 1 day (rest 7384), 2 hours (rest 184), 3 minutes (rest 4), and
    // secs = 93784.5 - 93780 = 4.5.
    int rest = whole;
    if (days) {
        *days = whole / 86400;
        rest = whole % 86400;
    }
    if (hours) {
        *hours = rest / 3600;
        rest %= 3600;
    }
    if (mins) {
        *mins = rest / 60;
        rest %= 60;
    }
    *secs = seconds - static_cast<double>(whole - rest);
}

int sysInfo_t::getNumSystemThreads() const { return platform::processorCount(); }

} // namespace tavrosa
