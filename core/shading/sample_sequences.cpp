/*
 * Produces low-discrepancy sample values for numbered points. haltonSequence_t is the one stateful
 * generator: restartAt places it at an index and each next() steps from the stored value, so one
 * object yields its points in order. The free functions compute a point directly from its index,
 * and a scramble value or digit permutation decorrelates sequences that share indices. Results are
 * clamped at the end because rounding, above all to float, can reach 1.
 */
#include "core/shading/sample_sequences.h"

#include "core/foundation/faure.h"
#include "core/foundation/sample_utils.h"

namespace tavrosa
{

// Indexed by dimension together with haltonInversePrimes and faure, so the three must stay
// aligned. Entry 0 is a placeholder, and dimension 1 uses base 2.
const unsigned int haltonPrimes[50] = {1,   2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,
                                       41,  43,  47,  53,  59,  61,  67,  71,  73,  79,  83,  89,  97,
                                       101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163,
                                       167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227};

const double haltonInversePrimes[50] = {
    1.000000000, 0.500000000, 0.333333333, 0.200000000, 0.142857143, 0.090909091, 0.076923077, 0.058823529,
    0.052631579, 0.043478261, 0.034482759, 0.032258065, 0.027027027, 0.024390244, 0.023255814, 0.021276596,
    0.018867925, 0.016949153, 0.016393443, 0.014925373, 0.014084507, 0.013698630, 0.012658228, 0.012048193,
    0.011235955, 0.010309278, 0.009900990, 0.009708738, 0.009345794, 0.009174312, 0.008849558, 0.007874016,
    0.007633588, 0.007299270, 0.007194245, 0.006711409, 0.006622517, 0.006369427, 0.006134969, 0.005988024,
    0.005780347, 0.005586592, 0.005524862, 0.005235602, 0.005181347, 0.005076142, 0.005025126, 0.004739336,
    0.004484305, 0.004405286};

// Mirrors the base-b digits of i about the radix point: in base 2, 6 is 110 and gives 0/2 + 1/4 +
// 1/8 = 0.375. The following next() returns point i + 1.
void haltonSequence_t::restartAt(unsigned int i)
{
    const unsigned int b = static_cast<unsigned int>(base);
    double f = invBase;
    double h = 0.0;
    while(i > 0)
    {
        h += static_cast<double>(i % b) * f;
        i /= b;
        f *= invBase;
    }
    value = h;
}

float haltonSequence_t::next()
{
    // The small margin keeps a sum that rounding left just under 1 from passing as room for
    // another step.
    double r = 0.9999999999 - value;
    // Within 1e-10 of 1 (base 2 at index 2^32 - 1) the margin would leave no power below r and
    // the search below would never end; the exact distance to 1 still finds the carry.
    if(!(r > 0.0)) r = 1.0 - value;
    if(!(r > 0.0))
        value = 0.0; // not a point of the sequence: start over
    else if(invBase < r)
        value += invBase;
    else
    {
        double hh;
        double h = invBase;
        // Finds the first digit that can grow without a carry. In base 2 from 0.75, it stops at hh
        // = 0.25, h = 0.125, and the value becomes 0.75 + 0.375 - 1 = 0.125.
        do
        {
            hh = h;
            h *= invBase;
        } while(h >= r);
        value += hh + h - 1.0;
    }
    const float v = static_cast<float>(value);
    if(v >= 1.f) return 1.f;
    if(v <= 0.f) return 0.f;
    return v;
}

float sobolSample(std::uint32_t index, std::uint32_t scramble)
{
    std::uint32_t r = scramble;
    // Each set index bit XORs in its direction number, derived from the previous one. Unscrambled,
    // index 3 gives 0x80000000 ^ 0xC0000000 = 0x40000000, or 0.25.
    for(std::uint32_t v = 1u << 31; index; index >>= 1, v ^= v >> 1)
        if(index & 1) r ^= v;
    const float f = static_cast<float>(static_cast<double>(r) * 2.3283064365386963e-10);
    if(f >= 1.f) return 1.f;
    if(f <= 0.f) return 0.f;
    return f;
}

double scrambledHalton(int dimension, std::uint32_t index)
{
    double result;
    if(dimension < 50)
    {
        // Base 1 would never shrink the index, and the loop would not end.
        if(dimension < 1) dimension = 1;
        const std::uint32_t base = haltonPrimes[dimension];
        const int *perm = faure[dimension];
        const double q = haltonInversePrimes[dimension];
        double w = q;
        double sum = 0.0;
        double x = static_cast<double>(index);
        while(index != 0)
        {
            sum += static_cast<double>(perm[index % base]) * w;
            x *= q;
            index = static_cast<std::uint32_t>(x);
            w *= q;
        }
        result = sum;
    }
    else
        result = static_cast<double>(minStdRandom());

    if(result >= 1.0) return 1.0;
    // Index 0 sums to zero; the floor keeps the result strictly positive.
    if(result <= 1e-36) return 1e-36;
    return result;
}

float RI_vdC(std::uint32_t bits, std::uint32_t scramble)
{
    // Reverses the bits by swapping ever smaller groups: 6 becomes 0x60000000, or 0.375
    // unscrambled.
    bits = (bits << 16) | (bits >> 16);
    bits = ((bits & 0x00ff00ffu) << 8) | ((bits & 0xff00ff00u) >> 8);
    bits = ((bits & 0x0f0f0f0fu) << 4) | ((bits & 0xf0f0f0f0u) >> 4);
    bits = ((bits & 0x33333333u) << 2) | ((bits & 0xccccccccu) >> 2);
    bits = ((bits & 0x55555555u) << 1) | ((bits & 0xaaaaaaaau) >> 1);
    bits ^= scramble;
    const float f = static_cast<float>(static_cast<double>(bits) * 2.3283064365386963e-10);
    if(f >= 1.f) return 1.f;
    if(f <= 0.f) return 0.f;
    return f;
}

} // namespace tavrosa
