// Render passes, logging and badge settings from the render parameters.

#include <string>

#include "core/environment/environment.h"
#include "core/foundation/color.h"
#include "core/foundation/logger.h"

namespace tavrosa {

void renderEnvironment_t::setupRenderPasses(const paraMap_t& params)
{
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
	for (const auto& entry : externalPasses)
	{
		std::string internalPass;
		if (params.lookupValue("pass_" + entry.second, internalPass) && !internalPass.empty() &&
		    internalPass != "disabled")
			renderPasses.extPass_add(entry.second, internalPass);
	}
	renderPasses.auxPasses_generate();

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

	tavLog.setSaveLog(saveLog);
	tavLog.setSaveHTML(saveHTML);
	tavLog.setDrawRenderSettings(drawRenderSettings);
	tavLog.setDrawAANoiseSettings(drawAANoiseSettings);
	// The texts replace the logger's only when given, so earlier ones survive a partial map.
	if (params.lookupValue("logging_author", text)) tavLog.setLoggingAuthor(text);
	if (params.lookupValue("logging_title", text)) tavLog.setLoggingTitle(text);
	if (params.lookupValue("logging_contact", text)) tavLog.setLoggingContact(text);
	if (params.lookupValue("logging_comments", text)) tavLog.setLoggingComments(text);
	if (params.lookupValue("logging_customIcon", text)) tavLog.setLoggingCustomIcon(text);
	if (params.lookupValue("logging_fontPath", text)) tavLog.setLoggingFontPath(text);
	tavLog.setLoggingFontSizeFactor(fontSizeFactor);
}

bool parse_xml_file(const char*, scene_t*, renderEnvironment_t*, paraMap_t&, std::string, float)
{
	tavLog.out(VL_WARNING) << "XMLParser: tavros was compiled without XML support, cannot parse file." << std::endl;
	return false;
}

} // namespace tavrosa
