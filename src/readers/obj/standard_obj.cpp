// OBJ by statements: a keyword token, then its arguments, up to the line end that no "\" continues.
#include "readers/obj/standard_obj.h"

#include "geometry/facet_passes.h"
#include "readers/obj/obj_face_writer.h"
#include "readers/obj/obj_vertex_table.h"
#include "readers/obj/standard_obj_scan.h"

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
                         int64_t corners = 0;
                         for (p = SkipSeparators(p, end); !EndsStatement(p, end); p = SkipSeparators(p, end))
                         {
                             ++corners;
                             p = TokenEnd(p, end);
                         }
                         total += corners > 2 ? corners - 2 : 0;
                         return FinishStatement(p, end);
                     });
    return total;
}

StandardObjResult FillStandardObj(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                                  _MinMax* bounds, Placement placement)
{
    StandardObjResult result;
    FaceWriter writer(triangles, capacity);
    if (length > 0)
    {
        const char* const end = buffer + length;
        VertexTable table;
        std::vector<Vec3> corners;
        bool full = false;
        ForEachStatement(
            buffer, end, end,
            [&](Statement kind, const char* p)
            {
                const char* const statement = p;
                if (kind == Statement::Vertex)
                {
                    Vec3 vertex;
                    if (ReadVertex(p, end, vertex))
                        table.Append(vertex);
                }
                else if (kind == Statement::Face)
                {
                    corners.clear();
                    bool valid = true;
                    ForEachCorner(p, end,
                                  [&](int64_t reference)
                                  {
                                      if (!NamesVertex(reference, table.Count()))
                                          valid = false;
                                      else if (valid)
                                          corners.push_back(table.Resolve(reference));
                                  });
                    if (!valid)
                    {
                        if (result.skippedFaces++ == 0)
                            result.firstSkippedOffset = statement - buffer;
                    }
                    else if (corners.size() >= 3 && (full || writer.Written() >= capacity))
                        result.overflowed = true; // no room: the count saw other bytes
                    else if (corners.size() >= 3)
                    {
                        writer.StartLine();
                        for (size_t i = 0; i < corners.size() && !result.overflowed; ++i)
                            if (!writer.Place(corners[i]))
                            {
                                // the count gave room for every face: another one means other bytes
                                full = true;
                                result.overflowed = i + 1 < corners.size();
                            }
                    }
                }
                else if (kind == Statement::Part)
                {
                    if (!result.parts.empty())
                        result.parts.back().recordCount = writer.Written() - result.parts.back().firstRecord;
                    else if (writer.Written() > 0)
                        result.parts.push_back(ObjPart{0, 0, 0, writer.Written()});
                    const char *first, *last;
                    ReadPartName(p, end, first, last);
                    result.parts.push_back(ObjPart{first - buffer, last - buffer, writer.Written(), 0});
                }
                return FinishStatement(p, end);
            });
        if (!result.parts.empty())
            result.parts.back().recordCount = writer.Written() - result.parts.back().firstRecord;
    }
    result.records = writer.Written();
    float* const facets = reinterpret_cast<float*>(triangles);
    if (placement == Placement::Centered)
        NormalizeAndCenterFacets(facets, result.records, writer.Bounds());
    else
        NormalizeFacets(facets, result.records);
    WriteBounds(writer.Bounds(), bounds);
    return result;
}

} // namespace UtilsPolygon::detail
