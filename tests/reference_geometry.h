// A slow, literal transcription of the facet-normal, bounds and centering rules, one rounded
// operation per statement, for differential tests against the library's optimised code.
#pragma once

#include <cmath>
#include <cstdint>

namespace reference
{

// Computes facet normals, bounding boxes and centered vertices in plain float steps. A caller
// passes the vertices to Bounds::Extend first and then hands the finished box to Center, which
// shifts them in place; Normal stands alone. Splitting or joining the statements could change the
// rounding, and with it the bits.
inline void Normal(const float* v1, const float* v2, const float* v3, float* normal)
{
    float u[3], w[3];
    for (int i = 0; i < 3; ++i)
    {
        u[i] = v2[i] - v1[i];
        w[i] = v3[i] - v2[i];
    }
    float products[6];
    products[0] = u[1] * w[2];
    products[1] = u[2] * w[1];
    products[2] = u[2] * w[0];
    products[3] = u[0] * w[2];
    products[4] = u[0] * w[1];
    products[5] = u[1] * w[0];
    float n[3];
    n[0] = products[0] - products[1];
    n[1] = products[2] - products[3];
    n[2] = products[4] - products[5];
    float squares[3];
    for (int i = 0; i < 3; ++i)
        squares[i] = n[i] * n[i];
    float sum = squares[0] + squares[1];
    sum = sum + squares[2];
    const float length = sqrtf(sum);
    // A facet without area, or one whose squares underflow to zero, gets a zero normal instead of
    // a division by zero.
    if (length == 0.0f)
    {
        normal[0] = normal[1] = normal[2] = 0.0f;
        return;
    }
    for (int i = 0; i < 3; ++i)
        normal[i] = n[i] / length;
}

struct Bounds
{
    // Starts inside out, so the first finite point sets both ends; a NaN fails both comparisons
    // and is skipped.
    float smallest[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float largest[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    void Extend(const float* p)
    {
        for (int a = 0; a < 3; ++a)
        {
            if (p[a] < smallest[a])
                smallest[a] = p[a];
            if (p[a] > largest[a])
                largest[a] = p[a];
        }
    }
};

// Moves the vertices of `count` 12-float facets and fills the twelve bounds floats.
inline void Center(float* facets, int64_t count, const Bounds& bounds, float* out)
{
    float half[3];
    for (int a = 0; a < 3; ++a)
    {
        // For a box from 2 to 10 half is 4, so 2 moves to -4 and 10 to 4.
        const float extent = bounds.largest[a] - bounds.smallest[a];
        half[a] = extent * 0.5f;
    }
    for (int64_t t = 0; t < count; ++t)
        for (int v = 0; v < 3; ++v)
            for (int a = 0; a < 3; ++a)
            {
                // Skips the three normal floats: facet 1, vertex 2, axis 0 is float 21.
                float& p = facets[12 * t + 3 + 3 * v + a];
                const float moved = p - bounds.smallest[a];
                p = moved - half[a];
            }
    for (int a = 0; a < 3; ++a)
    {
        // The first six floats hold the centered box, the last six the box before the move,
        // largest before smallest on each axis.
        out[2 * a] = half[a];
        out[2 * a + 1] = -half[a];
        out[6 + 2 * a] = bounds.largest[a];
        out[6 + 2 * a + 1] = bounds.smallest[a];
    }
}

} // namespace reference
