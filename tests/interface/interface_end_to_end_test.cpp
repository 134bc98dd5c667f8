// One lit scene through the whole call order, once rendered with the plug-ins of the build's
// folder (a Lambert plane under a point light, direct lighting) and once recorded as XML and read
// back: the two interfaces take exactly the same calls.

#include <gtest/gtest.h>

#include <expat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "core/foundation/session.h"
#include "interface/xml_interface.h"
#include "interface_test_support.h"

using namespace ifacetest;

namespace {

constexpr int size = 32;
constexpr float albedo = 0.8f;
constexpr float pi = 3.14159265358979f;

// The application's side: every call a caller makes for this scene, on any interface.
void describeScene(tavrosInterface_t& i, int threads)
{
	i.loadPlugins(TAV_TEST_PLUGIN_DIR);
	ASSERT_TRUE(i.startScene(0));
	i.paramsClearAll();
	i.paramsSetString("logging_title", "plane under a point light");
	i.setLoggingAndBadgeSettings();
	i.paramsClearAll();
	i.setupRenderPasses();

	i.paramsClearAll();
	i.paramsSetString("type", "test_lambert");
	i.paramsSetColor("color", albedo, albedo, albedo, 1.f);
	material_t* plane = i.createMaterial("plane");

	i.paramsClearAll();
	i.paramsSetString("type", "test_point");
	i.paramsSetPoint("from", 0.5, 0.5, -1.0);
	i.paramsSetColor("color", 1.f, 1.f, 1.f, 1.f);
	i.paramsSetFloat("power", 1.0);
	i.createLight("lamp");

	ASSERT_TRUE(i.startGeometry());
	const unsigned int id = i.getNextFreeID();
	ASSERT_TRUE(i.startTriMesh(id, 4, 2, false, false, 0, 0));
	i.addVertex(0, 0, 0);
	i.addVertex(1, 0, 0);
	i.addVertex(1, 1, 0);
	i.addVertex(0, 1, 0);
	ASSERT_TRUE(i.addTriangle(0, 1, 2, plane));
	ASSERT_TRUE(i.addTriangle(0, 2, 3, plane));
	ASSERT_TRUE(i.endTriMesh());
	ASSERT_TRUE(i.endGeometry());

	i.paramsClearAll();
	i.paramsSetString("type", "test_ortho");
	i.paramsSetInt("resx", size);
	i.paramsSetInt("resy", size);
	i.createCamera("cam");
	i.paramsClearAll();
	i.paramsSetString("type", "test_directlight");
	i.createIntegrator("surf");
	i.paramsClearAll();
	i.paramsSetString("type", "test_clearvolume");
	i.createIntegrator("vol");

	i.paramsClearAll();
	i.paramsSetString("camera_name", "cam");
	i.paramsSetString("integrator_name", "surf");
	i.paramsSetString("volintegrator_name", "vol");
	i.paramsSetInt("width", size);
	i.paramsSetInt("height", size);
	i.paramsSetInt("threads", threads);
	i.paramsSetInt("AA_minsamples", 4);
	i.paramsSetString("color_space", "LinearRGB");
}

// Radiance of the plane seen at (u, v): albedo / pi times the irradiance cos / r^2 = 1 / r^3 of
// the unit point light one unit in front of the plane's centre.
float expected(float u, float v)
{
	const float r2 = (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) + 1.f;
	return albedo / pi / (r2 * std::sqrt(r2));
}

std::vector<float> renderWith(int threads)
{
	testInterface_t iface;
	describeScene(iface, threads);
	image_t img(size, size);
	iface.render(img.output);
	return img.pixels;
}

TEST(InterfaceEndToEndThreads, LitPlaneMatchesTheClosedFormOnOneAndFourThreads)
{
	const std::vector<float> one = renderWith(1);
	for (int y = 1; y < size - 1; ++y)
		for (int x = 1; x < size - 1; ++x)
		{
			const float* p = &one[(std::size_t(y) * size + std::size_t(x)) * 4u];
			// The film averages samples across about a pixel and a half, over which 1 / r^3 changes by
			// up to 3 % near the edges.
			const float want = expected((x + 0.5f) / size, (y + 0.5f) / size);
			EXPECT_NEAR(p[0], want, 0.03f * want) << x << "," << y;
			EXPECT_EQ(p[0], p[1]);
			EXPECT_EQ(p[1], p[2]);
		}
	// Sampling depends on the pixel, not on the thread that took it; only the order in which the
	// film adds samples of neighbouring tiles may differ, by float rounding.
	const std::vector<float> four = renderWith(4);
	ASSERT_EQ(four.size(), one.size());
	for (std::size_t k = 0; k < one.size(); ++k) ASSERT_NEAR(four[k], one[k], 1e-6f) << k;
}

struct node_t
{
	std::string name;
	std::map<std::string, std::string> attrs;
	std::vector<node_t> children;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts)
{
	auto& stack = *static_cast<std::vector<node_t>*>(data);
	node_t n;
	n.name = name;
	for (int k = 0; atts[k]; k += 2) n.attrs[atts[k]] = atts[k + 1];
	stack.push_back(n);
}

void XMLCALL onEnd(void* data, const XML_Char*)
{
	auto& stack = *static_cast<std::vector<node_t>*>(data);
	if (stack.size() < 2) return;
	node_t done = stack.back();
	stack.pop_back();
	stack.back().children.push_back(done);
}

TEST(InterfaceEndToEnd, TheSameCallsRecordedAsXml)
{
	const std::string path = ::testing::TempDir() + "tav_end_to_end_" + std::to_string(::getpid()) + ".xml";
	{
		xmlInterface_t* xml = getTavrosXML();
		xml->setOutfile(path.c_str());
		describeScene(*xml, 2);
		image_t unused(1, 1);
		xml->render(unused.output);
		delete xml;
	}
	std::ifstream f(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << f.rdbuf();
	std::remove(path.c_str());
	std::vector<node_t> stack;
	XML_Parser p = XML_ParserCreate(nullptr);
	XML_SetUserData(p, &stack);
	XML_SetElementHandler(p, onStart, onEnd);
	ASSERT_EQ(XML_Parse(p, bytes.str().data(), static_cast<int>(bytes.str().size()), 1), XML_STATUS_OK)
	    << XML_ErrorString(XML_GetErrorCode(p)) << "\n" << bytes.str();
	XML_ParserFree(p);
	ASSERT_EQ(stack.size(), 1u);
	const node_t& scene = stack[0];
	EXPECT_EQ(scene.attrs.at("type"), "triangle");
	std::vector<std::string> names;
	for (const auto& c : scene.children) names.push_back(c.name + ":" + (c.attrs.count("name") ? c.attrs.at("name") : ""));
	EXPECT_EQ(names, (std::vector<std::string>{"logging_badge:logging_badge", "render_passes:render_passes",
	                                           "material:plane", "light:lamp", "mesh:", "camera:cam",
	                                           "integrator:surf", "integrator:vol", "render:"}));
	const node_t& mesh = scene.children[4];
	EXPECT_EQ(mesh.attrs.at("id"), "1");  // the writer's ids count up from 1
	std::string kinds;
	for (const auto& c : mesh.children) kinds += c.name + " ";
	EXPECT_EQ(kinds, "p p p p set_material f f ");
	const node_t& light = scene.children[3];
	ASSERT_EQ(light.children.size(), 4u);  // color, from, power, type in name order
	EXPECT_EQ(light.children[1].attrs, (std::map<std::string, std::string>{{"x", "0.5"}, {"y", "0.5"}, {"z", "-1"}}));
	const node_t& render = scene.children.back();
	std::map<std::string, std::string> settings;
	for (const auto& c : render.children) settings[c.name] = c.attrs.begin()->second;
	EXPECT_EQ(settings, (std::map<std::string, std::string>{{"AA_minsamples", "4"}, {"camera_name", "cam"},
	                                                         {"color_space", "LinearRGB"}, {"height", "32"},
	                                                         {"integrator_name", "surf"}, {"threads", "2"},
	                                                         {"volintegrator_name", "vol"}, {"width", "32"}}));
}

} // namespace
