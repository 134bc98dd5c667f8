// Ctrl-C on the console, in a child process each: with a scene the render stops and the process
// goes on; without one the process ends with exit code 1 after the warning line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "core/foundation/session.h"
#include "interface_test_support.h"

using namespace ifacetest;

namespace {

const char* const abortLine = "Interface: Render aborted by user\\.";

// The logger's console echo goes to standard output; the death test reads standard error.
void consoleToStderr()
{
	std::cout.flush();
	::dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Gives the watcher time to act; returns only when it never does, and the test then fails on the
// exit code.
void waitForWatcher()
{
	for (int i = 0; i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void interrupt()
{
	std::raise(SIGINT);
}

TEST(InterfaceConsoleAbortDeathTest, InterruptWithoutSceneEndsTheProcess)
{
#ifdef _WIN32
	GTEST_SKIP() << "raise(SIGINT) reaches only the C runtime on Windows, and a test child has no console "
	                "to send a control event to; InterfaceConsoleAbortFromOutside sends a real one";
#endif
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    consoleToStderr();
		    testInterface_t iface;
		    interrupt();
		    waitForWatcher();
		    std::_Exit(3);
	    },
	    ::testing::ExitedWithCode(1), abortLine);
	// After clearAll the scene is gone, and so the same path is taken.
	EXPECT_EXIT(
	    {
		    consoleToStderr();
		    testInterface_t iface;
		    iface.startScene(0);
		    iface.clearAll();
		    interrupt();
		    waitForWatcher();
		    std::_Exit(3);
	    },
	    ::testing::ExitedWithCode(1), abortLine);
}

TEST(InterfaceConsoleAbortDeathTest, InterruptDuringRenderStopsItAndTheProcessGoesOn)
{
#ifdef _WIN32
	GTEST_SKIP() << "raise(SIGINT) reaches only the C runtime on Windows, and a test child has no console "
	                "to send a control event to; InterfaceConsoleAbortFromOutside sends a real one";
#endif
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	for (int threads : {1, 3})
		EXPECT_EXIT(
		    {
			    consoleToStderr();
			    testInterface_t iface;
			    iface.startScene(0);
			    iface.paramsSetString("type", "test_flat");
			    iface.buildHalfSquare(iface.createMaterial("square"));
			    iface.createViewAndIntegrators(16, 16, true);
			    iface.setRenderParams(16, 16, threads);
			    // The interrupt comes while the first sample waits for an abort.
			    onHoldStart() = interrupt;
			    image_t img(16, 16);
			    iface.render(img.output);
			    const bool delivered = iface.getRenderedImage(0, img.output);
			    std::cout.flush();
			    std::_Exit(session.renderAborted() && delivered ? 0 : 2);
		    },
		    ::testing::ExitedWithCode(0), abortLine);
}

} // namespace

namespace {

TEST(InterfaceConsoleAbortDeathTest, ProcessEndsCleanlyWithAnInterfaceNeverDeleted)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The watcher thread is still running at exit; it must be stopped, not destroyed running.
	EXPECT_EXIT(
	    {
		    // Held by a static, so the leak checker sees it as still reachable.
		    static testInterface_t* leaked = new testInterface_t();
		    (void)leaked;
		    std::exit(0);
	    },
	    ::testing::ExitedWithCode(0), "");
}

} // namespace
