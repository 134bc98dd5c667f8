// Fuzz target of the photon-map file loader: any bytes are refused (leaving the map empty) or
// loaded. A loaded map answers k-nearest searches exactly as a brute-force search over its photons
// does, saves to the very bytes it was loaded from, and loads back equal.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
// Each input travels through a scratch file on disk: it is written out, loaded into a map,
// searched, saved under a second name and loaded again into a fresh map. A refused input ends the
// run right after the check that the map is empty. Each check goes through require, so the first
// broken promise aborts the process. The scratch paths are made once per process and shared by all
// inputs, each input overwriting the last.
#define TAV_FUZZ_PID _getpid()
#else
#include <unistd.h>
#define TAV_FUZZ_PID getpid()
#endif

#include "core/foundation/logger.h"
#include "core/shading/photon_map.h"

using namespace tavrosa;

namespace
{

// Aborting, rather than returning an error, is what makes the fuzzer record the current input as a
// crash.
[[noreturn]] void fault(const char *what)
{
	std::fprintf(stderr, "photon_map_fuzz: %s\n", what);
	std::abort();
}

void require(bool condition, const char *what)
{
	if(!condition) fault(what);
}

// Compares representations, not values: a NaN matches an identical NaN, while 0 and -0 differ, as
// a byte-exact round trip requires.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool samePhotons(const photonMap_t &a, const photonMap_t &b)
{
	if(a.photons.size() != b.photons.size()) return false;
	for(std::size_t i = 0; i < a.photons.size(); ++i)
	{
		const photon_t &p = a.photons[i], &q = b.photons[i];
		if(!sameBits(p.position.x, q.position.x) || !sameBits(p.position.y, q.position.y) ||
		   !sameBits(p.position.z, q.position.z) || !sameBits(p.color.R, q.color.R) ||
		   !sameBits(p.color.G, q.color.G) || !sameBits(p.color.B, q.color.B))
			return false;
	}
	return true;
}

// A file that cannot be opened reads as an empty string, so the caller's comparison with the input
// reports it.
std::string readAll(const std::string &path)
{
	std::string bytes;
	if(std::FILE *f = std::fopen(path.c_str(), "rb"))
	{
		char buffer[4096];
		std::size_t n;
		while((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
		std::fclose(f);
	}
	return bytes;
}

bool writeAll(const std::string &path, const std::uint8_t *data, std::size_t size)
{
	std::FILE *f = std::fopen(path.c_str(), "wb");
	if(!f) return false;
	// An empty input skips fwrite, since its data pointer may be null.
	const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
	// The file is closed even after a short write, and a failure to flush buffered bytes shows up
	// only here.
	return (std::fclose(f) == 0) && ok;
}

// The search gives exactly the K nearest photons strictly within the radius: the same squared
// distances (computed as the tree computes them) as sorting all photons by distance.
void checkGather(const photonMap_t &map, const point3d_t &p, unsigned K, float sqRadius)
{
	std::vector<float> inside;
	for(const photon_t &ph : map.photons)
	{
		const float d2 = (ph.position - p).lengthSqr();
		// A NaN distance fails this test too, which also keeps the sort below well defined.
		if(d2 < sqRadius) inside.push_back(d2);
	}
	std::sort(inside.begin(), inside.end());
	const std::size_t expected = std::min<std::size_t>(K, inside.size());

	// One spare entry past K stays untouched, so that the last check can notice an overrun.
	std::vector<foundPhoton_t> found(K + 1);
	float radius = sqRadius;
	const int n = map.gather(p, found.data(), K, radius);
	require(n >= 0 && static_cast<std::size_t>(n) == expected, "gather found another number of photons");
	std::vector<float> got;
	for(int i = 0; i < n; ++i)
	{
		const photon_t *ph = found[static_cast<std::size_t>(i)].photon;
		require(ph >= map.photons.data() && ph < map.photons.data() + map.photons.size(),
		        "gather gave a photon outside the map");
		require(sameBits(found[static_cast<std::size_t>(i)].distSquare, (ph->position - p).lengthSqr()),
		        "gather gave a wrong distance");
		got.push_back(found[static_cast<std::size_t>(i)].distSquare);
	}
	std::sort(got.begin(), got.end());
	// Distances are compared, not photons, so ties may fall either way: with squared distances 1,
	// 4, 4 and K = 2, either photon at 4 is right. The count check above keeps this within inside.
	require(std::equal(got.begin(), got.end(), inside.begin()), "gather missed a nearer photon");
	// With K photons found, the radius must have shrunk to the squared distance of the farthest
	// one.
	if(expected == K && K > 0) require(sameBits(radius, got.back()), "gather left the radius at another value");
	else require(sameBits(radius, sqRadius), "gather changed the radius without finding K photons");
	require(found[K].photon == nullptr, "gather wrote past K entries");
}

void checkSearches(const photonMap_t &map)
{
	const std::size_t n = map.photons.size();
	std::vector<point3d_t> points{point3d_t(0.f, 0.f, 0.f)};
	// Spreads up to eight query points over the array: 20 photons give indices 0, 2, 5, 7, 10, 12,
	// 15 and 17. The origin is queried even when the map is empty.
	for(std::size_t i = 0; i < n && i < 8; ++i) points.push_back(map.photons[i * n / 8].position);
	// The last count asks for the whole map, and is 0 for an empty one.
	const unsigned counts[] = {1u, 3u, static_cast<unsigned>(n)};
	// These are squared radii; the second lies just under the largest float, so nearly every
	// finite distance passes.
	const float radii[] = {1.f, 3.4e38f};
	for(const point3d_t &p : points)
	{
		for(unsigned K : counts)
			for(float r : radii) checkGather(map, p, K, r);
		// Photons from a file carry no direction, so none faces anything.
		require(map.findNearest(p, vector3d_t(0.f, 0.f, 1.f), 3.4e38f) == nullptr,
		        "a photon without direction faced the normal");
	}
}

struct scratch_t
{
	scratch_t()
	{
		std::error_code ec;
		std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
		if(ec) dir = ".";
		// The process id keeps fuzzers running side by side off each other's files.
		const std::string stem = "tav_photon_map_fuzz_" + std::to_string(TAV_FUZZ_PID);
		input = (dir / (stem + ".in")).string();
		output = (dir / (stem + ".out")).string();
		// Refusals are the common case; keeping their lines would only grow the memory log.
		tavLog.setConsoleMasterVerbosity("mute");
		tavLog.setLogMasterVerbosity("mute");
	}
	~scratch_t()
	{
		// The error_code overloads do not throw, and a file that was never made is no error.
		std::error_code ec;
		std::filesystem::remove(input, ec);
		std::filesystem::remove(output, ec);
		std::filesystem::remove(output + ".tmp", ec);
	}
	std::string input, output;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	// Built on the first call and destroyed at normal exit; an abort skips the destructor and
	// leaves the files behind.
	static scratch_t scratch;
	require(writeAll(scratch.input, data, size), "cannot write the scratch input");

	photonMap_t map("before", 1);
	map.setNumPaths(5);
	if(!map.load(scratch.input))
	{
		require(map.nPhotons() == 0 && !map.ready(), "a refused file left photons in the map");
		return 0;
	}
	// A file holding no photons can load, but then the map must not claim to be ready.
	require(map.ready() == (map.nPhotons() > 0), "a loaded map is not ready for its photons");
	checkSearches(map);

	require(map.save(scratch.output), "a loaded map could not be saved");
	require(readAll(scratch.output) == std::string(reinterpret_cast<const char *>(data), size),
	        "the saved file differs from the file loaded");

	// Starts from defaults, unlike map, so matching fields must have come from the file.
	photonMap_t again;
	require(again.load(scratch.output), "a saved map does not load");
	require(again.name == map.name && again.nPaths() == map.nPaths() &&
	            sameBits(again.searchRadius, map.searchRadius) && again.numThreadsPKDtree == map.numThreadsPKDtree,
	        "the reloaded map has other fields");
	require(samePhotons(map, again), "the reloaded map has other photons");
	// Equal photons do not prove an equal search structure, so the second map is searched as well.
	checkSearches(again);
	return 0;
}
