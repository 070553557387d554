// Binary STL files for the path and caller's-array load tests: records that test the bit rules, and
// files of their own in the temporary directory.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace testing_support
{

inline std::filesystem::path TempPath(const std::string& name)
{
    return std::filesystem::temp_directory_path() /
           ("utilspolygon-" + std::to_string(std::random_device{}()) + "-" + name);
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Records with the values that test the bit rules: NaNs with payloads and both signs, infinities,
// zeros of both signs, subnormals, and plain coordinates.
inline std::string OddRecords(int64_t records, uint32_t seed)
{
    std::mt19937 random(seed);
    const uint32_t specials[] = {0x7FC00001u, 0xFFC12345u, 0x7F800001u, 0x7F800000u, 0xFF800000u,
                                 0x00000000u, 0x80000000u, 0x00000001u, 0x80400000u, 0x3F800000u};
    std::string file(84 + 50 * static_cast<size_t>(records), '\0');
    const int32_t count = static_cast<int32_t>(records);
    std::memcpy(&file[80], &count, 4);
    for (int64_t r = 0; r < records; ++r)
        for (int f = 0; f < 12; ++f)
        {
            uint32_t bits;
            if (random() % 50 == 0)
                bits = specials[random() % std::size(specials)];
            else
            {
                const float v = static_cast<float>(static_cast<int32_t>(random() % 200001) - 100000) / 997.0f;
                std::memcpy(&bits, &v, 4);
            }
            std::memcpy(&file[84 + 50 * static_cast<size_t>(r) + 4 * static_cast<size_t>(f)], &bits, 4);
        }
    return file;
}

} // namespace testing_support
