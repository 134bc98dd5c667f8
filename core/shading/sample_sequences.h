#ifndef TAVROSA_CORE_SHADING_SAMPLE_SEQUENCES_H
#define TAVROSA_CORE_SHADING_SAMPLE_SEQUENCES_H

// The quasi-random sequences the renderer, the estimators, the caustic photons and the materials
// draw their sample numbers from: an incremental Halton dimension, the second Sobol dimension and
// Faure-scrambled Halton dimensions (which fall back on the shared minimal-standard generator
// `myseed` from dimension 50 on).

#include <cstdint>

namespace tavrosa
{

// Bases of the scrambled Halton dimensions 0 to 49: 1, then the first 49 primes (2 ... 227).
extern const unsigned int haltonPrimes[50];
// Their reciprocals rounded to nine decimals (0.333333333, ...): these rounded values, not the
// exact reciprocals, are what the sequence uses.
extern const double haltonInversePrimes[50];

// One dimension of a Halton sequence, stepped point by point.
class haltonSequence_t
{
public:
    haltonSequence_t() = default;
    explicit haltonSequence_t(int b) { setBase(b); }
    void setBase(int b)
    {
        base = b;
        invBase = 1.0 / static_cast<double>(b);
        value = 0.0;
    }
    // value = the radical inverse of i in the base.
    void restartAt(unsigned int i);
    // Advances to the next point and returns it as a float in [0, 1].
    float next();
    // The current point.
    double getValue() const { return value; }

    int base = 2;
    double invBase = 0.5;
    double value = 0.0;
};

// Second dimension of the Sobol sequence, XOR-scrambled; in [0, 1].
float sobolSample(std::uint32_t index, std::uint32_t scramble = 0);

// Faure-scrambled radical inverse of dimension 1 to 49 (dimension 0 and below, whose base 1 has
// no digits, are taken as dimension 1); from dimension 50 on the next number of `myseed`.
// Clamped to [1e-36, 1].
double scrambledHalton(int dimension, std::uint32_t index);

// Base-2 radical inverse (the index's 32 bits reversed) XOR-scrambled, times 2^-32; in [0, 1].
float RI_vdC(std::uint32_t bits, std::uint32_t scramble = 0);

// Shifts a sample number in [0, 1] by an offset in [0, 1], wrapping around at 1.
inline float addMod1(float a, float b)
{
    const float s = a + b;
    return s > 1.f ? s - 1.f : s;
}

} // namespace tavrosa

#endif
