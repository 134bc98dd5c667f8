#ifndef TAVROSA_CORE_FOUNDATION_COLOR_H
#define TAVROSA_CORE_FOUNDATION_COLOR_H

// Colours of the engine: color_t (linear RGB), colorA_t (with alpha), the packed shared-exponent
// rgbe_t, the colour spaces accepted on input and produced on output, and the fast power and
// exponential on which the gamma curves rest.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrosa {

// ---------------------------------------------------------------------------------------------
// Fast power and exponential
// ---------------------------------------------------------------------------------------------

namespace detail {
inline std::uint32_t floatBits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
inline float bitsFloat(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
} // namespace detail

// 2^z by splitting z into a whole power (built in the exponent bits) and a polynomial for the
// fraction. z at or above 128.5 gives +inf, at or below -126.5 gives exactly 0; NaN stays NaN
// (it is never converted to an integer).
inline float fastExp2(float z) {
    if (z != z) return z;
    if (z > 129.f) z = 129.f;
    if (z < -126.99999f) z = -126.99999f;
    const int i = static_cast<int>(z - 0.5f); // in [-127, 128] after the clamps
    const float f = z - static_cast<float>(i);
    const float p = (((((0.0018775767f * f + 0.00898934f) * f + 0.055826318f) * f + 0.24015361f) * f
                      + 0.6931531f) * f + 0.99999994f);
    return p * detail::bitsFloat(static_cast<std::uint32_t>(i + 127) << 23);
}

// x^y for positive x, within 2e-4 relative error for |y| <= 4 (the error grows with |y|). The
// sign bit of x is ignored (a negative base gives |x|^y); x = 0 is not special-cased and counts
// as 2^-127.
inline float fastPow(float x, float y) {
    const std::uint32_t u = detail::floatBits(x);
    const float m = detail::bitsFloat((u & 0x007FFFFFu) | 0x3F800000u);
    const float e = static_cast<float>(static_cast<int>((u >> 23) & 0xFFu) - 127);
    float p = (0.31821337f - 0.034436006f * m) * m - 1.2315303f;
    p = p * m + 2.5988452f;
    const double pd = (static_cast<double>(p) * m - 3.3241989612579346) * m + 3.1157898902893066;
    const float log2x = static_cast<float>(pd * (m - 1.f) + e);
    return fastExp2(log2x * y);
}

// e^t through the same base-2 exponential.
inline float fastExp(float t) { return fastExp2(t * 1.442695f); }

#if defined(__SSE2__)
namespace detail {
// fastExp2 and fastPow on four lanes: the same operations in the same order, so every lane is
// bit for bit what the scalar call gives (IEEE arithmetic, no fused multiply-add).
inline __m128 fastExp2x4(__m128 z) {
    const __m128 nan = _mm_cmpunord_ps(z, z);
    __m128 c = _mm_min_ps(z, _mm_set1_ps(129.f));
    c = _mm_max_ps(c, _mm_set1_ps(-126.99999f));
    const __m128i i = _mm_cvttps_epi32(_mm_sub_ps(c, _mm_set1_ps(0.5f)));
    const __m128 f = _mm_sub_ps(c, _mm_cvtepi32_ps(i));
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.0018775767f), f), _mm_set1_ps(0.00898934f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.055826318f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.24015361f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.6931531f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.99999994f));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(i, _mm_set1_epi32(127)), 23));
    const __m128 r = _mm_mul_ps(p, scale);
    return _mm_or_ps(_mm_and_ps(nan, z), _mm_andnot_ps(nan, r));
}

inline __m128d fastPowLogTail(__m128 p, __m128 m, __m128 mMinus1, __m128 e) {
    __m128d d = _mm_mul_pd(_mm_cvtps_pd(p), _mm_cvtps_pd(m));
    d = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(d, _mm_set1_pd(3.3241989612579346)), _mm_cvtps_pd(m)),
                   _mm_set1_pd(3.1157898902893066));
    return _mm_add_pd(_mm_mul_pd(d, _mm_cvtps_pd(mMinus1)), _mm_cvtps_pd(e));
}

