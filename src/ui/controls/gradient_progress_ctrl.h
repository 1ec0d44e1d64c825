#pragma once
// A progress bar painted as a band of colour steps: the colours run from the start colour at the
// left edge to the end colour at the right edge, and the bar uncovers them band by band.

#include <QColor>
#include <QProgressBar>

namespace kvt {

class CGradientProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    explicit CGradientProgressCtrl(QWidget* parent = nullptr);

    // Stores the bounds and passes them on to the bar.
    void SetRange(int lower, int upper);
    // Stores p unchanged, also outside the bounds, and repaints; returns the previous position.
    int SetPos(int p);
    int GetPos() const { return m_pos; }
    // Stores s and passes it on; returns the previous step.
    int SetStep(int s);
    int GetStep() const { return m_step; }
    int lowerBound() const { return m_lower; }
    int upperBound() const { return m_upper; }

    void SetStartColor(const QColor& c);
    void SetEndColor(const QColor& c);
    void SetBkColor(const QColor& c);
    QColor startColor() const { return m_start; }
    QColor endColor() const { return m_end; }
    QColor bkColor() const { return m_background; }

    // The picture a paint puts on screen, at the given client size.
    QImage render(QSize size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_lower = 0;
    int m_upper = 100;
    int m_step = 10;
    int m_pos = 0;
    QColor m_start{250, 150, 110};
    QColor m_end{250, 100, 80};
    QColor m_background;
};

}  // namespace kvt
