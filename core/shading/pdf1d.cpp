/*
 * Turns an array of bin values into a cumulative table once, in the constructor, and then answers
 * each query by a binary search in it. integrateStepFunction fills cdf and integral, which
 * SampleIndex and Sample only read. The density reported is the bin's value over the mean of all
 * values, so it is relative to [0, 1] and can exceed 1.
 */
#include "core/shading/pdf1d.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/logger.h"

namespace tavrosa
{

void integrateStepFunction(const float *values, int n, float &integral, float *cdf)
{
    const double delta = 1.0 / static_cast<double>(n);
    double c = 0.0;
    cdf[0] = 0.f;
    for(int i = 1; i < n + 1; ++i)
    {
        // For values {1, 3} delta is 0.5 and c runs 0.5, 2; dividing by the integral 2 leaves the
        // table {0, 0.25, 1}.
        c += static_cast<double>(values[i - 1]) * delta;
        cdf[i] = static_cast<float>(c);
    }
    integral = static_cast<float>(c);
    if(integral > 0.f && std::isfinite(integral))
    {
        // The last entry and integral are the same float, so cdf[n] becomes exactly 1.
        for(int i = 1; i < n + 1; ++i) cdf[i] /= integral;
    }
    else
    {
        for(int i = 1; i < n + 1; ++i) cdf[i] = static_cast<float>(i * delta);
        cdf[n] = 1.f;
    }
}

pdf1D_t::pdf1D_t(const float *f, int n)
{
    // Both samplers test count before they touch the arrays, which stay null here.
    if(n <= 0 || !f) return;
    count = n;
    values = new float[n];
    std::copy(f, f + n, values);
    cdf = new float[n + 1];
    integrateStepFunction(values, n, integral, cdf);
    integralInv = (integral > 0.f && std::isfinite(integral)) ? 1.f / integral : 0.f;
    countInv = 1.f / static_cast<float>(n);
}

pdf1D_t::~pdf1D_t()
{
    delete[] values;
    delete[] cdf;
}

namespace
{

void logBadIndex(float u, const float *ptr, const float *table)
{
    tavLog.out(VL_ERROR) << "Index out of bounds in pdf1D_t::Sample: index, u, ptr, cdf = " << -1 << ", " << u << ", "
                         << static_cast<const void *>(ptr) << ", " << static_cast<const void *>(table) << std::endl;
}

} // namespace

int pdf1D_t::SampleIndex(float u, float *pdf) const
{
    if(count <= 0) return 0;
    // The search would stop at cdf[0] and give index -1, so bin 0 is answered directly.
    if(u == 0.f)
    {
        if(pdf) *pdf = values[0] * integralInv;
        return 0;
    }
    // First entry not below u; a NaN compares below nothing and stops at the start.
    const float *ptr = std::lower_bound(cdf, cdf + count + 1, u);
    // Entry k + 1 closes bin k, hence the step back: in {0, 0.25, 1}, u = 0.5 stops at entry 2 and
    // gives bin 1.
    int index = static_cast<int>(ptr - cdf) - 1;
    if(index < 0)
    {
        logBadIndex(u, ptr, cdf);
        index = 0;
    }
    if(pdf && index < count) *pdf = values[index] * integralInv;
    return index;
}

float pdf1D_t::Sample(float u, float *pdf) const
{
    if(count <= 0)
    {
        if(pdf) *pdf = 0.f;
        return 0.f;
    }
    const float *ptr = std::lower_bound(cdf, cdf + count + 1, u);
    int index = static_cast<int>(ptr - cdf) - 1;
    if(index < 0)
    {
        logBadIndex(u, ptr, cdf);
        index = 0;
    }
    // Past the table's end (u above 1) the last bin takes the sample, so nothing is read beyond
    // the arrays; the fraction below is then clamped with u.
    if(index >= count) index = count - 1;
    if(pdf) *pdf = values[index] * integralInv;
    const float uc = (u > 0.f) ? std::min(u, 1.f) : 0.f;
    const float width = cdf[index + 1] - cdf[index];
    // A bin of value 0 has no width, and the index corrections above can land on one; its start is
    // returned instead of dividing by zero.
    if(!(width > 0.f)) return static_cast<float>(index);
    const float frac = std::min(std::max((uc - cdf[index]) / width, 0.f), 1.f);
    return static_cast<float>(index) + frac;
}

} // namespace tavrosa
