#ifndef TAVROSA_TESTS_ENVIRONMENT_ENVIRONMENT_TEST_UTIL_H
#define TAVROSA_TESTS_ENVIRONMENT_ENVIRONMENT_TEST_UTIL_H

// Memory-log probes shared by the environment tests.

#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "tests/common/memory_log.h"

namespace tavrosa {
namespace envtest {

using tavrosa_test::logCount;
using tavrosa_test::logHas;
using tavrosa_test::logTexts;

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
