// The render environment's film creation from the render parameters.

#include <cmath>
#include <new>
#include <string>

#include "core/environment/environment.h"

#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"
#include "core/geometry/scene.h"

namespace tavrosa
{

namespace
{

// Builds an imageFilm_t from the render parameters. createImageFilm reads the settings with a
// default for each, turns the text options into codes through the small helpers here, tells the
// output how many views and passes to expect, and repairs sizes and origins that int pixel
// arithmetic could not hold. Only then is the film constructed, and the colour and autosave
// settings follow through its setters. The thread count is not a film parameter: filmRenderThreads
// reads it from the environment's current scene.
colorSpaces_t colorSpaceCode(const std::string &name)
{
	if(name == "sRGB") return SRGB;
	if(name == "XYZ") return XYZ;
	if(name == "LinearRGB") return LINEAR_RGB;
	if(name == "Raw_Manual_Gamma") return RAW_MANUAL_GAMMA;
	return SRGB;
}

// Gives 2 for an interval counted in passes, 1 for one counted in seconds and 0 for other text,
// "none" included. The film receives these codes as they are, and the log messages below test for
// the same numbers.
int intervalTypeCode(const std::string &name)
{
	if(name == "pass-interval") return 2;
	if(name == "time-interval") return 1;
	return 0;
}

// A manual gamma of 1 (or an unusable one) is plain linear output.
void normalizeColorSpace(colorSpaces_t &space, float &gamma)
{
	// Written as a negated comparison so that a NaN gamma counts as unusable too. A gamma of
	// 1.0005 lies within the tolerance and turns linear, 2.2 stays manual; the other colour spaces
	// keep their gamma untouched.
	if(space == RAW_MANUAL_GAMMA && (!(gamma > 0.f) || std::fabs(1.f - gamma) <= 0.001f))
	{
		space = LINEAR_RGB;
		gamma = 1.f;
	}
}

}  // namespace

// The render thread count is a setting of the environment's current scene; without a scene the
// film cuts its tiles for one thread.
int filmRenderThreads(renderEnvironment_t *env)
{
	const scene_t *scene = env ? env->getScene() : nullptr;
	return scene ? scene->getNumThreads() : 1;
}

// Returns a film allocated with new that the caller takes over, or null when memory ran out. Bad
// sizes and origins are corrected and logged rather than refused, so null has that single cause.
imageFilm_t *renderEnvironment_t::createImageFilm(const paraMap_t &params, colorOutput_t &output)
{
	// With no colour parameters given, the manual space and gamma 1 meet in normalizeColorSpace
	// and become LINEAR_RGB. An unknown colour space name ends as SRGB instead.
	std::string colorSpaceName = "Raw_Manual_Gamma", colorSpaceName2 = "Raw_Manual_Gamma";
	float gamma = 1.f, gamma2 = 1.f, filterSize = 1.5f;
	int width = 320, height = 240, xstart = 0, ystart = 0, tileSize = 32;
	std::string filterName, tilesOrderName;
	bool showSamPix = false, premult = false, premult2 = false;
	std::string imagesAutoSaveType = "none", filmSaveLoad = "none", filmAutoSaveType = "none";
	int imagesAutoSavePasses = 1, filmAutoSavePasses = 1;
	double imagesAutoSaveSeconds = 300.0, filmAutoSaveSeconds = 300.0;

	params.lookupValue("color_space", colorSpaceName);
	params.lookupValue("gamma", gamma);
	params.lookupValue("color_space2", colorSpaceName2);
	params.lookupValue("gamma2", gamma2);
	params.lookupValue("AA_pixelwidth", filterSize);
	params.lookupValue("width", width);
	params.lookupValue("height", height);
	params.lookupValue("xstart", xstart);
	params.lookupValue("ystart", ystart);
	// The result is kept because only a missing key is logged as a fallback; a name that matches
	// no filter below keeps the box filter without a message.
	const bool hasFilter = params.lookupValue("filter_type", filterName);
	params.lookupValue("show_sam_pix", showSamPix);
	params.lookupValue("tile_size", tileSize);
	const bool hasTilesOrder = params.lookupValue("tiles_order", tilesOrderName);
	params.lookupValue("premult", premult);
	params.lookupValue("premult2", premult2);
	params.lookupValue("images_autosave_interval_type", imagesAutoSaveType);
	params.lookupValue("images_autosave_interval_passes", imagesAutoSavePasses);
	params.lookupValue("images_autosave_interval_seconds", imagesAutoSaveSeconds);
	params.lookupValue("film_save_load", filmSaveLoad);
	params.lookupValue("film_autosave_interval_type", filmAutoSaveType);
	params.lookupValue("film_autosave_interval_passes", filmAutoSavePasses);
	params.lookupValue("film_autosave_interval_seconds", filmAutoSaveSeconds);

	tavLog.out(VL_DEBUG) << "Images autosave: " << imagesAutoSaveType << ", " << imagesAutoSavePasses << ", "
	                     << imagesAutoSaveSeconds << std::endl;
	tavLog.out(VL_DEBUG) << "ImageFilm autosave: " << filmSaveLoad << ", " << filmAutoSaveType << ", "
	                     << filmAutoSavePasses << ", " << filmAutoSaveSeconds << std::endl;

	colorSpaces_t colorSpace = colorSpaceCode(colorSpaceName);
	colorSpaces_t colorSpace2 = colorSpaceCode(colorSpaceName2);
	const int imagesAutoSaveTypeCode = intervalTypeCode(imagesAutoSaveType);
	const int filmAutoSaveTypeCode = intervalTypeCode(filmAutoSaveType);
	// Loading includes saving: "load-save" gives 2 and "save" gives 1, so both messages further
	// down appear for 2 and only the first for 1.
	const int filmSaveLoadCode = filmSaveLoad == "load-save" ? 2 : (filmSaveLoad == "save" ? 1 : 0);

	// The pass count is taken at this moment, so external passes must already be in the render
	// passes to be counted here.
	output.initViewsPasses(static_cast<int>(getCameraTable()->size()), getRenderPasses()->extPassesSize());

	imageFilm_t::filterType filter = imageFilm_t::filterBox;
	if(hasFilter)
	{
		if(filterName == "mitchell") filter = imageFilm_t::filterMitchell;
		else if(filterName == "gauss") filter = imageFilm_t::filterGauss;
		else if(filterName == "lanczos") filter = imageFilm_t::filterLanczos;
	}
	else tavLog.out(VL_WARNING) << "Environment: " << "No AA filter defined defaulting to Box!" << std::endl;

	// Centre order serves both a missing key and an unrecognised name; only the missing key is
	// logged.
	imageSpliter_t::tilesOrderType tilesOrder = imageSpliter_t::orderCentre;
	if(hasTilesOrder)
	{
		if(tilesOrderName == "linear") tilesOrder = imageSpliter_t::orderLinear;
		else if(tilesOrderName == "random") tilesOrder = imageSpliter_t::orderRandom;
	}
	else tavLog.out(VL_VERBOSE) << "Environment: " << "Defaulting to Centre tiles order." << std::endl;

	// A film without pixels renders nothing rather than sizing its buffers from a negative count.
	if(width <= 0 || height <= 0)
	{
		tavLog.out(VL_ERROR) << "Environment: " << "image size " << width << " x " << height
		                     << " is not valid, nothing will be rendered." << std::endl;
		// Only negative sides are raised to 0, so -5 x 240 becomes 0 x 240. The set-up carries on
		// and still builds a film.
		if(width < 0) width = 0;
		if(height < 0) height = 0;
	}
	// Pixel coordinates, filter footprints and tile corners are ints reckoned from the origin; an
	// image reaching past +-2^30 would overflow them, so such an origin is taken as (0, 0).
	const auto outsidePixelRange = [](int start, int size) {
		// The limit and the sum are long long, because start + size could itself overflow an int.
		// An xstart of 1073741000 with width 1920 ends at 1073742920, past 1073741824, and is
		// rejected.
		const long long limit = 1LL << 30;
		return start < -limit || static_cast<long long>(start) + size > limit;
	};
	if(outsidePixelRange(xstart, width) || outsidePixelRange(ystart, height))
	{
		tavLog.out(VL_ERROR) << "Environment: " << "image origin (" << xstart << ", " << ystart << ") with size "
		                     << width << " x " << height << " lies outside the pixel range, using (0, 0)."
		                     << std::endl;
		// Both coordinates go back to 0 even when only one of them was out of range.
		xstart = 0;
		ystart = 0;
	}

	imageFilm_t *film = nullptr;
	// Only an allocation failure is turned into a null result; another exception from the
	// constructor passes on to the caller.
	try
	{
		film = new imageFilm_t(width, height, xstart, ystart, output, filterSize, filter, this, showSamPix, tileSize,
		                       tilesOrder, premult);
	}
	catch(const std::bad_alloc &)
	{
		// The size comes from the scene: one far beyond memory fails the set-up, not the program.
		tavLog.out(VL_ERROR) << "Environment: " << "not enough memory for an image film of " << width << " x "
		                     << height << "." << std::endl;
		return nullptr;
	}

	// Has to run before the setters, which take space and gamma as a pair: a manual gamma of 0
	// reaches the film as LINEAR_RGB with gamma 1.
	normalizeColorSpace(colorSpace, gamma);
	normalizeColorSpace(colorSpace2, gamma2);
	film->setColorSpace(colorSpace, gamma);
	film->setColorSpace2(colorSpace2, gamma2);
	film->setPremult2(premult2);

	film->setImagesAutoSaveIntervalType(imagesAutoSaveTypeCode);
	film->setImagesAutoSaveIntervalPasses(imagesAutoSavePasses);
	film->setImagesAutoSaveIntervalSeconds(imagesAutoSaveSeconds);
	film->setFilmFileSaveLoad(filmSaveLoadCode);
	film->setFilmAutoSaveIntervalType(filmAutoSaveTypeCode);
	film->setFilmAutoSaveIntervalPasses(filmAutoSavePasses);
	film->setFilmAutoSaveIntervalSeconds(filmAutoSaveSeconds);

	// The passes and seconds messages exclude each other, and code 0 logs neither.
	if(imagesAutoSaveTypeCode == 2)
		tavLog.out(VL_INFO) << "Environment: " << "AutoSave partially rendered image every " << imagesAutoSavePasses
		                    << " passes" << std::endl;
	if(imagesAutoSaveTypeCode == 1)
		tavLog.out(VL_INFO) << "Environment: " << "AutoSave partially rendered image every " << imagesAutoSaveSeconds
		                    << " seconds" << std::endl;
	if(filmSaveLoadCode != 0)
		tavLog.out(VL_INFO) << "Environment: " << "Enabling imageFilm file saving feature" << std::endl;
	if(filmSaveLoadCode == 2)
		tavLog.out(VL_INFO) << "Environment: "
		                    << "Enabling imageFilm Loading feature. It will load and combine the ImageFilm files from the "
		                       "currently selected image output folder before start rendering, autodetecting each film "
		                       "format (binary/text) automatically. If they don't match exactly the scene, bad results "
		                       "could happen. Use WITH CARE!"
		                    << std::endl;
	if(filmAutoSaveTypeCode == 2)
		tavLog.out(VL_INFO) << "Environment: " << "AutoSave internal imageFilm every " << filmAutoSavePasses << " passes"
		                    << std::endl;
	if(filmAutoSaveTypeCode == 1)
		tavLog.out(VL_INFO) << "Environment: " << "AutoSave internal imageFilm image every " << filmAutoSaveSeconds
		                    << " seconds" << std::endl;

	return film;
}

}  // namespace tavrosa
