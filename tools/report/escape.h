// File names and excerpts of files made safe to print: as a terminal line, or as a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace meshinfo
{

// For a terminal: valid UTF-8 is kept; control bytes (newlines included), DEL and bytes that are
// not UTF-8 become escapes (\n, \t, \r, \xNN), so one name stays on one line.
std::string Printable(std::string_view text);

// A quoted JSON string, always valid UTF-8: bytes that are not UTF-8 become U+FFFD (the
// replacement character), control bytes become \n, \t, \r or \u00NN.
std::string JsonString(std::string_view text);

// The longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8 character.
std::string_view Utf8Prefix(std::string_view text, size_t limit);

} // namespace meshinfo
