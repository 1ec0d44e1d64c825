// The five setting pages after the formula page and the optimisation dialog, offscreen, driven
// by control id, with scripted prompts and a scripted host picker: what each page shows for its
// block, what it stores back, and what it refuses.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/value_tables.h"
#include "core/setup/formula_choice.h"
#include "core/setup/settings_report.h"
#include "core/state/global_state.h"
#include "support/engine_fixture.h"
#include "support/instrument_ref.h"
#include "support/packed.h"
#include "support/qt_app.h"
#include "ui/controls/control_id.h"
#include "ui/controls/edit_list_ctrl.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/tab_sheet.h"
#include "ui/controls/window_message.h"
#include "ui/setup/optimize_param.h"
#include "ui/setup/page1.h"
#include "ui/setup/page2.h"
#include "ui/setup/page3.h"
#include "ui/setup/page4.h"
#include "ui/setup/page5.h"

namespace kvt {
namespace {

using test::instrument;

// Passes the text through GBK, so expected strings undergo the same conversion as the pages'
// stored texts. Characters outside GBK would not come through intact.
QString q(const char* utf8) {
    return toQString(gbk(utf8));
}

// Stands in for the main window: the tab sheet with the pages (page 0 a blank one), the
// "保存方案" button the report page presses, and the pages the pages asked for.
class MainStandIn : public QWidget {
public:
    // Pages are added in number order, so a tab index equals the page number used throughout the
    // tests. The sheet, the layout and the button are children of this widget and are freed with
    // it.
    MainStandIn() {
        sheet = new CTabSheet(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(sheet);
        saveScheme = new QPushButton(QStringLiteral("save"), this);
        // The report page knows the button by this id, not by a pointer.
        setControlId(saveScheme, CPage5::saveSchemeId);
        layout->addWidget(saveScheme);
        QObject::connect(saveScheme, &QPushButton::clicked, [this] { ++saveClicks; });
        page1 = new CPage1;
        page2 = new CPage2;
        page3 = new CPage3;
        page4 = new CPage4;
        page5 = new CPage5;
        sheet->AddPage(q("评测公式"), new QWidget, 4054);
        sheet->AddPage(q("建仓规则"), page1, CPage1::templateId);
        sheet->AddPage(q("交易方式"), page2, CPage2::templateId);
        sheet->AddPage(q("平仓规则"), page3, CPage3::templateId);
        sheet->AddPage(q("评测品种"), page4, CPage4::templateId);
        sheet->AddPage(q("设置报告"), page5, CPage5::templateId);
        sheet->Show();
        resize(760, 560);
    }

    // Consumes each window message but records only wizard steps that carry an int. It does not
    // switch pages, so a test sees the request and has to move the sheet itself.
    bool event(QEvent* e) override {
        if (e->type() == WindowMessageEvent::eventType()) {
            auto* m = static_cast<WindowMessageEvent*>(e);
            if (const int* page = m->payload<int>();
                page && m->message() == WindowMessage::WizardStep)
                requestedPages.push_back(*page);
            return true;
        }
        return QWidget::event(e);
    }

    CTabSheet* sheet;
    QPushButton* saveScheme;
    CPage1* page1;
    CPage2* page2;
    CPage3* page3;
    CPage4* page4;
    CPage5* page5;
    std::vector<int> requestedPages;
    int saveClicks = 0;
};

// The picker's answer: 25-byte records of u16 market and the code.
struct Pick {
    int market;
    std::string code;
};

// Adds the window with the setting pages to the engine fixture. The pages share state through
// globals: schemeRecord holds the stored scheme, while currentFormula and formulaSelected describe
// the chosen formula. A page edits its own copy of the block, and schemeRecord changes when the
// page stores it.
class SetupPages : public test::EngineSuite {
protected:
    // The application must exist before any widget, and the host before its period table is
    // fetched. schemeRecord is filled before the window is built, because the pages show its
    // values without being handed a block.
    void SetUp() override {
        test::testApplication();
        EngineSuite::SetUp();
        host::fetchPeriodTable(periodTable);
        schemeRecord = std::make_unique<SchemeRecord>(defaultSchemeRecord());
        main = std::make_unique<MainStandIn>();
        main->show();
        QApplication::processEvents();
    }
    // The window is destroyed while the host is still installed. The test clock is process-wide,
    // so it is cleared here even though not every test sets it.
    void TearDown() override {
        main.reset();
        setClockForTesting(std::nullopt);
        EngineSuite::TearDown();
    }

    // The host's picker answers with picks once; an empty list is a cancel.
    void scriptPicker(std::vector<Pick> picks) {
        // The list is captured by value, so the picker can run long after this call. On a cancel
        // it returns 0 and touches neither the buffer nor the byte count.
        server->pickInstruments = [picks](void* buffer, std::int32_t* bytes, bool single) {
            if (picks.empty()) return 0;
            // The byte count works both ways: it comes in as the size of the buffer and goes out
            // as the number of bytes written. A buffer of 50 bytes takes two records, however many
            // were scripted.
            const std::size_t room = static_cast<std::size_t>(*bytes) / 25;
            const std::size_t n = single ? 1 : std::min(room, picks.size());
            auto* b = static_cast<std::uint8_t*>(buffer);
            for (std::size_t i = 0; i < n; ++i) {
                // Clearing the record first supplies the code's terminator, as only the characters
                // are copied. A code must fit the 23 bytes after the market.
                std::memset(b + i * 25, 0, 25);
                const auto market = static_cast<std::uint16_t>(picks[i].market);
                std::memcpy(b + i * 25, &market, 2);
                std::memcpy(b + i * 25 + 2, picks[i].code.data(), picks[i].code.size());
            }
            *bytes = static_cast<std::int32_t>(n * 25);
            return 1;
        };
    }

