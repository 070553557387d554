// Whole-file reads with plain read calls: unlike a mapping, memory that the library owns cannot
// vanish when another process shortens the file, so no read can raise SIGBUS.
#include "api/file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <vector>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace UtilsPolygon::detail
{
namespace
{

#if defined(_WIN32)
using StatBuffer = struct _stat64;
// The path is UTF-8, whatever the process's code page.
int OpenForReading(const char* path)
{
    const int wideSize = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (wideSize <= 0)
    {
        errno = ENOENT;
        return -1;
    }
    std::vector<wchar_t> wide(static_cast<size_t>(wideSize));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), wideSize);
    return _wopen(wide.data(), _O_RDONLY | _O_BINARY);
}
int StatOf(int fd, StatBuffer* info) { return _fstat64(fd, info); }
// Only the open itself tells a Windows path's kind here.
bool StatOfPath(const char*, StatBuffer*) { return false; }
int64_t ReadSome(int fd, char* into, int64_t size)
{
    const unsigned int chunk = size > (1 << 30) ? (1u << 30) : static_cast<unsigned int>(size);
    return _read(fd, into, chunk);
}
void CloseFile(int fd) { _close(fd); }
#else
using StatBuffer = struct stat;
// O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one; it
// changes nothing for the regular files that are read afterwards.
int OpenForReading(const char* path) { return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }
int StatOf(int fd, StatBuffer* info) { return fstat(fd, info); }
bool StatOfPath(const char* path, StatBuffer* info) { return stat(path, info) == 0; }
int64_t ReadSome(int fd, char* into, int64_t size)
{
    const size_t chunk = size > (int64_t{1} << 30) ? (size_t{1} << 30) : static_cast<size_t>(size);
    return static_cast<int64_t>(read(fd, into, chunk));
}
void CloseFile(int fd) { close(fd); }
#endif

struct FileCloser
{
    int fd;
    ~FileCloser() { CloseFile(fd); }
};

std::string KindOf(const StatBuffer& info)
{
    const auto mode = info.st_mode;
    if ((mode & S_IFMT) == S_IFDIR)
        return "is a directory, not a model file";
#if defined(S_IFIFO)
    if ((mode & S_IFMT) == S_IFIFO)
        return "is a FIFO (named pipe), not a regular file";
#endif
#if defined(S_IFSOCK)
    if ((mode & S_IFMT) == S_IFSOCK)
        return "is a socket, not a regular file";
#endif
    if ((mode & S_IFMT) == S_IFCHR)
        return "is a character device, not a regular file";
#if defined(S_IFBLK)
    if ((mode & S_IFMT) == S_IFBLK)
        return "is a block device, not a regular file";
#endif
    return "is not a regular file";
}

// strerror may format unknown codes into a shared buffer; the library keeps no shared state.
std::string ErrorText(int error)
{
    switch (error)
    {
    case ENOENT: return "no such file or directory";
    case EACCES: return "permission denied";
    case EPERM: return "operation not permitted";
    case ENOTDIR: return "a part of the path is not a directory";
    case ENAMETOOLONG: return "the name is too long";
    case ELOOP: return "too many symbolic links";
    case EMFILE:
    case ENFILE: return "too many open files";
    case EIO: return "input/output error";
    case EISDIR: return "is a directory";
    case ENOMEM: return "not enough memory";
    case EINVAL: return "invalid argument";
    case ENXIO: return "no such device or address";
    case ENODEV: return "no such device";
    case EBUSY: return "device or resource busy";
    case EAGAIN: return "resource temporarily unavailable";
#if defined(EOVERFLOW)
    case EOVERFLOW: return "the file is too large for this system";
#endif
    case EFBIG: return "the file is too large";
    default: return "system error " + std::to_string(error);
    }
}

// A directory is the one kind that has a system error of its own (EISDIR).
ApiError NotRegular(const StatBuffer& info)
{
    const bool directory = (info.st_mode & S_IFMT) == S_IFDIR;
    ApiError error = Failure(UTILSPOLYGON_UNREADABLE, "the file " + KindOf(info));
    error.systemError = directory ? EISDIR : 0;
    return error;
}

// errno is read first: building the message may change it.
ApiError ReadFailure()
{
    const int readError = errno;
    return SystemFailure(readError, "the file cannot be read: " + ErrorText(readError));
}

} // namespace

ApiError ReadWholeFile(const char* path, FileBytes& bytes)
{
    const int fd = OpenForReading(path);
    if (fd < 0)
    {
        const int openError = errno;
        // a socket cannot be opened at all (ENXIO): say what it is rather than the code
        StatBuffer kind;
        if (openError != ENOENT && StatOfPath(path, &kind) && (kind.st_mode & S_IFMT) != S_IFREG)
            return NotRegular(kind);
        return SystemFailure(openError, "the file cannot be opened: " + ErrorText(openError));
    }
    const FileCloser closer{fd};
    StatBuffer info;
    if (StatOf(fd, &info) != 0)
    {
        const int statError = errno;
        return SystemFailure(statError, "the file cannot be examined: " + ErrorText(statError));
    }
    if ((info.st_mode & S_IFMT) != S_IFREG)
        return NotRegular(info);
    const int64_t size = static_cast<int64_t>(info.st_size);
    if (size == 0)
    {
        // the files of /proc and /sys say they hold 0 bytes and produce their text when read
        char first;
        int64_t got;
        do
            got = ReadSome(fd, &first, 1);
        while (got < 0 && errno == EINTR);
        if (got > 0)
            return Failure(UTILSPOLYGON_UNREADABLE,
                           "the file says it holds 0 bytes but has content (a file of /proc or /sys?); the "
                           "library reads files whose size is known");
        // /proc/self/mem and the like: not empty, but unreadable from the start
        if (got < 0)
            return ReadFailure();
        return Failure(UTILSPOLYGON_EMPTY, "the file is empty (0 bytes)");
    }

    bytes.data = AllocateRecords<char>(size);
    if (bytes.data == nullptr)
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY,
                       "not enough memory to read the file (" + std::to_string(size) + " bytes)");
    int64_t done = 0;
    while (done < size)
    {
        const int64_t got = ReadSome(fd, bytes.data.get() + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadFailure();
        if (got == 0)
            return Failure(UTILSPOLYGON_CHANGED_WHILE_READ,
                           "the file shrank while it was read: " + std::to_string(size) +
                               " bytes when opened, " + std::to_string(done) + " when the read ended");
        done += got;
    }
    // one byte more means the file grew: the bytes read may mix two versions of it
    char extra;
    int64_t more;
    do
        more = ReadSome(fd, &extra, 1);
    while (more < 0 && errno == EINTR);
    if (more > 0)
        return Failure(UTILSPOLYGON_CHANGED_WHILE_READ,
                       "the file grew while it was read: " + std::to_string(size) +
                           " bytes when opened, more at the end");
    bytes.size = size;
    return ApiError{};
}

} // namespace UtilsPolygon::detail
