// Wavefront OBJ reader: one forward pass driven by single bytes, polygons split as they are read.
#include "geometry/facet_passes.h"
#include "geometry/geometry.h"
#include "readers/fill_entry_points.h"
#include "readers/obj_vertex_table.h"
#include "readers/text_scan.h"
#include "simd.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

// The scan does not split lines into words. A few bytes switch per-line flags wherever they stand:
// "#" opens a comment, "f" makes a face line, "v" followed by a space makes a vertex line. On such
// a line every byte that follows a space and is not one starts a token (a corner or a coordinate).
// Only those bytes matter, so the scan jumps from one to the next and over the text of numbers.
namespace UtilsPolygon
{
namespace
{

using detail::Vec3;

template <char... Bytes> bool IsAnyOf(char c) { return ((c == Bytes) || ...); }

// The first byte in [p, end) that is one of `Bytes`, or end. Never reads at or past end.
template <char... Bytes> const char* FindAny(const char* p, const char* end)
{
    // the scan mostly stands on the byte it looks for already (the space after a number, a line
    // end), where a 16-byte search costs more than it saves
    if (p == end || IsAnyOf<Bytes...>(*p))
        return p;
#if UTILSPOLYGON_SSE2
    while (end - p >= 16)
    {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(Bytes)))), ...);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0)
            return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    while (p != end && !IsAnyOf<Bytes...>(*p))
        ++p;
    return p;
}

const char* SkipSpaces(const char* p, const char* end)
{
    while (p != end && *p == ' ')
        ++p;
    return p;
}

// The count works on 64 bytes at a time, one bit per byte, without a branch per line.
struct ByteMasks
{
    uint64_t spaces = 0, hashes = 0, lineEnds = 0, fs = 0;
};

// The masks of `count` (at most 64) bytes; the bits of the bytes past them stay clear.
ByteMasks ClassifyBytes(const char* p, int64_t count)
{
    ByteMasks m;
#if UTILSPOLYGON_SSE2
    if (count == 64)
    {
        for (int i = 0; i < 4; ++i)
        {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            auto maskOf = [&chunk](char c) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(c)); };
            auto bits = [i](__m128i hits)
            { return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hits))} << (16 * i); };
            m.spaces |= bits(maskOf(' '));
            m.hashes |= bits(maskOf('#'));
            m.lineEnds |= bits(_mm_or_si128(maskOf('\r'), maskOf('\n')));
            m.fs |= bits(maskOf('f'));
        }
        return m;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
    {
        const uint64_t bit = uint64_t{1} << i;
        m.spaces |= p[i] == ' ' ? bit : 0;
        m.hashes |= p[i] == '#' ? bit : 0;
        m.lineEnds |= IsAnyOf<'\r', '\n'>(p[i]) ? bit : 0;
        m.fs |= p[i] == 'f' ? bit : 0;
    }
    return m;
}

// For each set bit of `starts`, the bits from it up to and including the next bit of `resets`
// (or the end of the word, continued in the next word through `carry`). It is the carry of
// starts + ~resets: a start inside a run that is already on reads as clear, so a start's bit
// is set only when it is the first since the last reset. `starts` and `resets` are disjoint.
uint64_t RunsUntilReset(uint64_t starts, uint64_t resets, uint64_t& carry)
{
    const uint64_t open = ~resets;
    const uint64_t sum = starts + open;
    const uint64_t total = sum + carry;
    carry = (sum < open || total < sum) ? 1 : 0;
    return total ^ open;
}

int64_t CountBits64(uint64_t x)
{
#if defined(__POPCNT__)
    return std::popcount(x);
#else
    // without a popcount instruction in the baseline, std::popcount is a library call
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int64_t>((x * 0x0101010101010101u) >> 56);
#endif
}

// Count scan: the face lines' triangles, k - 2 for a line of k >= 3 corners. A line of k
// corners gives one triangle per corner from its third on, so the count is the number of
// corners that are neither the first nor the second of their line. The per-line flags become
// masks: a comment runs from a "#" to the line end, a face line from an "f" outside a comment.
int64_t CountFaceTriangles(const char* p, const char* end)
{
    int64_t total = 0;
    uint64_t spaceCarry = 0, commentCarry = 0, faceCarry = 0, firstCarry = 0, secondCarry = 0;
    while (p != end)
    {
        const int64_t count = end - p < 64 ? end - p : 64;
        const ByteMasks m = ClassifyBytes(p, count);
        const uint64_t valid = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        // token starts: not a space, after a space (the first byte of the buffer has none)
        const uint64_t starts = ~m.spaces & ((m.spaces << 1) | spaceCarry) & valid;
        spaceCarry = m.spaces >> 63;
        const uint64_t comment = RunsUntilReset(m.hashes, m.lineEnds, commentCarry);
        const uint64_t face = RunsUntilReset(m.fs & ~comment, m.lineEnds, faceCarry);
        // "#", a line end and "f" have their own rules before a token start's
        const uint64_t corners = starts & face & ~comment & ~(m.hashes | m.lineEnds | m.fs);
        const uint64_t laterCorners = corners & ~RunsUntilReset(corners, m.lineEnds, firstCarry);
        const uint64_t fromThird = laterCorners & ~RunsUntilReset(laterCorners, m.lineEnds, secondCarry);
        total += CountBits64(fromThird);
        p += count;
    }
    return total;
}

