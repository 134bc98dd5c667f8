// Demonstration of what the engine can do so far; grows into a scene render through the interface.
#include "core/foundation/platform/platform.h"

#include <cstdio>

int main() {
    std::printf("Tavrosa demo: %d processors\n", tavrosa::platform::processorCount());
    return 0;
}
