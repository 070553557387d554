// Floats in reprs: the shortest decimal that reads back as the same float, as numpy prints a float32.
#pragma once

#include <charconv>
#include <string>

namespace utilspolygon_python
{

inline std::string ShortestText(float value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

} // namespace utilspolygon_python
