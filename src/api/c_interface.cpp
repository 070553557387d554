// The exported C functions: argument checks, exceptions turned into codes, errors into records.
#include "api/api_types.h"
#include "api/c_results.h"
#include "api/file_reader.h"
#include "api/format_detect.h"
#include "api/mesh_loader.h"
#include "api/plane_table.h"
#include "mesh/mesh_checks.h"

#include <algorithm>
#include <cstring>
#include <new>

using UtilsPolygon::detail::ApiError;
using UtilsPolygon::detail::CopyText;
using UtilsPolygon::detail::Failure;
using UtilsPolygon::detail::Guarded;
using UtilsPolygon::detail::GuardedNew;
using UtilsPolygon::detail::ReportText;

namespace
{

// The version is kept in one place: the project's, passed by the build.
static_assert(UTILSPOLYGON_VERSION_MAJOR == UTILSPOLYGON_PROJECT_VERSION_MAJOR &&
                  UTILSPOLYGON_VERSION_MINOR == UTILSPOLYGON_PROJECT_VERSION_MINOR &&
                  UTILSPOLYGON_VERSION_PATCH == UTILSPOLYGON_PROJECT_VERSION_PATCH,
              "utilspolygon.h and the project disagree on the version");

// Two steps are needed because # quotes its operand without expanding it. With a major version of
// 1, the outer macro expands its argument first and yields "1"; the inner one used directly would
// yield the macro's name.
#define UTILSPOLYGON_STRINGIFY2(x) #x
#define UTILSPOLYGON_STRINGIFY(x) UTILSPOLYGON_STRINGIFY2(x)

// Tests only the options that select among fixed values. The thread count and the name hint are
// passed on to the loader unexamined.
ApiError CheckLoadOptions(const utilspolygon_load_options& o)
{
    // A range test, so it counts on the format constants lying without gaps between UNKNOWN and
    // OBJ: -1 and 4 are refused, 0 to 3 accepted. A format added after OBJ has to move the upper
    // bound.
    if (o.format < UTILSPOLYGON_FORMAT_UNKNOWN || o.format > UTILSPOLYGON_FORMAT_OBJ)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "the format option " + std::to_string(o.format) +
                                                          " is none of 0 (detect), 1, 2 and 3");
    // RequestOf converts this value with PlacementOf, so an unlisted number is stopped here,
    // before the conversion.
    if (o.placement != UTILSPOLYGON_PLACEMENT_CENTERED && o.placement != UTILSPOLYGON_PLACEMENT_AS_READ)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "the placement option " + std::to_string(o.placement) +
                                                          " is neither 0 (as read) nor 1 (centered)");
    if (o.grammar != UTILSPOLYGON_GRAMMAR_STANDARD && o.grammar != UTILSPOLYGON_GRAMMAR_SPECIFIED)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "the grammar option " + std::to_string(o.grammar) +
                                                          " is neither 0 (standard) nor 1 (specified)");
    return ApiError{};
}

// Expects options that CheckLoadOptions has accepted. It fills in what the options determine;
// LoadBy adds the progress and the destination array afterwards.
UtilsPolygon::detail::LoadRequest RequestOf(const utilspolygon_load_options& o, const char* fallbackName)
{
    UtilsPolygon::detail::LoadRequest request;
    request.format = o.format;
    request.placement = UtilsPolygon::detail::PlacementOf(o.placement);
    request.parallel.threads = o.threads;
    request.grammar = o.grammar;
    // The hint replaces the fallback name altogether: a file opened as "upload.tmp" with the hint
    // "part.obj" is presented to the loader as "part.obj".
    const char* name = o.name_hint != nullptr ? o.name_hint : fallbackName;
    // The view does not copy the text, so the caller's string has to outlive the request. The null
    // test is needed because a string_view must not be built from a null pointer.
    request.nameHint = name != nullptr ? std::string_view(name) : std::string_view();
    return request;
}

// The caller's callback, or none.
UtilsPolygon::detail::Progress ProgressOf(const utilspolygon_progress* progress)
{
    // Loads without reports also get a Progress object, one with a null callback, so the load code
    // has a single path for both cases.
    return UtilsPolygon::detail::Progress(progress != nullptr ? progress->callback : nullptr,
                                          progress != nullptr ? progress->user : nullptr);
}

