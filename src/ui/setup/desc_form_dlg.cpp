/*
 * Shows a formula's description text with an edit field and a spin button set into it for each
 * parameter, and writes changed values straight into the formula's record. Load chooses the
 * formula and period, fills the fields from the period's parameter slot and calls relayout, which
 * wraps the text into cells and places the fields; FormCanvas then has the form paint the rows on
 * the same cell grid. Typing, spinning, setValue and collect all store into that slot, so the
 * record, not the form, holds the values. The m_loading flag keeps Load's own filling from being
 * taken for typing.
 */
#include "ui/setup/desc_form_dlg.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <functional>

#include "core/facade/display.h"
#include "core/platform/gbk.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/period_id.h"
#include "core/setup/condition_panel.h"
#include "core/setup/setting_numbers.h"
#include "core/state/global_state.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"

namespace kvt {

namespace {

// Design sizes at 96 dpi of the layout: the left and top margins, the gap between rows, the
// space the edit field takes beyond its text row, and the font's character height.
constexpr int designLeft = 2;
constexpr int designTop = 6;
constexpr int designRowGap = 8;
constexpr int designEditExtra = 6;
constexpr int designFontHeight = 12;

// The form draws in a fixed-cell font: one byte a cell, so that a layout in cells is a layout
// in pixels. The fallbacks keep the double-byte characters at two cells where the first is
// missing.
QFont formFont(QWidget* window) {
    QFont f;
    f.setFamilies({QString::fromUtf8("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                   QStringLiteral("WenQuanYi Zen Hei Mono"),
                   QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("DejaVu Sans Mono")});
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(scalePixels(window, designFontHeight));
    f.setWeight(QFont::Normal);
    return f;
}

// Relies on Qt numbering F1 to F12 consecutively.
bool swallowedKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Escape || (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F12);
}

// An up-down control: a press on the upper half is a delta of −1, on the lower half +1, as the
// platform's up-down control reports them.
class SpinButton : public QWidget {
public:
    SpinButton(QWidget* parent, std::function<void(int)> clicked)
        : QWidget(parent), m_clicked(std::move(clicked)) {
        // Without focus of its own, a click on an arrow leaves the cursor in the edit field.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // With a height of 20, a press at y = 9 gives −1 and one at y = 10 gives +1.
        m_pressed = event->position().y() < height() / 2.0 ? -1 : 1;
        update();
        // One press is one step: nothing repeats while the button is held down.
        m_clicked(m_pressed);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        m_pressed = 0;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int half = height() / 2;
        paintHalf(p, QRect(0, 0, width(), half), QStyle::PE_IndicatorArrowUp, m_pressed < 0);
        // The lower half takes the spare pixel of an odd height: 19 splits into 9 and 10.
        paintHalf(p, QRect(0, half, width(), height() - half), QStyle::PE_IndicatorArrowDown,
                  m_pressed > 0);
    }

private:
    void paintHalf(QPainter& p, const QRect& r, QStyle::PrimitiveElement arrow, bool sunken) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = r;
        button.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, &p, this);
        QStyleOption o;
        o.initFrom(this);
        o.rect = r.adjusted(2, 1, -2, -1);
        style()->drawPrimitive(arrow, &o, &p, this);
    }

    std::function<void(int)> m_clicked;
    int m_pressed = 0;
};

}  // namespace

// The form's content: the text rows, under the edit fields and spin buttons.
class FormCanvas : public QWidget {
public:
    // The canvas keeps only a pointer to the form, which is also its parent; the rows and cell
    // sizes stay in the form, so painting goes back to it.
    FormCanvas(CDescFormDlg* form) : QWidget(form), m_form(form) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        m_form->paintRows(p);
    }

private:
    CDescFormDlg* m_form;
};

