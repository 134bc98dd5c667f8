// The XML scene writer: files read back with expat element by element, the byte layout of a
// small scene, counters and material changes, escaping, numbers and document completion.

#include <gtest/gtest.h>

#include <expat.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <filesystem>

#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include "core/film/color_output.h"
#include "core/foundation/logger.h"
#include "interface/xml_interface.h"
#include "interface/xml_text.h"
#include "tests/common/device_node.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/memory_log.h"

using namespace tavrosa;

namespace {

// Tests the XML scene writer from outside. The fixture tests drive an xmlInterface_t through its
// calls and let render, clearAll, another startScene or destruction end the document. They then
// read the file back, either as raw bytes or as a tree of element_t that parse builds through the
// expat callbacks onStart and onEnd, which share one parseState_t. A document must have ended
// before parse can accept it. The XmlText tests need no file and call the name check, the escaping
// and the number formatting directly. The last part makes writing fail or compete, and checks both
// the writer's answers and what is left on disk.
struct element_t
{
	std::string name;
	std::map<std::string, std::string> attrs;
	std::vector<element_t> children;

	// Throws std::out_of_range when the element has fewer children than the test expects, instead
	// of reading past the vector.
	const element_t& child(std::size_t i) const { return children.at(i); }
	// Keeps document order, so one comparison with a list checks the number, the kinds and the
	// sequence of the children together.
	std::vector<std::string> childNames() const
	{
		std::vector<std::string> n;
		for (const auto& c : children) n.push_back(c.name);
		return n;
	}
	// An absent attribute gives a marker text, which tells it apart from one that is present but
	// empty and shows up readably in a failed comparison.
	std::string attr(const std::string& a) const
	{
		const auto it = attrs.find(a);
		return it == attrs.end() ? std::string("<missing>") : it->second;
	}
};

struct parseState_t
{
	element_t root;
	// The elements still open, innermost last, as pointers into root. They stay valid because an
	// element gets a new sibling only after it was closed and popped: when a children vector
	// grows, it moves closed elements only.
	std::vector<element_t*> stack;
	bool haveRoot = false;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts)
{
	auto* st = static_cast<parseState_t*>(data);
	element_t e;
	e.name = name;
	// Expat passes names and values alternately in one array that ends with a null name, hence the
	// step of two.
	for (int i = 0; atts[i]; i += 2) e.attrs[atts[i]] = atts[i + 1];
	if (st->stack.empty())
	{
		st->root = e;
		st->haveRoot = true;
		st->stack.push_back(&st->root);
	}
	else
	{
		// The copy stored in the parent is the one whose address goes on the stack. A pointer to
		// the local e would dangle after this call, and later children would miss the tree.
		st->stack.back()->children.push_back(e);
		st->stack.push_back(&st->stack.back()->children.back());
	}
}

// The stack cannot be empty here: expat checks the nesting itself and stops with an error at an
// end tag that matches no open element.
void XMLCALL onEnd(void* data, const XML_Char*)
{
	static_cast<parseState_t*>(data)->stack.pop_back();
}

// Binary mode keeps line feeds as they were written, which the byte comparisons rely on. A file
// that cannot be opened gives an empty string, and parse then fails because there is no root
// element.
std::string readFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::ostringstream s;
	s << f.rdbuf();
	return s.str();
}

// The document's root element; a parse failure fails the test with expat's reason.
::testing::AssertionResult parse(const std::string& path, element_t& root)
{
	const std::string bytes = readFile(path);
	parseState_t st;
	XML_Parser p = XML_ParserCreate(nullptr);
	XML_SetUserData(p, &st);
	XML_SetElementHandler(p, onStart, onEnd);
	// The last argument says that these bytes are the whole document, so one that stops before its
	// closing tags is an error and not a request for more input.
	const bool ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
	// The reason and the line number belong to the parser, so both are fetched before it is freed.
	const std::string reason = ok ? "" : XML_ErrorString(XML_GetErrorCode(p));
	const auto line = XML_GetCurrentLineNumber(p);
	XML_ParserFree(p);
	if (!ok) return ::testing::AssertionFailure() << path << ":" << line << ": " << reason << "\n" << bytes;
	// Reached only on success: after a failed parse the caller's tree still holds what it held
	// before.
	root = st.root;
	return ::testing::AssertionSuccess();
}

using tavrosa_test::logCount;

// The value the writer is expected to return for its n-th material, counted from 1. The tests
// compare it or pass it back, and never look behind the pointer.
const material_t* handle(int n)
{
	return reinterpret_cast<const material_t*>(static_cast<std::uintptr_t>(n));
}

class XmlInterface : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tavLog.clearMemoryLog();
		// The test name and the process id make the file name unique, so tests running in parallel
		// processes do not write over each other's scenes.
		path = ::testing::TempDir() + "tav_xml_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
		       std::to_string(::getpid()) + ".xml";
		// Clears a leftover of an earlier run, so whatever a test reads here was produced by its
		// own writer.
		std::remove(path.c_str());
		xml.setOutfile(path.c_str());
	}
	void TearDown() override { std::remove(path.c_str()); }

	std::string path;
	xmlInterface_t xml;
	std::vector<float> pixel = std::vector<float>(4, 0.f);
	// Points into the storage of pixel, which must therefore be declared first and must not be
	// resized.
	memoryIO_t out{1, 1, pixel.data()};
};

