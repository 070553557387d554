// Read-only memory mapping of a model file (POSIX).
#include "load/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace meshinfo
{

MappedFile::~MappedFile() { Release(); }

// Emptying the source leaves one owner for the mapping, so the source's destructor unmaps nothing.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    // Without this test a move onto itself would release its own mapping and end up empty.
    if (this != &other)
    {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MappedFile::Release()
{
    // munmap needs the length as well as the address, so size_ must stay the length that was
    // mapped.
    if (data_ != nullptr)
        munmap(const_cast<char*>(data_), static_cast<size_t>(size_));
    data_ = nullptr;
    size_ = 0;
}

bool MappedFile::Open(const std::string& path, std::string& error)
{
    // The previous mapping goes first, so pointers into it end here even when the new file cannot
    // be opened.
    Release();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0)
    {
        error = std::strerror(errno);
        close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode))
    {
        error = "is a directory, not a model file";
        close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        error = "is not a regular file (pipes and devices cannot be mapped)";
        close(fd);
        return false;
    }
    // mmap refuses a length of 0, so an empty file gets its own message before the call.
    if (info.st_size == 0)
    {
        error = "is empty (0 bytes)";
        close(fd);
        return false;
    }
    void* mapping = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // Saved at once because close may overwrite errno before the message is built.
    const int mapError = errno;
    close(fd); // the mapping keeps the file's pages reachable on its own
    if (mapping == MAP_FAILED)
    {
        error = std::string("cannot be mapped into memory: ") + std::strerror(mapError);
        return false;
    }
    // The readers walk the bytes once from the front.
    madvise(mapping, static_cast<size_t>(info.st_size), MADV_SEQUENTIAL);
    // The members are set only after the mapping succeeded, so a failed Open leaves the object
    // empty.
    data_ = static_cast<const char*>(mapping);
    size_ = static_cast<int64_t>(info.st_size);
    return true;
}

} // namespace meshinfo
