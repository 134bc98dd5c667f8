/*
 * Keeps the render status, two paths and three owned photon maps for the engine. A start clears
 * the board, a resume keeps its counters, and finishing or aborting ends progress without touching
 * the other's flag. Setters here share one mutex; flags and numbers are read straight from
 * atomics, while the path getters lock.
 */
#include "core/foundation/session.h"

#include "core/foundation/logger.h"
#include "core/foundation/platform/platform.h"
#include "core/shading/photon_map.h"

namespace tavrosa {

session_t::session_t() {
    tavLog.out(VL_VERBOSE) << "Session:started" << std::endl;
    platform::setConsoleUtf8();
    causticMap = new photonMap_t();
    causticMap->setName("Caustic Photon Map");
    diffuseMap = new photonMap_t();
    diffuseMap->setName("Diffuse Photon Map");
    radianceMap = new photonMap_t();
    radianceMap->setName("FG Radiance Photon Map");
}

// The mutex and atomics cannot be copied, so the members take their in-class start values. Null
// map pointers keep two sessions from deleting the same maps, and the destructor's deletes do
// nothing for them.
session_t::session_t(const session_t&) {}

session_t::~session_t() {
    delete radianceMap;
    delete diffuseMap;
    delete causticMap;
    radianceMap = diffuseMap = causticMap = nullptr;
    tavLog.out(VL_VERBOSE) << "Session: ended" << std::endl;
}

void session_t::setStatusRenderStarted() {
    std::lock_guard<std::mutex> lock(mutex);
    statusRenderInProgress = true;
    statusRenderFinished = false;
    statusRenderResumed = false;
    statusRenderAborted = false;
    statusTotalPasses = 0;
    statusCurrentPass = 0;
    statusCurrentPassPercent = 0.0f;
}

// With pass 3 of 8 on the board, a resume still reads 3 of 8; a start would read 0 of 0.
void session_t::setStatusRenderResumed() {
    std::lock_guard<std::mutex> lock(mutex);
    statusRenderInProgress = true;
    statusRenderFinished = false;
    statusRenderResumed = true;
    statusRenderAborted = false;
}

// An earlier abort stays visible: aborted, then finished, leaves both flags true until the next
// start or resume.
void session_t::setStatusRenderFinished() {
    std::lock_guard<std::mutex> lock(mutex);
    statusRenderInProgress = false;
    statusRenderFinished = true;
}

void session_t::setStatusRenderAborted() {
    std::lock_guard<std::mutex> lock(mutex);
    statusRenderInProgress = false;
    statusRenderAborted = true;
}

void session_t::setStatusTotalPasses(int total) {
    std::lock_guard<std::mutex> lock(mutex);
    statusTotalPasses = total;
}

void session_t::setStatusCurrentPass(int current) {
    std::lock_guard<std::mutex> lock(mutex);
    statusCurrentPass = current;
}

void session_t::setStatusCurrentPassPercent(float percent) {
    std::lock_guard<std::mutex> lock(mutex);
    statusCurrentPassPercent = percent;
}

void session_t::setInteractive(bool isInteractive) {
    std::lock_guard<std::mutex> lock(mutex);
    interactive = isInteractive;
}

void session_t::setPathImageOutput(std::string path) {
    std::lock_guard<std::mutex> lock(mutex);
    pathImageOutput = std::move(path);
}

void session_t::setPathTavrosaXml(std::string path) {
    std::lock_guard<std::mutex> lock(mutex);
    pathXml = std::move(path);
}

// The returned copy is built before the lock is released, so no setter can change the string
// halfway through.
std::string session_t::getPathImageOutput() const {
    std::lock_guard<std::mutex> lock(mutex);
    return pathImageOutput;
}

std::string session_t::getPathTavrosaXml() const {
    std::lock_guard<std::mutex> lock(mutex);
    return pathXml;
}

} // namespace tavrosa
