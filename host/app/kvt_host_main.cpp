// kvt-host: the trading terminal around the evaluation plug-in.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/facade/host_facade.h"
#include "core/platform/gbk.h"
#include "host/app/candle_view.h"
#include "host/app/host_services.h"
#include "host/app/import_dialog.h"
#include "host/app/instrument_picker.h"
#include "host/app/keyboard_wizard.h"
#include "host/app/low_memory.h"
#include "host/app/main_window.h"
#include "host/app/plugin_loader.h"
#include "host/calc/formula_draft.h"
#include "host/calc/formula_editor.h"
#include "host/calc/formula_library.h"
#include "host/calc/formula_popup.h"
#include "host/data/directories.h"
#include "host/data/host_server.h"
#include "host/data/user_directory.h"

using namespace kvt;

namespace {

// Printed by --help ahead of the chosen directories. The option loop in main is separate from this
// text, so an option added there has to be described here as well.
const char* usageText =
    "usage: kvt-host [--data DIR] [--user DIR] [--formulas DIR] [--plugin FILE] [--screenshot "
    "DIR]\n"
    "\n"
    "  --data DIR        market data directory (env KVT_DATA_DIR; default ~/.local/share/kvt/data\n"
    "                    when it holds an instruments.csv, else the shipped sample data)\n"
    "  --user DIR        user directory: blocks, user.ini, the plug-in's files, your own formulas "
    "in\n"
    "                    formulas/ (env KVT_USER_DIR; default ~/.local/share/kvt/user)\n"
    "  --formulas DIR    formula library directory (env KVT_FORMULAS_DIR; default\n"
    "                    ~/.local/share/kvt/formulas when it exists, else the shipped formulas)\n"
    "  --plugin FILE     the evaluation plug-in (env KVT_PLUGIN; default the one built with this "
    "host)\n"
    "  --screenshot DIR  render the windows to PNG files in DIR and exit\n"
    "  --refuse-data-preparation\n"
    "                    answer the plug-in's requests to prepare data with a refusal (env\n"
    "                    KVT_REFUSE_PREPARE=1), to see how the tools behave without data\n";

// A variable set to an empty string counts as unset: KVT_PLUGIN= still gives the fallback.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// "/opt/kvt" becomes "/opt/kvt/" and "/opt/kvt/" stays as it is. An empty name stays empty, since
// a slash alone would name the root directory.
std::string withSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// The file name of a plug-in window's picture: the window's name, by its dialog id.
QString pluginWindowName(int templateId) {
    // An id without a name of its own goes into the file name, 5000 giving plugin-window-5000, so
    // windows with different ids do not overwrite each other's pictures.
    switch (templateId) {
        case 4053:
            return "evaluation-system";
        case 4075:
            return "indicator-explorer";
        case 4177:
            return "extdata-manager";
        default:
            return QString("plugin-window-%1").arg(templateId);
    }
}

// The widget is drawn into a picture as it stands, so the caller must let pending events run
// first. The path goes to stdout, apart from the error texts, which go to stderr.
void grab(QWidget* w, const QString& dir, const QString& name) {
    w->grab().save(QDir(dir).filePath(name + ".png"));
    std::printf("%s\n", QDir(dir).filePath(name + ".png").toStdString().c_str());
}

}  // namespace

