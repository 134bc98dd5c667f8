// The render set-up from the render parameters: scene settings and film, render passes, logging
// and badge settings.

#include <cstdint>
#include <limits>
#include <string>

#include "core/environment/environment.h"
#include "core/film/image_film.h"
#include "core/foundation/color.h"
#include "core/foundation/logger.h"
#include "core/foundation/progress_bar.h"
#include "core/geometry/scene.h"
#include "core/shading/background.h"
#include "core/shading/integrator.h"

namespace tavrosa {

namespace {

// Sample numbers start at computer node x 100000 + base offset in 32 unsigned bits. A negative
// setting would turn into a huge unsigned one; it is taken as 0.
unsigned int nonNegative(int value, const char* key)
{
	// Without this check -1 would convert to 4294967295.
	if (value >= 0) return static_cast<unsigned int>(value);
	tavLog.out(VL_WARNING) << "Environment: " << key << "=" << value << " is negative, using 0" << std::endl;
	return 0;
}

// Each render thread costs a thread handle and a slot in per-thread tables, allocated up front: a
// count beyond what any machine runs would only exhaust memory before the first pixel.
int boundedThreads(int value, const char* key)
{
	// Bounds from above only: the default of -1, like other values under the limit, goes through
	// unchanged.
	if (value <= maxRenderThreads) return value;
	tavLog.out(VL_WARNING) << "Environment: " << key << "=" << value << " is more than the " << maxRenderThreads
	                       << " threads a render can use, using " << maxRenderThreads << std::endl;
	return maxRenderThreads;
}

} // namespace

// Checks the named integrators and creates the film before it changes the scene, so a false return
// leaves the scene's settings as they were. Each failure is logged where it is found. The
// background is the exception among the named parts: a wrong name is logged but does not stop the
// set-up.
bool renderEnvironment_t::setupScene(scene_t& scene, const paraMap_t& params, colorOutput_t& output,
                                     progressBar_t* pb)
{
	std::string name;
	// Only the presence of a camera name is checked here; the name is not looked up, and the
	// variable is reused for the next parameters.
	if (!params.lookupValue("camera_name", name))
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Specify a Camera!!" << std::endl;
		return false;
	}

