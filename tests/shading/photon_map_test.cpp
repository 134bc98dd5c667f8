/*
 * Checks the photon map from several sides: its photon and path counts, when its tree counts as
 * built, the two radius searches, its binary file format, and use from several threads. The cases
 * share one sequence: photons are pushed or appended, updateTree builds the search tree, and then
 * gather or findNearest may answer, until a further push makes the map unready again. Search
 * results are held against hand-placed photons or a brute-force scan over the same photons. File
 * cases save a map, change its bytes at known offsets and load the result, reading the outcome
 * from the return value, the map's state and the memory log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/foundation/logger.h"
#include "core/shading/photon_map.h"
#include "tests/common/memory_log.h"

using namespace tavrosa;

namespace
{

// The colour is derived from the position with a different offset per channel, so a swapped
// coordinate or channel shows up: (1, -2, 3.5) gets the colour (2, 0, 6.5). The default direction
// +z faces a normal of +z.
photon_t makePhoton(float x, float y, float z, const vector3d_t &dir = vector3d_t(0.f, 0.f, 1.f))
{
    return photon_t(dir, point3d_t(x, y, z), color_t(x + 1.f, y + 2.f, z + 3.f));
}

// A given seed yields the same photons on each run with the same standard library, but the values
// may differ between libraries, so tests must not rely on particular numbers. Positions lie within
// [-1, 1] on each axis, and x takes multiples of 0.05 only.
std::vector<photon_t> randomPhotons(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-1.f, 1.f);
    std::vector<photon_t> v;
    for(int i = 0; i < n; ++i)
    {
        vector3d_t d(pos(rng), pos(rng), pos(rng));
        d.normalize();
        // Coarse positions give many exact ties on the split axes.
        const float x = std::round(pos(rng) * 20.f) / 20.f;
        v.push_back(photon_t(d, point3d_t(x, pos(rng), pos(rng)), color_t(pos(rng), 0.5f, 1.f)));
    }
    return v;
}

// The brute-force test compares this value with the map's distances by exact equality, so the form
// of the expression matters: a rearranged formula could round differently and break those checks.
float dist2(const photon_t &p, const point3d_t &q) { return (p.position - q).lengthSqr(); }

using tavrosa_test::logHas;

// Binary mode keeps the bytes as stored on each platform. A file that cannot be opened gives an
// empty vector, which the size checks of the callers then catch.
std::vector<char> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The old content is dropped, so one path can be reused for data of varying length. The stream
// closes on return, which flushes the bytes before a test loads the file.
void writeBytes(const std::string &path, const std::vector<char> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a folder of its own under the system's temporary path and removes it with its
// contents afterwards. The random number in the name keeps simultaneous runs of the same test
// apart. Because the folder starts empty, tests can count its entries to detect leftover files,
// and because the log is cleared, logHas sees no lines from earlier tests.
class PhotonMapFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              (std::string("tav_pm_") + info->test_suite_name() + "_" + info->name() + "_" +
               std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        tavLog.clearMemoryLog();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string &name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

} // namespace

TEST(PhotonMap, StateTransitions)
{
    photonMap_t m;
    EXPECT_EQ(m.nPhotons(), 0);
    EXPECT_EQ(m.nPaths(), 0);
    EXPECT_FALSE(m.ready());
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.searchRadius, 1.f);
    EXPECT_EQ(m.numThreadsPKDtree, 1);

    m.updateTree(); // nothing to build over
    EXPECT_FALSE(m.ready());
    EXPECT_EQ(m.tree, nullptr);

    photon_t p = makePhoton(0.f, 0.f, 0.f);
    m.pushPhoton(p);
    m.setNumPaths(3);
    m.updateTree();
    EXPECT_TRUE(m.ready());
    // One more photon makes the existing tree stale; the map must report that at once, not at the
    // next search.
    m.pushPhoton(p);
    EXPECT_FALSE(m.ready());
    m.updateTree();
    EXPECT_TRUE(m.ready());

    // Clearing drops the photons and the tree's readiness but keeps the path count. That is why
    // the append below, which adds its 7 paths to the 3 set earlier, ends at 10.
    m.clear();
    EXPECT_FALSE(m.ready());
    EXPECT_EQ(m.nPhotons(), 0);
    EXPECT_EQ(m.nPaths(), 3);

    std::vector<photon_t> more = {makePhoton(1.f, 0.f, 0.f), makePhoton(2.f, 0.f, 0.f)};
    m.appendVector(more, 7);
    EXPECT_EQ(m.nPaths(), 10);
    EXPECT_EQ(m.nPhotons(), 2);
    EXPECT_EQ(more.size(), 2u);
    EXPECT_EQ(m.photons[1].position.x, 2.f);

    photonMap_t named("Caustic Photon Map", 4);
    EXPECT_EQ(named.name, "Caustic Photon Map");
    EXPECT_EQ(named.numThreadsPKDtree, 4);
}

TEST(PhotonMap, FindNearestNeedsStrictRadiusAndFacing)
{
    photonMap_t m;
    std::vector<photon_t> v = {
        makePhoton(1.f, 0.f, 0.f),                              // squared distance 1
        makePhoton(0.5f, 0.f, 0.f, vector3d_t(1.f, 0.f, 0.f)),  // nearer, but perpendicular to n
        makePhoton(0.f, 0.9f, 0.f),                             // squared distance 0.81
        makePhoton(0.f, 0.f, -0.95f, vector3d_t(0.f, 0.f, -1.f)) // faces away
    };
    m.appendVector(v, 1);
    m.updateTree();
    const point3d_t o(0.f, 0.f, 0.f);
    const vector3d_t n(0.f, 0.f, 1.f);

    // Computed in float instead of written as 0.81f, since the product of the rounded factors need
    // not equal the rounded literal, and the next check depends on exact equality.
    const float at = 0.9f * 0.9f; // the squared distance as the search computes it
    EXPECT_EQ(m.findNearest(o, n, at), nullptr); // exactly at the radius: outside
    const photon_t *p = m.findNearest(o, n, at * 1.0001f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->position.y, 0.9f);
    p = m.findNearest(o, n, 4.f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->position.y, 0.9f);
    // Against -y the directions along x and z all give a product of 0, so no photon faces this
    // normal whatever its distance.
    EXPECT_EQ(m.findNearest(o, vector3d_t(0.f, -1.f, 0.f), 4.f), nullptr);
}

// The radius passed in is squared and is also an output. Five photons lie within 1 and the one at
// x = 3 (squared 9) does not. With room for three, 0.1, 0.2 and 0.3 stay, and r2 shrinks to the
// squared distance of the farthest one kept, 0.09.
TEST(PhotonMap, GatherKeepsNearestAndShrinksRadius)
{
    photonMap_t m;
    std::vector<photon_t> v;
    for(float x : {0.3f, 0.1f, 0.5f, 0.2f, 0.4f, 3.f}) v.push_back(makePhoton(x, 0.f, 0.f));
    m.appendVector(v, 1);
    m.updateTree();

    foundPhoton_t found[6];
    float r2 = 1.f;
    ASSERT_EQ(m.gather(point3d_t(0.f, 0.f, 0.f), found, 3, r2), 3);
    EXPECT_FLOAT_EQ(r2, 0.3f * 0.3f);
    EXPECT_FLOAT_EQ(found[0].distSquare, 0.3f * 0.3f); // heap order: farthest first
    std::vector<float> xs;
    for(int i = 0; i < 3; ++i)
    {
        xs.push_back(found[i].photon->position.x);
        EXPECT_EQ(found[i].reserved, 0.f);
    }
    // Only the farthest photon has a known place in the result, so the rest are sorted before
    // comparing.
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{0.1f, 0.2f, 0.3f}));

    // 0.2 squared is 0.04 and just fits, 0.3 squared is 0.09 and does not. Two hits leave one of
    // the three slots free, so the radius must come back unchanged.
    r2 = 0.0401f; // only 0.1 and 0.2 inside
    EXPECT_EQ(m.gather(point3d_t(0.f, 0.f, 0.f), found, 3, r2), 2);
    EXPECT_EQ(r2, 0.0401f);
}

TEST(PhotonMap, GatherWithoutRoomOrTreeWritesNothing)
{
    photonMap_t m;
    foundPhoton_t guard[2];
    // A squared distance cannot be negative, so -5 marks a slot that gather has not written.
    guard[0].distSquare = guard[1].distSquare = -5.f;
    float r2 = 10.f;
    EXPECT_EQ(m.gather(point3d_t(0.f, 0.f, 0.f), guard, 2, r2), 0); // no tree
    EXPECT_EQ(m.findNearest(point3d_t(0.f, 0.f, 0.f), vector3d_t(0.f, 0.f, 1.f), 10.f), nullptr);

    std::vector<photon_t> v = randomPhotons(50, 3);
    m.appendVector(v, 50);
    m.updateTree();
    EXPECT_EQ(m.gather(point3d_t(0.f, 0.f, 0.f), guard, 0, r2), 0);
    EXPECT_EQ(r2, 10.f);
    EXPECT_EQ(guard[0].distSquare, -5.f);
    // The photons lie in the cube [-1, 1]^3, at most a squared distance of 3 from the origin, so
    // all 50 are in range of 10. With one slot, the second must still hold its marker.
    EXPECT_EQ(m.gather(point3d_t(0.f, 0.f, 0.f), guard, 1, r2), 1);
    EXPECT_EQ(guard[1].distSquare, -5.f);

    // Photons added after the build move the storage the tree pointed at: no search until the
    // next build.
    for(int i = 0; i < 1000; ++i) m.pushPhoton(v[0]);
    // The one-slot search above shrank r2 to its photon's distance, so it is reset; otherwise a
    // result of 0 could come from the small radius instead of the stale tree.
    r2 = 10.f;
    EXPECT_EQ(m.gather(point3d_t(0.f, 0.f, 0.f), guard, 2, r2), 0);
    EXPECT_EQ(m.findNearest(point3d_t(0.f, 0.f, 0.f), vector3d_t(0.f, 0.f, 1.f), 10.f), nullptr);
}

// k nearest and nearest facing photon against brute force, over random photons with many
// exact ties, for K below, near and above the number of photons in range.
TEST(PhotonMap, SearchesMatchBruteForce)
{
    photonMap_t m;
    std::vector<photon_t> v = randomPhotons(3000, 11);
    m.appendVector(v, 3000);
    m.updateTree();
    ASSERT_TRUE(m.ready());

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-1.2f, 1.2f), rad(0.f, 0.3f);
    // Sized for the largest K below, which exceeds the 3000 photons in the map, so that case
    // returns every photon in range.
    std::vector<foundPhoton_t> found(4000);
    for(int q = 0; q < 300; ++q)
    {
        // Query points reach to 1.2 on each axis, beyond the photons' cube, so searches starting
        // outside the tree's bounds are covered too.
        const point3d_t p(pos(rng), pos(rng), pos(rng));
        const float radius2 = rad(rng);
        std::vector<float> brute;
        for(const photon_t &ph : m.photons)
            if(dist2(ph, p) < radius2) brute.push_back(dist2(ph, p));
        std::sort(brute.begin(), brute.end());

        for(unsigned K : {1u, 7u, 60u, 4000u})
        {
            // gather may shrink the radius it is given, so each K starts from a fresh copy.
            float r2 = radius2;
            const int n = m.gather(p, found.data(), K, r2);
            const unsigned expectN = std::min<unsigned>(K, static_cast<unsigned>(brute.size()));
            ASSERT_EQ(static_cast<unsigned>(n), expectN) << "query " << q << " K " << K;
            std::vector<float> got;
            for(int i = 0; i < n; ++i) got.push_back(found[i].distSquare);
            std::sort(got.begin(), got.end());
            // Distances are compared, not photons: with ties at the K-th place either photon is a
            // correct answer.
            ASSERT_TRUE(std::equal(got.begin(), got.end(), brute.begin())) << "query " << q << " K " << K;
            // With at least K photons in range the radius becomes the K-th smallest distance, also
            // when exactly K are found; with fewer it stays as passed in.
            if(brute.size() >= K) ASSERT_EQ(r2, brute[K - 1]);
            else ASSERT_EQ(r2, radius2);
            for(int i = 0; i < n; ++i) ASSERT_EQ(found[i].distSquare, dist2(*found[i].photon, p));
        }

        // Left unnormalized, since only the sign of the product with a photon's direction counts.
        vector3d_t nrm(pos(rng), pos(rng), pos(rng));
        float best = radius2;
        const photon_t *expect = nullptr;
        for(const photon_t &ph : m.photons)
            if(ph.direction * nrm > 0.f && dist2(ph, p) < best)
            {
                best = dist2(ph, p);
                expect = &ph;
            }
        const photon_t *got = m.findNearest(p, nrm, radius2);
        if(!expect) ASSERT_EQ(got, nullptr);
        else
        {
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(dist2(*got, p), best); // a tie in distance may pick either photon
        }
    }
}

TEST_F(PhotonMapFile, SaveLoadRoundTrip)
{
    photonMap_t m("abc", 3);
    m.setNumPaths(42);
    m.searchRadius = 0.25f;
    photon_t a = makePhoton(1.f, -2.f, 3.5f), b = makePhoton(-0.125f, 8.f, 1e-3f);
    m.pushPhoton(a);
    m.pushPhoton(b);
    const std::string file = path("map.photonmap");
    ASSERT_TRUE(m.save(file));
    const std::vector<char> bytes = readBytes(file);
    // 16 bytes of magic with its terminator, 4 for "abc" with its own, 16 for four header fields,
    // and 24 for each of the two photons (six floats).
    ASSERT_EQ(bytes.size(), 84u);
    EXPECT_EQ(std::string(bytes.data()), "TAV_PHOTONMAPv1");
    EXPECT_EQ(std::string(bytes.data() + 16), "abc");
    EXPECT_EQ(static_cast<unsigned char>(bytes[20]), 42u); // numPaths, little-endian
    EXPECT_EQ(bytes[21], 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "no temporary stays";

    photonMap_t l;
    ASSERT_TRUE(l.load(file));
    EXPECT_EQ(l.name, "abc");
    EXPECT_EQ(l.nPaths(), 42);
    EXPECT_EQ(l.searchRadius, 0.25f);
    EXPECT_EQ(l.numThreadsPKDtree, 3);
    ASSERT_EQ(l.nPhotons(), 2);
    EXPECT_TRUE(l.ready());
    // Photons are compared index by index, so load must keep the order in which they were saved
    // even though it also builds the tree.
    for(int i = 0; i < 2; ++i)
    {
        const photon_t &s = m.photons[i], &r = l.photons[i];
        EXPECT_EQ(r.position.x, s.position.x);
        EXPECT_EQ(r.position.y, s.position.y);
        EXPECT_EQ(r.position.z, s.position.z);
        EXPECT_EQ(r.color.R, s.color.R);
        EXPECT_EQ(r.color.G, s.color.G);
        EXPECT_EQ(r.color.B, s.color.B);
        // No direction is stored: loaded photons face nothing.
        EXPECT_EQ(r.direction.lengthSqr(), 0.f);
    }

    // A tree thread count the loader would refuse is saved as one it accepts.
    for(int threads : {0, -1, 5000})
    {
        photonMap_t t("t", threads);
        // Needed for the load below to succeed: a file with photons but a path count of zero is
        // refused.
        t.setNumPaths(1);
        t.pushPhoton(a);
        ASSERT_TRUE(t.save(file));
        ASSERT_TRUE(l.load(file)) << threads;
        EXPECT_EQ(l.numThreadsPKDtree, threads < 1 ? 1 : 1024);
    }

    // An empty map saves and loads as well, and a load replaces what was there.
    photonMap_t empty;
    ASSERT_TRUE(empty.save(file));
    // The empty name takes just its terminator, and no photon data follows the header.
    EXPECT_EQ(readBytes(file).size(), 16u + 1 + 16);
    ASSERT_TRUE(l.load(file));
    EXPECT_EQ(l.nPhotons(), 0);
    EXPECT_FALSE(l.ready());
    EXPECT_EQ(l.name, "");
}

TEST_F(PhotonMapFile, SaveReportsFailure)
{
    photonMap_t m("x", 1);
    photon_t p = makePhoton(0.f, 0.f, 0.f);
    m.pushPhoton(p);
    EXPECT_FALSE(m.save(path("no_such_folder/map.photonmap")));
    EXPECT_TRUE(logHas("could not be written"));
    // A folder in the way of the target: written beside it, the rename fails, nothing is left.
    const std::string target = path("taken");
    std::filesystem::create_directories(target);
    EXPECT_FALSE(m.save(target));
    // The single entry counted is the folder "taken" itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "no temporary stays";
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

// A name that is not UTF-8 names no file any system call takes: failure with a line, no throw.
TEST_F(PhotonMapFile, NamesThatAreNotUtf8AreRefused)
{
    photonMap_t m("x", 1);
    photon_t p = makePhoton(0.f, 0.f, 0.f);
    m.pushPhoton(p);
    // Three ways to break UTF-8: a byte that never occurs in it, a lead byte with nothing after
    // it, and an encoded surrogate.
    for(const std::string leaf : {"bad\xff.photonmap", "cut\xc3", "\xed\xa0\x80surrogate"})
    {
        // Joined as bytes: a path type would convert the name on Windows.
        const std::string name = dir.string() + "/" + leaf;
        tavLog.clearMemoryLog();
        // Both start as true, so a call that throws before assigning also fails the check for
        // false.
        bool saved = true, loaded = true;
        EXPECT_NO_THROW(saved = m.save(name));
        EXPECT_FALSE(saved);
        EXPECT_TRUE(logHas("could not be written")) << name;
        photonMap_t l;
        EXPECT_NO_THROW(loaded = l.load(name));
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(logHas("not valid UTF-8, aborting load operation")) << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(PhotonMapFile, MissingOrForeignFilesRefused)
{
    const std::string good = path("good.photonmap");
    photonMap_t src("Caustic Photon Map", 2);
    std::vector<photon_t> v = randomPhotons(4, 1);
    src.appendVector(v, 4);
    ASSERT_TRUE(src.save(good));
    const std::vector<char> bytes = readBytes(good);

    photonMap_t m;
    const std::string missing = path("missing.photonmap");
    EXPECT_FALSE(m.load(missing));
    EXPECT_TRUE(logHas("PhotonMap file '" + missing + "' not found, aborting load operation"));

    struct Case
    {
        const char *what;
        std::vector<char> data;
    };
    std::vector<char> lastChar = bytes;
    // Index 14 is the final "1" of the magic "TAV_PHOTONMAPv1".
    lastChar[14] = '2';
    std::vector<char> shortMagic(bytes.begin(), bytes.begin() + 13);
    // Skips bytes 13 and 14, the "v1", so the magic ends early and everything after it moves
    // forward by two bytes.
    shortMagic.insert(shortMagic.end(), bytes.begin() + 15, bytes.end());
    const Case cases[] = {{"last character", lastChar}, {"two characters short", shortMagic}};
    for(const Case &c : cases)
    {
        tavLog.clearMemoryLog();
        const std::string f = path("foreign.photonmap");
        writeBytes(f, c.data);
        // The map is filled and built before each load, so the checks below show that a refused
        // load also empties a map that was in use.
        std::vector<photon_t> old = randomPhotons(3, 2);
        m.appendVector(old, 3);
        m.updateTree();
        EXPECT_FALSE(m.load(f)) << c.what;
        EXPECT_TRUE(logHas("PhotonMap file '" + f + "' does not contain a valid Tavrosa photon map")) << c.what;
        EXPECT_EQ(m.nPhotons(), 0) << c.what;
        EXPECT_FALSE(m.ready()) << c.what;
    }
}

// A photon-map file is outside input: every truncation, and counts that disagree with what
// the file holds, are refused with a log line before anything is allocated or built.
TEST_F(PhotonMapFile, DamagedFilesRefusedCleanly)
{
    const std::string good = path("good.photonmap");
    photonMap_t src("abc", 2);
    std::vector<photon_t> v = randomPhotons(3, 9);
    // Five paths for three photons, so the two counts cannot be mistaken for each other after
    // loading.
    src.appendVector(v, 5);
    ASSERT_TRUE(src.save(good));
    const std::vector<char> bytes = readBytes(good);
    ASSERT_EQ(bytes.size(), 16u + 4 + 16 + 72);

    photonMap_t m("kept", 1);
    m.setNumPaths(9);
    const std::string f = path("damaged.photonmap");
    // Stops one byte short of the full size, so each length from 0 to 107 is a real truncation,
    // including cuts inside the magic, the name, the header and a photon.
    for(std::size_t len = 0; len < bytes.size(); ++len)
    {
        tavLog.clearMemoryLog();
        writeBytes(f, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(len)));
        ASSERT_FALSE(m.load(f)) << "length " << len;
        ASSERT_EQ(m.nPhotons(), 0) << "length " << len;
        ASSERT_FALSE(m.ready());
        ASSERT_TRUE(logHas("PhotonMap file '" + f + "'")) << "length " << len;
        ASSERT_FALSE(logHas("pointKdTree")) << "length " << len;
    }
    // Header fields are taken only from a file that loads.
    EXPECT_EQ(m.name, "kept");
    EXPECT_EQ(m.nPaths(), 9);

    // Offsets after "TAV_PHOTONMAPv1\0abc\0".
    const std::size_t pathsAt = 20, radiusAt = 24, threadsAt = 28, countAt = 32, photonsAt = 36;
    // Returns a copy of the intact file with four bytes replaced, lowest byte first whatever the
    // host's byte order: with(countAt, 4) puts 4, 0, 0, 0 at offsets 32 to 35.
    auto with = [&](std::size_t at, std::uint32_t value) {
        std::vector<char> b = bytes;
        for(int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
        return b;
    };
    std::uint32_t nanBits = 0x7fc00000u;
    // Each case changes one field of a file that otherwise loads, so the refusal must come from
    // that field. The photon data is 72 bytes, exactly 3 photons: a count of 4 would need 96, and
    // a count of 2 would leave 24 unread, which is refused as well. The last two cases hit the
    // second and fifth floats of the first photon.
    const struct
    {
        const char *what;
        std::vector<char> data;
    } cases[] = {
        {"count one more", with(countAt, 4)},
        {"count one less", with(countAt, 2)},
        {"count zero", with(countAt, 0)},
        {"count huge", with(countAt, 0xFFFFFFFFu)},
        {"count high byte flipped", with(countAt, 3u | 0x80000000u)},
        {"threads zero", with(threadsAt, 0)},
        {"threads negative", with(threadsAt, 0xFFFFFFFEu)},
        {"threads absurd", with(threadsAt, 1u << 20)},
        {"paths negative", with(pathsAt, 0xFFFFFFF0u)},
        {"paths zero with photons", with(pathsAt, 0)},
        {"radius not a number", with(radiusAt, nanBits)},
        {"photon position not a number", with(photonsAt + 4, nanBits)},
        {"photon colour infinite", with(photonsAt + 16, 0x7f800000u)},
    };
    for(const auto &c : cases)
    {
        tavLog.clearMemoryLog();
        writeBytes(f, c.data);
        EXPECT_FALSE(m.load(f)) << c.what;
        EXPECT_EQ(m.nPhotons(), 0) << c.what;
        EXPECT_FALSE(m.ready()) << c.what;
        EXPECT_TRUE(logHas("aborting load operation")) << c.what;
        EXPECT_FALSE(logHas("pointKdTree")) << c.what;
    }

    // The intact file still loads after all that.
    ASSERT_TRUE(m.load(good));
    // The map now takes the file's values; its path count changes from the 9 that survived the
    // refused loads to 5.
    EXPECT_EQ(m.nPhotons(), 3);
    EXPECT_EQ(m.nPaths(), 5);
    EXPECT_TRUE(m.ready());
}

// Searches only read a built map: any number of threads may search it at once. Appends from
// several threads go through the map's own mutex.
TEST(PhotonMapThreads, ConcurrentSearchesAndGuardedAppends)
{
    photonMap_t m("threads", 4);
    const int threads = 4, perThread = 500;
    std::vector<std::thread> pool;
    for(int t = 0; t < threads; ++t)
        pool.emplace_back([&m, t] {
            // Each thread builds its photons from its own seed before taking the lock, so only the
            // append itself is serialized.
            std::vector<photon_t> local = randomPhotons(perThread, 100 + t);
            std::lock_guard<std::mutex> lock(m.mutex);
            m.appendVector(local, perThread);
        });
    // Every append must be finished before the counts are read and the tree is built, as the build
    // does not take part in the locking here.
    for(std::thread &th : pool) th.join();
    pool.clear();
    ASSERT_EQ(m.nPhotons(), threads * perThread);
    ASSERT_EQ(m.nPaths(), threads * perThread);
    m.updateTree();
    ASSERT_TRUE(m.ready());

    const point3d_t p(0.1f, 0.2f, -0.3f);
    std::vector<foundPhoton_t> ref(20);
    float refR2 = 0.5f;
    const int refN = m.gather(p, ref.data(), 20, refR2);
    // Each thread increments only its own element, so the counters need no lock, and they are read
    // after the joins.
    std::vector<int> ok(threads, 0);
    for(int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::vector<foundPhoton_t> found(20);
            for(int i = 0; i < 200; ++i)
            {
                float r2 = 0.5f;
                const int n = m.gather(p, found.data(), 20, r2);
                // Exact equality is fair here: the same query runs on the same unchanged tree, so
                // count and final radius must repeat bit for bit.
                if(n == refN && r2 == refR2) ++ok[t];
            }
        });
    for(std::thread &th : pool) th.join();
    for(int t = 0; t < threads; ++t) EXPECT_EQ(ok[t], 200);
}
