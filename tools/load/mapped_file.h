// A whole file mapped read-only into memory, so that large models are not copied before reading.
#pragma once

#include <cstdint>
#include <string>

namespace meshinfo
{

class MappedFile
{
  public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    // Maps `path`. On failure returns false and leaves a sentence for a person in `error`
    // ("no such file", "is a directory", "is empty", ...).
    bool Open(const std::string& path, std::string& error);

    const char* data() const { return data_; }
    int64_t size() const { return size_; }

  private:
    void Release();

    const char* data_ = nullptr;
    int64_t size_ = 0;
};

} // namespace meshinfo