	if (!params.lookupValue("integrator_name", name))
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Specify an Integrator!!" << std::endl;
		return false;
	}
	integrator_t* integrator = getIntegrator(name);
	if (!integrator)
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Specify an _existing_ Integrator!!" << std::endl;
		return false;
	}
	// The kind the integrator states must match what it is: the scene calls it as that kind.
	surfaceIntegrator_t* surfIntegrator = integrator->integratorType() == integrator_t::SURFACE
	                                          ? dynamic_cast<surfaceIntegrator_t*>(integrator)
	                                          : nullptr;
	// Null stands for two cases: the integrator reports another kind, or it reports SURFACE but
	// the cast finds a different class.
	if (!surfIntegrator)
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Integrator is no surface integrator!" << std::endl;
		return false;
	}

	if (!params.lookupValue("volintegrator_name", name))
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Specify a Volume Integrator!" << std::endl;
		return false;
	}
	// Every scene update runs the volume integrator, so it has to exist and be one.
	integrator_t* volIntegratorBase = getIntegrator(name);
	// The lookup result must be tested before integratorType() is called on it below.
	if (!volIntegratorBase)
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Specify an _existing_ Volume Integrator!!" << std::endl;
		return false;
	}
	volumeIntegrator_t* volIntegrator = volIntegratorBase->integratorType() == integrator_t::VOLUME
	                                        ? dynamic_cast<volumeIntegrator_t*>(volIntegratorBase)
	                                        : nullptr;
	// The same double test as for the surface integrator, so a surface integrator named here by
	// mistake is refused.
	if (!volIntegrator)
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Integrator is no volume integrator!" << std::endl;
		return false;
	}

	// Stays null when no background is named or the name is unknown; the scene's own background is
	// then left alone further down.
	background_t* background = nullptr;
	if (params.lookupValue("background_name", name))
	{
		background = getBackground(name);
		if (!background)
			tavLog.out(VL_ERROR) << "Environment: " << "please specify an _existing_ Background!!" << std::endl;
	}

	int aaPasses = 1, aaMinSamples = 1;
	params.lookupValue("AA_passes", aaPasses);
	params.lookupValue("AA_minsamples", aaMinSamples);
	// Has to follow the lookup of AA_minsamples, whose value is the default here: with
	// AA_minsamples=4 and no AA_inc_samples, later passes are set to 4 samples as well.
	int aaIncSamples = aaMinSamples;
	params.lookupValue("AA_inc_samples", aaIncSamples);
	double aaThreshold = 0.05;
	float aaResampledFloor = 0.f, aaSampleMultiplier = 1.f, aaLightSampleMultiplier = 1.f,
	      aaIndirectSampleMultiplier = 1.f;
	bool aaDetectColorNoise = false;
	// Kept as text until it is turned into a number just before the scene receives the
	// antialiasing settings.
	std::string aaDarkDetectionTypeName = "none";
	float aaDarkThresholdFactor = 0.f;
	int aaVarianceEdgeSize = 10, aaVariancePixels = 0;
	float aaClampSamples = 0.f, aaClampIndirect = 0.f;
	params.lookupValue("AA_threshold", aaThreshold);
	params.lookupValue("AA_resampled_floor", aaResampledFloor);
	params.lookupValue("AA_sample_multiplier_factor", aaSampleMultiplier);
	params.lookupValue("AA_light_sample_multiplier_factor", aaLightSampleMultiplier);
	params.lookupValue("AA_indirect_sample_multiplier_factor", aaIndirectSampleMultiplier);
	params.lookupValue("AA_detect_color_noise", aaDetectColorNoise);
	params.lookupValue("AA_dark_detection_type", aaDarkDetectionTypeName);
	params.lookupValue("AA_dark_threshold_factor", aaDarkThresholdFactor);
	params.lookupValue("AA_variance_edge_size", aaVarianceEdgeSize);
	params.lookupValue("AA_variance_pixels", aaVariancePixels);
	params.lookupValue("AA_clamp_samples", aaClampSamples);
	params.lookupValue("AA_clamp_indirect", aaClampIndirect);

	int threads = -1;
	params.lookupValue("threads", threads);
	threads = boundedThreads(threads, "threads");
	bool backgroundResampling = true;
	params.lookupValue("background_resampling", backgroundResampling);
	// Starts from the render thread count, which is already bounded, so only a value given for
	// photons needs bounding again. With threads=8 and no threads_photons, both are 8.
	int threadsPhotons = threads;
	if (params.lookupValue("threads_photons", threadsPhotons))
		threadsPhotons = boundedThreads(threadsPhotons, "threads_photons");

	// The fixed values are read even when the automatic modes are on; the scene gets both the
	// switch and the value.
	bool shadowBiasAuto = true, rayMinDistAuto = true;
	float shadowBias = 0.0005f, rayMinDist = 0.00005f;
	params.lookupValue("adv_auto_shadow_bias_enabled", shadowBiasAuto);
	params.lookupValue("adv_shadow_bias_value", shadowBias);
	params.lookupValue("adv_auto_min_raydist_enabled", rayMinDistAuto);
	params.lookupValue("adv_min_raydist_value", rayMinDist);
	// Read as signed ints so that nonNegative can still see a minus sign.
	int baseSamplingOffsetValue = 0, computerNodeValue = 0;
	params.lookupValue("adv_base_sampling_offset", baseSamplingOffsetValue);
	params.lookupValue("adv_computer_node", computerNodeValue);
	const unsigned int baseSamplingOffset = nonNegative(baseSamplingOffsetValue, "adv_base_sampling_offset");
	const unsigned int computerNode = nonNegative(computerNodeValue, "adv_computer_node");
	// Computed in 64 bits, as a 32-bit product would wrap and hide the overflow. Node 42949 with
	// offset 67295 gives exactly 4294967295 and passes; offset 67296 triggers the warning. The
	// values are used all the same.
	if (static_cast<std::uint64_t>(computerNode) * 100000u + baseSamplingOffset >
	    std::numeric_limits<unsigned int>::max())
		tavLog.out(VL_WARNING) << "Environment: " << "computer node " << computerNode << " with sampling offset "
		                       << baseSamplingOffset
		                       << " exceeds the range of sample numbers, which will repeat those of other nodes"
		                       << std::endl;

	// Created after the checks above, so their early returns have no film to release.
	imageFilm_t* film = createImageFilm(params, output);
	if (!film) return false;  // logged where it failed

	if (pb) film->setProgressBar(pb);
	// Also a null bar: the integrator outlives this render's film, which owns the bar it was given
	// before, so an old pointer would dangle once that film goes.
	surfIntegrator->setProgressBar(pb);

	// The default matches the filter createImageFilm falls back to. The tile size is asked of the
	// finished film, not read from the parameters.
	std::string filterName = "box";
	params.lookupValue("filter_type", filterName);
	tavLog.appendAANoiseSettings("AA Settings (" + filterName + "): Tile size=" + std::to_string(film->getTileSize()));

	// "none" and unrecognised names both leave 0.
	int aaDarkDetectionType = 0;
	if (aaDarkDetectionTypeName == "linear") aaDarkDetectionType = 1;
	else if (aaDarkDetectionTypeName == "curve") aaDarkDetectionType = 2;

	// The first change to the scene. Nothing after this point returns false, so the scene gets the
	// full set of settings or none of them.
	scene.setImageFilm(film);
	scene.setSurfIntegrator(surfIntegrator);
	scene.setVolIntegrator(volIntegrator);
	scene.setAntialiasing(aaMinSamples, aaPasses, aaIncSamples, aaThreshold, aaResampledFloor, aaSampleMultiplier,
	                      aaLightSampleMultiplier, aaIndirectSampleMultiplier, aaDetectColorNoise,
	                      aaDarkDetectionType, aaDarkThresholdFactor, aaVarianceEdgeSize, aaVariancePixels,
	                      aaClampSamples, aaClampIndirect);
	scene.setNumThreads(threads);
	scene.setNumThreadsPhotons(threadsPhotons);
	// A null background is not passed on, so one set earlier stays in place.
	if (background) scene.setBackground(background);
	scene.shadowBiasAuto = shadowBiasAuto;
	scene.shadowBias = shadowBias;
	scene.rayMinDistAuto = rayMinDistAuto;
	scene.rayMinDist = rayMinDist;

	tavLog.out(VL_DEBUG) << "adv_base_sampling_offset=" << baseSamplingOffset << std::endl;
	// The offset and node passed here went through nonNegative, so neither is a wrapped negative
	// number.
	film->setBaseSamplingOffset(baseSamplingOffset);
	film->setComputerNode(computerNode);
	film->setBackgroundResampling(backgroundResampling);
	return true;
}

