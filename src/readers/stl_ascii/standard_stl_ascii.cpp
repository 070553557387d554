// ASCII STL by its grammar: solids of facets, each facet a fixed sequence of white space separated
// tokens, keywords in any letter case, every coordinate one whole number token.
#include "readers/stl_ascii/standard_stl_ascii.h"

#include "geometry/facet_passes.h"
#include "readers/text/text_scan.h"

namespace UtilsPolygon::detail
{
namespace
{

using Cause = StandardStlRejection::Cause;

// Space, TAB, LF, VT, FF and CR: the bytes 9 to 13 and 32.
inline bool IsStlSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

inline const char* SkipSpace(const char* p, const char* end)
{
    while (p != end && IsStlSpace(*p))
        ++p;
    return p;
}

inline const char* TokenEnd(const char* p, const char* end)
{
    while (p != end && !IsStlSpace(*p))
        ++p;
    return p;
}

inline const char* LineEnd(const char* p, const char* end)
{
    while (p != end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// Is the token at p the keyword `lower` (lower-case letters), in any letter case? Setting bit 5
// maps only the two cases of a letter onto its lower case, so no other byte matches.
template <size_t N> inline bool IsKeyword(const char* p, const char* end, const char (&lower)[N])
{
    constexpr int64_t size = N - 1;
    if (end - p < size)
        return false;
    for (int64_t i = 0; i < size; ++i)
        if ((p[i] | 0x20) != lower[i])
            return false;
    return p + size == end || IsStlSpace(p[size]);
}

// The keyword `lower` at p moves the grammar on to `next`.
template <size_t N>
inline bool Accept(const char*& p, const char* end, const char (&lower)[N], StlExpect next, StlExpect& expect)
{
    if (!IsKeyword(p, end, lower))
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

} // namespace

int64_t StandardStlCapacity(int64_t length) { return length <= 0 ? 0 : length / 80 + 1; }

const char* ScanStandardStl(const char* buffer, const char* p, const char* stop, const char* end,
                            StandardStlState& state, const StandardStlOutput& out,
                            StandardStlRejection& rejection)
{
    // a local copy, so that the stores into the records cannot alias the state
    StandardStlState s = state;
    auto reject = [&](Cause cause, const char* at)
    {
        rejection.cause = cause;
        rejection.expected = s.expect;
        rejection.offset = at - buffer;
        rejection.vertexCount = s.vertex;
    };
    for (;;)
    {
        p = SkipSpace(p, end);
        if (p >= stop)
            break;
        switch (s.expect)
        {
        case StlExpect::Coordinate:
        {
            double value;
            const char* numberEnd = ScanDouble(p, end, value);
            // a number holds no white space, so it is the whole token when white space follows
            if (numberEnd == p || (numberEnd != end && !IsStlSpace(*numberEnd)))
            {
                reject(Cause::NotANumber, p);
                state = s;
                return p;
            }
            s.corners[3 * (s.vertex - 1) + s.count] = static_cast<float>(value);
            p = numberEnd;
            if (++s.count < 3)
                continue;
            s.count = 0;
            if (s.vertex < 3)
            {
                s.expect = StlExpect::Vertex;
                continue;
            }
            s.expect = StlExpect::EndLoop;
            if (s.records >= out.capacity)
            {
                reject(Cause::Full, p);
                state = s;
                return p;
            }
            const float* c = s.corners;
            ExtendBounds(s.running, c[0], c[1], c[2]);
            ExtendBounds(s.running, c[3], c[4], c[5]);
            ExtendBounds(s.running, c[6], c[7], c[8]);
            out.triangles[s.records] =
                _Triangle{{0.0f, 0.0f, 0.0f}, {c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]}};
            ++s.records;
            continue;
        }
        case StlExpect::Vertex:
            if (Accept(p, end, "vertex", StlExpect::Coordinate, s.expect))
            {
                ++s.vertex;
                s.count = 0;
                continue;
            }
            reject(IsKeyword(p, end, "endloop") ? Cause::ShortLoop : Cause::UnexpectedToken, p);
            break;
        case StlExpect::EndLoop:
            if (Accept(p, end, "endloop", StlExpect::EndFacet, s.expect))
                continue;
            reject(IsKeyword(p, end, "vertex") ? Cause::LongLoop : Cause::UnexpectedToken, p);
            break;
        case StlExpect::EndFacet:
            if (Accept(p, end, "endfacet", StlExpect::FacetOrEnd, s.expect))
                continue;
            reject(Cause::UnexpectedToken, p);
            break;
        case StlExpect::FacetOrEnd:
            if (Accept(p, end, "facet", StlExpect::Normal, s.expect))
                continue;
            if (IsKeyword(p, end, "endsolid"))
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
            reject(IsKeyword(p, end, "solid") ? Cause::SolidInSolid : Cause::UnexpectedToken, p);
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
            p = TokenEnd(p, end);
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
            if (IsKeyword(p, end, "solid"))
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

namespace
{

// The end of a read: a file may end between solids or inside its last solid; anywhere else it ends
// in the middle of a facet.
void FinishRead(const char* buffer, int64_t length, const StandardStlState& state, StandardStlResult& result)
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
    (void)buffer;
    result.records = state.records;
    if (!result.solids.empty() && !result.solids.back().closed)
        result.solids.back().recordCount = state.records - result.solids.back().firstRecord;
}

} // namespace

StandardStlResult FillStandardStlAscii(const char* buffer, int64_t length, _Triangle* triangles,
                                       int64_t capacity, _MinMax* bounds, Placement placement, int threads,
                                       int64_t chunkSize)
{
    (void)threads;
    (void)chunkSize;
    StandardStlResult result;
    StandardStlState state;
    const char* const end = buffer + (length > 0 ? length : 0);
    const StandardStlOutput out{triangles, capacity, &result.solids};
    ScanStandardStl(buffer, buffer, end, end, state, out, result.rejection);
    FinishRead(buffer, length, state, result);
    if (result.records < 0)
        return result;
    WriteFacetsInPlace(reinterpret_cast<float*>(triangles), result.records, state.running, placement);
    WriteBounds(state.running, bounds);
    return result;
}

} // namespace UtilsPolygon::detail
