#ifndef TAVROSA_CORE_FOUNDATION_LOGGER_H
#define TAVROSA_CORE_FOUNDATION_LOGGER_H

// The engine's logger. Every component reports through the one global `tavLog`:
//
//     tavLog.out(VL_WARNING) << "Scene: " << count << " objects skipped" << std::endl;
//
// `out` opens a message, `<<` appends values, std::endl closes it. A message is gathered on
// the thread that writes it and committed whole, under the logger's lock, when it is closed
// (or when the same thread opens the next one), so messages of several threads never mix and
// keep their own level. The console echo and the memory log see the same bytes they would if
// every value went out on its own.

#include <cstdint>
#include <ctime>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tavrosa {

// Verbosity levels; a smaller level is more important. A message of level L passes a
// threshold T when T >= L.
constexpr int VL_MUTE = 0;
constexpr int VL_ERROR = 1;
constexpr int VL_WARNING = 2;
constexpr int VL_PARAMS = 3;
constexpr int VL_INFO = 4;
constexpr int VL_VERBOSE = 5;
constexpr int VL_DEBUG = 6;

// One message of the memory log.
struct logEntry_t {
    logEntry_t(std::int64_t dateTime, double duration, int verbosity, std::string text)
        : eventDateTime(dateTime), eventDuration(duration), verbosityLevel(verbosity),
          description(std::move(text)) {}
    logEntry_t(const logEntry_t&) = default;
    logEntry_t(logEntry_t&&) = default;
    logEntry_t& operator=(const logEntry_t&) = default;
    logEntry_t& operator=(logEntry_t&&) = default;
    ~logEntry_t() = default;

    std::int64_t eventDateTime;  // seconds since 1970-01-01 00:00 UTC
    double eventDuration;        // whole seconds since the previous stored entry
    std::int32_t verbosityLevel;
    std::string description;     // ends in a line feed when closed with std::endl
};

// A console colour request. Codes are the 4-bit console attributes: blue 1, green 2, red 4
// combined (0 black ... 7 white); 0xffff means the console's own colour.
struct setColor {
    static constexpr unsigned int consoleOwn = 0xffff;

    setColor() : fg(consoleOwn), bg(consoleOwn), intense(false) {}
    setColor(unsigned int fgColor, unsigned int bgColor, bool intenseColor)
        : fg(fgColor), bg(bgColor == consoleOwn ? consoleOwn : bgColor * 16), intense(intenseColor) {}
    setColor(unsigned int fgColor, bool intenseColor) : fg(fgColor), bg(consoleOwn), intense(intenseColor) {}
    setColor(const setColor&) = default;
    setColor(setColor&&) = default;
    setColor& operator=(const setColor&) = default;
    setColor& operator=(setColor&&) = default;

    std::uint32_t fg;
    std::uint32_t bg;  // already moved into the background bits (code * 16)
    bool intense;
};

// Writes nothing into the stream; sets the colours of the process's standard-output console
// (only when it is a terminal).
std::ostream& operator<<(std::ostream& o, const setColor& c);

class tavrosaLog_t {
public:
    tavrosaLog_t();
    // A copy is a fresh logger with the defaults: nothing of the source is taken over.
    tavrosaLog_t(const tavrosaLog_t&);
    tavrosaLog_t& operator=(const tavrosaLog_t&) = delete;
    ~tavrosaLog_t();

    // ---- Messages --------------------------------------------------------------------------
    tavrosaLog_t& out(int verbosity_level);

    template <typename T>
    tavrosaLog_t& operator<<(const T& obj) {
        const unsigned destinations = openDestinations();
        if (destinations == 0) return *this;
        std::string logText;
        std::string consoleText;
        if (destinations & DEST_LOG) logText = formatDefault(obj);
        if (destinations & DEST_CONSOLE) {
            // The console echo follows standard output's own formatting state.
            if (consoleFormatIsDefault()) consoleText = (destinations & DEST_LOG) ? logText : formatDefault(obj);
            else consoleText = formatLikeConsole(obj);
        }
        appendToOpen(consoleText, logText);
        return *this;
    }

