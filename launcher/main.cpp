// The launcher's entry points. On Windows the UTF-16 command line is split by the system's rules
// and handed to the application in the ANSI code page it expects; the restart uses the original
// UTF-16 arguments, so it loses nothing the conversion replaced. Elsewhere argv is already split
// and passes through unchanged.
#include "launcher/application_initializer.h"
#include "launcher/launcher_run.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <QString>

#include <vector>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wide)
        return -1;

    QByteArrayList restartArguments;
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(argc));
    std::vector<char*> argv(static_cast<std::size_t>(argc) + 1, nullptr);
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            restartArguments << QString::fromWCharArray(wide[i]).toUtf8();
        // Characters without an ANSI form become the code page's default character.
        const int size = WideCharToMultiByte(CP_ACP, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::vector<char>& buffer = buffers[static_cast<std::size_t>(i)];
        buffer.assign(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
        if (size > 0)
            WideCharToMultiByte(CP_ACP, 0, wide[i], -1, buffer.data(), size, nullptr, nullptr);
        argv[static_cast<std::size_t>(i)] = buffer.data();
    }
    LocalFree(wide);

    return tavrosa::launchApplication(argc, argv.data(), &ApplicationInitializer::init,
                                      tavrosa::runningExecutablePath(), restartArguments,
                                      &tavrosa::startDetachedProcess);
}

#else

int main(int argc, char** argv)
{
    return tavrosa::launchApplication(argc, argv, &ApplicationInitializer::init, tavrosa::runningExecutablePath(),
                                      tavrosa::argumentsAfterProgram(argc, argv), &tavrosa::startDetachedProcess);
}

#endif
