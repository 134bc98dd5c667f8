#ifndef TAVROSA_CORE_GEOMETRY_TRI_BOX_CLIP_H
#define TAVROSA_CORE_GEOMETRY_TRI_BOX_CLIP_H

// Triangle-box overlap and clipping for the kd-tree builds, all in double precision.
// The clips keep the clipped polygon in a fixed-size record so that a child node only cuts its
// parent's polygon with the one new split plane.

#include <cstdint>

#include "core/foundation/bound.h"

namespace tavrosa {

// One clipped primitive: n vertices, stored closed (verts[n] repeats verts[0]); n <= 9 whenever a
// clip succeeded.
struct clipPolygon_t
{
	int32_t n;
	double verts[10][3];
};

// Results of the clips.
enum : int
{
	TRICLIP_OK = 0,         // polygon valid, bound and record written
	TRICLIP_EMPTY = 1,      // nothing of the triangle lies in the box
	TRICLIP_OVERFLOW = 2,   // the polygon grew beyond 9 vertices
	TRICLIP_DEGENERATE = 3  // fewer than two vertices left
};

// 1 when the triangle and the box (centre, half size) overlap, touching included; 0 otherwise.
int triBoxOverlap(double boxCenter[3], double boxHalfSize[3], double triVerts[3][3]);

// Clips the triangle against the box [bMin, bMax]; on success writes the polygon's bound and the
// closed polygon into the record.
int triBoxClip(const double bMin[3], const double bMax[3], const double triVerts[3][3],
               bound_t& clipped, clipPolygon_t* record);

// Cuts the polygon of oldRecord at coordinate pos on the axis, keeping the side >= pos when upper,
// else <= pos. The new polygon goes to newRecord; its count and the bound are written only on success.
int triPlaneClip(double pos, int axis, bool upper, bound_t& clipped,
                 const clipPolygon_t* oldRecord, clipPolygon_t* newRecord);

} // namespace tavrosa

#endif
