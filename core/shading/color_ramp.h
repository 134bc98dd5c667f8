#ifndef TAVROSA_CORE_SHADING_COLOR_RAMP_H
#define TAVROSA_CORE_SHADING_COLOR_RAMP_H

// A colour ramp maps a position in [0, 1] to a colour by interpolating between sorted colour
// stops, in RGB or in the HSV or HSL model with a chosen way around the hue circle. Textures own
// their ramps; a ramp is built once and only read afterwards.

#include <string>
#include <vector>

#include "core/foundation/color.h"

namespace tavrosa {

enum colorRampMode_t : int
{
	C_RAMP_RGB = 0,
	C_RAMP_HSV = 1,
	C_RAMP_HSL = 2
};

enum colorRampInterpolation_t : int
{
	C_RAMP_CONSTANT = 0,
	C_RAMP_LINEAR = 1
};

enum colorRampHueInterpolation_t : int
{
	C_RAMP_HUE_NEAR = 0,
	C_RAMP_HUE_FAR = 1,
	C_RAMP_HUE_CW = 2,
	C_RAMP_HUE_CCW = 3
};

// One stop; ordered by position only.
struct color_ramp_item_t
{
	color_ramp_item_t(const colorA_t& col, float pos) : color(col), position(pos) {}
	explicit color_ramp_item_t(float pos) : color(0.f, 0.f, 0.f, 1.f), position(pos) {}

	bool operator<(const color_ramp_item_t& item) const { return position < item.position; }
	bool operator>(const color_ramp_item_t& item) const { return position > item.position; }

	colorA_t color;
	float position;
};

class color_ramp_t
{
public:
	// The codes are stored as given; unknown codes behave like RGB, linear and no hue shift.
	color_ramp_t(int mode, int interpolation, int hueInterpolation);
	// From the words "RGB"/"HSV"/"HSL", "CONSTANT"/anything, "NEAR"/"FAR"/"CW"/"CCW" (upper or lower
	// case only; any other word gives the first choice, or linear for the interpolation).
	color_ramp_t(std::string modeStr, std::string interpolationStr, std::string hueInterpolationStr);

	// Adds a stop and keeps the stops sorted by position; stops of equal position keep the order
	// they were added in. A stop whose position is not a finite number is refused with a log line.
	bool add_item(const colorA_t& color, float position);

	// The colour at pos: (0, 0, 0, 1) without stops, the first or last stop's colour outside the
	// stops' range, else the interpolation between the two stops around pos.
	colorA_t get_color_interpolated(float pos) const;

	int getMode() const { return mode; }
	int getInterpolation() const { return interpolation; }
	int getHueInterpolation() const { return hueInterpolation; }
	const std::vector<color_ramp_item_t>& getItems() const { return ramp; }

private:
	int mode;
	int interpolation;
	int hueInterpolation;
	std::vector<color_ramp_item_t> ramp;  // ascending position
};

} // namespace tavrosa

#endif
