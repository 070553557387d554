// Invariant checks shared by the fuzz targets: what must hold for any input, whatever it holds.
#pragma once

#include "exact_buffer.h"
#include "float_bits.h"
#include "sentinels.h"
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

// shared with the tests (tests/support)
using testing_support::Bits;
using testing_support::BoundsUntouched;
using testing_support::kSentinelBits;
using testing_support::SentinelBounds;
using testing_support::SentinelFloat;
using ExactCopy = testing_support::ExactBuffer;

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