// Pins the exact text: an empty line before each top-level element, one tab before a parameter,
// three before mesh data, and the material change ahead of the face it applies to. A change in
// whitespace alone fails here, while the tests that parse would not notice it.
TEST_F(XmlInterface, SmallSceneByteForByte)
{
	ASSERT_TRUE(xml.startScene(0));
	xml.paramsSetString("type", "image");
	xml.createTexture("N1");
	// Without this the texture's type entry would still be in the map and would be written into
	// the material N2 as well.
	xml.paramsClearAll();
	const material_t* mat = xml.createMaterial("N2");
	EXPECT_EQ(mat, handle(1));
	EXPECT_TRUE(xml.startTriMesh(7, 3, 1, false, false, 0, 0));
	xml.addVertex(0, 0, 0);
	xml.addVertex(1, 0, 0);
	xml.addVertex(0, 0.5, 0);
	// The triangle carries the handle returned above, and the file gets the name that belongs to
	// it: handle 1 becomes set_material with N2.
	EXPECT_TRUE(xml.addTriangle(0, 1, 2, mat));
	EXPECT_TRUE(xml.endTriMesh());
	xml.paramsSetInt("width", 640);
	xml.render(out);  // the writer never touches the output

	EXPECT_EQ(readFile(path), "<?xml version=\"1.0\"?>\n"
	                          "<scene type=\"triangle\">\n"
	                          "\n<texture name=\"N1\">\n"
	                          "\t<type sval=\"image\"/>\n"
	                          "</texture>\n"
	                          "\n<material name=\"N2\">\n"
	                          "</material>\n"
	                          "\n<mesh id=\"7\" vertices=\"3\" faces=\"1\" has_orco=\"false\" has_uv=\"false\" type=\"0\" "
	                          "obj_pass_index=\"0\">\n"
	                          "\t\t\t<p x=\"0\" y=\"0\" z=\"0\"/>\n"
	                          "\t\t\t<p x=\"1\" y=\"0\" z=\"0\"/>\n"
	                          "\t\t\t<p x=\"0\" y=\"0.5\" z=\"0\"/>\n"
	                          "\t\t\t<set_material sval=\"N2\"/>\n"
	                          "\t\t\t<f a=\"0\" b=\"1\" c=\"2\"/>\n"
	                          "</mesh>\n"
	                          "\n<render>\n"
	                          "\t<width ival=\"640\"/>\n"
	                          "</render>\n"
	                          "</scene>\n");
	EXPECT_EQ(logCount("XMLInterface: Writing scene to: " + path), 1);

	// The document is complete and the file closed: further calls write nothing.
	const std::string done = readFile(path);
	xml.createLight("late");
	xml.addVertex(1, 2, 3);
	EXPECT_EQ(readFile(path), done);
}

// Calls every kind of element once in a fixed order, then checks the tree by position: children 0
// and 1 are the settings, 2 to 8 the seven created kinds, 9 the material, 10 to 13 the geometry
// and 14 the render element.
TEST_F(XmlInterface, EveryElementKindReadsBack)
{
	ASSERT_TRUE(xml.startScene(1));
	xml.paramsSetString("logging_title", "t");
	xml.setLoggingAndBadgeSettings();
	xml.paramsSetString("pass_Depth", "depth");
	xml.setupRenderPasses();
	const char* const kinds[] = {"light", "texture", "camera", "background", "integrator", "volumeregion", "object"};
	for (const char* k : kinds)
	{
		xml.paramsClearAll();
		// The type value equals the element's own name, which lets the check loop below compare
		// each element with itself instead of with a second table.
		xml.paramsSetString("type", k);
		if (std::string(k) == "light") xml.createLight("o_light");
		if (std::string(k) == "texture") xml.createTexture("o_texture");
		if (std::string(k) == "camera") xml.createCamera("o_camera");
		if (std::string(k) == "background") xml.createBackground("o_background");
		if (std::string(k) == "integrator") xml.createIntegrator("o_integrator");
		if (std::string(k) == "volumeregion") xml.createVolumeRegion("o_volumeregion");
		if (std::string(k) == "object") xml.createObject("o_object");
	}
	// A node material: its own values, then one list element per node.
	xml.paramsClearAll();
	xml.paramsSetString("type", "shinydiffusemat");
	// From here the values go into a list entry instead of the main map. paramsPushList ends the
	// first entry and begins the second, so node1 has a name and a scale and node2 only a name.
	xml.paramsStartList();
	xml.paramsSetString("name", "node1");
	xml.paramsSetFloat("scale", 2.5);
	xml.paramsPushList();
	xml.paramsSetString("name", "node2");
	xml.paramsEndList();
	const material_t* m = xml.createMaterial("mat");
	xml.paramsClearAll();

	xml.startGeometry();
	// The counts go into the attributes as given. The file says three vertices although one is
	// added below, which is enough to see how a vertex is written.
	EXPECT_TRUE(xml.startTriMesh(5, 3, 1, true, true, 0, 2));
	// The last three numbers are the second coordinate set of the vertex; the third of them is
	// read back as oz.
	xml.addVertex(0, 0, 0, 0.1, 0.2, 0.3);
	xml.addNormal(0, 0, 1);
	EXPECT_EQ(xml.addUV(0.25f, 0.75f), 0);
	EXPECT_TRUE(xml.addTriangle(0, 1, 2, 0, 0, 0, m));
	xml.endTriMesh();
	EXPECT_TRUE(xml.startCurveMesh(6, 2, 1));
	xml.addVertex(0, 0, 0);
	// The material is known only when the curve ends, so set_material follows the points here,
	// whereas in a mesh it precedes the faces.
	EXPECT_TRUE(xml.endCurveMesh(m, 0.5f, 0.25f, -0.5f));
	xml.smoothMesh(5, 30.0);
	// The offset 2, 3, 4 stands in the last column. It must come back as m03, m13 and m23, which a
	// transposed matrix would put into m30, m31 and m32.
	float rows[4][4] = {{1, 0, 0, 2}, {0, 1, 0, 3}, {0, 0, 1, 4}, {0, 0, 0, 1}};
	xml.addInstance(5, matrix4x4_t(rows));
	xml.endGeometry();
	xml.paramsSetPoint("from", 1, 2, 3);
	xml.paramsSetColor("bg", 0.25f, 0.5f, 1.f, 0.75f);
	xml.paramsSetBool("z_pass", true);
	xml.paramsSetMatrix("cam_to_world", rows, false);
	xml.render(out);

	element_t root;
	ASSERT_TRUE(parse(path, root));
	EXPECT_EQ(root.name, "scene");
	EXPECT_EQ(root.attr("type"), "universal");
	EXPECT_EQ(root.childNames(),
	          (std::vector<std::string>{"logging_badge", "render_passes", "light", "texture", "camera", "background",
	                                    "integrator", "volumeregion", "object", "material", "mesh", "curve", "smooth",
	                                    "instance", "render"}));
	EXPECT_EQ(root.child(0).attr("name"), "logging_badge");
	EXPECT_EQ(root.child(0).child(0).name, "logging_title");
	EXPECT_EQ(root.child(1).child(0).attr("sval"), "depth");
	// For i = 2 the element is light, so its name must be o_light and its single type child must
	// say light; the other six follow the same pattern.
	for (std::size_t i = 2; i < 9; ++i)
	{
		const element_t& e = root.child(i);
		EXPECT_EQ(e.attr("name"), "o_" + e.name);
		ASSERT_EQ(e.children.size(), 1u) << e.name;
		EXPECT_EQ(e.child(0).name, "type");
		EXPECT_EQ(e.child(0).attr("sval"), e.name);
	}
	const element_t& mat = root.child(9);
	EXPECT_EQ(mat.childNames(), (std::vector<std::string>{"type", "list_element", "list_element"}));
	EXPECT_EQ(mat.child(1).childNames(), (std::vector<std::string>{"name", "scale"}));
	EXPECT_EQ(mat.child(1).child(1).attr("fval"), "2.5");
	EXPECT_EQ(mat.child(2).child(0).attr("sval"), "node2");

	const element_t& mesh = root.child(10);
	// Comparing the whole map also catches an attribute too many, which single lookups would miss.
	EXPECT_EQ(mesh.attrs, (std::map<std::string, std::string>{{"id", "5"}, {"vertices", "3"}, {"faces", "1"},
	                                                          {"has_orco", "true"}, {"has_uv", "true"}, {"type", "0"},
	                                                          {"obj_pass_index", "2"}}));
	EXPECT_EQ(mesh.childNames(), (std::vector<std::string>{"p", "n", "uv", "set_material", "f"}));
	EXPECT_EQ(mesh.child(0).attr("oz"), "0.3");
	EXPECT_EQ(mesh.child(2).attr("v"), "0.75");
	EXPECT_EQ(mesh.child(3).attr("sval"), "mat");
	EXPECT_EQ(mesh.child(4).attr("uv_c"), "0");
	const element_t& curve = root.child(11);
	EXPECT_EQ(curve.childNames(),
	          (std::vector<std::string>{"p", "set_material", "strand_start", "strand_end", "strand_shape"}));
	EXPECT_EQ(curve.child(4).attr("fval"), "-0.5");
	EXPECT_EQ(root.child(12).attr("ID"), "5");
	EXPECT_EQ(root.child(12).attr("angle"), "30");
	const element_t& instance = root.child(13);
	EXPECT_EQ(instance.attr("base_object_id"), "5");
	ASSERT_EQ(instance.childNames(), (std::vector<std::string>{"transform"}));
	EXPECT_EQ(instance.child(0).attrs.size(), 16u);
	EXPECT_EQ(instance.child(0).attr("m03"), "2");
	EXPECT_EQ(instance.child(0).attr("m23"), "4");

	const element_t& render = root.child(14);
	// Typed entries in name order, then the matrices.
	EXPECT_EQ(render.childNames(), (std::vector<std::string>{"bg", "from", "z_pass", "cam_to_world"}));
	EXPECT_EQ(render.child(0).attrs, (std::map<std::string, std::string>{{"r", "0.25"}, {"g", "0.5"}, {"b", "1"}, {"a", "0.75"}}));
	EXPECT_EQ(render.child(1).attr("z"), "3");
	EXPECT_EQ(render.child(2).attr("bval"), "true");
	EXPECT_EQ(render.child(3).attr("m13"), "3");
	// The matrix element carries no line feed: the closing tag follows on its line.
	EXPECT_NE(readFile(path).find("m33=\"1\"/></render>\n</scene>\n"), std::string::npos);
}

