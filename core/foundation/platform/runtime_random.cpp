#include "core/foundation/platform/platform.h"

#include <atomic>
#include <cstdint>

namespace tavrosa {
namespace platform {

namespace {
// The classic linear congruential step of the Windows runtime, so automatic colours and tile
// orders come out as they do there.
std::atomic<std::uint32_t> runtimeRandomState{1};
}

void runtimeSrand(unsigned int seed)
{
	runtimeRandomState.store(seed, std::memory_order_relaxed);
}

int runtimeRand()
{
	std::uint32_t prev = runtimeRandomState.load(std::memory_order_relaxed);
	std::uint32_t next;
	do
	{
		next = prev * 214013u + 2531011u;
	} while (!runtimeRandomState.compare_exchange_weak(prev, next, std::memory_order_relaxed));
	return static_cast<int>((next >> 16) & 0x7FFFu);
}

} // namespace platform
} // namespace tavrosa
