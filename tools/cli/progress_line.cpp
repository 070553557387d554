/*
 * Keeps one status line rewritten in place on a stream. StartFile sets the file's prefix, Step and
 * the library's reports supply the text behind it, and both end in Draw, which decides whether
 * anything is written. lastStage carries the stage of the previous report, and -1 after StartFile
 * or Step, so that the next report counts as a change and skips the redraw spacing.
 */
#include "cli/progress_line.h"

#include "report/escape.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace meshinfo
{
namespace
{

// A single file's line waits this long, so that quick runs print nothing; redraws are spaced.
constexpr auto kFirstDrawAfter = std::chrono::milliseconds(1000);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// The name is cut to keep the line on one row of a narrow terminal.
constexpr size_t kNameColumns = 36;

std::string Megabytes(int64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

// The division rounds down, so 999 of 1000 gives 99% and 100% appears only when done reaches
// total. A total of 0 counts as finished and avoids dividing by zero.
std::string Percent(int64_t done, int64_t total)
{
    const int64_t percent = total > 0 ? done * 100 / total : 100;
    return std::to_string(percent) + "%";
}

std::string ShortName(const std::string& name)
{
    const std::string printable = Printable(name);
    if (printable.size() <= kNameColumns)
        return printable;
    // the end of a path says more than its start; never cut inside a UTF-8 sequence
    size_t from = printable.size() - (kNameColumns - 3);
    // A printable name of 50 bytes starts at 50 - 33 = 17: three dots and 33 bytes make 36.
    // Skipping continuation bytes moves the start forward only, so the result never grows past the
    // limit.
    while (from < printable.size() && (static_cast<unsigned char>(printable[from]) & 0xC0) == 0x80)
        ++from;
    return "..." + printable.substr(from);
}

} // namespace

bool TerminalStream(std::FILE* stream)
{
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

ProgressLine::ProgressLine(std::FILE* to, bool terminal, size_t files)
    : stream(to), shown(terminal), fileCount(files)
{
}

void ProgressLine::StartFile(size_t index, const std::string& name)
{
    fileIndex = index;
    fileName = ShortName(name);
    lastStage = -1;
}

void ProgressLine::Step(const char* what)
{
    lastStage = -1;
    Draw(what, true);
}

UtilsPolygon::ProgressCallback ProgressLine::Callback()
{
    if (!shown)
        return {};
    // The callback holds a plain pointer to this object, so the ProgressLine has to outlive the
    // load it is passed to.
    return [this](UtilsPolygon::ProgressStage stage, int64_t done, int64_t total)
    {
        Report(stage, done, total);
        return true;
    };
}

void ProgressLine::Report(UtilsPolygon::ProgressStage stage, int64_t done, int64_t total)
{
    const bool changed = static_cast<int>(stage) != lastStage;
    lastStage = static_cast<int>(stage);
    switch (stage)
    {
    case UtilsPolygon::ProgressStage::Read:
        Draw("reading " + Megabytes(done) + " of " + Megabytes(total) + " MB (" + Percent(done, total) + ")",
             changed);
        break;
    case UtilsPolygon::ProgressStage::Decode:
        Draw("decoding " + Percent(done, total) + " of " + std::to_string(total) + " records", changed);
        break;
    case UtilsPolygon::ProgressStage::Planes:
        Draw("finding planes, step " + std::to_string(done) + " of " + std::to_string(total), changed);
        break;
    }
}

void ProgressLine::Draw(const std::string& what, bool stageChanged)
{
    if (!shown)
        return;
    const Clock::time_point now = Clock::now();
    // The wait runs from construction, not from StartFile, and holds back Step and stage changes
    // too.
    if (fileCount <= 1 && now - start < kFirstDrawAfter)
        return;
    if (drawn && !stageChanged && now - lastDraw < kRedrawEvery)
        return;
    lastDraw = now;
    std::string line = "\rmeshinfo: ";
    if (fileCount > 1)
        line += "file " + std::to_string(fileIndex + 1) + " of " + std::to_string(fileCount) + ", ";
    // The carriage return goes back to the row's start and the escape sequence erases what follows
    // the text, so a shorter line leaves no tail of a longer one.
    line += fileName + ": " + what + "\x1b[K";
    std::fputs(line.c_str(), stream);
    std::fflush(stream);
    drawn = true;
}

void ProgressLine::Clear()
{
    if (!drawn)
        return;
    std::fputs("\r\x1b[K", stream);
    std::fflush(stream);
    drawn = false;
}

} // namespace meshinfo
