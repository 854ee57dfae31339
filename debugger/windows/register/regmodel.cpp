#include "debugger/windows/register/regmodel.h"

#include <algorithm>
#include <cstdio>

#include "debugger/base/cmdlog.h"
#include "debugger/base/context.h"
#include "debugger/base/cpu.h"

namespace {

class Collector : public RegisterDescriptionSink {
public:
  explicit Collector(std::vector<RegisterField> &out) : out_(out) {}
  void Add(int kind, int index, int column, int row, uint32_t value, const char *name, int width,
           const char *templ, const char *letters) override {
    RegisterField f;
    f.kind = kind == REGDESC_BITS ? 0x80 : 1;
    f.reg = index;
    f.column = std::max(0, column);
    f.row = std::max(0, row);
    f.value = value;
    f.name = name ? name : "";
    f.bits = std::clamp(width, 1, 32);
    if (f.IsBits()) {
      f.letters = letters ? letters : "";
      f.templ = templ ? templ : "";
      if (f.letters.size() > 32)
        f.letters.resize(32);
    }
    out_.push_back(std::move(f));
  }

private:
  std::vector<RegisterField> &out_;
};

uint32_t Mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1); }

} // namespace

void CRegisterDoc::Clear() {
  fields.clear();
  maxColumn = maxRow = width = 0;
}

void CRegisterDoc::Build(CPU *cpu) {
  Clear();
  if (!cpu)
    return;
  Collector sink(fields);
  cpu->DescribeRegisters(&sink);
  int first = -1, previous = -1;
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    RegisterField &f = fields[i];
    maxColumn = std::max(maxColumn, f.column);
    maxRow = std::max(maxRow, f.row);
    if (f.IsBits())
      continue;
    if (first < 0)
      first = i;
    if (previous >= 0)
      fields[previous].next = i;
    previous = i;
  }
  if (previous >= 0)
    fields[previous].next = first;
  SetFormat(format);
}

void CRegisterDoc::SetFormat(int newFormat) {
  format = newFormat;
  for (RegisterField &f : fields)
    if (!f.IsBits()) {
      f.digits = DigitCount(f.bits, format);
      f.text = ValueText(f.value, f.bits, format);
    }
}

std::string CRegisterDoc::ValueText(uint32_t value, int bits, int format) {
  static const char kDigits[] = "0123456789ABCDEF";
  value &= Mask(bits);
  std::string text;
  if (format == REG_FORMAT_BIN) {
    for (int i = bits - 1; i >= 0; --i)
      text += kDigits[(value >> i) & 1];
    return text;
  }
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value);
  return text;
}

bool CRegisterDoc::ParseValue(const std::string &text, int format, uint32_t *value) {
  uint32_t result = 0;
  unsigned base = format == REG_FORMAT_BIN ? 2 : 16;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else
      return false;
    if (digit >= base)
      return false;
    result = result * base + digit;
  }
  *value = result;
  return true;
}

void CRegisterDoc::Layout(const FontMetricsInfo &m, int fmt, int rowHeight) {
  metrics = m;
  if (fmt != format)
    SetFormat(fmt);
  int widestDigit = 0;
  const char *digits = format == REG_FORMAT_BIN ? "01" : "0123456789ABCDEF";
  for (const char *d = digits; *d; ++d)
    widestDigit = std::max(widestDigit, m.widths[static_cast<unsigned char>(*d)]);
  int left = 6;
  width = left;
  for (int column = 0; column <= maxColumn; ++column) {
    int columnWidth = 10;
    for (RegisterField &f : fields) {
      if (f.column != column)
        continue;
      f.nameWidth = m.TextWidth(f.name);
      f.boxWidth = f.IsBits() ? m.TextWidth(f.letters) : (f.digits + 1) * widestDigit;
      columnWidth = std::max(columnWidth, f.nameWidth + m.averageWidth + f.boxWidth);
    }
    for (RegisterField &f : fields) {
      if (f.column != column)
        continue;
      f.left = left;
      f.boxLeft = left + columnWidth - f.boxWidth;
      f.top = f.row * rowHeight + 2;
      f.height = rowHeight;
    }
    width = left + columnWidth;
    left += columnWidth + m.averageWidth * 5 / 2;
  }
}

