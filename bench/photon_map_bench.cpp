// Photon search structures: kd-tree build (single and threaded), k-nearest gather, hash grid gather.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/foundation/logger.h"
#include "core/shading/photon_hash_grid.h"
#include "core/shading/photon_map.h"
#include "core/shading/point_kdtree.h"

using namespace tavrosa;

namespace
{

// The fixed seed gives each call the same photons in the same order, so the tree and the hash grid
// are measured on identical data. Direction and colour are constant; only the positions vary,
// inside a cube of side 10.
std::vector<photon_t> photons(int n)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.f, 10.f);
    std::vector<photon_t> v;
    v.reserve(n);
    for(int i = 0; i < n; ++i)
        v.push_back(photon_t(vector3d_t(0.f, 0.f, 1.f), point3d_t(u(rng), u(rng), u(rng)), color_t(1.f)));
    return v;
}

// Points come from the same cube as the photons, so lookups land among them, but from another
// seed, so they don't repeat the photon positions.
std::vector<point3d_t> queries(int n)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0.f, 10.f);
    std::vector<point3d_t> q;
    for(int i = 0; i < n; ++i) q.emplace_back(u(rng), u(rng), u(rng));
    return q;
}

void BM_KdTreeBuild(benchmark::State &state)
{
    tavLog.setConsoleMasterVerbosity("mute");
    tavLog.setLogMasterVerbosity("mute");
    // Made once, before the loop, so the timed part is the tree's construction and destruction.
    const std::vector<photon_t> v = photons(static_cast<int>(state.range(0)));
    for(auto _ : state)
    {
        pointKdTree<photon_t> tree(v, "bench", static_cast<int>(state.range(1)));
        benchmark::DoNotOptimize(tree.getNodes());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KdTreeBuild)->Args({1 << 20, 1})->Args({1 << 20, 4})->Unit(benchmark::kMillisecond);

void BM_PhotonMapGather(benchmark::State &state)
{
    tavLog.setConsoleMasterVerbosity("mute");
    tavLog.setLogMasterVerbosity("mute");
    photonMap_t map("bench", 1);
    std::vector<photon_t> v = photons(1 << 20);
    map.appendVector(v, 1 << 20);
    // Must follow the append and precede the first gather, so that the lookups run on a tree
    // holding these photons.
    map.updateTree();
    const std::vector<point3d_t> q = queries(4096);
    std::vector<foundPhoton_t> found(state.range(0));
    std::size_t i = 0;
    for(auto _ : state)
    {
        // Set anew in each iteration, so every gather starts from 0.04 whatever the previous call
        // did to the variable.
        float r2 = 0.04f;
        // The mask wraps the index because 4096 is a power of two: 4095 is followed by 0. Another
        // query count needs another mask.
        benchmark::DoNotOptimize(map.gather(q[i++ & 4095], found.data(), static_cast<unsigned>(state.range(0)), r2));
    }
}
BENCHMARK(BM_PhotonMapGather)->Arg(1)->Arg(50)->Arg(200);

void BM_HashGridGather(benchmark::State &state)
{
    tavLog.setConsoleMasterVerbosity("mute");
    tavLog.setLogMasterVerbosity("mute");
    hashGrid_t grid(0.2, 1 << 20, bound_t(point3d_t(0.f, 0.f, 0.f), point3d_t(10.f, 10.f, 10.f)));
    for(photon_t &p : photons(1 << 20)) grid.pushPhoton(p);
    grid.updateGrid();
    const std::vector<point3d_t> q = queries(4096);
    // Must hold at least the 200 results that the gather below asks for.
    std::vector<foundPhoton_t> found(200);
    std::size_t i = 0;
    for(auto _ : state) benchmark::DoNotOptimize(grid.gather(q[i++ & 4095], found.data(), 200, 0.04f));
}
BENCHMARK(BM_HashGridGather);

} // namespace
