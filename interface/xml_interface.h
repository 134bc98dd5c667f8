#ifndef TAVROSA_INTERFACE_XML_INTERFACE_H
#define TAVROSA_INTERFACE_XML_INTERFACE_H

// The XML scene writer: a render interface that records the scene-building calls as an XML scene
// file ("tavrosa.xml" unless setOutfile names another) instead of rendering. Nothing is rendered,
// no plug-in is loaded and no scene is built; material handles are counters, not objects.
//
// The document is open from startScene to render (which completes it), clearAll or destruction;
// calls while none is open write nothing. Texts from the caller are escaped and numbers keep
// every digit they need, so the file always reads back as the calls made: a document closed
// early, or a mesh never ended, still gets its closing tags.
//
// The document is written to a temporary file of its own beside the target (the file a link
// leads to) and replaces it in one rename once it is complete, so the previous file stays whole
// until then, a full disk never leaves a cut file, and of writers working on one file at once
// each puts a whole document in place. (A target that is a device or a pipe is written in place.)
// A failed write ends the document: the temporary goes, an error line says so, the calls that
// answer with a bool answer false until the document ends, and writeFailed() tells it afterwards.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interface/tavros_interface.h"

namespace tavrosa {

namespace platform {
class fileReplacement_t;
}

class xmlInterface_t : public tavrosInterface_t
{
public:
	xmlInterface_t();
	xmlInterface_t(const xmlInterface_t&) = delete;
	xmlInterface_t& operator=(const xmlInterface_t&) = delete;
	~xmlInterface_t() override;

	void loadPlugins(const char* path) override;

	bool startGeometry() override;
	bool endGeometry() override;
	unsigned int getNextFreeID() override;
	bool startTriMesh(unsigned int id, int vertices, int triangles, bool hasOrco, bool hasUV = false, int type = 0,
	                  int objPassIndex = 0) override;
	bool startCurveMesh(unsigned int id, int vertices, int objPassIndex = 0) override;
	bool startTriMeshPtr(unsigned int* id, int vertices, int triangles, bool hasOrco, bool hasUV = false, int type = 0,
	                     int objPassIndex = 0) override;
	bool endTriMesh() override;
	bool endCurveMesh(const material_t* mat, float strandStart, float strandEnd, float strandShape) override;
	int addVertex(double x, double y, double z, double ox, double oy, double oz) override;
	int addVertex(double x, double y, double z) override;
	void addNormal(double nx, double ny, double nz) override;
	bool addTriangle(int a, int b, int c, int uv_a, int uv_b, int uv_c, const material_t* mat) override;
	bool addTriangle(int a, int b, int c, const material_t* mat) override;
	int addUV(float u, float v) override;
	bool smoothMesh(unsigned int id, double angle) override;
	bool addInstance(unsigned int baseObjectId, matrix4x4_t objToWorld) override;

	light_t* createLight(const char* name) override;
	texture_t* createTexture(const char* name) override;
	material_t* createMaterial(const char* name) override;
	camera_t* createCamera(const char* name) override;
	background_t* createBackground(const char* name) override;
	integrator_t* createIntegrator(const char* name) override;
	VolumeRegion* createVolumeRegion(const char* name) override;
	unsigned int createObject(const char* name) override;

	void clearAll() override;
	// Writes the render element and completes the document; output and bar are not used.
	void render(colorOutput_t& output, progressBar_t* pb = nullptr) override;
	// Opens the file and starts the document; a document still open is completed first.
	bool startScene(int type = 0) override;
	// Both write the main map and then clear it.
	bool setLoggingAndBadgeSettings() override;
	bool setupRenderPasses() override;

	virtual void setOutfile(const char* name);

	void setXMLColorSpace(std::string name, float gamma);

	// True from a failed open, write or replacement of the scene file until the next startScene:
	// the document did not reach its file, and whatever file was there before is still there.
	bool writeFailed() const { return writeError; }

protected:
	void writeParamMap(const paraMap_t& map, int indent);
	void writeParamList(int indent);

	// The element of a named object: start tag with the escaped name, the main map, end tag.
	void writeObject(const char* element, const std::string& name, bool withList = false);
	// Writes the piece when the file is open; a failed write ends the document.
	void put(const std::string& piece);
	// Ends the document after a failed write: logs why, closes and removes the temporary.
	void abandonDocument(const char* what, int error);
	// False while the open document has lost a write: what the bool calls answer.
	bool intact() const { return !documentOpen || xmlFile; }
	void writeMatrix(const std::string& name, const matrix4x4_t& m);
	// The mesh start tag (idAttribute: the id attribute, or empty) and a fresh mesh state.
	void openMesh(const std::string& idAttribute, int vertices, int triangles, bool hasOrco, bool hasUV, int type,
	              int objPassIndex);
	// The set_material element naming the material.
	void putMaterialLine(const std::string& materialName);
	// The set_material element for the handle, when it is known; false when it is not.
	bool writeMaterialChange(const material_t* mat);
	// End tags of the meshes and curves still open, innermost first.
	void closeOpenElements();
	// Closes what is still open (meshes, curves, the scene) and the file, and puts the finished
	// file in place of the target; failures are logged and set writeError.
	void finishDocument();

	std::map<const material_t*, std::string> materialNames;
	// The open document's file: a temporary beside the target that replaces it when the document
	// is complete, or the target itself when it is a device or a pipe.
	std::unique_ptr<platform::fileReplacement_t> replacement;
	// The open document's stream (null when none is open or a write failed).
	std::FILE* xmlFile = nullptr;
	// From a successful startScene until the document ends, also after a failed write.
	bool documentOpen = false;
	bool writeError = false;
	// The open document's file name: outFileName when its startScene ran.
	std::string targetFileName;
	std::string outFileName;
	const material_t* lastMaterial;
	int materialCounter;
	int uvCounter;
	int objectCounter;
	float xmlGamma;
	colorSpaces_t xmlColorSpace;
	// Geometry elements whose end tag is still due, innermost last.
	std::vector<std::string> openElements;
};

} // namespace tavrosa

extern "C" tavrosa::xmlInterface_t* getTavrosXML();

#endif
