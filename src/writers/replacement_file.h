// A new version of a file, written beside it and renamed over it only once complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace UtilsPolygon::detail
{

// Writing to a temporary file in the destination's folder and renaming it into place means that a
// failed or interrupted write leaves the destination as it was, and that nothing but the temporary
// file this object created is ever removed. Not copyable; the destructor removes an uncommitted file.
class ReplacementFile
{
  public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Refuses a destination that exists and is not a regular file (a device, a FIFO, a folder, a
    // dangling symbolic link) or that is one of `inputs` (the same path, or the same file under
    // another name); otherwise creates the temporary file. `what` names the content in messages
    // ("the picture", "the mesh"). False with a sentence in `error`.
    bool Open(const std::string& destination, const std::vector<std::string>& inputs, const std::string& what,
              std::string& error);

    // Says that about `size` bytes will be written, so that the file system can give the file its
    // space in one piece before the writes instead of growing it write by write. Only a hint: where
    // the system cannot, nothing happens, and a full disk is still reported by Write.
    void Reserve(int64_t size);

    // Appends `size` bytes to the temporary file; false with a sentence in `error`. Where the system
    // allows it, the disk starts on each few megabytes as soon as they are written, so that Commit
    // has little left to wait for.
    bool Write(const void* bytes, int64_t size, std::string& error);

    // Flushes the temporary file to disk and renames it over the destination, checked again first:
    // still a regular file that is none of the inputs, and not one that appeared since Open (another
    // program's file, which the rename would destroy).
    bool Commit(std::string& error);

  private:
    void Discard();

    int fd_ = -1;
    std::string destination_; // symbolic links resolved: the file that gets replaced
    std::string shownName_;   // as the person gave it, for messages
    std::string what_;
    std::string temporary_;
    std::vector<std::string> inputs_;
    bool replacing_ = false; // the destination existed at Open
    int64_t written_ = 0;    // bytes in the temporary file
    int64_t sentToDisk_ = 0; // of which the disk has been asked to start on this many
    int64_t reserved_ = 0;   // space reserved beyond the written bytes is given back at Commit
};

} // namespace UtilsPolygon::detail
