// OBJ reader: byte triggers, the polygon split, bounded corners and records, real files.
#include "readers/obj/obj_vertex_table.h"
#include "reference_geometry.h"
#include "reference_obj.h"
#include "test_support.h"

#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>

#if defined(__unix__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

using testing_support::ExactBuffer;
using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;

namespace
{

const float kSentinel = 42.0f;
const std::string kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"; // vertices A, B, C, D

struct ObjRead
{
    int32_t count;
    float result;
    std::vector<float> facets; // every float of the host's array, sentinels included
    _MinMax bounds;
};

// Count, then fill into an array of max(count, triangleCount) + 2 records of sentinels.
ObjRead Read(const std::string& text, int32_t triangleCount)
{
    ExactBuffer buffer(text);
    ObjRead run;
    run.count = LibraryOpenGL().GetCountTriangles_OBJ(buffer.data, buffer.length);
    const size_t records = static_cast<size_t>(std::max({run.count, triangleCount, 0})) + 2;
    run.facets.assign(12 * records, kSentinel);
    run.bounds = testing_support::SentinelBounds();
    run.result = LibraryOpenGL().GetArray_OBJ(buffer.data, buffer.length,
                                              reinterpret_cast<_Triangle*>(run.facets.data()), triangleCount,
                                              &run.bounds);
    return run;
}

ObjRead Read(const std::string& text)
{
    ExactBuffer buffer(text);
    return Read(text, LibraryOpenGL().GetCountTriangles_OBJ(buffer.data, buffer.length));
}

// The library's output equals the literal scan's: records bit for bit, nothing written after
// them, bounds bit for bit.
void ExpectSameAsReference(const std::string& text, int32_t triangleCount, const ObjRead& run)
{
    const reference::ObjFill expected = reference::ObjFillScan(text, triangleCount);
    ASSERT_EQ(static_cast<float>(expected.written), run.result);
    ASSERT_TRUE(
        testing_support::SameFloats(expected.facets.data(), run.facets.data(), expected.facets.size()));
    for (size_t i = expected.facets.size(); i < run.facets.size(); ++i)
        ASSERT_EQ(kSentinel, run.facets[i]) << "float " << i << " written past the records";
    ASSERT_TRUE(testing_support::SameFloats(expected.bounds, testing_support::Floats(run.bounds), 12));
}

void ExpectSameAsReference(const std::string& text)
{
    SCOPED_TRACE(testing::PrintToString(text));
    const ObjRead run = Read(text);
    ASSERT_EQ(reference::ObjCount(text), run.count);
    ExpectSameAsReference(text, run.count, run);
}

// Records named by letters, before centering: A B C D are kSquare's vertices, O the origin.
std::vector<float> Centered(const std::string& letters, _MinMax& bounds)
{
    const std::map<char, std::array<float, 3>> points = {
        {'A', {0, 0, 0}},     {'B', {1, 0, 0}}, {'C', {1, 1, 0}}, {'D', {0, 1, 0}}, {'E', {-1, 0.5f, 0}},
        {'G', {0.5f, -1, 0}}, {'O', {0, 0, 0}}, {'R', {7, 8, 9}}, {'V', {1, 2, 3}},
    };
    std::vector<float> facets;
    reference::Bounds running;
    for (size_t i = 0; i + 2 < letters.size(); i += 4)
    {
        float facet[12];
        for (size_t k = 0; k < 3; ++k)
        {
            const std::array<float, 3>& p = points.at(letters[i + k]);
            std::copy(p.begin(), p.end(), facet + 3 + 3 * k);
            running.Extend(p.data());
        }
        reference::Normal(facet + 3, facet + 6, facet + 9, facet);
        facets.insert(facets.end(), facet, facet + 12);
    }
    reference::Center(facets.data(), static_cast<int64_t>(facets.size() / 12), running, &bounds.maxX);
    return facets;
}

struct Case
{
    const char* name;
    std::string text;
    int32_t count;
    std::string records; // letter triples separated by spaces
};

TEST(ObjReader, TableOfByteRules)
{
    const std::string sq = kSquare;
    const Case cases[] = {
        {"empty", "", 0, ""},
        {"triangle", sq + "f 1 2 3\n", 1, "ABC"},
        {"quad cut along c1-c3", sq + "f 1 2 3 4\n", 2, "ABC DAC"},
        {"pentagon: the third record turns the other way", sq + "v -1 0.5 0\nf 1 2 3 4 5\n", 3,
         "ABC DAC EDC"},
        {"hexagon", sq + "v -1 0.5 0\nv 0.5 -1 0\nf 1 2 3 4 5 6\n", 4, "ABC DAC EDC GEC"},
        {"texture and normal indices", sq + "f 1/1/1 2/2/2 3/3/3\nf 1//4 3//4 4//4\n", 2, "ABC ACD"},
        {"CR LF, CR alone, no final line end", "v 0 0 0\r\nv 1 0 0\rv 1 1 0\nv 0 1 0\r\nf 1 2 3\r\nf 1 3 4",
         2, "ABC ACD"},
        {"comment after corners", sq + "f 1 2 3 # 4\n", 1, "ABC"},
        {"commented face", sq + "# f 1 2 3\n", 0, ""},
        {"comment after coordinates", sq + "v 1 2 3 # x\nf 5 1 2\n", 1, "VAB"},
        {"comment hides the third coordinate", sq + "v 1 2 # 3\nv 7 8 9\nf 5 1 2\n", 1, "RAB"},
        {"TABs separate nothing", sq + "f\t1\t2\t3\n", 0, ""},
        {"a TAB after a space is a token", sq + "f 1 \t2 3\n", 1, "ABC"},
        {"runs of spaces, leading blanks, trailing space", sq + "  \t f  1   2 3 \n", 1, "ABC"},
        {"v TAB is no vertex line", sq + "v\t1 2 3\nv 7 8 9\nf 5 1 2\n", 1, "RAB"},
        {"two coordinates yield no vertex", sq + "v 1 2\nv 7 8 9\nf 5 1 2\n", 1, "RAB"},
        {"a fourth coordinate is ignored", sq + "v 1 2 3 1\nf 5 1 2\n", 1, "VAB"},
        {"other statements",
         sq + "vn 0 0 1\nvt 0.5 0.5\nvp 1 2 3\no Cube\ns 1\nl 1 2\np 1\nF 1 2 3\nV 1 2 3\nv 7 8 9\nf 5 1 2\n",
         1, "RAB"},
        {"an f without tokens after it", sq + "usemtl default\nmtllib file.mtl\ns off\ng front\n", 0, ""},
        {"g front 1 2 3 is a face", sq + "g front 1 2 3\n", 1, "ABC"},
        {"o Rev 7 8 9 is a vertex for the fill", sq + "o Rev 7 8 9\nf 5 1 2\n", 1, "RAB"},
        {"an f after the third coordinate counts only for the count", sq + "v 1 2 3 f 4 5 6\nf 5 1 2\n", 2,
         "VAB"},
        {"a token starting with v is a corner only for the count", sq + "f v1 2 3 4\n", 2, "BCD"},
        {"the inf of a coordinate makes a face line", sq + "v 1 inf 2\n", 0, ""},
        {"faces before their vertices", "f 1 2 3\n" + sq, 1, "OOO"},
        {"reference past the vertices read", sq + "f 1 2 9\n", 1, "ABO"},
        {"unused vertex moves nothing", sq + "v 100 100 100\nf 1 2 3\n", 1, "ABC"},
        {"relative references", sq + "f -4 -3 -2\nf -1 -2 -3\n", 2, "ABC DCB"},
        {"reference 0, before the first vertex, saturated", sq + "f 0 -5 1\nf 99999999999999999999 1 2\n", 2,
         "OOA OAB"},
        {"one or two corners yield nothing", sq + "f 1\nf 1 2\ng front left\nf 1 2 3\n", 1, "ABC"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ObjRead run = Read(c.text);
        EXPECT_EQ(c.count, run.count);
        _MinMax bounds;
        const std::vector<float> expected = Centered(c.records, bounds);
        EXPECT_EQ(static_cast<float>(expected.size() / 12), run.result);
        testing_support::ExpectSameFloats(expected.data(), run.facets.data(), expected.size());
        EXPECT_EQ(kSentinel, run.facets[expected.size()]);
        if (expected.empty())
            bounds = testing_support::EmptyModelBounds();
        testing_support::ExpectSameFloats(testing_support::Floats(bounds),
                                          testing_support::Floats(run.bounds), 12);
        ExpectSameAsReference(c.text);
    }
}

TEST(ObjReader, TriangleBitForBit)
{
    const ObjRead run = Read(kSquare + "f 1 2 3\n");
    const float facet[12] = {0, 0, 1, -0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0};
    const _MinMax bounds = {0.5f, -0.5f, 0.5f, -0.5f, 0, -0.0f, 1, 0, 1, 0, 0, 0};
    testing_support::ExpectSameFloats(facet, run.facets.data(), 12);
    testing_support::ExpectSameFloats(testing_support::Floats(bounds), testing_support::Floats(run.bounds),
                                      12);
    // a five-corner fan: the third record's normal points the other way
    const ObjRead pentagon = Read(kSquare + "v -1 0.5 0\nf 1 2 3 4 5\n");
    EXPECT_SAME_FLOAT(1.0f, pentagon.facets[2]);
    EXPECT_SAME_FLOAT(1.0f, pentagon.facets[12 + 2]);
    EXPECT_SAME_FLOAT(-1.0f, pentagon.facets[24 + 2]);
}

// The source bounds of a one-vertex model show the coordinates exactly as converted.
TEST(ObjReader, CoordinatesConvertLikeStrtodThenNarrow)
{
    // 1 + 2^-24 lies halfway between two floats: the double is exact, the narrowing ties to even
    const ObjRead run = Read("v 0.1 -0 1.000000059604644775390625\nv 0x1p-149 1e-46 3.4028236e38\nf 1 1 2\n");
    EXPECT_SAME_FLOAT(0.1f, run.bounds.srcMaxX);
    EXPECT_SAME_FLOAT(0x1p-149f, run.bounds.srcMinX);
    EXPECT_SAME_FLOAT(-0.0f, run.bounds.srcMinY);
    EXPECT_SAME_FLOAT(1.0f, run.bounds.srcMinZ);
    EXPECT_SAME_FLOAT(testing_support::kInf, run.bounds.srcMaxZ);
    ExpectSameAsReference("v 0.1 -0 1.000000059604644775390625\nv 0x1p-149 1e-46 3.4028236e38\nf 1 1 2\n");
}

TEST(ObjReader, ResultIsAFloat)
{
    std::string text = kSquare;
    for (int i = 0; i < 5; ++i)
        text += "f 1 2 3\n";
    const ObjRead run = Read(text);
    EXPECT_EQ(5, run.count);
    EXPECT_SAME_FLOAT(5.0f, run.result);
}

TEST(ObjReader, EmptyAndNegativeLength)
{
    const std::string text = kSquare + "f 1 2 3\n";
    ExactBuffer buffer(text);
    for (int64_t length : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min()})
    {
        EXPECT_EQ(0, LibraryOpenGL().GetCountTriangles_OBJ(buffer.data, length));
        std::vector<float> facets(24, kSentinel);
        _MinMax bounds = testing_support::SentinelBounds();
        EXPECT_EQ(0.0f, LibraryOpenGL().GetArray_OBJ(
                            buffer.data, length, reinterpret_cast<_Triangle*>(facets.data()), 4, &bounds));
        EXPECT_EQ(std::vector<float>(24, kSentinel), facets);
        testing_support::ExpectSameFloats(testing_support::Floats(testing_support::EmptyModelBounds()),
                                          testing_support::Floats(bounds), 12);
    }
}

// A host array smaller than the file's triangles: the records that fit are written, the polygon
// that does not fit is cut after its last record that does, and its other corners stay out of
// the bounds.
TEST(ObjReader, FillStopsAtTriangleCount)
{
    const std::string text = kSquare + "v 9 9 9\nf 1 2 3\nf 1 2 3 4 5\nf 5 5 5\n";
    for (int32_t triangleCount = 0; triangleCount <= 5; ++triangleCount)
    {
        SCOPED_TRACE(triangleCount);
        const ObjRead run = Read(text, triangleCount);
        EXPECT_EQ(5, run.count);
        EXPECT_EQ(static_cast<float>(std::min(triangleCount, 5)), run.result);
        ExpectSameAsReference(text, triangleCount, run);
    }
    // records 0 and 1 only: (A, B, C) and (A, B, C) of the pentagon; the 9s never enter the bounds
    const ObjRead cut = Read(text, 2);
    EXPECT_SAME_FLOAT(1.0f, cut.bounds.srcMaxX);
    EXPECT_SAME_FLOAT(0.0f, cut.bounds.srcMaxZ);
}

TEST(ObjReader, NegativeTriangleCountThrowsBeforeWriting)
{
    const std::string text = kSquare + "f 1 2 3\n";
    ExactBuffer buffer(text);
    for (int32_t triangleCount : {-1, -238609294, -238609295, std::numeric_limits<int32_t>::min()})
    {
        SCOPED_TRACE(triangleCount);
        std::vector<float> facets(24, kSentinel);
        _MinMax bounds = testing_support::SentinelBounds();
        EXPECT_THROW(LibraryOpenGL().GetArray_OBJ(buffer.data, buffer.length,
                                                  reinterpret_cast<_Triangle*>(facets.data()), triangleCount,
                                                  &bounds),
                     std::length_error);
        EXPECT_EQ(std::vector<float>(24, kSentinel), facets);
        testing_support::ExpectSameFloats(testing_support::Floats(testing_support::SentinelBounds()),
                                          testing_support::Floats(bounds), 12);
        // also before looking at the buffer
        EXPECT_THROW(LibraryOpenGL().GetArray_OBJ(buffer.data, -1,
                                                  reinterpret_cast<_Triangle*>(facets.data()), triangleCount,
                                                  &bounds),
                     std::length_error);
    }
}

// More vertices than any fixed table sized by the faces would hold, across table blocks.
TEST(ObjReader, ManyVerticesFewFaces)
{
    const int vertexCount = 3 * static_cast<int>(UtilsPolygon::detail::VertexTable::kBlockSize) + 17;
    std::string text;
    for (int i = 0; i < vertexCount; ++i)
        text += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0.5\n";
    const ObjRead noFaces = Read(text, 3);
    EXPECT_EQ(0, noFaces.count);
    EXPECT_EQ(0.0f, noFaces.result);
    testing_support::ExpectSameFloats(testing_support::Floats(testing_support::EmptyModelBounds()),
                                      testing_support::Floats(noFaces.bounds), 12);
    text +=
        "f 1 65536 65537\nf -1 " + std::to_string(vertexCount) + " -" + std::to_string(vertexCount) + "\n";
    const ObjRead run = Read(text, 1);
    EXPECT_EQ(1.0f, run.result);
    ExpectSameAsReference(text, 1, run);
    ExpectSameAsReference(text, 2, Read(text, 2));
}

TEST(ObjReader, VertexTableGrowsByBlocks)
{
    UtilsPolygon::detail::VertexTable table;
    const int64_t block = UtilsPolygon::detail::VertexTable::kBlockSize;
    for (int64_t i = 0; i < 5 * block + 1; ++i)
    {
        table.Append({static_cast<float>(i), 0.0f, 0.0f});
        // 12 bytes per vertex, one block of slack and the block list
        ASSERT_LE(table.ReservedBytes(), 12 * (i + 1) + 12 * block + 1024);
    }
    EXPECT_EQ(0.0f, table.Resolve(1).x);
    EXPECT_EQ(static_cast<float>(5 * block), table.Resolve(-1).x);
    EXPECT_EQ(static_cast<float>(block), table.Resolve(block + 1).x);
    EXPECT_EQ(0.0f, table.Resolve(5 * block + 2).x);
    EXPECT_EQ(0.0f, table.Resolve(-(5 * block + 2)).x);
    EXPECT_EQ(0.0f, table.Resolve(std::numeric_limits<int64_t>::min()).x);
}

#if defined(__unix__)
// ObjRead in a child process: limits the address space to 1 GiB beyond what the process maps now,
// then reads a small file with triangleCount INT32_MAX. Exits with 0 when the two records come
// back and nothing after them is written.
int ReadUnderAddressLimit()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
    const rlimit addressLimit{limit, limit};
    if (setrlimit(RLIMIT_AS, &addressLimit) != 0)
        return 2;
    const std::string text = kSquare + "f 1 2 3 4\n";
    ExactBuffer buffer(text);
    std::vector<float> facets(24 + 12, kSentinel);
    _MinMax bounds;
    const float result =
        LibraryOpenGL().GetArray_OBJ(buffer.data, buffer.length, reinterpret_cast<_Triangle*>(facets.data()),
                                     std::numeric_limits<int32_t>::max(), &bounds);
    return result == 2.0f && facets[24] == kSentinel ? 0 : 1;
}

