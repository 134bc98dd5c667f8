// Fuzz target of the XML scene writer: the bytes are decoded into a sequence of writer calls with
// hostile names, texts and numbers (parameters of every type, node lists, every create call,
// meshes and curves opened and closed in any order, instances, colour spaces, clearAll, nested
// startScene and render), and every document the writer completes is parsed back with expat.
// A document that expat refuses, or whose root is not the scene element, aborts.

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/film/color_output.h"
#include "core/foundation/logger.h"
#include "interface/xml_interface.h"

using namespace tavrosa;

namespace {

// Reads the input front to back; past its end every read gives zeros.
class reader_t
{
public:
	reader_t(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
	bool done() const { return pos >= size; }
	std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
	int integer()
	{
		std::uint32_t v = 0;
		for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
		return static_cast<int>(v);
	}
	// Small counts and indices mostly, any int now and then.
	int smallOrAny() { return byte() < 200 ? byte() - 8 : integer(); }
	double real()
	{
		const std::uint8_t kind = byte();
		if (kind < 128) return (static_cast<int>(byte()) - 128) / 16.0;  // short, exact values
		if (kind < 192) return static_cast<float>(integer()) / 65536.f;   // widened floats
		std::uint64_t bits = 0;
		for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
		double d;
		std::memcpy(&d, &bits, sizeof d);  // any double: NaN, infinities, subnormals
		return d;
	}
	// A text of up to 31 bytes; a few well-known names keep the common shapes reachable.
	std::string text()
	{
		static const char* const known[] = {"type", "name", "AA_passes", "größe", "x.y-z", "ns:tag", "<bad>",
		                                    "a\"b", "1st", "\xC8\xA1", "a\xCC\x80", "\xF0\x90\x80\x80"};
		const std::uint8_t n = byte();
		if (n >= 224) return known[n % (sizeof(known) / sizeof(known[0]))];
		std::string s;
		for (int i = 0; i < (n & 31); ++i) s += static_cast<char>(byte());
		return s;
	}

private:
	const std::uint8_t* data;
	std::size_t size;
	std::size_t pos = 0;
};

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char**)
{
	auto* root = static_cast<std::string*>(user);
	if (root->empty()) *root = name;
}

std::string scratchPath()
{
	struct stat st;
	// tmpfs where there is one: the writer forces each finished file to the device.
	const std::string folder = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
	return folder + "/tav_xml_writer_fuzz_" + std::to_string(::getpid()) + ".xml";
}

bool exists(const std::string& path)
{
	struct stat st;
	return ::stat(path.c_str(), &st) == 0;
}

// The file must read back as a scene.
void checkFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::string root;
	XML_Parser p = XML_ParserCreate(nullptr);
	XML_SetUserData(p, &root);
	XML_SetStartElementHandler(p, onStart);
	const bool ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
	if (!ok)
	{
		std::fprintf(stderr, "xml_writer_fuzz: line %lu: %s\n%s\n",
		             static_cast<unsigned long>(XML_GetCurrentLineNumber(p)), XML_ErrorString(XML_GetErrorCode(p)),
		             bytes.c_str());
		std::abort();
	}
	XML_ParserFree(p);
	if (root != "scene")
	{
		std::fprintf(stderr, "xml_writer_fuzz: root element '%s'\n", root.c_str());
		std::abort();
	}
}

// The document the writer just completed must be in place and read back as a scene.
void checkDocument(const std::string& path, const xmlInterface_t& writer)
{
	if (!writer.writeFailed()) checkFile(path);  // else the scratch disk ran full
}

struct setup_t
{
	setup_t() : path(scratchPath())
	{
		tavLog.setConsoleMasterVerbosity("mute");
		tavLog.setLogMasterVerbosity("mute");
		// Pointer parameters are reported on the error stream once per element.
		saved = std::cerr.rdbuf(quiet.rdbuf());
		keeper.reset(new xmlInterface_t());
	}
	~setup_t()
	{
		keeper.reset();
		std::cerr.rdbuf(saved);
	}
	std::string path;
	std::streambuf* saved = nullptr;
	std::ostringstream quiet;
	// Keeps the console interrupt handler installed, so that each input's writer does not start
	// and stop its watcher thread.
	std::unique_ptr<xmlInterface_t> keeper;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static setup_t setup;
	const std::string& path = setup.path;
	reader_t in(data, size);
	xmlInterface_t writer;
	writer.setOutfile(path.c_str());
	float pixel[4] = {0.f, 0.f, 0.f, 0.f};
	memoryIO_t out(1, 1, pixel);
	bool open = false;

	const auto start = [&](int type) {
		const bool wasOpen = open;
		if (!wasOpen) std::remove(path.c_str());
		open = writer.startScene(type);
		// The open document was completed first and is in place now, unless its write failed.
		if (wasOpen && exists(path)) checkFile(path);
	};
	const auto finish = [&](bool byRender) {
		if (!open) return;
		if (byRender) writer.render(out);
		else writer.clearAll();
		open = false;
		checkDocument(path, writer);
	};
	const auto handle = [&]() {
		// Handles 1 to 4 are the first materials made; others are unknown.
		return reinterpret_cast<const material_t*>(static_cast<std::uintptr_t>(in.byte() % 6));
	};

