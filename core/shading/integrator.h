#ifndef TAVROSA_CORE_SHADING_INTEGRATOR_H
#define TAVROSA_CORE_SHADING_INTEGRATOR_H

// The integrator bases: what every integrator has, the surface integrator that renders the image
// and the volume integrator for participating media. Concrete integrators are plug-ins (and the
// core's tiled renderer); the slot order of the virtual operations is part of their interface.

#include <string>

#include "core/foundation/color.h"
#include "core/foundation/ray.h"

namespace tavrosa {

// The most threads a render, or the photon shooting before it, runs: a larger "threads" or
// "threads_photons" setting is held to it (the render set-up says so in a warning line). Far
// above the cores of any machine the engine runs on, and small enough that the per-thread tables
// and thread handles of a render stay a few kilobytes.
constexpr int maxRenderThreads = 1024;

// A scene's thread count as the renderers use it: at least 1 (the caller's thread), at most
// maxRenderThreads, whatever was stored on the scene.
constexpr int usableThreadCount(int threads)
{
	return threads < 1 ? 1 : (threads > maxRenderThreads ? maxRenderThreads : threads);
}

class scene_t;
class imageFilm_t;
class progressBar_t;
class colorPasses_t;
struct renderState_t;

class integrator_t
{
public:
	enum TYPE
	{
		SURFACE = 0,
		VOLUME = 1
	};

	integrator_t() = default;
	integrator_t(const integrator_t&) = default;
	integrator_t& operator=(const integrator_t&) = default;

	// Renders every pass of one view into the film; the base renders nothing.
	virtual bool render(int numView, imageFilm_t* imageFilm);
	virtual void setProgressBar(progressBar_t* pb);
	virtual std::string getShortName() const;
	virtual std::string getName() const;
	virtual ~integrator_t();

	void setScene(scene_t* s) { scene = s; }
	TYPE integratorType() const { return type; }

protected:
	TYPE type = SURFACE;
	scene_t* scene = nullptr;
	progressBar_t* progressBar = nullptr;  // not owned: the film owns the render's progress bar
	std::string integratorName;
	std::string integratorShortName;
};

class surfaceIntegrator_t : public integrator_t
{
public:
	virtual bool preprocess();
	virtual void cleanup();
	// Radiance with alpha arriving along the ray; the ray's tmax holds the first hit's distance
	// afterwards (0 or below when nothing was hit).
	virtual colorA_t integrate(renderState_t& state, diffRay_t& ray, colorPasses_t& colorPasses,
	                           int additionalDepth = 0) const = 0;
};

class volumeIntegrator_t : public integrator_t
{
public:
	// Fraction of light that survives along the ray, per channel.
	virtual color_t transmittance(renderState_t& state, ray_t& ray) const = 0;
	// Volume radiance along the ray.
	virtual colorA_t integrate(renderState_t& state, ray_t& ray, colorPasses_t& colorPasses,
	                           int additionalDepth = 0) const = 0;
	virtual bool preprocess();
};

} // namespace tavrosa

#endif
