// The OBJ reader's working table of vertex positions, grown in fixed blocks, and the reference rule.
#pragma once

#include "geometry/geometry.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace UtilsPolygon::detail
{

// An OBJ reference against the first `vertexCount` vertices: 1 to vertexCount names a vertex, -1
// the last one, -vertexCount the first. Returns the vertex's index, or -1 for any other reference
// (0, past the vertices read, before the first), which reads (+0, +0, +0).
inline int64_t ReferenceIndex(int64_t reference, int64_t vertexCount)
{
    if (reference >= 1 && reference <= vertexCount)
        return reference - 1;
    if (reference < 0 && reference + vertexCount >= 0)
        return reference + vertexCount;
    return -1;
}

// Vertices live in blocks of kBlockSize entries that are never moved: growing allocates one more
// block instead of copying the table, so the peak is 12 bytes per vertex plus one partly used
// block, where a doubling array would briefly hold both its old and its new copy.
//
// The serial reader appends one vertex at a time. The parallel reader sizes the list of blocks
// once for the most vertices the text can hold (the constructor), adds blocks with Grow and writes
// entries in place: the list then never moves, so threads read the entries of earlier blocks while
// another thread adds a block.
class VertexTable
{
  public:
    static constexpr int kBlockBits = 16;
    static constexpr int64_t kBlockSize = int64_t{1} << kBlockBits;

    VertexTable() = default;
    explicit VertexTable(int64_t mostEntries) : blocks(static_cast<size_t>((mostEntries >> kBlockBits) + 1))
    {
    }

    // The vertices appended so far.
    int64_t Count() const { return count; }

    // The most entries a table sized by the constructor can hold.
    int64_t Capacity() const { return static_cast<int64_t>(blocks.size()) << kBlockBits; }

    void Append(Vec3 v)
    {
        if (count == allocated)
            AddBlock();
        (*this)[count] = v;
        ++count;
    }

    // Makes entries [0, entries) exist, for a table sized by the constructor (entries <= Capacity()).
    // Throws std::bad_alloc.
    void Grow(int64_t entries)
    {
        while (allocated < entries)
            AddBlock();
    }

    Vec3& operator[](int64_t i)
    {
        return blocks[static_cast<size_t>(i >> kBlockBits)][static_cast<size_t>(i & (kBlockSize - 1))];
    }
    const Vec3& operator[](int64_t i) const
    {
        return blocks[static_cast<size_t>(i >> kBlockBits)][static_cast<size_t>(i & (kBlockSize - 1))];
    }

    // The vertex an OBJ reference names among the first `vertexCount` entries (ReferenceIndex).
    // `ensure(index)` returns once that entry is in place: the parallel reader waits there for an
    // entry that another thread converts.
    template <class Ensure> Vec3 Resolve(int64_t reference, int64_t vertexCount, Ensure&& ensure) const
    {
        const int64_t index = ReferenceIndex(reference, vertexCount);
        if (index < 0)
            return Vec3{0.0f, 0.0f, 0.0f};
        ensure(index);
        return (*this)[index];
    }

    // Among the vertices appended so far.
    Vec3 Resolve(int64_t reference) const
    {
        return Resolve(reference, count, [](int64_t) {});
    }

    // Bytes held by the table, for the memory figures.
    int64_t ReservedBytes() const
    {
        return allocated * static_cast<int64_t>(sizeof(Vec3)) +
               static_cast<int64_t>(blocks.capacity() * sizeof(blocks[0]));
    }

  private:
    void AddBlock()
    {
        // owned before the list grows: if growing it throws, the new block is released
        std::unique_ptr<Vec3[]> block(new Vec3[kBlockSize]);
        const auto index = static_cast<size_t>(allocated >> kBlockBits);
        if (index < blocks.size())
            blocks[index] = std::move(block);
        else
            blocks.push_back(std::move(block));
        allocated += kBlockSize;
    }

    std::vector<std::unique_ptr<Vec3[]>> blocks;
    int64_t count = 0;     // entries appended
    int64_t allocated = 0; // entries the blocks hold
};

} // namespace UtilsPolygon::detail
