// The Qt platform plugins' remarks (the offscreen plugin's size hints, the missing runtime folder) are not
// the user's concern: window programs keep them off the terminal and pass everything else on to Qt.
#pragma once

#include <QtGlobal>
#include <QString>

#include <string_view>

namespace platform_qt {

inline QtMessageHandler &PreviousHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}

inline void QuietPlatformRemarks(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type == QtDebugMsg || type == QtInfoMsg)
    return;
  if (type == QtWarningMsg) {
    std::string_view category = context.category ? context.category : "";
    if (category.starts_with("qt.qpa") || message.contains(QLatin1String("propagateSizeHints")) ||
        message.contains(QLatin1String("XDG_RUNTIME_DIR")))
      return;
  }
  if (PreviousHandler())
    PreviousHandler()(type, context, message);
}

// Installs the filter in front of Qt's own handler.
inline void InstallQuietPlatformRemarks() { PreviousHandler() = qInstallMessageHandler(QuietPlatformRemarks); }

} // namespace platform_qt
