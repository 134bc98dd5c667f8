// How a whole render scales with its thread count: a real scene built and rendered through the
// render interface with the plug-ins of the build's plug-in folder (the perspective camera, the
// test Lambert material, point and area lights and the direct-lighting integrator on the
// Monte-Carlo base), timed at each thread count.
//
// Scene: a bumpy torus of about 200k triangles and a sphere on a floor, all Lambert, under a
// point light and a rectangular area light (4 samples per shading point); 512 x 512, a first pass
// of 16 samples and 3 adaptive passes of 16 that resample every pixel (threshold 0), so every run
// takes the same 16.8 million camera samples (64 per pixel). The kd-tree is built once, by an untimed first
// render, so the timed renders measure sampling, shading and finishing tiles only.
//
// Prints one line per thread count:
//   renderscale threads=<n> seconds=<s> speedup=<x> msamples_per_s=<y> finish_share=<f>
// seconds is the median of the runs, speedup the one-thread median over this one, finish_share
// the fraction of that run's wall time that the caller's thread spent finishing tiles. The runs
// go in rounds over the thread counts, and the lines are printed once every round is done.
//
// With --scene simple it renders only the sphere on the floor under the point light, with the
// same samples: shading so cheap that the per-sample costs of the tile renderer and the film
// (and any lock or shared counter among them) weigh most.
//
// With --cpu 1 each render also writes to standard error, as it ends, a line
//   rendercpu threads=<n> seconds=<wall> cpu_seconds=<process CPU time> busy_cores=<cpu / wall>
// which tells the engine's own costs (CPU time growing with the threads, cores left idle) from a
// machine whose speed changes under it. Each round then also times a fixed chain of arithmetic
// (no memory, no locks) on as many threads, and at the end standard error gets a line
//   machinescale threads=<n> speedup=<x>
// per thread count: how far this machine itself lets independent threads scale (a virtual
// machine whose cores share physical ones, or slow down together, gives less than n).
//
// Usage: render_scale [--threads 1,2,4,8] [--runs 3] [--size 512] [--scene full|simple]
//                     [--samples <per pass, 16>] [--passes <4>] [--plugins <folder>] [--cpu 0|1]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/film/color_output.h"
#include "core/shading/tiled_integrator.h"
#include "interface/tavros_interface.h"
#include "tests/common/quiet_bar.h"

using namespace tavrosa;

