/*
 * Exercises the catalogue of external data definitions in memory and on disk, where definition n
 * sits in slot n - 1 and a number of 0 marks an empty slot. Temporary directories hold the
 * catalogue file, whose bytes are built from or compared with the raw structs, so the tests pin
 * the record layout as well as the values. The remaining cases work on single definitions: which
 * edits count as a change, how a formula is found again after its library changes, and how a row
 * reads in the list.
 */
#include "core/extdata/ext_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/stub_library.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

ExtDataDef defNumbered(int number, const std::string& name) {
    ExtDataDef d = newExtDataDef(number, 20250102);
    setFieldText(d.name, name);
    return d;
}

// The struct's memory is the file record, so these bytes serve both as input to a read and as the
// expected output of a write.
std::string recordBytes(const ExtDataDef& d) {
    return std::string(reinterpret_cast<const char*>(&d), sizeof d);
}

// Id 20 has no name and is second-based only through its unit kind, while id 12 leaves the unit
// kind at 0.
PeriodTable periods() {
    PeriodTable t{};
    t.count = 3;
    t.entries[0].id = 4;
    setFieldText(t.entries[0].name, gbk("日线"));
    t.entries[1].id = 12;
    setFieldText(t.entries[1].name, gbk("5秒"));
    t.entries[2].id = 20;
    t.entries[2].unitKind = 3;
    return t;
}

}  // namespace

TEST(ExtCatalogue, ReadsLaterRecordsOverEarlierOnesAndOnlyWholeRecords) {
    test::TempDir dir;
    // Numbers 5 and 5 again, one out of range, one of 200, then half a record of number 7.
    ExtDataDef bad = defNumbered(201, "bad");
    ExtDataDef zero = defNumbered(0, "zero");
    std::string file = recordBytes(defNumbered(5, "first")) + recordBytes(bad) +
                       recordBytes(defNumbered(5, "second")) + recordBytes(zero) +
                       recordBytes(defNumbered(200, "last")) +
                       recordBytes(defNumbered(7, "partial")).substr(0, 150);
    dir.write("extdata/extdata.info", file);
    ExtCatalogue cat;
    cat[9] = defNumbered(10, "stale");  // cleared by the read
    ReadCatalogue(extCataloguePath(dir.path()), cat);
    // Only 5 and 200 count: 201 and 0 fall outside the slots, and the cut-off record must leave
    // slot 6 empty.
    int defined = 0;
    for (const ExtDataDef& d : cat) defined += d.number > 0;
    EXPECT_EQ(defined, 2);
    EXPECT_EQ(fieldText(cat[4].name), "second");
    EXPECT_EQ(fieldText(cat[199].name), "last");
    // The unary plus yields a temporary, so the macro's reference parameter does not bind to the
    // struct's own field.
    EXPECT_EQ(+cat[6].number, 0);
    EXPECT_EQ(+cat[9].number, 0);
}

TEST(ExtCatalogue, MissingFileGivesAnEmptyCatalogueAndWritingKeepsSlotOrder) {
    test::TempDir dir;
    ExtCatalogue cat;
    // Every slot starts filled, so the empty result shows that a failed read still clears the
    // catalogue.
    cat.fill(defNumbered(1, "x"));
    ReadCatalogue(extCataloguePath(dir.path()), cat);
    for (const ExtDataDef& d : cat) ASSERT_EQ(+d.number, 0);

    // The higher slot is set first, yet the file must hold number 3 before 151, with no record for
    // the empty slots.
    cat[150] = defNumbered(151, "b");
    cat[2] = defNumbered(3, "a");
    ASSERT_TRUE(ensureDirectory(extDataFolder(dir.path())));
    ASSERT_TRUE(WriteCatalogue(extCataloguePath(dir.path()), cat));
    EXPECT_EQ(dir.read("extdata/extdata.info"), recordBytes(cat[2]) + recordBytes(cat[150]));
    ExtCatalogue back;
    ReadCatalogue(extCataloguePath(dir.path()), back);
    // Compares whole slots, so the empty ones must also read back byte for byte.
    EXPECT_EQ(std::memcmp(back.data(), cat.data(), sizeof cat), 0);
}

TEST(ExtCatalogue, OnlyChangesBeyondTheNameAskForRecomputation) {
    const ExtDataDef base = defNumbered(3, "name");
    struct Case {
        const char* what;
        void (*change)(ExtDataDef&);
        bool changed;
    } cases[] = {
        {"nothing", [](ExtDataDef&) {}, false},
        {"name", [](ExtDataDef& d) { setFieldText(d.name, "another name entirely"); }, false},
        {"name's last byte", [](ExtDataDef& d) { d.name[63] = 'x'; }, false},
        {"number", [](ExtDataDef& d) { d.number = 4; }, true},
        {"stamp", [](ExtDataDef& d) { d.lastDate = 20250101; }, true},
        {"period", [](ExtDataDef& d) { d.period = 5; }, true},
        {"ranking", [](ExtDataDef& d) { d.ranking = 1; }, true},
        {"last reserved byte", [](ExtDataDef& d) { d.reserved2[61] = 1; }, true},
    };
    // Each case edits a fresh copy of the base. The two byte cases mark the limits: all of the
    // name field is ignored, even past its terminator, while a reserved byte still counts.
    for (const Case& c : cases) {
        ExtDataDef after = base;
        c.change(after);
        EXPECT_EQ(DefinitionChanged(base, after), c.changed) << c.what;
    }
    // An empty slot made a definition is a change.
    ExtDataDef empty;
    std::memset(&empty, 0, sizeof empty);
    EXPECT_TRUE(DefinitionChanged(empty, base));
}

