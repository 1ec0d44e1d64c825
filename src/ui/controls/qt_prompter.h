#pragma once

#include <QString>

#include "core/platform/prompter.h"

class QFileDialog;

namespace kvt {

// The text a message box shows for a message (GBK): its line breaks as the box writes them,
// without the ones that end it. Messages keep their trailing "\r\n" in the data; a box would
// show each as an empty band below the text.
QString messageBoxText(const std::string& gbkText);

// Sets a file dialog up for a request: open or save, title, filter, suggested name, default
// suffix. A save dialog asks before it overwrites a file; the dialog offers no read-only
// choice and never opens read-only.
void prepareFileDialog(QFileDialog& dialog, const FileRequest& request);

// A "description|pattern|...||" filter as the dialog's: "方案|*.tes||" is "方案 (*.tes)"; a
// description that already ends with its pattern ("程序交易评测方案(*.tes)") is kept as it is.
QString qtFileFilter(const std::string& filter);

// Message boxes and file dialogs as Qt dialogs, owned by the window the core names.
class QtPrompter : public Prompter {
public:
    Button message(void* owner, const std::string& caption, const std::string& text,
                   unsigned flags) override;
    std::optional<std::string> chooseFile(void* owner, const FileRequest& request) override;
};

}  // namespace kvt
