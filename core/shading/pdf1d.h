#ifndef TAVROSA_CORE_SHADING_PDF1D_H
#define TAVROSA_CORE_SHADING_PDF1D_H

namespace tavrosa
{

// Builds the normalised cumulative table of a step function of n equal bins over [0, 1]:
// cdf[0] = 0, cdf[n] = 1, and integral = the mean of the values. The running sum is kept in
// double precision. With a non-positive (or non-finite) integral there is nothing to normalise
// by, and the table is left uniform (cdf[i] = i / n) so that it never holds a NaN.
void integrateStepFunction(const float *values, int n, float &integral, float *cdf);

// A piecewise-constant distribution over n equal bins, sampled by inverting its cumulative
// table: to a bin (SampleIndex) or to a continuous position in [0, n) (Sample).
class pdf1D_t
{
public:
    // n <= 0 gives an empty distribution (count 0) that allocates nothing; an all-zero (or
    // otherwise non-positive) array gives integral 0, integralInv 0 and so every density 0:
    // callers that care check `integral > 0`.
    pdf1D_t(const float *f, int n);
    ~pdf1D_t();
    pdf1D_t(const pdf1D_t &) = delete;
    pdf1D_t &operator=(const pdf1D_t &) = delete;

    // The bin whose cumulative range holds u, its density written to pdf. u = 0 gives bin 0. A u
    // above 1 gives count, which is no bin: nothing is written to pdf then and the caller must
    // treat an index of count or more as out of range.
    int SampleIndex(float u, float *pdf) const;
    // A position in [0, count]: the bin holding u plus the fraction of u within its range. u is
    // meant to lie in [0, 1]; values outside are held to that range (NaN counts as 0) after the
    // error line, so the result always lies within the table.
    float Sample(float u, float *pdf) const;

    float *values = nullptr;
    float *cdf = nullptr;
    float integral = 0.f;
    float integralInv = 0.f;
    float countInv = 0.f;
    int count = 0;
};

} // namespace tavrosa

#endif
