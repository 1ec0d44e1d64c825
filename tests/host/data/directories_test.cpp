/*
 * Checks which data, formula and user directories are chosen from options, environment variables,
 * the home folder and the shipped ones, and the lines that explain the choice. chooseDirectories
 * takes the environment as a plain struct, so the tests need not change the process's own; what
 * has to exist on disk is made in a temporary directory.
 */
#include "host/data/directories.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kvt::hostdata {

TEST(Directories, OptionThenVariableThenTheUsersOwnThenWhatShips) {
    // HOME holds a data folder with a table and a formula folder; HOME2 a data folder without
    // a table, which does not count.
    test::TempDir dir;
    dir.write("home/.local/share/kvt/data/instruments.csv", "market,code\n");
    dir.write("home/.local/share/kvt/formulas/a.toml", "");
    dir.write("home2/.local/share/kvt/data/readme.txt", "");
    const std::string home = dir.file("home"), home2 = dir.file("home2");
    const std::string own = home + "/.local/share/kvt/";
    // These paths need not exist: options, variables and shipped directories are taken as given,
    // and the disk is consulted for the home folder's data and formulas.
    const ShippedDirectories shipped{"/opt/kvt/sample", "/opt/kvt/formulas"};
    using S = DirectorySource;
    struct Case {
        const char* name;
        DirectoryOptions options;
        DirectoryEnvironment env;
        ChosenDirectory data, formulas, user;
    };
    // The three directories are chosen independently, as the last case shows. An empty text counts
    // as not set. The user directory gets a closing slash when it lacks one (/u becomes /u/, /vu/
    // stays), is taken from the home folder even where it does not exist, and falls back to /tmp
    // without HOME.
    const Case cases[] = {
        {"options",
         {"/d", "/f", "/u"},
         {home, "/vd", "/vf", "/vu"},
         {"/d", S::Option},
         {"/f", S::Option},
         {"/u/", S::Option}},
        {"variables",
         {},
         {home, "/vd", "/vf", "/vu/"},
         {"/vd", S::Variable},
         {"/vf", S::Variable},
         {"/vu/", S::Variable}},
        {"the user's own",
         {},
         {home, "", "", ""},
         {own + "data", S::Home},
         {own + "formulas", S::Home},
         {own + "user/", S::Home}},
        {"a data folder without a table",
         {},
         {home2, "", "", ""},
         {"/opt/kvt/sample", S::Shipped},
         {"/opt/kvt/formulas", S::Shipped},
         {home2 + "/.local/share/kvt/user/", S::Home}},
        {"no HOME",
         {"", "", ""},
         {"", "", "", ""},
         {"/opt/kvt/sample", S::Shipped},
         {"/opt/kvt/formulas", S::Shipped},
         {"/tmp/.local/share/kvt/user/", S::Home}},
        {"one of each",
         {"", "", "/u"},
         {home, "/vd", "", ""},
         {"/vd", S::Variable},
         {own + "formulas", S::Home},
         {"/u/", S::Option}},
    };
    for (const Case& c : cases) {
        Directories d = chooseDirectories(c.options, c.env, shipped);
        EXPECT_EQ(d.data.path, c.data.path) << c.name;
        EXPECT_EQ(d.data.source, c.data.source) << c.name;
        EXPECT_EQ(d.formulas.path, c.formulas.path) << c.name;
        EXPECT_EQ(d.formulas.source, c.formulas.source) << c.name;
        EXPECT_EQ(d.user.path, c.user.path) << c.name;
        EXPECT_EQ(d.user.source, c.user.source) << c.name;
        // The expected path is joined without a slash of its own, so it holds because user.path
        // ends in one.
        EXPECT_EQ(d.userFormulas(), c.user.path + "formulas/") << c.name;
    }
}

// The user formulas line depends on the disk: the folder under u/ exists, the one under none/ does
// not. The two rounds together cover the option, variable, home and shipped wordings, though not
// for each directory.
TEST(Directories, LinesSayWhichDirectoryAndWhy) {
    test::TempDir dir;
    dir.write("u/formulas/a.toml", "");
    Directories d;
    d.data = {"/d", DirectorySource::Option};
    d.formulas = {"/opt/f", DirectorySource::Shipped};
    d.user = {dir.file("u/"), DirectorySource::Variable};
    std::vector<std::string> expected = {
        "data: /d (from --data)",
        "formulas: /opt/f (the shipped formulas; no --formulas, KVT_FORMULAS_DIR or "
        "~/.local/share/kvt/formulas)",
        "user: " + dir.file("u/") + " (from KVT_USER_DIR)",
        "user formulas: " + dir.file("u/formulas/") + " (laid over the formulas)",
    };
    EXPECT_EQ(directoryLines(d), expected);
    d.data = {"/s", DirectorySource::Shipped};
    d.formulas = {"/h/f", DirectorySource::Home};
    d.user = {dir.file("none/"), DirectorySource::Home};
    expected = {
        "data: /s (the shipped sample; no --data, KVT_DATA_DIR or ~/.local/share/kvt/data)",
        "formulas: /h/f (the user's own, ~/.local/share/kvt/formulas)",
        "user: " + dir.file("none/") + " (the user's own, ~/.local/share/kvt/user)",
        "user formulas: " + dir.file("none/formulas/") + " (none: the folder does not exist)",
    };
    EXPECT_EQ(directoryLines(d), expected);
}

}  // namespace kvt::hostdata
