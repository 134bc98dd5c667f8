#ifndef TAVROSA_CORE_GEOMETRY_KD_TREE_CORE_H
#define TAVROSA_CORE_GEOMETRY_KD_TREE_CORE_H

// The construction and the ray walk that the triangle tree and the primitive tree share. A tree
// is built once, by its constructor, and is read-only afterwards, so any number of threads may
// query it. Builds keep all their state (statistics included) in the tree being built, and may
// run on several threads (kd_build.h), giving the same tree as on one.
//
// After the build every primitive in the tree gets one compact test record (48 bytes), in one
// array ordered by where the primitive first appears in the leaves, so that neighbouring leaves
// read neighbouring records. A leaf with one primitive holds its record's index itself; a leaf
// with more holds the offset of its list of record indices. A primitive lies in three to five
// leaves on average in fine trees, so one record per primitive rather than per leaf entry keeps
// the records a fraction of the size and in cache; a query calls no virtual function for the
// triangle kinds. The triangle kinds are tested with a watertight edge test (kdEdgeTest), so
// rays do not pass between the triangles of a closed mesh.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/foundation/bound.h"
#include "core/foundation/color.h"
#include "core/foundation/ray.h"
#include "core/geometry/intersect_data.h"
#include "core/geometry/kd_build.h"
#include "core/geometry/kd_node.h"
#include "core/geometry/kd_split.h"
#include "core/geometry/primitive.h"
#include "core/geometry/triangle.h"
#include "core/geometry/vtriangle.h"

namespace tavrosa {

struct renderState_t;
struct surfacePoint_t;

// The test record of one primitive (its kind, and what its material lets it do).
void kdFillRecord(const triangle_t* t, kdPrimRecord_t& r);
void kdFillRecord(const primitive_t* p, kdPrimRecord_t& r);

// What a fast triangle test writes into the hit record, as the primitive's own test would.
inline void kdWriteHit(const triangle_t* t, float u, float v, intersectData_t& d)
{
	d.b0 = 1.f - u - v;
	d.b1 = u;
	d.b2 = v;
	d.edge1 = &t->getEdge1();
	d.edge2 = &t->getEdge2();
}
inline void kdWriteHit(const primitive_t*, float u, float v, intersectData_t& d)
{
	d.b0 = 1.f - u - v;
	d.b1 = u;
	d.b2 = v;
}

// The automatic build values for a tree over count primitives (count >= 1).
// log2 of the count as the build computes it (double natural logarithm, float constant).
inline double kdLog2Count(uint32_t count) { return std::log(static_cast<double>(count)) * 1.4426950216293335; }
// Depth limit: trunc(7 + 1.66 ln count) in single precision, at most KD_MAX_DEPTH.
inline int32_t kdAutoDepth(uint32_t count)
{
	const int32_t d = static_cast<int32_t>(7.f + 1.66f * std::log(static_cast<float>(count)));
	return d > KD_MAX_DEPTH ? KD_MAX_DEPTH : d;
}
// Leaf size: trunc(log2 count - 16), at least 1.
inline uint32_t kdAutoLeafSize(uint32_t count)
{
	const int ls = static_cast<int>(kdLog2Count(count) - 16);
	return ls < 1 ? 1u : static_cast<uint32_t>(ls);
}
// Cost ratio, raised by a quarter per doubling beyond 2^16 primitives.
inline float kdRaisedCostRatio(float costRatio, uint32_t count)
{
	const double log2n = kdLog2Count(count);
	return log2n > 16 ? static_cast<float>(costRatio + 0.25 * (log2n - 16)) : costRatio;
}

// Transparent surfaces already applied by one shadow query; a few live on the stack.
class kdSeenSet_t
{
public:
	bool contains(const void* p) const
	{
		for (uint32_t i = 0; i < n; ++i)
			if (local[i] == p) return true;
		for (const void* x : more)
			if (x == p) return true;
		return false;
	}
	void add(const void* p)
	{
		if (n < LOCAL) local[n++] = p;
		else more.push_back(p);
	}

private:
	static constexpr uint32_t LOCAL = 32;
	const void* local[LOCAL];
	uint32_t n = 0;
	std::vector<const void*> more;
};

template <class T>
class kdTreeCore_t
{
public:
	kdTreeCore_t(const kdTreeCore_t&) = delete;
	kdTreeCore_t& operator=(const kdTreeCore_t&) = delete;

