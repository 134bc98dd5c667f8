// Sample accumulation of the film: every render thread calls addSample once per camera sample, so
// this is the film's share of a render. Items processed are samples.
// BM_finishArea is the other side: the caller's thread finishing every tile of a pass into a
// memory image in sRGB, as a render through the interface does. Items processed are pixels.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/color_passes.h"
#include "core/film/image_film.h"

using namespace tavrosa;

namespace
{

struct passEnv_t : renderEnvironment_t
{
	renderPasses_t &passes() { return renderPasses; }
};

struct nullOutput_t : colorOutput_t
{
	bool putPixel(int, int, int, const renderPasses_t *, const std::vector<colorA_t> &, bool) override { return true; }
	bool putPixel(int, int, int, const renderPasses_t *, int, const colorA_t &, bool) override { return true; }
	void flush(int, const renderPasses_t *) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t *) override {}
};

constexpr int filmSize = 512;

passEnv_t *makeEnv(bool manyPasses)
{
	passEnv_t *env = new passEnv_t;
	if(manyPasses)
	{
		env->passes().extPass_add("Depth", "z-depth-norm");
		env->passes().extPass_add("Normal", "debug-normal-smooth");
		env->passes().extPass_add("Diffuse", "diffuse");
		env->passes().extPass_add("AO", "ao");
		env->passes().auxPasses_generate();
	}
	return env;
}

// Every thread of a benchmark asks for the environment at once, so each is built by a
// function-local static (initialised exactly once), never half-made while another thread reads it.
passEnv_t *benchEnv(bool manyPasses)
{
	static passEnv_t *const plain = makeEnv(false);
	static passEnv_t *const many = makeEnv(true);
	return manyPasses ? many : plain;
}

nullOutput_t output;
std::unique_ptr<imageFilm_t> film;

// state.range(0): filter type; state.range(1): 1 for five external passes and one auxiliary pass.
void BM_addSample(benchmark::State &state)
{
	passEnv_t *env = benchEnv(state.range(1) != 0);
	if(state.thread_index() == 0)
	{
		film.reset(new imageFilm_t(filmSize, filmSize, 0, 0, output, 1.5f,
		                           static_cast<imageFilm_t::filterType>(state.range(0)), env, false, 32,
		                           imageSpliter_t::orderLinear, false));
		film->setProgressBar(nullptr);
		film->init(1);
	}
	colorPasses_t cp(env->getRenderPasses());
	for(int i = 0; i < cp.size(); ++i) cp(i) = colorA_t(0.25f, 0.5f, 0.75f, 1.f);

	// Each thread walks its own band of rows, as threads on different tiles do.
	const int rows = filmSize / state.threads();
	const int y0 = state.thread_index() * rows;
	std::uint32_t rng = 12345u + static_cast<std::uint32_t>(state.thread_index());
	int x = 0, y = y0;
	for(auto _ : state)
	{
		rng = rng * 1664525u + 1013904223u;
		const float dx = static_cast<float>(rng >> 8) * (1.f / 16777216.f);
		const float dy = static_cast<float>((rng >> 4) & 0xFFFFu) * (1.f / 65536.f);
		film->addSample(cp, x, y, dx, dy, nullptr, 0, 0, 0.1f);
		if(++x == filmSize)
		{
			x = 0;
			if(++y == y0 + rows) y = y0;
		}
	}
	state.SetItemsProcessed(state.iterations());
	if(state.thread_index() == 0) film.reset();
}

// Stand-in for the shading of one sample: a chain of dependent float operations.
float shade(int steps, float seed)
{
	float v = seed;
	for(int i = 0; i < steps; ++i) v = v * 0.999f + 0.5f / (1.f + v);
	return v;
}

// state.range(0): shading steps per sample; state.range(1): 1 to add each sample to the film
// (Mitchell filter, five external passes). Comparing the two shows what the film adds to a render.
void BM_shadeAndAdd(benchmark::State &state)
{
	passEnv_t *env = benchEnv(true);
	if(state.thread_index() == 0)
	{
		film.reset(new imageFilm_t(filmSize, filmSize, 0, 0, output, 1.5f, imageFilm_t::filterMitchell, env, false,
		                           32, imageSpliter_t::orderLinear, false));
		film->setProgressBar(nullptr);
		film->init(1);
	}
	colorPasses_t cp(env->getRenderPasses());
	const int steps = static_cast<int>(state.range(0));
	const bool add = state.range(1) != 0;
	const int rows = filmSize / state.threads();
	const int y0 = state.thread_index() * rows;
	int x = 0, y = y0;
	float v = 0.5f;
	for(auto _ : state)
	{
		v = shade(steps, v);
		benchmark::DoNotOptimize(v);
		if(add)
		{
			for(int i = 0; i < cp.size(); ++i) cp(i) = colorA_t(v * 0.01f, 0.5f, 0.75f, 1.f);
			film->addSample(cp, x, y, 0.3f, 0.6f, nullptr, 0, 0, 0.1f);
		}
		if(++x == filmSize)
		{
			x = 0;
			if(++y == y0 + rows) y = y0;
		}
	}
	state.SetItemsProcessed(state.iterations());
	if(state.thread_index() == 0) film.reset();
}

// state.range(0): 1 for five external passes and one auxiliary pass.
void BM_finishArea(benchmark::State &state)
{
	passEnv_t *env = benchEnv(state.range(0) != 0);
	std::vector<float> pixels(static_cast<std::size_t>(filmSize) * filmSize * 4u);
	memoryIO_t memory(filmSize, filmSize, pixels.data());
	imageFilm_t f(filmSize, filmSize, 0, 0, memory, 1.5f, imageFilm_t::filterGauss, env, false, 32,
	              imageSpliter_t::orderLinear, false);
	f.setProgressBar(nullptr);
	f.setColorSpace(SRGB, 1.f);
	f.init(1);
	colorPasses_t cp(env->getRenderPasses());
	for(int i = 0; i < cp.size(); ++i) cp(i) = colorA_t(0.25f, 0.5f, 0.75f, 1.f);
	for(int y = 0; y < filmSize; ++y)
		for(int x = 0; x < filmSize; ++x) f.addSample(cp, x, y, 0.5f, 0.5f, nullptr, 0, 0, 0.1f);
	std::vector<renderArea_t> tiles;
	renderArea_t a;
	while(f.nextArea(0, a)) tiles.push_back(a);
	std::int64_t finished = 0;
	for(auto _ : state)
	{
		for(renderArea_t &t : tiles)
		{
			f.finishArea(0, t);
			finished += static_cast<std::int64_t>(t.width) * t.height;
		}
		benchmark::DoNotOptimize(pixels.data());
	}
	state.SetItemsProcessed(finished);
}

void filmArgs(benchmark::internal::Benchmark *b)
{
	b->ArgNames({"filter", "passes5"});
	for(int passes : {0, 1})
		for(int filter = 0; filter < 4; ++filter) b->Args({filter, passes});
}

}  // namespace

BENCHMARK(BM_addSample)->Apply(filmArgs)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_shadeAndAdd)
    ->ArgNames({"steps", "film"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_finishArea)->ArgNames({"passes5"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
