// Base64 (RFC 4648, with padding, no line breaks), as browsers' atob and Uint8Array.fromBase64 read it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace meshinfo
{

// Appends the encoding of `bytes` to `out`.
void AppendBase64(std::string& out, std::span<const uint8_t> bytes);

} // namespace meshinfo