TEST(ExtCatalogue, FormulaIsFoundAgainByItsShortName) {
    test::StubLibrary lib;
    lib.add(test::stubFormula(0, "MA", "", 0, {}, {"MA1"}));
    lib.add(test::stubFormula(0, "MACD", "", 0, {}, {"DIF"}));
    ExtDataDef d = defNumbered(1, "x");
    setFieldText(d.shortName, "MACD");
    d.formulaNumber = 7;  // numbered so before the library changed
    EXPECT_TRUE(ResolveFormulaByName(lib, d));
    EXPECT_EQ(+d.formulaNumber, 1);
    setFieldText(d.shortName, "MAC");  // no formula of this name (a prefix is not one)
    EXPECT_FALSE(ResolveFormulaByName(lib, d));
    EXPECT_EQ(+d.formulaNumber, 1);
    // Without a short name there is nothing to look up: the call succeeds and keeps 9, although
    // the library has just two formulas.
    setFieldText(d.shortName, "");
    d.formulaNumber = 9;
    EXPECT_TRUE(ResolveFormulaByName(lib, d));
    EXPECT_EQ(+d.formulaNumber, 9);
}

TEST(ExtCatalogue, RowTexts) {
    const PeriodTable table = periods();
    ExtDataDef empty;
    std::memset(&empty, 0, sizeof empty);
    ExtDataDef macd = defNumbered(12, gbk("趋势"));
    setFieldText(macd.shortName, "MACD");
    macd.paramCount = 3;
    macd.params[0] = 12;
    macd.params[1] = 26;
    // Parameters are shown without decimals, so 9.4 reads as 9.
    macd.params[2] = 9.4f;
    macd.lastDate = 20250307;
    // The time is packed as HHMMSS: 93005 shows as 09:30, dropping the seconds, as the date drops
    // its year.
    macd.lastTime = 93005;
    ExtDataDef plain = defNumbered(200, "p");
    setFieldText(plain.shortName, "OBV");
    plain.ranking = 1;
    // An unknown period adds no text, but the space before it stays, hence two spaces ahead of the
    // ranking word.
    plain.period = 99;  // not in the host's table
    struct Case {
        int index;
        const ExtDataDef* def;
        std::string col0, col1, col2;
        bool defined;
    } cases[] = {
        {4, &empty, "  5.", gbk("未设置"), "", false},
        {11, &macd, " 12." + gbk("趋势"), "MACD(12,26,9) " + gbk("日线"), "03/07 09:30", true},
        {199, &plain, "200.p", "OBV " + gbk(" 排名"), "", true},
    };
    for (const Case& c : cases) {
        ExtCatalogueRow row = catalogueRow(c.index, *c.def, table);
        EXPECT_EQ(row.numberAndName, c.col0);
        EXPECT_EQ(row.description, c.col1);
        EXPECT_EQ(row.lastRefresh, c.col2);
        EXPECT_EQ(row.defined, c.defined);
    }
}

TEST(ExtCatalogue, SecondBasedPeriodsAndTheFreshDefinition) {
    const PeriodTable table = periods();
    EXPECT_FALSE(extSecondPeriod(table, 4));
    EXPECT_TRUE(extSecondPeriod(table, 12));
    EXPECT_TRUE(extSecondPeriod(table, 13));  // by its id, even when the table lacks it
    EXPECT_TRUE(extSecondPeriod(table, 20));  // by its unit kind
    ExtDataDef d = newExtDataDef(17, 20250102);
    EXPECT_EQ(fieldText(d.name), gbk("数据17"));
    EXPECT_EQ(+d.exactAdjust, 1);
    EXPECT_EQ(+d.period, 4);
    // Both ends of the range start at the date passed in.
    EXPECT_EQ(+d.rangeStart, 20250102);
    EXPECT_EQ(+d.rangeEnd, 20250102);
    EXPECT_EQ(d.universe + d.ranking + d.rankMethod + d.rangeMode + d.excludeSt, 0);
    EXPECT_EQ(extIndexPath("/u/", 17), "/u/extdata/extdata_17.idx");
    EXPECT_EQ(extValuePath("/u/", 3), "/u/extdata/extdata_3.dat");
}

}  // namespace kvt
