// ASCII STL reader: the byte triggers, exact numbers, bounded reads, and real files.
#include "reference_stl_ascii.h"
#include "test_support.h"

#include <clocale>
#include <optional>
#include <random>

#if defined(__unix__)
#include <sys/mman.h>
#endif

using testing_support::ExactBuffer;
using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;

namespace
{

// What the host's array holds before the fill, so untouched floats are recognisable.
constexpr float H = 7.0f;

// The library's count and fill on `buffer`, into an array of `spare` more records than counted.
struct Outcome
{
    int32_t count;
    int32_t fill;
    std::vector<float> facets;
    _MinMax bounds;
};

Outcome ReadAscii(const char* buffer, int64_t length, size_t spare = 2, float prefill = H)
{
    Outcome o{};
    LibraryOpenGL library;
    o.count = library.GetCountTriangles_ASCII(buffer, length);
    o.facets.assign(12 * (static_cast<size_t>(o.count) + spare), prefill);
    o.bounds = testing_support::SentinelBounds();
    o.fill = library.GetArray_ASCII(buffer, length, reinterpret_cast<_Triangle*>(o.facets.data()), &o.bounds);
    return o;
}

Outcome ReadAscii(const std::string& text)
{
    ExactBuffer buffer(text);
    return ReadAscii(buffer.data, buffer.length);
}

// The literal rules on the same bytes must give the same floats, bit for bit.
void ExpectSameAsReference(const char* buffer, int64_t length, const Outcome& actual)
{
    EXPECT_EQ(reference::StlAsciiCount(buffer, length), actual.count);
    std::vector<float> facets(actual.facets.size(), H);
    _MinMax bounds = testing_support::SentinelBounds();
    const int64_t fill = reference::StlAsciiFill(buffer, length, facets.data(), &bounds.maxX);
    ASSERT_EQ(fill, actual.fill);
    ASSERT_TRUE(testing_support::SameFloats(facets.data(), actual.facets.data(), facets.size()))
        << "records differ from the literal rules";
    testing_support::ExpectSameFloats(testing_support::Floats(bounds), testing_support::Floats(actual.bounds),
                                      12);
}

// One record that the scan opened, as it leaves it before centering: nine vertex floats (+0 where
// the scan wrote nothing, since opening a record zeroes it), and whether its third vertex was
// completed, which gives it a normal and bounds.
struct Record
{
    std::array<float, 9> v;
    bool complete = true;
    // the vertices the normal was computed from, where later numbers overwrote v3
    std::optional<std::array<float, 9>> normalFrom = std::nullopt;
};

struct Case
{
    const char* name;
    std::string text;
    int32_t count;
    int32_t fill;
    std::vector<Record> records;
};

void ExpectCase(const Case& c)
{
    SCOPED_TRACE(c.name);
    ExactBuffer buffer(c.text);
    const Outcome actual = ReadAscii(buffer.data, buffer.length);
    ASSERT_EQ(c.count, actual.count);
    ASSERT_EQ(c.fill, actual.fill);

    std::vector<float> expected(actual.facets.size(), H);
    reference::Bounds running;
    for (size_t r = 0; r < c.records.size(); ++r)
    {
        float* facet = &expected[12 * r];
        std::fill(facet, facet + 12, 0.0f);
        std::copy(c.records[r].v.begin(), c.records[r].v.end(), facet + 3);
        if (!c.records[r].complete)
            continue;
        const std::array<float, 9> from = c.records[r].normalFrom.value_or(c.records[r].v);
        for (int v = 0; v < 3; ++v)
            running.Extend(&from[3 * static_cast<size_t>(v)]);
        reference::Normal(&from[0], &from[3], &from[6], facet);
    }
    _MinMax bounds = testing_support::SentinelBounds();
    if (c.fill >= 0)
    {
        ASSERT_EQ(c.records.size(), static_cast<size_t>(c.fill));
        reference::Center(expected.data(), c.fill, running, &bounds.maxX);
    }
    testing_support::ExpectSameFloats(expected.data(), actual.facets.data(), expected.size());
    // after -1 the host's bounds stay as they were
    testing_support::ExpectSameFloats(testing_support::Floats(bounds), testing_support::Floats(actual.bounds),
                                      12);
    ExpectSameAsReference(buffer.data, buffer.length, actual);
}

std::string Facet(const std::string& a, const std::string& b, const std::string& c)
{
    return "  facet normal 0 0 1\n    outer loop\n      vertex " + a + "\n      vertex " + b +
           "\n      vertex " + c + "\n    endloop\n  endfacet\n";
}

const std::string kA = Facet("0 0 0", "1 0 0", "0 1 0");
const std::string kB = Facet("1 2 3", "4 6 3", "1 6 8");
const Record kRecordA{{0, 0, 0, 1, 0, 0, 0, 1, 0}};
const Record kRecordB{{1, 2, 3, 4, 6, 3, 1, 6, 8}};
const Record kOpenedEmpty{{0, 0, 0, 0, 0, 0, 0, 0, 0}, false};

std::string Solid(const std::string& body, const std::string& name = "t")
{
    return "solid " + name + "\n" + body + "endsolid " + name + "\n";
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(StlAscii, WellFormedAndHarmlessVariations)
{
    const std::string plain = Solid(kA + kB);
    const Case cases[] = {
        {"two facets", plain, 2, 2, {kRecordA, kRecordB}},
        {"CR LF line ends", Replace(plain, "\n", "\r\n"), 2, 2, {kRecordA, kRecordB}},
        {"several spaces and a TAB after a space",
         Replace(Replace(plain, "vertex 1 2 3", "vertex   1 \t2    3"), "0 1 0", "0  1\t 0"),
         2,
         2,
         {kRecordA, kRecordB}},
        {"stored normals are ignored",
         Replace(plain, "normal 0 0 1", "normal 9 -9 1e30"),
         2,
         2,
         {kRecordA, kRecordB}},
        {"a fourth number on a vertex line",
         Replace(plain, "vertex 4 6 3", "vertex 4 6 3 99"),
         2,
         2,
         {kRecordA, kRecordB}},
        // the "x" of the name stands outside any facet
        {"solid named box", Solid(kA + kB, "box"), 2, 2, {kRecordA, kRecordB}},
        // the "d" of endfacet, or of the next facet trigger's abandoning and then endsolid, end the loops
        {"no endloop lines", Replace(plain, "    endloop\n", ""), 2, 2, {kRecordA, kRecordB}},
        {"no endloop or endfacet lines",
         Replace(Replace(plain, "    endloop\n", ""), "  endfacet\n", ""),
         2,
         2,
         {kRecordA, kRecordB}},
        {"exponents, signs and points",
         Solid(Facet("1e0 -0.0 +0", "1.5E+1 .0 0.", "-1e-1 2.5e1 25e-2")),
         1,
         1,
         {{{1, -0.0f, 0, 15, 0, 0, -0.1f, 25, 0.25f}}}},
        {"facet normal but no pair: empty model", "solid t\n  facet normal 0 0 1\n", 0, 0, {}},
    };
    for (const Case& c : cases)
        ExpectCase(c);
}

TEST(StlAscii, RejectedBuffers)
{
    const Case cases[] = {
        {"empty", "", 0, -1, {}},
        {"one byte", "o", 0, -1, {}},
        {"keywords in capitals",
         Replace(Replace(Replace(Solid(kA), "facet normal", "FACET NORMAL"), "outer loop", "OUTER LOOP"),
                 "solid", "SOLID"),
         0,
         -1,
         {}},
        {"facet normal at byte 0 only", kA.substr(2), 1, -1, {}},
        {"facet normal followed by a TAB", Replace(Solid(kA + kB), "normal ", "normal\t"), 2, -1, {}},
        // the pair of "cloud" opens a loop that its own "d" closes with no vertex
        {"solid named cloud", "solid cloud\n" + kA + "endsolid\n", 2, -1, {kOpenedEmpty}},
        {"endsolid named cloud",
         Solid(kA + kB) + "endsolid cloud\n",
         3,
         -1,
         {kRecordA, kRecordB, kOpenedEmpty}},
        {"two vertex lines",
         Solid(Replace(kA, "      vertex 0 1 0\n", "") + kB),
         2,
         -1,
         {{{0, 0, 0, 1, 0, 0, 0, 0, 0}, false}}},
        // the fourth vertex overwrites v3 after the normal was computed
        {"four vertex lines",
         Solid(Replace(kA, "vertex 0 1 0\n", "vertex 0 1 0\n      vertex 5 5 5\n")),
         1,
         -1,
         {{{0, 0, 0, 1, 0, 0, 5, 5, 5}, true, std::array<float, 9>{0, 0, 0, 1, 0, 0, 0, 1, 0}}}},
        // only the number after the space behind each keyword is read; the indented keyword of the
        // second line reads as 0, its "x" falls inside the open first vertex
        {"TABs only between coordinates",
         Solid(Facet("4\t5\t6", "4\t5\t6", "4\t5\t6")),
         1,
         -1,
         {{{4, 0, 4, 4, 0, 0, 0, 0, 0}, false}}},
    };
    for (const Case& c : cases)
        ExpectCase(c);
    EXPECT_EQ(0, LibraryOpenGL().GetCountTriangles_ASCII("ou", -5));
    EXPECT_EQ(-1, LibraryOpenGL().GetArray_ASCII("\nfacet normal ou", -5, nullptr, nullptr));
}

TEST(StlAscii, ByteTriggerCorners)
{
    const Case cases[] = {
        {"facet normal at byte 0, second facet after a line break",
         kA.substr(2) + kB,
         2,
         2,
         {kRecordA, kRecordB}},
        // the pair of "mouse" opens an empty record on both lines; they are centered with the rest
        {"solid named mouse", Solid(kB, "mouse"), 3, 3, {kOpenedEmpty, kRecordB, kOpenedEmpty}},
        // the 4 is passed over; the indented keyword of the next line reads as z = 0 and its "x"
        // still opens the second vertex
        {"TAB between keyword and first number",
         Solid(Replace(kB, "vertex 1 2 3", "vertex\t4 5 6")),
         1,
         1,
         {{{5, 6, 0, 4, 6, 3, 1, 6, 8}}}},
        // the "e" of an indented endloop opens the missing third number, which reads as 0
        {"two numbers on the last vertex, endloop indented",
         Solid(Replace(kB, "vertex 1 6 8", "vertex 0 1")),
         1,
         1,
         {{{1, 2, 3, 4, 6, 3, 0, 1, 0}}}},
        // the loop closes with v3 unfinished; the two numbers read stay counted, so the next
        // facet's first number becomes its v1 z and the rest of that line is ignored
        {"two numbers on the last vertex, endloop at line start",
         Solid(Replace(kB, "vertex 1 6 8\n    endloop", "vertex 0 1\nendloop") + kB),
         2,
         2,
         {{{1, 2, 3, 4, 6, 3, 0, 1, 0}, false}, {{0, 0, 1, 4, 6, 3, 1, 6, 8}}}},
        // counted by the count, passed over by the fill inside a vertex still reading numbers
        {"pair inside an open vertex",
         Solid(Replace(kA, "vertex 1 0 0", "vertex 1 0you 0") + kB),
         3,
         2,
         {kRecordA, kRecordB}},
        // the last byte is never examined, so its number is never read
        {"number at the last byte",
         "solid t\n" + kB.substr(0, kB.find("8")) + "8",
         1,
         1,
         {{{1, 2, 3, 4, 6, 3, 1, 6, 0}, false}}},
        {"number ending at the last byte",
         "solid t\n" + kB.substr(0, kB.find("8")) + "85",
         1,
         1,
         {{{1, 2, 3, 4, 6, 3, 1, 6, 85}}}},
        // the "x" of a hexadecimal number triggers a vertex after the third number
        // and the "e" of the indented endloop then overwrites v3 x with 0
        {"hexadecimal third number",
         Solid(Replace(kB, "vertex 1 6 8", "vertex 1 6 0x8")),
         1,
         -1,
         {{{1, 2, 3, 4, 6, 3, 0, 6, 8}, true, std::array<float, 9>{1, 2, 3, 4, 6, 3, 1, 6, 8}}}},
        // the "d" of a hexadecimal number inside a vertex ends the loop
        {"hexadecimal d inside a vertex",
         Solid(Replace(kB, "vertex 1 2 3", "vertex 0x1d 2 3")),
         1,
         -1,
         {{{29, 0, 0, 0, 0, 0, 0, 0, 0}, false}}},
    };
    for (const Case& c : cases)
        ExpectCase(c);
}

// Records that the scan opens but does not complete (an unfinished vertex, a loop without three
// vertices, an "ou" in a solid's name) must not hand the host's old memory back as geometry: the
// same bytes give the same records whether the array held zeros, a sentinel or NaN. Records the
// scan never opens keep exactly what the host put there, also after -1.
TEST(StlAscii, ResultsDoNotDependOnTheHostsArray)
{
    std::vector<std::string> texts = {
        Solid(kB, "mouse"),
        "solid cloud\n" + kA + "endsolid\n",
        Solid(kA + kB) + "endsolid cloud\n",
        Solid(Replace(kB, "vertex 1 6 8\n    endloop", "vertex 0 1\nendloop") + kB),
        Solid(Facet("4\t5\t6", "4\t5\t6", "4\t5\t6")),
        "solid t\n" + kB.substr(0, kB.find("8")) + "8",
        Solid(Replace(kB, "vertex 1 2 3", "vertex 0x1d 2 3")),
    };
    std::mt19937_64 rng(77);
    const std::string base = Solid(kA + kB + kA, "name");
    const char mutations[] = {' ', '\t', '\n', 'o', 'u', 'd', 'x', 'e', '1'};
    for (int i = 0; i < 3000; ++i)
    {
        texts.push_back(base);
        testing_support::Mutate(texts.back(), rng, std::string_view(mutations, sizeof mutations), 4, 6);
    }
    const float prefills[] = {0.0f, H, std::numeric_limits<float>::quiet_NaN()};
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        ExactBuffer buffer(text);
        Outcome outcomes[3];
        for (int k = 0; k < 3; ++k)
            outcomes[k] = ReadAscii(buffer.data, buffer.length, 2, prefills[k]);
        ASSERT_EQ(outcomes[0].fill, outcomes[1].fill);
        ASSERT_EQ(outcomes[0].fill, outcomes[2].fill);
        testing_support::ExpectSameFloats(testing_support::Floats(outcomes[0].bounds),
                                          testing_support::Floats(outcomes[1].bounds), 12);
        testing_support::ExpectSameFloats(testing_support::Floats(outcomes[0].bounds),
                                          testing_support::Floats(outcomes[2].bounds), 12);
        // every record either holds the same twelve floats in all three arrays, or was left alone
        for (size_t r = 0; 12 * r < outcomes[0].facets.size(); ++r)
        {
            bool same = true, untouched = true;
            for (size_t f = 12 * r; f < 12 * r + 12; ++f)
                for (int k = 0; k < 3; ++k)
                {
                    const uint32_t bits = testing_support::Bits(outcomes[k].facets[f]);
                    same = same && bits == testing_support::Bits(outcomes[0].facets[f]);
                    untouched = untouched && bits == testing_support::Bits(prefills[k]);
                }
            ASSERT_TRUE(same || untouched) << "record " << r << " depends on what the array held";
            if (outcomes[0].fill >= 0)
            {
                ASSERT_EQ(static_cast<int32_t>(r) < outcomes[0].fill, !untouched) << "record " << r;
            }
        }
        ExpectSameAsReference(buffer.data, buffer.length, outcomes[1]);
    }
}

// A number may run to the very last byte: each buffer is exactly sized on the heap, so a read past
// it is an AddressSanitizer report.
TEST(StlAscii, NumbersAtTheBufferEnd)
{
    const std::string head = "solid t\n" + kB.substr(0, kB.find("8"));
    const char* tails[] = {"8",     "85",    "8.",   "8.5",   "8e",    "8e+",   "8e+1",     "-",     "-8",
                           "0x",    "0x1",   "0x1p", "0x1p3", "inf",   "INFIN", "infinity", "nan",   "nan(",
                           "nan(1", "nan()", " 8",   "\t8",   "\n\n8", "  ",    "8 ",       "1e400", "1e-50"};
    for (const char* tail : tails)
    {
        SCOPED_TRACE(tail);
        ExactBuffer buffer(head + tail);
        const Outcome actual = ReadAscii(buffer.data, buffer.length);
        ExpectSameAsReference(buffer.data, buffer.length, actual);
    }
    // every prefix of a small file, with numbers of every shape, cut at every byte
    const std::string file = Solid(Facet("1.5e-3 -2 0x1.8p1", "inf 4 .5", "nan 6E2 7") +
                                   Facet("+1 -.25 3e38", "4e39 5 6", "7 8 9e-46"));
    for (size_t size = 0; size <= file.size(); ++size)
    {
        ExactBuffer buffer(file, size);
        const Outcome actual = ReadAscii(buffer.data, buffer.length);
        ExpectSameAsReference(buffer.data, buffer.length, actual);
        if (HasFatalFailure())
            return;
    }
}

// A host that switched to a locale with a decimal comma reads the same coordinates.
TEST(StlAscii, IgnoresTheProcessLocale)
{
    const std::string text = Solid(Facet("1.5 -2.25 3e-1", "4.125 5 6", "7 8.5 9"));
    const Outcome inC = ReadAscii(text);
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8",  "de_DE",       "fr_FR.UTF-8", "fr_FR.utf8",
                                "nl_NL.UTF-8", "ru_RU.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : candidates)
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ".") != 0)
        {
            chosen = name;
            break;
        }
    if (chosen == nullptr)
    {
        std::setlocale(LC_ALL, previous.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed (as root, scripts/add-test-locale.sh "
                        "adds de_DE.UTF-8)";
    }
    const Outcome inOther = ReadAscii(text);
    std::setlocale(LC_ALL, previous.c_str());
    SCOPED_TRACE(chosen);
    EXPECT_EQ(1, inOther.fill);
    EXPECT_TRUE(testing_support::SameFloats(inC.facets.data(), inOther.facets.data(), inC.facets.size()));
    testing_support::ExpectSameFloats(testing_support::Floats(inC.bounds),
                                      testing_support::Floats(inOther.bounds), 12);
    EXPECT_SAME_FLOAT(1.5f, inOther.bounds.srcMinX);
    EXPECT_SAME_FLOAT(-2.25f, inOther.bounds.srcMinY);
}

// Random triangles written with %.9g load to the same floats as their binary STL.
TEST(StlAscii, RoundTripMatchesBinaryStl)
{
    std::mt19937 rng(11);
    std::vector<std::array<float, 9>> triangles;
    std::string text = "solid random\n";
    for (int t = 0; t < 600; ++t)
    {
        std::array<float, 9> v;
        for (float& f : v)
        {
            switch (rng() % 3)
            {
            case 0: f = std::uniform_real_distribution<float>(-100, 100)(rng); break;
            case 1: f = static_cast<float>(static_cast<int>(rng() % 21) - 10); break;
            default:
                do
                    f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
                while (!std::isfinite(f));
            }
        }
        triangles.push_back(v);
        char line[3][128];
        for (int k = 0; k < 3; ++k)
            std::snprintf(line[k], sizeof line[k], "%.9g %.9g %.9g", static_cast<double>(v[3 * k]),
                          static_cast<double>(v[3 * k + 1]), static_cast<double>(v[3 * k + 2]));
        text += Facet(line[0], line[1], line[2]);
    }
    text += "endsolid random\n";

    const std::string binary = testing_support::BinaryStl(triangles);
    std::vector<float> expected(12 * triangles.size());
    _MinMax expectedBounds;
    ASSERT_EQ(600, LibraryOpenGL().GetArray(binary.data(), static_cast<int64_t>(binary.size()),
                                            expected.data(), &expectedBounds));
    const Outcome actual = ReadAscii(text);
    ASSERT_EQ(600, actual.count);
    ASSERT_EQ(600, actual.fill);
    EXPECT_TRUE(testing_support::SameFloats(expected.data(), actual.facets.data(), expected.size()));
    testing_support::ExpectSameFloats(testing_support::Floats(expectedBounds),
                                      testing_support::Floats(actual.bounds), 12);
}

// Generated and mutated texts: the skipping scan against the literal rules, bit for bit.
TEST(StlAscii, MatchesLiteralRulesOnGeneratedText)
{
    std::mt19937_64 rng(2024);
    const char* pieces[] = {"solid ",     "endsolid ", "facet normal ",
                            "outer loop", "vertex ",   "endloop",
                            "endfacet",   "mouse",     "cloud",
                            "box",        "ou",        "o",
                            "u",          "d",         "x",
                            " ",          "  ",        "\t",
                            "\n",         "\r\n",      "1",
                            "-2.5",       "1e5",       "3.25e-2",
                            "+.5",        "0x1d",      "0x1p3",
                            "0X.8P1",     "inf",       "nan",
                            "nan(dx)",    "1e",        "-",
                            ".",          "7",         "12345678.9",
                            "1e-45",      "4e38",      "\v",
                            "\f"};
    auto Pick = [&](auto& list) { return std::string(list[rng() % std::size(list)]); };
    for (int i = 0; i < 6000; ++i)
    {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 80);
        for (int k = 0; k < n; ++k)
            text += Pick(pieces);
        // a plausible frame now and then, so that the keyword check passes
        if (rng() % 2)
            text = "solid t\n" + text;
        if (rng() % 2)
            text.insert(rng() % (text.size() + 1), " facet normal ");
        const Outcome actual = ReadAscii(text);
        SCOPED_TRACE(text);
        ExactBuffer buffer(text);
        ExpectSameAsReference(buffer.data, buffer.length, actual);
        if (HasFatalFailure())
            return;
    }
    const std::string base = Solid(kA + kB + Facet("1e1 2e-1 -3", "4 5 6", "0.5 0.25 1") + kA, "name");
    const char mutations[] = {' ', '\t', '\n', 'o', 'u', 'd', 'x', 'e', '1', '-', '.', 'a'};
    for (int i = 0; i < 6000; ++i)
    {
        std::string text = base;
        testing_support::Mutate(text, rng, std::string_view(mutations, sizeof mutations), 4, 6);
        const Outcome actual = ReadAscii(text);
        SCOPED_TRACE(text);
        ExactBuffer buffer(text);
        ExpectSameAsReference(buffer.data, buffer.length, actual);
        if (HasFatalFailure())
            return;
    }
}

