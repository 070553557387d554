// OBJ by statements: a keyword token, then its arguments, up to the line end that no "\" continues.
#include "readers/obj/standard_obj.h"

#include "geometry/facet_passes.h"
#include "readers/obj/obj_face_writer.h"
#include "readers/obj/obj_vertex_table.h"
#include "readers/text/byte_search.h"
#include "readers/text/text_scan.h"

#include <array>

namespace UtilsPolygon::detail
{
namespace
{

// Space, TAB, FF and VT separate tokens; CR and LF end the line; a "\\" may continue it. Every
// other byte belongs to a token: one table lookup per byte tells the two apart.
enum ByteKind : uint8_t
{
    kTokenByte,
    kSeparator,
    kLineEnd,
    kBackslash,
};

constexpr std::array<uint8_t, 256> kByteKinds = []
{
    std::array<uint8_t, 256> kinds{};
    for (const char c : {' ', '\t', '\f', '\v'})
        kinds[static_cast<unsigned char>(c)] = kSeparator;
    kinds['\n'] = kinds['\r'] = kLineEnd;
    kinds['\\'] = kBackslash;
    return kinds;
}();

inline uint8_t KindOf(char c) { return kByteKinds[static_cast<unsigned char>(c)]; }
inline bool IsSeparator(char c) { return KindOf(c) == kSeparator; }
inline bool IsLineEnd(char c) { return KindOf(c) == kLineEnd; }

// A "\" whose line ends after it (blanks may stand between): the next line continues this one.
// Returns the start of the next line, or nullptr.
inline const char* ContinuedLine(const char* p, const char* end)
{
    const char* q = p + 1;
    while (q != end && IsSeparator(*q))
        ++q;
    if (q == end)
        return q;
    if (!IsLineEnd(*q))
        return nullptr;
    return q + (*q == '\r' && q + 1 != end && q[1] == '\n' ? 2 : 1);
}

// To the next token start, or to the statement's end: a line end, a "#" or the end.
inline const char* SkipSeparators(const char* p, const char* end)
{
    for (;;)
    {
        while (p != end && IsSeparator(*p))
            ++p;
        if (p == end || *p != '\\')
            return p;
        const char* next = ContinuedLine(p, end);
        if (next == nullptr)
            return p;
        p = next;
    }
}

inline bool EndsStatement(const char* p, const char* end) { return p == end || IsLineEnd(*p) || *p == '#'; }

// A "#" opens a comment where a token would start; inside a token ("1.#IND") it is a byte of it.
inline const char* TokenEnd(const char* p, const char* end)
{
    for (; p != end; ++p)
    {
        const uint8_t kind = KindOf(*p);
        if (kind == kTokenByte)
            continue;
        if (kind != kBackslash || ContinuedLine(p, end) != nullptr)
            break;
    }
    return p;
}

// After a statement's last token: past its comment, if any, to its line end, token by token.
inline const char* FinishStatementByTokens(const char* p, const char* end)
{
    for (;;)
    {
        p = SkipSeparators(p, end);
        if (p == end || IsLineEnd(*p))
            return p;
        if (*p == '#')
        {
            while (p != end && !IsLineEnd(*p))
                ++p;
            return p;
        }
        p = TokenEnd(p, end);
    }
}

// The same, found with the byte search: the line end, unless blanks and a "\\" stand before it,
// where only the token by token reading tells a continuation from a comment's last byte.
inline const char* FinishStatement(const char* p, const char* end)
{
    const char* lineEnd = FindAny<'\r', '\n'>(p, end);
    const char* last = lineEnd;
    while (last != p && IsSeparator(last[-1]))
        --last;
    if (last != p && last[-1] == '\\')
        return FinishStatementByTokens(p, end);
    return lineEnd;
}

enum class Statement
{
    Vertex,
    Face,
    Part,
    Other,
};

// Calls onStatement(kind, argumentsStart) for each statement, which returns where the statement
// ends (at its line end or the end).
template <class OnStatement> void ForEachStatement(const char* p, const char* end, OnStatement&& onStatement)
{
    while (p != end)
    {
        p = SkipSeparators(p, end);
        if (p == end)
            return;
        if (IsLineEnd(*p))
        {
            ++p;
            continue;
        }
        const char* keywordEnd = TokenEnd(p, end);
        Statement kind = Statement::Other;
        if (keywordEnd - p == 1)
        {
            switch (*p)
            {
            case 'v': kind = Statement::Vertex; break; // "v x y z"
            case 'f': kind = Statement::Face; break;   // "f c1 c2 c3 ..."
            case 'g':                                  // "g name", "o name"
            case 'o': kind = Statement::Part; break;
            default: break;
            }
        }
        p = onStatement(kind, keywordEnd);
    }
}

// An OBJ reference: 1 to count names a vertex, -1 the last one read, -count the first.
inline bool NamesVertex(int64_t reference, int64_t count)
{
    return (reference >= 1 && reference <= count) || (reference < 0 && reference + count >= 0);
}

} // namespace

int64_t CountStandardObj(const char* buffer, int64_t length)
{
    int64_t total = 0;
    if (length <= 0)
        return 0;
    const char* const end = buffer + length;
    ForEachStatement(buffer, end,
                     [&](Statement kind, const char* p)
                     {
                         if (kind != Statement::Face)
                             return FinishStatement(p, end);
                         int64_t corners = 0;
                         for (p = SkipSeparators(p, end); !EndsStatement(p, end); p = SkipSeparators(p, end))
                         {
                             ++corners;
                             p = TokenEnd(p, end);
                         }
                         total += corners > 2 ? corners - 2 : 0;
                         return FinishStatement(p, end);
                     });
    return total;
}

StandardObjResult FillStandardObj(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                                  _MinMax* bounds, Placement placement)
{
    StandardObjResult result;
    FaceWriter writer(triangles, capacity);
    if (length > 0 && capacity > 0)
    {
        const char* const end = buffer + length;
        VertexTable table;
        std::vector<Vec3> corners;
        bool full = false;
        ForEachStatement(
            buffer, end,
            [&](Statement kind, const char* p)
            {
                const char* const statement = p;
                if (kind == Statement::Vertex)
                {
                    float c[3];
                    int n = 0;
                    for (p = SkipSeparators(p, end); n < 3 && !EndsStatement(p, end);
                         p = SkipSeparators(p, end))
                        p = TokenEnd(ScanFloat(p, end, c[n++]), end);
                    if (n == 3)
                        table.Append(Vec3{c[0], c[1], c[2]});
                }
                else if (kind == Statement::Face)
                {
                    corners.clear();
                    bool valid = true;
                    for (p = SkipSeparators(p, end); !EndsStatement(p, end); p = SkipSeparators(p, end))
                    {
                        int64_t reference;
                        p = TokenEnd(ScanLong(p, end, reference), end);
                        if (!NamesVertex(reference, table.Count()))
                            valid = false;
                        else if (valid)
                            corners.push_back(table.Resolve(reference));
                    }
                    if (!valid)
                    {
                        if (result.skippedFaces++ == 0)
                            result.firstSkippedOffset = statement - buffer;
                    }
                    else if (corners.size() >= 3 && full)
                        result.overflowed = true;
                    else if (corners.size() >= 3)
                    {
                        writer.StartLine();
                        for (size_t i = 0; i < corners.size() && !result.overflowed; ++i)
                            if (!writer.Place(corners[i]))
                            {
                                // the count gave room for every face: another one means other bytes
                                full = true;
                                result.overflowed = i + 1 < corners.size();
                            }
                    }
                }
                else if (kind == Statement::Part)
                {
                    if (!result.parts.empty())
                        result.parts.back().recordCount = writer.Written() - result.parts.back().firstRecord;
                    else if (writer.Written() > 0)
                        result.parts.push_back(ObjPart{0, 0, 0, writer.Written()});
                    const char* first = SkipSeparators(p, end);
                    const char* last = first;
                    while (last != end && !IsLineEnd(*last) && !(*last == '#' && IsSeparator(last[-1])))
                        ++last;
                    while (last != first && IsSeparator(last[-1]))
                        --last;
                    result.parts.push_back(ObjPart{first - buffer, last - buffer, writer.Written(), 0});
                }
                return FinishStatement(p, end);
            });
        if (!result.parts.empty())
            result.parts.back().recordCount = writer.Written() - result.parts.back().firstRecord;
    }
    result.records = writer.Written();
    float* const facets = reinterpret_cast<float*>(triangles);
    if (placement == Placement::Centered)
        NormalizeAndCenterFacets(facets, result.records, writer.Bounds());
    else
        NormalizeFacets(facets, result.records);
    WriteBounds(writer.Bounds(), bounds);
    return result;
}

} // namespace UtilsPolygon::detail
