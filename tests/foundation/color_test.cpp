#include "core/foundation/color.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

using namespace tavrosa;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// fastPow's measured worst relative error against std::pow is 1.84e-4 for |y| <= 4 on
// x in [1e-3, 100] (mostly the base-2 polynomial's 1.7e-4 at fractions near -0.5); 2.5e-4
// leaves room for other compilers' rounding. The polynomials themselves are pinned tighter in
// FastPow.FollowsItsDefiningPolynomials.
const double kPowRel = 2.5e-4;

void expectColor(const color_t& c, float r, float g, float b, float tol = 0.f) {
    EXPECT_NEAR(c.R, r, tol);
    EXPECT_NEAR(c.G, g, tol);
    EXPECT_NEAR(c.B, b, tol);
}

void expectColorA(const colorA_t& c, float r, float g, float b, float a, float tol = 0.f) {
    expectColor(c, r, g, b, tol);
    EXPECT_NEAR(c.A, a, tol);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Fast power and exponential
// ---------------------------------------------------------------------------------------------

TEST(FastPow, MatchesStdPowWithinStatedBound) {
    const float exponents[] = {1.f / 2.4f, 2.4f, 2.2f, 1.f / 2.2f, 0.5f, 2.f, 3.f, 4.f, -1.f, -4.f, 1.7f};
    for (float y : exponents) {
        double worst = 0.0;
        for (double x = 1e-3; x <= 100.0; x *= 1.001) {
            const float xf = static_cast<float>(x);
            const double ref = std::pow(static_cast<double>(xf), static_cast<double>(y));
            worst = std::max(worst, std::fabs(fastPow(xf, y) - ref) / ref);
        }
        EXPECT_LT(worst, kPowRel) << "y = " << y;
        // The approximation is not exact: a function that fell back to std::pow would hide a
        // change of the curves the engine's images are made with.
        EXPECT_GT(worst, 1e-5) << "y = " << y;
    }
}

TEST(FastPow, FollowsItsDefiningPolynomials) {
    // The engine's images are made with these curves, not with exact powers, so the
    // polynomials themselves are pinned: the values below are the two polynomials evaluated in
    // double precision. The single-precision evaluation deviates by at most 4.3e-7 at these
    // points (0.9^2 loses most, log2 being small there); 1e-6 catches a change in the last
    // digit of any coefficient that matters at these arguments.
    struct PowCase {
        float x, y;
        double expect;
    } pows[] = {
        {0.5f, 2.4f, 0.189450311}, {0.2f, 1.f / 2.4f, 0.511402378}, {0.75f, 2.2f, 0.531053368},
        {3.f, 0.5f, 1.7320538},     {1.5f, -1.f, 0.666664371},       {0.9f, 2.f, 0.809970273},
        {0.05f, 1.f / 2.2f, 0.25622589}, {1.9f, 1.f, 1.90000883},   {1.1f, 3.f, 1.33100249},
    };
    for (const PowCase& k : pows) EXPECT_NEAR(fastPow(k.x, k.y) / k.expect, 1.0, 1e-6) << k.x << "^" << k.y;
    struct Exp2Case {
        float z;
        double expect;
    } exps[] = {
        {0.25f, 1.18920705}, {0.75f, 1.68179274},   {1.25f, 2.37839365},    {-0.25f, 0.84088226},
        {-1.75f, 0.297301763}, {3.375f, 10.3744505}, {-0.4375f, 0.738336694}, {1.4375f, 2.70840192},
    };
    for (const Exp2Case& k : exps) EXPECT_NEAR(fastExp2(k.z) / k.expect, 1.0, 1e-6) << "2^" << k.z;
}

TEST(FastPow, ExponentZeroAndSignOfBase) {
    for (float x : {1e-3f, 0.5f, 1.f, 7.f, 1e6f}) {
        // 2^0 by the polynomial is its constant term 0.99999994.
        EXPECT_NEAR(fastPow(x, 0.f), 1.f, 1e-7f) << x;
        // The sign bit is ignored.
        EXPECT_EQ(fastPow(-x, 2.2f), fastPow(x, 2.2f)) << x;
    }
}

TEST(FastPow, OverflowAndUnderflowEnds) {
    // z = log2(x) * y; at 128.5 and above the exponent bits become those of infinity, at
    // -126.5 and below those of zero.
    EXPECT_EQ(fastExp2(128.5f), kInf);
    EXPECT_EQ(fastExp2(1000.f), kInf);
    EXPECT_EQ(fastExp2(kInf), kInf);
    EXPECT_EQ(fastPow(2.f, 130.f), kInf);
    EXPECT_EQ(fastPow(1e30f, 10.f), kInf);
    EXPECT_EQ(fastExp2(-126.5f), 0.f);
    EXPECT_EQ(fastExp2(-1000.f), 0.f);
    EXPECT_EQ(fastExp2(-kInf), 0.f);
    EXPECT_EQ(fastPow(2.f, -127.f), 0.f);
    EXPECT_EQ(fastPow(1e-30f, 10.f), 0.f);
    // Just inside the ends the results are finite and non-zero.
    EXPECT_GT(fastExp2(-126.4f), 0.f);
    EXPECT_TRUE(std::isfinite(fastExp2(127.f)));
    EXPECT_NEAR(fastExp2(127.f) / std::ldexp(1.0, 127), 1.0, kPowRel);
}

TEST(FastPow, NaNStaysNaNWithoutIntegerConversion) {
    EXPECT_TRUE(std::isnan(fastExp2(kNaN)));
    EXPECT_TRUE(std::isnan(fastPow(2.f, kNaN)));
    EXPECT_TRUE(std::isnan(fastExp(kNaN)));
    // 1^inf: log2 is 0 and 0 * inf is NaN.
    EXPECT_TRUE(std::isnan(fastPow(1.f, kInf)));
    // A NaN or infinite base has a defined bit pattern and gives a number, never a trap.
    EXPECT_FALSE(std::isnan(fastPow(kNaN, 1.f)));
    EXPECT_FALSE(std::isnan(fastPow(kInf, 1.f)));
}

TEST(FastPow, FastExpMatchesStdExp) {
    double worst = 0.0;
    for (double t = -60.0; t <= 60.0; t += 0.01) {
        const float tf = static_cast<float>(t);
        const double ref = std::exp(static_cast<double>(tf));
        worst = std::max(worst, std::fabs(fastExp(tf) - ref) / ref);
    }
    // Measured 1.7e-4: the base-2 polynomial's error plus rounding of t * 1.442695.
    EXPECT_LT(worst, kPowRel);
}

// ---------------------------------------------------------------------------------------------
// Construction and arithmetic
// ---------------------------------------------------------------------------------------------

TEST(Color, ConstructorsAndAlpha) {
    expectColor(color_t(), 0, 0, 0);
    expectColor(color_t(0), 0, 0, 0); // a literal 0 is grey, not a null pointer
    expectColor(color_t(0.25f), 0.25f, 0.25f, 0.25f);
    const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    expectColor(color_t(rgba), 0.1f, 0.2f, 0.3f);
    expectColorA(colorA_t(rgba), 0.1f, 0.2f, 0.3f, 0.4f);
    expectColorA(colorA_t(), 0, 0, 0, 1);
    expectColorA(colorA_t(0.5f), 0.5f, 0.5f, 0.5f, 0.5f);
    expectColorA(colorA_t(0.5f, 0.75f), 0.5f, 0.5f, 0.5f, 0.75f);
    expectColorA(colorA_t(color_t(1, 2, 3)), 1, 2, 3, 1);
    expectColorA(colorA_t(color_t(1, 2, 3), 0.f), 1, 2, 3, 0);

    rgbe_t black;
    EXPECT_EQ(black.E, 0);
    expectColor(color_t(black), 0, 0, 0);
}

TEST(Color, AlphaTakesPartInColorAArithmetic) {
    colorA_t c(0.1f, 0.2f, 0.3f, 0.4f);
    expectColorA(c * 2.f, 0.2f, 0.4f, 0.6f, 0.8f);
    c *= 2.f;
    EXPECT_FLOAT_EQ(c.A, 0.8f);
    expectColorA(c + colorA_t(1.f), 1.2f, 1.4f, 1.6f, 1.8f, 1e-6f);
    c.alphaPremultiply();
    expectColorA(c, 0.16f, 0.32f, 0.48f, 0.8f, 1e-6f);

    // A colour without alpha leaves alpha alone.
    colorA_t d(1.f, 1.f, 1.f, 0.5f);
    d += color_t(1.f);
    d *= color_t(0.5f);
    expectColorA(d, 1, 1, 1, 0.5f);
    const color_t mixed = d * color_t(2.f);
    expectColor(mixed, 2, 2, 2);
}

TEST(Color, MembersOnOrdinaryAndEdgeValues) {
    // The energy weight is the float 0.333333, not a third.
    EXPECT_EQ(color_t(1.f).energy(), 3.f * 0.333333f);
    EXPECT_FLOAT_EQ(color_t(1, 0, 0).col2bri() + color_t(0, 1, 0).col2bri() + color_t(0, 0, 1).col2bri(), 1.f);
    EXPECT_FLOAT_EQ(color_t(-1, -1, -1).abscol2bri(), 1.f);
    const color_t c(-3, 2, 1);
    EXPECT_EQ(c.maximum(), 2.f);
    EXPECT_EQ(c.minimum(), -3.f);
    EXPECT_EQ(c.absmax(), 3.f);
    EXPECT_TRUE(color_t(0.f, -0.f, 0.f).isBlack());
    EXPECT_FALSE(color_t(0, 0, 1e-30f).isBlack());
    EXPECT_TRUE(color_t(0, kNaN, 0).isNaN());
    EXPECT_FALSE(color_t(0, kNaN, 0).isInf());
    EXPECT_TRUE(color_t(0, 0, -kInf).isInf());

    color_t inv(0.f, 2.f, -4.f);
    inv.invertRGB();
    expectColor(inv, 0.f, 0.5f, -0.25f);

    color_t cl(-0.5f, 0.5f, 1.5f);
    cl.clampRGB01();
    expectColor(cl, 0, 0.5f, 1);
    cl.set(-0.5f, 0.5f, 1.5f);
    cl.clampRGB0();
    expectColor(cl, 0, 0.5f, 1.5f);
    cl.ceil();
    expectColor(cl, 0, 1, 2);
    cl.darkenRGB(color_t(1.f));
    expectColor(cl, 0, 1, 1);
    cl.lightenRGB(color_t(0.5f));
    expectColor(cl, 0.5f, 1, 1);
    cl.blend(color_t(0.f), 0.25f);
    expectColor(cl, 0.375f, 0.75f, 0.75f);

    colorA_t ca(-0.5f, 0.5f, 1.5f, 2.f);
    ca.clampRGBA01();
    expectColorA(ca, 0, 0.5f, 1, 1);
    ca.set(-1, -1, 2, -1);
    ca.clampRGBA0();
    expectColorA(ca, 0, 0, 2, 0);
}

TEST(Color, ClampProportional) {
    struct Case {
        color_t in;
        float limit;
        color_t out;
    } cases[] = {
        {{2.f, 1.f, 0.5f}, 1.f, {1.f, 0.5f, 0.25f}},
        {{1.f, 4.f, 2.f}, 2.f, {0.5f, 2.f, 1.f}},
        {{1.f, 2.f, 8.f}, 4.f, {0.5f, 1.f, 4.f}},
        {{0.5f, 0.2f, 0.1f}, 1.f, {0.5f, 0.2f, 0.1f}}, // below the limit
        {{1.f, 0.2f, 0.1f}, 1.f, {1.f, 0.2f, 0.1f}},   // exactly at the limit
        {{2.f, 1.f, 0.5f}, 0.f, {2.f, 1.f, 0.5f}},     // a limit of 0 turns it off
        {{2.f, 1.f, 0.5f}, -1.f, {2.f, 1.f, 0.5f}},
        {{3.f, 3.f, 1.5f}, 1.f, {1.f, 1.f, 0.5f}},     // a tie: R is set, G scaled
    };
    for (const Case& k : cases) {
        color_t c = k.in;
        c.clampProportionalRGB(k.limit);
        expectColor(c, k.out.R, k.out.G, k.out.B, 1e-6f);
    }
    // The largest channel is set to the limit exactly, not by multiplication.
    color_t c(3.f, 1.f, 0.f);
    c.clampProportionalRGB(0.7f);
    EXPECT_EQ(c.R, 0.7f);
}

TEST(Color, ExposureAndGamma) {
    color_t c(-0.5f, 0.5f, 2.f);
    c.expgam_Adjust(0.f, 1.f, true);
    expectColor(c, 0, 0.5f, 1);

    c.set(-0.5f, 0.5f, 2.f);
    c.expgam_Adjust(0.f, 1.f, false);
    expectColor(c, -0.5f, 0.5f, 2.f);

    // With a gamma the negative channel is zeroed but nothing is clamped above 1.
    c.set(-0.5f, 0.5f, 2.f);
    c.expgam_Adjust(0.f, 2.2f, true);
    EXPECT_EQ(c.R, fastPow(0.f, 2.2f));
    EXPECT_NEAR(c.G, std::pow(0.5, 2.2), kPowRel);
    EXPECT_NEAR(c.B, std::pow(2.0, 2.2), kPowRel * 5);

    // A negative exposure maps [0, inf) into [0, 1); a negative channel counts as 0.
    c.set(-1.f, 1.f, 100.f);
    c.expgam_Adjust(-1.f, 1.f, false);
    EXPECT_NEAR(c.R, 0.f, 1e-6f);
    EXPECT_NEAR(c.G, 1.0 - std::exp(-1.0), kPowRel);
    EXPECT_LE(c.B, 1.f);
    EXPECT_GT(c.B, 0.999f);

    // Exposure followed by gamma.
    c.set(1.f, 1.f, 1.f);
    c.expgam_Adjust(-1.f, 2.f, false);
    EXPECT_NEAR(c.G, std::pow(1.0 - std::exp(-1.0), 2.0), 1e-3);
}

TEST(Color, MixAndConvergence) {
    const colorA_t mixed = mix(colorA_t(1.f), colorA_t(0.f), 0.5f);
    expectColorA(mixed, 0.5f, 0.5f, 0.5f, 0.5f);
    expectColor(mix(color_t(1.f), color_t(0.2f), -1.f), 0.2f, 0.2f, 0.2f);
    expectColor(mix(color_t(1.f), color_t(0.2f), 2.f), 1, 1, 1);
    expectColor(mix(color_t(1.f), color_t(0.f), 0.25f), 0.25f, 0.25f, 0.25f);

    const color_t same(0.3f, 0.6f, 0.9f);
    expectColor(convergenceAccell(same, same, same), 0.3f, 0.6f, 0.9f);
    // A straight line has no curvature (d = 0) and gives its last value.
    expectColor(convergenceAccell(color_t(1.f), color_t(2.f), color_t(3.f)), 3.f, 3.f, 3.f);
    // Geometric sequences are extrapolated to their limits: 1, 1/2, 1/4 -> 0 and 1, 1.5, 1.75 -> 2.
    expectColor(convergenceAccell(color_t(1.f, 1.f, 1.f), color_t(0.5f, 1.5f, 1.f), color_t(0.25f, 1.75f, 1.f)),
                0.f, 2.f, 1.f, 1e-6f);
}

TEST(Color, ColorDifference) {
    colorA_t a(0.5f, 0.5f, 0.5f, 1.f);
    // Same brightness, different components and alpha.
    const colorA_t b(0.5f + 0.0722f, 0.5f, 0.5f - 0.2126f, 0.f);
    EXPECT_NEAR(a.colorDifference(b, false), 0.f, 1e-6f);
    EXPECT_FLOAT_EQ(a.colorDifference(b, true), 1.f); // alpha differs most
    EXPECT_NEAR(a.colorDifference(colorA_t(0.f, 1.f, 0.f, 1.f), false), std::fabs(0.7152f - 0.5f), 1e-6f);
}

TEST(Color, TextForms) {
    std::ostringstream a, b;
    a << color_t(1.f, 0.5f, 0.25f);
    b << colorA_t(1.f, 0.5f, 0.25f, 0.75f);
    EXPECT_EQ(a.str(), "[1 0.5 0.25]");
    EXPECT_EQ(b.str(), "[1, 0.5, 0.25, 0.75]");
}

// ---------------------------------------------------------------------------------------------
// Colour spaces
// ---------------------------------------------------------------------------------------------

TEST(ColorSpace, NamesSelectSpacesExactly) {
    struct Case {
        const char* word;
        colorSpaces_t space;
    } cases[] = {
        {"Raw_Manual_Gamma", RAW_MANUAL_GAMMA}, {"LinearRGB", LINEAR_RGB}, {"sRGB", SRGB},
        {"XYZ", XYZ}, {"xyz", SRGB}, {"linearRGB", SRGB}, {"XYZ ", SRGB}, {"", SRGB},
    };
    for (const Case& k : cases) EXPECT_EQ(colorSpaceFromName(k.word), k.space) << k.word;
    EXPECT_EQ(RAW_MANUAL_GAMMA, 1);
    EXPECT_EQ(LINEAR_RGB, 2);
    EXPECT_EQ(SRGB, 3);
    EXPECT_EQ(XYZ, 4);
}

TEST(ColorSpace, SRGBThresholdsBelongToTheLinearBranch) {
    EXPECT_EQ(color_t::sRGB_from_linearRGB(0.0031308f), 12.92f * 0.0031308f);
    EXPECT_EQ(color_t::linearRGB_from_sRGB(0.04045f), 0.04045f / 12.92f);
    EXPECT_EQ(color_t::sRGB_from_linearRGB(-0.5f), 12.92f * -0.5f);
    // Just past the thresholds the power branch continues the line; the allowance is the
    // power's error on 1.055 * 0.0031309^(1/2.4) = 0.0955.
    EXPECT_NEAR(color_t::sRGB_from_linearRGB(0.0031309f), 12.92f * 0.0031308f, 3e-5f);
    EXPECT_NEAR(color_t::linearRGB_from_sRGB(0.04046f), 0.04045f / 12.92f, 1e-5f);
}

TEST(ColorSpace, SRGBCurvesFollowTheStandardAndRoundTrip) {
    for (float v = 0.f; v <= 1.f; v += 1.f / 64.f) {
        const double enc = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        // 1.055 times fastPow's relative error on a result of at most 1.
        EXPECT_NEAR(color_t::sRGB_from_linearRGB(v), enc, 1.055 * kPowRel) << v;
        const double dec = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        EXPECT_NEAR(color_t::linearRGB_from_sRGB(v), dec, kPowRel) << v;
        // Encoding then decoding: the decode's exponent 2.4 multiplies the encode's relative
        // error, and adds its own, so at most 3.4 times the power's error.
        const float back = color_t::linearRGB_from_sRGB(color_t::sRGB_from_linearRGB(v));
        EXPECT_NEAR(back, v, 3.5 * kPowRel * v + 1e-7) << v;
    }
    EXPECT_NEAR(color_t::sRGB_from_linearRGB(0.5f), 0.735357f, 2e-4f);
}

// A whole colour is encoded three channels at once; each must be bit for bit the channel's own
// encoding, over every float range: the linear branch, the curve, the threshold's neighbours,
// zero and negative zero, subnormals, huge values, infinities and NaN with payloads.
TEST(ColorSpace, SRGBOfAWholeColourEqualsEachChannelsOwn) {
    std::vector<float> values = {0.f, -0.f, 0.0031308f, std::nextafter(0.0031308f, 1.f),
                                 std::nextafter(0.0031308f, 0.f), 1.f, 0.5f, FLT_MIN, FLT_MAX, -FLT_MAX,
                                 FLT_TRUE_MIN, kInf, -kInf, kNaN, -kNaN};
    std::uint32_t x = 2463534242u;
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        float f;
        std::memcpy(&f, &x, sizeof f);
        values.push_back(f);                                      // any bit pattern
        values.push_back(static_cast<float>(x >> 8) / 16777216.f);  // the usual range [0, 1)
    }
    auto bits = [](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    int mismatches = 0;
    for (std::size_t i = 0; i + 2 < values.size(); ++i) {
        color_t c(values[i], values[i + 1], values[i + 2]);
        c.ColorSpace_from_linearRGB(SRGB, 1.f);
        const float want[3] = {color_t::sRGB_from_linearRGB(values[i]), color_t::sRGB_from_linearRGB(values[i + 1]),
                               color_t::sRGB_from_linearRGB(values[i + 2])};
        const float got[3] = {c.R, c.G, c.B};
        for (int k = 0; k < 3; ++k)
            if (bits(got[k]) != bits(want[k]) && ++mismatches <= 5)
                ADD_FAILURE() << "channel " << k << " of " << values[i + k] << ": " << got[k] << " instead of "
                              << want[k];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ColorSpace, ConversionsOfWholeColours) {
    const color_t lin(0.2f, 0.5f, 0.9f);

    color_t s = lin;
    s.ColorSpace_from_linearRGB(SRGB, 0.f);
    expectColor(s, color_t::sRGB_from_linearRGB(0.2f), color_t::sRGB_from_linearRGB(0.5f),
                color_t::sRGB_from_linearRGB(0.9f));
    s.linearRGB_from_ColorSpace(SRGB, 0.f);
    expectColor(s, 0.2f, 0.5f, 0.9f, 4 * kPowRel);

    // The unit colours give the matrices' columns exactly.
    struct Column {
        color_t unit, xyz, rgb;
    } columns[] = {
        {{1, 0, 0}, {0.4124f, 0.2126f, 0.0193f}, {3.2406254f, -0.9689307f, 0.0557101f}},
        {{0, 1, 0}, {0.3576f, 0.7152f, 0.1192f}, {-1.537208f, 1.8757561f, -0.2040211f}},
        {{0, 0, 1}, {0.1805f, 0.0722f, 0.9505f}, {-0.4986286f, 0.0415175f, 1.0569959f}},
    };
    for (const Column& k : columns) {
        color_t fwd = k.unit, inv = k.unit;
        fwd.ColorSpace_from_linearRGB(XYZ, 1.f);
        inv.linearRGB_from_ColorSpace(XYZ, 1.f);
        expectColor(fwd, k.xyz.R, k.xyz.G, k.xyz.B);
        expectColor(inv, k.rgb.R, k.rgb.G, k.rgb.B);
    }
    // XYZ: the Y row is the brightness weights; the two matrices invert each other to 5e-8,
    // so only float rounding (about 1e-6 with coefficients up to 3.2) remains.
    color_t x = lin;
    x.ColorSpace_from_linearRGB(XYZ, 0.f);
    EXPECT_FLOAT_EQ(x.G, lin.col2bri());
    color_t w(1.f);
    w.ColorSpace_from_linearRGB(XYZ, 0.f);
    expectColor(w, 0.9505f, 1.f, 1.089f, 1e-5f);
    x.linearRGB_from_ColorSpace(XYZ, 0.f);
    expectColor(x, 0.2f, 0.5f, 0.9f, 1e-5f);

    // Linear RGB, gamma 1 and values outside the enumeration leave the colour alone, whatever
    // its channels.
    const color_t odd(-0.5f, 0.5f, 7.f);
    for (colorSpaces_t space : {LINEAR_RGB, RAW_MANUAL_GAMMA, static_cast<colorSpaces_t>(0), static_cast<colorSpaces_t>(9)}) {
        color_t a = odd, b = odd;
        a.ColorSpace_from_linearRGB(space, 1.f);
        b.linearRGB_from_ColorSpace(space, 1.f);
        expectColor(a, -0.5f, 0.5f, 7.f);
        expectColor(b, -0.5f, 0.5f, 7.f);
    }

    // Alpha is the caller's.
    colorA_t ca(0.5f, 0.5f, 0.5f, 0.25f);
    ca.ColorSpace_from_linearRGB(SRGB, 0.f);
    ca.linearRGB_from_ColorSpace(XYZ, 0.f);
    EXPECT_EQ(ca.A, 0.25f);
}

TEST(ColorSpace, ManualGamma) {
    const color_t lin(0.95f, 0.99f, 1.04f); // near 1, so that the power 100 stays a normal float
    struct Case {
        float gamma;
        float fromLinearExponent; // ColorSpace_from_linearRGB
        float toLinearExponent;   // linearRGB_from_ColorSpace
    } cases[] = {
        {2.2f, 1.f / 2.2f, 2.2f},
        {0.f, 100.f, 0.f},  // a gamma <= 0 is 0.01 only on the way out
        {-2.f, 100.f, -2.f},
        {0.5f, 2.f, 0.5f},
    };
    for (const Case& k : cases) {
        color_t out = lin, in = lin;
        out.ColorSpace_from_linearRGB(RAW_MANUAL_GAMMA, k.gamma);
        in.linearRGB_from_ColorSpace(RAW_MANUAL_GAMMA, k.gamma);
        for (int ch = 0; ch < 3; ++ch) {
            const float v = ch == 0 ? lin.R : ch == 1 ? lin.G : lin.B;
            const float o = ch == 0 ? out.R : ch == 1 ? out.G : out.B;
            const float i = ch == 0 ? in.R : ch == 1 ? in.G : in.B;
            // The error of the power grows with the exponent: 6.2e-4 measured at 100.
            const double tolOut = std::fabs(k.fromLinearExponent) > 4 ? 1e-3 : kPowRel;
            EXPECT_NEAR(o / std::pow(v, k.fromLinearExponent), 1.0, tolOut) << k.gamma << " ch " << ch;
            EXPECT_NEAR(i / std::pow(v, k.toLinearExponent), 1.0, kPowRel) << k.gamma << " ch " << ch;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// HSV and HSL
// ---------------------------------------------------------------------------------------------

TEST(ColorHsv, RgbToHsvAndHsl) {
    struct Case {
        color_t rgb;
        float h, s, v;  // HSV
        float hl, sl, l; // HSL
    } cases[] = {
        {{0, 0, 1}, 4, 1, 1, 4, 1, 0.5f},
        {{1, 0, 0}, 0, 1, 1, 0, 1, 0.5f},
        {{0, 1, 0}, 2, 1, 1, 2, 1, 0.5f},
        {{1, 0, 0.5f}, 5.5f, 1, 1, 5.5f, 1, 0.5f},   // fmod's negative result wrapped
        {{1, 1, 0}, 1, 1, 1, 1, 1, 0.5f},
        {{-1, 0, 1}, 4, 1, 1, 4, 1, 0.5f},           // negative channels count as 0
        {{0.5f, 0.5f, 0.5f}, 0, 0, 0.5f, 0, 0, 0.5f}, // grey: no hue
        {{0, 0, 0}, 0, 0, 0, 0, 0, 0},
        {{1, 1, 1}, 0, 0, 1, 0, 0, 1},
        {{0.2f, 0.4f, 0.4f}, 3, 0.5f, 0.4f, 3, 1.f / 3.f, 0.3f},
    };
    for (const Case& k : cases) {
        float h = -1, s = -1, v = -1;
        k.rgb.rgb_to_hsv(h, s, v);
        EXPECT_NEAR(h, k.h, 1e-6f) << k.rgb;
        EXPECT_NEAR(s, k.s, 1e-6f) << k.rgb;
        EXPECT_NEAR(v, k.v, 1e-6f) << k.rgb;
        k.rgb.rgb_to_hsl(h, s, v);
        EXPECT_NEAR(h, k.hl, 1e-6f) << k.rgb;
        EXPECT_NEAR(s, k.sl, 1e-6f) << k.rgb;
        EXPECT_NEAR(v, k.l, 1e-6f) << k.rgb;
    }
}

TEST(ColorHsv, RoundTripsThroughEverySextant) {
    const color_t colours[] = {{0.9f, 0.3f, 0.1f}, {0.5f, 0.8f, 0.2f}, {0.1f, 0.7f, 0.4f},
                               {0.2f, 0.3f, 0.9f}, {0.6f, 0.1f, 0.8f}, {0.9f, 0.1f, 0.4f}};
    for (const color_t& c : colours) {
        float h, s, v;
        c.rgb_to_hsv(h, s, v);
        color_t back;
        back.hsv_to_rgb(h, s, v);
        expectColor(back, c.R, c.G, c.B, 1e-6f);
        c.rgb_to_hsl(h, s, v);
        back.hsl_to_rgb(h, s, v);
        expectColor(back, c.R, c.G, c.B, 1e-6f);
    }
}

TEST(ColorHsv, HueOutsideTheSextantsGivesGrey) {
    for (float h : {6.f, 7.5f, -0.5f, -6.f, kNaN}) {
        color_t c(9.f);
        c.hsv_to_rgb(h, 0.5f, 0.8f); // C = 0.4, offset 0.4
        expectColor(c, 0.4f, 0.4f, 0.4f, 1e-6f);
        c.hsl_to_rgb(h, 0.5f, 0.25f); // C = 0.25, offset 0.125
        expectColor(c, 0.125f, 0.125f, 0.125f, 1e-6f);
    }
}

// ---------------------------------------------------------------------------------------------
// Packed and buffer forms
// ---------------------------------------------------------------------------------------------

TEST(ColorRgbe, EncodesAndDecodes) {
    const rgbe_t zero(color_t(0.f));
    EXPECT_EQ(zero.R | zero.G | zero.B | zero.E, 0);
    expectColor(color_t(zero), 0, 0, 0);

    const rgbe_t e(color_t(1.f, 0.5f, 0.25f));
    EXPECT_EQ(e.R, 128);
    EXPECT_EQ(e.G, 64);
    EXPECT_EQ(e.B, 32);
    EXPECT_EQ(e.E, 129);
    expectColor(color_t(e), 1.f, 0.5f, 0.25f);

    // Below 1e-32 the colour is black.
    const rgbe_t tiny(color_t(1e-33f, 0.f, 0.f));
    EXPECT_EQ(tiny.E, 0);

    // Eight bits of mantissa under the largest channel's exponent: truncation loses less than
    // 1/128 of the largest channel and never rounds up.
    const color_t samples[] = {{0.3f, 0.7f, 0.11f}, {123.f, 4.5f, 0.f}, {1e-20f, 3e-21f, 7e-20f}, {1e30f, 1e29f, 5e30f}};
    for (const color_t& c : samples) {
        const color_t d = rgbe_t(c);
        const float m = c.maximum();
        for (float pair : {c.R - d.R, c.G - d.G, c.B - d.B}) {
            EXPECT_GE(pair, 0.f) << c;
            EXPECT_LT(pair, m / 128.f) << c;
        }
    }
}

TEST(ColorRgbe, InvalidAndHugeChannelsAreClamped) {
    struct Case {
        color_t in;
        int r, g, b, e;
    } cases[] = {
        {{-0.3f, 0.5f, 0.25f}, 0, 128, 64, 128},   // negative: no light
        {{kNaN, 1.f, 0.f}, 0, 128, 0, 129},        // NaN: no light
        {{kNaN, kNaN, kNaN}, 0, 0, 0, 0},
        {{-kInf, -1.f, 0.f}, 0, 0, 0, 0},
        {{kInf, 1.f, 0.f}, 255, 0, 0, 255},        // saturates at the largest exponent
        {{FLT_MAX, 0.f, 0.f}, 255, 0, 0, 255},     // 2^128 would wrap E to 0
        {{kInf, 2.5e38f, 0.f}, 255, 255, 0, 255},  // every channel saturates, none wraps
        {{1e38f, 0.f, 0.f}, 150, 0, 0, 255},       // 2^126 <= v < 2^127: the ordinary encoding
    };
    for (const Case& k : cases) {
        const rgbe_t e(k.in);
        EXPECT_EQ(e.R, k.r) << k.in;
        EXPECT_EQ(e.G, k.g) << k.in;
        EXPECT_EQ(e.B, k.b) << k.in;
        EXPECT_EQ(e.E, k.e) << k.in;
    }
    // A saturated colour decodes to the largest encodable value, not to black.
    EXPECT_GT(color_t(rgbe_t(color_t(kInf, 0.f, 0.f))).R, 1e38f);
}

TEST(ColorBuffers, ByteConversionClampsEveryValue) {
    struct Case {
        float v;
        int byte;
    } cases[] = {
        {1.f, 255}, {0.999f, 254}, {-0.1f, 0}, {0.f, 0}, {0.5f, 127}, {2.f, 255},
        {kNaN, 0}, {kInf, 255}, {-kInf, 0}, {FLT_MAX, 255}, {-FLT_MAX, 0}, {1e-30f, 0},
    };
    for (const Case& k : cases) {
        unsigned char buf[5] = {7, 7, 7, 7, 7};
        buf << color_t(k.v, 0.f, 1.f);
        EXPECT_EQ(buf[0], k.byte) << k.v;
        EXPECT_EQ(buf[1], 0);
        EXPECT_EQ(buf[2], 255);
        EXPECT_EQ(buf[3], 7) << "a colour without alpha writes three bytes";

        buf << colorA_t(0.f, 0.f, 0.f, k.v);
        EXPECT_EQ(buf[3], k.byte) << k.v;
        EXPECT_EQ(buf[4], 7) << "a colour with alpha writes four bytes";
    }

    const unsigned char bytes[4] = {0, 51, 255, 102};
    color_t c(9.f);
    bytes >> c;
    expectColor(c, 0.f, 0.2f, 1.f, 1e-7f);
    colorA_t ca;
    bytes >> ca;
    expectColorA(ca, 0.f, 0.2f, 1.f, 0.4f, 1e-7f);
}

TEST(ColorBuffers, FloatConversionCopiesUnchanged) {
    float buf[5] = {9, 9, 9, 9, 9};
    buf << color_t(-1.f, kInf, 2.f);
    EXPECT_EQ(buf[0], -1.f);
    EXPECT_EQ(buf[1], kInf);
    EXPECT_EQ(buf[2], 2.f);
    EXPECT_EQ(buf[3], 9.f);
    buf << colorA_t(1.f, 2.f, 3.f, 4.f);
    EXPECT_EQ(buf[3], 4.f);
    EXPECT_EQ(buf[4], 9.f);

    colorA_t ca;
    buf >> ca;
    expectColorA(ca, 1, 2, 3, 4);
    color_t c;
    const float three[3] = {0.5f, 0.25f, 0.125f};
    three >> c;
    expectColor(c, 0.5f, 0.25f, 0.125f);
}
