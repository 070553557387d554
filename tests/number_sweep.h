// Exhaustive sweeps of the number conversion: every string up to a length over an alphabet of the
// bytes that play a role in a C number, each compared with the C library's strtod, alone and
// through both text readers against their literal references.
#pragma once

#include "readers/text/text_scan.h"
#include "reference_obj.h"
#include "reference_stl_ascii.h"
#include "reference_strtod.h"
#include "test_support.h"
#include "utilspolygon/LibraryOpenGL.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace number_sweep
{

// Digits, signs, point, the exponent and prefix letters, the hexadecimal letters, the letters of
// inf, infinity and nan in both cases, the parentheses and underscore of nan(chars), space and TAB.
constexpr std::string_view kFullAlphabet = "0123456789+-.eEpPxXabcdfABCDFintyINTY()_ \t";
// For six bytes: one case of each letter, fewer digits.
constexpr std::string_view kShortAlphabet = "019+-.epPxXadfinty()_ \t";
// For five bytes through the readers: the bytes that start, continue or end a number there.
constexpr std::string_view kReaderAlphabet = "09+-.exXpdfinaN( \t";
// For longer strings: the bytes of hexadecimal floats and their exponents.
constexpr std::string_view kHexAlphabet = "01f.+-pPx";

// Worker threads for a sweep: the machine's cores, at most eight.
inline unsigned SweepThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (n > 8 ? 8 : n);
}

inline uint64_t BitsOf(double d) { return std::bit_cast<uint64_t>(d); }

inline uint32_t BitsOf(float f) { return std::bit_cast<uint32_t>(f); }

// One conversion of `size` bytes at `text` (NUL-terminated at text[size] for strtod) against
// strtod: value bit for bit (NaNs included, glibc's payloads too), end position, and the float
// narrowing. The library reads a copy followed by a digit, so a read past its end would change
// what it reads. Returns an empty string when everything agrees.
inline std::string CompareWithStrtod(const char* text, size_t size)
{
    char guarded[64];
    std::memcpy(guarded, text, size);
    guarded[size] = '5';
    char* oracleEnd = nullptr;
    const double expected = reference::Strtod(text, &oracleEnd);
    const char* last = guarded + size;
    double value = 1234.5;
    const char* end = UtilsPolygon::detail::ScanDouble(guarded, last, value);
    float narrowed = 1234.5f;
    const char* floatEnd = UtilsPolygon::detail::ScanFloat(guarded, last, narrowed);
#if defined(_WIN32)
    // MinGW-w64's strtod reads the characters of nan(...) its own way: any NaN will do there
    if (expected != expected && value != value &&
        std::string_view(text, size).find('(') != std::string_view::npos)
        value = expected;
#endif
    if (BitsOf(value) != BitsOf(expected))
        return "value " + std::to_string(value) + " instead of strtod's " + std::to_string(expected);
    if (end - guarded != oracleEnd - text)
        return "ends after " + std::to_string(end - guarded) + " bytes instead of strtod's " +
               std::to_string(oracleEnd - text);
    if (BitsOf(narrowed) != BitsOf(static_cast<float>(expected)) || floatEnd != end)
        return "ScanFloat differs from ScanDouble";
    return {};
}

// The text alone, ending where the buffer ends, and followed by bytes that continue no number (so
// that the eight-bytes-at-a-time path, which needs bytes behind the number, reads it too).
inline std::string CheckConversion(std::string_view text)
{
    constexpr std::string_view kTail = "#########";
    char terminated[64];
    if (text.size() + kTail.size() + 2 > sizeof terminated)
        return "text too long for the sweep";
    std::memcpy(terminated, text.data(), text.size());
    terminated[text.size()] = '\0';
    std::string what = CompareWithStrtod(terminated, text.size());
    if (!what.empty())
        return what + " (at the buffer end)";
    std::memcpy(terminated + text.size(), kTail.data(), kTail.size());
    terminated[text.size() + kTail.size()] = '\0';
    what = CompareWithStrtod(terminated, text.size() + kTail.size());
    return what.empty() ? what : what + " (followed by other bytes)";
}

