// A slow, literal transcription of the ASCII STL rules, one byte per step, with the C library's
// strtod as the number conversion, for differential tests against the library's skipping scan.
#pragma once

#include "reference_geometry.h"
#include "reference_strtod.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace reference
{

inline int64_t StlAsciiCount(const char* buffer, int64_t length)
{
    int64_t count = 0;
    for (int64_t j = 0; j + 1 < length; ++j)
        if (buffer[j] == 'o' && buffer[j + 1] == 'u')
            ++count;
    return count;
}

// `facets` holds 12 floats per record; the result is the record count or -1.
inline int64_t StlAsciiFill(const char* buffer, int64_t length, float* facets, float* bounds)
{
    if (length < 1)
        return -1;
    bool accepted = false;
    for (int64_t i = 1; i + 13 <= length && !accepted; ++i)
    {
        const char before = buffer[i - 1];
        accepted = std::memcmp(buffer + i, "facet normal ", 13) == 0 &&
                   (before == '\r' || before == '\n' || before == '\t' || before == ' ');
    }
    if (!accepted)
        return -1;

    // strtod stops at the NUL that ends the copy exactly where the buffer ends; a NUL inside the
    // buffer stops it just as well, since no number contains one
    const std::string text(buffer, static_cast<size_t>(length));
    int64_t facetIndex = -1;
    bool inLoop = false, inVertex = false, afterSpace = false;
    int64_t vertexNumber = 0, coordNumber = 0;
    float* vertexSlot = nullptr;
    Bounds running;
    for (int64_t cursor = 0; cursor <= length - 2; ++cursor)
    {
        const char b = buffer[cursor];
        if (inLoop && b == 'd')
        {
            inLoop = inVertex = afterSpace = false;
            if (vertexNumber != 3)
                return -1;
            vertexNumber = 0;
        }
        else if (inVertex)
        {
            if (b == ' ')
                afterSpace = true;
            else if (afterSpace)
            {
                ++coordNumber;
                const float value = static_cast<float>(Strtod(text.c_str() + cursor, nullptr));
                if (vertexNumber >= 1 && vertexNumber <= 3)
                    vertexSlot = facets + 12 * facetIndex + 3 * vertexNumber;
                if (coordNumber <= 3)
                    vertexSlot[coordNumber - 1] = value;
                afterSpace = false;
                if (coordNumber == 3)
                {
                    inVertex = false;
                    coordNumber = 0;
                    if (vertexNumber == 3)
                    {
                        float* facet = facets + 12 * facetIndex;
                        running.Extend(facet + 3);
                        running.Extend(facet + 6);
                        running.Extend(facet + 9);
                        Normal(facet + 3, facet + 6, facet + 9, facet);
                    }
                }
            }
        }
        else if (inLoop && b == 'x')
        {
            inVertex = true;
            ++vertexNumber;
        }
        else if (b == 'o' && buffer[cursor + 1] == 'u')
        {
            ++facetIndex;
            // an opened record starts as +0 in all twelve floats
            std::fill(facets + 12 * facetIndex, facets + 12 * facetIndex + 12, 0.0f);
            inLoop = true;
            vertexNumber = 0;
        }
    }
    Center(facets, facetIndex + 1, running, bounds);
    return facetIndex + 1;
}

} // namespace reference
