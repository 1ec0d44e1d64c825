// kvt-backtest --shard and --merge end to end over the sample data: a run split into shards and
// merged prints and writes the very bytes of the run made whole, and a merge refuses files that
// are not the shards of one run, each exactly once.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/json_check.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"
#include "support/user_runs.h"

namespace {

using kvt::test::TempDir;

struct CliRun {
    int status = -1;
    std::string out, err;
};

// kvt-backtest (or the program named) with args, run in dir.
CliRun command(const TempDir& dir, const std::string& program, const std::string& args) {
    kvt::test::ShellRun r = kvt::test::runShell("cd " + dir.path() + " && " + program + " " + args +
                                                " </dev/null 2>" + dir.file("err"));
    return {r.status, r.out, dir.read("err")};
}
CliRun backtest(const TempDir& dir, const std::string& args) {
    return command(dir, KVT_BACKTEST, args);
}

const kvt::test::Json& schema() {
    static const kvt::test::Json s = kvt::test::schemaFile(KVT_JSON_SCHEMA);
    return s;
}

kvt::test::Json checkedJson(const std::string& text, const std::string& what) {
    return kvt::test::checkedDocument(text, schema(), what);
}

// Runs the shards 1 to n of a run, each into sK.json; "" or the first failure's message.
std::string runShards(const TempDir& dir, const std::string& args, int n) {
    for (int k = 1; k <= n; ++k) {
        std::string shard = std::to_string(k) + "/" + std::to_string(n);
        CliRun r = backtest(
            dir, args + " --shard " + shard + " --json s" + std::to_string(k) + ".json --quiet");
        if (r.status != 0) return "shard " + shard + ": " + r.err;
    }
    return {};
}

std::string shardFiles(int n, bool reversed = false) {
    std::string out;
    for (int k = 1; k <= n; ++k) {
        int i = reversed ? n + 1 - k : k;
        out += " s" + std::to_string(i) + ".json";
    }
    return out;
}

const std::string range = " --from 20230101 --to 20241231 --yes";

}  // namespace

