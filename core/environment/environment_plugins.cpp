// Finding the plug-in folder and loading every library in it.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/foundation/file.h"
#include "core/foundation/logger.h"
#include "core/foundation/platform/platform.h"
#include "core/foundation/session.h"

#ifndef TAV_BUILD_PLUGIN_DIR
#define TAV_BUILD_PLUGIN_DIR ""
#endif
// The build tree's folder of the core library: only a library found there uses the build's
// plug-in folder.
#ifndef TAV_BUILD_LIBRARY_DIR
#define TAV_BUILD_LIBRARY_DIR ""
#endif
// Where an installation keeps its plug-ins, relative to the folder of the installed core library.
#ifndef TAV_PLUGIN_DIR_FROM_LIBRARY
#define TAV_PLUGIN_DIR_FROM_LIBRARY "tavrosa-plugins"
#endif

namespace tavrosa {

namespace {

typedef void registerPlugin_t(renderEnvironment_t&);

void logNotFound(const std::string& candidate)
{
	tavLog.out(VL_VERBOSE) << "Environment: " << "Plugins path NOT found in '" << candidate << "'" << std::endl;
}

bool isUtf8(const std::string& path)
{
	try
	{
		file_t::checkPath(path);
		return true;
	}
	catch (const std::range_error&)
	{
		return false;
	}
}

// The name with every byte outside printable ASCII as \xNN, for a log line about a name that is
// not UTF-8.
std::string shownBytes(const std::string& name)
{
	std::string shown;
	for (const char ch : name)
	{
		const unsigned char c = static_cast<unsigned char>(ch);
		if (c >= 0x20 && c < 0x7F)
		{
			shown += ch;
			continue;
		}
		char code[8];
		std::snprintf(code, sizeof code, "\\x%02X", c);
		shown += code;
	}
	return shown;
}

std::string withForwardSlashes(std::string path)
{
	std::replace(path.begin(), path.end(), '\\', '/');
	while (path.size() > 1 && path.back() == '/') path.pop_back();
	return path;
}

// Whether the two names are one folder: by name, or else by what the system says they are (a
// link on the way, another spelling of the same folder).
bool sameFolder(const std::string& a, const std::string& b)
{
	if (a.empty() || b.empty()) return false;
	if (withForwardSlashes(a) == withForwardSlashes(b)) return true;
	try
	{
		std::error_code ec;
		return std::filesystem::equivalent(std::filesystem::u8path(a), std::filesystem::u8path(b), ec) && !ec;
	}
	catch (const std::exception&)
	{
		return false;  // a name the system cannot take names no folder
	}
}

} // namespace

std::string renderEnvironment_t::defaultPluginPath()
{
	// Decided by where this library is. The build tree's library uses the build's plug-in folder;
	// any other copy is an installed one, which finds its plug-in folder at a fixed place relative
	// to itself, wherever the installation was put, and never looks in the build tree: whoever
	// could create that folder would run code in every application of the installation.
	static const char self = 0;
	const std::string libraryFolder = platform::moduleFolder(&self);
	if (libraryFolder.empty()) return std::string();  // nowhere known, so no folder of its own
	if (sameFolder(libraryFolder, TAV_BUILD_LIBRARY_DIR)) return TAV_BUILD_PLUGIN_DIR;
	return libraryFolder + "/" + TAV_PLUGIN_DIR_FROM_LIBRARY;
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
		// A path that is not UTF-8 names no folder the engine can open.
		if (usable && isUtf8(candidate) && file_t::exists(candidate, false))
		{
			tavLog.out(VL_VERBOSE) << "Environment: " << "Plugins path found: '" << path << "'" << std::endl;
			return true;
		}
		// An empty given path is no candidate of its own and is skipped quietly.
		if (i > 0 || !candidate.empty()) logNotFound(candidate);
	}
	return false;
}

bool renderEnvironment_t::registerPluginOf(void (*registerPlugin)(renderEnvironment_t&),
                                           const std::string& libraryPath)
{
	undoList_t undo;
	undoList_t* const outer = registrationUndo;  // a plug-in may load plug-ins itself
	registrationUndo = &undo;
	bool threw = false;
	std::string reason;
	// The exception's text lives in the library: it is copied before the library goes.
	try
	{
		registerPlugin(*this);
	}
	catch (const std::exception& e)
	{
		threw = true;
		reason = e.what();
	}
	catch (...)
	{
		threw = true;
		reason = "not a std::exception";
	}
	registrationUndo = outer;
	if (!threw) return true;
	// Its factories would point into the library about to be released.
	for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
	tavLog.out(VL_ERROR) << "Environment: " << "Plugin '" << libraryPath << "' threw an exception while registering ("
	                     << reason << "); what it registered was taken back and the plugin was not loaded"
	                     << std::endl;
	return false;
}

bool renderEnvironment_t::loadPlugins(const std::string& folder)
{
	tavLog.out(VL_INFO) << "Environment: " << "Loading plugins ..." << std::endl;
	if (!isUtf8(folder))
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Plugins folder '" << shownBytes(folder)
		                     << "' is not a valid UTF-8 path, no plugins loaded" << std::endl;
		return false;
	}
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
	// Listed here rather than through file_t::listFiles, which leaves out names that are not
	// UTF-8 without a word: such a file is skipped here too, but said so.
	std::vector<std::string> names;
	if (!platform::listDirectory(folder, false, names)) names.clear();
	for (const std::string& name : names)
	{
		if (!isUtf8(name))
		{
			tavLog.out(VL_WARNING) << "Environment: " << "Skipped the file '" << shownBytes(name) << "' in '" << folder
			                       << "': its name is not valid UTF-8" << std::endl;
			continue;
		}
		const std::string libraryPath = folder + "//" + name;
		// The entry may have been replaced since the listing; only a regular file is opened.
		if (!file_t::exists(libraryPath, true)) continue;
		dynamicLoadedLibrary_t library(libraryPath);
		if (!library.isOpen()) continue;
		registerPlugin_t* registerPlugin = reinterpret_cast<registerPlugin_t*>(library.getSymbol("registerPlugin"));
		if (!registerPlugin) continue;
		if (registerPluginOf(registerPlugin, libraryPath)) pluginLibraries.push_back(library);
	}
	return true;
}

} // namespace tavrosa
