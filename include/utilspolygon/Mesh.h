// utilspolygon high-level C++ interface: detect and load a mesh in one safe call, then its planes.
#pragma once

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "utilspolygon/Mesh.h needs C++20; LibraryOpenGL.h and the C header utilspolygon.h serve older code"
#endif

#include "utilspolygon/LibraryOpenGL.h"
#include "utilspolygon/utilspolygon.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Everything here is inline over the C interface of utilspolygon.h, so no standard-library type
// crosses the shared library's boundary and any C++20 compiler can use it with any build of the
// library. Errors are values: every call returns a result with an Error member, never throws for a
// bad file, and leaves nothing behind but idle worker threads for the next call. Like the C
// functions, every call may run on any number of threads at once; a Mesh or Planes may be read by
// several threads at once.
namespace UtilsPolygon
{

enum class Status : int32_t
{
    Ok = UTILSPOLYGON_OK,
    Truncated = UTILSPOLYGON_TRUNCATED, // a binary STL cut short: the mesh holds what is present
    Rejected = UTILSPOLYGON_REJECTED,   // the format's reader refused the bytes
    UnknownFormat = UTILSPOLYGON_UNKNOWN_FORMAT,
    Unreadable = UTILSPOLYGON_UNREADABLE, // cannot be opened or read, or not a regular file
    Empty = UTILSPOLYGON_EMPTY,           // zero bytes
    OutOfMemory = UTILSPOLYGON_OUT_OF_MEMORY,
    ChangedWhileRead = UTILSPOLYGON_CHANGED_WHILE_READ,
    InvalidArgument = UTILSPOLYGON_INVALID_ARGUMENT,
    NotWritten = UTILSPOLYGON_NOT_WRITTEN,          // a write refused or failed: the destination is as it was
    Cancelled = UTILSPOLYGON_CANCELLED,             // the progress callback asked the call to stop
    BufferTooSmall = UTILSPOLYGON_BUFFER_TOO_SMALL, // a load into the caller's array needs more records
};

enum class Format : int32_t
{
    Unknown = UTILSPOLYGON_FORMAT_UNKNOWN,
    BinaryStl = UTILSPOLYGON_FORMAT_BINARY_STL,
    AsciiStl = UTILSPOLYGON_FORMAT_ASCII_STL,
    Obj = UTILSPOLYGON_FORMAT_OBJ,
};

// Where a load leaves the vertices: exactly where the file put them (the default: the same float
// the reader converted), or centered as LibraryOpenGL's fills leave them (the bounds and normals
// are the same).
enum class Placement : int32_t
{
    AsRead = UTILSPOLYGON_PLACEMENT_AS_READ,
    Centered = UTILSPOLYGON_PLACEMENT_CENTERED,
};

// How the text formats are read: as their writers mean them (the default), or by exactly the
// LibraryOpenGL class's rules and bits.
enum class Grammar : int32_t
{
    Standard = UTILSPOLYGON_GRAMMAR_STANDARD,
    Specified = UTILSPOLYGON_GRAMMAR_SPECIFIED,
};

// "ok", "truncated", "rejected", ... (utilspolygon_status_name).
inline const char* StatusName(Status status)
{
    return utilspolygon_status_name(static_cast<utilspolygon_status>(status));
}

// "binary STL", "ASCII STL", "OBJ" or "unknown".
inline const char* FormatName(Format format)
{
    return utilspolygon_format_name(static_cast<utilspolygon_format>(format));
}

// What went wrong: a code, a sentence for a person (never containing the path), for a rejected
// ASCII STL the 1-based line where the reader gave up, and for an unreadable file the system's
// error number (errno: ENOENT, EACCES, EISDIR, ...; 0 when there is none).
struct Error
{
    Status code = Status::Ok;
    int64_t line = 0;
    std::string message;
    int32_t systemError = 0;

