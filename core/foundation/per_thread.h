#ifndef TAVROSA_CORE_FOUNDATION_PER_THREAD_H
#define TAVROSA_CORE_FOUNDATION_PER_THREAD_H

// One object of type T per thread, made on the thread's first get() and destroyed when the thread
// ends, through the platform's per-thread slots. For per-thread state that owns memory (scratch
// buffers, pending messages): with MinGW's emulated TLS a thread_local object's storage can be
// freed before its destructor runs, so such objects are not thread_local themselves.
// Declare one as a static (of a function or a namespace); get() costs one slot lookup.

#include "core/foundation/platform/platform.h"

namespace tavrosa {

template <typename T>
class perThread_t
{
public:
	perThread_t() : slot(platform::createThreadSlot(destroy)) {}
	perThread_t(const perThread_t&) = delete;
	perThread_t& operator=(const perThread_t&) = delete;

	T& get()
	{
		if (slot < 0)
		{
			// No slot left in the process: a plain thread_local, whose clean-up may be skipped.
			thread_local T fallback;
			return fallback;
		}
		T* p = static_cast<T*>(platform::threadSlotValue(slot));
		if (!p)
		{
			p = new T();
			platform::setThreadSlotValue(slot, p);
		}
		return *p;
	}

private:
	static void destroy(void* p) { delete static_cast<T*>(p); }
	const int slot;
};

} // namespace tavrosa

#endif
