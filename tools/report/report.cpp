// Report formatting. Numbers in JSON are the shortest decimals that read back to the same float or
// double, as the survey writes them.
#include "report/report.h"

#include "report/escape.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace meshinfo
{
namespace
{

// Formats into a fixed buffer and appends the result, so one call adds at most 511 bytes.
// vsnprintf returns the length the whole text would have had, hence the cap before the append; on
// a formatting error it returns a negative number and nothing is added. The attribute lets the
// compiler check the arguments against the format.
__attribute__((format(printf, 2, 3))) void Appendf(std::string& out, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer,
                   static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// 1234567 -> "1,234,567"
std::string Grouped(int64_t n)
{
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out = n < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i)
    {
        // A comma goes in wherever the digits still to come are a multiple of three. For 1234567
        // that is before index 1 (six left) and index 4 (three left); the test on i keeps 123456
        // from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Seven significant digits hide the noise of widening to double: 0.1f becomes 0.10000000149... but
// prints as 0.1. This is for reading only; JsonNumber is the one that keeps the exact value.
std::string TextFloat(float f)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(f));
    return buffer;
}

// JSON has no number for NaN or the infinities, so they become quoted strings and a reader must
// expect either type. For the rest, to_chars without a precision gives the shortest decimal for
// the type of f, which is why this is a template: 0.1f gives 0.1, while the same value widened to
// double would give 0.10000000149011612. to_chars writes no terminating zero, so the string ends
// at r.ptr.
template <class Number> std::string JsonNumber(Number f)
{
    if (std::isnan(f))
        return "\"NaN\"";
    if (std::isinf(f))
        return f > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, f);
    return std::string(buffer, r.ptr);
}

std::string JsonFloat(double f) { return JsonNumber(f); }

std::string JsonFloat(float f) { return JsonNumber(f); }

using UtilsPolygon::Format;

// These keys are part of the JSON record, unlike FormatName's text for people. The switch has no
// default, so a compiler can warn when a new format is not handled.
const char* FormatKey(Format format)
{
    switch (format)
    {
    case Format::BinaryStl: return "binary_stl";
    case Format::AsciiStl: return "ascii_stl";
    case Format::Obj: return "obj";
    case Format::Unknown: break;
    }
    return "unknown";
}

// Megabytes are 1e6 bytes here: 50,000,000 bytes in 0.5 s give 100. A load time of zero, possible
// with a coarse clock, gives 0 instead of a division by zero.
double MegabytesPerSecond(const LoadedModel& model)
{
    return model.loadSeconds > 0.0 ? static_cast<double>(model.info.sourceSize) / 1e6 / model.loadSeconds
                                   : 0.0;
}

// The forced sign keeps the columns aligned: 0.5 gives +0.5000 and -0.5 gives -0.5000. Four
// decimals are enough, since TruncatedNormal has already cut the components to that many.
std::string SignedComponent(float f)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%+.4f", static_cast<double>(f));
    return buffer;
}

// Prints the reason when no search was made, one line when there is nothing to list, or else the
// table. The first line is built in pieces, and each path must end it with its own newline.
void TextPlanes(std::string& out, const PlaneSummary& planes)
{
    if (!planes.available)
    {
        out += "  planes      " + Printable(planes.notSearched) + "\n";
        return;
    }
    Appendf(out, "  planes      %s orientation %s", Grouped(planes.groupCount).c_str(),
            planes.groupCount == 1 ? "group" : "groups");
    if (planes.rows.empty())
    {
        // Groups can exist without rows, so zero groups just ends the line, while a count without
        // a table gets an explanation.
        out += planes.groupCount == 0 ? "\n" : ", none with an area\n";
        return;
    }
    if (planes.rows.size() == 1)
        out += "; the largest by area:\n";
    else
        Appendf(out, "; the %zu largest by area:\n", planes.rows.size());
    out += "      plane   facets          area    share   normal (truncated)\n";
    // share is a fraction of the model's area, so 0.256 prints as 25.6 %. The temporary strings
    // behind the c_str() calls live until the Appendf call is over.
    for (const PlaneRow& row : planes.rows)
        Appendf(out, "      %5d  %7s  %12.6g  %5.1f %%   %s %s %s\n", row.plane,
                Grouped(row.facetCount).c_str(), static_cast<double>(row.area), 100.0 * row.share,
                SignedComponent(row.normal.x).c_str(), SignedComponent(row.normal.y).c_str(),
                SignedComponent(row.normal.z).c_str());
}

