// The tip of the day: tips are the lines of a plain text file that ships beside the program; the
// configuration remembers where the reading stopped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ShellSettings;

inline constexpr const char *kTipHeading = "Did you know...";
inline constexpr const char *kTipsFileMissing = "Tips file does not exist in the prescribed directory";
inline constexpr const char *kTipsFileTrouble = "Trouble reading the tips file";

// The tips file, read cyclically. A line that begins with a tab, a blank or ';', and an empty line, is not a
// tip.
class TipFile {
public:
  TipFile() = default;
  ~TipFile();
  TipFile(const TipFile &) = delete;
  TipFile &operator=(const TipFile &) = delete;

  // Opens the file in the program's folder, else by its name in the current directory.
  bool Open(const std::string &programDir, const std::string &name);
  bool isOpen() const { return file_ != nullptr; }
  void Close();
  // The file's modification time in the C library's text form, without the line end.
  std::string TimeStamp() const;
  bool Seek(int32_t position);
  int32_t Position() const;
  // The next tip after the current position, going round at the end; empty when the file holds no tip.
  // `troubled` is set when the file could not be positioned.
  std::string NextTip(bool &troubled);

private:
  std::FILE *file_ = nullptr;
};

// The dialog's state: opened with the configuration's settings, storing them back when it ends.
class TipOfTheDay {
public:
  TipOfTheDay(ShellSettings &settings, const std::string &programDir, const std::string &name);
  ~TipOfTheDay();

  const std::string &tip() const { return tip_; }
  bool fileOpen() const { return file_.isOpen(); }
  bool showAtStartUp() const { return show_; }
  // "&Next Tip": takes the check box, then reads the next tip.
  void Next(bool show);
  // "&Close": stores the check box.
  void Close(bool show);

private:
  void Read();
  ShellSettings &settings_;
  TipFile file_;
  std::string tip_;
  bool show_;
};
