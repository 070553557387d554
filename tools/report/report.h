// The per-file report, as aligned text for a person or as one JSON object for a program.
#pragma once

#include "load/model_loader.h"
#include "load/plane_table.h"

#include <string>

namespace meshinfo
{

struct FileReport
{
    std::string name;      // the path as given, or the sample's name
    bool readable = true;  // false when the file could not be opened or mapped
    std::string openError; // why, when not readable
    LoadedModel model;
    PlaneSummary planes;
    bool showTimes = true; // tests turn the clock off to compare whole reports
};

std::string TextReport(const FileReport& report);
std::string JsonReport(const FileReport& report);

// A short word for the outcome: "loaded", "loaded_partly", "rejected", "unknown_format", "unreadable".
const char* StatusName(const FileReport& report);

} // namespace meshinfo
