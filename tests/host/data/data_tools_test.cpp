// The tools find their directories as the terminal does and tell their user every loader
// message: kvt-backtest and kvt-formula run end to end with the variables, options and a home
// folder of their own.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace {

using ToolRun = kvt::test::ShellRun;

// Runs a command with HOME and the directory variables as given (unset when empty).
ToolRun runTool(const kvt::test::TempDir& dir, const std::string& env, const std::string& command) {
    std::string errFile = dir.file("stderr.txt");
    std::string line = "env -u KVT_DATA_DIR -u KVT_FORMULAS_DIR -u KVT_USER_DIR " + env + " " +
                       command + " </dev/null 2>" + errFile;
    ToolRun r = kvt::test::runShell(line);
    r.err = dir.read("stderr.txt");
    return r;
}

std::string dailyRows(int year, int days) {
    std::string out = "date,open,high,low,close,volume\n";
    for (int d = 0; d < days; ++d) {
        char row[96];
        double close = 10 + (d * 37 % 23) * 0.1;
        std::snprintf(row, sizeof row, "%d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,1000\n", year, 1 + d / 28,
                      1 + d % 28, close, close + 0.3, close - 0.3, close);
        out += row;
    }
    return out;
}

// A data directory of its own: 000001 with a bad row, 000002 with bars of 2023 only, and the
// reference index.
void writeData(const kvt::test::TempDir& dir, const std::string& at) {
    dir.write(at + "instruments.csv",
              "market,code,name,kind,multiplier,tick,decimals\n0,000001,a,stock,1,0.01,2\n"
              "0,000002,b,stock,1,0.01,2\n0,399300,i,index,1,0.01,2\n");
    std::string rows = dailyRows(2024, 300);
    rows.insert(rows.find('\n') + 1, "bad,1,1,1,1,1\n");  // line 2
    dir.write(at + "day/0/000001.csv", rows);
    dir.write(at + "day/0/000002.csv", dailyRows(2023, 300));
    dir.write(at + "day/0/399300.csv", dailyRows(2024, 300));
}

const std::string backtest = std::string(KVT_BACKTEST) +
                             " --formula MAEXP --instruments 0:000001,0:000002 --from 20240101"
                             " --to 20241231 --quiet";

}  // namespace

TEST(ToolDirectories, BacktestTakesTheDataOfTheOptionTheVariableOrTheHomeFolder) {
    kvt::test::TempDir dir;
    writeData(dir, "own/");
    writeData(dir, "home/.local/share/kvt/data/");
    const std::string own = dir.file("own/"), home = dir.file("home");
    const std::string homeData = home + "/.local/share/kvt/data/";
    struct Case {
        const char* name;
        std::string env, options, dataDir;
    };
    const Case cases[] = {
        {"the variable", "HOME=" + dir.file("nohome") + " KVT_DATA_DIR=" + own, "", own},
        {"the home folder", "HOME=" + home, "", homeData},
        {"the option before the variable", "HOME=" + home + " KVT_DATA_DIR=/nowhere",
         " --data " + own, own},
    };
    for (const Case& c : cases) {
        ToolRun r = runTool(dir, c.env, backtest + c.options);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // The bar file was parsed during the run; what it reported follows the run.
        EXPECT_NE(r.err.find("kvt-backtest: data: " + c.dataDir +
                             "day/0/000001.csv:2: 'bad' is not a date\n"),
                  std::string::npos)
            << c.name << ": " << r.err;
    }
}

TEST(ToolDirectories, UserFormulasReplaceTheShippedOnesWithANotice) {
    kvt::test::TempDir dir;
    writeData(dir, "own/");
    // The user's MAEXP trades on every bar; the shipped one on crossings only.
    dir.write("user/formulas/maexp.toml",
              "type = \"expert\"\nname = \"MAEXP\"\ndescription = \"mine\"\n"
              "source = \"ENTERLONG:C>0;\"\n[[param]]\nname = \"FAST\"\nmin = 2\nmax = 21\ndefault "
              "= 5\n");
    dir.write(
        "user/formulas/mine.toml",
        "type = \"indicator\"\nname = \"MINE\"\ndescription = \"mine\"\nsource = \"TWICE:C*2;\"\n");
    const std::string notice = dir.file("user/formulas/maexp.toml") +
                               ": the user's expert MAEXP replaces the one of " +
                               std::string(KVT_FORMULAS_DIR) + "/expert/01_MAEXP.toml\n";
    const std::string env = "HOME=" + dir.file("nohome") + " KVT_USER_DIR=" + dir.file("user");
    ToolRun r = runTool(dir, env, backtest + " --data " + dir.file("own/"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kvt-backtest: formula: " + notice), std::string::npos) << r.err;

    const std::string bars = " --bars " + std::string(KVT_SAMPLE_DIR) + "/day/74/FIN.csv";
    r = runTool(dir, env, std::string(KVT_FORMULA) + " --name MINE" + bars);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("date,TWICE\n", 0), 0u) << r.out;
    r = runTool(dir, env, std::string(KVT_FORMULA) + " --name MAEXP" + bars);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("date,ENTERLONG\n", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("kvt-formula: " + notice), std::string::npos) << r.err;
    // --user names another user directory, without those formulas.
    r = runTool(dir, env,
                std::string(KVT_FORMULA) + " --user " + dir.file("other") + " --name MINE" + bars);
    EXPECT_EQ(r.status, 2) << r.err;
}
