// Standard grammar loads: each reader's records with its parts and its notes.
#include "api/standard_loader.h"

#include "api/load_notes.h"
#include "api/standard_notes.h"
#include "readers/obj/standard_obj_parallel.h"
#include "readers/obj/standard_obj_windows.h"
#include "readers/stl_ascii/standard_stl_ascii_parallel.h"

#include <cstring>
#include <new>

namespace UtilsPolygon::detail
{
namespace
{

// Shared by both loads for a fill that ran out of room the text itself should not have exceeded.
ApiError BytesChanged()
{
    return Failure(UTILSPOLYGON_CHANGED_WHILE_READ,
                   "the bytes changed while they were read (the fill found more triangles than the count); "
                   "nothing was loaded");
}

// The byte size is multiplied in 64 bits, so a count above the 32-bit range still prints
// correctly.
ApiError OutOfMemory(int64_t records)
{
    return Failure(UTILSPOLYGON_OUT_OF_MEMORY,
                   "not enough memory for " + Plural(records, "triangle", "triangles") + " (" +
                       std::to_string(records * int64_t{sizeof(_Triangle)}) + " bytes)");
}

// The solids or groups of a read, their names copied out of the bytes, or given.
template <class Parts>
void AddParts(const char* bytes, const Parts& parts, utilspolygon_mesh& mesh,
              const std::vector<std::string>* names = nullptr)
{
    // Names pair with parts by index, so a given list needs at least as many entries as there are
    // parts. With a list, bytes is never touched and may be null. Without one, a negative
    // nameBegin means an empty name, and offsets 6 to 10 copy four characters.
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        std::string name =
            names != nullptr ? (*names)[i]
            : part.nameBegin < 0
                ? std::string()
                : std::string(bytes + part.nameBegin, static_cast<size_t>(part.nameEnd - part.nameBegin));
        mesh.parts.push_back({std::move(name), part.firstRecord, part.recordCount});
    }
}

// The whole text is already in memory here, so needsBytes is not passed on to the caller.
ApiError LoadStl(const char* bytes, int64_t length, const LoadRequest& request, utilspolygon_mesh& mesh)
{
    MemoryTextSource source(bytes, length);
    bool needsBytes = false;
    return LoadStandardStl(source, request, mesh, needsBytes);
}

} // namespace

// A negative record count is sorted by cause in a fixed order: the caller's array too small, the
// bytes changed, then a real rejection. The mesh's count, triangles, parts and notes are set only
// after all of these, though bounds is handed to the fill earlier.
ApiError LoadStandardStl(TextSource& source, const LoadRequest& request, utilspolygon_mesh& mesh,
                         bool& needsBytes)
{
    // no count pass: the array is sized by the most facets the bytes can hold, and only the pages
    // that the records fill are ever touched, by the calling thread where the read is serial
    const int64_t length = source.Size();
    const int64_t capacity = StandardStlCapacity(length);
    // Computed from the same options and length as the read, because both the choice of first
    // writer and direct writing into the caller's array depend on it.
    const bool serial = SplitWork(request.parallel, length, kTextSplit).Serial();
    // The caller's array takes the records itself where none can be written before the count is
    // known to fit: on threads, which copy their pieces into it once the text is accepted; on one
    // thread, where it has room for the most facets the bytes can hold.
    CallerArray* const into = request.into;
    // If the bytes can hold 1000 facets and the caller's array has room for 600, a serial read
    // uses an array of its own, while a threaded read still targets the caller's. When the own
    // array is used, the records end up in mesh.triangles even though request.into is set.
    const bool intoCaller = into != nullptr && (!serial || into->capacity >= capacity);
    RecordArray<_Triangle> triangles;
    if (!intoCaller)
    {
        triangles = AllocateRecords<_Triangle>(capacity, serial ? FirstWriters::One : FirstWriters::Several);
        if (triangles == nullptr)
            return OutOfMemory(capacity);
    }
    _Triangle* const out = intoCaller ? into->triangles : triangles.get();
    const int64_t room = intoCaller ? into->capacity : capacity;
    const Placement placement = request.placement;
    StandardStlResult read;
    try
    {
        read = FillStandardStlAscii(source, out, room, &mesh.bounds, placement, request.parallel);
    }
    catch (const std::bad_alloc&)
    {
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the ASCII STL reader's pieces");
    }
    using Cause = StandardStlRejection::Cause;
    // This has to come before the next check, which would report the same Full cause as changed
    // bytes. With room for 100 records and 250 held, the caller is told that 250 are needed.
    if (intoCaller && read.records < 0 && read.rejection.cause == Cause::Full && read.held > room)
        return ArrayTooSmall(*into, read.held);
    // The own array has room for the most facets the bytes can hold, so running out of it means
    // that the bytes are no longer those that were measured.
    if (read.records < 0 &&
        (read.rejection.cause == Cause::Full || read.rejection.cause == Cause::Unreadable))
        return BytesChanged();
    const char* bytes = source.Memory();
    // Wording a rejection quotes the text, which a source without the whole text in memory cannot
    // offer. The flag asks the caller for the bytes, and the short message stands in until then.
    if (read.records < 0 && bytes == nullptr)
    {
        needsBytes = true;
        return Failure(UTILSPOLYGON_REJECTED, "the text was rejected");
    }
    if (read.records < 0)
    {
        int64_t line = 0;
        // Built in a statement of its own, since this call also sets line, which Failure takes
        // next.
        std::string message = StandardStlRejectionMessage(bytes, length, read.rejection, line);
        return Failure(UTILSPOLYGON_REJECTED, std::move(message), line);
    }
    mesh.info.count = read.records;
    mesh.info.triangle_count = read.records;
    // An empty result leaves mesh.triangles unset and frees the array on return; records in the
    // caller's array are not owned by the mesh.
    if (read.records > 0 && !intoCaller)
        mesh.triangles = std::move(triangles);
    // The names come from the read itself, as bytes is null for a source that is not in memory.
    AddParts(bytes, read.solids, mesh, &read.names);
    AddStandardStlNotes(read.solids, read.records, mesh.notes);
    return ApiError{};
}

