/*
 * Checks one formula source and, on request, writes it as a catalogue file. The text is brought to
 * UTF-8 first; a TOML file then goes straight to the catalogue loader, while a plain source gets
 * its name, type and parameters from its header comments, the command line and defaults, in rising
 * order of precedence for the first two. The plain source is compiled for errors with its own
 * positions, then rendered as TOML and loaded again, so that the catalogue's rules apply to it
 * too. Errors, notices and the status collect in one FormulaCheckResult, which runFormulaCheck
 * prints and turns into the exit status.
 */
#include "host/cli/formula_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/platform/gbk.h"
#include "host/calc/catalogue.h"
#include "host/calc/program.h"

namespace kvt::hostapp {
namespace {

// Tells UTF-8 from GBK by the pattern of lead and continuation bytes. The GBK bytes D6 D0 fail: D6
// announces one continuation byte, but D0 does not have the form 10xxxxxx.
bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        // Refuses a byte that cannot lead a character and a character cut off by the end of the
        // text. With three bytes to a character and only two present, 0 + 2 >= 2 holds and the
        // text fails; for a single byte the added 1 keeps the test from ever holding.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
                return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    // A blank text has no first character to keep, and substr would throw on npos.
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte UTF-8 character
// stay intact.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

struct PlainParam {
    std::string name;
    double defaultValue = 0, minimum = 0, maximum = 100, step = 1;
};

// "NAME=DEFAULT[:MIN:MAX[:STEP]]" or, in a header, "NAME DEFAULT [MIN MAX [STEP]]".
bool parseParam(std::string text, bool header, PlainParam& out, std::string& problem) {
    const std::string given = text;
    // Brings the command-line form to the header's form, so one parser serves both: "N=5:1:60:1"
    // becomes "N 5 1 60 1".
    if (!header) {
        std::size_t eq = text.find('=');
        if (eq == std::string::npos) {
            problem = "a parameter is NAME=DEFAULT[:MIN:MAX[:STEP]], not '" + given + "'";
            return false;
        }
        text[eq] = ' ';
        for (char& c : text)
            if (c == ':') c = ' ';
    }
    std::istringstream in(text);
    std::vector<std::string> parts;
    for (std::string p; in >> p;) parts.push_back(p);
    std::vector<double> numbers;
    for (std::size_t k = 1; k < parts.size(); ++k) {
        char* end = nullptr;
        double d = std::strtod(parts[k].c_str(), &end);
        // The whole word must be used up, which refuses "5x", and the value must be finite, which
        // refuses "inf" and "nan" although strtod reads them.
        if (!end || *end || !std::isfinite(d)) {
            problem = "parameter " + (parts.empty() ? text : parts[0]) + ": '" + parts[k] +
                      "' is not a number";
            return false;
        }
        numbers.push_back(d);
    }
    // One, three or four numbers are accepted. Two would be a default and a minimum without a
    // maximum.
    if (parts.empty() || numbers.empty() || numbers.size() == 2 || numbers.size() > 4) {
        problem =
            "a parameter gives its name, default and optionally minimum, maximum and step, "
            "not '" +
            text + "'";
        return false;
    }
    // Stored in capitals, so "n" on the command line replaces "N" of the header.
    out.name = upper(parts[0]);
    out.defaultValue = numbers[0];
    // Without a range: from 0 (or the default, when below) to ten times the default, at least 100.
    out.minimum = numbers.size() > 1 ? numbers[1] : std::min(0.0, numbers[0]);
    // A default of 5 gives 0 to 100, 20 gives 0 to 200, and -30 gives -30 to 300.
    out.maximum = numbers.size() > 1 ? numbers[2] : std::max(100.0, 10 * std::fabs(numbers[0]));
    out.step = numbers.size() > 3 ? numbers[3] : 1;
    return true;
}

// The header of a plain source: "key = value" lines of the comments before the first
// statement (name, type, description, tradable, param).
std::vector<std::pair<std::string, std::string>> headerOf(const std::string& text) {
    // The pairs come out in the order they are written and may repeat, since a formula can have
    // several param lines.
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    // Lines without "=" and unknown keys are passed over, so ordinary remarks may stand among the
    // settings. Only the first "=" divides, so a description may contain more of them.
    auto takeLines = [&](const std::string& body) {
        std::istringstream in(body);
        for (std::string line; std::getline(in, line);) {
            std::size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = trim(line.substr(0, eq));
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (key == "name" || key == "type" || key == "description" || key == "tradable" ||
                key == "param")
                out.emplace_back(key, trim(line.substr(eq + 1)));
        }
    };
    for (;;) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        // At the end of the text this compares an empty piece, finds no match and lets the last
        // branch return.
        if (text.compare(pos, 2, "//") == 0) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            takeLines(text.substr(pos + 2, end - pos - 2));
            // Stays on the line break, which the skipping of blanks at the top of the loop then
            // takes.
            pos = end;
        } else if (pos < text.size() && text[pos] == '{') {
            std::size_t end = text.find('}', pos);
            // A brace that is never closed ends the header; the pairs found before it are kept.
            if (end == std::string::npos) return out;
            takeLines(text.substr(pos + 1, end - pos - 1));
            pos = end + 1;
        } else {
            return out;
        }
    }
}