TEST_F(XmlInterface, CallerTextsCannotBreakTheStructure)
{
	// Holds each character that XML markup gives a meaning, and the three whitespace characters
	// that a parser turns into plain spaces in an attribute unless they are written as character
	// references.
	const std::string nasty = "a\"b<c>&d'e\tf\ng\rh";
	// Written raw, this would close the attribute, add a render element, end the scene and hide
	// the rest in a comment. The check on the root's children shows that it stays one plain name.
	const std::string injected = "x\"/><render><width ival=\"1\"/></render></scene><!--";
	ASSERT_TRUE(xml.startScene(0));
	xml.paramsSetString("file", nasty.c_str());
	// This key and the next two cannot be element names: one has a space, one starts with a digit
	// and one contains a less-than sign. Each is left out with one log message, hence the three
	// counted at the end.
	xml.paramsSetString("bad key", "dropped");
	xml.paramsSetString("1st", "dropped");
	xml.paramsSetString("x<y", "dropped");
	xml.paramsSetString("größe", "kept");
	// Each of the two bad bytes is replaced by one U+FFFD, while the valid characters around them
	// stay.
	xml.paramsSetString("bytes", "ok\xff\x01!");
	xml.createTexture(injected.c_str());
	xml.paramsClearAll();
	const material_t* m = xml.createMaterial(nasty.c_str());
	xml.startTriMesh(1, 3, 1, false);
	xml.addTriangle(0, 1, 2, m);
	xml.endTriMesh();
	xml.render(out);

	element_t root;
	ASSERT_TRUE(parse(path, root));
	ASSERT_EQ(root.childNames(), (std::vector<std::string>{"texture", "material", "mesh", "render"}));
	const element_t& tex = root.child(0);
	EXPECT_EQ(tex.attr("name"), injected);
	EXPECT_EQ(tex.childNames(), (std::vector<std::string>{"bytes", "file", "größe"}));
	EXPECT_EQ(tex.child(0).attr("sval"), "ok\xEF\xBF\xBD\xEF\xBF\xBD!");  // neither byte is XML text
	EXPECT_EQ(tex.child(1).attr("sval"), nasty);
	EXPECT_EQ(root.child(1).attr("name"), nasty);
	// The name passes through the escaping a second time, as the value of set_material, and must
	// match the material's own name for the link between them to hold.
	EXPECT_EQ(root.child(2).child(0).attr("sval"), nasty);
	EXPECT_EQ(logCount("is not a valid XML name"), 3);
}