    bool Ok() const { return code == Status::Ok; }
};

struct Detection
{
    Format format = Format::Unknown;
    std::string reason; // "size is 84 + 50 x 122 bytes", "text starts with \"solid\"", ...
};

// The format of the bytes, decided by the bytes; the extension of `nameHint` decides only where
// they do not (rules in utilspolygon_detect). Reads only [bytes, bytes + length).
inline Detection DetectFormat(const void* bytes, int64_t length, std::string_view nameHint = {})
{
    const std::string name(nameHint);
    utilspolygon_detection out;
    const utilspolygon_format format = utilspolygon_detect(bytes, length, name.c_str(), &out);
    return Detection{static_cast<Format>(format), out.reason};
}

// What a progress report counts (utilspolygon_progress_stage).
enum class ProgressStage : int32_t
{
    Read = UTILSPOLYGON_PROGRESS_READ,     // bytes of the file read
    Decode = UTILSPOLYGON_PROGRESS_DECODE, // records decoded into triangles
    Planes = UTILSPOLYGON_PROGRESS_PLANES, // the plane finder's steps (of 6)
};

// Called as a load or a plane search goes, on the thread that made the call and never while the
// library holds a lock (utilspolygon_progress_callback): `done` of `total` units of `stage`. It
// returns true to go on and false to cancel; the call then gives Status::Cancelled. An exception it
// throws cancels the call too, and the call rethrows it once the library has freed what it made.
using ProgressCallback = std::function<bool(ProgressStage stage, int64_t done, int64_t total)>;

// The defaults are the C interface's (utilspolygon_load_options_default): detect, the
// coordinates as read, every core.
struct LoadOptions
{
    Format format = static_cast<Format>(utilspolygon_load_options_default().format); // Unknown detects
    Placement placement = static_cast<Placement>(utilspolygon_load_options_default().placement);
    int32_t threads = utilspolygon_load_options_default().threads; // 0 every core, 1 the calling thread;
                                                                   // the bits never depend on it
    std::string nameHint; // file name for detection; the path loader uses the path when empty
    Grammar grammar = Grammar::Standard;
    ProgressCallback progress = {}; // empty: no reports
};

// A named run of triangles: a solid of an ASCII STL, a "g" or "o" of an OBJ (standard grammar).
struct MeshPart
{
    std::string name;
    int64_t first = 0; // the part is Triangles()[first, first + count)
    int64_t count = 0;
};

// What a load found out beyond the triangles (utilspolygon_mesh_info).
struct MeshInfo
{
    Format format = Format::Unknown;
    Placement placement = Placement::AsRead;
    Status status = Status::Ok;          // Ok, or Truncated for a binary STL cut short
    int64_t triangleCount = 0;           // the fill's result: records in Triangles()
    int64_t count = 0;                   // the count step: text count operation, or binary STL header count
    int64_t headerCount = 0;             // binary STL: the signed count at byte 80
    int64_t completeRecords = 0;         // binary STL: records whose normal and vertices are in the file
    int64_t sourceSize = 0;              // bytes read
    std::string detectedBy;              // why this format
    std::vector<std::string> notes;      // what the reader made of the file, for a person
    Grammar grammar = Grammar::Standard; // the grammar that read the text
    std::vector<MeshPart> parts;         // solids, groups and objects, in file order
};

namespace c_interop
{

// A C release function as a deleter, so that a unique_ptr owns each handle.
template <auto Release> struct Deleter
{
    template <typename Handle> void operator()(Handle* handle) const noexcept { Release(handle); }
};
template <typename Handle, auto Release> using Owned = std::unique_ptr<Handle, Deleter<Release>>;

} // namespace c_interop

// A loaded model that owns its triangles. Move-only; an empty Mesh holds nothing.
class Mesh
{
  public:
    Mesh() noexcept = default;
    explicit Mesh(utilspolygon_mesh* handle) noexcept : owned_(handle) {}

    explicit operator bool() const { return owned_ != nullptr; }

    // Twelve floats per triangle in the _Triangle layout.
    std::span<const _Triangle> Triangles() const
    {
        if (Handle() == nullptr)
            return {};
        return {reinterpret_cast<const _Triangle*>(utilspolygon_mesh_triangles(Handle())),
                static_cast<size_t>(utilspolygon_mesh_triangle_count(Handle()))};
    }

    int64_t TriangleCount() const
    {
        return Handle() == nullptr ? 0 : utilspolygon_mesh_triangle_count(Handle());
    }

    // The bounds as LibraryOpenGL's fills write them (both placements).
    _MinMax Bounds() const
    {
        _MinMax bounds{};
        if (Handle() != nullptr)
        {
            const utilspolygon_bounds* b = utilspolygon_mesh_bounds(Handle());
            bounds =
                _MinMax{b->max_x,     b->min_x,     b->max_y,     b->min_y,     b->max_z,     b->min_z,
                        b->src_max_x, b->src_min_x, b->src_max_y, b->src_min_y, b->src_max_z, b->src_min_z};
        }
        return bounds;
    }

    MeshInfo Info() const
    {
        MeshInfo info;
        if (Handle() == nullptr)
            return info;
        utilspolygon_mesh_info c;
        utilspolygon_mesh_get_info(Handle(), &c);
        info.format = static_cast<Format>(c.format);
        info.placement = static_cast<Placement>(c.placement);
        info.status = static_cast<Status>(c.status);
        info.triangleCount = c.triangle_count;
        info.count = c.count;
        info.headerCount = c.header_count;
        info.completeRecords = c.complete_records;
        info.sourceSize = c.source_size;
        info.detectedBy = utilspolygon_mesh_detected_by(Handle());
        for (int64_t i = 0; i < utilspolygon_mesh_note_count(Handle()); ++i)
            info.notes.emplace_back(utilspolygon_mesh_note(Handle(), i));
        info.grammar = static_cast<Grammar>(c.grammar);
        utilspolygon_part part;
        for (int64_t i = 0; utilspolygon_mesh_part(Handle(), i, &part) != 0; ++i)
            info.parts.push_back(MeshPart{std::string(part.name, static_cast<size_t>(part.name_size)),
                                          part.first, part.count});
        return info;
    }

    const utilspolygon_mesh* Handle() const { return owned_.get(); }
    // Gives up ownership: the caller frees the handle with utilspolygon_mesh_free.
    utilspolygon_mesh* Release() { return owned_.release(); }

