#pragma once
// The one offscreen application of a test program: made on first use and kept to the end, so
// that test files linked into one program never make a second.

#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

namespace kvt::test {

inline QApplication& testApplication() {
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* instance = [] {
        if (QApplication::instance()) return static_cast<QApplication*>(QApplication::instance());
        auto* app = new QApplication(argc, argv);
        std::setlocale(LC_NUMERIC, "C");  // as the terminal does: Qt took the environment's
        return app;
    }();
    return *instance;
}

// The application made before any test of the program runs (some tests need it at once):
//   const auto* const qtEnvironment = test::registerTestApplication();
class TestApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { testApplication(); }
};
inline ::testing::Environment* registerTestApplication() {
    return ::testing::AddGlobalTestEnvironment(new TestApplicationEnvironment);
}

}  // namespace kvt::test
