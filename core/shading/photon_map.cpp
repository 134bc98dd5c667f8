#include "core/shading/photon_map.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "core/foundation/file.h"
#include "core/foundation/logger.h"
#include "core/shading/point_kdtree.h"

namespace tavrosa
{

namespace
{

const char *const photonMapMagic = "TAV_PHOTONMAPv1";
// A stored photon is its position and its colour, six 4-byte floats, on every target.
static_assert(sizeof(photon_t::position) == 3 * 4 && sizeof(photon_t::color) == 3 * 4 && sizeof(float) == 4,
              "photon-map file records are 24 bytes");

// A tree build thread count read from a file above this is not one any machine asked for.
constexpr int maxFileThreads = 1024;
// Bytes of one photon record in the file: position and colour, six floats.
constexpr long long photonRecordBytes = 24;

// Keeps the nearest photon facing n; each one found narrows the search to its distance.
struct nearestFacingPhoton
{
    nearestFacingPhoton(const point3d_t &pos, const vector3d_t &norm) : p(pos), n(norm) {}
    void operator()(const photon_t *ph, float dist2, float &maxDistSquared)
    {
        if(ph->direction * n > 0.f)
        {
            nearestPhoton = ph;
            maxDistSquared = dist2;
        }
    }
    point3d_t p;
    vector3d_t n;
    const photon_t *nearestPhoton = nullptr;
};

bool finite3(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

} // namespace

photonMap_t::photonMap_t() = default;

photonMap_t::photonMap_t(const std::string &mapName, int threads) : name(mapName), numThreadsPKDtree(threads) {}

photonMap_t::~photonMap_t() { delete tree; }

void photonMap_t::appendVector(const std::vector<photon_t> &vec, unsigned paths)
{
    photons.insert(photons.end(), vec.begin(), vec.end());
    numPaths += static_cast<int>(paths);
    updated = false;
}

void photonMap_t::swapVector(std::vector<photon_t> &vec) { photons.swap(vec); }

void photonMap_t::clear()
{
    photons.clear();
    delete tree;
    tree = nullptr;
    updated = false;
}

void photonMap_t::updateTree()
{
    delete tree;
    tree = nullptr;
    updated = false;
    if(photons.empty()) return;
    tree = new pointKdTree<photon_t>(photons, name, numThreadsPKDtree);
    if(tree->empty())
    {
        // The tree refused the photons (it logged why): nothing to search.
        delete tree;
        tree = nullptr;
        return;
    }
    updated = true;
}

const photon_t *photonMap_t::findNearest(const point3d_t &p, const vector3d_t &n, float sqDist) const
{
    // A tree over photons that have changed since may point at storage that is gone.
    if(!updated || !tree) return nullptr;
    nearestFacingPhoton proc(p, n);
    tree->lookup(p, proc, sqDist);
    return proc.nearestPhoton;
}

int photonMap_t::gather(const point3d_t &p, foundPhoton_t *found, unsigned int K, float &sqRadius) const
{
    // With no room for a result there is nothing the visitor could keep.
    if(!updated || !tree || K == 0 || !found) return 0;
    kNearestPhotons proc(found, K);
    tree->lookup(p, proc, sqRadius);
    return static_cast<int>(proc.foundPhotons);
}

bool photonMap_t::save(const std::string &filename) const
{
    // Written to a temporary file of its own beside the target and renamed over it once
    // complete, so that a failed write never replaces a good map with a partial one.
    file_t file(filename);
    std::string error;
    bool saved = false;
    try
    {
        saved = file.replaceWith(
            [this](file_t &f) {
                bool ok = f.append(std::string(photonMapMagic));
                ok = ok && f.append(name);
                ok = ok && f.append(numPaths);
                ok = ok && f.append(searchRadius);
                // A count the loader would refuse (0 or less asks for a build on the calling
                // thread) is written as the nearest one it accepts, so that every saved map loads
                // again.
                ok = ok && f.append(std::min(std::max(numThreadsPKDtree, 1), maxFileThreads));
                ok = ok && f.append(static_cast<unsigned int>(photons.size()));
                for(std::size_t i = 0; ok && i < photons.size(); ++i)
                {
                    const photon_t &ph = photons[i];
                    ok = f.append(ph.position.x) && f.append(ph.position.y) && f.append(ph.position.z) &&
                         f.append(ph.color.R) && f.append(ph.color.G) && f.append(ph.color.B);
                }
                return ok;
            },
            error);
    }
    catch(const std::range_error &)
    {
        error = "the path is not valid UTF-8";
    }
    if(!saved)
        tavLog.out(VL_WARNING) << "PhotonMap file '" << filename << "' could not be written: " << error << std::endl;
    return saved;
}

bool photonMap_t::load(const std::string &filename)
{
    clear();

    file_t file(filename);
    bool opened = false;
    try
    {
        opened = file.open("rb");
    }
    catch(const std::range_error &)
    {
        tavLog.out(VL_WARNING) << "PhotonMap file '" << filename
                               << "' has a name that is not valid UTF-8, aborting load operation" << std::endl;
        return false;
    }
    if(!opened)
    {
        tavLog.out(VL_WARNING) << "PhotonMap file '" << filename << "' not found, aborting load operation" << std::endl;
        return false;
    }

    std::string header;
    file.read(header);
    if(header != photonMapMagic)
    {
        tavLog.out(VL_WARNING) << "PhotonMap file '" << filename << "' does not contain a valid Tavrosa photon map"
                               << std::endl;
        file.close();
        return false;
    }

    auto refuse = [&](const char *why) {
        tavLog.out(VL_WARNING) << "PhotonMap file '" << filename << "' " << why << ", aborting load operation"
                               << std::endl;
        file.close();
        photons.clear();
        return false;
    };

    // Everything the file claims is checked before it is believed: the photon count against the
    // bytes that follow it, the thread count against what a tree build accepts.
    std::string fileName;
    int filePaths = 0, fileThreads = 0;
    float fileRadius = 0.f;
    unsigned int count = 0;
    if(!file.read(fileName) || !file.read(filePaths) || !file.read(fileRadius) || !file.read(fileThreads) ||
       !file.read(count))
        return refuse("is truncated");
    if(fileThreads < 1 || fileThreads > maxFileThreads) return refuse("has an invalid tree thread count");
    if(filePaths < 0 || (filePaths == 0 && count > 0)) return refuse("has an invalid photon path count");
    if(!std::isfinite(fileRadius)) return refuse("has an invalid search radius");
    const long long remaining = file.remainingBytes();
    if(remaining < 0 || static_cast<long long>(count) * photonRecordBytes != remaining)
        return refuse("does not hold the photons it announces");

    // The file holds every photon it announces, but this machine may still lack the memory.
    try
    {
        photons.resize(count);
    }
    catch(const std::bad_alloc &)
    {
        return refuse("holds more photons than memory allows");
    }
    for(photon_t &ph : photons)
    {
        if(!file.read(ph.position.x) || !file.read(ph.position.y) || !file.read(ph.position.z) ||
           !file.read(ph.color.R) || !file.read(ph.color.G) || !file.read(ph.color.B))
            return refuse("is truncated");
        if(!finite3(ph.position.x, ph.position.y, ph.position.z) || !finite3(ph.color.R, ph.color.G, ph.color.B))
            return refuse("holds a photon that is not a finite number");
    }
    file.close();

    const std::string keptName = name;
    const int keptPaths = numPaths, keptThreads = numThreadsPKDtree;
    const float keptRadius = searchRadius;
    name = fileName;
    numPaths = filePaths;
    searchRadius = fileRadius;
    numThreadsPKDtree = fileThreads;
    updateTree();
    if(!photons.empty() && !updated)
    {
        // The tree refused the photons (it logged why): photons that cannot be searched are no
        // map, and the caller had better build one than render without caustics.
        std::vector<photon_t>().swap(photons);
        name = keptName;
        numPaths = keptPaths;
        searchRadius = keptRadius;
        numThreadsPKDtree = keptThreads;
        tavLog.out(VL_WARNING) << "PhotonMap file '" << filename << "' could not be indexed, aborting load operation"
                               << std::endl;
        return false;
    }
    return true;
}

} // namespace tavrosa
