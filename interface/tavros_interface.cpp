/*
 * Collects typed parameters for the environment and manages the lifetime of the environment, the
 * scene, the film and the maps. The setters write through currentParams, which points either at
 * the main map or at the last map of the list; the list calls move it, and paramsEndList brings it
 * back. Deleting a scene first detaches it from the abort paths and the environment. Settings and
 * log lines go on to the shared logger and session, apart from the input colour space, which is
 * kept here for later colours.
 */
#include "interface/tavros_interface.h"

#include "core/environment/environment.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"
#include "core/foundation/session.h"
#include "core/geometry/scene.h"
#include "interface/console_abort.h"

#ifndef TAV_INTERFACE_VERSION
// Used only when the build does not define a version itself.
#define TAV_INTERFACE_VERSION "3.0"
#endif

namespace tavrosa {

namespace {

// Serves both the float and the double setters. The transposition comes after the copy, so the
// caller's array is untouched: with transpose set, the value at m[0][3] ends in row 3, column 0.
template <typename T>
matrix4x4_t matrixFromRows(const T m[4][4], bool transpose)
{
	matrix4x4_t matrix(m);
	if (transpose) matrix.transpose();
	return matrix;
}

// Sixteen values, row after row, as a 4 x 4 array; false, with an error line, when none are given.
template <typename T>
bool rowsFromMemory(const std::string& name, const T* values, T (&rows)[4][4])
{
	if (!values)
	{
		tavLog.out(VL_ERROR) << "Interface: paramsSetMemMatrix: no matrix given for '" << name << "'" << std::endl;
		return false;
	}
	// Row i starts at element i * 4, so rows[2][1] is taken from values[9].
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j) rows[i][j] = values[i * 4 + j];
	return true;
}

} // namespace

// The setters work at once, since currentParams starts at the main map and no list call is needed
// first.
tavrosInterface_t::tavrosInterface_t()
    : mainParams(nullptr), paramsList(nullptr), currentParams(nullptr), environment(nullptr), scene(nullptr),
      film(nullptr), inputGamma(1.f), inputColorSpace(RAW_MANUAL_GAMMA)
{
	consoleAbort::acquire();
	environment = new renderEnvironment_t();
	mainParams = new paraMap_t();
	paramsList = new std::list<paraMap_t>();
	currentParams = mainParams;
}

// The scene goes first because deleteScene still asks the environment whether it refers to that
// scene.
tavrosInterface_t::~tavrosInterface_t()
{
	if (scene)
	{
		tavLog.out(VL_VERBOSE) << "Interface: Deleting scene..." << std::endl;
		deleteScene();
	}
	// The film keeps a pointer to the environment, so it goes before the environment does.
	delete film;
	film = nullptr;
	tavLog.out(VL_VERBOSE) << "Interface: Deleting environment..." << std::endl;
	delete environment;
	environment = nullptr;
	tavLog.out(VL_INFO) << "Interface: Done." << std::endl;
	delete mainParams;
	delete paramsList;
	// Released only after the scene has been forgotten. For the last interface this also joins the
	// watcher thread, so no console interrupt is handled on its behalf afterwards.
	consoleAbort::release();
	tavLog.clearAll();
}

// The two abort locks are taken one after the other, not nested: abortMutex for abort, then the
// console abort's own mutex inside forgetScene. With no scene it does nothing, so it may be called
// repeatedly.
void tavrosInterface_t::deleteScene()
{
	scene_t* old = nullptr;
	{
		// Once the pointer is cleared no abort can reach the scene; one already in progress holds
		// the lock, so it ends before the scene goes.
		std::lock_guard<std::mutex> lock(abortMutex);
		old = scene;
		scene = nullptr;
	}
	if (!old) return;
	// Waits for a console abort that is stopping the scene right now. It compares pointers, so a
	// scene that another interface started later stays the console's target.
	consoleAbort::forgetScene(old);
	if (environment && environment->getScene() == old) environment->setScene(nullptr);
	delete old;
}

std::string tavrosInterface_t::text(const char* s)
{
	return s ? std::string(s) : std::string();
}

bool tavrosInterface_t::haveScene(const char* call) const
{
	if (scene) return true;
	tavLog.out(VL_ERROR) << "Interface: " << call << ": no scene started, call startScene first" << std::endl;
	return false;
}

void tavrosInterface_t::loadPlugins(const char* path)
{
	if (!path)
	{
		// Here the search result counts: when the environment finds no folder, nothing is loaded.
		std::string folder;
		if (environment->getPluginPath(folder)) environment->loadPlugins(folder);
		return;
	}
	std::string folder(path);
	if (folder.empty())
	{
		// The environment refuses a folder that does not exist, so the search's last candidate is
		// safe to hand on whether it was found or not.
		environment->getPluginPath(folder);
	}
	environment->loadPlugins(folder);
}

// ---- Parameters ----

void tavrosInterface_t::paramsSetPoint(const char* name, double x, double y, double z)
{
	(*currentParams)[text(name)] = parameter_t(point3d_t(float(x), float(y), float(z)));
}

void tavrosInterface_t::paramsSetString(const char* name, const char* s)
{
	(*currentParams)[text(name)] = parameter_t(text(s));
}

void tavrosInterface_t::paramsSetBool(const char* name, bool b)
{
	(*currentParams)[text(name)] = parameter_t(b);
}

void tavrosInterface_t::paramsSetInt(const char* name, int i)
{
	(*currentParams)[text(name)] = parameter_t(i);
}

// The value is passed on as a double, whereas paramsSetPoint narrows its coordinates to float.
void tavrosInterface_t::paramsSetFloat(const char* name, double f)
{
	(*currentParams)[text(name)] = parameter_t(f);
}

