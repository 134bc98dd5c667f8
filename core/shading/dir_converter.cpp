/*
 * Fills the four look-up tables in one go at construction, taking each cosine as the sine a
 * quarter turn further on; the theta tables end at index 254, one step short of pi.
 */
#include "core/shading/dir_converter.h"

#include "core/foundation/sample_utils.h"

namespace tavrosa
{

dirConverter_t::dirConverter_t()
{
    const double thetaStep = 3.141592653589793 / 255.0;
    const double phiStep = 2.0 * 3.141592653589793 / 256.0;
    for(int i = 0; i < 255; ++i)
    {
        const float angle = static_cast<float>(static_cast<float>(i) * thetaStep);
        cosTheta[i] = fastSin(angle + 1.5707964f);
        sinTheta[i] = fastSin(angle);
    }
    for(int i = 0; i < 256; ++i)
    {
        const float angle = static_cast<float>(static_cast<float>(i) * phiStep);
        cosPhi[i] = fastSin(angle + 1.5707964f);
        sinPhi[i] = fastSin(angle);
    }
}

} // namespace tavrosa
