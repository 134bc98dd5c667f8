#ifndef TAVROSA_CORE_FOUNDATION_PLATFORM_THREAD_SLOTS_H
#define TAVROSA_CORE_FOUNDATION_PLATFORM_THREAD_SLOTS_H

// The per-thread slots' bookkeeping (thread_slots.cpp, the same on every system) and the small
// primitive each half of the platform layer gives it: one system key per slot whose end-of-thread
// call hands the value to runExit. Private to the platform layer.

namespace tavrosa {
namespace platform {
namespace threadSlots {

constexpr int maxSlots = 8;

// Called by the system's end-of-thread routine of slot `slot` with the thread's value.
void runExit(int slot, void* value);

// Per system. create is called once per slot, before any get or set of it.
bool systemCreate(int slot);
// Releases the slot's key; no end-of-thread call reaches the library after it.
void systemDelete(int slot);
void* systemGet(int slot);
void systemSet(int slot, void* value);
// False while the process ends in a way that has stopped its other threads already (their slots
// need no release then, and their values must not be touched).
bool systemMayRelease();

} // namespace threadSlots
} // namespace platform
} // namespace tavrosa

#endif
