// The one QApplication of a window test program, made at first use.
#pragma once

#include <QApplication>

inline QApplication &App() {
  static int argc = 1;
  static char name[] = "shell_window_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}
