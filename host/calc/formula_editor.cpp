/*
 * Builds the formula editor dialog: a form filled from a draft, a source field with syntax
 * colouring, a list of problems and a save that reloads the library. The widgets hold the edited
 * text while m_base keeps the draft they were filled from, and draft() joins the two again. Both
 * the check and the save button run check(), which rebuilds m_problems; the list rows and the
 * marks in the source are made from it, and a row's number is its index there. save() goes on only
 * when no problem is left, then looks for a name clash, writes the file and reloads the library.
 */
#include "host/calc/formula_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QSyntaxHighlighter>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>
#include <filesystem>
#include <set>

#include "core/platform/gbk.h"
#include "host/calc/formula_library.h"
#include "host/calc/functions.h"

namespace kvt::calc {
namespace {

QString u8(const std::string& s) {
    return QString::fromStdString(s);
}

// Colours that read on the editor's base colour, light or dark.
struct SyntaxColours {
    QColor function, parameter, number, comment, output;
};
// A base colour with a lightness below 128, on a scale to 255, counts as dark and gets the
// brighter set. The colours are given by position, so their order must follow the members of
// SyntaxColours.
SyntaxColours coloursFor(const QPalette& palette) {
    bool dark = palette.color(QPalette::Base).lightness() < 128;
    if (dark)
        return {QColor(110, 170, 255), QColor(255, 170, 80), QColor(220, 140, 255),
                QColor(120, 190, 120), QColor(240, 220, 120)};
    return {QColor(0, 60, 190), QColor(170, 80, 0), QColor(140, 0, 140), QColor(0, 120, 0),
            QColor(120, 90, 0)};
}

// The position is the type number of the draft: the combo box is filled in this order and its
// index is read back as the type.
const char* typeLabels[] = {"技术指标", "条件选股", "专家系统"};

// The bars' own names and the drawing attributes, coloured as the language's words (the
// compiler holds the rules; here they only choose a colour).
bool isDataName(const QString& w) {
    static const std::set<QString> names = {
        "OPEN",   "O",    "HIGH", "H",    "LOW",   "L",   "CLOSE", "C",      "VOL",     "V",
        "AMOUNT", "DATE", "TIME", "YEAR", "MONTH", "DAY", "HOUR",  "MINUTE", "WEEKDAY", "BARPOS"};
    return names.count(w) > 0;
}
bool isAttribute(const QString& w) {
    static const std::set<QString> names = {
        "NODRAW",      "COLORSTICK",   "STICK",        "VOLSTICK",     "LINESTICK", "DOTLINE",
        "CROSSDOT",    "CIRCLEDOT",    "POINTDOT",     "DRAWABOVE",    "NOTEXT",    "NOTITLE",
        "NOFRAME",     "DASHLINE",     "OPENLONG",     "CLOSELONG",    "OPENSHORT", "CLOSESHORT",
        "REVERSELONG", "REVERSESHORT", "CLOSELONGMID", "CLOSESHORTMID"};
    return names.count(w) > 0 || w.startsWith("COLOR") || w.startsWith("LINETHICK");
}

// A problem as the editor lists it: the compiler's and the catalogue's words in Chinese, the
// offending text and the names as they stand.
QString problemText(const std::string& message) {
    // The phrases are replaced one after another in text already changed, so a longer phrase must
    // stand before a shorter one it contains. Were "expected ')'" tried first, "expected ')' after
    // the arguments" would come out half translated. Wording that no entry matches stays in
    // English.
    static const std::pair<const char*, const char*> phrases[] = {
        {"the formula has no output line", "公式没有输出线"},
        {"unexpected character", "无法识别的字符"},
        {"expected a drawing or order attribute", "此处应为画线或交易属性"},
        {"a line takes one order attribute", "一条线只能有一个交易属性"},
        {"unknown attribute", "未知属性"},
        {"expected ';' after the statement", "语句后缺少 ';'"},
        {"the name is already used", "名称已被使用"},
        {"an order attribute needs an output line, not a variable",
         "交易属性只能用于输出线, 不能用于变量"},
        {"a formula has at most 100 output lines", "公式至多 100 条输出线"},
        {"the expression is nested too deeply", "表达式嵌套过深"},
        {"expected ')' after the arguments", "参数后缺少 ')'"},
        {"expected ')'", "缺少 ')'"},
        {"expected '('", "缺少 '('"},
        {"a function needs its arguments in parentheses", "函数的参数须写在括号内"},
        {"unknown name", "未知名称"},
        {"expected an expression", "此处应为表达式"},
        {"unknown function", "未知函数"},
        {"the comment is never closed with '}'", "注释没有以 '}' 结束"},
        {"malformed number", "数字格式错误"},
        {"the number is too large", "数字过大"},
        {"default lies outside min..max", "缺省值不在最小与最大之间"},
        {"min is above max", "最小值大于最大值"},
        {"a formula has at most 16 parameters", "公式至多 16 个参数"},
        {"a parameter needs a name of 1 to 15 letters, digits or '_'",
         "参数名须为 1 到 15 个字母、数字或 '_'"},
        {"a short name has no blanks", "公式名称不能含空格"},
        {"the short name is empty", "公式名称为空"},
        {"an expert formula needs an ENTERLONG, EXITLONG, ENTERSHORT or EXITSHORT line",
         "专家系统须有 ENTERLONG、EXITLONG、ENTERSHORT 或 EXITSHORT 线"},
        {"only an indicator can be tradable", "只有技术指标可以是交易指标"},
        {"missing text 'name'", "缺少公式名称"},
        {"missing text 'description'", "缺少说明"},
        {" argument(s)", " 个参数"},
        {" arguments", " 个参数"},
        {" takes ", " 需要 "},
        {" bytes in GBK, at most ", " 字节 (GBK), 至多 "},
        {" are allowed", " 字节"},
        {"parameter ", "参数 "},
        {" needs numbers min, max and default within the range of a float",
         " 的最小、最大与缺省值须为数字"},
        {"; did you mean ", "; 是否为 "},
        {"Error at ", ""},
        {"end of formula", "公式末尾"},
    };
    QString text = QString::fromStdString(message);
    for (const auto& [english, chinese] : phrases)
        text.replace(QString::fromUtf8(english), QString::fromUtf8(chinese));
    return text;
}

// The formula language in colour: functions, the formula's parameters, numbers, output line
// names and comments ('{ ... }' over lines, '//' to the end of a line).
class FormulaHighlighter : public QSyntaxHighlighter {
public:
    explicit FormulaHighlighter(QTextDocument* doc) : QSyntaxHighlighter(doc) {}
    // The names must come in capitals, as highlightBlock looks words up that way. The whole
    // document is coloured again, because a changed parameter name may occur on lines nobody
    // edited.
    void setParams(std::set<QString> names) {
        m_params = std::move(names);
        rehighlight();
    }
    void setColours(const SyntaxColours& c) {
        m_colours = c;
        rehighlight();
    }

protected:
    // Qt calls this for one line at a time, so what a line knows of the one before is the block
    // state: 1 while a '{' comment is open, 0 otherwise. When the state of a line changes, Qt goes
    // on to the next one, which is how closing a comment recolours the lines after it.
    void highlightBlock(const QString& text) override {
        QTextCharFormat function, param, number, comment, output;
        function.setForeground(m_colours.function);
        function.setFontWeight(QFont::Bold);
        param.setForeground(m_colours.parameter);
        number.setForeground(m_colours.number);
        comment.setForeground(m_colours.comment);
        comment.setFontItalic(true);
        output.setForeground(m_colours.output);
        output.setFontWeight(QFont::Bold);
        QTextCharFormat data, attribute;
        data.setForeground(m_colours.function);
        attribute.setForeground(m_colours.comment);
        int i = 0;
        const int n = static_cast<int>(text.size());
        // A '{' comment open at the end of the block before goes on here.
        if (previousBlockState() == 1) {
            int close = static_cast<int>(text.indexOf('}'));
            int end = close < 0 ? n : close + 1;
            setFormat(0, end, comment);
            i = end;
            if (close < 0) {
                setCurrentBlockState(1);
                return;
            }
        }
        // Set before the scan, so that a line whose comments close, or one that ends in a '//'
        // comment, does not hand an open comment to the next.
        setCurrentBlockState(0);
        bool statementStart = true;
        while (i < n) {
            QChar c = text[i];
            if (c == '{') {
                int close = static_cast<int>(text.indexOf('}', i));
                int end = close < 0 ? n : close + 1;
                setFormat(i, end - i, comment);
                if (close < 0) setCurrentBlockState(1);
                i = end;
                continue;
            }
            if (c == '/' && i + 1 < n && text[i + 1] == '/') {
                setFormat(i, n - i, comment);
                return;
            }
            // A leading point counts when a digit follows, so .5 is a number. The run takes in
            // digits and points alike; whether it is well formed is left to the compiler.
            if (c.isDigit() || (c == '.' && i + 1 < n && text[i + 1].isDigit())) {
                int j = i;
                while (j < n && (text[j].isDigit() || text[j] == '.')) ++j;
                setFormat(i, j - i, number);
                i = j;
                statementStart = false;
                continue;
            }
            if (c.isLetter() || c == '_') {
                int j = i;
                while (j < n && (text[j].isLetterOrNumber() || text[j] == '_')) ++j;
                QString word = text.mid(i, j - i);
                int k = j;
                while (k < n && text[k].isSpace()) ++k;
                // A word at the start of a statement with a colon after it, blanks allowed
                // between, is the name being defined: in "MA1 : CLOSE" that is MA1. This test
                // comes first, so the name keeps the output colour even where a parameter or
                // function is spelled alike.
                bool names = statementStart && k < n && text[k] == ':';
                if (names)
                    setFormat(i, j - i, output);
                else if (m_params.count(word.toUpper()))
                    setFormat(i, j - i, param);
                else if (findFunction(word.toUpper().toStdString()))
                    setFormat(i, j - i, function);
                else if (isDataName(word.toUpper()))
                    setFormat(i, j - i, data);
                else if (isAttribute(word.toUpper()))
                    setFormat(i, j - i, attribute);
                i = j;
                statementStart = false;
                continue;
            }
            if (c == ';') statementStart = true;
            ++i;
        }
    }

private:
    std::set<QString> m_params;
    SyntaxColours m_colours;
};

}  // namespace

// The connections are made before fill() puts the draft in, and paramsChanged runs once after it
// so that the colouring knows the parameter names from the start. The highlighter belongs to the
// source's document, which was given to it as parent, so no member has to hold or delete it.
FormulaEditor::FormulaEditor(FormulaEditorPlaces places, const FormulaDraft& draft, QWidget* parent)
    : QDialog(parent), m_places(std::move(places)) {
    setObjectName("formulaEditor");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* head = new QHBoxLayout;
    m_type = new QComboBox;
    for (const char* t : typeLabels) m_type->addItem(QString::fromUtf8(t));
    m_name = new QLineEdit;
    m_name->setObjectName("name");
    m_name->setPlaceholderText(QString::fromUtf8("公式名称 (至多 13 字节)"));
    m_tradable = new QCheckBox(QString::fromUtf8("交易指标"));
    head->addWidget(m_type);
    head->addWidget(m_name, 1);
    head->addWidget(m_tradable);
    form->addRow(QString::fromUtf8("公式"), head);
    m_description = new QLineEdit;
    m_description->setObjectName("description");
    form->addRow(QString::fromUtf8("说明"), m_description);
    layout->addLayout(form);

    auto* paramBox = new QHBoxLayout;
    m_params = new QTableWidget(0, 5);
    m_params->setObjectName("parameters");
    m_params->setHorizontalHeaderLabels({QString::fromUtf8("参数"), QString::fromUtf8("最小"),
                                         QString::fromUtf8("最大"), QString::fromUtf8("步长"),
                                         QString::fromUtf8("缺省")});
    m_params->verticalHeader()->hide();
    m_params->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_params->verticalHeader()->setDefaultSectionSize(m_params->fontMetrics().height() + 8);
    // Room for five parameters; more scroll.
    m_params->setMaximumHeight(m_params->horizontalHeader()->sizeHint().height() +
                               5 * (m_params->fontMetrics().height() + 8) + 4);
    auto* paramButtons = new QVBoxLayout;
    auto* addParam = new QPushButton(QString::fromUtf8("添加参数"));
    auto* removeParam = new QPushButton(QString::fromUtf8("删除参数"));
    paramButtons->addWidget(addParam);
    paramButtons->addWidget(removeParam);
    paramButtons->addStretch(1);
    paramBox->addWidget(m_params, 1);
    paramBox->addLayout(paramButtons);
    layout->addLayout(paramBox);

    auto* split = new QSplitter(Qt::Vertical);
    m_source = new QPlainTextEdit;
    m_source->setObjectName("source");
    m_source->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_source->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* highlighter = new FormulaHighlighter(m_source->document());
    highlighter->setColours(coloursFor(m_source->palette()));
    m_notes = new QPlainTextEdit;
    m_notes->setObjectName("notes");
    m_notes->setPlaceholderText(QString::fromUtf8("用法注释"));
    m_problemList = new QListWidget;
    m_problemList->setObjectName("problems");
    split->addWidget(m_source);
    split->addWidget(m_problemList);
    split->addWidget(m_notes);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 1);
    layout->addWidget(split, 1);

