/*
 * Supplies the combination dialog's wording as GBK text; a mode value other than Delete, even one
 * outside the enum, gets the texts for opening.
 */
#include "core/setup/combination_choice.h"

#include "core/platform/gbk.h"

namespace kvt {

OpenZhTexts openZhTexts(OpenZhMode mode) {
    if (mode == OpenZhMode::Delete)
        return {gbk("删除评测组合"), gbk("删除"), gbk("请选中您要删除的组合!")};
    return {gbk("打开评测组合"), gbk("打开"), gbk("请选中您要打开的组合!")};
}

std::string deleteCombinationQuestion(std::string_view name) {
    return gbk("确定要删除组合“") + std::string(name) + gbk("”吗？\r\n");
}

std::string deleteCombinationCaption() {
    return gbk("删除确认");
}

}  // namespace kvt
