// The tool's files through the library's safe output: written beside the destination, renamed over it.
#pragma once

#include "utilspolygon/utilspolygon.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace meshinfo
{

// utilspolygon_output for the tool: a temporary file in the destination's folder, renamed into place
// once complete, never over a model file being read (under any of its names) or anything but a
// regular file. Not copyable; the destructor removes an uncommitted file.
class ReplacementFile
{
  public:
    // `what` names the file in messages ("will not write the page to ...").
    explicit ReplacementFile(std::string what = "the picture") : what_(std::move(what)) {}
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Refuses a destination that exists and is not a regular file or that is one of `inputs` (the
    // same path, or the same file under another name); otherwise creates the temporary file. False
    // with a sentence in `error`.
    bool Open(const std::string& destination, const std::vector<std::string>& inputs, std::string& error);

    // A stream onto the temporary file after a successful Open: what is written to it goes to the
    // library's output (a failed write sets the stream's error, and Commit reports why).
    std::FILE* file() const { return stream_; }

    // Appends bytes; false with a sentence in `error`.
    bool Write(const void* bytes, int64_t size, std::string& error);

    // Flushes to disk and renames over the destination, checked again first: still a regular file
    // that is none of the inputs, and not one that appeared since Open.
    bool Commit(std::string& error);

  private:
    static long StreamWrite(void* self, const char* bytes, size_t size);
    void Close();

    std::string what_;
    utilspolygon_output* output_ = nullptr;
    std::FILE* stream_ = nullptr;
    std::string streamError_; // why a write through the stream failed
};

} // namespace meshinfo
