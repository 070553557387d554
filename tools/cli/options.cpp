// Option parsing: long options, "--name value" or "--name=value", "--" ends them.
#include "cli/options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace meshinfo
{
namespace
{

// Accepts a text only when strtol uses all of it and the number lies from lo to hi: "12" passes,
// "12x" stops at the x and fails. Leading spaces and a sign are allowed, as strtol allows them.
// value may be overwritten even when the result is false, so callers use it only after true.
bool ParseInt(const std::string& text, long lo, long hi, long& value)
{
    // strtol would read an empty text as 0 and stop at its end, which the test below would take
    // for a complete number.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good number fail.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= lo && value <= hi;
}

// Splits at the first x: "960x720" gives 960 and 720, while "960x720x3" fails because "720x3" is
// not a number. size is written only when both halves are good.
bool ParseSize(const std::string& text, PictureSize& size)
{
    const size_t x = text.find_first_of("xX");
    long w = 0, h = 0;
    // The npos test must come first: npos + 1 wraps to 0, and the second half would then be the
    // whole text.
    if (x == std::string::npos || !ParseInt(text.substr(0, x), 64, 8192, w) ||
        !ParseInt(text.substr(x + 1), 64, 8192, h))
        return false;
    size.width = static_cast<int>(w);
    size.height = static_cast<int>(h);
    return true;
}

// "best", a plane number, or a direction "x,y,z" (the normal of the face to put down).
bool ParseLayFlat(const std::string& text, Options& options)
{
    // The three forms share layFlatPlane: 0 is the best plane, 1 and up a plane number, -1 a
    // direction. "0" is below the range of ParseInt, falls through to the direction and fails
    // there for want of a comma.
    long n = 0;
    if (text == "best")
        options.layFlatPlane = 0;
    else if (ParseInt(text, 1, 2147483647, n))
        options.layFlatPlane = static_cast<int32_t>(n);
    else
    {
        char* end = nullptr;
        const char* p = text.c_str();
        for (int k = 0; k < 3; ++k)
        {
            // For "0,0,-1" strtod stops at each comma in turn and the last number ends at the
            // terminator. The components are stored as they are read, so a failed text can leave
            // some of them changed.
            options.layFlatDirection[k] = std::strtod(p, &end);
            // end == p means that no number was found, as in the middle of "1,,2". The first two
            // numbers must be followed by a comma.
            if (end == p || (k < 2 && *end != ','))
                return false;
            // After the third number this can point one past the terminator, but the loop ends
            // then and p is not read again.
            p = end + 1;
        }
        // Refuses anything after the third number, such as a fourth component.
        if (*end != '\0')
            return false;
        options.layFlatPlane = -1;
    }
    return true;
}

// The value of --lay-flat is optional: the next argument is taken only when it reads as one.
bool LooksLikeLayFlatValue(const std::string& text)
{
    // Decides whether the argument after a bare --lay-flat belongs to it. "part.stl" does not and
    // stays a file, while "best", "3" and any text with a comma do. The comma test is loose on
    // purpose of the caller: ParseLayFlat then checks the three numbers and reports a bad one.
    long n = 0;
    return text == "best" || ParseInt(text, 1, 2147483647, n) || text.find(',') != std::string::npos;
}

} // namespace

// The default of --planes is read from Options itself, so it follows a change there. The other
// defaults, 16 megabytes and 960x720 among them, are plain text and must be changed by hand, as
// must the exit statuses.
std::string UsageText()
{
    return "usage: meshinfo [OPTIONS] [FILE ...]\n"
           "\n"
           "Reads binary STL, ASCII STL and Wavefront OBJ models with the utilspolygon library and\n"
           "reports, per file: the format, the size, the triangle count, the bounds as read and the\n"
           "centered extents, the load time, and the largest groups of facets that share an\n"
           "orientation (candidate planes). Without FILE it reads a built-in sample model.\n"
           "\n"
           "options:\n"
           "  --planes N      list (and color) the N largest orientation groups (default " +
           std::to_string(Options{}.planes) +
           ");\n"
           "                  0 skips the plane finder\n"
           "  --json          print one JSON object per line and file (JSON Lines) instead of text\n"
           "  --check         weld the vertices and check the mesh: closed or not, shells, volume,\n"
           "                  boundary, non-manifold, misoriented, degenerate and duplicate facets\n"
           "  --inspect       list the planes the model can rest on (supporting planes): number,\n"
           "                  normal, area, center, contact area, whether it stands, the margin\n"
           "  --lay-flat [N|best|X,Y,Z]  lay the model on plane N, on the best plane (the largest\n"
           "                  it stands on; the default), or on the supporting plane facing X,Y,Z;\n"
           "                  turned so that the plane faces down, at z = 0, centered in x and y;\n"
           "                  needs --out (one model file at most)\n"
           "  --out FILE      where --lay-flat writes the moved model: .stl binary STL, .obj OBJ;\n"
           "                  never over a model file being read\n"
           "  --png FILE      write a picture of the model to FILE: numbered planes in color\n"
           "                  with a legend, other facets grey (one model file at most)\n"
           "  --html FILE     write an interactive page to FILE: the model to turn, zoom and pan,\n"
           "                  its planes in the picture's colors (the legend hides and shows\n"
           "                  them), the facet under the pointer, the report; one page for all\n"
           "                  the files, a list to choose between them; opens offline\n"
           "  --html-inline MB  embed a model's triangles in the page up to MB megabytes\n"
           "                  (default 16); larger ones go into FILE's side-car FILE.mesh-N.js\n"
           "  --size WxH      size of the picture in pixels (default 960x720)\n"
           "  --up x|y|z      the model's up axis for the picture (default z for STL, y for OBJ)\n"
           "  --grammar G     how text is read: standard (the default; as the files' writers mean\n"
           "                  them) or specified (the LibraryOpenGL class's rules and bits)\n"
           "  --threads N     threads for loading and the plane finder; 0 (the default) uses every\n"
           "                  core; the results are the same bits whatever N is\n"
           "  --help          print this help and exit\n"
           "  --version       print the version and exit\n"
           "\n"
           "The format is found from the bytes, the name is only a hint: binary STL when the size\n"
           "is 84 + 50 x the header's triangle count (even if the header starts with \"solid\", or\n"
           "the name ends in .obj), ASCII STL when the text starts with \"solid\", OBJ when the text\n"
           "reads as OBJ statements; only where the bytes do not decide, the .obj or .stl name.\n"
           "\n"
           "exit status: 0 all files read; 1 a file could not be read (missing, not a regular file,\n"
           "empty, changed while read) or the picture, the page or standard output could not be\n"
           "written; 2 wrong usage; 3 a format was not recognised; 4 a file was rejected by its\n"
           "reader or is cut short; 5 not enough memory for a file. With several files, the highest.\n"
           "\n"
           "examples:\n"
           "  meshinfo                          report on the built-in sample\n"
           "  meshinfo part.stl scene.obj       one report per file\n"
           "  meshinfo --planes 5 --png part.png part.stl\n"
           "  meshinfo --json *.stl | jq '.triangles'\n"
           "  meshinfo --html parts.html *.stl\n"
           "  meshinfo --inspect part.stl\n"
           "  meshinfo --lay-flat best --out flat.stl part.stl\n";
}

// Walks the arguments once, moving i further when an option takes the next argument as its value.
// Options and files may be mixed in any order, so the rules between options are checked after the
// loop, when everything is known. Each false return has set error; options may be partly filled by
// then and should not be used.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // An empty argument and a lone "-" count as file names. The size test also guards arg[0].
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
        {
            options.files.push_back(arg);
            continue;
        }
        // Only the first "--" is swallowed. After it everything is a file, even a second "--" or a
        // name like "-part.stl".
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Splits at the first equals sign, so "--out=a=b.stl" gives the value "a=b.stl". Only
        // arguments with two dashes are split. The value is copied before resize cuts it off.
        if (const size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0)
        {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        // Takes the value after the equals sign, or else the next argument whatever it looks like:
        // "--out --json" names a file "--json". "--out=" counts as having a value, an empty one,
        // which is why the file options test for that themselves.
        const auto takeValue = [&]() -> bool
        {
            if (hasValue)
                return true;
            if (i + 1 >= argc)
            {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Refuses "--json=1" rather than ignoring the value.
        const auto noValue = [&]() -> bool
        {
            if (hasValue)
                error = arg + " takes no value";
            return !hasValue;
        };

        if (arg == "--help" || arg == "-h")
        {
            if (!noValue())
                return false;
            options.help = true;
        }
        else if (arg == "--version")
        {
            if (!noValue())
                return false;
            options.version = true;
        }
        else if (arg == "--json")
        {
            if (!noValue())
                return false;
            options.json = true;
        }
        else if (arg == "--check")
        {
            if (!noValue())
                return false;
            options.check = true;
        }
        else if (arg == "--inspect")
        {
            if (!noValue())
                return false;
            options.inspect = true;
        }
        else if (arg == "--lay-flat")
        {
            options.layFlat = true;
            // A value given with an equals sign stops the look ahead, so in "--lay-flat=2
            // part.stl" the file stays a file. This runs before the next argument is tested for a
            // dash, so a direction such as "-1,0,0" is taken. With no value the plane keeps its
            // default.
            if (!hasValue && i + 1 < argc && LooksLikeLayFlatValue(argv[i + 1]))
            {
                value = argv[++i];
                hasValue = true;
            }
            if (hasValue && !ParseLayFlat(value, options))
            {
                error = "--lay-flat takes best, a plane number or a direction X,Y,Z, not \"" + value + "\"";
                return false;
            }
        }
        else if (arg == "--out")
        {
            if (!takeValue())
                return false;
            // An empty outPath means "not given" in the checks after the loop, so an empty name
            // must not get that far.
            if (value.empty())
            {
                error = "--out needs a file name";
                return false;
            }
            options.outPath = value;
        }
        else if (arg == "--png")
        {
            if (!takeValue())
                return false;
            if (value.empty())
            {
                error = "--png needs a file name";
                return false;
            }
            options.pngPath = value;
        }
        else if (arg == "--html")
        {
            if (!takeValue())
                return false;
            // An empty htmlPath means no page to StartPage, so the request would be dropped
            // without a word.
            if (value.empty())
            {
                error = "--html needs a file name";
                return false;
            }
            options.htmlPath = value;
        }
        else if (arg == "--html-inline")
        {
            long n = 0;
            if (!takeValue())
                return false;
            if (!ParseInt(value, 0, 4096, n))
            {
                error =
                    "--html-inline takes a whole number of megabytes from 0 to 4096, not \"" + value + "\"";
                return false;
            }
            // Megabytes become bytes by a shift of 20: 16 gives 16777216. The widening comes first
            // because the upper limit, 4096, gives 4294967296, which does not fit in 32 bits.
            options.htmlInlineBytes = int64_t{n} << 20;
        }
        else if (arg == "--planes")
        {
            long n = 0;
            if (!takeValue())
                return false;
            // The upper limit also keeps the cast to int32_t below exact.
            if (!ParseInt(value, 0, 1000000, n))
            {
                error = "--planes takes a whole number from 0 to 1000000, not \"" + value + "\"";
                return false;
            }
            options.planes = static_cast<int32_t>(n);
        }
        else if (arg == "--threads")
        {
            long n = 0;
            if (!takeValue())
                return false;
            if (!ParseInt(value, 0, 4096, n))
            {
                error = "--threads takes a whole number from 0 (every core) to 4096, not \"" + value + "\"";
                return false;
            }
            options.threads = static_cast<int32_t>(n);
        }
        else if (arg == "--grammar")
        {
            if (!takeValue())
                return false;
            // Unknown words are refused here, so the choice below can treat whatever is not
            // "standard" as "specified".
            if (value != "standard" && value != "specified")
            {
                error = "--grammar takes standard or specified, not \"" + value + "\"";
                return false;
            }
            options.grammar =
                value == "standard" ? UtilsPolygon::Grammar::Standard : UtilsPolygon::Grammar::Specified;
        }
        else if (arg == "--size")
        {
            if (!takeValue())
                return false;
            if (!ParseSize(value, options.pngSize))
            {
                error = "--size takes WIDTHxHEIGHT, each from 64 to 8192 pixels, not \"" + value + "\"";
                return false;
            }
        }
        else if (arg == "--up")
        {
            if (!takeValue())
                return false;
            if (value != "x" && value != "y" && value != "z")
            {
                error = "--up takes x, y or z, not \"" + value + "\"";
                return false;
            }
            // Recorded apart from the axis, since UpAxisOf must tell "--up z" on an OBJ file from
            // no --up at all.
            options.upGiven = true;
            options.up = value == "x" ? UpAxis::X : value == "y" ? UpAxis::Y : UpAxis::Z;
        }
        else
        {
            // The name is shown without its value: "--foo=1" is reported as "--foo".
            error = "unknown option " + arg;
            return false;
        }
    }
    // The names are compared as text. The tests for empty keep two absent options from counting as
    // the same file.
    if (!options.pngPath.empty() && !options.htmlPath.empty() && options.pngPath == options.htmlPath)
    {
        error = "--png and --html name the same file";
        return false;
    }
    // True when exactly one of the two was given; both or neither is fine.
    if (options.layFlat != !options.outPath.empty())
    {
        error =
            options.layFlat ? "--lay-flat needs --out FILE" : "--out writes what --lay-flat makes; give both";
        return false;
    }
    // No file at all passes, and the sample model is laid flat instead.
    if (options.layFlat && options.files.size() > 1)
    {
        error = "--lay-flat lays one model; give it one FILE (or none for the sample)";
        return false;
    }
    // Without the first test a plain run would fail here, as all three names are empty then.
    if (!options.outPath.empty() &&
        (options.outPath == options.pngPath || options.outPath == options.htmlPath))
    {
        error = "--out names the same file as --png or --html";
        return false;
    }
    // Each model would be drawn to the same path. --html has no such limit, as one page holds all
    // the models.
    if (!options.pngPath.empty() && options.files.size() > 1)
    {
        error = "--png draws one model; give it one FILE (or none for the sample)";
        return false;
    }
    return true;
}

} // namespace meshinfo
