// Every prefix of real model files, each in an exactly sized heap buffer: under AddressSanitizer
// any read at or past `length` is reported, so a reader that trusts the contents over the length
// fails here.
#include "test_support.h"

#include <algorithm>

using testing_support::ExactBuffer;
using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;

namespace
{

// A sweep over every prefix of a multi-megabyte file would take hours under ASan; the first few
// kilobytes hold every kind of line the file has.
constexpr size_t kSweepBytes = 4096;

// The first kilobytes of a few small model files of one folder, skipped when absent.
std::vector<std::pair<std::string, std::string>> Heads(const char* folder,
                                                       std::initializer_list<const char*> names)
{
    std::vector<std::pair<std::string, std::string>> heads;
    for (const char* name : names)
    {
        const std::filesystem::path path = testing_support::ModelsDir() / folder / name;
        if (!std::filesystem::exists(path))
            continue;
        std::string bytes = testing_support::ReadFile(path);
        bytes.resize(std::min(bytes.size(), kSweepBytes));
        heads.emplace_back(name, std::move(bytes));
    }
    return heads;
}

// Records whose 48 data bytes lie inside a buffer of `length` bytes: 84 + 50 t + 48 <= length.
int64_t CompleteRecords(int64_t length) { return length < 84 + 48 ? 0 : (length - 84 - 48) / 50 + 1; }

TEST(TruncationSweep, BinaryStlReadsExactlyTheCompleteRecords)
{
    SKIP_WITHOUT_MODELS();
    const auto heads =
        Heads("stl-binary", {"npm-stl-cube-20mm-with-hole.stl", "numpy-stl-StarWithEmptyHeader.stl",
                             "lib3mf-Helix.stl", "cura-tinyboy_fabrikator15.stl"});
    ASSERT_FALSE(heads.empty());
    for (const auto& [name, bytes] : heads)
    {
        SCOPED_TRACE(name);
        int32_t header;
        std::memcpy(&header, bytes.data() + 80, sizeof header);
        ASSERT_GT(header, 0);
        // length 0 means "trust the header", so the sweep starts at 1
        for (size_t length = 1; length <= bytes.size(); ++length)
        {
            const ExactBuffer buffer(bytes, length);
            const int64_t expected =
                length < 84 ? 0 : std::min<int64_t>(header, CompleteRecords(buffer.length));
            std::vector<float> facets(12 * static_cast<size_t>(expected));
            _MinMax bounds;
            ASSERT_EQ(expected, LibraryOpenGL().GetArray(buffer.data, buffer.length, facets.data(), &bounds))
                << "prefix of " << length << " bytes";
        }
    }
}

TEST(TruncationSweep, AsciiStlPrefixesStayInsideTheBuffer)
{
    SKIP_WITHOUT_MODELS();
    const auto heads = Heads("stl-ascii", {"assimp-triangle_with_two_solids.stl", "openfoam-opencfd_box.stl",
                                           "linuxcnc-link1.stl", "openscad-invalidvertex.stl"});
    ASSERT_FALSE(heads.empty());
    for (const auto& [name, bytes] : heads)
    {
        SCOPED_TRACE(name);
        for (size_t length = 0; length <= bytes.size(); ++length)
        {
            const ExactBuffer buffer(bytes, length);
            const int32_t count = LibraryOpenGL().GetCountTriangles_ASCII(buffer.data, buffer.length);
            std::vector<_Triangle> triangles(static_cast<size_t>(count));
            _MinMax bounds;
            const int32_t result =
                LibraryOpenGL().GetArray_ASCII(buffer.data, buffer.length, triangles.data(), &bounds);
            ASSERT_LE(result, count) << "prefix of " << length << " bytes";
            ASSERT_GE(result, -1) << "prefix of " << length << " bytes";
        }
    }
}

TEST(TruncationSweep, ObjPrefixesStayInsideTheBuffer)
{
    SKIP_WITHOUT_MODELS();
    const auto heads = Heads("obj", {"tinyobj-cornell_box.obj", "trimesh-negative_indices.obj",
                                     "tinyobj-test-nan.obj", "gltron-recognizer_quad.obj"});
    ASSERT_FALSE(heads.empty());
    for (const auto& [name, bytes] : heads)
    {
        SCOPED_TRACE(name);
        for (size_t length = 0; length <= bytes.size(); ++length)
        {
            const ExactBuffer buffer(bytes, length);
            const int32_t count = LibraryOpenGL().GetCountTriangles_OBJ(buffer.data, buffer.length);
            ASSERT_GE(count, 0) << "prefix of " << length << " bytes";
            std::vector<_Triangle> triangles(static_cast<size_t>(count));
            _MinMax bounds;
            const float result =
                LibraryOpenGL().GetArray_OBJ(buffer.data, buffer.length, triangles.data(), count, &bounds);
            ASSERT_LE(result, static_cast<float>(count)) << "prefix of " << length << " bytes";
        }
    }
}

} // namespace
