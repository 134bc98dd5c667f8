// Node materials: building nodes from parameter-map lists through the environment's factories,
// binding named inputs, ordering (chains, shared inputs, unreachable nodes, cycles), node lists,
// the view filter, evaluation into a node stack, and bump slopes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/shading/shader_node.h"
#include "tests/common/memory_log.h"

using namespace tavrosa;
using tavrosa_test::logCount;

namespace {

// Counts the sumNode_t objects alive, slopeNode_t included, because construction and destruction
// go through the base class. The refusal cases and the fixture's TearDown compare it with zero to
// prove that a material deletes the nodes the factories handed it. It is a plain int, so nodes
// must be created and deleted on one thread.
int liveNodes = 0;

// value = "value" + the scalars of its inputs "in1", "in2"; fails to bind when "fail" is true or
// an input names no node.
class sumNode_t : public shaderNode_t
{
public:
	sumNode_t() { ++liveNodes; }
	~sumNode_t() override { --liveNodes; }
	// Ignores the two directions and forwards, so a node flagged "view" yields the same value as
	// one without the flag; only the view filter tells them apart.
	void eval(nodeStack_t& stack, const renderState_t& state, const surfacePoint_t& sp, const vector3d_t&,
	          const vector3d_t&) const override
	{
		eval(stack, state, sp);
	}
	// Reads each input's scalar from the stack instead of evaluating the input, so inputs must
	// have been evaluated into the same stack earlier, and resultIndex must already be assigned by
	// solveNodesOrder. The sum goes into all three colour channels and the scalar.
	void eval(nodeStack_t& stack, const renderState_t&, const surfacePoint_t&) const override
	{
		float v = value;
		for (const shaderNode_t* in : inputs) v += in->getScalar(stack);
		stack[resultIndex] = nodeValue_t(colorA_t(v, v, v, 1.f), v);
	}
	bool isViewDependant() const override { return viewDependent; }
	// An input may name a node that appears later in the list, as in the chain a <- b <- c, so
	// binding relies on every node being findable by then. Inputs are stored as in1, then in2, and
	// the ordering test depends on that sequence.
	bool bindInputs(const paraMap_t& params, const nodeFinder_t& find) override
	{
		bool fail = false;
		params.lookupValue("fail", fail);
		params.lookupValue("value", value);
		params.lookupValue("view", viewDependent);
		for (const char* key : {"in1", "in2"})
		{
			std::string name;
			// An absent input is simply skipped, whereas a name that finds no node fails the whole
			// binding.
			if (!params.lookupValue(key, name)) continue;
			const shaderNode_t* in = find(name);
			if (!in) return false;
			inputs.push_back(in);
		}
		return !fail;
	}
	// Appends to deps without clearing it and returns whether this node has inputs at all; the
	// edges reported here are what the material's ordering and node lists follow.
	bool getDependencies(std::vector<const shaderNode_t*>& deps) const override
	{
		deps.insert(deps.end(), inputs.begin(), inputs.end());
		return !inputs.empty();
	}
	// Borrowed pointers: the material deletes the nodes, so the destructor leaves these alone. In
	// a cycle two nodes point at each other, which would make deletion through inputs run in
	// circles.
	std::vector<const shaderNode_t*> inputs;
	float value = 0.f;
	bool viewDependent = false;
};

// Slopes (du, dv) = ("du", "dv"), for bump tests.
class slopeNode_t : public sumNode_t
{
public:
	// Packs the slopes into the colour, du in the first channel and dv in the second, and writes
	// them to the same slot that eval uses, so a later call of either replaces the earlier result.
	void evalDerivative(nodeStack_t& stack, const renderState_t&, const surfacePoint_t&) const override
	{
		stack[resultIndex] = nodeValue_t(colorA_t(du, dv, 0.f, 0.f), 0.f);
	}
	// Reads its own keys first, then lets the base handle value, inputs and the "fail" switch,
	// whose result decides whether binding succeeds.
	bool bindInputs(const paraMap_t& params, const nodeFinder_t& find) override
	{
		params.lookupValue("du", du);
		params.lookupValue("dv", dv);
		return sumNode_t::bindInputs(params, find);
	}
	float du = 0.f, dv = 0.f;
};

// Ignores the parameters because the node gets them later through bindInputs. The caller takes
// ownership of the returned node.
shaderNode_t* sumFactory(const paraMap_t&, renderEnvironment_t&)
{
	return new sumNode_t;
}
shaderNode_t* slopeFactory(const paraMap_t&, renderEnvironment_t&)
{
	return new slopeNode_t;
}
// Registered but yields no node, to reach the refusal that differs from an unknown type.
shaderNode_t* nullFactory(const paraMap_t&, renderEnvironment_t&)
{
	return nullptr;
}

// A node material that opens its protected operations to the tests.
class testNodeMaterial_t : public nodeMaterial_t
{
public:
	// The tests drive the node operations directly, so this material reports no BSDF components
	// and its evaluation and sampling return black.
	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& f) const override { f = 0; }
	color_t evalBSDF(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&, unsigned,
	                 bool) const override
	{
		return color_t(0.f);
	}
	color_t sample(const renderState_t&, const surfacePoint_t&, const vector3d_t&, vector3d_t&, sample_t&,
	               float&) const override
	{
		return color_t(0.f);
	}
	using nodeMaterial_t::bumpChain;
	using nodeMaterial_t::createdNodes;
	using nodeMaterial_t::evalBump;
	using nodeMaterial_t::evalNodes;
	using nodeMaterial_t::filterNodes;
	using nodeMaterial_t::getNodeList;
	using nodeMaterial_t::loadNodes;
	using nodeMaterial_t::nodeStackBytes;
	using nodeMaterial_t::nodeTable;
	using nodeMaterial_t::orderedNodes;
	using nodeMaterial_t::parseNodes;
	using nodeMaterial_t::solveNodesOrder;
	// Uses at(), so a misspelt name throws instead of adding a null entry to the table, as
	// operator[] would.
	shaderNode_t* node(const std::string& name) { return nodeTable.at(name); }
	// Turns the ordered pointers back into names by searching nodeTable for each one, which lets a
	// test compare orders as readable strings.
	std::vector<std::string> order() const
	{
		std::vector<std::string> names;
		for (const shaderNode_t* n : orderedNodes)
			for (const auto& e : nodeTable)
				if (e.second == n) names.push_back(e.first);
		return names;
	}
};

