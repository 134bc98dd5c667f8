/*
 * Splits and joins paths, moves typed values through a C stream, and replaces, renames, removes
 * and lists files through the platform layer. A path is checked as strict UTF-8 where it is about
 * to go to the operating system, so a malformed one throws while ordinary failures come back as
 * false, null or -1. The typed appends and reads funnel into one raw byte pair that refuses a
 * closed file and a short transfer. Whole-file saves close the file's own stream first, then
 * either rewrite the target directly or lend the file a temporary stream through replaceWith.
 */
#include "core/foundation/file.h"

#include "core/foundation/platform/platform.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tavrosa {

namespace {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): exactly the strings
// that convert to UTF-16 and back unchanged.
bool isValidUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p++;
        if (c < 0x80) continue;
        int more;
        std::uint32_t cp;
        // `more` is the number of continuation bytes still to come. C0 and C1 could only start
        // overlong forms and F5 upwards lies beyond U+10FFFF, so neither is accepted as a lead
        // byte. Example: E2 82 AC starts with cp = 2, becomes 130, then 0x20AC.
        if (c >= 0xC2 && c <= 0xDF) { more = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { more = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { more = 3; cp = c & 0x07; }
        else return false;
        // A sequence cut off by the end of the string is refused here, before the loop could read
        // past the buffer.
        if (end - p < more) return false;
        for (int i = 0; i < more; ++i) {
            const unsigned cc = *p++;
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Two-byte overlongs are already excluded by the C2 bound. E0 80 80 is one this catches:
        // it decodes to 0, below 0x800.
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000)) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        // Needed because the lead byte F4 reaches further than Unicode does: F4 90 80 80 decodes
        // to 0x110000.
        if (cp > 0x10FFFF) return false;
    }
    return true;
}

// The path as the operating system takes it; invalid UTF-8 cannot be converted.
const std::string& osPath(const std::string& utf8) {
    // The result is the caller's own string, not a copy, so a reference kept to it lives only as
    // long as the argument.
    if (!isValidUtf8(utf8)) throw std::range_error("bad conversion");
    return utf8;
}

// Shifting fixes the byte order whatever the processor's own: 0x01020304 is stored as 04 03 02 01.
void putLE32(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}

std::uint32_t getLE32(const char* in) {
    std::uint32_t v = 0;
    // Plain char may be signed; without the step through unsigned char a byte such as 0x80 would
    // widen to 0xFFFFFF80 and spoil the higher bytes.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return v;
}

// Writes a whole file in place.
bool writeWholeFile(const std::string& path, const char* data, std::size_t size) {
    // Mode "wb" empties an existing file at once, so a later failure leaves it cut short;
    // replaceWith is the way that keeps the old content.
    std::FILE* f = file_t::open(path, "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // The flush is skipped after a short write, but the close below stands first in its condition,
    // so the stream is closed either way.
    ok = ok && std::fflush(f) == 0;
    // A failing close can still mean lost bytes (delayed write errors).
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

} // namespace

// ---- path_t ---------------------------------------------------------------------------------

path_t::path_t(const std::string& fullPath) {
    const std::size_t sep = fullPath.find_last_of("\\/");
    std::string fileName;
    if (sep != std::string::npos) {
        directory = fullPath.substr(0, sep);
        fileName = fullPath.substr(sep + 1);
    }
    // Covers both no separator and one at position 0. getFullPath writes "/" only after a
    // non-empty directory, so "/name.ext" would lose its leading slash if it were split off.
    if (directory.empty()) fileName = fullPath;
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) {
        baseName = fileName;
    } else {
        // Only the last dot splits: "b.tar.gz" gives "b.tar" and "gz", and ".profile" gives an
        // empty base name with the extension "profile".
        baseName = fileName.substr(0, dot);
        extension = fileName.substr(dot + 1);
    }
}

