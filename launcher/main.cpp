// The launcher's entry points. On Windows the UTF-16 command line is split by the system's rules
// and handed to the application in the ANSI code page it expects; the restart uses the original
// UTF-16 arguments, so it loses nothing the conversion replaced. Elsewhere argv is already split
// and passes through unchanged.
#include "launcher/application_initializer.h"
#include "launcher/launcher_run.h"

#ifdef _WIN32
#include "launcher/win32/start_win32.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return tavrosa::launchFromCommandLine(
        GetCommandLineW(), [](int argc, char** argv, const std::vector<std::string>& utf8Arguments) {
            QByteArrayList restartArguments;
            for (std::size_t i = 1; i < utf8Arguments.size(); ++i)
                restartArguments << QByteArray::fromStdString(utf8Arguments[i]);
            return tavrosa::launchApplication(argc, argv, &ApplicationInitializer::init,
                                              tavrosa::runningExecutablePath(), restartArguments,
                                              &tavrosa::startDetachedProcess);
        });
}

#else

int main(int argc, char** argv)
{
    return tavrosa::launchApplication(argc, argv, &ApplicationInitializer::init, tavrosa::runningExecutablePath(),
                                      tavrosa::argumentsAfterProgram(argc, argv), &tavrosa::startDetachedProcess);
}

#endif
