#ifndef TAVROSA_PLUGINS_SKY_DARK_SKY_BACKGROUND_H
#define TAVROSA_PLUGINS_SKY_DARK_SKY_BACKGROUND_H

// The analytic daylight sky as a background, with an optional night mode. Immutable once built,
// so every render worker may query it at once.

#include "core/foundation/params.h"
#include "core/shading/background.h"
#include "plugins/sky/sky_model.h"

namespace tavrosa {

class renderEnvironment_t;

class darkSkyBackground_t : public background_t
{
public:
	darkSkyBackground_t(const point3d_t& from, float turb, float power, float brightness, bool clamp, float av,
	                    float bv, float cv, float dv, float ev, float altitudeOffset, bool nightMode, float exposure,
	                    bool gammaEnc, int colorSpaceIndex, bool bgLight, bool caustic);

	color_t getRayColor(const ray_t& ray, renderState_t& state, bool flag = true) const override;
	// The sky colour times power and bright (bright, already in the colour, counts twice).
	color_t getRadiance(const ray_t& ray, bool flag = true) const override;
	bool hasIBL() override { return backgroundLight; }
	bool shootsCaustic() override { return withCaustic; }
	~darkSkyBackground_t() override = default;

	vector3d_t sunDirection;
	double sunTheta;
	double sunTheta2, sunTheta3;
	double cosSunTheta;
	double cosSunTheta2;
	double turbidity;
	double turbidity2;
	double zenithLuminance, zenithX, zenithY;
	perezCoefficients_t perezLuminance, perezX, perezY;
	float radianceScale;
	float bright;
	skyColorConverter_t converter;
	float altitude;
	bool night;
	bool backgroundLight;
	bool withCaustic;
};

background_t* darkSkyFactory(paraMap_t& params, renderEnvironment_t& env);

} // namespace tavrosa

#endif