// This form reads the shared calcInterface, the other public constructor the library it is given.
// The flag keeps the two apart even when the given library is null: record() then does not fall
// back to the shared one.
CDescFormDlg::CDescFormDlg(QWidget* parent) : CDescFormDlg(false, nullptr, parent) {}

CDescFormDlg::CDescFormDlg(CMainCalcInterface* library, QWidget* parent)
    : CDescFormDlg(true, library, parent) {}

CDescFormDlg::CDescFormDlg(bool ownLibrary, CMainCalcInterface* library, QWidget* parent)
    : QScrollArea(parent),
      m_ownLibrary(ownLibrary),
      m_library(library),
      m_canvas(new FormCanvas(this)) {
    setProperty("templateId", templateId);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // relayout sets the canvas size itself, and the scroll area must not stretch it.
    setWidgetResizable(false);
    viewport()->setBackgroundRole(QPalette::Window);
    setFont(formFont(window()));
    m_canvas->setFont(font());
    setWidget(m_canvas);
    // Key events go to the widget with the focus, so the form, the canvas and each edit field
    // below need the filter.
    installEventFilter(this);
    m_canvas->installEventFilter(this);
    // Fields and spin buttons for the largest parameter count are made once and hidden; loading
    // another formula only refills, moves and shows them.
    for (int i = 0; i < maxIndexParams; ++i) {
        auto* e = new QLineEdit(m_canvas);
        setControlId(e, editIds[static_cast<std::size_t>(i)]);
        e->setFont(font());
        e->hide();
        e->installEventFilter(this);
        // textChanged also fires on setText and clear, not just on typing, which is why
        // editChanged has to test m_loading.
        connect(e, &QLineEdit::textChanged, this, [this, i] { editChanged(i); });
        m_edits[static_cast<std::size_t>(i)] = e;
        auto* s = new SpinButton(m_canvas, [this, i](int delta) { spin(i, delta); });
        setControlId(s, spinIds[static_cast<std::size_t>(i)]);
        s->hide();
        m_spins[static_cast<std::size_t>(i)] = s;
    }
    // Comes last because Load touches every edit field and spin button made above.
    Load(0, -1, defaultPeriod);
}

// The record is looked up anew on each use and never kept, so each caller has to test for null.
tag_INDEXINFO* CDescFormDlg::record() const {
    return shownFormulaRecord(m_ownLibrary ? m_library : calcInterface, m_type, m_number);
}

// Switches the form to another formula or period. A null record leaves the fields empty, and a
// missing text leaves them all hidden, since relayout then places none.
void CDescFormDlg::Load(int type, int number, std::uint16_t period) {
    m_type = type;
    m_number = number;
    m_period = period;
    tag_INDEXINFO* info = record();
    // m_type and m_number already name the new formula here. Without the flag, clearing a field
    // would make editChanged store the number read from an empty text into the new record.
    m_loading = true;
    for (int i = 0; i < maxIndexParams; ++i) {
        edit(i)->hide();
        spinButton(i)->hide();
        edit(i)->clear();
    }
    m_text = formText(info, period).value_or(std::string());
    // The fields hold the slot values even where the form has no place for them, so that what
    // is collected is the record's own.
    if (info) {
        // The period decides which of a parameter's value slots is shown; the methods that store a
        // value derive the slot from m_period in the same way.
        const int slot = paramSlotOf(period);
        for (int i = 0; i < std::min<int>(info->paramCount, maxIndexParams); ++i)
            edit(i)->setText(toQString(paramValueText(paramSlot(*info, i, slot))));
    }
    m_loading = false;
    verticalScrollBar()->setValue(0);
    relayout();
}