// The vertex table follows the file, not triangleCount: a table sized 9 x INT32_MAX up front
// would ask for 231 GB and fail under the limit.
TEST(ObjReader, HugeTriangleCountAllocatesLittle)
{
    SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    EXPECT_EXIT(std::_Exit(ReadUnderAddressLimit()), testing::ExitedWithCode(0), "");
}

// Positions past 2^31: a face beyond 2 GiB of NUL bytes (zero pages, never written) is read.
TEST(ObjReader, BuffersBeyondTwoGigabytes)
{
    const std::string tail = "\nf 1 2 3\n";
    const size_t length = (size_t{1} << 31) + 4096;
    void* mapping =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(MAP_FAILED, mapping);
    char* buffer = static_cast<char*>(mapping);
    std::memcpy(buffer, kSquare.data(), kSquare.size());
    std::memcpy(buffer + length - tail.size(), tail.data(), tail.size());
    const int64_t size = static_cast<int64_t>(length);
    EXPECT_EQ(1, LibraryOpenGL().GetCountTriangles_OBJ(buffer, size));
    float facets[24];
    _MinMax bounds;
    EXPECT_EQ(1.0f,
              LibraryOpenGL().GetArray_OBJ(buffer, size, reinterpret_cast<_Triangle*>(facets), 2, &bounds));
    EXPECT_EQ(1.0f, bounds.srcMaxY);
    munmap(mapping, length);
}
#else
// Listed, not dropped, where there is no fork, setrlimit or mmap (the Windows build under Wine).
TEST(ObjReader, HugeTriangleCountAllocatesLittle)
{
    GTEST_SKIP() << "needs fork and setrlimit(RLIMIT_AS) to limit the address space";
}