// The expected texts are the shortest that read back as the same value. For example, the float
// nearest to 1234.5678 comes out as 1234.5677, which is enough digits to find that float again.
TEST(XmlText, NumbersKeepTheirValue)
{
	struct floatCase_t
	{
		float v;
		const char* text;
	} floats[] = {{1.f, "1"},          {0.5f, "0.5"},       {1e-7f, "1e-07"},       {1.25e6f, "1.25e+06"},
	              {0.1f, "0.1"},       {-0.f, "-0"},        {640.f, "640"},         {1234.5678f, "1234.5677"},
	              {0.123456789f, "0.12345679"}, {3.4028235e38f, "3.4028235e+38"}};
	for (const auto& c : floats)
	{
		EXPECT_EQ(xmlText::number(c.v), c.text);
		// Only the text comparison above pins the sign of negative zero, since -0 and 0 compare
		// equal here.
		EXPECT_EQ(std::stof(xmlText::number(c.v)), c.v) << c.text;
	}
	struct doubleCase_t
	{
		double v;
		const char* text;
	} doubles[] = {{0.1, "0.1"}, {1234.5678, "1234.5678"}, {1.0 / 3.0, "0.3333333333333333"}, {2e-300, "2e-300"}};
	for (const auto& c : doubles)
	{
		EXPECT_EQ(xmlText::number(c.v), c.text);
		EXPECT_EQ(std::stod(xmlText::number(c.v)), c.v) << c.text;
	}
	// number6 keeps six significant digits: 0.50000006 rounds to 0.500000 and the trailing zeros
	// go, where number would have kept the last digit.
	EXPECT_EQ(xmlText::number6(0.50000006f), "0.5");
}

// Names that the newer XML rules allow but the parsers in wide use refuse: one such name made the
// whole document unreadable.
TEST_F(XmlInterface, NamesTheCommonParsersRefuseAreSkipped)
{
	const char* const refused[] = {
	    "\xC8\xA1",         // U+0221, a letter added to Unicode after the earlier rules
	    "a\xE2\x81\xB0",     // U+2070, superscript zero
	    "\xE2\x80\x8C" "a",  // U+200C, zero-width non-joiner
	    "\xEF\xA4\x80",      // U+F900, a compatibility ideograph
	    "\xF0\x90\x80\x80", // U+10000, outside the basic plane
	    "a\xCC\x80",         // U+0300, a combining accent
	};
	ASSERT_TRUE(xml.startScene(0));
	// All refused names go into the same map as the good one, so the single light shows that a bad
	// entry is dropped alone and does not take its neighbour along.
	for (const char* name : refused) xml.paramsSetInt(name, 1);
	xml.paramsSetInt("ok", 2);
	xml.createLight("l");
	xml.paramsClearAll();
	xml.render(out);
	element_t root;
	ASSERT_TRUE(parse(path, root));
	EXPECT_EQ(root.child(0).childNames(), (std::vector<std::string>{"ok"}));
	EXPECT_EQ(logCount("is not a valid XML name"), static_cast<int>(sizeof(refused) / sizeof(refused[0])));
}

// Every character the writer accepts in a name, first or later, is one expat reads.
TEST(XmlText, EveryAcceptedNameCharacterParses)
{
	// Encodes one code point as UTF-8 in one to four bytes. For U+00F6, 0xF6 >> 6 is 3, giving the
	// lead byte C3, and the low six bits 0x36 give B6.
	const auto utf8 = [](std::uint32_t cp) {
		std::string s;
		if (cp < 0x80) s += static_cast<char>(cp);
		else if (cp < 0x800) s += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
		else if (cp < 0x10000)
			s += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
			      static_cast<char>(0x80 | (cp & 0x3F))};
		else
			s += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
			      static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
		return s;
	};
	XML_Parser p = XML_ParserCreate(nullptr);
	const auto parses = [&](const std::string& name) {
		const std::string doc = "<" + name + " v=\"1\"/>";
		// A parser that was given its final input takes no more, so it is reset before each name;
		// this also avoids creating one for every name tried.
		XML_ParserReset(p, nullptr);
		return XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
	};
	int accepted = 0;
	for (std::uint32_t cp = 1; cp <= 0x10FFFF; ++cp)
	{
		// Surrogates are no characters of their own and have no valid UTF-8 form.
		if (cp >= 0xD800 && cp <= 0xDFFF) continue;
		// Tried once as the first character and once after an a, because a name may contain
		// characters, such as digits, that it may not begin with.
		for (const std::string& name : {utf8(cp), "a" + utf8(cp)})
			if (xmlText::isName(name))
			{
				// Counts names, not characters: one that is allowed in both positions adds two.
				++accepted;
				EXPECT_TRUE(parses(name)) << "U+" << std::hex << cp << " in '" << name << "'";
			}
	}
	XML_ParserFree(p);
	// The loop checks accepted names only, so a name check that refused everything would pass it.
	// This lower bound rules that out.
	EXPECT_GT(accepted, 60000) << "the main alphabets stay allowed";
}

