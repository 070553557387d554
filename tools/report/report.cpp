// Report formatting. Floats in JSON carry 9 significant digits, enough to restore every bit.
#include "report/report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace meshinfo
{
namespace
{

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
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string TextFloat(float f)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(f));
    return buffer;
}

std::string JsonFloat(double f)
{
    if (std::isnan(f))
        return "\"NaN\"";
    if (std::isinf(f))
        return f > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", f);
    return buffer;
}

std::string JsonFloat(float f) { return JsonFloat(static_cast<double>(f)); }

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7F)
            Appendf(out, "\\u%04x", u);
        else
            out += c;
    }
    return out + "\"";
}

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

bool HasModel(const FileReport& report)
{
    return report.readable &&
           (report.model.outcome == Outcome::Loaded || report.model.outcome == Outcome::LoadedPartly);
}

double MegabytesPerSecond(const LoadedModel& model)
{
    const double seconds = model.countSeconds + model.fillSeconds;
    return seconds > 0.0 ? static_cast<double>(model.fileSize) / 1e6 / seconds : 0.0;
}

std::string SignedComponent(float f)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%+.4f", static_cast<double>(f));
    return buffer;
}

void TextPlanes(std::string& out, const PlaneSummary& planes)
{
    if (!planes.available)
    {
        out += "  planes      not found: this build has no plane finder\n";
        return;
    }
    if (planes.groupCount < 0)
    {
        Appendf(out, "  planes      the plane finder failed (stopped after step %d)\n", planes.stage);
        return;
    }
    Appendf(out, "  planes      %s orientation %s", Grouped(planes.groupCount).c_str(),
            planes.groupCount == 1 ? "group" : "groups");
    if (planes.rows.empty())
    {
        out += planes.groupCount == 0  ? "\n"
               : planes.maxPlanes == 0 ? " (--planes 0 lists none)\n"
                                       : ", none with an area\n";
        return;
    }
    if (planes.rows.size() == 1)
        out += "; the largest by area:\n";
    else
        Appendf(out, "; the %zu largest by area:\n", planes.rows.size());
    out += "      plane   facets          area    share   normal (truncated)\n";
    for (const PlaneRow& row : planes.rows)
        Appendf(out, "      %5d  %7s  %12.6g  %5.1f %%   %s %s %s\n", row.plane,
                Grouped(row.facetCount).c_str(), static_cast<double>(row.area), 100.0 * row.share,
                SignedComponent(row.normal.x).c_str(), SignedComponent(row.normal.y).c_str(),
                SignedComponent(row.normal.z).c_str());
}

} // namespace

const char* StatusName(const FileReport& report)
{
    if (!report.readable)
        return "unreadable";
    switch (report.model.outcome)
    {
    case Outcome::Loaded: return "loaded";
    case Outcome::LoadedPartly: return "loaded_partly";
    case Outcome::Rejected: return "rejected";
    case Outcome::UnknownFormat: return "unknown_format";
    }
    return "rejected";
}

std::string TextReport(const FileReport& report)
{
    const LoadedModel& model = report.model;
    std::string out = report.name + "\n";
    if (!report.readable)
    {
        out += "  error       " + report.openError + "\n";
        return out;
    }
    Appendf(out, "  format      %s (%s)\n", FormatName(model.detection.format),
            model.detection.reason.c_str());
    Appendf(out, "  size        %s bytes\n", Grouped(model.fileSize).c_str());
    if (!HasModel(report))
    {
        out += "  error       " + model.error + "\n";
        return out;
    }
    if (model.count == model.fill)
        Appendf(out, "  triangles   %s\n", Grouped(model.fill).c_str());
    else
        Appendf(out, "  triangles   %s (the count said %s)\n", Grouped(model.fill).c_str(),
                Grouped(model.count).c_str());
    for (const std::string& note : model.notes)
        out += "  note        " + note + "\n";
    if (model.outcome == Outcome::LoadedPartly)
        out += "  error       " + model.error + "\n";

    const UtilsPolygon::_MinMax& b = model.bounds;
    Appendf(out, "  as read     x %s .. %s   y %s .. %s   z %s .. %s\n", TextFloat(b.srcMinX).c_str(),
            TextFloat(b.srcMaxX).c_str(), TextFloat(b.srcMinY).c_str(), TextFloat(b.srcMaxY).c_str(),
            TextFloat(b.srcMinZ).c_str(), TextFloat(b.srcMaxZ).c_str());
    Appendf(out, "  centered    x +-%s   y +-%s   z +-%s\n", TextFloat(b.maxX).c_str(),
            TextFloat(b.maxY).c_str(), TextFloat(b.maxZ).c_str());
    if (report.showTimes)
    {
        const double ms = (model.countSeconds + model.fillSeconds) * 1e3;
        if (model.detection.format == Format::BinaryStl)
            Appendf(out, "  load        %.3f ms, %.1f MB/s\n", ms, MegabytesPerSecond(model));
        else
            Appendf(out, "  load        %.3f ms (count %.3f + fill %.3f), %.1f MB/s\n", ms,
                    model.countSeconds * 1e3, model.fillSeconds * 1e3, MegabytesPerSecond(model));
        if (report.planes.available)
            Appendf(out, "  find planes %.3f ms\n", report.planes.seconds * 1e3);
    }
    TextPlanes(out, report.planes);
    return out;
}

