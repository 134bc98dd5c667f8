#ifndef TAVROSA_UNINSTALL_STAND_IN_ECHO_PROCESS_STARTER_H
#define TAVROSA_UNINSTALL_STAND_IN_ECHO_PROCESS_STARTER_H

#include "uninstall/process_starter.h"

#include <ostream>

namespace tavrosa {

// Writes the argument vector it was asked to start, one argument per line, and starts nothing:
// the installer does not exist where this is used.
class EchoProcessStarter : public ProcessStarter
{
public:
    explicit EchoProcessStarter(std::ostream& out);
    bool start(const std::vector<std::string>& arguments) override;

private:
    std::ostream& out;
};

}  // namespace tavrosa

#endif
