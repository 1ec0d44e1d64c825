/*
 * Decides whether a name can serve as a file name and builds the paths of the scheme, index,
 * journal and record files below the user directory. storeNameProblem holds the naming rules and
 * gives the reason for a refusal. fileOf asks it through isSafeStoreName before it joins anything,
 * so both record-path functions return nullopt for a refused name. The other path functions join
 * fixed names and need no check.
 */
#include "core/scheme/store_names.h"

#include <array>
#include <cctype>
#include <cerrno>

#include "core/platform/files.h"
#include "core/platform/gbk.h"

namespace kvt {
namespace {

// Looks only at the part before the first dot, without trailing spaces and in upper case: "con
// .txt" gives "con ", then "CON", and counts as a device. "COM10" has five characters and does
// not.
bool isDeviceName(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::array<const char*, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (const char* d : plain)
        if (upper == d) return true;
    return upper.size() == 4 &&
           (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

std::optional<std::string> fileOf(std::string_view userDir, std::string_view name,
                                  std::string_view extension) {
    if (!isSafeStoreName(name)) return std::nullopt;
    // The name stays as typed, dots included, and the extension is added after it: "a.b" with
    // ".zhtes" gives "a.b.zhtes".
    std::string file(name);
    file += extension;
    return joinPath(backtorDir(userDir), file);
}

}  // namespace

std::optional<std::string> storeNameProblem(std::string_view name) {
    if (name.empty()) return gbk("名称不能为空!");
    if (name.size() > maxStoreNameBytes) return gbk("名称太长, 最多63个字节(31个汉字)!");
    // This has to come before the scan, which skips the byte after a lead byte without looking at
    // it; in invalid text that byte could be a separator.
    if (!gbkToUtf8(name).ok) return gbk("名称含有无法识别的字符!");
    // Scan by character: the second byte of a double-byte character may look like '\' or '|'.
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (isGbkLeadByte(c) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) return gbk("名称不能含有控制字符!");
        if (std::string_view("/\\:<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return gbk("名称不能含有 / \\ : < > \" | ? * 等字符!");
    }
    // From here on plain byte tests are enough: '.', space and the single quote all lie below
    // 0x40, where the second bytes of GBK characters begin.
    if (name.find("..") != std::string_view::npos) return gbk("名称不能含有\"..\"!");
    if (name.back() == '.' || name.back() == ' ') return gbk("名称不能以点或空格结尾!");
    // The index files keep names as INI values, which lose their outer spaces and one pair of
    // enclosing quotes when read: such a name would come back as another and lose its file.
    if (name.front() == ' ') return gbk("名称不能以空格开头!");
    // The size test lets a lone quote pass, which is first and last character at once but encloses
    // nothing.
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
        return gbk("名称不能用单引号括起来!");
    if (isDeviceName(name)) return gbk("名称不能是设备名(如CON、NUL、COM1)!");
    return std::nullopt;
}

std::string backtorDir(std::string_view userDir) {
    return joinPath(userDir, std::string("backtor") + pathSeparator);
}

std::string defaultSchemePath(std::string_view userDir) {
    return joinPath(backtorDir(userDir), "backtor_def.tst");
}

std::string combinationIndexPath(std::string_view userDir) {
    return joinPath(backtorDir(userDir), "zhinf.ini");
}

std::string compositeIndexPath(std::string_view userDir) {
    return joinPath(backtorDir(userDir), "zhconf.ini");
}

std::string combinationJournalPath(std::string_view userDir) {
    return joinPath(backtorDir(userDir), "zhinf.ini.journal");
}

std::string compositeJournalPath(std::string_view userDir) {
    return joinPath(backtorDir(userDir), "zhconf.ini.journal");
}

// The caller has to take errno right after the failing call, since later library calls may
// overwrite it. Codes outside the two groups get the general write-error reason.
std::string storeWriteFailedText(std::string_view what, int errnoValue) {
    std::string reason;
    switch (errnoValue) {
        case ENOSPC:
        case EDQUOT:
            reason = gbk("磁盘空间不足");
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            reason = gbk("没有写入权限");
            break;
        default:
            reason = gbk("写入文件出错");
            break;
    }
    return gbk("保存") + std::string(what) + gbk("失败(") + reason + gbk("), 原有文件保持不变!");
}

std::optional<std::string> combinationFilePath(std::string_view userDir, std::string_view name) {
    return fileOf(userDir, name, ".zhtes");
}

std::optional<std::string> compositeFilePath(std::string_view userDir, std::string_view name) {
    return fileOf(userDir, name, ".zhconf");
}

}  // namespace kvt
