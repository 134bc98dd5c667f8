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
			mesh->addTriangle(triangle_t(3 * i, 3 * i + 1, 3 * i + 2, mesh.get()));
		}
		mesh->finish();
		instance = std::make_unique<triangleObjectInstance_t>(mesh.get(), matrix4x4_t(1.f));
		for (int i = 0; i < 64; ++i)
			rays.emplace_back(point3d_t(c(rng) * 3.f, c(rng) * 3.f, -5.f), vector3d_t(c(rng) * 0.2f, c(rng) * 0.2f, 1.f));
	}
	std::unique_ptr<triangleObject_t> mesh;
	std::unique_ptr<triangleObjectInstance_t> instance;
	std::vector<ray_t> rays;
};

Fixture& fixture()
{
	static Fixture f;
	return f;
}

void BM_MeshTriangleDirect(benchmark::State& state)
{
	Fixture& f = fixture();
	size_t r = 0;
	for (auto _ : state)
	{
		const ray_t& ray = f.rays[r++ & 63];
		int hits = 0;
		for (const triangle_t& t : f.mesh->triangles)
		{
			float d;
			intersectData_t data;
			hits += t.intersectMesh(ray, &d, data);
		}
		benchmark::DoNotOptimize(hits);
	}
	state.SetItemsProcessed(state.iterations() * f.mesh->triangles.size());
}
BENCHMARK(BM_MeshTriangleDirect);

void BM_MeshTriangleVirtual(benchmark::State& state)
{
	Fixture& f = fixture();
	std::vector<const triangle_t*> prims(f.mesh->triangles.size());
	f.mesh->getPrimitives(prims.data());
	size_t r = 0;
	for (auto _ : state)
	{
		const ray_t& ray = f.rays[r++ & 63];
		int hits = 0;
		for (const triangle_t* t : prims)
		{
			float d;
			intersectData_t data;
			hits += t->intersect(ray, &d, data);
		}
		benchmark::DoNotOptimize(hits);
	}
	state.SetItemsProcessed(state.iterations() * prims.size());
}
BENCHMARK(BM_MeshTriangleVirtual);

void BM_InstanceTriangle(benchmark::State& state)
{
	Fixture& f = fixture();
	size_t r = 0;
	for (auto _ : state)
	{
		const ray_t& ray = f.rays[r++ & 63];
		int hits = 0;
		for (const triangleInstance_t& t : f.instance->instanceTriangles)
		{
			float d;
			intersectData_t data;
			hits += t.intersect(ray, &d, data);
		}
		benchmark::DoNotOptimize(hits);
	}
	state.SetItemsProcessed(state.iterations() * f.instance->instanceTriangles.size());
}
BENCHMARK(BM_InstanceTriangle);

} // namespace