// JSON keys of the five checks. The index alone ties them to CheckCountAt and to the labels in
// TextChecks, so all three lists must keep the same order.
const char* const kCheckNames[5] = {"boundary_edges", "non_manifold_edges", "same_direction_edges",
                                    "degenerate_facets", "duplicate_facets"};

// Lets both reports loop over checks that are separate fields of the summary. i must be 0 to 4,
// and the result refers into s, so s has to outlive it.
const UtilsPolygon::CheckCount& CheckCountAt(const UtilsPolygon::AnalysisSummary& s, int i)
{
    const UtilsPolygon::CheckCount* counts[5] = {&s.boundary_edges, &s.non_manifold_edges,
                                                 &s.same_direction_edges, &s.degenerate_facets,
                                                 &s.duplicate_facets};
    return *counts[i];
}

// Shells listed in the text report; the count says how many there are in all.
constexpr size_t kTextShells = 10;

// Prints the verdicts and totals, then one line for each of the five checks, then the first
// shells. It is called only when checks were asked for, so an unavailable result prints its reason
// instead of being left out.
void TextChecks(std::string& out, const CheckSummary& checks)
{
    if (!checks.available)
    {
        out += "  checks      " + Printable(checks.notChecked) + "\n";
        return;
    }
    const UtilsPolygon::AnalysisSummary& s = checks.summary;
    Appendf(out, "  checks      %s, %s; %s %s, %s closed\n",
            s.watertight ? "closed (watertight)" : "not closed",
            s.consistently_oriented ? "consistently oriented" : "not consistently oriented",
            Grouped(s.shell_count).c_str(), s.shell_count == 1 ? "shell" : "shells",
            Grouped(s.closed_shell_count).c_str());
    Appendf(out, "      vertices %s, edges %s, area %.9g, signed volume %.9g\n",
            Grouped(s.vertex_count).c_str(), Grouped(s.edge_count).c_str(), s.area, s.signed_volume);
    // Same order as in CheckCountAt, which picks the count for each label.
    const char* labels[5] = {"boundary edges", "non-manifold edges", "same-direction edges",
                             "degenerate facets", "duplicate facets"};
    for (int i = 0; i < 5; ++i)
    {
        const UtilsPolygon::CheckCount& c = CheckCountAt(s, i);
        Appendf(out, "      %-21s %s", labels[i], Grouped(c.count).c_str());
        // The summary holds only some example facets. With a count of 12 and the examples 4, 9 and
        // 11, the line ends in "12   facets 4, 9, 11, ..."; when the examples cover the whole
        // count, the dots are left out.
        for (int k = 0; k < c.example_count; ++k)
            Appendf(out, "%s%lld", k == 0 ? "   facets " : ", ", static_cast<long long>(c.examples[k]));
        out += c.count > c.example_count ? ", ...\n" : "\n";
    }
    if (checks.shells.empty())
        return;
    out += "      shell     facets   vertices  closed  genus          area   signed volume\n";
    for (size_t i = 0; i < checks.shells.size() && i < kTextShells; ++i)
    {
        const UtilsPolygon::Shell& sh = checks.shells[i];
        // Shells are numbered from 0 here, by their place in the list. A negative genus stands for
        // no value and prints as a dash.
        Appendf(out, "      %5zu  %9s  %9s  %-6s  %5s  %12.6g  %14.6g\n", i, Grouped(sh.facet_count).c_str(),
                Grouped(sh.vertex_count).c_str(), sh.closed ? "yes" : "no",
                sh.genus >= 0 ? std::to_string(sh.genus).c_str() : "-", sh.area, sh.signed_volume);
    }
    // The test also protects the unsigned subtraction, which would wrap around with fewer than ten
    // shells. Thirteen shells give ten rows and "... and 3 more".
    if (checks.shells.size() > kTextShells)
        Appendf(out, "      ... and %s more\n",
                Grouped(static_cast<int64_t>(checks.shells.size() - kTextShells)).c_str());
}

// --inspect: the planes the model can rest on, plane number, area, normal, center, contact hull.
constexpr size_t kTextCandidates = 10;