void tavrosInterface_t::paramsSetVoid(const char* name, void* ptr)
{
	(*currentParams)[text(name)] = parameter_t(ptr);
}

// Reads four floats when with_alpha is set and three otherwise. The values 0.2, 0.4, 0.6 without
// alpha are thus handed on with alpha 1. A null array leaves the map as it was.
void tavrosInterface_t::paramsSetColor(const char* name, const float* rgb, bool with_alpha)
{
	if (!rgb)
	{
		tavLog.out(VL_ERROR) << "Interface: paramsSetColor: no colour values given for '" << text(name) << "'"
		                     << std::endl;
		return;
	}
	paramsSetColor(name, rgb[0], rgb[1], rgb[2], with_alpha ? rgb[3] : 1.f);
}

void tavrosInterface_t::paramsSetColor(const char* name, float r, float g, float b, float a)
{
	colorA_t c(r, g, b, a);
	c.linearRGB_from_ColorSpace(inputColorSpace, inputGamma);
	// Alpha is no colour channel, so the caller's value is put back whatever the conversion did to
	// it.
	c.A = a;
	(*currentParams)[text(name)] = parameter_t(c);
}

void tavrosInterface_t::paramsSetMatrix(const char* name, const double m[4][4], bool transpose)
{
	currentParams->setMatrix(text(name), matrixFromRows(m, transpose));
}

void tavrosInterface_t::paramsSetMatrix(const char* name, const float m[4][4], bool transpose)
{
	currentParams->setMatrix(text(name), matrixFromRows(m, transpose));
}

// A null matrix sets nothing, so a value stored earlier under this name stays in force.
void tavrosInterface_t::paramsSetMemMatrix(const char* name, const double* matrix, bool transpose)
{
	double m[4][4];
	if (rowsFromMemory(text(name), matrix, m)) paramsSetMatrix(name, m, transpose);
}

void tavrosInterface_t::paramsSetMemMatrix(const char* name, const float* matrix, bool transpose)
{
	float m[4][4];
	if (rowsFromMemory(text(name), matrix, m)) paramsSetMatrix(name, m, transpose);
}

void tavrosInterface_t::paramsClearAll()
{
	mainParams->clear();
	paramsList->clear();
	// Clearing the list destroys the map currentParams may point at, so it has to return to the
	// main map before the next setter runs.
	currentParams = mainParams;
}

// Opens a first map only when the list is empty; otherwise it continues the last one. After start,
// push and end, for example, another start writes into the second map again.
void tavrosInterface_t::paramsStartList()
{
	if (paramsList->empty())
		paramsList->push_back(paraMap_t());
	else
		tavLog.out(VL_WARNING) << "Interface: Appending to existing list!" << std::endl;
	currentParams = &paramsList->back();
}

// Adds a map even when the list is empty. A std::list does not move its elements, so earlier maps
// stay where they are as it grows.
void tavrosInterface_t::paramsPushList()
{
	paramsList->push_back(paraMap_t());
	currentParams = &paramsList->back();
}

// Only redirects the setters; the maps remain in the list until paramsClearAll or clearAll empties
// it.
void tavrosInterface_t::paramsEndList()
{
	currentParams = mainParams;
}

// ---- Settings ----

void tavrosInterface_t::setParamsBadgePosition(const std::string& position)
{
	tavLog.setParamsBadgePosition(position);
}

bool tavrosInterface_t::getDrawParams()
{
	return tavLog.getUseParamsBadge();
}

std::string tavrosInterface_t::getVersion() const
{
	return TAV_INTERFACE_VERSION;
}

// The print calls write the message as given, without the "Interface: " prefix of this class's own
// lines, and differ only in their verbosity level.
void tavrosInterface_t::printDebug(const std::string& msg) const
{
	tavLog.out(VL_DEBUG) << msg << std::endl;
}

void tavrosInterface_t::printError(const std::string& msg) const
{
	tavLog.out(VL_ERROR) << msg << std::endl;
}

void tavrosInterface_t::printInfo(const std::string& msg) const
{
	tavLog.out(VL_INFO) << msg << std::endl;
}

void tavrosInterface_t::printParams(const std::string& msg) const
{
	tavLog.out(VL_PARAMS) << msg << std::endl;
}

void tavrosInterface_t::printVerbose(const std::string& msg) const
{
	tavLog.out(VL_VERBOSE) << msg << std::endl;
}

void tavrosInterface_t::printWarning(const std::string& msg) const
{
	tavLog.out(VL_WARNING) << msg << std::endl;
}

void tavrosInterface_t::setConsoleVerbosityLevel(const std::string& level)
{
	tavLog.setConsoleMasterVerbosity(level);
}

void tavrosInterface_t::setLogVerbosityLevel(const std::string& level)
{
	tavLog.setLogMasterVerbosity(level);
}

// Affects only colours set from now on, because paramsSetColor converts before it stores.
void tavrosInterface_t::setInputColorSpace(std::string name, float gamma)
{
	inputColorSpace = colorSpaceFromName(name);
	inputGamma = gamma;
}

bool tavrosInterface_t::setInteractive(bool interactive)
{
	session.setInteractive(interactive);
	return true;
}

void tavrosInterface_t::setOutput2(colorOutput_t* out2)
{
	if (environment) environment->setOutput2(out2);
}

} // namespace tavrosa

// C linkage keeps the symbol name unmangled, so an application can look it up by that name.
extern "C" tavrosa::tavrosInterface_t* getTavros()
{
	return new tavrosa::tavrosInterface_t();
}