TEST(ObjReader, BuffersBeyondTwoGigabytes)
{
    GTEST_SKIP() << "needs mmap(MAP_NORESERVE) to map more than 2 GiB without using it";
}
#endif

// Every prefix in an exactly sized buffer: the scan ends with the buffer, and agrees with the
// literal scan whatever byte the cut falls on.
TEST(ObjReader, EveryPrefixMatchesReference)
{
    const std::string text = kSquare + "v 1e3 -0.5e-1 inf\r\nvt 0.5 1\nf 1/2/3 2//3 -2 4 5\n# f 1 2 3\n"
                                       "g front 2 3 4\nv 0x1.8p1 nan 7 8 # c\nf\t1 2 3 -1 0\n  o Rev 1 2 3";
    for (size_t size = 0; size <= text.size(); ++size)
        ExpectSameAsReference(text.substr(0, size));
}

// Corners that start with a TAB read the reference behind the whole run of white space, which
// may cross line ends; the reader skips such a run once and reuses its reference for the corners
// inside it, so the values must still be exactly the literal scan's.
TEST(ObjReader, CornersInsideOneRunOfWhiteSpace)
{
    std::string longRun = kSquare + "f";
    for (int i = 0; i < 2000; ++i)
        longRun += " \t";
    longRun += "3\n";
    const char* cases[] = {
        "f \t \t \t2 \t3\n",
        "f \t \t \t\n\n \t-1\nf \t \t 4\n",
        "f \t \t \t\n v 9 9 9\nf \t\t 5 \t \t\n",
        "f 1 \t\v\f \t 2 3\n",
    };
    ExpectSameAsReference(longRun);
    for (const char* text : cases)
    {
        SCOPED_TRACE(text);
        ExpectSameAsReference(kSquare + text);
    }
}

