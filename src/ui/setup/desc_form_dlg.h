#pragma once
// The parameter form of a formula: its layout text drawn in rows of fixed cells, with an edit
// field and a spin button for each parameter at the place of its marker. What is typed or spun
// goes straight into the library record's parameter slot of the form's period, which is what a
// calculation reads.

#include <QLineEdit>
#include <QScrollArea>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/setup/param_form.h"

namespace kvt {

class CDescFormDlg : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int templateId = 4022;
    static constexpr std::array<int, maxIndexParams> editIds = {4114, 4039, 4040, 4041, 4042, 4043,
                                                                4044, 4045, 4046, 4123, 4124, 4125,
                                                                4126, 4127, 4128, 4129};
    static constexpr std::array<int, maxIndexParams> spinIds = {4023, 4024, 4025, 4026, 4027, 4028,
                                                                4130, 4131, 4132, 4133, 4134, 4135,
                                                                4136, 4137, 4138, 4139};
    // Design sizes at 96 dpi: an edit field with its spin button, and the spin button alone.
    static constexpr int designEditWidth = 48;
    static constexpr int designSpinWidth = 14;

    // A form of the process's formula library (calcInterface, looked up at each use).
    explicit CDescFormDlg(QWidget* parent = nullptr);
    // A form of the given library (null: none), for a window that is handed its own.
    CDescFormDlg(CMainCalcInterface* library, QWidget* parent);

    // Shows the form of formula (type, number) of the library with the values of its parameter
    // slots for the period; a formula the library lacks shows nothing. The form looks the record
    // up again whenever it needs it, so a library that reloads its records leaves nothing stale.
    void Load(int type, int number, std::uint16_t period);
    int formulaType() const { return m_type; }
    int formulaNumber() const { return m_number; }
    std::uint16_t period() const { return m_period; }
    // The shown formula's record, or null.
    tag_INDEXINFO* record() const;

    // Each parameter's typed number clamped into its range, written into its slot and shown
    // again; the values, one per parameter of the record (none without a record).
    std::vector<float> collect();
    // Shows a value in parameter i's field, clamped into its range (and so into its slot).
    void setValue(int i, float value);

    // One click of parameter i's spin button: delta −1 is the up arrow, +1 the down arrow.
    void spin(int i, int delta);

    QLineEdit* edit(int i) const { return m_edits[static_cast<std::size_t>(i)]; }
    QWidget* spinButton(int i) const { return m_spins[static_cast<std::size_t>(i)]; }
    // The text laid out (GBK) and where it went; empty when nothing is shown.
    const std::string& text() const { return m_text; }
    const FormLayout& formLayout() const { return m_layout; }
    // The pixel metrics of the layout: one cell's width and one row's text height.
    int cellWidth() const { return m_cellWidth; }
    int rowHeight() const { return m_rowHeight; }
    // Where row r and cell c start in the form's content, in pixels.
    QPoint cellOrigin(int row, int column) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FormCanvas;
    CDescFormDlg(bool ownLibrary, CMainCalcInterface* library, QWidget* parent);
    void relayout();
    void editChanged(int i);
    void paintRows(QPainter& p) const;

    bool m_ownLibrary;
    CMainCalcInterface* m_library;
    int m_type = 0;
    int m_number = -1;
    std::uint16_t m_period = 0;
    std::string m_text;
    FormLayout m_layout;
    int m_cellWidth = 1;
    int m_rowHeight = 12;
    bool m_loading = false;
    QWidget* m_canvas;
    std::array<QLineEdit*, maxIndexParams> m_edits{};
    std::array<QWidget*, maxIndexParams> m_spins{};
};

}  // namespace kvt
