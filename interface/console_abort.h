#ifndef TAVROSA_INTERFACE_CONSOLE_ABORT_H
#define TAVROSA_INTERFACE_CONSOLE_ABORT_H

// The console abort of the render interface: Ctrl-C stops the render of the scene started last
// (`abortScene`), or ends the process with exit code 1 when no scene is started.
//
// The interrupt arrives in signal context, where only lock-free atomic stores are safe, so the
// installed handler does nothing but raise a flag. A watcher thread polls the flag and does the
// real work in ordinary thread context: it takes the mutex that guards `abortScene`, stops that
// scene and marks the session aborted. Every path that deletes a scene first clears `abortScene`
// under the same mutex, so the watcher never touches a deleted scene.
//
// The handler and the watcher exist while at least one interface object does: the first object
// installs them, the last one removes them (so no handler points into an unloaded library).

namespace tavrosa {

class scene_t;

namespace consoleAbort {

// Reference-counted installation, called by every interface constructor and destructor.
void acquire();
void release();

// The scene the console abort stops from now on (the one started last).
void setScene(scene_t* scene);
// Called before a scene is deleted: forgets it when it is the scene the abort would stop.
void forgetScene(const scene_t* scene);
// The scene the console abort would stop now; for inspection.
scene_t* currentScene();

// Stops the scene the console abort names, marks the session aborted and logs the abort line;
// false, with nothing done, when no scene is named. Any thread, also while scenes come and go.
bool stopCurrentScene();

// What the watcher does for one interrupt: stop the scene, or log and end the process when there
// is none. Runs in thread context only.
void handleInterrupt();

} // namespace consoleAbort
} // namespace tavrosa

#endif
