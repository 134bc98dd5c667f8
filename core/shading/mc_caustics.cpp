// The caustic photon map of the Monte-Carlo integrator. Until the photon shooting lands, the
// integrator builds no map: createCausticMap says so and fails, so that a concrete integrator
// that asks for caustics stops the render instead of rendering without them unnoticed; the
// estimate is black and the worker shoots nothing.

#include "core/foundation/logger.h"
#include "core/shading/mc_integrator.h"

namespace tavrosa {

bool mcIntegrator_t::createCausticMap()
{
	tavLog.out(VL_ERROR) << integratorName << ": caustic photon maps are not available in this build" << std::endl;
	return false;
}

color_t mcIntegrator_t::estimateCausticPhotons(renderState_t&, const surfacePoint_t&, const vector3d_t&) const
{
	return color_t(0.f);
}

void mcIntegrator_t::causticWorker(photonMap_t*, int, const scene_t*, unsigned int, pdf1D_t*, int, const std::string&,
                                   const std::vector<light_t*>&, int, progressBar_t*, int, unsigned int&)
{
}

} // namespace tavrosa
