#ifndef TAVROSA_TESTS_SHADING_MC_TEST_SUPPORT_H
#define TAVROSA_TESTS_SHADING_MC_TEST_SUPPORT_H

// Doubles and a rig for the Monte-Carlo estimator tests: an environment that loaded the test
// plug-ins (Lambert material, point light, direct-lighting integrator), a scene whose tree the
// test builds, quads and boxes, a probe integrator that opens the protected estimators and
// records every integrate call, and materials and lights with behaviour a test can set.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_passes.h"
#include "core/film/render_passes.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "core/geometry/scene.h"
#include "core/shading/camera.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/mc_integrator.h"
#include "tests/common/render_settings.h"
#include "core/shading/surface.h"
#include "core/shading/volume.h"

namespace mctest {

using namespace tavrosa;

constexpr float kPi = 3.14159265358979f;

// A scene whose acceleration tree the test builds without camera, film or integrators.
class testScene_t : public scene_t
{
public:
	explicit testScene_t(const renderEnvironment_t* env) : scene_t(env) {}
	bool build() { return rebuildTrees(); }
};

// An environment whose camera table a test may fill (it owns the cameras it is given).
class testEnv_t : public renderEnvironment_t
{
public:
	void addCamera(const std::string& name, camera_t* camera)
	{
		camera->set_camera_name(name);
		cameras[name] = camera;
	}
	renderPasses_t& passes() { return renderPasses; }
	// Whether every factory of the test plug-in is registered.
	bool hasTestPlugin() const
	{
		return materialFactories.count("test_lambert") && materialFactories.count("test_mirror") &&
		       materialFactories.count("test_glossy") && lightFactories.count("test_point") &&
		       integratorFactories.count("test_directlight") && integratorFactories.count("test_clearvolume");
	}
};

// The probe integrator: the estimators made public, the settings the tests vary, and an
// integrate that records what it is asked and then either answers with a fixed colour or, with
// `recurse`, shades the hit the way a concrete integrator does (prepare the BSDF in its own
// scratch memory, then the secondary rays).
class probeMC_t : public mcIntegrator_t
{
public:
	struct call_t
	{
		int depth;
		int splitFactor;
		int splitOffset;
		float deco1, deco2;
		float wavelength;
		bool dispersionAllowed;
		point3d_t from;
		vector3d_t dir;
		float tmin;
		bool hasDifferentials;
		vector3d_t xDir;
	};

	explicit probeMC_t(scene_t* s)
	{
		setScene(s);
		type = SURFACE;
		integratorName = "ProbeMC";
	}

	using mcIntegrator_t::doLightEstimation;
	using mcIntegrator_t::estimateAllDirectLight;
	using mcIntegrator_t::estimateOneDirectLight;
	using mcIntegrator_t::recursiveRaytrace;
	using mcIntegrator_t::sampleAmbientOcclusion;
	using mcIntegrator_t::sampleAmbientOcclusionPass;
	using mcIntegrator_t::sampleAmbientOcclusionPassClay;
	using mcIntegrator_t::lights;
	using mcIntegrator_t::maxRayDepth;
	using mcIntegrator_t::transparentShadows;
	using mcIntegrator_t::shadowDepth;
	using mcIntegrator_t::occlusionSamples;
	using mcIntegrator_t::occlusionDistance;
	using mcIntegrator_t::occlusionColor;

	void setLightMultiplier(float m) { AA_light_sample_multiplier = m; }
	void setDiffRays(bool on) { diffRaysEnabled = on; }

	colorA_t integrate(renderState_t& state, diffRay_t& ray, colorPasses_t& passes, int additionalDepth) const override
	{
		{
			std::lock_guard<std::mutex> lock(mutex);
			calls.push_back({state.rayDepth, state.splitFactor, state.splitOffset, state.decorrelation1,
			                 state.decorrelation2, state.wavelength, state.dispersionAllowed, ray.from, ray.dir, ray.tmin,
			                 ray.hasDifferentials, ray.xDir});
		}
		if(!recurse) return answer;
		void* const parentScratch = state.materialScratch;
		alignas(16) unsigned char scratch[256];
		state.materialScratch = scratch;
		color_t col(0.f);
		float alpha = answer.A;
		surfacePoint_t sp;
		if(scene->intersect(ray, sp))
		{
			unsigned bsdfs = 0;
			sp.material->prepareBSDF(state, sp, bsdfs);
			vector3d_t wo = -ray.dir;
			col = answer;
			recursiveRaytrace(state, ray, bsdfs, sp, wo, col, alpha, passes, additionalDepth);
		}
		state.materialScratch = parentScratch;
		return colorA_t(col, alpha);
	}