inline __m128 fastPowx4(__m128 x, float y) {
    const __m128i u = _mm_castps_si128(x);
    const __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    const __m128 e = _mm_cvtepi32_ps(
        _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(u, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127)));
    __m128 p = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(0.31821337f), _mm_mul_ps(_mm_set1_ps(0.034436006f), m)), m),
                          _mm_set1_ps(1.2315303f));
    p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(2.5988452f));
    const __m128 mMinus1 = _mm_sub_ps(m, _mm_set1_ps(1.f));
    // The log's last steps are in double, two lanes at a time.
    const __m128 high = _mm_movehl_ps(p, p), highM = _mm_movehl_ps(m, m);
    const __m128 highM1 = _mm_movehl_ps(mMinus1, mMinus1), highE = _mm_movehl_ps(e, e);
    const __m128 logLow = _mm_cvtpd_ps(fastPowLogTail(p, m, mMinus1, e));
    const __m128 logHigh = _mm_cvtpd_ps(fastPowLogTail(high, highM, highM1, highE));
    const __m128 log2x = _mm_movelh_ps(logLow, logHigh);
    return fastExp2x4(_mm_mul_ps(log2x, _mm_set1_ps(y)));
}
} // namespace detail
#endif

// ---------------------------------------------------------------------------------------------
// Colour spaces
// ---------------------------------------------------------------------------------------------

// A fixed underlying type, so that any code a caller casts in is a valid value (unknown codes
// convert nothing).
enum colorSpaces_t : int {
    RAW_MANUAL_GAMMA = 1,
    LINEAR_RGB = 2,
    SRGB = 3,
    XYZ = 4
};

// "Raw_Manual_Gamma", "LinearRGB", "sRGB", "XYZ" (exact comparison); any other word gives SRGB.
colorSpaces_t colorSpaceFromName(const std::string& name);

// ---------------------------------------------------------------------------------------------
// color_t
// ---------------------------------------------------------------------------------------------

class color_t {
public:
    color_t() : R(0.f), G(0.f), B(0.f) {}
    color_t(float g) : R(g), G(g), B(g) {}
    color_t(float r, float g, float b) : R(r), G(g), B(b) {}
    // From three consecutive floats. A template so that a literal 0 means grey, not a pointer.
    template <typename T, typename = std::enable_if_t<std::is_same<T, float>::value>>
    explicit color_t(const T* rgb) : R(rgb[0]), G(rgb[1]), B(rgb[2]) {}

    void set(float r, float g, float b) { R = r; G = g; B = b; }
    void black() { R = G = B = 0.f; }

    color_t& operator+=(const color_t& c) { R += c.R; G += c.G; B += c.B; return *this; }
    color_t& operator-=(const color_t& c) { R -= c.R; G -= c.G; B -= c.B; return *this; }
    color_t& operator*=(const color_t& c) { R *= c.R; G *= c.G; B *= c.B; return *this; }
    color_t& operator*=(float f) { R *= f; G *= f; B *= f; return *this; }

    float getR() const { return R; }
    float getG() const { return G; }
    float getB() const { return B; }

    float energy() const { return (R + G + B) * 0.333333f; }
    float col2bri() const { return 0.2126f * R + 0.7152f * G + 0.0722f * B; }
    float abscol2bri() const {
        return 0.2126f * std::fabs(R) + 0.7152f * std::fabs(G) + 0.0722f * std::fabs(B);
    }
    float maximum() const { return maxOf(R, maxOf(G, B)); }
    float minimum() const { return minOf(R, minOf(G, B)); }
    float absmax() const { return maxOf(std::fabs(R), maxOf(std::fabs(G), std::fabs(B))); }
    bool isBlack() const { return R == 0.f && G == 0.f && B == 0.f; }
    bool isNaN() const { return std::isnan(R) || std::isnan(G) || std::isnan(B); }
    bool isInf() const { return std::isinf(R) || std::isinf(G) || std::isinf(B); }