// Prints the reason if there is no result, or else a heading with the center of mass and up to ten
// candidates in the order of the summary. The JSON record lists all of them.
void TextLayFlat(std::string& out, const LayFlatSummary& summary)
{
    if (!summary.available)
    {
        out += "  lay flat    " + Printable(summary.notFound) + "\n";
        return;
    }
    Appendf(out, "  lay flat    %s supporting of %s planes; center of mass of the %s (%.6g, %.6g, %.6g)",
            Grouped(static_cast<int64_t>(summary.candidates.size())).c_str(),
            Grouped(summary.planeCount).c_str(), summary.solid ? "solid" : "surface", summary.massCenter[0],
            summary.massCenter[1], summary.massCenter[2]);
    // 0 means that no plane was chosen, which cannot clash with a real one because plane numbers
    // start at 1.
    if (summary.best != 0)
        Appendf(out, "; best plane %d", summary.best);
    // The limit stands both in the test and in the text, so the two must change together. A model
    // with exactly 4096 planes gets no note.
    if (summary.planeCount > 4096)
        out += " (the 4096 largest planes tested)";
    out += "\n";
    for (size_t i = 0; i < summary.candidates.size() && i < kTextCandidates; ++i)
    {
        const utilspolygon_offset_plane& p = summary.candidates[i];
        Appendf(
            out,
            "    plane %-5d area %-10.6g normal (%.6f, %.6f, %.6f)  center (%.6g, %.6g, %.6g)  contact %.6g  "
            "margin %.6g  %s\n",
            p.number, p.area, p.normal[0], p.normal[1], p.normal[2], p.centroid[0], p.centroid[1],
            p.centroid[2], p.hull_area, p.margin, p.stable ? "stable" : "not stable");
    }
    if (summary.candidates.size() > kTextCandidates)
        Appendf(out, "    ... %s more\n",
                Grouped(static_cast<int64_t>(summary.candidates.size() - kTextCandidates)).c_str());
}

// v must point to at least three doubles. Each goes through JsonFloat, so a component that is not
// finite becomes a quoted string inside the array.
std::string JsonTriple(const double* v)
{
    std::string out = "[";
    for (int k = 0; k < 3; ++k)
    {
        out += k ? ", " : "";
        out += JsonFloat(v[k]);
    }
    out += "]";
    return out;
}

// Builds the value of the lay_flat field, without its key. Floating-point values are appended
// through JsonFloat rather than Appendf, because a printf format would not give the shortest
// decimal that reads back exactly.
std::string JsonLayFlat(const LayFlatSummary& summary, bool showTimes)
{
    if (!summary.available)
        return "null";
    std::string out;
    Appendf(out, "{\"planes\": %lld", static_cast<long long>(summary.planeCount));
    // Times differ from run to run, so the field is left out altogether, not set to null, when
    // they are not wanted.
    if (showTimes)
    {
        out += ", \"seconds\": ";
        out += JsonFloat(summary.seconds);
    }
    out += ", \"tolerance\": ";
    out += JsonFloat(summary.tolerance);
    out += ", \"mass_center\": ";
    out += JsonTriple(summary.massCenter);
    out += summary.solid ? ", \"solid\": true" : ", \"solid\": false";
    if (summary.best != 0)
        Appendf(out, ", \"best\": %d", summary.best);
    else
        out += ", \"best\": null";
    out += ", \"candidates\": [";
    for (size_t i = 0; i < summary.candidates.size(); ++i)
    {
        const utilspolygon_offset_plane& p = summary.candidates[i];
        // Opens the candidate's object and stops right after the area key, whose value the next
        // append supplies. The separator goes before every item but the first, so the array has no
        // trailing comma.
        Appendf(out, "%s{\"plane\": %d, \"facets\": %lld, \"area\": ", i ? ", " : "", p.number,
                static_cast<long long>(p.facet_count));
        out += JsonFloat(p.area);
        out += ", \"normal\": ";
        out += JsonTriple(p.normal);
        out += ", \"center\": ";
        out += JsonTriple(p.centroid);
        out += ", \"offset\": ";
        out += JsonFloat(p.offset);
        out += ", \"contact_area\": ";
        out += JsonFloat(p.hull_area);
        out += p.stable ? ", \"stable\": true" : ", \"stable\": false";
        out += ", \"margin\": ";
        out += JsonFloat(p.margin);
        out += "}";
    }
    out += "]}";
    return out;
}

