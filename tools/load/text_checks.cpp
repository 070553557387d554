// Byte scans over text models, bounded by [data, data + size).
#include "load/text_checks.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace meshinfo
{
namespace
{

// Scans a text model's bytes for facet keywords and for letter pairs that open stray records, to
// help explain what a reader made of the file. The scans share no state and need no terminating
// NUL, as each is bounded by `size`. Find reports a missing word as `size`, which its callers test
// with `< size`.
bool IsStlDelimiter(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

bool MatchesAt(const char* data, int64_t size, int64_t p, std::string_view word)
{
    // The length is checked before the bytes are compared, so a word cut off by the end of the
    // buffer does not match and nothing past it is read.
    return size - p >= static_cast<int64_t>(word.size()) &&
           std::memcmp(data + p, word.data(), word.size()) == 0;
}

// Finds `word` from `from`; returns size when absent.
int64_t Find(const char* data, int64_t size, int64_t from, std::string_view word)
{
    const std::string_view text(data, static_cast<size_t>(size));
    const size_t at = text.find(word, static_cast<size_t>(from));
    return at == std::string_view::npos ? size : static_cast<int64_t>(at);
}

} // namespace

bool HasAcceptedFacetNormal(const char* data, int64_t size)
{
    // A match at 0 has no byte before it to test, so the search starts at 1. In an empty buffer
    // that is past the end and finds nothing.
    for (int64_t p = Find(data, size, 1, "facet normal "); p < size;
         p = Find(data, size, p + 1, "facet normal "))
        if (IsStlDelimiter(data[p - 1]))
            return true;
    return false;
}

int64_t CountFacetNormalKeywords(const char* data, int64_t size)
{
    // any case: the scan reads "FACET NORMAL" facets too, by their single bytes
    constexpr std::string_view kKeyword = "facet normal";
    int64_t total = 0;
    for (int64_t p = 0; p + static_cast<int64_t>(kKeyword.size()) <= size; ++p)
    {
        size_t i = 0;
        // Setting bit 0x20 maps an ASCII capital to its small letter, 'F' (0x46) to 'f' (0x66),
        // and leaves the keyword's space as it is.
        while (i < kKeyword.size() && (data[p + static_cast<int64_t>(i)] | 0x20) == (kKeyword[i] | 0x20))
            ++i;
        total += i == kKeyword.size();
    }
    return total;
}

bool HasUpperCaseFacetNormal(const char* data, int64_t size)
{
    return Find(data, size, 0, "FACET NORMAL") < size;
}

StrayRecordOpeners FindStrayRecordOpeners(const char* data, int64_t size)
{
    StrayRecordOpeners found;
    int64_t line = 1;
    int64_t lineStart = 0;
    for (int64_t p = 0; p + 1 < size; ++p)
    {
        if (data[p] == '\n')
        {
            // Only LF counts, so a CR LF pair is one line end.
            ++line;
            lineStart = p + 1;
            continue;
        }
        // "solid mouse" is counted once, at its "ou"; an "outer loop" is passed over.
        if (data[p] != 'o' || data[p + 1] != 'u' || MatchesAt(data, size, p, "outer loop"))
            continue;
        if (found.total++ == 0)
        {
            int64_t end = p;
            while (end < size && data[end] != '\n' && data[end] != '\r')
                ++end;
            int64_t begin = lineStart;
            // This stops at `p` at the latest, because the byte there is an 'o'.
            while (begin < end && (data[begin] == ' ' || data[begin] == '\t'))
                ++begin;
            found.firstLine = line;
            // at most 60 bytes, not ending inside a UTF-8 character
            int64_t cut = std::min<int64_t>(end, begin + 60);
            // A UTF-8 character has at most three continuation bytes, hence three steps. If a
            // two-byte character covers offsets 59 and 60, the cut moves from 60 to 59 and the
            // character is dropped whole. A line that fits has cut == end and is left alone.
            for (int steps = 0; steps < 3 && cut > begin && cut < end &&
                                (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80;
                 ++steps)
                --cut;
            found.firstText.assign(data + begin, static_cast<size_t>(cut - begin));
        }
    }
    return found;
}

} // namespace meshinfo
