#include "interface/console_abort.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "core/foundation/logger.h"
#include "core/foundation/platform/platform.h"
#include "core/foundation/session.h"
#include "core/geometry/scene.h"

namespace tavrosa {
namespace consoleAbort {

namespace {

// Raised in signal context, consumed by the watcher. A lock-free atomic is the only shared state
// a signal handler may write.
std::atomic<bool> interruptPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be lock-free");

// The scene the console abort stops; guarded by sceneMutex, which the watcher holds while it
// stops the scene and every deleting path holds while it clears the pointer.
std::mutex sceneMutex;
scene_t* abortScene = nullptr;

// Installation state, guarded by installMutex.
std::mutex installMutex;
int users = 0;
std::thread watcher;
// This library, kept loaded while the watcher runs: a host that unloads it with an interface
// still alive would otherwise take the watcher's code away under it, and on Windows the thread
// can be neither joined nor stopped safely while the library is being unloaded.
void* heldLibrary = nullptr;

// Lets the last release wake the watcher at once instead of after its next poll. Not destroyed
// with the other statics: where the system stops the watcher at process end (Windows), it may
// stop it inside a wait, and destroying what it waited on would then wait for it in turn. Freed
// only when the watcher is known to be gone (an unload after the last interface went).
std::mutex& stopMutex = *new std::mutex;
std::condition_variable& stopSignal = *new std::condition_variable;
bool stopRequested = false;

// Installed through the platform layer; runs in signal context.
void consoleAbortHandler()
{
	interruptPending.store(true, std::memory_order_relaxed);
}

// How often the watcher looks at the flag: short enough that Ctrl-C feels immediate.
constexpr std::chrono::milliseconds pollInterval(20);

void watch()
{
	std::unique_lock<std::mutex> lock(stopMutex);
	while (!stopRequested)
	{
		stopSignal.wait_for(lock, pollInterval, [] { return stopRequested; });
		if (interruptPending.exchange(false, std::memory_order_relaxed))
		{
			lock.unlock();
			handleInterrupt();
			lock.lock();
		}
	}
}

void stopWatcher()
{
	{
		std::lock_guard<std::mutex> lock(stopMutex);
		stopRequested = true;
	}
	stopSignal.notify_all();
	if (watcher.joinable()) watcher.join();
}

// An application that never deletes its last interface still ends cleanly: the watcher is
// stopped before the objects it uses go (a running std::thread must not be destroyed).
struct watcherGuard_t
{
	~watcherGuard_t()
	{
		platform::setInterruptHandler(nullptr);
		// Where the system has already stopped the watcher, waiting for it would never end. (The
		// library is unloaded only once the watcher has stopped: see heldLibrary.)
		if (platform::threadsStopBeforeLibraryTeardown() && watcher.joinable())
		{
			watcher.detach();
			return;
		}
		stopWatcher();
		delete &stopSignal;
		delete &stopMutex;
	}
} watcherGuard;

} // namespace

void acquire()
{
	std::lock_guard<std::mutex> guard(installMutex);
	if (users++ > 0) return;
	{
		std::lock_guard<std::mutex> lock(stopMutex);
		stopRequested = false;
	}
	interruptPending.store(false);
	heldLibrary = platform::holdModule(reinterpret_cast<const void*>(&watch));
	watcher = std::thread(watch);
	platform::setInterruptHandler(consoleAbortHandler);
}

void release()
{
	std::lock_guard<std::mutex> guard(installMutex);
	if (users == 0 || --users > 0) return;
	platform::setInterruptHandler(nullptr);
	stopWatcher();
	// An interrupt that came after the watcher's last look belongs to no interface any more.
	interruptPending.store(false);
	// The host still holds the library it calls: this only gives back the watcher's reference.
	platform::releaseModule(heldLibrary);
	heldLibrary = nullptr;
}

void setScene(scene_t* scene)
{
	std::lock_guard<std::mutex> lock(sceneMutex);
	abortScene = scene;
}

void forgetScene(const scene_t* scene)
{
	std::lock_guard<std::mutex> lock(sceneMutex);
	if (abortScene == scene) abortScene = nullptr;
}

scene_t* currentScene()
{
	std::lock_guard<std::mutex> lock(sceneMutex);
	return abortScene;
}

bool stopCurrentScene()
{
	std::lock_guard<std::mutex> lock(sceneMutex);
	if (!abortScene) return false;
	// Said before the signal is set: once the render sees it, it may return and the application
	// end its process before a line written after it.
	session.setStatusRenderAborted();
	tavLog.out(VL_WARNING) << "Interface: Render aborted by user." << std::endl;
	abortScene->abort();
	return true;
}

void handleInterrupt()
{
	if (stopCurrentScene()) return;
	session.setStatusRenderAborted();
	tavLog.out(VL_WARNING) << "Interface: Render aborted by user." << std::endl;
	// The caller's thread may still be using the engine's globals, so the process ends without
	// running static destructors underneath it; what was written is flushed first.
	std::cout.flush();
	std::cerr.flush();
	std::fflush(nullptr);
	platform::endProcessNow(1);
}

} // namespace consoleAbort
} // namespace tavrosa
