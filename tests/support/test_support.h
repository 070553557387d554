// Helpers shared by the GoogleTest files (the gtest-free ones are in the headers it includes): bit-exact
// float checks, fixture builders, model files.
#pragma once

#include "exact_buffer.h"
#include "float_bits.h"
#include "sentinels.h"
#include "utilspolygon/LibraryOpenGL.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#endif
#include <unistd.h> // getpid, also in MinGW

namespace testing_support
{

#define EXPECT_SAME_FLOAT(expected, actual)                                                                  \
    EXPECT_TRUE(testing_support::SameFloat(expected, actual))                                                \
        << "expected " << testing_support::Describe(expected) << ", got "                                    \
        << testing_support::Describe(actual)

inline void ExpectSameFloats(const float* expected, const float* actual, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE("float " + std::to_string(i));
        EXPECT_SAME_FLOAT(expected[i], actual[i]);
    }
}

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bounds of a model without triangles.
inline UtilsPolygon::_MinMax EmptyModelBounds()
{
    return UtilsPolygon::_MinMax{-kInf, kInf, -kInf, kInf, -kInf, kInf,
                                 -kMax, kMax, -kMax, kMax, -kMax, kMax};
}

// Binary STL bytes: header, count, then one 50-byte record per triangle of nine vertex floats.
inline std::string BinaryStl(const std::vector<std::array<float, 9>>& triangles, int32_t count,
                             std::array<float, 3> storedNormal = {9.0f, 9.0f, 9.0f})
{
    std::string file(84 + 50 * triangles.size(), '\0');
    std::memcpy(file.data() + 80, &count, sizeof count);
    for (size_t t = 0; t < triangles.size(); ++t)
    {
        char* record = file.data() + 84 + 50 * t;
        std::memcpy(record, storedNormal.data(), 12);
        std::memcpy(record + 12, triangles[t].data(), 36);
        record[48] = static_cast<char>(t);
        record[49] = static_cast<char>(0xA5);
    }
    return file;
}

inline std::string BinaryStl(const std::vector<std::array<float, 9>>& triangles)
{
    return BinaryStl(triangles, static_cast<int32_t>(triangles.size()));
}

// The folder of real-world model files, or an empty path when it is absent.
inline std::filesystem::path ModelsDir()
{
    if (const char* env = std::getenv("UTILSPOLYGON_MODELS_DIR"))
        return env;
    std::filesystem::path dir = UTILSPOLYGON_MODELS_DIR;
    return std::filesystem::is_directory(dir) ? dir : std::filesystem::path{};
}

#define SKIP_WITHOUT_MODELS()                                                                                \
    if (testing_support::ModelsDir().empty())                                                                \
    GTEST_SKIP() << "the shared model folder is absent"

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of the test's own under the system's temporary folder, emptied before and removed after:
// `prefix` names the suite, the test's name is added.
class ScratchFolder : public testing::Test
{
  protected:
    explicit ScratchFolder(const std::string& prefix) : prefix_(prefix) {}

    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               (prefix_ + "-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes `bytes` to the folder's file `name` and returns its path.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }

    // The names in the folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir_;

  private:
    std::string prefix_;
};

// One model row of the shared folder's MANIFEST.md table:
// | `folder/name` | format | bytes | conventional loader | count/fill | ...
struct ManifestRow
{
    std::string file;   // relative to ModelsDir(), e.g. "obj/spot.obj"
    std::string format; // "binary STL", "ASCII STL" or "OBJ"
    uint64_t bytes = 0;
    std::string countFill;    // the expected "count/fill", e.g. "634/634" or "0/-1"
    std::string conventional; // what a token-based loader reads: "634", "refused (assimp)", ...
    std::string agreement;    // "agree", "agree~" or "differ"
};

inline std::vector<ManifestRow> ManifestRows()
{
    std::vector<ManifestRow> rows;
    std::ifstream manifest(ModelsDir() / "MANIFEST.md");
    std::string line;
    while (std::getline(manifest, line))
    {
        if (line.rfind("| `", 0) != 0)
            continue;
        std::vector<std::string> cells;
        for (size_t p = 1, q; (q = line.find('|', p)) != std::string::npos; p = q + 1)
            cells.push_back(line.substr(p + 1, q - p - 2));
        if (cells.size() < 5)
            continue;
        rows.push_back({cells[0].substr(1, cells[0].size() - 2), cells[1], std::stoull(cells[2]), cells[4],
                        cells[3], cells.size() > 5 ? cells[5] : std::string()});
    }
    return rows;
}

// Replaces, inserts or erases bytes at 1 to maxEdits random places: a replaced or inserted byte is
// one of `bytes`, an erase removes 1 to maxErase bytes. Fuzz-like variations of a valid file.
inline void Mutate(std::string& text, std::mt19937_64& rng, std::string_view bytes, int maxEdits,
                   size_t maxErase = 1)
{
    for (uint64_t k = 1 + rng() % static_cast<uint64_t>(maxEdits); k > 0 && !text.empty(); --k)
    {
        const size_t at = rng() % text.size();
        const char b = bytes[rng() % bytes.size()];
        switch (rng() % 3)
        {
        case 0: text[at] = b; break;
        case 1: text.insert(at, 1, b); break;
        default: text.erase(at, 1 + rng() % maxErase); break;
        }
    }
}

#if defined(__unix__)
// Whether setrlimit(RLIMIT_AS) takes effect here: user-mode QEMU accepts the call and ignores it
// (it keeps the host's limits to itself), so a test that caps the address space proves nothing
// there. Lowers the soft limit for a moment and reads it back.
inline bool AddressSpaceLimitHolds()
{
    rlimit old{};
    if (getrlimit(RLIMIT_AS, &old) != 0)
        return false;
    rlimit trial = old;
    trial.rlim_cur = old.rlim_cur == RLIM_INFINITY ? (rlim_t{1} << 46) : old.rlim_cur - 4096;
    rlimit now{};
    const bool holds = setrlimit(RLIMIT_AS, &trial) == 0 && getrlimit(RLIMIT_AS, &now) == 0 &&
                       now.rlim_cur == trial.rlim_cur;
    setrlimit(RLIMIT_AS, &old);
    return holds;
}

#define SKIP_WITHOUT_ADDRESS_SPACE_LIMIT()                                                                   \
    if (!testing_support::AddressSpaceLimitHolds())                                                          \
    GTEST_SKIP() << "setrlimit(RLIMIT_AS) does not take effect here (user-mode QEMU ignores it)"
#endif

} // namespace testing_support
