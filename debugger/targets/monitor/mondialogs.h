// The monitor target's dialogs and its message box: the connection dialog (129), the lost-link error
// dialog (132) and the MCU selection (133) with the MCU list behind it. Their logic lives in plain classes;
// the Qt forms (mondialogs_qt.cpp) only show them. Without a display the dialogs take their cancel answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/targets/common/mculist.h"

class QDialog;

// A message box over the main window; the first character of the format picks caption and icon.
int MonitorMessageBox(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Dialog 129, "Communication Device Specification".
class MonConnectionDialog {
public:
  static constexpr const char *kSpeeds[] = {"1200",  "2400",  "4800",  "9600",
                                            "19200", "28800", "38400", "57600"};
  explicit MonConnectionDialog(bool connected);
  bool connected;
  std::string portText;
  int speedIndex = 0; // the selected row of the speed list
  bool showProtocol = false;
  bool PortEditable() const { return !connected; }
  const char *DefaultButtonText() const { return connected ? "OK" : "Connect"; }
  // The speed of the selected row (a text not in the list gives 1200).
  static uint32_t SpeedOf(const std::string &text);
  static int IndexOf(uint32_t speed);
  // OK: stores the settings in the link and the project file.
  void Accept();
};

// Dialog 132, "ERROR".
class MonLostLinkDialog {
public:
  explicit MonLostLinkDialog(std::string text) : text(std::move(text)) {}
  std::string text;
};

// Dialog 133, "MCU Selection".
class MonMcuDialog {
public:
  static constexpr const char *kExplanation =
      "In order to perform some operations, the MCU type connected to the interface has to be set correctly. "
      "Please select the MCU which fits the connected MCU. If your MCU is not listed in the box above, ask "
      "for "
      "the updated configuration files.";
  // Reads the list; false without entries.
  bool Load(int id);
  std::vector<McuListEntry> entries;
  int selected = 0; // entry index
  // The items of the two drop-down lists, sorted by their texts: (text, entry index).
  std::vector<std::pair<std::string, int>> NameItems() const;
  std::vector<std::pair<std::string, int>> IdItems() const;
  int SelectedId() const;
};

// The forms; a test or the main program may replace them. Each answers 1 for OK or Retry.
struct MonDialogHooks {
  int (*connection)(MonConnectionDialog &dialog) = nullptr;
  int (*lostLink)(MonLostLinkDialog &dialog) = nullptr;
  int (*selectMcu)(MonMcuDialog &dialog) = nullptr;
};
MonDialogHooks &MON_DialogHooks();

int ConnectionDialog(int connected);
// Retry (1) or Abort (0). Without a display: Abort, with `unattended` (when given) said in place of the
// question, which tells of buttons that nobody can click.
int LostLinkDialog(const char *text, const char *unattended = nullptr);
int SelectMcu(int *id);
// The entries of the monitor's MCU list ("0x" and up to 5 digits, names of 7 characters or more).
int ReadMcuList(McuListEntry *entries);
// Whether the MCU list has an entry to choose, asked without a message.
bool HaveMcuList();
std::string McuName(uint16_t id);

// The Qt forms, made for a dialog's logic; null without a Qt application.
QDialog *MON_ConnectionForm(MonConnectionDialog &dialog);
QDialog *MON_LostLinkForm(MonLostLinkDialog &dialog);
QDialog *MON_McuForm(MonMcuDialog &dialog);
