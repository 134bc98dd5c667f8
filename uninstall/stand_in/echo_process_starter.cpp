/*
 * Prints the arguments it is given in place of starting a process.
 */
#include "uninstall/stand_in/echo_process_starter.h"

namespace tavrosa {

EchoProcessStarter::EchoProcessStarter(std::ostream& out) : out(out) {}

bool EchoProcessStarter::start(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return false;
    for (const std::string& argument : arguments)
        out << argument << '\n';
    // Flushed first so that a failed write shows in the state returned below.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace tavrosa
