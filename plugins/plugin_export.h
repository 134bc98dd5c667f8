#ifndef TAVROSA_PLUGINS_PLUGIN_EXPORT_H
#define TAVROSA_PLUGINS_PLUGIN_EXPORT_H

// Marks the one function a plug-in library exports, registerPlugin, which the environment looks
// up by its plain name.

#if defined(_WIN32)
#define TAV_PLUGIN_EXPORT __declspec(dllexport)
#else
#define TAV_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#endif
