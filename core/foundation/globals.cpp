// The engine's global objects, all in this one translation unit: within one unit C++ builds
// objects in the order they are defined and destroys them in reverse, while across units the
// language leaves the order open. The session logs while it is built and destroyed, so the
// logger comes first and goes last.

#include "core/foundation/logger.h"
#include "core/foundation/session.h"
#include "core/foundation/timer.h"
#include "core/shading/dir_converter.h"

namespace tavrosa {

tavrosaLog_t tavLog;
session_t session;
timer_t gTimer;
dirConverter_t dirconverter;

} // namespace tavrosa