// Generated texts from pieces that trigger the rules, and mutations of a plain file.
TEST(ObjReader, GeneratedTextsMatchReference)
{
    std::mt19937_64 rng(5);
    const std::vector<std::string> pieces = {"v",
                                             "v ",
                                             "f",
                                             "f ",
                                             "vt",
                                             "vn",
                                             " ",
                                             " ",
                                             "  ",
                                             "\t",
                                             "\n",
                                             "\r",
                                             "\r\n",
                                             "#",
                                             "1",
                                             "2",
                                             "3",
                                             "-1",
                                             "-2",
                                             "0",
                                             "12",
                                             "7/1/2",
                                             "3//4",
                                             "1/",
                                             "-3/-3",
                                             "+2",
                                             "-",
                                             "+",
                                             "1.5",
                                             "-0",
                                             "1e3",
                                             "1e40",
                                             "inf",
                                             "nan",
                                             "0x1f",
                                             "nan(v)",
                                             "x",
                                             "g front",
                                             "o Rev",
                                             "usemtl f",
                                             "\v",
                                             "\f",
                                             std::string(1, '\0'),
                                             "99999999999999999999"};
    for (int t = 0; t < 3000; ++t)
    {
        std::string text;
        const size_t n = rng() % 40;
        for (size_t i = 0; i < n; ++i)
            text += pieces[rng() % pieces.size()];
        ExpectSameAsReference(text);
        const ObjRead run = Read(text);
        for (int32_t triangleCount : {run.count / 2, run.count + 3, 1})
            ExpectSameAsReference(text, triangleCount, Read(text, triangleCount));
        if (HasFatalFailure())
            return;
    }
    const std::string plain = kSquare + "v -1 0.5 0.25\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf 1 2 3 4 "
                                        "5\nf -1 -2 -3\ng g1\nf 4//1 3//1 2//1\n";
    const char bytes[] = {' ', '\t', '\n', '\r', '#', 'f', 'v', '-', '/', '0', '5', 'e', '.', 'i'};
    for (int t = 0; t < 3000; ++t)
    {
        std::string text = plain;
        testing_support::Mutate(text, rng, std::string_view(bytes, sizeof bytes), 4);
        ExpectSameAsReference(text);
        if (HasFatalFailure())
            return;
    }
}

