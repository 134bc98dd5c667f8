#ifndef TAVROSA_TESTS_COMMON_RENDER_SETTINGS_H
#define TAVROSA_TESTS_COMMON_RENDER_SETTINGS_H

#include <string>

#include "core/foundation/params.h"

namespace tavrosa_test {

// One box-filtered sample per pixel of a width x height linear image, through the camera "cam"
// with the surface integrator "dl" and the volume integrator "vol".
inline tavrosa::paraMap_t renderSettings(int width, int height)
{
	tavrosa::paraMap_t rp;
	rp["camera_name"] = std::string("cam");
	rp["integrator_name"] = std::string("dl");
	rp["volintegrator_name"] = std::string("vol");
	rp["width"] = width;
	rp["height"] = height;
	rp["AA_passes"] = 1;
	rp["AA_minsamples"] = 1;
	rp["AA_pixelwidth"] = 1.f;
	rp["filter_type"] = std::string("box");
	rp["color_space"] = std::string("LinearRGB");
	return rp;
}

} // namespace tavrosa_test

#endif