	bound_t getBound() const { return bound; }

	// Inspection of the finished tree.
	const kdBuildStats& getBuildStats() const { return stats; }
	int getMaxDepth() const { return maxDepth; }
	uint32_t getLeafSize() const { return leafSize; }
	float getCostRatio() const { return costRatio; }
	uint32_t getUsedNodes() const { return usedNodes; }
	uint32_t getAllocatedNodes() const { return allocatedNodes; }
	uint32_t getPrimCount() const { return primCount; }
	int32_t getDepthLimitLeaves() const { return depthLimitLeaves; }
	int32_t getBadSplitLeaves() const { return badSplitLeaves; }
	const kdPackedNode_t* getNodes() const { return nodes; }
	// The leaf lists (record indices) and the test records, one per primitive in the leaves.
	const uint32_t* getLeafPool() const { return leafPool.at(0); }
	uint32_t getLeafPoolSize() const { return leafPool.used(); }
	const kdPrimRecord_t* getRecords() const { return records; }
	uint32_t getRecordCount() const { return recordCount; }
	const T* getRecordPrimitive(uint32_t record) const { return primOf(record); }

	// Asks every primitive's material again what it lets the primitive do (seen by camera rays,
	// casting shadows, transparent). The tree keeps the answers in its records; a material may
	// answer otherwise from one render to the next while the geometry, and so the tree, stays.
	// Not while queries run.
	void refreshMaterialFlags();
	// The primitives of a leaf node, in their stored order.
	std::vector<const T*> leafPrimitives(const kdPackedNode_t& leaf) const
	{
		std::vector<const T*> out;
		const uint32_t n = leaf.nPrimitives();
		const uint32_t* slots = leafSlots(leaf);
		for (uint32_t i = 0; i < n; ++i) out.push_back(primOf(slots[i]));
		return out;
	}
	// Depth of the deepest leaf.
	int deepestLeaf() const { return deepest(0, 0); }

protected:
	kdTreeCore_t() = default;
	~kdTreeCore_t()
	{
		kdAlignedFree(nodes);
		kdAlignedFree(records);
		kdAlignedFree(primTable);
	}

	enum class report_t { logger, console };

	// threads: how many threads may build (the caller's included); the tree is the same for any.
	void construct(const T** prims, int count, int depth, int leafSize, float costRatio, float emptyBonus,
	               report_t report, int threads = 1);

	// What one building thread works with: the task whose nodes it writes, its scratch, and the
	// queue it may hand subtrees to.
	struct builder_t
	{
		kdBuildTask_t& job;
		kdBuildScratch_t& s;
		kdBuildQueue_t& queue;
	};
	void buildTree(const builder_t& b, uint32_t count, const bound_t& nodeBound, uint32_t* primList,
	               uint32_t* leftList, uint32_t* rightList, uint32_t rightFree, int depth, int badRefines);

	void minimalCost(uint32_t count, const bound_t& nodeBound, const uint32_t* primList, const bound_t* boxes,
	                 bool byPosition, boundEdge* edges[3], float eb, splitCost_t& split) const
	{
		kdMinimalCost(kdSplitParams_t{costRatio, eb}, count, nodeBound, primList, boxes, byPosition, edges, split);
	}
	void pigeonMinCost(uint32_t count, const bound_t& nodeBound, const uint32_t* primList, float eb,
	                   splitCost_t& split) const
	{
		kdPigeonMinCost(kdSplitParams_t{costRatio, eb}, count, nodeBound, primList, primBounds, split);
	}
	void threeAxesCost(uint32_t count, const bound_t& nodeBound, const uint32_t* primList, float eb,
	                   splitCost_t& split) const;

