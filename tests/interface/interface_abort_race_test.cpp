// Abort from another thread at any time: while the caller's thread replaces the scene
// (startScene), clears it (clearAll) or deletes the interface, through the interface's abort and
// through the console abort path. An abort must never reach a scene that is being deleted.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "core/foundation/session.h"
#include "interface/console_abort.h"
#include "interface_test_support.h"

using namespace ifacetest;

namespace {

// Every abort logs a line; thousands of them would only grow the memory log.
class muteLog_t
{
public:
	muteLog_t() : console(tavLog.getConsoleMasterVerbosity()), log(tavLog.getLogMasterVerbosity())
	{
		tavLog.setConsoleMasterVerbosity("mute");
		tavLog.setLogMasterVerbosity("mute");
	}
	~muteLog_t()
	{
		tavLog.setConsoleMasterVerbosity(word(console));
		tavLog.setLogMasterVerbosity(word(log));
	}

private:
	static const char* word(int level)
	{
		static const char* const words[] = {"mute", "error", "warning", "params", "info", "verbose", "debug"};
		return words[level < 0 ? 0 : (level > 6 ? 6 : level)];
	}
	int console, log;
};

struct raceCase_t
{
	const char* name;
	bool throughConsole;  // the console abort path instead of the interface's abort
	int rounds;
	// One round on the caller's thread; iface is the interface the aborts go to.
	std::function<void(testInterface_t& iface)> round;
};

TEST(InterfaceAbortRaceThreads, AbortNeverReachesADeletedScene)
{
	const raceCase_t cases[] = {
	    {"abort against startScene", false, 20000, [](testInterface_t& iface) { iface.startScene(0); }},
	    {"abort against clearAll", false, 10000,
	     [](testInterface_t& iface) {
		     iface.startScene(0);
		     iface.clearAll();
	     }},
	    {"console abort against startScene", true, 20000, [](testInterface_t& iface) { iface.startScene(0); }},
	    {"console abort against clearAll", true, 10000,
	     [](testInterface_t& iface) {
		     iface.startScene(0);
		     iface.clearAll();
	     }},
	    {"console abort against deleting the interface", true, 2000,
	     [](testInterface_t&) {
		     auto doomed = std::make_unique<testInterface_t>();
		     doomed->startScene(0);
		     doomed.reset();
	     }},
	};

	muteLog_t mute;
	for (const raceCase_t& c : cases)
	{
		SCOPED_TRACE(c.name);
		testInterface_t iface;
		std::atomic<bool> stop{false};
		std::thread aborter([&] {
			while (!stop.load(std::memory_order_relaxed))
			{
				if (c.throughConsole) consoleAbort::stopCurrentScene();
				else iface.abort();
			}
		});
		for (int i = 0; i < c.rounds; ++i) c.round(iface);
		stop = true;
		aborter.join();

		// The interface still aborts the scene it has now.
		ASSERT_TRUE(iface.startScene(0));
		if (c.throughConsole) EXPECT_TRUE(consoleAbort::stopCurrentScene());
		else iface.abort();
		EXPECT_TRUE(iface.getScene()->getSignals() & SIGNAL_ABORT);
	}
	EXPECT_TRUE(session.renderAborted());
}

} // namespace
