#ifndef TAVROSA_TESTS_COMMON_FILE_SIZE_LIMIT_H
#define TAVROSA_TESTS_COMMON_FILE_SIZE_LIMIT_H

// A full disk in miniature (POSIX): while one lives, this process cannot write a file past
// `bytes`; such a write fails with EFBIG instead of raising SIGXFSZ. Files already longer keep
// their bytes, so a test can check that a failed save left an older file as it was.

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>

namespace tavrosa {
namespace test {

class fileSizeLimit_t
{
public:
	explicit fileSizeLimit_t(rlim_t bytes)
	{
		oldHandler = std::signal(SIGXFSZ, SIG_IGN);
		::getrlimit(RLIMIT_FSIZE, &old);
		rlimit lowered = old;
		lowered.rlim_cur = bytes;
		set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
	}
	~fileSizeLimit_t()
	{
		::setrlimit(RLIMIT_FSIZE, &old);
		std::signal(SIGXFSZ, oldHandler);
	}
	fileSizeLimit_t(const fileSizeLimit_t&) = delete;
	fileSizeLimit_t& operator=(const fileSizeLimit_t&) = delete;
	bool set = false;

private:
	rlimit old{};
	void (*oldHandler)(int) = nullptr;
};

} // namespace test
} // namespace tavrosa
#endif

#endif