    // std::endl closes the message; other manipulators add what they write.
    tavrosaLog_t& operator<<(std::ostream& (*manipulator)(std::ostream&));

    // ---- Verbosity -------------------------------------------------------------------------
    int vlevel_from_string(std::string strVLevel) const;
    void setConsoleMasterVerbosity(const std::string& strVLevel);
    void setLogMasterVerbosity(const std::string& strVLevel);
    int getConsoleMasterVerbosity() const;
    int getLogMasterVerbosity() const;
    void setConsoleLogColorsEnabled(bool enabled);
    bool getConsoleLogColorsEnabled() const;

    // The clock that stamps messages (calendar seconds); null restores the system clock. Lets a
    // replay or a test give messages fixed times.
    using timeSource_t = std::int64_t (*)();
    void setTimeSource(timeSource_t source);

    // ---- Memory log ------------------------------------------------------------------------
    void clearMemoryLog();
    void clearAll();
    // A copy of the memory log, oldest first. The calling thread's open message is committed
    // first, so it reads what it has written.
    std::vector<logEntry_t> getMemoryLog();

    // ---- Formatting services ---------------------------------------------------------------
    std::string printTime(std::int64_t datetime) const;
    std::string printDate(std::int64_t datetime) const;
    std::string printDuration(double duration) const;
    std::string printDurationSimpleFormat(double duration) const;

    // ---- Settings and texts ----------------------------------------------------------------
    void setSaveLog(bool save_log) { saveLog = save_log; }
    bool getSaveLog() const { return saveLog; }
    void setSaveHTML(bool save_HTML) { saveHTML = save_HTML; }
    bool getSaveHTML() const { return saveHTML; }
    void setDrawAANoiseSettings(bool draw) { drawAANoiseSettings = draw; }
    bool getDrawAANoiseSettings() const { return drawAANoiseSettings; }
    void setDrawRenderSettings(bool draw) { drawRenderSettings = draw; }
    bool getDrawRenderSettings() const { return drawRenderSettings; }
    void setParamsBadgePosition(const std::string& badgePosition);
    bool getUseParamsBadge() const { return useParamsBadge; }
    bool isParamsBadgeTop() const { return useParamsBadge && paramsBadgeTop; }

    void setLoggingTitle(const std::string& title) { loggingTitle = title; }
    void setLoggingAuthor(const std::string& author) { loggingAuthor = author; }
    void setLoggingContact(const std::string& contact) { loggingContact = contact; }
    void setLoggingComments(const std::string& comments) { loggingComments = comments; }
    void setLoggingCustomIcon(const std::string& iconPath) { loggingCustomIcon = iconPath; }
    void setLoggingFontPath(const std::string& fontPath) { loggingFontPath = fontPath; }
    // The factor sizes the badge image and its text: one that is not a positive number counts
    // as 1, and it is held at most at 10.
    void setLoggingFontSizeFactor(const float& fontSizeFactor);
    std::string getLoggingTitle() const { return loggingTitle; }
    std::string getLoggingAuthor() const { return loggingAuthor; }
    std::string getLoggingContact() const { return loggingContact; }
    std::string getLoggingComments() const { return loggingComments; }
    std::string getLoggingCustomIcon() const { return loggingCustomIcon; }
    std::string getLoggingFontPath() const { return loggingFontPath; }
    float getLoggingFontSizeFactor() const { return loggingFontSizeFactor; }

    void setImagePath(const std::string& path) { imagePath = path; }
    void setRenderInfo(const std::string& info) { renderInfo = info; }
    void appendRenderSettings(const std::string& settings) { renderSettings += settings; }
    std::string getRenderSettings() const { return renderSettings; }
    void appendAANoiseSettings(const std::string& settings) { aaNoiseSettings += settings; }
    std::string getAANoiseSettings() const { return aaNoiseSettings; }

    // ---- Log files and statistics (log_files.cpp) ------------------------------------------
    // The text and HTML logs, written whole through a temporary file that then replaces the
    // target, so a failed save leaves the previous file in place. Each writes only when its flag
    // (saveLog, saveHTML) is set; true when the file was written.
    bool saveTxtLog(const std::string& name);
    bool saveHtmlLog(const std::string& name);