  private:
    c_interop::Owned<utilspolygon_mesh, utilspolygon_mesh_free> owned_;
};

// A mesh for Status::Ok and Status::Truncated, an empty one otherwise.
struct LoadResult
{
    Mesh mesh;
    Error error;

    bool Ok() const { return error.Ok(); }
};

namespace c_interop
{

inline Error ToError(const utilspolygon_error& e)
{
    return Error{static_cast<Status>(e.code), e.line, e.message, e.system_error};
}

// A ProgressCallback behind the C interface's function pointer: an exception never crosses the C
// library; it is kept, the call is cancelled, and Rethrow raises it once the call has returned.
class ProgressRelay
{
  public:
    explicit ProgressRelay(const ProgressCallback& callback) : callback_(callback)
    {
        if (callback_)
            c_ = utilspolygon_progress{&ProgressRelay::Call, this};
    }

    // What the C calls take: no callback when the ProgressCallback is empty.
    const utilspolygon_progress* C() const { return &c_; }
    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

    void Rethrow() const
    {
        if (thrown_)
            std::rethrow_exception(thrown_);
    }

  private:
    static int Call(void* user, utilspolygon_progress_stage stage, int64_t done, int64_t total)
    {
        auto* relay = static_cast<ProgressRelay*>(user);
        try
        {
            return relay->callback_(static_cast<ProgressStage>(stage), done, total) ? 0 : 1;
        }
        catch (...)
        {
            relay->thrown_ = std::current_exception();
            return 1;
        }
    }

    const ProgressCallback& callback_;
    utilspolygon_progress c_{nullptr, nullptr};
    std::exception_ptr thrown_;
};

inline utilspolygon_load_options ToC(const LoadOptions& options)
{
    utilspolygon_load_options c = utilspolygon_load_options_default();
    c.format = static_cast<utilspolygon_format>(options.format);
    c.placement = static_cast<utilspolygon_placement>(options.placement);
    c.threads = options.threads;
    c.name_hint = options.nameHint.empty() ? nullptr : options.nameHint.c_str();
    c.grammar = static_cast<utilspolygon_grammar>(options.grammar);
    return c;
}

} // namespace c_interop

// Loads `length` bytes (utilspolygon_load_bytes). The triangles, bounds and counts are bit for bit
// those of the LibraryOpenGL class; the bytes may be freed once the call returns.
inline LoadResult LoadFromMemory(const void* bytes, int64_t length, const LoadOptions& options = {})
{
    const utilspolygon_load_options c = c_interop::ToC(options);
    c_interop::ProgressRelay relay(options.progress);
    utilspolygon_mesh* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_load_bytes_with_progress(bytes, length, &c, relay.C(), &handle, &error);
    relay.Rethrow();
    return LoadResult{Mesh(handle), c_interop::ToError(error)};
}

inline LoadResult LoadFromMemory(std::string_view bytes, const LoadOptions& options = {})
{
    return LoadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), options);
}

// Loads a file (utilspolygon_load_path): refuses what is not a regular file without blocking,
// reads it in chunks or windows (see there), and reports a file whose size changed while it was
// read. A path
// with a NUL byte in it is refused: the system would see only the part before the NUL, another file.
inline LoadResult LoadFromFile(const std::string& path, const LoadOptions& options = {})
{
    if (path.find('\0') != std::string::npos)
        return LoadResult{Mesh(), Error{Status::InvalidArgument, 0,
                                        "the path holds a NUL byte, which no file name can hold", 0}};
    const utilspolygon_load_options c = c_interop::ToC(options);
    c_interop::ProgressRelay relay(options.progress);
    utilspolygon_mesh* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_load_path_with_progress(path.c_str(), &c, relay.C(), &handle, &error);
    relay.Rethrow();
    return LoadResult{Mesh(handle), c_interop::ToError(error)};
}

// A load into the caller's array (utilspolygon_load_result): triangles[0, triangleCount) written.
struct LoadIntoResult
{
    Error error;
    int64_t triangleCount = 0; // the records written (0 unless Ok or Truncated)
    int64_t needed = -1;       // the records the load needs room for; -1 when it stopped before it knew
    _MinMax bounds{};
    Format format = Format::Unknown;
    Status status = Status::Ok; // Ok, or Truncated for a binary STL cut short
    int64_t count = 0;          // as MeshInfo::count
    int64_t headerCount = 0;    // as MeshInfo::headerCount
    int64_t completeRecords = 0;
    int64_t sourceSize = 0;

    bool Ok() const { return error.Ok(); }
};

namespace c_interop
{

inline LoadIntoResult ToLoadIntoResult(const utilspolygon_load_result& r, const utilspolygon_error& error)
{
    LoadIntoResult out;
    out.error = ToError(error);
    out.triangleCount = r.info.triangle_count;
    out.needed = r.needed;
    const utilspolygon_bounds& b = r.bounds;
    out.bounds = _MinMax{b.max_x,     b.min_x,     b.max_y,     b.min_y,     b.max_z,     b.min_z,
                         b.src_max_x, b.src_min_x, b.src_max_y, b.src_min_y, b.src_max_z, b.src_min_z};
    out.format = static_cast<Format>(r.info.format);
    out.status = static_cast<Status>(r.info.status);
    out.count = r.info.count;
    out.headerCount = r.info.header_count;
    out.completeRecords = r.info.complete_records;
    out.sourceSize = r.info.source_size;
    return out;
}

// The C array of a span; an empty span is the request for the count alone.
inline utilspolygon_triangle* ArrayOf(std::span<_Triangle> triangles)
{
    return triangles.empty() ? nullptr : reinterpret_cast<utilspolygon_triangle*>(triangles.data());
}

} // namespace c_interop

