#include "core/geometry/tri_box_clip.h"

#include <atomic>
#include <cmath>

#include "core/foundation/logger.h"

namespace tavrosa {

namespace {

// The builds that clip run one at a time, but the flags are shared by the whole process.
std::atomic<bool> boxClipDegenerateReported{false};
std::atomic<bool> planeClipDegenerateReported{false};

// Vertices a clip output may hold: a polygon of 10 plus its closing copy fits the 11-entry buffers
// and a record's 10 entries take the count up to the "too many" verdict without the closing copy.
constexpr int CLIP_CAPACITY = 10;

inline void copyVertex(double dst[3], const double src[3])
{
	dst[0] = src[0];
	dst[1] = src[1];
	dst[2] = src[2];
}

// Clips the closed polygon in[0..n] (in[n] equals in[0]) against one axis-aligned plane.
// keepAbove keeps coordinates >= pos (a minimum plane), otherwise <= pos (a maximum plane).
// Returns the number of output vertices. Only the first `capacity` are written: rounding can make
// a sliver cross a plane more often than a convex polygon could, so the count may exceed what
// fits, and the caller refuses such a result.
int clipAgainstPlane(const double (*in)[3], int n, double (*out)[3], int capacity, int axis,
                     double pos, bool keepAbove)
{
	int count = 0;
	auto append = [&](const double v[3]) {
		if (count < capacity) copyVertex(out[count], v);
		++count;
	};
	auto isInside = [&](double c) { return keepAbove ? c >= pos : c <= pos; };
	auto isBeyond = [&](double c) { return keepAbove ? c > pos : c < pos; }; // strictly inside

	bool inside = isInside(in[0][axis]);
	for (int i = 0; i < n; ++i)
	{
		const double* a = in[i];
		const double* b = in[i + 1];
		const double bc = b[axis];
		if (inside)
		{
			if (isInside(bc))
			{
				append(b);
			}
			else
			{
				// Crossing from A towards B.
				double cross[3];
				const double t = (pos - a[axis]) / (bc - a[axis]);
				for (int o = 0; o < 3; ++o) cross[o] = (b[o] - a[o]) * t + a[o];
				cross[axis] = pos;
				append(cross);
				inside = false;
			}
		}
		else
		{
			if (isBeyond(bc))
			{
				// Crossing measured from B, so the point is symmetric to the case above.
				double cross[3];
				const double t = (pos - bc) / (a[axis] - bc);
				for (int o = 0; o < 3; ++o) cross[o] = (a[o] - b[o]) * t + b[o];
				cross[axis] = pos;
				append(cross);
				append(b);
				inside = true;
			}
			else if (bc == pos)
			{
				append(b);
				inside = true;
			}
		}
	}
	return count;
}

void polygonBound(const double (*poly)[3], int n, bound_t& clipped)
{
	double lo[3] = {poly[0][0], poly[0][1], poly[0][2]};
	double hi[3] = {poly[0][0], poly[0][1], poly[0][2]};
	for (int i = 1; i < n; ++i)
	{
		for (int k = 0; k < 3; ++k)
		{
			if (poly[i][k] < lo[k]) lo[k] = poly[i][k];
			if (poly[i][k] > hi[k]) hi[k] = poly[i][k];
		}
	}
	clipped.minCorner = point3d_t(static_cast<float>(lo[0]), static_cast<float>(lo[1]),
	                              static_cast<float>(lo[2]));
	clipped.maxCorner = point3d_t(static_cast<float>(hi[0]), static_cast<float>(hi[1]),
	                              static_cast<float>(hi[2]));
}

inline void findMinMax(double a, double b, double c, double& lo, double& hi)
{
	lo = hi = a;
	if (b < lo) lo = b;
	if (b > hi) hi = b;
	if (c < lo) lo = c;
	if (c > hi) hi = c;
}

// Separated along the cross product of an edge with a coordinate axis: p0, p1 are the projections
// of the two vertices that differ, rad the box's projected radius.
inline bool separated(double p0, double p1, double rad)
{
	const double lo = p0 < p1 ? p0 : p1;
	const double hi = p0 < p1 ? p1 : p0;
	return lo > rad || hi < -rad;
}

bool planeBoxOverlap(const double normal[3], const double vert[3], const double half[3])
{
	double vmin[3], vmax[3];
	for (int q = 0; q < 3; ++q)
	{
		if (normal[q] > 0.0)
		{
			vmin[q] = -half[q] - vert[q];
			vmax[q] = half[q] - vert[q];
		}
		else
		{
			vmin[q] = half[q] - vert[q];
			vmax[q] = -half[q] - vert[q];
		}
	}
	const double dmin = normal[0] * vmin[0] + normal[1] * vmin[1] + normal[2] * vmin[2];
	if (dmin > 0.0) return false;
	const double dmax = normal[0] * vmax[0] + normal[1] * vmax[1] + normal[2] * vmax[2];
	return dmax >= 0.0;
}

} // namespace

int triBoxOverlap(double boxCenter[3], double boxHalfSize[3], double triVerts[3][3])
{
	const double* h = boxHalfSize;
	double v0[3], v1[3], v2[3], e0[3], e1[3], e2[3];
	for (int k = 0; k < 3; ++k)
	{
		v0[k] = triVerts[0][k] - boxCenter[k];
		v1[k] = triVerts[1][k] - boxCenter[k];
		v2[k] = triVerts[2][k] - boxCenter[k];
	}
	for (int k = 0; k < 3; ++k)
	{
		e0[k] = v1[k] - v0[k];
		e1[k] = v2[k] - v1[k];
		e2[k] = v0[k] - v2[k];
	}

	// Edge e0 = v1 - v0: v0 and v1 project alike, so v0 and v2 are tested.
	{
		const double fx = std::fabs(e0[0]), fy = std::fabs(e0[1]), fz = std::fabs(e0[2]);
		if (separated(e0[2] * v0[1] - e0[1] * v0[2], e0[2] * v2[1] - e0[1] * v2[2], fz * h[1] + fy * h[2]))
			return 0;
		if (separated(-e0[2] * v0[0] + e0[0] * v0[2], -e0[2] * v2[0] + e0[0] * v2[2], fz * h[0] + fx * h[2]))
			return 0;
		if (separated(e0[1] * v1[0] - e0[0] * v1[1], e0[1] * v2[0] - e0[0] * v2[1], fy * h[0] + fx * h[1]))
			return 0;
	}
	// Edge e1 = v2 - v1: v1 and v2 project alike, so v0 and one of them are tested.
	{
		const double fx = std::fabs(e1[0]), fy = std::fabs(e1[1]), fz = std::fabs(e1[2]);
		if (separated(e1[2] * v0[1] - e1[1] * v0[2], e1[2] * v2[1] - e1[1] * v2[2], fz * h[1] + fy * h[2]))
			return 0;
		if (separated(-e1[2] * v0[0] + e1[0] * v0[2], -e1[2] * v2[0] + e1[0] * v2[2], fz * h[0] + fx * h[2]))
			return 0;
		if (separated(e1[1] * v0[0] - e1[0] * v0[1], e1[1] * v1[0] - e1[0] * v1[1], fy * h[0] + fx * h[1]))
			return 0;
	}
	// Edge e2 = v0 - v2: v0 and v2 project alike, so v0 and v1 are tested.
	{
		const double fx = std::fabs(e2[0]), fy = std::fabs(e2[1]), fz = std::fabs(e2[2]);
		if (separated(e2[2] * v0[1] - e2[1] * v0[2], e2[2] * v1[1] - e2[1] * v1[2], fz * h[1] + fy * h[2]))
			return 0;
		if (separated(-e2[2] * v0[0] + e2[0] * v0[2], -e2[2] * v1[0] + e2[0] * v1[2], fz * h[0] + fx * h[2]))
			return 0;
		if (separated(e2[1] * v1[0] - e2[0] * v1[1], e2[1] * v2[0] - e2[0] * v2[1], fy * h[0] + fx * h[1]))
			return 0;
	}

	// The box's own axes.
	for (int k = 0; k < 3; ++k)
	{
		double lo, hi;
		findMinMax(v0[k], v1[k], v2[k], lo, hi);
		if (lo > h[k] || hi < -h[k]) return 0;
	}

	// The triangle's plane.
	const double normal[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
	                          e0[0] * e1[1] - e0[1] * e1[0]};
	return planeBoxOverlap(normal, v0, h) ? 1 : 0;
}

int triBoxClip(const double bMin[3], const double bMax[3], const double triVerts[3][3],
               bound_t& clipped, clipPolygon_t* record)
{
	double bufA[CLIP_CAPACITY + 1][3];
	double bufB[CLIP_CAPACITY + 1][3];
	double (*cur)[3] = bufA;
	double (*next)[3] = bufB;

	copyVertex(cur[0], triVerts[0]);
	copyVertex(cur[1], triVerts[1]);
	copyVertex(cur[2], triVerts[2]);
	copyVertex(cur[3], triVerts[0]);
	int n = 3;

	for (int axis = 0; axis < 3; ++axis)
	{
		for (int side = 0; side < 2; ++side)
		{
			const bool minPlane = side == 0;
			n = clipAgainstPlane(cur, n, next, CLIP_CAPACITY, axis, minPlane ? bMin[axis] : bMax[axis],
			                     minPlane);
			if (n > 9)
			{
				tavLog.out(VL_VERBOSE) << (minPlane ? "TriangleClip: after min n is now "
				                                    : "TriangleClip: After max n is now ")
				                       << n << ", that's bad!" << std::endl;
				return TRICLIP_OVERFLOW;
			}
			if (n == 0) return TRICLIP_EMPTY;
			copyVertex(next[n], next[0]);
			double (*swap)[3] = cur;
			cur = next;
			next = swap;
		}
	}

	if (n < 2)
	{
		if (!boxClipDegenerateReported.exchange(true))
		{
			tavLog.out(VL_VERBOSE) << "TriangleClip: Clip degenerated! n=" << n << std::endl;
			tavLog.out(VL_VERBOSE) << "TriangleClip: b_min:\t" << bMin[0] << ",\t" << bMin[1] << ",\t"
			                       << bMin[2] << std::endl;
			tavLog.out(VL_VERBOSE) << "TriangleClip: b_max:\t" << bMax[0] << ",\t" << bMax[1] << ",\t"
			                       << bMax[2] << std::endl;
			tavLog.out(VL_VERBOSE) << "TriangleClip: delta:\t" << bMax[0] - bMin[0] << ",\t"
			                       << bMax[1] - bMin[1] << ",\t" << bMax[2] - bMin[2] << std::endl;
			for (int i = 0; i < 3; ++i)
			{
				tavLog.out(VL_VERBOSE) << "TriangleClip: point" << i << ": " << triVerts[i][0] << ",\t"
				                       << triVerts[i][1] << ",\t" << triVerts[i][2] << std::endl;
			}
		}
		return TRICLIP_DEGENERATE;
	}

	polygonBound(cur, n, clipped);
	record->n = n;
	for (int i = 0; i <= n; ++i) copyVertex(record->verts[i], cur[i]);
	return TRICLIP_OK;
}

int triPlaneClip(double pos, int axis, bool upper, bound_t& clipped,
                 const clipPolygon_t* oldRecord, clipPolygon_t* newRecord)
{
	const int oldN = oldRecord->n;
	if (oldN <= 0) return TRICLIP_EMPTY;
	// A record that claims more vertices than it can hold was never written by a clip: let the
	// caller fall back to the full box clip rather than read past it.
	if (oldN > 9) return TRICLIP_OVERFLOW;

	const int n = clipAgainstPlane(oldRecord->verts, oldN, newRecord->verts, CLIP_CAPACITY, axis, pos,
	                               upper);
	if (n == 0) return TRICLIP_EMPTY;
	if (n > 9)
	{
		tavLog.out(VL_VERBOSE) << (upper ? "TriangleClip: After min n is now "
		                                 : "TriangleClip: after max n is now ")
		                       << n << ", that's bad!" << std::endl;
		return TRICLIP_OVERFLOW;
	}
	copyVertex(newRecord->verts[n], newRecord->verts[0]);
	if (n < 2)
	{
		if (!planeClipDegenerateReported.exchange(true))
			tavLog.out(VL_VERBOSE) << "TriangleClip: Clip degenerated! n=" << n << std::endl;
		return TRICLIP_DEGENERATE;
	}
	polygonBound(newRecord->verts, n, clipped);
	newRecord->n = n;
	return TRICLIP_OK;
}

} // namespace tavrosa
