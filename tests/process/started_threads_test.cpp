// The wait for started threads with which every test process ends: a thread that exists but has
// not started keeps it waiting, and it returns once that thread has started.
#include "started_threads.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
DWORD WINAPI waitForStop(void* stop)
{
	::WaitForSingleObject(stop, INFINITE);
	return 0;
}
#endif

TEST(StartedThreads, AThreadThatHasNotStartedIsWaitedFor)
{
#ifndef _WIN32
	GTEST_SKIP() << "the wait matters to Windows processes under Wine only";
#else
	if (!tavrosa::test::runsUnderWine()) GTEST_SKIP() << "the wait matters under Wine only";
	const HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
	ASSERT_NE(stop, nullptr);
	// A thread created suspended exists but has not started until it is resumed.
	const HANDLE thread = ::CreateThread(nullptr, 0, waitForStop, stop, CREATE_SUSPENDED, nullptr);
	ASSERT_NE(thread, nullptr);
	EXPECT_FALSE(tavrosa::test::waitForStartedThreads(50));
	::ResumeThread(thread);
	EXPECT_TRUE(tavrosa::test::waitForStartedThreads(10000));
	::SetEvent(stop);
	::WaitForSingleObject(thread, INFINITE);
	::CloseHandle(thread);
	::CloseHandle(stop);
#endif
}

} // namespace
