// The caustic photon map of the Monte-Carlo integrator: photons shot from the caustic lights,
// traced through specular, glossy, dispersive and filtering surfaces, and stored where they land
// on a diffuse or glossy surface after at least one such bounce. The map lives in the session, so
// a later render can reuse it; it can also be saved beside the image output and loaded again.
//
// Threads: with two or more photon threads every worker traces its own share into a local vector
// and appends it to the map once, under the map's mutex, together with its count of photons shot.
// The progress bar is updated under its own mutex. Everything else a worker changes lives on its
// stack. Photon n of the whole shoot draws the same sample numbers whichever thread traces it,
// so the stored set does not depend on the thread count (except for paths longer than 15
// bounces, whose later numbers come from the shared generator).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/foundation/color.h"
#include "core/foundation/logger.h"
#include "core/foundation/optics.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"
#include "core/geometry/scene.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/mc_integrator.h"
#include "core/shading/pdf1d.h"
#include "core/shading/photon_map.h"
#include "core/shading/sample_sequences.h"
#include "core/shading/surface.h"
#include "core/shading/volume.h"

namespace tavrosa {

namespace {

// Material scratch memory of a photon thread: on its stack, with a heap buffer (grown once per
// thread, never per bounce) for a material that asks for more.
class photonScratch_t
{
public:
	void* lend(unsigned bytes)
	{
		if(bytes <= sizeof(stackBuffer)) return stackBuffer;
		const std::size_t words = (static_cast<std::size_t>(bytes) + 7) / 8;
		if(heapBuffer.size() < words) heapBuffer.resize(words);
		return heapBuffer.data();
	}

private:
	alignas(8) unsigned char stackBuffer[1024];
	std::vector<std::uint64_t> heapBuffer;
};

enum class pathEnd_t
{
	done,        // the path ended (stored or not); shooting goes on
	lightError,  // the light pick fell outside the light list
	aborted      // the scene's abort signal was seen
};

bool hasNaN(const color_t& c)
{
	return std::isnan(c.R) || std::isnan(c.G) || std::isnan(c.B);
}

bool isBlack(const color_t& c)
{
	return c.R == 0.f && c.G == 0.f && c.B == 0.f;
}

bool abortRequested(const scene_t& scene)
{
	return (scene.getSignals() & SIGNAL_ABORT) != 0;
}

// Traces photon paths for one thread. Kept photons go to `local` when it is given (a worker),
// else straight into `direct` (the single-threaded build). logLock, when given, is held around
// the log lines of the trace.
class photonTracer_t
{
public:
	photonTracer_t(const scene_t& sc, const pdf1D_t& powers, const std::vector<light_t*>& lights, int depth,
	               const std::string& name, std::mutex* lock, int threadID)
	    : scene(sc), lightPowers(powers), causticLights(lights), numLights(static_cast<int>(lights.size())),
	      causticDepth(depth), integratorName(name), logLock(lock)
	{
		// The photon state draws no random numbers; the members that no constructor sets are
		// given defined values, as a material may read them.
		state.rayDepth = 0;
		state.sampleIndex = 0;
		state.pixelIndex = 0;
		state.threadID = threadID;
		state.pixelScramble = 0;
		state.camera = scene.getCamera();
		state.wavelength = 0.f;
		state.time = 0.f;
	}

