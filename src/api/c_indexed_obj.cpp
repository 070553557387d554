// The exported indexed OBJ loads: an OBJ file's own vertex table and faces as an indexed mesh.
#include "api/c_results.h"
#include "api/file_reader.h"
#include "api/format_detect.h"
#include "api/indexed_obj_file.h"
#include "mesh/mesh_checks.h"
#include "readers/obj/obj_indices.h"

#include <algorithm>
#include <memory>
#include <string>

using UtilsPolygon::detail::ApiError;
using UtilsPolygon::detail::Failure;
using UtilsPolygon::detail::GuardedNew;

namespace
{

// Both exports pass this text to GuardedNew for a null `indexed`. Their bodies write *indexed
// without testing it, so they depend on GuardedNew having refused a null place first.
constexpr const char* kNoPlace = "no place for the indexed mesh (a null pointer)";

// The load options this read honours: a format of detect or OBJ, the coordinates as read, the
// standard grammar. The thread option is accepted and unused (the read runs on the calling thread).
ApiError CheckIndexedObjOptions(const utilspolygon_load_options& o)
{
    // The range is tested before the next check, which puts the format's name into its message: a
    // value of 4 is reported here by its number, where utilspolygon_format_name could only say
    // "unknown".
    if (o.format < UTILSPOLYGON_FORMAT_UNKNOWN || o.format > UTILSPOLYGON_FORMAT_OBJ)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "the format option " + std::to_string(o.format) +
                                                          " is none of 0 (detect), 1, 2 and 3");
    // An STL format asked for by name ends here, before any byte is looked at. Only detect and OBJ
    // get past this point.
    if (o.format != UTILSPOLYGON_FORMAT_UNKNOWN && o.format != UTILSPOLYGON_FORMAT_OBJ)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       std::string("the format option is ") + utilspolygon_format_name(o.format) +
                           ": only an OBJ file has a vertex table of its own (weld the load instead)");
    // Refused rather than ignored, so a caller who asked for centered coordinates cannot take the
    // vertices as read for them.
    if (o.placement != UTILSPOLYGON_PLACEMENT_AS_READ)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "the indexed OBJ read keeps the coordinates as read (placement 0 only)");
    if (o.grammar != UTILSPOLYGON_GRAMMAR_STANDARD)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "the indexed OBJ read follows the standard grammar (grammar 0 only)");
    return ApiError{};
}

// The options, and the format the first `available` of `length` bytes tell where the options leave
// it to detection: OBJ, or why not.
ApiError CheckIndexedObj(const char* bytes, int64_t available, int64_t length,
                         const utilspolygon_load_options& o, const char* fallbackName)
{
    // Options are judged before the length, so a bad option on an empty buffer is reported as the
    // bad option.
    ApiError error = CheckIndexedObjOptions(o);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    // This tests the whole length, not `available`, and stands before the return for a named
    // format: an empty input is EMPTY even when the caller says it is OBJ.
    if (length == 0)
        return Failure(UTILSPOLYGON_EMPTY, "the buffer is empty (0 bytes)");
    // With OBJ named by the caller the content is not examined here; whether it parses is left to
    // ReadObjIndices.
    if (o.format != UTILSPOLYGON_FORMAT_UNKNOWN)
        return ApiError{};
    // The caller's hint wins over the fallback, which is the path for a file and null for a
    // buffer. Without either, detection gets an empty name instead of a null pointer.
    const char* name = o.name_hint != nullptr ? o.name_hint : fallbackName;
    const UtilsPolygon::detail::Detection detection =
        UtilsPolygon::detail::DetectFormatOfPrefix(bytes, available, length, name != nullptr ? name : "");
    // Bytes that match no format and bytes of a known but different format get different codes,
    // UNKNOWN_FORMAT here and REJECTED below; both messages carry the detection's reason.
    if (detection.format == UTILSPOLYGON_FORMAT_UNKNOWN)
        return Failure(UTILSPOLYGON_UNKNOWN_FORMAT,
                       "unknown format (" + detection.reason + "); the indexed read takes OBJ only");
    if (detection.format != UTILSPOLYGON_FORMAT_OBJ)
        return Failure(UTILSPOLYGON_REJECTED,
                       std::string("the bytes are ") + utilspolygon_format_name(detection.format) + " (" +
                           detection.reason +
                           "), not OBJ: only an OBJ file has a vertex table of its own (weld the load "
                           "instead)");
    return ApiError{};
}

