#ifndef TAVROSA_TESTS_SHADING_CAUSTIC_TEST_SUPPORT_H
#define TAVROSA_TESTS_SHADING_CAUSTIC_TEST_SUPPORT_H

// Doubles for the caustic photon map and estimate tests: a spot light that shoots photons into
// a cone, a perfect mirror (optionally dispersive), a Lambert receiver, a surface that absorbs
// every photon, an integrator that opens the caustic operations, and a scene of quads whose tree
// the test builds, whose photon thread count and abort signal the test sets directly.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"
#include "core/geometry/scene.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/mc_integrator.h"
#include "core/shading/photon_map.h"
#include "core/shading/surface.h"
#include "core/shading/volume.h"
#include "tests/common/memory_log.h"

namespace caustictest {

using namespace tavrosa;

constexpr float kPi = 3.14159265358979f;

inline vector3d_t unit(vector3d_t v)
{
	v.normalize();
	return v;
}

// Photons leave `from` uniformly into the cone of half angle `halfAngle` around `axis`, each
// with colour `intensity` and the inverse density of its direction (the cone's solid angle).
class spotPhotonLight_t : public light_t
{
public:
	spotPhotonLight_t(const point3d_t& p, const vector3d_t& axis, float halfAngle, const color_t& intensity)
	    : light_t(true, true), from(p), I(intensity)
	{
		withCaustic = true;
		aim(axis, halfAngle);
	}
	void aim(const vector3d_t& axis, float halfAngle)
	{
		a = unit(axis);
		cosMax = std::cos(halfAngle);
		// A frame around the axis.
		const vector3d_t helper = std::fabs(a.x) < 0.9f ? vector3d_t(1.f, 0.f, 0.f) : vector3d_t(0.f, 1.f, 0.f);
		u = unit(helper ^ a);
		v = a ^ u;
	}
	color_t getPower() const override { return power; }
	color_t shootPhoton(float s1, float s2, float, float, ray_t& ray, float& ipdf) const override
	{
		++shots;
		const float cosT = 1.f - s1 * (1.f - cosMax);
		const float sinT = std::sqrt(std::max(0.f, 1.f - cosT * cosT));
		const float phi = 2.f * kPi * s2;
		ray.from = from;
		ray.dir = unit(a * cosT + u * (sinT * std::cos(phi)) + v * (sinT * std::sin(phi)));
		ipdf = solidAngle();
		return I;
	}
	float solidAngle() const { return 2.f * kPi * (1.f - cosMax); }
	bool isDiracLight() const override { return true; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }

	point3d_t from;
	vector3d_t a, u, v;
	float cosMax;
	color_t I;
	color_t power{1.f};
	mutable std::atomic<int> shots{0};
};

// A perfect mirror: every photon is reflected about the shading normal with its colour kept.
// A dispersive one reports the dispersive component with its reflections.
class mirrorMaterial_t : public material_t
{
public:
	explicit mirrorMaterial_t(bool dispersive = false) : reported(bsdfSpecular | bsdfReflect | (dispersive ? bsdfDispersive : 0u))
	{
		bsdfFlags = reported;
	}
	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& bsdfTypes) const override { bsdfTypes = reported; }
	color_t evalBSDF(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&, unsigned,
	                 bool) const override
	{
		return color_t(0.f);
	}
	color_t sample(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, vector3d_t& wi, sample_t& s,
	               float& W) const override
	{
		if(!(s.flags & bsdfSpecular))
		{
			s.pdf = 0.f;
			return color_t(0.f);
		}
		const vector3d_t N(sp.N);
		wi = 2.f * (N * wo) * N - wo;
		s.pdf = 1.f;
		s.sampledFlags = reported;
		W = 1.f;
		return color_t(1.f);
	}
	// Gives the mirror volumes on its two sides (not owned).
	void setVolumes(const volumeHandler_t* inside, const volumeHandler_t* outside)
	{
		volumeInside = inside;
		volumeOutside = outside;
		reported |= bsdfVolumetric;
		bsdfFlags = reported;
	}
	unsigned reported;
};

// A volume that passes a fixed fraction of each channel.
class filterVolume_t : public volumeHandler_t
{
public:
	explicit filterVolume_t(const color_t& f) : filter(f) {}
	bool transmittance(const renderState_t&, const ray_t&, color_t& col) const override
	{
		col = filter;
		return true;
	}
	color_t filter;
};

// A mirror that keeps 4 KiB of per-hit data in the scratch memory it is lent: it fills it when
// set up and reflects only when the data is still there.
class scratchMirror_t : public mirrorMaterial_t
{
public:
	scratchMirror_t() { reqMem = 4096; }
	void prepareBSDF(renderState_t& state, const surfacePoint_t& sp, unsigned& bsdfTypes) const override
	{
		std::memset(state.materialScratch, 0xAB, reqMem);
		mirrorMaterial_t::prepareBSDF(state, sp, bsdfTypes);
	}
	color_t sample(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo, vector3d_t& wi,
	               sample_t& s, float& W) const override
	{
		const unsigned char* data = static_cast<const unsigned char*>(state.materialScratch);
		if(data[0] != 0xAB || data[reqMem - 1] != 0xAB)
		{
			s.pdf = 0.f;
			return color_t(0.f);
		}
		return mirrorMaterial_t::sample(state, sp, wo, wi, s, W);
	}
};

