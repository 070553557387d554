// The OBJ reader's working table of vertex positions, grown in fixed blocks.
#pragma once

#include "geometry/geometry.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace UtilsPolygon::detail
{

// Vertices live in blocks of kBlockSize entries that are never moved: growing allocates one more
// block instead of copying the table, so the peak is 12 bytes per vertex plus one partly used
// block, where a doubling array would briefly hold both its old and its new copy.
class VertexTable
{
  public:
    static constexpr int kBlockBits = 16;
    static constexpr int64_t kBlockSize = int64_t{1} << kBlockBits;

    int64_t Count() const { return count; }

    void Append(Vec3 v)
    {
        if ((count & (kBlockSize - 1)) == 0)
        {
            // owned before the list grows: if growing it throws, the new block is released
            std::unique_ptr<Vec3[]> block(new Vec3[kBlockSize]);
            blocks.push_back(std::move(block));
        }
        blocks[static_cast<size_t>(count >> kBlockBits)][static_cast<size_t>(count & (kBlockSize - 1))] = v;
        ++count;
    }

    // An OBJ reference: 1 to Count() names a vertex, -1 the last one, -Count() the first; any other
    // reference (0, past the vertices read, before the first) reads (+0, +0, +0).
    Vec3 Resolve(int64_t reference) const
    {
        int64_t index;
        if (reference >= 1 && reference <= count)
            index = reference - 1;
        else if (reference < 0 && reference + count >= 0)
            index = reference + count;
        else
            return Vec3{0.0f, 0.0f, 0.0f};
        return blocks[static_cast<size_t>(index >> kBlockBits)]
                     [static_cast<size_t>(index & (kBlockSize - 1))];
    }

    // Bytes held by the table, for the memory figures.
    int64_t ReservedBytes() const
    {
        return static_cast<int64_t>(blocks.size()) * kBlockSize * static_cast<int64_t>(sizeof(Vec3)) +
               static_cast<int64_t>(blocks.capacity() * sizeof(blocks[0]));
    }

  private:
    std::vector<std::unique_ptr<Vec3[]>> blocks;
    int64_t count = 0;
};

} // namespace UtilsPolygon::detail
