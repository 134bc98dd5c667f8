#ifndef TAVROSA_LAUNCHER_LAUNCHER_RUN_H
#define TAVROSA_LAUNCHER_LAUNCHER_RUN_H

#include <QByteArray>
#include <QByteArrayList>

#include <functional>

namespace tavrosa {

// The application's result that asks for a new start with the same arguments.
inline constexpr int kRestartRequest = 1024;

using ApplicationEntry = int (*)(int argc, char** const argv);

// Program path and arguments of a restart in the system's own form: the bytes of argv on POSIX
// systems (so that even text that is not valid in the locale's encoding comes back unchanged),
// UTF-8 on Windows.
// A starter starts the program as a process of its own, without waiting; true when it started.
using DetachedStarter = std::function<bool(const QByteArray& program, const QByteArrayList& arguments)>;

// Runs the application: entry(argc, argv); on a restart request starts program detached with
// restartArguments (the arguments after the program path); then logs the shut-down line through
// Qt's message logger, shuts spdlog's registry down and returns the application's result.
int launchApplication(int argc, char** argv, ApplicationEntry entry, const QByteArray& program,
                      const QByteArrayList& restartArguments, const DetachedStarter& startDetached);

// Starts program in the current working directory with the caller's environment and does not
// wait: posix_spawn in a session of its own on POSIX systems, QProcess::startDetached on Windows.
bool startDetachedProcess(const QByteArray& program, const QByteArrayList& arguments);

// The absolute path of the running executable, wherever the current folder is; empty if unknown.
QByteArray runningExecutablePath();

// argv[1] .. argv[argc - 1], byte for byte.
QByteArrayList argumentsAfterProgram(int argc, char** argv);

}  // namespace tavrosa

#endif
