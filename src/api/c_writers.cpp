// The exported writing functions: meshes to bytes or to files, and the safe file output they share.
#include "api/api_types.h"
#include "api/c_results.h"
#include "writers/mesh_writer.h"
#include "writers/obj_writer.h"
#include "writers/replacement_file.h"
#include "writers/stl_binary_writer.h"

#include <string>
#include <vector>

using UtilsPolygon::detail::ApiError;
using UtilsPolygon::detail::CheckWriteOptions;
using UtilsPolygon::detail::EncodedBytes;
using UtilsPolygon::detail::Failure;
using UtilsPolygon::detail::Guarded;
using UtilsPolygon::detail::GuardedNew;
using UtilsPolygon::detail::KeptFiles;
using UtilsPolygon::detail::ReportText;

// Turns triangles or indexed vertices into encoded bytes or files, for callers in C. Results in
// memory come back as a bytes handle, read through its data and size functions and then freed.
// File writing from a raw array and from a loaded mesh meets in WritePath, which describes the
// mesh as a MeshOutput and leaves the file work to WriteMeshToPath. A caller with its own bytes
// uses the output handle instead: open, write as often as needed, commit, and free. Failures
// become a status and an error record through Guarded and GuardedNew.
struct utilspolygon_bytes
{
    EncodedBytes bytes;
};

// The handle for a file written piece by piece. It owns the file object from a successful open
// until it is freed, and a commit does not free it.
struct utilspolygon_output
{
    UtilsPolygon::detail::ReplacementFile file;
};

namespace
{

constexpr const char* kNoPlaceForBytes = "no place for the bytes (a null pointer)";

// Returns a copy, so the callers can work with the options without asking again whether the
// pointer was null.
utilspolygon_write_options OptionsOrDefault(const utilspolygon_write_options* options)
{
    return options != nullptr ? *options : utilspolygon_write_options_default();
}

// The options (or the defaults) into `o`, checked with the triangles.
ApiError CheckWrite(const utilspolygon_triangle* triangles, int64_t count,
                    const utilspolygon_write_options* options, utilspolygon_write_options& o)
{
    o = OptionsOrDefault(options);
    // Null with a count of 0 passes as an empty mesh. Unlike the plane functions, there is no
    // upper limit on the count here.
    if (count < 0 || (triangles == nullptr && count > 0))
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no triangles (a null pointer or a negative count)");
    // `o` is already filled when this fails, so callers must look at the returned code before they
    // use it.
    return CheckWriteOptions(o);
}

// The common path of both file-writing entry points. `source` is the path the mesh was read from,
// which KeptFiles takes into account together with the options. It expects to run inside Guarded,
// as it lets exceptions through.
ApiError WritePath(const utilspolygon_triangle* triangles, int64_t count, const char* path,
                   const utilspolygon_write_options* options, const std::string& source)
{
    if (path == nullptr)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no path (a null pointer)");
    utilspolygon_write_options o;
    ApiError checked = CheckWrite(triangles, count, options, o);
    if (checked.code != UTILSPOLYGON_OK)
        return checked;
    // Reads the public triangles as the internal type without copying, which depends on both
    // having the same layout. The caller's array must stay unchanged until the write returns.
    const auto* facets = reinterpret_cast<const UtilsPolygon::_Triangle*>(triangles);
    // `prepare` is left unset, since these triangles are written as they are and no move has to be
    // worked out first.
    UtilsPolygon::detail::MeshOutput output;
    output.count = count;
    output.records = UtilsPolygon::detail::RecordsOf(facets);
    // Captures locals by reference, which holds because `output` is used up by the call below and
    // does not leave this function.
    output.encode = [&](utilspolygon_format format, EncodedBytes& bytes)
    { return UtilsPolygon::detail::EncodeMesh(facets, count, format, o.threads, bytes); };
    return UtilsPolygon::detail::WriteMeshToPath(path, o, UtilsPolygon::detail::KeptFiles(o, source), output);
}

// Wraps encoded bytes in a new handle for the caller, or passes the encoding error on. `made` is
// emptied into the handle, and on an error *bytes keeps the null that GuardedNew stored.
ApiError BytesResult(ApiError encoded, EncodedBytes& made, utilspolygon_bytes** bytes)
{
    if (encoded.code != UTILSPOLYGON_OK)
        return encoded;
    // If this allocation throws, `made` still owns the bytes and frees them, and Guarded reports
    // the lack of memory.
    auto result = std::make_unique<utilspolygon_bytes>();
    result->bytes = std::move(made);
    *bytes = result.release();
    return ApiError{};
}

} // namespace

