// Whole-file reading with POSIX calls: open non-blocking, fstat, then read to the end.
#include "load/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace meshinfo
{
namespace
{

// What a non-regular file is, for the message.
const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Closes the descriptor on every return path of the reader. Copying is deleted because two owners
// would close the same number twice.
class Descriptor
{
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads until `capacity` bytes are in or the file ends; -1 with errno on an I/O error.
int64_t ReadUpTo(int fd, char* into, int64_t capacity)
{
    int64_t done = 0;
    while (done < capacity)
    {
        // One call asks for at most 1 GiB, since systems limit the size of a single read. A file
        // of 2.5 GiB takes at least three rounds.
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(capacity - done, int64_t{1} << 30));
        const ssize_t n = read(fd, into + done, chunk);
        // A signal interrupted the call before it delivered bytes, so the same read is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        // A read may return fewer bytes than asked for. The loop goes on behind them, so a result
        // below capacity means the end of the file, which both callers rely on.
        done += n;
    }
    return done;
}

// The result carries no data and size 0, so bytes read before the failure are dropped.
FileBytes Failure(ReadError error, std::string message)
{
    FileBytes result;
    result.error = error;
    result.message = std::move(message);
    return result;
}

// Returns null instead of throwing when memory is short, so callers must test the pointer. The
// bytes are not initialised.
std::unique_ptr<char[]> Allocate(int64_t size)
{
    return std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<size_t>(std::max<int64_t>(size, 1))]);
}

std::string Bytes(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// A file whose size says nothing (0 for the files of /proc): read in growing blocks to its end.
FileBytes ReadUnsized(int fd)
{
    FileBytes result;
    int64_t capacity = 64 * 1024;
    result.data = Allocate(capacity);
    while (result.data != nullptr)
    {
        const int64_t n = ReadUpTo(fd, result.data.get() + result.size, capacity - result.size);
        if (n < 0)
            return Failure(ReadError::ReadFailed,
                           std::string("cannot read the file: ") + std::strerror(errno));
        result.size += n;
        // Space left over means the file has ended. A file of exactly 65536 bytes fills the first
        // block, so the block is doubled and the next read of 0 bytes ends the loop here.
        if (result.size < capacity)
            return result;
        std::unique_ptr<char[]> larger = Allocate(capacity * 2);
        if (larger != nullptr)
            std::memcpy(larger.get(), result.data.get(), static_cast<size_t>(result.size));
        // When the larger block could not be had, this stores null, which ends the loop and leads
        // to the out-of-memory failure below. Until this line both blocks exist, so growing needs
        // room for three times the old capacity.
        result.data = std::move(larger);
        capacity *= 2;
    }
    return Failure(ReadError::OutOfMemory, "not enough memory for a copy of the file");
}

} // namespace

FileBytes ReadModelFile(const std::string& path)
{
    // O_NOCTTY keeps a terminal device named by mistake from becoming the controlling terminal,
    // and O_CLOEXEC keeps the descriptor out of programs started later.
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return Failure(ReadError::CannotOpen, std::string("cannot read the file: ") + std::strerror(errno));
    struct stat info;
    // Asks the open descriptor, not the path, so the file examined is the one read even if the
    // path is replaced meanwhile.
    if (fstat(fd.get(), &info) != 0)
        return Failure(ReadError::CannotOpen, std::string("cannot read the file: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return Failure(ReadError::NotAFile, std::string("is ") + KindOf(info.st_mode) + ", not a model file");

    FileBytes result = info.st_size == 0 ? ReadUnsized(fd.get()) : FileBytes{};
    if (info.st_size > 0)
    {
        const int64_t expected = static_cast<int64_t>(info.st_size);
        result.data = Allocate(expected);
        if (result.data == nullptr)
            return Failure(ReadError::OutOfMemory,
                           "not enough memory for a copy of the file (" + Bytes(expected) + ")");
        // Reading stops at the size seen by fstat, so bytes appended since then are left out
        // without an error.
        result.size = ReadUpTo(fd.get(), result.data.get(), expected);
        if (result.size < 0)
            return Failure(ReadError::ReadFailed,
                           std::string("cannot read the file: ") + std::strerror(errno));
        if (result.size < expected)
            return Failure(ReadError::Changed, "the file shrank while it was read: it had " +
                                                   Bytes(expected) + " when opened, and only " +
                                                   Bytes(result.size) + " could be read");
    }
    // The error is tested first because a failed ReadUnsized also has size 0 and would otherwise
    // be reported as an empty file.
    if (result.error == ReadError::None && result.size == 0)
        return Failure(ReadError::Empty, "is empty (0 bytes)");
    return result;
}

} // namespace meshinfo
