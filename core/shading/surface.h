#ifndef TAVROSA_CORE_SHADING_SURFACE_H
#define TAVROSA_CORE_SHADING_SURFACE_H

// The plain records that travel with one camera sample: the per-thread render state, the surface
// point of a hit, the thread's random generator, the BSDF flag bits and the visibility codes.
// Plug-ins use them as they stand, so member order and meaning are part of their interface.

#include <cstdint>

#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"
#include "core/geometry/intersect_data.h"

namespace tavrosa {

class material_t;
class light_t;
class object3d_t;
class camera_t;

// BSDF components a material reports.
enum bsdfFlags_t : unsigned
{
	bsdfNone = 0x000,
	bsdfSpecular = 0x001,
	bsdfGlossy = 0x002,
	bsdfDiffuse = 0x004,
	bsdfDispersive = 0x008,
	bsdfReflect = 0x010,
	bsdfTransmit = 0x020,
	bsdfFilter = 0x040,
	bsdfEmit = 0x080,
	bsdfVolumetric = 0x100,
	bsdfAll = 0x7F
};

// Who sees a material and whether it blocks light.
enum visibility_t : int
{
	visNormal = 0,       // seen by camera rays, casts shadows
	visNoShadows = 1,    // seen, casts no shadows
	visShadowsOnly = 2,  // not seen, casts shadows
	visInvisible = 3     // neither
};

// Per-thread generator: a multiply-with-carry step with the constant 30903.
struct random_t
{
	uint32_t c;
	uint32_t seed;

	explicit random_t(uint32_t s = 123) : c(30903), seed(s) {}

	// A number in [0, 1).
	float operator()()
	{
		seed = c * (seed & 0xFFFF) + (seed >> 16);
		return static_cast<float>(seed & 0xFFFFFF) * (1.f / 16777216.f);
	}
};

// Per-thread, per-sample state; owned by one render thread, never shared.
struct renderState_t
{
	int rayDepth;
	int sampleIndex;
	int splitFactor;
	int splitOffset;
	float decorrelation1;
	float decorrelation2;
	std::int64_t pixelIndex;  // y x camera width + x: beyond 32 bits for very wide cameras
	int threadID;
	uint32_t pixelScramble;
	const camera_t* camera;
	bool dispersionAllowed;
	bool specularBounce;
	float wavelength;
	float time;
	void* materialScratch;
	random_t* random;  // fixed for the record's lifetime

	explicit renderState_t(random_t* rand);
	renderState_t();

	// Back to the start of a camera ray's recursion; sample numbers, time and wavelength stay.
	void setDefaults();
};

// Everything known about one ray hit, filled by the surface description of the primitive hit.
struct surfacePoint_t
{
	const material_t* material;
	const light_t* light;
	const object3d_t* object;
	const void* hitPrimitive;
	intersectData_t hitData;
	normal_t N;        // shading normal, unit length
	normal_t Ng;       // geometric normal
	normal_t orcoNg;   // geometric normal in undeformed object coordinates
	point3d_t P;
	point3d_t orcoP;
	bool hasUV;
	bool hasOrco;
	int primIndex;
	float U, V;
	vector3d_t NU, NV;          // tangents that with N form the shading frame
	vector3d_t dPdU, dPdV;      // normalised position derivatives
	vector3d_t dSdU, dSdV;      // the derivatives in the shading frame
	vector3d_t dPdUraw, dPdVraw; // un-normalised derivatives, for ray differentials
	const diffRay_t* diffRay;

	// Clears only the hit record and the differential ray; the surface description writes the rest.
	surfacePoint_t() : hitData(), diffRay(nullptr) {}

	// Distance from the hit to the nearest edge of the hit triangle; +infinity without edges.
	float getDistToNearestEdge() const;
};

} // namespace tavrosa

#endif
