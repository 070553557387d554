// The destination checks, the exclusive temporary file and the final rename, on POSIX systems.
#include "writers/replacement_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UtilsPolygon::detail
{
namespace
{

// The bytes go out in pieces of this size, each handed to the disk once it is in the page cache:
// the disk works on one piece while the next is copied, where one large write would leave it all
// to the final flush (and be held up by the kernel's limit on unwritten pages on the way).
constexpr int64_t kWritePiece = int64_t{4} << 20;

// Asks the disk to start on these bytes and returns at once; the flush at the commit waits for them.
void StartWriting(int fd, int64_t offset, int64_t size)
{
#ifdef __linux__
    ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)size;
#endif
}

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `destination` (which exists as `target`) may be replaced; the reason in `error` if not.
bool MayReplace(const std::string& shownName, const std::string& what, const struct stat& target,
                const std::vector<std::string>& inputs, std::string& error)
{
    if (!S_ISREG(target.st_mode))
    {
        error = "will not write " + what + " to " + shownName + ": it is " + KindOf(target.st_mode) +
                ", not a regular file";
        return false;
    }
    for (const std::string& input : inputs)
    {
        struct stat model;
        if (::stat(input.c_str(), &model) == 0 && model.st_dev == target.st_dev &&
            model.st_ino == target.st_ino)
        {
            error = "will not write " + what + " to " + shownName + ": it is the model file " + input;
            return false;
        }
    }
    return true;
}

} // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
    written_ = 0;
    sentToDisk_ = 0;
    reserved_ = 0;
}

bool ReplacementFile::Open(const std::string& destination, const std::vector<std::string>& inputs,
                           const std::string& what, std::string& error)
{
    Discard();
    what_ = what;
    shownName_ = destination;
    destination_ = destination;
    inputs_ = inputs;
    replacing_ = false;
    for (const std::string& input : inputs)
        if (input == destination)
        {
            error = "will not write " + what + " to " + destination + ": it is the model file being read";
            return false;
        }

    bool replacing = false; // a replaced file keeps its permissions
    mode_t keptMode = 0;
    struct stat link;
    if (::lstat(destination.c_str(), &link) == 0)
    {
        if (S_ISLNK(link.st_mode))
        {
            // replace the file the link names, as writing through the link would, and keep the link
            char resolved[PATH_MAX];
            if (::realpath(destination.c_str(), resolved) == nullptr)
            {
                error = "will not write " + what + " to " + destination +
                        ": it is a symbolic link to nothing (" + std::strerror(errno) + ")";
                return false;
            }
            destination_ = resolved;
        }
        struct stat target;
        if (::stat(destination_.c_str(), &target) != 0)
        {
            error = "cannot write " + destination + ": " + std::strerror(errno);
            return false;
        }
        if (!MayReplace(shownName_, what_, target, inputs, error))
            return false;
        replacing = true;
        replacing_ = true;
        keptMode = target.st_mode & 0777;
    }
    else if (errno != ENOENT)
    {
        error = "cannot write " + destination + ": " + std::strerror(errno);
        return false;
    }

    // a name of our own beside the destination: O_EXCL never opens a file that is already there;
    // the base name is cut so that a destination named at the length limit still gets one
    const std::string stem = FolderOf(destination_) + "/." + BaseNameOf(destination_).substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string name = stem + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
        {
            error = "cannot write " + destination + ": cannot create a file in " + FolderOf(destination_) +
                    ": " + std::strerror(errno);
            return false;
        }
        temporary_ = name;
        if (replacing)
            ::fchmod(fd, keptMode);
        fd_ = fd;
        return true;
    }
    error = "cannot write " + destination + ": no free temporary name in " + FolderOf(destination_);
    return false;
}

void ReplacementFile::Reserve(int64_t size)
{
#ifdef __linux__
    // the whole size at once (its blocks unwritten until the writes fill them); Commit cuts the
    // file back to the bytes written should they be fewer
    if (fd_ >= 0 && size > written_ && size > reserved_ && ::fallocate(fd_, 0, 0, size) == 0)
        reserved_ = size;
#else
    (void)size;
#endif
}

bool ReplacementFile::Write(const void* bytes, int64_t size, std::string& error)
{
    if (fd_ < 0)
    {
        error = "cannot write " + shownName_ + ": no file open";
        return false;
    }
    const char* p = static_cast<const char*>(bytes);
    while (size > 0)
    {
        const size_t chunk =
            size > kWritePiece ? static_cast<size_t>(kWritePiece) : static_cast<size_t>(size);
        const ssize_t done = ::write(fd_, p, chunk);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            error = "cannot write " + shownName_ + ": " + std::strerror(done < 0 ? errno : ENOSPC);
            Discard();
            return false;
        }
        p += done;
        size -= done;
        written_ += done;
        // whole pages only: a page still being filled would be written twice
        const int64_t ready = written_ / 4096 * 4096;
        if (ready - sentToDisk_ >= kWritePiece)
        {
            StartWriting(fd_, sentToDisk_, ready - sentToDisk_);
            sentToDisk_ = ready;
        }
    }
    return true;
}

bool ReplacementFile::Commit(std::string& error)
{
    if (fd_ < 0)
    {
        error = "cannot write " + shownName_ + ": no file open";
        return false;
    }
    const bool written = (reserved_ <= written_ || ::ftruncate(fd_, written_) == 0) && ::fsync(fd_) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!written || !closed)
    {
        error = "cannot write " + shownName_ + ": " + std::strerror(written ? errno : writeErrno);
        Discard();
        return false;
    }
    // the destination may have changed while the content was made
    struct stat target;
    if (::lstat(destination_.c_str(), &target) == 0)
    {
        if (!replacing_)
        {
            error = "will not write " + what_ + " to " + shownName_ +
                    ": a file of that name appeared while " + what_ + " was written";
            Discard();
            return false;
        }
        if (::stat(destination_.c_str(), &target) != 0)
        {
            error = "cannot write " + shownName_ + ": " + std::strerror(errno);
            Discard();
            return false;
        }
        if (!MayReplace(shownName_, what_, target, inputs_, error))
        {
            Discard();
            return false;
        }
    }
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0)
    {
        error = "cannot write " + shownName_ + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    temporary_.clear();
    return true;
}

} // namespace UtilsPolygon::detail
