#ifndef TAVROSA_CORE_GEOMETRY_KD_SPLIT_H
#define TAVROSA_CORE_GEOMETRY_KD_SPLIT_H

// The surface-area-heuristic split searches of the kd-tree builds: an exact sweep over the
// sorted box edges for small nodes, and a binned search (1024 bins per axis) for large ones.
// Both trees call them through their minimalCost and pigeonMinCost members.

#include <cstdint>

#include "core/foundation/bound.h"

namespace tavrosa {

enum : int32_t
{
	EDGE_START = 0,  // lower bound of a box
	EDGE_FLAT = 1,   // lower and upper bound coincide; one edge stands for both
	EDGE_END = 2     // upper bound
};

// One candidate plane of one primitive on one axis.
struct boundEdge
{
	boundEdge() = default;
	boundEdge(float pos, int32_t prim, int32_t t) : position(pos), primNum(prim), type(t) {}

	// By position; at equal positions ends before flats before starts. Equal edges fall back on
	// the primitive number so that every build of the same input gives the same tree.
	bool operator<(const boundEdge& e) const
	{
		if (position != e.position) return position < e.position;
		if (type != e.type) return type > e.type;
		return primNum < e.primNum;
	}

	float position;
	int32_t primNum;  // primitive number (unclipped boxes) or position in the node's list (clipped)
	int32_t type;
};

// Room for the edges of one axis.
constexpr int KD_EDGES_PER_AXIS = 514;
// Bins of the binned search; bins 0 to KD_BINS, so one more than this.
constexpr int KD_BINS = 1024;

struct splitCost_t
{
	int32_t axis = -1;        // -1 when no candidate was found
	int32_t edgeOffset = -1;  // chosen edge (exact search) or bin (binned search)
	float cost = 0.f;
	float leafCost = 0.f;     // the node's primitive count
	float position = 0.f;     // split position (binned search)
	int32_t nBelow = 0;
	int32_t nAbove = 0;
	int32_t edgeCount = 0;    // edges on the chosen axis (exact search)
};

struct splitBin_t
{
	void reset() { n = c_left = c_right = c_bleft = c_both = 0; t = 0.f; }
	bool empty() const { return n == 0; }

	int32_t n;        // edges that fell into the bin; a flat primitive counts 2
	int32_t c_left;   // primitives starting in the bin below t (flat ones included)
	int32_t c_right;  // primitives ending in the bin at or below t (flat ones below t included)
	int32_t c_bleft;  // non-flat primitives starting exactly at t
	int32_t c_both;   // flat primitives lying exactly at t
	float t;          // the largest edge position seen in the bin
};

// What a search reads of its tree.
struct kdSplitParams_t
{
	float costRatio;
	float emptyBonus;  // already scaled for the node's depth
};

// Exact search over the count primitives of primList. With byPosition the boxes are the node's
// clipped ones, indexed by position in primList, and edges record positions; otherwise boxes are
// indexed by primitive number. edges[a] receives the sorted edges of axis a for every axis it
// examines. Sets split.cost to +infinity and split.leafCost to count first.
void kdMinimalCost(const kdSplitParams_t& p, uint32_t count, const bound_t& nodeBound, const uint32_t* primList,
                   const bound_t* boxes, bool byPosition, boundEdge* edges[3], splitCost_t& split);

// Binned search over the boxes (indexed by primitive number) of the primitives of primList.
// Axes on which the node is flat are skipped: they hold no candidate.
void kdPigeonMinCost(const kdSplitParams_t& p, uint32_t count, const bound_t& nodeBound, const uint32_t* primList,
                     const bound_t* boxes, splitCost_t& split);
// The same search on one axis: split takes the axis's best candidate when it is cheaper than
// split.cost, so that the three axes in the order x, y, z give kdPigeonMinCost. Each axis may be
// searched on a thread of its own, into a split of its own whose cost starts at +infinity.
void kdPigeonAxisCost(const kdSplitParams_t& p, int axis, uint32_t count, const bound_t& nodeBound,
                      const uint32_t* primList, const bound_t* boxes, splitCost_t& split);

} // namespace tavrosa

#endif
