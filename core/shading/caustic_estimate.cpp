// The caustic light leaving a surface point: a density estimate over the nearest photons of the
// session's caustic map, each weighted by the material's BSDF for its arrival direction and by
// the two-dimensional biweight kernel (3 / (pi r^2)) (1 - d^2 / r^2)^2, which integrates to 1 over
// the disc of radius r. Render threads call it at once; it only reads the map.

#include <algorithm>
#include <vector>

#include "core/foundation/color.h"
#include "core/foundation/per_thread.h"
#include "core/foundation/session.h"
#include "core/shading/material.h"
#include "core/shading/mc_integrator.h"
#include "core/shading/photon_map.h"
#include "core/shading/surface.h"

namespace tavrosa {

namespace {

constexpr double invPi = 0.31830988618379067154;

} // namespace

color_t mcIntegrator_t::estimateCausticPhotons(renderState_t& state, const surfacePoint_t& sp,
                                               const vector3d_t& wo) const
{
	const photonMap_t* const causticMap = session.causticMap;
	if(!causticMap || !causticMap->ready() || !sp.material) return color_t(0.f);
	// No room for a photon, or no paths to divide the gathered power by: no estimate.
	if(causticSearchCount <= 0 || causticMap->nPaths() <= 0) return color_t(0.f);

	// One result buffer per thread, grown to the largest search it has seen, so that shading a
	// point allocates nothing once the buffer is large enough.
	// A search never finds more than the map holds: room for one more than that behaves exactly
	// like any larger count (the kernel keeps the search radius) and bounds the buffer.
	static perThread_t<std::vector<foundPhoton_t>> buffers;
	std::vector<foundPhoton_t>& found = buffers.get();
	const unsigned K = static_cast<unsigned>(std::min<long long>(causticSearchCount, causticMap->nPhotons() + 1LL));
	if(found.size() < K) found.resize(K);

	const float searchSqRadius = causticRadius * causticRadius;
	float sqRadius = searchSqRadius;
	const int n = causticMap->gather(sp.P, found.data(), K, sqRadius);
	if(n <= 0) return color_t(0.f);
	// K photons all at the point itself shrink the kernel to nothing; the search disc is then the
	// narrowest one the estimate can stand on.
	if(!(sqRadius > 0.f)) sqRadius = searchSqRadius;

	// Photons read from a map file carry no direction. Such a photon is taken to have arrived
	// along the shading normal on the viewer's side: a photon stored on the far side of an opaque
	// surface could not be seen from here anyway, and a material that tests on which side the
	// light lies would otherwise reflect none of a loaded map.
	const vector3d_t N(sp.N);
	const vector3d_t viewerSideN = (vector3d_t(sp.Ng) * wo < 0.f) ? N * -1.f : N;

	const float k = 1.f / sqRadius;
	const float threeK = 3.f * k;
	color_t sum(0.f);
	for(int i = 0; i < n; ++i)
	{
		const photon_t* const photon = found[i].photon;
		const vector3d_t& wl = photon->direction.null() ? viewerSideN : photon->direction;
		const color_t f = sp.material->evalBSDF(state, sp, wo, wl, bsdfAll, false);
		const float t = 1.f - found[i].distSquare * k;
		const float w = static_cast<float>(static_cast<double>(threeK) * invPi * (static_cast<double>(t) * t));
		sum += (f * w) * photon->color;
	}
	return sum * (1.f / static_cast<float>(causticMap->nPaths()));
}

} // namespace tavrosa
