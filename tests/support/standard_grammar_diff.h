// The standard grammar's reads on threads against the serial ones, for tests and fuzz targets:
// records, bounds, parts and rejections, bit for bit.
#pragma once

#include "exact_buffer.h"
#include "readers/obj/standard_obj_parallel.h"
#include "readers/stl_ascii/standard_stl_ascii_parallel.h"

#include <cstring>
#include <memory>
#include <string>

namespace testing_support
{

// Which of the two reads' outputs differ in their bits, or nullptr.
inline const char* DifferentBits(const UtilsPolygon::_Triangle* a, const UtilsPolygon::_Triangle* b,
                                 int64_t records, const UtilsPolygon::_MinMax& boundsA,
                                 const UtilsPolygon::_MinMax& boundsB)
{
    if (records > 0 && std::memcmp(a, b, static_cast<size_t>(records) * sizeof(UtilsPolygon::_Triangle)) != 0)
        return "the records' bits";
    if (std::memcmp(&boundsA, &boundsB, sizeof boundsA) != 0)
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

// The threaded standard ASCII STL read from the bytes in memory against the same read from windows
// of copies, as small as the options' tasks (or 4 KiB): the first difference, or empty.
inline std::string StandardStlDifferenceInWindows(const ExactBuffer& text,
                                                  const UtilsPolygon::detail::ParallelOptions& options)
{
    using namespace UtilsPolygon::detail;
    const int64_t capacity = StandardStlCapacity(text.length);
    std::unique_ptr<UtilsPolygon::_Triangle[]> a(
        new UtilsPolygon::_Triangle[static_cast<size_t>(capacity) + 1]);
    std::unique_ptr<UtilsPolygon::_Triangle[]> b(
        new UtilsPolygon::_Triangle[static_cast<size_t>(capacity) + 1]);
    UtilsPolygon::_MinMax boundsA{}, boundsB{};
    const StandardStlResult memory = FillStandardStlAscii(text.data, text.length, a.get(), capacity, &boundsA,
                                                          Placement::Centered, options);
    CopyingTextSource windows(text.data, text.length, options.chunk > 0 ? options.chunk / 2 + 1 : 4096);
    const StandardStlResult windowed =
        FillStandardStlAscii(windows, b.get(), capacity, &boundsB, Placement::Centered, options);
    const StandardStlRejection &r = memory.rejection, &s = windowed.rejection;
    if (memory.records != windowed.records || r.cause != s.cause || r.expected != s.expected ||
        r.offset != s.offset || r.vertexCount != s.vertexCount)
        return "windows: records " + std::to_string(windowed.records) + ", rejection at " +
               std::to_string(s.offset);
    if (memory.records < 0)
        return "";
    if (const char* bits = DifferentBits(a.get(), b.get(), memory.records, boundsA, boundsB))
        return std::string("windows: ") + bits;
    if (memory.names != windowed.names || memory.solids.size() != windowed.solids.size())
        return "windows: the solids' names";
    for (size_t i = 0; i < memory.solids.size(); ++i)
    {
        const StlSolid &x = memory.solids[i], &y = windowed.solids[i];
        if (x.nameBegin != y.nameBegin || x.nameEnd != y.nameEnd || x.firstRecord != y.firstRecord ||
            x.recordCount != y.recordCount || x.closed != y.closed)
            return "windows: solid " + std::to_string(i);
        if (x.nameBegin >= 0 && memory.names[i] != std::string(text.data + x.nameBegin,
                                                               static_cast<size_t>(x.nameEnd - x.nameBegin)))
            return "the name of solid " + std::to_string(i);
    }
    return "";
}

// The first difference between the serial and the threaded standard ASCII STL read of the bytes
// (empty when there is none), the threaded read made from the bytes in memory and from windows of
// copies (as small as the options' tasks, or 4 KiB). The bytes are read from an exactly sized copy.
inline std::string StandardStlDifference(const ExactBuffer& text,
                                         const UtilsPolygon::detail::ParallelOptions& options)
{
    using namespace UtilsPolygon::detail;
    const int64_t capacity = StandardStlCapacity(text.length);
    std::unique_ptr<UtilsPolygon::_Triangle[]> a(
        new UtilsPolygon::_Triangle[static_cast<size_t>(capacity) + 1]);
    std::unique_ptr<UtilsPolygon::_Triangle[]> b(
        new UtilsPolygon::_Triangle[static_cast<size_t>(capacity) + 1]);
    UtilsPolygon::_MinMax boundsA{}, boundsB{};
    const StandardStlResult serial =
        FillStandardStlAsciiSerial(text.data, text.length, a.get(), capacity, &boundsA, Placement::Centered);
    const StandardStlResult threaded = FillStandardStlAscii(text.data, text.length, b.get(), capacity,
                                                            &boundsB, Placement::Centered, options);
    if (serial.records != threaded.records)
        return "records " + std::to_string(serial.records) + " and " + std::to_string(threaded.records);
    const StandardStlRejection &r = serial.rejection, &s = threaded.rejection;
    if (r.cause != s.cause || r.expected != s.expected || r.offset != s.offset ||
        r.vertexCount != s.vertexCount)
        return "rejections at " + std::to_string(r.offset) + " and " + std::to_string(s.offset);
    if (serial.records < 0)
        return "";
    if (const char* bits = DifferentBits(a.get(), b.get(), serial.records, boundsA, boundsB))
        return bits;
    if (serial.solids.size() != threaded.solids.size())
        return "the number of solids";
    for (size_t i = 0; i < serial.solids.size(); ++i)
    {
        const StlSolid &x = serial.solids[i], &y = threaded.solids[i];
        if (x.nameBegin != y.nameBegin || x.nameEnd != y.nameEnd || x.firstRecord != y.firstRecord ||
            x.recordCount != y.recordCount || x.closed != y.closed)
            return "solid " + std::to_string(i);
    }
    return StandardStlDifferenceInWindows(text, options);
}

// The same for the standard OBJ read: CountStandardObj and FillStandardObj against the threaded
// load, which counts and fills in one.
inline std::string StandardObjDifference(const ExactBuffer& text,
                                         const UtilsPolygon::detail::ParallelOptions& options)
{
    using namespace UtilsPolygon::detail;
    const int64_t count = CountStandardObj(text.data, text.length);
    std::unique_ptr<UtilsPolygon::_Triangle[]> a(new UtilsPolygon::_Triangle[static_cast<size_t>(count) + 1]);
    std::unique_ptr<UtilsPolygon::_Triangle[]> b;
    UtilsPolygon::_MinMax boundsA{}, boundsB{};
    const StandardObjResult serial =
        FillStandardObj(text.data, text.length, a.get(), count, &boundsA, Placement::Centered);
    // on threads (the pieces' path), and on one thread without a count (the growing storage's path)
    std::unique_ptr<UtilsPolygon::_Triangle[]> c;
    UtilsPolygon::_MinMax boundsC{};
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
    const StandardObjResult threaded =
        LoadStandardObj(text.data, text.length, into(b), &boundsB, Placement::Centered, options);
    const StandardObjResult growing =
        FillStandardObjGrowing(text.data, text.length, into(c), &boundsC, Placement::Centered);
    const int64_t threadedCount = threaded.count;
    if (growing.count != count || growing.records != serial.records || growing.overflowed ||
        DifferentBits(a.get(), c.get(), serial.records, boundsA, boundsC) != nullptr)
        return "the read without a count";
    if (count != threadedCount || serial.records != threaded.records)
        return "counts " + std::to_string(count) + " and " + std::to_string(threadedCount) + ", records " +
               std::to_string(serial.records) + " and " + std::to_string(threaded.records);
    if (serial.skippedFaces != threaded.skippedFaces ||
        serial.firstSkippedOffset != threaded.firstSkippedOffset || serial.overflowed || threaded.overflowed)
        return "the faces left out";
    if (const char* bits = DifferentBits(a.get(), b.get(), serial.records, boundsA, boundsB))
        return bits;
    if (serial.parts.size() != threaded.parts.size())
        return "the number of parts";
    for (size_t i = 0; i < serial.parts.size(); ++i)
    {
        const ObjPart &x = serial.parts[i], &y = threaded.parts[i];
        if (x.nameBegin != y.nameBegin || x.nameEnd != y.nameEnd || x.firstRecord != y.firstRecord ||
            x.recordCount != y.recordCount)
            return "part " + std::to_string(i);
    }
    return "";
}

} // namespace testing_support