	std::vector<call_t> takeCalls()
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<call_t> out;
		out.swap(calls);
		return out;
	}

	bool recurse = false;
	colorA_t answer{1.f, 1.f, 1.f, 1.f};
	mutable std::mutex mutex;
	mutable std::vector<call_t> calls;
};

// A material whose components, samples and specular directions the test sets. Defaults: no
// components, black everywhere.
class scriptedMaterial_t : public material_t
{
public:
	scriptedMaterial_t() = default;

	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& bsdfTypes) const override { bsdfTypes = bsdfFlags; }
	// The sum of the diffuse and glossy values the asked components include.
	color_t evalBSDF(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&,
	                 unsigned components, bool) const override
	{
		color_t f(0.f);
		if(components & bsdfDiffuse) f += diffuseEval;
		if(components & bsdfGlossy) f += glossyEval;
		return f;
	}
	color_t sample(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, vector3d_t& wi, sample_t& s,
	               float& W) const override
	{
		++sampleCalls;
		sampledS1.push_back(s.s1);
		sampledS2.push_back(s.s2);
		askedSampleFlags.push_back(s.flags);
		wi = sampleDir ? sampleDir(sp, wo, s) : vector3d_t(sp.N);
		s.pdf = samplePdf;
		s.sampledFlags = sampledFlags;
		W = sampleWeight;
		return sampleColor;
	}
	color_t sample(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo, vector3d_t* const dir,
	               color_t& tcol, sample_t& s, float* const W) const override
	{
		++sampleCalls;
		dir[0] = sampleDir ? sampleDir(sp, wo, s) : vector3d_t(sp.N);
		dir[1] = -dir[0];
		s.pdf = samplePdf;
		s.sampledFlags = sampledFlags;
		W[0] = W[1] = sampleWeight;
		tcol = sampleColor;
		(void)state;
		return sampleColor;
	}
	void getSpecular(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, bool& reflect,
	                 bool& refract, vector3d_t* const dir, color_t* const col) const override
	{
		reflect = specReflect;
		refract = specRefract;
		const vector3d_t N(sp.N);
		dir[0] = 2.f * (N * wo) * N - wo;
		dir[1] = -wo;
		col[0] = col[1] = color_t(1.f);
	}
	float pdf(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&,
	          unsigned components) const override
	{
		askedPdfFlags.push_back(components);
		return pdfValue;
	}
	color_t emit(const renderState_t&, const surfacePoint_t&, const vector3d_t&) const override { return emission; }
	bool isTransparent() const override { return transparent; }
	color_t getTransparency(const renderState_t&, const surfacePoint_t&, const vector3d_t&) const override
	{
		return transparency;
	}
	const volumeHandler_t* getVolumeHandler(bool inside) const override { return inside ? volInside : volOutside; }

	void setFlags(unsigned f) { bsdfFlags = f; }
	void setTransparentBias(float factor, bool multiplyDepth)
	{
		transparentBiasFactor = factor;
		transparentBiasMultiplyRayDepth = multiplyDepth;
	}
	void setWireFrame(float thickness, float exponent, const color_t& color)
	{
		wireFrameThickness = thickness;
		wireFrameExponent = exponent;
		wireFrameColor = color;
	}

	color_t diffuseEval{0.f}, glossyEval{0.f};
	std::function<vector3d_t(const surfacePoint_t&, const vector3d_t&, const sample_t&)> sampleDir;
	float samplePdf = 1.f;
	unsigned sampledFlags = 0;
	float sampleWeight = 1.f;
	color_t sampleColor{1.f};
	bool specReflect = false, specRefract = false;
	color_t emission{0.f};
	bool transparent = false;
	color_t transparency{0.f};
	const volumeHandler_t* volInside = nullptr;
	const volumeHandler_t* volOutside = nullptr;
	// Written by the const sampling calls of single-threaded tests.
	mutable int sampleCalls = 0;
	mutable std::vector<float> sampledS1, sampledS2;
	mutable std::vector<unsigned> askedSampleFlags, askedPdfFlags;
	float pdfValue = 0.f;
};