// The options checked and turned into a request, then `load(request, made)` with the bytes or the
// path it was built for; the mesh made (or none) handed to the caller either way.
template <class LoadWith>
ApiError LoadBy(const utilspolygon_load_options* options, const char* name,
                const utilspolygon_progress* reports, utilspolygon_mesh** mesh,
                UtilsPolygon::detail::CallerArray* into, LoadWith load)
{
    // Works on a copy, so null options and given ones go through the same check and conversion.
    const utilspolygon_load_options o = options != nullptr ? *options : utilspolygon_load_options_default();
    // A refusal returns before *mesh is written. Callers that read *mesh afterwards must have set
    // it themselves or have checked the options first.
    ApiError checked = CheckLoadOptions(o);
    if (checked.code != UTILSPOLYGON_OK)
        return checked;
    std::unique_ptr<utilspolygon_mesh> made;
    // The request keeps the address of this local object, so neither the request nor that pointer
    // may be used once this function has returned.
    UtilsPolygon::detail::Progress progress = ProgressOf(reports);
    UtilsPolygon::detail::LoadRequest request = RequestOf(o, name);
    request.progress = &progress;
    // Null makes the loader provide the mesh's own storage; otherwise the triangles go to the
    // caller's array described here.
    request.into = into;
    // The code and the mesh are independent: a load can report a problem and still deliver a mesh,
    // which the caller then owns. If the load throws, `made` frees what there was and *mesh is not
    // written.
    ApiError result = load(request, made);
    *mesh = made.release();
    return result;
}

// Loads from memory. The fallback name is null in both uses below, because a buffer has no name
// other than the hint in the options.
ApiError Load(const char* bytes, int64_t length, const utilspolygon_load_options* options,
              const char* fallbackName, const utilspolygon_progress* reports, utilspolygon_mesh** mesh,
              UtilsPolygon::detail::CallerArray* into = nullptr)
{
    return LoadBy(
        options, fallbackName, reports, mesh, into,
        [&](const UtilsPolygon::detail::LoadRequest& request, std::unique_ptr<utilspolygon_mesh>& made)
        { return UtilsPolygon::detail::LoadMesh(bytes, length, request, made); });
}

// Loads from a file, with the path also serving as the fallback name. The path must not be null;
// the exports test it before they call this.
ApiError LoadFile(const char* path, const utilspolygon_load_options* options,
                  const utilspolygon_progress* reports, utilspolygon_mesh** mesh,
                  UtilsPolygon::detail::CallerArray* into = nullptr)
{
    return LoadBy(
        options, path, reports, mesh, into,
        [&](const UtilsPolygon::detail::LoadRequest& request, std::unique_ptr<utilspolygon_mesh>& made)
        { return UtilsPolygon::detail::LoadMeshFromFile(path, request, made); });
}

// The checks of a load into the caller's array, the load itself (`load` takes the array and a place
// for the mesh of what it found out) and its result: a request for the count alone answers OK.
template <class LoadBody>
ApiError LoadInto(utilspolygon_triangle* triangles, int64_t capacity, utilspolygon_load_result* result,
                  LoadBody&& load)
{
    // Tested first because the result is written further down whatever the load answers.
    if (result == nullptr)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no place for the result (a null pointer)");
    // A null array with capacity 0 is let through: that is how a caller asks for the count alone.
    // A null array with capacity 5, or a capacity of -1, is refused.
    if (capacity < 0 || (triangles == nullptr && capacity > 0))
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "no array (a negative capacity, or a null pointer with a capacity)");
    // The public and the internal triangle types must have the same layout, as the loader writes
    // its records straight into the caller's memory through this cast.
    UtilsPolygon::detail::CallerArray into{reinterpret_cast<UtilsPolygon::_Triangle*>(triangles), capacity};
    // Starts as null because LoadBy returns without writing it when it refuses an option.
    utilspolygon_mesh* found = nullptr;
    ApiError loaded = load(into, &found);
    // Takes the mesh over whatever the code, so it is freed on return. It serves only to carry the
    // info and the bounds out of the load.
    const std::unique_ptr<utilspolygon_mesh> owned(found);
    // Copied before the outcome is judged, so a caller whose array was too small still learns the
    // count the loader stored, and can allocate and call again.
    result->needed = into.needed;
    // Without a mesh, the info and the bounds keep the zeros that EmptyLoadResult put there.
    if (owned != nullptr)
    {
        result->info = owned->info;
        // The bounds have a public and an internal type, so the bytes are copied; the two layouts
        // have to stay the same.
        std::memcpy(&result->bounds, &owned->bounds, sizeof result->bounds);
    }
    // the count alone: known once the load stopped for want of room (or needed none)
    if (triangles == nullptr &&
        (loaded.code == UTILSPOLYGON_BUFFER_TOO_SMALL || loaded.code == UTILSPOLYGON_TRUNCATED))
        return ApiError{};
    // With an array given, BUFFER_TOO_SMALL and TRUNCATED are passed on as they are. Only a call
    // without an array has them turned into OK above.
    return loaded;
}

// What a load into the caller's array reports before it knows anything.
utilspolygon_load_result EmptyLoadResult()
{
    utilspolygon_load_result result{};
    // -1 tells "not known" apart from a mesh of 0 triangles. It stays in place when a call is
    // refused before LoadInto stores a count.
    result.needed = -1;
    return result;
}

} // namespace

