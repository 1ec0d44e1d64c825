#pragma once
// The texts of the dialog that picks a stored combination to open or to delete.

#include <string>
#include <string_view>

namespace kvt {

enum class OpenZhMode : int { Open = 0, Delete = 1 };

// What the dialog says in a mode (GBK): its title, its action button, and the message for a
// press of the button without a chosen row.
struct OpenZhTexts {
    std::string title;
    std::string button;
    std::string noSelection;
};
OpenZhTexts openZhTexts(OpenZhMode mode);

// The question asked before combination name is deleted, and its box's caption (GBK).
std::string deleteCombinationQuestion(std::string_view name);
std::string deleteCombinationCaption();

}  // namespace kvt
