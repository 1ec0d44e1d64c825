/*
 * Keeps one process-wide prompter behind a mutex and routes message boxes to it. The built-in one
 * answers without asking, and the scripted one plays back queued answers while recording each
 * request.
 */
#include "core/platform/prompter.h"

#include <cstdio>
#include <mutex>

#include "core/platform/gbk.h"

namespace kvt {
namespace {

Button firstButton(unsigned flags) {
    // Masks off the icon bits first: yesNo with iconQuestion is 0x24, which leaves 0x4 and so Yes.
    unsigned b = flags & mb::buttonMask;
    return b == mb::yesNo || b == mb::yesNoCancel ? Button::Yes : Button::Ok;
}

class DefaultPrompter : public Prompter {
public:
    Button message(void*, const std::string& caption, const std::string& text,
                   unsigned flags) override {
        std::fprintf(stderr, "[%s] %s\n", gbkToUtf8Lossy(caption).c_str(),
                     gbkToUtf8Lossy(text).c_str());
        return firstButton(flags);
    }
    std::optional<std::string> chooseFile(void*, const FileRequest&) override {
        return std::nullopt;
    }
};

std::mutex& prompterMutex() {
    static std::mutex m;
    return m;
}

// Callers hold prompterMutex() while reading or replacing this pointer.
std::shared_ptr<Prompter>& current() {
    static std::shared_ptr<Prompter> p = std::make_shared<DefaultPrompter>();
    return p;
}

}  // namespace

Prompter& prompter() {
    // The lock covers the lookup alone. The returned reference owns nothing, so the prompter must
    // stay owned elsewhere while it is used.
    std::lock_guard lock(prompterMutex());
    return *current();
}

std::shared_ptr<Prompter> installPrompter(std::shared_ptr<Prompter> p) {
    std::lock_guard lock(prompterMutex());
    std::shared_ptr<Prompter> previous = current();
    current() = p ? std::move(p) : std::make_shared<DefaultPrompter>();
    return previous;
}

Button ShowMessage(void* owner, const std::string& text, unsigned flags) {
    return prompter().message(owner, "KvtW", text + "\r\n", flags);
}

Button ScriptedPrompter::message(void*, const std::string& caption, const std::string& text,
                                 unsigned flags) {
    shown.push_back({caption, text, flags});
    if (m_buttons.empty()) return firstButton(flags);
    Button b = m_buttons.front();
    m_buttons.pop_front();
    return b;
}

std::optional<std::string> ScriptedPrompter::chooseFile(void*, const FileRequest& request) {
    fileRequests.push_back(request);
    if (m_files.empty()) return std::nullopt;
    // A queued nullopt is a scripted cancel, consumed like any other answer.
    auto f = std::move(m_files.front());
    m_files.pop_front();
    return f;
}

}  // namespace kvt