    void absRGB() { R = std::fabs(R); G = std::fabs(G); B = std::fabs(B); }
    void invertRGB() {
        if (R != 0.f) R = 1.f / R;
        if (G != 0.f) G = 1.f / G;
        if (B != 0.f) B = 1.f / B;
    }
    void darkenRGB(const color_t& c) { R = minOf(R, c.R); G = minOf(G, c.G); B = minOf(B, c.B); }
    void lightenRGB(const color_t& c) { R = maxOf(R, c.R); G = maxOf(G, c.G); B = maxOf(B, c.B); }
    void blend(const color_t& c, float t) {
        const float s = 1.f - t;
        R = R * s + c.R * t;
        G = G * s + c.G * t;
        B = B * s + c.B * t;
    }
    void ceil() { R = std::ceil(R); G = std::ceil(G); B = std::ceil(B); }
    void clampRGB0() {
        if (R < 0.f) R = 0.f;
        if (G < 0.f) G = 0.f;
        if (B < 0.f) B = 0.f;
    }
    void clampRGB01() {
        R = clamp01(R);
        G = clamp01(G);
        B = clamp01(B);
    }
    // Scales the colour down so that its largest channel is `limit` (nothing when limit <= 0 or
    // the largest channel is not above it).
    void clampProportionalRGB(float limit);
    void gammaAdjust(float g) { R = fastPow(R, g); G = fastPow(G, g); B = fastPow(B, g); }
    void expgam_Adjust(float exposure, float gamma, bool clampRGB);

    void linearRGB_from_ColorSpace(colorSpaces_t colorSpace, float gamma);
    // Inline: the film finishes every pixel of every pass through these, and inlined the three
    // channels' exponentials run side by side instead of one call after another.
    void ColorSpace_from_linearRGB(colorSpaces_t colorSpace, float gamma) {
        switch (colorSpace) {
        case SRGB:
            sRGB_from_linearRGB3(R, G, B);
            break;
        case XYZ: {
            const float r = R, g = G, b = B;
            R = 0.4124f * r + 0.3576f * g + 0.1805f * b;
            G = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            B = 0.0193f * r + 0.1192f * g + 0.9505f * b;
            break;
        }
        case RAW_MANUAL_GAMMA:
            if (gamma != 1.f) {
                const float g = gamma <= 0.f ? 0.01f : gamma;
                gammaAdjust(1.f / g);
            }
            break;
        default:
            break;
        }
    }
    static float linearRGB_from_sRGB(float v) {
        if (v <= 0.04045f) return v / 12.92f;
        return fastPow((v + 0.055f) / 1.055f, 2.4f);
    }
    static float sRGB_from_linearRGB(float v) {
        if (v <= 0.0031308f) return 12.92f * v;
        return 1.055f * fastPow(v, 1.f / 2.4f) - 0.055f;
    }
    // sRGB_from_linearRGB on three channels at once, with the same result for each.
    static void sRGB_from_linearRGB3(float& r, float& g, float& b) {
#if defined(__SSE2__)
        const __m128 v = _mm_setr_ps(r, g, b, 1.f);
        const __m128 curve = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(1.055f), detail::fastPowx4(v, 1.f / 2.4f)),
                                        _mm_set1_ps(0.055f));
        const __m128 linear = _mm_mul_ps(_mm_set1_ps(12.92f), v);
        const __m128 low = _mm_cmple_ps(v, _mm_set1_ps(0.0031308f));
        alignas(16) float out[4];
        _mm_store_ps(out, _mm_or_ps(_mm_and_ps(low, linear), _mm_andnot_ps(low, curve)));
        r = out[0];
        g = out[1];
        b = out[2];
#else
        r = sRGB_from_linearRGB(r);
        g = sRGB_from_linearRGB(g);
        b = sRGB_from_linearRGB(b);
