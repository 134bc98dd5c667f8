/*
 * Looks for the axis-aligned plane that splits a kd-tree node at the least estimated cost. One
 * search sorts the box edges and sweeps them; the other drops them into bins in one pass and tries
 * one plane per bin. Both count the primitives below and above a plane and overwrite the caller's
 * split only when the new cost is lower, so the axes compete through that one record. Neither
 * resets split.axis, so a caller that tests it for -1 must pass a fresh record.
 */
#include "core/geometry/kd_split.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace tavrosa {

namespace {

// The node box as the cost of a candidate on one axis needs it; all in single precision.
struct axisFrame_t
{
	float min, max, d;
	// Area and half perimeter of the cross-section, so a part of length L has half surface area L
	// * capPerim + capArea. A 2 x 3 x 4 box along x has 12 and 7, giving 2 * 7 + 12 = 26; invArea
	// is the inverse of that half area, so the factor 2 cancels.
	float capArea, capPerim;
	float invArea;
};

inline axisFrame_t makeFrame(const bound_t& nodeBound, int axis, float invArea)
{
	const float d[3] = {nodeBound.maxCorner.x - nodeBound.minCorner.x, nodeBound.maxCorner.y - nodeBound.minCorner.y,
	                    nodeBound.maxCorner.z - nodeBound.minCorner.z};
	const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
	axisFrame_t f;
	f.min = nodeBound.minCorner[axis];
	f.max = nodeBound.maxCorner[axis];
	f.d = d[axis];
	f.capArea = d[a1] * d[a2];
	f.capPerim = d[a1] + d[a2];
	f.invArea = invArea;
	return f;
}

inline float nodeInvArea(const bound_t& b)
{
	const float dx = b.maxCorner.x - b.minCorner.x, dy = b.maxCorner.y - b.minCorner.y, dz = b.maxCorner.z - b.minCorner.z;
	return 1.f / (dx * dy + dx * dz + dy * dz);
}

inline float candidateCost(const kdSplitParams_t& p, const axisFrame_t& f, float t, int32_t nBelow, int32_t nAbove)
{
	const float belowArea = (t - f.min) * f.capPerim + f.capArea;
	const float aboveArea = (f.max - t) * f.capPerim + f.capArea;
	const float raw = aboveArea * static_cast<float>(nAbove) + belowArea * static_cast<float>(nBelow);
	float bonus = 0.f;
	// With one side empty the cost drops by the emptied share of the node plus 0.1, times
	// emptyBonus: cutting off an empty quarter takes 0.35 * emptyBonus of raw.
	if (nAbove == 0) bonus = ((f.max - t) / f.d + 0.1f) * p.emptyBonus * raw;
	else if (nBelow == 0) bonus = ((t - f.min) / f.d + 0.1f) * p.emptyBonus * raw;
	return (raw - bonus) * f.invArea + p.costRatio;
}

// Unclipped boxes can reach past the node, and a plane on its border would cut nothing off, so
// both comparisons are strict.
inline bool isCandidate(const axisFrame_t& f, float t) { return t > f.min && t < f.max; }

// Bin of a coordinate already scaled to [0, KD_BINS]; clamped before the conversion so that no
// value outside the int range (or NaN) is ever converted.
inline int binOf(float scaled)
{
	if (!(scaled > 0.f)) return 0;
	if (scaled >= static_cast<float>(KD_BINS)) return KD_BINS;
	return static_cast<int>(scaled);
}

void dumpBins(const splitBin_t* bins, uint32_t count, int32_t nBelow, int32_t nAbove)
{
	std::ostream& o = std::cout;
	long long tn = 0, tl = 0, tbl = 0, tb = 0, tr = 0;
	o << "SCREWED!!\n";
	for (int i = 0; i <= KD_BINS; ++i) { o << bins[i].n << " "; tn += bins[i].n; }
	o << "\nn total: " << tn << "\n";
	for (int i = 0; i <= KD_BINS; ++i) { o << bins[i].c_left << " "; tl += bins[i].c_left; }
	o << "\nc_left total: " << tl << "\n";
	for (int i = 0; i <= KD_BINS; ++i) { o << bins[i].c_bleft << " "; tbl += bins[i].c_bleft; }
	o << "\nc_bleft total: " << tbl << "\n";
	for (int i = 0; i <= KD_BINS; ++i) { o << bins[i].c_both << " "; tb += bins[i].c_both; }
	o << "\nc_both total: " << tb << "\n";
	for (int i = 0; i <= KD_BINS; ++i) { o << bins[i].c_right << " "; tr += bins[i].c_right; }
	o << "\nc_right total: " << tr << "\n";
	o << "\nnPrims: " << count << " nBelow: " << nBelow << " nAbove: " << nAbove << "\n";
	o << "total left: " << (tl + tbl + tb) << "\ntotal right: " << (tr + tb) << "\n";
	o << "n/2: " << (tn / 2) << "\n";
}

} // namespace

