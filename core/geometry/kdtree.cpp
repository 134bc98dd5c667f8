/*
 * Binds the shared kd-tree core to universal scenes: the constructor sets two core flags and
 * builds the tree, and the queries run the core's traversal templates, then cast the const hit to
 * the pointer type callers expect. The first two write *tr just on success, the transparent one
 * whenever the core reports a primitive.
 */
#include "core/geometry/kdtree.h"

namespace tavrosa {

template <class T>
kdTree_t<T>::kdTree_t(const T** prims, int count, int depth, int leafSize, float costRatio, float emptyBonus,
                      int threads)
{
	this->checkClipSupport = true;
	this->checkBinnedCounts = true;
	this->construct(prims, count, depth, leafSize, costRatio, emptyBonus, kdTreeCore_t<T>::report_t::console,
	                threads);
}

template <class T>
bool kdTree_t<T>::Intersect(const ray_t& ray, float dist, T** tr, float& Z, intersectData_t& data) const
{
	const T* hit = nullptr;
	if (!this->template nearest<false>(ray, dist, &hit, Z, data)) return false;
	*tr = const_cast<T*>(hit);
	return true;
}

template <class T>
bool kdTree_t<T>::IntersectS(const ray_t& ray, float dist, T** tr, float /*shadowBias*/) const
{
	const T* hit = nullptr;
	if (!this->template shadowed<false, true>(ray, dist, &hit)) return false;
	*tr = const_cast<T*>(hit);
	return true;
}

template <class T>
bool kdTree_t<T>::IntersectTS(renderState_t& state, const ray_t& ray, int maxDepth, float dist, T** tr,
                              color_t& filt, float /*shadowBias*/) const
{
	const T* last = nullptr;
	const bool r = this->template shadowedTransparent<false>(state, ray, maxDepth, dist, &last, filt);
	if (last) *tr = const_cast<T*>(last);
	return r;
}

// The header declares both instantiations extern, so they must be emitted here or callers would
// fail to link.
template class kdTree_t<primitive_t>;
template class kdTree_t<triangle_t>;

} // namespace tavrosa