namespace {

constexpr double pi = 3.14159265358979323846;

struct options_t
{
	std::vector<int> threads{1, 2, 4, 8};
	int runs = 3;
	int size = 512;
	int samples = 16;  // first pass, and each adaptive pass
	int passes = 4;
	std::string plugins = TAV_BENCH_PLUGIN_DIR;
	bool simple = false;
	bool cpu = false;
};

bool parse(int argc, char** argv, options_t& o)
{
	for(int i = 1; i < argc; ++i)
	{
		const std::string a = argv[i];
		if(i + 1 >= argc) return false;
		const std::string v = argv[++i];
		if(a == "--threads")
		{
			o.threads.clear();
			for(std::size_t p = 0; p < v.size();)
			{
				const std::size_t q = std::min(v.find(',', p), v.size());
				const int n = std::atoi(v.substr(p, q - p).c_str());
				if(n < 1) return false;
				o.threads.push_back(n);
				p = q + 1;
			}
		}
		else if(a == "--runs") o.runs = std::max(1, std::atoi(v.c_str()));
		else if(a == "--size") o.size = std::max(16, std::atoi(v.c_str()));
		else if(a == "--samples") o.samples = std::max(1, std::atoi(v.c_str()));
		else if(a == "--passes") o.passes = std::max(1, std::atoi(v.c_str()));
		else if(a == "--plugins") o.plugins = v;
		else if(a == "--cpu") o.cpu = v != "0";
		else if(a == "--scene" && (v == "full" || v == "simple")) o.simple = v == "simple";
		else return false;
	}
	return !o.threads.empty();
}

// A torus around the y axis with a ripple on its surface: nu x nv quads, two triangles each.
void addTorus(tavrosInterface_t& i, const material_t* mat, int nu, int nv)
{
	const double R = 1.1, r = 0.42, cx = -1.0, cy = 0.62, cz = 0.2;
	i.startTriMesh(i.getNextFreeID(), nu * nv, 2 * nu * nv, false, false, 1, 0);
	for(int u = 0; u < nu; ++u)
	{
		const double a = 2.0 * pi * u / nu;
		for(int v = 0; v < nv; ++v)
		{
			const double b = 2.0 * pi * v / nv;
			const double rr = r * (1.0 + 0.06 * std::sin(9.0 * a) * std::sin(7.0 * b));
			const double x = (R + rr * std::cos(b)) * std::cos(a);
			const double z = (R + rr * std::cos(b)) * std::sin(a);
			const double y = rr * std::sin(b);
			// Tilted a little about x, so the torus stands on the floor at an angle.
			const double t = 0.5;
			i.addVertex(cx + x, cy + y * std::cos(t) - z * std::sin(t), cz + y * std::sin(t) + z * std::cos(t));
		}
	}
	for(int u = 0; u < nu; ++u)
		for(int v = 0; v < nv; ++v)
		{
			const int a = u * nv + v, b = ((u + 1) % nu) * nv + v;
			const int c = ((u + 1) % nu) * nv + (v + 1) % nv, d = u * nv + (v + 1) % nv;
			i.addTriangle(a, b, c, mat);
			i.addTriangle(a, c, d, mat);
		}
	i.endTriMesh();
}

material_t* lambert(tavrosInterface_t& i, const char* name, float r, float g, float b)
{
	i.paramsClearAll();
	i.paramsSetString("type", "test_lambert");
	i.paramsSetColor("color", r, g, b, 1.f);
	return i.createMaterial(name);
}

// Builds the scene; the integrator is returned for its finishing time.
tiledIntegrator_t* buildScene(tavrosInterface_t& i, int size, bool simple)
{
	if(!i.startScene(1)) return nullptr;
	i.paramsClearAll();
	i.setLoggingAndBadgeSettings();
	i.paramsClearAll();
	i.setupRenderPasses();

	material_t* floor = lambert(i, "floor", 0.7f, 0.7f, 0.7f);
	material_t* torus = lambert(i, "torus", 0.2f, 0.5f, 0.8f);
	lambert(i, "ball", 0.9f, 0.35f, 0.1f);
	if(!floor || !torus) return nullptr;

	i.paramsClearAll();
	i.paramsSetString("type", "test_point");
	i.paramsSetPoint("from", 3.0, 5.0, 4.0);
	i.paramsSetColor("color", 1.f, 0.95f, 0.9f, 1.f);
	i.paramsSetFloat("power", 40.0);
	if(!i.createLight("lamp")) return nullptr;
	i.paramsClearAll();
	i.paramsSetString("type", "test_area");
	i.paramsSetPoint("corner", -2.5, 4.0, -1.5);
	i.paramsSetPoint("point1", -1.0, 4.0, -1.5);
	i.paramsSetPoint("point2", -2.5, 4.0, 0.0);  // edge1 x edge2 points down
	i.paramsSetColor("color", 1.f, 1.f, 1.f, 1.f);
	i.paramsSetFloat("power", 4.0);
	i.paramsSetInt("samples", 4);
	if(!simple && !i.createLight("panel")) return nullptr;

	if(!i.startGeometry()) return nullptr;
	i.startTriMesh(i.getNextFreeID(), 4, 2, false, false, 1, 0);
	i.addVertex(-6, 0, -6);
	i.addVertex(6, 0, -6);
	i.addVertex(6, 0, 6);
	i.addVertex(-6, 0, 6);
	i.addTriangle(0, 1, 2, floor);
	i.addTriangle(0, 2, 3, floor);
	i.endTriMesh();
	if(!simple) addTorus(i, torus, 448, 224);  // 200,704 triangles
	i.paramsClearAll();
	i.paramsSetString("type", "sphere");
	i.paramsSetString("material", "ball");
	i.paramsSetPoint("center", 1.5, 0.8, 0.4);
	i.paramsSetFloat("radius", 0.8);
	i.createObject("ball");
	if(!i.endGeometry()) return nullptr;

	i.paramsClearAll();
	i.paramsSetString("type", "perspective");
	i.paramsSetPoint("from", 0.0, 3.2, 6.5);
	i.paramsSetPoint("to", 0.0, 0.6, 0.0);
	i.paramsSetPoint("up", 0.0, 4.2, 6.5);
	i.paramsSetInt("resx", size);
	i.paramsSetInt("resy", size);
	i.paramsSetFloat("focal", 1.2);
	if(!i.createCamera("cam")) return nullptr;

	i.paramsClearAll();
	i.paramsSetString("type", "test_directlight");
	integrator_t* integrator = i.createIntegrator("direct");
	i.paramsClearAll();
	i.paramsSetString("type", "test_clearvolume");
	if(!i.createIntegrator("volume")) return nullptr;
	return dynamic_cast<tiledIntegrator_t*>(integrator);
}

void renderParams(tavrosInterface_t& i, int size, int threads, int samples, int passes)
{
	i.paramsClearAll();
	i.paramsSetString("camera_name", "cam");
	i.paramsSetString("integrator_name", "direct");
	i.paramsSetString("volintegrator_name", "volume");
	i.paramsSetInt("width", size);
	i.paramsSetInt("height", size);
	i.paramsSetInt("AA_minsamples", samples);
	i.paramsSetInt("AA_passes", passes);
	i.paramsSetInt("AA_inc_samples", samples);
	i.paramsSetFloat("AA_threshold", 0.0);
	i.paramsSetString("filter_type", "gauss");
	i.paramsSetFloat("AA_pixelwidth", 1.5);
	i.paramsSetInt("threads", threads);
	i.paramsSetString("color_space", "sRGB");
}

struct run_t
{
	double seconds, finishSeconds;
};

// Per-thread seconds, averaged over the threads, of the same fixed arithmetic on each of n threads.
double arithmeticSeconds(int n)
{
	std::vector<double> seconds(static_cast<std::size_t>(n));
	std::vector<std::thread> threads;
	for(int i = 0; i < n; ++i)
		threads.emplace_back([&seconds, i] {
			const auto start = std::chrono::steady_clock::now();
			double a = 1.0, b = 2.0, c = 3.0, d = 4.0;
			for(long k = 0; k < 100000000; ++k)
			{
				a = a * 0.9999999 + 0.5 / (1.0 + a);
				b = b * 0.9999999 + 0.5 / (1.0 + b);
				c = c * 0.9999999 + 0.5 / (1.0 + c);
				d = d * 0.9999999 + 0.5 / (1.0 + d);
			}
			volatile double sink = a + b + c + d;
			(void)sink;
			seconds[static_cast<std::size_t>(i)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		});
	for(std::thread& t : threads) t.join();
	double sum = 0.0;
	for(const double s : seconds) sum += s;
	return sum / n;
}

double medianOf(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
	options_t o;
	if(!parse(argc, argv, o))
	{
		std::fprintf(stderr, "usage: render_scale [--threads 1,2,4,8] [--runs 3] [--size 512] [--scene full|simple] "
		                     "[--samples 16] [--passes 4] [--plugins <folder>] [--cpu 0|1]\n");
		return 2;
	}
	std::unique_ptr<tavrosInterface_t> iface(getTavros());
	iface->setConsoleVerbosityLevel("warning");
	iface->loadPlugins(o.plugins.c_str());
	tiledIntegrator_t* integrator = buildScene(*iface, o.size, o.simple);
	if(!integrator)
	{
		std::fprintf(stderr, "render_scale: the scene could not be built (plug-ins from %s)\n", o.plugins.c_str());
		return 1;
	}

	std::vector<float> pixels(static_cast<std::size_t>(o.size) * static_cast<std::size_t>(o.size) * 4u, 0.f);
	memoryIO_t output(o.size, o.size, pixels.data());
	// Builds the tree (untimed): one sample per pixel on every thread the machine has. Each
	// render owns and deletes the bar it is given.
	renderParams(*iface, o.size, -1, 1, 1);
	iface->render(output, new quietBar_t());

	const double samples = static_cast<double>(o.size) * o.size * o.samples * o.passes;
	// Rounds of every thread count in turn, rather than all runs of one count and then the next:
	// a machine whose speed drifts over the minutes of a run then slows every count alike.
	std::vector<std::vector<run_t>> runs(o.threads.size());
	std::vector<std::vector<double>> arithmetic(o.threads.size());
	for(int k = 0; k < o.runs; ++k)
		for(std::size_t t = 0; t < o.threads.size(); ++t)
		{
			if(o.cpu) arithmetic[t].push_back(arithmeticSeconds(o.threads[t]));
			renderParams(*iface, o.size, o.threads[t], o.samples, o.passes);
			const auto start = std::chrono::steady_clock::now();
			const std::clock_t cpuStart = std::clock();  // the process's CPU time, every thread's
			iface->render(output, new quietBar_t());
			const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
			if(o.cpu)
				std::fprintf(stderr, "rendercpu threads=%d seconds=%.3f cpu_seconds=%.3f busy_cores=%.2f\n",
				             o.threads[t], s, cpu, cpu / s);
			runs[t].push_back({s, integrator->getFinishSeconds()});
		}
	double oneThread = 0.0;
	for(std::size_t t = 0; t < o.threads.size(); ++t)
	{
		std::vector<run_t>& r = runs[t];
		std::sort(r.begin(), r.end(), [](const run_t& a, const run_t& b) { return a.seconds < b.seconds; });
		const run_t median = r[r.size() / 2];
		if(o.threads[t] == 1) oneThread = median.seconds;
		const double speedup = oneThread > 0.0 ? oneThread / median.seconds : 0.0;
		std::printf("renderscale threads=%d seconds=%.3f speedup=%.2f msamples_per_s=%.2f finish_share=%.4f\n",
		            o.threads[t], median.seconds, speedup, samples / median.seconds * 1e-6,
		            median.finishSeconds / median.seconds);
	}
	std::fflush(stdout);
	if(o.cpu)
	{
		double one = 0.0;
		for(std::size_t t = 0; t < o.threads.size(); ++t)
			if(o.threads[t] == 1) one = medianOf(arithmetic[t]);
		for(std::size_t t = 0; t < o.threads.size(); ++t)
			std::fprintf(stderr, "machinescale threads=%d speedup=%.2f\n", o.threads[t],
			             one > 0.0 ? o.threads[t] * one / medianOf(arithmetic[t]) : 0.0);
	}
	return 0;
}
