// One search for the planes: the rotation of each is read off its axes, which is how the library's
// lay flat builds it, so that no further pass over the model is needed per row.
#include "page/supports.h"

#include <algorithm>
#include <memory>
#include <new>

namespace meshinfo
{

// Asks the library once for a model's offset planes and turns the supporting ones into rows for
// the lay-flat list. The library's table is walked in its own order: each supporting plane is
// counted, but only the first maxRows become rows. A failed search or a lack of memory comes back
// as a list with available false and a sentence in notFound.
SupportList FindSupports(std::span<const UtilsPolygon::_Triangle> triangles, int32_t threads, size_t maxRows)
{
    SupportList list;
    try
    {
        utilspolygon_offset_planes* handle = nullptr;
        utilspolygon_error error;
        const utilspolygon_offset_plane_options options{threads, UTILSPOLYGON_TESTED_PLANES};
        const utilspolygon_status status = utilspolygon_find_offset_planes(
            reinterpret_cast<const utilspolygon_triangle*>(triangles.data()),
            static_cast<int64_t>(triangles.size()), &options, &handle, &error);
        // Owns the handle before the status is looked at, so it is freed on the error return and
        // when a row's allocation throws; a null handle is left alone.
        const std::unique_ptr<utilspolygon_offset_planes, decltype(&utilspolygon_offset_planes_free)> found(
            handle, &utilspolygon_offset_planes_free);
        if (status != UTILSPOLYGON_OK)
        {
            list.notFound = std::string("the planes to stand on could not be found: ") + error.message;
            return list;
        }
        list.available = true;
        const int64_t count = utilspolygon_offset_planes_count(found.get());
        const utilspolygon_offset_plane* table = utilspolygon_offset_planes_table(found.get());
        for (int64_t i = 0; i < count; ++i)
        {
            const utilspolygon_offset_plane& plane = table[i];
            if (plane.supporting != 1) // 0, or -1: beyond the planes the library tested
                continue;
            // Counted before the row limit is applied, so the total stays right when there are
            // more planes than rows.
            ++list.supportingCount;
            if (list.rows.size() >= maxRows)
                continue;
            Support row;
            row.plane = plane.number;
            row.group = plane.group;
            row.stable = plane.stable != 0;
            row.area = plane.area;
            row.contactArea = plane.hull_area;
            row.margin = plane.margin;
            for (int k = 0; k < 3; ++k)
            {
                row.normal[k] = plane.normal[k];
                // With u, v and the normal n perpendicular unit vectors, the rows u, v, -n take n
                // to (u.n, v.n, -n.n) = (0, 0, -1).
                row.rotation[k] = plane.axis_u[k];
                row.rotation[3 + k] = plane.axis_v[k];
                row.rotation[6 + k] = -plane.normal[k];
            }
            list.rows.push_back(row);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Starts afresh, since available may already be true and some rows filled in.
        list = SupportList{};
        list.notFound = "not enough memory for the planes to stand on";
    }
    return list;
}

} // namespace meshinfo