// Loads `length` bytes into the caller's triangles (utilspolygon_load_bytes_into): the same bits as
// LoadFromMemory, nothing of the triangles' size allocated. An empty span asks for `needed` alone;
// a span shorter than the load needs gives Status::BufferTooSmall and is not written.
inline LoadIntoResult LoadFromMemoryInto(const void* bytes, int64_t length, std::span<_Triangle> triangles,
                                         const LoadOptions& options = {})
{
    const utilspolygon_load_options c = c_interop::ToC(options);
    c_interop::ProgressRelay relay(options.progress);
    utilspolygon_load_result result;
    utilspolygon_error error;
    utilspolygon_load_bytes_into_with_progress(bytes, length, &c, relay.C(), c_interop::ArrayOf(triangles),
                                               static_cast<int64_t>(triangles.size()), &result, &error);
    relay.Rethrow();
    return c_interop::ToLoadIntoResult(result, error);
}

// Loads a file into the caller's triangles (utilspolygon_load_path_into), as LoadFromMemoryInto.
inline LoadIntoResult LoadFromFileInto(const std::string& path, std::span<_Triangle> triangles,
                                       const LoadOptions& options = {})
{
    if (path.find('\0') != std::string::npos)
    {
        LoadIntoResult refused;
        refused.error =
            Error{Status::InvalidArgument, 0, "the path holds a NUL byte, which no file name can hold", 0};
        return refused;
    }
    const utilspolygon_load_options c = c_interop::ToC(options);
    c_interop::ProgressRelay relay(options.progress);
    utilspolygon_load_result result;
    utilspolygon_error error;
    utilspolygon_load_path_into_with_progress(path.c_str(), &c, relay.C(), c_interop::ArrayOf(triangles),
                                              static_cast<int64_t>(triangles.size()), &result, &error);
    relay.Rethrow();
    return c_interop::ToLoadIntoResult(result, error);
}

// The defaults are the C interface's (utilspolygon_plane_options_default).
struct PlaneOptions
{
    // groups to number, largest first: 10 by default, negative for all with a nonzero area, 0 for none
    int32_t maxPlanes = utilspolygon_plane_options_default().max_planes;
    int32_t threads = utilspolygon_plane_options_default().threads; // as in LoadOptions
    ProgressCallback progress = {};                                 // as in LoadOptions
};

// One numbered group; the same layout as utilspolygon_plane.
struct Plane
{
    int32_t plane;    // 1 for the largest total area
    int32_t reserved; // 0
    int64_t facetCount;
    float area;      // the group total the plane finder ranked, to the bit
    _Vector3 normal; // the first facet's unit normal truncated toward zero to four decimals
    double share;    // area over the model's total area
};

static_assert(sizeof(Plane) == sizeof(utilspolygon_plane) &&
                  offsetof(Plane, share) == offsetof(utilspolygon_plane, share),
              "Plane must match utilspolygon_plane");

// The plane finder's result on one mesh. Move-only.
class Planes
{
  public:
    Planes() noexcept = default;
    explicit Planes(utilspolygon_planes* handle) noexcept : owned_(handle) {}

    explicit operator bool() const { return owned_ != nullptr; }

    // Orientation groups, numbered or not (LibraryOpenGL::FindPlanes's result).
    int64_t GroupCount() const { return Handle() == nullptr ? 0 : utilspolygon_planes_group_count(Handle()); }

    // The numbered groups, plane 1 first.
    std::span<const Plane> Table() const
    {
        if (Handle() == nullptr)
            return {};
        return {reinterpret_cast<const Plane*>(utilspolygon_planes_table(Handle())),
                static_cast<size_t>(utilspolygon_planes_count(Handle()))};
    }

    // One plane number per triangle, 0 where the facet's group is not numbered.
    std::span<const int32_t> PlaneIndex() const
    {
        if (Handle() == nullptr)
            return {};
        return {utilspolygon_planes_index(Handle()),
                static_cast<size_t>(utilspolygon_planes_triangle_count(Handle()))};
    }

    float ModelArea() const { return Handle() == nullptr ? 0.0f : utilspolygon_planes_model_area(Handle()); }

    const utilspolygon_planes* Handle() const { return owned_.get(); }

  private:
    c_interop::Owned<utilspolygon_planes, utilspolygon_planes_free> owned_;
};

struct PlanesResult
{
    Planes planes;
    Error error;

    bool Ok() const { return error.Ok(); }
};

