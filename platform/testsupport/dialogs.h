// For tests of Qt windows: works a modal dialog that a call opens (the call returns only when the dialog
// is closed).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace testsupport {

// Runs `act` on the modal dialog of type T once it is up, while `open` runs. The dialog is looked for every
// few milliseconds until it is up, for half a minute at the most; a test fails when it never came (and a
// modal window of another kind that came instead is closed, so that `open` returns).
template <typename T> bool WithModalDialog(const std::function<void(T &)> &act, const std::function<void()> &open) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(5);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    auto *dialog = dynamic_cast<T *>(modal);
    if (!dialog && std::chrono::steady_clock::now() < deadline)
      return;
    poll.stop();
    if (!dialog) {
      ADD_FAILURE() << "the expected dialog is not up";
      if (modal)
        modal->close();
      return;
    }
    seen = true;
    act(*dialog);
  });
  poll.start();
  open();
  poll.stop();
  EXPECT_TRUE(seen);
  return seen;
}

} // namespace testsupport
