/*
 * Turns TOML texts into compiled formula definitions and gathers directories of them into one
 * ordered list. Both ways in, a single text or a directory, go through loadOne, which appends to
 * the CatalogueLoad it is handed either one finished formula or at least one error. A Problem made
 * for each text carries the file name, writes into the shared error list and remembers whether
 * anything failed; loadOne asks it before compiling and again before storing. The directory loader
 * then sorts the results and drops later duplicates, and the overlay form loads both directories
 * that way and merges them by type and short name.
 */
#include "host/calc/catalogue.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/platform/gbk.h"

namespace kvt::calc {
namespace {

// Error sink for one file. The errors vector belongs to the CatalogueLoad and is shared by the
// files of a load, so its being non-empty says nothing about this file; failed does.
struct Problem {
    std::string file;
    std::vector<std::string>& errors;
    bool failed = false;

    // A default-constructed region, passed where a key is absent and there is no node to point at,
    // prints as 0:0.
    void at(const toml::source_region& where, const std::string& message) {
        errors.push_back(file + ":" + std::to_string(where.begin.line) + ":" +
                         std::to_string(where.begin.column) + ": " + message);
        failed = true;
    }
    void at(int line, int column, const std::string& message) {
        errors.push_back(file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                         message);
        failed = true;
    }
};

// A UTF-8 text as GBK of at most maxBytes, or an error.
bool gbkField(Problem& p, const toml::node_view<const toml::node>& node, const char* key,
              std::size_t maxBytes, std::string& out, bool required) {
    // An absent key and a value that is not a string look the same here. When the field is
    // optional both return true and leave out untouched, so the caller keeps its default.
    auto v = node.value<std::string>();
    if (!v) {
        if (required)
            p.at(node.node() ? node.node()->source() : toml::source_region{},
                 std::string("missing text '") + key + "'");
        return !required;
    }
    TextConversion c = utf8ToGbk(*v);
    if (!c.ok) {
        p.at(node.node()->source(), std::string("'") + key + "' cannot be held in GBK: " + c.error);
        return false;
    }
    // The limit counts GBK bytes, not characters: a Chinese character takes two, so a 13-byte
    // short name holds six of them and one ASCII letter. The text is refused rather than cut,
    // which could split a character.
    if (c.text.size() > maxBytes) {
        p.at(node.node()->source(), std::string("'") + key + "' is " +
                                        std::to_string(c.text.size()) + " bytes in GBK, at most " +
                                        std::to_string(maxBytes) + " are allowed");
        return false;
    }
    out = std::move(c.text);
    return true;
}

// A number that the descriptor's single-precision fields can hold: TOML also allows nan, inf
// and values beyond a float, which would turn into garbage on the way into a record.
bool number(const toml::node_view<const toml::node>& node, double& out) {
    if (auto d = node.value<double>()) {
        // The finite test comes first because a nan compares false with everything and would pass
        // the range test. A value such as 1e39 is a valid double but lies above the float maximum
        // of about 3.4e38.
        if (!std::isfinite(*d) || std::fabs(*d) > std::numeric_limits<float>::max()) return false;
        out = *d;
        return true;
    }
    return false;
}

// Line of the formula source's first line in the file: a multi-line string that starts with a
// line break begins on the next line.
int sourceFirstLine(const std::string& text, const toml::source_region& where, int& columnOffset) {
    // Walks to the line on which the value begins; where.begin.line counts from one, so the loop
    // leaves exactly that line in the variable.
    std::istringstream in(text);
    std::string line;
    for (std::uint32_t i = 0; i < where.begin.line && std::getline(in, line); ++i) {
    }
    std::size_t col = where.begin.column > 0 ? where.begin.column - 1 : 0;
    std::string rest = col < line.size() ? line.substr(col) : std::string();
    // Tells a triple-quoted string from a single-quoted one by its opening marks. For source =
    // "MA(C,5);" the opening quote is in column 10, so col is 9, quotes is 1 and the offset
    // becomes 10: column 1 of the formula is column 11 of the file.
    std::size_t quotes = rest.rfind("\"\"\"", 0) == 0 || rest.rfind("'''", 0) == 0 ? 3 : 1;
    std::string after = rest.size() > quotes ? rest.substr(quotes) : std::string();
    // The carriage return is among the skipped characters because the files are read in binary
    // mode and getline leaves it at the end of a CRLF line.
    bool breaksFirst = quotes == 3 && after.find_first_not_of(" \t\r") == std::string::npos;
    columnOffset = breaksFirst ? 0 : static_cast<int>(col + quotes);
    return static_cast<int>(where.begin.line) + (breaksFirst ? 1 : 0);
}

// Goes on after most faults, so that one run reports as many as possible, and stops where the next
// step would lack its input: after a TOML syntax error, without a source, and before compiling or
// storing once something has failed.
void loadOne(const std::string& text, const std::string& file, CatalogueLoad& load) {
    Problem p{file, load.errors};
    toml::table tbl;
    try {
        tbl = toml::parse(text, file);
    } catch (const toml::parse_error& e) {
        p.at(e.source(), std::string(e.description()));
        return;
    }
    toml::node_view<const toml::node> root{static_cast<const toml::node&>(tbl)};
    FormulaDef def;
    def.file = file;
    std::string type = root["type"].value_or(std::string());
    if (type == "indicator")
        def.type = 0;
    else if (type == "condition")
        def.type = 1;
    else if (type == "expert")
        def.type = 2;
    else
        p.at(root["type"].node() ? root["type"].node()->source() : toml::source_region{},
             "type must be \"indicator\", \"condition\" or \"expert\"");
    // The emptiness test runs only after a successful conversion, so a missing name gives one
    // message, not two. It also makes sure that the node exists before its source is read.
    if (gbkField(p, root["name"], "name", 13, def.shortName, true) && def.shortName.empty())
        p.at(root["name"].node()->source(), "the short name is empty");
    if (!def.shortName.empty() && def.shortName.find_first_of(" \t") != std::string::npos)
        p.at(root["name"].node()->source(), "a short name has no blanks");
    gbkField(p, root["description"], "description", 49, def.description, true);
    gbkField(p, root["notes"], "notes", 1 << 20, def.notes, false);
    // The key may be absent, but once present it is passed as required: a form that is not a text
    // becomes an error instead of being ignored.
    if (root["form"]) def.hasForm = gbkField(p, root["form"], "form", 1 << 16, def.form, true);
    def.tradable = root["tradable"].value_or(false);
    def.barwise = root["barwise"].value_or(false);
    def.icon = root["icon"].value_or(false);
    if (def.tradable && def.type != 0)
        p.at(root["tradable"].node()->source(), "only an indicator can be tradable");

    if (const toml::array* params = tbl["param"].as_array()) {
        if (params->size() > 16) p.at(params->source(), "a formula has at most 16 parameters");
        for (const toml::node& pn : *params) {
            const toml::table* pt = pn.as_table();
            if (!pt) {
                p.at(pn.source(), "a parameter is a table");
                continue;
            }
            toml::node_view<const toml::node> v{pn};
            ParamDef param;
            param.name = v["name"].value_or(std::string());
            // The length tests stand before the look at the first character, so an empty name
            // never reaches name[0]. The character test goes through unsigned char because isalnum
            // is undefined for negative values.
            bool ok =
                !param.name.empty() && param.name.size() <= 15 &&
                std::all_of(param.name.begin(), param.name.end(),
                            [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                            }) &&
                !std::isdigit(static_cast<unsigned char>(param.name[0]));
            if (!ok)
                p.at(pn.source(), "a parameter needs a name of 1 to 15 letters, digits or '_'");
            if (!number(v["min"], param.minimum) || !number(v["max"], param.maximum) ||
                !number(v["default"], param.defaultValue)) {
                p.at(pn.source(),
                     "parameter " + param.name +
                         " needs numbers min, max and default within the range of a float");
                // Skips the range tests below, which would compare limits that were never read.
                // The file is already marked as failed, so the shorter parameter list goes no
                // further.
                continue;
            }
            // step may be left out and then stays at the 1 set in ParamDef.
            if (v["step"] && !number(v["step"], param.step))
                p.at(pn.source(), "parameter " + param.name +
                                      ": step is not a number within the range of a float");
            if (param.minimum > param.maximum)
                p.at(pn.source(), "parameter " + param.name + ": min is above max");
            if (param.defaultValue < param.minimum || param.defaultValue > param.maximum)
                p.at(pn.source(), "parameter " + param.name + ": default lies outside min..max");
            if (const toml::table* periods = pt->get_as<toml::table>("periods")) {
                for (auto&& [key, value] : *periods) {
                    // TOML keys are text even when they look like numbers. If stoi throws, id
                    // stays -1 and the range test below reports the entry together with ids
                    // outside 0..24.
                    int id = -1;
                    try {
                        id = std::stoi(std::string(key.str()));
                    } catch (...) {
                    }
                    double d = 0;
                    if (id < 0 || id > 24 || !number(toml::node_view<const toml::node>{value}, d))
                        p.at(value.source(), "periods maps a period id 0..24 to a number");
                    else
                        param.perPeriod[id] = d;
                }
            }
            def.params.push_back(std::move(param));
        }
    }

    // A formula without a form still lets its parameters be edited: each by its name.
    if (!def.hasForm && !def.params.empty()) {
        // Two parameters N and M give "N Param#1  M Param#2": the markers count from one while the
        // vector counts from zero. The names were checked to be ASCII, so the text is valid GBK
        // without a conversion.
        for (std::size_t k = 0; k < def.params.size(); ++k)
            def.form += (k ? "  " : "") + def.params[k].name + " Param#" + std::to_string(k + 1);
        def.hasForm = true;
    }

    auto src = root["source"].value<std::string>();
    if (!src) {
        p.at(toml::source_region{}, "missing text 'source'");
        return;
    }
    def.source = *src;
    // Compiling waits until the header is in order, because a parameter rejected above is missing
    // from the names and would cause misleading unknown-name errors in the formula.
    if (p.failed) return;
    std::vector<std::string> names;
    for (const ParamDef& pd : def.params) names.push_back(pd.name);
    CompileResult compiled = compileFormula(def.source, names);
    if (!compiled.ok()) {
        int columnOffset = 0;
        int firstLine = sourceFirstLine(text, root["source"].node()->source(), columnOffset);
        for (const CompileError& e : compiled.errors)
            p.at(firstLine + e.line - 1, e.line == 1 ? e.column + columnOffset : e.column,
                 "Error at '" + e.near + "': " + e.message);
        return;
    }
    int columnOffset = 0;
    int firstLine = sourceFirstLine(text, root["source"].node()->source(), columnOffset);
    for (const OutputLine& line : compiled.program.lines) {
        int fileLine = firstLine + line.line - 1;
        int fileColumn = line.line == 1 ? line.column + columnOffset : line.column;
        TextConversion name = utf8ToGbk(line.name);
        if (!name.ok) {
            p.at(fileLine, fileColumn, "the output line name cannot be held in GBK: " + name.error);
            return;
        }
        // Measured after conversion: 14 Chinese characters make 28 bytes and are refused, 13 make
        // 26 and pass.
        if (name.text.size() > 27) {
            p.at(fileLine, fileColumn,
                 "output line name " + line.name + " is longer than 27 bytes");
            return;
        }
    }
    // Held back here because later checks can still refuse the file, and a refused file should
    // leave only its errors in the load.
    std::vector<std::string> notices;  // kept when the file loads
    auto notice = [&](int line, int column, const std::string& message) {
        notices.push_back(file + ":" + std::to_string(firstLine + line - 1) + ":" +
                          std::to_string(line == 1 ? column + columnOffset : column) + ": " +
                          message);
    };
    // Reading the account is an error while an order attribute on a line is only a notice: a
    // formula can be computed without its orders, but not without values it reads.
    if (compiled.program.usesAccount && !def.tradable)
        p.at(root["source"].node()->source(),
             "account functions are only for a tradable formula (tradable = true)");
    if (p.failed) return;
    for (const CompileNotice& n : compiled.notices) notice(n.line, n.column, n.message);
    if (!def.tradable)
        for (const OutputLine& line : compiled.program.lines)
            if (line.orderCode)
                notice(line.line, line.column,
                       "the order attribute of line " + line.name +
                           " is ignored: the formula is not tradable");
    if (def.type == 2) {
        bool any = false;
        for (const OutputLine& line : compiled.program.lines)
            any = any || line.name == "ENTERLONG" || line.name == "EXITLONG" ||
                  line.name == "ENTERSHORT" || line.name == "EXITSHORT";
        if (!any)
            p.at(root["source"].node()->source(),
                 "an expert formula needs an ENTERLONG, EXITLONG, ENTERSHORT or EXITSHORT line");
    }
    if (p.failed) return;
    load.notices.insert(load.notices.end(), notices.begin(), notices.end());
    // The program is moved out last, after the checks above have finished reading its lines.
    def.program = std::move(compiled.program);
    load.formulas.push_back(std::move(def));
}

}  // namespace

// Skips the sorting and duplicate search of the directory loader: the result holds one formula or
// none.
CatalogueLoad loadFormulaText(const std::string& text, const std::string& name) {
    CatalogueLoad load;
    loadOne(text, name, load);
    return load;
}

CatalogueLoad loadCatalogue(const std::string& directory) {
    CatalogueLoad load;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::recursive_directory_iterator it(directory, ec), end; !ec && it != end;
         it.increment(ec))
        if (std::error_code e; it->is_regular_file(e) && it->path().extension() == ".toml")
            files.push_back(it->path());
    if (ec && files.empty()) {
        load.errors.push_back(directory + ": cannot read the formula directory: " + ec.message());
        return load;
    }
    // Directory iteration has no defined order, so sorting makes the formula order repeatable.
    // Only the file name counts, not the folder: b/1.toml comes before a/2.toml.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // A file that cannot be opened has its fail bit set without the end-of-file bit; it costs
        // one error and the other files still load.
        if (!in && !in.eof()) {
            load.errors.push_back(f.string() + ":1:1: cannot read the file");
            continue;
        }
        loadOne(text, f.string(), load);
    }
    // Library order: by type, keeping file order within a type; a short name is unique per type.
    std::stable_sort(load.formulas.begin(), load.formulas.end(),
                     [](const FormulaDef& a, const FormulaDef& b) { return a.type < b.type; });
    std::vector<FormulaDef> unique;
    // The first formula in file-name order keeps a contested short name and later ones become
    // errors. The same name under another type is no conflict.
    for (FormulaDef& d : load.formulas) {
        bool dup = std::any_of(unique.begin(), unique.end(), [&](const FormulaDef& u) {
            return u.type == d.type && u.shortName == d.shortName;
        });
        if (dup)
            load.errors.push_back(d.file + ":1:1: another formula of this type is already named " +
                                  gbkToUtf8Lossy(d.shortName));
        else
            unique.push_back(std::move(d));
    }
    load.formulas = std::move(unique);
    return load;
}

