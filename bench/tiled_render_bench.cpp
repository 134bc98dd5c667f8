// The tiled renderer's own cost: camera samples per second of a render whose integrator does
// almost nothing, on the caller's thread and on 2 to 8 workers, one pass and three adaptive
// passes. What the film's accumulation costs by itself is measured in film_bench.

#include <benchmark/benchmark.h>

#include "tests/shading/tiled_test_support.h"

namespace {

using namespace tavrosa;
using namespace tiledtest;

void BM_TiledRender(benchmark::State& state)
{
	const int threads = static_cast<int>(state.range(0));
	const int passes = static_cast<int>(state.range(1));
	const int w = 256, h = 192;
	const quietLog_t quiet("mute");
	long long samples = 0;
	for(auto _ : state)
	{
		state.PauseTiming();
		settings_t s;
		s.samples = 4;
		s.passes = passes;
		s.incSamples = 4;
		s.threshold = 0.05f;
		s.threads = threads;
		s.tileSize = 32;
		rig_t rig(w, h, s);
		rig.integrator.shade = [](int x, int y) { return colorA_t(((x ^ y) & 8) ? 1.f : 0.f, 0.5f, 0.25f, 1.f); };
		state.ResumeTiming();
		rig.render();
		state.PauseTiming();
		for(int y = 0; y < h; ++y)
			for(int x = 0; x < w; ++x) samples += rig.integrator.count(x, y);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(samples);
	state.counters["threads"] = threads;
}

BENCHMARK(BM_TiledRender)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 3}})
    ->ArgNames({"threads", "passes"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