TEST(StlAscii, RealFiles)
{
    SKIP_WITHOUT_MODELS();
    const struct
    {
        const char* file;
        int32_t count;
        int32_t fill;
    } files[] = {
        {"assimp-Spider_ascii.stl", 1368, 1368},
        {"assimp-sphereWithHole.stl", 285, 285},
        {"assimp-triangle_with_two_solids.stl", 2, 2},
        {"openfoam-outlet.stl", 4, 4},
        {"openfoam-opencfd_box.stl", 14, 14},
        {"openfoam-straightDuct.stl", 10402, -1},
        {"linuxcnc-head.stl", 188, 188},
        {"linuxcnc-link1.stl", 88, 88},
        {"occt-video_part.stl", 9694, 9694},
        {"liggghts-simple_chute.stl", 1616, 1616},
        {"openscad-toomanyvertices.stl", 13, -1},
        {"openscad-invalidvertex.stl", 14, 14},
        {"trimesh-stl_empty_ascii.stl", 0, -1},
        {"admesh-block.stl", 0, -1},
        {"numpy-stl-HalfDonut.stl", 288, 288},
        {"numpy-stl-Moon_Chinese.stl", 116, 116},
        {"numpy-stl-bwb.stl", 4464, 4464},
        {"npm-stl-teapot.stl", 2016, 2016},
        {"npm-stl-effector_base.stl", 796, 796},
        {"trimesh-two_objects_mixed_case_names.stl", 24, 24},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.file);
        const std::string bytes =
            testing_support::ReadFile(testing_support::ModelsDir() / "stl-ascii" / f.file);
        ASSERT_FALSE(bytes.empty());
        ExactBuffer buffer(bytes);
        const Outcome actual = ReadAscii(buffer.data, buffer.length);
        EXPECT_EQ(f.count, actual.count);
        EXPECT_EQ(f.fill, actual.fill);
        ExpectSameAsReference(buffer.data, buffer.length, actual);
    }
}

