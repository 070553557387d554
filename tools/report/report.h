// The per-file report, as aligned text for a person or as one JSON line for a program.
#pragma once

#include "load/check_summary.h"
#include "load/lay_flat_summary.h"
#include "load/model_loader.h"
#include "load/plane_groups.h"

#include <string>
#include <vector>

namespace meshinfo
{

struct FileReport
{
    std::string name; // the path as given, or the sample's name
    LoadedModel model;
    PlaneSummary planes;
    bool checked = false; // --check: the checks were asked for
    CheckSummary checks;
    bool inspected = false; // --inspect: the planes it can rest on were asked for
    LayFlatSummary layFlat;
    bool showTimes = true; // tests turn the clock off to compare whole reports
};

// How a file went, as far as the exit status cares; the JSON report names the library's status.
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

// The sentence for a person when the status is not Loaded (for LoadedPartly, what is missing).
const std::string& ErrorOf(const FileReport& report);

// One line of the report after the file's name: "format", "size", "triangles", "note", "error",
// "bounds" or "as read" and "centered", "load", "find planes". Values are the raw text (a note holds
// whatever the file held); each output escapes them its own way.
struct ReportFact
{
    std::string key;
    std::string value;
};

// The facts in the text report's order; only "error" for a file that gave no mesh.
std::vector<ReportFact> ReportFacts(const FileReport& report);

std::string TextReport(const FileReport& report);

// One JSON object on one line, ending in a newline (JSON Lines), the record of docs/records.md that
// the survey writes too: always valid UTF-8; numbers as the shortest decimals that read back to
// the same float or double, infinities and NaN as the strings "Infinity", "-Infinity", "NaN".
std::string JsonReport(const FileReport& report);

} // namespace meshinfo
