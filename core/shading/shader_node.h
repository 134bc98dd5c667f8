#ifndef TAVROSA_CORE_SHADING_SHADER_NODE_H
#define TAVROSA_CORE_SHADING_SHADER_NODE_H

// Shader nodes and node materials. A shader node computes one value (a colour and a scalar) per
// hit from its inputs; nodes are plug-ins created by type name through the render environment.
// nodeMaterial_t builds a material's node graph from its list of parameter maps, orders it so
// every node comes after its inputs, and evaluates it per hit into a flat array of values.

#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/foundation/color.h"
#include "core/foundation/params.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"

namespace tavrosa {

class renderEnvironment_t;
class shaderNode_t;

// One node's result: 20 bytes, so a hit's values form one contiguous array.
struct nodeValue_t
{
	nodeValue_t() : color(0.f, 0.f, 0.f, 1.f), scalar(0.f) {}
	nodeValue_t(const colorA_t& c, float f) : color(c), scalar(f) {}

	colorA_t color;
	float scalar;
};

static_assert(sizeof(nodeValue_t) == 20, "node values are packed five floats");

// The values of one hit, one element per node of the evaluation order, addressed by the nodes'
// result indices. The memory belongs to the caller.
struct nodeStack_t
{
	// data: at least the material's nodeStackBytes bytes, aligned for floats.
	explicit nodeStack_t(void* data) : values(static_cast<nodeValue_t*>(data)) {}

	const nodeValue_t& operator()(unsigned index) const { return values[index]; }
	nodeValue_t& operator[](unsigned index) { return values[index]; }

	nodeValue_t* values;
};

// Looks input nodes up by name while nodes bind their inputs.
class nodeFinder_t
{
public:
	virtual const shaderNode_t* operator()(const std::string& name) const = 0;
	virtual ~nodeFinder_t() = default;
};

class shaderNode_t
{
public:
	shaderNode_t() : resultIndex(0) {}
	shaderNode_t(const shaderNode_t&) = default;
	shaderNode_t& operator=(const shaderNode_t&) = default;

	virtual ~shaderNode_t() = default;
	// Evaluation with the pair of directions; the engine itself never calls it.
	virtual void eval(nodeStack_t& stack, const renderState_t& state, const surfacePoint_t& sp,
	                  const vector3d_t& wo, const vector3d_t& wi) const = 0;
	// Writes the node's value, and nothing else, into its element of the stack.
	virtual void eval(nodeStack_t& stack, const renderState_t& state, const surfacePoint_t& sp) const = 0;
	// Writes the node's slopes (red: d/dNU, green: d/dNV); by default all zeros.
	virtual void evalDerivative(nodeStack_t& stack, const renderState_t& state, const surfacePoint_t& sp) const;
	virtual bool isViewDependant() const { return false; }
	// Reads the node's own parameters and resolves its inputs by name; false when the node
	// cannot be configured.
	virtual bool bindInputs(const paraMap_t& params, const nodeFinder_t& find) = 0;
	// Appends the nodes this one reads and returns true; a node without inputs returns false.
	virtual bool getDependencies(std::vector<const shaderNode_t*>& dependencies) const;

	colorA_t getColor(const nodeStack_t& stack) const { return stack(resultIndex).color; }
	float getScalar(const nodeStack_t& stack) const { return stack(resultIndex).scalar; }
	void getDerivative(const nodeStack_t& stack, float& du, float& dv) const
	{
		du = stack(resultIndex).color.R;
		dv = stack(resultIndex).color.G;
	}

	// Position of the node's value in the stack; meaningful once the material ordered its nodes.
	unsigned resultIndex;
};

// The finder over a node material's table of nodes by name; does not own the table.
class sNodeFinder_t : public nodeFinder_t
{
public:
	explicit sNodeFinder_t(const std::map<std::string, shaderNode_t*>& table) : nodeTable(&table) {}
	const shaderNode_t* operator()(const std::string& name) const override;

protected:
	const std::map<std::string, shaderNode_t*>* nodeTable;
};

// Flags of filterNodes.
enum nodeViewFilter_t : int
{
	VIEW_DEP = 1,
	VIEW_INDEP = 2
};

class nodeMaterial_t : public material_t
{
public:
	nodeMaterial_t();
	// The material owns its nodes, so it is not copied.
	nodeMaterial_t(const nodeMaterial_t&) = delete;
	nodeMaterial_t& operator=(const nodeMaterial_t&) = delete;
	~nodeMaterial_t() override;

protected:
	// Creates the nodes of every "shader_node" map of the list through the environment's factories
	// and binds their inputs. On any error every node is deleted and the result is false.
	bool loadNodes(const std::list<paraMap_t>& paramsList, renderEnvironment_t& env);
	// For every named input of nodeDefs that params names as a string, the node of that name
	// becomes the input and is appended to roots.
	void parseNodes(const paraMap_t& params, std::vector<shaderNode_t*>& roots,
	                std::map<std::string, shaderNode_t*>& nodeDefs);
	// The evaluation order of everything the roots depend on, the result indices and the stack
	// size. A dependency cycle is cut where it closes, with a warning.
	void solveNodesOrder(const std::vector<shaderNode_t*>& roots);
	// Adds root and everything it depends on to nodes, then puts nodes in evaluation order.
	void getNodeList(const shaderNode_t* root, std::vector<shaderNode_t*>& nodes);
	// Appends the nodes of input that are view dependent (flags & VIEW_DEP) or independent
	// (flags & VIEW_INDEP).
	void filterNodes(const std::vector<shaderNode_t*>& input, std::vector<shaderNode_t*>& output, int flags);
	void evalNodes(const renderState_t& state, const surfacePoint_t& sp, const std::vector<shaderNode_t*>& nodes,
	               nodeStack_t& stack) const;
	// Differentiates bumpChain and tilts the shading frame by bumpNode's slopes.
	void evalBump(nodeStack_t& stack, const renderState_t& state, surfacePoint_t& sp,
	              const shaderNode_t* bumpNode) const;

	std::vector<shaderNode_t*> createdNodes;
	std::vector<shaderNode_t*> orderedNodes;
	std::vector<shaderNode_t*> viewDependentNodes;
	std::vector<shaderNode_t*> viewIndependentNodes;
	std::vector<shaderNode_t*> bumpChain;
	std::map<std::string, shaderNode_t*> nodeTable;  // owned
	unsigned nodeStackBytes;

private:
	void deleteNodes();
	const std::string& nodeName(const shaderNode_t* node) const;
};

} // namespace tavrosa

#endif