	start(in.byte() & 1);
	// Bounded, so that no input runs for long.
	for (int call = 0; call < 4096 && !in.done(); ++call)
	{
		switch (in.byte() % 40)
		{
			case 0: writer.paramsSetString(in.text().c_str(), in.text().c_str()); break;
			case 1: writer.paramsSetInt(in.text().c_str(), in.integer()); break;
			case 2: writer.paramsSetBool(in.text().c_str(), in.byte() & 1); break;
			case 3: writer.paramsSetFloat(in.text().c_str(), in.real()); break;
			case 4:
			{
				const std::string name = in.text();
				const double x = in.real(), y = in.real(), z = in.real();
				writer.paramsSetPoint(name.c_str(), x, y, z);
				break;
			}
			case 5:
			{
				const std::string name = in.text();
				const float r = static_cast<float>(in.real()), g = static_cast<float>(in.real()),
				            b = static_cast<float>(in.real()), a = static_cast<float>(in.real());
				writer.paramsSetColor(name.c_str(), r, g, b, a);
				break;
			}
			case 6:
			{
				const std::string name = in.text();
				double m[4][4];
				for (auto& row : m)
					for (double& v : row) v = in.real();
				writer.paramsSetMatrix(name.c_str(), m, in.byte() & 1);
				break;
			}
			case 7: writer.paramsSetVoid(in.text().c_str(), &pixel); break;
			case 8: writer.paramsClearAll(); break;
			case 9: writer.paramsStartList(); break;
			case 10: writer.paramsPushList(); break;
			case 11: writer.paramsEndList(); break;
			case 12: writer.createLight(in.text().c_str()); break;
			case 13: writer.createTexture(in.text().c_str()); break;
			case 14: writer.createMaterial(in.text().c_str()); break;
			case 15: writer.createCamera(in.text().c_str()); break;
			case 16: writer.createBackground(in.text().c_str()); break;
			case 17: writer.createIntegrator(in.text().c_str()); break;
			case 18: writer.createVolumeRegion(in.text().c_str()); break;
			case 19: writer.createObject(in.text().c_str()); break;
			case 20: writer.setLoggingAndBadgeSettings(); break;
			case 21: writer.setupRenderPasses(); break;
			case 22:
			{
				const unsigned id = static_cast<unsigned>(in.integer());
				const int v = in.smallOrAny(), t = in.smallOrAny();
				const std::uint8_t flags = in.byte();
				writer.startTriMesh(id, v, t, flags & 1, flags & 2, in.smallOrAny(), in.smallOrAny());
				break;
			}
			case 23:
			{
				unsigned id = 0;
				const int v = in.smallOrAny(), t = in.smallOrAny();
				writer.startTriMeshPtr(in.byte() & 1 ? &id : nullptr, v, t, in.byte() & 1, in.byte() & 1);
				break;
			}
			case 24:
			{
				const unsigned id = static_cast<unsigned>(in.integer());
				const int v = in.smallOrAny();
				writer.startCurveMesh(id, v, in.smallOrAny());
				break;
			}
			case 25: writer.endTriMesh(); break;
			case 26:
			{
				const material_t* m = handle();
				const float s0 = static_cast<float>(in.real()), s1 = static_cast<float>(in.real()),
				            s2 = static_cast<float>(in.real());
				writer.endCurveMesh(m, s0, s1, s2);
				break;
			}
			case 27:
			{
				const double x = in.real(), y = in.real(), z = in.real();
				writer.addVertex(x, y, z);
				break;
			}
			case 28:
			{
				double v[6];
				for (double& c : v) c = in.real();
				writer.addVertex(v[0], v[1], v[2], v[3], v[4], v[5]);
				break;
			}
			case 29:
			{
				const double x = in.real(), y = in.real(), z = in.real();
				writer.addNormal(x, y, z);
				break;
			}
			case 30:
			{
				const int a = in.smallOrAny(), b = in.smallOrAny(), c = in.smallOrAny();
				writer.addTriangle(a, b, c, handle());
				break;
			}
			case 31:
			{
				int v[6];
				for (int& c : v) c = in.smallOrAny();
				writer.addTriangle(v[0], v[1], v[2], v[3], v[4], v[5], handle());
				break;
			}
			case 32:
			{
				const float u = static_cast<float>(in.real());
				writer.addUV(u, static_cast<float>(in.real()));
				break;
			}
			case 33:
			{
				const unsigned id = static_cast<unsigned>(in.integer());
				writer.smoothMesh(id, in.real());
				break;
			}
			case 34:
			{
				const unsigned id = static_cast<unsigned>(in.integer());
				float m[4][4];
				for (auto& row : m)
					for (float& v : row) v = static_cast<float>(in.real());
				writer.addInstance(id, matrix4x4_t(m));
				break;
			}
			case 35:
			{
				static const char* const spaces[] = {"sRGB", "XYZ", "LinearRGB", "Raw_Manual_Gamma", "other"};
				const char* space = spaces[in.byte() % 5];
				const float gamma = static_cast<float>(in.real());
				if (in.byte() & 1) writer.setXMLColorSpace(space, gamma);
				else writer.setInputColorSpace(space, gamma);
				break;
			}
			case 36: writer.getNextFreeID(); break;
			case 37: finish(false); break;
			case 38: start(in.byte() & 1); break;
			default: finish(true); break;
		}
	}
	finish(true);
	std::remove(path.c_str());
	return 0;
}
