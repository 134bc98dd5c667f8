/*
 * Limits and exposes colours, converts them from input colour spaces and to and from hue-based
 * forms, compares and extrapolates them, and packs them into bytes, floats or a shared exponent.
 * Conversions into RGB overwrite the colour in place, while the HSV and HSL readings go to
 * reference arguments. Both hue forms rest on the same two helpers, one finding the hue and one
 * rebuilding the channels, and count hue in sextants rather than degrees. Nothing is kept between
 * calls.
 */
#include "core/foundation/color.h"

#include <cfloat>
#include <ostream>

namespace tavrosa {

colorSpaces_t colorSpaceFromName(const std::string& name) {
    if (name == "Raw_Manual_Gamma") return RAW_MANUAL_GAMMA;
    if (name == "LinearRGB") return LINEAR_RGB;
    if (name == "sRGB") return SRGB;
    if (name == "XYZ") return XYZ;
    return SRGB;
}

// ---------------------------------------------------------------------------------------------
// Clamping and exposure
// ---------------------------------------------------------------------------------------------

void color_t::clampProportionalRGB(float limit) {
    if (limit <= 0.f) return;
    const float largest = maximum();
    // Negated so that a NaN maximum also leaves the colour untouched.
    if (!(largest > limit)) return;
    const float factor = limit / largest;
    // The peak is assigned rather than multiplied, so rounding cannot leave it off the limit. With
    // limit 2, (4, 2, 1) gets factor 0.5 and becomes (2, 1, 0.5).
    if (R == largest) {
        R = limit;
        G *= factor;
        B *= factor;
    } else if (G == largest) {
        R *= factor;
        G = limit;
        B *= factor;
    } else {
        R *= factor;
        G *= factor;
        B = limit;
    }
}

// clampRGB matters only when exposure is 0 and gamma is 1; the other paths ignore it.
void color_t::expgam_Adjust(float exposure, float gamma, bool clampRGB) {
    if (exposure != 0.f) {
        // A negative exposure maps [0, inf) into [0, 1).
        R = 1.f - fastExp(maxOf(R, 0.f) * exposure);
        G = 1.f - fastExp(maxOf(G, 0.f) * exposure);
        B = 1.f - fastExp(maxOf(B, 0.f) * exposure);
        if (gamma == 1.f) return;
    } else if (gamma == 1.f) {
        if (clampRGB) clampRGB01();
        return;
    }
    // fastPow ignores the sign bit, so without this clamp a channel of -0.5 would come out as
    // bright as 0.5.
    clampRGB0();
    gammaAdjust(gamma);
}

// ---------------------------------------------------------------------------------------------
// Colour spaces
// ---------------------------------------------------------------------------------------------

void color_t::linearRGB_from_ColorSpace(colorSpaces_t colorSpace, float gamma) {
    switch (colorSpace) {
    case SRGB:
        R = linearRGB_from_sRGB(R);
        G = linearRGB_from_sRGB(G);
        B = linearRGB_from_sRGB(B);
        break;
    case XYZ: {
        // Copies are needed because each output row reads all three inputs while R, G and B are
        // being overwritten.
        const float x = R, y = G, z = B;
        R = 3.2406254f * x - 1.537208f * y - 0.4986286f * z;
        G = -0.9689307f * x + 1.8757561f * y + 0.0415175f * z;
        B = 0.0557101f * x - 0.2040211f * y + 1.0569959f * z;
        break;
    }
    // The exponent is gamma itself, whereas ColorSpace_from_linearRGB uses 1 / gamma, so for
    // positive channels the same positive gamma undoes itself up to fastPow's error.
    case RAW_MANUAL_GAMMA:
        // In this direction a gamma <= 0 is used as it is.
        if (gamma != 1.f) gammaAdjust(gamma);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// HSV and HSL
// ---------------------------------------------------------------------------------------------

namespace {

// Hue in sextants and the chroma of the non-negative channels; false when no channel equals
// the maximum (only with invalid numbers).
bool hueOf(float r, float g, float b, float maxC, float delta, float& h) {
    // Callers rule out a delta below 1e-6 before dividing by it. For (0.2, 0.6, 0.4), green is
    // largest and delta is 0.4, so h = 0.2 / 0.4 + 2 = 2.5. On a tie red is taken before green,
    // and green before blue.
    if (r == maxC)
        h = std::fmod((g - b) / delta, 6.f);
    else if (g == maxC)
        h = (b - r) / delta + 2.f;
    else if (b == maxC)
        h = (r - g) / delta + 4.f;
    else
        return false;
    return true;
}

// The (R', G', B') of a sextant; grey (all 0) for any hue outside [0, 6).
color_t sextantRGB(float h, float c) {
    // x is the middle channel, rising through even sextants and falling through odd ones. Hue 2.5
    // with chroma 0.4 gives x = 0.2 and (0, 0.4, 0.2); hsv_to_rgb then adds v - c = 0.2 to reach
    // (0.2, 0.6, 0.4).
    const float x = c * (1.f - std::fabs(std::fmod(h, 2.f) - 1.f));
    if (h >= 0.f && h < 1.f) return color_t(c, x, 0.f);
    if (h >= 1.f && h < 2.f) return color_t(x, c, 0.f);
    if (h >= 2.f && h < 3.f) return color_t(0.f, c, x);
    if (h >= 3.f && h < 4.f) return color_t(0.f, x, c);
    if (h >= 4.f && h < 5.f) return color_t(x, 0.f, c);
    if (h >= 5.f && h < 6.f) return color_t(c, 0.f, x);
    return color_t(0.f);
}

} // namespace

void color_t::rgb_to_hsv(float& h, float& s, float& v) const {
    const float r = R < 0.f ? 0.f : R;
    const float g = G < 0.f ? 0.f : G;
    const float b = B < 0.f ? 0.f : B;
    const float maxC = maxOf(r, maxOf(g, b));
    const float minC = minOf(r, minOf(g, b));
    const float delta = maxC - minC;
    v = maxC;
    if (std::fabs(delta) < 1e-6f) {
        h = 0.f;
        s = 0.f;
    } else if (hueOf(r, g, b, maxC, delta, h)) {
        s = delta / maxOf(v, 1e-6f);
    } else {
        h = s = v = 0.f;
    }
    // fmod keeps the sign of its operand, so reds leaning to blue arrive negative: (1, 0, 0.5)
    // gives -0.5, which becomes 5.5.
    if (h < 0.f) h += 6.f;
}

void color_t::rgb_to_hsl(float& h, float& s, float& l) const {
    const float r = R < 0.f ? 0.f : R;
    const float g = G < 0.f ? 0.f : G;
    const float b = B < 0.f ? 0.f : B;
    const float maxC = maxOf(r, maxOf(g, b));
    const float minC = minOf(r, minOf(g, b));
    const float delta = maxC - minC;
    l = (maxC + minC) * 0.5f;
    if (std::fabs(delta) < 1e-6f) {
        h = 0.f;
        s = 0.f;
    } else if (hueOf(r, g, b, maxC, delta, h)) {
        // The divisor is the largest chroma possible at this lightness, floored to avoid dividing
        // by zero. For (0.2, 0.6, 0.4), l = 0.4 and s = 0.4 / 0.8 = 0.5.
        s = delta / maxOf(1.f - std::fabs(2.f * l - 1.f), 1e-6f);
    } else {
        h = s = l = 0.f;
    }
    if (h < 0.f) h += 6.f;
}

void color_t::hsv_to_rgb(const float& h, const float& s, const float& v) {
    const float c = s * v;
    *this = sextantRGB(h, c) + color_t(v - c);
}

void color_t::hsl_to_rgb(const float& h, const float& s, const float& l) {
    // Inverts the saturation formula of rgb_to_hsl: l = 0.4 and s = 0.5 give back chroma 0.4, and
    // the smallest channel is l - c / 2 = 0.2.
    const float c = (1.f - std::fabs(2.f * l - 1.f)) * s;
    *this = sextantRGB(h, c) + color_t(l - c * 0.5f);
}

float colorA_t::colorDifference(colorA_t c, bool useRGBComponents) const {
    const float cBri = 0.2126f * c.R + 0.7152f * c.G + 0.0722f * c.B;
    const float bri = 0.2126f * R + 0.7152f * G + 0.0722f * B;
    float diff = std::fabs(cBri - bri);
    // Brightness alone hides changes in blue and ignores alpha. Between black and (0, 0, 0.5) it
    // differs by only 0.036, while the component test reports 0.5.
    if (useRGBComponents) {
        diff = maxOf(diff, std::fabs(c.R - R));
        diff = maxOf(diff, std::fabs(c.G - G));
        diff = maxOf(diff, std::fabs(c.B - B));
        diff = maxOf(diff, std::fabs(c.A - A));
    }
    return diff;
}

color_t convergenceAccell(const color_t& c1, const color_t& c2, const color_t& c3) {
    auto channel = [](float a, float b, float c) {
        // d is the second difference, taken in double because nearly equal terms cancel. For 1,
        // 1.5, 1.75 it is -0.25 and the last step e is 0.25, so the result is 1.75 + 0.25 = 2, the
        // limit of that halving sequence.
        const double d = static_cast<double>(c) - 2.0 * b + a;
        // Equal steps, including a constant sequence, offer no limit to extrapolate to, so the
        // last term is returned.
        if (d == 0.0) return c;
        const double e = static_cast<double>(c) - b;
        return static_cast<float>(c - e * e / d);
    };
    return color_t(channel(c1.R, c2.R, c3.R), channel(c1.G, c2.G, c3.G), channel(c1.B, c2.B, c3.B));
}

// ---------------------------------------------------------------------------------------------
// Streams and buffers
// ---------------------------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const color_t& c) {
    out << "[" << c.R << " " << c.G << " " << c.B << "]";
    return out;
}

std::ostream& operator<<(std::ostream& out, const colorA_t& c) {
    out << "[" << c.R << ", " << c.G << ", " << c.B << ", " << c.A << "]";
    return out;
}

namespace {

// NaN fails both range tests, so it is caught first: converting it to an integer is undefined.
unsigned char toByte(float v) {
    if (!(v >= 0.f)) return 0;
    if (v >= 1.f) return 255;
    return static_cast<unsigned char>(static_cast<int>(v * 255.f));
}

} // namespace

void operator<<(unsigned char* data, const color_t& c) {
    data[0] = toByte(c.R);
    data[1] = toByte(c.G);
    data[2] = toByte(c.B);
}

void operator<<(unsigned char* data, const colorA_t& c) {
    data[0] = toByte(c.R);
    data[1] = toByte(c.G);
    data[2] = toByte(c.B);
    data[3] = toByte(c.A);
}

void operator>>(const unsigned char* data, color_t& c) {
    c.R = data[0] / 255.f;
    c.G = data[1] / 255.f;
    c.B = data[2] / 255.f;
}

void operator>>(const unsigned char* data, colorA_t& c) {
    c.R = data[0] / 255.f;
    c.G = data[1] / 255.f;
    c.B = data[2] / 255.f;
    c.A = data[3] / 255.f;
}

void operator<<(float* data, const color_t& c) {
    data[0] = c.R;
    data[1] = c.G;
    data[2] = c.B;
}

void operator<<(float* data, const colorA_t& c) {
    data[0] = c.R;
    data[1] = c.G;
    data[2] = c.B;
    data[3] = c.A;
}

void operator>>(const float* data, color_t& c) {
    c.R = data[0];
    c.G = data[1];
    c.B = data[2];
}

void operator>>(const float* data, colorA_t& c) {
    c.R = data[0];
    c.G = data[1];
    c.B = data[2];
    c.A = data[3];
}

// ---------------------------------------------------------------------------------------------
// rgbe_t
// ---------------------------------------------------------------------------------------------

namespace {

// Negative and NaN channels carry no light in this form; infinities saturate.
double rgbeChannel(float v) {
    if (!(v > 0.f)) return 0.0;
    if (v > FLT_MAX) return FLT_MAX;
    return v;
}

// The cap takes effect once the exponent has been saturated, when a scaled channel can approach
// 512.
std::uint8_t rgbeByte(double v) {
    return v >= 255.0 ? std::uint8_t(255) : static_cast<std::uint8_t>(static_cast<int>(v));
}

} // namespace

rgbe_t::rgbe_t(const color_t& s) {
    const double r = rgbeChannel(s.R), g = rgbeChannel(s.G), b = rgbeChannel(s.B);
    double v = r;
    if (g > v) v = g;
    if (b > v) v = b;
    // Flushing tiny colours to black also keeps E at 22 or more for everything else, clear of the
    // 0 that marks black.
    if (v < 1e-32) {
        R = G = B = E = 0;
        return;
    }
    int e = 0;
    // frexp gives v = m * 2^e with m in [0.5, 1), so the scale is 2^(8 - e) and the largest byte
    // falls in 128 to 255. For (1, 0.5, 0.25), e = 1 and the scale is 128, giving bytes 128, 64,
    // 32 and E = 129.
    const double m = std::frexp(v, &e);
    double scale = m * 256.0 / v;
    if (e > 127) {
        // Above 2^127 the exponent byte would wrap to 0 (black): saturate instead.
        e = 127;
        scale = std::ldexp(1.0, 8 - e);
    }
    R = rgbeByte(r * scale);
    G = rgbeByte(g * scale);
    B = rgbeByte(b * scale);
    E = static_cast<std::uint8_t>(e + 128);
}

rgbe_t::operator color_t() const {
    // Tested before the channel bytes are read, because the default constructor sets only E.
    if (E == 0) return color_t(0.f);
    // 136 is the exponent bias 128 plus the 8 bits of the channel bytes; E = 129 gives f = 1/128,
    // turning byte 64 back into 0.5.
    const float f = std::ldexp(1.f, static_cast<int>(E) - 136);
    return color_t(R * f, G * f, B * f);
}

} // namespace tavrosa
