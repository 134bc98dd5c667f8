#ifndef TAVROSA_CORE_SHADING_PHOTON_MAP_H
#define TAVROSA_CORE_SHADING_PHOTON_MAP_H

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/foundation/color.h"
#include "core/foundation/vector3d.h"

namespace tavrosa
{

template <class T> class pointKdTree;

// One stored photon: where it landed, the power it carries and the direction back along the
// path it arrived on.
class photon_t
{
public:
    // Position and direction are zeroed rather than left unset, so that photons read from a file
    // (which stores no direction) carry a defined direction that faces nothing.
    photon_t() : position(0.f, 0.f, 0.f), color(0.f), direction(0.f, 0.f, 0.f) {}
    photon_t(const vector3d_t &d, const point3d_t &p, const color_t &col)
        : position(p), color(col), direction(d) {}

    const point3d_t &pos() const { return position; }
    const color_t &col() const { return color; }
    const vector3d_t &dir() const { return direction; }

    point3d_t position;
    color_t color;
    vector3d_t direction;
};

// One result of a k-nearest search; points into the map's photon storage.
struct foundPhoton_t
{
    foundPhoton_t() = default;
    foundPhoton_t(const photon_t *p, float d) : photon(p), distSquare(d), reserved(0.f) {}
    bool operator<(const foundPhoton_t &f) const { return distSquare < f.distSquare; }

    const photon_t *photon = nullptr;
    float distSquare = 0.f;
    float reserved = 0.f;
};

// Keeps the K nearest photons of a search: the first K in discovery order, then a max-heap on
// distance whose top bounds the search. Call it only for photons within maxDistSquared; it
// lowers maxDistSquared to the farthest kept one once K are kept.
struct kNearestPhotons
{
    kNearestPhotons(foundPhoton_t *found, unsigned K) : photons(found), nLookup(K) {}
    void operator()(const photon_t *ph, float dist2, float &maxDistSquared)
    {
        if(foundPhotons < nLookup)
        {
            photons[foundPhotons++] = foundPhoton_t(ph, dist2);
            if(foundPhotons == nLookup)
            {
                std::make_heap(photons, photons + nLookup);
                maxDistSquared = photons[0].distSquare;
            }
        }
        else
        {
            std::pop_heap(photons, photons + nLookup);
            photons[nLookup - 1] = foundPhoton_t(ph, dist2);
            std::push_heap(photons, photons + nLookup);
            maxDistSquared = photons[0].distSquare;
        }
    }
    foundPhoton_t *photons;
    unsigned nLookup;
    unsigned foundPhotons = 0;
};

// A named collection of photons with a balanced point kd-tree over their positions.
// No operation locks `mutex`: threads that append to one map at once hold it themselves.
class photonMap_t
{
public:
    photonMap_t();
    photonMap_t(const std::string &mapName, int threads);
    ~photonMap_t();
    photonMap_t(const photonMap_t &) = delete;
    photonMap_t &operator=(const photonMap_t &) = delete;

    void setName(const std::string &mapName) { name = mapName; }
    void setNumPaths(int n) { numPaths = n; }
    int nPaths() const { return numPaths; }
    void setNumThreadsPKDtree(int threads) { numThreadsPKDtree = threads; }
    int nPhotons() const { return static_cast<int>(photons.size()); }

    void reserveMemory(unsigned n) { photons.reserve(n); }
    void pushPhoton(const photon_t &p)
    {
        photons.push_back(p);
        updated = false;
    }
    void appendVector(const std::vector<photon_t> &vec, unsigned paths);
    // Exchanges the photon storage with vec. The tree stays and keeps referring to the photons
    // it was built over, which now live in vec: vec must outlive any further search.
    void swapVector(std::vector<photon_t> &vec);
    void clear();
    bool ready() const { return updated; }
    void updateTree();

    // Searches need a ready map; on one that is not (photons changed since the last
    // updateTree) they find nothing rather than walk a stale tree.
    // The nearest photon facing n (positive dot product) strictly within sqDist, or null.
    const photon_t *findNearest(const point3d_t &p, const vector3d_t &n, float sqDist) const;
    // Up to K nearest photons strictly within sqRadius; shrinks sqRadius to the farthest one
    // kept once K were found. K of 0 finds nothing.
    int gather(const point3d_t &p, foundPhoton_t *found, unsigned int K, float &sqRadius) const;

    // Writes the photon-map file (replacing the target only once it is complete); false, with a
    // log line, when it cannot be written. The direction of the photons is not stored.
    bool save(const std::string &filename) const;
    // Replaces the map by the contents of a photon-map file and builds its tree with the file's
    // thread count. A file that is missing, foreign, truncated or inconsistent is refused with a
    // log line before anything is allocated: false, the map empty and its other fields kept.
    // Photons that no tree can be built over (too many, or too little memory) are refused the
    // same way once read. Loaded photons carry a zero direction.
    bool load(const std::string &filename);

    std::mutex mutex;
    std::vector<photon_t> photons;
    int numPaths = 0;
    bool updated = false;
    float searchRadius = 1.f;
    pointKdTree<photon_t> *tree = nullptr;
    std::string name;
    int numThreadsPKDtree = 1;
};

} // namespace tavrosa

#endif
