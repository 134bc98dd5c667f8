#ifndef TAVROSA_UNINSTALL_PROCESS_STARTER_H
#define TAVROSA_UNINSTALL_PROCESS_STARTER_H

#include <string>
#include <vector>

namespace tavrosa {

// Starts a program from an argument vector (program path first, UTF-8) without a command
// interpreter and without waiting for it.
class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    // True when the process was started.
    virtual bool start(const std::vector<std::string>& arguments) = 0;
};

}  // namespace tavrosa

#endif
