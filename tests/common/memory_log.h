#ifndef TAVROSA_TESTS_COMMON_MEMORY_LOG_H
#define TAVROSA_TESTS_COMMON_MEMORY_LOG_H

// Probes of the logger's memory log (entries since its last clear), for every test folder.

#include <string>
#include <vector>

#include "core/foundation/logger.h"

namespace tavrosa_test {

// Entries whose text contains the given one, at the given level (any level with -1).
inline int logCount(const std::string& text, int level = -1)
{
	int n = 0;
	for (const tavrosa::logEntry_t& e : tavrosa::tavLog.getMemoryLog())
		if (e.description.find(text) != std::string::npos && (level < 0 || e.verbosityLevel == level)) ++n;
	return n;
}

inline bool logHas(const std::string& text) { return logCount(text) > 0; }

// Every entry's text, oldest first.
inline std::vector<std::string> logTexts()
{
	std::vector<std::string> texts;
	for (const tavrosa::logEntry_t& e : tavrosa::tavLog.getMemoryLog()) texts.push_back(e.description);
	return texts;
}

} // namespace tavrosa_test

#endif
