#ifndef TAVROSA_TESTS_GEOMETRY_SCENE_TEST_UTIL_H
#define TAVROSA_TESTS_GEOMETRY_SCENE_TEST_UTIL_H

// What the scene tests share: a scene that shows its building state, and log counting.

#include <string>

#include "core/foundation/logger.h"
#include "core/geometry/scene.h"
#include "tests/common/black_material.h"
#include "tests/common/memory_log.h"

namespace tavrosa_test {

class probeScene_t : public tavrosa::scene_t
{
public:
	explicit probeScene_t(const tavrosa::renderEnvironment_t* e = nullptr) : scene_t(e) {}
	int state() const { return currentState(); }
	int changeBits() const { return changes; }
	void setChangeBits(int c) { changes = c; }
	std::size_t meshCount() const { return meshes.size(); }
	bool hasRecord(unsigned int id) const { return meshes.count(id) != 0; }
	int recordKind(unsigned int id) const { return meshes.at(id).kind; }
	tavrosa::meshObject_t* meshObjectOf(unsigned int id) const { return meshes.at(id).meshObject; }
	bool hasTriangleTree() const { return tree != nullptr; }
	bool hasPrimitiveTree() const { return vtree != nullptr; }
	const tavrosa::triKdTree_t* triangleTree() const { return tree; }
	// The tree build of update, without the camera, film and integrators that update asks for.
	bool buildTrees() { return rebuildTrees(); }
	static constexpr int READY_STATE = READY;
	static constexpr int GEOMETRY_STATE = GEOMETRY;
	static constexpr int OBJECT_STATE = OBJECT;
};

// For geometry whose shading plays no part: the scene refuses triangles and strands without a
// material.
inline const tavrosa::material_t* anyMaterial()
{
	static const blackMaterial_t material;
	return &material;
}

inline int logCountAtMost(int level)
{
	int n = 0;
	for (const tavrosa::logEntry_t& e : tavrosa::tavLog.getMemoryLog())
		if (e.verbosityLevel <= level) ++n;
	return n;
}

} // namespace tavrosa_test

#endif
