// The line on standard error that shows where a long run is: file k of n, the bytes read, the
// records decoded, the plane finder's step. Drawn only on a terminal, overwritten in place and
// cleared before anything else is written, so that pipes and --json output never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utilspolygon/Mesh.h>

namespace meshinfo
{

class ProgressLine
{
  public:
    // `shown`: whether the stream is a terminal (TerminalStream tells). With one file the line
    // appears only once the work has taken about a second.
    ProgressLine(std::FILE* stream, bool shown, size_t fileCount);
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // File `index` (0-based) of the run begins.
    void StartFile(size_t index, const std::string& name);
    // A step without reports of its own (the checks).
    void Step(const char* what);
    // The library's reports for the current file; an empty callback when nothing is drawn.
    UtilsPolygon::ProgressCallback Callback();
    // Removes the line, if one is drawn.
    void Clear();

  private:
    using Clock = std::chrono::steady_clock;
    void Report(UtilsPolygon::ProgressStage stage, int64_t done, int64_t total);
    void Draw(const std::string& what, bool stageChanged);

    std::FILE* stream;
    bool shown;
    size_t fileCount;
    size_t fileIndex = 0;
    std::string fileName;
    Clock::time_point start = Clock::now();
    Clock::time_point lastDraw{};
    bool drawn = false;
    int lastStage = -1;
};

// Whether `stream` is a terminal.
bool TerminalStream(std::FILE* stream);

} // namespace meshinfo
