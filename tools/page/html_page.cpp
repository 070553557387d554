// Page layout: head and style, the view, one <section> per model in the side panel (facts as HTML,
// the legend's numbers as JSON, the triangles as base64), then the viewer script.
#include "page/html_page.h"

#include "page/base64.h"
#include "page/supports.h"
#include "page/viewer_assets.h"
#include "picture/rasterizer.h"
#include "picture/render_png.h"
#include "picture/shading.h"
#include "report/escape.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>

namespace meshinfo
{
namespace
{

// Base64 is written in pieces of this many input bytes (a multiple of 3), so that a large model
// needs no second copy of its payload as text.
constexpr size_t kBase64Piece = size_t{3} << 20;

// Writes an HTML page that shows models, in three phases that must run in order. Open writes the
// head and the view and keeps the path, the inputs and the nonce; Add appends a section per model;
// Commit writes the settings and the viewer script, then commits the side-car files and lastly the
// page. A model's triangles go into the page as base64 or, when large, into a side-car script
// beside it. The helpers build text in memory, and Write sends it to the file and remembers a
// failure.
std::string JsonNumber(double value)
{
    // JSON has no notation for infinity or NaN, and printing either would make the whole block
    // unparsable.
    if (!std::isfinite(value))
        return "null";
    char text[32];
    // Nine significant digits are enough to get the same float back after parsing.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "[" + std::string + ...
std::string JsonArray(std::initializer_list<std::string> items)
{
    std::string out = "[";
    // A length above 1 means that something follows the bracket, so the comma goes in from the
    // second item on: {"1","2"} gives [1,2].
    for (const std::string& item : items)
        out.append(out.size() > 1 ? "," : "").append(item);
    return out + "]";
}

std::string JsonColor(Rgb color)
{
    return JsonArray({std::to_string(color.r), std::to_string(color.g), std::to_string(color.b)});
}

std::string JsonVector(double x, double y, double z)
{
    return JsonArray({JsonNumber(x), JsonNumber(y), JsonNumber(z)});
}

// A file name as a relative URL: every byte outside the unreserved set percent-encoded.
std::string UrlPath(const std::string& name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name)
    {
        // Unsigned, so that the shift below yields 0 to 15; a negative char would index before the
        // table.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~')
            out += c;
        else
            out += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
    return out;
}

std::string BaseName(const std::string& path)
{
    // A path without a slash is already a bare name.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh value per page for the Content-Security-Policy: only the page's own scripts run, so that
// markup that got into the page some other way could run nothing.
std::string Nonce()
{
    std::random_device device;
    char text[40];
    // Four values of eight hex digits make 32 characters and a NUL, which fit in the 40 bytes.
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", device(), device(), device(), device());
    return text;
}

// The word for a file's outcome in the page's classes and data.
const char* StatusWord(FileStatus status)
{
    // These words appear both in the class "status-..." and in the JSON field "status", so a
    // changed word changes both.
    switch (status)
    {
    case FileStatus::Loaded: return "loaded";
    case FileStatus::LoadedPartly: return "loaded_partly";
    case FileStatus::Rejected: return "rejected";
    case FileStatus::UnknownFormat: return "unknown_format";
    case FileStatus::Unreadable: return "unreadable";
    case FileStatus::OutOfMemory: return "out_of_memory";
    }
    // Reached only by a value outside the cases above.
    return "rejected";
}

const char* UpName(UpAxis up) { return up == UpAxis::X ? "x" : up == UpAxis::Y ? "y" : "z"; }

// Edges and shells the page carries at most; the counts are always the whole model's.
constexpr size_t kPageEdges = 1000000;
constexpr size_t kPageShells = 1000;

std::string EdgesBase64(const std::vector<float>& ends)
{
    // An edge is six floats, two ends of three coordinates, so the limit falls between edges and
    // does not split one.
    const size_t floats = std::min(ends.size(), kPageEdges * 6);
    std::vector<uint8_t> bytes(floats * 4);
    for (size_t i = 0; i < floats; ++i)
    {
        // Shifting the bits out low byte first fixes the order whatever the host's own is: 1.0f,
        // or 0x3F800000, becomes 00 00 80 3F.
        const uint32_t bits = std::bit_cast<uint32_t>(ends[i]);
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(bits >> (8 * b));
    }
    // The quotes make it a JSON string; the base64 alphabet has no character that would need
    // escaping there.
    std::string out = "\"";
    AppendBase64(out, bytes);
    return out + "\"";
}

// The checks for the viewer: the counts, the faulty edges to draw (little-endian floats, base64),
// the shells.
std::string ChecksJson(const CheckSummary& checks)
{
    if (!checks.available)
        return "null";
    const UtilsPolygon::AnalysisSummary& s = checks.summary;
    std::string out = "{\"watertight\":" + std::string(s.watertight ? "true" : "false") +
                      ",\"oriented\":" + (s.consistently_oriented ? "true" : "false");
    out += ",\"boundary\":" + std::to_string(s.boundary_edges.count) +
           ",\"nonManifold\":" + std::to_string(s.non_manifold_edges.count);
    out += ",\"edges\":{\"boundary\":" + EdgesBase64(checks.boundaryEdges) +
           ",\"nonManifold\":" + EdgesBase64(checks.nonManifoldEdges) + "}";
    // The count is the vector's full size while the list stops at the limit: 1500 shells give a
    // shellCount of 1500 and 1000 entries.
    out += ",\"shellCount\":" + std::to_string(checks.shells.size()) + ",\"shells\":[";
    for (size_t i = 0; i < checks.shells.size() && i < kPageShells; ++i)
    {
        const UtilsPolygon::Shell& shell = checks.shells[i];
        out += i ? ",{" : "{";
        out += "\"facets\":" + std::to_string(shell.facet_count) + ",\"area\":" + JsonNumber(shell.area) +
               ",\"closed\":" + (shell.closed ? "true" : "false") + "}";
    }
    return out + "]}";
}

// The lay-flat list for the viewer (see viewer.js): null when the planes could not be found.
std::string SupportsJson(const SupportList& supports)
{
    if (!supports.available)
        return "null";
    std::string out = "[";
    for (const Support& row : supports.rows)
    {
        // The opening bracket alone has length 1, so only rows after the first get a comma.
        out += out.size() > 1 ? ",{" : "{";
        out += "\"plane\":" + std::to_string(row.plane) + ",\"group\":" + std::to_string(row.group) +
               ",\"stable\":" + (row.stable ? "true" : "false") + ",\"area\":" + JsonNumber(row.area) +
               ",\"contactArea\":" + JsonNumber(row.contactArea) + ",\"margin\":" + JsonNumber(row.margin) +
               ",\"normal\":" + JsonVector(row.normal[0], row.normal[1], row.normal[2]) + ",\"rotation\":[";
        // The nine numbers keep the order in which the row stores them, and the viewer has to read
        // them in that same order.
        for (int i = 0; i < 9; ++i)
        {
            out += i ? "," : "";
            out += JsonNumber(row.rotation[i]);
        }
        out += "]}";
    }
    return out + "]";
}

// The model's numbers for the viewer: the legend's rows and colors, the picture's view, the mesh.
std::string ModelJson(const FileReport& report, UpAxis up, const MeshPayload* payload, const char* mesh,
                      const SupportList* supports)
{
    const PlaneSummary& planes = report.planes;
    // The JSON sits inside a script element and holds only numbers, fixed words and base64. Text
    // taken from a model, such as its name, could not be added here without escaping.
    std::string out = "{\"status\":\"" + std::string(StatusWord(StatusOf(report))) + "\"";
    out += ",\"mesh\":\"" + std::string(mesh) + "\"";
    out += ",\"triangles\":" + std::to_string(report.model.triangles.size());
    out += ",\"up\":\"" + std::string(UpName(up)) + "\"";
    // Without a payload there is nothing to draw, so the fields on the mesh layout and the view
    // are left out altogether.
    if (payload != nullptr)
    {
        out += ",\"shown\":" + std::to_string(payload->shown) +
               ",\"stride\":" + std::to_string(payload->stride) +
               ",\"planeBytes\":" + std::to_string(payload->planeBytes);
        // Chosen from all the model's triangles, even when the payload shows fewer.
        const View view = ChooseView(report.model.triangles, planes.planeIndex, up);
        out += ",\"view\":{\"toward\":" + JsonVector(view.toward[0], view.toward[1], view.toward[2]) +
               ",\"up\":" + JsonVector(view.up[0], view.up[1], view.up[2]) + "}";
    }
    out += ",\"planesSought\":" + std::string(planes.available ? "true" : "false");
    out += ",\"groups\":" + std::to_string(planes.groupCount);
    out += ",\"modelArea\":" + JsonNumber(planes.modelArea);
    out += ",\"planes\":[";
    // Totals over the listed planes; the "other" entry below is whatever they leave of the model.
    int64_t numberedFacets = 0;
    double numberedArea = 0.0, numberedShare = 0.0;
    for (size_t i = 0; i < planes.rows.size(); ++i)
    {
        const PlaneRow& row = planes.rows[i];
        out += i ? ",{" : "{";
        out += "\"plane\":" + std::to_string(row.plane) + ",\"facets\":" + std::to_string(row.facetCount) +
               ",\"area\":" + JsonNumber(row.area) + ",\"share\":" + JsonNumber(row.share) +
               ",\"normal\":" + JsonVector(row.normal.x, row.normal.y, row.normal.z) +
               ",\"color\":" + JsonColor(PlaneColor(row.plane)) + "}";
        numberedFacets += row.facetCount;
        numberedArea += static_cast<double>(row.area);
        numberedShare += row.share;
    }
    // With 100 triangles of which 60 lie in listed planes, "other" gets 40 facets. Its share is
    // the rest up to 1, or the full 1 when no planes were found or sought.
    out += "],\"other\":{\"color\":" + JsonColor(kOtherFacetColor) + ",\"facets\":" +
           std::to_string(static_cast<int64_t>(report.model.triangles.size()) - numberedFacets) +
           ",\"area\":" + JsonNumber(static_cast<double>(planes.modelArea) - numberedArea) +
           ",\"share\":" + JsonNumber(planes.available && !planes.rows.empty() ? 1.0 - numberedShare : 1.0) +
           "}";
    // A null pointer and a list that is not available both come out as null.
    out += ",\"supports\":" + (supports != nullptr ? SupportsJson(*supports) : std::string("null"));
    out += ",\"checks\":" + (report.checked ? ChecksJson(report.checks) : std::string("null")) + "}";
    return out;
}

// Leaves the panel and the app element open, so that the sections written by Add land inside them;
// Commit closes both. The nonce named in the policy must be the one on the script tags written
// later, or the browser will not run them. The title is escaped, while the style sheet goes in as
// it is.
std::string StartOfPage(const std::string& title, const std::string& nonce, const ViewerAssets& assets)
{
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'nonce-" +
        nonce + "'; style-src 'unsafe-inline'; img-src data: blob:\">\n<title>" + HtmlText(title) +
        "</title>\n<style>\n";
    out += assets.style;
    out +=
        "</style>\n</head>\n<body>\n<div id=\"app\">\n"
        "<main id=\"stage\">\n"
        "<canvas id=\"view\" tabindex=\"0\" aria-label=\"The model. Drag or use the arrow keys to turn it, "
        "the wheel or + and - to zoom, the right button or Shift and the arrow keys to pan; Enter shows "
        "the facet under the cross, R resets the view.\" aria-describedby=\"keys\"></canvas>\n"
        "<div id=\"crosshair\" aria-hidden=\"true\"></div>\n"
        "<div id=\"inspect\" role=\"status\" aria-live=\"polite\"></div>\n"
        "<div id=\"toolbar\"><button type=\"button\" id=\"reset-view\">Reset view</button></div>\n"
        "<p id=\"keys\">Drag or arrow keys: turn. Wheel or + &minus;: zoom. Right drag or Shift+arrows: pan. "
        "Hover or click a facet to inspect it; with the view focused, Enter inspects the facet under the "
        "cross. "
        "R: reset view.</p>\n"
        "<p id=\"view-message\" hidden></p>\n"
        "</main>\n<aside id=\"panel\">\n<nav id=\"file-list\" aria-label=\"Files\" hidden></nav>\n";
    return out;
}

std::string FactsHtml(const FileReport& report)
{
    std::string out = "<dl class=\"facts\">\n";
    for (const ReportFact& fact : ReportFacts(report))
        out += "<dt>" + HtmlText(fact.key) + "</dt><dd>" + HtmlText(fact.value) + "</dd>\n";
    // A loaded model without planes gets the reason as a fact of its own; one without a mesh gets
    // no such line.
    if (report.model.HasMesh() && !report.planes.available)
        out += "<dt>planes</dt><dd>" + HtmlText(report.planes.notSearched) + "</dd>\n";
    if (report.model.HasMesh() && report.checked && !report.checks.available)
        out += "<dt>checks</dt><dd>" + HtmlText(report.checks.notChecked) + "</dd>\n";
    // Add looks for this closing tag to slip in one more fact, so it must stay the end of the
    // list.
    return out + "</dl>\n";
}

// Returns false at the first short write and leaves the message to the caller, who knows which
// file it was.
bool WriteBase64(std::FILE* file, std::span<const uint8_t> bytes)
{
    std::string text;
    // Each piece but the last is 3,145,728 bytes, which encode to 4,194,304 characters without
    // padding. So '=' can occur only at the very end, and the pieces join into one valid base64
    // text.
    for (size_t at = 0; at < bytes.size(); at += kBase64Piece)
    {
        text.clear();
        AppendBase64(text, bytes.subspan(at, std::min(kBase64Piece, bytes.size() - at)));
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size())
            return false;
    }
    return true;
}

} // namespace

// "out/house.html" and model 2 give "out/house.mesh-2.js". A page path without a known extension
// keeps its full name in front of the suffix.
std::string SidecarPath(const std::string& pagePath, int model)
{
    std::string stem = pagePath;
    for (const char* extension : {".html", ".htm", ".HTML", ".HTM"})
    {
        const std::string_view e = extension;
        // A file called just ".html" keeps its name, since cutting it would leave an empty stem:
        // the path must be longer than the extension, and the character before the extension must
        // not be a slash.
        if (stem.size() > e.size() && stem.compare(stem.size() - e.size(), e.size(), e) == 0 &&
            stem[stem.size() - e.size() - 1] != '/')
        {
            stem.resize(stem.size() - e.size());
            // Only one extension is removed, so "a.html.htm" becomes "a.html" and no less.
            break;
        }
    }
    return stem + ".mesh-" + std::to_string(model) + ".js";
}

HtmlPage::HtmlPage(HtmlPageOptions options) : options_(options) {}

// Once a write has failed, later calls write nothing and return false, so no text is added after a
// gap.
bool HtmlPage::Write(std::string_view text)
{
    if (!writeFailed_ && std::fwrite(text.data(), 1, text.size(), page_.file()) != text.size())
        writeFailed_ = true;
    return !writeFailed_;
}

bool HtmlPage::Open(const std::string& path, const std::vector<std::string>& inputs, const std::string& title,
                    std::string& error)
{
    // Checked before the file is opened, so a build without the viewer does not touch the output
    // path.
    const ViewerAssets* assets = PageViewerAssets();
    if (assets == nullptr)
    {
        error = "this meshinfo was built without the page's viewer (three.js from npm): run "
                "scripts/install-deps.sh, which installs it with npm ci, then build again";
        return false;
    }
    if (!page_.Open(path, inputs, error))
        return false;
    // Add needs the path to name the side-car files and passes the inputs on when it opens them.
    path_ = path;
    inputs_ = inputs;
    // One nonce serves the whole page: the policy in the head, the side-car tags from Add and the
    // viewer script from Commit.
    nonce_ = Nonce();
    if (!Write(StartOfPage(title, nonce_, *assets)))
    {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Appends one section: the facts, the JSON, then the triangles. Call it after a successful Open
// and before Commit. A report without a mesh still gets its section, with the mesh marked "none".
bool HtmlPage::Add(const FileReport& report, UpAxis up, std::string& error)
{
    // Counted even for a model that did not load, so the section id, the side-car's name and its
    // key in window.meshinfoMeshes share one number.
    const int number = ++modelCount_;
    const std::string id = "model-" + std::to_string(number);
    const FileStatus status = StatusOf(report);
    std::string out = "<section class=\"model\" id=\"" + id + "\" data-model=\"" + std::to_string(number) +
                      "\" aria-labelledby=\"" + id + "-name\">\n<h2 class=\"file-name\" id=\"" + id +
                      "-name\">" + HtmlText(report.name) + "</h2>\n";
    out += "<p class=\"status status-" + std::string(StatusWord(status)) + "\">" +
           (status == FileStatus::Loaded         ? "loaded"
            : status == FileStatus::LoadedPartly ? "loaded in part"
                                                 : "not loaded") +
           "</p>\n";
    out += FactsHtml(report);
    out += "<div class=\"legend\" id=\"" + id + "-legend\"></div>\n<p class=\"mesh-note\" id=\"" + id +
           "-note\"></p>\n<div class=\"supports\" id=\"" + id +
           "-supports\"></div>\n<div class=\"checks\" id=\"" + id + "-checks\"></div>\n";

    // A mesh with no triangles counts as not drawable, which spares the supports, the payload and
    // the view from empty input.
    const bool drawable = report.model.HasMesh() && !report.model.triangles.empty();
    SupportList supports;
    if (drawable)
    {
        supports = FindSupports(report.model.triangles, options_.threads, options_.supportRows);
        // The facts are already in `out`, and the markup appended after them has no list, so the
        // last closing tag is theirs and the reason becomes their final entry.
        if (!supports.available)
            out.insert(out.rfind("</dl>"), "<dt>lay flat</dt><dd>" + HtmlText(supports.notFound) + "</dd>\n");
    }
    MeshPayload payload;
    const char* mesh = "none";
    if (drawable)
    {
        const std::vector<int32_t>& planeIndex = report.planes.planeIndex;
        // Built before the JSON, which reports how many triangles are shown and how the payload is
        // laid out.
        payload =
            BuildMeshPayload(report.model.triangles, planeIndex, report.planes.maxPlanes, options_.maxBytes);
        // The limit is compared with the raw size, and a payload exactly at the limit stays
        // inline. Base64 adds a third, so 3,000,000 bytes take 4,000,000 characters in the page.
        mesh = static_cast<int64_t>(payload.bytes.size()) <= options_.inlineBytes ? "inline" : "sidecar";
    }
    out += "<script type=\"application/json\" class=\"model-data\">" +
           ModelJson(report, up, drawable ? &payload : nullptr, mesh, drawable ? &supports : nullptr) +
           "</script>\n";
    if (!Write(out))
    {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Wrapped in a string_view to compare the text; two plain pointers would be compared by
    // address.
    if (drawable && std::string_view(mesh) == "inline")
    {
        // The payload goes straight to the same FILE, past Write, and `||` keeps the three parts
        // in order and stops at the first failure.
        if (!Write("<script type=\"application/octet-stream\" class=\"model-mesh\">") ||
            !WriteBase64(page_.file(), payload.bytes) || !Write("</script>\n"))
        {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
    }
    else if (drawable)
    {
        const std::string sidecarPath = SidecarPath(path_, number);
        // Until it is moved into sidecars_ the file belongs to this block, so a return on failure
        // destroys it uncommitted.
        auto sidecar = std::make_unique<ReplacementFile>("the page's side-car file");
        if (!sidecar->Open(sidecarPath, inputs_, error))
            return false;
        // The side-car is a script because the page's policy, with default-src 'none', does not
        // let it fetch a data file. For model 2 the script stores the base64 string under key 2,
        // and it creates the shared object if no earlier side-car has.
        const std::string head =
            "(window.meshinfoMeshes = window.meshinfoMeshes || {})[" + std::to_string(number) + "] = \"";
        if (std::fwrite(head.data(), 1, head.size(), sidecar->file()) != head.size() ||
            !WriteBase64(sidecar->file(), payload.bytes) || std::fputs("\";\n", sidecar->file()) < 0)
        {
            error = "cannot write " + sidecarPath + ": " + std::strerror(errno);
            return false;
        }
        // Kept until Commit, and only after all its content was accepted for writing.
        sidecars_.push_back(std::move(sidecar));
        // `src` is relative, so the side-car has to stay in the page's directory. It is
        // percent-encoded for the URL, "my house.mesh-1.js" becoming "my%20house.mesh-1.js", while
        // `data-file` keeps the readable name.
        if (!Write("<script nonce=\"" + nonce_ + "\" class=\"model-sidecar\" src=\"" +
                   HtmlText(UrlPath(BaseName(sidecarPath))) + "\" data-file=\"" +
                   HtmlText(BaseName(sidecarPath)) + "\"></script>\n"))
        {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!Write("</section>\n"))
    {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Ends the page and commits the files. It needs a successful Open before it, because the viewer
// assets are used here without another check.
bool HtmlPage::Commit(std::string& error)
{
    const ViewerAssets* assets = PageViewerAssets();
    // The viewer gets its background and light from the same constants as the C++ code, so a
    // change to one of them reaches the page as well.
    std::string out =
        "</aside>\n</div>\n<script type=\"application/json\" id=\"page-settings\">{\"background\":" +
        JsonColor(kBackground) + ",\"planeDarkest\":" + JsonNumber(kPlaneDarkest) +
        ",\"greyDarkest\":" + JsonNumber(kGreyDarkest) + ",\"lightUp\":" + JsonNumber(kLightUp) +
        ",\"lightLeft\":" + JsonNumber(kLightLeft) + "}</script>\n<script nonce=\"" + nonce_ +
        "\">\n/*! three.js, bundled into this page:\n";
    // The licence stands inside a script comment and must not contain the mark that ends one.
    out += assets->licence;
    out += "*/\n";
    out += assets->script;
    out += "\n</script>\n</body>\n</html>\n";
    // The stream's error flag stays set, so this also catches a failure in payload bytes that did
    // not pass through Write.
    if (!Write(out) || std::ferror(page_.file()))
    {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Side-cars are committed before the page, so if one fails the page is not committed and
    // cannot refer to a file that was never put in place.
    for (const std::unique_ptr<ReplacementFile>& sidecar : sidecars_)
        if (std::ferror(sidecar->file()) || !sidecar->Commit(error))
        {
            // A stream error skips the side-car's own Commit, which would have supplied a message,
            // so a general one fills the gap.
            if (error.empty())
                error = "cannot write a side-car file of " + path_;
            return false;
        }
    return page_.Commit(error);
}

} // namespace meshinfo
