// A program for the console abort driven from outside, as a user's Ctrl-C is: it prints "ready"
// once it is waiting for the interrupt, and its exit code tells what the interrupt did.
//   console_abort_probe idle     an interface without a scene: the interrupt ends the process
//                                with exit code 1; 3 when no interrupt came
//   console_abort_probe render   the interrupt comes while a render waits for it: the render
//                                stops and the program exits 0; 2 when something else happened

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/foundation/session.h"
#include "tests/interface/interface_test_support.h"

using namespace ifacetest;

namespace {

void announceReady()
{
	std::puts("ready");
	std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2) return 4;
	if (std::strcmp(argv[1], "idle") == 0)
	{
		testInterface_t iface;
		announceReady();
		for (int i = 0; i < 6000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
		return 3;
	}
	if (std::strcmp(argv[1], "render") == 0)
	{
		testInterface_t iface;
		iface.startScene(0);
		iface.paramsSetString("type", "test_flat");
		iface.buildHalfSquare(iface.createMaterial("square"));
		iface.createViewAndIntegrators(16, 16, true);
		iface.setRenderParams(16, 16, 2);
		onHoldStart() = announceReady;
		image_t img(16, 16);
		iface.render(img.output);
		const bool delivered = iface.getRenderedImage(0, img.output);
		return session.renderAborted() && delivered ? 0 : 2;
	}
	return 4;
}