	// Traces photon n of nPhotons. black is set when the light gave a black photon.
	pathEnd_t trace(unsigned n, unsigned nPhotons, std::vector<photon_t>* local, photonMap_t* direct, bool& black)
	{
		black = false;
		const float wl = sobolSample(n);
		const float s1 = RI_vdC(n);
		const float s2 = static_cast<float>(scrambledHalton(2, n));
		const float s3 = static_cast<float>(scrambledHalton(3, n));
		const float s4 = static_cast<float>(scrambledHalton(4, n));
		const float sL = static_cast<float>(n) / static_cast<float>(nPhotons);

		state.dispersionAllowed = true;
		state.wavelength = wl;

		float lightPdf = 0.f;
		const int lightIndex = lightPowers.SampleIndex(sL, &lightPdf);
		if(lightIndex < 0 || lightIndex >= numLights)
		{
			logLocked(VL_ERROR) << integratorName << ": lightPDF sample error! " << sL << "/" << lightIndex
			                    << std::endl;
			unlockLog();
			return pathEnd_t::lightError;
		}

		ray_t ray;
		float ipdf = 0.f;
		color_t pcol = causticLights[lightIndex]->shootPhoton(s1, s2, s3, s4, ray, ipdf);
		ray.tmin = scene.rayMinDist;
		ray.tmax = -1.f;
		// Lights of no power are left out of the pick, so lightPdf is positive; a light that still
		// reports none gives a photon without power rather than an infinite one.
		if(!(lightPdf > 0.f)) pcol = color_t(0.f);
		else pcol *= ipdf * static_cast<float>(numLights) / lightPdf;
		if(isBlack(pcol))
		{
			black = true;
			return pathEnd_t::done;
		}

		unsigned bsdfs = 0;
		const material_t* prevMat = nullptr;
		int scatterEvents = 0;
		bool causticPath = false;
		bool directPath = true;
		int d = 5;
		surfacePoint_t* hit = &hits[0];
		surfacePoint_t* next = &hits[1];

		if(!scene.intersect(ray, *next)) return pathEnd_t::done;

		for(;;)
		{
			// Polled per bounce: a path between perfect mirrors may never end by itself.
			if(abortRequested(scene)) return pathEnd_t::aborted;

			if(hasNaN(pcol))
			{
				logLocked(VL_WARNING) << integratorName << ": NaN (photon color)" << std::endl;
				unlockLog();
				return pathEnd_t::done;
			}

			color_t tr(1.f);
			if(prevMat && (bsdfs & bsdfVolumetric))
			{
				const bool inside = (vector3d_t(hit->Ng) * ray.dir) < 0.f;
				if(const volumeHandler_t* vol = prevMat->getVolumeHandler(inside))
				{
					tr = color_t(0.f);
					vol->transmittance(state, ray, tr);
				}
			}

			const vector3d_t wi = -ray.dir;
			std::swap(hit, next);
			const material_t* material = hit->material;
			if(!material) return pathEnd_t::done;
			state.materialScratch = scratch.lend(material->getReqMem());
			material->prepareBSDF(state, *hit, bsdfs);

			if((bsdfs & (bsdfDiffuse | bsdfGlossy)) && causticPath)
			{
				const photon_t photon(wi, hit->P, pcol);
				if(local) local->push_back(photon);
				else direct->pushPhoton(photon);
			}

			if(scatterEvents == causticDepth) return pathEnd_t::done;

			pSample_t sample(static_cast<float>(scrambledHalton(d, n)), static_cast<float>(scrambledHalton(d + 1, n)),
			                 static_cast<float>(scrambledHalton(d + 2, n)), bsdfAll & ~bsdfDiffuse, pcol, tr);
			sample.pdf = 0.f;
			sample.sampledFlags = 0;
			sample.reverse = false;
			sample.reverseColor = color_t(0.f);
			sample.scatteredColor = color_t(0.f);

			vector3d_t wo;
			if(!material->scatterPhoton(state, *hit, wi, wo, sample)) return pathEnd_t::done;

			pcol = sample.scatteredColor;
			const unsigned f = sample.sampledFlags;
			const unsigned scattering = bsdfSpecular | bsdfGlossy | bsdfDispersive;
			const bool nowCaustic =
			    ((f & scattering) && directPath) || ((f & (scattering | bsdfFilter)) && causticPath);
			directPath = (f & bsdfFilter) && directPath;
			causticPath = nowCaustic;
			if(!causticPath && !directPath) return pathEnd_t::done;

			if(state.dispersionAllowed && (f & bsdfDispersive))
			{
				// Only the first dispersive event of a path picks (and tints by) its wavelength.
				state.dispersionAllowed = false;
				color_t tint;
				wl2rgb_fromCIE(wl * 300.f + 400.f, tint);
				tint *= 2.2140326f;
				pcol *= tint;
			}

			ray.from = hit->P;
			ray.dir = wo;
			ray.tmin = scene.rayMinDist;
			ray.tmax = -1.f;
			++scatterEvents;
			d += 3;
			prevMat = material;
			if(!scene.intersect(ray, *next)) return pathEnd_t::done;
		}
	}

private:
	tavrosaLog_t& logLocked(int level)
	{
		if(logLock) logLock->lock();
		return tavLog.out(level);
	}
	void unlockLog()
	{
		if(logLock) logLock->unlock();
	}

