#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/foundation/faure.h"
#include "core/foundation/sample_utils.h"
#include "core/shading/sample_sequences.h"

using namespace tavrosa;

namespace
{

// Exact radical inverse of i in base b, for reference.
double radicalInverse(unsigned long long i, unsigned b)
{
    double inv = 1.0 / b, f = inv, r = 0.0;
    for(; i; i /= b, f *= inv) r += static_cast<double>(i % b) * f;
    return r;
}

struct HaltonRun
{
    int base;
    std::vector<double> expected;
};

} // namespace

TEST(HaltonSequence, StepsFromZero)
{
    const HaltonRun runs[] = {
        {2, {0.5, 0.25, 0.75, 0.125, 0.625, 0.375}},
        {3, {1.0 / 3, 2.0 / 3, 1.0 / 9, 4.0 / 9, 7.0 / 9, 2.0 / 9}},
    };
    for(const HaltonRun &run : runs)
    {
        haltonSequence_t h(run.base);
        for(double e : run.expected) EXPECT_FLOAT_EQ(h.next(), static_cast<float>(e)) << "base " << run.base;
    }
}

TEST(HaltonSequence, RestartThenStepMatchesRadicalInverse)
{
    haltonSequence_t h(2);
    h.restartAt(0);
    EXPECT_EQ(h.value, 0.0);
    h.restartAt(6);
    EXPECT_DOUBLE_EQ(h.value, 0.375);
    EXPECT_FLOAT_EQ(h.next(), 0.875f);

    // Every carry pattern of the incremental step: restart at i, then the next point must be the
    // radical inverse of i + 1. Sums of a few dozen doubles stay within 1e-12 of the exact value.
    for(int base : {2, 3, 5, 7})
    {
        haltonSequence_t s(base);
        for(unsigned i = 0; i < 3000; ++i)
        {
            s.restartAt(i);
            ASSERT_NEAR(s.value, radicalInverse(i, base), 1e-12) << "base " << base << " index " << i;
            s.next();
            ASSERT_NEAR(s.value, radicalInverse(i + 1ull, base), 1e-12) << "base " << base << " index " << i;
        }
    }
}

TEST(HaltonSequence, StepAfterLargestIndexEnds)
{
    // 2^32 - 1 in base 2 lies within 1e-10 of 1; the step must still carry to the point of 2^32.
    haltonSequence_t h(2);
    h.restartAt(0xFFFFFFFFu);
    const float v = h.next();
    EXPECT_GE(v, 0.f);
    EXPECT_NEAR(h.value, std::ldexp(1.0, -33), 1e-15);
    EXPECT_FLOAT_EQ(h.next(), 0.5f);
}

TEST(SobolSample, SecondDimension)
{
    const float expected[] = {0.f, 0.5f, 0.75f, 0.25f, 0.625f, 0.125f, 0.375f, 0.875f};
    for(unsigned i = 0; i < 8; ++i) EXPECT_EQ(sobolSample(i, 0), expected[i]) << i;
    // The scramble is XORed into the result's bits.
    EXPECT_EQ(sobolSample(1, 0x40000000u), 0.75f);
    EXPECT_EQ(sobolSample(0, 0xFFFFFFFFu), 1.f); // clamped: 0xFFFFFFFF x 2^-32 rounds to 1 in float
}

TEST(RadicalInverseBase2, ReversesBits)
{
    EXPECT_EQ(RI_vdC(0), 0.f);
    EXPECT_EQ(RI_vdC(1), 0.5f);
    EXPECT_EQ(RI_vdC(2), 0.25f);
    EXPECT_EQ(RI_vdC(3), 0.75f);
    EXPECT_EQ(RI_vdC(1, 0x80000000u), 0.f);
}

TEST(ScrambledHalton, KnownValues)
{
    struct Case
    {
        int dimension;
        unsigned index;
        double expected;
    };
    const Case cases[] = {
        {3, 1, 0.6},                          // base 5, sigma(1) = 3
        {1, 0, 1e-36},                        // no digits: clamped up
        {1, 1, 0.5},                          //
        {2, 1, 0.333333333},                  // the rounded reciprocal, not 1/3
        {4, 1, 2 * 0.142857143},              // base 7, sigma(1) = 2
        {3, 7, 2 * 0.2 + 3 * 0.2 * 0.2},      // 7 = (1, 2) in base 5: sigma(2) = 2, sigma(1) = 3
        {5, 12, 7 * 0.090909091 + 7 * 0.090909091 * 0.090909091}, // base 11: 12 = (1, 1), sigma(1) = 7
    };
    for(const Case &c : cases)
        EXPECT_NEAR(scrambledHalton(c.dimension, c.index), c.expected, 1e-15) << c.dimension << "/" << c.index;
}

