/*
 * Draws static text by keeping its colour and background in the widget's palette, which has to be
 * written again after each colour change. The constructor sets an unscaled font, and attach
 * replaces it with a scaled one.
 */
#include "ui/controls/label.h"

#include <QApplication>
#include <QPalette>

#include "core/facade/display.h"
#include "ui/controls/control_id.h"

namespace kvt {

namespace {

constexpr int designCharHeight = 12;

}  // namespace

CLabel::CLabel(QWidget* parent)
    : QLabel(parent),
      m_textColor(QApplication::palette().color(QPalette::WindowText)),
      m_background(QApplication::palette().color(QPalette::Button)),
      m_fontDescription(QApplication::font()) {
    m_fontDescription.setPixelSize(designCharHeight);
    setFont(m_fontDescription);
    // The text is drawn transparently over the label's own brush.
    setAutoFillBackground(true);
    applyColours();
}

void CLabel::SetTextColor(const QColor& colour) {
    m_textColor = colour;
    applyColours();
    repaint();
}

void CLabel::attach(int controlId) {
    setControlId(this, controlId);
    // Scaling starts from the stored description, not from the current font, so a second attach
    // does not scale the height twice.
    QFont scaled = m_fontDescription;
    scaled.setPixelSize(scalePixels(window(), designCharHeight));
    setFont(scaled);
}

void CLabel::applyColours() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_textColor);
    pal.setBrush(QPalette::Window, m_background);
    setPalette(pal);
}

}  // namespace kvt
