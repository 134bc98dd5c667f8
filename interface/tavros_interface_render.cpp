// The render interface's set-up calls, render, image retrieval, abort, image-handler queries and
// clean-up.

#include <exception>

#include "core/environment/environment.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"
#include "core/foundation/session.h"
#include "core/geometry/scene.h"
#include "interface/console_abort.h"
#include "interface/tavros_interface.h"

namespace tavrosa {

// Reads the main map, even while the setters are writing to a list map.
bool tavrosInterface_t::setLoggingAndBadgeSettings()
{
	environment->setupLoggingAndBadge(*mainParams);
	return true;
}

bool tavrosInterface_t::setupRenderPasses()
{
	environment->setupRenderPasses(*mainParams);
	return true;
}

void tavrosInterface_t::render(colorOutput_t& output, progressBar_t* pb)
{
	// A refused render leaves the progress bar with the caller: it may be one that the film of an
	// earlier render owns, which must not be deleted here.
	if (!haveScene("render")) return;
	auto adoptSceneFilm = [this] {
		imageFilm_t* newFilm = scene->getImageFilm();
		if (film && film != newFilm) delete film;
		film = newFilm;
	};
	// Nothing thrown inside the engine leaves it: the render fails with a line that names it.
	bool setUp = false;
	try
	{
		setUp = environment->setupScene(*scene, *mainParams, output, pb);
	}
	catch (const std::exception& e)
	{
		tavLog.out(VL_ERROR) << "Interface: The render's set-up stopped on an exception: " << e.what() << std::endl;
		adoptSceneFilm();  // the set-up may have handed the scene a new film before it threw
		return;
	}
	catch (...)
	{
		tavLog.out(VL_ERROR) << "Interface: The render's set-up stopped on an exception that is not a std::exception"
		                     << std::endl;
		adoptSceneFilm();
		return;
	}
	if (!setUp) return;
	session.setStatusRenderStarted();
	// The scene's render catches what its threads throw and says what it was.
	if (!scene->render()) tavLog.out(VL_ERROR) << "Interface: The scene's render failed" << std::endl;
	adoptSceneFilm();
}

// The lock covers only the scene access. The session is marked aborted and the line is logged even
// when there is no scene to stop.
void tavrosInterface_t::abort()
{
	{
		std::lock_guard<std::mutex> lock(abortMutex);
		if (scene) scene->abort();
	}
	session.setStatusRenderAborted();
	tavLog.out(VL_WARNING) << "Interface: Render aborted by user." << std::endl;
}

// Hands out the live main map, not a copy, so changes made through the pointer reach the next
// create call. The pointer stays valid after clearAll, which empties the map without replacing it.
paraMap_t* tavrosInterface_t::getRenderParameters()
{
	return mainParams;
}

bool tavrosInterface_t::getRenderedImage(int numView, colorOutput_t& output)
{
	// There is no film before the first completed render call or after clearAll.
	if (!film || numView < 0) return false;
	film->flush(numView, 3, &output);
	return true;
}

std::vector<std::string> tavrosInterface_t::listImageHandlers()
{
	return environment->listImageHandlers();
}

std::vector<std::string> tavrosInterface_t::listImageHandlersFullName()
{
	return environment->listImageHandlersFullName();
}

std::string tavrosInterface_t::getImageFormatFromFullName(const std::string& fullname)
{
	return environment->getImageFormatFromFullName(fullname);
}

std::string tavrosInterface_t::getImageFullNameFromFormat(const std::string& format)
{
	return environment->getImageFullNameFromFormat(format);
}

// Empties the interface for reuse: the environment object and the console abort stay, but a new
// scene must be started before geometry or render calls.
void tavrosInterface_t::clearAll()
{
	tavLog.out(VL_VERBOSE) << "Interface: Cleaning environment..." << std::endl;
	environment->clearAll();
	tavLog.out(VL_VERBOSE) << "Interface: Deleting scene..." << std::endl;
	deleteScene();
	// deleteScene resets the environment's pointer only when it names the deleted scene; this
	// clears it in every case.
	environment->setScene(nullptr);
	tavLog.out(VL_VERBOSE) << "Interface: Clearing film and parameter maps scene..." << std::endl;
	delete film;
	film = nullptr;
	mainParams->clear();
	paramsList->clear();
	// The list map that the setters may have been filling is gone by now.
	currentParams = mainParams;
	tavLog.out(VL_VERBOSE) << "Interface: Cleanup done." << std::endl;
}

} // namespace tavrosa
