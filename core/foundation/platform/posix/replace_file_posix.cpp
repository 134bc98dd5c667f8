#include "core/foundation/platform/platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrosa {
namespace platform {

namespace {

std::string reason(const char* what, const std::string& path, int error) {
    return std::string(what) + " '" + path + "': " + std::strerror(error);
}

std::string folderOf(const std::string& path) {
    const std::size_t sep = path.rfind('/');
    if (sep == std::string::npos) return ".";
    return sep == 0 ? "/" : path.substr(0, sep);
}

// Follows a chain of symbolic links to the file it ends in, which need not exist yet (a link to
// a file still to be written). False on a loop or an unreadable link.
bool resolveLinks(const std::string& target, std::string& resolved, std::string& error) {
    resolved = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(resolved.c_str(), &link[0], link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            error = reason("cannot read the link", resolved, n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        if (link.empty()) break;
        const std::size_t sep = resolved.rfind('/');
        resolved = link[0] == '/' || sep == std::string::npos ? link : resolved.substr(0, sep + 1) + link;
    }
    error = reason("cannot follow the links of", target, ELOOP);
    return false;
}

// A name no other writer picks at the same time: the process, a counter of this process and
// random bits; the leading part is the target's name, cut to fit the folder's name limit (at a
// character boundary, so that the name stays UTF-8).
std::string temporaryName(const std::string& destination, long nameMax) {
    static std::atomic<unsigned long> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}() ^ (static_cast<unsigned long long>(::getpid()) << 32)};
    const std::size_t sep = destination.rfind('/');
    const std::string folder = sep == std::string::npos ? std::string() : destination.substr(0, sep + 1);
    std::string name = sep == std::string::npos ? destination : destination.substr(sep + 1);
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, ".%ld.%lu.%08llx.tmp", static_cast<long>(::getpid()), counter.fetch_add(1),
                  static_cast<unsigned long long>(random() & 0xffffffffu));
    const std::size_t room = nameMax > static_cast<long>(std::strlen(suffix)) ? nameMax - std::strlen(suffix) : 0;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return folder + name + suffix;
}

} // namespace

fileReplacement_t::~fileReplacement_t() { abandon(); }

void fileReplacement_t::abandon() {
    if (stream) std::fclose(stream);
    stream = nullptr;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
}

bool fileReplacement_t::open(const std::string& target, std::string& error) {
    abandon();
    inPlace = false;
    if (target.empty()) {
        error = "no file name";
        return false;
    }
    if (!resolveLinks(target, destination, error)) return false;

    struct stat st;
    mode_t mode = 0666;  // the umask applies, as for any new file
    bool keepMode = false;
    if (::stat(destination.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = reason("cannot write", destination, EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe holds no file to keep, and a rename would put a file in its place.
            inPlace = true;
            stream = std::fopen(destination.c_str(), "wb");
            if (!stream) error = reason("cannot open", destination, errno);
            return stream != nullptr;
        }
        mode = st.st_mode & 07777;
        keepMode = true;
    }

    long nameMax = ::pathconf(folderOf(destination).c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    int fd = -1;
    for (int attempt = 0; attempt < 24 && fd < 0; ++attempt) {
        temporary = temporaryName(destination, nameMax);
        // O_EXCL: never an existing file, and with O_NOFOLLOW never through a link at that name.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, keepMode ? 0600 : mode);
        if (fd >= 0 || errno == EEXIST) continue;
        // A file system with a shorter limit than it reports: the target's part is cut shorter.
        if (errno == ENAMETOOLONG && nameMax > 40) {
            nameMax = nameMax * 2 / 3;
            continue;
        }
        break;
    }
    if (fd < 0) {
        const int e = errno;
        error = reason("cannot create a temporary file for", destination, e);
        temporary.clear();
        return false;
    }
    // The replaced file's owner and group where this process may give them (root editing a
    // user's file); otherwise the new file is this process's own, as any file it makes.
    if (keepMode && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Not ours to give: the content matters more than the owner.
        }
    }
    // The umask is not applied to the mode a replaced file had (and the ownership change above may
    // have cleared set-id bits), so the bits are set last.
    if (keepMode && ::fchmod(fd, mode) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        temporary.clear();
        error = reason("cannot give the temporary file the permissions of", destination, e);
        return false;
    }
    stream = ::fdopen(fd, "wb");
    if (!stream) {
        const int e = errno;
        ::close(fd);
        abandon();
        error = reason("cannot open", temporary, e);
        return false;
    }
    return true;
}

bool fileReplacement_t::commit(std::string& error) {
    if (!stream) {
        error = "nothing open to write";
        return false;
    }
    std::FILE* f = stream;
    stream = nullptr;
    if (inPlace) {
        errno = 0;
        const bool flushed = std::fflush(f) == 0;
        int e = errno;
        const bool closed = std::fclose(f) == 0;
        if (flushed && !closed) e = errno;
        if (flushed && closed) return true;
        error = reason("cannot write", destination, e ? e : EIO);
        return false;
    }
    // Every byte on the device before the name changes, so that a crash right after the rename
    // cannot leave an empty or partial file under the target's name.
    errno = 0;
    bool ok = flushFileToDisk(f);
    int e = errno;
    const bool closed = std::fclose(f) == 0;  // a failing close can still mean lost bytes
    if (ok && !closed) e = errno;
    ok = ok && closed;
    if (!ok) {
        error = reason("cannot write", temporary, e ? e : EIO);
        abandon();
        return false;
    }
    if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
        error = reason("cannot replace", destination, errno);
        abandon();
        return false;
    }
    temporary.clear();
    // The rename itself reaches the device with the folder's entry.
    const int dir = ::open(folderOf(destination).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace platform
} // namespace tavrosa
