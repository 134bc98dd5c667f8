#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/foundation/sample_utils.h"
#include "core/shading/dir_converter.h"

using namespace tavrosa;

namespace {
constexpr double pi = 3.14159265358979323846;
}

TEST(DirConverter, TableEnds)
{
    const dirConverter_t &dc = dirconverter;
    EXPECT_EQ(dc.sinTheta[0], 0.f);
    EXPECT_EQ(dc.sinPhi[0], 0.f);
    EXPECT_NEAR(dc.cosTheta[0], 1.f, 1e-6f);
    EXPECT_NEAR(dc.cosPhi[0], 1.f, 1e-6f);
    // The last polar entry is 254 pi / 255, just short of the pole: its cosine is not -1.
    EXPECT_GT(dc.cosTheta[254], -1.f);
    EXPECT_NEAR(dc.cosTheta[254], std::cos(254.0 * pi / 255.0), 2e-3); // the fast sine's error
    for(int i = 0; i < 255; ++i)
    {
        ASSERT_LE(std::fabs(dc.cosTheta[i]), 1.f);
        ASSERT_LE(std::fabs(dc.sinTheta[i]), 1.f);
        ASSERT_GE(dc.sinTheta[i], 0.f); // polar angles lie in [0, pi)
    }
    for(int i = 0; i < 256; ++i)
    {
        ASSERT_LE(std::fabs(dc.cosPhi[i]), 1.f);
        ASSERT_LE(std::fabs(dc.sinPhi[i]), 1.f);
    }
}

// A direction turned into the nearest polar and azimuth indices and back through the tables
// comes back within the grid's resolution: half a polar step (pi/510), half an azimuth step
// (pi/256, shrunk by sin theta), one full polar step at the pole that has no entry, plus the
// fast sine's error (about 1.1e-3 per component). 0.02 bounds the sum of these with margin.
TEST(DirConverter, RoundTripWithinTableResolution)
{
    const dirConverter_t dc;
    const int steps = 60;
    for(int a = 0; a <= steps; ++a)
        for(int b = 0; b < steps; ++b)
        {
            const double theta = pi * a / steps, phi = 2.0 * pi * (b + 0.37) / steps;
            const double d[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};

            const double t = std::acos(std::max(-1.0, std::min(1.0, d[2])));
            double p = std::atan2(d[1], d[0]);
            if(p < 0) p += 2.0 * pi;
            const int it = std::min(254, static_cast<int>(std::lround(t * 255.0 / pi)));
            const int ip = static_cast<int>(std::lround(p * 256.0 / (2.0 * pi))) % 256;

            const double r[3] = {dc.sinTheta[it] * dc.cosPhi[ip], dc.sinTheta[it] * dc.sinPhi[ip], dc.cosTheta[it]};
            const double chord = std::sqrt((r[0] - d[0]) * (r[0] - d[0]) + (r[1] - d[1]) * (r[1] - d[1]) +
                                           (r[2] - d[2]) * (r[2] - d[2]));
            ASSERT_LT(chord, 0.02) << "theta " << theta << " phi " << phi;
        }
}
