#pragma once
// The keyboard wizard's window: typing a code, initials or part of a name anywhere in the
// terminal opens it at the window's lower right with what was typed; it lists the matches best
// first (see wizardMatches), and Enter or a double click chooses one.

#include <QFrame>

#include "host/data/market_data.h"

class QLineEdit;
class QListWidget;

namespace kvt::hostapp {

class KeyboardWizard : public QFrame {
    Q_OBJECT
public:
    KeyboardWizard(const hostdata::MarketData& data, QWidget* parent);
    // Opens with the text typed so far, over the parent's lower right corner.
    void start(const QString& typed);
    void setText(const QString& text);
    // The instrument indices listed, in order.
    const std::vector<int>& listed() const { return m_listed; }
    // Chooses the listed row (the first when r is −1): emits chosen and closes.
    void choose(int row = -1);
    // Whether a key's text starts the wizard: letters and digits, no control keys.
    static bool startsWizard(const QString& text, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void chosen(int instrument);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();

    const hostdata::MarketData& m_data;
    QLineEdit* m_edit;
    QListWidget* m_list;
    std::vector<int> m_listed;
};

}  // namespace kvt::hostapp
