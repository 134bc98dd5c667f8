// The scene's acceleration trees and its ray queries. A tree is built on the caller's thread by
// update after a geometry change; the queries run on any number of render and photon workers at
// once and keep everything they change in locals, the caller's records and their own stack.

#include <cmath>
#include <limits>
#include <vector>

#include "core/foundation/logger.h"
#include "core/geometry/kdtree.h"
#include "core/geometry/mesh_object.h"
#include "core/geometry/scene.h"
#include "core/geometry/bs_triangle.h"
#include "core/geometry/tri_kdtree.h"
#include "core/geometry/triangle.h"
#include "core/geometry/vtriangle.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"

namespace tavrosa {

namespace {

// Stands in for a negative tmax, which marks a ray without a far limit; the queries below swap it
// in before they call a tree.
constexpr float INF_DIST = std::numeric_limits<float>::infinity();

// The tree build parameters of every scene: automatic depth, leaf size 1, cost ratio 0.8 and
// empty bonus 0.33.
constexpr int TREE_DEPTH = -1;
constexpr int TREE_LEAF_SIZE = 1;
constexpr float TREE_COST_RATIO = 0.8f;
constexpr float TREE_EMPTY_BONUS = 0.33f;

// rebuildTrees applies this test twice, once to count and once to fill an array of that size, so
// its answer for a record must not change between the two passes.
bool isPrimitiveRecord(const meshRecord_t& rec)
{
	return (rec.kind == PRIMITIVE_MESH || rec.kind == MOVING_MESH) && rec.meshObject;
}

// Triangle meshes, curve meshes and instances that are seen; base objects only serve instances.
bool isTriangleRecord(const meshRecord_t& rec)
{
	return rec.kind == TRIANGLE_MESH && rec.triObject && rec.triObject->isVisible() && !rec.triObject->isBaseObject();
}

bool finiteCorners(const triangle_t* t)
{
	point3d_t a, b, c;
	t->getVertices(a, b, c);
	return isFinite(a) && isFinite(b) && isFinite(c);
}

// A bound keeps a not-a-number corner only when it comes first, so triangles are asked for
// their corners (a moving triangle at the start, middle and end of its path).
bool finiteCorners(const primitive_t* p)
{
	point3d_t a, b, c;
	if (const vTriangle_t* v = dynamic_cast<const vTriangle_t*>(p))
	{
		v->getVertices(a, b, c);
		return isFinite(a) && isFinite(b) && isFinite(c);
	}
	if (const bsTriangle_t* m = dynamic_cast<const bsTriangle_t*>(p))
	{
		for (const float tau : {0.f, 0.5f, 1.f})
		{
			m->getVertices(tau, a, b, c);
			if (!(isFinite(a) && isFinite(b) && isFinite(c))) return false;
		}
		return true;
	}
	// Other kinds of primitive have no corners to ask for here, so the two corners of their bound
	// decide.
	const bound_t box = p->getBound();
	return isFinite(box.minCorner) && isFinite(box.maxCorner);
}

// A corner that is not a number or infinite has no place in a tree and would spoil the scene
// bound, so such primitives are dropped, with one line saying how many.
template <class T>
void dropNonFinite(std::vector<const T*>& prims, const char* what)
{
	// Compacts in place and keeps the order: kept never runs ahead of the element being read, so
	// no unread pointer is overwritten. With five entries of which the third fails, the last two
	// move down one place, kept ends at 4 and one is reported as left out.
	std::size_t kept = 0;
	for (const T* p : prims)
		if (finiteCorners(p)) prims[kept++] = p;
	if (kept == prims.size()) return;
	tavLog.out(VL_WARNING) << "Scene: " << (prims.size() - kept) << " " << what
	                       << " with corners that are not finite left out" << std::endl;
	prims.resize(kept);
}

} // namespace

// The pointers are reset as well as deleted, because the queries take a null tree to mean that
// nothing is hit, and because a rebuild that fails after this call must not leave them dangling.
void scene_t::clearTrees()
{
	delete tree;
	tree = nullptr;
	delete vtree;
	vtree = nullptr;
}

// Works in two passes, first counting the primitives that the mode accepts, then collecting them
// into an array of that size, which is filtered and handed to the tree. The old trees go first, so
// after a false return there is no tree at all, while sceneBound still holds its earlier value.
bool scene_t::rebuildTrees()
{
	clearTrees();
	const bool universal = mode != 0;

	// Summed in a wider type than int, so that a total beyond the int range is caught by the check
	// below instead of wrapping; the tree takes its count as an int.
	long long count = 0;
	if (universal)
	{
		for (const auto& entry : meshes)
			if (isPrimitiveRecord(entry.second)) count += entry.second.meshObject->numPrimitives();
		for (const auto& entry : objects) count += entry.second->numPrimitives();
		// Triangle meshes, curve meshes and instances belong to triangle mode only.
		int leftOut = 0;
		for (const auto& entry : meshes)
			if (entry.second.kind == TRIANGLE_MESH && entry.second.triObject) ++leftOut;
		if (leftOut > 0)
			tavLog.out(VL_WARNING) << "Scene: " << leftOut
			                       << " triangle meshes left out, they are rendered in triangle mode only" << std::endl;
	}
	else
	{
		for (const auto& entry : meshes)
			if (isTriangleRecord(entry.second)) count += entry.second.triObject->numPrimitives();
	}
	if (count > std::numeric_limits<int>::max())
	{
		tavLog.out(VL_ERROR) << "Scene: " << count << " primitives are more than one tree can hold" << std::endl;
		return false;
	}
	const char* emptyText = "Scene: Scene is empty...";
	if (count == 0)
	{
		tavLog.out(universal ? VL_ERROR : VL_WARNING) << emptyText << std::endl;
		return false;
	}

	if (universal)
	{
		// Each getPrimitives call writes at offset k and returns how far to advance it: meshes of
		// 12 and 30 primitives fill 0 to 11 and 12 to 41. The returned counts must add up to the
		// total counted above, since more would run past the array and fewer would leave null
		// entries for dropNonFinite to dereference.
		std::vector<const primitive_t*> prims(static_cast<std::size_t>(count));
		int k = 0;
		for (const auto& entry : meshes)
			if (isPrimitiveRecord(entry.second)) k += entry.second.meshObject->getPrimitives(prims.data() + k);
		for (const auto& entry : objects) k += entry.second->getPrimitives(prims.data() + k);
		dropNonFinite(prims, "primitives");
		// The count above was not zero, but every primitive may have been dropped since, so
		// emptiness is tested again before a tree is built.
		if (prims.empty())
		{
			tavLog.out(VL_ERROR) << emptyText << std::endl;
			return false;
		}
		// The pointer array is a local that ends with this block while the tree lives on, so the
		// tree must not read it after construction. The primitives themselves stay with their
		// meshes and objects.
		vtree = new kdTree_t<primitive_t>(prims.data(), static_cast<int>(prims.size()), TREE_DEPTH, TREE_LEAF_SIZE,
		                                  TREE_COST_RATIO, TREE_EMPTY_BONUS, nthreads);
		sceneBound = vtree->getBound();
	}
	else
	{
		std::vector<const triangle_t*> prims(static_cast<std::size_t>(count));
		int k = 0;
		for (const auto& entry : meshes)
			if (isTriangleRecord(entry.second)) k += entry.second.triObject->getPrimitives(prims.data() + k);
		dropNonFinite(prims, "triangles");
		if (prims.empty())
		{
			tavLog.out(VL_WARNING) << emptyText << std::endl;
			return false;
		}
		tree = new triKdTree_t(prims.data(), static_cast<int>(prims.size()), TREE_DEPTH, TREE_LEAF_SIZE,
		                       TREE_COST_RATIO, TREE_EMPTY_BONUS, nthreads);
		sceneBound = tree->getBound();
	}

	const point3d_t& lo = sceneBound.minCorner;
	const point3d_t& hi = sceneBound.maxCorner;
	if (universal)
	{
		tavLog.out(VL_VERBOSE) << "Scene: New scene bound is:" << std::endl;
		tavLog.out(VL_VERBOSE) << "(" << lo.x << ", " << lo.y << ", " << lo.z << "), (" << hi.x << ", " << hi.y << ", "
		                       << hi.z << ")" << std::endl;
	}
	else
	{
		tavLog.out(VL_VERBOSE) << "Scene: New scene bound is:"
		                       << "(" << lo.x << ", " << lo.y << ", " << lo.z << "), (" << hi.x << ", " << hi.y << ", "
		                       << hi.z << ")" << std::endl;
	}
	// Reached only once a tree was built. The automatic values are fixed and do not scale with the
	// scene's size; without the auto flag the value set from outside stays.
	if (shadowBiasAuto) shadowBias = 0.0005f;
	if (rayMinDistAuto) rayMinDist = 0.00005f;
	tavLog.out(VL_INFO) << "Scene: total scene dimensions: X=" << sceneBound.longX() << ", Y=" << sceneBound.longY()
	                    << ", Z=" << sceneBound.longZ() << ", volume=" << sceneBound.vol()
	                    << ", Shadow Bias=" << shadowBias << (shadowBiasAuto ? " (auto)" : "")
	                    << ", Ray Min Dist=" << rayMinDist << (rayMinDistAuto ? " (auto)" : "") << std::endl;
	return true;
}

// A rebuild leaves one tree at most, and either pointer may be null, so both are tested.
void scene_t::refreshTreeFlags()
{
	if (tree) tree->refreshMaterialFlags();
	if (vtree) vtree->refreshMaterialFlags();
}

// ---- Ray queries ---------------------------------------------------------------------------

bool scene_t::intersect(const ray_t& ray, surfacePoint_t& sp) const
{
	return intersectRay(ray, sp, nullptr);
}

bool scene_t::intersect(const diffRay_t& ray, surfacePoint_t& sp) const
{
	return intersectRay(ray, sp, &ray);
}

// The tree finds the nearest primitive and its distance Z, then the primitive fills sp from the
// hit point and the tree's intersection data. On a miss, or without a tree, sp is left as the
// caller passed it.
bool scene_t::intersectRay(const ray_t& ray, surfacePoint_t& sp, const diffRay_t* diff) const
{
	intersectData_t data;
	const float dist = ray.tmax < 0.f ? INF_DIST : ray.tmax;
	float Z = dist;
	if (mode == 0)
	{
		if (!tree) return false;
		triangle_t* hit = nullptr;
		if (!tree->Intersect(ray, dist, &hit, Z, data) || !hit) return false;
		hit->getSurface(sp, ray.from + Z * ray.dir, data);
		sp.hitPrimitive = hit;
	}
	else
	{
		if (!vtree) return false;
		primitive_t* hit = nullptr;
		if (!vtree->Intersect(ray, dist, &hit, Z, data) || !hit) return false;
		hit->getSurface(sp, ray.from + Z * ray.dir, data);
		sp.hitPrimitive = hit;
	}
	// Set after getSurface, so these values stand whatever it wrote to sp. diffRay is only a
	// pointer to the caller's ray, which must therefore outlive the use of sp.
	sp.hitData = data;
	sp.diffRay = diff;
	// Changes the caller's ray although it is passed as const; a ray used for another query is
	// limited to this distance unless tmax is reset.
	ray.tmax = Z;
	return true;
}

// Any blocker will do, so no surface is computed. The indices are written only when the tree hands
// back a hit, and obj_index only in triangle mode, so the caller must give both a value
// beforehand.
bool scene_t::isShadowed(renderState_t& state, const ray_t& ray, float& obj_index, float& mat_index) const
{
	const ray_t sray(ray.from + ray.tmin * ray.dir, ray.dir, ray.tmin, ray.tmax, state.time);
	// The origin has already moved forward by tmin, so taking off twice tmin ends the test one
	// tmin short of the original end. With tmin 0.1 and tmax 10 the ray starts at 0.1 and covers
	// 9.8, up to 9.9.
	const float dist = ray.tmax < 0.f ? INF_DIST : ray.tmax - 2.f * ray.tmin;
	if (mode == 0)
	{
		if (!tree) return false;
		triangle_t* hit = nullptr;
		const bool blocked = tree->IntersectS(sray, dist, &hit, shadowBias);
		if (hit)
		{
			if (const triangleObject_t* mesh = hit->getMesh()) obj_index = mesh->getAbsObjectIndex();
			if (const material_t* mat = hit->getMaterial()) mat_index = mat->getAbsMaterialIndex();
		}
		return blocked;
	}
	if (!vtree) return false;
	primitive_t* hit = nullptr;
	const bool blocked = vtree->IntersectS(sray, dist, &hit, shadowBias);
	if (hit)
	{
		if (const material_t* mat = hit->getMaterial()) mat_index = mat->getAbsMaterialIndex();
	}
	return blocked;
}

bool scene_t::isShadowed(renderState_t& state, const ray_t& ray, int maxDepth, color_t& filt, float& obj_index,
                         float& mat_index) const
{
	const ray_t sray(ray.from + ray.tmin * ray.dir, ray.dir, ray.tmin, ray.tmax, ray.time);
	const float dist = ray.tmax < 0.f ? INF_DIST : ray.tmax - 2.f * ray.tmin;
	// Starts as white, which filters nothing, so whatever the caller had in filt is discarded and
	// an unblocked ray without transparent surfaces leaves it at 1.
	filt = color_t(1.f);

	// The transparent materials asked keep their per-point data here, not on the heap.
	alignas(8) unsigned char scratch[SHADOW_SCRATCH_BYTES];
	// The caller may be in the middle of shading with its own scratch in the state, so that
	// pointer is kept and put back at the end.
	void* const savedScratch = state.materialScratch;
	state.materialScratch = scratch;

	bool blocked = false;
	if (mode == 0)
	{
		// A missing tree skips the query instead of returning, so that control still reaches the
		// line that restores the scratch pointer.
		if (tree)
		{
			triangle_t* hit = nullptr;
			blocked = tree->IntersectTS(state, sray, maxDepth, dist, &hit, filt, shadowBias);
			if (hit)
			{
				if (const triangleObject_t* mesh = hit->getMesh()) obj_index = mesh->getAbsObjectIndex();
				if (const material_t* mat = hit->getMaterial()) mat_index = mat->getAbsMaterialIndex();
			}
		}
	}
	else if (vtree)
	{
		primitive_t* hit = nullptr;
		blocked = vtree->IntersectTS(state, sray, maxDepth, dist, &hit, filt, shadowBias);
		if (hit)
		{
			if (const material_t* mat = hit->getMaterial()) mat_index = mat->getAbsMaterialIndex();
		}
	}

	// Needed before returning, because scratch lives on this function's stack and the state would
	// otherwise point to dead memory.
	state.materialScratch = savedScratch;
	return blocked;
}

} // namespace tavrosa