// Empty input names are left out of the map rather than stored, so bindInputs sees them as absent
// and not as references to a node with an empty name.
paraMap_t nodeMap(const std::string& name, const std::string& in1 = "", const std::string& in2 = "",
                  float value = 0.f, const std::string& type = "sum")
{
	paraMap_t p;
	p["element"] = std::string("shader_node");
	p["name"] = name;
	p["type"] = type;
	p["value"] = value;
	if (!in1.empty()) p["in1"] = in1;
	if (!in2.empty()) p["in2"] = in2;
	return p;
}

class NodeMaterial : public ::testing::Test
{
protected:
	void SetUp() override
	{
		env.registerFactory("sum", &sumFactory);
		env.registerFactory("slope", &slopeFactory);
		env.registerFactory("null", &nullFactory);
		// The log outlives a single test, so lines from an earlier one would otherwise be counted
		// by logCount.
		tavLog.clearMemoryLog();
	}
	// Runs after the test body has returned, when its local materials are already destroyed; a
	// material kept in the fixture would still hold its nodes here.
	void TearDown() override { EXPECT_EQ(liveNodes, 0) << "every node is deleted with its material"; }

	// Loads the maps, then orders from the given roots.
	void build(testNodeMaterial_t& mat, const std::list<paraMap_t>& maps, const std::vector<std::string>& roots)
	{
		// ASSERT_TRUE returns from the enclosing function without a value, so this helper has to
		// be void.
		ASSERT_TRUE(mat.loadNodes(maps, env));
		std::vector<shaderNode_t*> r;
		// Keeps the caller's sequence of roots, since the evaluation order depends on it: roots
		// r1, r2 sharing s give s, r1, r2.
		for (const std::string& n : roots) r.push_back(mat.node(n));
		mat.solveNodesOrder(r);
	}

	renderEnvironment_t env;
};

} // namespace

