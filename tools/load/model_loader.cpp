// One loader per format: the library's count and fill, with the host's share of the protocol.
#include "load/model_loader.h"

#include "load/plane_table.h"
#include "load/text_checks.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace meshinfo
{
namespace
{

using Clock = std::chrono::steady_clock;
using UtilsPolygon::_Triangle;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Plural(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The host's first two steps for a text format: the count, timed, and that many records of `blank`.
int32_t CountAndAllocate(int32_t (UtilsPolygon::LibraryOpenGL::*countOperation)(const char*, int64_t),
                         const char* data, int64_t size, LoadedModel& model, const _Triangle& blank)
{
    UtilsPolygon::LibraryOpenGL library;
    const Clock::time_point start = Clock::now();
    const int32_t count = (library.*countOperation)(data, size);
    model.countSeconds = SecondsSince(start);
    model.count = count;
    model.triangles.assign(static_cast<size_t>(std::max(count, 0)), blank);
    return count;
}

// A signaling NaN: every coordinate the OBJ reader writes went through a conversion to float or is
// a zero, and neither ever yields one, so a record that still holds it was not written.
constexpr uint32_t kUnwrittenBits = 0x7FA00000u;

bool Unwritten(const _Triangle& t) { return std::bit_cast<uint32_t>(t.v1.x) == kUnwrittenBits; }

// The OBJ fill returns its count as a float, which above 2^24 is rounded. It writes whole records
// from the first on, so the exact count is the first record still marked unwritten.
int64_t WrittenObjRecords(const std::vector<_Triangle>& triangles)
{
    const auto first = std::partition_point(triangles.begin(), triangles.end(),
                                            [](const _Triangle& t) { return !Unwritten(t); });
    return first - triangles.begin();
}

void LoadBinaryStl(const char* data, int64_t size, LoadedModel& model)
{
    if (size < 84)
    {
        model.error = "too short for a binary STL: " + Plural(size, "byte", "bytes") +
                      ", but the header and the triangle count alone take 84";
        return;
    }
    const int32_t headerCount = BinaryStlHeaderCount(data, size);
    model.count = headerCount;
    if (headerCount < 0)
    {
        model.error =
            "the binary STL header holds a negative triangle count (" + std::to_string(headerCount) + ")";
        return;
    }
    // The reader stops at the last record whose 48 data bytes are present, so the array needs no
    // more than that, whatever the header promises.
    const int64_t present = size >= 84 + 48 ? (size - 84 - 48) / 50 + 1 : 0;
    const int64_t capacity = std::min<int64_t>(headerCount, present);
    model.triangles.resize(static_cast<size_t>(capacity));

    const Clock::time_point start = Clock::now();
    const int32_t read = UtilsPolygon::LibraryOpenGL().GetArray(
        data, size, model.triangles.empty() ? nullptr : &model.triangles[0].normal.x, &model.bounds);
    model.fillSeconds = SecondsSince(start);
    model.fill = read;

    const int64_t expected = 84 + 50 * static_cast<int64_t>(headerCount);
    if (read < headerCount)
    {
        model.outcome = Outcome::LoadedPartly;
        model.error = "truncated binary STL: the header promises " +
                      Plural(headerCount, "triangle", "triangles") + " (" + std::to_string(expected) +
                      " bytes), but the file has " + Plural(size, "byte", "bytes") + " and only " +
                      std::to_string(read) + " of them are present";
        model.notes.push_back("the report shows the " + Plural(read, "triangle", "triangles") +
                              " that are present");
        return;
    }
    // Records the header leaves out: other readers warn and read them; the library reads what the
    // header counts, and the report says what the size holds.
    const int64_t uncounted = size > expected ? (size - expected) / 50 : 0;
    if (headerCount == 0 && uncounted == 0)
        model.notes.push_back("the header counts no triangles: the model is empty");
    else if (headerCount == 0)
        model.notes.push_back("the header counts no triangles, but the " +
                              Plural(size - 84, "byte", "bytes") + " after it hold " +
                              Plural(uncounted, "complete record", "complete records") +
                              "; the library reads as many as the header counts, so none are shown");
    else if (uncounted > 0)
        model.notes.push_back("the header counts " + Plural(headerCount, "triangle", "triangles") +
                              ", but the size holds " + Plural(headerCount + uncounted, "record", "records") +
                              "; the library reads as many as the header counts and ignores the " +
                              Plural(size - expected, "byte", "bytes") + " after them");
    else if (size > expected)
        model.notes.push_back(Plural(size - expected, "byte follows", "bytes follow") +
                              " the last record the header counts; the reader ignores them");
    else if (size < expected)
        model.notes.push_back("the file ends inside the two attribute bytes of the last record; "
                              "no geometry is missing");
    model.outcome = Outcome::Loaded;
}

void LoadAsciiStl(const char* data, int64_t size, LoadedModel& model)
{
    UtilsPolygon::LibraryOpenGL library;
    // Zeroed: a record that the scan opens but never gives vertices keeps what the host put there.
    const int32_t count = CountAndAllocate(&UtilsPolygon::LibraryOpenGL::GetCountTriangles_ASCII, data, size,
                                           model, _Triangle{});

    const Clock::time_point start = Clock::now();
    const int32_t fill = library.GetArray_ASCII(data, size, model.triangles.data(), &model.bounds);
    model.fillSeconds = SecondsSince(start);
    model.fill = fill;
    if (fill < 0)
    {
        model.triangles.clear();
        model.fill = 0;
        std::string why;
        const StrayRecordOpeners stray = FindStrayRecordOpeners(data, size);
        if (!HasAcceptedFacetNormal(data, size))
            why = HasUpperCaseFacetNormal(data, size) ? "it reads a lower-case \"facet normal \" after a "
                                                        "line break or white space, and this file "
                                                        "writes its keywords in capitals (\"FACET NORMAL\")"
                                                      : "it needs \"facet normal \" (lower case, then a "
                                                        "space) after a line break or white space, "
                                                        "and the file has none";
        else if (stray.total > 0)
            why =
                "a loop closed without three vertices. The \"facet normal \" keywords follow line breaks or "
                "white space as the reader needs, but every \"o\" followed by \"u\" opens a record, and a "
                "later "
                "\"d\" (of \"solid\" or \"endloop\") closes it; line " +
                std::to_string(stray.firstLine) + " (\"" + stray.firstText + "\") is the first of " +
                Plural(stray.total, "such pair", "such pairs") + " outside \"outer loop\"";
        else
            why = "a loop closed without exactly three vertices (a facet with more or fewer vertex lines, or "
                  "coordinates separated only by TABs); the \"facet normal \" keywords follow line breaks or "
                  "white space as the reader needs";
        model.error = "the ASCII STL reader rejected the file: " + why;
        return;
    }
    model.outcome = Outcome::Loaded;
    model.triangles.resize(static_cast<size_t>(fill));
    if (fill != count)
        model.notes.push_back("the count found " + std::to_string(count) + " records and the fill " +
                              std::to_string(fill) +
                              ": an \"o\" followed by \"u\" inside an unfinished vertex is "
                              "counted but opens no record");
    const int64_t keywords = CountFacetNormalKeywords(data, size);
    if (fill != keywords)
    {
        const StrayRecordOpeners stray = FindStrayRecordOpeners(data, size);
        std::string note = Plural(fill, "record", "records") + " for " +
                           Plural(keywords, "\"facet normal\" keyword", "\"facet normal\" keywords") +
                           ": the reader opens a record at every \"o\" followed by \"u\"";
        if (stray.total > 0)
            note +=
                ", and line " + std::to_string(stray.firstLine) + " (\"" + stray.firstText +
                "\") holds one " + "outside \"outer loop\"" +
                (stray.total > 1 ? " (" + std::to_string(stray.total) + " such pairs in the file)" : "") +
                ": a solid named \"outlet\" or \"mouse\" adds records that hold no vertices from the file";
        model.notes.push_back(note);
    }
    if (fill == 0)
        model.notes.push_back("no \"o\" followed by \"u\" opened a record: the model is empty");
}

void LoadObj(const char* data, int64_t size, LoadedModel& model)
{
    UtilsPolygon::LibraryOpenGL library;
    // The reader writes at most `count` records, so the count alone sizes the array.
    _Triangle unwritten{};
    unwritten.v1.x = std::bit_cast<float>(kUnwrittenBits);
    const int32_t count =
        CountAndAllocate(&UtilsPolygon::LibraryOpenGL::GetCountTriangles_OBJ, data, size, model, unwritten);

    float fill = 0.0f;
    const Clock::time_point start = Clock::now();
    try
    {
        fill = library.GetArray_OBJ(data, size, model.triangles.data(), count, &model.bounds);
    }
    catch (const std::bad_alloc&)
    {
        model.outcome = Outcome::OutOfMemory;
        model.error = "not enough memory for the OBJ reader's vertex table (the triangles took " +
                      std::to_string(model.triangles.size() * sizeof(_Triangle)) + " bytes)";
        model.triangles.clear();
        return;
    }
    catch (const std::length_error&)
    {
        model.error = "the OBJ reader cannot size its vertex table for a count of " + std::to_string(count);
        model.triangles.clear();
        return;
    }
    model.fillSeconds = SecondsSince(start);
    model.fill = WrittenObjRecords(model.triangles);
    model.triangles.resize(static_cast<size_t>(model.fill));
    model.outcome = Outcome::Loaded;
    if (static_cast<double>(fill) != static_cast<double>(model.fill))
        model.notes.push_back("the OBJ fill returned " + std::to_string(static_cast<int64_t>(fill)) +
                              ", its count as a float, rounded from the " + std::to_string(model.fill) +
                              " records it wrote");
    if (model.fill != count)
        model.notes.push_back(
            "the count found " + std::to_string(count) + " triangles and the fill " +
            std::to_string(model.fill) +
            ": a corner token that starts with \"v\", or an \"f\" after the third coordinate of a "
            "vertex line, counts differently in the two scans");
    if (model.fill == 0)
        model.notes.push_back("no face line with corners: the model is empty");
}

// Geometry that a person would otherwise take for a fault of the tool.
void NoteGeometry(LoadedModel& model)
{
    const float* source = &model.bounds.srcMaxX;
    bool finite = true;
    for (int i = 0; i < 6; ++i)
        finite = finite && std::isfinite(source[i]);
    if (!model.triangles.empty() && !finite)
        model.notes.push_back(
            "the bounds as read are not finite (the file holds coordinates such as \"inf\" or "
            "\"nan\"), so centering leaves no coordinate finite");
    const bool anyArea = std::any_of(model.triangles.begin(), model.triangles.end(),
                                     [](const _Triangle& t) { return FacetArea(t) > 0.0f; });
    if (!model.triangles.empty() && finite && !anyArea)
        model.notes.push_back(
            "no triangle has an area: all corners of each coincide or lie on a line (in OBJ, a "
            "corner that refers to no vertex read so far reads as (0, 0, 0))");
}

} // namespace

LoadedModel LoadModel(const std::string& name, const char* data, int64_t size)
{
    LoadedModel model;
    model.fileSize = size;
    model.detection = DetectFormat(name, data, size);
    try
    {
        switch (model.detection.format)
        {
        case Format::BinaryStl: LoadBinaryStl(data, size, model); break;
        case Format::AsciiStl: LoadAsciiStl(data, size, model); break;
        case Format::Obj: LoadObj(data, size, model); break;
        case Format::Unknown:
            model.outcome = Outcome::UnknownFormat;
            model.error = "unknown format (" + model.detection.reason +
                          "); meshinfo reads binary STL, ASCII STL and Wavefront OBJ";
            break;
        }
        if (model.outcome == Outcome::Loaded || model.outcome == Outcome::LoadedPartly)
            NoteGeometry(model);
    }
    catch (const std::bad_alloc&)
    {
        const int64_t wanted = std::max<int64_t>(model.count, 0);
        model.triangles = {};
        model.notes.clear();
        model.outcome = Outcome::OutOfMemory;
        model.error = "not enough memory to read it (" + Plural(wanted, "triangle", "triangles") + " of " +
                      std::to_string(sizeof(_Triangle)) + " bytes each)";
    }
    return model;
}

} // namespace meshinfo
