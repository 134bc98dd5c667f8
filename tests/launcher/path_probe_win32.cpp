// Writes the running executable's path, as the launcher finds its own, to standard output.
#include "launcher/win32/start_win32.h"

#include <cstdio>

int main()
{
    const std::string path = tavrosa::runningExecutableUtf8Path();
    std::fwrite(path.data(), 1, path.size(), stdout);
    return path.empty() ? 1 : 0;
}