CatalogueLoad loadCatalogue(const std::string& directory, const std::string& overlay) {
    CatalogueLoad load = loadCatalogue(directory);
    std::error_code ec;
    // The error-code form of is_directory does not throw, so a path that cannot be examined counts
    // as no overlay.
    if (overlay.empty() || !std::filesystem::is_directory(overlay, ec)) return load;
    CatalogueLoad own = loadCatalogue(overlay);
    load.errors.insert(load.errors.end(), own.errors.begin(), own.errors.end());
    // Indexed by FormulaDef::type, which loadOne limits to 0..2 for a formula it stores; a new
    // type needs an entry here.
    static const char* typeNames[] = {"indicator", "condition", "expert"};
    for (FormulaDef& d : own.formulas) {
        auto same = std::find_if(
            load.formulas.begin(), load.formulas.end(),
            [&](const FormulaDef& f) { return f.type == d.type && f.shortName == d.shortName; });
        if (same == load.formulas.end()) {
            load.formulas.push_back(std::move(d));
            continue;
        }
        // In the replaced one's place, so that the numbers of the others stay as they were.
        load.notices.push_back(d.file + ": the user's " + typeNames[d.type] + " " +
                               gbkToUtf8Lossy(d.shortName) + " replaces the one of " + same->file);
        *same = std::move(d);
    }
    // New user formulas were appended at the very end; the stable sort moves them behind the
    // directory's formulas of their type without disturbing either group's order.
    std::stable_sort(load.formulas.begin(), load.formulas.end(),
                     [](const FormulaDef& a, const FormulaDef& b) { return a.type < b.type; });
    return load;
}

}  // namespace kvt::calc