// Each list in edges needs room for 2 * count entries, so KD_EDGES_PER_AXIS allows 257 primitives.
void kdMinimalCost(const kdSplitParams_t& p, uint32_t count, const bound_t& nodeBound, const uint32_t* primList,
                   const bound_t* boxes, bool byPosition, boundEdge* edges[3], splitCost_t& split)
{
	split.cost = std::numeric_limits<float>::infinity();
	split.leafCost = static_cast<float>(count);
	const float invArea = nodeInvArea(nodeBound);
	const float fCount = static_cast<float>(count);

	for (int axis = 0; axis < 3; ++axis)
	{
		const axisFrame_t f = makeFrame(nodeBound, axis, invArea);
		boundEdge* e = edges[axis];
		int32_t m = 0;
		for (uint32_t i = 0; i < count; ++i)
		{
			const bound_t& box = byPosition ? boxes[i] : boxes[primList[i]];
			const int32_t id = static_cast<int32_t>(byPosition ? i : primList[i]);
			const float lo = box.minCorner[axis], hi = box.maxCorner[axis];
			if (lo == hi) e[m++] = boundEdge(lo, id, EDGE_FLAT);
			else
			{
				e[m++] = boundEdge(lo, id, EDGE_START);
				e[m++] = boundEdge(hi, id, EDGE_END);
			}
		}
		std::sort(e, e + m);

		// A single cut that removes a large empty slab ends the axis without a sweep.
		if (count >= 6)
		{
			const float first = e[0].position;
			const float last = e[m - 1].position;
			// Taken when the empty part before the first edge is more than count times as wide as
			// the rest: with 6 primitives in a node from 0 to 8 and the first edge at 7, 7 > 6 *
			// 1. The second condition rejects a first edge on or past the far face.
			if (first - f.min > fCount * (f.max - first) && f.max - first > 0.f)
			{
				const float cost = (((f.max - first) * f.capPerim + f.capArea) * fCount - p.emptyBonus) * f.invArea + p.costRatio;
				if (cost < split.cost)
				{
					split.axis = axis;
					split.edgeOffset = 0;
					split.cost = cost;
					split.edgeCount = m;
				}
				continue;
			}
			if (f.max - last > fCount * (last - f.min) && last - f.min > 0.f)
			{
				const float cost = (((last - f.min) * f.capPerim + f.capArea) * fCount - p.emptyBonus) * f.invArea + p.costRatio;
				if (cost < split.cost)
				{
					split.axis = axis;
					split.edgeOffset = m - 1;
					split.cost = cost;
					split.edgeCount = m;
				}
				continue;
			}
		}

		// Boxes 0 to 2 and 1 to 3 in a node from 0 to 4 give edges 0, 1, 2 and 3. The plane at 0
		// lies on the border; 1 is priced with 1 below and 2 above, 2 with 2 and 1, and 3 with 2
		// and 0.
		int32_t nBelow = 0, nAbove = static_cast<int32_t>(count);
		for (int32_t i = 0; i < m; ++i)
		{
			const boundEdge& edge = e[i];
			// An end leaves nAbove before its own plane is priced and a start enters nBelow after,
			// so a box that merely touches its own plane counts on one side only.
			if (edge.type == EDGE_END) --nAbove;
			if (isCandidate(f, edge.position))
			{
				const float cost = candidateCost(p, f, edge.position, nBelow, nAbove);
				if (cost < split.cost)
				{
					split.axis = axis;
					split.edgeOffset = i;
					split.cost = cost;
					split.edgeCount = m;
					split.nBelow = nBelow;
					split.nAbove = nAbove;
				}
			}
			if (edge.type != EDGE_END)
			{
				++nBelow;
				if (edge.type == EDGE_FLAT) --nAbove;
			}
		}
		// Each box has by now been added below and taken off above once; a mismatch is printed and
		// the search goes on.
		if (nBelow != static_cast<int32_t>(count) || nAbove != 0) std::cout << "you screwed your new idea!\n";
	}
}

