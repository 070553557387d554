// The standard grammar's reads on threads against the serial ones, for tests and fuzz targets:
// records, bounds, parts and rejections, bit for bit.
#pragma once

#include "exact_buffer.h"
#include "float_bits.h"
#include "readers/obj/standard_obj_parallel.h"
#include "readers/stl_ascii/standard_stl_ascii_parallel.h"

#include <cstring>
#include <memory>
#include <string>

namespace testing_support
{

// Which of the two reads' outputs differ in their bits (a NaN's sign and payload apart: which
// operand's NaN a normal carries is the compiler's choice), or nullptr.
inline const char* DifferentBits(const UtilsPolygon::_Triangle* a, const UtilsPolygon::_Triangle* b,
                                 int64_t records, const UtilsPolygon::_MinMax& boundsA,
                                 const UtilsPolygon::_MinMax& boundsB)
{
    if (records > 0 && !SameFloats(&a->normal.x, &b->normal.x, 12 * static_cast<size_t>(records)))
        return "the records' bits";
    if (!SameFloats(Floats(boundsA), Floats(boundsB), sizeof boundsA / sizeof(float)))
        return "the bounds' bits";
    return nullptr;
}

// A text read a window at a time through copies into the readers' buffers, as a file is; tiny
// windows cut it everywhere.
class CopyingTextSource final : public UtilsPolygon::detail::TextSource
{
  public:
    CopyingTextSource(const char* text, int64_t length, int64_t window)
        : TextSource(length, window), bytes(text)
    {
    }

  protected:
    bool ReadAt(int64_t offset, char* into, int64_t count) override
    {
        std::memcpy(into, bytes + offset, static_cast<size_t>(count));
        return true;
    }

  private:
    const char* bytes;
};

// Two standard ASCII STL reads of the same bytes, each into an array of its own with room for
// every record the bytes can form, and one past it.
struct StandardStlReads
{
    explicit StandardStlReads(int64_t length)
        : capacity(UtilsPolygon::detail::StandardStlCapacity(length)),
          a(new UtilsPolygon::_Triangle[static_cast<size_t>(capacity) + 1]),
          b(new UtilsPolygon::_Triangle[static_cast<size_t>(capacity) + 1])
    {
    }

    // The first difference between the two results x (into a) and y (into b), or empty. Where y
    // copied the solids' names, they must be the bytes at the solids' offsets.
    std::string Difference(const ExactBuffer& text, const UtilsPolygon::detail::StandardStlResult& x,
                           const UtilsPolygon::detail::StandardStlResult& y) const
    {
        if (x.records != y.records)
            return "records " + std::to_string(x.records) + " and " + std::to_string(y.records);
        const UtilsPolygon::detail::StandardStlRejection &r = x.rejection, &s = y.rejection;
        if (r.cause != s.cause || r.expected != s.expected || r.offset != s.offset ||
            r.vertexCount != s.vertexCount)
            return "rejections at " + std::to_string(r.offset) + " and " + std::to_string(s.offset);
        if (x.records < 0)
            return "";
        if (const char* bits = DifferentBits(a.get(), b.get(), x.records, boundsA, boundsB))
            return bits;
        if (x.solids.size() != y.solids.size() || (!y.names.empty() && y.names.size() != y.solids.size()))
            return "the number of solids";
        for (size_t i = 0; i < x.solids.size(); ++i)
        {
            const UtilsPolygon::detail::StlSolid &v = x.solids[i], &w = y.solids[i];
            if (v.nameBegin != w.nameBegin || v.nameEnd != w.nameEnd || v.firstRecord != w.firstRecord ||
                v.recordCount != w.recordCount || v.closed != w.closed)
                return "solid " + std::to_string(i);
            if (!y.names.empty() && w.nameBegin >= 0 &&
                y.names[i] !=
                    std::string(text.data + w.nameBegin, static_cast<size_t>(w.nameEnd - w.nameBegin)))
                return "the name of solid " + std::to_string(i);
        }
        return "";
    }

