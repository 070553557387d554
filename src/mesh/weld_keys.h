// What makes two corners one vertex: equal floats, or one cell of a grid; and the keys' hash.
#pragma once

#include "utilspolygon/LibraryOpenGL.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace UtilsPolygon::detail
{

// Corner k of facet c / 3 (c = 3 f + k): v1, v2 or v3.
inline const _Vector3& CornerOf(const _Triangle* triangles, uint64_t corner)
{
    const _Triangle& t = triangles[corner / 3];
    switch (corner % 3)
    {
    case 0: return t.v1;
    case 1: return t.v2;
    default: return t.v3;
    }
}

inline bool IsNan(float value) { return value != value; }

// A float's bits with -0 read as +0, so that the two zeros, which compare equal, are one key.
inline uint32_t ZeroFoldedBits(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return bits == 0x80000000u ? 0u : bits;
}

inline uint64_t MixBits(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// A cheaper hash for where only its high bits are used (the slot of a small cache of recent keys,
// which only saves work): the high bits of each product depend on every bit of its factor, so
// keys that differ only in a coordinate's high bits (a model tiled along an axis) still part.
inline uint64_t QuickMix(uint64_t x, uint64_t y, uint64_t z)
{
    return (x * 0x9e3779b97f4a7c15ull) ^ (y * 0xc2b2ae3d27d4eb4full) ^ (z * 0x165667b19e3779f9ull);
}

// Exact: the 96 bits of x, y and z, the two zeros folded. A corner with a NaN coordinate has no
// key: it is a vertex of its own, as NaN equals nothing.
struct ExactKeys
{
    struct Key
    {
        uint32_t x, y, z;
        bool operator==(const Key&) const = default;
    };

    bool Make(const _Vector3& v, Key& key) const
    {
        if (IsNan(v.x) || IsNan(v.y) || IsNan(v.z))
            return false;
        key = Key{ZeroFoldedBits(v.x), ZeroFoldedBits(v.y), ZeroFoldedBits(v.z)};
        return true;
    }

    static uint64_t Hash(const Key& k)
    {
        return MixBits((uint64_t{k.x} << 32 | k.y) ^ MixBits(uint64_t{k.z} + 0x9e3779b97f4a7c15ull));
    }

    static uint64_t QuickHash(const Key& k) { return QuickMix(k.x, k.y, k.z); }
};

// A grid of cells `size` wide on every axis, cell i holding [i size, (i + 1) size): each
// coordinate becomes floor(coordinate / size), computed in double. Coordinates whose cell number
// does not fit in 62 bits (infinities, or a size tiny against the coordinate) keep their exact
// float as the key on that axis, in a range of key values that no cell number uses.
struct GridKeys
{
    double size = 1.0;

    struct Key
    {
        uint64_t x, y, z;
        bool operator==(const Key&) const = default;
    };

    uint64_t Axis(float value) const
    {
        const double cell = std::floor(static_cast<double>(value) / size);
        constexpr double kLimit = 4611686018427387904.0; // 2^62
        if (cell > -kLimit && cell < kLimit)
            return static_cast<uint64_t>(static_cast<int64_t>(cell)) & ~(uint64_t{1} << 63);
        return (uint64_t{1} << 63) | ZeroFoldedBits(value);
    }

    bool Make(const _Vector3& v, Key& key) const
    {
        if (IsNan(v.x) || IsNan(v.y) || IsNan(v.z))
            return false;
        key = Key{Axis(v.x), Axis(v.y), Axis(v.z)};
        return true;
    }

    static uint64_t Hash(const Key& k)
    {
        return MixBits(k.x ^ MixBits(k.y ^ MixBits(k.z + 0x9e3779b97f4a7c15ull)));
    }

    static uint64_t QuickHash(const Key& k) { return QuickMix(k.x, k.y, k.z); }
};

} // namespace UtilsPolygon::detail