// No exception may cross into C. The functions that can fail run under Guarded or GuardedNew; the
// small accessors need neither, as they do nothing but read fields.
extern "C"
{

    utilspolygon_write_options utilspolygon_write_options_default(void)
    {
        // Filled by position, so the order must follow the struct in its header. An unknown format
        // means that the caller has not chosen one, and it is settled later in the write.
        return utilspolygon_write_options{UTILSPOLYGON_FORMAT_UNKNOWN, 0, nullptr, 0};
    }

    const void* utilspolygon_bytes_data(const utilspolygon_bytes* bytes)
    {
        // The pointer belongs to the handle and ends with it: a caller that needs the bytes for
        // longer must copy them before the free.
        return bytes == nullptr ? nullptr : bytes->bytes.data.get();
    }

    int64_t utilspolygon_bytes_size(const utilspolygon_bytes* bytes)
    {
        return bytes == nullptr ? 0 : bytes->bytes.size;
    }

    void utilspolygon_bytes_free(utilspolygon_bytes* bytes) { delete bytes; }

    utilspolygon_status utilspolygon_write_bytes(const utilspolygon_triangle* triangles,
                                                 int64_t triangle_count,
                                                 const utilspolygon_write_options* options,
                                                 utilspolygon_bytes** bytes, utilspolygon_error* error)
    {
        return GuardedNew(
            bytes, kNoPlaceForBytes, error,
            [&]
            {
                utilspolygon_write_options o;
                ApiError checked = CheckWrite(triangles, triangle_count, options, o);
                if (checked.code != UTILSPOLYGON_OK)
                    return checked;
                // The encoder needs a definite format, so an unset one becomes binary STL here.
                // WritePath does not do this; it passes the options on to WriteMeshToPath with the
                // format as given.
                const utilspolygon_format format =
                    o.format != UTILSPOLYGON_FORMAT_UNKNOWN ? o.format : UTILSPOLYGON_FORMAT_BINARY_STL;
                EncodedBytes made;
                // EncodeMesh runs as an argument, so `made` is filled before the body of
                // BytesResult starts. `made` itself is passed by reference, so the order in which
                // the arguments are evaluated does not matter.
                return BytesResult(UtilsPolygon::detail::EncodeMesh(
                                       reinterpret_cast<const UtilsPolygon::_Triangle*>(triangles),
                                       triangle_count, format, o.threads, made),
                                   made, bytes);
            });
    }

    // The output is OBJ whatever format the options name; of the options, this function uses the
    // thread count.
    utilspolygon_status utilspolygon_write_indexed_obj_bytes(const float* vertices, int64_t vertex_count,
                                                             const uint32_t* indices, int64_t triangle_count,
                                                             const utilspolygon_write_options* options,
                                                             utilspolygon_bytes** bytes,
                                                             utilspolygon_error* error)
    {
        return GuardedNew(
            bytes, kNoPlaceForBytes, error,
            [&]
            {
                // Each array is checked against its own count, so vertices without triangles are
                // accepted: 8 vertices with null indices and 0 triangles pass, but null indices
                // with 12 triangles do not.
                if (vertex_count < 0 || triangle_count < 0 || (vertices == nullptr && vertex_count > 0) ||
                    (indices == nullptr && triangle_count > 0))
                    return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                                   "no vertices or no indices (a null pointer or a negative count)");
                const utilspolygon_write_options o = OptionsOrDefault(options);
                EncodedBytes made;
                return BytesResult(UtilsPolygon::detail::EncodeIndexedObj(vertices, vertex_count, indices,
                                                                          triangle_count, o.threads, made),
                                   made, bytes);
            });
    }

    utilspolygon_status utilspolygon_write_path(const utilspolygon_triangle* triangles,
                                                int64_t triangle_count, const char* path,
                                                const utilspolygon_write_options* options,
                                                utilspolygon_error* error)
    {
        // The null path is refused inside WritePath, so no check is needed ahead of it.
        return Guarded(error,
                       [&] { return WritePath(triangles, triangle_count, path, options, std::string()); });
    }

    utilspolygon_status utilspolygon_mesh_write_path(const utilspolygon_mesh* mesh, const char* path,
                                                     const utilspolygon_write_options* options,
                                                     utilspolygon_error* error)
    {
        // Has to come before the body, which reads the triangles, the count and the source path
        // through `mesh`. ReportText allocates nothing, so it can run outside Guarded.
        if (mesh == nullptr)
            return ReportText(UTILSPOLYGON_INVALID_ARGUMENT, "no mesh (a null pointer)", error);
        return Guarded(error,
                       [&]
                       {
                           return WritePath(
                               reinterpret_cast<const utilspolygon_triangle*>(mesh->triangles.get()),
                               mesh->info.triangle_count, path, options, mesh->sourcePath);
                       });
    }

    utilspolygon_status utilspolygon_output_open(const char* path, const char* what,
                                                 const utilspolygon_write_options* options,
                                                 utilspolygon_output** output, utilspolygon_error* error)
    {
        // One sentence for two checks: GuardedNew uses it for a null `output`, and the body uses
        // it for a null `path`.
        constexpr const char* kNoPathOrPlace = "no path or no place for the output (a null pointer)";
        return GuardedNew(output, kNoPathOrPlace, error,
                          [&]
                          {
                              if (path == nullptr)
                                  return Failure(UTILSPOLYGON_INVALID_ARGUMENT, kNoPathOrPlace);
                              const utilspolygon_write_options o = OptionsOrDefault(options);
                              ApiError checked = CheckWriteOptions(o);
                              if (checked.code != UTILSPOLYGON_OK)
                                  return checked;
                              // Owned here until the file is open. If Open fails, the handle is
                              // destroyed on return and the caller's pointer stays null, so there
                              // is nothing to free.
                              auto made = std::make_unique<utilspolygon_output>();
                              std::string message;
                              // `what` is optional and falls back to a general wording. A false
                              // return means that the reason is in `message`, which becomes the
                              // text of the error.
                              if (!made->file.Open(path, KeptFiles(o, std::string()),
                                                   what != nullptr ? what : "the file", message))
                                  return Failure(UTILSPOLYGON_NOT_WRITTEN, message);
                              *output = made.release();
                              return ApiError{};
                          });
    }

    utilspolygon_status utilspolygon_output_write(utilspolygon_output* output, const void* bytes,
                                                  int64_t length, utilspolygon_error* error)
    {
        return Guarded(error,
                       [&]
                       {
                           // Null bytes are accepted with a length of 0, and that empty write
                           // still goes on to the file object.
                           if (output == nullptr || length < 0 || (bytes == nullptr && length > 0))
                               return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                                              "no output or no bytes (a null pointer or a negative length)");
                           std::string message;
                           if (!output->file.Write(bytes, length, message))
                               return Failure(UTILSPOLYGON_NOT_WRITTEN, message);
                           return ApiError{};
                       });
    }

    // The handle stays allocated whether this succeeds or fails, so the caller must still free it
    // afterwards.
    utilspolygon_status utilspolygon_output_commit(utilspolygon_output* output, utilspolygon_error* error)
    {
        return Guarded(error,
                       [&]
                       {
                           if (output == nullptr)
                               return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no output (a null pointer)");
                           std::string message;
                           if (!output->file.Commit(message))
                               return Failure(UTILSPOLYGON_NOT_WRITTEN, message);
                           return ApiError{};
                       });
    }

    // A null handle is allowed, because deleting a null pointer does nothing. The file object is
    // destroyed along with the handle, so the pointer must not be used again.
    void utilspolygon_output_free(utilspolygon_output* output) { delete output; }

} // extern "C"
