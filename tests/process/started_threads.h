// Every test process ends only once each of its threads has started.
//
// Under 32-bit Wine a process that ends while one of its threads is still starting can die by
// SIGSEGV after all of its tests have passed: ending the process signals that thread before Wine
// has set the thread up to take a signal, and its signal handler then faults. GoogleTest starts
// such threads late: on Windows it watches every thread that first uses one of its thread-local
// values (a SCOPED_TRACE, a failure) with a thread of its own, so a test that traces or fails just
// before the end starts a thread just before the process ends. Each test executable links this
// part, whose test environment, after the last test, gives the main thread its watcher and waits
// (under Wine) until every thread of the process has started.
#pragma once

namespace tavrosa::test {

// Waits until every thread of the process has started (has been announced to the executable's
// thread attach callback), at most boundMs milliseconds; true when it has. True at once where
// the process is not a Windows one.
bool waitForStartedThreads(int boundMs);

// True in a Windows process that Wine runs.
bool runsUnderWine();

} // namespace tavrosa::test
