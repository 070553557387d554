// A new version of a file, written beside it and renamed over it only once complete.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace meshinfo
{

// Writing to a temporary file in the destination's folder and renaming it into place means that a
// failed or interrupted write leaves the destination as it was, and that nothing but the temporary
// file this object created is ever removed. Not copyable; the destructor removes an uncommitted file.
class ReplacementFile
{
  public:
    // `what` names the file in messages ("will not write the page to ..."), `done` what was done
    // to it meanwhile ("... appeared while the page was written").
    explicit ReplacementFile(std::string what = "the picture", std::string done = "drawn")
        : what_(std::move(what)), done_(std::move(done))
    {
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Refuses a destination that exists and is not a regular file (a device, a FIFO, a folder, a
    // dangling symbolic link) or that is one of `inputs` (the same path, or the same file under
    // another name); otherwise creates the temporary file. False with a sentence in `error`.
    bool Open(const std::string& destination, const std::vector<std::string>& inputs, std::string& error);

    // The temporary file, open for writing, after a successful Open.
    std::FILE* file() const { return file_; }

    // Flushes the temporary file to disk and renames it over the destination, checked again first:
    // still a regular file that is none of the inputs, and not one that appeared since Open (another
    // program's file, which the rename would destroy).
    bool Commit(std::string& error);

  private:
    void Discard();

    std::FILE* file_ = nullptr;
    std::string destination_; // symbolic links resolved: the file that gets replaced
    std::string shownName_;   // as the person gave it, for messages
    std::string temporary_;
    std::vector<std::string> inputs_;
    bool replacing_ = false; // the destination existed at Open
    std::string what_, done_;
};

} // namespace meshinfo
