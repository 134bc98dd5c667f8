#ifndef TAVROSA_CORE_FOUNDATION_SESSION_H
#define TAVROSA_CORE_FOUNDATION_SESSION_H

// The render session: the engine's status board for the current render, two paths, and the
// photon maps that outlive single renders (so a caustic map can be reused).
//
// Threads: setters run on the caller's thread (an abort may also come from the console interrupt
// thread); render and photon workers read. Flags and numbers are atomics, so a reader sees every
// field whole, before or after a concurrent setter; setters that store a group of fields hold the
// mutex so that groups do not interleave. The paths are returned as copies taken under the mutex.

#include <atomic>
#include <mutex>
#include <string>

namespace tavrosa {

class photonMap_t;

class session_t {
public:
    // Logs "Session:started" (verbose) and makes the three photon maps: the logger must exist.
    session_t();
    // A fresh session at its start values, without photon maps; copies and logs nothing.
    session_t(const session_t&);
    session_t& operator=(const session_t&) = delete;
    // Deletes the photon maps and logs "Session: ended" (verbose).
    ~session_t();

    // In progress; finished, resumed and aborted cleared; passes and percentage 0.
    void setStatusRenderStarted();
    // In progress and resumed; finished and aborted cleared; counters kept.
    void setStatusRenderResumed();
    // Not in progress, finished; resumed and aborted kept.
    void setStatusRenderFinished();
    // Not in progress, aborted; finished and resumed kept.
    void setStatusRenderAborted();
    void setStatusTotalPasses(int total);
    void setStatusCurrentPass(int current);
    void setStatusCurrentPassPercent(float percent);
    void setInteractive(bool isInteractive);
    void setPathImageOutput(std::string path);
    void setPathTavrosaXml(std::string path);
    // Stored without the mutex (a single atomic store needs none).
    void setDifferentialRaysEnabled(bool enabled) { differentialRaysEnabled.store(enabled); }

    bool renderInProgress() const { return statusRenderInProgress.load(); }
    bool renderFinished() const { return statusRenderFinished.load(); }
    bool renderResumed() const { return statusRenderResumed.load(); }
    bool renderAborted() const { return statusRenderAborted.load(); }
    bool getDifferentialRaysEnabled() const { return differentialRaysEnabled.load(); }
    bool isInteractive() const { return interactive.load(); }
    int totalPasses() const { return statusTotalPasses.load(); }
    int currentPass() const { return statusCurrentPass.load(); }
    float currentPassPercent() const { return statusCurrentPassPercent.load(); }
    std::string getPathImageOutput() const;
    // The engine folder, base of the plug-in folder search.
    std::string getPathTavrosaXml() const;

    // Owned; null in a copied session. Named "Caustic Photon Map", "Diffuse Photon Map" and
    // "FG Radiance Photon Map".
    photonMap_t* causticMap = nullptr;
    photonMap_t* diffuseMap = nullptr;
    photonMap_t* radianceMap = nullptr;

protected:
    mutable std::mutex mutex;
    std::atomic<bool> statusRenderInProgress{false};
    std::atomic<bool> statusRenderFinished{false};
    std::atomic<bool> statusRenderResumed{false};
    std::atomic<bool> statusRenderAborted{false};
    std::atomic<bool> differentialRaysEnabled{false};
    std::atomic<int> statusTotalPasses{0};
    std::atomic<int> statusCurrentPass{0};
    std::atomic<float> statusCurrentPassPercent{0.0f};
    std::atomic<bool> interactive{false};
    std::string pathXml;
    std::string pathImageOutput;
};

// Defined with the other engine globals (globals.cpp), after the logger and before the timer.
extern session_t session;

} // namespace tavrosa

#endif