    auto* bottom = new QHBoxLayout;
    m_status = new QLabel;
    m_status->setObjectName("status");
    m_status->setWordWrap(true);
    auto* buttons = new QDialogButtonBox;
    auto* checkButton = buttons->addButton(QString::fromUtf8("检查"), QDialogButtonBox::ActionRole);
    auto* saveButton = buttons->addButton(QString::fromUtf8("保存"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Close);
    bottom->addWidget(m_status, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    // Gathers the names from the first column in the form setParams expects. A row that has no
    // item there yet is passed over.
    auto paramsChanged = [this, highlighter] {
        std::set<QString> names;
        for (int r = 0; r < m_params->rowCount(); ++r)
            if (auto* item = m_params->item(r, 0)) names.insert(item->text().trimmed().toUpper());
        highlighter->setParams(std::move(names));
    };
    connect(m_params, &QTableWidget::itemChanged, this, paramsChanged);
    connect(addParam, &QPushButton::clicked, this, [this] {
        ParamDef p;
        p.name = "N" + std::to_string(m_params->rowCount() + 1);
        p.minimum = 1, p.maximum = 100, p.step = 1, p.defaultValue = 10;
        addParamRow(p);
    });
    connect(removeParam, &QPushButton::clicked, this, [this, paramsChanged] {
        int r = m_params->currentRow();
        if (r >= 0) m_params->removeRow(r);
        // Removing a row edits no item, so itemChanged cannot be relied on here and the names are
        // gathered again.
        paramsChanged();
    });
    connect(checkButton, &QPushButton::clicked, this, [this] { check(); });
    // Connected to the button's click and not to the box's accepted signal, so the dialog stays
    // open after a save and the status line can show the outcome.
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(m_problemList, &QListWidget::currentRowChanged, this, &FormulaEditor::goToProblem);
    fill(draft);
    paramsChanged();
    resize(680, 620);
}

// The child widgets are destroyed by the base class, after the members of this class are gone. One
// that signals while it is taken down, as a list changing its current row can, would otherwise
// call goToProblem() on a problem vector that no longer exists.
FormulaEditor::~FormulaEditor() {
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void FormulaEditor::fill(const FormulaDraft& d) {
    // Kept whole, since barwise, icon and form have no widget and the per-period defaults no
    // column; draft() takes them back from here.
    m_base = d;
    m_originalFile = d.originalFile;
    m_type->setCurrentIndex(std::clamp(d.type, 0, 2));
    m_name->setText(u8(d.name));
    m_description->setText(u8(d.description));
    m_tradable->setChecked(d.tradable);
    m_params->setRowCount(0);
    for (const ParamDef& p : d.params) addParamRow(p);
    m_source->setPlainText(u8(d.source));
    m_notes->setPlainText(u8(d.notes));
    setWindowTitle(QString::fromUtf8("公式编辑 - %1")
                       .arg(d.name.empty() ? QString::fromUtf8("新公式") : u8(d.name)));
}

void FormulaEditor::addParamRow(const ParamDef& p) {
    int r = m_params->rowCount();
    m_params->insertRow(r);
    // Minimum, maximum, step, default: draft() and fieldProblems() use the same column order, so a
    // change must be made in the three together.
    const double values[4] = {p.minimum, p.maximum, p.step, p.defaultValue};
    m_params->setItem(r, 0, new QTableWidgetItem(u8(p.name)));
    for (int c = 0; c < 4; ++c)
        m_params->setItem(r, c + 1, new QTableWidgetItem(QString::number(values[c], 'g', 8)));
}

FormulaDraft FormulaEditor::draft() const {
    FormulaDraft d = m_base;
    d.type = m_type->currentIndex();
    d.name = m_name->text().trimmed().toStdString();
    d.description = m_description->text().trimmed().toStdString();
    d.tradable = m_tradable->isChecked();
    d.source = m_source->toPlainText().toStdString();
    d.notes = m_notes->toPlainText().toStdString();
    std::vector<ParamDef> params;
    for (int r = 0; r < m_params->rowCount(); ++r) {
        ParamDef p;
        auto text = [&](int c) { return m_params->item(r, c) ? m_params->item(r, c)->text() : ""; };
        p.name = text(0).trimmed().toStdString();
        double* fields[4] = {&p.minimum, &p.maximum, &p.step, &p.defaultValue};
        for (int c = 0; c < 4; ++c) *fields[c] = text(c + 1).trimmed().toDouble();
        // The per-period defaults of a parameter kept by name.
        for (const ParamDef& old : m_base.params)
            if (old.name == p.name) p.perPeriod = old.perPeriod;
        // A parameter renamed in the table finds no match in m_base and goes without per-period
        // defaults.
        params.push_back(std::move(p));
    }
    d.params = std::move(params);
    return d;
}

// Looks for what draft() cannot pass on: a cell whose text is no number arrives there as 0, which
// may well lie in the range. The name stands in column 0, hence the c + 1 below.
std::vector<DraftProblem> FormulaEditor::fieldProblems() const {
    std::vector<DraftProblem> out;
    const char* columns[] = {"最小", "最大", "步长", "缺省"};
    for (int r = 0; r < m_params->rowCount(); ++r)
        for (int c = 0; c < 4; ++c) {
            bool ok = false;
            QTableWidgetItem* item = m_params->item(r, c + 1);
            if (item) item->text().trimmed().toDouble(&ok);
            if (!ok)
                out.push_back({0, 0,
                               QString::fromUtf8("参数 %1 的%2不是数字")
                                   .arg(r + 1)
                                   .arg(QString::fromUtf8(columns[c]))
                                   .toStdString()});
        }
    return out;
}

bool FormulaEditor::check() {
    m_problems = fieldProblems();
    std::vector<DraftProblem> more = checkDraft(draft());
    m_problems.insert(m_problems.end(), more.begin(), more.end());
    m_problemList->clear();
    // Rows are added in the order of m_problems, which goToProblem() relies on to turn a row into
    // a problem. The tooltip keeps the English wording.
    for (const DraftProblem& p : m_problems) {
        QString place = p.line > 0
                            ? QString::fromUtf8("第 %1 行第 %2 列: ").arg(p.line).arg(p.column)
                            : QString();
        auto* item = new QListWidgetItem(place + problemText(p.message));
        item->setToolTip(u8(p.message));
        item->setForeground(palette().color(QPalette::Text));
        m_problemList->addItem(item);
    }
    markSource();
    if (m_problems.empty())
        m_status->setText(QString::fromUtf8("检查通过, 没有错误"));
    else
        m_status->setText(QString::fromUtf8("发现 %1 处错误").arg(m_problems.size()));
    return m_problems.empty();
}

// Replaces the marks of the last check as a whole: with no problems the list stays empty and the
// old underlines go.
void FormulaEditor::markSource() {
    QList<QTextEdit::ExtraSelection> marks;
    QTextDocument* doc = m_source->document();
    for (const DraftProblem& p : m_problems) {
        if (p.line <= 0) continue;
        QTextBlock block = doc->findBlockByNumber(p.line - 1);
        if (!block.isValid()) continue;
        QTextEdit::ExtraSelection mark;
        QTextCursor c(block);
        // Problem columns start at 1 and offsets at 0, so column 5 becomes offset 4. The length of
        // a block includes its line separator, hence length minus 1 is the last place within the
        // line, and the clamp holds a column beyond the text there.
        int column = std::clamp(p.column - 1, 0, std::max(0, block.length() - 1));
        c.setPosition(block.position() + column);
        // The offending word, or one character where the text ends.
        c.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        // At the end of a line there is no word to select and the next character is the line
        // break. At the end of the document there is no next character either, so the step goes
        // back.
        if (!c.hasSelection()) c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        if (!c.hasSelection())
            c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        mark.cursor = c;
        mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        mark.format.setUnderlineColor(QColor(230, 0, 0));
        QColor back = palette().color(QPalette::Base).lightness() < 128 ? QColor(110, 30, 30)
                                                                        : QColor(255, 215, 215);
        mark.format.setBackground(back);
        mark.format.setToolTip(problemText(p.message));
        marks.push_back(mark);
        // The whole line, faintly.
        QTextEdit::ExtraSelection line;
        line.cursor = QTextCursor(block);
        line.format.setProperty(QTextFormat::FullWidthSelection, true);
        QColor lineBack = back;
        lineBack.setAlpha(90);
        line.format.setBackground(lineBack);
        // Put at the front so that the marks of the words come later in the list and lie over the
        // faint line colour.
        marks.push_front(line);
    }
    m_source->setExtraSelections(marks);
}

void FormulaEditor::goToProblem(int row) {
    // The row can be -1, which the list reports when it has no current item, as after the clearing
    // in check().
    if (row < 0 || row >= static_cast<int>(m_problems.size())) return;
    const DraftProblem& p = m_problems[static_cast<std::size_t>(row)];
    if (p.line <= 0) return;
    QTextBlock block = m_source->document()->findBlockByNumber(p.line - 1);
    if (!block.isValid()) return;
    QTextCursor c(block);
    c.setPosition(block.position() + std::clamp(p.column - 1, 0, std::max(0, block.length() - 1)));
    m_source->setTextCursor(c);
    m_source->setFocus();
}

bool FormulaEditor::save() {
    if (!check()) {
        m_status->setText(QString::fromUtf8("发现 %1 处错误, 没有保存").arg(m_problems.size()));
        return false;
    }
    FormulaDraft d = draft();
    // A new name that another formula of the type has would lay this one over it unasked.
    if (m_places.library) {
        // The name is looked up in GBK, from a writable copy with its own terminator. A name that
        // does not convert is not looked up.
        TextConversion name = utf8ToGbk(d.name);
        std::vector<char> buffer(name.text.begin(), name.text.end());
        buffer.push_back('\0');
        const tag_INDEXINFO* other = name.ok ? m_places.library->GetIndexInfo(
                                                   static_cast<std::uint8_t>(d.type), buffer.data())
                                             : nullptr;
        const FormulaDef* def =
            other ? m_places.library->definition(other->type, other->number) : nullptr;
        std::error_code ec;
        // Comparing paths as text misses two spellings of one file, so the file system is asked as
        // well. The overload with an error code returns false for a path that does not exist, such
        // as the empty one of a new formula, instead of throwing.
        bool same = def && (def->file == m_base.originalFile ||
                            std::filesystem::equivalent(def->file, m_base.originalFile, ec));
        if (def && !same) {
            m_status->setText(
                QString::fromUtf8("已有同名公式 %1 (%2), 没有保存; 修改它请从它的公式窗口打开")
                    .arg(u8(d.name), u8(def->file)));
            return false;
        }
    }
    // This can still refuse after a clean check, for a name that cannot be a file name or a file
    // that cannot be written, so its own message goes to the status line.
    DraftSave saved = saveDraft(d, m_places.userFormulas);
    if (!saved.ok) {
        m_status->setText(u8(saved.error));
        return false;
    }
    // From here on the draft belongs to the file just written: a later save writes to that file
    // even if the name was changed, also for what began as a new or a shipped formula.
    m_base.originalFile = saved.path;
    QString text = QString::fromUtf8("已保存到 %1").arg(u8(saved.path));
    if (m_places.library) {
        // A refused reload does not undo the save: the file is written, the status gives the
        // reason, and the result is still true.
        LibraryReload r =
            reloadLibrary(*m_places.library, m_places.directory, m_places.userFormulas);
        if (r.ok)
            text += QString::fromUtf8("; 公式库已重新载入, %1 个公式").arg(r.formulas);
        else
            text += QString::fromUtf8("; ") + u8(r.refusal);
        // Called after a refused reload too, so the callback has to look at ok.
        if (m_places.reloaded) m_places.reloaded(r);
    }
    m_status->setText(text);
    setWindowTitle(QString::fromUtf8("公式编辑 - %1").arg(u8(d.name)));
    return true;
}

QString FormulaEditor::statusText() const {
    return m_status->text();
}

FormulaEditor* openFormulaEditor(const FormulaEditorPlaces& places, const FormulaDraft& draft,
                                 QWidget* owner) {
    // The dialog is shown without blocking the caller and is deleted when it closes, so the
    // returned pointer must not be used after that, nor after the owner is destroyed.
    auto* editor = new FormulaEditor(places, draft, owner);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->show();
    return editor;
}

}  // namespace kvt::calc