	// The three ray queries. SEEN and SHADOWS: whether the material's visibility counts;
	// STRICT_TMIN: shadow hits must lie beyond ray.tmin (else from 0).
	template <bool SEEN>
	bool nearest(const ray_t& ray, float dist, const T** tr, float& Z, intersectData_t& data) const;
	template <bool SHADOWS, bool STRICT_TMIN>
	bool shadowed(const ray_t& ray, float dist, const T** tr) const;
	template <bool SHADOWS>
	bool shadowedTransparent(renderState_t& state, const ray_t& ray, int maxDepth, float dist, const T** tr,
	                         color_t& filt) const;

	float costRatio = 0.f;
	float emptyBonus = 0.f;
	uint32_t usedNodes = 0;
	uint32_t allocatedNodes = 0;
	uint32_t primCount = 0;
	int32_t maxDepth = 0;
	uint32_t leafSize = 0;
	bound_t bound;
	leafPrimPool_t leafPool;
	kdPackedNode_t* nodes = nullptr;
	const T** prims = nullptr;
	bound_t* primBounds = nullptr;  // build only: the box of each primitive
	int32_t depthLimitLeaves = 0;
	int32_t badSplitLeaves = 0;

	kdBuildStats stats;
	bool checkClipSupport = false;  // primitives without clipping keep their whole box
	bool checkBinnedCounts = false; // report partitions that disagree with the binned counts
	uint32_t nodeLimit = KD_MAX_NODES;  // most nodes a build may make
	uint32_t forkMinPrims = KD_FORK_MIN_PRIMS;  // smallest subtree handed to another thread
	uint32_t threeAxesMinPrims = KD_PARALLEL_SEARCH_PRIMS;  // smallest node searching axes apart
	uint32_t handedOnTasks = 0;  // subtrees the build handed to other threads

	// The test records of the primitives in the leaves, and the primitives they name. The leaf
	// pool holds the record lists of the leaves with two or more primitives.
	kdPrimRecord_t* records = nullptr;
	uint32_t recordCount = 0;
	const T** primTable = nullptr;

	// The record indices of a leaf (n must be a node of this tree's array).
	const uint32_t* leafSlots(const kdPackedNode_t& n) const
	{
		return n.nPrimitives() == 1 ? &n.word0 : leafPool.at(n.word0);
	}

private:
	const T* primOf(uint32_t slot) const { return primTable[records[slot].prim]; }
	template <class Leaf>
	bool walk(const ray_t& ray, float dist, float enter, float leave, Leaf& leaf) const;
	bool testSlot(uint32_t slot, const kdRayShear_t& sh, const ray_t& ray, float& t, float& u, float& v,
	              intersectData_t& data) const;

