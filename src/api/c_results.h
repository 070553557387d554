// Errors into the C interface's records, and no exception out of it: shared by its source files.
#pragma once

#include "api/api_types.h"
#include "api/progress.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace UtilsPolygon::detail
{

inline void CopyText(char* out, size_t size, const std::string& text)
{
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}

inline utilspolygon_status Report(const ApiError& e, utilspolygon_error* error)
{
    if (error != nullptr)
    {
        error->code = e.code;
        error->system_error = e.systemError;
        error->line = e.line;
        CopyText(error->message, sizeof error->message, e.message);
    }
    return e.code;
}

// The same from a fixed sentence, allocating nothing: what the paths out of memory report with.
inline utilspolygon_status ReportText(utilspolygon_status code, const char* message,
                                      utilspolygon_error* error)
{
    if (error != nullptr)
    {
        error->code = code;
        error->system_error = 0;
        error->line = 0;
        const size_t n = std::min(std::strlen(message), sizeof error->message - 1);
        std::memcpy(error->message, message, n);
        std::memset(error->message + n, 0, sizeof error->message - n);
    }
    return code;
}

// Runs `body`, which returns an ApiError; no exception leaves the library, also when memory has
// run out for good (the handlers allocate nothing).
template <class Body> utilspolygon_status Guarded(utilspolygon_error* error, Body&& body)
{
    try
    {
        return Report(body(), error);
    }
    catch (const ProgressCancelled&)
    {
        return ReportText(UTILSPOLYGON_CANCELLED, "cancelled by the progress callback", error);
    }
    catch (const std::bad_alloc&)
    {
        return ReportText(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory", error);
    }
    catch (const std::length_error&)
    {
        return ReportText(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory", error);
    }
    catch (...)
    {
        return ReportText(UTILSPOLYGON_OUT_OF_MEMORY, "an internal failure", error);
    }
}

// The frame of an entry point that hands back one new object through `out`: *out is cleared first,
// so a failure never leaves the caller an old pointer; a null `out` is refused with `noPlace`; the
// rest is as Guarded.
template <class T, class Body>
utilspolygon_status GuardedNew(T** out, const char* noPlace, utilspolygon_error* error, Body&& body)
{
    if (out != nullptr)
        *out = nullptr;
    return Guarded(error,
                   [&]
                   {
                       if (out == nullptr)
                           return Failure(UTILSPOLYGON_INVALID_ARGUMENT, noPlace);
                       return body();
                   });
}

} // namespace UtilsPolygon::detail
