/*
 * Gives the integrator bases their neutral defaults: the base render returns false and leaves the
 * film alone, both preprocess steps report success, and the surface cleanup does nothing.
 */
#include "core/shading/integrator.h"

namespace tavrosa {

bool integrator_t::render(int, imageFilm_t*)
{
	return false;
}

void integrator_t::setProgressBar(progressBar_t* pb)
{
	progressBar = pb;
}

std::string integrator_t::getShortName() const
{
	return integratorShortName;
}

std::string integrator_t::getName() const
{
	return integratorName;
}

integrator_t::~integrator_t() = default;

bool surfaceIntegrator_t::preprocess()
{
	return true;
}

void surfaceIntegrator_t::cleanup() {}

bool volumeIntegrator_t::preprocess()
{
	return true;
}

} // namespace tavrosa
