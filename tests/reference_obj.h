// A slow, literal OBJ scan: one byte per step, every rule tested in its order, the C library's
// strtod and strtol on a NUL-terminated copy for the numbers. Differential tests hold the
// library's jumping scan to it.
#pragma once

#include "reference_geometry.h"
#include "reference_strtod.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace reference
{

// Turns OBJ text into triangles by stepping through it byte by byte, with a few flags that last
// until the line ends. ObjCount adds up how many triangles the face lines give, and ObjFillScan
// builds them, stopping at the number its caller passes. In the fill, a vertex joins the table
// when its line ends, and a face token looks that table up as soon as it is read. Finished facets
// go into the result and widen the running bounds, which Center uses once the scan is over.
struct ObjFill
{
    int64_t written = 0;
    std::vector<float> facets; // 12 per record written
    float bounds[12] = {};
};

// A token begins at a byte other than a space that follows a space; a TAB starts nothing. The
// cursor must lie inside the text, so callers deal with the end first.
inline bool IsTokenStart(const std::string& text, int64_t cursor)
{
    return cursor >= 1 && text[static_cast<size_t>(cursor)] != ' ' &&
           text[static_cast<size_t>(cursor) - 1] == ' ';
}

inline int64_t ObjCount(const std::string& text)
{
    const int64_t length = static_cast<int64_t>(text.size());
    bool inComment = false, inFace = false;
    int64_t tokenCount = 0, total = 0;
    for (int64_t cursor = 0; cursor <= length; ++cursor)
    {
        const bool atEnd = cursor == length;
        const char b = atEnd ? '\0' : text[static_cast<size_t>(cursor)];
        if (!atEnd && b == '#')
            inComment = true;
        else if (atEnd || b == '\r' || b == '\n')
        {
            inComment = inFace = false;
            // A face of n corners splits into n - 2 triangles: "f 1 2 3 4" has 4 tokens and adds
            // 2. Tokens ahead of a "#" still count.
            if (tokenCount >= 3)
                total += tokenCount - 2;
            tokenCount = 0;
        }
        else if (inComment)
            continue;
        else if (b == 'f')
            inFace = true;
        else if (inFace && IsTokenStart(text, cursor))
            ++tokenCount;
    }
    return total;
}

inline ObjFill ObjFillScan(const std::string& text, int32_t triangleCount)
{
    using Vertex = std::array<float, 3>;
    const std::string terminated = text + '\0';
    const char* c = terminated.c_str();
    const int64_t length = static_cast<int64_t>(text.size());
    const int64_t capacity = std::max<int64_t>(triangleCount, 0);

    std::vector<Vertex> table;
    Bounds bounds;
    ObjFill result;
    bool inComment = false, inFace = false, inVertexLine = false;
    int64_t coordStarts[3] = {};
    int coordCount = 0;
    std::vector<Vertex> corners;

    auto resolve = [&](long n) -> Vertex
    {
        const int64_t count = static_cast<int64_t>(table.size());
        if (n >= 1 && n <= count)
            return table[static_cast<size_t>(n - 1)];
        // Negative numbers count back from the newest vertex: with 5 in the table, -1 gives index
        // 4 and -5 gives index 0.
        if (n < 0 && count + n + 1 >= 1)
            return table[static_cast<size_t>(count + n)];
        // Zero, a number out of range or a vertex defined further down gives the origin, so the
        // corner is kept and the facet count still matches ObjCount.
        return Vertex{0.0f, 0.0f, 0.0f};
    };
    auto emit = [&](const Vertex& v1, const Vertex& v2, const Vertex& v3)
    {
        float facet[12];
        std::copy(v1.begin(), v1.end(), facet + 3);
        std::copy(v2.begin(), v2.end(), facet + 6);
        std::copy(v3.begin(), v3.end(), facet + 9);
        Normal(facet + 3, facet + 6, facet + 9, facet);
        result.facets.insert(result.facets.end(), facet, facet + 12);
        ++result.written;
    };
    // the split table: c1 c2 c3, then c4 c1 c3, then c(i+2) c(i+1) c3
    auto lineEnd = [&]
    {
        const size_t k = corners.size();
        // k is unsigned, so k >= 3 has to be tested before k - 2, which would wrap on a line
        // without corners.
        for (size_t i = 0; k >= 3 && i < k - 2 && result.written < capacity; ++i)
        {
            if (i == 0)
            {
                bounds.Extend(corners[0].data());
                bounds.Extend(corners[1].data());
                bounds.Extend(corners[2].data());
                emit(corners[0], corners[1], corners[2]);
            }
            else if (i == 1)
            {
                bounds.Extend(corners[3].data());
                emit(corners[3], corners[0], corners[2]);
            }
            else
            {
                bounds.Extend(corners[i + 2].data());
                emit(corners[i + 2], corners[i + 1], corners[2]);
            }
        }
        corners.clear();
        // A line with fewer than three coordinates adds no vertex and so takes up no number in the
        // table.
        if (inVertexLine && coordCount == 3)
        {
            Vertex v;
            for (int a = 0; a < 3; ++a)
                v[static_cast<size_t>(a)] = static_cast<float>(Strtod(c + coordStarts[a], nullptr));
            table.push_back(v);
        }
        inComment = inFace = inVertexLine = false;
        coordCount = 0;
    };

    for (int64_t cursor = 0; length >= 0 && cursor <= length; ++cursor)
    {
        const bool atEnd = cursor == length;
        const char b = atEnd ? '\0' : text[static_cast<size_t>(cursor)];
        if (!atEnd && b == '#')
            inComment = true;
        else if (atEnd || b == '\r' || b == '\n')
            lineEnd();
        else if (inComment)
            continue;
        else if (inVertexLine && coordCount == 3)
            continue;
        else if (b == 'f')
            inFace = true;
        else if (b == 'v')
        {
            // The space is required, so "vn" and "vt" do not open a vertex line.
            if (cursor + 1 < length && text[static_cast<size_t>(cursor) + 1] == ' ')
                inVertexLine = true;
        }
        else if (!IsTokenStart(text, cursor))
            continue;
        else
        {
            // strtol stops at the slash, so "12/4/5" gives 12; a token without a leading number
            // gives 0 and resolves to the origin.
            if (inFace)
                corners.push_back(resolve(std::strtol(c + cursor, nullptr, 10)));
            // The index stays below 3, because a line that has its three coordinates skips its
            // remaining bytes above.
            if (inVertexLine)
                coordStarts[coordCount++] = cursor;
        }
    }
    Center(result.facets.data(), result.written, bounds, result.bounds);
    return result;
}

} // namespace reference
