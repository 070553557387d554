// A slow, literal plane finder: a hash map of keys, an ordered multimap of every facet's total and a
// hash map of plane numbers, walked step by step, for differential tests and benchmarks.
#pragma once

#include "reference_geometry.h"
#include "utilspolygon/LibraryOpenGL.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace reference
{

// Truncation toward zero into 32 bits; NaN gives 0 and values beyond the range clamp.
inline int32_t Truncate(float value)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return 2147483647;
    // -2147483648 itself passes this test, as it fits into 32 bits.
    if (value < -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// Keeps four decimals, cut toward zero: 0.70710678 becomes 7071 and then 0.7071. Tiny negative
// values come back as +0, since the integer has no signed zero.
inline float TruncatedComponent(float q)
{
    const float scaled = q * 10000.0f;
    const int32_t k = Truncate(scaled);
    const float asFloat = static_cast<float>(k);
    return asFloat / 10000.0f;
}

// Packs a component into 15 bits, with the magnitude in the low 14 and the sign as 0x4000: 1 gives
// 10000 and -1 gives 26384. This relies on components of a unit normal; larger ones would spill
// into the neighbouring field of the key.
inline uint64_t Field(float t)
{
    float a;
    if (t < 0)
        a = t * -1.0f;
    else
        a = t;
    const float scaled = a * 10000.0f;
    const uint64_t m = static_cast<uint64_t>(scaled);
    if (t < 0)
        return m + 0x4000;
    return m;
}

inline uint64_t Key(const float* truncated)
{
    return (Field(truncated[0]) << 30) | (Field(truncated[1]) << 15) | Field(truncated[2]);
}

inline float Length(const float* from, const float* to)
{
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = to[i] - from[i];
    const float xx = d[0] * d[0];
    const float yy = d[1] * d[1];
    const float zz = d[2] * d[2];
    float sum = xx + yy;
    sum = sum + zz;
    return sqrtf(sum);
}

// Heron's formula from the three side lengths. Sides 3, 4 and 5 give s = 6, a product of 36 and an
// area of 6. The order of the float operations affects the last bits.
inline float Area(const float* v1, const float* v2, const float* v3)
{
    const float e12 = Length(v1, v2);
    const float e13 = Length(v1, v3);
    const float e23 = Length(v3, v2);
    float s = e12 + e13;
    s = s + e23;
    s = s * 0.5f;
    float product = (s - e12) * s;
    product = product * (s - e13);
    product = product * (s - e23);
    // Rounding can push the product of a sliver below zero, and bad coordinates can make it NaN. A
    // NaN total would also break the ordering of the ranking map.
    if (product < 0 || std::isnan(product))
        return 0.0f;
    return sqrtf(product);
}

// A slot serves two purposes: group belongs to the facet of that index, while total grows only in
// the slot of a group's first facet and stays 0 in the others.
struct GroupRecord
{
    int32_t group = 0;
    float total = 0.0f;
};

// Numbers groups of facets by falling total area, starting at 1. Facets left without a number keep
// what planeIndex held, as does the whole array when the result is -1. After an exception, stage
// tells the last step completed.
inline int32_t FindPlanes(const UtilsPolygon::_Triangle* triangles, int32_t triangleCount,
                          int32_t* planeIndex, int32_t maxPlanes, int32_t* stage)
{
    if (triangleCount < 0)
        return -1;
    try
    {
        const size_t n = static_cast<size_t>(triangleCount);
        // 1. temporaries
        std::vector<float> truncated(3 * n);
        std::vector<float> areas(n);
        *stage = 1;

        // 2. geometry
        for (size_t i = 0; i < n; ++i)
        {
            const float* facet = &triangles[i].normal.x;
            float normal[3];
            Normal(facet + 3, facet + 6, facet + 9, normal);
            for (int c = 0; c < 3; ++c)
                truncated[3 * i + c] = TruncatedComponent(normal[c]);
            areas[i] = Area(facet + 3, facet + 6, facet + 9);
        }
        *stage = 2;

        // 3. grouping
        std::unordered_map<uint64_t, int32_t> keyMap;
        keyMap.reserve(n);
        std::vector<GroupRecord> records(n);
        int32_t groupCount = 0;
        for (size_t i = 0; i < n; ++i)
        {
            // The key holds the normal alone, so parallel facets that face the same way share a
            // group wherever they lie.
            const uint64_t key = Key(&truncated[3 * i]);
            int32_t g;
            auto found = keyMap.find(key);
            if (found != keyMap.end())
                g = found->second;
            else
            {
                // A group is named after its first facet: keys A, B, A give groups 0, 1, 0.
                keyMap.emplace(key, static_cast<int32_t>(i));
                ++groupCount;
                g = static_cast<int32_t>(i);
            }
            records[i].group = g;
            records[static_cast<size_t>(g)].total = areas[i] + records[static_cast<size_t>(g)].total;
        }
        *stage = 4;

        // 4. ranking: equal totals keep their order of insertion
        std::multimap<float, int32_t> rankList;
        for (size_t j = 0; j < n; ++j)
            rankList.insert({records[j].total, static_cast<int32_t>(j)});
        *stage = 5;

        // 5. numbering, from the last entry to the first
        std::unordered_map<int32_t, int32_t> planeNumbers;
        int32_t planeCounter = 0;
        int32_t visitCount = 0;
        // Walking backwards puts the largest total first and, among equal totals, the higher index
        // first. Totals 5, 8, 5 number the groups 1, 2, 0 as 1, 2, 3.
        for (auto entry = rankList.rbegin(); entry != rankList.rend(); ++entry)
        {
            // Zero numbers nothing; a negative limit is never met, so it sets no bound.
            if (visitCount == maxPlanes)
                break;
            // Totals are not negative, so from here on there are only zeros: slots that lead no
            // group and groups without area.
            if (entry->first == 0.0f)
                break;
            if (planeNumbers.find(entry->second) == planeNumbers.end())
            {
                ++planeCounter;
                planeNumbers[entry->second] = planeCounter;
            }
            ++visitCount;
        }
        *stage = 6;

        // 6. output
        for (size_t l = 0; l < n; ++l)
        {
            auto found = planeNumbers.find(records[l].group);
            if (found != planeNumbers.end())
                planeIndex[l] = found->second;
        }
        *stage = 7;
        // Counts the groups that got no number too.
        return groupCount;
    }
    catch (...)
    {
        return -1;
    }
}

} // namespace reference
