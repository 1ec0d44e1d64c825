#pragma once
// The seam behind every modal question of the system: message boxes, file dialogs. The plug-in
// installs a prompter that shows Qt dialogs, the command line one that asks on the terminal,
// tests a scripted one, so that no test ever waits on a modal window.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvt {

// Button and icon flags and the pressed-button results, with the values the terminal's
// platform uses, so that callers read like the message boxes they describe.
namespace mb {
inline constexpr unsigned ok = 0x0;
inline constexpr unsigned okCancel = 0x1;
inline constexpr unsigned yesNoCancel = 0x3;
inline constexpr unsigned yesNo = 0x4;
inline constexpr unsigned iconError = 0x10;
inline constexpr unsigned iconQuestion = 0x20;
inline constexpr unsigned iconExclamation = 0x30;
inline constexpr unsigned iconInformation = 0x40;
inline constexpr unsigned buttonMask = 0xF;
inline constexpr unsigned iconMask = 0xF0;
}  // namespace mb

enum class Button : int { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// A file dialog's request. Texts are GBK; filter uses the "description|pattern|...||" form.
struct FileRequest {
    bool save = false;
    std::string title;
    std::string filter;
    std::string defaultName;    // suggested file name or path
    std::string defaultSuffix;  // added when the user types none, without the dot
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows text (GBK, with its line breaks) under caption and returns the pressed button.
    // owner is the window the box belongs to, or null.
    virtual Button message(void* owner, const std::string& caption, const std::string& text,
                           unsigned flags) = 0;
    // The chosen path (GBK), or nullopt when the user cancelled.
    virtual std::optional<std::string> chooseFile(void* owner, const FileRequest& request) = 0;
};

// The installed prompter; never null (a default one answers as if the user cancelled or
// pressed the first button, and writes the text to standard error).
Prompter& prompter();
// Installs p and returns the previous one. Passing null restores the default.
std::shared_ptr<Prompter> installPrompter(std::shared_ptr<Prompter> p);

// The message box every window goes through: text (GBK) with "\r\n" appended under the caption
// "KvtW"; returns the pressed button.
Button ShowMessage(void* owner, const std::string& text, unsigned flags);

// Answers from a script and records what was asked. An unscripted message gets the box's
// first button (Ok or Yes), an unscripted file dialog a cancel.
class ScriptedPrompter : public Prompter {
public:
    struct Shown {
        std::string caption;
        std::string text;
        unsigned flags = 0;
    };

    void answer(Button b) { m_buttons.push_back(b); }
    void answerFile(std::optional<std::string> path) { m_files.push_back(std::move(path)); }

    Button message(void* owner, const std::string& caption, const std::string& text,
                   unsigned flags) override;
    std::optional<std::string> chooseFile(void* owner, const FileRequest& request) override;

    std::vector<Shown> shown;
    std::vector<FileRequest> fileRequests;

private:
    std::deque<Button> m_buttons;
    std::deque<std::optional<std::string>> m_files;
};

// Installs a prompter for the life of a scope and restores the previous one.
class ScopedPrompter {
public:
    explicit ScopedPrompter(std::shared_ptr<Prompter> p)
        : m_previous(installPrompter(std::move(p))) {}
    ~ScopedPrompter() { installPrompter(m_previous); }
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

private:
    std::shared_ptr<Prompter> m_previous;
};

}  // namespace kvt
