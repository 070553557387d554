// The interactive page of `meshinfo --html`: one self-contained HTML file for one or more models.
#pragma once

#include "page/mesh_payload.h"
#include "picture/picture_options.h"
#include "picture/replacement_file.h"
#include "report/report.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace meshinfo
{

struct HtmlPageOptions
{
    // A model's triangles are embedded in the page up to this many bytes (36 per triangle and its
    // plane number's 1 to 4: about 450,000 triangles); a larger model's go into a side-car script
    // beside the page, "PAGE.mesh-N.js", which the page loads (browsers refuse to read other files
    // from a page opened from disk, but run its scripts).
    int64_t inlineBytes = int64_t{16} << 20;
    // Beyond this, the page shows every k-th facet only, says so, and still numbers them as the file does.
    int64_t maxBytes = int64_t{256} << 20;
    // The lay-flat list: the best supporting plane and the largest others, this many in all.
    size_t supportRows = 8;
    int32_t threads = 0; // for the page's own analyses (the supporting planes)
};

// Writes the page as the models come, so that only one model is in memory at a time; nothing
// replaces the destination (or a side-car) before Commit, and never an input file.
class HtmlPage
{
  public:
    explicit HtmlPage(HtmlPageOptions options = {});

    // Checks the destination and starts the page; `title` heads it. False with a sentence in `error`.
    bool Open(const std::string& path, const std::vector<std::string>& inputs, const std::string& title,
              std::string& error);

    // The model's section: its report's facts, its legend, its triangles (or why there are none).
    bool Add(const FileReport& report, UpAxis up, std::string& error);

    // Ends the page and renames the side-cars, then the page, into place.
    bool Commit(std::string& error);

    int modelCount() const { return modelCount_; }
    int sidecarCount() const { return static_cast<int>(sidecars_.size()); }

  private:
    bool Write(std::string_view text);

    HtmlPageOptions options_;
    ReplacementFile page_{"the page"};
    std::vector<std::unique_ptr<ReplacementFile>> sidecars_;
    std::string path_;
    std::vector<std::string> inputs_;
    std::string nonce_;
    int modelCount_ = 0;
    bool writeFailed_ = false;
};

// The side-car of model `model` (from 1) of the page at `pagePath`: ".html" or ".htm" gives way to
// ".mesh-N.js".
std::string SidecarPath(const std::string& pagePath, int model);

} // namespace meshinfo
