#ifndef TAVROSA_CORE_SHADING_PHOTON_HASH_GRID_H
#define TAVROSA_CORE_SHADING_PHOTON_HASH_GRID_H

// A spatial hash of photons for fixed-radius searches: space is cut into cubic cells, each cell
// hashed into one of gridSize buckets; a search visits the buckets of every cell the search
// sphere's box touches.

#include <cstdint>
#include <vector>

#include "core/foundation/bound.h"
#include "core/foundation/vector3d.h"
#include "core/shading/photon_map.h"

namespace tavrosa
{

class hashGrid_t
{
public:
    typedef std::vector<const photon_t *> bucket_t;

    hashGrid_t();
    hashGrid_t(double cSize, unsigned int gSize, bound_t bBox);
    // A copy takes the parameters and the photons; it builds its own table on its next updateGrid.
    hashGrid_t(const hashGrid_t &other);
    hashGrid_t &operator=(const hashGrid_t &other);
    // A move takes the photons and the table, leaving the source without either.
    hashGrid_t(hashGrid_t &&other) noexcept;
    hashGrid_t &operator=(hashGrid_t &&other) noexcept;
    ~hashGrid_t();

    // A different bucket count drops a table already built; updateGrid makes a new one.
    void setParm(double cSize, unsigned int gSize, bound_t bBox);
    // Both make the table stale (its lists may point at moved photons): searches find nothing
    // until the next updateGrid.
    void clear()
    {
        photons.clear();
        tableCurrent = false;
    }
    void pushPhoton(const photon_t &p)
    {
        photons.push_back(p);
        tableCurrent = false;
    }
    // (Re)builds the table from the photons. A bucket count of 0 or a cell size that is not a
    // positive number builds none (logged), and searches then find nothing.
    void updateGrid();
    // Writes up to K photons strictly within sqRadius of P into found and returns their number.
    // When more lie within, the K nearest are kept (found is then in heap order, farthest
    // first). A photon reached through several cells that share a bucket counts each time.
    unsigned int gather(const point3d_t &P, foundPhoton_t *found, unsigned int K, float sqRadius) const;

    double cellSize;
    double invCellSize;
    std::uint32_t gridSize;
    bound_t bounds;
    std::vector<photon_t> photons;
    bucket_t **buckets;

private:
    unsigned int Hash(int x, int y, int z) const
    {
        const std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^
                                (static_cast<std::uint32_t>(y) * 19349663u) ^
                                (static_cast<std::uint32_t>(z) * 83492791u);
        return h % gridSize;
    }
    int cellCoord(float c, int axis) const;
    void freeTable();

    // Bucket count of the table allocated, which setParm may have moved away from.
    std::uint32_t tableSize = 0;
    // The table was built over the photons as they are now.
    bool tableCurrent = false;
};

} // namespace tavrosa

#endif
