#include "core/foundation/platform/platform.h"
#include "core/foundation/platform/thread_slots.h"

#include <atomic>

namespace tavrosa {
namespace platform {

namespace {

std::atomic<int> gSlotCount{0};
std::atomic<void (*)(void*)> gSlotExit[threadSlots::maxSlots] = {};
std::atomic<bool> gSlotReady[threadSlots::maxSlots] = {};

// The slots' keys are given back when the library goes: after an unload, a thread that ends must
// find nothing that leads into the unloaded code. Made on the first slot's creation, so that it
// goes before what was made earlier (the clean-ups may still use it).
struct slotRelease_t
{
	~slotRelease_t()
	{
		const bool release = threadSlots::systemMayRelease();
		for (int i = 0; i < threadSlots::maxSlots; ++i)
		{
			if (!gSlotReady[i].exchange(false)) continue;
			if (release) threadSlots::systemDelete(i);
		}
	}
};

} // namespace

void threadSlots::runExit(int slot, void* value)
{
	if (!value || slot < 0 || slot >= maxSlots) return;
	if (auto exit = gSlotExit[slot].load()) exit(value);
}

int createThreadSlot(void (*atThreadExit)(void*))
{
	static slotRelease_t release;
	if (!atThreadExit) return -1;
	if (gSlotCount.load() >= threadSlots::maxSlots) return -1;
	const int slot = gSlotCount.fetch_add(1);
	if (slot >= threadSlots::maxSlots) return -1;
	gSlotExit[slot].store(atThreadExit);
	if (!threadSlots::systemCreate(slot)) return -1;
	gSlotReady[slot].store(true);
	return slot;
}

void* threadSlotValue(int slot)
{
	if (slot < 0 || slot >= threadSlots::maxSlots || !gSlotReady[slot].load(std::memory_order_acquire)) return nullptr;
	return threadSlots::systemGet(slot);
}

void setThreadSlotValue(int slot, void* value)
{
	if (slot < 0 || slot >= threadSlots::maxSlots || !gSlotReady[slot].load(std::memory_order_acquire)) return;
	threadSlots::systemSet(slot, value);
}

} // namespace platform
} // namespace tavrosa