// A mirror that raises the scene's abort signal at its `abortAt`-th reflection (on any thread).
class abortingMirror_t : public mirrorMaterial_t
{
public:
	abortingMirror_t(scene_t& s, int at) : scene(s), abortAt(at) {}
	bool scatterPhoton(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wi, vector3d_t& wo,
	                   pSample_t& s) const override
	{
		if(++reflections == abortAt) scene.abort();
		return mirrorMaterial_t::scatterPhoton(state, sp, wi, wo, s);
	}
	scene_t& scene;
	const int abortAt;
	mutable std::atomic<int> reflections{0};
};

// A Lambert surface of reflectance rho; it scatters nothing outside its diffuse component, so
// photons (which are offered every component but diffuse) end on it.
class lambertMaterial_t : public material_t
{
public:
	explicit lambertMaterial_t(float reflectance) : rho(reflectance) { bsdfFlags = bsdfDiffuse | bsdfReflect; }
	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& bsdfTypes) const override { bsdfTypes = bsdfFlags; }
	color_t evalBSDF(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&,
	                 unsigned components, bool) const override
	{
		++evals;
		return (components & bsdfDiffuse) ? color_t(rho / kPi) : color_t(0.f);
	}
	color_t sample(const renderState_t&, const surfacePoint_t& sp, const vector3d_t&, vector3d_t& wi, sample_t& s,
	               float& W) const override
	{
		if(!(s.flags & bsdfDiffuse))
		{
			s.pdf = 0.f;
			return color_t(0.f);
		}
		wi = vector3d_t(sp.N);
		s.pdf = 1.f / kPi;
		s.sampledFlags = bsdfDiffuse | bsdfReflect;
		W = kPi;
		return color_t(rho / kPi);
	}
	float rho;
	mutable std::atomic<int> evals{0};
};

// A specular-looking surface that absorbs every photon (its sample has no density).
class absorberMaterial_t : public material_t
{
public:
	absorberMaterial_t() { bsdfFlags = bsdfSpecular | bsdfReflect; }
	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& bsdfTypes) const override { bsdfTypes = bsdfFlags; }
	color_t evalBSDF(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&, unsigned,
	                 bool) const override
	{
		return color_t(0.f);
	}
	color_t sample(const renderState_t&, const surfacePoint_t&, const vector3d_t&, vector3d_t&, sample_t& s,
	               float&) const override
	{
		s.pdf = 0.f;
		return color_t(0.f);
	}
};

// The caustic operations and settings opened for the tests; integrate is never called.
class causticProbe_t : public mcIntegrator_t
{
public:
	explicit causticProbe_t(scene_t* s)
	{
		setScene(s);
		integratorName = "CausticProbe";
	}
	colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }

	using mcIntegrator_t::causticDepth;
	using mcIntegrator_t::causticMapMode;
	using mcIntegrator_t::causticPhotonCount;
	using mcIntegrator_t::causticRadius;
	using mcIntegrator_t::causticSearchCount;
	using mcIntegrator_t::createCausticMap;
	using mcIntegrator_t::estimateCausticPhotons;
	using mcIntegrator_t::lights;
};

// A scene whose tree, photon thread count and abort signal the test sets.
class causticScene_t : public scene_t
{
public:
	explicit causticScene_t(const renderEnvironment_t* env) : scene_t(env) { setMode(0); }
	bool build() { return rebuildTrees(); }
	// Stored as given, past the scene's own clamp, to reach the integrator's handling of it.
	void forcePhotonThreads(int n) { nthreadsPhotons = n; }
	void clearSignals() { signals.store(SIGNAL_NONE); }

	// The quad p0 p1 p2 p3 as two triangles.
	void quad(const point3d_t& p0, const point3d_t& p1, const point3d_t& p2, const point3d_t& p3,
	          const material_t* mat)
	{
		ASSERT_TRUE(startTriMesh(nextId++, 4, 2, false, false, TRIANGLE_MESH, 0));
		addVertex(p0);
		addVertex(p1);
		addVertex(p2);
		addVertex(p3);
		ASSERT_TRUE(addTriangle(0, 1, 2, mat));
		ASSERT_TRUE(addTriangle(0, 2, 3, mat));
		ASSERT_TRUE(endTriMesh());
	}
	unsigned nextId = 1;
};

// A silent progress bar that counts what it is told; callers on several threads hold its mutex
// around update, so the plain counters below are safe only when they do.
class countingBar_t : public progressBar_t
{
public:
	void init(int totalSteps) override
	{
		total = totalSteps;
		++inits;
	}
	void update(int steps) override { updates += steps; }
	void done() override { ++dones; }
	void setTag(std::string text) override { tag = std::move(text); }
	void setTag(const char* text) override { tag = text ? text : ""; }
	std::string getTag() override { return tag; }
	float getPercent() const override { return total > 0 ? 100.f * updates / total : 0.f; }
	float getTotalSteps() const override { return static_cast<float>(total); }

	int total = 0, inits = 0, updates = 0, dones = 0;
	std::string tag;
};

// The session's caustic map is shared by every test: each one starts and ends with it empty.
inline void resetCausticMap()
{
	photonMap_t& map = *session.causticMap;
	map.clear();
	map.setNumPaths(0);
	map.setNumThreadsPKDtree(1);
}

using tavrosa_test::logCount;

} // namespace caustictest

#endif
