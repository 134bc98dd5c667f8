#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/film/image_film.h"
#include "core/foundation/session.h"
#include "tests/common/file_size_limit.h"
#include "tests/film/film_test_support.h"

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>

using tavrosa::test::fileSizeLimit_t;
#endif

using namespace tavrosa;
using namespace filmtest;

namespace
{

struct FilmFile : ::testing::Test
{
	void SetUp() override
	{
		quietLog();
		// The session outlives each test, so its status and path are set here rather than taken
		// from whichever test ran before.
		session.setStatusRenderFinished();
		session.setPathImageOutput(dir.file("img"));
	}
	void TearDown() override { session.setPathImageOutput(""); }

	// A box filter of radius 0.501: a sample at the pixel centre reaches that pixel only, with
	// weight 1.
	std::unique_ptr<imageFilm_t> makeFilm(int w, int h, int x0 = 0, int y0 = 0)
	{
		auto film = std::make_unique<imageFilm_t>(w, h, x0, y0, out, 1.f, imageFilm_t::filterBox, &env);
		film->setProgressBar(nullptr);
		return film;
	}
	void splat(imageFilm_t &film, int x, int y, const colorA_t &c, float dx = 0.5f, float dy = 0.5f)
	{
		colorPasses_t cp(env.getRenderPasses());
		for(int i = 0; i < cp.size(); ++i) cp(i) = c;
		film.addSample(cp, x, y, dx, dy);
	}
	// Distinct sums and weights in every pixel of every pass.
	void fill(imageFilm_t &film, float seed)
	{
		film.init(1);
		for(int y = 0; y < film.getHeight(); ++y)
			for(int x = 0; x < film.getWidth(); ++x)
			{
				const float v = seed + 0.25f * x + 0.0625f * y;
				splat(film, film.getCX0() + x, film.getCY0() + y, colorA_t(v, v + 1.f, v + 2.f, 0.5f));
				if((x + y) % 2) splat(film, film.getCX0() + x, film.getCY0() + y, colorA_t(v, 0.f, -v, 1.f));
			}
	}
	// The paths in the scratch folder, sorted: what the saves left there.
	std::vector<std::string> entries() const
	{
		std::vector<std::string> found;
		for(const auto &e : std::filesystem::directory_iterator(dir.path))
			found.push_back(dir.file(e.path().filename().string()));
		std::sort(found.begin(), found.end());
		return found;
	}
	scratchDir_t dir{::testing::UnitTest::GetInstance()->current_test_info()->name()};
	testEnv_t env;
	recordOutput_t out;
};

}  // namespace

TEST_F(FilmFile, LayoutOfTwoPixelFilm)
{
	auto film = makeFilm(2, 1, 5, 9);
	film->init(1);
	splat(*film, 5, 9, colorA_t(1.f, 2.f, 3.f, 0.5f));
	splat(*film, 6, 9, colorA_t(4.f, 5.f, 6.f, 1.f));
	splat(*film, 6, 9, colorA_t(4.f, 5.f, 6.f, 1.f));
	film->setComputerNode(7);
	film->setBaseSamplingOffset(11);
	film->setSamplingOffset(13);
	ASSERT_TRUE(film->imageFilmSave());

	const std::string path = film->getFilmPath();
	EXPECT_EQ(path, dir.file("img") + " - node 0007.film");
	const std::string bytes = readFile(path);
	ASSERT_EQ(bytes.size(), 95u);
	EXPECT_EQ(bytes.substr(0, 11), std::string("TAV_FILMv1\0", 11));
	const std::uint32_t header[] = {7, 11, 13, 2, 1, 5, 7, 9, 10, 1, 0};
	for(std::size_t i = 0; i < 11; ++i) EXPECT_EQ(le32(bytes, 11 + 4 * i), header[i]) << "field " << i;
	const float records[] = {1.f, 2.f, 3.f, 0.5f, 1.f, 8.f, 10.f, 12.f, 2.f, 2.f};
	for(std::size_t i = 0; i < 10; ++i) EXPECT_EQ(leFloat(bytes, 55 + 4 * i), records[i]) << "value " << i;
	EXPECT_EQ(entries(), std::vector<std::string>{path}) << "no temporary stays";
}