    // Changing the tab makes the page being left store its values, or refuse to. The events are
    // then processed so that posted requests have arrived by the time the caller looks.
    void selectPage(int i) {
        main->sheet->SetCurSel(i);
        QApplication::processEvents();
    }

    // Searches below the given widget and reports an unknown id, but still returns null in that
    // case.
    template <typename W>
    W* control(QWidget* page, int id) {
        W* w = findControl<W>(page, id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    // Collects the texts of the prompts so far in order, converted to UTF-8 to compare with
    // literals. Captions and flags have to be checked separately.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& s : prompts->shown) out.push_back(gbkToUtf8Lossy(s.text));
        return out;
    }

    std::unique_ptr<MainStandIn> main;
};

// Splits the number by decimal places: 20240229 gives 2024, then 202402 % 100 = 2, then 29.
QDate qdate(int yyyymmdd) {
    return QDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

TEST_F(SetupPages, OpeningPageShowsEveryStoredDateAsACalendarDayAndStoresThatDay) {
    LocalTime today;
    today.year = 2024;
    today.month = 2;
    today.day = 29;
    // Set before the table below is built, because its first row creates a default record under
    // this clock and its third row expects today as the fallback.
    setClockForTesting(today);
    struct Case {
        const char* what;
        int start, end;
        int shownStart, shownEnd;
    };
    // The rows separate the kinds of repair. A day past the month's end becomes the last day, so
    // 31 April is shown as the 30th. A month of 13 is no date at all and becomes today. A valid
    // date outside the pickers' range moves to the nearer bound, 1980-01-01 or 2038-01-01.
    const Case cases[] = {
        {"the default scheme on 29 February", defaultSchemeRecord().head().startDate, 20240229,
         20230228, 20240229},
        {"31 April and 31 June", 20230431, 20230631, 20230430, 20230630},
        {"a damaged start shows today", 20231340, 20240301, 20240229, 20240301},
        {"outside the pickers' range", 19500101, 20990101, 19800101, 20380101},
    };
    for (const Case& c : cases) {
        SchemeHead h = schemeRecord->head();
        h.startDate = c.start;
        h.endDate = c.end;
        // Only the page's copy changes here. schemeRecord keeps its old dates until the page is
        // left, so the values read back afterwards must come from the page.
        main->page1->setBlock(h);
        selectPage(1);
        EXPECT_EQ(control<QDateEdit>(main->page1, CPage1::startDateId)->date(), qdate(c.shownStart))
            << c.what;
        EXPECT_EQ(control<QDateEdit>(main->page1, CPage1::endDateId)->date(), qdate(c.shownEnd))
            << c.what;
        EXPECT_EQ(control<QDateEdit>(main->page1, CPage1::startDateId)->displayFormat(),
                  QStringLiteral("yyyy-MM-dd"));
        selectPage(0);  // leaving the page stores the days shown
        EXPECT_EQ(test::val(schemeRecord->head().startDate), c.shownStart) << c.what;
        EXPECT_EQ(test::val(schemeRecord->head().endDate), c.shownEnd) << c.what;
        // The dates are corrected without a prompt.
        EXPECT_TRUE(prompts->shown.empty()) << c.what;
    }
}

// An invalid period must neither reach schemeRecord nor go unmentioned: the page prompts and asks
// the main window to return to page 1. A start equal to the end is valid, as the second half
// shows.
TEST_F(SetupPages, OpeningPageRefusesToLeaveWithTheStartAfterTheEnd) {
    selectPage(1);
    const SchemeHead before = schemeRecord->head();
    auto* start = control<QDateEdit>(main->page1, CPage1::startDateId);
    auto* end = control<QDateEdit>(main->page1, CPage1::endDateId);
    end->setDate(QDate(2023, 6, 1));
    start->setDate(QDate(2023, 6, 2));
    selectPage(2);
    EXPECT_EQ(messages(), (std::vector<std::string>{"评测时间段设置错误!\r\n"}));
    EXPECT_EQ(prompts->shown[0].flags, mb::ok | mb::iconExclamation);
    // The request arrives as a posted message, which selectPage() has already processed. The test
    // window merely notes it, which is why the test returns to page 1 by hand below.
    EXPECT_EQ(main->requestedPages, (std::vector<int>{1}));
    EXPECT_EQ(test::val(schemeRecord->head().startDate),
              before.startDate);  // the block was not copied
    // One day earlier is accepted.
    selectPage(1);
    start->setDate(QDate(2023, 6, 1));
    selectPage(2);
    // Still the one prompt from the first attempt, so leaving with both dates on 1 June raised
    // none.
    EXPECT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(test::val(schemeRecord->head().startDate), 20230601);
}

TEST_F(SetupPages, OpeningPageSizingLabelsEnablingAndFormulaDescription) {
    struct Case {
        const char* what;
        int openBy, mode;
        double value;
        bool labelsShown;
        const char* before;
        const char* shownValue;
        const char* after;
    };
    // Mode 0 puts in all the capital and hides the value with its labels, mode 1 reads it as a
    // percentage, and mode 2 as a fixed sum. The last row opens by quantity: the percentage stays
    // visible but is disabled, so visibility follows the mode and enabling follows openBy.
    const Case cases[] = {
        {"all the capital", 0, 0, 0, false, "", "0", ""},
        {"part of it", 0, 1, 30, true, "每次投入", "30", "%的可用资金"},
        {"a fixed amount", 0, 2, 5000, true, "每次固定投入", "5000", "元购买"},
        {"by quantity", 1, 1, 30, true, "每次投入", "30", "%的可用资金"},
    };
    currentFormula = entry(formulaIndicator, "MACD");
    currentFormula.params[0].value = 5;
    currentFormula.params[1].value = 10.5f;
    // Cut from MACD's three parameters to two, so the description must end after the second one.
    // It prints 5 and 10.5 without padding zeros.
    currentFormula.paramCount = 2;
    formulaSelected = 1;
    for (const Case& c : cases) {
        SchemeHead h = schemeRecord->head();
        h.openBy = c.openBy;
        h.sizingMode = c.mode;
        h.sizingValue = c.value;
        main->page1->setBlock(h);
        main->page1->showBlock();
        selectPage(1);
        QWidget* p = main->page1;
        EXPECT_EQ(control<QComboBox>(p, CPage1::sizingModeId)->currentText(),
                  toQString(sizingModeTable().text(c.mode)))
            << c.what;
        EXPECT_EQ(control<QLabel>(p, CPage1::sizingBeforeId)->isVisible(), c.labelsShown);
        EXPECT_EQ(control<QLineEdit>(p, CPage1::sizingValueId)->isVisible(), c.labelsShown);
        EXPECT_EQ(control<QLabel>(p, CPage1::sizingBeforeId)->text(), q(c.before)) << c.what;
        EXPECT_EQ(control<QLineEdit>(p, CPage1::sizingValueId)->text(), q(c.shownValue));
        EXPECT_EQ(control<QLabel>(p, CPage1::sizingAfterId)->text(), q(c.after)) << c.what;
        const bool byCapital = c.openBy == 0;
        EXPECT_EQ(control<QComboBox>(p, CPage1::sizingModeId)->isEnabled(), byCapital);
        EXPECT_EQ(control<QLineEdit>(p, CPage1::sizingValueId)->isEnabled(), byCapital);
        EXPECT_EQ(control<QLineEdit>(p, CPage1::stockQuantityId)->isEnabled(), !byCapital);
        EXPECT_EQ(control<QLineEdit>(p, CPage1::futuresQuantityId)->isEnabled(), !byCapital);
        EXPECT_EQ(control<QLabel>(p, CPage1::formulaId)->text(),
                  q("技术指标公式-(日线)-MACD(5,10.5)"));
        // Leaves the page, so that the next case enters it anew.
        selectPage(0);
    }
    // The user's choices apply at once: a radio, then a sizing mode.
    selectPage(1);
    control<QRadioButton>(main->page1, CPage1::byQuantityId)->click();
    EXPECT_TRUE(control<QLineEdit>(main->page1, CPage1::stockQuantityId)->isEnabled());
    EXPECT_FALSE(control<QComboBox>(main->page1, CPage1::sizingModeId)->isEnabled());
    control<QRadioButton>(main->page1, CPage1::byCapitalId)->click();
    auto* sizing = control<QComboBox>(main->page1, CPage1::sizingModeId);
    sizing->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated, which Qt keeps for a user's choice, so the test
    // emits it.
    Q_EMIT sizing->activated(0);
    EXPECT_FALSE(control<QLabel>(main->page1, CPage1::sizingBeforeId)->isVisible());
    // The page's working copy already has the new mode, although the page has not been left.
    EXPECT_EQ(test::val(main->page1->block().sizingMode), 0);
    // currentFormula is still filled in. The flag alone decides whether the label describes it.
    formulaSelected = 0;
    main->page1->showFormulaDescription();
    EXPECT_EQ(control<QLabel>(main->page1, CPage1::formulaId)->text(), q("未设置条件"));
}

TEST_F(SetupPages, EachPageStoresWhatItShowsUnchanged) {
    // The default head through every page and back: no field drifts on its way through the
    // texts, and each page writes only its own bytes.
    SchemeHead h = schemeRecord->head();
    h.sizingValue = 12.5;
    h.stockQuantity = 300;
    h.slippage = 2;
    h.limitDelay = 1;
    h.maxLossOn = 1;
    h.maxLoss = 7.5f;
    h.targetPeriodOn = 1;
    h.stopPriceChoice = 3;
    // The record and the pages' copies start from the same head, so any difference after the round
    // trip was introduced by a page.
    schemeRecord->setHead(h);
    main->page1->setBlock(h);
    main->page2->setBlock(h);
    main->page3->setBlock(h);
    for (int page = 1; page <= 3; ++page) selectPage(page);
    selectPage(0);
    // Compares all bytes of the head, so a change to a neighbouring field would show up too.
    EXPECT_TRUE(sameBytes(schemeRecord->head(), h));
    // The page exchange's save direction, page by page.
    SchemeRecord other(0);
    main->page1->writeBlock(other);
    main->page2->writeBlock(other);
    // The first four bytes are left out. Pages 1 and 2 together account for offsets 4 to 107, and
    // with page 3 the matching range reaches offset 164.
    EXPECT_EQ(std::memcmp(other.data() + 4, schemeRecord->data() + 4, 104), 0);
    EXPECT_EQ(test::val(other.head().maxLossOn), 0);  // not the fees page's byte
    main->page3->writeBlock(other);
    EXPECT_EQ(std::memcmp(other.data() + 4, schemeRecord->data() + 4, 161), 0);
    // The period is set by none of these three pages, so it keeps the value it had in the fresh
    // record.
    EXPECT_EQ(test::val(other.head().period), 0);
}

TEST_F(SetupPages, FeesPageEnablesEachGroupByItsMode) {
    struct Case {
        const char* what;
        int stockMode, futuresMode;
        bool stockPercent, stockPerLot, futuresPercent, futuresPerLot;
        int storedFuturesMode;
    };
    // For both markets mode 0 charges by turnover and enables the two percentage fields, while
    // mode 1 charges per lot and enables the single amount. An unknown futures mode such as 7 is
    // treated as 0 and also stored as 0, so the invalid number does not survive a visit to the
    // page.
    const Case cases[] = {
        {"stock per lot, futures by turnover", 1, 0, false, true, true, false, 0},
        {"both by turnover", 0, 0, true, false, true, false, 0},
        {"futures per lot", 0, 1, true, false, false, true, 1},
        {"a futures mode of 7 counts as by turnover", 0, 7, true, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SchemeHead h = schemeRecord->head();
        h.stockFeeMode = c.stockMode;
        h.futuresFeeMode = c.futuresMode;
        // The price table has ten entries, so 12 names none of them. The page shows entry 4, the
        // close of the current period, and writes 4 back.
        h.shortExitPrice = 12;  // outside the table: the close
        main->page2->setBlock(h);
        selectPage(2);
        QWidget* p = main->page2;
        EXPECT_EQ(control<QLineEdit>(p, CPage2::stockBuyFeeId)->isEnabled(), c.stockPercent)
            << c.what;
        EXPECT_EQ(control<QLineEdit>(p, CPage2::stockSellFeeId)->isEnabled(), c.stockPercent);
        EXPECT_EQ(control<QLineEdit>(p, CPage2::stockFeePerLotId)->isEnabled(), c.stockPerLot);
        EXPECT_EQ(control<QLineEdit>(p, CPage2::futuresBuyFeeId)->isEnabled(), c.futuresPercent)
            << c.what;
        EXPECT_EQ(control<QLineEdit>(p, CPage2::futuresSellFeeId)->isEnabled(), c.futuresPercent);
        EXPECT_EQ(control<QLineEdit>(p, CPage2::futuresFeePerLotId)->isEnabled(), c.futuresPerLot);
        EXPECT_EQ(control<QComboBox>(p, CPage2::shortExitId)->currentText(), q("本周期收盘价"));
        EXPECT_EQ(control<QComboBox>(p, CPage2::longEntryId)->count(), 10);
        selectPage(0);
        EXPECT_EQ(test::val(schemeRecord->head().futuresFeeMode), c.storedFuturesMode) << c.what;
        EXPECT_EQ(test::val(schemeRecord->head().shortExitPrice), 4);
    }
    // A click on a mode applies it at once.
    selectPage(2);
    control<QRadioButton>(main->page2, CPage2::futuresPerLotId)->click();
    EXPECT_TRUE(control<QLineEdit>(main->page2, CPage2::futuresFeePerLotId)->isEnabled());
    EXPECT_FALSE(control<QLineEdit>(main->page2, CPage2::futuresBuyFeeId)->isEnabled());
    EXPECT_EQ(test::val(main->page2->block().futuresFeeMode), 1);
    // Disabling a field does not clear it, so the rate is still there if the user switches back.
    EXPECT_EQ(control<QLineEdit>(main->page2, CPage2::futuresBuyFeeId)->text(), "0.0025");
}

TEST_F(SetupPages, ClosingPageChoosesTheReferenceThroughTheHostsPicker) {
    selectPage(3);
    auto* reference = control<QLineEdit>(main->page3, CPage3::referenceId);
    EXPECT_EQ(reference->text(), q("模拟沪深300"));  // the default, 399300
    struct Case {
        const char* what;
        std::vector<Pick> picks;
        int market;
        const char* code;
        const char* shown;
    };
    // The rows build on each other: the cancelled picker must leave the instrument chosen by the
    // first row. The unknown instrument is still stored by market and code, with an empty name
    // shown.
    const Case cases[] = {
        {"a known instrument", {{1, "600001"}}, 1, "600001", "模拟股份17"},
        {"the picker cancelled", {}, 1, "600001", "模拟股份17"},
        {"an instrument the host does not know", {{0, "999999"}}, 0, "999999", ""},
    };
    auto* maxLoss = control<QLineEdit>(main->page3, CPage3::maxLossId);
    for (const Case& c : cases) {
        // Choosing a reference updates the page. If it redrew from its block without first taking
        // in what was typed, the 8.5 would be lost.
        maxLoss->setText("8.5");  // typed before choosing: kept
        scriptPicker(c.picks);
        control<QPushButton>(main->page3, CPage3::chooseReferenceId)->click();
        EXPECT_EQ(reference->text(), q(c.shown)) << c.what;
        EXPECT_EQ(test::val(main->page3->block().referenceMarket), c.market) << c.what;
        EXPECT_STREQ(main->page3->block().referenceCode, c.code) << c.what;
        EXPECT_EQ(maxLoss->text(), QStringLiteral("8.5")) << c.what;
    }
    selectPage(0);
    EXPECT_STREQ(schemeRecord->head().referenceCode, "999999");
    EXPECT_FLOAT_EQ(test::val(schemeRecord->head().maxLoss), 8.5f);
}

TEST_F(SetupPages, ClosingPageEnablesItsFieldsAndWarnsOfTheTimeDimension) {
    selectPage(3);
    QWidget* p = main->page3;
    struct Case {
        int box;
        int edit;
    };
    // Each pair is ticked and unticked again, so all three rules are off when the time dimension
    // is tested below.
    for (Case c : {Case{CPage3::maxLossOnId, CPage3::maxLossId},
                   Case{CPage3::maxProfitOnId, CPage3::maxProfitId},
                   Case{CPage3::targetOnId, CPage3::targetPeriodId}}) {
        auto* box = control<QCheckBox>(p, c.box);
        auto* edit = control<QLineEdit>(p, c.edit);
        EXPECT_FALSE(edit->isEnabled()) << c.box;
        box->click();
        EXPECT_TRUE(edit->isEnabled()) << c.box;
        box->click();
        EXPECT_FALSE(edit->isEnabled()) << c.box;
    }
    auto* conditions = control<QPushButton>(p, CPage3::showConditionsId);
    EXPECT_FALSE(conditions->isEnabled());
    control<QCheckBox>(p, CPage3::timeDimensionId)->click();
    EXPECT_TRUE(conditions->isEnabled());
    EXPECT_TRUE(main->page3->timeDimensionRequested());
    // The count of one shows that ticking the three rules raised no prompt and that the time
    // dimension raised exactly one.
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(gbkToUtf8Lossy(prompts->shown[0].caption), "提示");
    EXPECT_EQ(messages()[0],
              "增加时间维度方式显示功能需要复杂的逻辑计算,\r\n可能导致客户端运行卡顿,"
              "请尽量减少评测品种或分批进行评测.\r\n\r\n\r\n");
    conditions->click();
    ASSERT_EQ(prompts->shown.size(), 2u);
    EXPECT_EQ(gbkToUtf8Lossy(prompts->shown[1].caption), "满足条件");
    EXPECT_EQ(
        messages()[1],
        "1、非组合评测\r\n2、非优化参数评测\r\n3、计算周期为日线\r\n"
        "4、平仓条件只能选择为目标周期平仓\r\n5、公式中不可含有账户函数\t\t\t\r\n"
        "6、如果非复合公式，须为技术指标公式或条件选股公式\r\n"
        "7、如果是复合公式，仅含有技术指标公式或条件选股公式\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    // Unticking warns of nothing.
    control<QCheckBox>(p, CPage3::timeDimensionId)->click();
    EXPECT_FALSE(conditions->isEnabled());
    EXPECT_EQ(prompts->shown.size(), 2u);

    // The precondition for the chosen formula with the page's rules: target period alone.
    currentFormula = entry(formulaIndicator, "MACD");
    control<QCheckBox>(p, CPage3::targetOnId)->click();
    // The answer depends on the formula and the closing rules, not on the box, which is unticked
    // at this point. A target period alone satisfies it, and adding a maximum loss breaks it.
    EXPECT_TRUE(main->page3->timeDimensionHolds());
    control<QCheckBox>(p, CPage3::maxLossOnId)->click();
    EXPECT_FALSE(main->page3->timeDimensionHolds());
    // Ticks the box again, so that clearTimeDimension() has something to undo. It must also
    // disable the conditions button, just as unticking by hand does.
    control<QCheckBox>(p, CPage3::timeDimensionId)->click();
    main->page3->clearTimeDimension();
    EXPECT_FALSE(control<QCheckBox>(p, CPage3::timeDimensionId)->isChecked());
    EXPECT_FALSE(conditions->isEnabled());
}

std::vector<QString> listTexts(QListWidget* list) {
    std::vector<QString> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text());
    return out;
}

TEST_F(SetupPages, InstrumentsPageAddsEachInstrumentOnceAndDeletesTheSelected) {
    selectPage(4);
    QListWidget* list = main->page4->list();
    // Duplicates are dropped both within one pick and against the list: three picks give two rows,
    // and the next two add one. The order of first choice is kept.
    scriptPicker({{0, "000001"}, {1, "600001"}, {0, "000001"}});  // picked twice: once
    control<QPushButton>(main->page4, CPage4::addId)->click();
    scriptPicker({{1, "600001"}, {30, "IF00"}});  // already held, new
    control<QPushButton>(main->page4, CPage4::addId)->click();
    EXPECT_EQ(listTexts(list),
              (std::vector<QString>{q("模拟股份01"), q("模拟股份17"), q("模拟沪深300指数期货")}));
    ASSERT_EQ(main->page4->instruments().size(), 3u);
    EXPECT_EQ(test::val(main->page4->instruments()[2].market), 30);
    EXPECT_STREQ(main->page4->instruments()[2].code, "IF00");
    // The list should take the focus after an addition. No focus at all is accepted too, since a
    // platform without an active window may grant none.
    EXPECT_TRUE(list->hasFocus() || QApplication::focusWidget() == nullptr);

    // Nothing selected: nothing deleted. Then the middle one.
    list->clearSelection();
    control<QPushButton>(main->page4, CPage4::deleteId)->click();
    EXPECT_EQ(list->count(), 3);
    list->item(1)->setSelected(true);
    control<QPushButton>(main->page4, CPage4::deleteId)->click();
    EXPECT_EQ(listTexts(list), (std::vector<QString>{q("模拟股份01"), q("模拟沪深300指数期货")}));

    // "全选", and Ctrl+A typed on a button of the page.
    control<QPushButton>(main->page4, CPage4::selectAllId)->click();
    EXPECT_EQ(list->selectedItems().size(), 2);
    list->clearSelection();
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    // The button has no use for Ctrl+A, so the key travels up from it and has to be handled there
    // for the list to be selected.
    QApplication::sendEvent(control<QPushButton>(main->page4, CPage4::addId), &ctrlA);
    EXPECT_EQ(list->selectedItems().size(), 2);

    selectPage(0);
    EXPECT_EQ(schemeRecord->instrumentCount(), 2);
    // A record is 169 bytes followed by 70 for each instrument, so two instruments give 169 + 2 *
    // 70 = 309.
    EXPECT_EQ(schemeRecord->size(), 309u);
    EXPECT_STREQ(schemeRecord->instrument(1).code, "IF00");
}

TEST_F(SetupPages, InstrumentsPageClearedStoresNoInstrumentInAMinimalRecord) {
    main->page4->setInstruments({instrument(0, "000001"), instrument(1, "600001")});
    selectPage(4);
    EXPECT_EQ(main->page4->list()->count(), 2);
    control<QPushButton>(main->page4, CPage4::clearId)->click();
    EXPECT_EQ(main->page4->list()->count(), 0);
    selectPage(0);
    EXPECT_EQ(schemeRecord->instrumentCount(), 0);
    // With no instruments the record still has room for one: 169 + 70 = 239 bytes. That room must
    // be zeroed, so that the deleted instruments leave no traces.
    EXPECT_EQ(schemeRecord->size(), 239u);
    for (std::size_t i = 169; i < 239; ++i) EXPECT_EQ(schemeRecord->data()[i], 0) << i;
}

TEST_F(SetupPages, InstrumentsPageTakesEightThousandPickedAtOnce) {
    std::vector<Pick> picks;
    // The codes run from 100000 to 107999 without repetition, so none of them may be dropped as a
    // duplicate. The markets cycle from 40 to 139.
    for (int i = 0; i < 8000; ++i) picks.push_back({40 + i % 100, std::to_string(100000 + i)});
    // The scripted picker cuts its answer to the buffer it is given, so a buffer below 8000 * 25 =
    // 200000 bytes would show up as a smaller count.
    scriptPicker(picks);
    selectPage(4);
    control<QPushButton>(main->page4, CPage4::addId)->click();
    EXPECT_EQ(main->page4->instruments().size(), 8000u);
    EXPECT_EQ(main->page4->list()->count(), 8000);
    selectPage(0);
    EXPECT_EQ(schemeRecord->instrumentCount(), 8000);
    EXPECT_STREQ(schemeRecord->instrument(7999).code, "107999");
}

TEST_F(SetupPages, ReportPageShowsTheReportOrTheStartsRefusal) {
    currentFormula = entry(formulaExpert, "MAEXP");
    formulaSelected = 1;
    main->page4->setInstruments({instrument(0, "000001")});
    // The instruments live in page 4 until it stores them. Opening it and moving on writes them to
    // schemeRecord, which the report reads.
    selectPage(4);
    selectPage(5);
    // The expected text comes from the same builder the program uses, so this test covers how the
    // report is displayed and not how it is worded.
    const SettingsReport expected =
        buildSettingsReport(formulaChoiceNow(), *schemeRecord, periodTable, library);
    ASSERT_TRUE(expected.built());
    QString text = toQString(expected.text);
    // QTextEdit returns plain text with bare line feeds, so the report's CR LF pairs are reduced
    // before comparing.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto* report = control<QTextEdit>(main->page5, CPage5::reportId);
    EXPECT_EQ(report->toPlainText(), text);
    EXPECT_TRUE(report->isReadOnly());
    EXPECT_TRUE(report->toPlainText().contains(q("\t   未设置止损平仓条件\n")));
    EXPECT_TRUE(prompts->shown.empty());

    struct Case {
        const char* what;
        std::function<void()> change;
        const char* message;
        int page;
    };
    // Each row breaks one precondition and names the page where the user can repair it. The order
    // matters: the last row switches the target period on in schemeRecord and nothing switches it
    // off, so run earlier it would satisfy the rule whose absence the third row tests.
    const Case cases[] = {
        {"no formula", [] { formulaSelected = 0; }, "请选择评测的公式!\r\n", 0},
        {"no instrument", [this] { main->page4->setInstruments({}); }, "请加入参加评测的品种!\r\n",
         4},
        {"a condition formula without closing rule",
         [] { currentFormula = entry(formulaCondition, "MAGOLD"); },
         "需要至少设置一个平仓条件!\r\n", 3},
        {"the indicator is not in the library",
         [] {
             currentFormula = entry(formulaIndicator, "MACD");
             currentFormula.number = 999;
             // With a closing rule set, the refusal has to come from the unknown formula number
             // and not from the check for closing rules.
             schemeRecord->editHead([](SchemeHead& h) { h.targetPeriodOn = 1; });
         },
         "技术指标条件设置错误!请重新选择评测的公式!\r\n", 0},
    };
    for (const Case& c : cases) {
        // Restores a state that can start, because the previous row's changes are still in the
        // globals and on page 4.
        currentFormula = entry(formulaExpert, "MAEXP");
        formulaSelected = 1;
        main->page4->setInstruments({instrument(0, "000001")});
        main->page4->save();
        prompts->shown.clear();
        main->requestedPages.clear();
        c.change();
        // Saves once more, since a row may have changed page 4's list and the check reads the
        // stored record.
        main->page4->save();
        EXPECT_FALSE(main->page5->showReport()) << c.what;
        // The page request is posted, so it has not arrived when showReport() returns.
        QApplication::processEvents();
        EXPECT_EQ(messages(), (std::vector<std::string>{c.message})) << c.what;
        EXPECT_EQ(main->requestedPages, (std::vector<int>{c.page})) << c.what;
    }
    EXPECT_EQ(formulaSelected, 0);  // the missing indicator is no longer selected
}

TEST_F(SetupPages, ReportPageOffersOptimisationOutsideCombinationsAndCompositesAndSavesDefault) {
    struct Case {
        int combination, composite;
        bool shown;
    };
    selectPage(5);
    auto* optimise = control<QPushButton>(main->page5, CPage5::optimiseId);
    // All four combinations are tried: either mode on its own hides the button, and so do both
    // together.
    for (Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, false}}) {
        combinationMode = c.combination;
        compositeMode = c.composite;
        main->page5->updateOptimiseButton();
        EXPECT_EQ(optimise->isVisible(), c.shown) << c.combination << c.composite;
    }
    // The button may still be hidden from the last case, but click() needs only an enabled button,
    // not a visible one.
    combinationMode = compositeMode = 0;

    control<QPushButton>(main->page5, CPage5::saveDefaultId)->click();
    EXPECT_EQ(saveAsDefaultRequested, 1);
    EXPECT_EQ(main->saveClicks, 0);  // posted: pressed once the click's handler has returned
    QApplication::processEvents();
    EXPECT_EQ(main->saveClicks, 1);

    // The optimisation dialog opens modal on the current entry without blocking.
    currentFormula = entry(formulaIndicator, "MACD");
    optimise->click();
    // The dialog is found as a child of the page. It is open although click() has returned, so it
    // runs without a nested event loop.
    auto* dlg = main->page5->findChild<COptimizeParam*>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->isModal());
    // One row for each of MACD's parameters.
    EXPECT_EQ(dlg->list()->rowCount(), 3);
    control<QPushButton>(dlg, COptimizeParam::cancelId)->click();
    EXPECT_FALSE(dlg->isVisible());
}

// Run by hand to look at the pages: --gtest_also_run_disabled_tests, with KVT_RENDER_DIR naming
// the folder for the pictures (and QT_SCALE_FACTOR=2 for a high-density screen).
TEST_F(SetupPages, DISABLED_RendersEachPageAndTheDialog) {
    const QString dir = qEnvironmentVariable("KVT_RENDER_DIR", QStringLiteral("/tmp"));
    currentFormula = entry(formulaIndicator, "MACD");
    formulaSelected = 1;
    SchemeHead h = schemeRecord->head();
    h.openBy = 0;
    h.sizingMode = 1;
    h.sizingValue = 30;
    h.targetPeriodOn = 1;
    schemeRecord->setHead(h);
    main->page1->setBlock(h);
    main->page2->setBlock(h);
    main->page3->setBlock(h);
    std::vector<InstrumentRef> some;
    for (const char* code : {"000001", "000008", "000015", "600001", "600008", "399300"})
        some.push_back(instrument(code[0] == '6' ? 1 : 0, code));
    for (InstrumentRef& r : some) setFieldText(r.name, InstrumentNameOf(r.market, r.code));
    main->page4->setInstruments(some);
    for (int page = 1; page <= 5; ++page) {
        selectPage(page);
        // Grabs the whole test window, so the tabs and the save button appear in each picture. A
        // failed save, for example into a folder that does not exist, fails the test.
        EXPECT_TRUE(main->grab().save(dir + QStringLiteral("/page%1.png").arg(page)));
    }
    COptimizeParam dlg(&currentFormula);
    // Ticks two of the three rows, so the picture shows both states of the box.
    dlg.list()->item(0, 0)->setCheckState(Qt::Checked);
    dlg.list()->item(2, 0)->setCheckState(Qt::Checked);
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(dlg.grab().save(dir + QStringLiteral("/optimise.png")));
}

// Opens the optimisation dialog on an entry owned by the fixture instead of currentFormula. The
// dialog is given a pointer and writes through it on OK, so the tests compare the entry before and
// after pressing a button.
class OptimiseDialog : public SetupPages {
protected:
    // MACD's three parameters: SHORT 2..60 step 1, LONG 10..120 step 2, MID 2..40 step 1.
    void SetUp() override {
        SetupPages::SetUp();
        edited = entry(formulaIndicator, "MACD");
        dlg = std::make_unique<COptimizeParam>(&edited);
        dlg->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // Closed before the base class takes down the host and the prompts, and while the entry it
        // points to is still alive.
        dlg.reset();
        SetupPages::TearDown();
    }
    CEditListCtrl* list() { return dlg->list(); }
    void tick(int row, bool on) {
        list()->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // Item views receive mouse events on their viewport, and visualRect() uses the viewport's
    // coordinates, so both the target and the point refer to it. The cell must be scrolled into
    // view for the click to hit it.
    void clickCell(int row, int column) {
        QWidget* vp = list()->viewport();
        const QPoint p = list()->visualRect(list()->model()->index(row, column)).center();
        QMouseEvent press(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
    }
    void pressOk() { control<QPushButton>(dlg.get(), COptimizeParam::okId)->click(); }

    FormulaEntry edited = zeroed<FormulaEntry>();
    std::unique_ptr<COptimizeParam> dlg;
};

TEST_F(OptimiseDialog, ShowsOneRowPerParameterWithItsFlagAndRange) {
    EXPECT_EQ(dlg->windowTitle(), q("优化参数"));
    EXPECT_EQ(findControl<CEditListCtrl>(dlg.get(), COptimizeParam::listId), list());
    EXPECT_EQ(control<QPushButton>(dlg.get(), COptimizeParam::okId)->text(), q("确定"));
    EXPECT_EQ(control<QPushButton>(dlg.get(), COptimizeParam::cancelId)->text(), q("取消"));
    const char* headers[] = {"参数名", "最小值", "最大值", "步长"};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(list()->horizontalHeaderItem(c)->text(), q(headers[c]));
    // Ranges are shown with two decimals, whole numbers included.
    const char* rows[3][4] = {{"SHORT", "2.00", "60.00", "1.00"},
                              {"LONG", "10.00", "120.00", "2.00"},
                              {"MID", "2.00", "40.00", "1.00"}};
    ASSERT_EQ(list()->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(list()->cellText(r, c), rows[r][c]) << r << c;
        EXPECT_EQ(list()->item(r, 0)->checkState(), Qt::Unchecked);
    }
    // A stored flag shows ticked.
    FormulaEntry flagged = edited;
    flagged.params[1].optimise = 1;
    COptimizeParam other(&flagged);
    EXPECT_EQ(other.list()->item(1, 0)->checkState(), Qt::Checked);
}

TEST_F(OptimiseDialog, OkWritesFlagsAndRangesAsTyped) {
    tick(0, true);
    tick(2, true);
    // The range of SHORT typed through the list: choose the cell, open it, type, confirm.
    clickCell(0, 1);
    clickCell(0, 1);
    ASSERT_TRUE(list()->isEditing());
    list()->itemEdit()->setText(QStringLiteral("5"));
    // Passing true confirms the edit, so the text reaches the cell. The cells set below bypass the
    // editor.
    list()->itemEdit()->end(true);
    list()->setCellText(0, 2, "20");
    list()->setCellText(0, 3, "5");
    list()->setCellText(2, 1, "abc");  // letters only: 0
    list()->setCellText(2, 2, "3.5");
    list()->setCellText(2, 3, "0.5");
    list()->setCellText(1, 3, "0");  // not ticked: any step
    const float before = edited.params[0].value;
    pressOk();
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    struct Want {
        std::uint32_t flag;
        float minimum, maximum, step;
    };
    // Ranges are written for unticked rows as well, so LONG stores its step of 0 with flag 0.
    // MID's minimum of 0 lies below the library's 2 and is stored as it is, without clamping.
    const Want want[] = {{1, 5, 20, 5}, {0, 10, 120, 0}, {1, 0, 3.5f, 0.5f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(test::val(edited.params[i].optimise), want[i].flag) << i;
        EXPECT_EQ(test::val(edited.params[i].minimum), want[i].minimum) << i;
        EXPECT_EQ(test::val(edited.params[i].maximum), want[i].maximum) << i;
        EXPECT_EQ(test::val(edited.params[i].step), want[i].step) << i;
    }
    // Only flag and range are the dialog's to change. The parameter's current value stays as it
    // was.
    EXPECT_EQ(test::val(edited.params[0].value), before);
    EXPECT_TRUE(hasParamsToOptimise(edited));
}

TEST_F(OptimiseDialog, OkRefusesWhatTheRunCouldNotEvaluateAndChangesNothing) {
    struct Case {
        const char* what;
        int row, column;
        const char* text;
        const char* message;
        int selectedRow;
    };
    // The grid case multiplies the ticked rows: SHORT from 2 to 200000 by 1 has 199999 values and
    // LONG from 10 to 120 by 2 has 56, which makes 11199944. In the last row 1e39 exceeds the
    // range of a float, and it is refused although MID is not ticked.
    const Case cases[] = {
        {"a ticked step of zero", 1, 3, "0", "参数LONG选择了优化，其步长必须大于0，请重新输入!\r\n",
         1},
        {"a ticked negative step", 1, 3, "-2",
         "参数LONG选择了优化，其步长必须大于0，请重新输入!\r\n", 1},
        {"a grid beyond the bound", 0, 2, "200000",
         "优化参数的取值共有11199944组，超过了一次评测的上限10000000组。\r\n"
         "请缩小优化参数的范围或加大步长。\r\n",
         -1},
        {"a cell that is no number", 2, 1, "1e39", "参数MID的最小值不是有效的数值，请重新输入!\r\n",
         2},
    };
    const FormulaEntry before = edited;
    for (const Case& c : cases) {
        tick(0, true);
        tick(1, true);
        const std::string old = list()->cellText(c.row, c.column);
        list()->setCellText(c.row, c.column, c.text);
        prompts->shown.clear();
        pressOk();
        EXPECT_EQ(messages(), (std::vector<std::string>{c.message})) << c.what;
        EXPECT_EQ(prompts->shown[0].flags, mb::ok | mb::iconExclamation);
        EXPECT_TRUE(dlg->isVisible()) << c.what;
        EXPECT_TRUE(sameBytes(edited, before)) << c.what;
        // -1 marks a refusal that concerns the rows together, for which no particular selection is
        // expected.
        if (c.selectedRow >= 0) {
            EXPECT_EQ(list()->currentRow(), c.selectedRow) << c.what;
        }
        // Puts the old text back, so each case has a single fault and the final OK sees the
        // original ranges.
        list()->setCellText(c.row, c.column, old);
    }
    // Mended, the same rows are accepted.
    prompts->shown.clear();
    // Both ticks are still set. The original ranges give 59 * 56 = 3304 combinations, well under
    // the bound.
    pressOk();
    EXPECT_TRUE(prompts->shown.empty());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(test::val(edited.params[1].optimise), 1u);
}

// A tick and a typed minimum stay in the dialog's list: pressing Cancel must not carry them into
// the entry, and the result tells the caller that nothing was accepted.
TEST_F(OptimiseDialog, CancelChangesNothing) {
    tick(0, true);
    list()->setCellText(0, 1, "7");
    const FormulaEntry before = edited;
    control<QPushButton>(dlg.get(), COptimizeParam::cancelId)->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_TRUE(sameBytes(edited, before));
}

}  // namespace
}  // namespace kvt
