// Ray-triangle tests per second: the non-virtual mesh test over a contiguous triangle list, the
// same through the virtual call, and instance triangles (which place corner a on every test).

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "core/foundation/matrix4.h"
#include "core/geometry/triangle.h"
#include "core/geometry/triangle_instance.h"

using namespace tavrosa;

namespace {

struct Fixture
{
	Fixture()
	{
		// The fixed seed gives repeated runs of one build the same triangles and rays, so their
		// timings can be compared.
		std::mt19937 rng(1);
		std::uniform_real_distribution<float> c(-1.f, 1.f);
		const int n = 4096;
		mesh = std::make_unique<triangleObject_t>(n, false, false);
		for (int i = 0; i < n; ++i)
		{
			const point3d_t a(c(rng), c(rng), c(rng));
			mesh->points.push_back(a);
			mesh->points.push_back(a + vector3d_t(c(rng), c(rng), c(rng)) * 0.2f);
			mesh->points.push_back(a + vector3d_t(c(rng), c(rng), c(rng)) * 0.2f);
			// Triangles share no corners: triangle i takes the three points just pushed, so i = 1
			// uses indices 3, 4 and 5.
			mesh->addTriangle(triangle_t(3 * i, 3 * i + 1, 3 * i + 2, mesh.get()));
		}
		mesh->finish();
		instance = std::make_unique<triangleObjectInstance_t>(mesh.get(), matrix4x4_t(1.f));
		// The count must match the mask 63 in runTriangleTests. Some rays miss the whole mesh:
		// from x = 3 with slope -0.2, x is still 1.76 at z = 1.2, while no corner lies beyond 1.2.
		for (int i = 0; i < 64; ++i)
			rays.emplace_back(point3d_t(c(rng) * 3.f, c(rng) * 3.f, -5.f), vector3d_t(c(rng) * 0.2f, c(rng) * 0.2f, 1.f));
	}
	std::unique_ptr<triangleObject_t> mesh;
	// Built from a raw pointer to the mesh, so it is declared after it and destroyed before it.
	std::unique_ptr<triangleObjectInstance_t> instance;
	std::vector<ray_t> rays;
};

Fixture& fixture()
{
	// Built on the first call, which each benchmark makes before its timed loop, then shared by
	// all three.
	static Fixture f;
	return f;
}

// One ray per iteration against every triangle of `tris`, through the test `hit` under measure.
template <typename Triangles, typename Hit>
void runTriangleTests(benchmark::State& state, const Triangles& tris, Hit hit)
{
	const std::vector<ray_t>& rays = fixture().rays;
	size_t r = 0;
	for (auto _ : state)
	{
		// The mask wraps the index, so iteration 64 takes ray 0 again.
		const ray_t& ray = rays[r++ & 63];
		int hits = 0;
		for (const auto& t : tris)
		{
			float d;
			intersectData_t data;
			hits += hit(t, ray, &d, data);
		}
		// Using the sum keeps the compiler from dropping the tests as dead code.
		benchmark::DoNotOptimize(hits);
	}
	// An item is one ray-triangle test: 1000 iterations over 4096 triangles count as 4,096,000.
	state.SetItemsProcessed(state.iterations() * tris.size());
}

void BM_MeshTriangleDirect(benchmark::State& state)
{
	runTriangleTests(state, fixture().mesh->triangles,
	                 [](const triangle_t& t, const ray_t& ray, float* d, intersectData_t& data) {
		                 return t.intersectMesh(ray, d, data);
	                 });
}
BENCHMARK(BM_MeshTriangleDirect);

void BM_MeshTriangleVirtual(benchmark::State& state)
{
	Fixture& f = fixture();
	// Sized beforehand because getPrimitives gets only a bare pointer; filling it stays outside
	// the timed loop.
	std::vector<const triangle_t*> prims(f.mesh->triangles.size());
	f.mesh->getPrimitives(prims.data());
	runTriangleTests(state, prims, [](const triangle_t* t, const ray_t& ray, float* d, intersectData_t& data) {
		return t->intersect(ray, d, data);
	});
}
BENCHMARK(BM_MeshTriangleVirtual);

void BM_InstanceTriangle(benchmark::State& state)
{
	runTriangleTests(state, fixture().instance->instanceTriangles,
	                 [](const triangleInstance_t& t, const ray_t& ray, float* d, intersectData_t& data) {
		                 return t.intersect(ray, d, data);
	                 });
}
BENCHMARK(BM_InstanceTriangle);

} // namespace
