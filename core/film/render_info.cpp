/*
 * Composes the one-paragraph summary of a render as text on a caller's stream.
 * writeRenderInformation pulls the user's texts from the global logger, progress from the session
 * and times from the global timer, and calls the two helpers for the build line and the durations.
 * The number format is stream state that carries over from one step to the next, so the order of
 * the writes affects how the times look.
 */
#include "core/film/render_info.h"

#include <ios>

#include "core/foundation/logger.h"
#include "core/foundation/session.h"
#include "core/foundation/timer.h"

// The same identification the environment logs when it starts.
#ifndef TAV_CORE_VERSION
#define TAV_CORE_VERSION "3.0"
#endif

namespace tavrosa
{

std::string renderInfoBuildLine()
{
#if defined(_WIN32)
	const char *const systemName = "Windows";
#elif defined(__APPLE__)
	const char *const systemName = "macOS";
#else
	const char *const systemName = "Linux";
#endif
#if defined(__clang__)
	// Clang is tested first because it defines __GNUC__ too and would otherwise be reported as
	// GCC.
	const std::string compiler = std::string("Clang-") + __clang_version__;
#elif defined(__GNUC__)
	const std::string compiler = std::string("GCC-") + __VERSION__;
#elif defined(_MSC_VER)
	const std::string compiler = "MSVC-" + std::to_string(_MSC_VER);
#else
	const std::string compiler = "unknown compiler";
#endif
	// Pointer size tells the width the engine was built for, not that of the machine's processor.
	const std::string architecture = sizeof(void *) == 8 ? "64bit" : "32bit";
	return std::string("Tavrosa (") + TAV_CORE_VERSION + ")" + " " + systemName + " " + architecture + " (" + compiler +
	       ")";
}

void renderInfoWriteDuration(std::ostream &s, double seconds)
{
	// The negated test also catches NaN, which a plain "seconds < 0" would let through.
	if(!(seconds > 0.0)) seconds = 0.0;
	double secs = 0.0;
	int mins = 0, hours = 0;
	timer_t::splitTime(seconds, &secs, &mins, &hours);
	// Zero parts are left out independently: 1 hour, 0 minutes and 5 seconds gives " 1h 5s", and a
	// zero duration still gives " 0s".
	if(hours > 0) s << " " << hours << "h";
	if(mins > 0) s << " " << mins << "m";
	s << " " << secs << "s";
}

void writeRenderInformation(std::ostream &s, int width, int height, bool finished)
{
	const std::string title = tavLog.getLoggingTitle();
	const std::string author = tavLog.getLoggingAuthor();
	const std::string contact = tavLog.getLoggingContact();
	const std::string comments = tavLog.getLoggingComments();

	if(!title.empty()) s << title << "\n";
	if(!author.empty() && !contact.empty()) s << author << " | " << contact << "\n";
	else if(!author.empty()) s << author << "\n";
	else if(!contact.empty()) s << contact << "\n";
	if(!comments.empty()) s << comments << "\n";

	s << "\n" << renderInfoBuildLine();

	// Clearing the float format makes precision count significant digits, so a finished render's
	// 12.34 seconds prints as 12. The progress branch below switches to fixed with one decimal,
	// which gives 12.3 for the same time.
	s.unsetf(std::ios::floatfield);
	s.precision(2);
	s << " | " << width << "x" << height;

	if(session.renderInProgress() || session.renderAborted())
	{
		s << " | ";
		if(session.renderResumed()) s << "film loaded + ";
		s << (session.renderInProgress() ? "in progress " : "stopped at ");
		s << std::fixed;
		s.precision(1);
		s << session.currentPassPercent() << "% of pass: " << session.currentPass() << " / "
		  << session.totalPasses();
	}
	else if(session.renderResumed()) s << " | film loaded + " << session.totalPasses() - 1 << " passes";
	else s << " | " << session.totalPasses() << " passes";

	const double renderTime = finished ? gTimer.getTime("rendert") : gTimer.getTimeNotStopping("rendert");
	s << " | Render time:";
	renderInfoWriteDuration(s, renderTime);

	double prepass = gTimer.getTime("prepass");
	if(prepass < 0.0) prepass = 0.0;  // no such timer
	s << " | Total time:";
	// A negative render time is dropped before adding, so it can't reduce the total: prepass 12
	// and render -1 give 12, not 11.
	renderInfoWriteDuration(s, prepass + (renderTime > 0.0 ? renderTime : 0.0));
}

}  // namespace tavrosa
