#ifndef TAVROSA_CORE_SHADING_POINT_KDTREE_H
#define TAVROSA_CORE_SHADING_POINT_KDTREE_H

// A balanced kd-tree over the positions of the elements of a vector (photons in this engine):
// every range is split at its median along the longest axis of its bound, every leaf holds one
// element. The top levels can be built by new threads, two per split; the node array is the
// same for every thread count.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/foundation/bound.h"
#include "core/foundation/logger.h"
#include "core/foundation/vector3d.h"

namespace tavrosa
{

// 8 bytes: the split coordinate of an interior node or the index of a leaf's element, and the
// flags (bits 0-1 the split axis, 3 for a leaf; bits 2-31 the right child's index). The left
// child is the next node. An element index keeps the node at 8 bytes with 64-bit pointers.
struct pointKdNode
{
    void createLeaf(std::uint32_t elementIndex)
    {
        element = elementIndex;
        flags = 3;
    }
    void createInterior(int axis, float d)
    {
        splitPos = d;
        flags = static_cast<std::uint32_t>(axis);
    }
    float splitPosition() const { return splitPos; }
    int splitAxis() const { return static_cast<int>(flags & 3); }
    bool isLeaf() const { return (flags & 3) == 3; }
    std::uint32_t getRightChild() const { return flags >> 2; }
    void setRightChild(std::uint32_t i) { flags = (flags & 3) | (i << 2); }
    std::uint32_t getElement() const { return element; }

