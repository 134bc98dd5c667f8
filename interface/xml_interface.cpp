/*
 * Turns the calls of the render interface into an XML scene document instead of building and
 * rendering a scene. startScene opens the file, the create and geometry calls append elements
 * through put, and render writes the last element before finishDocument moves the file into place.
 * All output depends on xmlFile: while it is null, text is dropped, though ids, UV indices and
 * material handles are still given out. Mesh and curve elements wait on the openElements stack
 * until they are closed. Parameters come from the maps inherited from the base class.
 */
#include "interface/xml_interface.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "core/environment/environment.h"
#include "core/foundation/file.h"
#include "core/foundation/logger.h"
#include "core/foundation/platform/platform.h"
#include "interface/xml_text.h"

namespace tavrosa {

namespace {

std::string num(int v)
{
	return std::to_string(v);
}

std::string num(unsigned int v)
{
	return std::to_string(v);
}

std::string boolWord(bool b)
{
	return b ? "true" : "false";
}

// Gives one attribute with its leading space, so calls can be chained: ival and 5 become a space,
// then ival="5". The value goes in as it is, so free text must pass through xmlText::escape first.
std::string quoted(const char* attribute, const std::string& value)
{
	return std::string(" ") + attribute + "=\"" + value + "\"";
}

// A material handle is a counter value in pointer form; it is never dereferenced.
const material_t* handleFromCounter(int counter)
{
	return reinterpret_cast<const material_t*>(static_cast<std::uintptr_t>(counter));
}

const char* const lineStart = "\t\t\t";

} // namespace

xmlInterface_t::xmlInterface_t()
    : outFileName("tavrosa.xml"), lastMaterial(nullptr), materialCounter(0), uvCounter(0), objectCounter(0),
      xmlGamma(1.f), xmlColorSpace(RAW_MANUAL_GAMMA)
{
}

// An interface deleted without a render call still closes its document and puts it in place, just
// without a render element.
xmlInterface_t::~xmlInterface_t()
{
	finishDocument();
}

// Nothing is loaded, since the create calls here only write text and make no objects.
void xmlInterface_t::loadPlugins(const char*) {}

void xmlInterface_t::setOutfile(const char* name)
{
	outFileName = text(name);
}

// Affects only colours written from now on; those already in the document keep the space they were
// converted to. Until the first call colours are written raw with gamma 1, that is, unchanged.
void xmlInterface_t::setXMLColorSpace(std::string name, float gamma)
{
	xmlColorSpace = colorSpaceFromName(name);
	xmlGamma = gamma;
}

// Does nothing while xmlFile is null, which holds before startScene, after a failed write and
// after the document is finished. Callers may therefore write without checking, and one failure is
// reported once instead of for every later piece. errno is passed on at once because the clean-up
// that follows may overwrite it.
void xmlInterface_t::put(const std::string& piece)
{
	if (!xmlFile || piece.empty()) return;
	if (std::fwrite(piece.data(), 1, piece.size(), xmlFile) != piece.size()) abandonDocument("write", errno);
}

// Gives up the current document after a failed write or flush. documentOpen stays as it is, so a
// later finishDocument still empties the element stack and then returns without a commit.
void xmlInterface_t::abandonDocument(const char* what, int error)
{
	writeError = true;
	// The stream belongs to the replacement, which closes it below; clearing the pointer first
	// keeps put away from a closed stream.
	xmlFile = nullptr;
	const bool inPlace = replacement && replacement->writesInPlace();
	if (replacement) replacement->abandon();  // closes, and removes the temporary
	tavLog.out(VL_ERROR) << "XMLInterface: Couldn't " << what << " " << targetFileName << " ("
	                     << (error ? std::strerror(error) : "unknown error") << "), "
	                     << (inPlace ? "the scene file is incomplete" : "the scene file was left as it was")
	                     << std::endl;
}

// Closes from the innermost element outwards. Entries are popped even when put drops the text, so
// the loop also ends after a failed write.
void xmlInterface_t::closeOpenElements()
{
	while (!openElements.empty())
	{
		put("</" + openElements.back() + ">\n");
		openElements.pop_back();
	}
}

// Reached from render, clearAll, the next startScene and the destructor; whichever comes first
// completes the document, and the others find documentOpen false and return.
void xmlInterface_t::finishDocument()
{
	if (!documentOpen) return;
	closeOpenElements();
	put("</scene>\n");
	documentOpen = false;
	if (!xmlFile) return;  // a write failed; already reported
	// Cleared so that a flush that fails without setting errno is reported as an unknown error,
	// not with a stale reason.
	errno = 0;
	// fwrite may only have filled the stream's buffer, so a full disk can first show up here.
	// Committing without this check could replace a good file with a truncated one.
	if (std::fflush(xmlFile) != 0)
	{
		abandonDocument("write", errno);
		return;
	}
	// From here the file is the replacement's alone; later calls to put are dropped until the next
	// startScene.
	xmlFile = nullptr;
	std::string error;
	// Synced to the device, then renamed over the target: the previous file stays whole until then.
	if (!replacement->commit(error))
	{
		writeError = true;
		tavLog.out(VL_ERROR) << "XMLInterface: Couldn't replace " << targetFileName << " (" << error << "), "
		                     << (replacement->writesInPlace() ? "the scene file is incomplete"
		                                                      : "the scene file was left as it was")
		                     << std::endl;
	}
}

// ---- Document ----

bool xmlInterface_t::startScene(int type)
{
	// A second document starts only after the first is complete and in place.
	finishDocument();
	writeError = false;
	openElements.clear();
	// setOutfile names the file of the next document, not of this one.
	targetFileName = outFileName;
	xmlFile = nullptr;
	replacement.reset(new platform::fileReplacement_t());
	// This reason stands when the name is empty, because open, which reports its own, is then
	// never called.
	std::string error = "no file name";
	try
	{
		file_t::checkPath(targetFileName);
		if (!targetFileName.empty() && replacement->open(targetFileName, error)) xmlFile = replacement->file();
	}
	catch (const std::range_error&)
	{
		// The name is not UTF-8: no system can open it by that name.
		error = "the name is not valid UTF-8";
	}
	if (!xmlFile)
	{
		writeError = true;
		tavLog.out(VL_ERROR) << "XMLInterface: Couldn't open " << outFileName << " (" << error << ")" << std::endl;
		return false;
	}
	// Set only once a file is open, so finishDocument never tries to commit a replacement that
	// failed to open.
	documentOpen = true;
	tavLog.out(VL_INFO) << "XMLInterface: Writing scene to: " << outFileName << std::endl;
	// Type 0 is written as triangle, any other value as universal.
	put(std::string("<?xml version=\"1.0\"?>\n<scene type=\"") + (type == 0 ? "triangle" : "universal") + "\">\n");
	return intact();
}

// Writes the main map as render settings and ends the document; nothing is rendered, and output
// and progress bar stay untouched. Elements written after this are dropped until startScene is
// called again.
void xmlInterface_t::render(colorOutput_t&, progressBar_t*)
{
	if (!documentOpen) return;
	// The render element belongs to the scene, outside any mesh left open.
	closeOpenElements();
	put("\n<render>\n");
	writeParamMap(*mainParams, 1);
	put("</render>\n");
	finishDocument();
}

// Completes an open document rather than discarding it. Material handles given out earlier must
// not be used afterwards: the counter restarts, so the next material gets handle 1 again.
void xmlInterface_t::clearAll()
{
	tavLog.out(VL_VERBOSE) << "XMLInterface: cleaning up..." << std::endl;
	environment->clearAll();
	materialNames.clear();
	finishDocument();
	mainParams->clear();
	paramsList->clear();
	currentParams = mainParams;
	materialCounter = 0;
	objectCounter = 0;
}

// ---- Parameter maps ----

void xmlInterface_t::writeMatrix(const std::string& name, const matrix4x4_t& m)
{
	// Attributes are named row first: r = 1, c = 2 gives m12. No line break is added, so a caller
	// that wants one writes it.
	std::string s = "<" + name;
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
		{
			const std::string attribute = "m" + std::to_string(r) + std::to_string(c);
			s += quoted(attribute.c_str(), xmlText::number(m[r][c]));
		}
	put(s + "/>");
}

// Writes each parameter as an element named after it, with the type shown by the attribute: ival,
// bval, fval or sval, or separate components for points and colours. Matrices live in a map of
// their own and follow after all other parameters.
void xmlInterface_t::writeParamMap(const paraMap_t& map, int indent)
{
	if (!xmlFile) return;
	const std::string tabs(static_cast<std::size_t>(indent > 0 ? indent : 0), '\t');
	for (const auto& entry : map.getDict())
	{
		const std::string& name = entry.first;
		const parameter_t& p = entry.second;
		// A parameter name is written as an element name, which no escaping can make safe.
		if (!xmlText::isName(name))
		{
			tavLog.out(VL_WARNING) << "XMLInterface: Parameter name '" << name
			                       << "' is not a valid XML name, parameter not written" << std::endl;
			continue;
		}
		put(tabs);
		switch (p.type())
		{
			case TYPE_INT:
			{
				int v = 0;
				p.getVal(v);
				put("<" + name + quoted("ival", num(v)) + "/>\n");
				break;
			}
			case TYPE_BOOL:
			{
				bool v = false;
				p.getVal(v);
				put("<" + name + quoted("bval", boolWord(v)) + "/>\n");
				break;
			}
			case TYPE_FLOAT:
			{
				double v = 0.0;
				p.getVal(v);
				put("<" + name + quoted("fval", xmlText::floatParameter(v)) + "/>\n");
				break;
			}
			case TYPE_STRING:
			{
				std::string v;
				p.getVal(v);
				put("<" + name + quoted("sval", xmlText::escape(v)) + "/>\n");
				break;
			}
			case TYPE_POINT:
			{
				point3d_t v(0.f, 0.f, 0.f);
				p.getVal(v);
				put("<" + name + quoted("x", xmlText::number(v.x)) + quoted("y", xmlText::number(v.y)) +
				    quoted("z", xmlText::number(v.z)) + "/>\n");
				break;
			}
			case TYPE_COLOR:
			{
				colorA_t v;
				p.getVal(v);
				// Works on a copy, as the stored colour is linear and must stay so. Alpha is not
				// part of the conversion and is written from v with every digit.
				color_t rgb(v.R, v.G, v.B);
				rgb.ColorSpace_from_linearRGB(xmlColorSpace, xmlGamma);
				// A colour-space conversion is exact to about six digits, more would only write its
				// noise; unconverted colours keep every digit.
				const bool exact = xmlColorSpace == LINEAR_RGB || (xmlColorSpace == RAW_MANUAL_GAMMA && xmlGamma == 1.f);
				const auto component = [exact](float c) { return exact ? xmlText::number(c) : xmlText::number6(c); };
				put("<" + name + quoted("r", component(rgb.R)) + quoted("g", component(rgb.G)) +
				    quoted("b", component(rgb.B)) + quoted("a", xmlText::number(v.A)) + "/>\n");
				break;
			}
			default:
				std::cerr << "unknown parameter type!\n";
		}
	}
	for (const auto& entry : map.getMDict())
	{
		if (!xmlText::isName(entry.first))
		{
			tavLog.out(VL_WARNING) << "XMLInterface: Matrix name '" << entry.first
			                       << "' is not a valid XML name, matrix not written" << std::endl;
			continue;
		}
		put(tabs);
		writeMatrix(entry.first, entry.second);
	}
}

// Each map of the list gets its own list_element, with its parameters one tab deeper: indent 1
// puts them at two tabs.
void xmlInterface_t::writeParamList(int indent)
{
	const std::string tabs(static_cast<std::size_t>(indent > 0 ? indent : 0), '\t');
	for (const paraMap_t& map : *paramsList)
	{
		put(tabs + "<list_element>\n");
		writeParamMap(map, indent + 1);
		put(tabs + "</list_element>\n");
	}
}

// Writes one complete element from the main map, and from the list too if asked. The maps are not
// cleared here, so parameters stay set for the next object unless the caller clears them.
void xmlInterface_t::writeObject(const char* element, const std::string& name, bool withList)
{
	if (!xmlFile) return;
	put(std::string("\n<") + element + quoted("name", xmlText::escape(name)) + ">\n");
	writeParamMap(*mainParams, 1);
	if (withList) writeParamList(1);
	put(std::string("</") + element + ">\n");
}

bool xmlInterface_t::setLoggingAndBadgeSettings()
{
	writeObject("logging_badge", "logging_badge");
	// Cleared so that these settings do not turn up again in the next object written from the same
	// map.
	mainParams->clear();
	return intact();
}

bool xmlInterface_t::setupRenderPasses()
{
	writeObject("render_passes", "render_passes");
	mainParams->clear();
	return intact();
}

// ---- Named objects ----

light_t* xmlInterface_t::createLight(const char* name)
{
	writeObject("light", text(name));
	return nullptr;
}

texture_t* xmlInterface_t::createTexture(const char* name)
{
	writeObject("texture", text(name));
	return nullptr;
}

// The counter is raised first, so handles start at 1 and none is null. The handle is registered
// even when no file is open, which lets later triangles and curves find its name. Two materials of
// the same name get two handles.
material_t* xmlInterface_t::createMaterial(const char* name)
{
	++materialCounter;
	const material_t* handle = handleFromCounter(materialCounter);
	materialNames[handle] = text(name);
	writeObject("material", text(name), true);
	return const_cast<material_t*>(handle);
}

camera_t* xmlInterface_t::createCamera(const char* name)
{
	writeObject("camera", text(name));
	return nullptr;
}

background_t* xmlInterface_t::createBackground(const char* name)
{
	writeObject("background", text(name));
	return nullptr;
}

integrator_t* xmlInterface_t::createIntegrator(const char* name)
{
	writeObject("integrator", text(name));
	return nullptr;
}

VolumeRegion* xmlInterface_t::createVolumeRegion(const char* name)
{
	writeObject("volumeregion", text(name));
	return nullptr;
}

unsigned int xmlInterface_t::createObject(const char* name)
{
	writeObject("object", text(name));
	// Shares its counter with getNextFreeID and startTriMeshPtr, so ids from the three never
	// collide: an object, a free id and a mesh in turn get 1, 2 and 3.
	return static_cast<unsigned int>(++objectCounter);
}

// ---- Geometry ----

bool xmlInterface_t::startGeometry()
{
	return intact();
}

bool xmlInterface_t::endGeometry()
{
	return intact();
}

unsigned int xmlInterface_t::getNextFreeID()
{
	return static_cast<unsigned int>(++objectCounter);
}

void xmlInterface_t::openMesh(const std::string& idAttribute, int vertices, int triangles, bool hasOrco, bool hasUV,
                              int type, int objPassIndex)
{
	// Forgetting the material makes the first triangle with a real handle name its material again
	// inside this mesh, and UV indices restart at 0. Both happen before the file check, so the
	// indices stay right without a file.
	lastMaterial = nullptr;
	uvCounter = 0;
	if (!xmlFile) return;
	put("\n<mesh" + idAttribute + quoted("vertices", num(vertices)) + quoted("faces", num(triangles)) +
	    quoted("has_orco", boolWord(hasOrco)) + quoted("has_uv", boolWord(hasUV)) + quoted("type", num(type)) +
	    quoted("obj_pass_index", num(objPassIndex)) + ">\n");
	openElements.push_back("mesh");
}

bool xmlInterface_t::startTriMesh(unsigned int id, int vertices, int triangles, bool hasOrco, bool hasUV, int type,
                                  int objPassIndex)
{
	openMesh(quoted("id", num(id)), vertices, triangles, hasOrco, hasUV, type, objPassIndex);
	return intact();
}

bool xmlInterface_t::startTriMeshPtr(unsigned int* id, int vertices, int triangles, bool hasOrco, bool hasUV, int type,
                                     int objPassIndex)
{
	if (!id)
	{
		tavLog.out(VL_ERROR) << "XMLInterface: startTriMeshPtr: no place given for the id" << std::endl;
		return false;
	}
	*id = static_cast<unsigned int>(++objectCounter);
	// The id goes back to the caller only; the mesh element itself carries no id attribute.
	openMesh(std::string(), vertices, triangles, hasOrco, hasUV, type, objPassIndex);
	return intact();
}

bool xmlInterface_t::startCurveMesh(unsigned int id, int vertices, int objPassIndex)
{
	if (!xmlFile) return intact();
	put("\n<curve" + quoted("id", num(id)) + quoted("vertices", num(vertices)) +
	    quoted("obj_pass_index", num(objPassIndex)) + ">\n");
	openElements.push_back("curve");
	return intact();
}

bool xmlInterface_t::endTriMesh()
{
	// An end without its start would break the document, so it is written only to close a mesh.
	if (!openElements.empty() && openElements.back() == "mesh")
	{
		put("</mesh>\n");
		openElements.pop_back();
	}
	return intact();
}

// An unknown material returns false before anything is written and leaves the curve open, so the
// call can be repeated with a valid handle. Otherwise the material and strand values are written
// last, just before the closing tag.
bool xmlInterface_t::endCurveMesh(const material_t* mat, float strandStart, float strandEnd, float strandShape)
{
	const auto it = materialNames.find(mat);
	if (it == materialNames.end()) return false;
	if (openElements.empty() || openElements.back() != "curve") return intact();
	putMaterialLine(it->second);
	put(std::string(lineStart) + "<strand_start" + quoted("fval", xmlText::number(strandStart)) + "/>\n");
	put(std::string(lineStart) + "<strand_end" + quoted("fval", xmlText::number(strandEnd)) + "/>\n");
	put(std::string(lineStart) + "<strand_shape" + quoted("fval", xmlText::number(strandShape)) + "/>\n");
	put("</curve>\n");
	openElements.pop_back();
	return intact();
}

int xmlInterface_t::addVertex(double x, double y, double z, double ox, double oy, double oz)
{
	if (xmlFile)
		put(std::string(lineStart) + "<p" + quoted("x", xmlText::number(x)) + quoted("y", xmlText::number(y)) +
		    quoted("z", xmlText::number(z)) + quoted("ox", xmlText::number(ox)) + quoted("oy", xmlText::number(oy)) +
		    quoted("oz", xmlText::number(oz)) + "/>\n");
	// Always 0, not the index of the vertex; the same holds for the overload without orco
	// coordinates.
	return 0;
}

int xmlInterface_t::addVertex(double x, double y, double z)
{
	if (xmlFile)
		put(std::string(lineStart) + "<p" + quoted("x", xmlText::number(x)) + quoted("y", xmlText::number(y)) +
		    quoted("z", xmlText::number(z)) + "/>\n");
	return 0;
}

void xmlInterface_t::addNormal(double nx, double ny, double nz)
{
	if (xmlFile)
		put(std::string(lineStart) + "<n" + quoted("x", xmlText::number(nx)) + quoted("y", xmlText::number(ny)) +
		    quoted("z", xmlText::number(nz)) + "/>\n");
}

void xmlInterface_t::putMaterialLine(const std::string& materialName)
{
	put(std::string(lineStart) + "<set_material" + quoted("sval", xmlText::escape(materialName)) + "/>\n");
}

// Writes a material line only when the material differs from that of the previous triangle:
// handles 1, 1, 2 give a line before the first and the third. An unknown handle returns false and
// leaves lastMaterial alone, and the triangle is then not written.
bool xmlInterface_t::writeMaterialChange(const material_t* mat)
{
	if (mat == lastMaterial) return true;
	const auto it = materialNames.find(mat);
	if (it == materialNames.end()) return false;
	putMaterialLine(it->second);
	lastMaterial = mat;
	return true;
}

bool xmlInterface_t::addTriangle(int a, int b, int c, int uv_a, int uv_b, int uv_c, const material_t* mat)
{
	if (!writeMaterialChange(mat)) return false;
	put(std::string(lineStart) + "<f" + quoted("a", num(a)) + quoted("b", num(b)) + quoted("c", num(c)) +
	    quoted("uv_a", num(uv_a)) + quoted("uv_b", num(uv_b)) + quoted("uv_c", num(uv_c)) + "/>\n");
	return intact();
}

bool xmlInterface_t::addTriangle(int a, int b, int c, const material_t* mat)
{
	if (!writeMaterialChange(mat)) return false;
	put(std::string(lineStart) + "<f" + quoted("a", num(a)) + quoted("b", num(b)) + quoted("c", num(c)) + "/>\n");
	return intact();
}

int xmlInterface_t::addUV(float u, float v)
{
	if (xmlFile)
		put(std::string(lineStart) + "<uv" + quoted("u", xmlText::number(u)) + quoted("v", xmlText::number(v)) +
		    "/>\n");
	// The index counts within the current mesh and advances even when nothing is written, so the
	// uv_a, uv_b and uv_c a caller passes on stay consistent.
	return uvCounter++;
}

bool xmlInterface_t::smoothMesh(unsigned int id, double angle)
{
	put("<smooth" + quoted("ID", num(id)) + quoted("angle", xmlText::number(angle)) + "/>\n");
	return intact();
}

// Opened and closed in one call, so it never goes on the openElements stack.
bool xmlInterface_t::addInstance(unsigned int baseObjectId, matrix4x4_t objToWorld)
{
	if (!xmlFile) return intact();
	put("\n<instance" + quoted("base_object_id", num(baseObjectId)) + " >\n\t");
	writeMatrix("transform", objToWorld);
	put("\n</instance>\n");
	return intact();
}

} // namespace tavrosa

// The caller owns the object; deleting it also finishes a document that is still open.
extern "C" tavrosa::xmlInterface_t* getTavrosXML()
{
	return new tavrosa::xmlInterface_t();
}