inline bool StlMatchesReference(const std::string& text)
{
    const testing_support::ExactBuffer heap(text);
    UtilsPolygon::LibraryOpenGL library;
    const int32_t count = library.GetCountTriangles_ASCII(heap.data, heap.length);
    if (count != reference::StlAsciiCount(heap.data, heap.length))
        return false;
    const size_t floats = 12 * static_cast<size_t>(count + 1);
    std::vector<float> facets(floats, 7.0f), expected(floats, 7.0f);
    float bounds[12] = {}, expectedBounds[12] = {};
    const int32_t fill = library.GetArray_ASCII(heap.data, heap.length,
                                                reinterpret_cast<UtilsPolygon::_Triangle*>(facets.data()),
                                                reinterpret_cast<UtilsPolygon::_MinMax*>(bounds));
    const int64_t expectedFill =
        reference::StlAsciiFill(heap.data, heap.length, expected.data(), expectedBounds);
    return fill == expectedFill && testing_support::SameFloats(facets.data(), expected.data(), floats) &&
           testing_support::SameFloats(bounds, expectedBounds, 12);
}

inline bool ObjMatchesReference(const std::string& text)
{
    const testing_support::ExactBuffer heap(text);
    UtilsPolygon::LibraryOpenGL library;
    const int32_t count = library.GetCountTriangles_OBJ(heap.data, heap.length);
    if (count != reference::ObjCount(text))
        return false;
    const int32_t capacity = std::max(count, 1);
    std::vector<float> facets(12 * static_cast<size_t>(capacity), 7.0f);
    float bounds[12] = {};
    const float written = library.GetArray_OBJ(heap.data, heap.length,
                                               reinterpret_cast<UtilsPolygon::_Triangle*>(facets.data()),
                                               capacity, reinterpret_cast<UtilsPolygon::_MinMax*>(bounds));
    const reference::ObjFill expected = reference::ObjFillScan(text, capacity);
    return written == static_cast<float>(expected.written) &&
           testing_support::SameFloats(facets.data(), expected.facets.data(), expected.facets.size()) &&
           testing_support::SameFloats(bounds, expected.bounds, 12);
}

// The text as an ASCII STL coordinate (inside a facet, and as the last bytes of the buffer) and as
// an OBJ coordinate and corner (inside a file, and as the last bytes), each through the library
// and the literal reference. Returns an empty string when all agree.
inline std::string CheckReaders(std::string_view text)
{
    const std::string s(text);
    const std::string head = "solid t\n facet normal 0 0 1\n  outer loop\n";
    if (!StlMatchesReference(head + "   vertex " + s + " 2 3\n   vertex 4 5 6\n   vertex 7 8 9\n  endloop\n"))
        return "ASCII STL coordinate inside the file";
    if (!StlMatchesReference(head + "   vertex 1 2 3\n   vertex 4 5 6\n   vertex 7 8 " + s))
        return "ASCII STL coordinate at the buffer end";
    if (!ObjMatchesReference("v " + s + " 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n"))
        return "OBJ coordinate inside the file";
    if (!ObjMatchesReference("v 4 5 6\nv 7 8 9\nv 1 2 3\nv 1 2 " + s + "\nf 1 2 " + s))
        return "OBJ corner and coordinate at the buffer end";
    return {};
}

struct Report
{
    uint64_t strings = 0;
    std::vector<std::string> failures; // the first few, as "text": what differs
};

// Every string of exactly `length` bytes over `alphabet`, spread over `threads` threads by their
// first byte; with `readers` set, each also goes through CheckReaders.
inline Report Sweep(std::string_view alphabet, size_t length, bool readers, unsigned threads)
{
    Report report;
    std::mutex lock;
    std::atomic<size_t> nextFirst{0};
    std::atomic<uint64_t> strings{0};
    auto work = [&]
    {
        std::string text(length, alphabet[0]);
        std::vector<size_t> digits(length, 0);
        for (size_t first; (first = nextFirst++) < (length == 0 ? 1 : alphabet.size());)
        {
            uint64_t count = 0;
            if (length > 0)
            {
                text[0] = alphabet[first];
                std::fill(digits.begin() + 1, digits.end(), 0);
                for (size_t k = 1; k < length; ++k)
                    text[k] = alphabet[0];
            }
            for (;;)
            {
                ++count;
                std::string what = CheckConversion(text);
                if (what.empty() && readers)
                    what = CheckReaders(text);
                if (!what.empty())
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (report.failures.size() < 20)
                        report.failures.push_back('"' + text + "\": " + what);
                }
                // the next string, the last byte fastest
                size_t k = length;
                while (k > 1 && ++digits[k - 1] == alphabet.size())
                {
                    digits[k - 1] = 0;
                    text[k - 1] = alphabet[0];
                    --k;
                }
                if (k <= 1)
                    break;
                text[k - 1] = alphabet[digits[k - 1]];
            }
            strings += count;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    report.strings = strings;
    return report;
}

} // namespace number_sweep
