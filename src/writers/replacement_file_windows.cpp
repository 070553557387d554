// The destination checks, the exclusive temporary file and the final rename, on Windows.
#include "writers/replacement_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace UtilsPolygon::detail
{
namespace
{

// The path is UTF-8, whatever the process's code page; an empty result for a name that is not.
std::wstring Wide(const std::string& path)
{
    // With length -1 the returned size counts the terminating null, so "a.stl" gives 6.
    // MB_ERR_INVALID_CHARS makes malformed UTF-8 give 0 instead of substituted characters. An
    // empty path gives 1 and so also ends as an empty result.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), size);
    // Drops the null that the conversion wrote, so that size() is the length of the name alone.
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

// The volume and file index of an existing file: the same file under any of its names.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // Zero access asks for the file's metadata only, and sharing all three modes keeps this short
    // open from blocking other users of the file. The backup flag is what lets CreateFileW open a
    // directory too.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool got = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return got;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    // A file index is unique only within its volume, so the serial number has to match as well as
    // both halves of the index.
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Open and Commit both ask this about a destination whose attributes they could read; on false,
// `error` holds the whole sentence to show.
bool MayReplace(const std::string& shownName, const std::string& what, const std::wstring& target,
                const std::vector<std::string>& inputs, std::string& error)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        error = "will not write " + what + " to " + shownName + ": it is a directory, not a regular file";
        return false;
    }
    BY_HANDLE_FILE_INFORMATION targetInfo;
    if (!FileIdentity(target, targetInfo))
        return true;
    for (const std::string& input : inputs)
    {
        BY_HANDLE_FILE_INFORMATION inputInfo;
        // An input that cannot be opened has no identity to compare and is passed over.
        if (FileIdentity(Wide(input), inputInfo) && SameFile(inputInfo, targetInfo))
        {
            error = "will not write " + what + " to " + shownName + ": it is the model file " + input;
            return false;
        }
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    // Both separators count, so "out/a.stl" and "out\a.stl" give "out"; a bare name gives the
    // current folder.
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

// The descriptor is closed before the unlink, because Windows does not delete a file the C runtime
// still holds open. Resetting both members makes a repeated call harmless, which the destructor
// relies on after a failure has already discarded.
void ReplacementFile::Discard()
{
    if (fd_ >= 0)
        _close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        _wunlink(Wide(temporary_).c_str());
    temporary_.clear();
}

bool ReplacementFile::Open(const std::string& destination, const std::vector<std::string>& inputs,
                           const std::string& what, std::string& error)
{
    // An object opened a second time first gives up the temporary file it still holds.
    Discard();
    what_ = what;
    shownName_ = destination;
    destination_ = destination;
    inputs_ = inputs;
    replacing_ = false;
    const std::wstring wide = Wide(destination);
    if (wide.empty())
    {
        error = "cannot write " + destination + ": the name is not UTF-8";
        return false;
    }
    for (const std::string& input : inputs)
        if (input == destination)
        {
            error = "will not write " + what + " to " + destination + ": it is the model file being read";
            return false;
        }
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
    {
        if (!MayReplace(shownName_, what_, wide, inputs, error))
            return false;
        // Commit reads this to tell a file that was already here from one that appeared in the
        // meantime.
        replacing_ = true;
    }
    // The temporary file shares the destination's folder so that the final rename stays on one
    // volume. For "out/a.stl" in process 812 the first name tried is "out\.a.stl.812-0.tmp".
    const std::string stem = FolderOf(destination) + "\\." + BaseNameOf(destination).substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string name =
            stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
        // _O_EXCL makes the creation fail when the name is taken, so another file is never opened
        // or truncated. _O_BINARY stops the runtime from turning each \n into \r\n, which would
        // corrupt binary records.
        const int fd =
            _wopen(Wide(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        // Only a taken name moves on to the next number; any other failure, such as a missing
        // folder, would repeat and ends the search.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
        {
            error = "cannot write " + destination + ": cannot create a file in " + FolderOf(destination) +
                    ": " + std::strerror(errno);
            return false;
        }
        temporary_ = name;
        fd_ = fd;
        return true;
    }
    error = "cannot write " + destination + ": no free temporary name in " + FolderOf(destination);
    return false;
}

// The system gives the space as the writes come; the hint is not needed there.
void ReplacementFile::Reserve(int64_t size) { (void)size; }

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
        // _write returns its count as an int, so one call is kept to 1 GiB; 2.5 GiB goes out in at
        // least three calls.
        const unsigned int chunk = size > (1 << 30) ? (1u << 30) : static_cast<unsigned int>(size);
        const int done = _write(fd_, p, chunk);
        if (done <= 0)
        {
            // A return of zero sets no errno, so it is reported as a full disk.
            error = "cannot write " + shownName_ + ": " + std::strerror(done < 0 ? errno : ENOSPC);
            Discard();
            return false;
        }
        p += done;
        size -= done;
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
    // The data is flushed before the rename, so that the destination's name never moves to content
    // still waiting in memory. The close must also come first, since the open descriptor would
    // block the rename.
    const bool written = _commit(fd_) == 0;
    const bool closed = _close(fd_) == 0;
    fd_ = -1;
    if (!written || !closed)
    {
        error = "cannot write " + shownName_ + ": " + std::strerror(errno);
        Discard();
        return false;
    }
    const std::wstring wide = Wide(destination_);
    // Repeats the checks of Open, as the destination may have changed during the writes. One that
    // has vanished since then passes, and the rename simply creates it.
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
    {
        if (!replacing_)
        {
            error = "will not write " + what_ + " to " + shownName_ +
                    ": a file of that name appeared while " + what_ + " was written";
            Discard();
            return false;
        }
        if (!MayReplace(shownName_, what_, wide, inputs_, error))
        {
            Discard();
            return false;
        }
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing destination would make the move fail;
    // MOVEFILE_WRITE_THROUGH holds the return until the move has reached the disk.
    if (MoveFileExW(Wide(temporary_).c_str(), wide.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
    {
        error = "cannot write " + shownName_ + ": the rename failed (Windows error " +
                std::to_string(GetLastError()) + ")";
        Discard();
        return false;
    }
    // The temporary name is gone after the rename; clearing it leaves Discard nothing to unlink.
    temporary_.clear();
    return true;
}

} // namespace UtilsPolygon::detail