// Fills the environment's shared renderPasses. Call it before setupScene: createImageFilm reports
// the number of external passes to the output, and passes added later would be missing from that
// count.
void renderEnvironment_t::setupRenderPasses(const paraMap_t& params)
{
	// These defaults are more than fallbacks: all of them are written to renderPasses below, so a
	// key missing from the map resets a setting left by an earlier call.
	int maskObjIndex = 0, maskMatIndex = 0;
	bool maskInvert = false, maskOnly = false;
	color_t toonEdgeColor(0.f);
	int objectEdgeThickness = 2, facesEdgeThickness = 1;
	float objectEdgeThreshold = 0.3f, objectEdgeSmoothness = 0.75f;
	float toonPreSmooth = 3.f, toonQuantization = 0.1f, toonPostSmooth = 3.f;
	float facesEdgeThreshold = 0.01f, facesEdgeSmoothness = 0.5f;

	params.lookupValue("pass_mask_obj_index", maskObjIndex);
	params.lookupValue("pass_mask_mat_index", maskMatIndex);
	params.lookupValue("pass_mask_invert", maskInvert);
	params.lookupValue("pass_mask_only", maskOnly);
	params.lookupValue("toonEdgeColor", toonEdgeColor);
	params.lookupValue("objectEdgeThickness", objectEdgeThickness);
	params.lookupValue("objectEdgeThreshold", objectEdgeThreshold);
	params.lookupValue("objectEdgeSmoothness", objectEdgeSmoothness);
	params.lookupValue("toonPreSmooth", toonPreSmooth);
	params.lookupValue("toonQuantization", toonQuantization);
	params.lookupValue("toonPostSmooth", toonPostSmooth);
	params.lookupValue("facesEdgeThickness", facesEdgeThickness);
	params.lookupValue("facesEdgeThreshold", facesEdgeThreshold);
	params.lookupValue("facesEdgeSmoothness", facesEdgeSmoothness);

	// Every external pass may be asked for by "pass_<name>", its value naming the internal pass
	// that feeds it. A copy of the name table: adding passes must not disturb the walk.
	const std::map<extPassTypes_t, std::string> externalPasses = renderPasses.extPassMapIntString;
	// The key is built from the table's name, so an entry called X is requested by "pass_X". An
	// empty value or "disabled" counts as not requested.
	for (const auto& entry : externalPasses)
	{
		std::string internalPass;
		if (params.lookupValue("pass_" + entry.second, internalPass) && !internalPass.empty() &&
		    internalPass != "disabled")
			renderPasses.extPass_add(entry.second, internalPass);
	}
	// Runs once, after the walk has added every requested pass.
	renderPasses.auxPasses_generate();

	// The passes hold the mask indices as floats, which represent whole numbers exactly up to
	// 16777216.
	renderPasses.set_pass_mask_obj_index(static_cast<float>(maskObjIndex));
	renderPasses.set_pass_mask_mat_index(static_cast<float>(maskMatIndex));
	renderPasses.set_pass_mask_invert(maskInvert);
	renderPasses.set_pass_mask_only(maskOnly);

	renderPasses.toonEdgeColor[0] = toonEdgeColor.R;
	renderPasses.toonEdgeColor[1] = toonEdgeColor.G;
	renderPasses.toonEdgeColor[2] = toonEdgeColor.B;
	renderPasses.objectEdgeThickness = objectEdgeThickness;
	renderPasses.objectEdgeThreshold = objectEdgeThreshold;
	renderPasses.objectEdgeSmoothness = objectEdgeSmoothness;
	renderPasses.toonPreSmooth = toonPreSmooth;
	renderPasses.toonQuantization = toonQuantization;
	renderPasses.toonPostSmooth = toonPostSmooth;
	renderPasses.facesEdgeThickness = facesEdgeThickness;
	renderPasses.facesEdgeThreshold = facesEdgeThreshold;
	renderPasses.facesEdgeSmoothness = facesEdgeSmoothness;
}