// Each run made whole on one machine and as shards merged: the printed list (with the report
// where one is asked for), the export and the JSON are the same bytes. The shards' files follow
// the document's schema, the merge takes them in any order, and kvt-merge is the same merge.
TEST(BacktestShards, MergedShardsGiveTheWholeRunByteForByte) {
    struct Case {
        const char* what;
        std::string args;   // the run's options
        std::string shown;  // what else whole and merged print
        int shards;
        std::size_t jobs;  // of the whole run
    };
    const Case cases[] = {
        // 4 sets on each of the sample's A-shares: the parameter-set rows.
        {"a grid over the universe",
         "--formula MAEXP --universe ashares --optimize FAST=3:7:4 --optimize SLOW=30:40:10", "", 4,
         0},
        // Instrument rows, and the report of one of them.
        {"instrument rows with a report", "--formula MAEXP --universe ashares", "--report 2", 4, 0},
        // 2 instruments × 3 sets in 4 shards of 1 or 2 jobs: instruments split between shards.
        {"more shards than instruments",
         "--formula MAEXP --instruments 0:000001,1:600001 --optimize FAST=3:5:1", "", 4, 6},
        {"one shard", "--formula MAEXP --instruments 0:000001,1:600001", "--report 1", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string args = c.args + range;
        // The shards agree on the formula id without being told; the whole run is given it.
        ASSERT_EQ(runShards(dir, args, c.shards), "");
        std::vector<kvt::test::Json> shards;
        std::size_t shardJobs = 0;
        for (int k = 1; k <= c.shards; ++k) {
            shards.push_back(checkedJson(dir.read("s" + std::to_string(k) + ".json"), c.what));
            shardJobs += shards.back()["jobs"].items.size();
            EXPECT_EQ(shards.back()["shard"]["index"].number, k);
            EXPECT_EQ(shards.back()["formula"]["id"].number, shards[0]["formula"]["id"].number);
            // Its rows would merge only its own instruments' jobs: it has none.
            EXPECT_TRUE(shards.back()["rows"].items.empty());
        }
        std::string id = std::to_string(static_cast<long long>(shards[0]["formula"]["id"].number));
        CliRun whole = backtest(dir, args + " --run-id " + id + " " + c.shown +
                                         " --json whole.json --export whole.xls");
        ASSERT_EQ(whole.status, 0) << whole.err;
        kvt::test::Json doc = checkedJson(dir.read("whole.json"), c.what);
        std::size_t jobs = doc["jobs"].items.size();
        EXPECT_EQ(jobs, static_cast<std::size_t>(doc["jobsTotal"].number));
        if (c.jobs) {
            EXPECT_EQ(jobs, c.jobs);
        }
        EXPECT_GT(jobs, 1u);
        EXPECT_EQ(shardJobs, jobs);
        EXPECT_EQ(doc.find("shard"), nullptr);

        const std::string programs[] = {std::string(KVT_BACKTEST) + " --merge",
                                        std::string(KVT_BACKTEST_DIR) + "/kvt-merge"};
        for (const std::string& merge : programs) {
            SCOPED_TRACE(merge);
            CliRun merged = command(dir, merge,
                                    shardFiles(c.shards, true) + " " + c.shown +
                                        " --json merged.json --export merged.xls");
            ASSERT_EQ(merged.status, 0) << merged.err;
            EXPECT_EQ(merged.out, whole.out);
            EXPECT_EQ(dir.read("merged.xls"), dir.read("whole.xls"));
            EXPECT_EQ(dir.read("merged.json"), dir.read("whole.json"));
            EXPECT_NE(merged.err.find("merged " + std::to_string(c.shards) + " shards: " +
                                      std::to_string(jobs) + "/" + std::to_string(jobs) + " jobs"),
                      std::string::npos)
                << merged.err;
        }
    }
}

// What cannot be merged is refused (exit status 2) with a message that names the shard or the
// file, and nothing is written.
TEST(BacktestShards, MergeRefusesWhatIsNotEachShardOfOneRunOnce) {
    TempDir dir;
    std::string args = "--formula MAEXP --instruments 0:000001,1:600001" + range;
    ASSERT_EQ(runShards(dir, args, 3), "");
    // Another run: another range, the same split.
    CliRun other = backtest(dir,
                            "--formula MAEXP --instruments 0:000001,1:600001 --from 20230201 "
                            "--to 20241231 --shard 2/3 --json other.json --quiet");
    ASSERT_EQ(other.status, 0) << other.err;
    CliRun split = backtest(dir, args + " --shard 2/4 --json four.json --quiet");
    ASSERT_EQ(split.status, 0) << split.err;
    CliRun whole = backtest(dir, args + " --json whole.json --quiet");
    for (int k = 1; k <= 2; ++k) {
        CliRun grid = backtest(dir, args + " --optimize FAST=3:4:1 --shard " + std::to_string(k) +
                                        "/2 --json g" + std::to_string(k) + ".json --quiet");
        ASSERT_EQ(grid.status, 0) << grid.err;
    }
    ASSERT_EQ(whole.status, 0) << whole.err;
    auto edited = [&](const std::string& name, const std::string& from, const std::string& to) {
        std::string text = dir.read("s2.json");
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        dir.write(name, text);
    };
    edited("stopped.json", "\"interrupted\":false", "\"interrupted\":true");
    edited("changed.json", "\"run\":\"", "\"run\":\"AAAA");
    edited("cut.json", "\"signals\":[{", "\"signals\":[{\"kind\":1,");
    std::string text = dir.read("s1.json");
    dir.write("short.json",
              text.substr(0, text.size() / 2) + text.substr(text.rfind(",\"shard\":")));

    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"--merge s1.json s3.json", "shard 2/3 is missing: run it (array index 2) and merge again"},
        {"--merge s1.json", "shards 2, 3 of 3 are missing"},
        {"--merge s1.json s2.json s2.json s3.json",
         "shard 2/3 is given 2 times: s2.json and s2.json"},
        {"--merge s1.json other.json s3.json", "other.json belongs to another run than s1.json"},
        {"--merge s1.json four.json s3.json", "four.json is shard 2/4, s1.json a shard of 3"},
        {"--merge s1.json whole.json s3.json", "whole.json: it is no shard's file"},
        {"--merge s1.json stopped.json s3.json", "shard 2/3 (stopped.json) did not finish"},
        {"--merge s1.json changed.json s3.json",
         "changed.json: its run's records do not give its digest"},
        {"--merge s1.json cut.json s3.json", "cut.json: a signal has the field kind twice"},
        {"--merge short.json s2.json s3.json", "short.json: "},
        {"--merge missing.json s2.json", "cannot read missing.json"},
        {"--merge s1.json s2.json s3.json --formula MAEXP",
         "--merge takes the run from the shards' files"},
        {"--merge s1.json s2.json s3.json --series 1 s.csv", "--series draws a job's bars"},
        {"--merge g1.json g2.json --report", "--report: the rows of an optimisation"},
        {"--merge", "--merge takes the shards' JSON files"},
        {args + " --shard 1/3", "--shard needs --json FILE"},
        {args + " --shard 4/3 --json x.json", "--shard's K takes a whole number from 1 to 3"},
        {args + " --shard 1 --json x.json", "--shard takes K/N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::filesystem::remove(dir.file("out.json"));
        bool merge = c.args.rfind("--merge", 0) == 0;
        CliRun r = backtest(dir, c.args + (merge ? " --json out.json" : ""));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("out.json"));
        // Nor the file begun beside it (a merge begins its JSON while it makes its rows).
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(entry.path().filename().string().rfind(".out.json", 0), 0u) << entry.path();
    }
    // A merge whose JSON cannot be written fails as a run's does (its JSON is written on a thread
    // of its own).
    CliRun full = backtest(dir, "--merge s1.json s2.json s3.json --json /dev/full --quiet");
    EXPECT_EQ(full.status, 4) << full.err;
    EXPECT_NE(full.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << full.err;
    CliRun bare = command(dir, std::string(KVT_BACKTEST_DIR) + "/kvt-merge", "--quiet");
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("kvt-merge takes the shards' JSON files"), std::string::npos)
        << bare.err;
}