void kdPigeonMinCost(const kdSplitParams_t& p, uint32_t count, const bound_t& nodeBound, const uint32_t* primList,
                     const bound_t* boxes, splitCost_t& split)
{
	split.cost = std::numeric_limits<float>::infinity();
	split.leafCost = static_cast<float>(count);
	for (int axis = 0; axis < 3; ++axis) kdPigeonAxisCost(p, axis, count, nodeBound, primList, boxes, split);
}

void kdPigeonAxisCost(const kdSplitParams_t& p, int axis, uint32_t count, const bound_t& nodeBound,
                      const uint32_t* primList, const bound_t* boxes, splitCost_t& split)
{
	const float invArea = nodeInvArea(nodeBound);
	splitBin_t bins[KD_BINS + 1];
	const axisFrame_t f = makeFrame(nodeBound, axis, invArea);
	// A flat axis holds no candidate; skipping it also keeps the infinite scale out of the bins.
	if (!(f.d > 0.f)) return;
	for (splitBin_t& b : bins) b.reset();
	const float scale = static_cast<float>(KD_BINS) / f.d;

	for (uint32_t i = 0; i < count; ++i)
	{
		const bound_t& box = boxes[primList[i]];
		const float lo = box.minCorner[axis], hi = box.maxCorner[axis];
		const int bl = binOf((lo - f.min) * scale);
		if (lo == hi)
		{
			splitBin_t& b = bins[bl];
			// A larger position becomes the bin's plane, and what lay at the old one now lies
			// below it: after flats at 5 and then 6 in one bin, t is 6 and c_left, c_right and
			// c_both are 1 each. The n test is needed because an empty bin's t is 0, which a
			// negative position would not exceed.
			if (b.n == 0 || lo > b.t)
			{
				b.c_left += b.c_bleft + b.c_both;
				b.c_right += b.c_both;
				b.c_bleft = 0;
				b.c_both = 1;
				b.t = lo;
			}
			else if (lo == b.t) b.c_both += 1;
			else
			{
				b.c_left += 1;
				b.c_right += 1;
			}
			b.n += 2;
			continue;
		}
		splitBin_t& l = bins[bl];
		if (l.n == 0 || lo > l.t)
		{
			l.c_left += l.c_bleft + l.c_both;
			l.c_right += l.c_both;
			l.c_both = 0;
			l.c_bleft = 1;
			l.t = lo;
		}
		else if (lo == l.t) l.c_bleft += 1;
		else l.c_left += 1;
		l.n += 1;

		splitBin_t& r = bins[binOf((hi - f.min) * scale)];
		r.c_right += 1;
		if (r.n == 0 || hi > r.t)
		{
			r.c_left += r.c_bleft + r.c_both;
			r.c_right += r.c_both;
			r.c_bleft = 0;
			r.c_both = 0;
			r.t = hi;
		}
		r.n += 1;
	}

	int32_t nBelow = 0, nAbove = static_cast<int32_t>(count);
	for (int i = 0; i <= KD_BINS; ++i)
	{
		const splitBin_t& b = bins[i];
		if (b.n == 0) continue;
		// What starts below the plane or ends at or below it is applied before pricing; what
		// starts at the plane follows after. Flats lying on the plane are therefore priced as
		// above it.
		nBelow += b.c_left;
		nAbove -= b.c_right;
		if (isCandidate(f, b.t))
		{
			const float cost = candidateCost(p, f, b.t, nBelow, nAbove);
			if (cost < split.cost)
			{
				split.axis = axis;
				split.edgeOffset = i;
				split.cost = cost;
				// The plane is a real box edge, the largest in the bin, not the bin's border.
				split.position = b.t;
				split.nBelow = nBelow;
				split.nAbove = nAbove;
			}
		}
		nBelow += b.c_bleft + b.c_both;
		nAbove -= b.c_both;
	}
	if (nBelow != static_cast<int32_t>(count) || nAbove != 0)
	{
		dumpBins(bins, count, nBelow, nAbove);
		throw std::logic_error("cost function mismatch");
	}
}

} // namespace tavrosa