// Reads the fields back in parameter order, and also tidies up: each number goes through
// clampedParam with the parameter's limits, is stored in the slot and is shown again in its
// standard form. Without a record the result is empty.
std::vector<float> CDescFormDlg::collect() {
    std::vector<float> values;
    tag_INDEXINFO* info = record();
    if (!info) return values;
    const int slot = paramSlotOf(m_period);
    for (int i = 0; i < std::min<int>(info->paramCount, maxIndexParams); ++i) {
        const IndexParam& p = info->params[i];
        float v = clampedParam(typedNumber(fromQString(edit(i)->text())), p.minimum, p.maximum);
        setParamSlot(*info, i, slot, v);
        // m_loading is off, so a changed text runs editChanged, which parses the formatted number
        // again. The value is already in the slot by then, and replacesSlot decides whether the
        // parsed one takes its place.
        edit(i)->setText(toQString(paramValueText(v)));
        values.push_back(v);
    }
    return values;
}

void CDescFormDlg::setValue(int i, float value) {
    tag_INDEXINFO* info = record();
    // The fields end at maxIndexParams, so a larger paramCount is cut to that; an index outside
    // the range is ignored.
    if (!info || i < 0 || i >= std::min<int>(info->paramCount, maxIndexParams)) return;
    const IndexParam& p = info->params[i];
    float v = clampedParam(value, p.minimum, p.maximum);
    setParamSlot(*info, i, paramSlotOf(m_period), v);
    edit(i)->setText(toQString(paramValueText(v)));
}

// Steps from the number in the field rather than from the slot, so the step starts at what the
// user sees. The delta is −1 for the upper arrow, and spunParam turns it into the new value.
void CDescFormDlg::spin(int i, int delta) {
    tag_INDEXINFO* info = record();
    if (!info || i < 0 || i >= std::min<int>(info->paramCount, maxIndexParams)) return;
    const IndexParam& p = info->params[i];
    float v = spunParam(typedNumber(fromQString(edit(i)->text())), delta, p.minimum, p.maximum);
    setParamSlot(*info, i, paramSlotOf(m_period), v);
    edit(i)->setText(toQString(paramValueText(v)));
}

// Stores while the user types, so the slot can hold a limited value while the field still shows
// the raw text; collect brings the two together.
void CDescFormDlg::editChanged(int i) {
    if (m_loading) return;
    tag_INDEXINFO* info = record();
    if (!info || i >= std::min<int>(info->paramCount, maxIndexParams)) return;
    const IndexParam& p = info->params[i];
    // The text stays as typed: a half-typed number must not be overwritten under the cursor.
    float v = clampedParam(typedNumber(fromQString(edit(i)->text())), p.minimum, p.maximum);
    const int slot = paramSlotOf(m_period);
    // The slot is written only when replacesSlot says so, which spares the stored value when the
    // text merely repeats it.
    if (replacesSlot(v, paramSlot(*info, i, slot))) setParamSlot(*info, i, slot, v);
}

// The grid shared by the painted text and the fields. With a 6 by 12 pixel cell at 96 dpi, row 2,
// column 10 lies at x = 2 + 10 * 6 = 62 and y = 6 + 2 * (12 + 8) = 46.
QPoint CDescFormDlg::cellOrigin(int row, int column) const {
    QWidget* w = window();
    return QPoint(scalePixels(w, designLeft) + column * m_cellWidth,
                  scalePixels(w, designTop) + row * (m_rowHeight + scalePixels(w, designRowGap)));
}