// Reads a buffer that is wholly in memory, which is why its length is passed to the check both as
// the available and as the total size.
ApiError ReadIndexedObj(const char* bytes, int64_t length, const utilspolygon_load_options* options,
                        utilspolygon_indexed** indexed)
{
    const utilspolygon_load_options o = options != nullptr ? *options : utilspolygon_load_options_default();
    ApiError error = CheckIndexedObj(bytes, length, length, o, nullptr);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    // The unique_ptr owns the handle until the read has succeeded. An error or an exception frees
    // the partly filled mesh and leaves *indexed as it was.
    auto made = std::make_unique<utilspolygon_indexed>();
    UtilsPolygon::detail::ObjIndicesResult result;
    error = UtilsPolygon::detail::ReadObjIndices(bytes, length, made->mesh, result);
    if (error.code == UTILSPOLYGON_OK)
        *indexed = made.release();
    return error;
}

} // namespace

// Works in stages that each end the read on an error: options, opening, detection on a prefix,
// parsing through a text source, and a last look at the file. Returns before the parsing leave
// `out` as it came in.
ApiError UtilsPolygon::detail::ReadIndexedObjFile(const char* path, const utilspolygon_load_options& o,
                                                  int64_t window, IndexedMesh& out)
{
    // CheckIndexedObj repeats this check later; doing it here as well refuses a bad option without
    // opening the file.
    ApiError error = CheckIndexedObjOptions(o);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    OpenedFile file;
    error = file.Open(path);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    // The smaller of the two sizes, so a file shorter than kDetectionPrefix is not asked for more
    // bytes than it has.
    std::string prefix(static_cast<size_t>(std::min(file.Size(), kDetectionPrefix)), '\0');
    error = file.ReadAt(0, prefix.data(), static_cast<int64_t>(prefix.size()));
    if (error.code != UTILSPOLYGON_OK)
        return error;
    // The full file size goes along with the prefix, so detection can tell a cut-off view from a
    // whole file. The path serves as the name when the options give no hint.
    error = CheckIndexedObj(prefix.data(), static_cast<int64_t>(prefix.size()), file.Size(), o, path);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    // Declared after `file`, and so destroyed before it.
    FileTextSource source(file, window, nullptr);
    ObjIndicesResult result;
    error = ReadObjIndices(source, out, result);
    // A failure of the source replaces the parser's answer, even an OK: text cut short by a failed
    // read could otherwise pass for a complete file or for a malformed one.
    if (source.Failed())
        error = source.TakeError();
    // Only a read that went well is checked for growth, so an earlier error is not overwritten.
    if (error.code == UTILSPOLYGON_OK)
        error = file.CheckNotGrown();
    // The parser may have filled part of `out` before the error, so the caller gets an empty mesh
    // rather than half of one.
    if (error.code != UTILSPOLYGON_OK)
        out = IndexedMesh{};
    return error;
}

extern "C"
{

    utilspolygon_status utilspolygon_load_indexed_obj_bytes(const void* bytes, int64_t length,
                                                            const utilspolygon_load_options* options,
                                                            utilspolygon_indexed** indexed,
                                                            utilspolygon_error* error)
    {
        return GuardedNew(indexed, kNoPlace, error,
                          [&]
                          {
                              // A null pointer with length 0 passes this test and, with valid
                              // options, is answered as EMPTY by CheckIndexedObj.
                              if (length < 0 || (bytes == nullptr && length > 0))
                                  return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                                                 "no bytes (a null pointer or a negative length)");
                              return ReadIndexedObj(static_cast<const char*>(bytes), length, options,
                                                    indexed);
                          });
    }

    utilspolygon_status utilspolygon_load_indexed_obj_path(const char* path,
                                                           const utilspolygon_load_options* options,
                                                           utilspolygon_indexed** indexed,
                                                           utilspolygon_error* error)
    {
        return GuardedNew(indexed, kNoPlace, error,
                          [&]
                          {
                              // Tested here because ReadIndexedObjFile hands the path straight to
                              // the opening of the file.
                              if (path == nullptr)
                                  return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no path (a null pointer)");
                              const utilspolygon_load_options o =
                                  options != nullptr ? *options : utilspolygon_load_options_default();
                              auto made = std::make_unique<utilspolygon_indexed>();
                              ApiError step =
                                  UtilsPolygon::detail::ReadIndexedObjFile(path, o, 0, made->mesh);
                              // As with a buffer, the handle reaches the caller only on OK.
                              if (step.code == UTILSPOLYGON_OK)
                                  *indexed = made.release();
                              return step;
                          });
    }

} // extern "C"
