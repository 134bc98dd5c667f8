// See started_threads.h: why a test process waits for its threads to start before it ends.
#include "started_threads.h"

#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>

namespace {

// Threads that have started and not yet ended; the main thread is never announced.
std::atomic<long> gStarted{1};

void NTAPI onThread(PVOID, DWORD reason, PVOID)
{
	if (reason == DLL_THREAD_ATTACH) gStarted.fetch_add(1);
	else if (reason == DLL_THREAD_DETACH) gStarted.fetch_sub(1);
}

} // namespace

// The loader calls the callbacks of the .CRT$XL* table for every thread of the process, before
// the thread runs its own code; by then Wine has set the thread up.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK tavStartedThreadsCallback = onThread;

namespace {

// Threads of this process as the system lists them, the ones still starting included; -1 when no
// list could be had.
long threadsOfThisProcess()
{
	const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
	if (snapshot == INVALID_HANDLE_VALUE) return -1;
	const DWORD self = ::GetCurrentProcessId();
	THREADENTRY32 entry{};
	entry.dwSize = sizeof entry;
	long count = 0;
	for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
		if (entry.th32OwnerProcessID == self) ++count;
	::CloseHandle(snapshot);
	return count;
}

class startedThreadsAtTheEnd_t : public ::testing::Environment
{
public:
	void TearDown() override
	{
		// Only Wine has the fault; a real Windows may run threads of its own that skip the
		// attach callbacks, and would wait in vain.
		if (!tavrosa::test::runsUnderWine()) return;
		{
			// The main thread's first trace starts GoogleTest's watcher of it now, if no test did.
			SCOPED_TRACE("the end of the test process");
		}
		if (!tavrosa::test::waitForStartedThreads(5000))
			std::fprintf(stderr, "test process: a thread had not started 5 s after the last test\n");
	}
};

const ::testing::Environment* const gAtTheEnd = ::testing::AddGlobalTestEnvironment(new startedThreadsAtTheEnd_t);

} // namespace

bool tavrosa::test::runsUnderWine()
{
	const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
	return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

bool tavrosa::test::waitForStartedThreads(int boundMs)
{
	const ULONGLONG end = ::GetTickCount64() + ULONGLONG(boundMs > 0 ? boundMs : 0);
	for (;;)
	{
		const long listed = threadsOfThisProcess();
		if (listed < 0) return false;
		if (listed <= gStarted.load()) return true;
		if (::GetTickCount64() >= end) return false;
		::Sleep(1);
	}
}

#else

bool tavrosa::test::runsUnderWine()
{
	return false;
}

bool tavrosa::test::waitForStartedThreads(int)
{
	return true;
}

#endif
