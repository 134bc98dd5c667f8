#ifndef TAVROSA_CORE_GEOMETRY_KD_NODE_H
#define TAVROSA_CORE_GEOMETRY_KD_NODE_H

// What the kd-trees share: the 8-byte node, the pool of leaf lists, the build statistics,
// the traversal stack entry and the compact per-primitive record that the ray queries test.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/foundation/platform/platform.h"
#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"

namespace tavrosa {

// Depth limit of every kd-tree build. The traversal stack is sized from it: the walk keeps at
// most one postponed child per level of the path it is on, and writes one entry past the last
// kept one before deciding whether to keep it.
constexpr int KD_MAX_DEPTH = 64;
constexpr int KD_STACK_SIZE = KD_MAX_DEPTH + 2;

// Nodes with at most this many primitives are clipped to their box (perfect splits).
constexpr uint32_t KD_CLIP_THRESHOLD = 32;
// Nodes with at most this many primitives use the exact split search, bigger ones the binned one.
constexpr uint32_t KD_EXACT_THRESHOLD = 128;
// Bytes reserved for the clip record of one primitive, and records per depth.
constexpr std::size_t KD_CLIP_RECORD_SIZE = 288;
constexpr std::size_t KD_CLIP_AREA_SIZE = KD_CLIP_RECORD_SIZE * KD_CLIP_THRESHOLD;  // 9216

// Word 0 holds the split position of an interior node, or for a leaf: 0 without primitives, with
// one primitive its test record's index (while building: the primitive's number), with two or
// more the offset of its list in the leaf pool (primitive numbers while building, record indices
// afterwards).
// Word 1 holds (right child << 2 | axis) or (primitive count << 2 | 3). The left child follows
// its parent.
struct kdPackedNode_t
{
	uint32_t word0;
	uint32_t word1;

	bool isLeaf() const { return (word1 & 3u) == 3u; }
	int splitAxis() const { return static_cast<int>(word1 & 3u); }
	float splitPos() const
	{
		float f;
		std::memcpy(&f, &word0, sizeof f);
		return f;
	}
	uint32_t rightChild() const { return word1 >> 2; }
	uint32_t nPrimitives() const { return word1 >> 2; }

	void createLeaf(uint32_t n, uint32_t ref)
	{
		word0 = ref;
		word1 = (n << 2) | 3u;
	}
	void createInterior(int axis, float pos)
	{
		std::memcpy(&word0, &pos, sizeof word0);
		word1 = static_cast<uint32_t>(axis);
	}
	void setRightChild(uint32_t index) { word1 = (word1 & 3u) | (index << 2); }
};
// Node indices must fit the 30 bits of the right-child field.
constexpr uint32_t KD_MAX_NODES = 1u << 30;
static_assert(sizeof(kdPackedNode_t) == 8, "kd-tree nodes stay 8 bytes");

// 64-byte aligned raw storage for nodes, records, pool entries and clip scratch (on large pages
// where the system has them).
inline void* kdAlignedAlloc(std::size_t bytes) { return platform::allocLargeArray(bytes ? bytes : 64); }
inline void kdAlignedFree(void* p) { platform::freeLargeArray(p); }

// The leaf lists of a tree under construction: 32-bit primitive numbers in one contiguous,
// 64-byte aligned array that leaves address by offset (an offset keeps the node at 8 bytes where
// pointers are 64 bits wide). Lists are handed out in multiples of two entries (8 bytes); the
// array doubles when full. Once the tree is built the lists hold record indices instead.
class leafPrimPool_t
{
public:
	static constexpr uint32_t BLOCK_SIZE = 32768;  // bytes of the first block

	leafPrimPool_t() = default;
	leafPrimPool_t(const leafPrimPool_t&) = delete;
	leafPrimPool_t& operator=(const leafPrimPool_t&) = delete;
	~leafPrimPool_t() { kdAlignedFree(data); }

	// Offset of a run of n entries. The entry that pads an odd run is 0, so that the pool's
	// contents depend on nothing but the lists.
	uint32_t allocate(uint32_t n)
	{
		const uint32_t size = (n + 1u) & ~1u;
		if (offset + size > capacity) grow(offset + size);
		const uint32_t at = offset;
		offset += size;
		if (size != n) data[at + n] = 0;
		return at;
	}
	void swap(leafPrimPool_t& o)
	{
		std::swap(offset, o.offset);
		std::swap(capacity, o.capacity);
		std::swap(data, o.data);
	}
	uint32_t* at(uint32_t off) { return data + off; }
	const uint32_t* at(uint32_t off) const { return data + off; }
	uint32_t used() const { return offset; }
private:
	void grow(uint32_t need)
	{
		uint32_t cap = capacity ? capacity : BLOCK_SIZE / 4;
		while (cap < need) cap *= 2;
		uint32_t* fresh = static_cast<uint32_t*>(kdAlignedAlloc(std::size_t(cap) * 4));
		if (data) std::memcpy(fresh, data, std::size_t(offset) * 4);
		kdAlignedFree(data);
		data = fresh;
		capacity = cap;
	}