// The node number is padded to at least four digits; a longer one such as 12345 is written whole,
// not cut.
TEST_F(FilmFile, NodeNumberInFileName)
{
	const struct
	{
		unsigned node;
		const char *suffix;
	} cases[] = {{0, " - node 0000.film"}, {7, " - node 0007.film"}, {123, " - node 0123.film"},
	             {12345, " - node 12345.film"}};
	auto film = makeFilm(1, 1);
	for(const auto &c : cases)
	{
		film->setComputerNode(c.node);
		EXPECT_EQ(film->getFilmPath(), dir.file("img") + c.suffix);
	}
	session.setPathImageOutput("");
	film->setComputerNode(3);
	EXPECT_EQ(film->getFilmPath(), " - node 0003.film");
}

// Saves a film with three image passes and one auxiliary pass, then loads it into a film of the
// same geometry from the file and from memory.
TEST_F(FilmFile, RoundTripKeepsEveryRecordAndTheHeader)
{
	env.passes().extPass_add("Depth", "z-depth-norm");
	env.passes().extPass_add("AO", "ao");
	env.passes().auxPass_add(intPassDebugSamplingFactor);
	auto saved = makeFilm(5, 3, 2, 1);
	// All setters run after fill(), which calls init(), so what is saved is exactly what is set
	// here.
	fill(*saved, 0.5f);
	saved->setComputerNode(2);
	saved->setBaseSamplingOffset(40);
	saved->setSamplingOffset(77);
	ASSERT_TRUE(saved->imageFilmSave());
	// Three image passes and one auxiliary pass of 5 x 3 pixels: 55 + 20 * 4 * 15 = 1255 bytes.
	EXPECT_EQ(readFile(saved->getFilmPath()).size(), 55u + 20u * 4u * 15u);

	auto loaded = makeFilm(5, 3, 2, 1);
	ASSERT_TRUE(loaded->imageFilmLoad(saved->getFilmPath()));
	EXPECT_EQ(loaded->getComputerNode(), 2u);
	EXPECT_EQ(loaded->getSamplingOffset(), 77u);
	// The base offset reads back with 100000 added per node number: node 2 with 40 gives 200040.
	// The header itself stores the plain 40, as the layout test shows for node 7.
	EXPECT_EQ(loaded->getBaseSamplingOffset(), 2u * 100000u + 40u);
	for(int k = 0; k < 3; ++k)
		for(int y = 0; y < 3; ++y)
			for(int x = 0; x < 5; ++x)
			{
				const pixel_t &a = (*saved->getPassBuffer(k))(x, y), &b = (*loaded->getPassBuffer(k))(x, y);
				ASSERT_EQ(a.color.R, b.color.R);
				ASSERT_EQ(a.color.B, b.color.B);
				ASSERT_EQ(a.color.A, b.color.A);
				ASSERT_EQ(a.weight, b.weight);
			}
	// Pixel (4, 2) of the auxiliary pass is the last record in the file, so a shift anywhere
	// before it would show here.
	const pixel_t &a = (*saved->getAuxPassBuffer(0))(4, 2), &b = (*loaded->getAuxPassBuffer(0))(4, 2);
	EXPECT_EQ(a.color.G, b.color.G);
	EXPECT_EQ(a.weight, b.weight);

	// The same bytes from memory load alike.
	const std::string bytes = readFile(saved->getFilmPath());
	auto fromMemory = makeFilm(5, 3, 2, 1);
	ASSERT_TRUE(fromMemory->imageFilmLoadFromMemory(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
	                                                "memory"));
	EXPECT_EQ((*fromMemory->getPassBuffer(1))(3, 1).color.R, (*saved->getPassBuffer(1))(3, 1).color.R);
}

