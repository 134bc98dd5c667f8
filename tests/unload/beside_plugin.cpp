// A plug-in that ships a library of its own beside it, as one with a third-party dependency
// does: it loads only when the loader looks in the plug-in's own folder for what it imports.
#include "core/environment/environment.h"
#include "plugins/plugin_export.h"

extern "C" int tavProbeValue(void);

extern "C" TAV_PLUGIN_EXPORT void registerPlugin(tavrosa::renderEnvironment_t&)
{
	(void)tavProbeValue();
}