bool CRegisterDoc::Refresh(CPU *cpu) {
  bool marks = false;
  for (RegisterField &f : fields) {
    uint32_t value = 0;
    if (!cpu || !cpu->GetRegister(f.reg, &value))
      continue;
    if (value != f.value) {
      f.changedBits = f.value ^ value;
      f.value = value;
      if (!f.IsBits())
        f.text = ValueText(value, f.bits, format);
      f.changed = true;
      marks = true;
    } else if (f.changed) {
      f.changed = false;
      f.changedBits = 0;
      marks = true;
    }
  }
  return marks;
}

int CRegisterDoc::Write(CPU *cpu, int index, uint32_t value) {
  if (!cpu || index < 0 || index >= static_cast<int>(fields.size()))
    return -1;
  RegisterField &f = fields[index];
  value &= Mask(f.bits);
  if (value == f.value)
    return 0;
  if (!cpu->SetRegister(f.reg, value)) {
    uint32_t real = f.value;
    if (cpu->GetRegister(f.reg, &real))
      f.value = real;
    if (!f.IsBits())
      f.text = ValueText(f.value, f.bits, format);
    return -1;
  }
  // The value is taken by the refresh that the change sends: like every other register it changed, the
  // register written is then marked.
  char line[96];
  std::snprintf(line, sizeof line, "rs %s 0x%X", f.name.c_str(), value);
  LogCmd(line);
  UpdateComponents(EV_REGISTERS_CHANGED, nullptr);
  // A document that no view refreshed on the event takes the new values itself.
  if (f.value != value)
    Refresh(cpu);
  return 1;
}

int CRegisterDoc::ToggleBit(CPU *cpu, int index, int letter) {
  if (index < 0 || index >= static_cast<int>(fields.size()))
    return 0;
  RegisterField &f = fields[index];
  int count = static_cast<int>(f.letters.size());
  if (!f.IsBits() || letter < 0 || letter >= count || !f.Writable(letter))
    return 0;
  return Write(cpu, index, f.value ^ (1u << (count - 1 - letter)));
}

int CRegisterDoc::LetterLeft(const RegisterField &f, int i) const {
  int x = f.boxLeft;
  for (int k = 0; k < i; ++k)
    x += metrics.widths[static_cast<unsigned char>(f.letters[k])];
  return x;
}

int CRegisterDoc::HitValue(int x, int y, int *letter) const {
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    const RegisterField &f = fields[i];
    if (y < f.top || y >= f.top + f.height || x < f.boxLeft || x >= f.boxLeft + f.boxWidth)
      continue;
    if (letter) {
      *letter = -1;
      for (int k = 0; f.IsBits() && k < static_cast<int>(f.letters.size()); ++k)
        if (x >= LetterLeft(f, k) && x < LetterLeft(f, k + 1))
          *letter = k;
    }
    return i;
  }
  return -1;
}

int CRegisterDoc::HitField(int x, int y) const {
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    const RegisterField &f = fields[i];
    if (y >= f.top && y < f.top + f.height && x >= f.left && x < f.boxLeft + f.boxWidth)
      return i;
  }
  return -1;
}

RegisterBars REG_Bars(int viewWidth, int viewHeight, int panelWidth, int panelHeight, int barWidth,
                      int barHeight) {
  RegisterBars bars;
  // Twice round: a bar that one way needs can make the other way need one too.
  for (int round = 0; round < 2; ++round) {
    bars.vertical = panelHeight > viewHeight - (bars.horizontal ? barHeight : 0);
    bars.horizontal = panelWidth > viewWidth - (bars.vertical ? barWidth : 0);
  }
  bars.clientWidth = std::max(0, viewWidth - (bars.vertical ? barWidth : 0));
  bars.clientHeight = std::max(0, viewHeight - (bars.horizontal ? barHeight : 0));
  return bars;
}
