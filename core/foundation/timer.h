#ifndef TAVROSA_CORE_FOUNDATION_TIMER_H
#define TAVROSA_CORE_FOUNDATION_TIMER_H

// Named stopwatches and the machine's processor count.
//
// Note: POSIX declares a ::timer_t of its own in <time.h>; code that says `using namespace
// tavrosa` writes tavrosa::timer_t to avoid the clash.

#include <cstdint>
#include <map>
#include <string>

namespace tavrosa {

// One stopwatch. Readings are wall-clock milliseconds since the process started (a steady clock,
// so system clock changes do not disturb durations; 64 bits, so nothing wraps).
struct timerRecord_t {
    std::int64_t start = 0;
    std::int64_t finish = 0;
    bool started = false;
    bool stopped = false;
};

class timer_t {
public:
    timer_t() = default;
    timer_t(const timer_t&) = default;
    timer_t(timer_t&& other) noexcept : events(std::move(other.events)) { other.events.clear(); }
    timer_t& operator=(const timer_t&) = default;
    timer_t& operator=(timer_t&& other) noexcept {
        if (this != &other) {
            events = std::move(other.events);
            other.events.clear();
        }
        return *this;
    }
    ~timer_t() = default;

    // False when the name exists already (the first record stays).
    bool addEvent(const std::string& name);
    // Restarts the measurement; false for an unknown name.
    bool start(const std::string& name);
    // False for an unknown name or a timer that was not started since its last reset.
    bool stop(const std::string& name);
    // Clears the flags (not the readings), so that stop refuses until the next start.
    bool reset(const std::string& name);
    // Seconds from the last start to the last stop, whatever the flags say (a timer started but
    // not stopped gives a stale, possibly negative value); -1.0 for an unknown name.
    double getTime(const std::string& name);
    // Seconds from the last start until now, record unchanged; -1.0 for an unknown name.
    double getTimeNotStopping(const std::string& name);

    // Splits whole seconds off into days, hours and minutes; the rest, with the fraction, goes to
    // secs. A null unit is not split off, so the next smaller unit takes its share (without days,
    // hours can exceed 23). Parts of a negative duration are negative. secs must not be null.
    static void splitTime(double seconds, double* secs, int* mins = nullptr, int* hours = nullptr, int* days = nullptr);

protected:
    bool includes(const std::string& name) const;

    std::map<std::string, timerRecord_t> events;
};

class sysInfo_t {
public:
    // Logical processors of the machine, at least 1.
    int getNumSystemThreads() const;
};

// Defined with the other engine globals (globals.cpp); used from the caller's thread only.
extern timer_t gTimer;

} // namespace tavrosa

#endif
