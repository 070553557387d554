// meshinfo: reads model files with utilspolygon and reports what the library makes of them.
#include "cli/options.h"
#include "cli/progress_line.h"
#include "load/model_loader.h"
#include "load/plane_groups.h"
#include "load/sample_model.h"
#include "page/html_page.h"
#include "picture/render_png.h"
#include "report/escape.h"
#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace
{

using namespace meshinfo;

// The values are the process's exit codes and also a ranking: Run keeps the highest one with
// std::max. A run with one missing file (1) and one rejected file (4) therefore ends with 4. A new
// value has to fit that order, and the list in UsageText has to follow.
enum ExitStatus
{
    kOk = 0,
    kUnreadable = 1, // also: the picture or standard output could not be written
    kUsage = 2,
    kUnknownFormat = 3,
    kRejected = 4,
    kOutOfMemory = 5,
};

// A partly loaded file counts as rejected here even though it has a mesh, so Run can still draw it
// or lay it flat while the exit status tells of the damage.
int ExitStatusOf(FileStatus status)
{
    switch (status)
    {
    case FileStatus::Loaded: return kOk;
    case FileStatus::LoadedPartly:
    case FileStatus::Rejected: return kRejected;
    case FileStatus::UnknownFormat: return kUnknownFormat;
    case FileStatus::Unreadable: return kUnreadable;
    case FileStatus::OutOfMemory: return kOutOfMemory;
    }
    // Reached only by a value outside the enumerators. Without a default label a compiler can warn
    // when a new FileStatus has no case.
    return kRejected;
}

// Writes to standard output; false (with a message on standard error, once) when it cannot, as on
// a full disk or a closed pipe. Flushed on every call, so a report is out before the next file.
bool WriteOut(const std::string& text)
{
    // stdout is buffered, so fwrite can succeed while the disk is full; only the flush brings the
    // error out. An empty text compares 0 with 0 and passes on to the flush.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return true;
    std::fprintf(stderr, "meshinfo: cannot write to standard output: %s\n", std::strerror(errno));
    return false;
}

void Complain(const FileReport& report, const std::string& message)
{
    std::fprintf(stderr, "meshinfo: %s: %s\n", Printable(report.name).c_str(), Printable(message).c_str());
}

// Builds the whole report for one model. The model is moved into the report first, because every
// later step reads it from there. A model without a mesh skips the plane finder, the lay-flat
// search and the checks, but its report is still returned so that Run can print the failure. A
// null progress, as for the sample, only means that no steps are shown.
FileReport Examine(const std::string& name, LoadedModel model, const Options& options,
                   ProgressLine* progress = nullptr)
{
    FileReport report;
    report.name = name;
    report.model = std::move(model);
    if (report.model.HasMesh())
        report.planes =
            FindPlaneGroups(report.model.triangles, options.planes, options.threads,
                            progress != nullptr ? progress->Callback() : UtilsPolygon::ProgressCallback{});
    // Both flags record what was asked for, and are set even when there is no mesh and nothing was
    // run.
    report.checked = options.check;
    report.inspected = options.inspect;
    // The step is named before its work starts, so the line shows what is running now, not what
    // has ended.
    if (progress != nullptr && report.model.HasMesh() && options.inspect)
        progress->Step("finding lay-flat faces");
    if (report.model.HasMesh() && options.inspect)
        report.layFlat = FindLayFlatCandidates(report.model.mesh, options.threads);
    if (progress != nullptr && report.model.HasMesh() && options.check)
        progress->Step("checking");
    if (report.model.HasMesh() && options.check)
        report.checks =
            RunChecks(report.model.mesh, options.threads, !options.htmlPath.empty()); // the page draws edges
    return report;
}

// An --up on the command line wins, then the format decides: Y for OBJ, Z for the rest. upGiven is
// needed because options.up holds a value even when nobody set it. The picture and the page both
// ask here, so they show a model the same way up.
UpAxis UpAxisOf(const FileReport& report, const Options& options)
{
    return options.upGiven                                         ? options.up
           : report.model.info.format == UtilsPolygon::Format::Obj ? UpAxis::Y
                                                                   : UpAxis::Z;
}

// The picture of the one model; false when it could not be written.
bool WritePicture(const FileReport& report, const Options& options)
{
    const UpAxis up = UpAxisOf(report, options);
    std::string error, warning;
    const bool written = WritePlanePicture(options.pngPath, options.files, report.model.triangles,
                                           report.planes, up, options.pngSize, error, warning);
    // A warning is printed whether or not the picture was written, and does not by itself make the
    // result false.
    if (!warning.empty())
        std::fprintf(stderr, "meshinfo: %s\n", warning.c_str());
    if (!written)
    {
        std::fprintf(stderr, "meshinfo: %s\n", Printable(error).c_str());
        return false;
    }
    return true;
}

// The page of --html, started before the first file; null without --html or once it failed.
std::unique_ptr<HtmlPage> StartPage(const Options& options)
{
    // Null has two meanings, no page wanted and page failed. Run tells them apart by looking at
    // htmlPath again.
    if (options.htmlPath.empty())
        return nullptr;
    HtmlPageOptions pageOptions;
    pageOptions.inlineBytes = options.htmlInlineBytes;
    pageOptions.threads = options.threads;
    auto page = std::make_unique<HtmlPage>(pageOptions);
    // The title is the sample's name, the single file's name, or a count such as "3 models".
    const std::string title = options.files.empty()       ? std::string(kSampleModelName)
                              : options.files.size() == 1 ? options.files[0]
                                                          : std::to_string(options.files.size()) + " models";
    std::string error;
    if (!page->Open(options.htmlPath, options.files, title + " - meshinfo", error))
    {
        std::fprintf(stderr, "meshinfo: %s\n", Printable(error).c_str());
        return nullptr;
    }
    return page;
}

// Ends the page; false when it could not be written.
bool FinishPage(HtmlPage& page, const Options& options)
{
    std::string error;
    if (!page.Commit(error))
    {
        std::fprintf(stderr, "meshinfo: %s\n", Printable(error).c_str());
        return false;
    }
    // With --json standard output carries one object per line, so the confirmation line is left
    // out.
    if (options.json)
        return true;
    std::string line = "  page        " + Printable(options.htmlPath);
    if (page.modelCount() > 1)
        line += " (" + std::to_string(page.modelCount()) + " models)";
    if (page.sidecarCount() > 0)
        line += page.sidecarCount() == 1
                    ? ", with 1 side-car file"
                    : ", with " + std::to_string(page.sidecarCount()) + " side-car files";
    return WriteOut(line + "\n");
}

// --lay-flat: the model laid on its plane and written to --out; false when it could not be.
bool WriteLaidFlat(const FileReport& report, const Options& options)
{
    UtilsPolygon::LayFlatOptions layFlat;
    layFlat.plane = options.layFlatPlane;
    layFlat.threads = options.threads;
    // The direction is copied whatever the plane is; ParseLayFlat sets the plane to -1 when the
    // direction is the one to use.
    for (int k = 0; k < 3; ++k)
        layFlat.direction[k] = options.layFlatDirection[k];
    UtilsPolygon::WriteOptions write;
    write.threads = options.threads;
    // The input names go along because the usage text promises that --out never writes over a
    // model being read.
    write.keep = options.files;
    // the moved model is never made whole: each block is moved as it is written
    const UtilsPolygon::LayFlatWriteResult laid =
        UtilsPolygon::LayFlatToFile(report.model.mesh, options.outPath, layFlat, write);
    if (!laid.Ok())
    {
        // A write error, or a failure after a plane was chosen, prints the library's message
        // alone. The other failures get the model's name in front.
        if (laid.error.code == UtilsPolygon::Status::NotWritten || laid.placement.plane != 0)
            std::fprintf(stderr, "meshinfo: %s\n", Printable(laid.error.message).c_str());
        else
            std::fprintf(stderr, "meshinfo: %s: cannot lay it flat: %s\n", Printable(report.name).c_str(),
                         Printable(laid.error.message).c_str());
        return false;
    }
    if (options.json)
        return true;
    const utilspolygon_lay_flat_result& r = laid.placement;
    // Only numbers and fixed words go into the buffer. The path is joined afterwards as a string,
    // so its length has no limit here.
    char line[256];
    std::snprintf(line, sizeof line,
                  "  laid flat   plane %d%s, contact area %.6g, margin %.6g, flat to %.3g, in ", r.plane,
                  r.stable       ? ""
                  : r.supporting ? " (not stable)"
                                 : " (not supporting)",
                  r.contact_area, r.margin, r.flatness);
    return WriteOut(line + Printable(options.outPath) + "\n");
}

// Starts the page, then examines and handles one model at a time, and commits the page at the end.
// The status only rises on the way, so a later good file cannot hide an earlier failure.
int Run(const Options& options)
{
    int status = kOk;
    std::unique_ptr<HtmlPage> page = StartPage(options);
    // A page that cannot be started does not stop the run; the files are still read and reported.
    if (!options.htmlPath.empty() && page == nullptr)
        status = kUnreadable;
    // false once standard output fails: nothing later could be seen either
    const auto handle = [&](const FileReport& report, bool first) -> bool
    {
        const FileStatus fileStatus = StatusOf(report);
        status = std::max(status, ExitStatusOf(fileStatus));
        std::string text = options.json || first ? "" : "\n"; // a blank line between text reports
        text += options.json ? JsonReport(report) : TextReport(report);
        // The report goes out, flushed, before the complaint, so on a terminal the error follows
        // the report it belongs to.
        if (!WriteOut(text))
            return false;
        if (fileStatus != FileStatus::Loaded)
            Complain(report, ErrorOf(report));
        if (page != nullptr)
        {
            std::string error;
            if (!page->Add(report, UpAxisOf(report, options), error))
            {
                std::fprintf(stderr, "meshinfo: %s\n", Printable(error).c_str());
                // With page null, later files skip this block and FinishPage is not called.
                page.reset(); // its temporary files go with it
                status = std::max(status, static_cast<int>(kUnreadable));
            }
        }
        // A partly loaded model still has triangles, so it is laid flat and drawn like a whole
        // one.
        const bool hasMesh = fileStatus == FileStatus::Loaded || fileStatus == FileStatus::LoadedPartly;
        if (options.layFlat && hasMesh && !WriteLaidFlat(report, options))
            status = std::max(status, static_cast<int>(kUnreadable));
        if (options.pngPath.empty() || !hasMesh)
            return true;
        if (!WritePicture(report, options))
        {
            status = std::max(status, static_cast<int>(kUnreadable));
            return true;
        }
        if (options.json)
            return true;
        char line[64];
        // Two ints take at most 11 characters each, so 64 is ample; the defaults give "
        // (960x720)".
        std::snprintf(line, sizeof line, " (%dx%d)\n", options.pngSize.width, options.pngSize.height);
        return WriteOut("  picture     " + Printable(options.pngPath) + line);
    };

    if (options.files.empty())
    {
        const std::string sample = SampleModelStl();
        if (!handle(Examine(kSampleModelName,
                            LoadModelBytes(sample, "sample.stl", options.threads, options.grammar), options),
                    true))
            return kUnreadable;
    }
    // where the run is, on standard error when it is a terminal; cleared before each report
    ProgressLine progress(stderr, TerminalStream(stderr), options.files.size());
    // The report lives for one turn of the loop, so this loop does not hold all the models in
    // memory together.
    for (size_t i = 0; i < options.files.size(); ++i)
    {
        progress.StartFile(i, options.files[i]);
        FileReport report =
            Examine(options.files[i],
                    LoadModelFile(options.files[i], options.threads, options.grammar, progress.Callback()),
                    options, &progress);
        progress.Clear();
        // Leaving here skips FinishPage, so the page is not committed. The max keeps a higher
        // status: 4 stays 4.
        if (!handle(report, i == 0))
            return std::max(status, static_cast<int>(kUnreadable));
    }
    if (page != nullptr && !FinishPage(*page, options))
        status = std::max(status, static_cast<int>(kUnreadable));
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "meshinfo: %s\n(meshinfo --help lists the options)\n", Printable(error).c_str());
        return kUsage;
    }
    try
    {
        // Either option ends the program before any model is read, and --help wins when both are
        // given.
        if (options.help || options.version)
        {
            const std::string text = options.help
                                         ? UsageText()
                                         : std::string("meshinfo ") + MESHINFO_VERSION + " (utilspolygon " +
                                               utilspolygon_version_string() + ")\n";
            return WriteOut(text) ? kOk : kUnreadable;
        }
        return Run(options);
    }
    catch (const std::bad_alloc&)
    {
        // outside any one file's examination: the sample model, or the report's own text
        std::fprintf(stderr, "meshinfo: not enough memory\n");
        return kOutOfMemory;
    }
}
