#ifndef TAVROSA_TESTS_ENVIRONMENT_ENVIRONMENT_TEST_UTIL_H
#define TAVROSA_TESTS_ENVIRONMENT_ENVIRONMENT_TEST_UTIL_H

// Memory-log probes shared by the environment tests.

#include <string>
#include <vector>

#include "core/foundation/logger.h"

namespace tavrosa {
namespace envtest {

// Texts of the memory log, oldest first.
inline std::vector<std::string> logLines()
{
	std::vector<std::string> lines;
	for (const logEntry_t& e : tavLog.getMemoryLog()) lines.push_back(e.description);
	return lines;
}

inline int logCount(const std::string& text)
{
	int n = 0;
	for (const std::string& line : logLines())
		if (line.find(text) != std::string::npos) ++n;
	return n;
}

inline bool logHas(const std::string& text)
{
	return logCount(text) > 0;
}

// Level of the first entry holding the text, -1 when none does.
inline int logLevel(const std::string& text)
{
	for (const logEntry_t& e : tavLog.getMemoryLog())
		if (e.description.find(text) != std::string::npos) return e.verbosityLevel;
	return -1;
}

} // namespace envtest
} // namespace tavrosa

#endif
