#ifndef TAVROSA_CORE_FILM_RENDER_INFO_H
#define TAVROSA_CORE_FILM_RENDER_INFO_H

// The render-information text that the film's flush composes: title, author, contact and
// comments, the engine build, the image size, the render's progress and its times. It reaches the
// log, the log files and the badge.

#include <ostream>
#include <string>

namespace tavrosa
{

// "Tavrosa (<build>) <system> <architecture> (<compiler>[-<version>])", fixed when the engine is
// built.
std::string renderInfoBuildLine();

// Writes " <h>h" and " <m>m" when not zero, then " <s>s", the seconds in the stream's current
// number format. A negative duration (a timer never run) counts as 0.
void renderInfoWriteDuration(std::ostream &s, double seconds);

// Writes the render information of a width x height film from the logger's texts, the session's
// status and the timers "rendert" and "prepass". With `finished` the render time is the one the
// timer measured, otherwise the time up to now. Leaves the stream in the number format of the
// last time written.
void writeRenderInformation(std::ostream &s, int width, int height, bool finished);

}  // namespace tavrosa

#endif
