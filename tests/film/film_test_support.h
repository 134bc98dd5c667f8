#ifndef TAVROSA_TESTS_FILM_FILM_TEST_SUPPORT_H
#define TAVROSA_TESTS_FILM_FILM_TEST_SUPPORT_H

// Helpers of the film-file, badge, flush and pass tests: an environment whose passes the tests
// fill, an output that records what it is given, a scratch folder, log queries, colour
// comparison and film-file bytes written by hand.

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"
#include "tests/common/memory_log.h"

namespace filmtest
{

using namespace tavrosa;

struct testEnv_t : renderEnvironment_t
{
	renderPasses_t &passes() { return renderPasses; }
};

// Keeps the last colours of every pixel and counts every call.
class recordOutput_t : public colorOutput_t
{
public:
	bool putPixel(int, int x, int y, const renderPasses_t *, const std::vector<colorA_t> &colExtPasses, bool alpha) override
	{
		++putCalls;
		++hits[{x, y}];
		pixels[{x, y}] = colExtPasses;
		lastAlpha = alpha;
		return !(refuseCall >= 0 && putCalls - 1 == refuseCall);
	}
	bool putPixel(int, int x, int y, const renderPasses_t *, int idx, const colorA_t &color, bool) override
	{
		auto &v = pixels[{x, y}];
		if(v.size() <= static_cast<std::size_t>(idx)) v.resize(static_cast<std::size_t>(idx) + 1);
		v[static_cast<std::size_t>(idx)] = color;
		return true;
	}
	void flush(int, const renderPasses_t *) override { ++flushes; }
	void flushArea(int, int x0, int y0, int x1, int y1, const renderPasses_t *) override
	{
		flushedAreas.push_back({x0, y0, x1, y1});
	}
	void highlightArea(int, int x0, int y0, int x1, int y1) override { highlighted.push_back({x0, y0, x1, y1}); }
	bool isImageOutput() override { return image; }
	bool isPreview() override { return preview; }

	bool has(int x, int y) const { return pixels.count({x, y}) != 0; }
	const std::vector<colorA_t> &at(int x, int y) const { return pixels.at({x, y}); }
	int rowsWritten() const
	{
		int top = -1;
		for(const auto &p : pixels) top = std::max(top, p.first.second);
		return top + 1;
	}

	bool image = false;
	bool preview = false;
	int refuseCall = -1;  // the putPixel call (from 0) that answers false
	int putCalls = 0;
	int flushes = 0;
	bool lastAlpha = false;
	std::map<std::pair<int, int>, std::vector<colorA_t>> pixels;
	std::map<std::pair<int, int>, int> hits;
	std::vector<std::array<int, 4>> flushedAreas;
	std::vector<std::array<int, 4>> highlighted;
};

// Records what the film reports.
class recordBar_t : public progressBar_t
{
public:
	void init(int totalSteps) override
	{
		++inits;
		total = totalSteps;
		steps = 0;
		finished = false;
	}
	void update(int n) override { steps += n; }
	void done() override { finished = true; }
	void setTag(std::string text) override
	{
		tag = text;
		tags.push_back(text);
	}
	void setTag(const char *text) override { setTag(std::string(text ? text : "")); }
	std::string getTag() override { return tag; }
	float getPercent() const override { return total > 0 ? 100.f * static_cast<float>(steps) / static_cast<float>(total) : 0.f; }
	float getTotalSteps() const override { return static_cast<float>(total); }

	int inits = 0, total = 0, steps = 0;
	bool finished = false;
	std::string tag;
	std::vector<std::string> tags;
};

// A folder of its own for one test, removed with its contents.
struct scratchDir_t
{
	explicit scratchDir_t(const std::string &name)
	    : path(std::filesystem::temp_directory_path() / ("tav_film_" + name + "_" + std::to_string(::getpid())))
	{
		std::filesystem::remove_all(path);
		std::filesystem::create_directories(path);
	}
	~scratchDir_t()
	{
		std::error_code ec;
		std::filesystem::remove_all(path, ec);
	}
	std::string file(const std::string &name) const { return (path / name).string(); }
	std::filesystem::path path;
};

using tavrosa_test::logHas;

inline std::string readFile(const std::string &path)
{
	std::FILE *f = std::fopen(path.c_str(), "rb");
	if(!f) return std::string();
	std::string s;
	char buf[4096];
	std::size_t n;
	while((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
	std::fclose(f);
	return s;
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
	std::FILE *f = std::fopen(path.c_str(), "wb");
	if(!f) return;
	std::fwrite(bytes.data(), 1, bytes.size(), f);
	std::fclose(f);
}

inline std::uint32_t le32(const std::string &s, std::size_t at)
{
	std::uint32_t v = 0;
	for(int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<std::size_t>(k)));
	return v;
}
inline float leFloat(const std::string &s, std::size_t at)
{
	const std::uint32_t u = le32(s, at);
	float f;
	std::memcpy(&f, &u, 4);
	return f;
}
inline void putLe32(std::string &s, std::uint32_t v)
{
	for(int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xffu));
}
inline void putLeFloat(std::string &s, float f)
{
	std::uint32_t u;
	std::memcpy(&u, &f, 4);
	putLe32(s, u);
}

// The header of a film file; the records follow it.
struct filmHeader_t
{
	std::uint32_t node = 0, baseOffset = 0, offset = 0;
	std::int32_t width = 0, height = 0, cx0 = 0, cx1 = 0, cy0 = 0, cy1 = 0, passes = 1, auxPasses = 0;
};

inline std::string filmHeaderBytes(const filmHeader_t &h)
{
	std::string s("TAV_FILMv1", 10);
	s.push_back('\0');
	putLe32(s, h.node);
	putLe32(s, h.baseOffset);
	putLe32(s, h.offset);
	for(std::int32_t v : {h.width, h.height, h.cx0, h.cx1, h.cy0, h.cy1, h.passes, h.auxPasses})
		putLe32(s, static_cast<std::uint32_t>(v));
	return s;
}

// Each channel of a colour as a float equal to the one expected.
inline void expectColor(const colorA_t &c, float r, float g, float b, float a, const std::string &what = std::string())
{
	EXPECT_FLOAT_EQ(c.R, r) << what;
	EXPECT_FLOAT_EQ(c.G, g) << what;
	EXPECT_FLOAT_EQ(c.B, b) << what;
	EXPECT_FLOAT_EQ(c.A, a) << what;
}

// Mutes the console and empties the memory log, so tests see only their own lines.
inline void quietLog()
{
	tavLog.setConsoleMasterVerbosity("mute");
	tavLog.setLogMasterVerbosity("debug");
	tavLog.clearMemoryLog();
}

}  // namespace filmtest

#endif