path_t::path_t(const std::string& dir, const std::string& name, const std::string& ext)
    : directory(dir), baseName(name), extension(ext) {}

// Separators inside the directory stay as they were given: "a\b\c.txt" comes back as "a\b/c.txt".
std::string path_t::getFullPath() const {
    std::string full;
    if (!directory.empty()) full += directory + "/";
    full += baseName;
    if (!extension.empty()) full += "." + extension;
    return full;
}

std::string path_t::getParent(const std::string& p) {
    const std::size_t sep = p.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : p.substr(0, sep);
}

// ---- file_t: life and streams ---------------------------------------------------------------

file_t::file_t(const std::string& p) : path(p) {}
file_t::file_t(const path_t& p) : path(p) {}
file_t::file_t(const file_t& other) : path(other.path) {}

file_t& file_t::operator=(const file_t& other) {
    // Without this test, assigning a file to itself would close its stream.
    if (this != &other) {
        close();
        path = other.path;
    }
    return *this;
}

file_t::~file_t() { close(); }

bool file_t::open(const std::string& accessMode) {
    if (handle) return false;
    handle = open(path, accessMode);
    return handle != nullptr;
}

std::FILE* file_t::open(const std::string& p, const std::string& accessMode) {
    return platform::openFile(osPath(p), osPath(accessMode).c_str());
}

std::FILE* file_t::open(const path_t& p, const std::string& accessMode) { return open(p.getFullPath(), accessMode); }

int file_t::close() {
    if (!handle) return 0;
    const int result = std::fclose(handle);
    // After fclose the stream is gone even when it reports an error, so the handle is cleared
    // regardless; otherwise the destructor would close it twice.
    handle = nullptr;
    return result;
}

int file_t::close(std::FILE* stream) { return stream ? std::fclose(stream) : 0; }

// ---- file_t: values -------------------------------------------------------------------------

bool file_t::append(const char* buffer, std::size_t size) {
    if (!handle) return false;
    return size == 0 || std::fwrite(buffer, 1, size, handle) == size;
}

bool file_t::append(const std::string& str) {
    const char zero = 0;
    // An empty string still writes its zero byte, which is what lets the reader tell it from the
    // end of the file.
    return append(str.data(), str.size()) && append(&zero, 1);
}

bool file_t::append(unsigned int value) {
    char bytes[4];
    putLE32(bytes, static_cast<std::uint32_t>(value));
    return append(bytes, 4);
}

bool file_t::append(int value) { return append(static_cast<unsigned int>(value)); }
static_assert(sizeof(int) == 4 && sizeof(unsigned int) == 4, "the typed appends and reads move 4-byte values");

bool file_t::append(float value) {
    static_assert(sizeof(float) == 4, "float must be IEEE 754 single precision");
    std::uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000 and is
    // stored as 00 00 80 3F.
    std::memcpy(&bits, &value, 4);
    return append(static_cast<unsigned int>(bits));
}

bool file_t::read(char* buffer, std::size_t size) const {
    if (!handle) return false;
    return size == 0 || std::fread(buffer, 1, size, handle) == size;
}

bool file_t::read(std::string& str) const {
    str.clear();
    if (!handle) return false;
    // The "<=" allows one more round for the zero byte: with exactly maxStringLength characters
    // stored, the next byte must be the terminator, and any other byte ends the loop with false.
    while (str.size() <= maxStringLength) {
        const int c = std::fgetc(handle);
        if (c == EOF) return false;
        if (c == 0) return true;
        str.push_back(static_cast<char>(c));
    }
    return false;
}

bool file_t::read(unsigned int& value) const {
    char bytes[4];
    // Reading into a local buffer keeps `value` untouched when fewer than four bytes arrive.
    if (!read(bytes, 4)) return false;
    value = static_cast<unsigned int>(getLE32(bytes));
    return true;
}