// Builds the value of the checks field: null without a result, or else the totals, the five checks
// and the verdicts. Of the shells it gives only the counts; their table appears in the text report
// alone.
std::string JsonChecks(const CheckSummary& checks)
{
    if (!checks.available)
        return "null";
    const UtilsPolygon::AnalysisSummary& s = checks.summary;
    std::string out;
    Appendf(
        out,
        "{\"facets\": %lld, \"vertices\": %lld, \"edges\": %lld, \"shells\": %lld, \"closed_shells\": %lld",
        static_cast<long long>(s.facet_count), static_cast<long long>(s.vertex_count),
        static_cast<long long>(s.edge_count), static_cast<long long>(s.shell_count),
        static_cast<long long>(s.closed_shell_count));
    for (int i = 0; i < 5; ++i)
    {
        const UtilsPolygon::CheckCount& c = CheckCountAt(s, i);
        Appendf(out, ", \"%s\": {\"count\": %lld, \"facets\": [", kCheckNames[i],
                static_cast<long long>(c.count));
        // The facets array holds the examples only, so it can be shorter than the count beside it.
        for (int k = 0; k < c.example_count; ++k)
            Appendf(out, "%s%lld", k ? ", " : "", static_cast<long long>(c.examples[k]));
        out += "]}";
    }
    out += ", \"area\": " + JsonFloat(s.area) + ", \"signed_volume\": " + JsonFloat(s.signed_volume);
    out += std::string(", \"watertight\": ") + (s.watertight ? "true" : "false");
    out += std::string(", \"consistently_oriented\": ") + (s.consistently_oriented ? "true" : "false") + "}";
    return out;
}

} // namespace

// Folds the library's status into the tool's coarser one. Truncated still counts as partly loaded,
// while seven different failures all become Unreadable. They are listed instead of caught by a
// default so that a compiler can point out a new status; the last return covers a value outside
// the enumeration.
FileStatus StatusOf(const FileReport& report)
{
    using UtilsPolygon::Status;
    switch (report.model.error.code)
    {
    case Status::Ok: return FileStatus::Loaded;
    case Status::Truncated: return FileStatus::LoadedPartly;
    case Status::Rejected: return FileStatus::Rejected;
    case Status::UnknownFormat: return FileStatus::UnknownFormat;
    case Status::OutOfMemory: return FileStatus::OutOfMemory;
    case Status::Unreadable:
    case Status::Empty:
    case Status::ChangedWhileRead:
    case Status::InvalidArgument:
    case Status::NotWritten:
    case Status::Cancelled:
    case Status::BufferTooSmall: return FileStatus::Unreadable;
    }
    return FileStatus::Unreadable;
}

// Returns a reference into the report, so the report must outlive its use.
const std::string& ErrorOf(const FileReport& report) { return report.model.error.message; }

const char* GrammarKey(UtilsPolygon::Grammar grammar)
{
    return grammar == UtilsPolygon::Grammar::Standard ? "standard" : "specified";
}

// The solids of an ASCII STL, the groups and objects of an OBJ: a few by name, then how many more.
std::vector<std::string> PartLines(const std::vector<UtilsPolygon::MeshPart>& parts)
{
    constexpr size_t kShown = 8;
    std::vector<std::string> lines;
    // A part of 1200 triangles starting at 300 gives: "lid": 1,200 triangles from 300 on. The name
    // goes in unescaped, because TextReport passes every fact through Printable and escaping twice
    // would garble it.
    for (size_t i = 0; i < parts.size() && i < kShown; ++i)
        lines.push_back("\"" + parts[i].name + "\": " + Grouped(parts[i].count) +
                        (parts[i].count == 1 ? " triangle" : " triangles") + " from " +
                        Grouped(parts[i].first) + " on");
    if (parts.size() > kShown)
        lines.push_back("... " + std::to_string(parts.size() - kShown) + " more");
    return lines;
}

// Returns a whole field with its leading comma, so it can only follow another field. Unlike
// PartLines it lists every part, and a model without parts gets an empty array.
std::string JsonParts(const std::vector<UtilsPolygon::MeshPart>& parts)
{
    std::string out = ", \"parts\": [";
    for (size_t i = 0; i < parts.size(); ++i)
        Appendf(out, "%s{\"name\": %s, \"first\": %lld, \"count\": %lld}", i ? ", " : "",
                JsonString(parts[i].name).c_str(), static_cast<long long>(parts[i].first),
                static_cast<long long>(parts[i].count));
    return out + "]";
}

