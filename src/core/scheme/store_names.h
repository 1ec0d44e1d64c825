#pragma once
// Where the scheme, combination and composite files live under the user directory, and which
// names may become file names there. Combination and composite names are typed by the user;
// a name that could leave the directory or name a device is refused where it is entered and
// is never turned into a path.

#include <optional>
#include <string>
#include <string_view>

namespace kvt {

// Longest name the index files give back (their reader's buffer holds 63 bytes and a NUL).
inline constexpr std::size_t maxStoreNameBytes = 63;

// nullopt when gbkName is usable as a file name stem; otherwise the reason, as GBK text for a
// message box. Refused: empty names, names longer than 63 bytes (they would be cut when read
// back and their file lost), invalid GBK, control characters, path separators and the
// characters < > : " | ? *, names containing "..", names ending with a dot or a space, names
// beginning with a space or enclosed in single quotes (an index would give them back changed),
// and the device names CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 (with or without
// extension).
std::optional<std::string> storeNameProblem(std::string_view gbkName);
inline bool isSafeStoreName(std::string_view gbkName) {
    return !storeNameProblem(gbkName);
}

std::string backtorDir(std::string_view userDir);
std::string defaultSchemePath(std::string_view userDir);
std::string combinationIndexPath(std::string_view userDir);
std::string compositeIndexPath(std::string_view userDir);
// The journals through which each store's index and record files change together (ReplaceSet);
// every reader of a store completes a save that was cut short before it reads.
std::string combinationJournalPath(std::string_view userDir);
std::string compositeJournalPath(std::string_view userDir);

// The message box text (GBK) for a save that failed with the system error errnoValue: what was
// being saved (GBK), why, and that the stored files are as they were.
std::string storeWriteFailedText(std::string_view what, int errnoValue);

// The file of a stored combination or composite; nullopt for a name that is not safe.
std::optional<std::string> combinationFilePath(std::string_view userDir, std::string_view name);
std::optional<std::string> compositeFilePath(std::string_view userDir, std::string_view name);

}  // namespace kvt
