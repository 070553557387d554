// File names and excerpts of files made safe to print: as a terminal line, HTML text or a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace meshinfo
{

// For a terminal: valid UTF-8 is kept; control bytes (newlines included), DEL and bytes that are
// not UTF-8 become escapes (\n, \t, \r, \xNN), so one name stays on one line.
std::string Printable(std::string_view text);

// For HTML text or a quoted attribute value: Printable's text with &, <, >, " and ' as character
// references, so that a name shows as written and never becomes markup.
std::string HtmlText(std::string_view text);

// A quoted JSON string, always valid UTF-8: each ill-formed sequence becomes one U+FFFD (the
// replacement character, as Python's and the WHATWG decoders replace them), control bytes become
// \n, \t, \r or \u00NN.
std::string JsonString(std::string_view text);

} // namespace meshinfo