// Groups, ranks and numbers the mesh's facets as LibraryOpenGL::FindPlanes does, and gives each
// numbered group's facets, area, share and truncated normal (utilspolygon_find_planes).
inline PlanesResult FindPlanes(const Mesh& mesh, const PlaneOptions& options = {})
{
    const utilspolygon_plane_options c{options.maxPlanes, options.threads};
    c_interop::ProgressRelay relay(options.progress);
    utilspolygon_planes* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_find_planes_with_progress(mesh.Handle(), &c, relay.C(), &handle, &error);
    relay.Rethrow();
    return PlanesResult{Planes(handle), c_interop::ToError(error)};
}

// The same on triangles the caller holds; only their vertices are read.
inline PlanesResult FindPlanes(std::span<const _Triangle> triangles, const PlaneOptions& options = {})
{
    const utilspolygon_plane_options c{options.maxPlanes, options.threads};
    c_interop::ProgressRelay relay(options.progress);
    utilspolygon_planes* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_find_planes_in_with_progress(
        reinterpret_cast<const utilspolygon_triangle*>(triangles.data()),
        static_cast<int64_t>(triangles.size()), &c, relay.C(), &handle, &error);
    relay.Rethrow();
    return PlanesResult{Planes(handle), c_interop::ToError(error)};
}

// ---- Indexed mesh and checks ----

struct WeldOptions
{
    // 0: corners equal as floats are one vertex (+0 == -0, NaN equals nothing); a positive value:
    // the corners in one cell of a grid of that size are one vertex (utilspolygon_weld_options).
    double tolerance = 0.0;
    int32_t threads = 0; // as in LoadOptions
};

// A shared vertex table (in order of first appearance) and three vertex numbers per facet, which
// are also the map from each corner 3 f + k to its vertex. Move-only.
class IndexedMesh
{
  public:
    IndexedMesh() noexcept = default;
    explicit IndexedMesh(utilspolygon_indexed* handle) noexcept : owned_(handle) {}

    explicit operator bool() const { return owned_ != nullptr; }

    int64_t VertexCount() const { return utilspolygon_indexed_vertex_count(owned_.get()); }
    int64_t FaceCount() const { return utilspolygon_indexed_face_count(owned_.get()); }

    // x, y, z of each vertex.
    std::span<const float> Vertices() const
    {
        const float* v = utilspolygon_indexed_vertices(owned_.get());
        return v == nullptr ? std::span<const float>()
                            : std::span<const float>(v, 3 * static_cast<size_t>(VertexCount()));
    }

    // 4 while the corners number fewer than 2^32 - 1, else 8: which of Faces32 and Faces64 is set.
    int32_t IndexSize() const { return utilspolygon_indexed_index_size(owned_.get()); }

    // Three vertex numbers per facet.
    std::span<const uint32_t> Faces32() const
    {
        const uint32_t* f = utilspolygon_indexed_faces32(owned_.get());
        return f == nullptr ? std::span<const uint32_t>()
                            : std::span<const uint32_t>(f, 3 * static_cast<size_t>(FaceCount()));
    }
    std::span<const uint64_t> Faces64() const
    {
        const uint64_t* f = utilspolygon_indexed_faces64(owned_.get());
        return f == nullptr ? std::span<const uint64_t>()
                            : std::span<const uint64_t>(f, 3 * static_cast<size_t>(FaceCount()));
    }

    // Corner k (0, 1, 2) of facet f's vertex number, whichever the table's width.
    uint64_t VertexOf(int64_t facet, int k) const
    {
        const size_t i = 3 * static_cast<size_t>(facet) + static_cast<size_t>(k);
        return IndexSize() == 8 ? Faces64()[i] : Faces32()[i];
    }

    const utilspolygon_indexed* Handle() const { return owned_.get(); }

  private:
    c_interop::Owned<utilspolygon_indexed, utilspolygon_indexed_free> owned_;
};

struct WeldResult
{
    IndexedMesh indexed;
    Error error;

    bool Ok() const { return error.Ok(); }
};

// Welds the mesh's corners into a shared vertex table (utilspolygon_weld).
inline WeldResult Weld(const Mesh& mesh, const WeldOptions& options = {})
{
    const utilspolygon_weld_options c{options.tolerance, options.threads, 0};
    utilspolygon_indexed* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_weld(mesh.Handle(), &c, &handle, &error);
    return WeldResult{IndexedMesh(handle), c_interop::ToError(error)};
}

// The same on triangles the caller holds; only their vertices are read.
inline WeldResult Weld(std::span<const _Triangle> triangles, const WeldOptions& options = {})
{
    const utilspolygon_weld_options c{options.tolerance, options.threads, 0};
    utilspolygon_indexed* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_weld_in(reinterpret_cast<const utilspolygon_triangle*>(triangles.data()),
                         static_cast<int64_t>(triangles.size()), &c, &handle, &error);
    return WeldResult{IndexedMesh(handle), c_interop::ToError(error)};
}

