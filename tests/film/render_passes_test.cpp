/*
 * Checks how a pass set turns words into pass types and keeps its external, internal and auxiliary
 * lists. extPass_add looks up both words, appends the external pass and adds the internal pass
 * that feeds it if that is new. auxPasses_generate, called after the requests, adds the passes
 * they depend on and lists those that need a buffer though no external pass shows them. The lists
 * keep the order of addition, so the tests compare positions as well as contents.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/film/render_passes.h"
#include "core/foundation/logger.h"

using namespace tavrosa;

namespace
{

// back counts from the newest line, so 0 is the last and 1 the one before; a log too short for it
// gives an empty string. Other users of tavLog write to the same log, so read it right after the
// call under test.
std::string lastLogLine(std::size_t back = 0)
{
	const auto log = tavLog.getMemoryLog();
	return log.size() <= back ? std::string() : log[log.size() - 1 - back].description;
}

std::vector<int> intPassList(const renderPasses_t &p)
{
	std::vector<int> v;
	for(int i = 0; i < p.intPassesSize(); ++i) v.push_back(p.intPassTypeFromIndex(i));
	return v;
}

std::vector<int> auxPassList(const renderPasses_t &p)
{
	std::vector<int> v;
	for(int i = 0; i < p.auxPassesSize(); ++i) v.push_back(p.intPassTypeFromAuxPassIndex(i));
	return v;
}

}  // namespace

TEST(RenderPasses, WordTablesRoundTripAndHaveTheirSizes)
{
	const renderPasses_t p;
	// External types run from 0 to 61. The internal table has 72 words for the 71 types 0 to 70,
	// because "disabled" at -1 is in it as well.
	EXPECT_EQ(p.extPassMapIntString.size(), 62u);
	EXPECT_EQ(p.extPassMapStringInt.size(), 62u);
	EXPECT_EQ(p.intPassMapIntString.size(), 72u);
	EXPECT_EQ(p.intPassMapStringInt.size(), 72u);
	for(int t = 0; t < extPassTotal; ++t)
	{
		const std::string w = p.extPassTypeStringFromType(static_cast<extPassTypes_t>(t));
		EXPECT_EQ(p.extPassTypeFromString(w), t) << w;
	}
	for(int t = -1; t < intPassTotal; ++t)
	{
		const std::string w = p.intPassTypeStringFromType(static_cast<intPassTypes_t>(t));
		ASSERT_NE(w, "not found");
		// -1 is left out: it is also the answer for an unknown word, so a match would prove
		// nothing.
		if(t >= 0)
		{
			EXPECT_EQ(p.intPassTypeFromString(w), t) << w;
		}
	}
}

TEST(RenderPasses, WordsAtTheirNumbers)
{
	const renderPasses_t p;
	// Pins the numbers themselves, which the round trip cannot do: two entries swapped in both
	// tables would still pass there. RenderPass_n sits at 29 + n, so 10 is at 39 and 32 at 61.
	const std::vector<std::pair<int, const char *>> ext = {
		{0, "Combined"}, {1, "Depth"}, {7, "Mist"}, {16, "IndexOB"}, {17, "IndexMA"}, {29, "SubsurfaceCol"},
		{30, "RenderPass_1"}, {39, "RenderPass_10"}, {61, "RenderPass_32"}};
	for(const auto &e : ext) EXPECT_EQ(p.extPassTypeStringFromType(static_cast<extPassTypes_t>(e.first)), e.second);
	const std::vector<std::pair<int, const char *>> in = {
		{-1, "disabled"}, {0, "combined"}, {1, "z-depth-norm"}, {9, "diffuse-noshadow"}, {16, "shadow"},
		{24, "obj-index-auto-abs"}, {34, "mat-index-mask-all"}, {48, "adv-volume-transmittance"},
		{55, "debug-aa-samples"}, {58, "debug-light-estimation-mat-sampling"}, {62, "toon"},
		{63, "debug-sampling-factor"}, {70, "debug-dudxy-dvdxy"}};
	for(const auto &e : in) EXPECT_EQ(p.intPassTypeStringFromType(static_cast<intPassTypes_t>(e.first)), e.second);

	EXPECT_EQ(p.extPassTypeStringFromType(static_cast<extPassTypes_t>(62)), "not found");
	EXPECT_EQ(p.intPassTypeStringFromType(static_cast<intPassTypes_t>(71)), "not found");
	EXPECT_EQ(p.extPassTypeFromString("RenderPass_0"), -1);
	EXPECT_EQ(p.extPassTypeFromString("combined"), -1);  // case-sensitive
	EXPECT_EQ(p.intPassTypeFromString(""), -1);
	EXPECT_EQ(p.intPassTypeFromString("disabled"), -1);
}

TEST(RenderPasses, NewSetHoldsOnlyCombined)
{
	const renderPasses_t p;
	EXPECT_EQ(p.extPassesSize(), 1);
	EXPECT_EQ(p.intPassesSize(), 1);
	EXPECT_EQ(p.auxPassesSize(), 0);
	EXPECT_TRUE(p.view_names.empty());
	EXPECT_EQ(p.tileType(0), tileRGBA);
	EXPECT_EQ(p.intPassTypeFromExtPassIndex(0), intPassCombined);
	// One past the end gives -1 here, while a negative position throws.
	EXPECT_EQ(p.intPassTypeFromExtPassIndex(1), -1);
	EXPECT_EQ(p.intPassTypeFromAuxPassIndex(0), -1);
	EXPECT_TRUE(p.pass_enabled(intPassCombined));
	for(int t = 1; t < intPassTotal; ++t) EXPECT_FALSE(p.pass_enabled(static_cast<intPassTypes_t>(t)));
	// Outside the table nothing is enabled rather than read out of bounds.
	EXPECT_FALSE(p.pass_enabled(intPassDisabled));
	EXPECT_FALSE(p.pass_enabled(static_cast<intPassTypes_t>(71)));
}

TEST(RenderPasses, RequestAddsOnceAndLogs)
{
	renderPasses_t p;
	p.extPass_add("Depth", "z-depth-norm");
	// One request writes two lines, the external pass first and the new internal pass after it.
	EXPECT_EQ(lastLogLine(1), "Render Passes: added pass \"Depth\" [1]  (internal pass: \"z-depth-norm\" [1])\n");
	EXPECT_EQ(lastLogLine(), "Render Passes: created internal pass: \"z-depth-norm\" [1]\n");
	ASSERT_EQ(p.extPassesSize(), 2);
	EXPECT_EQ(p.extPassTypeFromIndex(1), extPassDepth);
	EXPECT_EQ(p.tileType(1), tileGray);
	EXPECT_EQ(p.extPassIndexFromType(extPassDepth), 1);
	EXPECT_EQ(p.intPassIndexFromType(intPassZDepthNorm), 1);
	EXPECT_EQ(p.extPassTypeStringFromIndex(1), "Depth");

	const std::size_t logSize = tavLog.getMemoryLog().size();
	// The external type alone decides whether a request is a repeat. A different internal word is
	// dropped without a log line, and the first link stays.
	p.extPass_add("Depth", "z-depth-abs");
	EXPECT_EQ(tavLog.getMemoryLog().size(), logSize);
	EXPECT_EQ(p.extPassesSize(), 2);
	EXPECT_EQ(p.intPassTypeFromExtPassIndex(1), intPassZDepthNorm);

	// A second external pass fed by the same internal one adds no internal pass.
	p.extPass_add("Color", "z-depth-norm");
	// The tile type follows the external pass: Color stays RGBA even when a depth pass feeds it.
	EXPECT_EQ(p.tileType(2), tileRGBA);
	EXPECT_EQ(p.intPassesSize(), 2);
}

TEST(RenderPasses, UnknownWordsLogAndChangeNothing)
{
	struct wordCase
	{
		const char *ext, *in, *line;
	};
	// "disabled" has a table entry, but its value of -1 counts as unknown. The internal word has
	// to be checked before the external pass is added, or the set would keep a half-made entry.
	const wordCase cases[] = {
		{"Dpeth", "z-depth-norm",
		 "Render Passes: error creating external pass \"Dpeth\" (linked to internal pass \"z-depth-norm\")\n"},
		{"Depth", "disabled", "Render Passes: error creating internal pass \"disabled\" (linked to external pass \"Depth\")\n"},
		{"Depth", "", "Render Passes: error creating internal pass \"\" (linked to external pass \"Depth\")\n"},
	};
	for(const wordCase &c : cases)
	{
		renderPasses_t p;
		p.extPass_add(c.ext, c.in);
		EXPECT_EQ(lastLogLine(), c.line);
		EXPECT_EQ(p.extPassesSize(), 1);
		EXPECT_EQ(p.intPassesSize(), 1);
	}
}

TEST(RenderPasses, TileTypeOfEveryExternalType)
{
	renderPasses_t p;
	// The loop walks p's own word table while adding to p, so extPass_add must not change that
	// table.
	for(const auto &e : p.extPassMapIntString)
		if(e.first != extPassCombined) p.extPass_add(e.second, "emit");
	ASSERT_EQ(p.extPassesSize(), 62);
	for(int i = 0; i < p.extPassesSize(); ++i)
	{
		const int t = p.extPassTypeFromIndex(i);
		const int expected = (t == 0 || t == 2 || t == 5) ? 4 : (t == 1 || t == 7 || t == 16 || t == 17) ? 1 : 3;
		EXPECT_EQ(p.tileType(i), expected) << t;
		EXPECT_EQ(p.extPassIndexFromType(static_cast<extPassTypes_t>(t)), i);
	}
}

TEST(RenderPasses, DependencyChains)
{
	struct chainCase
	{
		std::vector<std::pair<const char *, const char *>> requests;
		std::vector<int> intPasses;
		std::vector<int> auxPasses;
	};
	// Requested passes come first, then 63 unless it is already there, then the dependencies:
	// toon, 62, brings in 61, 3 and 1. In the third case 1 is missing from the auxiliary list
	// because Depth already shows it. Reflect, 19, brings in 17, 37 and 38 as internal passes
	// without auxiliary entries.
	const chainCase cases[] = {
		{{}, {0, 63}, {63}},
		{{{"RenderPass_1", "toon"}}, {0, 62, 63, 61, 3, 1}, {63, 61, 3, 1}},
		{{{"Depth", "z-depth-norm"}, {"RenderPass_1", "debug-objects-edges"}}, {0, 1, 61, 63, 3}, {63, 3}},
		{{{"Reflect", "reflect"}}, {0, 19, 63, 17, 37, 38}, {63}},
		{{{"Indirect", "indirect"}, {"Refract", "refract"}}, {0, 15, 20, 63, 14, 35, 18, 40, 41}, {63}},
		{{{"IndexOB", "obj-index-mask-all"}, {"IndexMA", "mat-index-mask-all"}}, {0, 31, 34, 63, 29, 30, 32, 33}, {63}},
		{{{"RenderPass_2", "debug-faces-edges"}}, {0, 60, 63, 4, 1}, {63, 4, 1}},
		// A pass that is already shown is not made auxiliary again.
		{{{"RenderPass_3", "debug-sampling-factor"}}, {0, 63}, {}},
	};
	for(const chainCase &c : cases)
	{
		renderPasses_t p;
		for(const auto &r : c.requests) p.extPass_add(r.first, r.second);
		p.auxPasses_generate();
		EXPECT_EQ(intPassList(p), c.intPasses);
		EXPECT_EQ(auxPassList(p), c.auxPasses);
		// The lookup must be the inverse of the list; a type listed twice would fail at one of its
		// positions.
		for(int i = 0; i < p.intPassesSize(); ++i) EXPECT_EQ(p.intPassIndexFromType(p.intPassTypeFromIndex(i)), i);
		// Generating again adds nothing.
		p.auxPasses_generate();
		EXPECT_EQ(intPassList(p), c.intPasses);
	}
}

TEST(RenderPasses, OutOfRangePositionsAndTypesThrow)
{
	const renderPasses_t p;
	EXPECT_THROW(p.extPassTypeFromIndex(1), std::out_of_range);
	EXPECT_THROW(p.extPassTypeFromIndex(-1), std::out_of_range);
	EXPECT_THROW(p.intPassTypeFromIndex(1), std::out_of_range);
	EXPECT_THROW(p.intPassTypeFromExtPassIndex(-1), std::out_of_range);
	EXPECT_THROW(p.intPassTypeFromAuxPassIndex(-1), std::out_of_range);
	EXPECT_THROW(p.extPassIndexFromType(static_cast<extPassTypes_t>(62)), std::out_of_range);
	EXPECT_THROW(p.intPassIndexFromType(intPassDisabled), std::out_of_range);
	EXPECT_THROW(p.intPassIndexFromType(static_cast<intPassTypes_t>(71)), std::out_of_range);
	EXPECT_THROW(p.tileType(1), std::out_of_range);
	EXPECT_THROW(p.extPassTypeStringFromIndex(1), std::out_of_range);
	// A valid type that is not in the set gives -1; the exception is for numbers outside the
	// tables.
	EXPECT_EQ(p.extPassIndexFromType(static_cast<extPassTypes_t>(61)), -1);
	EXPECT_EQ(p.intPassIndexFromType(static_cast<intPassTypes_t>(70)), -1);
}

TEST(RenderPasses, CopiesAreIndependent)
{
	renderPasses_t a;
	a.extPass_add("Depth", "z-depth-norm");
	a.view_names.push_back("left");
	renderPasses_t b(a);
	// The copy has to own its lists and lookup tables: shared ones would give a three passes and a
	// Mist index of 2.
	b.extPass_add("Mist", "mist");
	b.set_pass_mask_invert(true);
	EXPECT_EQ(a.extPassesSize(), 2);
	EXPECT_EQ(b.extPassesSize(), 3);
	EXPECT_FALSE(a.pass_mask_invert);
	EXPECT_EQ(b.view_names, a.view_names);
	EXPECT_EQ(b.extPassIndexFromType(extPassMist), 2);
	EXPECT_EQ(a.extPassIndexFromType(extPassMist), -1);
}