// Changes one geometry or pass-count field at a time and expects the load to fail with a message
// naming that field, leaving the film's node, offset and samples as they were.
TEST_F(FilmFile, HeaderOfAnotherFilmIsRefusedAndChangesNothing)
{
	env.passes().auxPass_add(intPassDebugSamplingFactor);
	auto film = makeFilm(4, 3, 1, 2);
	fill(*film, 1.f);
	// Node 5 and offset 9 differ from the 1 and 3 in the header below, so a header applied before
	// it was checked would be noticed.
	film->setComputerNode(5);
	film->setSamplingOffset(9);
	const pixel_t before = (*film->getPassBuffer(0))(2, 1);

	// Matches the film: cx1 = 1 + 4 = 5, cy1 = 2 + 3 = 5, one image pass and one auxiliary pass.
	// Node and offsets are free to differ.
	const filmHeader_t good{1, 2, 3, 4, 3, 1, 5, 2, 5, 1, 1};
	struct mismatch_t
	{
		const char *what;
		// A plain function pointer is enough because the lambdas below capture nothing.
		void (*change)(filmHeader_t &);
		const char *message;
	};
	const mismatch_t cases[] = {
		{"width", [](filmHeader_t &h) { h.width = 5; }, "Image width, expected=4, in reused/loaded film=5"},
		{"height", [](filmHeader_t &h) { h.height = -3; }, "Image height, expected=3, in reused/loaded film=-3"},
		{"cx0", [](filmHeader_t &h) { h.cx0 = 0; }, "Border cx0, expected=1, in reused/loaded film=0"},
		{"cx1", [](filmHeader_t &h) { h.cx1 = 6; }, "Border cx1, expected=5, in reused/loaded film=6"},
		{"cy0", [](filmHeader_t &h) { h.cy0 = 3; }, "Border cy0, expected=2, in reused/loaded film=3"},
		{"cy1", [](filmHeader_t &h) { h.cy1 = 0x7fffffff; }, "Border cy1, expected=5, in reused/loaded film=2147483647"},
		{"passes", [](filmHeader_t &h) { h.passes = 2; }, "Number of render passes, expected=1, in reused/loaded film=2"},
		{"aux passes", [](filmHeader_t &h) { h.auxPasses = 0; },
		 "Number of auxiliar render passes, expected=1, in reused/loaded film=0"},
	};
	for(const mismatch_t &c : cases)
	{
		tavLog.clearMemoryLog();
		// Each case starts from a fresh copy of the good header, so changes do not add up.
		filmHeader_t h = good;
		c.change(h);
		// Records for the film's true size, so only the header is wrong.
		const std::string bytes = filmHeaderBytes(h) + std::string(20 * 2 * 12, '\0');
		const std::string path = dir.file(std::string("other ") + c.what + ".film");
		writeFile(path, bytes);
		EXPECT_FALSE(film->imageFilmLoad(path)) << c.what;
		EXPECT_TRUE(logHas(std::string("imageFilm: loading/reusing film check failed. ") + c.message)) << c.what;
		EXPECT_EQ(film->getComputerNode(), 5u) << c.what;
		EXPECT_EQ(film->getSamplingOffset(), 9u) << c.what;
		EXPECT_EQ((*film->getPassBuffer(0))(2, 1).weight, before.weight) << c.what;
		EXPECT_EQ((*film->getPassBuffer(0))(2, 1).color.G, before.color.G) << c.what;
	}

	// The correct header with its records loads.
	writeFile(dir.file("right.film"), filmHeaderBytes(good) + std::string(20 * 2 * 12, '\0'));
	// Pixel (2, 1) had weight 2 from fill(). Weight 0 afterwards shows that loading replaces the
	// buffers and does not add to them.
	EXPECT_TRUE(film->imageFilmLoad(dir.file("right.film")));
	EXPECT_EQ(film->getComputerNode(), 1u);
	EXPECT_EQ((*film->getPassBuffer(0))(2, 1).weight, 0.f);
}