// An OBJ file's own vertex table and faces, nothing merged (utilspolygon_load_indexed_obj_path):
// the vertices in file order, the faces split as the load splits them. The options are the
// load's, with the coordinates as read and the standard grammar; the progress callback is unused.
inline WeldResult LoadIndexedObjFromFile(const std::string& path, const LoadOptions& options = {})
{
    if (path.find('\0') != std::string::npos)
        return WeldResult{IndexedMesh(), Error{Status::InvalidArgument, 0,
                                               "the path holds a NUL byte, which no file name can hold", 0}};
    const utilspolygon_load_options c = c_interop::ToC(options);
    utilspolygon_indexed* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_load_indexed_obj_path(path.c_str(), &c, &handle, &error);
    return WeldResult{IndexedMesh(handle), c_interop::ToError(error)};
}

inline WeldResult LoadIndexedObjFromMemory(std::string_view bytes, const LoadOptions& options = {})
{
    const utilspolygon_load_options c = c_interop::ToC(options);
    utilspolygon_indexed* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_load_indexed_obj_bytes(bytes.data(), static_cast<int64_t>(bytes.size()), &c, &handle,
                                        &error);
    return WeldResult{IndexedMesh(handle), c_interop::ToError(error)};
}

struct AnalyzeOptions
{
    double tolerance = 0.0; // the weld's, when a Mesh is analysed
    int32_t threads = 0;    // as in LoadOptions; the result is the same for every number
    bool lists = false;     // keep the faulty edges and each facet's shell
};

// The C records, field for field (see utilspolygon.h for each field's meaning).
using CheckCount = utilspolygon_check_count;
using Shell = utilspolygon_shell;
using AnalysisSummary = utilspolygon_analysis_summary;
using Edge = utilspolygon_edge; // two vertex numbers of the indexed mesh, v1 < v2

enum class EdgeKind : int32_t
{
    Boundary = UTILSPOLYGON_EDGES_BOUNDARY,
    NonManifold = UTILSPOLYGON_EDGES_NON_MANIFOLD,
    SameDirection = UTILSPOLYGON_EDGES_SAME_DIRECTION,
};

// The checks' result. Move-only.
class Analysis
{
  public:
    Analysis() noexcept = default;
    explicit Analysis(utilspolygon_analysis* handle) noexcept : owned_(handle) {}

    explicit operator bool() const { return owned_ != nullptr; }

    AnalysisSummary Summary() const
    {
        AnalysisSummary s;
        utilspolygon_analysis_get_summary(owned_.get(), &s);
        return s;
    }

    // In order of each shell's lowest facet.
    std::span<const Shell> Shells() const
    {
        const Shell* s = utilspolygon_analysis_shells(owned_.get());
        return s == nullptr ? std::span<const Shell>()
                            : std::span<const Shell>(
                                  s, static_cast<size_t>(utilspolygon_analysis_shell_count(owned_.get())));
    }

    // With AnalyzeOptions::lists: each facet's shell number; otherwise empty.
    std::span<const int64_t> FacetShells() const
    {
        const int64_t* s = utilspolygon_analysis_facet_shells(owned_.get());
        return s == nullptr ? std::span<const int64_t>()
                            : std::span<const int64_t>(s, static_cast<size_t>(Summary().facet_count));
    }

    // With AnalyzeOptions::lists: the edges of one kind, ascending; otherwise empty.
    std::span<const Edge> Edges(EdgeKind kind) const
    {
        const auto k = static_cast<utilspolygon_edge_kind>(kind);
        const Edge* e = utilspolygon_analysis_edges(owned_.get(), k);
        return e == nullptr ? std::span<const Edge>()
                            : std::span<const Edge>(
                                  e, static_cast<size_t>(utilspolygon_analysis_edge_count(owned_.get(), k)));
    }

    const utilspolygon_analysis* Handle() const { return owned_.get(); }

  private:
    c_interop::Owned<utilspolygon_analysis, utilspolygon_analysis_free> owned_;
};

struct AnalysisResult
{
    Analysis analysis;
    Error error;

    bool Ok() const { return error.Ok(); }
};

// Welds the mesh (with options.tolerance) and runs the checks (utilspolygon_analyze).
inline AnalysisResult Analyze(const Mesh& mesh, const AnalyzeOptions& options = {})
{
    const utilspolygon_analyze_options c{options.tolerance, options.threads, options.lists ? 1 : 0};
    utilspolygon_analysis* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_analyze(mesh.Handle(), &c, &handle, &error);
    return AnalysisResult{Analysis(handle), c_interop::ToError(error)};
}

// The checks on an indexed mesh as it stands (utilspolygon_analyze_indexed).
inline AnalysisResult Analyze(const IndexedMesh& indexed, const AnalyzeOptions& options = {})
{
    const utilspolygon_analyze_options c{options.tolerance, options.threads, options.lists ? 1 : 0};
    utilspolygon_analysis* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_analyze_indexed(indexed.Handle(), &c, &handle, &error);
    return AnalysisResult{Analysis(handle), c_interop::ToError(error)};
}

// How a mesh is written (utilspolygon_write_options).
struct WriteOptions
{
    Format format = Format::Unknown; // Unknown: from the path's extension; binary STL to memory
    int32_t threads = 0;             // as in LoadOptions; the bytes never depend on it
    std::vector<std::string> keep;   // files a path write never replaces: those read in this run
};

struct WriteResult
{
    std::string bytes;
    Error error;

