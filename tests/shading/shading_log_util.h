#ifndef TAVROSA_TESTS_SHADING_SHADING_LOG_UTIL_H
#define TAVROSA_TESTS_SHADING_SHADING_LOG_UTIL_H

// Log inspection for the shading tests: entries since the last clear of the memory log.

#include <string>
#include <vector>

#include "core/foundation/logger.h"

namespace tavrosa_test {

// Entries containing text, at the given level (any level with -1).
inline int countLog(const std::string& text, int level = -1)
{
	int n = 0;
	for (const tavrosa::logEntry_t& e : tavrosa::tavLog.getMemoryLog())
		if (e.description.find(text) != std::string::npos && (level < 0 || e.verbosityLevel == level)) ++n;
	return n;
}

// Every entry's text, in order.
inline std::vector<std::string> logTexts()
{
	std::vector<std::string> texts;
	for (const tavrosa::logEntry_t& e : tavrosa::tavLog.getMemoryLog()) texts.push_back(e.description);
	return texts;
}

} // namespace tavrosa_test

#endif