// The count reads 64 bytes at a time and carries its line state from one block to the next:
// lines, comments and corners that cross a block boundary at every offset.
TEST(ObjReader, EveryBlockOffsetMatchesReference)
{
    std::string longFace = "f";
    for (int i = 1; i <= 40; ++i)
    {
        longFace += ' ';
        longFace += static_cast<char>('1' + i % 5);
    }
    const std::string sample =
        kSquare + "v -1 0.5 0\n" + longFace + "\n# f 1 2 3 4 f 1 2 3 4 f 1 2 3 4 f 1 2 3 4 f 1\n" + longFace +
        " # 1 2 3\r\nf 1 2\n f 1 2 3\rf 1\ng  f  1  2  3  4  5  6  7  8  9  f  1 \n" + longFace + "#\n";
    for (size_t offset = 0; offset <= 130; ++offset)
    {
        SCOPED_TRACE(offset);
        ExpectSameAsReference(std::string(offset, 'x') + "\n" + sample);
        ExpectSameAsReference(std::string(offset, ' ') + sample);
        if (HasFatalFailure())
            return;
    }
}

// Text as exporters write it (six decimals, large references, v/vt/vn corners), mutated: the
// reader's short paths for digits and plain decimals must agree with the literal scan wherever
// a byte with a role, a sign, an exponent or a cut lands inside them.
TEST(ObjReader, MutatedExporterTextMatchesReference)
{
    std::mt19937_64 rng(11);
    std::string plain;
    char line[128];
    for (int i = 0; i < 12; ++i)
    {
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\nvt %.6f %.6f\nvn 0.%06d -0.%06d 1.000000\n",
                      (static_cast<double>(rng() % 2000000) - 1000000) / 1e5,
                      static_cast<double>(rng() % 100000) / 1e3, -static_cast<double>(rng() % 1000000) / 1e6,
                      static_cast<double>(rng() % 1000) / 1e3, static_cast<double>(rng() % 1000) / 1e3,
                      static_cast<int>(rng() % 1000000), static_cast<int>(rng() % 1000000));
        plain += line;
    }
    for (int i = 0; i < 8; ++i)
    {
        const int a = 1 + static_cast<int>(rng() % 12), b = 1 + static_cast<int>(rng() % 12);
        std::snprintf(line, sizeof line,
                      "f %d %d %d\nf %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\nf %d//%d %d//%d -%d//1\n", a, b,
                      12 - a + 1, a, a, a, b, b, b, 3, 3, 3, 12, 12, 12, b, b, a, a, 1 + a % 12);
        plain += line;
    }
    // long digit runs, leading zeros included, that still name vertices 1 to 12
    plain += "f 123456789 1 2\nf 12345678 2 3 1234567890123456789012\nf 000000012 0000004 00000000003 "
             "-000000001\n";
    const char bytes[] = {' ', '\t', '\n', '\r', '#', 'f', 'v', '-', '+',
                          '/', '0',  '9',  'e',  'E', 'x', '.', 'i', 'n'};
    for (int t = 0; t < 3000; ++t)
    {
        std::string text = plain;
        testing_support::Mutate(text, rng, std::string_view(bytes, sizeof bytes), 6);
        ExpectSameAsReference(text);
        // cut inside the last lines, where fewer than eight bytes are left to read at once
        ExpectSameAsReference(text.substr(0, text.size() - rng() % 40));
        if (HasFatalFailure())
            return;
    }
}

// The real files: counts and fills as the manifest lists them, and bit for bit the literal scan.
TEST(ObjReader, ModelFilesMatchManifest)
{
    SKIP_WITHOUT_MODELS();
    int files = 0;
    for (const testing_support::ManifestRow& row : testing_support::ManifestRows())
    {
        if (row.format != "OBJ")
            continue;
        SCOPED_TRACE(row.file);
        const std::string text = testing_support::ReadFile(testing_support::ModelsDir() / row.file);
        ASSERT_EQ(row.bytes, text.size());
        const size_t slash = row.countFill.find('/');
        const ObjRead run = Read(text);
        EXPECT_EQ(std::stoi(row.countFill.substr(0, slash)), run.count);
        EXPECT_EQ(static_cast<float>(std::stoi(row.countFill.substr(slash + 1))), run.result);
        ExpectSameAsReference(text, run.count, run);
        ++files;
    }
    EXPECT_GT(files, 0) << "no OBJ rows found in the manifest";
}

} // namespace