// Covers bytes that fail before or after the header check: wrong magic, a header cut at byte 30 of
// 55, and record data shorter or longer than the 80 bytes that 2 x 2 pixels need.
TEST_F(FilmFile, MissingForeignAndMisSizedFilesAreRefused)
{
	auto film = makeFilm(2, 2);
	const filmHeader_t h{0, 0, 0, 2, 2, 0, 2, 0, 2, 1, 0};
	const std::string body(20 * 4, '\0');
	const struct
	{
		const char *name;
		std::string bytes;
		const char *message;
	} cases[] = {
		{"empty", "", "does not contain a valid Tavrosa image file"},
		{"other magic", "TAV_FILMv2" + std::string(1, '\0') + filmHeaderBytes(h).substr(11) + body,
		 "does not contain a valid Tavrosa image file"},
		{"no zero byte", std::string(4096, 'T'), "does not contain a valid Tavrosa image file"},
		{"short header", filmHeaderBytes(h).substr(0, 30), "ends inside its header"},
		{"one record short", filmHeaderBytes(h) + body.substr(20), "bytes of pixel records where its header promises"},
		{"one byte more", filmHeaderBytes(h) + body + "x", "bytes of pixel records where its header promises"},
	};
	for(const auto &c : cases)
	{
		// Several cases expect the same message, so the log is emptied first; otherwise a line
		// left by an earlier case would satisfy the check.
		tavLog.clearMemoryLog();
		writeFile(dir.file("case.film"), c.bytes);
		EXPECT_FALSE(film->imageFilmLoad(dir.file("case.film"))) << c.name;
		EXPECT_TRUE(logHas(c.message)) << c.name;
	}
	tavLog.clearMemoryLog();
	EXPECT_FALSE(film->imageFilmLoad(dir.file("absent.film")));
	EXPECT_TRUE(logHas("imageFilm file '" + dir.file("absent.film") + "' not found, aborting load operation"));
	EXPECT_FALSE(film->imageFilmLoadFromMemory(nullptr, 0, "nothing"));
}

// Merging adds colour sums and weights without averaging, so a node counts in proportion to its
// samples. At (0, 0) red 1 and red 2, each with weight 1, become 3 with weight 2, a mean of 1.5.
// The order in which the folder lists the files does not affect this.
TEST_F(FilmFile, NodeFilmsMergeIntoTheWeightedSum)
{
	env.passes().extPass_add("AO", "ao");
	env.passes().auxPass_add(intPassDebugSamplingFactor);
	auto node1 = makeFilm(3, 2, 4, 4);
	fill(*node1, 1.f);
	node1->setComputerNode(1);
	node1->setSamplingOffset(3);
	node1->setBaseSamplingOffset(50);
	ASSERT_TRUE(node1->imageFilmSave());
	auto node2 = makeFilm(3, 2, 4, 4);
	fill(*node2, 2.f);
	node2->setComputerNode(2);
	node2->setSamplingOffset(7);
	node2->setBaseSamplingOffset(20);
	ASSERT_TRUE(node2->imageFilmSave());

	// Files the merge must leave alone: a backup, another extension, another image's base name,
	// and a film of another size under a matching name.
	std::filesystem::copy_file(node1->getFilmPath(), node1->getFilmPath() + "-previous.bak");
	std::filesystem::copy_file(node1->getFilmPath(), dir.file("img - node 0001.txt"));
	std::filesystem::copy_file(node1->getFilmPath(), dir.file("other - node 0001.film"));
	{
		auto small = makeFilm(2, 2, 4, 4);
		small->init(1);
		// The path is switched only for this save, giving a name that begins with "img" but holds
		// a 2 x 2 film, then set back so the merge looks for "img".
		session.setPathImageOutput(dir.file("img_small"));
		ASSERT_TRUE(small->imageFilmSave());
		session.setPathImageOutput(dir.file("img"));
	}

	session.setStatusRenderStarted();
	auto film = makeFilm(3, 2, 4, 4);
	// The film's own 5 lies between the nodes' 3 and 7, so the expected 7 is the largest offset,
	// not the film's own and not the sum. The base offset 50 comes from the other node, so the two
	// maxima are taken separately.
	film->setSamplingOffset(5);
	film->init(1);
	film->imageFilmLoadAllInFolder();
	EXPECT_TRUE(session.renderResumed());
	EXPECT_EQ(film->getSamplingOffset(), 7u);
	EXPECT_EQ(film->getBaseSamplingOffset(), 50u);
	// The refused film is only logged; the merge goes on with the other files. The double slash is
	// part of the logged path.
	EXPECT_TRUE(logHas("ImageFilm: Could not load film file '" + dir.path.string() + "//img_small - node 0000.film'"));
	for(int k = 0; k < 2; ++k)
		for(int y = 0; y < 2; ++y)
			for(int x = 0; x < 3; ++x)
			{
				const pixel_t &a = (*node1->getPassBuffer(k))(x, y), &b = (*node2->getPassBuffer(k))(x, y);
				const pixel_t &m = (*film->getPassBuffer(k))(x, y);
				EXPECT_EQ(m.color.R, a.color.R + b.color.R);
				EXPECT_EQ(m.color.G, a.color.G + b.color.G);
				EXPECT_EQ(m.color.A, a.color.A + b.color.A);
				EXPECT_EQ(m.weight, a.weight + b.weight);
			}
	EXPECT_EQ((*film->getAuxPassBuffer(0))(2, 1).weight,
	          (*node1->getAuxPassBuffer(0))(2, 1).weight + (*node2->getAuxPassBuffer(0))(2, 1).weight);
	session.setStatusRenderFinished();
}

