// A heap block of exactly a buffer's size, for tests and fuzz targets: AddressSanitizer then
// reports a read of the byte at `length`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace testing_support
{

// A heap copy of exactly `size` bytes, so that AddressSanitizer flags any read past the end.
struct ExactBuffer
{
    explicit ExactBuffer(const std::string& bytes, size_t size) : data(new char[size]), length(size)
    {
        std::memcpy(data, bytes.data(), size);
    }
    explicit ExactBuffer(const std::string& bytes) : ExactBuffer(bytes, bytes.size()) {}
    // the fuzzer's bytes: libFuzzer's own copy may be followed by readable memory
    ExactBuffer(const uint8_t* bytes, size_t size) : data(new char[size]), length(static_cast<int64_t>(size))
    {
        if (size != 0)
            std::memcpy(data, bytes, size);
    }
    ~ExactBuffer() { delete[] data; }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;

    char* data;
    int64_t length;
};

} // namespace testing_support