// Loading is all or nothing: one bad map makes loadNodes return false and discard the nodes
// already built from the good maps before it.
TEST_F(NodeMaterial, LoadingAndItsRefusals)
{
	{
		testNodeMaterial_t mat;
		EXPECT_TRUE(mat.loadNodes({}, env)) << "no maps, no nodes";
		EXPECT_TRUE(mat.nodeTable.empty());
	}
	paraMap_t noName = nodeMap("x");
	// Replaces the string with a number: the key exists but has the wrong type, and that must be
	// refused like a missing name. noType does the same for the type.
	noName["name"] = 5;
	paraMap_t noType = nodeMap("x");
	noType["type"] = 1.5;
	paraMap_t failing = nodeMap("c");
	failing["fail"] = true;
	struct Case
	{
		const char* what;
		std::list<paraMap_t> maps;
		// Expected exactly once at error level. The n in the binding message counts from zero: the
		// third map fails with n=2, the first with n=0.
		const char* errorLine;
	} cases[] = {
	    {"name twice", {nodeMap("a"), nodeMap("b"), nodeMap("a")}, "NodeMaterial: Multiple nodes with identically names!"},
	    {"name not a string", {nodeMap("a"), noName}, "NodeMaterial: Name of shader node not specified!"},
	    {"type not a string", {nodeMap("a"), noType}, "NodeMaterial: Type of shader node not specified!"},
	    {"unknown type", {nodeMap("a"), nodeMap("b", "", "", 0.f, "marble")},
	     "NodeMaterial: Don't know how to create shader node of type 'marble'!"},
	    {"factory gives nothing", {nodeMap("a"), nodeMap("b", "", "", 0.f, "null")},
	     "NodeMaterial: No shader node was constructed by plugin 'null'!"},
	    {"third node fails to bind", {nodeMap("a"), nodeMap("b"), failing, nodeMap("d")},
	     "NodeMaterial: Shader node configuration failed! (n=2)"},
	    {"an input names no node", {nodeMap("a", "ghost")}, "NodeMaterial: Shader node configuration failed! (n=0)"},
	};
	for (const Case& c : cases)
	{
		tavLog.clearMemoryLog();
		testNodeMaterial_t mat;
		EXPECT_FALSE(mat.loadNodes(c.maps, env)) << c.what;
		EXPECT_EQ(logCount(c.errorLine, VL_ERROR), 1) << c.what;
		EXPECT_TRUE(mat.nodeTable.empty()) << c.what;
		EXPECT_TRUE(mat.createdNodes.empty()) << c.what;
		// Checked while mat is still in scope, so the nodes must have been deleted by the failed
		// load itself and not by the material's destructor.
		EXPECT_EQ(liveNodes, 0) << c.what << ": no node left behind";
	}
}

TEST_F(NodeMaterial, ElementWordsAndTheAddedLine)
{
	// The type "marble" has no factory, so the load would fail if this map were not skipped on
	// account of its element word.
	paraMap_t foreign = nodeMap("skip");
	foreign["element"] = std::string("material");
	foreign["type"] = std::string("marble"); // never looked at
	paraMap_t untagged = nodeMap("b", "a");
	untagged["element"] = 3;
	paraMap_t bare = nodeMap("c");
	paraMap_t withoutElement;
	// Copies everything except "element", giving a map where the key is absent, in contrast to
	// untagged, where it holds a number.
	for (const auto& e : bare.getDict())
		if (e.first != "element") withoutElement[e.first] = e.second;

	testNodeMaterial_t mat;
	ASSERT_TRUE(mat.loadNodes({nodeMap("a", "", "", 2.f), foreign, untagged, withoutElement}, env));
	EXPECT_EQ(mat.nodeTable.size(), 3u);
	EXPECT_EQ(mat.nodeTable.count("skip"), 0u);
	// One warning for the numeric element and one for the absent one; both maps still become
	// nodes, which with "a" makes three.
	EXPECT_EQ(logCount("NodeMaterial: No element type given; assuming shader node", VL_WARNING), 2);
	// The text stops after 0x because the address that follows differs from run to run.
	EXPECT_EQ(logCount("NodeMaterial: Added ShaderNode 'a'! (0x", VL_VERBOSE), 1);
	// Each node was bound with its own map.
	const auto* b = static_cast<const sumNode_t*>(mat.node("b"));
	ASSERT_EQ(b->inputs.size(), 1u);
	EXPECT_EQ(b->inputs[0], mat.node("a"));
	EXPECT_EQ(static_cast<const sumNode_t*>(mat.node("a"))->value, 2.f);
}

