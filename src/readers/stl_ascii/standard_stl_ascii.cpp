// ASCII STL by its grammar: solids of facets, each facet a fixed sequence of white space separated
// tokens, keywords in any letter case, every coordinate one whole number token.
#include "readers/stl_ascii/standard_stl_ascii.h"

#include "geometry/geometry.h"
#include "readers/text/text_scan.h"

namespace UtilsPolygon::detail
{
namespace
{

using Cause = StandardStlRejection::Cause;

inline const char* LineEnd(const char* p, const char* end)
{
    while (p != end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// The keyword `lower` at p moves the grammar on to `next`.
template <size_t N>
inline bool Accept(const char*& p, const char* end, const char (&lower)[N], StlExpect next, StlExpect& expect)
{
    if (!IsStlKeyword(p, end, lower))
        return false;
    p += N - 1;
    expect = next;
    return true;
}

// The name of a solid: the rest of its line, without the white space around it.
StlSolid OpenSolid(const char* buffer, const char* nameStart, const char* lineEnd, int64_t firstRecord)
{
    const char* first = nameStart;
    while (first != lineEnd && IsStlSpace(*first))
        ++first;
    const char* last = lineEnd;
    while (last != first && IsStlSpace(last[-1]))
        --last;
    StlSolid solid;
    solid.nameBegin = first - buffer;
    solid.nameEnd = last - buffer;
    solid.firstRecord = firstRecord;
    return solid;
}

// One coordinate token at p: its value, and the end of the token, or nullptr where the token is not
// entirely a number (a number holds no white space, so it is the whole token when white space or
// the end follows).
inline const char* ReadCoordinateToken(const char* p, const char* end, float& value)
{
    double wide;
    const char* numberEnd = ScanDouble(p, end, wide);
    if (numberEnd == p || (numberEnd != end && !IsStlSpace(*numberEnd)))
        return nullptr;
    value = static_cast<float>(wide);
    return numberEnd;
}

template <size_t N> inline const char* Keyword(const char* p, const char* end, const char (&lower)[N])
{
    p = SkipStlSpace(p, end);
    return IsStlKeyword(p, end, lower) ? p + N - 1 : nullptr;
}

// Where the twelve value tokens of a facet (the normal's three, then the nine coordinates) begin
// and end.
struct FacetSlots
{
    const char* begin[12];
    const char* end[12];
};

// The short path of the common facet: from its "facet" at p, every token in its place, the last
// one starting before `stop`. Returns the end of its "endfacet" with the nine coordinates read and
// the value tokens' places in `slots`, or nullptr for anything else, which the grammar's
// token-by-token path then reads (and, where it must, rejects with its place).
inline const char* ReadWholeFacet(const char* p, const char* stop, const char* end, float* corners,
                                  FacetSlots& slots)
{
    p = Keyword(p + 5, end, "normal");
    for (int i = 0; i < 3 && p != nullptr; ++i)
    {
        p = SkipStlSpace(p, end);
        slots.begin[i] = p;
        p = p == end ? nullptr : StlTokenEnd(p, end);
        slots.end[i] = p;
    }
    if (p != nullptr)
        p = Keyword(p, end, "outer");
    if (p != nullptr)
        p = Keyword(p, end, "loop");
    for (int i = 0; i < 9 && p != nullptr; ++i)
    {
        if (i % 3 == 0)
            p = Keyword(p, end, "vertex");
        if (p != nullptr)
        {
            p = SkipStlSpace(p, end);
            slots.begin[3 + i] = p;
            p = ReadCoordinateToken(p, end, corners[i]);
            slots.end[3 + i] = p;
        }
    }
    if (p != nullptr)
        p = Keyword(p, end, "endloop");
    if (p == nullptr)
        return nullptr;
    p = SkipStlSpace(p, end);
    return p < stop && IsStlKeyword(p, end, "endfacet") ? p + 8 : nullptr;
}

// The bytes between the value tokens of the last facet read whole: most files write every facet
// with the same keywords and the same white space, so the next facet is read by comparing its
// gaps with these and reading only its values. Bytes equal to a facet's gaps hold the same
// keywords in the same order, so a facet that matches is one the token-by-token grammar accepts,
// with the same values.
class FacetLayout
{
  public:
    // Learns the gaps of the facet from `facet` (its "facet") to `facetEnd` (after its "endfacet").
    void Learn(const char* facet, const char* facetEnd, const FacetSlots& slots)
    {
        valid = false;
        const char* from = facet + 5;
        for (int i = 0; i <= 12; ++i)
        {
            const char* to = i < 12 ? slots.begin[i] : facetEnd;
            if (to - from > kMaxGap)
                return;
            length[i] = static_cast<uint8_t>(to - from);
            std::memcpy(gap[i], from, static_cast<size_t>(to - from));
            from = i < 12 ? slots.end[i] : nullptr;
        }
        valid = true;
    }

    // The facet whose "facet" is at p, read as the learnt one where its gaps are the same bytes
    // and its endfacet starts before `stop`: the end of its "endfacet", or nullptr.
    const char* Read(const char* p, const char* stop, const char* end, float* corners) const
    {
        if (!valid)
            return nullptr;
        p += 5;
        for (int i = 0; i < 12; ++i)
        {
            const int64_t n = length[i];
            // the gap, and a token right after it
            if (end - p <= n || std::memcmp(p, gap[i], static_cast<size_t>(n)) != 0 || IsStlSpace(p[n]))
                return nullptr;
            p += n;
            p = i < 3 ? StlTokenEnd(p, end) : ReadCoordinateToken(p, end, corners[i - 3]);
            if (p == nullptr)
                return nullptr;
        }
        // the last gap ends with the whole "endfacet"
        const int64_t n = length[12];
        if (end - p < n || std::memcmp(p, gap[12], static_cast<size_t>(n)) != 0 || p + n - 8 >= stop)
            return nullptr;
        p += n;
        return p == end || IsStlSpace(*p) ? p : nullptr;
    }

  private:
    static constexpr int64_t kMaxGap = 48;
    bool valid = false;
    uint8_t length[13] = {};
    char gap[13][kMaxGap];
};

// The record of a complete facet with its normal, its vertices into the bounds in order; false
// when the array is full.
inline bool WriteRecord(StandardStlState& s, const StandardStlOutput& out)
{
    if (s.records >= out.capacity)
        return false;
    const float* c = s.corners;
    ExtendBounds(s.running, c[0], c[1], c[2]);
    ExtendBounds(s.running, c[3], c[4], c[5]);
    ExtendBounds(s.running, c[6], c[7], c[8]);
    const Vec3 n = FacetNormal(Vec3{c[0], c[1], c[2]}, Vec3{c[3], c[4], c[5]}, Vec3{c[6], c[7], c[8]});
    out.triangles[s.records] =
        _Triangle{{n.x, n.y, n.z}, {c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]}};
    ++s.records;
    return true;
}

} // namespace

int64_t StandardStlCapacity(int64_t length) { return length <= 0 ? 0 : length / 80 + 1; }

const char* ScanStandardStl(const char* buffer, const char* p, const char* stop, const char* end,
                            StandardStlState& state, const StandardStlOutput& out,
                            StandardStlRejection& rejection)
{
    // a local copy, so that the stores into the records cannot alias the state
    StandardStlState s = state;
    FacetLayout layout;
    auto reject = [&](Cause cause, const char* at)
    {
        rejection.cause = cause;
        rejection.expected = s.expect;
        rejection.offset = at - buffer;
        rejection.vertexCount = cause == Cause::ShortLoop ? s.vertex : 0;
    };
    for (;;)
    {
        p = SkipStlSpace(p, end);
        if (p >= stop)
            break;
        switch (s.expect)
        {
        case StlExpect::Coordinate:
        {
            const char* tokenEnd = ReadCoordinateToken(p, end, s.corners[3 * (s.vertex - 1) + s.count]);
            if (tokenEnd == nullptr)
            {
                reject(Cause::NotANumber, p);
                state = s;
                return p;
            }
            p = tokenEnd;
            if (++s.count < 3)
                continue;
            s.count = 0;
            if (s.vertex < 3)
            {
                s.expect = StlExpect::Vertex;
                continue;
            }
            s.expect = StlExpect::EndLoop;
            if (!WriteRecord(s, out))
            {
                reject(Cause::Full, p);
                state = s;
                return p;
            }
            continue;
        }
        case StlExpect::Vertex:
            if (Accept(p, end, "vertex", StlExpect::Coordinate, s.expect))
            {
                ++s.vertex;
                s.count = 0;
                continue;
            }
            reject(IsStlKeyword(p, end, "endloop") ? Cause::ShortLoop : Cause::UnexpectedToken, p);
            break;
        case StlExpect::EndLoop:
            if (Accept(p, end, "endloop", StlExpect::EndFacet, s.expect))
                continue;
            reject(IsStlKeyword(p, end, "vertex") ? Cause::LongLoop : Cause::UnexpectedToken, p);
            break;
        case StlExpect::EndFacet:
            if (Accept(p, end, "endfacet", StlExpect::FacetOrEnd, s.expect))
                continue;
            reject(Cause::UnexpectedToken, p);
            break;
        case StlExpect::FacetOrEnd:
            if (IsStlKeyword(p, end, "facet") && s.records < out.capacity)
            {
                const char* facetEnd = layout.Read(p, stop, end, s.corners);
                if (facetEnd == nullptr)
                {
                    FacetSlots slots;
                    facetEnd = ReadWholeFacet(p, stop, end, s.corners, slots);
                    if (facetEnd != nullptr)
                        layout.Learn(p, facetEnd, slots);
                }
                if (facetEnd != nullptr)
                {
                    WriteRecord(s, out);
                    p = facetEnd;
                    continue;
                }
            }
            if (Accept(p, end, "facet", StlExpect::Normal, s.expect))
                continue;
            if (IsStlKeyword(p, end, "endsolid"))
            {
                // a solid opened before this piece of the text is closed by the one who stitches
                if (!out.solids->empty() && !out.solids->back().closed)
                {
                    StlSolid& solid = out.solids->back();
                    solid.closed = true;
                    solid.recordCount = s.records - solid.firstRecord;
                }
                else
                    out.solids->push_back(StlSolid{-1, -1, s.records, 0, true});
                s.expect = StlExpect::Solid;
                p = LineEnd(p + 8, end); // the name, if any, repeats the solid's
                continue;
            }
            reject(IsStlKeyword(p, end, "solid") ? Cause::SolidInSolid : Cause::UnexpectedToken, p);
            break;
        case StlExpect::Normal:
            if (Accept(p, end, "normal", StlExpect::NormalValue, s.expect))
            {
                s.count = 0;
                continue;
            }
            reject(Cause::UnexpectedToken, p);
            break;
        case StlExpect::NormalValue:
            // the file's normal is not used (every normal is computed from the vertices), so its
            // values are skipped as tokens, whatever an exporter wrote for a degenerate facet
            p = StlTokenEnd(p, end);
            if (++s.count == 3)
                s.expect = StlExpect::Outer;
            continue;
        case StlExpect::Outer:
            if (Accept(p, end, "outer", StlExpect::Loop, s.expect))
                continue;
            reject(Cause::UnexpectedToken, p);
            break;
        case StlExpect::Loop:
            if (Accept(p, end, "loop", StlExpect::Vertex, s.expect))
            {
                s.vertex = 0;
                continue;
            }
            reject(Cause::UnexpectedToken, p);
            break;
        case StlExpect::Solid:
            if (IsStlKeyword(p, end, "solid"))
            {
                const char* lineEnd = LineEnd(p + 5, end);
                out.solids->push_back(OpenSolid(buffer, p + 5, lineEnd, s.records));
                s.expect = StlExpect::FacetOrEnd;
                p = lineEnd;
                continue;
            }
            reject(Cause::UnexpectedToken, p);
            break;
        }
        // every case that does not continue has rejected the token at p
        state = s;
        return p;
    }
    state = s;
    return p;
}

void FinishStandardStl(int64_t length, const StandardStlState& state, StandardStlResult& result)
{
    if (result.rejection.cause == Cause::None)
    {
        const bool between = state.expect == StlExpect::Solid && !result.solids.empty();
        if (!between && state.expect != StlExpect::FacetOrEnd)
            result.rejection = StandardStlRejection{Cause::UnexpectedEnd, state.expect, length, state.vertex};
    }
    if (result.rejection.cause != Cause::None)
    {
        result.records = -1;
        return;
    }
    result.records = state.records;
    if (!result.solids.empty() && !result.solids.back().closed)
        result.solids.back().recordCount = state.records - result.solids.back().firstRecord;
}

StandardStlResult FillStandardStlAsciiSerial(const char* buffer, int64_t length, _Triangle* triangles,
                                             int64_t capacity, _MinMax* bounds, Placement placement)
{
    StandardStlResult result;
    StandardStlState state;
    const char* const end = buffer + (length > 0 ? length : 0);
    const StandardStlOutput out{triangles, capacity, &result.solids};
    ScanStandardStl(buffer, buffer, end, end, state, out, result.rejection);
    FinishStandardStl(length, state, result);
    if (result.records >= 0)
        PlaceStandardStl(triangles, result.records, state.running, bounds, placement);
    return result;
}

void PlaceStandardStl(_Triangle* triangles, int64_t records, const RunningBounds& running, _MinMax* bounds,
                      Placement placement)
{
    if (placement == Placement::Centered)
        CenterModel(reinterpret_cast<float*>(triangles), records, running, bounds);
    else
        WriteBounds(running, bounds);
}

} // namespace UtilsPolygon::detail
