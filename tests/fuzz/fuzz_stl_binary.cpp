// Fuzz target: binary STL, with the buffer length bounding every read.
#include "api_checks.h"
#include "plane_checks.h"
#include "readers/stl_binary/stl_binary.h"

#include <cmath>

namespace
{

constexpr int64_t kHeaderSize = 84;
constexpr int64_t kRecordSize = 50;
constexpr int64_t kRecordDataSize = 48;

int32_t HeaderCount(const char* buffer, int64_t length)
{
    int32_t count = 0;
    if (length >= kHeaderSize)
        std::memcpy(&count, buffer + 80, sizeof count);
    return count;
}

// Records whose 48 data bytes lie inside the buffer: 84 + 50 t + 48 <= length.
int64_t CompleteRecords(int64_t length)
{
    return length < kHeaderSize + kRecordDataSize
               ? 0
               : (length - kHeaderSize - kRecordDataSize) / kRecordSize + 1;
}

bool VerticesFinite(const char* buffer, int64_t count)
{
    for (int64_t t = 0; t < count; ++t)
    {
        float v[9];
        std::memcpy(v, buffer + kHeaderSize + kRecordSize * t + 12, sizeof v);
        for (float f : v)
            if (!std::isfinite(f))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A length of 0 means "trust the header", which a buffer of 0 bytes cannot honour.
    if (size == 0)
        return 0;
    const fuzzing::ExactCopy buffer(data, size);
    const int64_t length = buffer.length;

    // The host's allocation: the header's count, capped by what the buffer can hold.
    const int32_t header = HeaderCount(buffer.data, length);
    const int64_t readable = std::min<int64_t>(std::max<int32_t>(header, 0), CompleteRecords(length));
    fuzzing::SentinelRecords records(readable);
    UtilsPolygon::_MinMax bounds = fuzzing::SentinelBounds();

    UtilsPolygon::LibraryOpenGL library;
    const int32_t result = library.GetArray(buffer.data, length, records.floats(), &bounds);

    FUZZ_CHECK(result == (header > 0 ? readable : header));
    fuzzing::CheckFilledBounds(bounds);
    if (VerticesFinite(buffer.data, readable))
        for (const float* f = &bounds.maxX; f != &bounds.maxX + 12; ++f)
            FUZZ_CHECK(!std::isnan(*f));

    // the parallel fill in runs of two records, on the calling thread as in CheckPlanes: the same bits
    {
        fuzzing::SentinelRecords parallel(readable);
        UtilsPolygon::_MinMax parallelBounds = fuzzing::SentinelBounds();
        FUZZ_CHECK(UtilsPolygon::detail::FillStlBinaryParallel(
                       buffer.data, length, parallel.floats(), &parallelBounds,
                       UtilsPolygon::detail::Placement::Centered, {1, 2}) == result);
        FUZZ_CHECK(readable == 0 ||
                   std::memcmp(parallel.floats(), records.floats(), sizeof(float) * 12 * readable) == 0);
        FUZZ_CHECK(std::memcmp(&parallelBounds, &bounds, sizeof bounds) == 0);
    }
    fuzzing::CheckPlanes(records.data(), static_cast<int32_t>(readable), static_cast<int32_t>(size % 4));
    fuzzing::CheckApiLoad(UTILSPOLYGON_FORMAT_BINARY_STL, buffer, records.data(),
                          header < 0 && length >= kHeaderSize ? -1 : readable, bounds);

    // a buffer that holds every record its header promises reads the same with length 0, which
    // trusts the header
    if (header > 0 && header == readable)
    {
        fuzzing::SentinelRecords trusted(readable);
        UtilsPolygon::_MinMax trustedBounds = fuzzing::SentinelBounds();
        FUZZ_CHECK(library.GetArray(buffer.data, 0, trusted.floats(), &trustedBounds) == result);
        FUZZ_CHECK(std::memcmp(trusted.floats(), records.floats(), sizeof(float) * 12 * readable) == 0);
        FUZZ_CHECK(std::memcmp(&trustedBounds, &bounds, sizeof bounds) == 0);
    }
    return 0;
}
