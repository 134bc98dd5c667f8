/*
 * Runs the application to its end and, when its result asks for it, starts the program anew before
 * the launcher exits. The launch function is given the entry, the program path, the arguments and
 * the starter, so it has no platform code itself; the starter, the path lookup and the argument
 * copy supply those values. Path and arguments stay byte arrays, and only the Windows starter
 * decodes them, as UTF-8. An unknown path is an empty array, which both starters refuse.
 */
#include "launcher/launcher_run.h"

#include <QDebug>
#include <QMessageLogger>
#include <QString>

#include <spdlog/spdlog.h>

#include <vector>

#ifdef _WIN32
#include "launcher/win32/start_win32.h"

#include <QProcess>
#include <QStringList>
#else
#include <limits.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;
#endif

namespace tavrosa {

int launchApplication(int argc, char** argv, ApplicationEntry entry, const QByteArray& program,
                      const QByteArrayList& restartArguments, const DetachedStarter& startDetached)
{
    // Blocks until the application returns, so old and new instance overlap only while the
    // launcher finishes.
    const int result = entry(argc, argv);
    if (result == kRestartRequest) {
        // The exit code stays the application's request whether or not the new start worked.
        if (!startDetached(program, restartArguments))
            QMessageLogger(nullptr, 0, nullptr).warning().noquote()
                << "Restart of Plenvik 3D could not be started from"
                << (program.isEmpty() ? QStringLiteral("?") : QString::fromLocal8Bit(program));
    }
    // Qt sends the message when the temporary stream dies at the end of this statement, thus
    // before spdlog's loggers are dropped below.
    QMessageLogger(nullptr, 0, nullptr).info()
        << ">>>>>>>>> Shutting down Plenvik 3D with result code <<<<<<<<<" << result;
    spdlog::shutdown();
    return result;
}

#ifdef _WIN32

bool startDetachedProcess(const QByteArray& program, const QByteArrayList& arguments)
{
    if (program.isEmpty())
        return false;
    QStringList text;
    for (const QByteArray& argument : arguments)
        text << QString::fromUtf8(argument);
    return QProcess::startDetached(QString::fromUtf8(program), text);
}

QByteArray runningExecutablePath()
{
    return QByteArray::fromStdString(runningExecutableUtf8Path());
}

#else

bool startDetachedProcess(const QByteArray& program, const QByteArrayList& arguments)
{
    if (program.isEmpty())
        return false;
    std::vector<char*> argv;
    // Two more than the arguments: the program path in front and the null that ends the list, so 3
    // arguments take 5 entries.
    argv.reserve(static_cast<std::size_t>(arguments.size()) + 2);
    // The pointers borrow the byte arrays' storage, which outlives the spawn call; the casts only
    // satisfy its signature.
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    // A session of its own, as a detached process has; nobody waits for it: the launcher ends
    // right after and the system takes the new process over.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    // The path is used as it stands, without a PATH search. The result is an error number, not -1
    // with errno.
    const int status = posix_spawn(&child, program.constData(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return status == 0;
}

QByteArray runningExecutablePath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink writes no terminating zero and cuts long paths silently, so a result that fills the
    // buffer counts as unknown.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer || buffer[0] != '/')
        return QByteArray();
    return QByteArray(buffer, static_cast<int>(length));
}

#endif

QByteArrayList argumentsAfterProgram(int argc, char** argv)
{
    QByteArrayList arguments;
    // Each QByteArray copies its text, so later changes to argv by the application do not reach
    // the restart arguments.
    for (int i = 1; i < argc && argv[i]; ++i)
        arguments << QByteArray(argv[i]);
    return arguments;
}

}  // namespace tavrosa
