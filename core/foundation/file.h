#ifndef TAVROSA_CORE_FOUNDATION_FILE_H
#define TAVROSA_CORE_FOUNDATION_FILE_H

// UTF-8 paths and files. Paths are UTF-8 everywhere in the engine; a path that is not valid UTF-8
// raises std::range_error("bad conversion") at the operating-system call that would take it.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tavrosa {

// A path split into folder, base name and extension. Backslashes count as separators as well, so
// paths written on Windows split the same way; joining always writes "/".
class path_t {
public:
    // Splits at the last "/" or "\" and then at the last "." of the file name. A path whose only
    // separator is its first character (such as "/name.ext") keeps it in the base name.
    path_t(const std::string& fullPath);
    path_t(const std::string& directory, const std::string& baseName, const std::string& extension);

    std::string getDirectory() const { return directory; }
    std::string getBaseName() const { return baseName; }
    std::string getExtension() const { return extension; }
    void setDirectory(const std::string& dir) { directory = dir; }
    void setBaseName(const std::string& name) { baseName = name; }
    void setExtension(const std::string& ext) { extension = ext; }

    // directory + "/" (when there is one) + base name + "." + extension (when there is one).
    std::string getFullPath() const;
    // The text before the last "/" or "\"; empty when there is none.
    static std::string getParent(const std::string& path);
    std::string getParentDirectory() const { return getParent(directory); }

protected:
    std::string directory;
    std::string baseName;
    std::string extension;
};

// A binary file named by a UTF-8 path. Numbers are stored as 4 bytes, little-endian; strings as
// their bytes followed by one zero byte.
//
// Every write and read reports a short transfer as a failure: a full disk never lets a truncated
// file pass as written, and a truncated file never passes as read. A failed read leaves the value
// it was reading into unchanged.
class file_t {
public:
    // The longest string `read(std::string&)` accepts (its zero byte not counted): a longer one
    // means the file is not what the reader expects.
    static constexpr std::size_t maxStringLength = 1u << 20;

    explicit file_t(const std::string& path);
    explicit file_t(const path_t& path);
    // Copies take the path only and start closed: an open stream has one owner.
    file_t(const file_t& other);
    file_t& operator=(const file_t& other);
    ~file_t();

    // Opens the path with a C runtime mode string ("rb", "wb", ...); false when this file is
    // already open (the first stream stays) or the open fails.
    bool open(const std::string& accessMode);
    // Null on failure.
    static std::FILE* open(const std::string& path, const std::string& accessMode);
    static std::FILE* open(const path_t& path, const std::string& accessMode);
    // When open: closes and returns the close call's result (0 on success); when not open: 0.
    int close();
    static int close(std::FILE* stream);
    bool isOpen() const { return handle != nullptr; }
    const path_t& getPath() const { return path; }

    // Writes the string's bytes and one zero byte.
    bool append(const std::string& str);
    bool append(int value);
    bool append(unsigned int value);
    bool append(float value);

    // Reads bytes up to a zero byte (consumed, not stored). True only when the zero byte was
    // found within maxStringLength bytes, so a stored empty string reads as true and a string cut
    // off by the end of the file reads as false; the bytes read so far are left in `str`.
    bool read(std::string& str) const;
    bool read(int& value) const;
    bool read(unsigned int& value) const;
    bool read(float& value) const;

    // Bytes between the read position and the end of the file, or -1 when the file is not open or
    // cannot be measured. Readers bound counts they read (records to allocate) by it.
    long long remainingBytes() const;

    // Writes `content` as the whole file (closing this file first when open). With useTemporary
    // the content goes to a temporary file of its own beside the target, which then replaces the
    // target in one rename (platform::fileReplacement_t): when anything fails the target is left
    // as it was and no temporary stays behind.
    bool save(const std::string& content, bool useTemporary);
    // Writes the whole file as `writer` appends it to this file, and then puts it in place of the
    // target as save with useTemporary does. False, with the reason in `error`, when the open, a
    // write (`writer` returning false) or the replacement fails; the target is then as it was.
    bool replaceWith(const std::function<bool(file_t&)>& writer, std::string& error);

    // With filesOnly, only an existing regular file counts.
    static bool exists(const std::string& path, bool filesOnly);
    // With filesOnly, refuses anything but an existing regular file.
    static bool remove(const std::string& path, bool filesOnly);
    // With filesOnly, the source must be an existing regular file. With overwrite an existing
    // target is replaced; without it an existing target makes the rename fail.
    static bool rename(const std::string& pathOld, const std::string& pathNew, bool overwrite, bool filesOnly);
    // Names (no folder part) of the regular files in a folder; empty when it cannot be listed.
    // Names that are not valid UTF-8 are left out: the engine could not open them by name.
    static std::vector<std::string> listFiles(const std::string& directory);
    // Raises std::range_error("bad conversion") when the path is not valid UTF-8, as every
    // operation here does at its system call: lets a caller refuse a path where it comes in.
    static void checkPath(const std::string& path);

protected:
    bool append(const char* buffer, std::size_t size);
    bool read(char* buffer, std::size_t size) const;
    bool save(const char* buffer, std::size_t size, bool useTemporary);

    path_t path;
    std::FILE* handle = nullptr;
};

} // namespace tavrosa

#endif
