/*
 * Checks the two outputs that receive a film's pixels: imageOutput_t, which passes them to an
 * image handler and has it save files, and memoryIO_t, which writes floats into the caller's
 * buffer. recordingHandler_t takes the place of a real format and lists the save requests, so
 * names and image indices can be compared without writing images. tavLog and session are global,
 * so the checks on messages and output paths see what the latest output left there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/film/color_output.h"
#include "core/film/image_handler.h"
#include "core/film/tile_splitter.h"
#include "core/foundation/logger.h"
#include "core/foundation/session.h"

using namespace tavrosa;

namespace
{

// Records what it is asked to save and the pixels it receives.
class recordingHandler_t : public imageHandler_t
{
public:
	// multiLayer decides what flush() asks for: one saveToFileMultiChannel call for all passes, or
	// a saveToFile call for each pass.
	explicit recordingHandler_t(bool multi = false) { multiLayer = multi; }
	bool loadFromFile(const std::string &) override { return false; }
	bool saveToFile(const std::string &name, int imgIndex) override
	{
		saved.push_back(name + " <" + std::to_string(imgIndex) + ">");
		return !failSaves;
	}
	bool saveToFileMultiChannel(const std::string &name, const renderPasses_t *) override
	{
		saved.push_back(name + " <all>");
		return true;
	}
	std::vector<std::string> saved;
	bool failSaves = false;
};

std::string lastLogLine()
{
	const auto log = tavLog.getMemoryLog();
	return log.empty() ? std::string() : log.back().description;
}

}  // namespace

// Flushing view 0 also saves the combined image under the plain name; with a single unnamed view
// and no extra passes that is the one file written. The other names get the view, if it has a
// name, and the pass or multilayer tag before the extension. The dot in out.d/render belongs to
// the directory, so there the tag goes at the end.
TEST(ImageOutput, FileNamesPerViewAndPass)
{
	struct namingCase
	{
		const char *fname;
		std::vector<std::pair<const char *, const char *>> extraPasses;
		std::vector<std::string> views;
		bool multiLayer;
		int view;
		// In the order of saving. The number in <> is the image index: 0 for combined, 1 for the
		// first extra pass.
		std::vector<std::string> saved;
	};
	const namingCase cases[] = {
		{"out/render.png", {{"Depth", "z-depth-norm"}}, {""}, false, 0,
		 {"out/render.png <0>", "out/render [pass combined].png <0>", "out/render [pass z-depth-norm].png <1>"}},
		{"out/render.png", {}, {"", "left"}, false, 1, {"out/render (view left) [pass combined].png <0>"}},
		{"out/render.png", {}, {""}, false, 0, {"out/render.png <0>"}},
		{"render", {{"Depth", "z-depth-norm"}}, {""}, false, 0,
		 {"render <0>", "render [pass combined] <0>", "render [pass z-depth-norm] <1>"}},
		{"out.d/render", {}, {"", "x"}, false, 0, {"out.d/render <0>", "out.d/render [pass combined] <0>"}},
		{"a\\b\\img.exr", {{"Depth", "z-depth-norm"}, {"Emit", "emit"}}, {"cam"}, true, 0,
		 {"a\\b\\img.exr <0>", "a\\b\\img (view cam) [multilayer].exr <all>"}},
		{"img.exr", {{"Depth", "z-depth-norm"}, {"Emit", "emit"}}, {"", "two"}, true, 1,
		 {"img (view two) [multilayer].exr <all>"}},
		// A view that was never created is written without a view name.
		{"render.png", {{"Depth", "z-depth-norm"}}, {}, false, 3,
		 {"render [pass combined].png <0>", "render [pass z-depth-norm].png <1>"}},
	};
	for(const namingCase &c : cases)
	{
		SCOPED_TRACE(c.fname);
		renderPasses_t passes;
		for(const auto &p : c.extraPasses) passes.extPass_add(p.first, p.second);
		passes.view_names = c.views;
		recordingHandler_t handler(c.multiLayer);
		imageOutput_t out(&handler, c.fname, 0, 0);
		out.flush(c.view, &passes);
		EXPECT_EQ(handler.saved, c.saved);
	}
}

TEST(ImageOutput, LogFilesBesideTheImageWithTheViewName)
{
	// The process id keeps test runs going on at the same time out of each other's directory.
	const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tavrosa_film_output_test_" + std::to_string(::getpid()));
	std::filesystem::remove_all(dir);
	std::filesystem::create_directories(dir);
	renderPasses_t passes;
	passes.view_names = {"", "left"};
	// No handler is needed: flush() writes the log files even when there is no image to save.
	imageOutput_t out(nullptr, (dir / "render.png").string(), 0, 0);
	tavLog.setSaveLog(true);
	tavLog.setSaveHTML(true);
	out.flush(1, &passes);
	tavLog.setSaveLog(false);
	tavLog.setSaveHTML(false);
	EXPECT_TRUE(std::filesystem::exists(dir / "render (view left)_log.txt"));
	EXPECT_TRUE(std::filesystem::exists(dir / "render (view left)_log.html"));
	std::filesystem::remove_all(dir);
}

TEST(ImageOutput, SetsTheSessionOutputPathWithoutExtension)
{
	recordingHandler_t handler;
	imageOutput_t a(&handler, "out/render.png", 0, 0);
	EXPECT_EQ(session.getPathImageOutput(), "out/render");
	imageOutput_t b(&handler, "plain", 0, 0);
	EXPECT_EQ(session.getPathImageOutput(), "plain");
	// An output made without a path leaves the one set by b in place.
	const imageOutput_t untouched;
	EXPECT_EQ(session.getPathImageOutput(), "plain");
	EXPECT_TRUE(b.isImageOutput());
	EXPECT_FALSE(b.isPreview());
}

TEST(ImageOutput, APathThatIsNotUtf8IsRefusedWhenTheOutputIsMade)
{
	// Refused on the caller's thread, before any render thread could meet it in a file call.
	recordingHandler_t handler;
	imageOutput_t a(&handler, "out/render.png", 0, 0);
	EXPECT_THROW(imageOutput_t(&handler, "out/\xff\xfe.png", 0, 0), std::range_error);
	// The refused path must not replace the one the valid output set.
	EXPECT_EQ(session.getPathImageOutput(), "out/render");
}

TEST(ImageOutput, PixelsGoToEveryPassWithOffsets)
{
	renderPasses_t passes;
	passes.extPass_add("Depth", "z-depth-norm");
	recordingHandler_t handler;
	handler.initForOutput(4, 4, &passes, false, 3, 3, 0.8f, true, false, false);
	imageOutput_t out(&handler, "x.png", 1, 2);
	const std::vector<colorA_t> cols = {colorA_t(0.1f, 0.2f, 0.3f, 0.4f), colorA_t(0.5f, 0.6f, 0.7f, 0.8f)};
	// The offsets (1, 2) move pixel (2, 1) to (3, 3). cols holds one colour per pass; with the
	// last argument false the combined image gets alpha 1 instead of 0.4, while the depth pass
	// keeps its 0.8.
	EXPECT_TRUE(out.putPixel(0, 2, 1, &passes, cols, false));
	EXPECT_FLOAT_EQ(handler.getPixel(3, 3, 0).A, 1.f);  // alpha of the combined image only
	EXPECT_FLOAT_EQ(handler.getPixel(3, 3, 0).R, 0.1f);
	EXPECT_FLOAT_EQ(handler.getPixel(3, 3, 1).A, 0.8f);
	EXPECT_TRUE(out.putPixel(0, 0, 0, &passes, 1, cols[1], false));
	EXPECT_FLOAT_EQ(handler.getPixel(1, 2, 1).A, 0.8f);
	EXPECT_TRUE(out.putPixel(0, 0, 0, &passes, 0, cols[0], false));
	EXPECT_FLOAT_EQ(handler.getPixel(1, 2, 0).A, 1.f);
	// Offsets that push a pixel off the handler's image are ignored, not written out of bounds.
	EXPECT_TRUE(out.putPixel(0, 3, 3, &passes, cols, true));

	// An output without a handler still accepts pixels and a flush.
	imageOutput_t noHandler(nullptr, "x.png", 0, 0);
	EXPECT_TRUE(noHandler.putPixel(0, 0, 0, &passes, cols, true));
	noHandler.flush(0, &passes);
	EXPECT_EQ(noHandler.getDenoiseParams(), "");
}

TEST(ImageOutput, FailedSaveIsReported)
{
	renderPasses_t passes;
	recordingHandler_t handler;
	handler.failSaves = true;
	imageOutput_t out(&handler, "nowhere/render.png", 0, 0);
	out.flush(0, &passes);
	EXPECT_EQ(lastLogLine(), "ImageOutput: could not save image file 'nowhere/render.png'\n");
}

TEST(MemoryOutput, WritesTheCombinedImageInsideItsBuffer)
{
	renderPasses_t passes;
	std::vector<float> mem(4 * 2 * 4 + 4, -1.f);  // four guard floats after the image
	memoryIO_t out(4, 2, mem.data());
	EXPECT_FALSE(out.isImageOutput());
	EXPECT_FALSE(out.isPreview());

	const std::vector<colorA_t> cols = {colorA_t(0.1f, 0.2f, 0.3f, 0.4f), colorA_t(9.f)};
	EXPECT_TRUE(out.putPixel(0, 3, 1, &passes, cols, true));
	// Pixel (3, 1) starts at float (1 * 4 + 3) * 4 = 28. Only the first colour is stored; the 9s
	// of the second must not show up.
	EXPECT_EQ(std::vector<float>(mem.begin() + 28, mem.begin() + 32), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
	EXPECT_TRUE(out.putPixel(0, 3, 1, &passes, cols, false));
	EXPECT_EQ(mem[31], 1.f);
	// This form takes a single colour and stores it although the pass index is 5.
	EXPECT_TRUE(out.putPixel(0, 0, 0, &passes, 5, colorA_t(0.7f, 0.7f, 0.7f, 0.2f), true));
	EXPECT_EQ(mem[3], 0.2f);

	// One position past each edge. Unchecked, (0, 2) would land on the guard floats at 32 and (-1,
	// 0) before the start of the buffer. The calls still return true.
	for(auto xy : {std::make_pair(4, 0), std::make_pair(0, 2), std::make_pair(-1, 0), std::make_pair(3, -1)})
		EXPECT_TRUE(out.putPixel(0, xy.first, xy.second, &passes, cols, true));
	for(std::size_t i = 32; i < mem.size(); ++i) EXPECT_EQ(mem[i], -1.f);
	EXPECT_EQ(mem[27], -1.f);
}

TEST(MemoryOutput, ReceivesEveryPixelOfEveryTile)
{
	// Film-relative positions of every tile, as the film writes them, land once each in the buffer.
	const int w = 37, h = 23;
	renderPasses_t passes;
	std::vector<float> mem(static_cast<std::size_t>(w * h * 4), -1.f);
	memoryIO_t out(w, h, mem.data());
	// Neither 37 nor 23 is a multiple of 8, so the tiles can't all be full squares. Their
	// positions count from (100, 200), which is subtracted before writing.
	const imageSpliter_t tiles(w, h, 100, 200, 8, imageSpliter_t::orderCentre, 4);
	renderArea_t a;
	for(int n = 0; tiles.getTile(n, a); ++n)
		for(int y = a.y; y < a.y + a.height; ++y)
			for(int x = a.x; x < a.x + a.width; ++x)
			{
				const int fx = x - 100, fy = y - 200;
				// Red is set to fx, which is zero or more, so -1 means the pixel has not been
				// written yet.
				ASSERT_EQ(mem[static_cast<std::size_t>((fy * w + fx) * 4)], -1.f) << "pixel written twice";
				const std::vector<colorA_t> cols = {colorA_t(float(fx), float(fy), float(n), 0.5f)};
				out.putPixel(0, fx, fy, &passes, cols, false);
			}
	for(int y = 0; y < h; ++y)
		for(int x = 0; x < w; ++x)
		{
			const float *p = &mem[static_cast<std::size_t>((y * w + x) * 4)];
			ASSERT_EQ(p[0], float(x));
			ASSERT_EQ(p[1], float(y));
			ASSERT_GE(p[2], 0.f);
			ASSERT_EQ(p[3], 1.f);
		}
}