	const scene_t& scene;
	const pdf1D_t& lightPowers;
	const std::vector<light_t*>& causticLights;
	const int numLights;
	const int causticDepth;
	const std::string& integratorName;
	std::mutex* const logLock;
	renderState_t state;
	photonScratch_t scratch;
	surfacePoint_t hits[2];
};

// Reserves room for photons when memory allows; without it the storage grows as photons come.
template <class reserve_t> void reserveIfPossible(reserve_t reserve)
{
	try
	{
		reserve();
	}
	catch(const std::bad_alloc&)
	{
	}
	catch(const std::length_error&)
	{
	}
}

} // namespace

bool mcIntegrator_t::createCausticMap()
{
	photonMap_t* const causticMap = session.causticMap;
	if(!causticMap || !scene)
	{
		tavLog.out(VL_ERROR) << integratorName << ": no " << (scene ? "caustic photon map" : "scene")
		                     << " to build the caustic photon map with" << std::endl;
		return false;
	}

	std::unique_ptr<progressBar_t> ownBar;
	progressBar_t* pb = progressBar;
	if(!pb)
	{
		ownBar.reset(new ConsoleProgressBar_t(80));
		pb = ownBar.get();
	}

	const std::string fileName = session.getPathImageOutput() + "_caustic.photonmap";

	if(causticMapMode == CAUSTIC_MAP_LOAD)
	{
		pb->setTag("Loading caustic photon map from file...");
		tavLog.out(VL_INFO) << integratorName << ": Loading caustic photon map from: " << fileName
		                    << ". If it does not match the scene you could have crashes and/or incorrect renders, USE WITH CARE!"
		                    << std::endl;
		if(causticMap->load(fileName))
		{
			tavLog.out(VL_VERBOSE) << integratorName << ": Caustic map loaded." << std::endl;
			return true;
		}
		causticMapMode = CAUSTIC_MAP_GENERATE_AND_SAVE;
		tavLog.out(VL_WARNING) << integratorName << ": photon map loading failed, changing to Generate and Save mode."
		                       << std::endl;
	}
	else if(causticMapMode == CAUSTIC_MAP_REUSE)
	{
		tavLog.out(VL_INFO) << integratorName
		                    << ": Reusing caustics photon map from memory. If it does not match the scene you could have crashes and/or incorrect renders, USE WITH CARE!"
		                    << std::endl;
		if(causticMap->nPhotons() > 0) return true;
		causticMapMode = CAUSTIC_MAP_GENERATE;
		tavLog.out(VL_WARNING)
		    << integratorName
		    << ": One of the photon maps in memory was empty, they cannot be reused: changing to Generate mode."
		    << std::endl;
	}

	// A photon thread count below 1 (the scene resolves only -1 to the processor count) shoots on
	// the calling thread, as a count of 1 does; one beyond the engine's bound is held to it.
	const int nThreads = usableThreadCount(scene->getNumThreadsPhotons());

	causticMap->clear();
	causticMap->setNumPaths(0);
	reserveIfPossible([&] { causticMap->reserveMemory(causticPhotonCount); });
	causticMap->setNumThreadsPKDtree(nThreads);

	// A caustic light without power could only be picked by a photon whose pick lands on its
	// empty range, and would then divide by its zero density: such lights shoot nothing.
	std::vector<light_t*> causticLights;
	std::vector<float> energies;
	for(light_t* light : lights)
	{
		if(!light || !light->withCaustic) continue;
		const color_t power = light->getPower();
		const float energy = (power.R + power.G + power.B) * 0.333333f;
		if(!(energy > 0.f) || !std::isfinite(energy))
		{
			tavLog.out(VL_VERBOSE) << integratorName << ": a caustic light without power " << power
			                       << " shoots no photons" << std::endl;
			continue;
		}
		causticLights.push_back(light);
		energies.push_back(energy);
	}
	if(causticLights.empty())
	{
		tavLog.out(VL_VERBOSE) << integratorName << ": No caustic source lights found, skiping caustic map building..."
		                       << std::endl;
		return true;
	}
	if(causticPhotonCount == 0)
	{
		tavLog.out(VL_INFO) << integratorName << ": No caustic photons to shoot, skipping caustic map building..."
		                    << std::endl;
		return true;
	}

	const int numLights = static_cast<int>(causticLights.size());
	std::unique_ptr<pdf1D_t> lightPowers(new pdf1D_t(energies.data(), numLights));

	tavLog.out(VL_VERBOSE) << integratorName << ": Light(s) photon color testing for caustics map:" << std::endl;
	for(int i = 0; i < numLights; ++i)
	{
		ray_t ray;
		float ipdf = 0.f;
		color_t pcol = causticLights[i]->shootPhoton(0.5f, 0.5f, 0.5f, 0.5f, ray, ipdf);
		const float lightPdf = lightPowers->values[i] * lightPowers->integralInv;
		pcol *= ipdf * static_cast<float>(numLights) / lightPdf;
		tavLog.out(VL_VERBOSE) << integratorName << ": Light [" << i + 1 << "] Photon col:" << pcol
		                       << " | lnpdf: " << lightPdf << std::endl;
	}

	tavLog.out(VL_INFO) << integratorName << ": Building caustics photon map..." << std::endl;
	pb->init(128);
	const int progressStep = static_cast<int>(std::max(1u, causticPhotonCount / 128u));
	pb->setTag("Building caustics photon map...");

	const unsigned T = static_cast<unsigned>(nThreads);
	causticPhotonCount = std::max(T, (causticPhotonCount / T) * T);
	const unsigned perThread = causticPhotonCount / T;
	tavLog.out(VL_PARAMS) << integratorName << ": Shooting " << causticPhotonCount << " photons across " << nThreads
	                      << " threads (" << perThread << " photons/thread)" << std::endl;

	unsigned photonsShot = 0;
	if(nThreads >= 2)
	{
		std::vector<std::thread> workers;
		workers.reserve(T);
		bool startFailed = false;
		// What a worker throws must not end the process: the first is kept and thrown here once
		// every worker has stopped, and the abort signal stops the others after their photon.
		std::mutex failureMutex;
		std::exception_ptr failure;
		for(int i = 0; i < nThreads; ++i)
		{
			auto body = [this, causticMap, i, lp = lightPowers.get(), numLights, causticLights, pb, progressStep,
			             &photonsShot, &failureMutex, &failure]() {
				try
				{
					causticWorker(causticMap, i, scene, causticPhotonCount, lp, numLights, integratorName,
					              causticLights, causticDepth, pb, progressStep, photonsShot);
				}
				catch(...)
				{
					scene->abort();
					std::lock_guard<std::mutex> lock(failureMutex);
					if(!failure) failure = std::current_exception();
				}
			};
			try
			{
				workers.emplace_back(body);
			}
			catch(const std::system_error&)
			{
				// No thread to spare: this thread traces that share itself, with the same numbers.
				if(!startFailed)
				{
					tavLog.out(VL_WARNING) << integratorName
					                       << ": could not start every photon thread, shooting the rest here" << std::endl;
					startFailed = true;
				}
				body();
			}
		}
		for(std::thread& worker : workers) worker.join();
		if(failure) std::rethrow_exception(failure);
	}
	else
	{
		photonTracer_t tracer(*scene, *lightPowers, causticLights, causticDepth, integratorName, nullptr, 0);
		unsigned curr = 0;
		bool black = false;
		while(curr < causticPhotonCount)
		{
			if(abortRequested(*scene))
			{
				causticMap->setNumPaths(static_cast<int>(curr));
				pb->done();
				return false;
			}
			const pathEnd_t end = tracer.trace(curr, causticPhotonCount, nullptr, causticMap, black);
			if(end == pathEnd_t::lightError)
			{
				causticMap->setNumPaths(static_cast<int>(curr));
				return false;
			}
			if(end == pathEnd_t::aborted)
			{
				causticMap->setNumPaths(static_cast<int>(curr));
				pb->done();
				return false;
			}
			++curr;
			if(!black && curr % static_cast<unsigned>(progressStep) == 0) pb->update(1);
		}
		// Every path shot counts, also those that stored nothing, as in the threaded build.
		causticMap->setNumPaths(static_cast<int>(curr));
		photonsShot = curr;
	}

	pb->done();
	pb->setTag("Caustic photon map built.");
	tavLog.out(VL_VERBOSE) << integratorName << ": Done." << std::endl;
	tavLog.out(VL_INFO) << integratorName << ": Shot " << photonsShot << " caustic photons from " << numLights
	                    << " light(s)." << std::endl;
	tavLog.out(VL_VERBOSE) << integratorName << ": Stored caustic photons: " << causticMap->nPhotons() << std::endl;
	lightPowers.reset();

	if(causticMap->nPhotons() > 0)
	{
		pb->setTag("Building caustic photons kd-tree...");
		causticMap->updateTree();
		tavLog.out(VL_VERBOSE) << integratorName << ": Done." << std::endl;
	}

	if(causticMapMode == CAUSTIC_MAP_GENERATE_AND_SAVE)
	{
		if(abortRequested(*scene))
		{
			// An aborted shoot holds only part of the photons: saving it would replace a complete
			// map file with one that a later load would take for the whole.
			tavLog.out(VL_WARNING) << integratorName << ": caustic photon map build aborted, not saving it to: "
			                       << fileName << std::endl;
		}
		else
		{
			pb->setTag("Saving caustic photon map to file...");
			tavLog.out(VL_INFO) << integratorName << ": Saving caustic photon map to: " << fileName << std::endl;
			if(causticMap->save(fileName))
				tavLog.out(VL_VERBOSE) << integratorName << ": Caustic map saved." << std::endl;
			else
				tavLog.out(VL_WARNING) << integratorName << ": Caustic map could not be saved to: " << fileName
				                       << std::endl;
		}
	}

	return true;
}

void mcIntegrator_t::causticWorker(photonMap_t* causticMap, int threadID, const scene_t* scene, unsigned int nCausPhotons,
                                   pdf1D_t* lightPowerD, int numCLights, const std::string& integratorName,
                                   const std::vector<light_t*>& causLights, int causDepth, progressBar_t* pb,
                                   int pbStep, unsigned int& totalPhotonsShot)
{
	if(!causticMap || !scene || !lightPowerD || nCausPhotons == 0) return;
	const unsigned T = static_cast<unsigned>(usableThreadCount(scene->getNumThreadsPhotons()));
	const unsigned perThread = 1 + (nCausPhotons - 1) / T;
	const unsigned step = static_cast<unsigned>(std::max(1, pbStep));
	// The light list is the one this worker was handed; numCLights never reaches beyond it.
	const int usableLights = std::min(numCLights, static_cast<int>(causLights.size()));
	const std::vector<light_t*> lightsUsed(causLights.begin(), causLights.begin() + std::max(0, usableLights));

	std::vector<photon_t> localPhotons;
	reserveIfPossible([&] { localPhotons.reserve(perThread); });
	photonTracer_t tracer(*scene, *lightPowerD, lightsUsed, causDepth, integratorName, &causticMap->mutex, threadID);

	unsigned curr = 0;
	bool black = false;
	while(curr < perThread)
	{
		const unsigned n = curr + perThread * static_cast<unsigned>(threadID);
		const pathEnd_t end = tracer.trace(n, nCausPhotons, &localPhotons, nullptr, black);
		if(end != pathEnd_t::done) return;  // light error or abort: this thread's photons are dropped
		++curr;
		if(!black && curr % step == 0 && pb)
		{
			std::lock_guard<std::mutex> lock(pb->mutx);
			pb->update(1);
		}
		// Polled after every photon, not only at progress steps, so an abort ends the shoot soon.
		if(abortRequested(*scene)) return;
	}

	std::lock_guard<std::mutex> lock(causticMap->mutex);
	causticMap->appendVector(localPhotons, curr);
	totalPhotonsShot += curr;
}

} // namespace tavrosa
