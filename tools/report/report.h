// The per-file report, as aligned text for a person or as one JSON line for a program.
#pragma once

#include "load/model_loader.h"
#include "load/plane_table.h"

#include <string>

namespace meshinfo
{

struct FileReport
{
    std::string name; // the path as given, or the sample's name
    LoadedModel model;
    PlaneSummary planes;
    bool showTimes = true; // tests turn the clock off to compare whole reports
};

enum class FileStatus
{
    Loaded,
    LoadedPartly, // a binary STL cut short: the records present were read
    Rejected,
    UnknownFormat,
    Unreadable,
    OutOfMemory,
};

FileStatus StatusOf(const FileReport& report);

// The word for a status in JSON: "loaded", "loaded_partly", "rejected", "unknown_format",
// "unreadable", "out_of_memory".
const char* StatusName(FileStatus status);

// The sentence for a person when the status is not Loaded (for LoadedPartly, what is missing).
const std::string& ErrorOf(const FileReport& report);

std::string TextReport(const FileReport& report);

// One JSON object on one line, ending in a newline (JSON Lines): always valid UTF-8; floats with
// 9 significant digits, infinities and NaN as the strings "Infinity", "-Infinity", "NaN".
std::string JsonReport(const FileReport& report);

} // namespace meshinfo
