#include "core/foundation/progress_bar.h"

#include "core/foundation/logger.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <iterator>

namespace tavrosa {

namespace {

// The fraction of a task done, min(done, total) / total in single precision (not a number for an
// empty task).
float fractionDone(int doneSteps, int nSteps) {
    return static_cast<float>(std::min(nSteps, doneSteps)) / static_cast<float>(nSteps);
}

// Truncation toward zero where a value that is not a number or outside the int range counts as
// INT_MIN, as the processor's own conversion gives it; a plain cast of such a value is undefined.
int truncToInt(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT_MIN;
    return static_cast<int>(v);
}

} // namespace

// A width below 22 leaves no cell; testing before subtracting keeps INT_MIN from overflowing.
ConsoleProgressBar_t::ConsoleProgressBar_t(int cwidth) : width(cwidth), totalBarLen(cwidth > 22 ? cwidth - 22 : 0) {}

void ConsoleProgressBar_t::init(int totalSteps) {
    nSteps = totalSteps;
    doneSteps = 0;
    doneBarLen = 0;
    draw(0, 0);
}

void ConsoleProgressBar_t::update(int steps) {
    // Saturating: a count past the ends of int stays at the end instead of wrapping around.
    const long long sum = static_cast<long long>(doneSteps) + steps;
    doneSteps = static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
    const float f = fractionDone(doneSteps, nSteps);
    const int barLen = std::clamp(truncToInt(static_cast<float>(totalBarLen) * f), 0, totalBarLen);
    if (barLen > doneBarLen) draw(barLen, truncToInt(100.0f * f));
    doneBarLen = barLen;
}

void ConsoleProgressBar_t::done() {
    draw(totalBarLen, 100);
    std::cout << std::endl;
}

float ConsoleProgressBar_t::getPercent() const {
    if (nSteps == 0) return 0.0f;
    // Hundredths counted in single precision: 3 of 8 steps is 37.500002 hundredths, so 38.
    return std::round(fractionDone(doneSteps, nSteps) / 0.01f);
}

void ConsoleProgressBar_t::draw(int barLen, int percent) const {
    const bool colors = tavLog.getConsoleLogColorsEnabled();
    auto color = [colors](const setColor& c) {
        if (colors) std::cout << c;
    };
    std::cout << '\r';
    color(setColor(2, false));
    std::cout << "Progress: ";
    color(setColor(4, true));
    std::cout << '[';
    color(setColor(2, true));
    // Cells go straight to the stream: a bar as wide as the caller asks builds no string of it.
    std::ostreambuf_iterator<char> cells(std::cout);
    cells = std::fill_n(cells, barLen, '#');
    std::fill_n(cells, totalBarLen - barLen, ' ');
    color(setColor(4, true));
    std::cout << "] ";
    color(setColor());
    std::cout << '(';
    color(setColor(6, true));
    std::cout << percent << '%';
    color(setColor());
    std::cout << ')' << std::flush;
}

} // namespace tavrosa
