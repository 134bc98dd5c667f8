/*
 * Spreads work over threads in two ways: kdParallelFor cuts an index range into fixed pieces,
 * while the queue lets threads pull building tasks that may themselves queue more. A run begins
 * with the root task on the calling thread; the queue and busy, both changed under one mutex,
 * together tell the threads when no more work can appear. An exception caught in a piece or a task
 * is kept and rethrown on the calling thread once the helpers are joined.
 */
#include "core/geometry/kd_build.h"

#include <algorithm>
#include <new>
#include <thread>

namespace tavrosa {

void kdParallelFor(int threads, uint32_t n, uint32_t grain, const std::function<void(uint32_t, uint32_t)>& fn)
{
	if (threads > KD_MAX_BUILD_THREADS) threads = KD_MAX_BUILD_THREADS;
	// Rounding down keeps each piece at or above the grain: n = 10 with grain 4 gives 2 pieces of
	// 5 even when 8 threads are allowed.
	const uint32_t byGrain = grain ? n / grain : n;
	const uint32_t pieces = threads < 2 ? 1u : std::max(1u, std::min(uint32_t(threads), byGrain));
	if (pieces == 1)
	{
		if (n) fn(0, n);
		return;
	}
	// Worked out in 64 bits because n * i can pass 32 bits. Neighbouring pieces share a boundary,
	// so no item is skipped or done twice: n = 10 in 3 pieces starts at 0, 3 and 6 and ends at 10.
	auto begin = [&](uint32_t i) { return static_cast<uint32_t>(uint64_t(n) * i / pieces); };
	std::vector<std::exception_ptr> failures(pieces);
	auto runPiece = [&](uint32_t i) {
		try
		{
			fn(begin(i), begin(i + 1));
		}
		catch (...)
		{
			// Each piece has a slot of its own, so no lock is needed; an exception leaving a
			// thread's function would end the program.
			failures[i] = std::current_exception();
		}
	};
	std::vector<std::thread> helpers;
	std::vector<uint32_t> left;  // pieces no thread took
	helpers.reserve(pieces - 1);
	left.reserve(pieces - 1);
	for (uint32_t i = 1; i < pieces; ++i)
	{
		try
		{
			helpers.emplace_back(runPiece, i);
		}
		catch (...)
		{
			left.push_back(i);
		}
	}
	runPiece(0);
	for (uint32_t i : left) runPiece(i);
	for (std::thread& t : helpers) t.join();
	for (const std::exception_ptr& e : failures)
		if (e) std::rethrow_exception(e);
}

kdBuildScratch_t::kdBuildScratch_t(int maxDepth)
    : edgeStore(std::size_t(3) * KD_EDGES_PER_AXIS), clipAxisByDepth(std::size_t(maxDepth) + 2, -1)
{
	edges[0] = edgeStore.data();
	edges[1] = edgeStore.data() + KD_EDGES_PER_AXIS;
	edges[2] = edgeStore.data() + 2 * KD_EDGES_PER_AXIS;
	clipArea = static_cast<unsigned char*>(kdAlignedAlloc((std::size_t(maxDepth) + 2) * KD_CLIP_AREA_SIZE));
}

kdBuildQueue_t::kdBuildQueue_t(int threadCount, int depthLimit)
    : threads(threadCount < 1 ? 1 : threadCount > KD_MAX_BUILD_THREADS ? KD_MAX_BUILD_THREADS : threadCount),
      maxDepth(depthLimit),
      maxTasks(threads > 1 ? threads * KD_TASKS_PER_THREAD : 0)
{
}

kdBuildTask_t* kdBuildQueue_t::newTask()
{
	std::lock_guard<std::mutex> lock(mutex);
	tasks.push_back(std::make_unique<kdBuildTask_t>());
	created.fetch_add(1, std::memory_order_relaxed);
	return tasks.back().get();
}

void kdBuildQueue_t::enqueue(kdBuildTask_t* task)
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		queue.push_back(task);
		pending.fetch_add(1, std::memory_order_relaxed);
	}
	wake.notify_one();
}

void kdBuildQueue_t::runTask(kdBuildTask_t& task, const buildFn& build, kdBuildScratch_t* scratch)
{
	bool failed;
	{
		std::lock_guard<std::mutex> lock(mutex);
		failed = failure != nullptr;
	}
	// After a failure the remaining tasks are only taken off the queue.
	if (!failed)
	{
		try
		{
			if (!scratch) throw std::bad_alloc();
			build(task, *scratch);
		}
		catch (...)
		{
			std::lock_guard<std::mutex> lock(mutex);
			if (!failure) failure = std::current_exception();
		}
	}
	std::lock_guard<std::mutex> lock(mutex);
	// The last task to finish wakes all the waiters, as each of them must see the end and return.
	if (--busy == 0 && queue.empty()) wake.notify_all();
}

void kdBuildQueue_t::work(const buildFn& build, kdBuildScratch_t* scratch)
{
	for (;;)
	{
		kdBuildTask_t* task;
		{
			std::unique_lock<std::mutex> lock(mutex);
			wake.wait(lock, [this] { return !queue.empty() || busy == 0; });
			if (queue.empty()) return;  // nothing waits and nothing is being built
			task = queue.front();
			queue.pop_front();
			pending.fetch_sub(1, std::memory_order_relaxed);
			// Counted in the same locked step as the removal: otherwise another thread could see
			// an empty queue with busy at 0 and leave while this task may still queue subtrees.
			++busy;
		}
		runTask(*task, build, scratch);
	}
}

void kdBuildQueue_t::run(kdBuildTask_t& root, const buildFn& build)
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		// Set before any helper starts; with busy at 0 and the queue empty a helper would return
		// at once.
		busy = 1;  // the root, built on this thread
	}
	std::vector<std::thread> helpers;
	try
	{
		helpers.reserve(std::size_t(threads - 1));
		for (int i = 1; i < threads; ++i)
			helpers.emplace_back([this, &build] {
				// A helper without scratch takes no task: the others do its share.
				std::unique_ptr<kdBuildScratch_t> scratch;
				try
				{
					scratch = std::make_unique<kdBuildScratch_t>(maxDepth);
				}
				catch (...)
				{
					return;
				}
				work(build, scratch.get());
			});
	}
	catch (...)
	{
		// Fewer threads than asked for (the system refused more): those running do the work.
	}
	std::unique_ptr<kdBuildScratch_t> scratch;
	try
	{
		scratch = std::make_unique<kdBuildScratch_t>(maxDepth);
	}
	catch (...)
	{
		// runTask records the failure of the root; the queued tasks stay unbuilt.
	}
	runTask(root, build, scratch.get());
	work(build, scratch.get());
	for (std::thread& t : helpers) t.join();
	// Read without the lock, since the joins above leave no helper running.
	if (failure) std::rethrow_exception(failure);
}

} // namespace tavrosa
