// The logger's files: the text and HTML logs beside a rendered image, the statistics table
// (console and CSV) and the badge height that follows from the logging settings.

#include "core/foundation/logger.h"

#include "core/foundation/file.h"
#include "core/foundation/platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <locale>
#include <stdexcept>

namespace tavrosa {

namespace {

// An unlisted level falls back to "LOG: ", so an entry is written whatever its level. Keep the
// cases in step with htmlLevelCell, which gives the same words for the HTML log.
const char* txtLevelTag(int level) {
    switch (level) {
    case VL_ERROR: return "ERROR: ";
    case VL_WARNING: return "WARNING: ";
    case VL_PARAMS: return "PARM: ";
    case VL_INFO: return "INFO: ";
    case VL_VERBOSE: return "VERB: ";
    case VL_DEBUG: return "DEBUG: ";
    default: return "LOG: ";
    }
}

// The returned text opens a table cell and leaves it open; saveHtmlLog adds the closing tag right
// after it. The background colour marks the level.
const char* htmlLevelCell(int level) {
    switch (level) {
    case VL_ERROR: return "<td BGCOLOR=#ff4040>ERROR: ";
    case VL_WARNING: return "<td BGCOLOR=#ffff00>WARNING: ";
    case VL_PARAMS: return "<td BGCOLOR=#80ffff>PARM: ";
    case VL_INFO: return "<td BGCOLOR=#40ff40>INFO: ";
    case VL_VERBOSE: return "<td BGCOLOR=#80ff80>VERB: ";
    case VL_DEBUG: return "<td BGCOLOR=#ff80ff>DEBUG: ";
    default: return "<td>LOG: ";
    }
}

// The page is opened in a browser: every caller-given text (titles, paths, log messages that
// carry object and file names) is escaped, in element text and attribute values alike.
std::string htmlEscape(const std::string& text) {
    // One pass over the input, so the ampersands it produces are not escaped again: "a<b" becomes
    // "a&lt;b", while an input that already reads "&lt;" becomes "&amp;lt;" and shows as typed.
    // Bytes of multi-byte UTF-8 characters go through the default case unchanged.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A link target: escaped, and a path that starts like a URL scheme other than a drive letter,
// http(s) or file (javascript:, data:, ...) is made relative so it stays a file name.
std::string htmlLink(const std::string& path) {
    const std::size_t colon = path.find(':');
    // A colon at position 1 is a drive letter ("C:/a.png") and one at 0 has no name before it, so
    // neither can be a scheme to neutralise.
    if (colon != std::string::npos && colon > 1) {
        // A scheme is a letter followed by letters, digits, "+", "-" or ".". In "dir/a:b.png" the
        // slash before the colon rules it out, so that path is only escaped.
        bool scheme = std::isalpha(static_cast<unsigned char>(path[0])) != 0;
        for (std::size_t i = 0; scheme && i < colon; ++i) {
            const unsigned char c = static_cast<unsigned char>(path[i]);
            scheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
        }
        if (scheme) {
            std::string name = path.substr(0, colon);
            // Browsers ignore case in scheme names, so the comparison is made in lower case:
            // "HTTPS:" counts as https.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // The "./" makes the browser read the colon as part of a file name: "data:x.png"
            // becomes "./data:x.png".
            if (name != "http" && name != "https" && name != "file") return "./" + htmlEscape(path);
        }
    }
    return htmlEscape(path);
}

std::string lowerCase(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for the negative values a signed
    // char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// saveHtmlLog copies these lines into the page's style element. The "tavrlog" selectors depend on
// the id that it writes on its tables, so both must change together.
const char* const kStyleSheet[] = {
    "body {font-family: Verdana, sans-serif; font-size:0.8em;}",
    "header, nav, section, article, footer",
    "{border:1px solid grey; margin:5px; padding:8px;}",
    "nav ul {margin:0; padding:0;}",
    "nav ul li {display:inline; margin:5px;}",
    "table {",
    "    width:100%;",
    "}",
    "table, th, td {",
    "    border: 1px solid black;",
    "    border-collapse: collapse;",
    "}",
    "th:first-child{",
    "    width:1%;",
    "    white-space:nowrap;",
    "}",
    "th, td {",
    "    padding: 5px;",
    "    text-align: left;",
    "}",
    "table#tavrlog tr:nth-child(even) {",
    "    background-color: #eee;",
    "}",
    "table#tavrlog tr:nth-child(odd) {",
    "   background-color:#fff;",
    "}",
    "table#tavrlog th\t{",
    "    background-color: black;",
    "    color: white;",
    "}",
};

std::string statKey(const std::string& name, double index) {
    // Builds the map key and also the first two columns of the table. Zero padding to 26
    // characters with 15 decimals makes text order follow numeric order for non-negative indexes
    // of up to ten integer digits: 2.5 becomes 0000000002.500000000000000 and sorts before 10.
    std::ostringstream s;
    // The classic locale guarantees a decimal point and no digit grouping; a comma inside a number
    // would break the comma-separated columns.
    s.imbue(std::locale::classic());
    s << name << ", " << std::setfill('0') << std::setw(26) << std::fixed << std::setprecision(15) << index << ", ";
    return s.str();
}

} // namespace

// ---- Text and HTML logs --------------------------------------------------------------------

namespace {
// The whole text through a temporary file that then replaces the file; false, never a throw, for
// a name that is not valid UTF-8 (an image path the application made of other bytes).
bool saveWhole(const std::string& name, const std::string& text) {
    try {
        return file_t(name).save(text, true);
    } catch (const std::range_error&) {
        return false;
    }
}
} // namespace

bool tavrosaLog_t::saveTxtLog(const std::string& name) {
    // False here means the text log is switched off, not that writing failed; only a failed write
    // also logs a warning.
    if (!saveLog) return false;
    // Works on its own copy of the entries, so messages logged while the text is being built do
    // not disturb the loop.
    const std::vector<logEntry_t> entries = getMemoryLog();

    std::string s;
    s += "Tavrosa Image Log file \n\n";
    s += "Image: \"" + imagePath + "\"\n\n";
    // The title, author, contact and comments lines appear only when set; the image and settings
    // blocks are written even when their values are empty.
    if (!loggingTitle.empty()) s += "Title: \"" + loggingTitle + "\"\n";
    if (!loggingAuthor.empty()) s += "Author: \"" + loggingAuthor + "\"\n";
    if (!loggingContact.empty()) s += "Contact: \"" + loggingContact + "\"\n";
    if (!loggingComments.empty()) s += "Comments: \"" + loggingComments + "\"\n";
    s += "\nRender Information:\n  " + renderInfo + "\n  " + renderSettings + "\n";
    s += "\nAA/Noise Control Settings:\n  " + aaNoiseSettings + "\n";
    if (!entries.empty()) {
        s += "\n";
        for (const logEntry_t& e : entries) {
            // No line break is added after the description, so a break between entries has to come
            // from the description itself.
            s += "[" + printDate(e.eventDateTime) + " " + printTime(e.eventDateTime) + " (" +
                 printDuration(e.eventDuration) + ")] " + txtLevelTag(e.verbosityLevel) + e.description;
        }
    }

    if (!saveWhole(name, s)) {
        out(VL_WARNING) << "Logger: could not save the text log \"" << name << "\"" << std::endl;
        return false;
    }
    return true;
}

bool tavrosaLog_t::saveHtmlLog(const std::string& name) {
    if (!saveHTML) return false;
    const std::vector<logEntry_t> entries = getMemoryLog();

    std::string directory, baseName, extension;
    splitPath(imagePath, directory, baseName, extension);
    // Folder dropped on purpose for the link: "out/a.png" is linked as "a.png", which resolves
    // when the page lies in the same folder as the image.
    const std::string imageName = baseName + "." + extension;
    const std::string imageText = htmlEscape(imageName);
    // The name is prepared twice: imageText is for display and the alt attribute, imageLink also
    // passes the scheme test and is for href and src.
    const std::string imageLink = htmlLink(imageName);

    // The old-browser block that loaded a compatibility script from the web is left out: the
    // page loads nothing from outside itself.
    std::string s;
    s += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n";
    s += "<title>Tavrosa Log: " + imageText + "</title>\n";
    s += "<style>\n";
    for (const char* line : kStyleSheet) s += std::string(line) + "\n";
    s += "</style>\n</head>\n\n<body>\n";

    const std::string ext = lowerCase(extension);
    // Only these formats are embedded as a picture; the test ignores case, so "PNG" counts. Any
    // other image still gets its plain link in the table below.
    if (!imagePath.empty() && (ext == "jpg" || ext == "jpeg" || ext == "png")) {
        s += "<a href=\"" + imageLink + "\" target=\"_blank\"><img src=\"" + imageLink + "\" width=\"768\" alt=\"" +
             imageText + "\"/></a>\n";
    }
    s += "<p /><table id=\"tavrlog\">\n";
    s += "<tr><th>Image file:</th><td><a href=\"" + imageLink + "\" target=\"_blank\">" + imageText + "</a></td></tr>\n";
    if (!loggingTitle.empty()) s += "<tr><th>Title:</th><td>" + htmlEscape(loggingTitle) + "</td></tr>\n";
    if (!loggingAuthor.empty()) s += "<tr><th>Author:</th><td>" + htmlEscape(loggingAuthor) + "</td></tr>\n";
    if (!loggingCustomIcon.empty()) {
        // Unlike the image, the icon keeps its path as given, folder included, so a relative one
        // is resolved from the page's own location.
        const std::string iconLink = htmlLink(loggingCustomIcon);
        s += "<tr><th></th><td><a href=\"" + iconLink + "\" target=\"_blank\"><img src=\"" + iconLink +
             "\" width=\"80\" alt=\"" + htmlEscape(loggingCustomIcon) + "\"/></a></td></tr>\n";
    }
    if (!loggingContact.empty()) s += "<tr><th>Contact:</th><td>" + htmlEscape(loggingContact) + "</td></tr>\n";
    if (!loggingComments.empty()) s += "<tr><th>Comments:</th><td>" + htmlEscape(loggingComments) + "</td></tr>\n";
    s += "</table>\n";

    s += "<p /><table id=\"tavrlog\">\n";
    s += "<tr><th>Render Information:</th><td><p>" + htmlEscape(renderInfo) + "</p><p>" + htmlEscape(renderSettings) +
         "</p></td></tr>\n";
    s += "<tr><th>AA/Noise Control Settings:</th><td>" + htmlEscape(aaNoiseSettings) + "</td></tr>\n";
    s += "</table>\n";

    if (!entries.empty()) {
        s += "<p /><table id=\"tavrlog\"><th>Date</th><th>Time</th><th>Dur.</th><th>Verbosity</th>"
             "<th>Description</th>\n";
        for (const logEntry_t& e : entries) {
            // The description is free text and has to be escaped, or a name containing "<" would
            // break the table.
            s += "<tr><td>" + printDate(e.eventDateTime) + "</td><td>" + printTime(e.eventDateTime) + "</td><td>" +
                 printDuration(e.eventDuration) + "</td>" + htmlLevelCell(e.verbosityLevel) + "</td><td>" +
                 htmlEscape(e.description) + "</td></tr>";
        }
        s += "\n</table></body></html>\n";
    }

    if (!saveWhole(name, s)) {
        out(VL_WARNING) << "Logger: could not save the HTML log \"" << name << "\"" << std::endl;
        return false;
    }
    return true;
}

void tavrosaLog_t::splitPath(const std::string& fullPath, std::string& directory, std::string& baseName,
                             std::string& extension) const {
    // Uses path_t so that log names and file operations split paths alike: "out/b.tar.gz" gives
    // "out", "b.tar" and "gz".
    const path_t path(fullPath);
    directory = path.getDirectory();
    baseName = path.getBaseName();
    extension = path.getExtension();
}

// ---- Statistics ----------------------------------------------------------------------------

void tavrosaLog_t::statsAdd(std::string statName, double statValue, double index) {
    // The mutex is not recursive, so the overloads and bucket methods that end up here must not
    // hold it when they call.
    std::lock_guard<std::mutex> lock(mutx);
    // A new key starts at 0, so the first call stores the value and later ones add to it: 2 and
    // then 3 under the same name and index leave 5. Indexes that print alike to 15 decimals share
    // one entry.
    statsMap[statKey(statName, index)] += statValue;
}

void tavrosaLog_t::statsAdd(std::string statName, int statValue, double index) {
    // The cast selects the double overload; with an int argument the call would pick this same
    // method and never end.
    statsAdd(std::move(statName), static_cast<double>(statValue), index);
}

void tavrosaLog_t::statsAdd(std::string statName, float statValue, double index) {
    statsAdd(std::move(statName), static_cast<double>(statValue), index);
}

void tavrosaLog_t::statsIncrementBucket(std::string statName, double value, double bucketPrecisionStep,
                                        double incrementAmount) {
    // A step that is not a positive number has no buckets (and would divide by zero).
    if (!(bucketPrecisionStep > 0.0) || !std::isfinite(bucketPrecisionStep)) return;
    // The index is the bucket's lower edge: 7.3 with a step of 2 gives floor(3.65) = 3, so bucket
    // 6. Rounding down rather than towards zero keeps the buckets around zero equally wide: -0.5
    // with a step of 1 goes to -1, not 0.
    const double index = std::floor(value / bucketPrecisionStep) * bucketPrecisionStep;
    statsAdd(std::move(statName), incrementAmount, index);
}

void tavrosaLog_t::statsIncrementBucket(std::string statName, int value, double bucketPrecisionStep,
                                        double incrementAmount) {
    // As in statsAdd, the cast to double leads to the overload that does the work, where the step
    // is checked.
    statsIncrementBucket(std::move(statName), static_cast<double>(value), bucketPrecisionStep, incrementAmount);
}

void tavrosaLog_t::statsIncrementBucket(std::string statName, float value, double bucketPrecisionStep,
                                        double incrementAmount) {
    statsIncrementBucket(std::move(statName), static_cast<double>(value), bucketPrecisionStep, incrementAmount);
}

void tavrosaLog_t::statsClear() {
    std::lock_guard<std::mutex> lock(mutx);
    statsMap.clear();
}

bool tavrosaLog_t::statsEmpty() const {
    std::lock_guard<std::mutex> lock(mutx);
    return statsMap.empty();
}

unsigned int tavrosaLog_t::statsSize() const {
    std::lock_guard<std::mutex> lock(mutx);
    // Counts entries, one per name and index pair, so a single statistic spread over five buckets
    // counts as five.
    return static_cast<unsigned int>(statsMap.size());
}

std::string tavrosaLog_t::statsTable(bool sorted) const {
    std::vector<std::pair<std::string, double>> rows;
    {
        // The lock covers only the copy. Sorting and formatting run after it is released, so
        // threads adding statistics are not held up by them.
        std::lock_guard<std::mutex> lock(mutx);
        rows.assign(statsMap.begin(), statsMap.end());
    }
    if (sorted) {
        std::sort(rows.begin(), rows.end(),
                  [](const std::pair<std::string, double>& a, const std::pair<std::string, double>& b) {
                      // Comparing the key text orders by name first and then, thanks to the zero
                      // padding in statKey, by index. Unsorted rows come in the map's own order.
                      return a.first < b.first;
                  });
    }
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << std::setprecision(16);
    s << "name, index, value\n";
    // The key already ends in ", ", so the value follows it directly: "rays,
    // 0000000002.000000000000000, 5".
    for (const auto& row : rows) s << row.first << row.second << "\n";
    return s.str();
}

void tavrosaLog_t::statsPrint(bool sorted) const {
    const std::string table = statsTable(sorted);
    // Standard output keeps this precision afterwards; later console echoes of floats follow it.
    std::cout << std::setprecision(16);
    std::cout << table;
}

bool tavrosaLog_t::statsSaveToFile(std::string filePath, bool sorted) const {
    const std::string table = statsTable(sorted);
    // Opens the target itself and empties it, so a write that fails leaves a partial file; the
    // text and HTML logs go through a temporary instead.
    std::FILE* f = platform::openFile(filePath, "w");
    if (!f) return false;
    const bool written = std::fwrite(table.data(), 1, table.size(), f) == table.size();
    // Closed before the results are combined, so the stream is released after a short write too,
    // and an error that only shows at the close still gives false.
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

// ---- Badge ---------------------------------------------------------------------------------

int tavrosaLog_t::getBadgeHeight() const {
    // Room for neither settings text gives 70, for one 110 and for both 150. The scaled height is
    // rounded up so nothing is cut: 70 with a factor of 0.33 is about 23.1 and gives 24.
    float base = 70.f;
    if (drawAANoiseSettings && drawRenderSettings) base = 150.f;
    else if (drawAANoiseSettings || drawRenderSettings) base = 110.f;
    // The setter keeps the factor within (0, 10], so the product is a sane image height.
    return static_cast<int>(std::ceil(base * loggingFontSizeFactor));
}

} // namespace tavrosa
