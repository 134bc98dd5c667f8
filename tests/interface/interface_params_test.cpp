// Parameter maps and settings of the render interface.

#include <gtest/gtest.h>

#include <memory>

#include "core/foundation/session.h"
#include "interface_test_support.h"

using namespace ifacetest;

namespace {

// Checks that what is set through the interface can be read back: parameters from the main map or
// the list of maps, settings from the logger, the session and the environment. Setters write into
// whichever map is current, so the tests compare getCurrentParams, getRenderParameters and getList
// to see where a value landed. Each test gets a new fixture and so its own interface, with the
// memory log emptied first. The logger and the session are shared by the whole process, and
// changes made there outlive the fixture.
class InterfaceParams : public ::testing::Test
{
protected:
	void SetUp() override { tavLog.clearMemoryLog(); }
	// Looks a name up in the main map even while a list map is current. It uses find, so asking
	// for a missing name adds no entry, and null means the name was not stored there.
	const parameter_t* main(const std::string& name)
	{
		const auto& d = iface.getRenderParameters()->getDict();
		const auto it = d.find(name);
		return it == d.end() ? nullptr : &it->second;
	}
	testInterface_t iface;
};

TEST_F(InterfaceParams, LastValueWinsWhateverItsType)
{
	struct setter_t
	{
		const char* what;
		// Lambdas without captures convert to plain function pointers. All of them write the same
		// key "k", so any two setters collide.
		void (*set)(tavrosInterface_t&);
		int type;
	};
	const setter_t setters[] = {
	    {"int", [](tavrosInterface_t& i) { i.paramsSetInt("k", 3); }, TYPE_INT},
	    {"bool", [](tavrosInterface_t& i) { i.paramsSetBool("k", true); }, TYPE_BOOL},
	    {"float", [](tavrosInterface_t& i) { i.paramsSetFloat("k", 0.25); }, TYPE_FLOAT},
	    {"string", [](tavrosInterface_t& i) { i.paramsSetString("k", "v"); }, TYPE_STRING},
	    {"point", [](tavrosInterface_t& i) { i.paramsSetPoint("k", 1, 2, 3); }, TYPE_POINT},
	    {"colour", [](tavrosInterface_t& i) { i.paramsSetColor("k", 1.f, 0.f, 0.f, 1.f); }, TYPE_COLOR},
	    {"pointer", [](tavrosInterface_t& i) { i.paramsSetVoid("k", &i); }, TYPE_POINTER},
	};
	// Runs all 49 ordered pairs of the seven setters, including each one after itself. A size of 1
	// shows that the second value replaced the first instead of being stored beside it.
	for (const auto& first : setters)
		for (const auto& second : setters)
		{
			iface.paramsClearAll();
			first.set(iface);
			second.set(iface);
			ASSERT_NE(main("k"), nullptr);
			EXPECT_EQ(main("k")->type(), second.type) << first.what << " then " << second.what;
			EXPECT_EQ(iface.getRenderParameters()->getDict().size(), 1u);
		}
	// 0.1 has no exact binary form. A detour through float would give about 0.1000000015 and fail
	// the exact comparison below.
	iface.paramsSetFloat("f", 0.1);
	double d = 0.0;
	EXPECT_TRUE(iface.getRenderParameters()->lookupValue("f", d));
	EXPECT_EQ(d, 0.1);  // kept as the double given
	iface.paramsSetPoint("p", 0.1, 2.5, -3.0);
	point3d_t p(0.f, 0.f, 0.f);
	EXPECT_TRUE(iface.getRenderParameters()->lookupValue("p", p));
	EXPECT_EQ(p.x, 0.1f);
	EXPECT_EQ(p.z, -3.f);
}

TEST_F(InterfaceParams, ColoursAreConvertedFromTheInputColourSpace)
{
	// For the second row, 0.5 to the power 2 is 0.25. LinearRGB keeps 0.5 despite the gamma of
	// 2.2, so gamma has no effect there. For sRGB, ((0.5 + 0.055) / 1.055) to the power 2.4 is
	// about 0.2140. A tolerance of 0 demands an exact match.
	struct case_t
	{
		const char* space;
		float gamma;
		float in;
		float linear;
		float tolerance;  // of the sRGB curve's published value, or float rounding
	} cases[] = {
	    {"Raw_Manual_Gamma", 1.f, 0.5f, 0.5f, 0.f},
	    {"Raw_Manual_Gamma", 2.f, 0.5f, 0.25f, 1e-6f},
	    {"LinearRGB", 2.2f, 0.5f, 0.5f, 0.f},
	    {"sRGB", 1.f, 0.5f, 0.2140f, 1e-3f},
	    {"no such space", 1.f, 0.5f, 0.2140f, 1e-3f},  // taken as sRGB
	};
	for (const auto& c : cases)
	{
		iface.setInputColorSpace(c.space, c.gamma);
		iface.paramsSetColor("c", c.in, c.in, c.in, 0.5f);
		colorA_t got;
		ASSERT_TRUE(iface.getRenderParameters()->lookupValue("c", got));
		EXPECT_NEAR(got.R, c.linear, c.tolerance) << c.space;
		EXPECT_NEAR(got.B, c.linear, c.tolerance) << c.space;
		EXPECT_EQ(got.A, 0.5f) << c.space;  // alpha as given
	}
}

TEST_F(InterfaceParams, ColourFromAnArrayReadsAlphaOnlyWhenAsked)
{
	// Exactly three floats on the heap: reading a fourth is an overflow the address sanitizer reports.
	std::unique_ptr<float[]> rgb(new float[3]{0.1f, 0.2f, 0.3f});
	iface.paramsSetColor("rgb", rgb.get(), false);
	colorA_t c;
	ASSERT_TRUE(iface.getRenderParameters()->lookupValue("rgb", c));
	EXPECT_EQ(c.R, 0.1f);
	EXPECT_EQ(c.B, 0.3f);
	EXPECT_EQ(c.A, 1.f);
	const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
	iface.paramsSetColor("rgba", rgba, true);
	ASSERT_TRUE(iface.getRenderParameters()->lookupValue("rgba", c));
	EXPECT_EQ(c.A, 0.4f);
	// A null array stores no entry at all, not even a default colour.
	iface.paramsSetColor("none", static_cast<const float*>(nullptr), true);
	EXPECT_EQ(main("none"), nullptr);
}

TEST_F(InterfaceParams, MatricesRowByRowAndTransposed)
{
	double d[16];
	float f[16];
	for (int i = 0; i < 16; ++i)
	{
		// Each element holds its own index, so a value read back tells where it came from. Row by
		// row, m[1][2] is element 1 * 4 + 2 = 6; transposed, it is element 2 * 4 + 1 = 9, and
		// m[3][0] is element 3.
		d[i] = i;
		f[i] = float(i);
	}
	iface.paramsSetMemMatrix("d", d, false);
	iface.paramsSetMemMatrix("dt", d, true);
	iface.paramsSetMemMatrix("f", f, false);
	iface.paramsSetMemMatrix("ft", f, true);
	// The cast names the element type, which a bare nullptr would leave open between the float and
	// double forms.
	iface.paramsSetMemMatrix("null", static_cast<const float*>(nullptr), false);
	matrix4x4_t m(0.f);
	for (const char* name : {"d", "f"})
	{
		ASSERT_TRUE(iface.getRenderParameters()->getMatrix(name, m));
		EXPECT_EQ(m[1][2], 6.f) << name;  // row 1, column 2
	}
	for (const char* name : {"dt", "ft"})
	{
		ASSERT_TRUE(iface.getRenderParameters()->getMatrix(name, m));
		EXPECT_EQ(m[1][2], 9.f) << name;
		EXPECT_EQ(m[3][0], 3.f) << name;
	}
	EXPECT_FALSE(iface.getRenderParameters()->getMatrix("null", m));
	EXPECT_TRUE(iface.getRenderParameters()->getDict().empty());  // matrices live in their own table
}

TEST_F(InterfaceParams, ListOfMapsForNodeMaterials)
{
	// Without a list, ending one leaves the main map current.
	iface.paramsEndList();
	EXPECT_EQ(iface.getCurrentParams(), iface.getRenderParameters());

	iface.paramsSetString("type", "node_material");
	iface.paramsStartList();
	iface.paramsSetString("node", "first");
	iface.paramsStartList();  // again: a warning, no second map
	iface.paramsSetString("extra", "still first");
	// Opens a second map and makes it current, so "node" can be set again without overwriting
	// "first".
	iface.paramsPushList();
	iface.paramsSetString("node", "second");
	iface.paramsEndList();
	iface.paramsSetInt("after", 1);

	EXPECT_EQ(logCount("Interface: Appending to existing list!"), 1);
	ASSERT_EQ(iface.getList().size(), 2u);
	std::string v;
	// "extra" was set after the repeated start; finding it in the front map shows that the first
	// map stayed current.
	EXPECT_TRUE(iface.getList().front().lookupValue("extra", v));
	EXPECT_TRUE(iface.getList().back().lookupValue("node", v));
	EXPECT_EQ(v, "second");
	// "after" was set once the list had ended, so it belongs to the main map, while "node" went
	// only into the list's maps.
	EXPECT_NE(main("after"), nullptr);
	EXPECT_EQ(main("node"), nullptr);

	// The list stays until cleared with the main map.
	iface.paramsClearAll();
	EXPECT_TRUE(iface.getList().empty());
	EXPECT_TRUE(iface.getRenderParameters()->getDict().empty());
	EXPECT_EQ(iface.getCurrentParams(), iface.getRenderParameters());
}

TEST_F(InterfaceParams, SettingsReachLoggerAndSession)
{
	struct badge_t
	{
		const char* position;
		bool drawn;
	} badges[] = {{"top", true}, {"none", false}, {"bottom", true}, {"sideways", false}};
	for (const auto& b : badges)
	{
		iface.setParamsBadgePosition(b.position);
		EXPECT_EQ(iface.getDrawParams(), b.drawn) << b.position;
	}
	EXPECT_TRUE(iface.setInteractive(true));
	EXPECT_TRUE(session.isInteractive());
	iface.setInteractive(false);
	EXPECT_FALSE(session.isInteractive());

	const int console = tavLog.getConsoleMasterVerbosity();
	const int log = tavLog.getLogMasterVerbosity();
	// The two levels differ on purpose: with the log at debug, all six lines printed below must be
	// in the memory log, though the console is at error.
	iface.setConsoleVerbosityLevel("error");
	iface.setLogVerbosityLevel("debug");
	EXPECT_EQ(tavLog.getConsoleMasterVerbosity(), VL_ERROR);
	EXPECT_EQ(tavLog.getLogMasterVerbosity(), VL_DEBUG);

	iface.printDebug("D text");
	iface.printError("E text");
	iface.printInfo("I text");
	iface.printParams("P text");
	iface.printVerbose("V text");
	iface.printWarning("W text");
	const std::pair<const char*, int> lines[] = {{"D text", VL_DEBUG},   {"E text", VL_ERROR},   {"I text", VL_INFO},
	                                             {"P text", VL_PARAMS},  {"V text", VL_VERBOSE}, {"W text", VL_WARNING}};
	const auto memory = tavLog.getMemoryLog();
	for (const auto& l : lines)
	{
		// rfind with position 0 can match only at the start, so this tests for a prefix and
		// accepts entries with more text after it.
		const auto it = std::find_if(memory.begin(), memory.end(), [&](const logEntry_t& e) { return e.description.rfind(l.first, 0) == 0; });
		// Must be an ASSERT: going on with the end iterator would dereference it on the next line.
		ASSERT_NE(it, memory.end()) << l.first;
		EXPECT_EQ(it->verbosityLevel, l.second) << l.first;
	}
	tavLog.setConsoleMasterVerbosity(console == VL_INFO ? "info" : "verbose");
	tavLog.setLogMasterVerbosity(log == VL_VERBOSE ? "verbose" : "info");
	EXPECT_FALSE(iface.getVersion().empty());
}

TEST_F(InterfaceParams, SecondOutputGoesToTheEnvironment)
{
	image_t img(2, 2);
	iface.setOutput2(&img.output);
	EXPECT_EQ(iface.env().getOutput2(), &img.output);
	iface.clearAll();  // kept
	EXPECT_EQ(iface.env().getOutput2(), &img.output);
	// img dies with this test body, before the fixture's interface does, so the pointer is
	// withdrawn first.
	iface.setOutput2(nullptr);
}

} // namespace