// The setup runs in a fixed order: options, directories, the application object, market data,
// formula library, server, window, services and last the plug-in, which is given the library's
// handle and the server's callbacks when it starts. The locals are destroyed in the reverse order
// of their declaration, so what is declared early, such as data, outlives the objects that refer
// to it.
int main(int argc, char** argv) {
    hostdata::DirectoryOptions given;  // what the options name; the rest is chosen below
    // The environment is read first and the options after it, so --plugin wins over KVT_PLUGIN.
    std::string pluginPath = envOr("KVT_PLUGIN", KVT_PLUGIN_PATH);
    std::string screenshotDir;
    bool refusePrepare = envOr("KVT_REFUSE_PREPARE", "0") == "1";
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the word after the option and moves i past it, so that the loop does not read the
        // value as an option. An option at the end of the line stops the program with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kvt-host: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h")
            help = true;
        else if (a == "--data")
            given.data = value();
        else if (a == "--user")
            given.user = value();
        else if (a == "--formulas")
            given.formulas = value();
        else if (a == "--plugin")
            pluginPath = value();
        else if (a == "--screenshot")
            screenshotDir = value();
        else if (a == "--refuse-data-preparation")
            refusePrepare = true;
        else if (a.rfind("-", 0) == 0 && a != "-platform") {
            // Only words with a leading dash are refused. -platform is left for QApplication, and
            // its value, such as offscreen, passes because it has no dash.
            std::fprintf(stderr, "kvt-host: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }
    // Chosen before the help branch, so that --help can show the directories the same command line
    // would use.
    hostdata::Directories dirs = hostdata::chooseDirectories(
        given, hostdata::DirectoryEnvironment::ofProcess(), {KVT_SAMPLE_DIR, KVT_FORMULAS_DIR});
    std::vector<std::string> dirLines = hostdata::directoryLines(dirs);
    // Answered before QApplication is built, so help works without a display.
    if (help) {
        std::fputs(usageText, stdout);
        std::fputs("\nWith these options:\n", stdout);
        for (const std::string& l : dirLines) std::printf("  %s\n", l.c_str());
        return 0;
    }
    // These are references into dirs, which lives until main returns.
    const std::string& dataDir = dirs.data.path;
    const std::string& userDir = dirs.user.path;
    const std::string& formulasDir = dirs.formulas.path;

    QApplication app(argc, argv);
    // Qt takes the locale from the environment; the system's texts and files print numbers with
    // a decimal point whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
    app.setApplicationName("kvt-host");
    // Qt's own buttons and dialogs in Chinese, as the rest of the terminal.
    QTranslator qtTexts;
    // Without the translation file Qt's own texts stay untranslated. installTranslator does not
    // take ownership, so the translator has to be a local that lives as long as the event loop
    // runs.
    if (qtTexts.load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);

    // A screenshot run and the offscreen platform of the tests have no one to close a box.
    bool unattended = !screenshotDir.empty() || QGuiApplication::platformName() == "offscreen" ||
                      QGuiApplication::platformName() == "minimal";
    hostdata::MarketData data;
    // A failed load ends an attended run after the message box below. An unattended one goes on
    // and reports it through the exit status at the end.
    bool dataLoaded = data.load(dataDir);
    QString noData =
        QString::fromUtf8(
            "数据目录 %1 中没有品种表 instruments.csv。\n格式见 docs/data-directory.md。")
            .arg(QString::fromStdString(dataDir));
    if (!dataLoaded && !unattended) {
        QMessageBox::critical(nullptr, "kvt-host", noData);
        return 1;
    }
    // A failure here is only a warning; the terminal starts all the same.
    if (!hostdata::ensureUserDirectory(userDir, data))
        std::fprintf(stderr, "kvt-host: cannot create the user directory %s\n", userDir.c_str());

    // The plug-in takes the library as a 32-bit handle, so the object is placed in low memory.
    // get() is null when there was none to be had, which has to be tested before the first use of
    // the arrow.
    hostapp::LowObject<calc::FormulaLibrary> library;
    if (!library.get()) {
        std::fprintf(stderr, "kvt-host: no memory below 2 GiB for the formula library\n");
        return 1;
    }
    library->load(formulasDir, dirs.userFormulas());

    hostdata::HostServer server(data);
    server.refusePrepare = refusePrepare;
    hostapp::PluginLoader plugin;
    // The account functions of tradable formulas read the plug-in's published accounts.
    library->setAccountReader([&plugin](std::int32_t id, std::uint8_t* record) {
        // plugin is captured by reference, so an account lookup made later reaches the plug-in
        // loaded further down.
        return plugin.accountRecord(id, record);
    });
    // MainWindow::openTool calls this and takes a result of 1 as success. Function 12 works on one
    // instrument and gets its market, code and name; the others get market 0 and empty texts.
    hostapp::MainWindow main(data, [&](unsigned function, int index) {
        if (function == 12 && index >= 0) {
            const hostdata::Instrument& ins = data.at(index);
            return plugin.func(ins.market, ins.code, ins.name, 12);
        }
        return plugin.func(0, "", "", function);
    });
    // This has to come before the first alert. Otherwise the missing-data message below would open
    // a modal box that no one closes, and the run would hang.
    if (unattended) main.setAttention(hostapp::MainWindow::Attention::Unattended);
    main.setFormulaLibrary(library.get());
    main.setUserDirectory(userDir);
    // The formula window edits: a formula saved goes into the user's folder, and the library
    // loads again at once, so that the chart and the tools' trees offer it.
    auto reported = [&main](const calc::LibraryReload& r) {
        // A refused reload shows its reason and leaves the chart as it is.
        if (!r.ok) {
            main.addMessages(QString::fromUtf8("公式库"), {r.refusal});
            main.showStatus(QString::fromStdString(r.refusal));
            return;
        }
        main.addMessages(QString::fromUtf8("公式库已重新载入"),
                         {std::to_string(r.formulas) + gbkToUtf8Lossy(gbk(" 个公式"))});
        main.addMessages(QString::fromUtf8("公式错误"), r.errors);
        main.addMessages(QString::fromUtf8("公式提示"), r.notices);
        main.showStatus(QString::fromUtf8("公式库已重新载入, %1 个公式").arg(r.formulas));
        main.refreshChart();
    };
    // The popup, the menu actions and the editor in the screenshot run share these places. The
    // menu lambdas hold places and reported by reference, so both must stay in a scope that
    // outlives their use by the window.
    calc::FormulaEditorPlaces places{library.get(), formulasDir, dirs.userFormulas(), reported};
    calc::installFormulaPopup(*library.get(), places);
    main.setFormulaActions(
        [&] {
            // The new formula starts from a small complete example: its source uses N, so N is
            // defined with it, from 1 to 250 in steps of 1 and with 10 as the default.
            calc::FormulaDraft draft;
            draft.name = "NEW";
            draft.description = gbkToUtf8Lossy(gbk("新公式"));
            draft.source = "M:MA(CLOSE,N);\n";
            calc::ParamDef n;
            n.name = "N", n.minimum = 1, n.maximum = 250, n.step = 1, n.defaultValue = 10;
            draft.params = {n};
            calc::openFormulaEditor(places, draft, &main);
        },
        [&] { reported(calc::reloadLibrary(*library.get(), formulasDir, dirs.userFormulas())); });
    // The window's places and the last instrument, from the host's own settings; a run that no
    // one watches neither reads nor writes them.
    QSettings settings("kvt", "kvt-host");
    // The data is loaded and the list filled by now, which this call needs in order to select the
    // last instrument again.
    if (!unattended) main.useSettings(&settings);
    // Unattended, the terminal still starts without data, so that the run ends and says why.
    if (!dataLoaded) main.alert(noData, QMessageBox::Critical);
    // The total covers the formula types 0, 1 and 2.
    int formulaCount = library->GetIndexNum(0) + library->GetIndexNum(1) + library->GetIndexNum(2);
    main.addMessages(
        QString::fromUtf8("已载入"),
        {gbkToUtf8Lossy(gbk("数据目录 ")) + dataDir + ": " + std::to_string(data.size()) +
         gbkToUtf8Lossy(gbk(" 个品种; 公式目录 ")) + formulasDir + ": " +
         std::to_string(formulaCount) + gbkToUtf8Lossy(gbk(" 个公式; 用户目录 ")) + userDir});
    main.addMessages(QString::fromUtf8("目录"), dirLines);
    main.showLoaderMessages();
    main.addMessages(QString::fromUtf8("公式错误"), library->loadErrors());
    main.addMessages(QString::fromUtf8("公式提示"), library->loadNotices());

    hostapp::HostServices services(data, main);
    // The services go into the server and the server is made the active one before the plug-in
    // loads, because the callbacks passed to plugin.start are static and carry no server object of
    // their own.
    services.install(server);
    hostdata::HostServer::activate(&server);

    // Without the plug-in the terminal still runs; the reason goes to the messages panel and the
    // tools do not open.
    if (!plugin.load(pluginPath)) {
        main.addMessages(QString::fromUtf8("插件"), {plugin.error()});
    } else {
        TextConversion home = utf8ToGbk(withSeparator(KVT_HOME_DIR));
        // The plug-in is given its directories in GBK, so a name with a character outside that set
        // keeps it from starting. userDir gets no separator here, and a file name is appended to
        // it directly further down, so it must already end with one.
        TextConversion user = utf8ToGbk(userDir);
        if (!home.ok || !user.ok) {
            main.addMessages(QString::fromUtf8("插件"),
                             {"the directory names cannot be written in GBK"});
        } else if (!plugin.start(home.text, user.text, "", library.handle(),
                                 hostdata::HostServer::dataCallback,
                                 hostdata::HostServer::serviceCallback,
                                 hostdata::HostServer::dialogCallback)) {
            main.addMessages(QString::fromUtf8("插件"), {plugin.error()});
        }
    }
    main.show();

    int rc = 0;
    if (!screenshotDir.empty()) {
        QDir().mkpath(QString::fromStdString(screenshotDir));
        QString dir = QString::fromStdString(screenshotDir);
        // This branch does not enter app.exec, so pending layout and painting run only when
        // processEvents is called. It therefore stands before a grab.
        app.processEvents();
        grab(&main, dir, "host-main");
        // The chart with a formula laid over it, as the results window's indicator button asks.
        for (const char* formula : {"zb_MA", "zb_MACD", "exp_MAEXP"}) {
            services.hostCommand(1, "600001", std::string(host::formulaCommandLocator) + formula);
            app.processEvents();
            // The prefix up to the underscore is cut off: zb_MACD gives host-chart-macd.
            grab(&main, dir,
                 QString("host-chart-%1").arg(QString(formula).section('_', 1).toLower()));
        }
        // The overlay would otherwise be drawn again on the next chart, since the window keeps its
        // formula from one instrument to the next.
        main.removeFormula();
        // A minute chart with the cross-hair on a bar, MACD below.
        main.selectInstrument(1, "600001");
        main.setPeriod(hostdata::period::min5);
        services.hostCommand(1, "600001", std::string(host::formulaCommandLocator) + "zb_MACD");
        app.processEvents();
        {
            const hostapp::ChartViewport& view = main.chart().viewport();
            // The cross-hair goes a third of the shown bars back from the end: with the end at 300
            // and 90 bars shown, on bar 270. An empty chart gets none.
            if (view.shown() > 0) main.chart().setCrossHair(view.end() - view.shown() / 3);
        }
        app.processEvents();
        grab(&main, dir, "host-chart-minute-crosshair");
        main.removeFormula();
        main.setPeriod(hostdata::period::day);
        main.chart().setCrossHair(std::nullopt);
        // Extended data the manager wrote, when the user directory has some.
        if (QFileInfo::exists(QString::fromStdString(userDir + "extdata/extdata_1.idx"))) {
            main.setExtData(1);
            app.processEvents();
            grab(&main, dir, "host-chart-extdata");
            // Number 0 stands for no extended data, so the later pictures are free of it.
            main.setExtData(0);
        }
        // The keyboard wizard over the list, as typing "60" opens it.
        main.startWizard("60");
        app.processEvents();
        grab(&main, dir, "host-keyboard-wizard");
        main.wizard().hide();
        // The formula editor with an error marked at its place.
        {
            // GetIndexInfo takes a pointer to writable characters, which a string literal cannot
            // give, hence the array. If the library has no MACD, this picture is left out.
            char macd[] = "MACD";
            tag_INDEXINFO* info = library->GetIndexInfo(0, macd);
            if (const calc::FormulaDef* def =
                    info ? library->definition(0, info->number) : nullptr) {
                calc::FormulaDraft draft = calc::draftOf(*def);
                // Three characters are replaced at the place found, so EMA(DIF becomes EMX(DIF. If
                // the source does not contain that text, it stays as it is.
                std::size_t at = draft.source.find("EMA(DIF");
                if (at != std::string::npos) draft.source.replace(at, 3, "EMX");
                calc::FormulaEditor editor(places, draft, &main);
                // The check runs first, so that there is a problem for goToProblem to go to.
                editor.check();
                editor.goToProblem(0);
                editor.show();
                app.processEvents();
                grab(&editor, dir, "host-formula-editor");
            }
        }
        // The import dialog filled with a file of bars.
        {
            // The dialog is shown but not run with exec, so its request is pictured and not
            // carried out.
            hostapp::ImportDialog dialog(&main);
            hostapp::BarImportRequest request;
            request.source = dataDir + "/day/1/600001.csv";
            request.market = 1;
            request.code = "600999";
            request.name = gbkToUtf8Lossy(gbk("导入样本"));
            dialog.setRequest(request);
            dialog.show();
            app.processEvents();
            grab(&dialog, dir, "host-import-dialog");
        }
        hostapp::InstrumentPicker picker(data, false, &main);
        picker.setSearch("6");
        picker.selectVisibleRow(0);
        picker.show();
        app.processEvents();
        grab(&picker, dir, "host-picker");
        picker.hide();
        // These are the functions behind the window's three tool actions, called here without
        // MainWindow::openTool and its alerts. If the plug-in is not running, no windows appear
        // and the loop below finds nothing to picture.
        for (unsigned f : {11u, 12u, 13u}) {
            int index = main.selectedInstrument();
            if (f == 12 && index >= 0)
                plugin.func(data.at(index).market, data.at(index).code, data.at(index).name, 12);
            else
                plugin.func(0, "", "", f);
        }
        app.processEvents();
        // The plug-in's windows are told from the host's own by their controlId property, whose
        // value also gives the file name.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != &main && w->property("controlId").isValid())
                grab(w, dir, pluginWindowName(w->property("controlId").toInt()));
    } else {
        rc = app.exec();
    }
    // The plug-in stops while the server is still active, so a callback made during the stop still
    // finds it. The server is withdrawn before it goes out of scope.
    plugin.stop();
    hostdata::HostServer::activate(nullptr);
    // An unattended run without data comes this far and still ends with status 1.
    return dataLoaded ? rc : 1;
}
