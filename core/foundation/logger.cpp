#include "core/foundation/logger.h"

#include "core/foundation/platform/platform.h"

#include <atomic>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <unordered_map>

namespace tavrosa {

namespace {

std::atomic<std::uint64_t> gNextLoggerId{1};

// Set when the calling thread's message buffers have been destroyed (thread exit, or the main
// thread's teardown before the static objects go). Trivially destructible, so it stays readable.
thread_local bool tThreadMessagesGone = false;

struct levelText_t {
    const char* tag;
    unsigned int color;
};

levelText_t levelText(int level) {
    switch (level) {
    case VL_ERROR: return {"] ERROR", 4};
    case VL_WARNING: return {"] WARNING", 6};
    case VL_PARAMS: return {"] PARM", 3};
    case VL_INFO: return {"] INFO", 2};
    case VL_VERBOSE: return {"] VERB", 2};
    case VL_DEBUG: return {"] DEBUG", 5};
    default: return {"] LOG", 7};  // VL_MUTE and every level outside the table
    }
}

// Console attribute colour (blue 1, green 2, red 4) to the platform's ANSI order (red 1,
// green 2, blue 4).
int ansiColor(unsigned int consoleColor) {
    const unsigned int c = consoleColor & 7u;
    return static_cast<int>(((c & 1u) << 2) | (c & 2u) | ((c & 4u) >> 2));
}

std::string formatTime(std::int64_t datetime, const char* format) {
    std::tm tm{};
    if (!platform::localTime(static_cast<std::time_t>(datetime), tm)) return std::string();
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

struct durationParts_t {
    long long h, m, s;
};

durationParts_t splitDuration(double duration) {
    // Truncated toward zero; values outside the range of a 64-bit count are not durations.
    long long total = 0;
    if (std::isfinite(duration) && std::fabs(duration) < 9.0e18) total = static_cast<long long>(duration);
    return {total / 3600, (total % 3600) / 60, total % 60};
}

// Whole seconds between two calendar times; a clock set back gives 0, not a negative span.
double secondsSince(std::int64_t previous, std::int64_t now) {
    return now > previous ? static_cast<double>(now - previous) : 0.0;
}

} // namespace

// The live loggers by id, so that a thread's teardown can hand a message it left open to its
// logger. Never destroyed: threads and loggers may end in any order at process exit. Lock order:
// the registry before a logger's own mutex.
namespace {
struct loggerRegistry_t {
    std::mutex mutx;
    std::unordered_map<std::uint64_t, tavrosaLog_t*> live;
};

loggerRegistry_t& loggerRegistry() {
    static loggerRegistry_t* registry = new loggerRegistry_t;
    return *registry;
}
} // namespace

// Every message a thread is writing, one slot per logger it writes to (normally one).
struct loggerThreadMessages_t {
    std::vector<tavrosaLog_t::message_t> slots;
    ~loggerThreadMessages_t() {
        tThreadMessagesGone = true;
        for (tavrosaLog_t::message_t& m : slots) {
            if (m.owner == 0 || m.destinations == 0) continue;
            loggerRegistry_t& registry = loggerRegistry();
            std::lock_guard<std::mutex> registryLock(registry.mutx);
            const auto it = registry.live.find(m.owner);
            if (it == registry.live.end()) continue;
            std::lock_guard<std::mutex> lock(it->second->mutx);
            it->second->commitLocked(m, false);
        }
    }
};

namespace {
void endThreadMessages(void* messages) { delete static_cast<loggerThreadMessages_t*>(messages); }

// The calling thread's messages, made on first use and handed back when the thread ends (through
// the platform's per-thread slot: see createThreadSlot for why not a thread_local object).
// Null when the system has no slot to give: every thread then writes through the shared fallback.
loggerThreadMessages_t* threadMessages() {
    static const int slot = platform::createThreadSlot(endThreadMessages);
    if (slot < 0) {
        tThreadMessagesGone = true;
        return nullptr;
    }
    auto* m = static_cast<loggerThreadMessages_t*>(platform::threadSlotValue(slot));
    if (!m) {
        m = new loggerThreadMessages_t;
        platform::setThreadSlotValue(slot, m);
    }
    return m;
}
} // namespace

// ---- setColor ------------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& o, const setColor& c) {
    // Only standard output's colours are set, and only on a terminal. What std::cout holds goes
    // out first so the escape lands in order with it.
    if (!platform::isTerminal(platform::stream_t::out)) return o;
    std::cout.flush();
    const bool ownFg = c.fg == setColor::consoleOwn;
    if (c.bg != setColor::consoleOwn || (ownFg && c.intense)) {
        // An explicit background (stored as code * 16), or the own foreground brightened, goes
        // out with the other layer in one step.
        const int bg = c.bg == setColor::consoleOwn ? -1 : ansiColor(c.bg >> 4);
        platform::setConsoleColors(platform::stream_t::out, ownFg ? -1 : ansiColor(c.fg), bg,
                                   c.intense || (!ownFg && (c.fg & 8u) != 0));
    } else if (ownFg) {
        // Both layers at the terminal's own colours.
        platform::resetConsoleColor(platform::stream_t::out);
    } else {
        platform::setConsoleColor(platform::stream_t::out, ansiColor(c.fg), c.intense || (c.fg & 8u) != 0);
    }
    std::fflush(stdout);
    return o;
}

// ---- Construction --------------------------------------------------------------------------

tavrosaLog_t::tavrosaLog_t() : id(gNextLoggerId.fetch_add(1)) {
    loggerRegistry_t& registry = loggerRegistry();
    std::lock_guard<std::mutex> lock(registry.mutx);
    registry.live[id] = this;
}

tavrosaLog_t::tavrosaLog_t(const tavrosaLog_t&) : tavrosaLog_t() {}

tavrosaLog_t::~tavrosaLog_t() {
    loggerRegistry_t& registry = loggerRegistry();
    std::lock_guard<std::mutex> lock(registry.mutx);
    registry.live.erase(id);
}

// ---- Per-thread messages -------------------------------------------------------------------

tavrosaLog_t::message_t* tavrosaLog_t::threadMessage(bool create) {
    if (tThreadMessagesGone) return nullptr;
    loggerThreadMessages_t* messages = threadMessages();
    if (!messages) return nullptr;
    auto& slots = messages->slots;
    message_t* freeSlot = nullptr;
    for (auto& m : slots) {
        if (m.owner == id) return &m;
        if (m.owner == 0 && !freeSlot) freeSlot = &m;
    }
    if (!create) return nullptr;
    if (!freeSlot) {
        slots.emplace_back();
        freeSlot = &slots.back();
    }
    freeSlot->owner = id;
    return freeSlot;
}

void tavrosaLog_t::commitLocked(message_t& m, bool endOfLine) {
    // Stamped when it was opened, not now: continuations add to an entry and need no time.
    const std::int64_t now = m.openedAt;
    if (m.destinations & DEST_LOG) {
        if (m.continuation) {
            // Values streamed without `out` extend the last entry; with none they are dropped.
            if (!memoryLog.empty()) memoryLog.back().description += m.logText;
        } else {
            if (previousLogEventDateTime == 0) previousLogEventDateTime = now;
            const double duration = secondsSince(previousLogEventDateTime, now);
            memoryLog.emplace_back(now, duration, m.level, std::move(m.logText));
            previousLogEventDateTime = now;
        }
    }
    if (m.destinations & DEST_CONSOLE) {
        if (!m.continuation) {
            if (previousConsoleEventDateTime == 0) previousConsoleEventDateTime = now;
            const double duration = secondsSince(previousConsoleEventDateTime, now);
            writeConsolePrefix(std::cout, m.level, now, duration);
            previousConsoleEventDateTime = now;
        }
        std::cout.write(m.consoleText.data(), static_cast<std::streamsize>(m.consoleText.size()));
        if (endOfLine) std::cout.flush();
    }
    m.consoleText.clear();
    m.logText.clear();
    m.destinations = 0;
    m.continuation = false;
    m.owner = 0;
}

void tavrosaLog_t::writeConsolePrefix(std::ostream& o, int level, std::int64_t now, double duration) const {
    const levelText_t lt = levelText(level);
    if (consoleLogColorsEnabled) o << setColor(lt.color, false);
    o << "[" << printTime(now) << lt.tag;
    if (duration != 0.0) o << " (" << printDurationSimpleFormat(duration) << "): ";
    else o << ": ";
    if (consoleLogColorsEnabled) o << setColor();
}

void tavrosaLog_t::commitOwnMessage(bool endOfLine) {
    if (message_t* m = threadMessage(false)) {
        std::lock_guard<std::mutex> lock(mutx);
        commitLocked(*m, endOfLine);
    } else if (tThreadMessagesGone) {
        std::lock_guard<std::mutex> lock(mutx);
        if (fallback.owner != 0) commitLocked(fallback, endOfLine);
    }
}

tavrosaLog_t& tavrosaLog_t::out(int verbosity_level) {
    message_t* m = threadMessage(true);
    std::lock_guard<std::mutex> lock(mutx);
    if (!m) m = &fallback;
    // A message left open by this thread is complete now.
    if (m->owner != 0 && m->destinations != 0) commitLocked(*m, false);
    verbLevel = verbosity_level;
    m->owner = id;
    m->level = verbosity_level;
    m->openedAt = timeSource ? timeSource() : static_cast<std::int64_t>(std::time(nullptr));
    m->continuation = false;
    m->destinations = 0;
    if (logMasterVerbLevel >= verbosity_level) m->destinations |= DEST_LOG;
    if (consoleMasterVerbLevel >= verbosity_level) m->destinations |= DEST_CONSOLE;
    return *this;
}

unsigned tavrosaLog_t::openDestinations() {
    message_t* m = threadMessage(false);
    if (!m) {
        if (tThreadMessagesGone) {
            std::lock_guard<std::mutex> lock(mutx);
            if (fallback.owner == 0) {
                fallback.owner = id;
                fallback.level = verbLevel;
                fallback.continuation = true;
                fallback.destinations = (logMasterVerbLevel >= verbLevel ? DEST_LOG : 0u) |
                                        (consoleMasterVerbLevel >= verbLevel ? DEST_CONSOLE : 0u);
            }
            return fallback.destinations;
        }
        // Values without an open message continue the latest one, at the latest level opened.
        m = threadMessage(true);
        std::lock_guard<std::mutex> lock(mutx);
        m->level = verbLevel;
        m->continuation = true;
        m->destinations = (logMasterVerbLevel >= verbLevel ? DEST_LOG : 0u) |
                          (consoleMasterVerbLevel >= verbLevel ? DEST_CONSOLE : 0u);
    }
    return m->destinations;
}

void tavrosaLog_t::appendToOpen(const std::string& consoleText, const std::string& logText) {
    message_t* m = threadMessage(false);
    std::unique_lock<std::mutex> lock(mutx, std::defer_lock);
    if (!m) {
        if (!tThreadMessagesGone) return;
        lock.lock();
        m = &fallback;
        if (m->owner == 0) return;
    }
    if (m->destinations & DEST_CONSOLE) m->consoleText += consoleText;
    if (m->destinations & DEST_LOG) m->logText += logText;
}

tavrosaLog_t& tavrosaLog_t::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    // Apply the manipulator to a scratch stream to learn what it writes: std::endl writes a line
    // feed, which closes the message; std::flush writes nothing.
    std::ostringstream probe;
    manipulator(probe);
    const std::string text = probe.str();
    if (text.empty()) {
        std::lock_guard<std::mutex> lock(mutx);
        std::cout.flush();
        return *this;
    }
    if (openDestinations() != 0) appendToOpen(text, text);
    if (text.back() == '\n') commitOwnMessage(true);
    return *this;
}

