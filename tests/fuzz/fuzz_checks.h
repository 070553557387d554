// Invariant checks shared by the fuzz targets: what must hold for any input, whatever it holds.
#pragma once

#include "utilspolygon/LibraryOpenGL.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fuzzing
{

// A failed invariant is a crash for libFuzzer, which then saves the input.
#define FUZZ_CHECK(condition)                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition);           \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

inline uint32_t Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A quiet NaN with a payload that no float operation produces. Bounds fields never take a NaN
// from the input (ordered comparisons keep it out), so this pattern left in `bounds` means "not
// written". Records may copy input NaNs, but only records the reader may write are compared.
constexpr uint32_t kSentinelBits = 0x7fc5a11du;

inline float SentinelFloat()
{
    float f;
    std::memcpy(&f, &kSentinelBits, sizeof f);
    return f;
}

// The fuzzer's bytes in a heap block of exactly their size, so AddressSanitizer reports a read of
// the byte at `length` (libFuzzer's own copy may be followed by readable memory).
class ExactCopy
{
  public:
    ExactCopy(const uint8_t* data, size_t size) : bytes_(new char[size]), length_(static_cast<int64_t>(size))
    {
        if (size != 0)
            std::memcpy(bytes_.get(), data, size);
    }
    const char* data() const { return bytes_.get(); }
    int64_t length() const { return length_; }

  private:
    std::unique_ptr<char[]> bytes_;
    int64_t length_;
};

// Exactly `count` records, every float the sentinel, so a write past the end is an ASan report
// and a record that was not written is recognisable.
class SentinelRecords
{
  public:
    explicit SentinelRecords(int64_t count) : records_(static_cast<size_t>(std::max<int64_t>(count, 0)))
    {
        const float sentinel = SentinelFloat();
        for (UtilsPolygon::_Triangle& t : records_)
        {
            float* f = &t.normal.x;
            std::fill(f, f + 12, sentinel);
        }
    }
    UtilsPolygon::_Triangle* data() { return records_.empty() ? nullptr : records_.data(); }
    float* floats() { return records_.empty() ? nullptr : &records_.front().normal.x; }
    int64_t count() const { return static_cast<int64_t>(records_.size()); }

    // Records from `first` on still hold the sentinel in every float.
    bool UntouchedFrom(int64_t first) const
    {
        for (size_t t = static_cast<size_t>(std::max<int64_t>(first, 0)); t < records_.size(); ++t)
        {
            const float* f = &records_[t].normal.x;
            for (int i = 0; i < 12; ++i)
                if (Bits(f[i]) != kSentinelBits)
                    return false;
        }
        return true;
    }

  private:
    std::vector<UtilsPolygon::_Triangle> records_;
};

inline UtilsPolygon::_MinMax SentinelBounds()
{
    UtilsPolygon::_MinMax bounds;
    float* f = &bounds.maxX;
    std::fill(f, f + 12, SentinelFloat());
    return bounds;
}

inline bool BoundsUntouched(const UtilsPolygon::_MinMax& bounds)
{
    const float* f = &bounds.maxX;
    for (int i = 0; i < 12; ++i)
        if (Bits(f[i]) != kSentinelBits)
            return false;
    return true;
}

// After a fill that did not reject its input: every field written and consistent. The source
// extremes are never NaN, each centered pair is a value and its negation (the sign bit alone
// differs), and a model whose source extremes are all finite has no NaN anywhere.
inline void CheckFilledBounds(const UtilsPolygon::_MinMax& bounds)
{
    const float* f = &bounds.maxX;
    bool finite = true;
    for (int i = 6; i < 12; ++i)
    {
        FUZZ_CHECK(!std::isnan(f[i]));
        finite = finite && std::isfinite(f[i]);
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        const float half = f[2 * axis], negated = f[2 * axis + 1];
        FUZZ_CHECK((std::isnan(half) && std::isnan(negated)) || (Bits(half) ^ Bits(negated)) == 0x80000000u);
        FUZZ_CHECK(!(finite && std::isnan(half)));
    }
}

} // namespace fuzzing