TEST_F(NodeMaterial, NamedInputsBecomeRoots)
{
	testNodeMaterial_t mat;
	ASSERT_TRUE(mat.loadNodes({nodeMap("tex"), nodeMap("mix")}, env));
	// The keys say which parameters to look up, and the values receive the nodes found. A std::map
	// iterates in key order, so bump's node precedes diffuse's among the roots although diffuse is
	// set first below.
	std::map<std::string, shaderNode_t*> defs{{"bump", nullptr}, {"diffuse", nullptr}, {"glossy", nullptr},
	                                          {"mirror", nullptr}};
	paraMap_t params;
	params["diffuse"] = std::string("mix");
	params["glossy"] = std::string("nope");
	params["mirror"] = 0.5; // not a string: left alone
	params["bump"] = std::string("tex");
	std::vector<shaderNode_t*> roots;
	mat.parseNodes(params, roots, defs);
	ASSERT_EQ(roots.size(), 2u);
	EXPECT_EQ(roots[0], mat.node("tex")) << "in the key order of the definitions";
	EXPECT_EQ(roots[1], mat.node("mix"));
	EXPECT_EQ(defs["diffuse"], mat.node("mix"));
	// An unknown name costs only a warning: the entry stays null and no root is added.
	EXPECT_EQ(defs["glossy"], nullptr);
	EXPECT_EQ(defs["mirror"], nullptr);
	EXPECT_EQ(logCount("Shader node glossy 'nope' does not exist!", VL_WARNING), 1);
}

// The expected orders are depth-first with inputs before their reader, and a link back to a node
// still being visited is cut. In the long cycle, a leads to b and then c, whose link to a is cut;
// so c and b are placed, then d, whose input c is already there, and finally a.
TEST_F(NodeMaterial, Ordering)
{
	struct Case
	{
		const char* what;
		std::list<paraMap_t> maps;
		std::vector<std::string> roots;
		std::vector<std::string> order;
		bool unreachable, cycle;
	} cases[] = {
	    {"chain a <- b <- c", {nodeMap("a", "b"), nodeMap("b", "c"), nodeMap("c")}, {"a"}, {"c", "b", "a"}, false, false},
	    {"shared input listed once",
	     {nodeMap("r1", "s"), nodeMap("r2", "s"), nodeMap("s")}, {"r1", "r2"}, {"s", "r1", "r2"}, false, false},
	    {"inputs in the order given", {nodeMap("a", "c", "b"), nodeMap("b"), nodeMap("c")}, {"a"}, {"c", "b", "a"},
	     false, false},
	    {"a root that is another's input", {nodeMap("a", "b"), nodeMap("b")}, {"b", "a"}, {"b", "a"}, false, false},
	    {"unreachable node", {nodeMap("a"), nodeMap("lonely")}, {"a"}, {"a"}, true, false},
	    {"cycle a <-> b", {nodeMap("a", "b"), nodeMap("b", "a")}, {"a"}, {"b", "a"}, false, true},
	    {"node reading itself", {nodeMap("a", "a")}, {"a"}, {"a"}, false, true},
	    {"long cycle through a shared node",
	     {nodeMap("a", "b", "d"), nodeMap("b", "c"), nodeMap("c", "a"), nodeMap("d", "c")}, {"a"}, {"c", "b", "d", "a"},
	     false, true},
	};
	for (const Case& c : cases)
	{
		tavLog.clearMemoryLog();
		testNodeMaterial_t mat;
		build(mat, c.maps, c.roots);
		EXPECT_EQ(mat.order(), c.order) << c.what;
		// A node's result index is its position in the order, which ties each node to its own
		// stack slot.
		for (size_t i = 0; i < mat.orderedNodes.size(); ++i) EXPECT_EQ(mat.orderedNodes[i]->resultIndex, i) << c.what;
		// The stack needs one 20-byte value per ordered node, so unreachable nodes take no space:
		// three ordered nodes need 60 bytes.
		EXPECT_EQ(mat.nodeStackBytes, 20u * c.order.size()) << c.what;
		EXPECT_EQ(logCount("NodeMaterial: Unreachable nodes!", VL_WARNING), c.unreachable ? 1 : 0) << c.what;
		// Only the presence of the warning is compared, not how often it appears.
		EXPECT_EQ(logCount("NodeMaterial: Dependency cycle cut", VL_WARNING) > 0, c.cycle) << c.what;
		// Index 0 is also the slot of "a" here, so an unreachable node has no slot of its own.
		if (c.unreachable) { EXPECT_EQ(mat.node("lonely")->resultIndex, 0u) << c.what; }
	}
}