// Writes a TOML basic string on one line: quotes and backslashes are escaped, a line break becomes
// \n and a carriage return is dropped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out + "\"";
}

// Nine significant digits hide the binary tail of a decimal fraction: 0.1 is written as 0.1, and
// 10 as 10.
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The catalogue file of a plain source: its source as a literal multi-line string, so that the
// statements keep their columns.
std::string tomlOf(const std::string& type, const std::string& name, const std::string& description,
                   bool tradable, const std::vector<PlainParam>& params, std::string source) {
    std::string t = "type = " + quoted(type) + "\nname = " + quoted(name) +
                    "\ndescription = " + quoted(description) + "\n";
    if (tradable) t += "tradable = true\n";
    while (!source.empty() && (source.back() == '\n' || source.back() == '\r')) source.pop_back();
    // A literal string knows no escapes, so the source goes in unchanged, but it cannot contain
    // its own delimiter. A source with three single quotes in a row takes the basic form below,
    // with quotes and backslashes escaped. In both forms TOML drops the line break right after the
    // opening delimiter.
    if (source.find("'''") == std::string::npos) {
        t += "source = '''\n" + source + "\n'''\n";
    } else {
        std::string escaped;
        for (char c : source) {
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c;
        }
        t += "source = \"\"\"\n" + escaped + "\n\"\"\"\n";
    }
    // The parameters must come last: in TOML, keys after a [[param]] header belong to that table
    // and no longer to the formula.
    for (const PlainParam& p : params)
        t += "\n[[param]]\nname = " + quoted(p.name) + "\nmin = " + number(p.minimum) +
             "\nmax = " + number(p.maximum) + "\nstep = " + number(p.step) +
             "\ndefault = " + number(p.defaultValue) + "\n";
    return t;
}

// Adds the loader's findings to those already collected. Errors from an earlier step set the
// status as well; notices alone leave it as it was.
void takeLoad(FormulaCheckResult& r, calc::CatalogueLoad& load) {
    r.errors.insert(r.errors.end(), load.errors.begin(), load.errors.end());
    r.notices.insert(r.notices.end(), load.notices.begin(), load.notices.end());
    if (!r.errors.empty()) r.status = 2;
}

std::string summaryOf(const calc::FormulaDef& d) {
    // Indexed by the formula's type, so the type must be 0, 1 or 2.
    static const char* types[] = {"indicator", "condition", "expert"};
    return gbkToUtf8Lossy(d.shortName) + " (" + types[d.type] + (d.tradable ? ", tradable" : "") +
           "): " + std::to_string(d.program.lines.size()) + " output line(s), " +
           std::to_string(d.params.size()) + " parameter(s), no error";
}

}  // namespace