bool tavrosaLog_t::consoleFormatIsDefault() {
    // Only flags and precision: reading the fill character may initialise it, which is a write.
    return std::cout.flags() == (std::ios_base::skipws | std::ios_base::dec) && std::cout.precision() == 6;
}

void tavrosaLog_t::copyConsoleFormat(std::ostream& s) {
    s.flags(std::cout.flags());
    s.precision(std::cout.precision());
}

// ---- Verbosity -----------------------------------------------------------------------------

int tavrosaLog_t::vlevel_from_string(std::string strVLevel) const {
    if (strVLevel == "debug") return VL_DEBUG;
    if (strVLevel == "verbose") return VL_VERBOSE;
    if (strVLevel == "info") return VL_INFO;
    if (strVLevel == "params") return VL_PARAMS;
    if (strVLevel == "warning") return VL_WARNING;
    if (strVLevel == "error") return VL_ERROR;
    if (strVLevel == "mute") return VL_MUTE;
    if (strVLevel == "disabled") return VL_MUTE;
    return VL_VERBOSE;
}

namespace {
int clampLevel(int level) { return level < VL_MUTE ? VL_MUTE : (level > VL_DEBUG ? VL_DEBUG : level); }
} // namespace

void tavrosaLog_t::setConsoleMasterVerbosity(const std::string& strVLevel) {
    const int level = clampLevel(vlevel_from_string(strVLevel));
    std::lock_guard<std::mutex> lock(mutx);
    consoleMasterVerbLevel = level;
}