// A disc light of radius R centred at c facing down (-z) with uniform radiance Le; its samples
// are uniform over the disc's area (pdf converted to solid angle) and it can be hit by BSDF
// samples when intersectable.
class discLight_t : public light_t
{
public:
	discLight_t(const point3d_t& centre, float radius, const color_t& radiance, bool canHit, int samples)
	    : light_t(true, true), c(centre), R(radius), Le(radiance), hittable(canHit), numSamples(samples)
	{
	}
	color_t getPower() const override { return Le * (kPi * R * R * kPi); }
	color_t shootPhoton(float, float, float, float, ray_t&, float& ipdf) const override
	{
		ipdf = 0.f;
		return color_t(0.f);
	}
	bool isDiracLight() const override { return false; }
	bool sampleIllumination(const surfacePoint_t& sp, lightSample_t& s, ray_t& wi) const override
	{
		++sampleCalls;
		firstS1.push_back(s.s1);
		const float r = R * std::sqrt(s.s1);
		const float phi = 2.f * kPi * s.s2;
		const point3d_t p(c.x + r * std::cos(phi), c.y + r * std::sin(phi), c.z);
		vector3d_t d = p - sp.P;
		const float dist2 = d.lengthSqr();
		const float dist = std::sqrt(dist2);
		d = d * (1.f / dist);
		const float cosLight = d.z;  // the disc faces -z, towards the point
		if(cosLight <= 0.f) return false;
		wi.dir = d;
		wi.tmax = dist;
		s.col = Le;
		s.pdf = forcedPdf >= 0.f ? forcedPdf : dist2 / (cosLight * kPi * R * R);
		return true;
	}
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
	bool isIntersectable() const override { return hittable; }
	bool intersect(const ray_t& ray, float& t, color_t& col, float& ipdf) const override
	{
		if(ray.dir.z <= 0.f) return false;  // only rays going up reach its face
		const float dist = (c.z - ray.from.z) / ray.dir.z;
		if(dist <= 0.f) return false;
		const point3d_t p = ray.from + dist * ray.dir;
		const float dx = p.x - c.x, dy = p.y - c.y;
		if(dx * dx + dy * dy > R * R) return false;
		const float cosLight = ray.dir.z / ray.dir.length();
		t = dist;
		col = Le;
		ipdf = cosLight * kPi * R * R / (dist * dist);
		return true;
	}
	int getNumSamples() const override { return numSamples; }

	point3d_t c;
	float R;
	color_t Le;
	bool hittable;
	int numSamples;
	float forcedPdf = -1.f;
	mutable int sampleCalls = 0;
	mutable std::vector<float> firstS1;
};

// A point light that the test can switch off (its illumination query then fails).
class testPointLight_t : public light_t
{
public:
	testPointLight_t(const point3d_t& p, const color_t& intensity) : light_t(true, true), from(p), I(intensity) {}
	color_t getPower() const override { return I; }
	color_t shootPhoton(float, float, float, float, ray_t&, float& ipdf) const override
	{
		ipdf = 0.f;
		return color_t(0.f);
	}
	bool isDiracLight() const override { return true; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t& sp, color_t& col, ray_t& wi) const override
	{
		if(!on) return false;
		vector3d_t d = from - sp.P;
		const float dist = d.length();
		wi.dir = d * (1.f / dist);
		wi.tmax = dist;
		col = I * (1.f / (dist * dist));
		return true;
	}
	point3d_t from;
	color_t I;
	bool on = true;
};

// A volume handler that attenuates by a fixed colour.
class greyVolume_t : public volumeHandler_t
{
public:
	explicit greyVolume_t(float f) : factor(f) {}
	bool transmittance(const renderState_t&, const ray_t&, color_t& col) const override
	{
		col = color_t(factor);
		return true;
	}
	float factor;
};

// Looks straight down from z = 3 onto the square [-2, 2]^2: pixel (i, j) covers x from
// -2 + i / 4, y from -2 + j / 4. Neighbour rays are parallel, one pixel (0.25) apart.
class downCamera_t : public camera_t
{
public:
	explicit downCamera_t(int n)
	{
		resx = resy = n;
		position = point3d_t(0.f, 0.f, 3.f);
		nearClipDistance = 0.f;
		farClipDistance = -1.f;
	}
	void setAxis(const vector3d_t&, const vector3d_t&, const vector3d_t&) override {}
	ray_t generateRay(float px, float py, float, float, float& wt) const override
	{
		wt = 1.f;
		return ray_t(point3d_t(worldX(px), worldX(py), 3.f), vector3d_t(0.f, 0.f, -1.f));
	}
	point3d_t pointToScreen(const point3d_t& p) const override { return p; }
	static float worldX(float px) { return -2.f + px * 0.25f; }
};

// The test plug-ins, a scene over them and helpers to build geometry and find hits.
class mcRig_t
{
public:
	mcRig_t() : scene(&env)
	{
		tavLog.setConsoleMasterVerbosity("mute");
		folderFound = env.loadPlugins(TAV_TEST_PLUGIN_DIR);
		env.setScene(&scene);
		scene.setMode(0);
	}
	~mcRig_t() { env.setScene(nullptr); }

