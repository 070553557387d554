// Whole-file reads with plain read calls: unlike a mapping, memory that the library owns cannot
// vanish when another process shortens the file, so no read can raise SIGBUS.
#include "api/file_reader.h"

#include "threads/task_pool.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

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
// A read at an offset that leaves the file position alone and may run on several threads at once.
int64_t ReadSomeAt(int fd, char* into, int64_t size, int64_t offset)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const DWORD chunk = size > (1 << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (ReadFile(handle, into, chunk, &got, &at))
        return static_cast<int64_t>(got);
    if (GetLastError() == ERROR_HANDLE_EOF)
        return 0;
    errno = EIO;
    return -1;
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
int64_t ReadSomeAt(int fd, char* into, int64_t size, int64_t offset)
{
    const size_t chunk = size > (int64_t{1} << 30) ? (size_t{1} << 30) : static_cast<size_t>(size);
    return static_cast<int64_t>(pread(fd, into, chunk, static_cast<off_t>(offset)));
}
void CloseFile(int fd) { close(fd); }
#endif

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

OpenedFile::~OpenedFile()
{
    if (fd >= 0)
        CloseFile(fd);
}

ApiError OpenedFile::Open(const char* path)
{
    fd = OpenForReading(path);
    if (fd < 0)
    {
        const int openError = errno;
        // a socket cannot be opened at all (ENXIO): say what it is rather than the code
        StatBuffer kind;
        if (openError != ENOENT && StatOfPath(path, &kind) && (kind.st_mode & S_IFMT) != S_IFREG)
            return NotRegular(kind);
        return SystemFailure(openError, "the file cannot be opened: " + ErrorText(openError));
    }
    StatBuffer info;
    if (StatOf(fd, &info) != 0)
    {
        const int statError = errno;
        return SystemFailure(statError, "the file cannot be examined: " + ErrorText(statError));
    }
    if ((info.st_mode & S_IFMT) != S_IFREG)
        return NotRegular(info);
    size = static_cast<int64_t>(info.st_size);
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
    return ApiError{};
}

ApiError OpenedFile::ReadAt(int64_t offset, char* into, int64_t count) const
{
    int64_t done = 0;
    while (done < count)
    {
        const int64_t got = ReadSomeAt(fd, into + done, count - done, offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadFailure();
        if (got == 0)
            return Failure(UTILSPOLYGON_CHANGED_WHILE_READ,
                           "the file shrank while it was read: " + std::to_string(size) +
                               " bytes when opened, " + std::to_string(offset + done) +
                               " when the read ended");
        done += got;
    }
    return ApiError{};
}

ApiError OpenedFile::CheckNotGrown() const
{
    // one byte more means the file grew: the bytes read may mix two versions of it
    char extra;
    int64_t more;
    do
        more = ReadSomeAt(fd, &extra, 1, size);
    while (more < 0 && errno == EINTR);
    if (more > 0)
        return Failure(UTILSPOLYGON_CHANGED_WHILE_READ,
                       "the file grew while it was read: " + std::to_string(size) +
                           " bytes when opened, more at the end");
    return ApiError{};
}

FileTextSource::FileTextSource(const OpenedFile& opened, int64_t window, Progress* watcher, int readings)
    : TextSource(opened.Size(), window > 0 ? window : kTextWindowBytes), file(opened),
      progress(watcher != nullptr && watcher->Watched() ? watcher : nullptr),
      readTotal(opened.Size() > INT64_MAX / std::max(readings, 1) ? INT64_MAX
                                                                  : opened.Size() * std::max(readings, 1)),
      caller(std::this_thread::get_id())
{
}

void FileTextSource::ReportStart()
{
    if (progress == nullptr)
        return;
    progress->ResetPosted();
    progress->Report(UTILSPOLYGON_PROGRESS_READ, 0, readTotal);
}

void FileTextSource::ReportEnd()
{
    if (progress != nullptr)
        progress->Report(UTILSPOLYGON_PROGRESS_READ, readTotal, readTotal);
}

ApiError FileTextSource::TakeError()
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(error);
}

bool FileTextSource::ReadAt(int64_t offset, char* into, int64_t count)
{
    if (Failed())
        return false;
    ApiError read = file.ReadAt(offset, into, count);
    if (read.code != UTILSPOLYGON_OK)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (offset < errorOffset)
        {
            error = std::move(read);
            errorOffset = offset;
        }
        failed.store(true, std::memory_order_relaxed);
        return false;
    }
    CountRead(count);
    return true;
}

void FileTextSource::CountRead(int64_t count)
{
    if (progress == nullptr)
        return;
    // windows read again (a piece read from another state, the bytes around a task boundary)
    // count once more: the report stays below the total, which ReportEnd gives once the reader is
    // done
    progress->Post(count);
    if (std::this_thread::get_id() == caller)
        progress->Report(UTILSPOLYGON_PROGRESS_READ, std::min(progress->Posted(), readTotal - 1), readTotal);
}

ApiError ReadWholeFile(const OpenedFile& file, FileBytes& bytes, int threads, Progress* progress)
{
    const int64_t size = file.Size();
    const int64_t pieceCount = size < kParallelReadBelow ? 1 : (size + kReadPiece - 1) / kReadPiece;
    const bool oneReader = pieceCount == 1 || ResolveThreadCount(threads) == 1;
    bytes.data = AllocateRecords<char>(size, oneReader ? FirstWriters::One : FirstWriters::Several);
    if (bytes.data == nullptr)
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY,
                       "not enough memory to read the file (" + std::to_string(size) + " bytes)");
    // Pieces read by the threads of the load, each into pages that it touches first; the first
    // error in file order is the one reported.
    std::vector<ApiError> errors;
    const bool watched = progress != nullptr && progress->Watched();
    if (watched)
    {
        progress->ResetPosted();
        progress->Report(UTILSPOLYGON_PROGRESS_READ, 0, size);
    }
    try
    {
        errors.resize(static_cast<size_t>(pieceCount));
        ParallelFor(pieceCount == 1 ? 1 : threads, pieceCount,
                    [&](int64_t piece, int worker)
                    {
                        const int64_t begin = piece * kReadPiece;
                        const int64_t count = pieceCount == 1 ? size : std::min(kReadPiece, size - begin);
                        errors[static_cast<size_t>(piece)] =
                            file.ReadAt(begin, bytes.data.get() + begin, count);
                        if (watched)
                        {
                            progress->Post(count);
                            if (worker == 0)
                                progress->ReportPosted(UTILSPOLYGON_PROGRESS_READ, size);
                        }
                    });
    }
    catch (const std::bad_alloc&)
    {
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the reading threads");
    }
    for (ApiError& error : errors)
        if (error.code != UTILSPOLYGON_OK)
            return std::move(error);
    ApiError grown = file.CheckNotGrown();
    if (grown.code != UTILSPOLYGON_OK)
        return grown;
    bytes.size = size;
    if (watched)
        progress->Report(UTILSPOLYGON_PROGRESS_READ, size, size);
    return ApiError{};
}

} // namespace UtilsPolygon::detail