void tavrosaLog_t::setLogMasterVerbosity(const std::string& strVLevel) {
    const int level = clampLevel(vlevel_from_string(strVLevel));
    std::lock_guard<std::mutex> lock(mutx);
    logMasterVerbLevel = level;
}

int tavrosaLog_t::getConsoleMasterVerbosity() const {
    std::lock_guard<std::mutex> lock(mutx);
    return consoleMasterVerbLevel;
}

int tavrosaLog_t::getLogMasterVerbosity() const {
    std::lock_guard<std::mutex> lock(mutx);
    return logMasterVerbLevel;
}

void tavrosaLog_t::setConsoleLogColorsEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutx);
    consoleLogColorsEnabled = enabled;
}

bool tavrosaLog_t::getConsoleLogColorsEnabled() const {
    std::lock_guard<std::mutex> lock(mutx);
    return consoleLogColorsEnabled;
}

void tavrosaLog_t::setTimeSource(timeSource_t source) {
    std::lock_guard<std::mutex> lock(mutx);
    timeSource = source;
}

// ---- Memory log ----------------------------------------------------------------------------

void tavrosaLog_t::clearMemoryLog() {
    // This thread's open message belongs to the log being cleared; what it streams next is
    // dropped from the memory log, as with any value streamed into an empty log.
    commitOwnMessage(false);
    std::lock_guard<std::mutex> lock(mutx);
    memoryLog.clear();
}