// File names are matched by prefix alone: "img2 - node 0000.film" also counts as a film of "img",
// and its samples are merged.
TEST_F(FilmFile, ImageNamesThatBeginWithTheBaseNameAreMerged)
{
	auto other = makeFilm(2, 1);
	fill(*other, 1.f);
	session.setPathImageOutput(dir.file("img2"));
	ASSERT_TRUE(other->imageFilmSave());
	session.setPathImageOutput(dir.file("img"));
	auto film = makeFilm(2, 1);
	film->init(1);
	film->imageFilmLoadAllInFolder();
	EXPECT_EQ((*film->getPassBuffer(0))(1, 0).weight, (*other->getPassBuffer(0))(1, 0).weight);
}

// Follows the three ways init() treats an existing film file: mode 2 merges it and then moves it
// to the backup name, mode 1 only moves it, and a preview output leaves it in place.
TEST_F(FilmFile, ResumedFilmContinuesItsSampleOffsetAndBacksUpTheOldFile)
{
	auto first = makeFilm(3, 3);
	fill(*first, 0.f);
	first->setSamplingOffset(40);
	first->setBaseSamplingOffset(6);
	ASSERT_TRUE(first->imageFilmSave());
	const std::string path = first->getFilmPath();
	const std::string saved = readFile(path);
	writeFile(path + "-previous.bak", "an older backup");

	session.setStatusRenderStarted();
	auto resumed = makeFilm(3, 3);
	// The mode must be set before init(), which does both the loading and the backup.
	resumed->setFilmFileSaveLoad(2);
	resumed->init(4);
	EXPECT_TRUE(session.renderResumed());
	EXPECT_EQ(resumed->getSamplingOffset(), 40u);
	EXPECT_EQ(resumed->getBaseSamplingOffset(), 6u);
	EXPECT_EQ((*resumed->getPassBuffer(0))(2, 2).weight, (*first->getPassBuffer(0))(2, 2).weight);
	// The previous file moved aside, replacing the older backup.
	EXPECT_FALSE(std::filesystem::exists(path));
	EXPECT_EQ(readFile(path + "-previous.bak"), saved);
	session.setStatusRenderFinished();

	// Mode "save" backs up without merging.
	ASSERT_TRUE(first->imageFilmSave());
	auto fresh = makeFilm(3, 3);
	fresh->setFilmFileSaveLoad(1);
	fresh->init(1);
	EXPECT_EQ((*fresh->getPassBuffer(0))(2, 2).weight, 0.f);
	EXPECT_FALSE(std::filesystem::exists(path));
	EXPECT_TRUE(std::filesystem::exists(path + "-previous.bak"));

	// A preview output touches no film file.
	ASSERT_TRUE(first->imageFilmSave());
	// The output is shared by the fixture's films, so the file is saved before the output is
	// turned into a preview.
	out.preview = true;
	auto preview = makeFilm(3, 3);
	preview->setFilmFileSaveLoad(2);
	preview->init(1);
	EXPECT_TRUE(std::filesystem::exists(path));
	EXPECT_EQ((*preview->getPassBuffer(0))(2, 2).weight, 0.f);
}