bool file_t::read(int& value) const {
    unsigned int u;
    if (!read(u)) return false;
    // Two's complement reinterpretation of the stored bits, defined for every value.
    std::int32_t s;
    const std::uint32_t bits = u;
    std::memcpy(&s, &bits, 4);
    value = s;
    return true;
}

bool file_t::read(float& value) const {
    unsigned int u;
    if (!read(u)) return false;
    const std::uint32_t bits = u;
    std::memcpy(&value, &bits, 4);
    return true;
}

// Measures by seeking to the end and back, so the read position is restored on success: at byte 8
// of a 20-byte file the result is 12.
long long file_t::remainingBytes() const {
    if (!handle) return -1;
    const long here = std::ftell(handle);
    if (here < 0 || std::fseek(handle, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(handle);
    if (std::fseek(handle, here, SEEK_SET) != 0 || end < here) return -1;
    return static_cast<long long>(end) - here;
}

// ---- file_t: whole files --------------------------------------------------------------------

bool file_t::save(const std::string& content, bool useTemporary) {
    return save(content.data(), content.size(), useTemporary);
}

bool file_t::save(const char* buffer, std::size_t size, bool useTemporary) {
    close();
    const std::string target = path.getFullPath();
    if (!useTemporary) return writeWholeFile(target, buffer, size);

    std::string error;
    // The reason for a failure is dropped here; callers of save only get the bool.
    return replaceWith([&](file_t& f) { return f.append(buffer, size); }, error);
}

bool file_t::replaceWith(const std::function<bool(file_t&)>& writer, std::string& error) {
    close();
    // Through a temporary of its own beside the file, renamed over it once complete.
    platform::fileReplacement_t replacement;
    if (!replacement.open(osPath(path.getFullPath()), error)) return false;
    // The replacement owns the stream: this file only borrows it while the writer runs.
    struct borrow_t {
        std::FILE*& h;
        // Runs also when the writer throws. Otherwise the handle would still point at a stream the
        // replacement owns, and this file's destructor would close it a second time. For the same
        // reason the writer must not close the file it is given.
        ~borrow_t() { h = nullptr; }
    } borrow{handle};
    handle = replacement.file();
    const bool written = writer(*this);
    // Detached before the commit, so this file no longer refers to the stream while the
    // replacement finishes with it.
    handle = nullptr;
    if (!written) {
        error = "writing the file failed";
        return false;
    }
    return replacement.commit(error);
}

void file_t::checkPath(const std::string& p) { osPath(p); }

bool file_t::exists(const std::string& p, bool filesOnly) { return platform::fileExists(osPath(p), filesOnly); }

bool file_t::remove(const std::string& p, bool filesOnly) {
    const std::string& os = osPath(p);
    if (filesOnly && !platform::fileExists(os, true)) return false;
    return platform::removeFile(os);
}

bool file_t::rename(const std::string& pathOld, const std::string& pathNew, bool overwrite, bool filesOnly) {
    const std::string& from = osPath(pathOld);
    // Both paths are checked before anything on disk changes, so a malformed target name cannot
    // leave the rename half done.
    const std::string& to = osPath(pathNew);
    if (filesOnly && !platform::fileExists(from, true)) return false;
    if (platform::fileExists(to, false)) {
        if (!overwrite) return false;
        // A regular file is replaced by the rename itself in one step, so the target never goes
        // missing; anything else in the way has to be removed first.
        if (!platform::fileExists(to, true)) remove(to, filesOnly);
    }
    // The result of the removal above is not looked at; whatever renameFile reports is the answer
    // the caller gets.
    return platform::renameFile(from, to);
}

std::vector<std::string> file_t::listFiles(const std::string& dir) {
    std::vector<std::string> names;
    if (!platform::listDirectory(osPath(dir), false, names)) return {};
    std::vector<std::string> valid;
    valid.reserve(names.size());
    for (auto& n : names)
        if (isValidUtf8(n)) valid.push_back(std::move(n));
    return valid;
}

} // namespace tavrosa
