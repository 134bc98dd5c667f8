// The render of a scene: every camera of the environment, in name order, as one view each.

#include <exception>
#include <map>
#include <mutex>
#include <string>

#include "core/environment/environment.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"
#include "core/foundation/session.h"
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
	// What the tree build, the integrators' preprocessing or their render and photon threads
	// throw (those threads hand it to this one once all of them have stopped) ends the render
	// with a failure and one line that names it; the scene stays usable for the next render.
	try
	{
		for (const auto& entry : *cameras)
		{
			setCamera(entry.second);
			if (!update()) return false;
			result = surfIntegrator->render(view, imageFilm);
			surfIntegrator->cleanup();
			imageFilm->flush(view, 3, nullptr);
			++view;
		}
	}
	catch (const std::exception& e)
	{
		tavLog.out(VL_ERROR) << "Scene: The render stopped on an exception: " << e.what() << std::endl;
		// The render will not finish: an application waiting on the status must not wait forever.
		session.setStatusRenderAborted();
		return false;
	}
	catch (...)
	{
		tavLog.out(VL_ERROR) << "Scene: The render stopped on an exception that is not a std::exception" << std::endl;
		session.setStatusRenderAborted();
		return false;
	}
	return result;
}

} // namespace tavrosa