TEST_F(FilmFile, FailedSaveIsReportedAndKeepsThePreviousFile)
{
	auto film = makeFilm(2, 2);
	fill(*film, 3.f);
	ASSERT_TRUE(film->imageFilmSave());
	const std::string path = film->getFilmPath();
	const std::string before = readFile(path);

#ifndef _WIN32
	// The new film cannot be written whole, as on a full disk.
	fill(*film, 9.f);
	{
		fileSizeLimit_t limit(16);
		ASSERT_TRUE(limit.set);
		EXPECT_FALSE(film->imageFilmSave());
	}
	EXPECT_TRUE(logHas("imageFilm: could not save the film file '" + path + "'"));
	EXPECT_EQ(readFile(path), before);
	EXPECT_EQ(entries(), std::vector<std::string>{path}) << "no temporary stays";
#endif

	session.setPathImageOutput(dir.file("no such folder/img"));
	EXPECT_FALSE(film->imageFilmSave());
}

TEST_F(FilmFile, SavedBytesEqualAnIndependentEncodingOfTheBuffers)
{
	// Wider than a lock cell and a few rows high, with image and auxiliary passes, so that every
	// row of every buffer is encoded in its place.
	env.passes().extPass_add("AO", "ao");
	env.passes().extPass_add("Depth", "z-depth-norm");
	env.passes().auxPass_add(intPassDebugSamplingFactor);
	auto film = makeFilm(37, 5, 3, 2);
	fill(*film, 0.125f);
	film->setComputerNode(3);
	film->setBaseSamplingOffset(0x01020304u);
	film->setSamplingOffset(0xfffffffeu);
	ASSERT_TRUE(film->imageFilmSave());

	filmHeader_t h;
	h.node = 3;
	h.baseOffset = 0x01020304u;
	h.offset = 0xfffffffeu;
	h.width = 37;
	h.height = 5;
	h.cx0 = 3;
	h.cx1 = 40;
	h.cy0 = 2;
	h.cy1 = 7;
	h.passes = 3;
	h.auxPasses = 1;
	std::string expected = filmHeaderBytes(h);
	auto encode = [&](const generic2DBuffer_t<pixel_t> &b) {
		for(int y = 0; y < h.height; ++y)
			for(int x = 0; x < h.width; ++x)
				for(float v : {b(x, y).color.R, b(x, y).color.G, b(x, y).color.B, b(x, y).color.A, b(x, y).weight})
					putLeFloat(expected, v);
	};
	for(int k = 0; k < h.passes; ++k) encode(*film->getPassBuffer(k));
	encode(*film->getAuxPassBuffer(0));

	const std::string saved = readFile(film->getFilmPath());
	ASSERT_EQ(saved.size(), expected.size());
	EXPECT_TRUE(saved == expected) << "first difference at byte "
	                               << std::mismatch(saved.begin(), saved.end(), expected.begin()).first - saved.begin();
	EXPECT_EQ(entries(), std::vector<std::string>{film->getFilmPath()}) << "no temporary stays";
}

