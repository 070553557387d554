// The exported plane-with-offset and lay-flat functions.
#include "api/api_types.h"
#include "api/c_results.h"
#include "layflat/lay_flat.h"
#include "planes/offset_planes.h"
#include "planes/support_test.h"
#include "threads/task_pool.h"
#include "writers/mesh_writer.h"

#include <limits>

using UtilsPolygon::detail::ApiError;
using UtilsPolygon::detail::Failure;
using UtilsPolygon::detail::Guarded;
using UtilsPolygon::detail::GuardedNew;
using UtilsPolygon::detail::ReportText;

// Finds planes a mesh can rest on and moves the mesh onto one of them, for callers in C. One
// function lists planes from a raw triangle array into a handle that the accessors read and the
// caller frees; the two lay-flat functions choose a plane of a loaded mesh through ChoosePlane and
// return the placement, a moved mesh or a written file. Errors travel inside as ApiError, and
// Guarded or GuardedNew turn them into a status and an error record. The assertion ties the plane
// count published to C to the one ChoosePlane lists with, so a change to one alone does not
// compile.
static_assert(UTILSPOLYGON_TESTED_PLANES == UtilsPolygon::detail::kSupportTestedPlanes);

// The handle behind the C pointer. It holds the whole plane set by value, so the pointers handed
// out by the accessors stay valid until the handle is freed.
struct utilspolygon_offset_planes
{
    UtilsPolygon::detail::OffsetPlaneSet set;
};

namespace
{

// Shared by the raw array entry point and ChoosePlane, so both refuse the same inputs before any
// plane is looked for.
ApiError CheckTriangleCount(const utilspolygon_triangle* triangles, int64_t count)
{
    // A null pointer is accepted when the count is 0: (null, 0) passes, while (null, 5) and
    // (pointer, -1) are refused.
    if (count < 0 || (triangles == nullptr && count > 0))
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no triangles (a null pointer or a negative count)");
    // The limit itself passes: 2,147,483,647 triangles are accepted and 2,147,483,648 are refused,
    // with the count in the message.
    if (count > std::numeric_limits<int32_t>::max())
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "planes are found in at most 2,147,483,647 triangles, and the mesh has " +
                           std::to_string(count));
    return ApiError{};
}

// The plane of `mesh` that `o` asks for: only the planes the choice can take are measured, and
// tested as it reaches them.
ApiError ChoosePlane(const utilspolygon_mesh* mesh, const utilspolygon_lay_flat_options& o,
                     UtilsPolygon::detail::OffsetPlaneSet& set, size_t& index)
{
    const auto* triangles = mesh->triangles.get();
    const int64_t count = mesh->info.triangle_count;
    // The cast changes the pointer type alone, because the check tests it for null and does not
    // read a triangle through it.
    ApiError checked = CheckTriangleCount(reinterpret_cast<const utilspolygon_triangle*>(triangles), count);
    if (checked.code != UTILSPOLYGON_OK)
        return checked;
    UtilsPolygon::detail::PlaneListing listing;
    listing.largest = UtilsPolygon::detail::kSupportTestedPlanes;
    // Zero and negative plane numbers all become 0, so the listing gets one value for "no number
    // given": -3 turns into 0, and 4 stays 4.
    listing.number = o.plane > 0 ? o.plane : 0;
    // The listing leaves out the support test because the choice below runs it on the planes it
    // reaches; testing here as well would do that work twice.
    listing.test = false;
    ApiError found = UtilsPolygon::detail::FindOffsetPlanes(triangles, count, o.threads, set, listing);
    if (found.code != UTILSPOLYGON_OK)
        return found;
    // Declared before the test that is built on it, so that it is destroyed after the test.
    UtilsPolygon::detail::PoolLease pool(o.threads);
    UtilsPolygon::detail::SupportTest test(triangles, count, pool);
    // On success `index` names a plane inside `set`. The two belong together: the callers pass
    // both on to the placement, and an index from another set would mean another plane.
    return UtilsPolygon::detail::ChooseLayFlatPlane(set, o, index, test);
}

} // namespace