// A bad parameter or a compile error ends the check before the TOML is built, so the toml and
// summary fields are filled only for a source that passed.
FormulaCheckResult checkFormulaText(const std::string& raw, const std::string& file,
                                    const FormulaCheckOptions& options) {
    FormulaCheckResult r;
    std::string text = raw;
    // UTF-8 is tried first because its byte patterns are strict, whereas many UTF-8 texts would
    // also pass as GBK with the wrong characters.
    if (!validUtf8(text)) {
        // Terminals export their formulas in GBK.
        TextConversion c = gbkToUtf8(text);
        if (!c.ok) {
            r.status = 2;
            r.errors.push_back(file + ":1:1: the file is neither UTF-8 nor GBK text: " + c.error);
            return r;
        }
        text = c.text;
    }
    // The name, type and parameter options play no part here. With toToml the result is the file's
    // own text, in UTF-8 even when it was read as GBK.
    if (std::filesystem::path(file).extension() == ".toml") {
        calc::CatalogueLoad load = calc::loadFormulaText(text, file);
        takeLoad(r, load);
        if (r.status == 0 && !load.formulas.empty())
            r.summary = file + ": " + summaryOf(load.formulas[0]);
        if (options.toToml && r.status == 0) r.toml = text;
        return r;
    }

    // A plain source: the header, then the command line, then defaults.
    std::string name, type, description;
    // -1 means not decided yet, so that an explicit false in the header differs from no word at
    // all.
    int tradable = -1;
    std::vector<PlainParam> params;
    // A bad parameter is recorded and the reading goes on, so one call reports as many of them as
    // there are.
    auto addParam = [&](const std::string& given, bool header) {
        PlainParam p;
        std::string problem;
        if (!parseParam(given, header, p, problem)) {
            r.errors.push_back(file + ":1:1: " + problem);
            r.status = 2;
            return;
        }
        for (PlainParam& q : params)
            if (q.name == p.name) {
                // Replaces the earlier one in place. The command line is read after the header, so
                // its range and default win while the order of the parameters stays the same.
                q = p;
                return;
            }
        params.push_back(p);
    };
    for (const auto& [key, value] : headerOf(text)) {
        if (key == "name") name = value;
        if (key == "type") type = value;
        if (key == "description") description = value;
        if (key == "tradable") tradable = value == "true" || value == "1" ? 1 : 0;
        if (key == "param") addParam(value, true);
    }
    for (const std::string& given : options.params) addParam(given, false);
    if (!options.name.empty()) name = options.name;
    if (!options.type.empty()) type = options.type;
    if (!options.description.empty()) description = options.description;
    if (options.tradable >= 0) tradable = options.tradable;
    // Stops before compiling, since a parameter that was refused would be unknown to the compiler
    // and bring further errors.
    if (r.status) return r;

    std::vector<std::string> names;
    for (const PlainParam& p : params) names.push_back(p.name);
    calc::CompileResult compiled = calc::compileFormula(text, names);
    for (const calc::CompileError& e : compiled.errors)
        r.errors.push_back(file + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) +
                           ": Error at '" + e.near + "': " + e.message);
    if (!compiled.ok()) {
        r.status = 2;
        return r;
    }
    // What the output lines contain decides the type and the tradable flag where neither the
    // header nor the options gave them.
    bool orders = false, expertLines = false;
    for (const calc::OutputLine& l : compiled.program.lines) {
        orders = orders || l.orderCode != 0;
        expertLines = expertLines || l.name == "ENTERLONG" || l.name == "EXITLONG" ||
                      l.name == "ENTERSHORT" || l.name == "EXITSHORT";
    }
    // The type is settled first because the next default depends on it: a source with ENTERLONG
    // becomes an expert and is then not tradable by default, while an indicator with an order
    // attribute is.
    if (type.empty()) type = expertLines ? "expert" : "indicator";
    if (tradable < 0) tradable = orders && type == "indicator" ? 1 : 0;
    // The file macd.txt gives the name MACD. The description falls back to the name, so it has to
    // come after it.
    if (name.empty()) name = upper(std::filesystem::path(file).stem().string());
    if (description.empty()) description = name;

    std::string toml = tomlOf(type, name, description, tradable == 1, params, text);
    // The catalogue's own checks (names, GBK, parameter ranges) on the file it would load; the
    // source's positions are those of the plain file, a line further down in the TOML.
    calc::CatalogueLoad load = calc::loadFormulaText(toml, file + " (as TOML)");
    load.notices.clear();  // told below, at their places in the plain file
    takeLoad(r, load);
    auto at = [&](int line, int column) {
        return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
    };
    for (const calc::CompileNotice& n : compiled.notices)
        r.notices.push_back(at(n.line, n.column) + n.message);
    // Orders count only in a tradable formula, so each line that has one is pointed out instead of
    // being dropped silently.
    if (tradable != 1)
        for (const calc::OutputLine& l : compiled.program.lines)
            if (l.orderCode)
                r.notices.push_back(at(l.line, l.column) + "the order attribute of line " + l.name +
                                    " is ignored: the formula is not tradable");
    if (r.status == 0 && !load.formulas.empty())
        r.summary = file + ": " + summaryOf(load.formulas[0]);
    if (options.toToml && r.status == 0) r.toml = toml;
    return r;
}

FormulaCheckResult checkFormulaFile(const std::string& path, const FormulaCheckOptions& options) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        FormulaCheckResult r;
        r.status = 2;
        r.errors.push_back(path + ": cannot read the file");
        return r;
    }
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return checkFormulaText(text, path, options);
}

// The arguments come without the program name, as the loop starts at 0. A mistake in them gives 2,
// like an error in the formula.
int runFormulaCheck(const std::vector<std::string>& args) {
    FormulaCheckOptions options;
    std::string file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Bound to this element, so it still names the option after value() has moved i on to the
        // next argument.
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "kvt-formula: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return args[++i];
        };
        if (a == "--check")
            file = value();
        else if (a == "--to-toml")
            options.toToml = true;
        else if (a == "--param")
            options.params.push_back(value());
        else if (a == "--name")
            options.name = value();
        else if (a == "--type")
            options.type = value();
        else if (a == "--description")
            options.description = value();
        else if (a == "--tradable")
            options.tradable = 1;
        else {
            std::fprintf(stderr, "kvt-formula: '%s' does not go with --check (see --help)\n",
                         a.c_str());
            return 2;
        }
    }
    FormulaCheckResult r = checkFormulaFile(file, options);
    // Errors and notices go to the standard error, as a compiler's do; the summary or the
    // catalogue file to the standard output.
    for (const std::string& e : r.errors) std::fprintf(stderr, "%s\n", e.c_str());
    for (const std::string& n : r.notices) std::fprintf(stderr, "%s\n", n.c_str());
    // Standard output gets either the summary or the catalogue file and never both, so with
    // --to-toml it can be redirected into a file as it is.
    if (r.status == 0 && !options.toToml) std::fprintf(stdout, "%s\n", r.summary.c_str());
    if (r.status == 0 && options.toToml) std::fwrite(r.toml.data(), 1, r.toml.size(), stdout);
    // Status 4 takes the place of the check's own status, because output that did not arrive must
    // not pass for success.
    if (std::fflush(stdout) != 0) return 4;
    return r.status;
}

}  // namespace kvt::hostapp