// Builds records from the corners of one face line at a time. The first two corners wait until
// the third arrives, so a line of fewer than three writes nothing and moves no bound.
class FaceWriter
{
  public:
    FaceWriter(_Triangle* triangles, int64_t recordCapacity) : out(triangles), capacity(recordCapacity) {}

    void StartLine() { cornerCount = 0; }

    // Returns false once `capacity` records are written: nothing later can be written or bounded.
    bool Place(Vec3 v)
    {
        if (cornerCount == 0)
            first = v;
        else if (cornerCount == 1)
            second = v;
        else if (cornerCount == 2)
        {
            // c1 c2 c3
            Extend(first);
            Extend(second);
            Extend(v);
            Write(first, second, v);
            third = v;
        }
        else
        {
            // the new corner, the previous record's v1, and c3: c4 c1 c3, c5 c4 c3, ...
            Extend(v);
            Write(v, first, third);
            first = v;
        }
        ++cornerCount;
        return written < capacity;
    }

    int64_t Written() const { return written; }
    const detail::RunningBounds& Bounds() const { return bounds; }

  private:
    void Extend(Vec3 v) { detail::ExtendBounds(bounds, v.x, v.y, v.z); }

    // The normal is left for the final pass, which computes every record's normal from the
    // vertices as placed here and centers them in the same pass over memory.
    void Write(Vec3 a, Vec3 b, Vec3 c)
    {
        out[written] = _Triangle{{0.0f, 0.0f, 0.0f}, {a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
        ++written;
    }

    _Triangle* out;
    int64_t capacity;
    int64_t written = 0;
    int64_t cornerCount = 0;
    Vec3 first{}, second{}, third{};
    detail::RunningBounds bounds;
};

// A corner whose text starts with a digit at `p`: what ScanLong gives, eight digits at a time.
const char* ScanCornerDigits(const char* p, const char* end, int64_t& reference)
{
    if (std::endian::native == std::endian::little && end - p >= 8)
    {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const int digits = detail::LeadingDigits(word);
        if (digits < 8)
        {
            reference = static_cast<int64_t>(detail::EightDigitsValue(word, digits));
            return p + digits;
        }
    }
    return detail::ScanLong(p, end, reference);
}

// Where the scan may resume after the number text [p, numberEnd) that starts a token: the text
// holds no space, "#" or line end, but "inf", hexadecimal digits and NaN payloads may hold an "f"
// (and a payload a "v"), which must still be seen.
const char* AfterNumber(const char* p, const char* numberEnd)
{
    const char* q = p + 1;
    while (q < numberEnd && !IsAnyOf<'f', 'v'>(*q))
        ++q;
    return q;
}

// Fill scan: vertex lines into `table`, face lines into `writer`, in one pass.
void FillFromText(const char* p, const char* end, detail::VertexTable& table, FaceWriter& writer)
{
    // A corner that starts with a TAB (after a space) reads the reference behind the whole run of
    // white space, and so does every later corner inside the same run: the run is skipped once,
    // not once per corner, which would be quadratic in a line of " \t \t \t ...".
    const char* blankRunEnd = nullptr;
    int64_t blankRunReference = 0;
    for (;;)
    {
        bool inFace = false, inVertexLine = false;
        int coordCount = 0;
        float coords[3] = {0.0f, 0.0f, 0.0f};
        writer.StartLine();

        // most lines start with their keyword and a space
        if (end - p >= 2 && p[1] == ' ' && IsAnyOf<'f', 'v'>(*p))
        {
            inFace = *p == 'f';
            inVertexLine = !inFace;
            ++p;
        }
        // neither flag yet: token starts do nothing, only the keyword bytes matter
        while (!inFace && !inVertexLine)
        {
            p = FindAny<'#', '\r', '\n', 'f', 'v'>(p, end);
            if (p == end || !IsAnyOf<'f', 'v'>(*p))
                break;
            if (*p == 'f')
                inFace = true;
            else if (end - p >= 2 && p[1] == ' ')
                inVertexLine = true;
            ++p;
        }

        // a face or vertex line: token starts are corners and coordinates
        while (inFace || inVertexLine)
        {
            // the common token: spaces, then a corner of digits on a face line or a plain decimal
            // on a vertex line; both texts hold no byte with a role, and "/" and digits behind a
            // corner (7/3/2, 7//2) are ordinary bytes
            if (p != end && *p == ' ' && inFace != inVertexLine)
            {
                const char* start = SkipSpaces(p + 1, end);
                if (start != end && inFace && detail::IsDigit(*start))
                {
                    int64_t reference;
                    p = ScanCornerDigits(start, end, reference);
                    if (!writer.Place(table.Resolve(reference)))
                        return;
                    while (p != end && (*p == '/' || detail::IsDigit(*p)))
                        ++p;
                    continue;
                }
                double value;
                const char* numberEnd =
                    start != end && inVertexLine ? detail::ScanPlainDecimal(start, end, value) : nullptr;
                if (numberEnd != nullptr)
                {
                    coords[coordCount++] = static_cast<float>(value);
                    p = numberEnd;
                    if (coordCount == 3)
                    {
                        p = FindAny<'\r', '\n'>(p, end);
                        break;
                    }
                    continue;
                }
            }
            p = FindAny<' ', '#', '\r', '\n', 'f', 'v'>(p, end);
            if (p == end || IsAnyOf<'#', '\r', '\n'>(*p))
                break;
            if (*p == 'f') // face keyword
            {
                inFace = true;
                ++p;
                continue;
            }
            if (*p == 'v') // vertex keyword, when a space follows
            {
                inVertexLine = inVertexLine || (end - p >= 2 && p[1] == ' ');
                ++p;
                continue;
            }
            p = SkipSpaces(p, end);
            if (p == end || IsAnyOf<'#', '\r', '\n', 'f', 'v'>(*p))
                continue; // not a token start: the bytes' own rules apply
            // a token start; a leading TAB or other white space is skipped by the conversions,
            // possibly across line ends, so only text that starts with a printable byte is jumped
            const bool jumpable = !detail::IsCSpace(*p);
            const char* next = p + 1;
            if (inFace)
            {
                int64_t reference = 0;
                const char* digitsEnd = p;
                if (jumpable)
                    digitsEnd = detail::ScanLong(p, end, reference);
                else
                {
                    if (p >= blankRunEnd)
                    {
                        blankRunEnd = p;
                        while (blankRunEnd != end && detail::IsCSpace(*blankRunEnd))
                            ++blankRunEnd;
                        detail::ScanLong(blankRunEnd, end, blankRunReference);
                    }
                    reference = blankRunReference;
                }
                if (!writer.Place(table.Resolve(reference)))
                    return;
                if (jumpable && !inVertexLine && digitsEnd > p)
                    next = digitsEnd; // a sign and digits: no byte with a role
            }
            if (inVertexLine)
            {
                double value;
                const char* numberEnd = detail::ScanDouble(p, end, value);
                coords[coordCount++] = static_cast<float>(value);
                if (coordCount == 3)
                {
                    // after the third coordinate only the line end counts
                    p = FindAny<'\r', '\n'>(next, end);
                    break;
                }
                if (jumpable && !inFace && numberEnd > p)
                    next = AfterNumber(p, numberEnd);
            }
            p = next;
        }

        // line end
        if (p != end && *p == '#')
            p = FindAny<'\r', '\n'>(p, end);
        if (inVertexLine && coordCount == 3)
            table.Append(Vec3{coords[0], coords[1], coords[2]});
        if (p == end)
            return;
        ++p;
    }
}

} // namespace

int64_t detail::CountObjTriangles(const char* buffer, int64_t length)
{
    return length <= 0 ? 0 : CountFaceTriangles(buffer, buffer + length);
}

int64_t detail::FillObj(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                        _MinMax* bounds, Placement placement)
{
    FaceWriter writer(triangles, capacity);
    if (length > 0 && capacity > 0)
    {
        detail::VertexTable table;
        FillFromText(buffer, buffer + length, table, writer);
    }
    float* const facets = reinterpret_cast<float*>(triangles);
    if (placement == Placement::Centered)
        detail::NormalizeAndCenterFacets(facets, writer.Written(), writer.Bounds());
    else
        detail::NormalizeFacets(facets, writer.Written());
    detail::WriteBounds(writer.Bounds(), bounds);
    return writer.Written();
}

int32_t LibraryOpenGL::GetCountTriangles_OBJ(const char* buffer, int64_t length)
{
    const int64_t total = detail::CountObjTriangles(buffer, length);
    // two bytes per corner at least, so only buffers beyond 4 GiB can reach the limit
    return total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(total);
}

float LibraryOpenGL::GetArray_OBJ(const char* buffer, int64_t length, _Triangle* triangles,
                                  int32_t triangleCount, _MinMax* bounds)
{
    // the host's storage for nine vertices per triangle; a negative size is a length error, raised
    // before anything is written, as any array of that size would raise it
    if (9 * int64_t{triangleCount} < 0)
        throw std::length_error("GetArray_OBJ: negative triangleCount");
    return static_cast<float>(
        detail::FillObj(buffer, length, triangles, triangleCount, bounds, detail::Placement::Centered));
}

} // namespace UtilsPolygon
