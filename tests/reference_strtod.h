// The C library's strtod as the C standard words it: the number conversion of the literal
// references and of the conversion tests' oracle.
#pragma once

#include <cstdlib>

namespace reference
{

// No conversion returns zero. MinGW-w64's strtod returns -0 after a lone minus sign ("-", "-.x"),
// which glibc, the library and the standard do not.
inline double Strtod(const char* text, char** end)
{
    char* stop = nullptr;
    const double value = std::strtod(text, &stop);
    if (end != nullptr)
        *end = stop;
    return stop == text ? 0.0 : value;
}

} // namespace reference