// Collects the facts as key and value pairs in the order they are shown. The values are raw text
// that may hold names and messages taken from a file, so whoever prints them must escape them for
// the output at hand, as TextReport does with Printable. Without a mesh the error is the only
// fact.
std::vector<ReportFact> ReportFacts(const FileReport& report)
{
    const LoadedModel& model = report.model;
    const UtilsPolygon::MeshInfo& info = model.info;
    std::vector<ReportFact> facts;
    const auto add = [&](const char* key, std::string value) { facts.push_back({key, std::move(value)}); };
    if (!model.HasMesh())
    {
        add("error", model.error.message);
        return facts;
    }
    std::string line;
    add("format", std::string(UtilsPolygon::FormatName(info.format)) + " (" + info.detectedBy + ")");
    // The grammar line is left out for binary STL, although the JSON record writes the field for
    // every format.
    if (info.format != Format::BinaryStl)
        add("grammar", GrammarKey(info.grammar));
    add("size", Grouped(info.sourceSize) + " bytes");
    // When the triangles loaded differ from the count, both are shown: 90 loaded out of 100 gives
    // "90 (the count said 100)".
    if (info.count == info.triangleCount)
        add("triangles", Grouped(info.triangleCount));
    else
        add("triangles", Grouped(info.triangleCount) + " (the count said " + Grouped(info.count) + ")");
    // PartLines returns a fresh vector that lives as long as the loop, so its strings can be moved
    // out.
    for (std::string& part : PartLines(info.parts))
        add("part", std::move(part));
    for (const std::string& note : model.notes)
        add("note", note);
    // A mesh can come with an error, as when a file was cut short, so the error is added beside
    // the facts of what did load.
    if (!model.error.Ok())
        add("error", model.error.message);

    // a model without triangles has no bounds: the fields then hold the running bounds' start values
    const bool empty = model.triangles.empty();
    const UtilsPolygon::_MinMax& b = model.bounds;
    if (empty)
        add("bounds", "none (no triangles)");
    else
    {
        line.clear();
        Appendf(line, "x %s .. %s   y %s .. %s   z %s .. %s", TextFloat(b.srcMinX).c_str(),
                TextFloat(b.srcMaxX).c_str(), TextFloat(b.srcMinY).c_str(), TextFloat(b.srcMaxY).c_str(),
                TextFloat(b.srcMinZ).c_str(), TextFloat(b.srcMaxZ).c_str());
        add("as read", std::move(line));
        // line was just moved from and its content is unspecified, so it must be cleared before
        // Appendf adds to it again.
        line.clear();
        Appendf(line, "x +-%s   y +-%s   z +-%s", TextFloat(b.maxX).c_str(), TextFloat(b.maxY).c_str(),
                TextFloat(b.maxZ).c_str());
        add("centered", std::move(line));
    }
    if (report.showTimes)
    {
        line.clear();
        Appendf(line, "%.3f ms", model.loadSeconds * 1e3);
        // A rate says nothing for a model without triangles, so only the time is given; the JSON
        // record writes null for it.
        if (!empty)
            Appendf(line, ", %.1f MB/s", MegabytesPerSecond(model));
        add("load", std::move(line));
        if (report.planes.available)
        {
            line.clear();
            Appendf(line, "%.3f ms", report.planes.seconds * 1e3);
            add("find planes", std::move(line));
        }
        if (report.checks.available)
        {
            line.clear();
            Appendf(line, "%.3f ms", report.checks.seconds * 1e3);
            add("weld, check", std::move(line));
        }
    }
    return facts;
}

// Prints the name, the facts and then the longer sections, which need a mesh. Checks and lay flat
// also need to have been asked for; planes do not, so their section explains itself when no search
// was made.
std::string TextReport(const FileReport& report)
{
    std::string out = Printable(report.name) + "\n";
    for (const ReportFact& fact : ReportFacts(report))
    {
        // the key padded to a column of 12: "  format      binary STL (...)"
        out += "  " + fact.key + std::string(fact.key.size() < 12 ? 12 - fact.key.size() : 1, ' ');
        // Escaping happens here, once for all facts, so a message with a newline in it still takes
        // one line and cannot upset the columns.
        out += Printable(fact.value) + "\n";
    }
    if (report.model.HasMesh())
        TextPlanes(out, report.planes);
    if (report.model.HasMesh() && report.checked)
        TextChecks(out, report.checks);
    if (report.model.HasMesh() && report.inspected)
        TextLayFlat(out, report.layFlat);
    return out;
}