	uint32_t offset = 0;
	uint32_t capacity = 0;
	uint32_t* data = nullptr;
};

// Counters of one tree build.
struct kdBuildStats
{
	uint32_t interiorNodes = 0;
	uint32_t leafNodes = 0;
	uint32_t emptyLeaves = 0;
	uint64_t leafPrimRefs = 0;  // a primitive in k leaves counts k times
	uint32_t clippedPrims = 0;
	uint32_t badClips = 0;      // kept for the report; the build never raises it
	uint32_t nullClips = 0;     // primitives that clipping removed from a node
};

// One entry of the traversal stack: a node still to visit and the part of the ray inside it.
struct kdTraversalEntry_t
{
	uint32_t node;
	float tmin, tmax;
};

// What a query tests for one leaf slot, 48 bytes so that three records share two cache lines:
// the three corners exactly as the primitive holds them (the edges of the distance test are
// formed from them, bit for bit the primitive's own cached edges, and neighbouring triangles see
// a shared corner as the very same point), the triangle's bias, flags (the kind of test, and what
// the primitive's material lets it do) and the primitive's number in the tree's table. Kinds
// other than the plain triangle tests call the primitive.
struct alignas(16) kdPrimRecord_t
{
	point3d_t a;
	point3d_t b;
	point3d_t c;
	float eps;
	uint32_t flags;
	uint32_t prim;
};
static_assert(sizeof(kdPrimRecord_t) == 48, "three records in two cache lines");

// The ray's constants for the edge tests of the triangle kinds, made once per query: the
// dominant axis of the direction and the shear that maps the ray onto that axis.
struct kdRayShear_t
{
	int kx, ky, kz;
	float sx, sy;
	explicit kdRayShear_t(const vector3d_t& d)
	{
		const float ax = d.x < 0.f ? -d.x : d.x, ay = d.y < 0.f ? -d.y : d.y, az = d.z < 0.f ? -d.z : d.z;
		kz = ax >= ay ? (ax >= az ? 0 : 2) : (ay >= az ? 1 : 2);
		kx = kz == 2 ? 0 : kz + 1;
		ky = kx == 2 ? 0 : kx + 1;
		sx = d[kx] / d[kz];
		sy = d[ky] / d[kz];
	}
};

// Whether the ray's line passes through the triangle (a, b, c), borders included. The corners are
// moved to the ray's origin and sheared onto the plane across its direction, where the three
// edge functions are plain 2-D cross products. The sign of the difference of two rounded
// products is never the wrong one (rounding keeps their order), and a zero is settled in double
// precision, where the products are exact: so every edge gets the same verdict from both
// triangles that share it, and every corner the same place in the plane from all triangles
// around it. A ray therefore never slips between the triangles of a closed mesh, and it gets
// the answer of the exact test everywhere except within rounding of an edge.
inline bool kdEdgeTest(const kdRayShear_t& sh, const point3d_t& o, const point3d_t& a, const point3d_t& b,
                       const point3d_t& c)
{
	const float az = a[sh.kz] - o[sh.kz], bz = b[sh.kz] - o[sh.kz], cz = c[sh.kz] - o[sh.kz];
	const float ax = (a[sh.kx] - o[sh.kx]) - sh.sx * az, ay = (a[sh.ky] - o[sh.ky]) - sh.sy * az;
	const float bx = (b[sh.kx] - o[sh.kx]) - sh.sx * bz, by = (b[sh.ky] - o[sh.ky]) - sh.sy * bz;
	const float cx = (c[sh.kx] - o[sh.kx]) - sh.sx * cz, cy = (c[sh.ky] - o[sh.ky]) - sh.sy * cz;
	float u = cx * by - cy * bx;
	float v = ax * cy - ay * cx;
	float w = bx * ay - by * ax;
	if (u == 0.f || v == 0.f || w == 0.f)
	{
		u = static_cast<float>(double(cx) * double(by) - double(cy) * double(bx));
		v = static_cast<float>(double(ax) * double(cy) - double(ay) * double(cx));
		w = static_cast<float>(double(bx) * double(ay) - double(by) * double(ax));
	}
	if ((u < 0.f || v < 0.f || w < 0.f) && (u > 0.f || v > 0.f || w > 0.f)) return false;
	return u + v + w != 0.f;
}

// The triangle test of the tree: the edge test above decides whether the ray's line meets the
// triangle; the determinant and the distance are those of the primitive's own Moller-Trumbore
// test on its cached edges, so are u and v (the barycentrics of b and c, written with t). With
// BIASED a determinant within (-eps, eps) and a distance below eps are misses; without, only a
// zero determinant is, and t may have any sign.
template <bool BIASED>
inline bool kdTriangleTest(const kdRayShear_t& sh, const ray_t& ray, const kdPrimRecord_t& r, float& t, float& u,
                           float& v)
{
	if (!kdEdgeTest(sh, ray.from, r.a, r.b, r.c)) return false;
	const vector3d_t e1 = r.b - r.a, e2 = r.c - r.a;
	const vector3d_t p = ray.dir ^ e2;
	const float det = e1 * p;
	if (BIASED ? (!(std::fabs(det) >= r.eps) || det == 0.f) : det == 0.f) return false;
	const vector3d_t s = ray.from - r.a;
	const vector3d_t q = s ^ e1;
	u = (s * p) / det;
	v = (ray.dir * q) / det;
	t = (e2 * q) / det;
	return BIASED ? !(t < r.eps) : true;
}

enum : uint32_t
{
	KD_REC_KIND_MASK = 3u,
	KD_REC_BIASED = 0u,     // cached-edge triangle test with its bias
	KD_REC_PLAIN = 1u,      // triangle test without bias, any sign of t
	KD_REC_VIRTUAL = 2u,    // the primitive's own intersect
	KD_REC_SEEN = 4u,       // counts for camera rays
	KD_REC_SHADOWS = 8u,    // casts shadows
	KD_REC_TRANSPARENT = 16u
};

} // namespace tavrosa

#endif