std::string JsonReport(const FileReport& report)
{
    const LoadedModel& model = report.model;
    std::string out = "{\n";
    out += "  \"file\": " + JsonString(report.name) + ",\n";
    out += std::string("  \"status\": \"") + StatusName(report) + "\",\n";
    const std::string error = !report.readable ? report.openError : model.error;
    out += "  \"error\": " + (error.empty() ? std::string("null") : JsonString(error));
    if (!report.readable)
        return out + "\n}\n";
    out += std::string(",\n  \"format\": \"") + FormatKey(model.detection.format) + "\",\n";
    out += "  \"detected_by\": " + JsonString(model.detection.reason) + ",\n";
    Appendf(out, "  \"size_bytes\": %lld", static_cast<long long>(model.fileSize));
    if (!HasModel(report))
        return out + "\n}\n";
    Appendf(out, ",\n  \"count\": %lld,\n  \"triangles\": %lld,\n", static_cast<long long>(model.count),
            static_cast<long long>(model.fill));
    out += "  \"notes\": [";
    for (size_t i = 0; i < model.notes.size(); ++i)
        out += (i ? ", " : "") + JsonString(model.notes[i]);
    out += "],\n";

    const UtilsPolygon::_MinMax& b = model.bounds;
    const char* names[12] = {"maxX",    "minX",    "maxY",    "minY",    "maxZ",    "minZ",
                             "srcMaxX", "srcMinX", "srcMaxY", "srcMinY", "srcMaxZ", "srcMinZ"};
    const float* fields = &b.maxX;
    out += "  \"bounds\": {";
    for (int i = 0; i < 12; ++i)
        out += std::string(i ? ", " : "") + "\"" + names[i] + "\": " + JsonFloat(fields[i]);
    out += "},\n";
    if (report.showTimes)
        Appendf(out,
                "  \"load_seconds\": {\"count\": %.9f, \"fill\": %.9f},\n  \"megabytes_per_second\": %.3f,\n",
                model.countSeconds, model.fillSeconds, MegabytesPerSecond(model));

    const PlaneSummary& planes = report.planes;
    if (!planes.available)
        return out + "  \"planes\": null\n}\n";
    Appendf(out, "  \"planes\": {\n    \"groups\": %d,\n", planes.groupCount);
    if (report.showTimes)
        Appendf(out, "    \"seconds\": %.9f,\n", planes.seconds);
    out += "    \"model_area\": " + JsonFloat(planes.modelArea) + ",\n    \"table\": [";
    for (size_t i = 0; i < planes.rows.size(); ++i)
    {
        const PlaneRow& row = planes.rows[i];
        Appendf(out, "%s\n      {\"plane\": %d, \"facets\": %lld, \"area\": ", i ? "," : "", row.plane,
                static_cast<long long>(row.facetCount));
        out += JsonFloat(row.area) + ", \"share\": " + JsonFloat(row.share) + ", \"normal\": [" +
               JsonFloat(row.normal.x) + ", " + JsonFloat(row.normal.y) + ", " + JsonFloat(row.normal.z) +
               "]}";
    }
    out += planes.rows.empty() ? "]\n  }\n}\n" : "\n    ]\n  }\n}\n";
    return out;
}

} // namespace meshinfo
