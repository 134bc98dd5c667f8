/*
 * Builds a kd-tree over triangles or other primitives, and holds the one ray query that filters
 * light through transparent surfaces. construct computes the boxes, then buildNodes runs buildTree
 * on a root task, which may hand left subtrees to other threads as tasks of their own. assemble
 * joins the tasks' nodes and leaf lists into the order a single thread would have produced. Last,
 * writeRecords turns the primitive numbers in the leaves into indices of compact test records, so
 * it has to follow assembly. The boxes and the caller's pointer array are reachable through
 * members only while construct runs; the queries use the nodes, the records and the tree's own
 * pointer table.
 */
#include "core/geometry/kd_tree_core.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "core/foundation/logger.h"
#include "core/geometry/triangle_instance.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"

namespace tavrosa {

namespace {

// A primitive without a material counts as normally visible: it is seen, casts shadows and is not
// transparent. A visibility other than the three tested here sets neither the seen nor the shadow
// bit.
uint32_t materialFlags(const material_t* m)
{
	const visibility_t vis = m ? m->getVisibility() : visNormal;
	uint32_t f = 0;
	if (vis == visNormal || vis == visNoShadows) f |= KD_REC_SEEN;
	if (vis == visNormal || vis == visShadowsOnly) f |= KD_REC_SHADOWS;
	if (m && m->isTransparent()) f |= KD_REC_TRANSPARENT;
	return f;
}

// Rejects a box as soon as one of its six coordinates is infinite or not a number.
bool finiteBox(const bound_t& b)
{
	for (int a = 0; a < 3; ++a)
		if (!std::isfinite(b.minCorner[a]) || !std::isfinite(b.maxCorner[a])) return false;
	return true;
}

} // namespace

// Leaves r.prim unset; writeRecords fills it in afterwards.
void kdFillRecord(const triangle_t* t, kdPrimRecord_t& r)
{
	r.a = r.b = r.c = point3d_t(0.f, 0.f, 0.f);
	r.eps = 0.f;
	r.flags = materialFlags(t->getMaterial());
	// The exact dynamic type is compared, so a class derived further from either triangle kind
	// falls to KD_REC_VIRTUAL and is tested through its own intersect.
	const std::type_info& kind = typeid(*t);
	if (kind == typeid(triangle_t) || kind == typeid(triangleInstance_t))
	{
		// The corners the triangle's cached edges were formed from (b - a and c - a give those
		// edges bit for bit). A triangle without a usable cache (zero edges) never hits and is
		// not asked for its corners: all-zero corners never pass the edge test.
		const vector3d_t& e1 = t->getEdge1();
		const vector3d_t& e2 = t->getEdge2();
		r.eps = t->getIntersectionBias();
		const bool noCache = e1.x == 0.f && e1.y == 0.f && e1.z == 0.f && e2.x == 0.f && e2.y == 0.f && e2.z == 0.f;
		// An instance with usable edges is asked for its corners in any case, a plain triangle
		// only when it is a mesh triangle. Otherwise the corners stay at zero and the record
		// cannot be hit.
		if (!noCache && (kind != typeid(triangle_t) || t->isMeshTriangle())) t->getVertices(r.a, r.b, r.c);
		r.flags |= KD_REC_BIASED;
	}
	else r.flags |= KD_REC_VIRTUAL;
}

// Only an exact vTriangle_t gets corners here. Its eps stays 0, and testSlot runs the variant of
// the triangle test for KD_REC_PLAIN.
void kdFillRecord(const primitive_t* p, kdPrimRecord_t& r)
{
	r.a = r.b = r.c = point3d_t(0.f, 0.f, 0.f);
	r.eps = 0.f;
	r.flags = materialFlags(p->getMaterial());
	if (typeid(*p) == typeid(vTriangle_t))
	{
		static_cast<const vTriangle_t*>(p)->getVertices(r.a, r.b, r.c);
		r.flags |= KD_REC_PLAIN;
	}
	else r.flags |= KD_REC_VIRTUAL;
}

// ---- construction ----

template <class T>
void kdTreeCore_t<T>::construct(const T** inPrims, int count, int depth, int leafSizeIn, float cr, float eb,
                                report_t report, int threads)
{
	const bool console = report == report_t::console;
	costRatio = cr;
	emptyBonus = eb;
	maxDepth = depth;
	if (console) std::cout << "starting build of kd-tree (" << count << " prims, cr:" << cr << " eb:" << eb << ")\n";
	else
		tavLog.out(VL_INFO) << "Kd-Tree: Starting build (" << count << " prims, cr:" << cr << " eb:" << eb << ")"
		                    << std::endl;

	const auto started = std::chrono::steady_clock::now();
	stats = kdBuildStats();
	depthLimitLeaves = 0;
	badSplitLeaves = 0;
	// A negative count is treated as an empty input.
	primCount = count > 0 ? static_cast<uint32_t>(count) : 0u;
	usedNodes = 0;
	// The node array starts at 256 nodes and grows along a fixed sequence; for large inputs it
	// starts further along that sequence, near the size such trees reach, to avoid the copies.
	uint32_t startCapacity = 256;
	// Computed in 64 bits so that doubling a large count cannot wrap. With 1000 primitives the
	// target is 2000, and the capacity steps 256, 512, 1024, 2048.
	const uint64_t expected = uint64_t(2) * primCount;
	while (startCapacity < expected && startCapacity < KD_MAX_NODES) startCapacity = nextCapacity(startCapacity);

	// The automatic values take a logarithm of the count, so an empty input is passed as 1.
	const uint32_t n = primCount ? primCount : 1u;
	// With 1000 primitives the automatic depth is trunc(7 + 1.66 * 6.908) = 18, and the automatic
	// leaf size is 1 because log2 of the count is below 17.
	if (maxDepth <= 0) maxDepth = kdAutoDepth(n);
	leafSize = leafSizeIn <= 0 ? kdAutoLeafSize(n) : static_cast<uint32_t>(leafSizeIn);
	// Also caps a depth given by the caller: a ray walk can postpone one child per level, and its
	// stack has a fixed size.
	if (maxDepth > KD_MAX_DEPTH) maxDepth = KD_MAX_DEPTH;
	// Up to 2^16 primitives the ratio stays as given; 2^18 of them add about 0.5.
	costRatio = kdRaisedCostRatio(costRatio, n);

	// Left unfilled here: the threads that fill it also bring its pages in.
	static_assert(std::is_trivially_copyable<bound_t>::value, "boxes are written into raw storage");
	// Owned by this call and freed when it returns, which is why primBounds is reset to null
	// further down.
	const std::unique_ptr<void, void (*)(void*)> boxes(kdAlignedAlloc(std::size_t(primCount) * sizeof(bound_t)),
	                                                   kdAlignedFree);
	primBounds = static_cast<bound_t*>(boxes.get());
	if (console) std::cout << "getting triangle bounds...";
	else tavLog.out(VL_VERBOSE) << "Kd-Tree: Getting triangle bounds..." << std::endl;

	// Small trees are built faster than threads start.
	const int useThreads = primCount < 2 * forkMinPrims ? 1 : threads;
	// Each index is written by one thread only, so no locking is needed; getBound is called from
	// several threads at once, though on different entries.
	kdParallelFor(useThreads, primCount, 16384, [&](uint32_t from, uint32_t to) {
		for (uint32_t i = from; i < to; ++i) primBounds[i] = inPrims[i]->getBound();
	});
	// Primitives with non-finite bounds cannot be placed in any node; they are left out.
	uint32_t nGood = 0;
	// Runs on one thread after all boxes are in, and uses the same finiteBox test that buildNodes
	// applies when it fills the root list, so both agree on which primitives take part.
	for (uint32_t i = 0; i < primCount; ++i)
	{
		if (!finiteBox(primBounds[i])) continue;
		// The first usable box starts the union; merging it with the old value of bound would pull
		// in a box that belongs to no primitive.
		bound = nGood == 0 ? primBounds[i] : bound_t(bound, primBounds[i]);
		++nGood;
	}
	// Left-out primitives keep their numbers and still count in primCount; they just do not enter
	// the root list, and so get no record.
	if (nGood < primCount)
	{
		if (console) std::cout << "\n" << (primCount - nGood) << " primitives with non-finite bounds left out\n";
		else
			tavLog.out(VL_WARNING) << "Kd-Tree: " << (primCount - nGood)
			                       << " primitives with non-finite bounds left out" << std::endl;
	}
	// With nothing to place, the tree becomes a single empty leaf in a box of no size at the
	// origin.
	if (nGood == 0) bound = bound_t(point3d_t(0.f, 0.f, 0.f), point3d_t(0.f, 0.f, 0.f));
	for (int a = 0; a < 3; ++a)
	{
		// Each side moves out by a thousandth of the extent, so 0 to 10 becomes -0.01 to 10.01.
		// The amount is taken before either side changes, and an axis without extent stays flat.
		const double e = (static_cast<double>(bound.maxCorner[a]) - bound.minCorner[a]) * 0.001;
		float& lo = a == 0 ? bound.minCorner.x : a == 1 ? bound.minCorner.y : bound.minCorner.z;
		float& hi = a == 0 ? bound.maxCorner.x : a == 1 ? bound.maxCorner.y : bound.maxCorner.z;
		lo = static_cast<float>(lo - e);
		hi = static_cast<float>(hi + e);
	}
	if (console) std::cout << "done!\n";
	else tavLog.out(VL_VERBOSE) << "Kd-Tree: Done." << std::endl;

	// Must be set before buildNodes, because clipPrimitives calls the primitives through it.
	prims = inPrims;
	if (console) std::cout << "starting recursive build...\n";
	else tavLog.out(VL_VERBOSE) << "Kd-Tree: Starting recursive build..." << std::endl;
	// Decided again from the usable primitives: if many were left out, the remaining tree may be
	// too small to share among threads.
	buildNodes(nGood < 2 * forkMinPrims ? 1 : useThreads, startCapacity);

	// Still reads prims, so it has to come before the pointers are cleared.
	writeRecords(useThreads);
	primBounds = nullptr;
	prims = nullptr;

	const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
	const float seconds = static_cast<float>(ms) / 1000.f;
	const float usedPct = 100.f * static_cast<float>(usedNodes) / static_cast<float>(allocatedNodes);
	const float emptyPct =
	    stats.leafNodes ? 100.f * static_cast<float>(stats.emptyLeaves) / static_cast<float>(stats.leafNodes) : 0.f;
	// leafPrimRefs counts a primitive once for each leaf that holds it, so 300 entries for 100
	// primitives give 3.
	const float refsPerPrim = primCount ? static_cast<float>(stats.leafPrimRefs) / static_cast<float>(primCount) : 0.f;
	// No non-empty leaf (clipping removed everything): report 0 rather than divide by zero.
	const uint32_t filled = stats.leafNodes - stats.emptyLeaves;
	const float perLeaf = filled ? static_cast<float>(stats.leafPrimRefs) / static_cast<float>(filled) : 0.f;
	if (console)
	{
		std::cout << "\n=== kd-tree stats (" << seconds << "s) ===\n";
		std::cout << "used/allocated kd-tree nodes: " << usedNodes << "/" << allocatedNodes << " (" << usedPct << "%)\n";
		std::cout << "primitives in tree: " << primCount << std::endl;
		std::cout << "interior nodes: " << stats.interiorNodes << " / " << "leaf nodes: " << stats.leafNodes
		          << " (empty: " << stats.emptyLeaves << " = " << emptyPct << "%)\n";
		std::cout << "leaf prims: " << stats.leafPrimRefs << " (" << refsPerPrim << "x prims in tree, leaf size:" << leafSize
		          << ")\n";
		std::cout << "   => " << perLeaf << " prims per non-empty leaf\n";
		std::cout << "leaves due to depth limit/bad splits: " << depthLimitLeaves << "/" << badSplitLeaves << "\n";
		std::cout << "clipped triangles: " << stats.clippedPrims << " (" << stats.badClips << " bad clips, "
		          << stats.nullClips << " null clips)\n";
	}
	else
	{
		tavLog.out(VL_VERBOSE) << "Kd-Tree: Stats (" << seconds << "s)" << std::endl;
		tavLog.out(VL_VERBOSE) << "Kd-Tree: used/allocated nodes: " << usedNodes << "/" << allocatedNodes << " ("
		                       << usedPct << "%)" << std::endl;
		tavLog.out(VL_VERBOSE) << "Kd-Tree: Primitives in tree: " << primCount << std::endl;
		tavLog.out(VL_VERBOSE) << "Kd-Tree: Interior nodes: " << stats.interiorNodes << " / " << "leaf nodes: "
		                       << stats.leafNodes << " (empty: " << stats.emptyLeaves << " = " << emptyPct << "%)"
		                       << std::endl;
		tavLog.out(VL_VERBOSE) << "Kd-Tree: Leaf prims: " << stats.leafPrimRefs << " (" << refsPerPrim
		                       << " x prims in tree, leaf size: " << leafSize << ")" << std::endl;
		tavLog.out(VL_VERBOSE) << "Kd-Tree: => " << perLeaf << " prims per non-empty leaf" << std::endl;
		tavLog.out(VL_VERBOSE) << "Kd-Tree: Leaves due to depth limit/bad splits: " << depthLimitLeaves << "/"
		                       << badSplitLeaves << std::endl;
		tavLog.out(VL_VERBOSE) << "Kd-Tree: clipped triangles: " << stats.clippedPrims << " (" << stats.badClips
		                       << " bad clips, " << stats.nullClips << " null clips)" << std::endl;
	}
}

namespace {

// Nodes and pool entries of a task with everything it handed on.
void sumUp(kdBuildTask_t& t)
{
	// Starts from the task's own counts and adds each handed-on subtree after its own sum is
	// known. Valid only once the queue has finished all tasks; placeAll and place rely on these
	// totals.
	t.totalNodes = t.usedNodes;
	t.totalPool = t.pool.used();
	for (const kdBuildTask_t::splice_t& s : t.splices)
	{
		sumUp(*s.task);
		t.totalNodes += s.task->totalNodes;
		t.totalPool += s.task->totalPool;
	}
}

// Only adds, going down through the splices, so the caller zeroes the totals first.
void addCounts(const kdBuildTask_t& t, kdBuildStats& stats, int32_t& depthLimit, int32_t& badSplits)
{
	stats.interiorNodes += t.stats.interiorNodes;
	stats.leafNodes += t.stats.leafNodes;
	stats.emptyLeaves += t.stats.emptyLeaves;
	stats.leafPrimRefs += t.stats.leafPrimRefs;
	stats.clippedPrims += t.stats.clippedPrims;
	stats.badClips += t.stats.badClips;
	stats.nullClips += t.stats.nullClips;
	depthLimit += t.depthLimitLeaves;
	badSplits += t.badSplitLeaves;
	for (const kdBuildTask_t::splice_t& s : t.splices) addCounts(*s.task, stats, depthLimit, badSplits);
}

} // namespace

// Each pass builds the whole tree from the root list. A pass whose result comes too near the node
// limit is discarded and repeated on one thread; otherwise its tasks are assembled.
template <class T>
void kdTreeCore_t<T>::buildNodes(int threads, uint32_t startCapacity)
{
	handedOnTasks = 0;
	for (;;)
	{
		kdBuildQueue_t queue(threads, maxDepth);
		kdBuildTask_t root;
		root.nodeBound = bound;
		// The list has room for at least 64 entries because small nodes store two values per
		// primitive, its number and its position, which a list of just primCount entries could not
		// hold for tiny inputs.
		root.list.resize(std::max<std::size_t>(primCount, 64));
		for (uint32_t i = 0; i < primCount; ++i)
			if (finiteBox(primBounds[i])) root.list[root.count++] = i;
		root.nodes = static_cast<kdPackedNode_t*>(kdAlignedAlloc(std::size_t(startCapacity) * sizeof(kdPackedNode_t)));
		root.allocatedNodes = startCapacity;

		// Runs once for the root and once for each handed-on subtree, with the scratch of the
		// thread that took the job.
		queue.run(root, [this, &queue](kdBuildTask_t& job, kdBuildScratch_t& s) {
			// The root brings its node array along, while a handed-on task gets one here, sized by
			// its own count: 3000 primitives ask for 6000 nodes and get 8192.
			if (job.nodes == nullptr)
			{
				job.allocatedNodes = 256;
				while (job.allocatedNodes < uint64_t(2) * job.count) job.allocatedNodes = nextCapacity(job.allocatedNodes);
				job.nodes =
				    static_cast<kdPackedNode_t*>(kdAlignedAlloc(std::size_t(job.allocatedNodes) * sizeof(kdPackedNode_t)));
			}
			// Only grows, so later jobs on the same thread reuse it. Three entries per primitive
			// is a first guess; buildTree takes a separate vector when the rest runs short.
			const std::size_t right = std::max<std::size_t>(std::size_t(3) * job.count, 1);
			if (s.rightList.size() < right) s.rightList.resize(right);
			// The job's list serves as both input and left output: a node's list is overwritten by
			// that of its left child.
			buildTree(builder_t{job, s, queue}, job.count, job.nodeBound, job.list.data(), job.list.data(),
			          s.rightList.data(), static_cast<uint32_t>(std::min<std::size_t>(s.rightList.size(), UINT32_MAX)),
			          job.depth, job.badRefines);
		});
		// The totals are needed both by the limit check below and by assemble.
		sumUp(root);
		handedOnTasks += queue.tasksMade();
		// Each task knew only its own node count when it checked the node limit: where the tree
		// comes near the limit, the one-thread build alone says which nodes end in leaves.
		if (queue.handedOn() && root.totalNodes + 3 + uint64_t(maxDepth) > nodeLimit)
		{
			// On one thread usedNodes counts the whole tree so far, which makes the limit check in
			// buildTree exact.
			threads = 1;
			continue;
		}
		assemble(root, startCapacity, threads);
		return;
	}
}

namespace {

// Where each task's nodes and lists begin in the finished tree.
struct placement_t
{
	const kdBuildTask_t* task;
	uint64_t nodeBase, poolBase;
};

// Gives each task its first node index and first pool offset, parents before the subtrees they
// handed on. For a task at base 0 with splices at node 10 (100 nodes) and node 25 (50 nodes), the
// first subtree starts at 10 and the second at 25 + 100 = 125.
void placeAll(const kdBuildTask_t& t, uint64_t nodeBase, uint64_t poolBase, std::vector<placement_t>& out)
{
	out.push_back(placement_t{&t, nodeBase, poolBase});
	uint64_t nodesBefore = 0, poolBefore = 0;
	for (const kdBuildTask_t::splice_t& s : t.splices)
	{
		placeAll(*s.task, nodeBase + s.at + nodesBefore, poolBase + s.poolAt + poolBefore, out);
		nodesBefore += s.task->totalNodes;
		poolBefore += s.task->totalPool;
	}
}

} // namespace

template <class T>
void kdTreeCore_t<T>::assemble(kdBuildTask_t& root, uint32_t startCapacity, int threads)
{
	stats = kdBuildStats();
	depthLimitLeaves = 0;
	badSplitLeaves = 0;
	addCounts(root, stats, depthLimitLeaves, badSplitLeaves);
	// Nothing was handed on, so the root's array and pool are already in final form and are taken
	// over without copying. Clearing root.nodes leaves the tree as the owner, which frees the
	// array in its destructor.
	if (root.splices.empty())
	{
		nodes = root.nodes;
		root.nodes = nullptr;
		usedNodes = root.usedNodes;
		allocatedNodes = root.allocatedNodes;
		leafPool.swap(root.pool);
		return;
	}
	// The size the one-thread build's array grows to.
	usedNodes = static_cast<uint32_t>(root.totalNodes);
	allocatedNodes = startCapacity;
	while (allocatedNodes < usedNodes) allocatedNodes = nextCapacity(allocatedNodes);
	nodes = static_cast<kdPackedNode_t*>(kdAlignedAlloc(std::size_t(allocatedNodes) * sizeof(kdPackedNode_t)));
	// Reserves all leaf lists in one step, since place writes to absolute offsets in any order.
	if (root.totalPool) (void)leafPool.allocate(static_cast<uint32_t>(root.totalPool));
	std::vector<placement_t> where;
	placeAll(root, 0, 0, where);
	// The tasks' target ranges do not overlap, so they can be copied in parallel.
	kdParallelFor(threads, static_cast<uint32_t>(where.size()), 1, [&](uint32_t from, uint32_t to) {
		for (uint32_t i = from; i < to; ++i) place(*where[i].task, where[i].nodeBase, where[i].poolBase);
	});
}

// Copies a task's own nodes and lists to where they stand in the finished tree. Its node i moves
// by the size of every subtree handed on before it (splices at or before i), and so do the right
// children its nodes name; a pool offset moves likewise by the lists handed on before it.
template <class T>
void kdTreeCore_t<T>::place(const kdBuildTask_t& task, uint64_t nodeBase, uint64_t poolBase)
{
	const std::size_t k = task.splices.size();
	std::vector<uint64_t> nodeShift(k + 1, 0), poolShift(k + 1, 0);
	std::vector<uint32_t> at(k);
	for (std::size_t j = 0; j < k; ++j)
	{
		// Entry j holds the size of the first j handed-on subtrees, so entry 0 is zero and entry k
		// is the sum of all.
		nodeShift[j + 1] = nodeShift[j] + task.splices[j].task->totalNodes;
		poolShift[j + 1] = poolShift[j] + task.splices[j].task->totalPool;
		at[j] = task.splices[j].at;
	}
	// A splice exactly at i must count: the right child after a handed-on left subtree has the
	// same index as the splice. With a splice at 10 of 100 nodes, own node 9 stays at 9 and own
	// node 10 moves to 110. The binary search relies on splices being recorded in rising node
	// order.
	auto nodeIndex = [&](uint32_t i) {
		const std::size_t before = std::upper_bound(at.begin(), at.end(), i) - at.begin();
		return static_cast<uint32_t>(nodeBase + i + nodeShift[before]);
	};
	// Nodes are visited in rising order, and lists were allocated in that same order, so both
	// splice counters only move forward.
	std::size_t nj = 0, pj = 0;
	for (uint32_t i = 0; i < task.usedNodes; ++i)
	{
		while (nj < k && task.splices[nj].at <= i) ++nj;
		kdPackedNode_t n = task.nodes[i];
		// Only interior nodes and leaves of two or more hold a position that moves. A leaf of one
		// holds a primitive number, and an empty leaf holds nothing to shift.
		if (!n.isLeaf()) n.setRightChild(nodeIndex(n.rightChild()));
		else if (n.nPrimitives() >= 2)
		{
			while (pj < k && task.splices[pj].poolAt <= n.word0) ++pj;
			n.word0 = static_cast<uint32_t>(poolBase + n.word0 + poolShift[pj]);
		}
		nodes[nodeBase + i + nodeShift[nj]] = n;
	}
	// A list never straddles a splice: tasks are handed on between leaves.
	pj = 0;
	const uint32_t poolUsed = task.pool.used();
	for (uint32_t o = 0; o < poolUsed;)
	{
		while (pj < k && task.splices[pj].poolAt <= o) ++pj;
		// Copies the run of lists up to the next splice in one go. Splices at or before o were
		// skipped just above, so end is greater than o and the loop advances.
		const uint32_t end = pj < k ? std::min(poolUsed, task.splices[pj].poolAt) : poolUsed;
		std::memcpy(leafPool.at(static_cast<uint32_t>(poolBase + o + poolShift[pj])), task.pool.at(o),
		            std::size_t(end - o) * sizeof(uint32_t));
		o = end;
	}
}

// The binned search with each axis on a thread of its own: for the few nodes at the top of a
// tree, where most threads have no subtree to build yet. The axes' best candidates are weighed in
// the order x, y, z, as the one-thread search meets them.
template <class T>
void kdTreeCore_t<T>::threeAxesCost(uint32_t count, const bound_t& nodeBound, const uint32_t* primList, float eb,
                                    splitCost_t& split) const
{
	// Works on the whole boxes in primBounds, not on clipped ones.
	const kdSplitParams_t p{costRatio, eb};
	splitCost_t axes[3];
	for (splitCost_t& a : axes) a.cost = std::numeric_limits<float>::infinity();
	kdParallelFor(3, 3, 1, [&](uint32_t from, uint32_t to) {
		for (uint32_t a = from; a < to; ++a) kdPigeonAxisCost(p, int(a), count, nodeBound, primList, primBounds, axes[a]);
	});
	// If no axis offers a candidate, split.axis is left untouched; the caller has set it to -1,
	// which makes the node a leaf.
	split.cost = std::numeric_limits<float>::infinity();
	split.leafCost = static_cast<float>(count);
	for (const splitCost_t& a : axes)
	{
		// The strict comparison gives ties to the earlier axis, so the result does not depend on
		// which thread finishes first.
		if (a.axis == -1 || !(a.cost < split.cost)) continue;
		split.axis = a.axis;
		split.edgeOffset = a.edgeOffset;
		split.cost = a.cost;
		split.position = a.position;
		split.nBelow = a.nBelow;
		split.nAbove = a.nAbove;
	}
}

// Moves the task's nodes to a larger array, which invalidates pointers and references into the old
// one. That is why buildTree addresses its node by index across the recursive calls.
template <class T>
void kdTreeCore_t<T>::growNodes(kdBuildTask_t& job)
{
	const uint32_t cap = nextCapacity(job.allocatedNodes);
	kdPackedNode_t* fresh = static_cast<kdPackedNode_t*>(kdAlignedAlloc(std::size_t(cap) * sizeof(kdPackedNode_t)));
	std::memcpy(fresh, job.nodes, std::size_t(job.usedNodes) * sizeof(kdPackedNode_t));
	kdAlignedFree(job.nodes);
	job.nodes = fresh;
	job.allocatedNodes = cap;
}

// Writes into the slot at usedNodes but does not advance it; the caller does. The entries are
// primitive numbers until writeRecords replaces them with record indices.
template <class T>
void kdTreeCore_t<T>::writeLeaf(kdBuildTask_t& job, uint32_t n, const uint32_t* list)
{
	kdPackedNode_t& node = job.nodes[job.usedNodes];
	++job.stats.leafNodes;
	if (n == 0)
	{
		node.createLeaf(0, 0);
		++job.stats.emptyLeaves;
	}
	else if (n == 1) node.createLeaf(1, list[0]);
	else
	{
		const uint32_t off = job.pool.allocate(n);
		std::memcpy(job.pool.at(off), list, std::size_t(n) * sizeof(uint32_t));
		node.createLeaf(n, off);
	}
	job.stats.leafPrimRefs += n;
}

// Shrinks primList in place to the primitives that still reach into the node, and leaves their
// tightened boxes in b.s.clipped at matching positions. count is updated for the caller.
template <class T>
void kdTreeCore_t<T>::clipPrimitives(const builder_t& b, uint32_t& count, const bound_t& nodeBound,
                                     uint32_t* primList, int depth)
{
	double box[2][3];
	for (int a = 0; a < 3; ++a)
	{
		const double lo = nodeBound.minCorner[a], hi = nodeBound.maxCorner[a];
		// The box is widened by 2.1% of the node's extent plus a hundred-thousandth of the tree's,
		// which keeps a margin even for a flat node. A node from 0 to 1 in a tree 100 wide gets
		// 0.021 + 0.001 = 0.022 on each side.
		const double margin =
		    0.021 * (hi - lo) + 0.00001 * (static_cast<double>(bound.maxCorner[a]) - static_cast<double>(bound.minCorner[a]));
		box[0][a] = lo - margin;
		box[1][a] = hi + margin;
	}
	// 0 to 2 names the split axis for a left child, and the same with bit 4 set means a right
	// child. A negative value means the parent left no clip records and no positions behind the
	// list.
	const int code = b.s.clipAxisByDepth[depth];
	// Each depth has its own area: records of the parent's clipping are read from this one, new
	// ones go to the next. The left subtree writes only to deeper areas, so the right child still
	// finds the parent's records.
	unsigned char* area = b.s.clipArea + std::size_t(depth) * KD_CLIP_AREA_SIZE;
	unsigned char* nextArea = area + KD_CLIP_AREA_SIZE;
	kdBuildStats& st = b.job.stats;
	uint32_t kept = 0;
	for (uint32_t i = 0; i < count; ++i)
	{
		const uint32_t pn = primList[i];
		// A rejected primitive does not advance kept, so its slot is reused by the next one.
		bound_t& clipped = b.s.clipped[kept];
		if (checkClipSupport && !prims[pn]->clippingSupport())
		{
			clipped = primBounds[pn];
			primList[kept++] = pn;
			continue;
		}
		// The positions start at the original count, so count must stay unchanged until the loop
		// ends. The compacted numbers, written at or before i, do not reach them.
		void* oldRecord = code >= 0 ? area + KD_CLIP_RECORD_SIZE * primList[count + i] : area;
		void* newRecord = nextArea + KD_CLIP_RECORD_SIZE * kept;
		// A false result drops the primitive from this node and therefore from everything below
		// it.
		if (prims[pn]->clipToBound(box, code, clipped, oldRecord, newRecord))
		{
			primList[kept++] = pn;
			++st.clippedPrims;
		}
		else ++st.nullClips;
	}
	count = kept;
}

// Writes the subtree in depth-first order: the node, its left subtree, then its right one. The
// left child is thus found at the next index, and only the right child's index is stored.
template <class T>
void kdTreeCore_t<T>::buildTree(const builder_t& b, uint32_t count, const bound_t& nodeBound, uint32_t* primList,
                                uint32_t* leftList, uint32_t* rightList, uint32_t rightFree, int depth, int badRefines)
{
	kdBuildTask_t& job = b.job;
	if (job.usedNodes == job.allocatedNodes) growNodes(job);

	// Comes before the leaf test because clipping can lower count enough to end the node here.
	if (count <= KD_CLIP_THRESHOLD) clipPrimitives(b, count, nodeBound, primList, depth);

	// A split needs two more nodes, and every pending right child on the path one: a tree that
	// would outgrow the node indices ends in leaves instead (counted as depth-limit leaves).
	const bool outOfNodes = uint64_t(job.usedNodes) + 3 + uint64_t(depth) > nodeLimit;
	if (count <= leafSize || depth >= maxDepth || outOfNodes)
	{
		writeLeaf(job, count, primList);
		// A leaf at the depth limit is counted even if it is small enough anyway; one stopped by
		// the node limit is counted only when it holds more than leafSize.
		if (depth >= maxDepth || (outOfNodes && count > leafSize)) ++job.depthLimitLeaves;
		++job.usedNodes;
		return;
	}

	splitCost_t split;
	split.axis = -1;
	split.edgeOffset = -1;
	const float q = static_cast<float>(depth) / static_cast<float>(maxDepth);
	// The bonus for cutting off empty space fades with depth, from 1.1 times emptyBonus at the
	// root to 0.1 times at the depth limit. At a quarter of the depth it is 0.85 times.
	const float eb = static_cast<float>((1.1 - static_cast<double>(q)) * static_cast<double>(emptyBonus));
	const bool small = count <= KD_CLIP_THRESHOLD;
	// The exact search reads clipped boxes by list position for small nodes and whole boxes by
	// primitive number for the others, so the edges it returns carry positions or numbers
	// accordingly.
	if (count <= KD_EXACT_THRESHOLD)
		minimalCost(count, nodeBound, primList, small ? b.s.clipped : primBounds, small, b.s.edges, eb, split);
	else if (count >= threeAxesMinPrims && uint64_t(count) * 4 >= primCount && b.queue.threadCount() > 1)
		threeAxesCost(count, nodeBound, primList, eb, split);
	else pigeonMinCost(count, nodeBound, primList, eb, split);

	// badRefines is passed by value, so it counts poor splits along one path from the root. The
	// first is tolerated in the hope of better ones below; the second ends in a leaf.
	if (split.cost > split.leafCost) ++badRefines;
	// With a leaf cost of 10 and fewer than 16 primitives, a best split costing more than 16 gives
	// a leaf at once.
	if ((split.cost > 1.6 * split.leafCost && count < 16) || split.axis == -1 || badRefines == 2)
	{
		writeLeaf(job, count, primList);
		if (badRefines == 2) ++job.badSplitLeaves;
		++job.usedNodes;
		return;
	}

	// Used when the rest of the shared right list is too short for this node. It lives in this
	// call, so it outlasts both children, which also write into it.
	std::vector<uint32_t> ownRight;
	if (rightFree < count || rightFree < 64)
	{
		ownRight.resize(std::max<std::size_t>(std::size_t(3) * count, 64));
		rightList = ownRight.data();
		rightFree = static_cast<uint32_t>(ownRight.size());
	}

	const int axis = split.axis;
	uint32_t leftCount = 0, rightCount = 0;
	float splitPos;
	if (count <= KD_EXACT_THRESHOLD)
	{
		// The edges before k decide the left list and those after it the right one. With A from 0
		// to 2 and B from 1 to 3, a split at B's start puts A in both lists and B only in the
		// right one.
		const boundEdge* e = b.s.edges[axis];
		const int32_t k = split.edgeOffset, m = split.edgeCount;
		splitPos = e[k].position;
		if (small)
		{
			// Edges carry positions in the node's list; children get the numbers, then the
			// positions that locate each primitive's clip record.
			uint32_t nums[KD_CLIP_THRESHOLD], lpos[KD_CLIP_THRESHOLD], rpos[KD_CLIP_THRESHOLD];
			// Copied first because leftList may be the same memory as primList and is overwritten
			// below.
			std::memcpy(nums, primList, std::size_t(count) * sizeof(uint32_t));
			for (int32_t i = 0; i < k; ++i)
				if (e[i].type != EDGE_END) lpos[leftCount++] = static_cast<uint32_t>(e[i].primNum);
			// A primitive lying flat in the split plane goes to the right child only.
			if (e[k].type == EDGE_FLAT) rpos[rightCount++] = static_cast<uint32_t>(e[k].primNum);
			for (int32_t i = k + 1; i < m; ++i)
				if (e[i].type != EDGE_START) rpos[rightCount++] = static_cast<uint32_t>(e[i].primNum);
			for (uint32_t j = 0; j < leftCount; ++j)
			{
				leftList[j] = nums[lpos[j]];
				// The positions follow directly after the numbers, the layout in which
				// clipPrimitives reads them for the child.
				leftList[leftCount + j] = lpos[j];
			}
			for (uint32_t j = 0; j < rightCount; ++j)
			{
				rightList[j] = nums[rpos[j]];
				rightList[rightCount + j] = rpos[j];
			}
		}
		else
		{
			for (int32_t i = 0; i < k; ++i)
				if (e[i].type != EDGE_END) leftList[leftCount++] = static_cast<uint32_t>(e[i].primNum);
			if (e[k].type == EDGE_FLAT) rightList[rightCount++] = static_cast<uint32_t>(e[k].primNum);
			for (int32_t i = k + 1; i < m; ++i)
				if (e[i].type != EDGE_START) rightList[rightCount++] = static_cast<uint32_t>(e[i].primNum);
		}
	}
	else
	{
		splitPos = split.position;
		for (uint32_t i = 0; i < count; ++i)
		{
			const uint32_t pn = primList[i];
			const bound_t& pb = primBounds[pn];
			// With a split at 5, a box from 2 to 5 goes left, one from 5 to 8 right, and one from
			// 4 to 6 to both; a flat box at 5 goes right. At most one left entry is written per
			// entry read, so sharing memory with primList does no harm.
			if (splitPos <= pb.minCorner[axis]) rightList[rightCount++] = pn;
			else
			{
				leftList[leftCount++] = pn;
				if (splitPos < pb.maxCorner[axis]) rightList[rightCount++] = pn;
			}
		}
		if (checkBinnedCounts && (static_cast<int32_t>(leftCount) != split.nBelow ||
		                          static_cast<int32_t>(rightCount) != split.nAbove))
			std::cout << "oops!\n";
	}

	// An index rather than a reference, since the children may move the node array.
	const uint32_t self = job.usedNodes;
	job.nodes[self].createInterior(axis, splitPos);
	++job.stats.interiorNodes;
	++job.usedNodes;

	bound_t leftBound = nodeBound, rightBound = nodeBound;
	if (axis == 0)
	{
		leftBound.setMaxX(splitPos);
		rightBound.setMinX(splitPos);
	}
	else if (axis == 1)
	{
		leftBound.setMaxY(splitPos);
		rightBound.setMinY(splitPos);
	}
	else
	{
		leftBound.setMaxZ(splitPos);
		rightBound.setMinZ(splitPos);
	}

	if (small)
	{
		// The right list holds two values per primitive and must survive the left build, so the
		// left subtree gets only the space behind it.
		const uint32_t used = 2 * rightCount;
		int32_t* clipAxis = b.s.clipAxisByDepth.data();
		clipAxis[depth + 1] = axis;
		buildTree(b, leftCount, leftBound, leftList, leftList, rightList + used, rightFree - used, depth + 1, badRefines);
		// The right child clips against the same plane from its other side.
		clipAxis[depth + 1] = axis | 4;
		job.nodes[self].setRightChild(job.usedNodes);
		buildTree(b, rightCount, rightBound, rightList, leftList, rightList + used, rightFree - used, depth + 1,
		          badRefines);
		// Resets the level, so that a later node at this depth whose parent was not small does not
		// take its list to carry positions.
		clipAxis[depth + 1] = -1;
	}
	else
	{
		// Only a left subtree of at least forkMinPrims is handed on, and only while the queue asks
		// for work; this thread goes on with the right one.
		if (leftCount >= forkMinPrims && b.queue.wantsTask())
		{
			// The left subtree goes to another thread, with its own copy of its list (this thread
			// reuses the memory for the right one). Its nodes come before the right child's.
			kdBuildTask_t* t = b.queue.newTask();
			t->count = leftCount;
			t->nodeBound = leftBound;
			t->depth = depth + 1;
			t->badRefines = badRefines;
			t->list.resize(std::max<std::size_t>(leftCount, 64));
			std::memcpy(t->list.data(), leftList, std::size_t(leftCount) * sizeof(uint32_t));
			// Recorded before the right child is built, because the current node and pool counts
			// mark where the missing subtree belongs.
			job.splices.push_back(kdBuildTask_t::splice_t{job.usedNodes, job.pool.used(), t});
			// Must come last: another thread may start on the task as soon as it is queued.
			b.queue.enqueue(t);
		}
		else
			buildTree(b, leftCount, leftBound, leftList, leftList, rightList + rightCount, rightFree - rightCount,
			          depth + 1, badRefines);
		// After a hand-on this is simply the next own index; place later shifts it past the left
		// subtree.
		job.nodes[self].setRightChild(job.usedNodes);
		buildTree(b, rightCount, rightBound, rightList, leftList, rightList + rightCount, rightFree - rightCount,
		          depth + 1, badRefines);
	}
}

// Works on the assembled node array, so the record numbers do not depend on how many threads built
// the tree.
template <class T>
void kdTreeCore_t<T>::writeRecords(int threads)
{

	// One record per primitive, numbered in the order the leaves first name them; every leaf
	// entry becomes that record's index (in the node itself, or in place in the leaf pool).
	constexpr uint32_t none = 0xffffffffu;
	std::vector<uint32_t> made(primCount, none);
	uint32_t distinct = 0;
	auto slotOf = [&](uint32_t pn) {
		// The first mention assigns the next free index and later ones repeat it: leaves naming 7,
		// 3 and 7 get records 0, 1 and 0.
		if (made[pn] == none) made[pn] = distinct++;
		return made[pn];
	};
	for (uint32_t i = 0; i < usedNodes; ++i)
	{
		kdPackedNode_t& n = nodes[i];
		if (!n.isLeaf()) continue;
		const uint32_t count = n.nPrimitives();
		if (count == 1) n.word0 = slotOf(n.word0);
		else
			for (uint32_t j = 0; j < count; ++j)
			{
				uint32_t& e = leafPool.at(n.word0)[j];
				e = slotOf(e);
			}
	}
	records = static_cast<kdPrimRecord_t*>(kdAlignedAlloc(std::max<std::size_t>(distinct, 1) * sizeof(kdPrimRecord_t)));
	recordCount = distinct;
	// The tree's own copy of the primitive pointers: the caller's array may go once the
	// constructor returns.
	primTable = static_cast<const T**>(kdAlignedAlloc(std::max<std::size_t>(primCount, 1) * sizeof(const T*)));
	if (primCount) std::memcpy(primTable, prims, std::size_t(primCount) * sizeof(const T*));
	// Each record belongs to one primitive number, so threads do not write to the same record.
	// Primitives in no leaf are skipped.
	kdParallelFor(threads, primCount, 16384, [&](uint32_t from, uint32_t to) {
		for (uint32_t pn = from; pn < to; ++pn)
		{
			if (made[pn] == none) continue;
			kdPrimRecord_t& r = records[made[pn]];
			kdFillRecord(prims[pn], r);
			r.prim = pn;
		}
	});
}

template <class T>
void kdTreeCore_t<T>::refreshMaterialFlags()
{
	for (uint32_t i = 0; i < recordCount; ++i)
	{
		kdPrimRecord_t& r = records[i];
		// Keeps the bits that select the intersection test and replaces those that depend on the
		// material.
		r.flags = (r.flags & KD_REC_KIND_MASK) | materialFlags(primTable[r.prim]->getMaterial());
	}
}

// ---- transparent shadows ----

template <class T>
template <bool SHADOWS>
bool kdTreeCore_t<T>::shadowedTransparent(renderState_t& state, const ray_t& ray, int maxDepthTS, float dist,
                                          const T** tr, color_t& filt) const
{
	// Returns true when the light is blocked, by an opaque hit or by too many transparent ones.
	// Otherwise filt has been multiplied by each surface's transparency, so the caller must give
	// it a starting value.
	float a, b;
	if (!bound.cross(ray, a, b, dist)) return false;
	const kdRayShear_t sh(ray.dir);
	kdSeenSet_t applied;
	int depthTS = 0;
	intersectData_t bData;

	auto leaf = [&](const kdPackedNode_t& n, float) -> bool {
		const uint32_t count = n.nPrimitives();
		const uint32_t* slots = leafSlots(n);
		for (uint32_t i = 0; i < count; ++i)
		{
			const uint32_t slot = slots[i];
			const kdPrimRecord_t& r = records[slot];
			if (SHADOWS && !(r.flags & KD_REC_SHADOWS)) continue;
			const T* p = primOf(slot);
			float t, u = 0.f, v = 0.f;
			if (!testSlot(slot, sh, ray, t, u, v, bData)) continue;
			// The fast triangle tests return only the barycentrics, but getSurface needs the full
			// hit data; other primitives have already written theirs.
			if ((r.flags & KD_REC_KIND_MASK) != KD_REC_VIRTUAL) kdWriteHit(p, u, v, bData);
			if (!(t < dist && t >= ray.tmin)) continue;
			*tr = p;
			// tr is set before this test, so it may name a transparent surface even when the query
			// returns false.
			if (!(r.flags & KD_REC_TRANSPARENT)) return true;
			// A primitive stored in several leaves filters once.
			if (applied.contains(p)) continue;
			applied.add(p);
			// Checked after the repeat test, so one surface met in two leaves uses up one step.
			// With a limit of 2, two surfaces filter and a third blocks.
			if (depthTS >= maxDepthTS) return true;
			const point3d_t h = ray.from + t * ray.dir;
			surfacePoint_t sp;
			p->getSurface(sp, h, bData);
			// The material cannot be null here: materialFlags sets the transparent bit only when
			// there is one.
			filt *= p->getMaterial()->getTransparency(state, sp, ray.dir);
			++depthTS;
		}
		return false;
	};
	return walk(ray, dist, a, b, leaf);
}

// The member definitions above are visible only in this source file, so each tree type needs an
// instantiation here. Instantiating the class does not cover shadowedTransparent, a template in
// its own right, hence the separate lines for its variants.
template class kdTreeCore_t<triangle_t>;
template class kdTreeCore_t<primitive_t>;
template bool kdTreeCore_t<triangle_t>::shadowedTransparent<true>(renderState_t&, const ray_t&, int, float,
                                                                        const triangle_t**, color_t&) const;
template bool kdTreeCore_t<triangle_t>::shadowedTransparent<false>(renderState_t&, const ray_t&, int, float,
                                                                          const triangle_t**, color_t&) const;
template bool kdTreeCore_t<primitive_t>::shadowedTransparent<false>(renderState_t&, const ray_t&, int, float,
                                                                           const primitive_t**, color_t&) const;

} // namespace tavrosa
