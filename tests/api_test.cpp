// The high-level interface against the specified class, and every error it reports.
#include "test_support.h"

#include <algorithm>
#include <utilspolygon/Mesh.h>
#include <utilspolygon/utilspolygon.h>

using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::Format;
using UtilsPolygon::LibraryOpenGL;
using UtilsPolygon::LoadOptions;
using UtilsPolygon::Placement;
using UtilsPolygon::Status;

namespace
{

// What the class gives for the bytes, driven as a careful host drives it.
struct ClassResult
{
    int64_t count = 0;
    int64_t records = 0; // -1 for a rejected ASCII STL
    std::vector<_Triangle> triangles;
    _MinMax bounds{};
};

ClassResult LoadWithClass(Format format, const std::string& bytes)
{
    LibraryOpenGL library;
    ClassResult r;
    const char* data = bytes.data();
    const int64_t length = static_cast<int64_t>(bytes.size());
    switch (format)
    {
    case Format::BinaryStl:
    {
        int32_t header = 0;
        if (length >= 84)
            std::memcpy(&header, data + 80, 4);
        const int64_t present = length >= 84 + 48 ? (length - 84 - 48) / 50 + 1 : 0;
        r.count = header;
        r.triangles.resize(static_cast<size_t>(std::min<int64_t>(std::max(header, 0), present)));
        r.records = library.GetArray(data, length, reinterpret_cast<float*>(r.triangles.data()), &r.bounds);
        break;
    }
    case Format::AsciiStl:
        r.count = library.GetCountTriangles_ASCII(data, length);
        r.triangles.resize(static_cast<size_t>(r.count));
        r.records = library.GetArray_ASCII(data, length, r.triangles.data(), &r.bounds);
        break;
    case Format::Obj:
        r.count = library.GetCountTriangles_OBJ(data, length);
        r.triangles.resize(static_cast<size_t>(r.count));
        r.records = static_cast<int64_t>(
            library.GetArray_OBJ(data, length, r.triangles.data(), static_cast<int32_t>(r.count), &r.bounds));
        break;
    case Format::Unknown: break;
    }
    return r;
}

void ExpectSameTriangles(std::span<const _Triangle> expected, std::span<const _Triangle> actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t t = 0; t < expected.size(); ++t)
        ASSERT_TRUE(testing_support::SameFloats(testing_support::Floats(expected[t]),
                                                testing_support::Floats(actual[t]), 12))
            << "triangle " << t;
}

void ExpectSameBounds(const _MinMax& expected, const _MinMax& actual)
{
    testing_support::ExpectSameFloats(testing_support::Floats(expected), testing_support::Floats(actual), 12);
}

Format FormatOfManifest(const std::string& name)
{
    if (name == "binary STL")
        return Format::BinaryStl;
    if (name == "ASCII STL")
        return Format::AsciiStl;
    if (name == "OBJ")
        return Format::Obj;
    return Format::Unknown;
}

} // namespace

// Every real file from the path: detected as the manifest says, and bit for bit the class's
// triangles, bounds and counts; as read, the centering rule applied to its vertices gives the
// centered ones, and a binary STL keeps its stored vertex bytes.
TEST(Api, RealModelsAgreeWithTheClass)
{
    SKIP_WITHOUT_MODELS();
    int checked = 0;
    for (const testing_support::ManifestRow& row : testing_support::ManifestRows())
    {
        SCOPED_TRACE(row.file);
        const Format format = FormatOfManifest(row.format);
        if (format == Format::Unknown)
            continue;
        const std::filesystem::path path = testing_support::ModelsDir() / row.file;
        const std::string bytes = testing_support::ReadFile(path);
        const ClassResult expected = LoadWithClass(format, bytes);

        UtilsPolygon::LoadResult loaded = UtilsPolygon::LoadFromFile(path.string());
        const UtilsPolygon::MeshInfo info = loaded.mesh.Info();
        const UtilsPolygon::Detection detection =
            UtilsPolygon::DetectFormat(bytes.data(), static_cast<int64_t>(bytes.size()), row.file);
        EXPECT_EQ(format, detection.format) << detection.reason;
        if (expected.records < 0)
        {
            EXPECT_EQ(Status::Rejected, loaded.error.code);
            EXPECT_FALSE(loaded.mesh);
            EXPECT_NE(std::string::npos,
                      loaded.error.message.find("the ASCII STL reader rejected the text: "));
            // a loop that closes wrongly has a place; a missing keyword has none
            EXPECT_EQ(loaded.error.message.find("a loop closed") != std::string::npos, loaded.error.line > 0)
                << loaded.error.message;
            ++checked;
            continue;
        }
        ASSERT_TRUE(loaded.Ok()) << loaded.error.message;
        EXPECT_EQ(format, info.format);
        EXPECT_EQ(detection.reason, info.detectedBy);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), info.sourceSize);
        EXPECT_EQ(expected.count, info.count);
        EXPECT_EQ(expected.records, info.triangleCount);
        ExpectSameTriangles(std::span(expected.triangles).first(static_cast<size_t>(expected.records)),
                            loaded.mesh.Triangles());
        ExpectSameBounds(expected.bounds, loaded.mesh.Bounds());
        if (format == Format::BinaryStl)
        {
            EXPECT_EQ(expected.count, info.headerCount);
            EXPECT_EQ((static_cast<int64_t>(bytes.size()) - 84 - 48) / 50 + 1, info.completeRecords);
        }

        LoadOptions asRead;
        asRead.placement = Placement::AsRead;
        asRead.nameHint = row.file;
        const UtilsPolygon::LoadResult raw = UtilsPolygon::LoadFromMemory(bytes, asRead);
        ASSERT_TRUE(raw.Ok()) << raw.error.message;
        ExpectSameBounds(expected.bounds, raw.mesh.Bounds());
        const std::span<const _Triangle> rawTriangles = raw.mesh.Triangles();
        ASSERT_EQ(static_cast<size_t>(expected.records), rawTriangles.size());
        const _MinMax& b = expected.bounds;
        const float smallest[3] = {b.srcMinX, b.srcMinY, b.srcMinZ}, half[3] = {b.maxX, b.maxY, b.maxZ};
        for (size_t t = 0; t < rawTriangles.size(); ++t)
        {
            const float* centered = testing_support::Floats(expected.triangles[t]);
            const float* asReadFloats = testing_support::Floats(rawTriangles[t]);
            ASSERT_TRUE(testing_support::SameFloats(centered, asReadFloats, 3)) << "normal " << t;
            for (int i = 0; i < 9; ++i)
                ASSERT_TRUE(testing_support::SameFloat(centered[3 + i],
                                                       (asReadFloats[3 + i] - smallest[i % 3]) - half[i % 3]))
                    << "triangle " << t << " float " << 3 + i;
            if (format == Format::BinaryStl)
            {
                ASSERT_EQ(0, std::memcmp(bytes.data() + 84 + 50 * t + 12, &rawTriangles[t].v1, 36)) << t;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 50);
}