// Measures the font, wraps the text to the width, places the fields and sizes the canvas, in that
// order, since each step uses the results of the one before.
void CDescFormDlg::relayout() {
    QWidget* w = window();
    const QFontMetrics fm(font());
    m_cellWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('X')));
    m_rowHeight = fm.height();
    // Taken from the form and not from the viewport, whose width changes when the scroll bar comes
    // or goes. The wrapping therefore does not depend on whether the bar is showing.
    const int viewWidth = width() - 2 * frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int editWidth = scalePixels(w, designEditWidth);
    const int spinWidth = scalePixels(w, designSpinWidth);
    const int editHeight = m_rowHeight + scalePixels(w, designEditExtra);
    m_layout = m_text.empty() ? FormLayout{}
                              : layoutForm(m_text, cellsPerRow(viewWidth, scrollBar, m_cellWidth),
                                           editCells(editWidth, m_cellWidth));

    const tag_INDEXINFO* info = record();
    const int count = info && !m_text.empty() ? std::min<int>(info->paramCount, maxIndexParams) : 0;
    std::array<bool, maxIndexParams> placed{};
    for (const EditPlace& place : m_layout.edits) {
        const auto i = static_cast<std::size_t>(place.param);
        // A parameter has one edit field, so the first marker in the text gets it and a repeated
        // one is skipped, as is a marker beyond the record's parameters.
        if (place.param >= count || placed[i]) continue;
        placed[i] = true;
        const QPoint at = cellOrigin(place.row, place.column);
        // Edit field and spin button share the width of one marker: the button takes spinWidth at
        // the right end.
        m_edits[i]->setGeometry(at.x(), at.y(), editWidth - spinWidth, editHeight);
        m_spins[i]->setGeometry(at.x() + editWidth - spinWidth, at.y(), spinWidth, editHeight);
    }
    // A parameter whose marker the text lacks has no place to be shown.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // This also hides fields that an earlier layout had shown.
        m_edits[i]->setVisible(placed[i]);
        m_spins[i]->setVisible(placed[i]);
    }
    const int rows = static_cast<int>(m_layout.rows.size());
    // The origin of the row after the last one is where the text ends; the top margin is added
    // again below it. Three rows of 12 pixels at 96 dpi give 6 + 3 * 20 + 6 = 72.
    const int height = cellOrigin(rows, 0).y() + scalePixels(w, designTop);
    // Width is given up for the scroll bar only when the content is higher than the viewport. The
    // horizontal bar is switched off, so anything under the vertical one could not be scrolled
    // into view.
    m_canvas->resize(std::max(0, viewWidth - (height > viewport()->height() ? scrollBar : 0)),
                     height);
    m_canvas->update();
}

// Uses the cell sizes and rows of the last relayout, so the text stays in line with the fields.
void CDescFormDlg::paintRows(QPainter& p) const {
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    const int editHeight = m_rowHeight + scalePixels(window(), designEditExtra);
    for (std::size_t r = 0; r < m_layout.rows.size(); ++r) {
        const std::string& row = m_layout.rows[r];
        // Each character at its own cell: a layout in cells stays true in a font whose widths
        // differ from the cells a little.
        int column = 0;
        for (std::size_t i = 0; i < row.size();) {
            // A lead byte at the very end of a row counts as a single cell, which keeps i within
            // the row. A two-byte character after two Latin letters starts in column 2, and the
            // next one in column 4.
            const bool wide =
                isGbkLeadByte(static_cast<unsigned char>(row[i])) && i + 1 < row.size();
            const std::size_t n = wide ? 2 : 1;
            // Spaces are not drawn but still move the column on.
            if (row[i] != ' ') {
                const QPoint at = cellOrigin(static_cast<int>(r), column);
                // drawText takes the baseline, hence the ascent. Half of the field's extra height,
                // 3 pixels at 96 dpi, centres the text beside the edit fields.
                p.drawText(at.x(), at.y() + (editHeight - m_rowHeight) / 2 + fm.ascent(),
                           toQString(std::string_view(row).substr(i, n)));
            }
            column += static_cast<int>(n);
            i += n;
        }
    }
}

void CDescFormDlg::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A new width changes the cells per row, so the text is wrapped again and the fields move with
    // it.
    relayout();
}

bool CDescFormDlg::eventFilter(QObject* watched, QEvent* event) {
    // Escape and the function keys typed in the form stay in it: neither closes the window
    // nor reaches the host's own keys.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (swallowedKey(key)) {
            // Accepting the ShortcutOverride makes Qt send the key as an ordinary press instead of
            // firing a shortcut; that press comes through here too and is stopped.
            event->accept();
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace kvt
