// The render of a scene: every camera of the environment, in name order, as one view each.

#include <map>
#include <mutex>
#include <string>

#include "core/environment/environment.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"
#include "core/geometry/scene.h"
#include "core/shading/integrator.h"

namespace tavrosa {

bool scene_t::render()
{
	{
		std::lock_guard<std::mutex> lock(signalsMutex);
		signals.store(SIGNAL_NONE);
	}
	const std::map<std::string, camera_t*>* cameras = env ? env->getCameraTable() : nullptr;
	if (!cameras || cameras->empty())
	{
		tavLog.out(VL_ERROR) << "No cameras/views found, exiting." << std::endl;
		return false;
	}
	// An aborted view returns quickly; the remaining views are still rendered and flushed.
	bool result = false;
	int view = 0;
	for (const auto& entry : *cameras)
	{
		setCamera(entry.second);
		if (!update()) return false;
		result = surfIntegrator->render(view, imageFilm);
		surfIntegrator->cleanup();
		imageFilm->flush(view, 3, nullptr);
		++view;
	}
	return result;
}

} // namespace tavrosa