TEST_F(FilmFile, FailedSaveAfterTheBackupPutsThePreviousFilmBack)
{
	auto previous = makeFilm(3, 2);
	fill(*previous, 2.f);
	ASSERT_TRUE(previous->imageFilmSave());
	const std::string path = previous->getFilmPath();
	const std::string previousBytes = readFile(path);

	session.setStatusRenderStarted();
	auto film = makeFilm(3, 2);
	film->setFilmFileSaveLoad(1);
	film->init(1);
	ASSERT_FALSE(std::filesystem::exists(path));  // moved aside to its backup
	session.setStatusRenderFinished();

#ifdef _WIN32
	GTEST_SKIP() << "no file size limit to stand in for a full disk";
#else
	// The final save cannot be written whole (a full disk): the previous film must come back
	// under the film's name, or a later resume would silently lose its samples.
	auto failedSave = [&] {
		fileSizeLimit_t limit(16);
		return limit.set && !film->imageFilmSave();
	};
	EXPECT_TRUE(failedSave());
	EXPECT_EQ(readFile(path), previousBytes);
	EXPECT_TRUE(logHas("imageFilm: the previous film file was put back under '" + path + "'"));

	// Once a save succeeds, the previous film is the backup again.
	ASSERT_TRUE(film->imageFilmSave());
	EXPECT_NE(readFile(path), previousBytes);
	EXPECT_EQ(readFile(path + "-previous.bak"), previousBytes);

	// A failed save after a successful one keeps the newer film and leaves the backup alone.
	const std::string newer = readFile(path);
	EXPECT_TRUE(failedSave());
	EXPECT_EQ(readFile(path), newer);
	EXPECT_EQ(readFile(path + "-previous.bak"), previousBytes);
	EXPECT_EQ(entries(), (std::vector<std::string>{path, path + "-previous.bak"})) << "no temporary stays";
#endif
}

// A resume needs the last complete film whatever moment the render before it was killed at: right
// after init moved the film aside (before this render saved one of its own), between saves, or
// in the middle of one. Each round forks a render in load-save mode that saves in a loop, kills
// it, then resumes: every pixel holds at least the samples of the film the round started from.
TEST_F(FilmFile, ResumeAfterAKilledRenderKeepsTheLastCompleteFilm)
{
#ifdef _WIN32
	GTEST_SKIP() << "needs fork and kill";
#else
	constexpr int w = 48, h = 32;
	auto splatAll = [&](imageFilm_t &film) {
		for(int y = 0; y < h; ++y)
			for(int x = 0; x < w; ++x) splat(film, x, y, colorA_t(1.f, 0.5f, 0.25f, 1.f));
	};
	// The film every pixel of which has the same weight; -1 when they differ (a mixed film).
	auto commonWeight = [&](const imageFilm_t &film) {
		const float first = (*film.getPassBuffer(0))(0, 0).weight;
		for(int y = 0; y < h; ++y)
			for(int x = 0; x < w; ++x)
				if((*film.getPassBuffer(0))(x, y).weight != first) return -1.f;
		return first;
	};
	{
		auto first = makeFilm(w, h);
		first->init(1);
		splatAll(*first);
		ASSERT_TRUE(first->imageFilmSave());
	}
	float last = 1.f;  // the samples per pixel of the last complete film
	for(int round = 0; round < 6; ++round)
	{
		int ready[2];
		ASSERT_EQ(::pipe(ready), 0);
		const pid_t pid = ::fork();
		ASSERT_GE(pid, 0);
		if(pid == 0)
		{
			::close(ready[0]);
			auto film = makeFilm(w, h);
			film->setFilmFileSaveLoad(2);
			film->init(1);  // merges the film, then moves it to its backup
			char c = 'i';
			if(::write(ready[1], &c, 1) != 1) ::_exit(3);
			if(round % 3 == 0) ::pause();  // killed before its first save
			for(c = 's';; )
			{
				splatAll(*film);
				film->imageFilmSave();
				if(::write(ready[1], &c, 1) != 1) ::_exit(3);
			}
		}
		::close(ready[1]);
		// Killed after init, then after 0 to 3 saves plus a moment that often falls inside the next.
		char c;
		for(int k = 0; k <= (round % 3 == 0 ? 0 : round % 4); ++k) ASSERT_EQ(::read(ready[0], &c, 1), 1);
		if(round % 3 != 0) ::usleep(static_cast<useconds_t>(150 * round));
		::kill(pid, SIGKILL);
		int status = 0;
		ASSERT_EQ(::waitpid(pid, &status, 0), pid);
		::close(ready[0]);
		ASSERT_TRUE(WIFSIGNALED(status));

		tavLog.clearMemoryLog();
		auto resumed = makeFilm(w, h);
		resumed->setFilmFileSaveLoad(2);
		resumed->init(1);
		const float weight = commonWeight(*resumed);
		EXPECT_GE(weight, last) << "round " << round << ": the samples of the last complete film are gone";
		if(round % 3 == 0)
			EXPECT_TRUE(logHas("resuming from its backup '" + resumed->getFilmPath() + "-previous.bak'")) << round;
		// This render ends with its film saved, as the final flush does: the next round starts there.
		ASSERT_TRUE(resumed->imageFilmSave());
		last = std::max(last, weight);
	}
#endif
}

