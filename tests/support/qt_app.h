#pragma once
// The one offscreen application of a test program: made on first use and kept to the end, so
// that test files linked into one program never make a second.

#include <QApplication>

namespace kvt::test {

inline QApplication& testApplication() {
    static int argc = 1;
    static char arg0[] = "test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* instance = QApplication::instance()
                                        ? static_cast<QApplication*>(QApplication::instance())
                                        : new QApplication(argc, argv);
    return *instance;
}

}  // namespace kvt::test
