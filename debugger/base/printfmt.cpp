#include "debugger/base/printfmt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/base/argreaders.h"
#include "debugger/base/evaluator.h"

namespace {

// Widths and precisions beyond the buffer change nothing: bounded, they cannot overflow the arithmetic.
constexpr int32_t kMaxField = 100000;

class Sink {
public:
  Sink(char *buffer, int capacity) : buffer_(buffer), capacity_(capacity) {}
  void Put(char c) {
    if (count_ < capacity_ - 1)
      buffer_[count_++] = c;
  }
  void Repeat(char c, int n) {
    for (int i = 0; i < n; ++i)
      Put(c);
  }
  void Text(const char *text, int max = -1) {
    for (int i = 0; text[i] && (max < 0 || i < max); ++i)
      Put(text[i]);
  }
  int Finish() {
    if (capacity_ > 0)
      buffer_[count_] = '\0';
    return count_ + 1;
  }

private:
  char *buffer_;
  int capacity_;
  int count_ = 0;
};

struct Argument {
  bool isText = false;
  std::string text;
  ExpVal value{0, 0, 0.0};
  int32_t Integer() const { return value.isFloat ? EE_ToInteger(value.dval) : value.lval; }
  double Floating() const { return EE_ToDouble(value); } // an unsigned int without sign
};

// The next argument: ',' then a string literal or an expression. Without the comma the previous argument
// is used again.
void NextArgument(tagSC_Reader *reader, Argument &arg) {
  if (reader->token != SC_COMMA) {
    SC_ReportError(reader, "Error: ',' expected");
    return;
  }
  reader->token = DSC_Scan(reader);
  if (reader->token == SC_QUOTE) {
    char text[1028] = "";
    EE_String(reader, text);
    arg.isText = true;
    arg.text = text;
    return;
  }
  ExpVal value{0, 0, 0.0};
  if (EE_Expression(reader, value, QualIdentEval)) {
    arg.isText = false;
    arg.value = value;
  } else if (!reader->errorReported) {
    SC_ReportError(reader, "Error: expression expected");
  }
}

struct Spec {
  bool left = false, zero = false, plus = false, blank = false, alt = false;
  int width = 0;
  int precision = -1;
  bool shortLength = false;
  char conversion = 0;
};

void PutSign(Sink &out, bool negative, const Spec &s) {
  if (negative)
    out.Put('-');
  else if (s.plus)
    out.Put('+');
  else if (s.blank)
    out.Put(' ');
}

void FormatInteger(Sink &out, const Spec &s, int32_t value) {
  char conv = s.conversion;
  bool isSigned = conv == 'd' || conv == 'i';
  unsigned base = (conv == 'o') ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
  bool upper = conv == 'X' || conv == 'p';
  if (s.shortLength)
    value = isSigned ? int32_t(int16_t(value)) : int32_t(uint16_t(value));
  bool negative = isSigned && value < 0;
  uint32_t magnitude = negative ? 0u - uint32_t(value) : uint32_t(value);
  char digits[16];
  int count = 0;
  do {
    unsigned d = magnitude % base;
    digits[count++] = char(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
    magnitude /= base;
  } while (magnitude);
  int leading = s.precision > count ? s.precision - count : 0;
  bool signShown = negative || s.plus || s.blank;
  int prefix = s.alt ? (base == 8 ? 1 : base == 16 ? 2 : 0) : 0;
  int padding = s.width - count - leading - prefix - (signShown ? 1 : 0);
  if (padding < 0)
    padding = 0;
  if (!s.left) {
    if (s.zero) {
      leading += padding;
      padding = 0;
    } else {
      out.Repeat(' ', padding);
      padding = 0;
    }
  }
  if (s.alt && base == 8)
    out.Put('0');
  else if (s.alt && base == 16)
    out.Text(upper ? "0X" : "0x");
  PutSign(out, negative, s);
  out.Repeat('0', leading);
  while (count)
    out.Put(digits[--count]);
  out.Repeat(' ', padding);
}

void FormatText(Sink &out, const Spec &s, const std::string &text) {
  int length = int(text.size());
  if (s.conversion == 's' && s.precision > 0 && s.precision < length)
    length = s.precision;
  int padding = s.width > length ? s.width - length : 0;
  if (!s.left)
    out.Repeat(' ', padding);
  for (int i = 0; i < length; ++i)
    out.Put(text[i]);
  if (s.left)
    out.Repeat(' ', padding);
}

// Up to eight digits of a fraction, truncated; digits past the eighth are zeros.
void PutFraction(Sink &out, double fraction, int precision) {
  int computed = precision < 8 ? precision : 8;
  uint64_t digits = uint64_t(fraction * std::pow(10.0, computed));
  char text[16];
  for (int i = computed - 1; i >= 0; --i) {
    text[i] = char('0' + digits % 10);
    digits /= 10;
  }
  for (int i = 0; i < computed; ++i)
    out.Put(text[i]);
  out.Repeat('0', precision - computed);
}

// Drops trailing zeros of the fraction digits that `precision` asks for.
int DropTrailingZeros(double value, int precision) {
  double scaled = value * std::pow(10.0, precision) + 0.5;
  if (!(scaled < 1.8e19))
    return precision; // beyond what the digits can tell
  uint64_t t = uint64_t(scaled);
  while (precision > 0 && t % 10 == 0) {
    t /= 10;
    --precision;
  }
  return precision;
}

void FormatFloating(Sink &out, const Spec &s, double value) {
  char conv = s.conversion;
  bool upper = conv == 'E' || conv == 'G';
  bool isG = conv == 'g' || conv == 'G';
  bool negative = std::signbit(value) && !std::isnan(value);
  if (negative)
    value = -value;
  if (!std::isfinite(value)) {
    std::string text = std::isnan(value) ? "nan" : "inf";
    int padding = s.width - int(text.size()) - ((negative || s.plus || s.blank) ? 1 : 0);
    if (!s.left && padding > 0)
      out.Repeat(' ', padding);
    PutSign(out, negative, s);
    out.Text(upper ? (std::isnan(value) ? "NAN" : "INF") : text.c_str());
    if (s.left && padding > 0)
      out.Repeat(' ', padding);
    return;
  }
  int precision = s.precision < 0 ? 6 : s.precision;
  int n = 0;
  if (value != 0) {
    int e = 0;
    std::frexp(value, &e);
    n = e * 3 / 10;
  }
  bool fixed = conv == 'f' || (isG && n >= -4 && n < precision);
  std::string intDigits;
  int appendedZeros = 0;
  double fraction = 0;
  std::string exponent;
  if (fixed) {
    if (isG && !s.alt && precision > 0) {
      precision = precision - 1 - n + ((n < 0 || value < 1) ? 1 : 0);
      if (precision > 8)
        precision = 8;
      if (precision < 0)
        precision = 0;
      precision = DropTrailingZeros(value, precision);
    }
    double integer = 0;
    if (n < 0) {
      fraction = value;
    } else if (n < 9) {
      integer = std::trunc(value);
      fraction = value - integer;
    } else {
      integer = std::trunc(value / std::pow(10.0, n - 8));
      appendedZeros = n - 8;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", integer);
    intDigits = text;
  } else {
    double scaled = value;
    if (value != 0) {
      scaled = value * std::pow(10.0, -n);
      while (scaled >= 10) {
        scaled *= 0.1;
        ++n;
      }
      while (scaled < 1) {
        scaled *= 10;
        --n;
      }
    }
    if (isG && precision > 0)
      --precision;
    if (precision < 8) {
      scaled += 0.5 * std::pow(10.0, -precision);
      if (scaled >= 10) { // the rounding carried into a new digit
        scaled *= 0.1;
        ++n;
      }
    }
    if (isG && !s.alt && precision > 0) {
      if (precision > 8)
        precision = 8;
      precision = scaled == 0 ? 0 : DropTrailingZeros(scaled - std::trunc(scaled), precision);
    }
    double digit = std::trunc(scaled);
    intDigits = std::string(1, char('0' + int(digit)));
    fraction = scaled - digit;
    char text[16];
    int magnitude = n < 0 ? -n : n;
    std::snprintf(text, sizeof text, "%c%c%02d", upper ? 'E' : 'e', n < 0 ? '-' : '+', magnitude);
    exponent = text;
  }
  bool point = precision > 0 || s.alt;
  bool signShown = negative || s.plus || s.blank;
  int body = fixed ? int(intDigits.size()) + precision + appendedZeros : int(precision + exponent.size() + 1);
  int padding = s.width - body - (point ? 1 : 0) - (signShown ? 1 : 0);
  if (padding < 0)
    padding = 0;
  if (!s.left && !s.zero)
    out.Repeat(' ', padding);
  PutSign(out, negative, s);
  if (!s.left && s.zero)
    out.Repeat('0', padding);
  out.Text(intDigits.c_str());
  out.Repeat('0', appendedZeros);
  if (point)
    out.Put('.');
  PutFraction(out, fraction, precision);
  out.Text(exponent.c_str());
  if (s.left)
    out.Repeat(' ', padding);
}

} // namespace

int PrintfFormat(char *buffer, int capacity, const char *format, tagSC_Reader *reader) {
  Sink out(buffer, capacity);
  Argument arg;
  for (const char *p = format ? format : ""; *p;) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    Spec s;
    for (;; ++p) {
      if (*p == '-')
        s.left = true;
      else if (*p == '0')
        s.zero = true;
      else if (*p == '+')
        s.plus = true;
      else if (*p == ' ')
        s.blank = true;
      else if (*p == '#')
        s.alt = true;
      else
        break;
    }
    if (s.left)
      s.zero = false;
    if (s.plus)
      s.blank = false;
    if (*p == '*') {
      NextArgument(reader, arg);
      int64_t width = arg.Integer();
      if (width < 0) {
        s.left = true;
        s.zero = false;
        width = -width;
      }
      s.width = int(std::min<int64_t>(width, kMaxField));
      ++p;
    } else {
      while (*p >= '0' && *p <= '9' && s.width < kMaxField)
        s.width = s.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      s.precision = 0;
      if (*p == '*') {
        NextArgument(reader, arg);
        s.precision = arg.Integer() < 0 ? -1 : std::min(arg.Integer(), kMaxField);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9' && s.precision < kMaxField)
          s.precision = s.precision * 10 + (*p++ - '0');
      }
    }
    while (*p == 'l' || *p == 'L' || *p == 'h') {
      if (*p == 'h')
        s.shortLength = true;
      ++p;
    }
    if (!*p)
      break; // a '%' at the end prints nothing
    s.conversion = *p++;
    switch (s.conversion) {
    case '%':
      out.Put('%');
      break;
    case 'c':
      NextArgument(reader, arg);
      FormatText(out, s, std::string(1, char(arg.isText ? (arg.text.empty() ? 0 : arg.text[0]) : arg.Integer())));
      break;
    case 's':
      NextArgument(reader, arg);
      if (!arg.isText) {
        SC_ReportError(reader, "Error: illegal string");
        FormatText(out, s, "");
      } else {
        FormatText(out, s, arg.text);
      }
      break;
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'p':
      NextArgument(reader, arg);
      if (arg.isText)
        SC_ReportError(reader, "Error: illegal number");
      FormatInteger(out, s, arg.isText ? 0 : arg.Integer());
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      NextArgument(reader, arg);
      if (arg.isText)
        SC_ReportError(reader, "Error: illegal number");
      FormatFloating(out, s, arg.isText ? 0.0 : arg.Floating());
      break;
    default:
      break; // an unknown conversion prints nothing and takes no argument
    }
  }
  return out.Finish();
}