TEST(ScrambledHalton, DimensionZeroEndsAndAllResultsClamped)
{
    EXPECT_EQ(scrambledHalton(0, 5), scrambledHalton(1, 5));
    EXPECT_EQ(scrambledHalton(-3, 5), scrambledHalton(1, 5));
    for(int d = 1; d < 50; ++d)
        for(unsigned i : {0u, 1u, 2u, 1000u, 123456789u, 0xFFFFFFFFu})
        {
            const double v = scrambledHalton(d, i);
            ASSERT_GE(v, 1e-36);
            ASSERT_LE(v, 1.0);
        }
}

TEST(ScrambledHalton, TablesHoldPrimesRoundedReciprocalsAndPermutations)
{
    EXPECT_EQ(haltonPrimes[0], 1u);
    EXPECT_EQ(haltonPrimes[49], 227u);
    for(int d = 1; d < 50; ++d)
    {
        const unsigned b = haltonPrimes[d];
        for(unsigned k = 2; k * k <= b; ++k) ASSERT_NE(b % k, 0u) << b;
        if(d > 1)
        {
            ASSERT_GT(b, haltonPrimes[d - 1]);
        }
        // Nine decimals: within half a unit of the ninth place of 1/b.
        ASSERT_NEAR(haltonInversePrimes[d], 1.0 / b, 5e-10 + 1e-16);
        ASSERT_DOUBLE_EQ(std::round(haltonInversePrimes[d] * 1e9), haltonInversePrimes[d] * 1e9);
        std::vector<int> digits(faure[d], faure[d] + b);
        std::sort(digits.begin(), digits.end());
        for(unsigned k = 0; k < b; ++k) ASSERT_EQ(digits[k], static_cast<int>(k)) << "base " << b;
    }
}

TEST(ScrambledHalton, HighDimensionsDrawFromSharedGenerator)
{
    const int saved = myseed.load();
    myseed.store(123212);
    const double v = scrambledHalton(50, 7);
    EXPECT_EQ(myseed.load(), 16807 * 123212);
    EXPECT_NEAR(v, 16807.0 * 123212.0 * 4.656613e-10, 1e-7); // float result of the generator
    EXPECT_NEAR(v, 0.964, 1e-3);
    myseed.store(saved);
}

TEST(AddMod1, WrapsAboveOne)
{
    EXPECT_FLOAT_EQ(addMod1(0.3f, 0.4f), 0.7f);
    EXPECT_FLOAT_EQ(addMod1(0.7f, 0.5f), 0.2f);
    EXPECT_EQ(addMod1(0.5f, 0.5f), 1.f);
}

// Render and photon threads draw from the one generator at once: every draw must be one whole
// step, so together they produce exactly the numbers of one serial run.
TEST(ScrambledHaltonThreads, SharedGeneratorDrawsAreIndivisible)
{
    const int saved = myseed.load();
    constexpr int threads = 4, perThread = 5000;

    myseed.store(4711);
    std::vector<double> serial;
    for(int i = 0; i < threads * perThread; ++i) serial.push_back(scrambledHalton(60, 0));

    myseed.store(4711);
    std::vector<std::vector<double>> drawn(threads);
    std::vector<std::thread> pool;
    for(int t = 0; t < threads; ++t)
        pool.emplace_back([&drawn, t] {
            for(int i = 0; i < perThread; ++i) drawn[t].push_back(scrambledHalton(50 + t, 0));
        });
    for(std::thread &th : pool) th.join();

    std::vector<double> all;
    for(const auto &d : drawn) all.insert(all.end(), d.begin(), d.end());
    std::sort(all.begin(), all.end());
    std::sort(serial.begin(), serial.end());
    EXPECT_EQ(all, serial);
    myseed.store(saved);
}
