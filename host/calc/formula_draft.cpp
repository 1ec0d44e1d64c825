/*
 * Turns a loaded formula into an editable UTF-8 draft, writes a draft as TOML, checks it, saves it
 * in the user's folder and loads the library again. The TOML text is the common path: the check
 * hands it to the catalogue's reader, and the save writes the same text once the check comes back
 * empty. Saving leaves the library alone, so a caller that wants the formula live must reload
 * afterwards. The reload copies the parameter values out of the records before the load and back
 * in after it.
 */
#include "host/calc/formula_draft.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/platform/gbk.h"
#include "host/calc/formula_library.h"

namespace kvt::calc {
namespace {

namespace fs = std::filesystem;

// The word is both the type key of the file and the name of the subfolder saveDraft writes to. A
// number other than 1 or 2 becomes an indicator.
const char* typeWord(int type) {
    return type == 1 ? "condition" : type == 2 ? "expert" : "indicator";
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text, bool multiline = false) {
    // TOML drops a newline that directly follows the opening triple quotes, so the text itself
    // starts on the line below the key. checkDraft counts on that when it turns file lines into
    // source lines.
    std::string out = multiline ? "\"\"\"\n" : "\"";
    for (char ch : text) {
        // Unsigned because the UTF-8 bytes from 0x80 up would be negative in a signed char and
        // pass the control character test below.
        auto c = static_cast<unsigned char>(ch);
        // Quotes are escaped in the multiline form too, so three in a row inside a source do not
        // end the string.
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (multiline && (ch == '\n' || ch == '\t')) {
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    out += multiline ? "\"\"\"" : "\"";
    return out;
}

std::string numberText(double v) {
    char text[64];
    // Nine significant digits are enough to bring a float back unchanged, and short values stay
    // short: 0.1 is written as 0.1.
    std::snprintf(text, sizeof text, "%.9g", v);
    std::string s = text;
    // TOML reads 1e+20 as a float but "5" as an integer; both are numbers to the catalogue.
    return s;
}

// The generated form of a formula without its own: parameters by name.
std::string generatedForm(const std::vector<ParamDef>& params) {
    // Parameters N and M give "N Param#1  M Param#2". draftOf compares a formula's form with this
    // text, so the spacing counts.
    std::string form;
    for (std::size_t k = 0; k < params.size(); ++k)
        form += (k ? "  " : "") + params[k].name + " Param#" + std::to_string(k + 1);
    return form;
}

// "file:line:column: message" as the catalogue writes its problems.
bool splitPlace(const std::string& text, int& line, int& column, std::string& message) {
    // The file name may hold colons: the place is the last two numbers before ": ".
    std::size_t end = text.find(": ");
    while (end != std::string::npos) {
        std::size_t c2 = text.rfind(':', end - 1);
        std::size_t c1 =
            c2 == std::string::npos || c2 == 0 ? std::string::npos : text.rfind(':', c2 - 1);
        if (c1 != std::string::npos) {
            try {
                line = std::stoi(text.substr(c1 + 1, c2 - c1 - 1));
                column = std::stoi(text.substr(c2 + 1, end - c2 - 1));
                message = text.substr(end + 2);
                return true;
            } catch (...) {
            }
        }
        end = text.find(": ", end + 2);
    }
    return false;
}

int countLines(const std::string& text) {
    int n = 1;
    for (char c : text)
        if (c == '\n') ++n;
    return n;
}

}  // namespace

FormulaDraft draftOf(const FormulaDef& def) {
    FormulaDraft d;
    d.type = def.type;
    d.name = gbkToUtf8Lossy(def.shortName);
    d.description = gbkToUtf8Lossy(def.description);
    d.notes = gbkToUtf8Lossy(def.notes);
    d.source = def.source;
    d.params = def.params;
    d.tradable = def.tradable;
    d.barwise = def.barwise;
    d.icon = def.icon;
    // A form equal to the generated one is left empty in the draft, and draftFileText then writes
    // no form key.
    if (def.hasForm && def.form != generatedForm(def.params)) d.form = gbkToUtf8Lossy(def.form);
    d.originalFile = def.file;
    return d;
}

std::string draftFileText(const FormulaDraft& d) {
    std::string out;
    out += "type = " + quoted(typeWord(d.type)) + "\n";
    out += "name = " + quoted(d.name) + "\n";
    out += "description = " + quoted(d.description) + "\n";
    if (!d.notes.empty()) out += "notes = " + quoted(d.notes) + "\n";
    if (d.tradable) out += "tradable = true\n";
    if (d.barwise) out += "barwise = true\n";
    if (d.icon) out += "icon = true\n";
    if (!d.form.empty()) out += "form = " + quoted(d.form) + "\n";
    // The source last of the keys, so that its lines are easy to find in the file.
    out += "source = " + quoted(d.source, true) + "\n";
    // The param tables must follow the top-level keys: in TOML a key after a table header belongs
    // to that table, so a key added below this loop would be read as part of the last parameter.
    for (const ParamDef& p : d.params) {
        out += "\n[[param]]\nname = " + quoted(p.name) + "\nmin = " + numberText(p.minimum) +
               "\nmax = " + numberText(p.maximum) + "\nstep = " + numberText(p.step) +
               "\ndefault = " + numberText(p.defaultValue) + "\n";
        if (!p.perPeriod.empty()) {
            out += "periods = {";
            bool first = true;
            for (const auto& [period, value] : p.perPeriod) {
                out += std::string(first ? " " : ", ") + "\"" + std::to_string(period) +
                       "\" = " + numberText(value);
                first = false;
            }
            out += " }\n";
        }
    }
    return out;
}

std::vector<DraftProblem> checkDraft(const FormulaDraft& d) {
    std::vector<DraftProblem> problems;
    std::vector<std::string> names;
    for (const ParamDef& p : d.params) names.push_back(p.name);
    CompileResult compiled = compileFormula(d.source, names);
    for (const CompileError& e : compiled.errors)
        problems.push_back({e.line, e.column, "Error at '" + e.near + "': " + e.message});
    // The other fields through the catalogue's own reading of the file. Its places inside the
    // source are the compiler's, already listed, unless the source compiled (an expert without
    // signal lines, a line name too long).
    std::string text = draftFileText(d);
    std::string head = text.substr(0, text.find("source = "));
    int sourceLine = countLines(head) + 1;  // the line after the opening quotes
    CatalogueLoad loaded = loadFormulaText(text, "formula");
    for (const std::string& error : loaded.errors) {
        int line = 0, column = 0;
        std::string message = error;
        if (!splitPlace(error, line, column, message)) message = error;
        bool inSource = line >= sourceLine && line < sourceLine + countLines(d.source);
        if (inSource && !compiled.ok()) continue;
        if (inSource)
            problems.push_back({line - sourceLine + 1, column, message});
        else
            problems.push_back({0, 0, message});
    }
    return problems;
}

DraftSave saveDraft(const FormulaDraft& d, const std::string& userFormulas) {
    DraftSave save;
    if (!checkDraft(d).empty()) {
        save.error = "公式有错误, 没有保存";
        return save;
    }
    // The name becomes a file name: nothing that leaves the folder or hides the file.
    bool nameOk = !d.name.empty() && d.name[0] != '.' &&
                  d.name.find_first_of("/\\:*?\"<>|") == std::string::npos;
    for (char c : d.name)
        if (static_cast<unsigned char>(c) < 0x20) nameOk = false;
    if (!nameOk) {
        save.error = "公式名称不能作文件名 (不能以点开头, 不能含 / \\ : * ? \" < > |)";
        return save;
    }
    std::error_code ec;
    fs::path folder = fs::path(userFormulas);
    fs::path target = folder / typeWord(d.type) / fs::path(d.name + ".toml");
    if (!d.originalFile.empty()) {
        // A formula of the user's folder keeps its file.
        fs::path original = fs::weakly_canonical(fs::path(d.originalFile), ec);
        fs::path base = fs::weakly_canonical(folder, ec);
        // A file inside the folder gives a path such as indicator/MA.toml and is written in place,
        // even after its name or type changed. One outside gives a path that starts with "..", or
        // an empty one when the roots differ, and the target chosen above stands.
        auto rel = original.lexically_relative(base);
        if (!ec && !rel.empty() && *rel.begin() != ".." && original.extension() == ".toml")
            target = original;
    }
    fs::create_directories(target.parent_path(), ec);
    // The text goes to a file beside the target first and takes its place by a rename, so a failed
    // write leaves the former formula untouched.
    fs::path temporary = target;
    temporary += ".saving";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << draftFileText(d);
        // Flushed before the test so that an error held back in the buffer shows in the stream
        // state. The enclosing block closes the file before the rename.
        out.flush();
        if (!out) {
            fs::remove(temporary, ec);
            save.error = "无法写入 " + target.string();
            return save;
        }
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        save.error = "无法写入 " + target.string();
        return save;
    }
    save.ok = true;
    save.path = target.string();
    return save;
}

LibraryReload reloadLibrary(FormulaLibrary& library, const std::string& directory,
                            const std::string& userFormulas) {
    LibraryReload r;
    if (library.liveCalculations() > 0) {
        r.refusal = "评测或计算正在进行, 公式库稍后再载入 (结束后再保存或选择重新载入)";
        return r;
    }
    // The values a user set in the terminal's windows live in the records' slots; a formula
    // that comes back unchanged keeps them, a changed one starts from its file's values.
    struct Kept {
        std::string source;
        std::vector<ParamDef> params;
        std::vector<std::array<char, sizeof(IndexParam::perPeriod)>> slots;
    };
    // Keyed by type and short name, so one name under two types stays apart. Holds copies rather
    // than pointers, so that nothing here depends on the records from before the load.
    std::map<std::pair<int, std::string>, Kept> kept;
    for (std::uint8_t type = 0; type < 3; ++type)
        for (int i = 0; i < library.GetIndexNum(type); ++i) {
            const FormulaDef* def = library.definition(type, i);
            const tag_INDEXINFO* info = library.GetIndexInfo(type, i);
            if (!def || !info) continue;
            Kept k{def->source, def->params, {}};
            for (int p = 0; p < info->paramCount && p < maxIndexParams; ++p) {
                k.slots.emplace_back();
                std::memcpy(k.slots.back().data(),
                            reinterpret_cast<const char*>(&info->params[p]) +
                                offsetof(IndexParam, perPeriod),
                            sizeof(IndexParam::perPeriod));
            }
            kept[{type, def->shortName}] = std::move(k);
        }
    library.load(directory, userFormulas);
    // The defaults are part of the comparison: a formula whose file now gives another default for
    // one period counts as changed and keeps the values just loaded.
    auto sameParams = [](const std::vector<ParamDef>& a, const std::vector<ParamDef>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (a[k].name != b[k].name || a[k].minimum != b[k].minimum ||
                a[k].maximum != b[k].maximum || a[k].step != b[k].step ||
                a[k].defaultValue != b[k].defaultValue || a[k].perPeriod != b[k].perPeriod)
                return false;
        return true;
    };
    for (std::uint8_t type = 0; type < 3; ++type)
        for (int i = 0; i < library.GetIndexNum(type); ++i) {
            const FormulaDef* def = library.definition(type, i);
            tag_INDEXINFO* info = library.GetIndexInfo(type, i);
            if (!def || !info) continue;
            auto it = kept.find({type, def->shortName});
            if (it == kept.end() || it->second.source != def->source ||
                !sameParams(it->second.params, def->params))
                continue;
            for (std::size_t p = 0; p < it->second.slots.size(); ++p)
                std::memcpy(
                    reinterpret_cast<char*>(&info->params[p]) + offsetof(IndexParam, perPeriod),
                    it->second.slots[p].data(), sizeof(IndexParam::perPeriod));
        }
    // Says that the load was run. Problems it met do not turn this to false; the caller finds them
    // in errors.
    r.ok = true;
    r.formulas = library.GetIndexNum(0) + library.GetIndexNum(1) + library.GetIndexNum(2);
    r.errors = library.loadErrors();
    r.notices = library.loadNotices();
    return r;
}

}  // namespace kvt::calc