// Treats the logger's settings in two ways: switches and the font size factor are set on each
// call, falling back to the defaults here, while texts and the badge position change only when
// their key is present.
void renderEnvironment_t::setupLoggingAndBadge(const paraMap_t& params)
{
	bool saveLog = false, saveHTML = false, drawRenderSettings = true, drawAANoiseSettings = true;
	float fontSizeFactor = 1.f;
	std::string text;

	if (params.lookupValue("logging_paramsBadgePosition", text)) tavLog.setParamsBadgePosition(text);
	params.lookupValue("logging_saveLog", saveLog);
	params.lookupValue("logging_saveHTML", saveHTML);
	params.lookupValue("logging_drawRenderSettings", drawRenderSettings);
	params.lookupValue("logging_drawAANoiseSettings", drawAANoiseSettings);
	params.lookupValue("logging_fontSizeFactor", fontSizeFactor);

	// Set without a condition, so a map without logging_saveLog turns log saving off even if an
	// earlier call had turned it on.
	tavLog.setSaveLog(saveLog);
	tavLog.setSaveHTML(saveHTML);
	tavLog.setDrawRenderSettings(drawRenderSettings);
	tavLog.setDrawAANoiseSettings(drawAANoiseSettings);
	// The texts replace the logger's only when given, so earlier ones survive a partial map.
	if (params.lookupValue("logging_author", text)) tavLog.setLoggingAuthor(text);
	// One string serves all the texts in turn; it is used only after a successful lookup, so a
	// value read for one key is not handed to the setter of another.
	if (params.lookupValue("logging_title", text)) tavLog.setLoggingTitle(text);
	if (params.lookupValue("logging_contact", text)) tavLog.setLoggingContact(text);
	if (params.lookupValue("logging_comments", text)) tavLog.setLoggingComments(text);
	if (params.lookupValue("logging_customIcon", text)) tavLog.setLoggingCustomIcon(text);
	if (params.lookupValue("logging_fontPath", text)) tavLog.setLoggingFontPath(text);
	// Unlike the texts, a missing factor goes back to 1. The badge drawing multiplies its font
	// sizes by this factor and caps it at 10, so 2 turns the 12.5 point first line into 25.
	tavLog.setLoggingFontSizeFactor(fontSizeFactor);
}

bool parse_xml_file(const char*, scene_t*, renderEnvironment_t*, paraMap_t&, std::string, float)
{
	tavLog.out(VL_WARNING) << "XMLParser: tavros was compiled without XML support, cannot parse file." << std::endl;
	return false;
}

} // namespace tavrosa