// A film path that is not UTF-8 (from the image output's name) names no file any system call
// takes: init goes on without film files and the save fails, each with an error line, no throw.
TEST_F(FilmFile, FilmPathsThatAreNotUtf8AreRefused)
{
	for(const std::string name : {"img\xff", "img\xc3", "\xed\xa0\x80img"})
	{
		tavLog.clearMemoryLog();
		// Joined as bytes: a path type would convert the name on Windows.
		const std::string image = dir.path.string() + "/" + name;
		session.setPathImageOutput(image);
		for(int mode : {1, 2})
		{
			auto film = makeFilm(2, 2);
			film->setFilmFileSaveLoad(mode);
			EXPECT_NO_THROW(film->init(1)) << mode;
			bool saved = true;
			EXPECT_NO_THROW(saved = film->imageFilmSave()) << mode;
			EXPECT_FALSE(saved);
		}
		bool loaded = true;
		EXPECT_NO_THROW(loaded = makeFilm(2, 2)->imageFilmLoad(image + " - node 0000.film"));
		EXPECT_FALSE(loaded);
		EXPECT_TRUE(logHas("is not valid UTF-8")) << name;
	}
	EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// A film file cut short (a save of an older program, a copy that failed) beside a sound backup:
// the resume takes the backup, says so, and keeps it rather than moving the broken film over it.
TEST_F(FilmFile, DamagedFilmResumesFromItsBackupAndKeepsIt)
{
	auto saved = makeFilm(3, 2);
	fill(*saved, 4.f);
	ASSERT_TRUE(saved->imageFilmSave());
	const std::string path = saved->getFilmPath();
	const std::string good = readFile(path);
	std::filesystem::rename(path, path + "-previous.bak");
	{
		std::FILE *f = std::fopen(path.c_str(), "wb");
		ASSERT_NE(f, nullptr);
		std::fwrite(good.data(), 1, good.size() / 2, f);
		std::fclose(f);
	}
	tavLog.clearMemoryLog();
	auto resumed = makeFilm(3, 2);
	resumed->setFilmFileSaveLoad(2);
	resumed->init(1);
	EXPECT_TRUE(logHas("resuming from its backup '" + path + "-previous.bak'"));
	for(int y = 0; y < 2; ++y)
		for(int x = 0; x < 3; ++x)
			EXPECT_EQ((*resumed->getPassBuffer(0))(x, y).weight, (*saved->getPassBuffer(0))(x, y).weight) << x << "," << y;
	EXPECT_EQ(readFile(path + "-previous.bak"), good);
	ASSERT_TRUE(resumed->imageFilmSave());
	EXPECT_EQ(readFile(path), good) << "the resumed film holds the backup's samples";
}
