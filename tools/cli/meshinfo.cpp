// meshinfo: reads model files with utilspolygon and reports what the library makes of them.
#include "cli/options.h"
#include "load/mapped_file.h"
#include "load/model_loader.h"
#include "load/plane_table.h"
#include "load/sample_model.h"
#include "picture/render_png.h"
#include "report/report.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace
{

using namespace meshinfo;

enum ExitStatus
{
    kOk = 0,
    kUnreadable = 1,
    kUsage = 2,
    kUnknownFormat = 3,
    kRejected = 4,
};

int StatusOf(const FileReport& report)
{
    if (!report.readable)
        return kUnreadable;
    switch (report.model.outcome)
    {
    case Outcome::Loaded: return kOk;
    case Outcome::LoadedPartly:
    case Outcome::Rejected: return kRejected;
    case Outcome::UnknownFormat: return kUnknownFormat;
    }
    return kRejected;
}

FileReport Examine(const std::string& name, const char* data, int64_t size, const Options& options)
{
    FileReport report;
    report.name = name;
    report.model = LoadModel(name, data, size);
    const Outcome outcome = report.model.outcome;
    if (outcome == Outcome::Loaded || outcome == Outcome::LoadedPartly)
        report.planes = FindPlaneGroups(report.model.triangles, options.planes);
    return report;
}

int Run(const Options& options)
{
    int status = kOk;
    const auto handle = [&](FileReport& report)
    {
        const int fileStatus = StatusOf(report);
        status = std::max(status, fileStatus);
        const std::string text = options.json ? JsonReport(report) : TextReport(report);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        if (fileStatus != kOk)
            std::fprintf(stderr, "meshinfo: %s: %s\n", report.name.c_str(),
                         report.readable ? report.model.error.c_str() : report.openError.c_str());
        if (options.pngPath.empty())
            return;
        if (fileStatus != kOk && report.model.outcome != Outcome::LoadedPartly)
            return;
        const UpAxis up = options.upGiven                                ? options.up
                          : report.model.detection.format == Format::Obj ? UpAxis::Y
                                                                         : UpAxis::Z;
        std::string error;
        if (!WritePlanePicture(options.pngPath, report.model.triangles, report.planes, up, options.pngSize,
                               error))
        {
            std::fprintf(stderr, "meshinfo: %s\n", error.c_str());
            status = std::max(status, static_cast<int>(kUnreadable));
        }
        else if (!options.json)
            std::printf("  picture     %s (%dx%d)\n", options.pngPath.c_str(), options.pngSize.width,
                        options.pngSize.height);
    };

    if (options.files.empty())
    {
        const std::string sample = SampleModelStl();
        FileReport report =
            Examine(kSampleModelName, sample.data(), static_cast<int64_t>(sample.size()), options);
        handle(report);
        return status;
    }
    for (size_t i = 0; i < options.files.size(); ++i)
    {
        const std::string& path = options.files[i];
        if (i > 0 && !options.json)
            std::fputc('\n', stdout);
        MappedFile file;
        std::string error;
        FileReport report;
        if (!file.Open(path, error))
        {
            report.name = path;
            report.readable = false;
            report.openError = "cannot read the file: " + error;
        }
        else
            report = Examine(path, file.data(), file.size(), options);
        handle(report);
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "meshinfo: %s\n(meshinfo --help lists the options)\n", error.c_str());
        return kUsage;
    }
    if (options.help)
    {
        std::fputs(UsageText().c_str(), stdout);
        return kOk;
    }
    if (options.version)
    {
        std::printf("meshinfo %s (utilspolygon)\n", UTILSPOLYGON_VERSION);
        return kOk;
    }
    try
    {
        return Run(options);
    }
    catch (const std::exception& e)
    {
        // only allocation can throw here: a model too large for this machine's memory
        std::fprintf(stderr, "meshinfo: %s\n", e.what());
        return kUnreadable;
    }
}
