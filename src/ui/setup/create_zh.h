#pragma once
// The name dialog of a new combination ("新建组合", or "保存组合" when an unnamed combination is
// saved). It only checks the name: the caller adds it to the combinations (addCombinationName,
// or saveCombination with ask() as its name source).

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;

namespace kvt {

class CCreateZh : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4174;
    static constexpr int nameId = 4114;
    static constexpr int okId = 1;
    static constexpr int cancelId = 2;

    // title: GBK, the caller's ("新建组合" or "保存组合"); empty keeps "更新组合". names: the
    // stored combinations' names (combinationNames), against which the typed name is checked.
    CCreateZh(const std::string& title, std::vector<std::string> names, QWidget* parent = nullptr);

    // The typed name (GBK) once the dialog closed with OK: one combinationNameProblem accepts.
    const std::string& name() const { return m_name; }

    // Runs the dialog modally: the accepted name, or nullopt when it was cancelled.
    static std::optional<std::string> ask(const std::string& title,
                                          const std::vector<std::string>& names,
                                          QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return m_edit; }

    // "确定" (and Enter): a refused name is said in a message box and the dialog stays open.
    void accept() override;

private:
    std::vector<std::string> m_names;
    std::string m_name;
    QLineEdit* m_edit = nullptr;
};

}  // namespace kvt
