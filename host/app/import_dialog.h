#pragma once
// The dialog that imports a CSV file of bars as an instrument of the data directory: it collects
// the file, code, market, name, kind, decimals and whether the bars are daily or one-minute,
// shows what the file holds, and hands the request back; the main window imports it.

#include <QDialog>

#include "host/app/bar_import.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace kvt::hostapp {

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportDialog(QWidget* parent = nullptr);

    BarImportRequest request() const;
    // Fills the fields (tests, screenshots) and reads the file for the preview.
    void setRequest(const BarImportRequest& request);

private:
    void preview();

    QLineEdit* m_file;
    QLineEdit* m_code;
    QComboBox* m_market;
    QLineEdit* m_name;
    QComboBox* m_kind;
    QSpinBox* m_decimals;
    QRadioButton* m_day;
    QRadioButton* m_minute;
    QLabel* m_preview;
};

}  // namespace kvt::hostapp
