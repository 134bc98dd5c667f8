/*
 * Sets up and resets the per-sample render state, and measures how near a hit lies to its
 * triangle's edges.
 */
#include "core/shading/surface.h"

#include <limits>

namespace tavrosa {

renderState_t::renderState_t(random_t* rand)
    : rayDepth(0), sampleIndex(0), splitFactor(1), splitOffset(0), decorrelation1(0.f),
      decorrelation2(0.f), pixelIndex(0), threadID(0), pixelScramble(0), camera(nullptr),
      dispersionAllowed(true), specularBounce(false), wavelength(0.f), time(0.f),
      materialScratch(nullptr), random(rand)
{
}

// Such a state has a null generator, so it does not suit code that draws from random.
renderState_t::renderState_t() : renderState_t(nullptr) {}

// The specularBounce flag, camera and scratch pointer keep their values too.
void renderState_t::setDefaults()
{
	rayDepth = 0;
	dispersionAllowed = true;
	splitFactor = 1;
	splitOffset = 0;
	decorrelation1 = 0.f;
	decorrelation2 = 0.f;
}

float surfacePoint_t::getDistToNearestEdge() const
{
	if (!hitData.edge1 || !hitData.edge2) return std::numeric_limits<float>::infinity();
	const vector3d_t& e1 = *hitData.edge1;
	const vector3d_t& e2 = *hitData.edge2;
	const float dAB = e1.length() * hitData.b1;
	const float dAC = e2.length() * hitData.b2;
	const float dBC = (e1 + e2).length() * 0.5f * hitData.b0;
	float d = dAB < dAC ? dAB : dAC;
	return d < dBC ? d : dBC;
}

} // namespace tavrosa
