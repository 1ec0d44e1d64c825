#pragma once
// A static text with its own text colour and font, on a solid button-face background.

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLabel>

namespace kvt {

class CLabel : public QLabel {
    Q_OBJECT
public:
    explicit CLabel(QWidget* parent = nullptr);

    // Stores the colour and redraws the label at once.
    void SetTextColor(const QColor& colour);
    QColor textColor() const { return m_textColor; }
    void SetWindowText(const QString& text) { setText(text); }
    QString GetWindowText() const { return text(); }
    QBrush backgroundBrush() const { return m_background; }
    // The font description: the default interface font at a 12-pixel character height.
    QFont fontDescription() const { return m_fontDescription; }

    // Attaches the label to its dialog item: takes the id and rebuilds the font with its height
    // passed through the host's display scaling.
    void attach(int controlId);

private:
    void applyColours();

    QColor m_textColor;
    QBrush m_background;
    QFont m_fontDescription;
};

}  // namespace kvt
