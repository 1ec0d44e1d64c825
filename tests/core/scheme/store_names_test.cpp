#include "core/scheme/store_names.h"

#include <gtest/gtest.h>

#include "core/platform/gbk.h"

namespace kvt {

TEST(StoreNames, RefusesNamesThatCouldLeaveTheDirectory) {
    const std::string refused[] = {
        "",
        "../evil",
        "a/b",
        "a\\b",
        "C:x",
        "..",
        ".",
        "tab\there",
        "nul\x01",
        "CON",
        "con.txt",
        "Lpt3",
        "COM1 ",
        "name.",
        "name ",
        "a|b",
        "a*b",
        "q?",
        std::string(64, 'x'),
        "bad\xFF",  // not GBK
        " lead",
        "'quoted'",  // an index would read them back as "lead" and "quoted"
    };
    for (const std::string& name : refused) {
        auto problem = storeNameProblem(name);
        EXPECT_TRUE(problem) << name;
        if (problem) {
            EXPECT_TRUE(gbkToUtf8(*problem).ok);  // the message itself is GBK
            // The dialogs put what is named before it ("组合名称…", "复合公式名称…").
            EXPECT_EQ(problem->rfind(gbk("名称"), 0), 0u) << name;
        }
        EXPECT_FALSE(combinationFilePath("/u/", name)) << name;
        EXPECT_FALSE(compositeFilePath("/u/", name)) << name;
    }
}

TEST(StoreNames, AcceptsOrdinaryNamesIncludingGbkTrailBytesThatLookLikeSeparators) {
    // The second bytes of 抃 and 億 in GBK are the codes of "\\" and "|", yet the names are
    // harmless.
    const std::string accepted[] = {"My combo",           "com10",   "a.b",
                                    std::string(63, 'x'), "it's",    "'a",
                                    gbk("均线组合"),      gbk("抃"), gbk("億")};
    for (const std::string& name : accepted) EXPECT_FALSE(storeNameProblem(name)) << name;
    EXPECT_EQ(*combinationFilePath("/u/", "x"), "/u/backtor/x.zhtes");
    EXPECT_EQ(*compositeFilePath("/u/", "x"), "/u/backtor/x.zhconf");
    EXPECT_EQ(static_cast<unsigned char>(gbk("抃")[1]), 0x5C);
    EXPECT_EQ(static_cast<unsigned char>(gbk("億")[1]), 0x7C);
}

}  // namespace kvt
