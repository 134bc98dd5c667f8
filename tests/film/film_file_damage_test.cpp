// A damaged film file must be refused or loaded, never read past its end or let half a header
// reach the film: every truncation and a set of byte flips of one valid file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/film/image_film.h"
#include "tests/film/film_test_support.h"

using namespace tavrosa;
using namespace filmtest;

namespace
{

struct FilmFileDamage : ::testing::Test
{
	void SetUp() override
	{
		quietLog();
		session.setPathImageOutput(dir.file("img"));
		env.passes().extPass_add("AO", "ao");
		env.passes().auxPass_add(intPassDebugSamplingFactor);

		auto source = makeFilm();
		source->init(1);
		colorPasses_t cp(env.getRenderPasses());
		for(int y = 0; y < 2; ++y)
			for(int x = 0; x < 3; ++x)
			{
				for(int i = 0; i < cp.size(); ++i) cp(i) = colorA_t(0.1f * x, 0.2f * y, 0.3f, 1.f);
				source->addSample(cp, 1 + x, 1 + y, 0.5f, 0.5f);
			}
		source->setComputerNode(4);
		source->setSamplingOffset(8);
		EXPECT_TRUE(source->imageFilmSave());
		valid = readFile(source->getFilmPath());
		EXPECT_EQ(valid.size(), 55u + 20u * 3u * 6u);
		// The fuzz target of the loader starts from this file.
		if(const char *seeds = std::getenv("TAV_FILM_SEED_DIR")) writeFile(std::string(seeds) + "/valid.film", valid);
	}
	void TearDown() override { session.setPathImageOutput(""); }

	std::unique_ptr<imageFilm_t> makeFilm()
	{
		auto film = std::make_unique<imageFilm_t>(3, 2, 1, 1, out, 1.f, imageFilm_t::filterBox, &env);
		film->setProgressBar(nullptr);
		return film;
	}

	// Loads the bytes from a file and from memory; a refused load must leave the film as it was.
	void tryBytes(const std::string &bytes, bool mustLoad, const std::string &what)
	{
		writeFile(dir.file("damaged.film"), bytes);
		for(int viaMemory = 0; viaMemory < 2; ++viaMemory)
		{
			auto film = makeFilm();
			film->setComputerNode(99);
			const bool loaded = viaMemory ? film->imageFilmLoadFromMemory(
			                                    reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), what)
			                              : film->imageFilmLoad(dir.file("damaged.film"));
			if(mustLoad)
			{
				EXPECT_TRUE(loaded) << what;
			}
			if(!loaded)
			{
				EXPECT_EQ(film->getComputerNode(), 99u) << what;
				EXPECT_EQ((*film->getPassBuffer(1))(2, 1).weight, 0.f) << what;
			}
		}
	}

	scratchDir_t dir{::testing::UnitTest::GetInstance()->current_test_info()->name()};
	testEnv_t env;
	recordOutput_t out;
	std::string valid;
};

}  // namespace

TEST_F(FilmFileDamage, EveryTruncationIsRefused)
{
	for(std::size_t n = 0; n < valid.size(); ++n)
	{
		tavLog.clearMemoryLog();
		writeFile(dir.file("cut.film"), valid.substr(0, n));
		auto film = makeFilm();
		EXPECT_FALSE(film->imageFilmLoad(dir.file("cut.film"))) << "cut at " << n;
		EXPECT_EQ((*film->getPassBuffer(0))(0, 0).weight, 0.f) << "cut at " << n;
	}
	tryBytes(valid, true, "whole");
	tryBytes(valid + std::string(1, '\0'), false, "one byte too many");
	tryBytes(valid + valid, false, "twice");
}

TEST_F(FilmFileDamage, ByteFlipsAreRefusedOrLoaded)
{
	// Header bytes: every one flipped two ways. The node and sampling offsets (bytes 11 to 22)
	// are free values and still load; any other change is refused.
	for(std::size_t at = 0; at < 55; ++at)
		for(unsigned char mask : {0x01, 0x80, 0xff})
		{
			std::string bytes = valid;
			bytes[at] = static_cast<char>(bytes[at] ^ mask);
			const bool freeField = at >= 11 && at < 23;
			tryBytes(bytes, freeField, "header byte " + std::to_string(at) + " ^ " + std::to_string(mask));
			if(!freeField)
			{
				auto film = makeFilm();
				EXPECT_FALSE(film->imageFilmLoadFromMemory(reinterpret_cast<const unsigned char *>(bytes.data()),
				                                           bytes.size(), "flip"))
				    << "header byte " << at;
			}
		}
	// Record bytes are plain numbers, NaN and infinity included: they load.
	for(std::size_t at = 55; at < valid.size(); at += 7)
	{
		std::string bytes = valid;
		bytes[at] = static_cast<char>(bytes[at] ^ 0xff);
		tryBytes(bytes, true, "record byte " + std::to_string(at));
	}
}