// The reader asks for its array through a callback once it knows a size, and may ask again for a
// larger one. Failures return before the mesh's counts, triangles, parts and notes are set.
ApiError LoadStandardObjFrom(TextSource& source, const LoadRequest& request, utilspolygon_mesh& mesh)
{
    const Placement placement = request.placement;
    const FirstWriters writers = SplitWork(request.parallel, source.Size(), kTextSplit).Serial()
                                     ? FirstWriters::One
                                     : FirstWriters::Several;
    RecordArray<_Triangle> triangles;
    // Set only by the callback, so that the handler can tell a failed triangle array, whose size
    // it can report, from a failed allocation inside the reader.
    bool outOfMemory = false;
    int64_t count = 0;
    StandardObjResult read;
    try
    {
        read = LoadStandardObj(
            source,
            [&](int64_t n, int64_t keep)
            {
                // The old array stays alive until its first keep records are copied, so both exist
                // for a moment: growing from 100 to 200 records with keep 100 needs room for 300.
                // Pointers from an earlier call are invalid afterwards.
                RecordArray<_Triangle> grown = AllocateRecords<_Triangle>(n, writers);
                // A null array is accepted for zero records and is a failure only when some were
                // asked for.
                outOfMemory = n > 0 && grown == nullptr;
                if (outOfMemory)
                {
                    count = n;
                    throw std::bad_alloc();
                }
                if (keep > 0)
                    std::memcpy(grown.get(), triangles.get(), static_cast<size_t>(keep) * sizeof(_Triangle));
                triangles = std::move(grown);
                return triangles.get();
            },
            &mesh.bounds, placement, request.parallel);
    }
    catch (const std::bad_alloc&)
    {
        if (outOfMemory)
            return OutOfMemory(count);
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the OBJ reader's vertex table");
    }
    if (read.unreadable)
        return Failure(UTILSPOLYGON_UNREADABLE, "the text could not be read");
    if (read.overflowed)
        return BytesChanged();
    // The reader reports a byte offset, so the line number is found by going back to the source.
    // That can fail too, and then the whole load fails, which is why it happens before the mesh is
    // filled.
    int64_t skippedLine = 0;
    if (read.skippedFaces > 0)
    {
        WindowBuffer buffer;
        skippedLine = standard_obj::LineOf(source, buffer, read.firstSkippedOffset);
        if (skippedLine < 0)
            return Failure(UTILSPOLYGON_UNREADABLE, "the text could not be read");
    }
    // The reader's count and the records it wrote are kept apart, as the two may differ.
    mesh.info.count = read.count;
    mesh.info.triangle_count = read.records;
    if (read.records > 0)
        mesh.triangles = std::move(triangles);
    for (ObjPart& part : read.parts)
        mesh.parts.push_back({std::move(part.name), part.firstRecord, part.recordCount});
    if (read.skippedFaces > 0)
        mesh.notes.push_back(Plural(read.skippedFaces, "face refers", "faces refer") +
                             " to vertices that do not exist (first: line " + std::to_string(skippedLine) +
                             "); " + (read.skippedFaces == 1 ? "it was" : "they were") + " left out");
    // A model without triangles still loads as OK; the note is what tells the caller.
    if (read.records == 0)
        mesh.notes.push_back("no face with three corners: the model is empty");
    return ApiError{};
}

// Any format other than ASCII STL goes to the OBJ reader, so the caller must pass only these two
// text formats.
ApiError LoadStandardText(utilspolygon_format format, const char* bytes, int64_t length,
                          const LoadRequest& request, utilspolygon_mesh& mesh)
{
    if (format == UTILSPOLYGON_FORMAT_ASCII_STL)
        return LoadStl(bytes, length, request, mesh);
    MemoryTextSource source(bytes, length);
    return LoadStandardObjFrom(source, request, mesh);
}

} // namespace UtilsPolygon::detail