// Returns one JSON object on a single line ended by a newline. Most fields bring their own leading
// comma, so they can be appended in turn, and each of the three returns must close the object
// itself.
std::string JsonReport(const FileReport& report)
{
    // The record that the survey writes too (docs/records.md): the library's status names, an
    // error object or null, and the same fields in the same order.
    const LoadedModel& model = report.model;
    const UtilsPolygon::MeshInfo& info = model.info;
    std::string out = "{\"file\": " + JsonString(report.name);
    out += std::string(", \"status\": \"") + UtilsPolygon::StatusName(model.error.code) + "\"";
    if (model.error.Ok())
        out += ", \"error\": null";
    else
        Appendf(out, ", \"error\": {\"code\": \"%s\", \"message\": %s, \"line\": %lld}",
                UtilsPolygon::StatusName(model.error.code), JsonString(model.error.message).c_str(),
                static_cast<long long>(model.error.line));
    // Without a mesh the record ends here, with file, status, error and perhaps the load time. A
    // reader has to check the status before it looks for the other fields.
    if (!model.HasMesh())
        return out + (report.showTimes ? ", \"load_seconds\": " + JsonFloat(model.loadSeconds) : "") + "}\n";
    out += std::string(", \"format\": \"") + FormatKey(info.format) + "\"";
    out += ", \"detected_by\": " + JsonString(info.detectedBy);
    out += std::string(", \"grammar\": \"") + GrammarKey(info.grammar) + "\"";
    Appendf(out, ", \"size_bytes\": %lld", static_cast<long long>(info.sourceSize));
    Appendf(out, ", \"count\": %lld, \"triangles\": %lld", static_cast<long long>(info.count),
            static_cast<long long>(info.triangleCount));
    Appendf(out, ", \"header_count\": %lld, \"complete_records\": %lld",
            static_cast<long long>(info.headerCount), static_cast<long long>(info.completeRecords));
    out += ", \"notes\": [";
    for (size_t i = 0; i < model.notes.size(); ++i)
        out += (i ? ", " : "") + JsonString(model.notes[i]);
    out += "]";
    out += JsonParts(info.parts);

    // The names are matched by position to the twelve floats read from maxX on, so a change in the
    // order of the fields in _MinMax needs the same change here.
    const char* names[12] = {"maxX",    "minX",    "maxY",    "minY",    "maxZ",    "minZ",
                             "srcMaxX", "srcMinX", "srcMaxY", "srcMinY", "srcMaxZ", "srcMinZ"};
    const float* fields = &model.bounds.maxX;
    out += ", \"bounds\": {";
    // Written for an empty model as well, whose values are then only the start values of the
    // running bounds; a reader should look at the triangle count first.
    for (int i = 0; i < 12; ++i)
        out += std::string(i ? ", " : "") + "\"" + names[i] + "\": " + JsonFloat(fields[i]);
    out += "}";
    if (report.showTimes)
    {
        out += ", \"load_seconds\": " + JsonFloat(model.loadSeconds);
        out += ", \"megabytes_per_second\": " +
               (model.triangles.empty() ? std::string("null") : JsonFloat(MegabytesPerSecond(model)));
    }

    // The fields after planes are built before the test below, because both returns that follow
    // have to append them.
    const PlaneSummary& planes = report.planes;
    // meshinfo's own last field, with --inspect only
    const std::string checks =
        ", \"checks\": " + (report.checked ? JsonChecks(report.checks) : std::string("null")) +
        (report.inspected ? ", \"lay_flat\": " + JsonLayFlat(report.layFlat, report.showTimes)
                          : std::string());
    if (!planes.available)
        return out + ", \"planes\": null" + checks + "}\n";
    Appendf(out, ", \"planes\": {\"groups\": %lld", static_cast<long long>(planes.groupCount));
    if (report.showTimes)
        out += ", \"seconds\": " + JsonFloat(planes.seconds);
    out += ", \"model_area\": " + JsonFloat(planes.modelArea) + ", \"table\": [";
    for (size_t i = 0; i < planes.rows.size(); ++i)
    {
        const PlaneRow& row = planes.rows[i];
        Appendf(out, "%s{\"plane\": %d, \"facets\": %lld, \"area\": ", i ? ", " : "", row.plane,
                static_cast<long long>(row.facetCount));
        // The overloads matter here: area and the normal are floats and share is a double, and
        // each is written with the digits its own type needs.
        out += JsonFloat(row.area) + ", \"share\": " + JsonFloat(row.share) + ", \"normal\": [" +
               JsonFloat(row.normal.x) + ", " + JsonFloat(row.normal.y) + ", " + JsonFloat(row.normal.z) +
               "]}";
    }
    // Closes the table and the planes object, then adds the remaining fields and closes the
    // record.
    return out + "]}" + checks + "}\n";
}

} // namespace meshinfo
