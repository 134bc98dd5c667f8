/*
 * Builds a sorted list of colour stops and reads blended colours from it. The constructors fix the
 * modes, add_item inserts each stop in its place, and get_color_interpolated relies on that order
 * for its binary search. It then blends the two neighbouring stops, directly in RGB or through
 * hue, saturation and value or lightness. Lookups change nothing in the ramp.
 */
#include "core/shading/color_ramp.h"

#include <algorithm>
#include <cmath>

#include "core/foundation/logger.h"

namespace tavrosa {

namespace {

// a at pa, b at pb, read at p.
float segment(float a, float pa, float b, float pb, float p)
{
	// Returning the ends exactly avoids rounding, and equal positions would divide by zero below.
	// Callers pass the upper stop as a: with 1 at 0.75 and 0 at 0.25, p = 0.5 gives 1 + (0 - 1) *
	// (-0.25) / (-0.5) = 0.5.
	if (p == pa || pa == pb) return a;
	if (p == pb) return b;
	return a + (b - a) * (p - pa) / (pb - pa);
}

colorA_t segment(const colorA_t& a, float pa, const colorA_t& b, float pb, float p)
{
	return colorA_t(segment(a.R, pa, b.R, pb, p), segment(a.G, pa, b.G, pb, p), segment(a.B, pa, b.B, pb, p),
	                segment(a.A, pa, b.A, pb, p));
}

} // namespace

color_ramp_t::color_ramp_t(int modeCode, int interpolationCode, int hueInterpolationCode)
    : mode(modeCode), interpolation(interpolationCode), hueInterpolation(hueInterpolationCode)
{
}

color_ramp_t::color_ramp_t(std::string modeStr, std::string interpolationStr, std::string hueInterpolationStr)
    : mode(C_RAMP_RGB), interpolation(C_RAMP_LINEAR), hueInterpolation(C_RAMP_HUE_NEAR)
{
	tavLog.out(VL_DEBUG) << "modeStr='" << modeStr << "' interpolationStr='" << interpolationStr
	                     << "' hue_interpolationStr='" << hueInterpolationStr << "'" << std::endl;

	if (modeStr == "RGB" || modeStr == "rgb") mode = C_RAMP_RGB;
	else if (modeStr == "HSV" || modeStr == "hsv") mode = C_RAMP_HSV;
	else if (modeStr == "HSL" || modeStr == "hsl") mode = C_RAMP_HSL;
	else mode = C_RAMP_RGB;

	if (interpolationStr == "CONSTANT" || interpolationStr == "constant") interpolation = C_RAMP_CONSTANT;
	else interpolation = C_RAMP_LINEAR;

	if (hueInterpolationStr == "NEAR" || hueInterpolationStr == "near") hueInterpolation = C_RAMP_HUE_NEAR;
	else if (hueInterpolationStr == "FAR" || hueInterpolationStr == "far") hueInterpolation = C_RAMP_HUE_FAR;
	else if (hueInterpolationStr == "CW" || hueInterpolationStr == "cw") hueInterpolation = C_RAMP_HUE_CW;
	else if (hueInterpolationStr == "CCW" || hueInterpolationStr == "ccw") hueInterpolation = C_RAMP_HUE_CCW;
	else hueInterpolation = C_RAMP_HUE_NEAR;
}

bool color_ramp_t::add_item(const colorA_t& color, float position)
{
	// A non-number position has no place in the order, and sorting with it is undefined.
	if (!std::isfinite(position))
	{
		tavLog.out(VL_WARNING) << "ColorRamp: stop position " << position << " is not a number, stop ignored"
		                       << std::endl;
		return false;
	}
	// Inserting after every stop of equal or smaller position keeps the stops sorted, and keeps
	// equal positions in the order they came.
	const color_ramp_item_t item(color, position);
	ramp.insert(std::upper_bound(ramp.begin(), ramp.end(), item), item);
	return true;
}

colorA_t color_ramp_t::get_color_interpolated(float pos) const
{
	colorA_t result(0.f, 0.f, 0.f, 1.f);
	if (ramp.empty()) return result;
	if (pos < 0.f) return ramp.front().color;
	if (pos > 1.f) return ramp.back().color;

	// First stop whose position is not below pos. A position that is not a number finds the first.
	const auto hiIt = std::lower_bound(ramp.begin(), ramp.end(), pos,
	                                   [](const color_ramp_item_t& item, float p) { return item.position < p; });
	if (hiIt == ramp.end()) return ramp.back().color;
	if (hiIt == ramp.begin()) return ramp.front().color;
	// Here lo.position < pos <= hi.position, so the two never coincide. Two stops sharing 0.5 make
	// a hard edge: pos 0.5 reads the first added, anything just above starts from the last added.
	const color_ramp_item_t& hi = *hiIt;
	const color_ramp_item_t& lo = *(hiIt - 1);

	if (mode != C_RAMP_HSV && mode != C_RAMP_HSL)
	{
		// Constant takes the upper stop: between stops at 0.2 and 0.8, pos 0.5 gives the colour at
		// 0.8.
		if (interpolation == C_RAMP_CONSTANT) return hi.color;
		return segment(hi.color, hi.position, lo.color, lo.position, pos);
	}

	// vl and vh hold value in HSV mode and lightness in HSL mode.
	float hl, sl, vl, hh, sh, vh;
	if (mode == C_RAMP_HSV)
	{
		lo.color.rgb_to_hsv(hl, sl, vl);
		hi.color.rgb_to_hsv(hh, sh, vh);
	}
	else
	{
		lo.color.rgb_to_hsl(hl, sl, vl);
		hi.color.rgb_to_hsl(hh, sh, vh);
	}
	const float s = segment(sh, hi.position, sl, lo.position, pos);
	const float v = segment(vh, hi.position, vl, lo.position, pos);
	const float a = segment(hi.color.A, hi.position, lo.color.A, lo.position, pos);

	// Hue is a circle of length 6, so adding 6 to one end changes the direction of the blend but
	// not the colour at that end.
	switch (hueInterpolation)
	{
		case C_RAMP_HUE_NEAR:
			// More than half the circle apart, so go through the wrap: 5.5 to 0.5 becomes 5.5 to
			// 6.5, with 6 halfway.
			if (hl > hh && hl - hh > 3.f) hh += 6.f;
			else if (hh > hl && hl - hh < -3.f) hl += 6.f;
			break;
		case C_RAMP_HUE_FAR:
			// Less than half apart, so take the long way: 1 to 2 becomes 7 to 2, with 4.5 halfway.
			if (hl > hh && hl - hh < 3.f) hh += 6.f;
			else if (hh > hl && hl - hh > -3.f) hl += 6.f;
			break;
		case C_RAMP_HUE_CW:
			// Hue never falls from lo to hi: 5 to 1 becomes 5 to 7.
			if (hl > hh) hh += 6.f;
			break;
		case C_RAMP_HUE_CCW:
			// Hue never rises from lo to hi: 1 to 5 becomes 7 to 5.
			if (hh > hl) hl += 6.f;
			break;
		default: break;
	}
	float h = segment(hh, hi.position, hl, lo.position, pos);
	// Back into [0, 6): a hue of exactly 6 is red again, not outside the sextant table.
	if (h < 0.f) h += 6.f;
	else if (h >= 6.f) h -= 6.f;

	if (mode == C_RAMP_HSV) result.hsv_to_rgb(h, s, v);
	else result.hsl_to_rgb(h, s, v);
	// The conversion is given no alpha, so the separately blended one is stored here.
	result.A = a;
	return result;
}

} // namespace tavrosa
