/*
 * Builds kd-trees over photon vectors and checks both the node array and what lookup reports. A
 * leaf stores an index into the vector, and lookup hands the visitor pointers into that same
 * vector, so each test keeps the vector alive and unchanged while it uses the tree. Small
 * hand-made inputs pin down ties, visiting order and the strict radius. Random inputs are checked
 * by walking the whole tree and by comparing lookups with a plain scan, and threaded builds must
 * match a single-threaded one byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/foundation/logger.h"
#include "core/shading/photon_map.h"
#include "core/shading/point_kdtree.h"
#include "tests/common/memory_log.h"

using namespace tavrosa;

namespace
{

typedef pointKdTree<photon_t> tree_t;

// Only the positions differ; direction and colour are fixed because these tests look at nothing
// but where an element lies.
std::vector<photon_t> at(std::initializer_list<point3d_t> points)
{
    std::vector<photon_t> v;
    for(const point3d_t &p : points) v.push_back(photon_t(vector3d_t(0.f, 0.f, 1.f), p, color_t(1.f)));
    return v;
}

// x and z take just 17 values each, x in steps of 0.25 from -2 to 2 and z in steps of 0.5 from -4
// to 4, so many elements share a split coordinate. y stays almost free of ties.
std::vector<photon_t> randomElements(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grid(-8, 8); // coarse: many equal coordinates
    std::uniform_real_distribution<float> fine(-1.f, 1.f);
    std::vector<photon_t> v;
    for(int i = 0; i < n; ++i)
        v.push_back(photon_t(vector3d_t(0.f, 0.f, 1.f), point3d_t(grid(rng) * 0.25f, fine(rng), grid(rng) * 0.5f),
                             color_t(1.f)));
    return v;
}

// Records every element handed to it, optionally narrowing the radius after the first.
struct Recorder
{
    // r2 is the lookup's own radius, passed by reference, so assigning it narrows the rest of the
    // search. A negative shrinkTo leaves it alone.
    void operator()(const photon_t *p, float d2, float &r2)
    {
        seen.push_back(p);
        dists.push_back(d2);
        if(shrinkTo >= 0.f) r2 = shrinkTo;
    }
    std::vector<const photon_t *> seen;
    std::vector<float> dists;
    float shrinkTo = -1.f;
};

// Walks the subtree at node i: checks the split invariants and collects its leaves' elements.
void checkSubtree(const tree_t &t, const std::vector<photon_t> &v, std::uint32_t i, bound_t b,
                  std::vector<int> &leafCount)
{
    // A node's left child sits right behind it at i + 1, and only the right child's index is
    // stored. The fatal assertions return from this call alone, which still keeps a bad child
    // index from being followed.
    const pointKdNode &n = t.getNodes()[i];
    if(n.isLeaf())
    {
        const point3d_t &p = v[n.getElement()].position;
        for(int a = 0; a < 3; ++a)
        {
            // Both ends are inclusive, because elements that lie exactly on a split plane may end
            // up on either side of it.
            ASSERT_GE(p[a], b.minCorner[a]);
            ASSERT_LE(p[a], b.maxCorner[a]);
        }
        ++leafCount[n.getElement()];
        return;
    }
    const int a = n.splitAxis();
    bound_t left = b, right = b;
    left.maxCorner[a] = n.splitPosition();
    right.minCorner[a] = n.splitPosition();
    ASSERT_LT(n.getRightChild(), t.getNodeCount());
    // Both children have a higher index than their parent, so the walk cannot loop.
    ASSERT_GT(n.getRightChild(), i + 1);
    checkSubtree(t, v, i + 1, left, leafCount);
    checkSubtree(t, v, n.getRightChild(), right, leafCount);
}

} // namespace

TEST(PointKdTree, SingleElementIsOneLeafWithStrictRadius)
{
    std::vector<photon_t> v = at({point3d_t(1.f, 2.f, 3.f)});
    tree_t t(v, "one", 1);
    ASSERT_EQ(t.getNodeCount(), 1u);
    EXPECT_TRUE(t.getNodes()[0].isLeaf());

    Recorder r;
    // The squared distance from the origin is 1 + 4 + 9 = 14, so this radius just includes the
    // element.
    float r2 = 14.0001f;
    t.lookup(point3d_t(0.f, 0.f, 0.f), r, r2);
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0], &v[0]);
    EXPECT_FLOAT_EQ(r.dists[0], 14.f);

    Recorder none;
    r2 = 14.f; // exactly the squared distance: outside
    t.lookup(point3d_t(0.f, 0.f, 0.f), none, r2);
    EXPECT_TRUE(none.seen.empty());
}

TEST(PointKdTree, EmptyVectorBuildsNothing)
{
    tavLog.clearMemoryLog();
    std::vector<photon_t> v;
    tree_t t(v, "nothing", 1);
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(tavrosa_test::logHas("pointKdTree: nothing empty vector!"));
    Recorder r;
    // With a radius this large, an empty result can only come from the tree having no elements.
    float r2 = 1e30f;
    t.lookup(point3d_t(0.f, 0.f, 0.f), r, r2);
    EXPECT_TRUE(r.seen.empty());
}

TEST(PointKdTree, EqualCoordinatesKeepVectorOrder)
{
    std::vector<photon_t> v = at({point3d_t(0.5f, 0.5f, 0.5f), point3d_t(0.5f, 0.5f, 0.5f)});
    tree_t t(v, "ties", 1);
    ASSERT_EQ(t.getNodeCount(), 3u);
    const pointKdNode *n = t.getNodes();
    EXPECT_FALSE(n[0].isLeaf());
    EXPECT_EQ(n[0].splitAxis(), 2); // a zero-size box: the tie goes to the last axis
    EXPECT_EQ(n[0].getRightChild(), 2u);
    // Node 1 is the left leaf and node 2 the right one; with all coordinates equal, the earlier
    // vector element goes left.
    EXPECT_EQ(n[1].getElement(), 0u);
    EXPECT_EQ(n[2].getElement(), 1u);

    Recorder r;
    float r2 = 1.f;
    t.lookup(point3d_t(0.5f, 0.5f, 0.5f), r, r2);
    EXPECT_EQ(r.seen.size(), 2u);
}

TEST(PointKdTree, QueryOnSplitPlaneGoesLeftFirst)
{
    std::vector<photon_t> v = at({point3d_t(0.f, 0.f, 0.f), point3d_t(2.f, 0.f, 0.f)});
    tree_t t(v, "plane", 1);
    ASSERT_EQ(t.getNodes()[0].splitAxis(), 0);
    // The plane passes through the upper of the two elements, which itself belongs to the right
    // side.
    ASSERT_EQ(t.getNodes()[0].splitPosition(), 2.f);
    Recorder r;
    float r2 = 100.f;
    // The query's x equals the split position. The left element is at squared distance 4 and the
    // right one at 0, so the order seen shows which way equality falls.
    t.lookup(point3d_t(2.f, 0.f, 0.f), r, r2);
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[0], &v[0]); // left subtree first, though the right element is nearer
    EXPECT_EQ(r.seen[1], &v[1]);
}

TEST(PointKdTree, LoweredRadiusPrunes)
{
    std::vector<photon_t> v;
    for(int i = 0; i < 100; ++i) v.push_back(photon_t(vector3d_t(0.f, 0.f, 1.f), point3d_t(float(i), 0.f, 0.f), color_t(1.f)));
    tree_t t(v, "line", 1);

    Recorder all;
    float r2 = 1e6f;
    t.lookup(point3d_t(0.f, 0.f, 0.f), all, r2);
    EXPECT_EQ(all.seen.size(), 100u);

    Recorder pruned;
    // Element 0 is visited first and cuts the squared radius to 0.25. Its nearest neighbour is at
    // 1, so none of the other 99 may be reported.
    pruned.shrinkTo = 0.25f;
    r2 = 1e6f;
    t.lookup(point3d_t(0.f, 0.f, 0.f), pruned, r2);
    ASSERT_EQ(pruned.seen.size(), 1u);
    EXPECT_EQ(pruned.seen[0], &v[0]);
    EXPECT_EQ(r2, 0.25f);
}

TEST(PointKdTree, StructureAndLookupOverRandomElements)
{
    for(int n : {2, 3, 7, 64, 1000, 4099})
    {
        std::vector<photon_t> v = randomElements(n, static_cast<unsigned>(n));
        tree_t t(v, "random", 1);
        // n leaves need n - 1 inner nodes: 3 elements give 5 nodes.
        ASSERT_EQ(t.getNodeCount(), 2u * n - 1) << n;
        std::vector<int> leafCount(n, 0);
        checkSubtree(t, v, 0, t.getBound(), leafCount);
        for(int i = 0; i < n; ++i) ASSERT_EQ(leafCount[i], 1) << "element " << i << " of " << n;

        std::mt19937 rng(n);
        std::uniform_real_distribution<float> q(-2.5f, 2.5f);
        for(int k = 0; k < 50; ++k)
        {
            const point3d_t p(q(rng), q(rng), q(rng));
            // The product of two draws is negative about half the time. No squared distance is
            // below that, so such a query must report nothing.
            const float r2 = q(rng) * q(rng);
            Recorder r;
            float rr = r2;
            t.lookup(p, r, rr);
            std::vector<const photon_t *> expect;
            for(const photon_t &e : v)
                if((e.position - p).lengthSqr() < r2) expect.push_back(&e);
            // The scan collects pointers in vector order, which is address order, so sorting the
            // visited ones makes the two lists comparable. An element reported twice would also
            // fail.
            std::sort(r.seen.begin(), r.seen.end());
            ASSERT_EQ(r.seen, expect) << n << " elements, query " << k;
        }
    }
}

// The top levels are built on new threads, each half straight into its own range of the node
// array: the node array must be the one a single thread builds, for every thread count.
TEST(PointKdTreeThreads, ThreadedBuildMatchesSingleThreaded)
{
    std::vector<photon_t> v = randomElements(20000, 77);
    tree_t reference(v, "reference", 1);
    const std::size_t bytes = reference.getNodeCount() * sizeof(pointKdNode);

    struct Case
    {
        int threads;
        int shown;
    };
    // The second number is the count the log line must show: 3 appears as 4, 1000 as 64, and -5 as
    // 0.
    const Case cases[] = {{1, 1}, {2, 2}, {3, 4}, {16, 16}, {0, 0}, {-5, 0}, {1000, 64}};
    for(const Case &c : cases)
    {
        tavLog.clearMemoryLog();
        tree_t t(v, "threaded", c.threads);
        // The text has to match the builder's message letter for letter. The log is cleared for
        // each case, so the count covers this build alone.
        EXPECT_EQ(tavrosa_test::logCount("pointKdTree: Starting threaded recusive tree build for 20000 elements [using " +
                                             std::to_string(c.shown) + " threads]",
                                         VL_INFO),
                  1)
            << c.threads << " threads";
        ASSERT_EQ(t.getNodeCount(), reference.getNodeCount());
        // Raw bytes are compared, so a node field left unset would show up here even if no lookup
        // reads it.
        EXPECT_EQ(std::memcmp(t.getNodes(), reference.getNodes(), bytes), 0) << c.threads << " threads";
    }

    // Small ranges split on threads too: halves of one element each.
    std::vector<photon_t> small = randomElements(5, 3);
    tree_t s1(small, "small", 1), s8(small, "small", 8);
    ASSERT_EQ(s8.getNodeCount(), 9u);
    EXPECT_EQ(std::memcmp(s1.getNodes(), s8.getNodes(), 9 * sizeof(pointKdNode)), 0);
}