    int64_t capacity;
    std::unique_ptr<UtilsPolygon::_Triangle[]> a, b;
    UtilsPolygon::_MinMax boundsA{}, boundsB{};
};

// The first difference between the serial and the threaded standard ASCII STL read of the bytes
// (empty when there is none), the threaded read made from the bytes in memory and from windows of
// copies (as small as the options' tasks, or 4 KiB), as a file is read. The bytes are read from an
// exactly sized copy.
inline std::string StandardStlDifference(const ExactBuffer& text,
                                         const UtilsPolygon::detail::ParallelOptions& options)
{
    using namespace UtilsPolygon::detail;
    StandardStlReads threads(text.length), windows(text.length);
    const StandardStlResult serial = FillStandardStlAsciiSerial(
        text.data, text.length, threads.a.get(), threads.capacity, &threads.boundsA, Placement::Centered);
    const StandardStlResult threaded =
        FillStandardStlAscii(text.data, text.length, threads.b.get(), threads.capacity, &threads.boundsB,
                             Placement::Centered, options);
    if (std::string difference = threads.Difference(text, serial, threaded); !difference.empty())
        return difference;
    CopyingTextSource source(text.data, text.length, options.chunk > 0 ? options.chunk / 2 + 1 : 4096);
    const StandardStlResult windowed = FillStandardStlAscii(source, windows.b.get(), windows.capacity,
                                                            &windows.boundsB, Placement::Centered, options);
    windows.a = std::move(threads.b);
    windows.boundsA = threads.boundsB;
    const std::string difference = windows.Difference(text, threaded, windowed);
    return difference.empty() ? "" : "windows: " + difference;
}

// The first difference between two standard OBJ reads x (into a) and y (into b) beyond their
// records' count, or empty; each part's name must be the bytes at its offsets.
inline std::string ObjReadDifference(const ExactBuffer& text,
                                     const UtilsPolygon::detail::StandardObjResult& x,
                                     const UtilsPolygon::_Triangle* a, const UtilsPolygon::_MinMax& boundsA,
                                     const UtilsPolygon::detail::StandardObjResult& y,
                                     const UtilsPolygon::_Triangle* b, const UtilsPolygon::_MinMax& boundsB)
{
    using namespace UtilsPolygon::detail;
    if (x.count != y.count || x.records != y.records)
        return "counts " + std::to_string(x.count) + " and " + std::to_string(y.count) + ", records " +
               std::to_string(x.records) + " and " + std::to_string(y.records);
    if (x.skippedFaces != y.skippedFaces || x.firstSkippedOffset != y.firstSkippedOffset || x.overflowed ||
        y.overflowed || x.unreadable || y.unreadable)
        return "the faces left out";
    if (const char* bits = DifferentBits(a, b, x.records, boundsA, boundsB))
        return bits;
    if (x.parts.size() != y.parts.size())
        return "the number of parts";
    for (size_t i = 0; i < x.parts.size(); ++i)
    {
        const ObjPart &v = x.parts[i], &w = y.parts[i];
        if (v.nameBegin != w.nameBegin || v.nameEnd != w.nameEnd || v.firstRecord != w.firstRecord ||
            v.recordCount != w.recordCount || v.name != w.name ||
            w.name != std::string(text.data + w.nameBegin, static_cast<size_t>(w.nameEnd - w.nameBegin)))
            return "part " + std::to_string(i);
    }
    return "";
}

// The same for the standard OBJ read: CountStandardObj and FillStandardObj against the threaded
// load, which counts and fills in one, and against both read from windows of copies (as small as
// the options' tasks, or 4 KiB), as a file is read.
inline std::string StandardObjDifference(const ExactBuffer& text,
                                         const UtilsPolygon::detail::ParallelOptions& options)
{
    using namespace UtilsPolygon::detail;
    const int64_t count = CountStandardObj(text.data, text.length);
    std::unique_ptr<UtilsPolygon::_Triangle[]> a(new UtilsPolygon::_Triangle[static_cast<size_t>(count) + 1]);
    UtilsPolygon::_MinMax boundsA{};
    StandardObjResult serial =
        FillStandardObj(text.data, text.length, a.get(), count, &boundsA, Placement::Centered);
    if (serial.count != count)
        return "the count pass and the fill's count";
    const auto into = [](std::unique_ptr<UtilsPolygon::_Triangle[]>& storage)
    {
        return [&storage](int64_t n, int64_t keep)
        {
            std::unique_ptr<UtilsPolygon::_Triangle[]> grown(
                new UtilsPolygon::_Triangle[static_cast<size_t>(n) + 1]);
            if (keep > 0)
                std::memcpy(grown.get(), storage.get(),
                            static_cast<size_t>(keep) * sizeof(UtilsPolygon::_Triangle));
            storage = std::move(grown);
            return storage.get();
        };
    };
    CopyingTextSource source(text.data, text.length, options.chunk > 0 ? options.chunk / 2 + 1 : 4096);
    ParallelOptions serially = options;
    serially.threads = 1;
    serially.chunk = 0;
    // on one thread without a count (the growing storage's path), on threads (the pieces' path),
    // and both from windows
    const struct
    {
        const char* name;
        TextSource* windows; // null: from memory
        const ParallelOptions& options;
    } reads[] = {{"the read without a count", nullptr, serially},
                 {"the threaded read", nullptr, options},
                 {"windows, one thread", &source, serially},
                 {"windows, threads", &source, options}};
    for (const auto& read : reads)
    {
        std::unique_ptr<UtilsPolygon::_Triangle[]> b;
        UtilsPolygon::_MinMax boundsB{};
        const StandardObjResult other =
            read.windows == nullptr
                ? LoadStandardObj(text.data, text.length, into(b), &boundsB, Placement::Centered,
                                  read.options)
                : LoadStandardObj(*read.windows, into(b), &boundsB, Placement::Centered, read.options);
        if (std::string difference =
                ObjReadDifference(text, serial, a.get(), boundsA, other, b.get(), boundsB);
            !difference.empty())
            return std::string(read.name) + ": " + difference;
    }
    return "";
}

} // namespace testing_support
