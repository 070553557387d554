// Generated text models for the parallel benchmarks: the same layouts as bench_obj.cpp's height
// field and bench_stl_ascii.cpp's exporter text, at a chosen size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace text_models
{

// A height field of columns x rows vertices with six-decimal coordinates, as two triangles per
// cell: 1001 x 501 gives 10^6 triangles in about 37 MB.
inline std::string ObjHeightField(int columns, int rows)
{
    std::string text;
    text.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows) * 75);
    char line[160];
    uint32_t state = 12345;
    auto jitter = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    };
    text += "# generated height field\no field\n";
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", c * 0.01 + 0.001 * jitter(),
                          r * 0.01 + 0.001 * jitter(), 2.0 * jitter());
            text += line;
        }
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c)
        {
            const int a = r * columns + c + 1, b = a + 1, d = a + columns, e = d + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, e, a, e, d);
            text += line;
        }
    return text;
}

// Typical exporter output: a named solid, indented keywords, %e numbers, about 254 bytes a facet.
inline std::string StlAsciiExporterText(int facetCount)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-150.0f, 150.0f);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    std::string out = "solid generated_part\n";
    out.reserve(static_cast<size_t>(facetCount) * 270);
    char line[160];
    for (int t = 0; t < facetCount; ++t)
    {
        std::snprintf(line, sizeof line, "  facet normal %e %e %e\n    outer loop\n",
                      static_cast<double>(component(rng)), static_cast<double>(component(rng)),
                      static_cast<double>(component(rng)));
        out += line;
        for (int v = 0; v < 3; ++v)
        {
            std::snprintf(line, sizeof line, "      vertex %e %e %e\n", static_cast<double>(coordinate(rng)),
                          static_cast<double>(coordinate(rng)), static_cast<double>(coordinate(rng)));
            out += line;
        }
        out += "    endloop\n  endfacet\n";
    }
    out += "endsolid generated_part\n";
    return out;
}

} // namespace text_models