    void statsAdd(std::string statName, double statValue, double index = 0.0);
    void statsAdd(std::string statName, int statValue, double index = 0.0);
    void statsAdd(std::string statName, float statValue, double index = 0.0);
    void statsIncrementBucket(std::string statName, double value, double bucketPrecisionStep = 1.0,
                              double incrementAmount = 1.0);
    void statsIncrementBucket(std::string statName, int value, double bucketPrecisionStep = 1.0,
                              double incrementAmount = 1.0);
    void statsIncrementBucket(std::string statName, float value, double bucketPrecisionStep = 1.0,
                              double incrementAmount = 1.0);
    void statsClear();
    bool statsEmpty() const;
    unsigned int statsSize() const;
    bool getSaveStats() const { return !statsEmpty(); }
    void statsPrint(bool sorted = false) const;
    // Written directly in text mode; false when the file could not be written.
    bool statsSaveToFile(std::string filePath, bool sorted = false) const;
    int getBadgeHeight() const;
    void splitPath(const std::string& fullPath, std::string& directory, std::string& baseName,
                   std::string& extension) const;

private:
    enum : unsigned { DEST_CONSOLE = 1, DEST_LOG = 2 };

    // A message being gathered on one thread.
    struct message_t {
        std::uint64_t owner = 0;  // id of the logger it belongs to; 0: slot unused
        int level = 0;
        std::int64_t openedAt = 0;  // calendar seconds at `out`: the message's time
        unsigned destinations = 0;
        bool continuation = false;  // streamed without `out`: extends the last entry
        std::string consoleText;
        std::string logText;
    };
    friend struct loggerThreadMessages_t;

    template <typename T>
    static std::string formatDefault(const T& obj) {
        std::ostringstream s;
        put(s, obj);
        return s.str();
    }
    template <typename T>
    static std::string formatLikeConsole(const T& obj) {
        std::ostringstream s;
        copyConsoleFormat(s);
        put(s, obj);
        return s.str();
    }
    template <typename T>
    static void put(std::ostream& s, const T& obj) {
        if constexpr (std::is_enum_v<T>) s << +static_cast<std::underlying_type_t<T>>(obj);
        else s << obj;
    }
    static bool consoleFormatIsDefault();
    static void copyConsoleFormat(std::ostream& s);

    // Where the calling thread's open message goes (DEST_* bits); opens a continuation
    // message when the thread has none.
    unsigned openDestinations();
    void appendToOpen(const std::string& consoleText, const std::string& logText);
    message_t* threadMessage(bool create);
    void commitOwnMessage(bool endOfLine);
    void commitLocked(message_t& m, bool endOfLine);
    void writeConsolePrefix(std::ostream& o, int level, std::int64_t now, double duration) const;
    std::string statsTable(bool sorted) const;

    const std::uint64_t id;
    mutable std::mutex mutx;
    timeSource_t timeSource = nullptr;
    message_t fallback;  // used, under mutx, by a thread whose own buffer is already gone

    int verbLevel = VL_INFO;
    int consoleMasterVerbLevel = VL_INFO;
    int logMasterVerbLevel = VL_VERBOSE;
    std::vector<logEntry_t> memoryLog;
    std::string imagePath;
    bool paramsBadgeTop = true;
    bool useParamsBadge = false;
    bool saveLog = false;
    bool saveHTML = false;
    std::string loggingTitle;
    std::string loggingAuthor;
    std::string loggingContact;
    std::string loggingComments;
    std::string loggingCustomIcon;
    std::string loggingFontPath;
    float loggingFontSizeFactor = 1.f;
    std::string aaNoiseSettings;
    std::string renderSettings;
    std::string renderInfo;
    bool drawAANoiseSettings = true;
    bool drawRenderSettings = true;
    bool consoleLogColorsEnabled = true;
    std::int64_t previousConsoleEventDateTime = 0;
    std::int64_t previousLogEventDateTime = 0;
    std::unordered_map<std::string, double> statsMap;
};

extern tavrosaLog_t tavLog;

} // namespace tavrosa

#endif
