#ifndef TAVROSA_TESTS_COMMON_QUIET_BAR_H
#define TAVROSA_TESTS_COMMON_QUIET_BAR_H

// A progress bar that shows nothing and answers every question with nothing: for renders whose
// progress no one watches, and as the base of bars that watch only one thing.

#include <string>

#include "core/foundation/progress_bar.h"

namespace tavrosa {

struct quietBar_t : progressBar_t
{
	void init(int) override {}
	void update(int) override {}
	void done() override {}
	void setTag(std::string) override {}
	void setTag(const char*) override {}
	std::string getTag() override { return std::string(); }
	float getPercent() const override { return 0.f; }
	float getTotalSteps() const override { return 0.f; }
};

} // namespace tavrosa

#endif
