#pragma once
// A candle chart of an instrument's latest daily bars, for the main window's preview.

#include <QWidget>
#include <vector>

#include "core/contract/bar_record.h"

namespace kvt::hostapp {

class CandleView : public QWidget {
    Q_OBJECT
public:
    explicit CandleView(QWidget* parent = nullptr);
    void setBars(std::vector<BarRecord> bars, const QString& title);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<BarRecord> m_bars;
    QString m_title;
};

}  // namespace kvt::hostapp
