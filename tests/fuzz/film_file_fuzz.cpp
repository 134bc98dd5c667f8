// Fuzz target of the film-file loader: any bytes are refused or loaded into a film of the
// geometry the film tests save (3 x 2 pixels at (1, 1), passes Combined and AO, one auxiliary
// pass), never read past their end.

#include <cstddef>
#include <cstdint>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"

using namespace tavrosa;

namespace
{

struct fuzzEnv_t : renderEnvironment_t
{
	fuzzEnv_t()
	{
		renderPasses.extPass_add("AO", "ao");
		renderPasses.auxPass_add(intPassDebugSamplingFactor);
	}
};

struct nullOutput_t : colorOutput_t
{
	bool putPixel(int, int, int, const renderPasses_t *, const std::vector<colorA_t> &, bool) override { return true; }
	bool putPixel(int, int, int, const renderPasses_t *, int, const colorA_t &, bool) override { return true; }
	void flush(int, const renderPasses_t *) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t *) override {}
};

struct target_t
{
	target_t()
	{
		// Refusals are the common case; keeping their lines would only grow the memory log.
		tavLog.setConsoleMasterVerbosity("mute");
		tavLog.setLogMasterVerbosity("mute");
		film = new imageFilm_t(3, 2, 1, 1, out, 1.f, imageFilm_t::filterBox, &env);
		film->setProgressBar(nullptr);
	}
	fuzzEnv_t env;
	nullOutput_t out;
	imageFilm_t *film;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static target_t *target = new target_t();
	target->film->imageFilmLoadFromMemory(data, size, "fuzz input");
	return 0;
}
