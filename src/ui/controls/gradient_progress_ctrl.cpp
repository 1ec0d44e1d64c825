#include "ui/controls/gradient_progress_ctrl.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace kvt {

namespace {

// Colour steps start at every fifth step of the gradient, so the default colours (50 steps)
// give ten bands, one per 10 %.
constexpr int bandSteps = 5;

QColor buttonFace(const QWidget* w) {
    return w->palette().color(QPalette::Button);
}

int componentAt(int start, int end, int i, int steps) {
    return static_cast<int>(start + i * (static_cast<double>(end - start) / steps));
}

}  // namespace

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent)
    : QProgressBar(parent), m_background(buttonFace(this)) {
    QProgressBar::setRange(m_lower, m_upper);
    QProgressBar::setValue(m_pos);
    setTextVisible(false);
    // All drawing happens in the paint; nothing is erased before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGradientProgressCtrl::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    QProgressBar::setRange(lower, upper);
    update();
}

int CGradientProgressCtrl::SetPos(int p) {
    const int previous = m_pos;
    m_pos = p;
    QProgressBar::setValue(p);  // the bar itself ignores values outside its range
    update();
    return previous;
}

int CGradientProgressCtrl::SetStep(int s) {
    const int previous = m_step;
    m_step = s;
    return previous;
}

void CGradientProgressCtrl::SetStartColor(const QColor& c) {
    m_start = c;
    update();
}
void CGradientProgressCtrl::SetEndColor(const QColor& c) {
    m_end = c;
    update();
}
void CGradientProgressCtrl::SetBkColor(const QColor& c) {
    m_background = c;
    update();
}

QImage CGradientProgressCtrl::render(QSize size) const {
    const int w = size.width();
    const int h = size.height();
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    QPainter p(&image);
    if (m_pos <= m_lower || m_pos >= m_upper) {
        p.fillRect(image.rect(), buttonFace(this));
        return image;
    }
    const int steps =
        std::max({std::abs(m_end.red() - m_start.red()), std::abs(m_end.green() - m_start.green()),
                  std::abs(m_end.blue() - m_start.blue())});
    // Equal colours give no steps: the bar shows its background only.
    p.fillRect(image.rect(), m_background);
    if (steps == 0) return image;
    // Clamped before the conversion so that odd bounds (an upper bound of 0 or below) stay
    // defined; the first band is drawn whenever the position lies inside the bounds.
    const double fraction = static_cast<double>(m_pos) / m_upper * w;
    const int filled = static_cast<int>(std::clamp(fraction, 0.0, static_cast<double>(w)));
    const double xStep = static_cast<double>(w) / steps;
    for (int i = 0; i < steps; i += bandSteps) {
        const int left = static_cast<int>(i * xStep);
        const int right = static_cast<int>((i + bandSteps) * xStep);
        const QColor colour(componentAt(m_start.red(), m_end.red(), i, steps),
                            componentAt(m_start.green(), m_end.green(), i, steps),
                            componentAt(m_start.blue(), m_end.blue(), i, steps));
        p.fillRect(QRect(left, 0, right - left, h), colour);
        if (right > filled) {
            p.fillRect(QRect(right, 0, w - right, h), m_background);
            break;
        }
    }
    return image;
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*) {
    // Drawn off-screen first and copied in one step, so the bar never flickers.
    const QImage picture = render(size());
    QPainter p(this);
    p.drawImage(0, 0, picture);
}

}  // namespace kvt
