#ifndef TAVROSA_CORE_GEOMETRY_KD_BUILD_H
#define TAVROSA_CORE_GEOMETRY_KD_BUILD_H

// What a kd-tree build on several threads is made of. The tree is built depth first, as on one
// thread; a node with many primitives may hand its left subtree to another thread while its own
// thread goes on with the right one. Each such subtree is a task that writes nodes and leaf lists
// of its own, numbered from 0, and notes where it handed subtrees on. When every task is done the
// tree is put together in the one-thread order, indices and offsets moved by the sizes of what
// comes before them, so that it is the very tree the one-thread build makes, byte for byte.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/foundation/bound.h"
#include "core/geometry/kd_node.h"
#include "core/geometry/kd_split.h"

namespace tavrosa {

// Nodes with fewer primitives are always built by the thread that reached them: handing them on
// costs more than building them.
constexpr uint32_t KD_FORK_MIN_PRIMS = 2048;
// Most threads a build uses; the top of a tree holds too few large subtrees to feed more.
constexpr int KD_MAX_BUILD_THREADS = 64;
// Nodes with at least this many primitives, and a quarter of the tree's, search their three axes
// on three threads.
constexpr uint32_t KD_PARALLEL_SEARCH_PRIMS = 65536;
// Most subtrees a build hands on per thread.
constexpr int KD_TASKS_PER_THREAD = 64;

// Runs fn(begin, end) over pieces of [0, n), each of at least `grain` items, on up to `threads`
// threads, the caller's included, and returns when all are done. What fn throws is thrown here,
// once every thread has stopped; a thread the system refuses leaves its piece to the caller.
void kdParallelFor(int threads, uint32_t n, uint32_t grain, const std::function<void(uint32_t, uint32_t)>& fn);

// The subtree of one node, and what its build wrote.
struct kdBuildTask_t
{
	kdBuildTask_t() = default;
	kdBuildTask_t(const kdBuildTask_t&) = delete;
	kdBuildTask_t& operator=(const kdBuildTask_t&) = delete;
	~kdBuildTask_t() { kdAlignedFree(nodes); }

	// The node: its primitive numbers (the list also serves as the subtree's left list), box,
	// depth and bad refinements on the path to it.
	uint32_t count = 0;
	bound_t nodeBound;
	int depth = 0;
	int badRefines = 0;
	std::vector<uint32_t> list;

	// The nodes of the subtree, numbered from 0, and the leaf lists they address.
	kdPackedNode_t* nodes = nullptr;
	uint32_t usedNodes = 0;
	uint32_t allocatedNodes = 0;
	leafPrimPool_t pool;
	kdBuildStats stats;
	int32_t depthLimitLeaves = 0;
	int32_t badSplitLeaves = 0;

	// A subtree handed on: in the finished tree its nodes come before this task's node `at`, its
	// leaf lists before this task's pool offset `poolAt`. In the order they were made, which is
	// the order of both.
	struct splice_t
	{
		uint32_t at;
		uint32_t poolAt;
		kdBuildTask_t* task;
	};
	std::vector<splice_t> splices;

	// Nodes and pool entries of the subtree with all it handed on (worked out when assembling).
	uint64_t totalNodes = 0;
	uint64_t totalPool = 0;
};

// Scratch of one building thread, reused by every task it runs. The clip codes stay -1 between
// tasks (a finished subtree leaves them as it found them).
struct kdBuildScratch_t
{
	explicit kdBuildScratch_t(int maxDepth);
	kdBuildScratch_t(const kdBuildScratch_t&) = delete;
	kdBuildScratch_t& operator=(const kdBuildScratch_t&) = delete;
	~kdBuildScratch_t() { kdAlignedFree(clipArea); }

	std::vector<uint32_t> rightList;
	std::vector<boundEdge> edgeStore;
	boundEdge* edges[3];
	std::vector<int32_t> clipAxisByDepth;  // clip code per depth
	unsigned char* clipArea = nullptr;     // 32 clip records per depth
	bound_t clipped[KD_CLIP_THRESHOLD + 1]; // clipped boxes of the node being split
};

// The threads of one build and the subtrees waiting for them.
class kdBuildQueue_t
{
public:
	using buildFn = std::function<void(kdBuildTask_t&, kdBuildScratch_t&)>;

	// threads: how many threads build, the caller's included (at least 1).
	kdBuildQueue_t(int threads, int maxDepth);
	kdBuildQueue_t(const kdBuildQueue_t&) = delete;
	kdBuildQueue_t& operator=(const kdBuildQueue_t&) = delete;

	// Whether a subtree handed on now would likely find a thread soon. Only a hint: which
	// subtrees are handed on changes the work of the threads, never the tree.
	bool wantsTask() const
	{
		return threads > 1 && pending.load(std::memory_order_relaxed) < threads &&
		       created.load(std::memory_order_relaxed) < maxTasks;
	}
	// A fresh task owned by the queue; it runs once queued.
	kdBuildTask_t* newTask();
	void enqueue(kdBuildTask_t* task);
	// Builds root on the calling thread, with `threads - 1` helpers taking queued tasks, and
	// returns once every task is built. What a task's build throws is thrown here, after every
	// thread has stopped.
	void run(kdBuildTask_t& root, const buildFn& build);
	int threadCount() const { return threads; }
	// Whether any task was handed on, and how many.
	bool handedOn() const { return created.load() > 0; }
	uint32_t tasksMade() const { return static_cast<uint32_t>(created.load()); }

private:
	// Takes queued tasks until none waits and none is being built. Without scratch (it could not
	// be allocated) every task taken fails.
	void work(const buildFn& build, kdBuildScratch_t* scratch);
	void runTask(kdBuildTask_t& task, const buildFn& build, kdBuildScratch_t* scratch);

	const int threads;
	const int maxDepth;
	const int maxTasks;
	std::atomic<int> pending{0};
	std::atomic<int> created{0};
	std::mutex mutex;
	std::condition_variable wake;
	std::deque<kdBuildTask_t*> queue;  // guarded by mutex
	int busy = 0;                       // tasks being built; guarded by mutex
	std::exception_ptr failure;         // guarded by mutex
	std::deque<std::unique_ptr<kdBuildTask_t>> tasks;  // guarded by mutex
};

} // namespace tavrosa

#endif