    union
    {
        float splitPos;
        std::uint32_t element;
    };
    std::uint32_t flags;
};

static_assert(sizeof(pointKdNode) == 8, "point kd-tree nodes are 8 bytes");

// T has a public `position` (point3d_t). The tree refers to the elements of the vector it was
// built over by index into that vector's storage: the vector must stay unchanged, and in place,
// while the tree is used.
template <class T> class pointKdTree
{
public:
    // The right-child index has 30 bits and a tree has 2n - 1 nodes.
    static constexpr std::size_t maxElements = (std::size_t(1) << 29) - 1;
    // Split levels built on new threads at most (2^6 = 64 subtree builders).
    static constexpr int maxThreadLevels = 6;

    pointKdTree(const std::vector<T> &dat, const std::string &mapName, int numThreads = 1);
    ~pointKdTree() { freeNodes(nodes); }
    pointKdTree(const pointKdTree &) = delete;
    pointKdTree &operator=(const pointKdTree &) = delete;

    // Calls proc(const T *element, float distSquare, float &sqRadius) for the elements strictly
    // within sqRadius of p, nearest subtrees first; proc may lower sqRadius to prune the walk.
    template <class LookupProc> void lookup(const point3d_t &p, LookupProc &proc, float &maxDistSquared) const;

    bool empty() const { return nodeCount == 0; }
    unsigned getElementCount() const { return elementCount; }
    unsigned getNodeCount() const { return nodeCount; }
    const pointKdNode *getNodes() const { return nodes; }
    const bound_t &getBound() const { return treeBound; }
    int getThreadLevels() const { return threadLevels; }

protected:
    struct KdStack
    {
        std::uint32_t node;
        float s;
        int axis;
    };

    static pointKdNode *allocNodes(std::size_t n)
    {
        return static_cast<pointKdNode *>(::operator new(n * sizeof(pointKdNode), std::align_val_t{64}));
    }
    static void freeNodes(pointKdNode *p)
    {
        if(p) ::operator delete(p, std::align_val_t{64});
    }
    static int chooseAxis(const bound_t &b)
    {
        const float dx = b.maxCorner.x - b.minCorner.x;
        const float dy = b.maxCorner.y - b.minCorner.y;
        const float dz = b.maxCorner.z - b.minCorner.z;
        if(dx > dy) return dx > dz ? 0 : 2;
        return dy > dz ? 1 : 2;
    }

    void buildTree(std::uint32_t *prims, std::uint32_t start, std::uint32_t end, bound_t &nodeBound, int level,
                   pointKdNode *outNodes, std::uint32_t &nextFree) const;

    pointKdNode *nodes = nullptr;
    unsigned elementCount = 0;
    unsigned nodeCount = 0;
    bound_t treeBound;
    int threadLevels = 0;
    const T *elements = nullptr;
};

template <class T>
pointKdTree<T>::pointKdTree(const std::vector<T> &dat, const std::string &mapName, int numThreads)
{
    treeBound.minCorner = point3d_t(0.f, 0.f, 0.f);
    treeBound.maxCorner = point3d_t(0.f, 0.f, 0.f);
    if(dat.empty())
    {
        tavLog.out(VL_ERROR) << "pointKdTree: " << mapName << " empty vector!" << std::endl;
        return;
    }
    if(dat.size() > maxElements)
    {
        tavLog.out(VL_ERROR) << "pointKdTree: " << mapName << " has " << static_cast<unsigned long long>(dat.size())
                             << " elements, more than a tree can index (" << static_cast<unsigned long long>(maxElements)
                             << "); no tree built" << std::endl;
        return;
    }
    // Every leaf holds one element: 2n - 1 nodes in all.
    std::vector<std::uint32_t> elementIndices;
    try
    {
        nodes = allocNodes(2 * dat.size());
        elementIndices.resize(dat.size());
    }
    catch(const std::bad_alloc &)
    {
        freeNodes(nodes);
        nodes = nullptr;
        tavLog.out(VL_ERROR) << "pointKdTree: " << mapName << " has " << static_cast<unsigned long long>(dat.size())
                             << " elements, more than memory allows a tree for; no tree built" << std::endl;
        return;
    }
    elementCount = static_cast<unsigned>(dat.size());
    elements = dat.data();
    for(unsigned i = 0; i < elementCount; ++i) elementIndices[i] = i;

    treeBound.minCorner = treeBound.maxCorner = dat[0].position;
    for(unsigned i = 1; i < elementCount; ++i)
    {
        const point3d_t &p = dat[i].position;
        for(int a = 0; a < 3; ++a)
        {
            treeBound.minCorner[a] = std::min(treeBound.minCorner[a], p[a]);
            treeBound.maxCorner[a] = std::max(treeBound.maxCorner[a], p[a]);
        }
    }

    int threadsShown = 0;
    if(numThreads >= 1)
    {
        threadLevels = static_cast<int>(std::ceil(std::log2(static_cast<float>(numThreads))));
        if(threadLevels > maxThreadLevels)
        {
            tavLog.out(VL_WARNING) << "pointKdTree: " << mapName << " tree build limited to " << (1 << maxThreadLevels)
                                   << " threads (" << numThreads << " asked for)" << std::endl;
            threadLevels = maxThreadLevels;
        }
        threadsShown = 1 << threadLevels;
    }

    tavLog.out(VL_INFO) << "pointKdTree: Starting " << mapName << " recusive tree build for " << elementCount
                        << " elements [using " << threadsShown << " threads]" << std::endl;

    std::uint32_t written = 0;
    buildTree(elementIndices.data(), 0, elementCount, treeBound, 0, nodes, written);
    nodeCount = written;

    tavLog.out(VL_VERBOSE) << "pointKdTree: " << mapName << " tree built." << std::endl;
}

template <class T>
void pointKdTree<T>::buildTree(std::uint32_t *prims, std::uint32_t start, std::uint32_t end, bound_t &nodeBound,
                               int level, pointKdNode *outNodes, std::uint32_t &nextFree) const
{
    if(end - start == 1)
    {
        outNodes[nextFree].createLeaf(prims[start]);
        ++nextFree;
        return;
    }
    const int axis = chooseAxis(nodeBound);
    const std::uint32_t median = (start + end) / 2;
    const T *elems = elements;
    // Equal coordinates order by position in the vector, so the result does not depend on how
    // the selection happens to permute the range. A NaN coordinate sorts as +infinity, which
    // keeps the order strict and weak whatever the elements hold.
    std::nth_element(prims + start, prims + median, prims + end, [elems, axis](std::uint32_t a, std::uint32_t b) {
        float ca = elems[a].position[axis];
        float cb = elems[b].position[axis];
        if(std::isnan(ca)) ca = HUGE_VALF;
        if(std::isnan(cb)) cb = HUGE_VALF;
        return ca == cb ? a < b : ca < cb;
    });
    const std::uint32_t curNode = nextFree;
    const float splitPos = elements[prims[median]].position[axis];
    outNodes[curNode].createInterior(axis, splitPos);
    ++nextFree;

    bound_t boundLeft = nodeBound, boundRight = nodeBound;
    boundLeft.maxCorner[axis] = splitPos;
    boundRight.minCorner[axis] = splitPos;

    if(level + 1 > threadLevels)
    {
        buildTree(prims, start, median, boundLeft, level + 1, outNodes, nextFree);
        outNodes[curNode].setRightChild(nextFree);
        buildTree(prims, median, end, boundRight, level + 1, outNodes, nextFree);
        return;
    }

    // A subtree over m elements has exactly 2m - 1 nodes, so each half knows where its nodes
    // start and a new thread builds it there, over its own part of the index array and of the
    // node array: nothing is shared, and the nodes land where the build on one thread puts them.
    const std::uint32_t leftStart = curNode + 1;
    const std::uint32_t rightStart = leftStart + 2 * (median - start) - 1;
    std::uint32_t leftNext = leftStart, rightNext = rightStart;
    auto buildLeft = [&] { buildTree(prims, start, median, boundLeft, level + 1, outNodes, leftNext); };
    auto buildRight = [&] { buildTree(prims, median, end, boundRight, level + 1, outNodes, rightNext); };
    std::thread leftThread, rightThread;
    // When the system refuses a thread the half is built here instead: the result is the same.
    try
    {
        leftThread = std::thread(buildLeft);
    }
    catch(const std::system_error &)
    {
        buildLeft();
    }
    try
    {
        rightThread = std::thread(buildRight);
    }
    catch(const std::system_error &)
    {
        buildRight();
    }
    if(leftThread.joinable()) leftThread.join();
    if(rightThread.joinable()) rightThread.join();

    outNodes[curNode].setRightChild(rightStart);
    nextFree = rightNext;
}

template <class T>
template <class LookupProc>
void pointKdTree<T>::lookup(const point3d_t &p, LookupProc &proc, float &maxDistSquared) const
{
    if(nodeCount == 0) return;
    // The balanced build bounds the depth by about log2(n) + 1 <= 31, far below the stack size.
    KdStack stack[64];
    int stackPtr = 0; // entry 0 is the sentinel
    std::uint32_t cur = 0;
    for(;;)
    {
        while(!nodes[cur].isLeaf())
        {
            const int axis = nodes[cur].splitAxis();
            const float split = nodes[cur].splitPosition();
            std::uint32_t farChild;
            if(p[axis] <= split)
            {
                farChild = nodes[cur].getRightChild();
                ++cur;
            }
            else
            {
                farChild = cur + 1;
                cur = nodes[cur].getRightChild();
            }
            ++stackPtr;
            stack[stackPtr].node = farChild;
            stack[stackPtr].s = split;
            stack[stackPtr].axis = axis;
        }

        const T *element = elements + nodes[cur].getElement();
        const vector3d_t v = element->position - p;
        const float dist2 = v.lengthSqr();
        if(dist2 < maxDistSquared) proc(element, dist2, maxDistSquared);

        for(;;)
        {
            if(stackPtr == 0) return;
            const KdStack &e = stack[stackPtr--];
            const float d = p[e.axis] - e.s;
            if(d * d <= maxDistSquared)
            {
                cur = e.node;
                break;
            }
        }
    }
}

} // namespace tavrosa

#endif