// The other kinds of run, split and merged: a composite formula, a combination (each item its
// own formula, settings and instrument; the list names the composite item from the user
// directory) and a bar-by-bar formula whose capped bars make notices, which the merge gives in
// the shards' order, with the instrument names their texts carry. One worker, so that the run
// made whole gives its notices in its job order too; --trades of a row is the same file.
TEST(BacktestShards, CompositeCombinationAndNoticesMergeAsOneRun) {
    TempDir user;
    ASSERT_TRUE(kvt::test::writePairComposite(user.path(), 1));
    ASSERT_TRUE(kvt::test::writeMixCombination(user.path(), {5, 6}));
    struct Case {
        const char* what;
        std::string args;
        int shards;
    };
    const Case cases[] = {
        {"a composite", "--composite PAIR --instruments 0:000001,1:600001,0:000008", 2},
        {"a combination", "--combination MIX", 3},
        {"bar by bar with notices",
         "--formula TRMA --barwise --bar-limit 100 --instruments 0:000001,1:600001,0:000008", 2},
    };
    const std::string backtest = "KVT_WORKERS=1 " + std::string(KVT_BACKTEST);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string args = c.args + " --user " + user.path() + range;
        for (int k = 1; k <= c.shards; ++k) {
            std::string shard = std::to_string(k) + "/" + std::to_string(c.shards);
            CliRun r = command(
                dir, backtest,
                args + " --shard " + shard + " --json s" + std::to_string(k) + ".json --quiet");
            ASSERT_EQ(r.status, 0) << r.err;
        }
        kvt::test::Json first = checkedJson(dir.read("s1.json"), c.what);
        std::string id = std::to_string(static_cast<long long>(first["formula"]["id"].number));
        CliRun whole = command(dir, backtest,
                               args + " --run-id " + id +
                                   " --json whole.json --export whole.xls "
                                   "--trades 1 whole.csv");
        ASSERT_EQ(whole.status, 0) << whole.err;
        CliRun merged = command(dir, backtest,
                                "--merge" + shardFiles(c.shards) + " --user " + user.path() +
                                    " --json merged.json --export merged.xls "
                                    "--trades 1 merged.csv");
        ASSERT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(merged.out, whole.out);
        EXPECT_EQ(dir.read("merged.xls"), dir.read("whole.xls"));
        EXPECT_EQ(dir.read("merged.csv"), dir.read("whole.csv"));
        EXPECT_EQ(dir.read("merged.json"), dir.read("whole.json"));
        kvt::test::Json doc = checkedJson(dir.read("whole.json"), c.what);
        EXPECT_GE(doc["jobs"].items.size(), 3u);
        if (std::string(c.what) == "bar by bar with notices") {
            ASSERT_EQ(doc["notices"].items.size(), 3u);
            EXPECT_NE(doc["notices"][0]["text"].text.find("000001 模拟股份01"), std::string::npos);
            // The printed notices, on standard error, are the run's too.
            EXPECT_NE(merged.err.find("0:000008: evaluated the last 100 of"), std::string::npos)
                << merged.err;
        }
    }
}
