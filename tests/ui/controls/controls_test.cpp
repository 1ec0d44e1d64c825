#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ui/controls/control_id.h"
#include "ui/controls/gradient_progress_ctrl.h"
#include "ui/controls/label.h"

namespace kvt {
namespace {

// One offscreen application for every test of the file.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_arg0[5] = "test";
    char* m_argv[2] = {m_arg0, nullptr};
    std::unique_ptr<QApplication> m_app;
};
const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QRgb rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

QRgb buttonFace() {
    return QApplication::palette().color(QPalette::Button).rgb();
}

// ---- gradient progress bar ----

struct PixelCase {
    const char* what;
    QColor start, end;  // invalid: keep the initial colours
    int pos;
    std::vector<std::pair<int, QRgb>> pixels;  // x and colour; 0 stands for the button face
};

constexpr int barWidth = 200;
constexpr int barHeight = 10;
const QColor background(1, 2, 3);  // set on the bar, so it differs from the button face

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
            const QRgb want = expected == 0 ? buttonFace() : expected;
            for (int y : {0, barHeight - 1}) {
                EXPECT_EQ(QColor(image.pixel(x, y)), QColor(want)) << "x=" << x << " y=" << y;
            }
        }
    }
}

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
    EXPECT_TRUE(label.autoFillBackground());
    EXPECT_EQ(label.palette().color(QPalette::Window).rgb(), buttonFace());
}

TEST(CLabel, AttachTakesTheIdAndKeepsTheUnscaledHeightWithoutAHost) {
    QWidget dialog;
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
    for (const QColor& colour : {QColor(240, 0, 0), QColor(92, 0, 0)}) {
        SCOPED_TRACE(colour.name().toStdString());
        label.SetTextColor(colour);
        EXPECT_EQ(label.textColor(), colour);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), colour);
        const QImage image = label.grab().toImage();
        EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), buttonFace());
        // The glyphs are smoothed at their edges: the pixel nearest the text colour must lie
        // close to it, and far from the grey background.
        int nearest = 3 * 255;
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

}  // namespace
}  // namespace kvt