#endif
    }

    // Hue in sextants [0, 6), saturation and value or lightness in [0, 1].
    void rgb_to_hsv(float& h, float& s, float& v) const;
    void rgb_to_hsl(float& h, float& s, float& l) const;
    void hsv_to_rgb(const float& h, const float& s, const float& v);
    void hsl_to_rgb(const float& h, const float& s, const float& l);

    float R, G, B;

protected:
    // NaN-tolerant helpers: the comparison order is part of the result for invalid numbers.
    static float maxOf(float a, float b) { return a > b ? a : b; }
    static float minOf(float a, float b) { return a < b ? a : b; }
    static float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }
};

// ---------------------------------------------------------------------------------------------
// colorA_t: arithmetic acts on all four components
// ---------------------------------------------------------------------------------------------

class colorA_t : public color_t {
public:
    colorA_t() : color_t(), A(1.f) {}
    colorA_t(float g) : color_t(g), A(g) {}
    colorA_t(float g, float a) : color_t(g), A(a) {}
    colorA_t(float r, float g, float b, float a) : color_t(r, g, b), A(a) {}
    colorA_t(const color_t& c) : color_t(c), A(1.f) {}
    colorA_t(const color_t& c, float a) : color_t(c), A(a) {}
    template <typename T, typename = std::enable_if_t<std::is_same<T, float>::value>>
    explicit colorA_t(const T* rgba) : color_t(rgba[0], rgba[1], rgba[2]), A(rgba[3]) {}

    void set(float r, float g, float b, float a) { R = r; G = g; B = b; A = a; }
    void setAlpha(float a) { A = a; }
    float getA() const { return A; }

    // A color_t operand leaves alpha alone; a colorA_t operand acts on alpha too.
    using color_t::operator+=;
    using color_t::operator-=;
    using color_t::operator*=;
    colorA_t& operator+=(const colorA_t& c) { R += c.R; G += c.G; B += c.B; A += c.A; return *this; }
    colorA_t& operator-=(const colorA_t& c) { R -= c.R; G -= c.G; B -= c.B; A -= c.A; return *this; }
    colorA_t& operator*=(const colorA_t& c) { R *= c.R; G *= c.G; B *= c.B; A *= c.A; return *this; }
    colorA_t& operator*=(float f) { R *= f; G *= f; B *= f; A *= f; return *this; }

    void alphaPremultiply() { R *= A; G *= A; B *= A; }
    void blend(const colorA_t& c, float t) {
        color_t::blend(c, t);
        A = A * (1.f - t) + c.A * t;
    }
    void ceil() { color_t::ceil(); A = std::ceil(A); }
    void clampRGBA0() {
        clampRGB0();
        if (A < 0.f) A = 0.f;
    }
    void clampRGBA01() {
        clampRGB01();
        A = clamp01(A);
    }
    // Brightness difference; with useRGBComponents also the largest per-component difference.
    float colorDifference(colorA_t c, bool useRGBComponents = false) const;

    float A;
};

// ---------------------------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------------------------

inline color_t operator+(const color_t& a, const color_t& b) { return color_t(a.R + b.R, a.G + b.G, a.B + b.B); }
inline color_t operator-(const color_t& a, const color_t& b) { return color_t(a.R - b.R, a.G - b.G, a.B - b.B); }
inline color_t operator*(const color_t& a, const color_t& b) { return color_t(a.R * b.R, a.G * b.G, a.B * b.B); }
inline color_t operator*(const color_t& a, float f) { return color_t(a.R * f, a.G * f, a.B * f); }
inline color_t operator*(float f, const color_t& a) { return color_t(a.R * f, a.G * f, a.B * f); }
inline color_t operator/(const color_t& a, float f) {
    const float inv = 1.f / f;
    return color_t(a.R * inv, a.G * inv, a.B * inv);
}
inline color_t operator-(const color_t& a) { return color_t(-a.R, -a.G, -a.B); }

