// The one entry point the launcher imports from the application library PK_V21.
#ifndef TAVROSA_LAUNCHER_APPLICATION_INITIALIZER_H
#define TAVROSA_LAUNCHER_APPLICATION_INITIALIZER_H

#if defined(_WIN32)
#if defined(PK_V21_BUILDING)
#define PK_V21_API __declspec(dllexport)
#else
#define PK_V21_API __declspec(dllimport)
#endif
#else
#define PK_V21_API __attribute__((visibility("default")))
#endif

class PK_V21_API ApplicationInitializer
{
public:
    // Runs the whole application with the launcher's argument vector (argc entries and a null
    // one after them). Returns the exit code, or 1024 to ask to be started again.
    static int init(int argc, char** const argv);
};

#endif
