/*
 * Turns pass names into enum values and builds the lists of passes a render computes. Linking an
 * external pass by name also registers the internal pass that feeds it, and each registration
 * records its list position in an index table, which doubles as the duplicate check. Once the
 * requested passes are in, auxPasses_generate walks the internal list and appends what those
 * passes depend on. Passes linked after that call don't get their dependencies until it runs
 * again.
 */
#include "core/film/render_passes.h"

#include "core/foundation/logger.h"

namespace tavrosa
{

namespace
{

// Position is meaning: entry i names the extPassTypes_t of value i, so the words must stay in enum
// order. The 30 entries cover the values below extPassRenderPass1; later names are generated.
const char *const extPassWords[30] = {
	"Combined", "Depth", "Vector", "Normal", "UV", "Color", "Emit", "Mist", "Diffuse", "Spec",
	"AO", "Env", "Indirect", "Shadow", "Reflect", "Refract", "IndexOB", "IndexMA", "DiffDir", "DiffInd",
	"DiffCol", "GlossDir", "GlossInd", "GlossCol", "TransDir", "TransInd", "TransCol", "SubsurfaceDir",
	"SubsurfaceInd", "SubsurfaceCol"};

// Must also match its enum order. A word too few would still compile but leave a null pointer at
// the end, from which generate_pass_maps would try to build a string.
const char *const intPassWords[intPassTotal] = {
	"combined", "z-depth-norm", "z-depth-abs", "debug-normal-smooth", "debug-normal-geom", "debug-uv",
	"adv-radiance", "emit", "diffuse", "diffuse-noshadow",
	"ao", "ao-clay", "env", "mist", "adv-indirect", "indirect", "shadow", "adv-reflect", "adv-refract", "reflect",
	"refract", "obj-index-abs", "obj-index-norm", "obj-index-auto", "obj-index-auto-abs", "mat-index-abs",
	"mat-index-norm", "mat-index-auto", "mat-index-auto-abs", "obj-index-mask",
	"obj-index-mask-shadow", "obj-index-mask-all", "mat-index-mask", "mat-index-mask-shadow", "mat-index-mask-all",
	"adv-diffuse-indirect", "adv-diffuse-color", "adv-glossy", "adv-glossy-indirect", "adv-glossy-color",
	"adv-trans", "adv-trans-indirect", "adv-trans-color", "adv-subsurface", "adv-subsurface-indirect",
	"adv-subsurface-color", "adv-surface-integration", "adv-volume-integration", "adv-volume-transmittance",
	"debug-nu",
	"debug-nv", "debug-dpdu", "debug-dpdv", "debug-dsdu", "debug-dsdv", "debug-aa-samples",
	"debug-light-estimation-light-dirac", "debug-light-estimation-light-sampling",
	"debug-light-estimation-mat-sampling", "debug-wireframe",
	"debug-faces-edges", "debug-objects-edges", "toon", "debug-sampling-factor", "debug-dp-lengths", "debug-dpdx",
	"debug-dpdy", "debug-dpdxy", "debug-dudx-dvdx", "debug-dudy-dvdy",
	"debug-dudxy-dvdxy"};

externalPassTileTypes_t tileTypeOf(extPassTypes_t extType)
{
	switch(extType)
	{
		case extPassCombined:
		case extPassVector:
		case extPassColor: return tileRGBA;
		case extPassDepth:
		case extPassMist:
		case extPassIndexOB:
		case extPassIndexMA: return tileGray;
		// Types not listed get three channels, including normals, UV and the numbered RenderPass_
		// ones.
		default: return tileRGB;
	}
}

}  // namespace

extPass_t::extPass_t(extPassTypes_t extType, intPassTypes_t intType)
	: extPassType(extType), tileType(tileTypeOf(extType)), intPassType(intType)
{
}

renderPasses_t::renderPasses_t()
{
	// Both tables must hold -1 before the first add, since it is the mark for "not in the list",
	// and the maps must exist because extPass_add resolves names through them. "Combined" then
	// takes position 0 in both the external and the internal list.
	indexExtPasses.fill(-1);
	indexIntPasses.fill(-1);
	generate_pass_maps();
	extPass_add("Combined", "combined");
}

void renderPasses_t::generate_pass_maps()
{
	for(int i = 0; i < extPassTotal; ++i)
	{
		// The number starts at 1: i = 30 gives 30 - 29, "RenderPass_1", and i = 61 gives
		// "RenderPass_32".
		std::string word = i < extPassRenderPass1 ? std::string(extPassWords[i])
		                                          : "RenderPass_" + std::to_string(i - (extPassRenderPass1 - 1));
		extPassMapStringInt[word] = static_cast<extPassTypes_t>(i);
	}
	for(const auto &entry : extPassMapStringInt) extPassMapIntString[entry.second] = entry.first;

	// "disabled" resolves to the same value as an unknown name, so extPass_add rejects it with an
	// error. The entry also gives -1 a printable name in the reverse map; the external maps have
	// no counterpart.
	intPassMapStringInt["disabled"] = intPassDisabled;
	for(int i = 0; i < intPassTotal; ++i) intPassMapStringInt[intPassWords[i]] = static_cast<intPassTypes_t>(i);
	for(const auto &entry : intPassMapStringInt) intPassMapIntString[entry.second] = entry.first;
}

void renderPasses_t::extPass_add(const std::string &sExternalPass, const std::string &sInternalPass)
{
	const extPassTypes_t extType = extPassTypeFromString(sExternalPass);
	// Both names are resolved before anything is stored, so a failed call leaves the lists and
	// index tables as they were.
	if(extType == extPassDisabled)
	{
		tavLog.out(VL_ERROR) << "Render Passes: error creating external pass \"" << sExternalPass
		                     << "\" (linked to internal pass \"" << sInternalPass << "\")" << std::endl;
		return;
	}
	const intPassTypes_t intType = intPassTypeFromString(sInternalPass);
	if(intType == intPassDisabled)
	{
		tavLog.out(VL_ERROR) << "Render Passes: error creating internal pass \"" << sInternalPass
		                     << "\" (linked to external pass \"" << sExternalPass << "\")" << std::endl;
		return;
	}
	// The return comes before intPass_add, so the ignored link's internal pass isn't registered
	// either. Relinking "Combined", which the constructor has already linked, therefore has no
	// effect and logs nothing.
	if(indexExtPasses[extType] != -1) return;  // the first link of an external pass stays

	extPasses.emplace_back(extType, intType);
	indexExtPasses[extType] = static_cast<int>(extPasses.size()) - 1;

	if(sExternalPass != "Combined")
	{
		tavLog.out(VL_INFO) << "Render Passes: added pass \"" << sExternalPass << "\" [" << static_cast<int>(extType)
		                    << "]  (internal pass: \"" << sInternalPass << "\" [" << static_cast<int>(intType) << "])"
		                    << std::endl;
	}
	// Several external passes may share one internal pass; the repeated registration is ignored
	// there.
	intPass_add(intType);
}

void renderPasses_t::intPass_add(intPassTypes_t intPassType)
{
	// at() throws for intPassDisabled or a value past the table before anything changes, which
	// lets the later write to the table use plain indexing.
	if(indexIntPasses.at(toPos(intPassType)) != -1) return;
	intPasses.push_back(intPassType);
	indexIntPasses[intPassType] = static_cast<int>(intPasses.size()) - 1;
	if(intPassType != intPassCombined)
	{
		tavLog.out(VL_VERBOSE) << "Render Passes: created internal pass: \"" << intPassTypeStringFromType(intPassType)
		                       << "\" [" << static_cast<int>(intPassType) << "]" << std::endl;
	}
}

void renderPasses_t::auxPass_add(intPassTypes_t intPassType)
{
	// Needed ahead of intPass_add, which would throw on -1.
	if(intPassType == intPassDisabled) return;
	// A pass that already feeds an external one needs no auxiliary entry. One that is merely in
	// intPasses as a dependency still gets an entry, and the intPass_add below then does nothing.
	for(const extPass_t &ext : extPasses)
		if(ext.intPassType == intPassType) return;
	for(const auxPass_t &aux : auxPasses)
		if(aux.intPassType == intPassType) return;

	auxPasses.emplace_back(intPassType);
	intPass_add(intPassType);
	tavLog.out(VL_VERBOSE) << "Render Passes: auxiliary Render pass generated for internal pass type: \""
	                       << intPassTypeStringFromType(intPassType) << "\" [" << static_cast<int>(intPassType) << "]"
	                       << std::endl;
}

void renderPasses_t::auxPasses_generate()
{
	auxPass_add(intPassDebugSamplingFactor);  // the adaptive passes always read the sampling factor

	// intPasses grows while it is walked, so the length is read again at every step.
	for(std::size_t i = 1; i < intPasses.size(); ++i)
	{
		// Dependencies chain through the growing list. With just toon requested it starts as
		// combined, toon, sampling factor; toon appends the objects-edges pass at position 3, and
		// reaching that appends smooth normals and normalized depth. The walk ends because passes
		// already listed aren't appended again. It starts at 1 to skip the combined pass.
		switch(intPasses[i])
		{
			case intPassIndirect:
				// intPass_add puts the pass in the internal list alone, whereas the edge and toon
				// cases use auxPass_add so that their inputs are listed in auxPasses as well.
				intPass_add(intPassAdvIndirect);
				intPass_add(intPassAdvDiffuseIndirect);
				break;
			case intPassReflect:
				intPass_add(intPassAdvReflect);
				intPass_add(intPassAdvGlossy);
				intPass_add(intPassAdvGlossyIndirect);
				break;
			case intPassRefract:
				intPass_add(intPassAdvRefract);
				intPass_add(intPassAdvTrans);
				intPass_add(intPassAdvTransIndirect);
				break;
			case intPassObjIndexMaskAll:
				intPass_add(intPassObjIndexMask);
				intPass_add(intPassObjIndexMaskShadow);
				break;
			case intPassMatIndexMaskAll:
				intPass_add(intPassMatIndexMask);
				intPass_add(intPassMatIndexMaskShadow);
				break;
			case intPassDebugFacesEdges:
				auxPass_add(intPassDebugNormalGeom);
				auxPass_add(intPassZDepthNorm);
				break;
			case intPassDebugObjectsEdges:
				auxPass_add(intPassDebugNormalSmooth);
				auxPass_add(intPassZDepthNorm);
				break;
			case intPassToon: auxPass_add(intPassDebugObjectsEdges); break;
			default: break;
		}
	}
}

extPassTypes_t renderPasses_t::extPassTypeFromString(std::string sExtPassType) const
{
	// The match is exact, case included. find() leaves the map unchanged on a miss, so unknown
	// names don't become entries.
	const auto it = extPassMapStringInt.find(sExtPassType);
	return it == extPassMapStringInt.end() ? extPassDisabled : it->second;
}

intPassTypes_t renderPasses_t::intPassTypeFromString(std::string sIntPassType) const
{
	const auto it = intPassMapStringInt.find(sIntPassType);
	return it == intPassMapStringInt.end() ? intPassDisabled : it->second;
}

std::string renderPasses_t::extPassTypeStringFromType(extPassTypes_t extPassType) const
{
	const auto it = extPassMapIntString.find(extPassType);
	return it == extPassMapIntString.end() ? std::string("not found") : it->second;
}

std::string renderPasses_t::extPassTypeStringFromIndex(int extPassIndex) const
{
	// A bad index throws in extPassTypeFromIndex; the "not found" text is for types missing from
	// the map.
	return extPassTypeStringFromType(extPassTypeFromIndex(extPassIndex));
}

std::string renderPasses_t::intPassTypeStringFromType(intPassTypes_t intPassType) const
{
	const auto it = intPassMapIntString.find(intPassType);
	return it == intPassMapIntString.end() ? std::string("not found") : it->second;
}

}  // namespace tavrosa