inline colorA_t operator+(const colorA_t& a, const colorA_t& b) {
    return colorA_t(a.R + b.R, a.G + b.G, a.B + b.B, a.A + b.A);
}
inline colorA_t operator-(const colorA_t& a, const colorA_t& b) {
    return colorA_t(a.R - b.R, a.G - b.G, a.B - b.B, a.A - b.A);
}
inline colorA_t operator*(const colorA_t& a, const colorA_t& b) {
    return colorA_t(a.R * b.R, a.G * b.G, a.B * b.B, a.A * b.A);
}
inline colorA_t operator*(const colorA_t& a, float f) { return colorA_t(a.R * f, a.G * f, a.B * f, a.A * f); }
inline colorA_t operator*(float f, const colorA_t& a) { return colorA_t(a.R * f, a.G * f, a.B * f, a.A * f); }
inline colorA_t operator/(const colorA_t& a, float f) {
    const float inv = 1.f / f;
    return colorA_t(a.R * inv, a.G * inv, a.B * inv, a.A * inv);
}

// Mixed operands: a color_t has no alpha, so the result is RGB only.
inline color_t operator+(const colorA_t& a, const color_t& b) { return static_cast<const color_t&>(a) + b; }
inline color_t operator+(const color_t& a, const colorA_t& b) { return a + static_cast<const color_t&>(b); }
inline color_t operator-(const colorA_t& a, const color_t& b) { return static_cast<const color_t&>(a) - b; }
inline color_t operator-(const color_t& a, const colorA_t& b) { return a - static_cast<const color_t&>(b); }
inline color_t operator*(const colorA_t& a, const color_t& b) { return static_cast<const color_t&>(a) * b; }
inline color_t operator*(const color_t& a, const colorA_t& b) { return a * static_cast<const color_t&>(b); }

// t <= 0 gives b, t >= 1 gives a, otherwise a * t + b * (1 - t).
inline color_t mix(const color_t& a, const color_t& b, float t) {
    if (t <= 0.f) return b;
    if (t >= 1.f) return a;
    const float s = 1.f - t;
    return color_t(a.R * t + b.R * s, a.G * t + b.G * s, a.B * t + b.B * s);
}
inline colorA_t mix(const colorA_t& a, const colorA_t& b, float t) {
    if (t <= 0.f) return b;
    if (t >= 1.f) return a;
    const float s = 1.f - t;
    return colorA_t(a.R * t + b.R * s, a.G * t + b.G * s, a.B * t + b.B * s, a.A * t + b.A * s);
}

// Aitken-style acceleration of a converging sequence c1, c2, c3, per channel.
color_t convergenceAccell(const color_t& c1, const color_t& c2, const color_t& c3);

// ---------------------------------------------------------------------------------------------
// Text, byte and float buffers
// ---------------------------------------------------------------------------------------------

// "[R G B]" and "[R, G, B, A]".
std::ostream& operator<<(std::ostream& out, const color_t& c);
std::ostream& operator<<(std::ostream& out, const colorA_t& c);

// 3 or 4 bytes: below 0 (and NaN) gives 0, 1 and above gives 255, otherwise value * 255 truncated.
void operator<<(unsigned char* data, const color_t& c);
void operator<<(unsigned char* data, const colorA_t& c);
// 3 or 4 bytes, each divided by 255.
void operator>>(const unsigned char* data, color_t& c);
void operator>>(const unsigned char* data, colorA_t& c);
// 3 or 4 floats copied unchanged.
void operator<<(float* data, const color_t& c);
void operator<<(float* data, const colorA_t& c);
void operator>>(const float* data, color_t& c);
void operator>>(const float* data, colorA_t& c);

// ---------------------------------------------------------------------------------------------
// rgbe_t: shared-exponent colour, E = 0 means black
// ---------------------------------------------------------------------------------------------

class rgbe_t {
public:
    rgbe_t() : E(0) {}
    // Negative and NaN channels encode as 0, infinities as the largest encodable value.
    rgbe_t(const color_t& s);
    // Each channel is its byte times 2^(E - 136).
    operator color_t() const;

    std::uint8_t R, G, B, E;
};

} // namespace tavrosa

#endif
