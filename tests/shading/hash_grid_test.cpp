/*
 * Checks a photon hash grid by building small grids and comparing what its searches return with
 * hand-worked counts or a brute-force scan. A helper pushes the photons and then builds the table,
 * because a search returns nothing until a build has followed the last push. Searches take a
 * squared radius and a result capacity, and a photon may be reported more than once when visited
 * cells share a bucket. The bucket lists point into the grid's own photon array, which decides
 * what copying, moving and growing do to later searches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/foundation/logger.h"
#include "core/shading/photon_hash_grid.h"

using namespace tavrosa;

namespace
{

// Only the origin of this box matters to the tests that use it: photons and queries well outside
// it, such as those around (5, 5, 5), are still stored and found.
const bound_t unitLattice(point3d_t(0.f, 0.f, 0.f), point3d_t(1.f, 1.f, 1.f));

photon_t photonAt(float x, float y, float z)
{
    return photon_t(vector3d_t(0.f, 0.f, 1.f), point3d_t(x, y, z), color_t(1.f));
}

// Returns a grid that is ready to search. Returning by value keeps the table because the local
// grid is moved or built in place; a copy would arrive without a table and need its own
// updateGrid.
hashGrid_t gridWith(double cell, unsigned buckets, const std::vector<photon_t> &photons,
                    const bound_t &b = unitLattice)
{
    hashGrid_t g(cell, buckets, b);
    for(photon_t p : photons) g.pushPhoton(p);
    g.updateGrid();
    return g;
}

// Positions lie in a cube of side 10. The three draws in one call may be evaluated in any order,
// so a seed need not give the same points under every compiler; the tests compare results within
// one run only.
std::vector<photon_t> randomPhotons(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 10.f);
    std::vector<photon_t> v;
    for(int i = 0; i < n; ++i) v.push_back(photonAt(u(rng), u(rng), u(rng)));
    return v;
}

// Sorting removes any dependence on the order in which gather leaves its records, so two searches
// can be compared directly and back() is the farthest one.
std::vector<float> sortedDistances(const foundPhoton_t *f, unsigned n)
{
    std::vector<float> d;
    for(unsigned i = 0; i < n; ++i) d.push_back(f[i].distSquare);
    std::sort(d.begin(), d.end());
    return d;
}

} // namespace

// The expected bucket is the XOR of each cell index times its own factor, modulo the bucket count.
// For (1.5, 0.5, 0.5) the cell is (1, 0, 0), so the bucket is 73856093 % 1000003 = 855874.
TEST(HashGrid, PhotonsLandInTheirCellsBucket)
{
    const unsigned G = 1000003;
    struct Case
    {
        point3d_t p;
        unsigned bucket;
    };
    const Case cases[] = {
        {point3d_t(1.5f, 0.5f, 0.5f), 73856093u % G},
        {point3d_t(0.5f, 1.5f, 0.5f), 19349663u % G},
        {point3d_t(1.5f, 1.5f, 0.5f), (73856093u ^ 19349663u) % G},
        {point3d_t(0.5f, 0.5f, 1.5f), 83492791u % G},
        {point3d_t(-1.5f, 0.5f, 0.5f), 73856093u % G}, // mirrored through the lattice origin
        {point3d_t(0.25f, 0.5f, 0.75f), 0u},
    };
    for(const Case &c : cases)
    {
        hashGrid_t g = gridWith(1.0, G, {photonAt(c.p.x, c.p.y, c.p.z)});
        // Buckets without photons hold a null pointer, so this must stop the test before the list
        // is dereferenced.
        ASSERT_NE(g.buckets[c.bucket], nullptr) << c.bucket;
        ASSERT_EQ(g.buckets[c.bucket]->size(), 1u);
        // The list holds the address of the grid's stored photon, not a copy of it.
        EXPECT_EQ((*g.buckets[c.bucket])[0], &g.photons[0]);
    }
}

TEST(HashGrid, SharedBucketReportsOncePerVisitedCell)
{
    // One bucket for all cells; a search box of 2 x 2 x 2 cells walks it 8 times.
    hashGrid_t g = gridWith(1.0, 1, {photonAt(1.f, 1.f, 1.f), photonAt(0.9f, 1.1f, 1.f), photonAt(5.f, 5.f, 5.f)});
    foundPhoton_t found[32];
    // The squared radius 0.25 reaches 0.5, so the box spans 0.5 to 1.5 and cells 0 and 1 on each
    // axis. Two photons lie within reach, at squared distances 0 and about 0.02, and 8 visits
    // report each one 8 times: 16.
    EXPECT_EQ(g.gather(point3d_t(1.f, 1.f, 1.f), found, 32, 0.25f), 16u);
    // As far as K allows: the K nearest of those reports are kept.
    EXPECT_EQ(g.gather(point3d_t(1.f, 1.f, 1.f), found, 5, 0.25f), 5u);
    // The photon at the query point is reported 8 times at distance 0, which is enough to fill all
    // 5 places.
    for(int i = 0; i < 5; ++i) EXPECT_EQ(found[i].distSquare, 0.f);

    // Half a cell inside the origin with a quarter-cell radius: the single cell (0, 0, 0).
    hashGrid_t one = gridWith(1.0, 1, {photonAt(0.5f, 0.5f, 0.5f)});
    EXPECT_EQ(one.gather(point3d_t(0.5f, 0.5f, 0.5f), found, 32, 0.0625f), 1u);
}

TEST(HashGrid, NegativeSideRangeCanBeEmpty)
{
    // At z = -2 the range -2.6 .. -1.4 becomes cells 2 .. 1 after the mirroring: nothing visited.
    hashGrid_t g = gridWith(1.0, 1024, {photonAt(0.5f, 0.5f, -2.f)});
    foundPhoton_t found[4];
    // The last argument is the squared radius: 0.36 gives the reach of 0.6 on either side of -2.
    EXPECT_EQ(g.gather(point3d_t(0.5f, 0.5f, -2.f), found, 4, 0.36f), 0u);
}

// The second photon is exactly 0.5 away, and both 0.5 and its square 0.25 are exact in float, so
// the first search tests the comparison itself and not rounding.
TEST(HashGrid, StrictRadius)
{
    hashGrid_t g = gridWith(1.0, 1024, {photonAt(0.5f, 0.5f, 0.5f), photonAt(1.f, 0.5f, 0.5f)});
    foundPhoton_t found[4];
    EXPECT_EQ(g.gather(point3d_t(0.5f, 0.5f, 0.5f), found, 4, 0.25f), 1u);
    EXPECT_EQ(g.gather(point3d_t(0.5f, 0.5f, 0.5f), found, 4, 0.2501f), 2u);
}

TEST(HashGrid, EmptyBucketCountLogged)
{
    // Clearing first keeps messages from grids built by earlier tests from satisfying the search
    // below.
    tavLog.clearMemoryLog();
    gridWith(1.0, 1024, randomPhotons(10, 1));
    bool found = false;
    for(const logEntry_t &e : tavLog.getMemoryLog())
    {
        // The message is matched literally, so a change to its wording has to be made here too.
        const std::string prefix = "HashGrid: there are ";
        if(e.description.compare(0, prefix.size(), prefix) != 0) continue;
        found = true;
        EXPECT_EQ(e.verbosityLevel, VL_VERBOSE);
        EXPECT_NE(e.description.find(" enties not used!"), std::string::npos);
        // Ten photons occupy at most 10 of the 1024 buckets, leaving at least 1014 empty. stoi
        // reads the number right after the prefix and stops at the space.
        EXPECT_GE(std::stoi(e.description.substr(prefix.size())), 1014);
    }
    EXPECT_TRUE(found);
}

TEST(HashGrid, GatherMatchesBruteForce)
{
    const std::vector<photon_t> photons = randomPhotons(5000, 7);
    // The lattice starts at -1 while queries reach no lower than 0 - 0.8, so no search box crosses
    // the origin into the mirrored cells.
    hashGrid_t g = gridWith(0.5, 8191, photons, bound_t(point3d_t(-1.f, -1.f, -1.f), point3d_t(11.f, 11.f, 11.f)));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 10.f), r(0.05f, 0.8f);
    std::vector<foundPhoton_t> found(6000);
    for(int q = 0; q < 200; ++q)
    {
        const point3d_t p(u(rng), u(rng), u(rng));
        const float radius = r(rng), r2 = radius * radius;
        std::vector<float> brute;
        std::set<const photon_t *> bruteSet;
        // The scan runs over the grid's own photons, not the source vector, so that the addresses
        // can be compared with those gather returns.
        for(const photon_t &ph : g.photons)
        {
            const float d2 = (ph.position - p).lengthSqr();
            if(d2 < r2)
            {
                brute.push_back(d2);
                bruteSet.insert(&ph);
            }
        }
        std::sort(brute.begin(), brute.end());

        // Room for all: every photon within the radius, and only those (cells sharing a bucket
        // may report one twice).
        const unsigned n = g.gather(p, found.data(), 6000, r2);
        // A set folds repeated reports of one photon into one entry.
        std::set<const photon_t *> got;
        for(unsigned i = 0; i < n; ++i)
        {
            ASSERT_LT(found[i].distSquare, r2);
            ASSERT_EQ(found[i].reserved, 0.f);
            got.insert(found[i].photon);
        }
        ASSERT_EQ(got, bruteSet) << "query " << q;

        // Little room: K records, no farther than the K-th nearest photon.
        for(unsigned K : {1u, 4u})
        {
            const unsigned k = g.gather(p, found.data(), K, r2);
            ASSERT_EQ(k, std::min<unsigned>(K, n));
            const std::vector<float> d = sortedDistances(found.data(), k);
            if(k > 0)
            {
                // Repeats can only bring the farthest kept record nearer. With distances 0.1
                // reported twice and 0.2 once, K = 2 may keep 0.1 and 0.1, while the second photon
                // is at 0.2. The index is clamped because k can exceed the number of distinct
                // photons.
                ASSERT_LE(d.back(), brute[std::min<std::size_t>(k, brute.size()) - 1]) << "query " << q << " K " << K;
            }
        }
    }
}

TEST(HashGrid, NeverWritesPastCapacity)
{
    hashGrid_t g = gridWith(1.0, 1, randomPhotons(300, 5));
    std::vector<foundPhoton_t> buf(10);
    // No squared distance is negative, so -1 marks a slot that gather has not written.
    for(foundPhoton_t &f : buf) f.distSquare = -1.f;
    for(unsigned K : {0u, 1u, 3u, 9u})
    {
        // The farthest corner of the cube is at squared distance 75 from its centre, so all 300
        // photons match and the capacity alone limits the count. Capacities rise, so slots filled
        // by an earlier pass lie below the range checked next.
        EXPECT_EQ(g.gather(point3d_t(5.f, 5.f, 5.f), buf.data(), K, 100.f), K);
        for(std::size_t i = K; i < buf.size(); ++i) ASSERT_EQ(buf[i].distSquare, -1.f) << "K " << K;
    }
}

TEST(HashGrid, UnbuiltOrInvalidGridsFindNothing)
{
    foundPhoton_t found[4];
    hashGrid_t def;
    photon_t p = photonAt(0.5f, 0.5f, 0.5f);
    def.pushPhoton(p);
    EXPECT_EQ(def.gather(p.position, found, 4, 1.f), 0u); // no table yet
    def.updateGrid();                                      // bucket count 0: refused
    EXPECT_EQ(def.buckets, nullptr);
    EXPECT_EQ(def.gather(p.position, found, 4, 1.f), 0u);

    // A cell size of zero or less is refused like a bucket count of 0: the build leaves no table.
    for(double cell : {0.0, -1.0})
    {
        hashGrid_t g = gridWith(cell, 64, {p});
        EXPECT_EQ(g.buckets, nullptr);
        EXPECT_EQ(g.gather(p.position, found, 4, 1.f), 0u);
    }
}

TEST(HashGrid, ParametersCopiesAndMoves)
{
    const std::vector<photon_t> photons = randomPhotons(400, 2);
    hashGrid_t g = gridWith(1.0, 256, photons);
    // Room for every report, repeats included, so that no choice among them is made.
    std::vector<foundPhoton_t> av(20000), bv(20000);
    foundPhoton_t *a = av.data(), *b = bv.data();
    const unsigned cap = 20000;
    const point3d_t p(5.f, 5.f, 5.f);
    const unsigned n = g.gather(p, a, cap, 4.f);
    ASSERT_GT(n, 0u);

    // A smaller table after a build: dropped, then rebuilt at its new size.
    g.setParm(1.0, 7, unitLattice);
    EXPECT_EQ(g.gather(p, b, cap, 4.f), 0u);
    g.updateGrid();
    const unsigned m = g.gather(p, b, cap, 4.f);
    // The sets of photons must still agree, whatever the number of repeats.
    EXPECT_GE(m, n); // fewer buckets: more cells share one, so photons may repeat
    std::set<const photon_t *> sa, sb;
    for(unsigned i = 0; i < n; ++i) sa.insert(a[i].photon);
    for(unsigned i = 0; i < m; ++i) sb.insert(b[i].photon);
    EXPECT_EQ(sa, sb);

    {
        hashGrid_t copy(g);
        EXPECT_EQ(copy.gather(p, b, cap, 4.f), 0u); // its own table comes with its own build
        copy.updateGrid();
        ASSERT_EQ(copy.gather(p, b, cap, 4.f), m);
        // Pointers outside the copy's own array would mean its lists still referred to the source
        // grid.
        for(unsigned i = 0; i < m; ++i)
            EXPECT_TRUE(b[i].photon >= copy.photons.data() && b[i].photon < copy.photons.data() + copy.photons.size());
        hashGrid_t assigned;
        assigned = copy;
        assigned.updateGrid();
        EXPECT_EQ(assigned.gather(p, b, cap, 4.f), m);
    }

    hashGrid_t moved(std::move(g));
    // No rebuild is needed after a move: the table travels with the photon storage its lists point
    // into.
    EXPECT_EQ(moved.gather(p, b, cap, 4.f), m);
    EXPECT_TRUE(g.photons.empty());
    EXPECT_EQ(g.buckets, nullptr);
    EXPECT_EQ(g.gather(p, b, cap, 4.f), 0u);
    // The target already has photons and a table, so the move assignment must replace both.
    hashGrid_t target = gridWith(1.0, 16, randomPhotons(5, 9));
    target = std::move(moved);
    EXPECT_EQ(target.gather(p, b, cap, 4.f), m);

    // New photons may move the storage the lists point at: no search until the next build.
    for(int i = 0; i < 1000; ++i) target.pushPhoton(photons[0]);
    EXPECT_EQ(target.gather(p, b, cap, 4.f), 0u);

    // clear, then rebuild: the table stays, the lists empty.
    target.clear();
    target.updateGrid();
    EXPECT_EQ(target.gather(p, b, cap, 4.f), 0u);
}

TEST(HashGridThreads, ConcurrentGathersOnlyRead)
{
    hashGrid_t g = gridWith(0.5, 4099, randomPhotons(3000, 4));
    const point3d_t p(4.f, 6.f, 5.f);
    foundPhoton_t ref[64];
    const unsigned refN = g.gather(p, ref, 64, 1.f);
    const std::vector<float> refD = sortedDistances(ref, refN);
    // One int per thread gives each its own memory location, so the counters need no lock; a
    // vector of bool would pack them into shared words.
    std::vector<int> ok(4, 0);
    std::vector<std::thread> pool;
    for(int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            foundPhoton_t f[64];
            for(int i = 0; i < 200; ++i)
            {
                const unsigned n = g.gather(p, f, 64, 1.f);
                // Threads only count matches, and the assertions run after the join.
                if(n == refN && sortedDistances(f, n) == refD) ++ok[t];
            }
        });
    for(std::thread &th : pool) th.join();
    for(int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 200);
}
