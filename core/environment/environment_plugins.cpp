// Finding the plug-in folder and loading every library in it.

#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/foundation/file.h"
#include "core/foundation/logger.h"
#include "core/foundation/session.h"

#ifndef TAV_BUILD_PLUGIN_DIR
#define TAV_BUILD_PLUGIN_DIR ""
#endif

namespace tavrosa {

namespace {

typedef void registerPlugin_t(renderEnvironment_t&);

void logNotFound(const std::string& candidate)
{
	tavLog.out(VL_VERBOSE) << "Environment: " << "Plugins path NOT found in '" << candidate << "'" << std::endl;
}

} // namespace

std::string renderEnvironment_t::defaultPluginPath()
{
	return TAV_BUILD_PLUGIN_DIR;
}

bool renderEnvironment_t::getPluginPath(std::string& path)
{
	const std::string base = session.getPathTavrosaXml();
	std::vector<std::string> candidates;
	candidates.push_back(path);
	candidates.push_back(base + "/tavrosa-plugins/");
	candidates.push_back(base + "/../lib/tavrosa-plugins/");
	candidates.push_back(defaultPluginPath());

	for (std::size_t i = 0; i < candidates.size(); ++i)
	{
		const std::string& candidate = candidates[i];
		// Without a base path the two session candidates would name folders at the file system's
		// root, which are nobody's plug-in folder; they count as not found.
		const bool sessionCandidate = i == 1 || i == 2;
		const bool usable = !candidate.empty() && !(sessionCandidate && base.empty());
		path = candidate;
		if (usable && file_t::exists(candidate, false))
		{
			tavLog.out(VL_VERBOSE) << "Environment: " << "Plugins path found: '" << path << "'" << std::endl;
			return true;
		}
		// An empty given path is no candidate of its own and is skipped quietly.
		if (i > 0 || !candidate.empty()) logNotFound(candidate);
	}
	return false;
}

bool renderEnvironment_t::loadPlugins(const std::string& folder)
{
	tavLog.out(VL_INFO) << "Environment: " << "Loading plugins ..." << std::endl;
	// An empty folder name would be resolved against the working folder (or the root, once a
	// separator is appended); only a folder that was actually found is searched.
	if (folder.empty() || !file_t::exists(folder, false))
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Plugins folder '" << folder << "' does not exist, no plugins loaded"
		                     << std::endl;
		return false;
	}
	if (file_t::exists(folder, true))
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Plugins folder '" << folder << "' is a file, no plugins loaded"
		                     << std::endl;
		return false;
	}
	for (const std::string& name : file_t::listFiles(folder))
	{
		const std::string libraryPath = folder + "//" + name;
		// The entry may have been replaced since the listing; only a regular file is opened.
		if (!file_t::exists(libraryPath, true)) continue;
		dynamicLoadedLibrary_t library(libraryPath);
		if (!library.isOpen()) continue;
		registerPlugin_t* registerPlugin = reinterpret_cast<registerPlugin_t*>(library.getSymbol("registerPlugin"));
		if (!registerPlugin) continue;
		registerPlugin(*this);
		pluginLibraries.push_back(library);
	}
	return true;
}

} // namespace tavrosa
