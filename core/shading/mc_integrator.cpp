/*
 * Moves hand over only the light list's storage and copy everything else, base part included, so
 * the source keeps its settings.
 */
#include "core/shading/mc_integrator.h"

#include <utility>

namespace tavrosa {

mcIntegrator_t::mcIntegrator_t() = default;

// A member added to the class must be added here too, or a moved-to object silently gets its
// header default; the move assignment picks it up by itself.
mcIntegrator_t::mcIntegrator_t(mcIntegrator_t&& other) noexcept
    : tiledIntegrator_t(other), maxRayDepth(other.maxRayDepth), transparentShadows(other.transparentShadows),
      shadowDepth(other.shadowDepth), derivedFlagA(other.derivedFlagA), causticPhotonCount(other.causticPhotonCount),
      causticSearchCount(other.causticSearchCount), causticRadius(other.causticRadius),
      causticDepth(other.causticDepth), derivedCountA(other.derivedCountA), derivedFlagB(other.derivedFlagB),
      occlusionSamples(other.occlusionSamples), occlusionDistance(other.occlusionDistance),
      occlusionColor(other.occlusionColor), causticMapMode(other.causticMapMode),
      derivedWords{other.derivedWords[0], other.derivedWords[1], other.derivedWords[2]},
      lights(std::move(other.lights)), derivedFlagC(other.derivedFlagC), derivedFlagD(other.derivedFlagD)
{
	other.lights.clear();
}

mcIntegrator_t& mcIntegrator_t::operator=(mcIntegrator_t&& other) noexcept
{
	if(this == &other) return *this;
	// Taking the list out first means the whole-object copy below meets an empty vector and
	// duplicates no pointers.
	std::vector<light_t*> moved(std::move(other.lights));
	other.lights.clear();
	*this = static_cast<const mcIntegrator_t&>(other);  // every other member is a plain copy
	// That copy has just emptied this list, so the saved one must go in after it.
	lights = std::move(moved);
	return *this;
}

mcIntegrator_t::~mcIntegrator_t() = default;

} // namespace tavrosa