extern "C"
{

    utilspolygon_status utilspolygon_find_offset_planes(const utilspolygon_triangle* triangles,
                                                        int64_t triangle_count,
                                                        const utilspolygon_offset_plane_options* options,
                                                        utilspolygon_offset_planes** planes,
                                                        utilspolygon_error* error)
    {
        // GuardedNew clears *planes and refuses a null `planes` before this body runs, so the body
        // can assign through it without a check of its own.
        return GuardedNew(planes, "no place for the planes (a null pointer)", error,
                          [&]
                          {
                              ApiError checked = CheckTriangleCount(triangles, triangle_count);
                              if (checked.code != UTILSPOLYGON_OK)
                                  return checked;
                              auto made = std::make_unique<utilspolygon_offset_planes>();
                              UtilsPolygon::detail::PlaneListing listing;
                              // A zero or negative `largest` keeps the default that PlaneListing
                              // starts with, the same as passing no options.
                              if (options != nullptr && options->largest > 0)
                                  listing.largest = options->largest;
                              // The cast relies on the public triangle and the internal one having
                              // the same layout; a change to either must be made in both.
                              ApiError found = UtilsPolygon::detail::FindOffsetPlanes(
                                  reinterpret_cast<const UtilsPolygon::_Triangle*>(triangles), triangle_count,
                                  options != nullptr ? options->threads : 0, made->set, listing);
                              // The handle is given up on success alone. After a failure the
                              // unique_ptr destroys it, and *planes is still the null that
                              // GuardedNew stored.
                              if (found.code == UTILSPOLYGON_OK)
                                  *planes = made.release();
                              return found;
                          });
    }

    void utilspolygon_offset_planes_free(utilspolygon_offset_planes* planes) { delete planes; }

    // Gives the number of rows in the table, which is the bound for reading through the table
    // pointer. The count kept in the set as planeCount is a separate number with its own function
    // below.
    int64_t utilspolygon_offset_planes_count(const utilspolygon_offset_planes* planes)
    {
        return planes == nullptr ? 0 : static_cast<int64_t>(planes->set.planes.size());
    }

    int64_t utilspolygon_offset_planes_found(const utilspolygon_offset_planes* planes)
    {
        return planes == nullptr ? 0 : planes->set.planeCount;
    }

    const utilspolygon_offset_plane*
    utilspolygon_offset_planes_table(const utilspolygon_offset_planes* planes)
    {
        // An empty vector may return a non-null data(), so emptiness is tested by hand: a caller
        // can rely on null meaning that there is nothing to read. The pointer belongs to the
        // handle and must not be freed or used after it.
        return planes == nullptr || planes->set.planes.empty() ? nullptr : planes->set.planes.data();
    }

    const int64_t* utilspolygon_offset_planes_facets(const utilspolygon_offset_planes* planes)
    {
        return planes == nullptr || planes->set.facets.empty() ? nullptr : planes->set.facets.data();
    }

    const double* utilspolygon_offset_planes_hull(const utilspolygon_offset_planes* planes)
    {
        return planes == nullptr || planes->set.hull.empty() ? nullptr : planes->set.hull.data();
    }

    double utilspolygon_offset_planes_tolerance(const utilspolygon_offset_planes* planes)
    {
        return planes == nullptr ? 0.0 : planes->set.tolerance;
    }

    void utilspolygon_offset_planes_mass_center(const utilspolygon_offset_planes* planes, double center[3],
                                                int32_t* solid)
    {
        // Copied out first, so a null handle gives a value-initialised vector and the code below
        // needs no second null check for the center.
        const UtilsPolygon::detail::DVec3 c =
            planes == nullptr ? UtilsPolygon::detail::DVec3{} : planes->set.massCenter;
        // Both outputs are optional and independent: a caller may pass null for the one it does
        // not need.
        if (center != nullptr)
        {
            center[0] = c.x;
            center[1] = c.y;
            center[2] = c.z;
        }
        if (solid != nullptr)
            *solid = planes != nullptr && planes->set.solid ? 1 : 0;
    }

    utilspolygon_lay_flat_options utilspolygon_lay_flat_options_default(void)
    {
        // The fields are filled by position, so reordering the struct in its header means
        // reordering this list. The vector points along negative z.
        return utilspolygon_lay_flat_options{0, 0, {0.0, 0.0, -1.0}};
    }

    utilspolygon_status utilspolygon_lay_flat(const utilspolygon_mesh* mesh,
                                              const utilspolygon_lay_flat_options* options,
                                              utilspolygon_lay_flat_result* result, utilspolygon_mesh** moved,
                                              utilspolygon_error* error)
    {
        // Cleared before the arguments are checked, so a refused call leaves no old pointer
        // either. GuardedNew does not fit here, since it refuses a null output and a null `moved`
        // is allowed.
        if (moved != nullptr)
            *moved = nullptr;
        // Must come before the body below, which reads through `mesh` and writes through `result`
        // without further checks.
        if (mesh == nullptr || result == nullptr)
            return ReportText(UTILSPOLYGON_INVALID_ARGUMENT,
                              "no mesh or no place for the result (a null pointer)", error);
        return Guarded(
            error,
            [&]
            {
                const utilspolygon_lay_flat_options o =
                    options != nullptr ? *options : utilspolygon_lay_flat_options_default();
                const auto* triangles = mesh->triangles.get();
                const int64_t count = mesh->info.triangle_count;
                UtilsPolygon::detail::OffsetPlaneSet set;
                size_t index = 0;
                // `result` is not passed on until this has succeeded, so a failed choice leaves
                // the caller's record as it was.
                ApiError chosen = ChoosePlane(mesh, o, set, index);
                if (chosen.code != UTILSPOLYGON_OK)
                    return chosen;
                // Without a place for the moved mesh only the result is computed, and no second
                // triangle array is allocated.
                if (moved == nullptr)
                {
                    UtilsPolygon::detail::LayFlat(triangles, count, set, index, o.threads, *result, nullptr,
                                                  nullptr);
                    return ApiError{};
                }
                auto made = std::make_unique<utilspolygon_mesh>();
                made->triangles = UtilsPolygon::detail::AllocateRecords<UtilsPolygon::_Triangle>(count);
                // A failed allocation shows as a null pointer, not as an exception. Null counts as
                // failure only when there are triangles to store.
                if (count > 0 && made->triangles == nullptr)
                    return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the moved triangles");
                UtilsPolygon::detail::LayFlat(triangles, count, set, index, o.threads, *result,
                                              made->triangles.get(), &made->bounds);
                // Copies the whole record first; the placement is replaced afterwards, and in the
                // other order the copy would overwrite it.
                made->info = mesh->info;
                made->info.placement = UTILSPOLYGON_PLACEMENT_AS_READ;
                made->detectedBy = mesh->detectedBy;
                made->sourcePath = mesh->sourcePath; // a write of the moved mesh keeps its source too
                *moved = made.release();
                // Ownership has passed to the caller one line above, after the last step that can
                // fail, so an earlier error or exception still frees the new mesh through its
                // unique_ptr.
                return ApiError{};
            });
    }

    // Writes the mesh laid flat without building a mesh object for it. The placement and the two
    // ways of producing output are handed to WriteMeshToPath as callbacks, and an error from any
    // step comes back as this function's status.
    utilspolygon_status utilspolygon_lay_flat_write_path(const utilspolygon_mesh* mesh,
                                                         const utilspolygon_lay_flat_options* options,
                                                         const char* path,
                                                         const utilspolygon_write_options* write_options,
                                                         utilspolygon_lay_flat_result* result,
                                                         utilspolygon_error* error)
    {
        if (mesh == nullptr || result == nullptr || path == nullptr)
            return ReportText(UTILSPOLYGON_INVALID_ARGUMENT,
                              "no mesh, no path or no place for the result (a null pointer)", error);
        return Guarded(
            error,
            [&]
            {
                const utilspolygon_lay_flat_options o =
                    options != nullptr ? *options : utilspolygon_lay_flat_options_default();
                const utilspolygon_write_options w =
                    write_options != nullptr ? *write_options : utilspolygon_write_options_default();
                // Checked ahead of the plane search and of the reset of *result, so bad write
                // options cost no geometry work and leave the result untouched.
                ApiError checked = UtilsPolygon::detail::CheckWriteOptions(w);
                if (checked.code != UTILSPOLYGON_OK)
                    return checked;
                const UtilsPolygon::_Triangle* triangles = mesh->triangles.get();
                const int64_t count = mesh->info.triangle_count;
                // Shared by the three callbacks by reference: `prepare` fills it, and `records`
                // and `encode` read it, so `prepare` has to run before either of them.
                UtilsPolygon::detail::VertexMove move;
                UtilsPolygon::detail::MeshOutput output;
                output.count = count;
                // The plane set lives just for this callback; what outlasts it is the move and the
                // caller's result. An error from the choice is returned before either is assigned.
                output.prepare = [&]
                {
                    UtilsPolygon::detail::OffsetPlaneSet set;
                    size_t index = 0;
                    ApiError chosen = ChoosePlane(mesh, o, set, index);
                    if (chosen.code != UTILSPOLYGON_OK)
                        return chosen;
                    UtilsPolygon::detail::PoolLease pool(o.threads);
                    move = UtilsPolygon::detail::PlaceOnPlane(triangles, count, set, index, pool, *result);
                    return ApiError{};
                };
                // Moves the asked range straight into the given buffer, so this route allocates no
                // moved copy of the whole mesh.
                output.records = [&](int64_t begin, int64_t end, char* records)
                { UtilsPolygon::detail::MovedRecords(triangles, begin, end, move, records); };
                output.encode = [&](utilspolygon_format format, UtilsPolygon::detail::EncodedBytes& bytes)
                {
                    // the text formats are made whole anyway: the moved facets first, then their text
                    auto movedFacets = UtilsPolygon::detail::AllocateRecords<UtilsPolygon::_Triangle>(count);
                    if (count > 0 && movedFacets == nullptr)
                        return Failure(UTILSPOLYGON_OUT_OF_MEMORY,
                                       "not enough memory for the moved triangles");
                    // Encoding follows the thread count of the write options, while the plane
                    // search and placement above follow that of the lay-flat options.
                    UtilsPolygon::detail::PoolLease pool(w.threads);
                    UtilsPolygon::_MinMax bounds{};
                    UtilsPolygon::detail::MoveFacets(triangles, count, move, pool, movedFacets.get(),
                                                     &bounds);
                    return UtilsPolygon::detail::EncodeMesh(movedFacets.get(), count, format, w.threads,
                                                            bytes);
                };
                *result = utilspolygon_lay_flat_result{};
                // The callbacks hold references to locals of this body, so they must finish within
                // this call and `output` must not be kept beyond it.
                return UtilsPolygon::detail::WriteMeshToPath(
                    path, w, UtilsPolygon::detail::KeptFiles(w, mesh->sourcePath), output);
            });
    }

} // extern "C"