TEST_F(NodeMaterial, NodeListsKeepEvaluationOrder)
{
	testNodeMaterial_t mat;
	paraMap_t view = nodeMap("v", "c");
	view["view"] = true;
	build(mat, {nodeMap("a", "b"), nodeMap("b", "c"), nodeMap("c"), nodeMap("x"), view}, {"a", "x", "v"});
	EXPECT_EQ(mat.order(), (std::vector<std::string>{"c", "b", "a", "x", "v"}));

	// The list starts with x, which has index 3. Asking for b adds b and its input c, and the
	// result is arranged by index: c (0), b (1), x (3). Node a reads b but is not an input of it,
	// so it stays out.
	std::vector<shaderNode_t*> list{mat.node("x")};
	mat.getNodeList(mat.node("b"), list);
	EXPECT_EQ(list, (std::vector<shaderNode_t*>{mat.node("c"), mat.node("b"), mat.node("x")}))
	    << "kept and added nodes, in evaluation order";

	std::vector<shaderNode_t*> all;
	mat.getNodeList(nullptr, all);
	EXPECT_TRUE(all.empty());
}

TEST_F(NodeMaterial, NodeListsHoldOnlyOrderedNodes)
{
	testNodeMaterial_t mat;
	// "lonely" reads b, but no root leads to it, so it has no place in the evaluation order.
	build(mat, {nodeMap("a", "b"), nodeMap("b"), nodeMap("lonely", "b")}, {"a"});
	std::vector<shaderNode_t*> list{mat.node("lonely")};
	mat.getNodeList(mat.node("a"), list);
	EXPECT_EQ(list, (std::vector<shaderNode_t*>{mat.node("b"), mat.node("a")}))
	    << "a node outside the evaluation order is dropped";
}

TEST_F(NodeMaterial, ViewFilter)
{
	testNodeMaterial_t mat;
	paraMap_t view = nodeMap("v", "c");
	view["view"] = true;
	build(mat, {nodeMap("a", "b"), nodeMap("b", "c"), nodeMap("c"), nodeMap("x"), view}, {"a", "x", "v"});

	struct Case
	{
		// Of the five ordered nodes only v is view dependent, so the two flags select 1 and 4
		// nodes, both together select 5, and no flag selects none.
		int flags;
		size_t count;
	} cases[] = {{0, 0}, {VIEW_DEP, 1}, {VIEW_INDEP, 4}, {VIEW_DEP | VIEW_INDEP, 5}};
	for (const Case& c : cases)
	{
		// Starts with x already inside to show that results are appended. With VIEW_INDEP x is
		// selected again and kept twice, giving 1 + 4 = 5 entries.
		std::vector<shaderNode_t*> out{mat.node("x")};
		mat.filterNodes(mat.orderedNodes, out, c.flags);
		EXPECT_EQ(out.size(), 1 + c.count) << "flags " << c.flags << "; the output is not cleared";
		if (c.flags == VIEW_DEP) { EXPECT_EQ(out.back(), mat.node("v")); }
	}
}

// Ordering cuts the cycle only in the order; the inputs of a and b still refer to each other, so
// collecting a list must stop at nodes it has already met.
TEST_F(NodeMaterial, CyclicNodeListsEnd)
{
	testNodeMaterial_t mat;
	build(mat, {nodeMap("a", "b"), nodeMap("b", "a")}, {"a"});
	std::vector<shaderNode_t*> list;
	mat.getNodeList(mat.node("a"), list);
	EXPECT_EQ(list, (std::vector<shaderNode_t*>{mat.node("b"), mat.node("a")}));
}

