#ifndef TAVROSA_TESTS_COMMON_DEVICE_NODE_H
#define TAVROSA_TESTS_COMMON_DEVICE_NODE_H

// A character device of the test's own (POSIX, needs the right to make one; never on Windows): a null device
// (1, 3) or a full one (1, 7) at a path in the test's folder. Tests of "a device is written in
// place" use one of these rather than /dev/null or /dev/full: a fault that renames a file over
// the device then replaces the test's node, not the system's.

#ifndef _WIN32
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tavrosa {
namespace test {

inline bool makeDeviceNode(const std::string& path, unsigned major, unsigned minor)
{
	return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

inline bool isCharacterDevice(const std::string& path)
{
	struct stat st;
	return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace test
} // namespace tavrosa
#else
#include <string>

namespace tavrosa {
namespace test {

// Windows has no device nodes to make.
inline bool makeDeviceNode(const std::string&, unsigned, unsigned) { return false; }
inline bool isCharacterDevice(const std::string&) { return false; }

} // namespace test
} // namespace tavrosa
#endif

#endif