	// All nodes and leaf lists, on up to `threads` threads; startCapacity: the node array's
	// first size.
	void buildNodes(int threads, uint32_t startCapacity);
	// The finished tree from the tasks: their nodes and lists in the one-thread order.
	void assemble(kdBuildTask_t& root, uint32_t startCapacity, int threads);
	void place(const kdBuildTask_t& task, uint64_t nodeBase, uint64_t poolBase);
	static void growNodes(kdBuildTask_t& job);
	static void writeLeaf(kdBuildTask_t& job, uint32_t n, const uint32_t* list);
	void clipPrimitives(const builder_t& b, uint32_t& count, const bound_t& nodeBound, uint32_t* primList,
	                    int depth);
	void writeRecords(int threads);
	int deepest(uint32_t node, int depth) const
	{
		const kdPackedNode_t& n = nodes[node];
		if (n.isLeaf()) return depth;
		const int l = deepest(node + 1, depth + 1), r = deepest(n.rightChild(), depth + 1);
		return l > r ? l : r;
	}
	static uint32_t nextCapacity(uint32_t cap) { return cap * 2 <= 1048576u ? cap * 2 : cap + 524288u; }
};

// ---- queries ----

// Tests one slot without deciding which distances count. On success t holds the distance and, for
// the triangle kinds, u and v the barycentrics (the record is written by the caller as needed);
// for the other kinds the primitive has written data itself.
template <class T>
inline bool kdTreeCore_t<T>::testSlot(uint32_t slot, const kdRayShear_t& sh, const ray_t& ray, float& t, float& u,
                                      float& v, intersectData_t& data) const
{
	const kdPrimRecord_t& r = records[slot];
	switch (r.flags & KD_REC_KIND_MASK)
	{
	case KD_REC_BIASED: return kdTriangleTest<true>(sh, ray, r, t, u, v);
	case KD_REC_PLAIN: return kdTriangleTest<false>(sh, ray, r, t, u, v);
	default: return primOf(slot)->intersect(ray, &t, data);
	}
}

// The walk visits the leaves the ray passes through, front to back, each with the part of the
// ray inside it, and stops when leaf() says so. At an interior node the distance to the split
// plane decides whether the ray passes the near child only, the far one only, or both, the far
// one then kept on the stack. Plain branches, not branch-free selections: those help random rays
// a little but cost coherent rays about a quarter, whose predicted branches let the next node
// load early.
//
// A ray whose part comes within a small margin of a split plane without crossing it visits both
// children as well: rounding of the distances may otherwise skip the child beyond the plane near
// a cell corner, and with it the triangles that meet there (a ray aimed at a mesh vertex would
// slip through). A ray parallel to the plane has exact coordinates on that axis: it keeps the
// exact rule, and a ray lying in the plane belongs to the left child.
template <class T>
template <class Leaf>
inline bool kdTreeCore_t<T>::walk(const ray_t& ray, float dist, float enter, float leave, Leaf& leaf) const
{
	float bigger = 0.f;
	for (int i = 0; i < 3; ++i)
	{
		bigger = std::max(bigger, std::fabs(ray.from[i]));
		bigger = std::max(bigger, std::max(std::fabs(bound.minCorner[i]), std::fabs(bound.maxCorner[i])));
	}
	const float margin = 1e-6f * bigger;
	// Per axis: the reciprocal of the direction (+inf along a parallel axis, whatever the sign of
	// its zero, so that the near child is the left one), whether the right child comes first,
	// and the margin as a distance along the ray.
	float inv[3], tol[3];
	uint32_t rightFirst[3];
	for (int i = 0; i < 3; ++i)
	{
		const float d = ray.dir[i];
		inv[i] = d == 0.f ? std::numeric_limits<float>::infinity() : 1.f / d;
		rightFirst[i] = d < 0.f;
		tol[i] = d == 0.f ? 0.f : margin * std::fabs(inv[i]);
	}

	kdTraversalEntry_t stack[KD_STACK_SIZE];
	int sp = 0;
	uint32_t index = 0;
	// Nothing beyond dist counts: the walk ends there (within the margin, like everywhere else).
	float tmin = std::max(enter, 0.f), tmax = std::min(leave, dist);
	for (;;)
	{
		kdPackedNode_t node = nodes[index];
		while (!node.isLeaf())
		{
			const int axis = node.splitAxis();
			const float tPlane = (node.splitPos() - ray.from[axis]) * inv[axis];
			const uint32_t left = index + 1, right = node.rightChild();
			const uint32_t nearChild = rightFirst[axis] ? right : left;
			const uint32_t farChild = rightFirst[axis] ? left : right;
			// Not a number (a parallel ray in the plane) counts as beyond the exit: near only.
			const bool farOnly = tPlane <= tmin - tol[axis];
			const bool nearOnly = !(tPlane < tmax + tol[axis]);
			const bool both = !farOnly & !nearOnly;
			const float tSplit = std::min(std::max(tPlane, tmin), tmax);
			kdTraversalEntry_t& e = stack[sp];
			e.node = farChild;
			e.tmin = tSplit;
			e.tmax = tmax;
			__builtin_prefetch(nodes + farChild);
			sp += both;
			tmax = both ? tSplit : tmax;
			index = farOnly ? farChild : nearChild;
			node = nodes[index];
		}
		// The leaf's primitives are tested while the postponed child, prefetched when it was
		// kept, and (when it is a leaf) its records load.
		if (sp)
		{
			const kdPackedNode_t& next = nodes[stack[sp - 1].node];
			if (next.isLeaf())
				__builtin_prefetch(next.nPrimitives() == 1 ? static_cast<const void*>(records + next.word0)
				                                           : leafPool.at(next.word0));
		}
		if (node.nPrimitives() != 0 && leaf(nodes[index], tmax)) return true;
		do
		{
			if (sp == 0) return false;
			--sp;
			index = stack[sp].node;
			tmin = stack[sp].tmin;
			tmax = stack[sp].tmax;
		} while (dist < tmin);
	}
}

template <class T>
template <bool SEEN>
bool kdTreeCore_t<T>::nearest(const ray_t& ray, float dist, const T** tr, float& Z, intersectData_t& data) const
{
	Z = dist;
	float a, b;
	if (!bound.cross(ray, a, b, dist)) return false;
	const kdRayShear_t sh(ray.dir);

	bool hit = false;
	uint32_t hitSlot = 0;
	float hitU = 0.f, hitV = 0.f;
	bool savedFull = false;  // the saved record came from the primitive itself
	intersectData_t saved;

	auto leaf = [&](const kdPackedNode_t& n, float exitT) -> bool {
		const uint32_t count = n.nPrimitives();
		const uint32_t* slots = leafSlots(n);
		for (uint32_t i = 0; i < count; ++i)
		{
			const uint32_t slot = slots[i];
			const kdPrimRecord_t& r = records[slot];
			if (SEEN && !(r.flags & KD_REC_SEEN)) continue;
			float t, u = 0.f, v = 0.f;
			intersectData_t own;  // filled by primitives that test themselves
			if (!testSlot(slot, sh, ray, t, u, v, own) || !(t < Z && t >= ray.tmin)) continue;
			Z = t;
			hitSlot = slot;
			hitU = u;
			hitV = v;
			hit = true;
			savedFull = (r.flags & KD_REC_KIND_MASK) == KD_REC_VIRTUAL;
			if (savedFull) saved = own;
		}
		return hit && Z <= exitT;
	};
	walk(ray, dist, a, b, leaf);
	if (hit)
	{
		const T* p = primOf(hitSlot);
		*tr = p;
		if (savedFull) data = saved;
		else
		{
			data = intersectData_t();
			kdWriteHit(p, hitU, hitV, data);
		}
	}
	else data = intersectData_t();
	return hit;
}

template <class T>
template <bool SHADOWS, bool STRICT_TMIN>
bool kdTreeCore_t<T>::shadowed(const ray_t& ray, float dist, const T** tr) const
{
	float a, b;
	if (!bound.cross(ray, a, b, dist)) return false;
	const float lowest = STRICT_TMIN ? ray.tmin : 0.f;
	const kdRayShear_t sh(ray.dir);
	intersectData_t tmp;  // written only by primitives that test themselves; nobody reads it

	auto leaf = [&](const kdPackedNode_t& n, float) -> bool {
		const uint32_t count = n.nPrimitives();
		const uint32_t* slots = leafSlots(n);
		for (uint32_t i = 0; i < count; ++i)
		{
			const uint32_t slot = slots[i];
			if (SHADOWS && !(records[slot].flags & KD_REC_SHADOWS)) continue;
			float t, u, v;
			if (!testSlot(slot, sh, ray, t, u, v, tmp)) continue;
			const bool inRange = STRICT_TMIN ? (t > lowest && t < dist) : (t >= lowest && t < dist);
			if (inRange)
			{
				*tr = primOf(slot);
				return true;
			}
		}
		return false;
	};
	return walk(ray, dist, a, b, leaf);
}

} // namespace tavrosa

#endif
