// For test suites of Qt windows without a display: one offscreen application serves all of a suite's tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

namespace testsupport {

class OffscreenSuite : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "windowtests";
    static char *argv[] = {name, nullptr};
    qapp = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  static void TearDownTestSuite() {
    delete qapp;
    qapp = nullptr;
  }

  static inline QApplication *qapp = nullptr;
};

} // namespace testsupport
