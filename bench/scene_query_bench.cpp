// The scene's ray queries on a random triangle soup (built through the scene's geometry calls),
// and the cost of building such a scene with its tree.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/foundation/logger.h"
#include "core/geometry/scene.h"
#include "core/shading/surface.h"
#include "tests/common/black_material.h"

using namespace tavrosa;

namespace {

// A scene that can build its tree without the camera, film and integrators an update asks for.
class benchScene_t : public scene_t
{
public:
	benchScene_t() : scene_t(nullptr) { setMode(0); }
	bool build() { return rebuildTrees(); }
};

// The scene refuses triangles without a material; the queries never shade, so any will do.
const tavrosa_test::blackMaterial_t material;

// Each triangle gets a random centre in a cube of side 100 and corners at most 1 away from it on
// each axis. Triangle size therefore stays the same as the count grows, and only the density
// rises.
void fillSoup(benchScene_t& scene, int count, unsigned seed)
{
	std::mt19937 rng(seed);
	std::uniform_real_distribution<float> pos(0.f, 100.f), off(-1.f, 1.f);
	scene.startGeometry();
	scene.startTriMesh(1, 3 * count, count, false, false, TRIANGLE_MESH, 0);
	for (int i = 0; i < count; ++i)
	{
		const point3d_t c(pos(rng), pos(rng), pos(rng));
		for (int k = 0; k < 3; ++k) scene.addVertex(point3d_t(c.x + off(rng), c.y + off(rng), c.z + off(rng)));
		// Corners aren't shared: triangle i uses the three vertices just added, so i = 2 takes 6,
		// 7 and 8. This relies on the mesh numbering its vertices from 0 in the order they are
		// added.
		scene.addTriangle(3 * i, 3 * i + 1, 3 * i + 2, &material);
	}
	scene.endTriMesh();
	scene.endGeometry();
}

// Normalizing three independent normal deviates gives directions spread evenly over the sphere,
// which uniform components would not.
std::vector<ray_t> makeRays(int n, unsigned seed)
{
	std::mt19937 rng(seed);
	std::uniform_real_distribution<float> pos(0.f, 100.f);
	std::normal_distribution<float> dir(0.f, 1.f);
	std::vector<ray_t> rays;
	for (int i = 0; i < n; ++i)
	{
		vector3d_t d(dir(rng), dir(rng), dir(rng));
		// Odd rays end with 30 and even ones with -1, so the 4096 rays split into 2048 of each
		// kind.
		rays.emplace_back(point3d_t(pos(rng), pos(rng), pos(rng)), d.normalize(), 0.f, i % 2 ? 30.f : -1.f);
	}
	return rays;
}

// Fills the scene, builds its tree and then makes the rays, all before a benchmark's loop starts,
// so none of it is timed. With fixed seeds, the three query benchmarks see the same triangles and
// rays at a given count.
struct fixture_t
{
	explicit fixture_t(int count)
	{
		tavLog.setConsoleMasterVerbosity("mute");
		tavLog.setLogMasterVerbosity("mute");
		fillSoup(scene, count, 11);
		scene.build();
		rays = makeRays(4096, 12);
	}
	benchScene_t scene;
	std::vector<ray_t> rays;
};

void BM_SceneIntersect(benchmark::State& state)
{
	fixture_t f(static_cast<int>(state.range(0)));
	std::size_t i = 0;
	surfacePoint_t sp;
	for (auto _ : state)
	{
		// Cycles through the 4096 rays; the mask works only while that count is a power of two.
		const ray_t ray = f.rays[i++ & 4095];
		benchmark::DoNotOptimize(f.scene.intersect(ray, sp));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneIntersect)->Arg(1000)->Arg(100000);

void BM_SceneShadow(benchmark::State& state)
{
	fixture_t f(static_cast<int>(state.range(0)));
	renderState_t rs;
	std::size_t i = 0;
	float obj = 0.f, mat = 0.f;
	for (auto _ : state) benchmark::DoNotOptimize(f.scene.isShadowed(rs, f.rays[i++ & 4095], obj, mat));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneShadow)->Arg(1000)->Arg(100000);

void BM_SceneTransparentShadow(benchmark::State& state)
{
	fixture_t f(static_cast<int>(state.range(0)));
	renderState_t rs;
	std::size_t i = 0;
	float obj = 0.f, mat = 0.f;
	color_t filt;
	// The added 4 and filt select the other overload of isShadowed; filt is reused from one ray to
	// the next.
	for (auto _ : state) benchmark::DoNotOptimize(f.scene.isShadowed(rs, f.rays[i++ & 4095], 4, filt, obj, mat));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneTransparentShadow)->Arg(1000)->Arg(100000);

void BM_SceneBuild(benchmark::State& state)
{
	tavLog.setConsoleMasterVerbosity("mute");
	tavLog.setLogMasterVerbosity("mute");
	const int count = static_cast<int>(state.range(0));
	for (auto _ : state)
	{
		// A fresh scene each time, so generating the soup, adding it, building the tree and
		// destroying the scene all count towards the time.
		benchScene_t scene;
		fillSoup(scene, count, 13);
		benchmark::DoNotOptimize(scene.build());
	}
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SceneBuild)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
