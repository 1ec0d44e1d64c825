#pragma once

#include "core/platform/prompter.h"

namespace kvt {

// Message boxes and file dialogs as Qt dialogs, owned by the window the core names.
class QtPrompter : public Prompter {
public:
    Button message(void* owner, const std::string& caption, const std::string& text,
                   unsigned flags) override;
    std::optional<std::string> chooseFile(void* owner, const FileRequest& request) override;
};

}  // namespace kvt