// Functions that create something return it through an out pointer, and the caller releases it
// with the matching free function. Pointers returned by the accessors belong to the handle and are
// valid only until it is freed. The accessors test for a null handle before they read from it.
extern "C"
{

    // The names are string literals: they last as long as the program, and the caller must not
    // free them.
    const char* utilspolygon_status_name(utilspolygon_status status)
    {
        switch (status)
        {
        case UTILSPOLYGON_OK: return "ok";
        case UTILSPOLYGON_TRUNCATED: return "truncated";
        case UTILSPOLYGON_REJECTED: return "rejected";
        case UTILSPOLYGON_UNKNOWN_FORMAT: return "unknown_format";
        case UTILSPOLYGON_UNREADABLE: return "unreadable";
        case UTILSPOLYGON_EMPTY: return "empty";
        case UTILSPOLYGON_OUT_OF_MEMORY: return "out_of_memory";
        case UTILSPOLYGON_CHANGED_WHILE_READ: return "changed_while_read";
        case UTILSPOLYGON_INVALID_ARGUMENT: return "invalid_argument";
        case UTILSPOLYGON_NOT_WRITTEN: return "not_written";
        case UTILSPOLYGON_CANCELLED: return "cancelled";
        case UTILSPOLYGON_BUFFER_TOO_SMALL: return "buffer_too_small";
        // A caller can pass a number that is no status at all. Its name differs from
        // "unknown_format", which is a status of its own.
        default: return "unknown";
        }
    }

    // Apart from callers, the error messages of the indexed OBJ load use these names, so a changed
    // text shows up there too.
    const char* utilspolygon_format_name(utilspolygon_format format)
    {
        switch (format)
        {
        case UTILSPOLYGON_FORMAT_BINARY_STL: return "binary STL";
        case UTILSPOLYGON_FORMAT_ASCII_STL: return "ASCII STL";
        case UTILSPOLYGON_FORMAT_OBJ: return "OBJ";
        // Covers both UTILSPOLYGON_FORMAT_UNKNOWN and numbers outside the list.
        default: return "unknown";
        }
    }

    const char* utilspolygon_grammar_name(utilspolygon_grammar grammar)
    {
        switch (grammar)
        {
        case UTILSPOLYGON_GRAMMAR_STANDARD: return "standard";
        case UTILSPOLYGON_GRAMMAR_SPECIFIED: return "specified";
        default: return "unknown";
        }
    }

    uint32_t utilspolygon_version(void) { return UTILSPOLYGON_VERSION; }

    const char* utilspolygon_version_string(void)
    {
        // Adjacent string literals are joined at compile time: versions 1, 2 and 3 give "1.2.3".
        // The result is one literal, so nothing is allocated or to be freed.
        return UTILSPOLYGON_STRINGIFY(UTILSPOLYGON_VERSION_MAJOR) "." UTILSPOLYGON_STRINGIFY(
            UTILSPOLYGON_VERSION_MINOR) "." UTILSPOLYGON_STRINGIFY(UTILSPOLYGON_VERSION_PATCH);
    }

    // Has no status to return and no error record, so a failure shows as a format with its
    // explanation in out->reason. `out` may be null when only the format is wanted.
    utilspolygon_format utilspolygon_detect(const void* bytes, int64_t length, const char* name_hint,
                                            utilspolygon_detection* out)
    {
        // An exception must not leave a C function. The loads leave that to Guarded and
        // GuardedNew, which report into an error record; without such a record this function
        // catches for itself.
        try
        {
            UtilsPolygon::detail::Detection detection;
            // A null pointer with length 0 is not an error here and goes on to DetectFormat as an
            // empty input.
            if (length < 0 || (bytes == nullptr && length > 0))
                detection.reason = "no bytes (a null pointer or a negative length)";
            else
                detection = UtilsPolygon::detail::DetectFormat(static_cast<const char*>(bytes), length,
                                                               name_hint != nullptr ? name_hint : "");
            if (out != nullptr)
            {
                out->format = detection.format;
                // `reason` is an array inside the record, so sizeof gives its capacity, which
                // bounds the copy.
                CopyText(out->reason, sizeof out->reason, detection.reason);
            }
            return detection.format;
        }
        catch (...)
        {
            // nothing allocated here: memory may have run out for good
            if (out != nullptr)
            {
                // sizeof counts the terminating zero, so 18 bytes are copied for the 17
                // characters; out->reason must be at least that large. The memset before it clears
                // whatever an earlier step had written.
                constexpr char kReason[] = "not enough memory";
                out->format = UTILSPOLYGON_FORMAT_UNKNOWN;
                std::memset(out->reason, 0, sizeof out->reason);
                std::memcpy(out->reason, kReason, sizeof kReason);
            }
            return UTILSPOLYGON_FORMAT_UNKNOWN;
        }
    }

    utilspolygon_load_options utilspolygon_load_options_default(void)
    {
        // The values are matched to the fields by position, so a field added or moved in the
        // struct requires the same change here. These defaults also apply wherever a load gets
        // null options.
        return utilspolygon_load_options{UTILSPOLYGON_FORMAT_UNKNOWN, UTILSPOLYGON_PLACEMENT_AS_READ, 0,
                                         UTILSPOLYGON_GRAMMAR_STANDARD, nullptr};
    }

    utilspolygon_status utilspolygon_load_bytes(const void* bytes, int64_t length,
                                                const utilspolygon_load_options* options,
                                                utilspolygon_mesh** mesh, utilspolygon_error* error)
    {
        // Passing null for the progress keeps the checks and the load in one place for both forms.
        return utilspolygon_load_bytes_with_progress(bytes, length, options, nullptr, mesh, error);
    }

    utilspolygon_status utilspolygon_load_bytes_with_progress(const void* bytes, int64_t length,
                                                              const utilspolygon_load_options* options,
                                                              const utilspolygon_progress* progress,
                                                              utilspolygon_mesh** mesh,
                                                              utilspolygon_error* error)
    {
        // The body writes *mesh without testing it and relies on GuardedNew for that. Capturing by
        // reference is enough because the body uses the arguments only during this call.
        return GuardedNew(mesh, "no place for the mesh (a null pointer)", error,
                          [&]
                          {
                              // Null with length 0 gets through, so an empty buffer is answered by
                              // the loader and not as a bad argument.
                              if (length < 0 || (bytes == nullptr && length > 0))
                                  return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                                                 "no bytes (a null pointer or a negative length)");
                              // The mesh can be set even when the returned code is not OK, so
                              // callers should free it whatever the status.
                              return Load(static_cast<const char*>(bytes), length, options, nullptr, progress,
                                          mesh);
                          });
    }

    utilspolygon_status utilspolygon_load_path(const char* path, const utilspolygon_load_options* options,
                                               utilspolygon_mesh** mesh, utilspolygon_error* error)
    {
        return utilspolygon_load_path_with_progress(path, options, nullptr, mesh, error);
    }

    utilspolygon_status utilspolygon_load_path_with_progress(const char* path,
                                                             const utilspolygon_load_options* options,
                                                             const utilspolygon_progress* progress,
                                                             utilspolygon_mesh** mesh,
                                                             utilspolygon_error* error)
    {
        // One text serves two refusals: GuardedNew uses it for a null `mesh`, and the body for a
        // null `path`.
        constexpr const char* kNoPathOrPlace = "no path or no place for the mesh (a null pointer)";
        return GuardedNew(mesh, kNoPathOrPlace, error,
                          [&]
                          {
                              if (path == nullptr)
                                  return Failure(UTILSPOLYGON_INVALID_ARGUMENT, kNoPathOrPlace);
                              // LoadBy leaves *mesh unwritten when it refuses an option. Refusing
                              // here first means that *mesh has been written by the time it is
                              // read below. Null options need no check, since the defaults pass
                              // it.
                              if (options != nullptr)
                              {
                                  ApiError checked = CheckLoadOptions(*options);
                                  if (checked.code != UTILSPOLYGON_OK)
                                      return checked;
                              }
                              ApiError loaded = LoadFile(path, options, progress, mesh);
                              // The test is on the mesh and not on the code, so a mesh delivered
                              // together with an error also remembers its file.
                              if (*mesh != nullptr)
                                  (*mesh)->sourcePath = path; // never replaced by a write of the mesh
                              return loaded;
                          });
    }

    utilspolygon_status utilspolygon_load_bytes_into(const void* bytes, int64_t length,
                                                     const utilspolygon_load_options* options,
                                                     utilspolygon_triangle* triangles, int64_t capacity,
                                                     utilspolygon_load_result* result,
                                                     utilspolygon_error* error)
    {
        return utilspolygon_load_bytes_into_with_progress(bytes, length, options, nullptr, triangles,
                                                          capacity, result, error);
    }

    utilspolygon_status utilspolygon_load_bytes_into_with_progress(
        const void* bytes, int64_t length, const utilspolygon_load_options* options,
        const utilspolygon_progress* progress, utilspolygon_triangle* triangles, int64_t capacity,
        utilspolygon_load_result* result, utilspolygon_error* error)
    {
        // Done before anything can fail, so that a refused argument or an exception leaves a
        // defined result with a count of -1 instead of the caller's old contents.
        if (result != nullptr)
            *result = EmptyLoadResult();
        // No handle is created for the caller here, hence Guarded instead of GuardedNew. A null
        // `result` is reported by LoadInto, after the bytes have been checked.
        return Guarded(error,
                       [&]
                       {
                           if (length < 0 || (bytes == nullptr && length > 0))
                               return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                                              "no bytes (a null pointer or a negative length)");
                           // LoadInto checks the array and copies out the result; the lambda
                           // supplies the source, here the buffer, and directs the triangles into
                           // `into`.
                           return LoadInto(
                               triangles, capacity, result,
                               [&](UtilsPolygon::detail::CallerArray& into, utilspolygon_mesh** found) {
                                   return Load(static_cast<const char*>(bytes), length, options, nullptr,
                                               progress, found, &into);
                               });
                       });
    }

    utilspolygon_status utilspolygon_load_path_into(const char* path,
                                                    const utilspolygon_load_options* options,
                                                    utilspolygon_triangle* triangles, int64_t capacity,
                                                    utilspolygon_load_result* result,
                                                    utilspolygon_error* error)
    {
        // The form without reports differs only in the null progress.
        return utilspolygon_load_path_into_with_progress(path, options, nullptr, triangles, capacity, result,
                                                         error);
    }

    utilspolygon_status
    utilspolygon_load_path_into_with_progress(const char* path, const utilspolygon_load_options* options,
                                              const utilspolygon_progress* progress,
                                              utilspolygon_triangle* triangles, int64_t capacity,
                                              utilspolygon_load_result* result, utilspolygon_error* error)
    {
        // Same order as for a buffer: the result is defined before the path is even looked at.
        if (result != nullptr)
            *result = EmptyLoadResult();
        return Guarded(error,
                       [&]
                       {
                           // Checked ahead of LoadInto, so a call with both a null path and a null
                           // result is told about the path.
                           if (path == nullptr)
                               return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no path (a null pointer)");
                           // `found` receives the mesh that carries the info and the bounds; the
                           // triangles themselves go to the caller's array.
                           return LoadInto(
                               triangles, capacity, result,
                               [&](UtilsPolygon::detail::CallerArray& into, utilspolygon_mesh** found)
                               { return LoadFile(path, options, progress, found, &into); });
                       });
    }

    // Deleting a null pointer does nothing, so a caller can free without testing first. Pointers
    // obtained from the mesh end with it.
    void utilspolygon_mesh_free(utilspolygon_mesh* mesh) { delete mesh; }

    // Gives access to the mesh's own storage without a copy, which requires the public and
    // internal triangle types to have the same layout. Null also results when the mesh holds no
    // array.
    const utilspolygon_triangle* utilspolygon_mesh_triangles(const utilspolygon_mesh* mesh)
    {
        return mesh == nullptr ? nullptr
                               : reinterpret_cast<const utilspolygon_triangle*>(mesh->triangles.get());
    }

    int64_t utilspolygon_mesh_triangle_count(const utilspolygon_mesh* mesh)
    {
        // The storage is a bare array that does not know its length, so the count has to come from
        // the info. The two must agree for callers to walk the triangles.
        return mesh == nullptr ? 0 : mesh->info.triangle_count;
    }

    const utilspolygon_bounds* utilspolygon_mesh_bounds(const utilspolygon_mesh* mesh)
    {
        // Points into the handle itself; the cast requires both bounds types to have the same
        // layout.
        return mesh == nullptr ? nullptr : reinterpret_cast<const utilspolygon_bounds*>(&mesh->bounds);
    }

    void utilspolygon_mesh_get_info(const utilspolygon_mesh* mesh, utilspolygon_mesh_info* info)
    {
        // A null mesh still writes a zeroed record, so the caller's variable is defined after the
        // call.
        if (info != nullptr)
            *info = mesh == nullptr ? utilspolygon_mesh_info{} : mesh->info;
    }

    const char* utilspolygon_mesh_detected_by(const utilspolygon_mesh* mesh)
    {
        return mesh == nullptr ? "" : mesh->detectedBy.c_str();
    }

    int64_t utilspolygon_mesh_note_count(const utilspolygon_mesh* mesh)
    {
        return mesh == nullptr ? 0 : static_cast<int64_t>(mesh->notes.size());
    }

    const char* utilspolygon_mesh_note(const utilspolygon_mesh* mesh, int64_t index)
    {
        // The negative test matters because the index is converted to size_t below, where -1 would
        // become a huge number. With 2 notes, 0 and 1 are accepted and 2 gives null.
        if (mesh == nullptr || index < 0 || index >= static_cast<int64_t>(mesh->notes.size()))
            return nullptr;
        return mesh->notes[static_cast<size_t>(index)].c_str();
    }

    int64_t utilspolygon_mesh_part_count(const utilspolygon_mesh* mesh)
    {
        return mesh == nullptr ? 0 : static_cast<int64_t>(mesh->parts.size());
    }

    // Returns 1 when the part exists and 0 otherwise. On 0, *part is not touched.
    int32_t utilspolygon_mesh_part(const utilspolygon_mesh* mesh, int64_t index, utilspolygon_part* part)
    {
        if (mesh == nullptr || part == nullptr || index < 0 || index >= utilspolygon_mesh_part_count(mesh))
            return 0;
        // The name is not copied: the pointer in *part refers to the string inside the mesh, and
        // its length is given beside it.
        const auto& found = mesh->parts[static_cast<size_t>(index)];
        *part = utilspolygon_part{found.name.c_str(), static_cast<int64_t>(found.name.size()), found.first,
                                  found.count};
        return 1;
    }

    utilspolygon_plane_options utilspolygon_plane_options_default(void)
    {
        // The thread count starts at 0; the plane limit is the public default constant.
        return utilspolygon_plane_options{UTILSPOLYGON_DEFAULT_MAX_PLANES, 0};
    }

    utilspolygon_status utilspolygon_find_planes_in(const utilspolygon_triangle* triangles,
                                                    int64_t triangle_count,
                                                    const utilspolygon_plane_options* options,
                                                    utilspolygon_planes** planes, utilspolygon_error* error)
    {
        // Forwards with no reports, so the argument checks exist once.
        return utilspolygon_find_planes_in_with_progress(triangles, triangle_count, options, nullptr, planes,
                                                         error);
    }

    utilspolygon_status utilspolygon_find_planes_in_with_progress(const utilspolygon_triangle* triangles,
                                                                  int64_t triangle_count,
                                                                  const utilspolygon_plane_options* options,
                                                                  const utilspolygon_progress* progress,
                                                                  utilspolygon_planes** planes,
                                                                  utilspolygon_error* error)
    {
        // Searches an array owned by the caller, which is only read. The search on a loaded mesh
        // ends up here as well.
        return GuardedNew(planes, "no place for the planes (a null pointer)", error,
                          [&]
                          {
                              // An empty array may come as a null pointer with count 0; the answer
                              // for it is then up to FindPlaneTable.
                              if (triangle_count < 0 || (triangles == nullptr && triangle_count > 0))
                                  return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                                                 "no triangles (a null pointer or a negative count)");
                              const utilspolygon_plane_options o =
                                  options != nullptr ? *options : utilspolygon_plane_options_default();
                              std::unique_ptr<utilspolygon_planes> made;
                              UtilsPolygon::detail::Progress reports = ProgressOf(progress);
                              // The limit and the thread count are handed over as given. `reports`
                              // is a local object whose address is valid only during this call.
                              ApiError result = UtilsPolygon::detail::FindPlaneTable(
                                  reinterpret_cast<const UtilsPolygon::_Triangle*>(triangles), triangle_count,
                                  o.max_planes, o.threads, made, &reports);
                              *planes = made.release();
                              // Whatever was made has been handed over before this return, with an
                              // error code too. The weld and the analysis below differ: they hand
                              // over their result only on OK.
                              return result;
                          });
    }

    utilspolygon_status utilspolygon_find_planes(const utilspolygon_mesh* mesh,
                                                 const utilspolygon_plane_options* options,
                                                 utilspolygon_planes** planes, utilspolygon_error* error)
    {
        return utilspolygon_find_planes_with_progress(mesh, options, nullptr, planes, error);
    }

    utilspolygon_status utilspolygon_find_planes_with_progress(const utilspolygon_mesh* mesh,
                                                               const utilspolygon_plane_options* options,
                                                               const utilspolygon_progress* progress,
                                                               utilspolygon_planes** planes,
                                                               utilspolygon_error* error)
    {
        // Has to be tested here because the call below reads mesh->info. This exit bypasses
        // GuardedNew, so it clears *planes itself; otherwise the caller might free an old pointer.
        if (mesh == nullptr)
        {
            if (planes != nullptr)
                *planes = nullptr;
            return ReportText(UTILSPOLYGON_INVALID_ARGUMENT, "no mesh (a null pointer)", error);
        }
        // The mesh is reduced to its pointer and count, so a mesh and a plain array of the same
        // triangles go through the same search.
        return utilspolygon_find_planes_in_with_progress(
            utilspolygon_mesh_triangles(mesh), mesh->info.triangle_count, options, progress, planes, error);
    }

    void utilspolygon_planes_free(utilspolygon_planes* planes) { delete planes; }

    int64_t utilspolygon_planes_group_count(const utilspolygon_planes* planes)
    {
        // The group count is stored separately and need not equal the number of rows that
        // utilspolygon_planes_count reports.
        return planes == nullptr ? 0 : planes->groupCount;
    }

    int64_t utilspolygon_planes_count(const utilspolygon_planes* planes)
    {
        // The number of rows in the table that utilspolygon_planes_table returns; use it as the
        // limit when walking that table.
        return planes == nullptr ? 0 : static_cast<int64_t>(planes->table.size());
    }

    const utilspolygon_plane* utilspolygon_planes_table(const utilspolygon_planes* planes)
    {
        // An empty table is answered with null explicitly, so callers do not depend on what data()
        // gives for an empty container.
        return planes == nullptr || planes->table.empty() ? nullptr : planes->table.data();
    }

    const int32_t* utilspolygon_planes_index(const utilspolygon_planes* planes)
    {
        // Follows the rule of the table: null for a null handle or an empty index, otherwise a
        // pointer into the handle.
        return planes == nullptr || planes->planeIndex.empty() ? nullptr : planes->planeIndex.data();
    }

    int64_t utilspolygon_planes_triangle_count(const utilspolygon_planes* planes)
    {
        return planes == nullptr ? 0 : planes->triangleCount;
    }

    float utilspolygon_planes_model_area(const utilspolygon_planes* planes)
    {
        return planes == nullptr ? 0.0f : planes->modelArea;
    }

    // ---- Indexed mesh and checks ----

    utilspolygon_weld_options utilspolygon_weld_options_default(void)
    {
        return utilspolygon_weld_options{0.0, 0, 0};
    }

    utilspolygon_status utilspolygon_weld_in(const utilspolygon_triangle* triangles, int64_t triangle_count,
                                             const utilspolygon_weld_options* options,
                                             utilspolygon_indexed** indexed, utilspolygon_error* error)
    {
        return GuardedNew(indexed, "no place for the indexed mesh (a null pointer)", error,
                          [&]
                          {
                              // The options are copied or replaced by the defaults, and only the
                              // tolerance and the thread count go into WeldSettings.
                              const utilspolygon_weld_options o =
                                  options != nullptr ? *options : utilspolygon_weld_options_default();
                              auto made = std::make_unique<utilspolygon_indexed>();
                              ApiError result = UtilsPolygon::detail::WeldTriangles(
                                  reinterpret_cast<const UtilsPolygon::_Triangle*>(triangles), triangle_count,
                                  UtilsPolygon::detail::WeldSettings{o.tolerance, o.threads}, made->mesh);
                              // On an error `made` frees the handle and *indexed is not written by
                              // this body, so a partial mesh does not get out.
                              if (result.code == UTILSPOLYGON_OK)
                                  *indexed = made.release();
                              return result;
                          });
    }

    utilspolygon_status utilspolygon_weld(const utilspolygon_mesh* mesh,
                                          const utilspolygon_weld_options* options,
                                          utilspolygon_indexed** indexed, utilspolygon_error* error)
    {
        // The mesh is read below before GuardedNew is reached, so this exit has to clear the
        // output and report the error on its own.
        if (mesh == nullptr)
        {
            if (indexed != nullptr)
                *indexed = nullptr;
            return ReportText(UTILSPOLYGON_INVALID_ARGUMENT, "no mesh (a null pointer)", error);
        }
        return utilspolygon_weld_in(utilspolygon_mesh_triangles(mesh), mesh->info.triangle_count, options,
                                    indexed, error);
    }

    // Also accepts null. The vertex and face pointers taken from the handle must not be used
    // afterwards.
    void utilspolygon_indexed_free(utilspolygon_indexed* indexed) { delete indexed; }

    int64_t utilspolygon_indexed_vertex_count(const utilspolygon_indexed* indexed)
    {
        return indexed == nullptr ? 0 : indexed->mesh.vertexCount;
    }

    const float* utilspolygon_indexed_vertices(const utilspolygon_indexed* indexed)
    {
        return indexed == nullptr ? nullptr : indexed->mesh.vertices.get();
    }

    int64_t utilspolygon_indexed_face_count(const utilspolygon_indexed* indexed)
    {
        return indexed == nullptr ? 0 : indexed->mesh.faceCount;
    }

    int32_t utilspolygon_indexed_index_size(const utilspolygon_indexed* indexed)
    {
        // The size in bytes of one index, which tells the caller whether to read the faces as
        // 64-bit or as 32-bit numbers. A null handle is answered with 4.
        return indexed != nullptr && indexed->mesh.Wide() ? 8 : 4;
    }

    const uint32_t* utilspolygon_indexed_faces32(const utilspolygon_indexed* indexed)
    {
        // Callers choose between this and utilspolygon_indexed_faces64 by the index size; an array
        // that the mesh does not hold comes back as null.
        return indexed == nullptr ? nullptr : indexed->mesh.faces32.get();
    }

    const uint64_t* utilspolygon_indexed_faces64(const utilspolygon_indexed* indexed)
    {
        return indexed == nullptr ? nullptr : indexed->mesh.faces64.get();
    }

    utilspolygon_analyze_options utilspolygon_analyze_options_default(void)
    {
        // All zero, which among other things leaves the lists off: utilspolygon_analyze_indexed
        // turns them on only for a nonzero value.
        return utilspolygon_analyze_options{0.0, 0, 0};
    }

    utilspolygon_status utilspolygon_analyze_indexed(const utilspolygon_indexed* indexed,
                                                     const utilspolygon_analyze_options* options,
                                                     utilspolygon_analysis** analysis,
                                                     utilspolygon_error* error)
    {
        return GuardedNew(
            analysis, "no place for the result (a null pointer)", error,
            [&]
            {
                // This test can stand inside the body, as nothing reads `indexed` before it;
                // GuardedNew has dealt with the output place by then.
                if (indexed == nullptr)
                    return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no indexed mesh (a null pointer)");
                const utilspolygon_analyze_options o =
                    options != nullptr ? *options : utilspolygon_analyze_options_default();
                auto made = std::make_unique<utilspolygon_analysis>();
                // The tolerance plays no part here, since the vertices have already been joined.
                // Any nonzero `lists` counts as on, so 1 and -1 mean the same.
                ApiError result = UtilsPolygon::detail::CheckIndexedMesh(
                    indexed->mesh, UtilsPolygon::detail::CheckSettings{o.threads, o.lists != 0}, *made);
                // The analysis is handed over only when the checks completed; otherwise it is
                // freed with `made`.
                if (result.code == UTILSPOLYGON_OK)
                    *analysis = made.release();
                return result;
            });
    }

    utilspolygon_status utilspolygon_analyze(const utilspolygon_mesh* mesh,
                                             const utilspolygon_analyze_options* options,
                                             utilspolygon_analysis** analysis, utilspolygon_error* error)
    {
        // Cleared at the start because a null mesh or a failed weld returns before
        // utilspolygon_analyze_indexed gets to see this place.
        if (analysis != nullptr)
            *analysis = nullptr;
        if (mesh == nullptr)
            return ReportText(UTILSPOLYGON_INVALID_ARGUMENT, "no mesh (a null pointer)", error);
        const utilspolygon_analyze_options o =
            options != nullptr ? *options : utilspolygon_analyze_options_default();
        // The weld takes its tolerance and thread count from the analysis options, so one set of
        // options steers both steps.
        const utilspolygon_weld_options weld{o.tolerance, o.threads, 0};
        utilspolygon_indexed* indexed = nullptr;
        // The weld hands over a mesh only on OK, so the early return below has nothing to free.
        // The error record then describes the weld.
        const utilspolygon_status status = utilspolygon_weld(mesh, &weld, &indexed, error);
        if (status != UTILSPOLYGON_OK)
            return status;
        const utilspolygon_status checked = utilspolygon_analyze_indexed(indexed, &o, analysis, error);
        // The temporary mesh is freed whether or not the checks succeeded. The analysis outlives
        // it and therefore must not hold pointers into it.
        utilspolygon_indexed_free(indexed);
        return checked;
    }

    void utilspolygon_analysis_free(utilspolygon_analysis* analysis) { delete analysis; }

    void utilspolygon_analysis_get_summary(const utilspolygon_analysis* analysis,
                                           utilspolygon_analysis_summary* summary)
    {
        // Like the mesh info, a null handle yields a zeroed summary rather than an untouched one.
        if (summary != nullptr)
            *summary = analysis == nullptr ? utilspolygon_analysis_summary{} : analysis->summary;
    }

    int64_t utilspolygon_analysis_shell_count(const utilspolygon_analysis* analysis)
    {
        return analysis == nullptr ? 0 : static_cast<int64_t>(analysis->shells.size());
    }

    const utilspolygon_shell* utilspolygon_analysis_shells(const utilspolygon_analysis* analysis)
    {
        // Null when there are no shells, so a count of 0 and a null pointer go together.
        return analysis == nullptr || analysis->shells.empty() ? nullptr : analysis->shells.data();
    }

    const int64_t* utilspolygon_analysis_facet_shells(const utilspolygon_analysis* analysis)
    {
        // Null when the analysis holds no such entries, so test the pointer before indexing even
        // if the analysis itself succeeded.
        return analysis == nullptr || analysis->facetShells.empty() ? nullptr : analysis->facetShells.data();
    }

    int64_t utilspolygon_analysis_edge_count(const utilspolygon_analysis* analysis,
                                             utilspolygon_edge_kind kind)
    {
        // `kind` comes from the caller and indexes an array of lists, so only 0, 1 and 2 may pass.
        // A kind of 3 is answered with 0, the same as a list without edges.
        if (analysis == nullptr || kind < 0 || kind > 2)
            return 0;
        return static_cast<int64_t>(analysis->edges[kind].size());
    }

    const utilspolygon_edge* utilspolygon_analysis_edges(const utilspolygon_analysis* analysis,
                                                         utilspolygon_edge_kind kind)
    {
        // The order of the tests matters: the range of `kind` is settled before edges[kind] is
        // read, because || stops at the first true condition.
        if (analysis == nullptr || kind < 0 || kind > 2 || analysis->edges[kind].empty())
            return nullptr;
        return analysis->edges[kind].data();
    }

} // extern "C"
