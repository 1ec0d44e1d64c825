/*
 * Checks three small widgets without a user: a progress bar that paints stepped colour bands, a
 * coloured text label and a tab bar that owns a stack of pages. Painting is checked by reading
 * pixels from pictures the widgets draw into memory. Tab changes are made both by calls and by
 * mouse events sent straight to the widget, because the two differ in whether the owner is told.
 * The Qt application must exist before the first widget, and colours taken from its palette are
 * read when a test runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/qt_app.h"
#include "ui/controls/control_id.h"
#include "ui/controls/gradient_progress_ctrl.h"
#include "ui/controls/label.h"
#include "ui/controls/tab_sheet.h"

namespace kvt {
namespace {

// Initialised before main() starts the tests, so the application is registered in time; the
// pointer itself is not used again.
const auto* const qtEnvironment = test::registerTestApplication();

// qRgb sets the alpha byte to 255, so even black is FF000000 and cannot be mistaken for the 0 that
// stands for the button face in the pixel tables.
QRgb rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

// A function and not a constant, because the palette can be asked once the application exists,
// which is later than the initialisation of globals.
QRgb buttonFace() {
    return QApplication::palette().color(QPalette::Button).rgb();
}

// ---- gradient progress bar ----

struct PixelCase {
    const char* what;
    // A QColor made from {} is invalid, which is how a row says that the bar's own colour stays.
    QColor start, end;  // invalid: keep the initial colours
    int pos;
    std::vector<std::pair<int, QRgb>> pixels;  // x and colour; 0 stands for the button face
};

constexpr int barWidth = 200;
constexpr int barHeight = 10;
const QColor background(1, 2, 3);  // set on the bar, so it differs from the button face

// A gradient has as many steps as its largest channel difference, and a band covers five of them.
// From (250,150,110) to (250,100,80) that is 50 steps, so on 200 pixels a band is 20 wide and
// loses 5 green and 3 blue. A band is painted whole if it starts at or before the position: 55 %
// is pixel 110, so the band from 100 to 119 is the last. At 50 % it starts exactly at the position
// and is still painted.
TEST(GradientProgressCtrl, PaintsBandsUpToThePositionThenTheBackground) {
    const QRgb bk = background.rgb();
    const std::vector<PixelCase> cases = {
        {"at the lower bound only the button face", {}, {}, 0, {{0, 0}, {100, 0}, {199, 0}}},
        {"at the upper bound likewise", {}, {}, 100, {{0, 0}, {100, 0}, {199, 0}}},
        {"above the upper bound likewise", {}, {}, 150, {{0, 0}, {199, 0}}},
        {"below the lower bound likewise", {}, {}, -10, {{0, 0}, {199, 0}}},
        // Ten bands of 20 pixels; the sixth band reaches past 55 %, the rest is background.
        {"55 %: six bands",
         {},
         {},
         55,
         {{0, rgb(250, 150, 110)},
          {19, rgb(250, 150, 110)},
          {20, rgb(250, 145, 107)},
          {119, rgb(250, 125, 95)},
          {120, bk},
          {199, bk}}},
        {"5 %: the first band", {}, {}, 5, {{19, rgb(250, 150, 110)}, {20, bk}}},
        {"a band that ends at the position is followed by one more",
         {},
         {},
         50,
         {{99, rgb(250, 130, 98)}, {100, rgb(250, 125, 95)}, {119, rgb(250, 125, 95)}, {120, bk}}},
        {"99 %: the end colour's last step at the right edge",
         {},
         {},
         99,
         {{180, rgb(250, 105, 83)}, {199, rgb(250, 105, 83)}}},
        // 100 steps: bands of five steps, 10 pixels wide; colours truncate toward zero.
        {"own colours, 100 steps",
         QColor(0, 0, 0),
         QColor(100, 0, 0),
         50,
         {{0, rgb(0, 0, 0)}, {10, rgb(5, 0, 0)}, {109, rgb(50, 0, 0)}, {110, bk}}},
        {"fractional colour steps are truncated",
         QColor(10, 0, 0),
         QColor(0, 7, 0),
         60,
         // 10 steps of 20 pixels; bands start at steps 0 and 5: (10,0,0) and (5,3,0).
         {{0, rgb(10, 0, 0)}, {100, rgb(5, 3, 0)}, {199, rgb(5, 3, 0)}}},
        {"equal colours: background only",
         QColor(9, 9, 9),
         QColor(9, 9, 9),
         50,
         {{0, bk}, {199, bk}}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        CGradientProgressCtrl bar;
        bar.SetBkColor(background);
        if (c.start.isValid()) bar.SetStartColor(c.start);
        if (c.end.isValid()) bar.SetEndColor(c.end);
        bar.SetPos(c.pos);
        const QImage image = bar.render(QSize(barWidth, barHeight));
        for (auto [x, expected] : c.pixels) {
            // The marker 0 is replaced here by the palette's present button colour.
            const QRgb want = expected == 0 ? buttonFace() : expected;
            // The top and bottom rows together show that a band fills the bar's full height.
            for (int y : {0, barHeight - 1}) {
                EXPECT_EQ(QColor(image.pixel(x, y)), QColor(want)) << "x=" << x << " y=" << y;
            }
        }
    }
}

// grab() goes through the widget's paint event, while render() draws into an image directly. The
// columns 119 and 120 lie on either side of the edge between the last band and the background at
// 55 %.
TEST(GradientProgressCtrl, PaintOnScreenShowsTheSamePicture) {
    CGradientProgressCtrl bar;
    bar.resize(barWidth, barHeight);
    bar.SetBkColor(background);
    bar.SetPos(55);
    const QImage shown = bar.grab().toImage();
    const QImage drawn = bar.render(bar.size());
    ASSERT_EQ(shown.size(), drawn.size());
    for (int x : {0, 119, 120, 199})
        EXPECT_EQ(QColor(shown.pixel(x, 5)), QColor(drawn.pixel(x, 5))) << "x=" << x;
}

TEST(GradientProgressCtrl, KeepsInitialValuesAndStoresPositionUnclamped) {
    CGradientProgressCtrl bar;
    EXPECT_EQ(bar.lowerBound(), 0);
    EXPECT_EQ(bar.upperBound(), 100);
    EXPECT_EQ(bar.GetStep(), 10);
    EXPECT_EQ(bar.GetPos(), 0);
    EXPECT_EQ(bar.startColor(), QColor(250, 150, 110));
    EXPECT_EQ(bar.endColor(), QColor(250, 100, 80));
    EXPECT_EQ(bar.bkColor().rgb(), buttonFace());

    // The setters return the value they replace. A position outside the bounds is stored as given;
    // the painting test shows how such a position is drawn.
    EXPECT_EQ(bar.SetPos(150), 0);
    EXPECT_EQ(bar.GetPos(), 150);
    EXPECT_EQ(bar.SetPos(-5), 150);
    EXPECT_EQ(bar.GetPos(), -5);
    EXPECT_EQ(bar.SetStep(3), 10);
    EXPECT_EQ(bar.GetStep(), 3);

    // Other bounds move the filled part: 30 of 0..60 is half the width.
    bar.SetRange(0, 60);
    bar.SetBkColor(background);
    bar.SetPos(30);
    // Position 30 of 60 is pixel 100, so the band from 100 to 119 is the last one painted. The
    // step of 3 set above has no effect on the width of the bands.
    const QImage image = bar.render(QSize(barWidth, barHeight));
    EXPECT_EQ(QColor(image.pixel(119, 0)), QColor(250, 125, 95));
    EXPECT_EQ(QColor(image.pixel(120, 0)), background);
}

// ---- coloured label ----

TEST(CLabel, StartsWithWindowTextOnButtonFaceAndA12PixelFont) {
    CLabel label;
    EXPECT_EQ(label.textColor(), QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(label.backgroundBrush().color().rgb(), buttonFace());
    EXPECT_EQ(label.backgroundBrush().style(), Qt::SolidPattern);
    EXPECT_EQ(label.fontDescription().family(), QApplication::font().family());
    EXPECT_EQ(label.fontDescription().pixelSize(), 12);
    EXPECT_EQ(label.font().pixelSize(), 12);
    // With automatic filling on, Qt paints the background from the palette's Window colour, so
    // that entry has to agree with the brush.
    EXPECT_TRUE(label.autoFillBackground());
    EXPECT_EQ(label.palette().color(QPalette::Window).rgb(), buttonFace());
}

TEST(CLabel, AttachTakesTheIdAndKeepsTheUnscaledHeightWithoutAHost) {
    QWidget dialog;
    // The dialog is the label's parent and deletes it. attach() gives the label the id by which
    // findControl then finds it.
    auto* label = new CLabel(&dialog);
    label->attach(4106);
    EXPECT_EQ(findControl<CLabel>(&dialog, 4106), label);
    EXPECT_EQ(label->font().pixelSize(), 12);
}

TEST(CLabel, DrawsItsTextInTheChosenColourOverItsBrush) {
    CLabel label;
    label.SetWindowText(QStringLiteral("HHHH"));
    EXPECT_EQ(label.GetWindowText(), "HHHH");
    label.resize(80, 20);
    // The second colour is set on the same label, which shows that a change after the first
    // drawing reaches the next one.
    for (const QColor& colour : {QColor(240, 0, 0), QColor(92, 0, 0)}) {
        SCOPED_TRACE(colour.name().toStdString());
        label.SetTextColor(colour);
        EXPECT_EQ(label.textColor(), colour);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), colour);
        const QImage image = label.grab().toImage();
        // The text does not reach the bottom right corner, so the plain background must be visible
        // there.
        EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), buttonFace());
        // The glyphs are smoothed at their edges: the pixel nearest the text colour must lie
        // close to it, and far from the grey background.
        int nearest = 3 * 255;
        // Searches for the pixel with the smallest sum of the three channel differences, starting
        // from the largest possible sum, 765. The limit of 60 allows about 20 per channel; a grey
        // of 240 would be 480 away from (240, 0, 0), so background alone cannot pass.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p(image.pixel(x, y));
                const int distance = std::abs(p.red() - colour.red()) +
                                     std::abs(p.green() - colour.green()) +
                                     std::abs(p.blue() - colour.blue());
                nearest = std::min(nearest, distance);
            }
        EXPECT_LE(nearest, 60) << "no pixel near the text colour";
    }
}

// ---- tab sheet ----

// A dialog with three pages, the way the main window holds its pages.
struct SheetFixture {
    QWidget dialog;
    // The sheet is a child of the dialog and the pages become children of the sheet, so destroying
    // the dialog frees them all.
    CTabSheet* sheet = new CTabSheet(&dialog);
    std::vector<QWidget*> pages;

    // The pages are added before Show(), which makes the tabs. The dialog is shown last, because
    // isVisible() stays false for a page whose window is hidden.
    explicit SheetFixture(int count = 3) {
        dialog.resize(400, 300);
        sheet->setGeometry(10, 10, 380, 280);
        for (int i = 0; i < count; ++i) {
            pages.push_back(new QWidget);
            EXPECT_TRUE(sheet->AddPage(QString("page %1").arg(i), pages.back(), 4000 + i));
        }
        sheet->Show();
        dialog.show();
    }
    std::vector<bool> visible() const {
        std::vector<bool> v;
        for (QWidget* p : pages) v.push_back(p->isVisible());
        return v;
    }
    // Sends press and release to the middle of the tab, as a user's click would; both have been
    // handled on return.
    void click(int tab) {
        const QPoint at = sheet->tabRect(tab).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, sheet->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, sheet->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(sheet, &press);
        QApplication::sendEvent(sheet, &release);
    }
};

TEST(CTabSheet, HoldsSixteenPagesAndRefusesTheSeventeenth) {
    CTabSheet sheet;
    std::vector<std::unique_ptr<QWidget>> pages;
    for (int i = 0; i < CTabSheet::maxPages; ++i) {
        pages.push_back(std::make_unique<QWidget>());
        EXPECT_TRUE(sheet.AddPage("p", pages.back().get(), i)) << i;
    }
    QWidget extra;
    // The refused page changes nothing: the count stays 16, and an index of 16 or -1 gives a null
    // pointer.
    EXPECT_FALSE(sheet.AddPage("p", &extra, 99));
    EXPECT_EQ(sheet.GetPageCount(), 16);
    EXPECT_EQ(sheet.GetPage(0), pages[0].get());
    EXPECT_EQ(sheet.GetPage(15), pages[15].get());
    EXPECT_EQ(sheet.GetPage(16), nullptr);
    EXPECT_EQ(sheet.GetPage(-1), nullptr);
    EXPECT_EQ(sheet.templateIdOf(3), 3);
    EXPECT_EQ(sheet.GetCurSel(), 0);
    sheet.Show();
    EXPECT_EQ(sheet.count(), 16);
    for (auto& p : pages) p->setParent(nullptr);  // each page is freed once, by its own owner
}

TEST(CTabSheet, ShowMakesTabsAndShowsOnlyTheFirstPageBelowTheTabs) {
    SheetFixture f;
    ASSERT_EQ(f.sheet->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.sheet->tabText(i), QString("page %1").arg(i));
        EXPECT_EQ(f.pages[static_cast<std::size_t>(i)]->parentWidget(), f.sheet);
    }
    EXPECT_EQ(f.visible(), (std::vector<bool>{true, false, false}));
    const QRect tab0 = f.sheet->tabRect(0);
    // A page begins one pixel below the tabs and leaves 2 pixels free at the right and the bottom.
    // With a first tab at (0, 0) and 24 high, the page would start at y 25 and measure 378 by 253.
    // Hidden pages have the same place as the visible one.
    const QRect expected(tab0.left(), tab0.top() + tab0.height() + 1, 380 - tab0.left() - 2,
                         280 - (tab0.top() + tab0.height() + 1) - 2);
    for (QWidget* p : f.pages) EXPECT_EQ(p->geometry(), expected);
    // The pages follow the sheet's size.
    f.sheet->resize(300, 200);
    EXPECT_EQ(f.pages[2]->geometry().width(), 300 - tab0.left() - 2);
    EXPECT_EQ(f.pages[2]->geometry().height(), 200 - expected.top() - 2);
}

TEST(CTabSheet, SetCurSelSwitchesPagesQuietlyAndReturnsThePrevious) {
    struct Step {
        int select, returns, current;
        std::vector<bool> visible;
    };
    // The rows build on each other: each starts from the page the row before it left, beginning
    // with page 0. The result is the previous page, or -1 for an index that does not exist.
    const std::vector<Step> steps = {
        {2, 0, 2, {false, false, true}},
        {2, 2, 2, {false, false, true}},   // the current page: nothing changes
        {3, -1, 2, {false, false, true}},  // out of range: nothing changes
        {-1, -1, 2, {false, false, true}},
        {1, 2, 1, {false, true, false}},
        {0, 1, 0, {true, false, false}},
    };
    SheetFixture f;
    std::vector<int> announced;
    QObject::connect(f.sheet, &QTabBar::currentChanged, [&](int i) { announced.push_back(i); });
    for (const Step& s : steps) {
        SCOPED_TRACE(s.select);
        EXPECT_EQ(f.sheet->SetCurSel(s.select), s.returns);
        EXPECT_EQ(f.sheet->GetCurSel(), s.current);
        EXPECT_EQ(f.sheet->currentIndex(), s.current);
        EXPECT_EQ(f.visible(), s.visible);
        // The page shown also takes the focus within the dialog. focusWidget() answers this even
        // when the dialog is not the active window.
        EXPECT_EQ(f.dialog.focusWidget(), f.pages[static_cast<std::size_t>(s.current)]);
    }
    // Not one of the calls above, not even those that changed the page, may have sent
    // currentChanged.
    EXPECT_TRUE(announced.empty());
}

TEST(CTabSheet, AClickOnATabShowsItsPageAndTellsTheOwner) {
    SheetFixture f;
    std::vector<int> announced;
    QObject::connect(f.sheet, &QTabBar::currentChanged, [&](int i) { announced.push_back(i); });
    // Unlike SetCurSel, a click tells the owner: currentChanged is sent once for each real change,
    // so the second click on tab 1 adds nothing to the list.
    f.click(1);
    EXPECT_EQ(f.sheet->GetCurSel(), 1);
    EXPECT_EQ(f.visible(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(f.dialog.focusWidget(), f.pages[1]);
    f.click(1);  // the current tab again: no change, nothing told
    EXPECT_EQ(announced, std::vector<int>{1});
    f.click(2);
    EXPECT_EQ(f.visible(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(announced, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace kvt