TEST_F(NodeMaterial, EvaluationIntoTheStack)
{
	testNodeMaterial_t mat;
	// The order is c, b, a: c gives 100, b gives 10 + 100 = 110, and a gives 1 + 110 + 100 = 211,
	// with c's single result read by both.
	build(mat, {nodeMap("a", "b", "c", 1.f), nodeMap("b", "c", "", 10.f), nodeMap("c", "", "", 100.f)}, {"a"});
	ASSERT_EQ(mat.nodeStackBytes, 60u);
	// The caller supplies the memory and the stack only wraps it, so values must outlive stack and
	// hold one entry per ordered node.
	std::vector<nodeValue_t> values(mat.nodeStackBytes / sizeof(nodeValue_t));
	nodeStack_t stack(values.data());
	renderState_t state;
	surfacePoint_t sp;
	mat.evalNodes(state, sp, mat.orderedNodes, stack);
	EXPECT_EQ(mat.node("c")->getScalar(stack), 100.f);
	EXPECT_EQ(mat.node("b")->getScalar(stack), 110.f);
	EXPECT_EQ(mat.node("a")->getScalar(stack), 211.f);
	EXPECT_EQ(mat.node("a")->getColor(stack).G, 211.f);
	EXPECT_EQ(values[2].scalar, 211.f) << "a's value sits at its result index";
}

TEST_F(NodeMaterial, BumpSlopesTiltTheFrame)
{
	paraMap_t slope = nodeMap("s", "", "", 0.f, "slope");
	slope["du"] = 0.5;
	slope["dv"] = 0.f;
	testNodeMaterial_t mat;
	build(mat, {nodeMap("flat"), slope}, {"flat", "s"});
	// Filled with 9 so that the zero read back after the first evalBump proves the slot was
	// written.
	std::vector<nodeValue_t> values(2, nodeValue_t(colorA_t(9.f), 9.f));
	nodeStack_t stack(values.data());
	renderState_t state;

	// The base derivative is zero: the frame is only made orthonormal.
	surfacePoint_t sp;
	sp.N = normal_t(0, 0, 1);
	// Deliberately neither unit length nor perpendicular: NU has length 2 and NV leans towards it.
	// Orthonormalising must give NU = (1, 0, 0) and NV = (0, 1, 0).
	sp.NU = vector3d_t(2, 0, 0);
	sp.NV = vector3d_t(1, 1, 0);
	mat.bumpChain = {mat.node("flat")};
	mat.evalBump(stack, state, sp, mat.node("flat"));
	EXPECT_EQ(values[mat.node("flat")->resultIndex].scalar, 0.f);
	EXPECT_FLOAT_EQ(sp.N.z, 1.f);
	EXPECT_FLOAT_EQ(sp.NU.x, 1.f);
	EXPECT_FLOAT_EQ(sp.NV.y, 1.f);
	EXPECT_NEAR(sp.NV.x, 0.f, 1e-7f);

	// du = 0.5: NU gains half the normal; N = NU x NV = (-0.5, 0, 1) normalised.
	mat.bumpChain = {mat.node("s")};
	// Continues from the frame the flat bump left behind, which is why the expected numbers can
	// assume unit axes: NU becomes (1, 0, 0.5) while NV stays (0, 1, 0).
	mat.evalBump(stack, state, sp, mat.node("s"));
	// The length of (-0.5, 0, 1) is the root of 0.25 + 1, about 1.118, so the normal ends near
	// (-0.447, 0, 0.894).
	const float len = std::sqrt(1.25f);
	EXPECT_FLOAT_EQ(sp.N.x, -0.5f / len);
	EXPECT_FLOAT_EQ(sp.N.z, 1.f / len);
	EXPECT_NEAR(vector3d_t(sp.N) * sp.NU, 0.f, 1e-6f);
	EXPECT_NEAR(vector3d_t(sp.N) * sp.NV, 0.f, 1e-6f);

	// Without a bump node nothing moves.
	const normal_t before = sp.N;
	mat.evalBump(stack, state, sp, nullptr);
	EXPECT_EQ(sp.N.x, before.x);
}
