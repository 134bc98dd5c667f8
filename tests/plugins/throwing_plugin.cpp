// A test-only plug-in whose registerPlugin throws after registering: a camera type under the
// probe plug-in's name "probe_camera" (replacing the probe's factory), a light type of its own
// and an image handler. Built twice: throwing a std::runtime_error, and (TAV_THROW_INT) an int.

#include <stdexcept>

#include "core/environment/environment.h"

using namespace tavrosa;

namespace {

camera_t* makeCamera(paraMap_t&, renderEnvironment_t&)
{
	return nullptr;
}

light_t* makeLight(paraMap_t&, renderEnvironment_t&)
{
	return nullptr;
}

imageHandler_t* makeImageHandler(paraMap_t&, renderEnvironment_t&)
{
	return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void registerPlugin(renderEnvironment_t& env)
{
	env.registerFactory("probe_camera", makeCamera);
	env.registerFactory("throwing_light", makeLight);
	env.registerImageHandler("throwing_image", "thr", "Throwing image [test]", makeImageHandler);
#ifdef TAV_THROW_INT
	throw 7;
#else
	throw std::runtime_error("registration refused");
#endif
}
