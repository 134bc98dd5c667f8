#ifndef TAVROSA_CORE_SHADING_DIR_CONVERTER_H
#define TAVROSA_CORE_SHADING_DIR_CONVERTER_H

namespace tavrosa
{

// Cosines and sines of a fixed grid of polar (0..254, steps of pi/255) and azimuth (0..255,
// steps of 2pi/256) angles, so that a direction stored as two byte-sized angle indices can be
// turned back into a vector by table look-ups.
class dirConverter_t
{
public:
    dirConverter_t();

    float cosPhi[256];
    float sinPhi[256];
    float cosTheta[255];
    float sinTheta[255];
};

// The core library's one instance, built when the library is loaded.
extern dirConverter_t dirconverter;

} // namespace tavrosa

#endif
