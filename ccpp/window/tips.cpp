#include "ccpp/window/tips.h"

#include <sys/stat.h>

#include <ctime>

#include "COMMON/ui.h"
#include "ccpp/settings.h"
#include "platform/system.h"

TipFile::~TipFile() { Close(); }

bool TipFile::Open(const std::string &programDir, const std::string &name) {
  Close();
  std::string path = PLAT_FindFixedName(programDir, name);
  if (path.empty())
    path = PLAT_FindFixedName("", name);
  if (path.empty())
    return false;
  file_ = std::fopen(path.c_str(), "r");
  return file_ != nullptr;
}

void TipFile::Close() {
  if (file_)
    std::fclose(file_);
  file_ = nullptr;
}

std::string TipFile::TimeStamp() const {
  struct stat st {};
  if (!file_ || fstat(fileno(file_), &st) != 0)
    return std::string();
  std::time_t t = st.st_mtime;
  char buffer[64];
  if (!ctime_r(&t, buffer))
    return std::string();
  std::string text = buffer;
  size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool TipFile::Seek(int32_t position) { return file_ && std::fseek(file_, position, SEEK_SET) == 0; }

int32_t TipFile::Position() const { return file_ ? static_cast<int32_t>(std::ftell(file_)) : 0; }

std::string TipFile::NextTip(bool &troubled) {
  troubled = false;
  if (!file_)
    return std::string();
  // Lines of at most 999 characters; a longer one is read in pieces, each taken like a line.
  char line[1000];
  int wraps = 0;
  for (;;) {
    if (!std::fgets(line, sizeof line, file_)) {
      // A second end of file without a tip means the file holds none.
      if (++wraps > 1 || std::fseek(file_, 0, SEEK_SET) != 0) {
        troubled = wraps <= 1;
        return std::string();
      }
      continue;
    }
    char first = line[0];
    if (first == '\t' || first == ' ' || first == '\n' || first == '\r' || first == ';' || first == '\0')
      continue;
    std::string tip = line;
    if (tip.size() >= 2 && tip[tip.size() - 2] == '\r' && tip.back() == '\n')
      tip.erase(tip.size() - 2, 1);
    return tip;
  }
}

TipOfTheDay::TipOfTheDay(ShellSettings &settings, const std::string &programDir, const std::string &name)
    : settings_(settings), show_(settings.showTipOfDay.value() != 0) {
  int32_t position = settings_.tipFilePos.value();
  if (!file_.Open(programDir, name)) {
    tip_ = kTipsFileMissing;
    return;
  }
  std::string stamp = file_.TimeStamp();
  if (stamp != settings_.tipTimeStamp.value()) {
    position = 0;
    settings_.tipTimeStamp.Set(stamp);
  }
  if (!file_.Seek(position))
    UI_MessageBox("%s", kTipsFileTrouble);
  Read();
}

TipOfTheDay::~TipOfTheDay() {
  if (file_.isOpen())
    settings_.tipFilePos.Set(file_.Position());
}

void TipOfTheDay::Read() {
  bool troubled = false;
  tip_ = file_.NextTip(troubled);
  if (troubled)
    UI_MessageBox("%s", kTipsFileTrouble);
}

void TipOfTheDay::Next(bool show) {
  show_ = show;
  if (file_.isOpen())
    Read();
}

void TipOfTheDay::Close(bool show) {
  show_ = show;
  settings_.showTipOfDay.Set(show ? 1 : 0);
}
