// The tool's replacement file: the library's output calls, and a stdio stream onto them (glibc's
// fopencookie: the tool is built for Linux only) for the writers that print.
#include "picture/replacement_file.h"

#include <stdio.h>

namespace meshinfo
{

ReplacementFile::~ReplacementFile() { Close(); }

// The stream goes first, because fclose still pushes buffered bytes through StreamWrite, which
// needs output_. Both pointers end up null, so Open, Commit and the destructor can each call this
// in turn.
void ReplacementFile::Close()
{
    if (stream_ != nullptr)
        std::fclose(stream_); // an uncommitted output's bytes go nowhere but its temporary file
    stream_ = nullptr;
    utilspolygon_output_free(output_);
    output_ = nullptr;
}

// Called by stdio with the ReplacementFile as its cookie. The stream itself carries only an error
// flag, so the sentence is kept in streamError_ until Commit reads it.
long ReplacementFile::StreamWrite(void* self, const char* bytes, size_t size)
{
    auto* file = static_cast<ReplacementFile*>(self);
    if (file->output_ == nullptr || !file->Write(bytes, static_cast<int64_t>(size), file->streamError_))
        return -1;
    return static_cast<long>(size);
}

bool ReplacementFile::Open(const std::string& destination, const std::vector<std::string>& inputs,
                           std::string& error)
{
    Close();
    streamError_.clear();
    // These pointers borrow the strings of inputs, so both vectors must stay unchanged until the
    // open call below returns.
    std::vector<const char*> keep;
    for (const std::string& input : inputs)
        keep.push_back(input.c_str());
    utilspolygon_write_options options = utilspolygon_write_options_default();
    options.keep = keep.data();
    options.keep_count = static_cast<int64_t>(keep.size());
    utilspolygon_error failure;
    if (utilspolygon_output_open(destination.c_str(), what_.c_str(), &options, &output_, &failure) !=
        UTILSPOLYGON_OK)
    {
        error = failure.message;
        return false;
    }
    // Only write is set, so fclose flushes but leaves output_ open for Commit. The cookie is this
    // object's address, which must not change while the stream is open.
    cookie_io_functions_t calls{};
    calls.write = [](void* self, const char* bytes, size_t size) -> ssize_t
    { return StreamWrite(self, bytes, size); };
    stream_ = fopencookie(this, "w", calls);
    if (stream_ == nullptr)
    {
        error = "cannot write " + destination + ": no stream for it";
        Close();
        return false;
    }
    return true;
}

bool ReplacementFile::Write(const void* bytes, int64_t size, std::string& error)
{
    utilspolygon_error failure;
    if (utilspolygon_output_write(output_, bytes, size, &failure) != UTILSPOLYGON_OK)
    {
        error = failure.message;
        return false;
    }
    return true;
}

bool ReplacementFile::Commit(std::string& error)
{
    if (stream_ != nullptr)
    {
        // fflush hands over the last buffered bytes, and ferror catches a write that failed
        // earlier. After either failure nothing is committed, as a cut file would otherwise
        // replace the destination.
        const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
        std::fclose(stream_);
        stream_ = nullptr;
        if (!flushed)
        {
            error = streamError_.empty() ? "cannot write: the stream failed" : streamError_;
            Close();
            return false;
        }
    }
    utilspolygon_error failure;
    const bool committed = utilspolygon_output_commit(output_, &failure) == UTILSPOLYGON_OK;
    if (!committed)
        error = failure.message;
    Close();
    return committed;
}

} // namespace meshinfo
