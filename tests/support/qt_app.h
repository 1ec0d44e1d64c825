#pragma once
// The one offscreen application of a test program: made on first use and kept to the end, so
// that test files linked into one program never make a second.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <clocale>
#include <functional>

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

// Lets the events a window posted to itself (layouts, deferred updates) run.
inline void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Lets the event loop run until done() or the deadline; false on the deadline, so that a window
// that never finishes fails its test instead of freezing it.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::seconds deadline = std::chrono::seconds(60)) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > std::chrono::milliseconds(deadline).count()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace kvt::test