#if defined(__unix__) && INTPTR_MAX > INT32_MAX
// Positions are 64-bit: a facet that lies beyond byte 2^31 of a larger buffer is read like any
// other. The leading zeros are untouched pages of an anonymous mapping, so they cost no memory.
TEST(StlAscii, FacetBeyondTwoGigabytes)
{
    const std::string text = "\nsolid t\n" + kB + "endsolid t\n";
    const size_t offset = (size_t{1} << 31) + 3;
    const size_t size = offset + text.size();
    void* mapping =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        GTEST_SKIP() << "cannot map " << size << " bytes";
    char* buffer = static_cast<char*>(mapping);
    std::memcpy(buffer + offset, text.data(), text.size());
    LibraryOpenGL library;
    const int64_t length = static_cast<int64_t>(size);
    EXPECT_EQ(1, library.GetCountTriangles_ASCII(buffer, length));
    _Triangle triangle;
    _MinMax bounds;
    EXPECT_EQ(1, library.GetArray_ASCII(buffer, length, &triangle, &bounds));
    munmap(mapping, size);
    EXPECT_SAME_FLOAT(4.0f, bounds.srcMaxX);
    EXPECT_SAME_FLOAT(3.0f, bounds.srcMinZ);
    EXPECT_SAME_FLOAT(8.0f, bounds.srcMaxZ);
    EXPECT_SAME_FLOAT(-1.5f, triangle.v1.x);
}
#else
// Listed, not dropped, where there is no mmap (the Windows build under Wine).
TEST(StlAscii, FacetBeyondTwoGigabytes)
{
    GTEST_SKIP() << "needs mmap(MAP_NORESERVE) to map more than 2 GiB without using it";
}
#endif

} // namespace
