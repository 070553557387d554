// One load from bytes: the host's share of every reader's protocol, written once.
#include "api/mesh_loader.h"

#include "api/file_reader.h"
#include "api/format_detect.h"
#include "api/load_notes.h"
#include "api/reader_dispatch.h"
#include "api/standard_loader.h"
#include "api/stl_binary_file.h"
#include "readers/obj/standard_obj_windows.h"
#include "readers/stl_ascii/stl_ascii_parallel.h"
#include "readers/stl_ascii/stl_ascii_windows.h"
#include "readers/stl_binary/stl_binary.h"
#include "threads/work_split.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

namespace UtilsPolygon::detail
{
namespace
{

struct Loaded
{
    RecordArray<_Triangle> triangles;
    _Triangle* out = nullptr; // where the fill writes: `triangles` or the caller's array
    int64_t count = 0;
    FillResult fill;
    _MinMax bounds{};
    int64_t strayPairs = -1; // ASCII STL: pairs outside "outer loop", where the count found them
};

// What a load says when its fill saw other bytes than its count: the host changed them during the
// call, and the triangles may mix two versions of them.
ApiError BytesChanged(const std::string& what)
{
    return Failure(UTILSPOLYGON_CHANGED_WHILE_READ,
                   "the bytes changed while they were read (" + what + "); nothing was loaded");
}

// The array for loaded.count records: the caller's, when it gave one, or a new one, whose pages
// suit the threads that will write it.
ApiError AllocateTriangles(Loaded& loaded, const LoadRequest& request)
{
    if (request.into != nullptr)
    {
        ApiError fits = ArrayTooSmall(*request.into, loaded.count);
        loaded.out = request.into->triangles;
        return fits;
    }
    const FirstWriters writers =
        ResolveThreadCount(request.parallel.threads) == 1 ? FirstWriters::One : FirstWriters::Several;
    loaded.triangles = AllocateRecords<_Triangle>(loaded.count, writers);
    loaded.out = loaded.triangles.get();
    if (loaded.count > 0 && loaded.triangles == nullptr)
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY,
                       "not enough memory for " + Plural(loaded.count, "triangle", "triangles") + " (" +
                           std::to_string(loaded.count * int64_t{sizeof(_Triangle)}) + " bytes)");
    return ApiError{};
}

// The records decoded so far of the `count` the load sized its array for.
void ReportDecoded(const LoadRequest& request, int64_t done, int64_t count)
{
    if (request.progress != nullptr)
        request.progress->Report(UTILSPOLYGON_PROGRESS_DECODE, done, count);
}

// `binaryRecords`: for binary STL, the records of the one reading of the header the load makes.
ApiError CountAndFill(utilspolygon_format format, const char* bytes, int64_t length,
                      const LoadRequest& request, Loaded& loaded, int64_t binaryRecords = 0)
{
    if (format == UTILSPOLYGON_FORMAT_BINARY_STL)
        loaded.count = binaryRecords;
    // Where the ASCII STL count runs serially, it is the pass the notes need too: both are one pair
    // search.
    else if (format == UTILSPOLYGON_FORMAT_ASCII_STL &&
             SplitWork(request.parallel, length, kTextSplit).Serial())
    {
        const FacetPairs pairs = CountFacetPairs(bytes, length);
        loaded.count = pairs.total;
        loaded.strayPairs = pairs.stray;
    }
    else
        loaded.count = CountRecords(format, bytes, length, request.parallel);
    ApiError allocated = AllocateTriangles(loaded, request);
    if (allocated.code != UTILSPOLYGON_OK)
        return allocated;
    ReportDecoded(request, 0, loaded.count);
    try
    {
        loaded.fill = FillRecords(format, bytes, length, loaded.out, loaded.count, &loaded.bounds,
                                  request.placement, request.parallel);
    }
    catch (const std::bad_alloc&)
    {
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the OBJ reader's vertex table");
    }
    if (loaded.fill.bytesChanged)
        return BytesChanged("the fill found other records than the count sized the array for");
    ReportDecoded(request, std::max<int64_t>(loaded.fill.records, 0), loaded.count);
    return ApiError{};
}

// A binary STL of `length` bytes whose header count read `headerCount`, from bytes in memory or
// from a file: fill(loaded, records) sizes loaded's array for `records` records and fills it, and
// unchanged(headerCount) tells whether the source still holds what it held.
template <class Fill, class Unchanged>
ApiError LoadBinaryStl(int32_t headerCount, int64_t length, utilspolygon_mesh& mesh, Loaded& loaded,
                       Fill&& fill, Unchanged&& unchanged)
{
    mesh.info.header_count = headerCount;
    mesh.info.complete_records = StlRecordsPresent(length);
    if (length >= kStlHeaderSize && headerCount < 0)
        return Failure(UTILSPOLYGON_REJECTED, "the binary STL header holds a negative triangle count (" +
                                                  std::to_string(headerCount) + ")");
    ApiError error = fill(loaded, BinaryStlRecordsToRead(headerCount, length));
    if (error.code != UTILSPOLYGON_OK)
        return error;
    error = unchanged(headerCount);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    mesh.info.count = headerCount;

    const int64_t expected = StlFileSize(headerCount);
    if (length < kStlHeaderSize)
        return Failure(UTILSPOLYGON_TRUNCATED, "truncated binary STL: " + Plural(length, "byte", "bytes") +
                                                   ", but the header and the triangle count alone take " +
                                                   std::to_string(kStlHeaderSize));
    if (loaded.fill.records < headerCount)
    {
        mesh.notes.push_back("the mesh holds the " + Plural(loaded.fill.records, "triangle", "triangles") +
                             " that are present");
        return Failure(UTILSPOLYGON_TRUNCATED, "truncated binary STL: the header promises " +
                                                   Plural(headerCount, "triangle", "triangles") + " (" +
                                                   std::to_string(expected) + " bytes), but the file has " +
                                                   Plural(length, "byte", "bytes") + ", which hold " +
                                                   std::to_string(loaded.fill.records) + " of them");
    }
    if (headerCount == 0)
        mesh.notes.push_back("the header counts no triangles: the model is empty");
    if (length > expected)
        mesh.notes.push_back(Plural(length - expected, "byte follows", "bytes follow") +
                             " the last record the header counts; the reader ignores them");
    else if (length < expected)
        mesh.notes.push_back(
            "the file ends inside the two attribute bytes of the last record; no geometry is missing");
    return ApiError{};
}

ApiError LoadText(utilspolygon_format format, const char* bytes, int64_t length, const LoadRequest& request,
                  utilspolygon_mesh& mesh, Loaded& loaded)
{
    ApiError error = CountAndFill(format, bytes, length, request, loaded);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    mesh.info.count = loaded.count;
    if (loaded.fill.records < 0)
    {
        int64_t line = 0;
        std::string message = AsciiRejectionMessage(bytes, length, loaded.fill.rejection, line);
        return Failure(UTILSPOLYGON_REJECTED, std::move(message), line);
    }
    if (format == UTILSPOLYGON_FORMAT_ASCII_STL)
        AddAsciiNotes(bytes, length, loaded.count, loaded.fill.records, loaded.strayPairs, mesh.notes);
    else
        AddObjNotes(loaded.count, loaded.fill.records, mesh.notes);
    return ApiError{};
}

// The format the request gives or the bytes' first `available` of `length` tell, into `made`.
ApiError ChooseFormat(const char* bytes, int64_t available, int64_t length, const LoadRequest& request,
                      utilspolygon_mesh& made)
{
    utilspolygon_format format = request.format;
    if (format == UTILSPOLYGON_FORMAT_UNKNOWN)
    {
        Detection detection = DetectFormatOfPrefix(bytes, available, length, request.nameHint);
        if (detection.format == UTILSPOLYGON_FORMAT_UNKNOWN)
            return Failure(UTILSPOLYGON_UNKNOWN_FORMAT,
                           "unknown format (" + detection.reason +
                               "); the library reads binary STL, ASCII STL and Wavefront OBJ");
        format = detection.format;
        made.detectedBy = std::move(detection.reason);
    }
    else
        made.detectedBy = "format given by the caller";
    made.info.format = format;
    made.info.placement = PublicPlacement(request.placement);
    made.info.source_size = length;
    made.info.grammar = request.grammar;
    return ApiError{};
}

// The mesh of a load that ended with `error` (OK or TRUNCATED).
ApiError Finish(std::unique_ptr<utilspolygon_mesh>& made, Loaded& loaded, const LoadRequest& request,
                ApiError error, std::unique_ptr<utilspolygon_mesh>& mesh)
{
    made->triangles = std::move(loaded.triangles);
    made->bounds = loaded.bounds;
    made->info.status = error.code;
    made->info.triangle_count = loaded.fill.records;
    AddGeometryNotes(loaded.out, loaded.fill.records, made->bounds, request.placement, made->notes);
    mesh = std::move(made);
    return error;
}

// A standard text load read into storage of its own: its triangles copied to the caller's array.
// (A reader that wrote them there itself left the mesh none.)
ApiError CopyToCaller(utilspolygon_mesh& made, CallerArray& into)
{
    const int64_t count = made.info.triangle_count;
    ApiError fits = ArrayTooSmall(into, count);
    if (fits.code != UTILSPOLYGON_OK)
        return fits;
    if (count > 0 && made.triangles != nullptr)
        std::memcpy(into.triangles, made.triangles.get(), static_cast<size_t>(count) * sizeof(_Triangle));
    made.triangles.reset();
    return ApiError{};
}

// The end of a standard grammar load that was not refused.
ApiError FinishStandard(std::unique_ptr<utilspolygon_mesh>& made, const LoadRequest& request,
                        std::unique_ptr<utilspolygon_mesh>& mesh)
{
    // these readers size their storage as they go: the stage is reported once it is done
    ReportDecoded(request, 0, made->info.triangle_count);
    ReportDecoded(request, made->info.triangle_count, made->info.triangle_count);
    const _Triangle* written = made->triangles != nullptr || request.into == nullptr
                                   ? made->triangles.get()
                                   : request.into->triangles;
    AddGeometryNotes(written, made->info.triangle_count, made->bounds, request.placement, made->notes);
    if (request.into != nullptr)
    {
        ApiError error = CopyToCaller(*made, *request.into);
        if (error.code != UTILSPOLYGON_OK)
            return error;
    }
    mesh = std::move(made);
    return ApiError{};
}

// A standard ASCII STL or OBJ from its file, each thread reading its own windows of it. Sets
// `rejected` (and loads nothing) where the text is rejected: the caller loads the bytes whole, whose
// message names the place.
ApiError LoadStandardTextFile(const OpenedFile& file, const LoadRequest& request,
                              std::unique_ptr<utilspolygon_mesh>& made,
                              std::unique_ptr<utilspolygon_mesh>& mesh, bool& rejected)
{
    const bool obj = made->info.format == UTILSPOLYGON_FORMAT_OBJ;
    FileTextSource source(file, request.readWindow, request.progress,
                          obj ? standard_obj::WindowReadings(file.Size(), request.parallel) : 1);
    source.ReportStart();
    ApiError error =
        obj ? LoadStandardObjFrom(source, request, *made) : LoadStandardStl(source, request, *made, rejected);
    if (source.Failed())
        return source.TakeError();
    if (error.code != UTILSPOLYGON_OK)
        return rejected ? ApiError{} : error;
    error = file.CheckNotGrown();
    if (error.code != UTILSPOLYGON_OK)
        return error;
    source.ReportEnd();
    return FinishStandard(made, request, mesh);
}

// The "o" "u" pairs of the text of `source` and those among them outside "outer loop", counted by
// tasks of the text on the load's threads, each reading the windows of its own. False where the
// text cannot be read.
bool CountFacetPairsOf(TextSource& source, const ParallelOptions& parallel, FacetPairs& pairs)
{
    const int64_t length = source.Size();
    if (length <= 1)
        return true;
    const WorkSplit split = SplitWork(parallel, length, kTextSplit);
    const int64_t chunk = split.Serial() ? length : split.chunk;
    const int64_t tasks = (length - 1 + chunk - 1) / chunk;
    std::vector<FacetPairs> found(static_cast<size_t>(tasks));
    std::atomic<bool> readable{true};
    PoolLease pool(split.threads);
    std::vector<WindowBuffer> buffers(static_cast<size_t>(pool.WorkerSlots(tasks)));
    pool.Run(tasks,
             [&](int64_t task, int worker)
             {
                 const int64_t begin = task * chunk;
                 const int64_t stop = std::min(begin + chunk, length - 1);
                 FacetPairs& mine = found[static_cast<size_t>(task)];
                 if (!stl_ascii::ForEachLookaheadRange(
                         source, buffers[static_cast<size_t>(worker)], begin, stop, kFacetPairLookahead,
                         [&](const TextWindow& window, int64_t from, int64_t to)
                         {
                             const FacetPairs part =
                                 CountFacetPairs(window.At(from), window.end - from, to - from);
                             mine.total += part.total;
                             mine.stray += part.stray;
                             return to;
                         }))
                     readable.store(false, std::memory_order_relaxed);
             });
    for (const FacetPairs& part : found)
    {
        pairs.total += part.total;
        pairs.stray += part.stray;
    }
    return readable.load(std::memory_order_relaxed);
}

// An ASCII STL by the specified grammar from its file, every pass reading windows of it (no copy
// of the file): the count, then the fill's plan and records, and the notes. Sets `needsBytes` (and
// loads nothing) where the text is rejected: the caller loads the bytes whole, whose message quotes
// the text.
ApiError LoadSpecifiedStlFile(const OpenedFile& file, const LoadRequest& request,
                              std::unique_ptr<utilspolygon_mesh>& made,
                              std::unique_ptr<utilspolygon_mesh>& mesh, bool& needsBytes)
{
    // the count reads every window once, the fill once more on one thread and twice on threads
    // (its plan, then its records)
    const bool serial = SplitWork(request.parallel, file.Size(), kTextSplit).Serial();
    FileTextSource source(file, request.readWindow, request.progress, serial ? 2 : 3);
    source.ReportStart();
    Loaded loaded;
    FacetPairs pairs;
    try
    {
        if (!CountFacetPairsOf(source, request.parallel, pairs))
            return source.TakeError();
        loaded.count = pairs.total;
        ApiError allocated = AllocateTriangles(loaded, request);
        if (allocated.code != UTILSPOLYGON_OK)
            return allocated;
        loaded.fill.records = FillStlAsciiParallel(source, loaded.out, &loaded.bounds, request.placement,
                                                   &loaded.fill.rejection, request.parallel, loaded.count,
                                                   &loaded.fill.bytesChanged);
    }
    catch (const std::bad_alloc&)
    {
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the ASCII STL reader's windows");
    }
    if (source.Failed())
        return source.TakeError();
    if (loaded.fill.bytesChanged)
        return BytesChanged("the fill found other records than the count sized the array for");
    if (loaded.fill.records < 0)
    {
        needsBytes = true;
        return ApiError{};
    }
    // a pair outside "outer loop" is quoted from the windows
    if (!AddAsciiNotes(source, loaded.count, loaded.fill.records, pairs.stray, made->notes))
        return source.TakeError();
    ApiError error = file.CheckNotGrown();
    if (error.code != UTILSPOLYGON_OK)
        return error;
    source.ReportEnd();
    // the records are decoded as their windows arrive: the stage is reported once the reading is done
    ReportDecoded(request, 0, loaded.count);
    ReportDecoded(request, loaded.fill.records, loaded.count);
    made->info.count = loaded.count;
    return Finish(made, loaded, request, ApiError{}, mesh);
}

} // namespace

