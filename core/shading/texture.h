#ifndef TAVROSA_CORE_SHADING_TEXTURE_H
#define TAVROSA_CORE_SHADING_TEXTURE_H

// The base of every texture. Concrete textures (images, procedural patterns) are plug-ins that
// override the lookups; the base gives neutral defaults, the colour adjustments every texture
// offers (intensity, contrast, saturation, hue, per-channel factors, clamping) and the optional
// colour ramp. A texture is configured when it is created and only read while rendering.

#include <string>

#include "core/foundation/color.h"
#include "core/foundation/vector3d.h"

namespace tavrosa {

class color_ramp_t;

// Mip-map lookup parameters; defined by the image textures that use them.
struct mipMapParams_t;

class texture_t
{
public:
	texture_t();
	// A copy owns a ramp of its own.
	texture_t(const texture_t& tex);
	texture_t& operator=(const texture_t& tex);

	virtual bool discrete() const { return false; }
	virtual bool isThreeD() const { return true; }
	virtual bool isNormalmap() const { return false; }
	virtual colorA_t getColor(int x, int y, int z, mipMapParams_t* mipMapParams = nullptr) const;
	virtual colorA_t getColor(const point3d_t& p, mipMapParams_t* mipMapParams = nullptr) const;
	// The colour before adjustments; by default the texture's own getColor.
	virtual colorA_t getRawColor(int x, int y, int z, mipMapParams_t* mipMapParams = nullptr) const;
	virtual colorA_t getRawColor(const point3d_t& p, mipMapParams_t* mipMapParams = nullptr) const;
	// The luminance of the raw colour, with the scalar adjustments.
	virtual float getFloat(int x, int y, int z, mipMapParams_t* mipMapParams = nullptr) const;
	virtual float getFloat(const point3d_t& p, mipMapParams_t* mipMapParams = nullptr) const;
	virtual void resolution(int& x, int& y, int& z) const;
	virtual void getInterpolationStep(float& step) const;
	virtual void generateMipMaps();
	virtual ~texture_t();

	// Hue in degrees. Any non-neutral value switches the adjustments on for good.
	void setAdjustments(float intensity, float contrast, float saturation, float hue, bool clamp,
	                    float factorRed, float factorGreen, float factorBlue);
	colorA_t applyAdjustments(const colorA_t& texCol) const;
	colorA_t applyIntensityContrastAdjustments(const colorA_t& texCol) const;
	float applyIntensityContrastAdjustments(float texFloat) const;
	colorA_t applyColorAdjustments(const colorA_t& texCol) const;

	// Creates the texture's ramp from the three words, replacing an earlier one.
	void colorRampCreate(std::string modeStr, std::string interpolationStr, std::string hueInterpolationStr);
	// Adds a stop to the ramp; without a ramp the stop is refused with a log line.
	void colorRampAddItem(colorA_t color, float position);
	const color_ramp_t* getColorRamp() const { return colorRamp; }

	int getInterpolationType() const { return interpolationType; }

protected:
	float adjustIntensity;
	float adjustContrast;
	float adjustSaturation;
	float adjustHue;  // in sextants: degrees / 60
	bool adjustClamp;
	float adjustFactorRed;
	float adjustFactorGreen;
	float adjustFactorBlue;
	bool adjustmentsOn;
	color_ramp_t* colorRamp;  // owned
	int interpolationType;
};

} // namespace tavrosa

#endif
