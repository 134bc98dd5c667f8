#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/shading/pdf1d.h"

using namespace tavrosa;

namespace
{

const char *const badIndexLine = "Index out of bounds in pdf1D_t::Sample: index, u, ptr, cdf = -1, ";

int countLines(const std::string &start)
{
    int n = 0;
    for(const logEntry_t &e : tavLog.getMemoryLog())
        if(e.description.compare(0, start.size(), start) == 0) ++n;
    return n;
}

class Pdf1D : public ::testing::Test
{
protected:
    void SetUp() override { tavLog.clearMemoryLog(); }
};

} // namespace

TEST_F(Pdf1D, TwoBins)
{
    const float v[] = {1.f, 3.f};
    pdf1D_t d(v, 2);
    EXPECT_EQ(d.count, 2);
    EXPECT_FLOAT_EQ(d.integral, 2.f);
    EXPECT_FLOAT_EQ(d.integralInv, 0.5f);
    EXPECT_FLOAT_EQ(d.countInv, 0.5f);
    EXPECT_EQ(d.cdf[0], 0.f);
    EXPECT_FLOAT_EQ(d.cdf[1], 0.25f);
    EXPECT_EQ(d.cdf[2], 1.f);

    float pdf = -1.f;
    EXPECT_EQ(d.SampleIndex(0.25f, &pdf), 0);
    EXPECT_FLOAT_EQ(pdf, 0.5f);
    EXPECT_EQ(d.SampleIndex(0.3f, &pdf), 1);
    EXPECT_FLOAT_EQ(pdf, 1.5f);
    EXPECT_FLOAT_EQ(d.Sample(0.625f, &pdf), 1.5f);
    EXPECT_FLOAT_EQ(pdf, 1.5f);
    EXPECT_EQ(countLines(badIndexLine), 0);
}

TEST_F(Pdf1D, ZeroSampleDiffersBetweenDiscreteAndContinuous)
{
    const float v[] = {0.f, 2.f, 2.f};
    pdf1D_t d(v, 3);
    float pdf = -1.f;
    EXPECT_EQ(d.SampleIndex(0.f, &pdf), 0);
    EXPECT_EQ(pdf, 0.f);
    EXPECT_EQ(countLines(badIndexLine), 0);

    // The continuous search has no shortcut for 0: it reports the bad bin and uses bin 0, whose
    // range is empty here, without producing a NaN.
    EXPECT_EQ(d.Sample(0.f, &pdf), 0.f);
    EXPECT_EQ(countLines(std::string(badIndexLine) + "0, "), 1);
    const float nan = std::nanf("");
    EXPECT_EQ(d.SampleIndex(nan, nullptr), 0);
    EXPECT_EQ(countLines(badIndexLine), 2);
}

TEST_F(Pdf1D, EmptyBinNeverChosen)
{
    const float v[] = {1.f, 0.f, 2.f, 0.f, 0.f, 1.f};
    pdf1D_t d(v, 6);
    for(int i = 1; i <= 10000; ++i)
    {
        const float u = i / 10000.f;
        const int bin = d.SampleIndex(u, nullptr);
        ASSERT_GE(bin, 0);
        ASSERT_LT(bin, 6);
        ASSERT_NE(v[bin], 0.f) << "u " << u;
    }
}

TEST_F(Pdf1D, OutOfRangeSamples)
{
    const float v[] = {1.f, 2.f, 3.f, 4.f};
    pdf1D_t d(v, 4);
    float pdf = -7.f;
    EXPECT_EQ(d.SampleIndex(1.5f, &pdf), 4);
    EXPECT_EQ(pdf, -7.f);
    // The continuous form keeps within the table: the last bin, at its end.
    EXPECT_EQ(d.Sample(1.5f, &pdf), 4.f);
    EXPECT_FLOAT_EQ(pdf, 4.f / 2.5f);
    const float s = d.Sample(-0.5f, &pdf);
    EXPECT_EQ(s, 0.f);
    EXPECT_FALSE(std::isnan(d.Sample(std::nanf(""), &pdf)));
}

TEST_F(Pdf1D, DegenerateInputsStayFinite)
{
    const float zeros[] = {0.f, 0.f, 0.f};
    pdf1D_t z(zeros, 3);
    EXPECT_EQ(z.integral, 0.f);
    for(int i = 0; i <= 3; ++i) EXPECT_FALSE(std::isnan(z.cdf[i])) << i;
    EXPECT_EQ(z.cdf[3], 1.f);
    float pdf = -1.f;
    const int bin = z.SampleIndex(0.5f, &pdf);
    EXPECT_GE(bin, 0);
    EXPECT_LT(bin, 3);
    EXPECT_EQ(pdf, 0.f);
    const float s = z.Sample(0.5f, &pdf);
    EXPECT_GE(s, 0.f);
    EXPECT_LE(s, 3.f);

    pdf1D_t none(zeros, 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.SampleIndex(0.5f, nullptr), 0); // = count: no bin
    EXPECT_EQ(none.Sample(0.5f, &pdf), 0.f);
    pdf1D_t negative(zeros, -4);
    EXPECT_EQ(negative.count, 0);
}

// Sampling against the distribution's own density. The u are stratified, (i + 0.5) / N, so
// the number falling into a bin of probability p is N p within one sample, and float rounding
// of the cumulative table (about 1e-7 relative) moves a boundary by far less than one stratum
// (1 / N = 2.5e-6): a tolerance of 2 samples per bin is exact, not statistical.
TEST_F(Pdf1D, HistogramMatchesDensity)
{
    std::vector<float> v;
    for(int i = 0; i < 37; ++i) v.push_back(i % 7 == 3 ? 0.f : 0.1f + static_cast<float>((i * 7919) % 101) / 10.f);
    pdf1D_t d(v.data(), static_cast<int>(v.size()));
    const int n = d.count;
    const int N = 400000;

    std::vector<int> hist(n, 0);
    const int sub = 4;
    std::vector<int> contHist(n * sub, 0);
    double pdfSum = 0.0;
    for(int i = 0; i < N; ++i)
    {
        const float u = (i + 0.5f) / N;
        float pdf;
        const int bin = d.SampleIndex(u, &pdf);
        ASSERT_LT(bin, n);
        ASSERT_FLOAT_EQ(pdf, v[bin] * d.integralInv);
        ++hist[bin];

        const float x = d.Sample(u, &pdf);
        ASSERT_GE(x, 0.f);
        ASSERT_LE(x, static_cast<float>(n));
        const int cell = std::min(n * sub - 1, static_cast<int>(x * sub));
        ++contHist[cell];
    }
    for(int b = 0; b < n; ++b)
    {
        const double p = v[b] * d.integralInv * d.countInv;
        pdfSum += p;
        EXPECT_NEAR(hist[b], N * p, 2.0) << "bin " << b;
        // Within a bin the continuous samples spread uniformly: each quarter gets N p / 4.
        for(int s = 0; s < sub; ++s) EXPECT_NEAR(contHist[b * sub + s], N * p / sub, 2.0) << "bin " << b << "/" << s;
    }
    EXPECT_NEAR(pdfSum, 1.0, 1e-5); // 37 float densities summed
}