ApiError ArrayTooSmall(CallerArray& into, int64_t needed)
{
    into.needed = needed;
    if (needed <= into.capacity)
        return ApiError{};
    return Failure(UTILSPOLYGON_BUFFER_TOO_SMALL,
                   "the array holds " + Plural(into.capacity, "triangle", "triangles") +
                       " and the load needs " + std::to_string(needed) + "; it was not written");
}

ApiError LoadMesh(const char* bytes, int64_t length, const LoadRequest& request,
                  std::unique_ptr<utilspolygon_mesh>& mesh)
{
    mesh.reset();
    if (length == 0)
        return Failure(UTILSPOLYGON_EMPTY, "the buffer is empty (0 bytes)");
    auto made = std::make_unique<utilspolygon_mesh>();
    ApiError error = ChooseFormat(bytes, length, length, request, *made);
    if (error.code != UTILSPOLYGON_OK)
        return error;

    const utilspolygon_format format = made->info.format;
    if (format != UTILSPOLYGON_FORMAT_BINARY_STL && request.grammar == UTILSPOLYGON_GRAMMAR_STANDARD)
    {
        error = LoadStandardText(format, bytes, length, request, *made);
        if (error.code != UTILSPOLYGON_OK)
            return error;
        return FinishStandard(made, request, mesh);
    }

    Loaded loaded;
    if (format == UTILSPOLYGON_FORMAT_BINARY_STL)
        error = LoadBinaryStl(
            BinaryStlHeaderCount(bytes, length), length, *made, loaded,
            [&](Loaded& into, int64_t records)
            { return CountAndFill(format, bytes, length, request, into, records); },
            [&](int32_t headerCount)
            {
                return BinaryStlHeaderCount(bytes, length) == headerCount
                           ? ApiError{}
                           : BytesChanged("the triangle count at byte 80 was " + std::to_string(headerCount) +
                                          " when the array was sized and another number after the fill");
            });
    else
        error = LoadText(format, bytes, length, request, *made, loaded);
    if (error.code != UTILSPOLYGON_OK && error.code != UTILSPOLYGON_TRUNCATED)
        return error;
    return Finish(made, loaded, request, std::move(error), mesh);
}