void tavrosaLog_t::clearAll() {
    commitOwnMessage(false);
    std::lock_guard<std::mutex> lock(mutx);
    memoryLog.clear();
    statsMap.clear();
    imagePath.clear();
    loggingTitle.clear();
    loggingAuthor.clear();
    loggingContact.clear();
    loggingComments.clear();
    loggingCustomIcon.clear();
    aaNoiseSettings.clear();
    renderSettings.clear();
}

std::vector<logEntry_t> tavrosaLog_t::getMemoryLog() {
    commitOwnMessage(false);
    std::lock_guard<std::mutex> lock(mutx);
    return memoryLog;
}

// ---- Formatting services -------------------------------------------------------------------

std::string tavrosaLog_t::printTime(std::int64_t datetime) const { return formatTime(datetime, "%H:%M:%S"); }

std::string tavrosaLog_t::printDate(std::int64_t datetime) const { return formatTime(datetime, "%Y-%m-%d"); }

std::string tavrosaLog_t::printDuration(double duration) const {
    const durationParts_t d = splitDuration(duration);
    std::ostringstream s;
    if (d.h > 0) {
        s << "+" << std::setw(3) << d.h << "h " << std::setw(2) << d.m << "m " << std::setw(2) << d.s << "s";
        return s.str();
    }
    s << "     ";
    if (d.m > 0) s << "+" << std::setw(2) << d.m << "m " << std::setw(2) << d.s << "s";
    else {
        s << "    ";
        if (d.s > 0) s << "+" << std::setw(2) << d.s << "s";
        else s << "    ";
    }
    return s.str();
}

std::string tavrosaLog_t::printDurationSimpleFormat(double duration) const {
    const durationParts_t d = splitDuration(duration);
    std::ostringstream s;
    if (d.h > 0) s << "+" << std::setw(2) << d.h << "h" << std::setw(2) << d.m << "m" << std::setw(2) << d.s << "s";
    else if (d.m > 0) s << "+" << std::setw(2) << d.m << "m" << std::setw(2) << d.s << "s";
    else if (d.s > 0) s << "+" << std::setw(2) << d.s << "s";
    return s.str();
}

// ---- Settings ------------------------------------------------------------------------------

void tavrosaLog_t::setLoggingFontSizeFactor(const float& fontSizeFactor) {
    float factor = fontSizeFactor;
    if (!(factor > 0.f) || !std::isfinite(factor)) factor = 1.f;
    loggingFontSizeFactor = factor > 10.f ? 10.f : factor;
}

void tavrosaLog_t::setParamsBadgePosition(const std::string& badgePosition) {
    if (badgePosition == "top") {
        useParamsBadge = true;
        paramsBadgeTop = true;
    } else if (badgePosition == "bottom") {
        useParamsBadge = true;
        paramsBadgeTop = false;
    } else {
        useParamsBadge = false;
        paramsBadgeTop = false;
    }
}

} // namespace tavrosa
