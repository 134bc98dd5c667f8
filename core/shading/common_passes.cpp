// The render passes of a hit that depend only on its geometry and material, not on the lighting:
// the geometric debug passes, material colours, object and material indices and masks, wireframe,
// sampling factor, the ray-differential passes and the sums "reflect", "refract" and "indirect"
// of the lighting components the integrator wrote before.

#include <cmath>

#include "core/film/color_passes.h"
#include "core/geometry/object3d.h"
#include "core/shading/material.h"
#include "core/shading/ray_differentials.h"
#include "core/shading/surface.h"
#include "core/shading/tiled_integrator.h"

namespace tavrosa {

namespace {

// ((v + 1) / 2, 1): a direction shown as a colour.
colorA_t halfShifted(const vector3d_t& v)
{
	return colorA_t((v.x + 1.f) * 0.5f, (v.y + 1.f) * 0.5f, (v.z + 1.f) * 0.5f, 1.f);
}

// A component of a summed pass; the render set-up adds every component a sum needs, and one that
// is missing all the same contributes nothing.
colorA_t component(const colorPasses_t& passes, intPassTypes_t type)
{
	return passes.enabled(type) ? passes.color(type) : colorA_t(0.f);
}

// Sets a pass only when the render has it, and only then computes its value: most renders have
// few of these passes, and many of their values cost virtual calls into the material or object.
template <typename valueF>
void setIfEnabled(colorPasses_t& passes, intPassTypes_t type, valueF value)
{
	if(passes.enabled(type)) passes(type) = value();
}

} // namespace

void tiledIntegrator_t::generateCommonRenderPasses(colorPasses_t& colorPasses, renderState_t& state,
                                                   const surfacePoint_t& sp, const diffRay_t& ray) const
{
	setIfEnabled(colorPasses, intPassDebugUV, [&] { return colorA_t(sp.U, sp.V, 0.f, 1.f); });
	setIfEnabled(colorPasses, intPassDebugNormalSmooth, [&] { return halfShifted(vector3d_t(sp.N)); });
	setIfEnabled(colorPasses, intPassDebugNormalGeom, [&] { return halfShifted(vector3d_t(sp.Ng)); });
	setIfEnabled(colorPasses, intPassDebugDPdU, [&] { return halfShifted(sp.dPdU); });
	setIfEnabled(colorPasses, intPassDebugDPdV, [&] { return halfShifted(sp.dPdV); });
	setIfEnabled(colorPasses, intPassDebugDSdU, [&] { return halfShifted(sp.dSdU); });
	setIfEnabled(colorPasses, intPassDebugDSdV, [&] { return halfShifted(sp.dSdV); });
	setIfEnabled(colorPasses, intPassDebugNU, [&] { return halfShifted(sp.NU); });
	setIfEnabled(colorPasses, intPassDebugNV, [&] { return halfShifted(sp.NV); });

	if(colorPasses.enabled(intPassReflect))
		colorPasses(intPassReflect) = component(colorPasses, intPassAdvReflect) +
		                              component(colorPasses, intPassAdvGlossy) +
		                              component(colorPasses, intPassAdvGlossyIndirect);
	if(colorPasses.enabled(intPassRefract))
		colorPasses(intPassRefract) = component(colorPasses, intPassAdvRefract) +
		                              component(colorPasses, intPassAdvTrans) +
		                              component(colorPasses, intPassAdvTransIndirect);
	if(colorPasses.enabled(intPassIndirect))
		colorPasses(intPassIndirect) =
		    component(colorPasses, intPassAdvIndirect) + component(colorPasses, intPassAdvDiffuseIndirect);

	const material_t* material = sp.material;
	if(material)
	{
		setIfEnabled(colorPasses, intPassAdvDiffuseColor, [&] { return colorA_t(material->getDiffuseColor(state), 1.f); });
		setIfEnabled(colorPasses, intPassAdvGlossyColor, [&] { return colorA_t(material->getGlossyColor(state), 1.f); });
		setIfEnabled(colorPasses, intPassAdvTransColor, [&] { return colorA_t(material->getTransColor(state), 1.f); });
		setIfEnabled(colorPasses, intPassAdvSubsurfaceColor, [&] { return colorA_t(material->getSubSurfaceColor(state), 1.f); });
	}

	// A primitive that names no object leaves the object passes at their initial values.
	const object3d_t* object = sp.object;
	if(object)
	{
		setIfEnabled(colorPasses, intPassObjIndexAbs, [&] { return colorA_t(object->getAbsObjectIndexColor(), 1.f); });
		setIfEnabled(colorPasses, intPassObjIndexNorm, [&] { return colorA_t(object->getNormObjectIndexColor(), 1.f); });
		setIfEnabled(colorPasses, intPassObjIndexAuto, [&] { return colorA_t(object->getAutoObjectIndexColor(), 1.f); });
		setIfEnabled(colorPasses, intPassObjIndexAutoAbs, [&] { return colorA_t(object->getAutoObjectIndexNumber(), 1.f); });
	}
	if(material)
	{
		setIfEnabled(colorPasses, intPassMatIndexAbs, [&] { return colorA_t(material->getAbsMaterialIndexColor(), 1.f); });
		setIfEnabled(colorPasses, intPassMatIndexNorm, [&] { return colorA_t(material->getNormMaterialIndexColor(), 1.f); });
		setIfEnabled(colorPasses, intPassMatIndexAuto, [&] { return colorA_t(material->getAutoMaterialIndexColor(), 1.f); });
		setIfEnabled(colorPasses, intPassMatIndexAutoAbs, [&] { return colorA_t(material->getAutoMaterialIndexNumber(), 1.f); });
	}

	if(colorPasses.enabled(intPassObjIndexMask) && object &&
	   object->getAbsObjectIndex() == colorPasses.get_pass_mask_obj_index())
		colorPasses(intPassObjIndexMask) = colorA_t(1.f);
	if(colorPasses.enabled(intPassObjIndexMaskAll))
		colorPasses(intPassObjIndexMaskAll) =
		    component(colorPasses, intPassObjIndexMask) + component(colorPasses, intPassObjIndexMaskShadow);
	if(colorPasses.enabled(intPassMatIndexMask) && material &&
	   material->getAbsMaterialIndex() == colorPasses.get_pass_mask_mat_index())
		colorPasses(intPassMatIndexMask) = colorA_t(1.f);
	if(colorPasses.enabled(intPassMatIndexMaskAll))
		colorPasses(intPassMatIndexMaskAll) =
		    component(colorPasses, intPassMatIndexMask) + component(colorPasses, intPassMatIndexMaskShadow);

	if(colorPasses.enabled(intPassDebugWireframe))
	{
		colorA_t wire(0.f);
		const float thickness = material ? material->getWireFrameThickness() : 0.f;
		if(thickness > 0.f)
		{
			const float dist = sp.getDistToNearestEdge();
			if(thickness >= dist)
			{
				const float exponent = material->getWireFrameExponent();
				const float h = exponent > 0.f ? std::pow((thickness - dist) / thickness, exponent) : 1.f;
				wire = colorA_t(material->getWireFrameColor() * h, h);
			}
		}
		colorPasses(intPassDebugWireframe) = wire;
	}

	if(colorPasses.enabled(intPassDebugSamplingFactor) && material)
		colorPasses(intPassDebugSamplingFactor) = colorA_t(material->getSamplingFactor());

	const bool uvPasses = colorPasses.enabled(intPassDebugDUdXDVdX) || colorPasses.enabled(intPassDebugDUdYDVdY) ||
	                      colorPasses.enabled(intPassDebugDUdXYDVdXY);
	if(uvPasses || colorPasses.enabled(intPassDebugDPLengths) || colorPasses.enabled(intPassDebugDPdX) ||
	   colorPasses.enabled(intPassDebugDPdY) || colorPasses.enabled(intPassDebugDPdXY))
	{
		const spDifferentials_t spDiff(sp, ray);
		setIfEnabled(colorPasses, intPassDebugDPLengths, [&] { return colorA_t(spDiff.dPdx.length(), spDiff.dPdy.length(), 0.f, 1.f); });
		setIfEnabled(colorPasses, intPassDebugDPdX, [&] { return halfShifted(spDiff.dPdx); });
		setIfEnabled(colorPasses, intPassDebugDPdY, [&] { return halfShifted(spDiff.dPdy); });
		setIfEnabled(colorPasses, intPassDebugDPdXY, [&] { return halfShifted(spDiff.dPdx + spDiff.dPdy); });
		if(uvPasses)
		{
			float dUdx = 0.f, dVdx = 0.f, dUdy = 0.f, dVdy = 0.f;
			spDiff.getUVdifferentials(dUdx, dVdx, dUdy, dVdy);
			setIfEnabled(colorPasses, intPassDebugDUdXDVdX, [&] { return colorA_t((dUdx + 1.f) * 0.5f, (dVdx + 1.f) * 0.5f, 0.f, 1.f); });
			setIfEnabled(colorPasses, intPassDebugDUdYDVdY, [&] { return colorA_t((dUdy + 1.f) * 0.5f, (dVdy + 1.f) * 0.5f, 0.f, 1.f); });
			setIfEnabled(colorPasses, intPassDebugDUdXYDVdXY, [&] { return colorA_t((dUdx + dUdy + 1.f) * 0.5f, (dVdx + dVdy + 1.f) * 0.5f, 0.f, 1.f); });
		}
	}
}

} // namespace tavrosa
