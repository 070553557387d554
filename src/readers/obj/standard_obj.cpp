// OBJ by statements: a keyword token, then its arguments, up to the line end that no "\" continues.
#include "readers/obj/standard_obj.h"

#include "geometry/facet_passes.h"
#include "readers/obj/obj_face_writer.h"
#include "readers/obj/obj_vertex_table.h"
#include "readers/obj/standard_obj_scan.h"
#include "readers/obj/standard_obj_windows.h"

#include <algorithm>
#include <string>

namespace UtilsPolygon::detail
{
namespace
{

using namespace standard_obj;

} // namespace

int64_t CountStandardObj(const char* buffer, int64_t length)
{
    int64_t total = 0;
    if (length <= 0)
        return 0;
    const char* const end = buffer + length;
    ForEachStatement(buffer, end, end,
                     [&](Statement kind, const char* p)
                     {
                         if (kind != Statement::Face)
                             return FinishStatement(p, end);
                         int64_t corners;
                         p = CountTokens(p, end, corners);
                         total += corners > 2 ? corners - 2 : 0;
                         return p;
                     });
    return total;
}

namespace
{

// The serial fill into `triangles` (room for `capacity`), growing it with `grow` when one is given,
// the statements taken from `source` in stretches of whole statements.
StandardObjResult Fill(TextSource& source, _Triangle* triangles, int64_t capacity, const RecordGrower* grow,
                       _MinMax* bounds, Placement placement)
{
    StandardObjResult result;
    FaceWriter writer(triangles, capacity);
    VertexTable table;
    std::vector<int64_t> indices(16); // the vertices of the face being read
    bool full = false;
    PendingFaces pending;
    // a face that names only vertices read, with a record to write: into the storage, grown where it
    // is one that grows
    const auto placeFace = [&](const Vec3* const* corners, int64_t cornerCount)
    {
        const int64_t records = cornerCount - 2;
        if (grow != nullptr && writer.Written() + records > writer.Capacity())
        {
            const int64_t room = std::max(writer.Written() + records, 2 * writer.Capacity());
            writer.Rebase((*grow)(room, writer.Written()), room);
            full = false;
        }
        if (full || writer.Written() >= writer.Capacity())
        {
            result.overflowed = true; // no room: the count saw other bytes
            return;
        }
        if (cornerCount == 3)
        {
            full = !writer.PlaceTriangle(*corners[0], *corners[1], *corners[2]);
            return;
        }
        writer.StartLine();
        for (int64_t i = 0; i < cornerCount && !result.overflowed; ++i)
            if (!writer.Place(*corners[i]))
            {
                // the count gave room for every face: another one means other bytes
                full = true;
                result.overflowed = i + 1 < cornerCount;
            }
    };
    const auto onStatement = [&](const TextWindow& window, Statement kind, const char* p)
    {
        const char* const end = window.End();
        const char* const statement = p;
        if (kind == Statement::Vertex)
        {
            Vec3 vertex;
            if (ReadVertex(p, end, vertex))
                table.Append(vertex);
        }
        else if (kind == Statement::Face)
        {
            // the references first, the vertices after: a face that names no vertex is left out
            // whole
            bool valid;
            const int64_t cornerCount = ReadFaceIndices(p, end, table.Count(), indices, valid);
            result.count += cornerCount > 2 ? cornerCount - 2 : 0;
            if (!valid)
            {
                if (result.skippedFaces++ == 0)
                    result.firstSkippedOffset = OffsetOf(window, statement);
            }
            else if (cornerCount > 2)
                pending.Add(
                    indices.data(), cornerCount, [&](int64_t i) { return &table[i]; }, placeFace);
        }
        else if (kind == Statement::Part)
        {
            pending.Drain(placeFace);
            if (!result.parts.empty())
                result.parts.back().recordCount = writer.Written() - result.parts.back().firstRecord;
            else if (writer.Written() > 0)
                result.parts.push_back(ObjPart{0, 0, 0, writer.Written(), {}});
            const char *first, *last;
            ReadPartName(p, end, first, last);
            result.parts.push_back(ObjPart{OffsetOf(window, first), OffsetOf(window, last), writer.Written(),
                                           0, std::string(first, static_cast<size_t>(last - first))});
        }
        return FinishStatement(p, end);
    };
    WindowBuffer buffer;
    result.unreadable = !ForEachStretch(source, buffer, 0, source.Size(),
                                        [&](const TextWindow& window, int64_t from, int64_t stop)
                                        {
                                            ForEachStatement(window.At(from), window.At(stop), window.End(),
                                                             [&](Statement kind, const char* p)
                                                             { return onStatement(window, kind, p); });
                                        });
    pending.Drain(placeFace);
    if (!result.parts.empty())
        result.parts.back().recordCount = writer.Written() - result.parts.back().firstRecord;
    result.records = writer.Written();
    float* const facets = reinterpret_cast<float*>(writer.Records()); // where the records are now
    WriteFacetsInPlace(facets, result.records, writer.Bounds(), placement);
    WriteBounds(writer.Bounds(), bounds);
    return result;
}

// "f 1 2 3" and its line end hold a triangle in eight bytes; files hold about one in 30
int64_t GuessedRecords(int64_t length) { return length > 0 ? length / 24 + 16 : 0; }

} // namespace

StandardObjResult FillStandardObj(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                                  _MinMax* bounds, Placement placement)
{
    MemoryTextSource source(buffer, length > 0 ? length : 0);
    return Fill(source, triangles, capacity, nullptr, bounds, placement);
}

StandardObjResult FillStandardObjGrowing(const char* buffer, int64_t length, const RecordGrower& grow,
                                         _MinMax* bounds, Placement placement)
{
    MemoryTextSource source(buffer, length > 0 ? length : 0);
    return FillStandardObjGrowing(source, grow, bounds, placement);
}

StandardObjResult FillStandardObjGrowing(TextSource& source, const RecordGrower& grow, _MinMax* bounds,
                                         Placement placement)
{
    const int64_t guess = GuessedRecords(source.Size());
    return Fill(source, grow(guess, 0), guess, &grow, bounds, placement);
}

} // namespace UtilsPolygon::detail