    bool Ok() const { return error.Ok(); }
};

namespace c_interop
{

struct WriteOptionsC
{
    std::vector<const char*> keep;
    utilspolygon_write_options c;

    explicit WriteOptionsC(const WriteOptions& options) : c(utilspolygon_write_options_default())
    {
        for (const std::string& path : options.keep)
            keep.push_back(path.c_str());
        c.format = static_cast<utilspolygon_format>(options.format);
        c.threads = options.threads;
        c.keep = keep.data();
        c.keep_count = static_cast<int64_t>(keep.size());
    }
};

inline bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

inline Error NulPathError()
{
    return Error{Status::InvalidArgument, 0, "the path holds a NUL byte, which no file name can hold"};
}

} // namespace c_interop

// The triangles as a file's bytes: binary STL (header naming the writer, recomputed normals), ASCII
// STL or OBJ, text with every float as the shortest decimal that reads back as the same float
// (utilspolygon_write_bytes).
inline WriteResult WriteToMemory(std::span<const _Triangle> triangles, const WriteOptions& options = {})
{
    const c_interop::WriteOptionsC c(options);
    utilspolygon_bytes* bytes = nullptr;
    utilspolygon_error error;
    utilspolygon_write_bytes(reinterpret_cast<const utilspolygon_triangle*>(triangles.data()),
                             static_cast<int64_t>(triangles.size()), &c.c, &bytes, &error);
    WriteResult result{std::string(), c_interop::ToError(error)};
    if (bytes != nullptr)
        result.bytes.assign(static_cast<const char*>(utilspolygon_bytes_data(bytes)),
                            static_cast<size_t>(utilspolygon_bytes_size(bytes)));
    utilspolygon_bytes_free(bytes);
    return result;
}

// The same bytes to a file, through a temporary file renamed into place; never over one of
// options.keep, nor over anything but a regular file (utilspolygon_write_path).
inline Error WriteToFile(std::span<const _Triangle> triangles, const std::string& path,
                         const WriteOptions& options = {})
{
    if (c_interop::HasNul(path))
        return c_interop::NulPathError();
    const c_interop::WriteOptionsC c(options);
    utilspolygon_error error;
    utilspolygon_write_path(reinterpret_cast<const utilspolygon_triangle*>(triangles.data()),
                            static_cast<int64_t>(triangles.size()), path.c_str(), &c.c, &error);
    return c_interop::ToError(error);
}

// An indexed mesh (Weld) as OBJ with its shared vertex table: one "v" line per vertex, one "f" line
// per facet (utilspolygon_write_indexed_obj_bytes). Needs 32-bit indices.
inline WriteResult WriteObjToMemory(const IndexedMesh& indexed, const WriteOptions& options = {})
{
    if (indexed.IndexSize() != 4)
        return WriteResult{std::string(),
                           Error{Status::InvalidArgument, 0, "the OBJ writer takes 32-bit indices"}};
    const c_interop::WriteOptionsC c(options);
    utilspolygon_bytes* bytes = nullptr;
    utilspolygon_error error;
    utilspolygon_write_indexed_obj_bytes(indexed.Vertices().data(), indexed.VertexCount(),
                                         indexed.Faces32().data(), indexed.FaceCount(), &c.c, &bytes, &error);
    WriteResult result{std::string(), c_interop::ToError(error)};
    if (bytes != nullptr)
        result.bytes.assign(static_cast<const char*>(utilspolygon_bytes_data(bytes)),
                            static_cast<size_t>(utilspolygon_bytes_size(bytes)));
    utilspolygon_bytes_free(bytes);
    return result;
}

// A mesh to a file; the file it was loaded from is never replaced (utilspolygon_mesh_write_path).
inline Error WriteToFile(const Mesh& mesh, const std::string& path, const WriteOptions& options = {})
{
    if (c_interop::HasNul(path))
        return c_interop::NulPathError();
    const c_interop::WriteOptionsC c(options);
    utilspolygon_error error;
    utilspolygon_mesh_write_path(mesh.Handle(), path.c_str(), &c.c, &error);
    return c_interop::ToError(error);
}

// Planes with an offset (utilspolygon_find_offset_planes): the orientation groups split into the
// planes their facets lie on, each with its area, normal, offset, centroid, contact hull, and
// whether the part can rest on it. Move-only.
class OffsetPlanes
{
  public:
    OffsetPlanes() noexcept = default;
    explicit OffsetPlanes(utilspolygon_offset_planes* handle) noexcept : owned_(handle) {}

    explicit operator bool() const { return owned_ != nullptr; }

    // Plane 1 (the largest) first.
    std::span<const utilspolygon_offset_plane> Table() const
    {
        if (owned_ == nullptr || utilspolygon_offset_planes_count(owned_.get()) == 0)
            return {};
        return {utilspolygon_offset_planes_table(owned_.get()),
                static_cast<size_t>(utilspolygon_offset_planes_count(owned_.get()))};
    }

    // The facets of one plane, ascending.
    std::span<const int64_t> Facets(const utilspolygon_offset_plane& plane) const
    {
        if (plane.facet_count == 0)
            return {};
        return {utilspolygon_offset_planes_facets(owned_.get()) + plane.facet_offset,
                static_cast<size_t>(plane.facet_count)};
    }