ApiError LoadMeshFromFile(const char* path, const LoadRequest& request,
                          std::unique_ptr<utilspolygon_mesh>& mesh)
{
    mesh.reset();
    OpenedFile file;
    ApiError error = file.Open(path);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    const int64_t length = file.Size();
    // the first bytes tell the format; what is read whole (the specified grammar, a rejected text, a
    // short binary STL) is detected again there
    std::string prefix(static_cast<size_t>(std::min(length, kDetectionPrefix)), '\0');
    error = file.ReadAt(0, prefix.data(), static_cast<int64_t>(prefix.size()));
    if (error.code != UTILSPOLYGON_OK)
        return error;
    auto made = std::make_unique<utilspolygon_mesh>();
    error = ChooseFormat(prefix.data(), static_cast<int64_t>(prefix.size()), length, request, *made);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    if (made->info.format != UTILSPOLYGON_FORMAT_BINARY_STL &&
        request.grammar == UTILSPOLYGON_GRAMMAR_STANDARD)
    {
        bool rejected = false;
        error = LoadStandardTextFile(file, request, made, mesh, rejected);
        if (!rejected)
            return error;
    }
    else if (made->info.format == UTILSPOLYGON_FORMAT_ASCII_STL)
    {
        bool needsBytes = false;
        error = LoadSpecifiedStlFile(file, request, made, mesh, needsBytes);
        if (!needsBytes)
            return error;
    }
    if (made->info.format != UTILSPOLYGON_FORMAT_BINARY_STL || length < kStlHeaderSize)
    {
        FileBytes bytes;
        error = ReadWholeFile(file, bytes, request.parallel.threads, request.progress);
        if (error.code != UTILSPOLYGON_OK)
            return error;
        return LoadMesh(bytes.data.get(), bytes.size, request, mesh);
    }

    // binary STL: the records go from the file into the mesh in chunks, without a copy of the file
    Loaded loaded;
    error = LoadBinaryStl(
        StlHeaderCount(prefix.data()), length, *made, loaded,
        [&](Loaded& into, int64_t records)
        {
            into.count = records;
            ApiError allocated = AllocateTriangles(into, request);
            if (allocated.code != UTILSPOLYGON_OK)
                return allocated;
            into.fill.records = records;
            ApiError filled = FillStlBinaryFromFile(file, records, reinterpret_cast<float*>(into.out),
                                                    &into.bounds, request.placement, request.parallel,
                                                    request.progress, request.into == nullptr);
            // the records are decoded as their bytes arrive: the reading's reports show the way, and
            // the decoding stage ends with it
            if (filled.code == UTILSPOLYGON_OK)
            {
                ReportDecoded(request, 0, records);
                ReportDecoded(request, records, records);
            }
            return filled;
        },
        [&](int32_t headerCount)
        {
            char count[4];
            ApiError again = file.ReadAt(kStlCountOffset, count, sizeof count);
            if (again.code != UTILSPOLYGON_OK)
                return again;
            int32_t now;
            std::memcpy(&now, count, sizeof now);
            if (now != headerCount)
                return Failure(UTILSPOLYGON_CHANGED_WHILE_READ,
                               "the file changed while it was read: its triangle count at byte 80 was " +
                                   std::to_string(headerCount) + " when it was opened and " +
                                   std::to_string(now) + " at the end");
            return file.CheckNotGrown();
        });
    if (error.code != UTILSPOLYGON_OK && error.code != UTILSPOLYGON_TRUNCATED)
        return error;
    return Finish(made, loaded, request, std::move(error), mesh);
}

} // namespace UtilsPolygon::detail
