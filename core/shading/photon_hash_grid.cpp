/*
 * Files photons into hash buckets and finds those near a point by looking only at the buckets of
 * nearby cells. updateGrid and gather both go through cellCoord and Hash, so a photon is looked
 * for under the same bucket it was filed in. The buckets hold addresses into the photons vector,
 * not copies, which is why updateGrid has to run after the photons are filled and before gather.
 */
#include "core/shading/photon_hash_grid.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/foundation/logger.h"

namespace tavrosa
{

namespace
{

// Largest cell coordinate: far beyond any useful grid, small enough that loops over a range of
// coordinates never overflow an int.
constexpr float maxCellCoord = 1073741824.f; // 2^30

bound_t zeroBound() { return bound_t(point3d_t(0.f, 0.f, 0.f), point3d_t(0.f, 0.f, 0.f)); }

} // namespace

// Cell size and bucket count 0 are refused by updateGrid, so setParm has to come first.
hashGrid_t::hashGrid_t() : cellSize(0.0), invCellSize(0.0), gridSize(0), bounds(zeroBound()), buckets(nullptr) {}

// A cSize of 0 is accepted here and makes invCellSize infinite, which updateGrid turns down.
hashGrid_t::hashGrid_t(double cSize, unsigned int gSize, bound_t bBox)
    : cellSize(cSize), invCellSize(1.0 / cSize), gridSize(gSize), bounds(bBox), buckets(nullptr)
{
}

// The source's lists point at the source's own photons, so the table cannot be shared or copied as
// it is.
hashGrid_t::hashGrid_t(const hashGrid_t &other)
    : cellSize(other.cellSize), invCellSize(other.invCellSize), gridSize(other.gridSize), bounds(other.bounds),
      photons(other.photons), buckets(nullptr)
{
}

hashGrid_t &hashGrid_t::operator=(const hashGrid_t &other)
{
    if(this == &other) return *this;
    // Must precede the photon assignment, which can move or overwrite what the lists point at.
    freeTable();
    cellSize = other.cellSize;
    invCellSize = other.invCellSize;
    gridSize = other.gridSize;
    bounds = other.bounds;
    photons = other.photons;
    return *this;
}

hashGrid_t::hashGrid_t(hashGrid_t &&other) noexcept
    : cellSize(other.cellSize), invCellSize(other.invCellSize), gridSize(other.gridSize), bounds(other.bounds),
      photons(std::move(other.photons)), buckets(other.buckets), tableSize(other.tableSize),
      tableCurrent(other.tableCurrent)
{
    // The moved vector keeps its storage, so the bucket lists still point at these photons.
    other.photons.clear();
    // Ownership has passed on; with the pointer left in place both destructors would delete the
    // same table.
    other.buckets = nullptr;
    other.tableSize = 0;
    other.tableCurrent = false;
}

hashGrid_t &hashGrid_t::operator=(hashGrid_t &&other) noexcept
{
    if(this == &other) return *this;
    // The old table has to go first, as its only pointer is overwritten below.
    freeTable();
    cellSize = other.cellSize;
    invCellSize = other.invCellSize;
    gridSize = other.gridSize;
    bounds = other.bounds;
    photons = std::move(other.photons);
    buckets = other.buckets;
    tableSize = other.tableSize;
    tableCurrent = other.tableCurrent;
    other.photons.clear();
    other.buckets = nullptr;
    other.tableSize = 0;
    other.tableCurrent = false;
    return *this;
}

hashGrid_t::~hashGrid_t() { freeTable(); }

// Deletes the lists and their array but no photon, since those belong to the vector. Buckets that
// were never used are null, which delete accepts.
void hashGrid_t::freeTable()
{
    if(!buckets) return;
    for(std::uint32_t i = 0; i < tableSize; ++i) delete buckets[i];
    delete[] buckets;
    buckets = nullptr;
    tableSize = 0;
    tableCurrent = false;
}

void hashGrid_t::setParm(double cSize, unsigned int gSize, bound_t bBox)
{
    if(buckets && gSize != tableSize) freeTable();
    cellSize = cSize;
    invCellSize = 1.0 / cSize;
    gridSize = gSize;
    bounds = bBox;
}

// With a minimum corner of 0 and cell size 2, c = 5 gives 2.5 and so cell 2, and c = -5 gives cell
// 2 as well.
int hashGrid_t::cellCoord(float c, int axis) const
{
    // Truncated toward zero, then made non-negative: cells on the negative side of the lattice
    // origin share coordinates with their mirror images.
    float t = std::fabs(std::trunc((c - bounds.minCorner[axis]) * static_cast<float>(invCellSize)));
    // Casting a NaN or a value beyond the int range is undefined, so both are replaced before the
    // cast.
    if(std::isnan(t)) t = 0.f;
    else if(t > maxCellCoord) t = maxCellCoord;
    return static_cast<int>(t);
}

void hashGrid_t::updateGrid()
{
    // The negated comparison also catches a NaN size, and the last test a size so small that its
    // inverse overflows.
    if(gridSize == 0 || !(cellSize > 0.0) || !std::isfinite(invCellSize))
    {
        freeTable();
        tavLog.out(VL_WARNING) << "HashGrid: a grid needs a positive bucket count and cell size; no table built"
                               << std::endl;
        return;
    }
    if(buckets && tableSize != gridSize) freeTable();
    if(buckets)
    {
        // Emptied lists keep their storage, so a rebuild with the same bucket count allocates
        // less.
        for(std::uint32_t i = 0; i < tableSize; ++i)
            if(buckets[i]) buckets[i]->clear();
    }
    else
    {
        // The trailing () sets every pointer to null, which stands for an empty bucket until a
        // photon first lands there.
        buckets = new bucket_t *[gridSize]();
        tableSize = gridSize;
    }

    for(const photon_t &ph : photons)
    {
        const unsigned int h = Hash(cellCoord(ph.position.x, 0), cellCoord(ph.position.y, 1), cellCoord(ph.position.z, 2));
        if(!buckets[h]) buckets[h] = new bucket_t;
        buckets[h]->push_back(&ph);
    }

    tableCurrent = true;

    // A reused table can hold empty lists as well as null entries, so both count as unused.
    unsigned int notUsed = 0;
    for(std::uint32_t i = 0; i < tableSize; ++i)
        if(!buckets[i] || buckets[i]->empty()) ++notUsed;
    tavLog.out(VL_VERBOSE) << "HashGrid: there are " << notUsed << " enties not used!" << std::endl;
}

unsigned int hashGrid_t::gather(const point3d_t &P, foundPhoton_t *found, unsigned int K, float sqRadius) const
{
    // Hash reduces by gridSize while the array has tableSize entries, so a mismatch could index
    // past its end.
    if(!buckets || !tableCurrent || !found || K == 0 || gridSize != tableSize) return 0;

    const float radius = std::sqrt(sqRadius);
    int lo[3], hi[3];
    for(int a = 0; a < 3; ++a)
    {
        lo[a] = cellCoord(P[a] - radius, a);
        hi[a] = cellCoord(P[a] + radius, a);
    }
    if(hi[2] < lo[2]) return 0;

    // Once K are kept, a candidate must beat the farthest of them, as in the photon map's search.
    float limit = sqRadius;
    kNearestPhotons keep(found, K);
    // The number of cells grows with the cube of radius over cell size: for cell size 2, radius 3
    // and P 10 from the corner on each axis, the coordinates run from 3 to 6, which makes 64
    // lookups.
    for(int z = lo[2]; z <= hi[2]; ++z)
        for(int y = lo[1]; y <= hi[1]; ++y)
            for(int x = lo[0]; x <= hi[0]; ++x)
            {
                const bucket_t *list = buckets[Hash(x, y, z)];
                if(!list) continue;
                for(const photon_t *ph : *list)
                {
                    const float d2 = (ph->position - P).lengthSqr();
                    // Unrelated cells can share a bucket, so only the true distance decides; the
                    // negated form also drops a NaN distance.
                    if(!(d2 < limit)) continue;
                    keep(ph, d2, limit);
                }
            }
    return keep.foundPhotons;
}

} // namespace tavrosa
