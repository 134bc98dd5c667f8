/*
 * Builds a material's graph of shader nodes and runs it for a hit. loadNodes creates and binds the
 * nodes, parseNodes picks the roots that the material's inputs name, and solveNodesOrder sorts
 * what the roots reach so that inputs precede their users. getNodeList and filterNodes cut
 * sublists out of that order, which evalNodes and evalBump walk. Nodes pass values through the
 * stack, at their result indices, so the order must be solved before anything is evaluated.
 * nodeTable owns the nodes; the other lists hold plain pointers to them.
 */
#include "core/shading/shader_node.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"

namespace tavrosa {

// getDerivative reads red and green of this element, so a node without an override of its own adds
// no tilt.
void shaderNode_t::evalDerivative(nodeStack_t& stack, const renderState_t&, const surfacePoint_t&) const
{
	stack[resultIndex] = nodeValue_t(colorA_t(0.f), 0.f);
}

// False tells both graph walks to disregard the list, which stays untouched here.
bool shaderNode_t::getDependencies(std::vector<const shaderNode_t*>&) const
{
	return false;
}

// An unknown name gives null, so a node binding its inputs has to test the result.
const shaderNode_t* sNodeFinder_t::operator()(const std::string& name) const
{
	const auto it = nodeTable->find(name);
	return it != nodeTable->end() ? it->second : nullptr;
}

nodeMaterial_t::nodeMaterial_t() : nodeStackBytes(0) {}

nodeMaterial_t::~nodeMaterial_t()
{
	deleteNodes();
}

// Serves the destructor and a failed loadNodes alike. Deleting goes through the table alone, and
// clearing it makes a second call harmless.
void nodeMaterial_t::deleteNodes()
{
	for (auto& entry : nodeTable) delete entry.second;
	nodeTable.clear();
	createdNodes.clear();
	// The lists only point into the table.
	orderedNodes.clear();
	viewDependentNodes.clear();
	viewIndependentNodes.clear();
	bumpChain.clear();
	nodeStackBytes = 0;
}

// A linear search from node back to name, used for log messages. The reference points at a key of
// the table, so it lasts only as long as that entry.
const std::string& nodeMaterial_t::nodeName(const shaderNode_t* node) const
{
	static const std::string unnamed = "<unnamed>";
	for (const auto& entry : nodeTable)
		if (entry.second == node) return entry.first;
	return unnamed;
}

// Works in two passes: all nodes exist before the first one binds its inputs, so a node may name
// another that comes later in the list.
bool nodeMaterial_t::loadNodes(const std::list<paraMap_t>& paramsList, renderEnvironment_t& env)
{
	bool error = false;
	// The map each created node came from, for its configuration.
	std::vector<const paraMap_t*> nodeParams;

	for (const paraMap_t& params : paramsList)
	{
		std::string element;
		if (params.lookupValue("element", element))
		{
			if (element != "shader_node") continue;
		}
		else tavLog.out(VL_WARNING) << "NodeMaterial: No element type given; assuming shader node" << std::endl;

		std::string name;
		if (!params.lookupValue("name", name))
		{
			tavLog.out(VL_ERROR) << "NodeMaterial: Name of shader node not specified!" << std::endl;
			error = true;
			break;
		}
		// Tested before the factory runs: overwriting the entry would lose the only owning pointer
		// to the earlier node.
		if (nodeTable.find(name) != nodeTable.end())
		{
			tavLog.out(VL_ERROR) << "NodeMaterial: Multiple nodes with identically names!" << std::endl;
			error = true;
			break;
		}
		std::string type;
		if (!params.lookupValue("type", type))
		{
			tavLog.out(VL_ERROR) << "NodeMaterial: Type of shader node not specified!" << std::endl;
			error = true;
			break;
		}
		shader_factory_t* factory = env.getShaderNodeFactory(type);
		if (!factory)
		{
			tavLog.out(VL_ERROR) << "NodeMaterial: Don't know how to create shader node of type '" << type << "'!"
			                     << std::endl;
			error = true;
			break;
		}
		shaderNode_t* node = factory(params, env);
		if (!node)
		{
			tavLog.out(VL_ERROR) << "NodeMaterial: No shader node was constructed by plugin '" << type << "'!"
			                     << std::endl;
			error = true;
			break;
		}
		// From here the table owns the node, so the cleanup below frees it if a later map or a
		// binding fails.
		nodeTable[name] = node;
		createdNodes.push_back(node);
		// Points into paramsList, which stays unchanged during the call. Index i pairs node and
		// map provided createdNodes was empty on entry.
		nodeParams.push_back(&params);
		tavLog.out(VL_VERBOSE) << "NodeMaterial: Added ShaderNode '" << name << "'! ("
		                       << static_cast<const void*>(node) << ")" << std::endl;
	}

	if (!error)
	{
		const sNodeFinder_t finder(nodeTable);
		for (size_t i = 0; i < createdNodes.size(); ++i)
		{
			if (createdNodes[i]->bindInputs(*nodeParams[i], finder)) continue;
			tavLog.out(VL_ERROR) << "NodeMaterial: Shader node configuration failed! (n=" << static_cast<int>(i)
			                     << ")" << std::endl;
			error = true;
			break;
		}
	}

	if (error)
	{
		deleteNodes();
		return false;
	}
	return true;
}

// The keys of nodeDefs are parameter names; the strings found under them are node names. An absent
// parameter or unknown node leaves the entry as it was. Two inputs naming one node append it to
// roots twice, which solveNodesOrder tolerates.
void nodeMaterial_t::parseNodes(const paraMap_t& params, std::vector<shaderNode_t*>& roots,
                                std::map<std::string, shaderNode_t*>& nodeDefs)
{
	for (auto& def : nodeDefs)
	{
		std::string name;
		if (!params.lookupValue(def.first, name)) continue;
		const auto it = nodeTable.find(name);
		if (it != nodeTable.end())
		{
			def.second = it->second;
			roots.push_back(it->second);
		}
		else tavLog.out(VL_WARNING) << "Shader node " << def.first << " '" << name << "' does not exist!" << std::endl;
	}
}

// Depth-first walk that lists a node once its dependencies are finished. If A reads B and C, and B
// reads C, root A gives the order C, B, A with indices 0, 1, 2 and a stack of 3 x 20 = 60 bytes.
void nodeMaterial_t::solveNodesOrder(const std::vector<shaderNode_t*>& roots)
{
	// The walk keeps its own marks and stack: a node's result index is not trusted before the
	// order exists, a dependency that is no node of this material is never followed, and a long
	// chain cannot overflow the call stack.
	enum mark_t
	{
		// On the walk's stack, so meeting it again closes a cycle. A node without a mark has not
		// been visited.
		inProgress,
		done
	};
	std::unordered_map<const shaderNode_t*, mark_t> marks;
	std::unordered_set<const shaderNode_t*> own(createdNodes.begin(), createdNodes.end());
	// Unreached nodes keep index 0, which they share with the first ordered node, so they must
	// stay out of evaluation lists.
	for (shaderNode_t* node : createdNodes) node->resultIndex = 0;
	// Ordering twice must not list a node twice.
	orderedNodes.clear();

	struct frame_t
	{
		shaderNode_t* node;
		std::vector<const shaderNode_t*> deps;
		size_t next;
	};
	std::vector<frame_t> stack;

	auto enter = [&](shaderNode_t* node) {
		marks[node] = inProgress;
		frame_t f{node, {}, 0};
		if (!node->getDependencies(f.deps)) f.deps.clear();
		stack.push_back(std::move(f));
	};

	for (shaderNode_t* root : roots)
	{
		if (!root || !own.count(root))
		{
			tavLog.out(VL_WARNING) << "NodeMaterial: Ignoring a root that is not a node of this material!"
			                       << std::endl;
			continue;
		}
		if (marks.count(root)) continue;
		enter(root);
		while (!stack.empty())
		{
			// Fetched anew on each pass, because enter may reallocate the stack and leave the old
			// reference dangling.
			frame_t& top = stack.back();
			if (top.next < top.deps.size())
			{
				const shaderNode_t* dep = top.deps[top.next++];
				if (!dep || !own.count(dep))
				{
					tavLog.out(VL_WARNING) << "NodeMaterial: Shader node '" << nodeName(top.node)
					                       << "' depends on a node that does not exist; dependency ignored"
					                       << std::endl;
					continue;
				}
				const auto m = marks.find(dep);
				if (m == marks.end())
				{
					// Owned nodes are the table's, so the non-const pointer is at hand there.
					enter(const_cast<shaderNode_t*>(dep));
				}
				else if (m->second == inProgress)
				{
					// Only the edge is dropped: both nodes still enter the order, top.node ahead
					// of dep.
					tavLog.out(VL_WARNING) << "NodeMaterial: Dependency cycle cut between '" << nodeName(top.node)
					                       << "' and '" << nodeName(dep) << "'!" << std::endl;
				}
				continue;
			}
			marks[top.node] = done;
			orderedNodes.push_back(top.node);
			stack.pop_back();
		}
	}

	if (orderedNodes.size() < createdNodes.size())
		tavLog.out(VL_WARNING) << "NodeMaterial: Unreachable nodes!" << std::endl;
	for (size_t i = 0; i < orderedNodes.size(); ++i) orderedNodes[i]->resultIndex = static_cast<unsigned>(i);
	nodeStackBytes = static_cast<unsigned>(sizeof(nodeValue_t) * orderedNodes.size());
}

// Accumulates over calls, since the nodes already in the list are kept. Needs solveNodesOrder
// first: the result is drawn from orderedNodes and is empty without it. A null root merely sorts
// the list.
void nodeMaterial_t::getNodeList(const shaderNode_t* root, std::vector<shaderNode_t*>& nodes)
{
	std::unordered_set<const shaderNode_t*> reached(nodes.begin(), nodes.end());
	std::vector<const shaderNode_t*> pending;
	if (root) pending.push_back(root);
	std::vector<const shaderNode_t*> deps;
	// Each node is expanded once, so cycles end the walk instead of repeating it.
	std::unordered_set<const shaderNode_t*> expanded;
	while (!pending.empty())
	{
		const shaderNode_t* node = pending.back();
		pending.pop_back();
		if (!node || !expanded.insert(node).second) continue;
		reached.insert(node);
		deps.clear();
		if (node->getDependencies(deps))
			for (const shaderNode_t* dep : deps)
				if (dep && !expanded.count(dep)) pending.push_back(dep);
	}
	// Rebuilding from orderedNodes yields the evaluation order and drops duplicates as well as
	// nodes that were never ordered.
	nodes.clear();
	for (shaderNode_t* node : orderedNodes)
		if (reached.count(node)) nodes.push_back(node);
}

// Keeps the relative order of input, so an ordered list stays fit for evaluation. The output is
// not cleared first.
void nodeMaterial_t::filterNodes(const std::vector<shaderNode_t*>& input, std::vector<shaderNode_t*>& output,
                                 int flags)
{
	for (shaderNode_t* node : input)
	{
		if (node->isViewDependant())
		{
			if (flags & VIEW_DEP) output.push_back(node);
		}
		else if (flags & VIEW_INDEP) output.push_back(node);
	}
}

// A node's inputs must come earlier in the list or already be in the stack from a previous call
// for the same hit.
void nodeMaterial_t::evalNodes(const renderState_t& state, const surfacePoint_t& sp,
                               const std::vector<shaderNode_t*>& nodes, nodeStack_t& stack) const
{
	for (const shaderNode_t* node : nodes) node->eval(stack, state, sp);
}

// bumpChain must be in evaluation order and include bumpNode, whose element supplies the slopes.
// The default evalDerivative writes to the same element as eval, so ordinary values of these nodes
// have to be computed after this call.
void nodeMaterial_t::evalBump(nodeStack_t& stack, const renderState_t& state, surfacePoint_t& sp,
                              const shaderNode_t* bumpNode) const
{
	// Without a bump node there are no slopes to apply.
	if (!bumpNode) return;
	for (const shaderNode_t* node : bumpChain) node->evalDerivative(stack, state, sp);
	float du = 0.f, dv = 0.f;
	bumpNode->getDerivative(stack, du, dv);
	applyBump(sp, du, dv);
}

} // namespace tavrosa
