// The OBJ reader's polygon split: records built from the corners of one face line at a time.
#pragma once

#include "geometry/geometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

// A line of corners c1 c2 ... ck gives the records c1 c2 c3, c4 c1 c3, c5 c4 c3, ...: each new
// corner with the previous record's v1 and with c3. The first two corners wait until the third
// arrives, so a line of fewer than three writes nothing and moves no bound. The records go to
// triangles[firstRecord], triangles[firstRecord + 1], ... up to (not including) triangles[capacity]:
// a parallel task writes its lines' records from the place the lines before it end.
class FaceWriter
{
  public:
    FaceWriter(_Triangle* triangles, int64_t recordCapacity, int64_t firstRecord = 0)
        : out(triangles), capacity(recordCapacity), written(firstRecord)
    {
    }

    void StartLine() { cornerCount = 0; }

    // Goes on in other storage that holds the records written so far (a reader that grows it).
    void Rebase(_Triangle* triangles, int64_t recordCapacity)
    {
        out = triangles;
        capacity = recordCapacity;
    }

    int64_t Capacity() const { return capacity; }
    _Triangle* Records() const { return out; }

    // A line of three corners, a b c: StartLine and Place(a), Place(b), Place(c) in one step.
    bool PlaceTriangle(Vec3 a, Vec3 b, Vec3 c)
    {
        Extend(a);
        Extend(b);
        Extend(c);
        Write(a, b, c);
        first = a;
        second = b;
        third = c;
        cornerCount = 3;
        return written < capacity;
    }

    // Returns false once the record before `capacity` is written: nothing later can be written or
    // bounded.
    bool Place(Vec3 v)
    {
        if (cornerCount == 0)
            first = v;
        else if (cornerCount == 1)
            second = v;
        else if (cornerCount == 2)
        {
            // c1 c2 c3
            Extend(first);
            Extend(second);
            Extend(v);
            Write(first, second, v);
            third = v;
        }
        else
        {
            // the new corner, the previous record's v1, and c3: c4 c1 c3, c5 c4 c3, ...
            Extend(v);
            Write(v, first, third);
            first = v;
        }
        ++cornerCount;
        return written < capacity;
    }

    // The index after the last record written: the records written, for a writer from record 0.
    int64_t Written() const { return written; }
    const RunningBounds& Bounds() const { return bounds; }

  private:
    void Extend(Vec3 v) { ExtendBounds(bounds, v.x, v.y, v.z); }

    // The normal is left for the final pass, which computes every record's normal from the
    // vertices as placed here and centers them in the same pass over memory.
    void Write(Vec3 a, Vec3 b, Vec3 c)
    {
        out[written] = _Triangle{{0.0f, 0.0f, 0.0f}, {a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
        ++written;
    }

    _Triangle* out;
    int64_t capacity;
    int64_t written;
    int64_t cornerCount = 0;
    Vec3 first{}, second{}, third{};
    RunningBounds bounds;
};

// Faces whose vertex indices are read, placed a few faces later: each corner's vertex is asked of
// the memory (prefetched) as its index is read, and the face is placed once kFaces faces have been
// added after it, so that every face's table reads have had the same head start (a batch placed at
// once would give its last face none). The face keeps its vertices' addresses, found once. Faces
// are placed in the order they were added, and must be placed (Drain) before anything else looks
// at the records written. A face of more corners than a slot holds places the faces before it,
// then itself.
class PendingFaces
{
  public:
    static constexpr size_t kFaces = 16;
    static constexpr int64_t kSlotCorners = 6;

    // A face of `corners` vertex indices, each vertex at addressOf(index) (an address that stays
    // valid until the face is placed), to be placed by place(vertices, corners), `vertices` the
    // corners' addresses; the face added kFaces faces before it is placed now.
    template <class AddressOf, class Place>
    void Add(const int64_t* indices, int64_t corners, AddressOf&& addressOf, Place&& place)
    {
        if (corners > kSlotCorners)
        {
            Drain(place);
            large.resize(static_cast<size_t>(corners));
            for (int64_t c = 0; c < corners; ++c)
                large[static_cast<size_t>(c)] = addressOf(indices[c]);
            place(large.data(), corners);
            return;
        }
        if (count == kFaces)
            PlaceOldest(place);
        Slot& slot = slots[(head + count) % kFaces];
        for (int64_t c = 0; c < corners; ++c)
        {
            const Vec3* const vertex = addressOf(indices[c]);
            __builtin_prefetch(vertex);
            slot.vertices[c] = vertex;
        }
        slot.corners = corners;
        ++count;
    }

    // place(vertices, corners) for each face added and not yet placed, in order; none is left.
    template <class Place> void Drain(Place&& place)
    {
        while (count > 0)
            PlaceOldest(place);
    }

  private:
    struct Slot
    {
        const Vec3* vertices[kSlotCorners];
        int64_t corners;
    };

    template <class Place> void PlaceOldest(Place&& place)
    {
        const Slot& slot = slots[head];
        head = (head + 1) % kFaces;
        --count;
        place(slot.vertices, slot.corners);
    }

    Slot slots[kFaces];
    size_t head = 0, count = 0;
    std::vector<const Vec3*> large; // the corners of a face too large for a slot
};

} // namespace UtilsPolygon::detail