TEST(XmlText, NamesAndEscapes)
{
	for (const char* good : {"a", "_x", "AA_passes", "pass_Depth", "x.y-z", "ns:tag", "größe"})
		EXPECT_TRUE(xmlText::isName(good)) << good;
	// The last two are broken UTF-8: a byte that occurs nowhere in it, and a lead byte whose
	// continuation is absent.
	for (const char* bad : {"", "1a", "-a", "a b", "a<b", "a/b", "a\"", "\xff", "a\xc3"})
		EXPECT_FALSE(xmlText::isName(bad)) << bad;
	EXPECT_EQ(xmlText::escape("<&>\"'"), "&lt;&amp;&gt;&quot;&apos;");
	EXPECT_EQ(xmlText::escape("a\tb\nc\rd"), "a&#9;b&#10;c&#13;d");
	// The length is given because a plain C string would end at the zero byte. The expected text
	// is split since a hex escape takes in every hex digit that follows, and b is one.
	EXPECT_EQ(xmlText::escape(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
	EXPECT_EQ(xmlText::escape("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate, byte by byte
	EXPECT_EQ(xmlText::escape("\xc3\xa9\xf0\x9f\x99\x82"), "\xc3\xa9\xf0\x9f\x99\x82");  // é and an emoji stay
}

// Float parameters are held as doubles; a float widened must not be written with the widening's
// digits, and a double must keep its own.
TEST_F(XmlInterface, FloatParametersInTheirOwnPrecision)
{
	// The first letter of a name tells what the value was before it became a double: f for a
	// float, d for a double. It selects the precision of the comparison below.
	struct case_t
	{
		const char* name;
		double value;
		const char* text;
	} cases[] = {
	    {"f_ior", 0.8f, "0.8"},
	    {"f_third", 1.f / 3.f, "0.33333334"},
	    {"f_big", 1.25e6f, "1.25e+06"},
	    {"d_tenth", 0.1, "0.1"},
	    {"d_third", 1.0 / 3.0, "0.3333333333333333"},
	    {"d_near", 0.8000001, "0.8000001"},  // close to a float but none
	};
	ASSERT_TRUE(xml.startScene(0));
	for (const case_t& c : cases) xml.paramsSetFloat(c.name, c.value);
	xml.createMaterial("m");
	xml.render(out);
	element_t root;
	ASSERT_TRUE(parse(path, root));
	const element_t& m = root.child(0);
	// Comes before the loop because the loop passes over a name it does not find; an entry that
	// was lost would otherwise go unnoticed.
	ASSERT_EQ(m.children.size(), sizeof(cases) / sizeof(cases[0]));
	// Matched by name because the writer emits its entries in name order, with the d names ahead
	// of the f names, and not in the order of the table.
	for (const element_t& e : m.children)
		for (const case_t& c : cases)
			if (e.name == c.name)
			{
				EXPECT_EQ(e.attr("fval"), c.text) << c.name;
				const bool isFloat = c.name[0] == 'f';
				if (isFloat) EXPECT_EQ(std::stof(e.attr("fval")), static_cast<float>(c.value)) << c.name;
				else EXPECT_EQ(std::stod(e.attr("fval")), c.value) << c.name;
			}
}

TEST_F(XmlInterface, CountersOfIdsHandlesAndUVs)
{
	ASSERT_TRUE(xml.startScene(0));
	// Objects, explicit requests and the pointer form of startTriMesh draw from one counter: 1
	// here, 2 for the object, 3 for the next request and 4 for the mesh.
	EXPECT_EQ(xml.getNextFreeID(), 1u);
	EXPECT_EQ(xml.createObject("o"), 2u);
	EXPECT_EQ(xml.getNextFreeID(), 3u);
	unsigned int id = 0;
	EXPECT_TRUE(xml.startTriMeshPtr(&id, 3, 1, false));
	EXPECT_EQ(id, 4u);
	EXPECT_FALSE(xml.startTriMeshPtr(nullptr, 3, 1, false));
	for (int i = 0; i < 3; ++i) EXPECT_EQ(xml.addUV(0.f, 0.f), i);
	xml.endTriMesh();
	// The mesh above handed out UV indices 0 to 2, so the curve continues with 3. Only the start
	// of the next mesh sets the count back to 0.
	EXPECT_TRUE(xml.startCurveMesh(9, 2));  // curves keep the count
	EXPECT_EQ(xml.addUV(0.f, 0.f), 3);
	xml.endCurveMesh(nullptr, 0.f, 0.f, 0.f);  // unknown handle: refused, the curve stays open
	EXPECT_TRUE(xml.startTriMesh(10, 3, 1, false));
	EXPECT_EQ(xml.addUV(0.f, 0.f), 0);
	xml.endTriMesh();
	EXPECT_EQ(xml.createMaterial("a"), handle(1));
	EXPECT_EQ(xml.createMaterial("b"), handle(2));
	// The elements are written all the same, as the list at the end shows; a null answer is normal
	// for these two kinds and no sign of failure.
	EXPECT_EQ(xml.createLight("l"), nullptr);
	EXPECT_EQ(xml.createVolumeRegion("v"), nullptr);
	// Ends the document and restarts both the material handles and the ids, which is why the next
	// two calls answer 1 again. They write nothing, since no document is open.
	xml.clearAll();
	EXPECT_EQ(xml.createMaterial("a"), handle(1));
	EXPECT_EQ(xml.getNextFreeID(), 1u);

	// clearAll closed the document early; it is still complete, the open curve included.
	element_t root;
	ASSERT_TRUE(parse(path, root));
	ASSERT_EQ(root.childNames(), (std::vector<std::string>{"object", "mesh", "curve"}));
	EXPECT_EQ(root.child(1).attrs.count("id"), 0u);  // the deprecated start writes no id
	// The refused endCurveMesh left the curve open, so everything created after it is nested
	// inside it until clearAll closes it.
	EXPECT_EQ(root.child(2).childNames(),
	          (std::vector<std::string>{"uv", "mesh", "material", "material", "light", "volumeregion"}));
}

TEST_F(XmlInterface, MaterialChangesOnlyWhenTheMaterialChanges)
{
	ASSERT_TRUE(xml.startScene(0));
	const material_t* a = xml.createMaterial("A");
	const material_t* b = xml.createMaterial("B");
	xml.startTriMesh(1, 3, 5, false);
	EXPECT_TRUE(xml.addTriangle(0, 1, 2, nullptr));  // null right after the start: no change
	EXPECT_TRUE(xml.addTriangle(0, 1, 2, a));
	EXPECT_TRUE(xml.addTriangle(0, 1, 2, a));
	EXPECT_TRUE(xml.addTriangle(0, 1, 2, 0, 1, 2, b));
	EXPECT_FALSE(xml.addTriangle(0, 1, 2, handle(99)));  // unknown: nothing written, not even the face
	EXPECT_TRUE(xml.addTriangle(0, 1, 2, a));
	xml.endTriMesh();
	xml.startTriMesh(2, 3, 1, false);
	EXPECT_TRUE(xml.addTriangle(0, 1, 2, a));  // a new mesh names its material again
	xml.endTriMesh();
	xml.endTriMesh();  // nothing open: no stray end tag
	xml.render(out);

	element_t root;
	ASSERT_TRUE(parse(path, root));
	ASSERT_EQ(root.childNames(), (std::vector<std::string>{"material", "material", "mesh", "mesh", "render"}));
	// One f for each accepted triangle, traced in order: null gives f; a gives set_material and f;
	// a again only f; b a change and f; the refused handle nothing; a once more a change and f.
	const element_t& m1 = root.child(2);
	EXPECT_EQ(m1.childNames(),
	          (std::vector<std::string>{"f", "set_material", "f", "f", "set_material", "f", "set_material", "f"}));
	EXPECT_EQ(m1.child(1).attr("sval"), "A");
	EXPECT_EQ(m1.child(4).attr("sval"), "B");
	EXPECT_EQ(m1.child(6).attr("sval"), "A");
	EXPECT_EQ(root.child(3).childNames(), (std::vector<std::string>{"set_material", "f"}));
}

TEST_F(XmlInterface, ColoursInTheXmlColourSpace)
{
	ASSERT_TRUE(xml.startScene(0));
	xml.paramsSetColor("red", 1.f, 0.f, 0.f, 1.f);
	xml.createLight("raw");
	xml.paramsClearAll();
	// Stored as the linear value whose sRGB encoding is one half.
	xml.setInputColorSpace("sRGB", 1.f);
	// 0.5 is taken as sRGB and held as about 0.214 linear; alpha is no colour and passes through
	// unconverted.
	xml.paramsSetColor("half", 0.5f, 0.5f, 0.5f, 0.3f);
	// Set after the colour was stored and before it is written: the conversion to the file's
	// colour space takes place when the element is written.
	xml.setXMLColorSpace("sRGB", 1.f);
	xml.createLight("srgb");
	xml.render(out);

	element_t root;
	ASSERT_TRUE(parse(path, root));
	EXPECT_EQ(root.child(0).child(0).attrs,
	          (std::map<std::string, std::string>{{"r", "1"}, {"g", "0"}, {"b", "0"}, {"a", "1"}}));
	const element_t& half = root.child(1).child(0);
	// The engine's sRGB curve uses its fast power function, good to about 1e-5 here.
	for (const char* c : {"r", "g", "b"}) EXPECT_NEAR(std::stof(half.attr(c)), 0.5f, 1e-4f) << c;
	// Eight characters are the leading zero, the point and six digits, as in 0.499998.
	EXPECT_LE(half.attr("r").size(), 8u);  // six significant digits: a conversion carries no more
	EXPECT_EQ(half.attr("a"), "0.3");
}

TEST_F(XmlInterface, SetupCallsEmptyTheMainMapAndMarkWhatTheyWrite)
{
	ASSERT_TRUE(xml.startScene(0));
	int marker = 0;
	xml.paramsSetString("logging_author", "me");
	// A pointer has no form in XML, so this entry is reported on stderr and left out of the
	// element.
	xml.paramsSetVoid("handle", &marker);
	testing::internal::CaptureStderr();
	xml.createCamera("before");  // a create call reads the map and leaves it
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(err, "unknown parameter type!\n");
	// The used flag is set for an entry that was written and stays clear for one that was skipped.
	// The lookups with at also show that the create call left both entries in place.
	const auto& dict = xml.getRenderParameters()->getDict();
	EXPECT_TRUE(dict.at("logging_author").used);
	EXPECT_FALSE(dict.at("handle").used);
	xml.setLoggingAndBadgeSettings();
	EXPECT_TRUE(xml.getRenderParameters()->getDict().empty());
	// No paramsClearAll is needed before this, because the settings call emptied the map. The
	// second camera must therefore show its type alone.
	xml.paramsSetString("type", "perspective");
	xml.createCamera("after");
	xml.render(out);

	element_t root;
	ASSERT_TRUE(parse(path, root));
	ASSERT_EQ(root.childNames(), (std::vector<std::string>{"camera", "logging_badge", "camera", "render"}));
	EXPECT_EQ(root.child(0).childNames(), (std::vector<std::string>{"logging_author"}));
	EXPECT_EQ(root.child(1).childNames(), (std::vector<std::string>{"logging_author"}));
	EXPECT_EQ(root.child(2).childNames(), (std::vector<std::string>{"type"}));
}

// The documents started on the fixture's writer share one path, so each replaces the one before,
// and only the third is left to read at the end.
TEST_F(XmlInterface, DocumentsAreCompleteWhateverEndsThem)
{
	// A second startScene completes the open document before it starts anew.
	ASSERT_TRUE(xml.startScene(0));
	xml.createLight("first");
	ASSERT_TRUE(xml.startScene(0));
	xml.startTriMesh(3, 3, 1, false);
	xml.addVertex(1, 2, 3);
	element_t root;
	ASSERT_TRUE(xml.startScene(1));  // the mesh is closed with the document
	xml.createLight("third");
	{
		// Destruction completes the document too.
		const std::string other = path + ".other.xml";
		// The caller owns the returned writer; the delete below is what ends its document, with
		// the curve still open.
		xmlInterface_t* w = getTavrosXML();
		w->setOutfile(other.c_str());
		ASSERT_TRUE(w->startScene(0));
		w->createTexture("t");
		w->startCurveMesh(1, 2);
		delete w;
		ASSERT_TRUE(parse(other, root));
		EXPECT_EQ(root.childNames(), (std::vector<std::string>{"texture", "curve"}));
		std::remove(other.c_str());
	}
	xml.clearAll();
	ASSERT_TRUE(parse(path, root));
	EXPECT_EQ(root.attr("type"), "universal");
	EXPECT_EQ(root.childNames(), (std::vector<std::string>{"light"}));
	EXPECT_EQ(root.child(0).attr("name"), "third");
}

TEST_F(XmlInterface, UnwritableFileIsRefusedAndNothingIsWritten)
{
	const std::string bad = ::testing::TempDir() + "no_such_folder_tav/scene.xml";
	// A name that is not UTF-8 names no file on some systems, so it names none anywhere.
	const std::string names[] = {bad, ::testing::TempDir() + "tav_\xff\xfe.xml", ::testing::TempDir(), ""};
	for (const std::string& name : names)
	{
		// Emptied for each name so that the count of one below belongs to this attempt alone.
		tavLog.clearMemoryLog();
		xml.setOutfile(name.c_str());
		EXPECT_FALSE(xml.startScene(0)) << name;
		EXPECT_EQ(logCount("XMLInterface: Couldn't open " + name), 1) << name;
		EXPECT_TRUE(xml.writeFailed());
	}
	xml.setOutfile(bad.c_str());
	// With no document open, the calls below must still answer as usual, so a caller that ignores
	// the refused start does not run into trouble.
	EXPECT_FALSE(xml.startScene(0));
	EXPECT_EQ(xml.addUV(0.f, 0.f), 0);  // the calls still answer
	EXPECT_TRUE(xml.addInstance(1, matrix4x4_t(1.f)));
	xml.render(out);
	// Then a good file works as usual.
	xml.setOutfile(path.c_str());
	ASSERT_TRUE(xml.startScene(0));
	// A successful start clears the failure that the refused one left behind.
	EXPECT_FALSE(xml.writeFailed());
	xml.render(out);
	element_t root;
	ASSERT_TRUE(parse(path, root));
	EXPECT_EQ(root.childNames(), (std::vector<std::string>{"render"}));
}

namespace {

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as existing.
bool exists(const std::string& p)
{
	std::error_code ec;
	return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// The entries beside `target` whose names begin with its name and go on: the temporaries a
// writer made for it.
std::vector<std::string> temporariesOf(const std::string& target)
{
	const std::filesystem::path t(target);
	const std::string stem = t.filename().string();
	std::vector<std::string> found;
	std::error_code ec;
	// With the error code, a folder that cannot be opened gives an empty list instead of an
	// exception.
	for (const auto& e : std::filesystem::directory_iterator(t.parent_path(), ec))
	{
		const std::string name = e.path().filename().string();
		// Only strictly longer names count, so the target itself is left out. Any other file whose
		// name extends the target's would count too; a test that checks this list must not leave
		// such files about.
		if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0) found.push_back(e.path().string());
	}
	return found;
}

// A mesh of some megabytes: more than any stream buffers before it writes.
void writeLargeMesh(xmlInterface_t& xml, const material_t* m, bool& refused)
{
	// Overwrites what the caller passed in; from here on one refused call is enough to keep the
	// flag true.
	refused = !xml.startTriMesh(1, 100000, 100000, false);
	for (int i = 0; i < 100000; ++i)
	{
		xml.addVertex(i * 0.001, 1.0 / (i + 1), -i * 0.37);
		// The call stands to the left of the or, so it is still made after an earlier refusal. The
		// other way round, the first refusal would end the writing of faces.
		refused = !xml.addTriangle(i, i, i, m) || refused;
	}
	refused = !xml.endTriMesh() || refused;
}

#ifndef _WIN32
using tavrosa::test::fileSizeLimit_t;
#endif

} // namespace

TEST_F(XmlInterface, PreviousFileStaysUntilTheDocumentIsComplete)
{
	ASSERT_TRUE(xml.startScene(0));
	xml.createLight("first");
	xml.render(out);
	const std::string first = readFile(path);

	ASSERT_TRUE(xml.startScene(0));
	xml.createLight("second");
	EXPECT_EQ(readFile(path), first) << "the previous scene is whole while the next is written";
	// The unfinished document lies in a single temporary beside the target, and it must be gone
	// once render has put the scene in place.
	EXPECT_EQ(temporariesOf(path).size(), 1u);
	xml.render(out);
	EXPECT_FALSE(xml.writeFailed());
	EXPECT_TRUE(temporariesOf(path).empty());
	element_t root;
	ASSERT_TRUE(parse(path, root));
	EXPECT_EQ(root.child(0).attr("name"), "second");
}

TEST_F(XmlInterface, SetOutfileNamesTheNextDocumentsFile)
{
	const std::string next = path + ".next.xml";
	ASSERT_TRUE(xml.startScene(0));
	xml.setOutfile(next.c_str());
	xml.createLight("first");
	xml.render(out);
	element_t root;
	ASSERT_TRUE(parse(path, root));
	EXPECT_EQ(root.child(0).attr("name"), "first");
	// The file for the next document must not even be created empty while the current one is being
	// written; the name is taken up by the following startScene.
	EXPECT_FALSE(exists(next));
	ASSERT_TRUE(xml.startScene(0));
	xml.render(out);
	EXPECT_TRUE(parse(next, root));
	std::remove(next.c_str());
}

TEST_F(XmlInterface, FullDiskKeepsThePreviousFileAndSaysSo)
{
#ifdef _WIN32
	GTEST_SKIP() << "no file size limit to stand in for a full disk";
#else
	ASSERT_TRUE(xml.startScene(0));
	const material_t* m = xml.createMaterial("m");
	xml.render(out);
	const std::string previous = readFile(path);
	// Makes sure that the small scene lies well below the limit set next, so that it is the large
	// mesh which exceeds it.
	ASSERT_LT(previous.size(), 64u * 1024u);

	bool refused = false;
	{
		// The inner braces destroy the limit before the checks below read files and log.
		fileSizeLimit_t limit(256 * 1024);
		ASSERT_TRUE(limit.set);
		ASSERT_TRUE(xml.startScene(0));
		m = xml.createMaterial("m");
		writeLargeMesh(xml, m, refused);
		xml.render(out);
	}
	EXPECT_TRUE(refused) << "the calls after the failed write answer false";
	EXPECT_TRUE(xml.writeFailed());
	// One message for the whole document, although a great many calls were refused after the first
	// failed write.
	EXPECT_EQ(logCount("XMLInterface: Couldn't write " + path + " ("), 1);
	EXPECT_EQ(readFile(path), previous);
	EXPECT_TRUE(temporariesOf(path).empty());

	// The next document starts afresh.
	ASSERT_TRUE(xml.startScene(0));
	EXPECT_FALSE(xml.writeFailed());
	// True again, so the refusals ended with the failed document. The mesh is left open for render
	// to close.
	EXPECT_TRUE(xml.startTriMesh(1, 1, 0, false));
	xml.render(out);
	EXPECT_FALSE(xml.writeFailed());
#endif
}

// A device is written in place (a rename would replace the device itself); its failure is
// reported all the same.
TEST_F(XmlInterface, FullDeviceIsWrittenInPlaceAndItsFailureReported)
{
	// A full device of the test's own where it may make one: a fault that renamed a file over
	// the device would then replace the test's node and not the system's.
	const std::string own = path + ".full";
	// Creating a device node usually needs special rights; without them the test uses the system's
	// own device.
	const std::string device = tavrosa::test::makeDeviceNode(own, 1, 7) ? own : "/dev/full";
	// Asked twice: before writing, to skip where there is no such device, and after it, to show
	// that no regular file took its place.
	const auto isDevice = [&] {
		std::error_code ec;
		return std::filesystem::status(device, ec).type() == std::filesystem::file_type::character;
	};
	if (!isDevice()) GTEST_SKIP() << "no " << device;
	xml.setOutfile(device.c_str());
	ASSERT_TRUE(xml.startScene(0));
	const material_t* m = xml.createMaterial("m");
	bool refused = false;
	writeLargeMesh(xml, m, refused);
	xml.render(out);
	EXPECT_TRUE(refused);
	EXPECT_TRUE(xml.writeFailed());
	EXPECT_EQ(logCount("XMLInterface: Couldn't write " + device), 1);
	EXPECT_TRUE(temporariesOf(device).empty());
	EXPECT_TRUE(isDevice());
	// Names the test's own node and not device, which may be the system's. Where no node was made,
	// there is nothing to remove and the call just fails.
	std::remove(own.c_str());
}

#ifndef _WIN32
// Processes that write one scene file at the same time, each its own scene many times: after
// every document the file is one whole scene, and each writer's answer is true (its own document
// replaced the file) with no "left as it was" line.
TEST_F(XmlInterface, ConcurrentWritersEachReplaceTheFileWhole)
{
	constexpr int writers = 3, rounds = 5;
	std::vector<pid_t> children;
	for (int w = 0; w < writers; ++w)
	{
		const pid_t pid = ::fork();
		ASSERT_GE(pid, 0);
		if (pid != 0)
		{
			children.push_back(pid);
			continue;
		}
		// The number of bad rounds becomes the child's exit status. It is capped because a status
		// keeps only eight bits, so 256 would read as success. Ending with _exit keeps the child
		// from returning into the test runner.
		int bad = 0;
		const std::string name = "writer" + std::to_string(w);
		for (int r = 0; r < rounds; ++r)
		{
			xmlInterface_t writer;
			writer.setConsoleVerbosityLevel("mute");
			writer.setOutfile(path.c_str());
			bool ok = writer.startScene(0);
			const material_t* m = writer.createMaterial(name.c_str());
			bool refused = false;
			writeLargeMesh(writer, m, refused);
			writer.render(out);
			ok = ok && !refused && !writer.writeFailed();
			element_t root;
			// Another writer may have replaced the file by now, so this asks only for a whole
			// document and not for this writer's own material name.
			if (!ok || !parse(path, root)) ++bad;
		}
		::_exit(std::min(bad, 100));
	}
	for (pid_t pid : children)
	{
		int status = 0;
		ASSERT_EQ(::waitpid(pid, &status, 0), pid);
		// The exit status has a meaning only for a child that ended by itself; one killed by a
		// signal fails here.
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(WEXITSTATUS(status), 0) << "failed or broken documents";
	}
	element_t root;
	ASSERT_TRUE(parse(path, root));
	EXPECT_TRUE(temporariesOf(path).empty());
}

// Links: one planted at the temporary's old name is not followed, and a scene file that is a link
// has the file it leads to replaced, with that file's mode, while the link stays.
TEST_F(XmlInterface, LinksAreNeitherFollowedIntoNorReplaced)
{
	const std::string victim = path + ".victim";
	{
		std::ofstream(victim) << "precious";
	}
	// The link stands at a name the writer might choose for its temporary. Opening it for writing
	// would empty the file it leads to, which the check on its content would show.
	std::filesystem::create_symlink(victim, path + ".tmp");
	ASSERT_TRUE(xml.startScene(0));
	xml.createLight("l");
	xml.render(out);
	EXPECT_FALSE(xml.writeFailed());
	EXPECT_EQ(readFile(victim), "precious");
	element_t root;
	EXPECT_TRUE(parse(path, root));
	std::remove((path + ".tmp").c_str());

	const std::string link = path + ".link.xml";
	// An unusual mode, so that a replacement created with default permissions is told apart from
	// one that takes over the mode of the old file.
	ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
	// The link holds a bare file name, which is resolved in the link's own folder, so the writer
	// has to follow it relative to that folder.
	std::filesystem::create_symlink(std::filesystem::path(path).filename(), link);
	xml.setOutfile(link.c_str());
	ASSERT_TRUE(xml.startScene(0));
	xml.createLight("through the link");
	xml.render(out);
	EXPECT_FALSE(xml.writeFailed());
	EXPECT_TRUE(std::filesystem::is_symlink(link));
	ASSERT_TRUE(parse(path, root));
	EXPECT_EQ(root.child(0).attr("name"), "through the link");
	struct stat st;
	ASSERT_EQ(::stat(path.c_str(), &st), 0);
	// The mask drops the file type bits and keeps the permissions.
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	std::remove(link.c_str());
	std::remove(victim.c_str());
}
#endif

// The finished document cannot take the target's place: its folder was replaced by a file.
TEST_F(XmlInterface, FailedReplacementIsReported)
{
#ifdef _WIN32
	GTEST_SKIP() << "an open file cannot be removed";
#endif
	const std::string folder = path + ".dir";
	const std::string target = folder + "/scene.xml";
	ASSERT_TRUE(std::filesystem::create_directory(folder));
	xml.setOutfile(target.c_str());
	ASSERT_TRUE(xml.startScene(0));
	xml.createLight("l");
	const std::vector<std::string> temporaries = temporariesOf(target);
	ASSERT_EQ(temporaries.size(), 1u);
	ASSERT_EQ(std::remove(temporaries[0].c_str()), 0);  // the open file lives on unnamed
	// Succeeds only on an empty folder, so the temporary had to be removed first.
	ASSERT_TRUE(std::filesystem::remove(folder));
	std::ofstream(folder) << "a file now";
	xml.render(out);
	EXPECT_TRUE(xml.writeFailed());
	// The bytes themselves could be written, so the message speaks of replacing and not of
	// writing: it was the last step that failed.
	EXPECT_EQ(logCount("XMLInterface: Couldn't replace " + target), 1);
	std::remove(folder.c_str());
}

TEST_F(XmlInterface, WhatTheWriterLeavesToTheBase)
{
	// No scene, no film, no plug-ins: the base calls answer as for an empty interface.
	xml.loadPlugins(nullptr);
	EXPECT_TRUE(xml.listImageHandlers().empty());
	EXPECT_FALSE(xml.getRenderedImage(0, out));
	xml.abort();
	EXPECT_EQ(logCount("Interface: Render aborted by user."), 1);
	EXPECT_TRUE(xml.startGeometry());
	EXPECT_TRUE(xml.endGeometry());
	// Without an open document the vertex goes nowhere, yet the call answers 0 like an ordinary
	// first index.
	EXPECT_EQ(xml.addVertex(1, 2, 3), 0);
}

} // namespace
