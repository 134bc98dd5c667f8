#ifndef TAVROSA_CORE_FILM_RENDER_PASSES_H
#define TAVROSA_CORE_FILM_RENDER_PASSES_H

// The vocabulary of the images a render produces and the set of them one render asks for.
// External passes leave the engine through a colour output; internal passes are what the
// integrators compute per sample and the film accumulates. Every external pass is fed by one
// internal pass; auxiliary passes are internal passes that requested ones depend on.

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrosa
{

enum extPassTypes_t : int
{
	extPassDisabled = -1,
	extPassCombined = 0,
	extPassDepth,
	extPassVector,
	extPassNormal,
	extPassUV,
	extPassColor,
	extPassEmit,
	extPassMist,
	extPassDiffuse,
	extPassSpec,
	extPassAO,
	extPassEnv,
	extPassIndirect,
	extPassShadow,
	extPassReflect,
	extPassRefract,
	extPassIndexOB,
	extPassIndexMA,
	extPassDiffDir,
	extPassDiffInd,
	extPassDiffCol,
	extPassGlossDir,
	extPassGlossInd,
	extPassGlossCol,
	extPassTransDir,
	extPassTransInd,
	extPassTransCol,
	extPassSubsurfaceDir,
	extPassSubsurfaceInd,
	extPassSubsurfaceCol,
	extPassRenderPass1,  // 30; "RenderPass_1" .. "RenderPass_32" follow contiguously
	extPassRenderPass32 = extPassRenderPass1 + 31,
	extPassTotal  // 62
};

enum intPassTypes_t : int
{
	intPassDisabled = -1,
	intPassCombined = 0,
	intPassZDepthNorm,
	intPassZDepthAbs,
	intPassDebugNormalSmooth,
	intPassDebugNormalGeom,
	intPassDebugUV,
	intPassAdvRadiance,
	intPassEmit,
	intPassDiffuse,
	intPassDiffuseNoShadow,
	intPassAO,  // 10
	intPassAOClay,
	intPassEnv,
	intPassMist,
	intPassAdvIndirect,
	intPassIndirect,
	intPassShadow,
	intPassAdvReflect,
	intPassAdvRefract,
	intPassReflect,
	intPassRefract,  // 20
	intPassObjIndexAbs,
	intPassObjIndexNorm,
	intPassObjIndexAuto,
	intPassObjIndexAutoAbs,
	intPassMatIndexAbs,
	intPassMatIndexNorm,
	intPassMatIndexAuto,
	intPassMatIndexAutoAbs,
	intPassObjIndexMask,
	intPassObjIndexMaskShadow,  // 30
	intPassObjIndexMaskAll,
	intPassMatIndexMask,
	intPassMatIndexMaskShadow,
	intPassMatIndexMaskAll,
	intPassAdvDiffuseIndirect,
	intPassAdvDiffuseColor,
	intPassAdvGlossy,
	intPassAdvGlossyIndirect,
	intPassAdvGlossyColor,
	intPassAdvTrans,  // 40
	intPassAdvTransIndirect,
	intPassAdvTransColor,
	intPassAdvSubsurface,
	intPassAdvSubsurfaceIndirect,
	intPassAdvSubsurfaceColor,
	intPassAdvSurfaceIntegration,
	intPassAdvVolumeIntegration,
	intPassAdvVolumeTransmittance,
	intPassDebugNU,
	intPassDebugNV,  // 50
	intPassDebugDPdU,
	intPassDebugDPdV,
	intPassDebugDSdU,
	intPassDebugDSdV,
	intPassDebugAASamples,
	intPassDebugLightEstimationLightDirac,
	intPassDebugLightEstimationLightSampling,
	intPassDebugLightEstimationMatSampling,
	intPassDebugWireframe,
	intPassDebugFacesEdges,  // 60
	intPassDebugObjectsEdges,
	intPassToon,
	intPassDebugSamplingFactor,
	intPassDebugDPLengths,
	intPassDebugDPdX,
	intPassDebugDPdY,
	intPassDebugDPdXY,
	intPassDebugDUdXDVdX,
	intPassDebugDUdYDVdY,
	intPassDebugDUdXYDVdXY,  // 70
	intPassTotal  // 71
};

// Number of channels of an external pass's image.
enum externalPassTileTypes_t : int
{
	tileGray = 1,
	tileRGB = 3,
	tileRGBA = 4
};

struct extPass_t
{
	extPass_t(extPassTypes_t extType, intPassTypes_t intType);
	extPassTypes_t extPassType;
	externalPassTileTypes_t tileType;
	intPassTypes_t intPassType;
};

struct auxPass_t
{
	explicit auxPass_t(intPassTypes_t intType) : intPassType(intType) {}
	intPassTypes_t intPassType;
};

class renderPasses_t
{
public:
	renderPasses_t();

	void generate_pass_maps();
	void extPass_add(const std::string &sExternalPass, const std::string &sInternalPass);
	void intPass_add(intPassTypes_t intPassType);
	void auxPass_add(intPassTypes_t intPassType);
	void auxPasses_generate();

	int extPassesSize() const { return static_cast<int>(extPasses.size()); }
	int intPassesSize() const { return static_cast<int>(intPasses.size()); }
	int auxPassesSize() const { return static_cast<int>(auxPasses.size()); }

	// Positions outside the lists and types outside their tables raise std::out_of_range.
	extPassTypes_t extPassTypeFromIndex(int extPassIndex) const { return extPasses.at(toPos(extPassIndex)).extPassType; }
	intPassTypes_t intPassTypeFromIndex(int intPassIndex) const { return intPasses.at(toPos(intPassIndex)); }
	// -1 past the end, out of range for a negative position.
	intPassTypes_t intPassTypeFromExtPassIndex(int extPassIndex) const
	{
		if(extPassIndex >= extPassesSize()) return intPassDisabled;
		return extPasses.at(toPos(extPassIndex)).intPassType;
	}
	intPassTypes_t intPassTypeFromAuxPassIndex(int auxPassIndex) const
	{
		if(auxPassIndex >= auxPassesSize()) return intPassDisabled;
		return auxPasses.at(toPos(auxPassIndex)).intPassType;
	}
	int extPassIndexFromType(extPassTypes_t extPassType) const { return indexExtPasses.at(toPos(extPassType)); }
	int intPassIndexFromType(intPassTypes_t intPassType) const { return indexIntPasses.at(toPos(intPassType)); }
	// A type outside the table (-1 included) is never enabled.
	bool pass_enabled(intPassTypes_t intPassType) const
	{
		return intPassType >= 0 && intPassType < intPassTotal && indexIntPasses[intPassType] != -1;
	}

	extPassTypes_t extPassTypeFromString(std::string sExtPassType) const;
	intPassTypes_t intPassTypeFromString(std::string sIntPassType) const;
	std::string extPassTypeStringFromType(extPassTypes_t extPassType) const;
	std::string extPassTypeStringFromIndex(int extPassIndex) const;
	std::string intPassTypeStringFromType(intPassTypes_t intPassType) const;
	externalPassTileTypes_t tileType(int extPassIndex) const { return extPasses.at(toPos(extPassIndex)).tileType; }

	void set_pass_mask_obj_index(float new_obj_index) { pass_mask_obj_index = new_obj_index; }
	void set_pass_mask_mat_index(float new_mat_index) { pass_mask_mat_index = new_mat_index; }
	void set_pass_mask_invert(bool mask_invert) { pass_mask_invert = mask_invert; }
	void set_pass_mask_only(bool mask_only) { pass_mask_only = mask_only; }

	std::map<extPassTypes_t, std::string> extPassMapIntString;
	std::map<std::string, extPassTypes_t> extPassMapStringInt;
	std::map<intPassTypes_t, std::string> intPassMapIntString;
	std::map<std::string, intPassTypes_t> intPassMapStringInt;

	std::vector<std::string> view_names;  // indexed by view number

	float toonEdgeColor[3] = {0.f, 0.f, 0.f};
	int objectEdgeThickness = 2;
	float objectEdgeThreshold = 0.3f;
	float objectEdgeSmoothness = 0.75f;
	float toonPreSmooth = 3.f;
	float toonQuantization = 0.1f;
	float toonPostSmooth = 3.f;
	int facesEdgeThickness = 1;
	float facesEdgeThreshold = 0.01f;
	float facesEdgeSmoothness = 0.5f;

	// Entries are only ever appended; the index tables hold each type's position or -1.
	std::vector<extPass_t> extPasses;
	std::vector<auxPass_t> auxPasses;
	std::vector<intPassTypes_t> intPasses;
	std::array<int, extPassTotal> indexExtPasses;
	std::array<int, intPassTotal> indexIntPasses;

	float pass_mask_obj_index = 0.f;
	float pass_mask_mat_index = 0.f;
	bool pass_mask_invert = false;
	bool pass_mask_only = false;

private:
	// A negative int becomes a huge size_t, so at() reports it as out of range.
	static std::size_t toPos(int i) { return static_cast<std::size_t>(static_cast<long long>(i)); }
};

}  // namespace tavrosa

#endif