	// A fatal test failure, with the reason, unless the test plug-in and all its factories were
	// loaded; without it the tests would shade with null materials and crash.
	void requirePlugin() const
	{
		ASSERT_TRUE(folderFound) << "plug-in folder " << TAV_TEST_PLUGIN_DIR << " not found";
		ASSERT_TRUE(env.hasTestPlugin()) << "the test plug-in mc_test_plugin was not loaded from "
		                                 << TAV_TEST_PLUGIN_DIR << " (build the target mc_test_plugin)";
	}

	// A Lambert material of the test plug-in with the given reflectance.
	material_t* lambert(const std::string& name, float reflectance)
	{
		paraMap_t params;
		params["type"] = std::string("test_lambert");
		params["color"] = colorA_t(reflectance, reflectance, reflectance, 1.f);
		std::list<paraMap_t> nodes;
		return env.createMaterial(name, params, nodes);
	}

	void begin() { ASSERT_TRUE(scene.startGeometry()); }
	void end()
	{
		ASSERT_TRUE(scene.endGeometry());
		ASSERT_TRUE(scene.build());
	}

	// A quad p0 p1 p2 p3 (two triangles, normal by the right-hand rule) with U along p0->p1 and V
	// along p0->p3 from 0 to 1.
	void quad(const point3d_t& p0, const point3d_t& p1, const point3d_t& p2, const point3d_t& p3,
	          const material_t* mat, int objIndex = 0)
	{
		ASSERT_TRUE(scene.startTriMesh(nextId++, 4, 2, false, true, TRIANGLE_MESH, objIndex));
		scene.addVertex(p0);
		scene.addVertex(p1);
		scene.addVertex(p2);
		scene.addVertex(p3);
		const int u0 = scene.addUV(0.f, 0.f), u1 = scene.addUV(1.f, 0.f), u2 = scene.addUV(1.f, 1.f),
		          u3 = scene.addUV(0.f, 1.f);
		ASSERT_TRUE(scene.addTriangle(0, 1, 2, u0, u1, u2, mat));
		ASSERT_TRUE(scene.addTriangle(0, 2, 3, u0, u2, u3, mat));
		ASSERT_TRUE(scene.endTriMesh());
	}
	// The horizontal square z = h, |x|, |y| <= s, facing +z.
	void floor(float s, float h, const material_t* mat, int objIndex = 0)
	{
		quad(point3d_t(-s, -s, h), point3d_t(s, -s, h), point3d_t(s, s, h), point3d_t(-s, s, h), mat, objIndex);
	}
	// The six faces of the cube of half size s around the origin.
	void box(float s, const material_t* mat)
	{
		floor(s, -s, mat);
		floor(s, s, mat);
		quad(point3d_t(-s, -s, -s), point3d_t(s, -s, -s), point3d_t(s, -s, s), point3d_t(-s, -s, s), mat);
		quad(point3d_t(-s, s, -s), point3d_t(s, s, -s), point3d_t(s, s, s), point3d_t(-s, s, s), mat);
		quad(point3d_t(-s, -s, -s), point3d_t(-s, s, -s), point3d_t(-s, s, s), point3d_t(-s, -s, s), mat);
		quad(point3d_t(s, -s, -s), point3d_t(s, s, -s), point3d_t(s, s, s), point3d_t(s, -s, s), mat);
	}

	// The hit of a ray straight down onto the point (x, y) from height 10 (or up from below).
	surfacePoint_t hitBelow(float x, float y, float fromZ = 10.f)
	{
		diffRay_t ray(point3d_t(x, y, fromZ), vector3d_t(0.f, 0.f, fromZ > 0.f ? -1.f : 1.f));
		surfacePoint_t sp;
		EXPECT_TRUE(scene.intersect(ray, sp)) << "no surface below (" << x << ", " << y << ")";
		return sp;
	}

	testEnv_t env;
	testScene_t scene;
	unsigned nextId = 1;
	bool folderFound = false;
};

// A pass set with the given internal passes (and what they depend on).
inline std::unique_ptr<renderPasses_t> passSet(const std::vector<intPassTypes_t>& types)
{
	std::unique_ptr<renderPasses_t> rp(new renderPasses_t());
	for(intPassTypes_t t : types) rp->intPass_add(t);
	return rp;
}

// One box-filtered sample per pixel of an n x n linear image (see tests/common/render_settings.h).
inline paraMap_t renderSettings(int n) { return tavrosa_test::renderSettings(n, n); }

inline renderState_t freshState()
{
	renderState_t state;
	state.rayDepth = 0;
	state.sampleIndex = 0;
	state.pixelScramble = 0;
	state.threadID = 0;
	state.pixelIndex = 0;
	state.time = 0.f;
	state.wavelength = 0.f;
	state.camera = nullptr;
	return state;
}

} // namespace mctest

#endif
