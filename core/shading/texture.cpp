/*
 * Supplies a texture's neutral defaults and the adjustment of its colours. setAdjustments stores
 * the settings and raises adjustmentsOn, the gate each apply method tests first, so an unadjusted
 * texture hands its input back unchanged. For colours, applyAdjustments runs intensity and
 * contrast before the channel factors, saturation and hue; getFloat adjusts only the luminance of
 * the raw colour. The object also owns an optional colour ramp, which is duplicated along with it.
 */
#include "core/shading/texture.h"

#include <cmath>
#include <sstream>

#include "core/foundation/logger.h"
#include "core/shading/color_ramp.h"

namespace tavrosa {

texture_t::texture_t()
    : adjustIntensity(1.f), adjustContrast(1.f), adjustSaturation(1.f), adjustHue(0.f), adjustClamp(false),
      adjustFactorRed(1.f), adjustFactorGreen(1.f), adjustFactorBlue(1.f), adjustmentsOn(false),
      colorRamp(nullptr), interpolationType(1)
{
}

texture_t::texture_t(const texture_t& tex)
    : adjustIntensity(tex.adjustIntensity), adjustContrast(tex.adjustContrast),
      adjustSaturation(tex.adjustSaturation), adjustHue(tex.adjustHue), adjustClamp(tex.adjustClamp),
      adjustFactorRed(tex.adjustFactorRed), adjustFactorGreen(tex.adjustFactorGreen),
      adjustFactorBlue(tex.adjustFactorBlue), adjustmentsOn(tex.adjustmentsOn),
      colorRamp(tex.colorRamp ? new color_ramp_t(*tex.colorRamp) : nullptr),
      interpolationType(tex.interpolationType)
{
}

texture_t& texture_t::operator=(const texture_t& tex)
{
	if (this == &tex) return *this;
	// Copied before the old ramp is deleted, so a failed allocation leaves this texture as it was.
	color_ramp_t* ramp = tex.colorRamp ? new color_ramp_t(*tex.colorRamp) : nullptr;
	delete colorRamp;
	colorRamp = ramp;
	adjustIntensity = tex.adjustIntensity;
	adjustContrast = tex.adjustContrast;
	adjustSaturation = tex.adjustSaturation;
	adjustHue = tex.adjustHue;
	adjustClamp = tex.adjustClamp;
	adjustFactorRed = tex.adjustFactorRed;
	adjustFactorGreen = tex.adjustFactorGreen;
	adjustFactorBlue = tex.adjustFactorBlue;
	adjustmentsOn = tex.adjustmentsOn;
	interpolationType = tex.interpolationType;
	return *this;
}

texture_t::~texture_t()
{
	delete colorRamp;
}

colorA_t texture_t::getColor(int, int, int, mipMapParams_t*) const
{
	return colorA_t(0.f);
}

colorA_t texture_t::getColor(const point3d_t&, mipMapParams_t*) const
{
	return colorA_t(0.f);
}

// A texture whose getColor already applies the adjustments has to override this, or getFloat would
// apply intensity and contrast twice.
colorA_t texture_t::getRawColor(int x, int y, int z, mipMapParams_t* mipMapParams) const
{
	return getColor(x, y, z, mipMapParams);
}

colorA_t texture_t::getRawColor(const point3d_t& p, mipMapParams_t* mipMapParams) const
{
	return getColor(p, mipMapParams);
}

namespace {

// The Rec. 709 weights add up to 1, so a grey keeps its value.
float luminance(const colorA_t& c)
{
	return 0.2126f * c.R + 0.7152f * c.G + 0.0722f * c.B;
}

} // namespace

float texture_t::getFloat(int x, int y, int z, mipMapParams_t* mipMapParams) const
{
	return applyIntensityContrastAdjustments(luminance(getRawColor(x, y, z, mipMapParams)));
}

float texture_t::getFloat(const point3d_t& p, mipMapParams_t* mipMapParams) const
{
	return applyIntensityContrastAdjustments(luminance(getRawColor(p, mipMapParams)));
}

void texture_t::resolution(int& x, int& y, int& z) const
{
	x = 0;
	y = 0;
	z = 0;
}

void texture_t::getInterpolationStep(float& step) const
{
	step = 0.f;
}

void texture_t::generateMipMaps() {}

void texture_t::setAdjustments(float intensity, float contrast, float saturation, float hue, bool clamp,
                               float factorRed, float factorGreen, float factorBlue)
{
	adjustIntensity = intensity;
	adjustContrast = contrast;
	adjustSaturation = saturation;
	// Hue in the HSV conversion runs from 0 to 6, so 90 degrees are stored as 1.5.
	adjustHue = hue / 60.f;
	adjustClamp = clamp;
	adjustFactorRed = factorRed;
	adjustFactorGreen = factorGreen;
	adjustFactorBlue = factorBlue;

	std::stringstream changed;
	bool anyChanged = false;
	// Collects the non-neutral settings for the log line, with hue still in the caller's degrees.
	auto note = [&](bool differs, const char* label, float value, const char* unit) {
		if (!differs) return;
		anyChanged = true;
		changed << label << value << unit;
	};
	note(intensity != 1.f, " intensity=", intensity, "");
	note(contrast != 1.f, " contrast=", contrast, "");
	note(saturation != 1.f, " saturation=", saturation, "");
	note(hue != 0.f, " hue offset=", hue, "\xc2\xba");
	note(factorRed != 1.f, " factor_red=", factorRed, "");
	note(factorGreen != 1.f, " factor_green=", factorGreen, "");
	note(factorBlue != 1.f, " factor_blue=", factorBlue, "");
	if (clamp)
	{
		anyChanged = true;
		changed << " clamping=true";
	}
	if (anyChanged) adjustmentsOn = true;
	if (anyChanged || adjustmentsOn)
		tavLog.out(VL_VERBOSE) << "Texture: modified texture adjustment values:" << changed.str() << std::endl;
}

colorA_t texture_t::applyIntensityContrastAdjustments(const colorA_t& texCol) const
{
	if (!adjustmentsOn) return texCol;
	colorA_t ret = texCol;
	if (adjustIntensity != 1.f || adjustContrast != 1.f)
	{
		// Contrast scales around mid-grey, and intensity acts as an offset that is neutral at 1.
		// With contrast 2 and intensity 1.1, a channel of 0.75 becomes 0.25 x 2 + 1.1 - 0.5 = 1.1.
		// Alpha is left alone.
		ret.R = (texCol.R - 0.5f) * adjustContrast + adjustIntensity - 0.5f;
		ret.G = (texCol.G - 0.5f) * adjustContrast + adjustIntensity - 0.5f;
		ret.B = (texCol.B - 0.5f) * adjustContrast + adjustIntensity - 0.5f;
	}
	// Only negative channels are cut, so values above 1 pass; the scalar version below also caps
	// at 1.
	if (adjustClamp)
	{
		if (ret.R < 0.f) ret.R = 0.f;
		if (ret.G < 0.f) ret.G = 0.f;
		if (ret.B < 0.f) ret.B = 0.f;
	}
	return ret;
}

float texture_t::applyIntensityContrastAdjustments(float texFloat) const
{
	if (!adjustmentsOn) return texFloat;
	float ret = texFloat;
	if (adjustIntensity != 1.f || adjustContrast != 1.f)
		ret = (texFloat - 0.5f) * adjustContrast + adjustIntensity - 0.5f;
	if (adjustClamp)
	{
		if (ret < 0.f) ret = 0.f;
		else if (ret > 1.f) ret = 1.f;
	}
	return ret;
}

colorA_t texture_t::applyColorAdjustments(const colorA_t& texCol) const
{
	if (!adjustmentsOn) return texCol;
	colorA_t ret = texCol;
	if (adjustFactorRed != 1.f) ret.R *= adjustFactorRed;
	if (adjustFactorGreen != 1.f) ret.G *= adjustFactorGreen;
	if (adjustFactorBlue != 1.f) ret.B *= adjustFactorBlue;
	if (adjustClamp)
	{
		if (ret.R < 0.f) ret.R = 0.f;
		if (ret.G < 0.f) ret.G = 0.f;
		if (ret.B < 0.f) ret.B = 0.f;
	}
	// The trip through HSV is skipped when saturation and hue are both neutral.
	if (adjustSaturation != 1.f || adjustHue != 0.f)
	{
		float h = 0.f, s = 0.f, v = 0.f;
		ret.rgb_to_hsv(h, s, v);
		s *= adjustSaturation;
		// Into [0, 6) whatever the shift: a hue of 6 or more is outside the sextant table and
		// would come back grey.
		h = std::fmod(h + adjustHue, 6.f);
		// fmod keeps the sign of its first argument: hue 1 shifted by -90 degrees gives -0.5,
		// which wraps to 5.5.
		if (h < 0.f) h += 6.f;
		// Adding 6 to a tiny negative hue can round to exactly 6, which this brings back to 0.
		if (h >= 6.f) h -= 6.f;
		// Saved so that the conversion back cannot alter the alpha.
		const float alpha = ret.A;
		ret.hsv_to_rgb(h, s, v);
		ret.A = alpha;
		// Clamped again because a saturation raised above 1 can push the smallest channel below
		// zero.
		if (adjustClamp)
		{
			if (ret.R < 0.f) ret.R = 0.f;
			if (ret.G < 0.f) ret.G = 0.f;
			if (ret.B < 0.f) ret.B = 0.f;
		}
	}
	return ret;
}

colorA_t texture_t::applyAdjustments(const colorA_t& texCol) const
{
	if (!adjustmentsOn) return texCol;
	return applyColorAdjustments(applyIntensityContrastAdjustments(texCol));
}

// The new ramp is built first, so a throwing constructor leaves the old one in place. Pointers
// obtained earlier from getColorRamp dangle after this call.
void texture_t::colorRampCreate(std::string modeStr, std::string interpolationStr, std::string hueInterpolationStr)
{
	color_ramp_t* ramp = new color_ramp_t(modeStr, interpolationStr, hueInterpolationStr);
	delete colorRamp;
	colorRamp = ramp;
}

void texture_t::colorRampAddItem(colorA_t color, float position)
{
	if (!colorRamp)
	{
		tavLog.out(VL_WARNING) << "Texture: no colour ramp created, stop at " << position << " ignored" << std::endl;
		return;
	}
	colorRamp->add_item(color, position);
}

} // namespace tavrosa