    // The contact hull of one plane: (u, v) pairs, counter-clockwise.
    std::span<const double> Hull(const utilspolygon_offset_plane& plane) const
    {
        if (plane.hull_count == 0)
            return {};
        return {utilspolygon_offset_planes_hull(owned_.get()) + 2 * plane.hull_offset,
                static_cast<size_t>(2 * plane.hull_count)};
    }

    double Tolerance() const { return utilspolygon_offset_planes_tolerance(owned_.get()); }

    // The planes found, listed or not (see FindOffsetPlanes' `largest`).
    int64_t Found() const { return utilspolygon_offset_planes_found(owned_.get()); }

    // The center of mass stability is judged by; `solid` false for the surface's (an open mesh).
    void MassCenter(double center[3], bool& solid) const
    {
        int32_t s = 0;
        utilspolygon_offset_planes_mass_center(owned_.get(), center, &s);
        solid = s != 0;
    }

    const utilspolygon_offset_planes* Handle() const { return owned_.get(); }

  private:
    c_interop::Owned<utilspolygon_offset_planes, utilspolygon_offset_planes_free> owned_;
};

struct OffsetPlanesResult
{
    OffsetPlanes planes;
    Error error;

    bool Ok() const { return error.Ok(); }
};

// `largest` > 0 lists only that many of the largest planes (utilspolygon_offset_plane_options).
inline OffsetPlanesResult FindOffsetPlanes(std::span<const _Triangle> triangles, int32_t threads = 0,
                                           int32_t largest = 0)
{
    const utilspolygon_offset_plane_options c{threads, largest};
    utilspolygon_offset_planes* handle = nullptr;
    utilspolygon_error error;
    utilspolygon_find_offset_planes(reinterpret_cast<const utilspolygon_triangle*>(triangles.data()),
                                    static_cast<int64_t>(triangles.size()), &c, &handle, &error);
    return OffsetPlanesResult{OffsetPlanes(handle), c_interop::ToError(error)};
}

inline OffsetPlanesResult FindOffsetPlanes(const Mesh& mesh, int32_t threads = 0, int32_t largest = 0)
{
    return FindOffsetPlanes(mesh.Triangles(), threads, largest);
}

// Which plane to lay a part on (utilspolygon_lay_flat_options).
struct LayFlatOptions
{
    int32_t plane = 0; // 0: the best; N > 0: plane N; -1: the supporting plane nearest `direction`
    int32_t threads = 0;
    double direction[3] = {0.0, 0.0, -1.0};
};

struct LayFlatResult
{
    utilspolygon_lay_flat_result placement{}; // rotation, translation, contact area, margin, flatness
    Mesh moved;                               // the moved triangles, as read placement
    Error error;

    bool Ok() const { return error.Ok(); }
};

namespace c_interop
{

inline utilspolygon_lay_flat_options LayFlatOptionsC(const LayFlatOptions& options)
{
    utilspolygon_lay_flat_options c = utilspolygon_lay_flat_options_default();
    c.plane = options.plane;
    c.threads = options.threads;
    for (int k = 0; k < 3; ++k)
        c.direction[k] = options.direction[k];
    return c;
}

} // namespace c_interop

// Turns the chosen plane's normal to -Z, puts the plane at z = 0 and centers x, y on the origin
// (utilspolygon_lay_flat). The moved mesh keeps the file it came from: writing it never replaces it.
inline LayFlatResult LayFlat(const Mesh& mesh, const LayFlatOptions& options = {})
{
    const utilspolygon_lay_flat_options c = c_interop::LayFlatOptionsC(options);
    LayFlatResult result;
    utilspolygon_mesh* moved = nullptr;
    utilspolygon_error error;
    utilspolygon_lay_flat(mesh.Handle(), &c, &result.placement, &moved, &error);
    result.moved = Mesh(moved);
    result.error = c_interop::ToError(error);
    return result;
}

// LayFlat and WriteToFile of the moved mesh in one step, without making the moved mesh: a binary
// STL is moved block by block as it is written (utilspolygon_lay_flat_write_path). The file and the
// placement are those of the two steps; the file the mesh came from is never replaced.
struct LayFlatWriteResult
{
    utilspolygon_lay_flat_result placement{};
    Error error;

    bool Ok() const { return error.Ok(); }
};

inline LayFlatWriteResult LayFlatToFile(const Mesh& mesh, const std::string& path,
                                        const LayFlatOptions& options = {}, const WriteOptions& write = {})
{
    LayFlatWriteResult result;
    if (c_interop::HasNul(path))
    {
        result.error = c_interop::NulPathError();
        return result;
    }
    const utilspolygon_lay_flat_options c = c_interop::LayFlatOptionsC(options);
    const c_interop::WriteOptionsC w(write);
    utilspolygon_error error;
    utilspolygon_lay_flat_write_path(mesh.Handle(), &c, path.c_str(), &w.c, &result.placement, &error);
    result.error = c_interop::ToError(error);
    return result;
}

} // namespace UtilsPolygon
