// Command-line scanning: option words go to the registered parsers, other words are input file names.
#include <string>
#include <vector>

#include "COMMON/options.h"

namespace {

// State shared by the functions below. The order of the parsers is the order of registration and
// decides who sees an option first.
struct ScanState {
  std::vector<OptionParser> parsers;
  std::vector<std::string> files;
};

ScanState scan;

// The unsigned cast makes bytes from 0x80 up visible. The terminating null is not visible, so
// loops on this test stop at the end of the text.
bool Visible(char c) { return static_cast<unsigned char>(c) > ' '; }

// Offers the text after a "-" to the parsers; returns the position after the consumed text, or `at`.
const char *Offer(const char *at) {
  // The first parser that moves forward wins; null or an unchanged position counts as a refusal.
  for (OptionParser parser : scan.parsers) {
    const char *after = parser(at);
    if (after && after > at)
      return after;
  }
  return at;
}

std::string ReadFileName(const char *p, int *used) {
  // When names may hold spaces, a quoted name is unwrapped; otherwise quotes are ordinary
  // characters and a blank ends the name.
  if (OPT_SpacesInFileNames())
    return CMD_ReadWord(p, used);
  const char *e = p;
  while (Visible(*e))
    ++e;
  *used = static_cast<int>(e - p);
  return std::string(p, e);
}

// Scans `buffer` (a private copy that the grouping of option letters may change for a while); returns
// the offset of the option word that no parser accepts, or -1 at the end.
long Scan(std::string &buffer) {
  // The buffer never changes length, so this pointer stays valid and offsets found here also fit
  // the caller's own text.
  char *text = buffer.data();
  size_t i = 0;
  while (text[i]) {
    if (!Visible(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == '-') {
      size_t dash = i;
      const char *start = text + i + 1;
      const char *after = Offer(start);
      if (after == start)
        return static_cast<long>(dash);
      for (;;) {
        if (!Visible(*after)) {
          i = static_cast<size_t>(after - text);
          break;
        }
        size_t consumed = static_cast<size_t>(after - start);
        // After "-x" taken alone, "-xname" goes on with "name" as a file name, and "-x-y" goes on
        // with the option "-y".
        if (consumed == 1) {
          // The option was one letter: the rest is read as if a new word began here.
          i = static_cast<size_t>(after - text);
          break;
        }
        // Grouped option letters: "-Lci" is read as "-Lc" and "-Li".
        char *last = text + (after - text) - 1;
        // Trace for "-Lci" when a parser took "Lc": last points at 'c', which becomes 'L' for a
        // moment, so the parsers are offered "Li"; then 'c' is put back. The next round starts
        // from there.
        char saved = *last;
        *last = text[dash + 1];
        const char *next = Offer(last);
        *last = saved;
        // The whole word is reported, although its earlier letters have already been acted on by
        // their parsers.
        if (next == last)
          return static_cast<long>(dash);
        start = last;
        after = next;
      }
      continue;
    }
    int used = 0;
    scan.files.push_back(ReadFileName(text + i, &used));
    // Moving on by at least one character guarantees that the scan ends.
    i += used > 0 ? static_cast<size_t>(used) : 1;
  }
  return -1;
}

} // namespace

void CMD_Init() {
  scan.parsers.clear();
  scan.files.clear();
}

void CMD_Exit() { CMD_Init(); }

void CMD_AddOptionParser(OptionParser parser) {
  // Registrations beyond 64 are ignored without notice.
  if (scan.parsers.size() < 64)
    scan.parsers.push_back(parser);
}

std::optional<std::string> CMD_Parse(const char *commandLine) {
  // Each full parse starts a new file list, unlike CMD_ScanOptions, which adds to the present one.
  scan.files.clear();
  std::string buffer = commandLine ? commandLine : "";
  long stop = Scan(buffer);
  if (stop < 0)
    return std::nullopt;
  // A null command line was scanned as empty text and has returned above, so the pointer is valid
  // here.
  return std::string(commandLine + stop);
}

// Returns null when everything was accepted, and also for null text; otherwise a pointer into the
// caller's text at the refused option.
const char *CMD_ScanOptions(const char *text) {
  if (!text)
    return nullptr;
  std::string buffer = text;
  long stop = Scan(buffer);
  return stop < 0 ? nullptr : text + stop;
}

// The pointer belongs to the file list and must not be kept across another scan or CMD_Init.
const char *CMD_GetFile(int n) {
  if (n < 0 || static_cast<size_t>(n) >= scan.files.size())
    return nullptr;
  return scan.files[static_cast<size_t>(n)].c_str();
}

// Inside quotes a doubled quote stands for one: for "a""b" the word is a"b and used is 6. Without
// a closing quote the word runs to the end of the text.
std::string CMD_ReadWord(const char *text, int *used) {
  std::string word;
  const char *p = text;
  if (*p == '"') {
    ++p;
    while (*p) {
      if (*p == '"') {
        if (p[1] == '"') {
          word += '"';
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      word += *p++;
    }
  } else {
    while (Visible(*p))
      word += *p++;
  }
  if (used)
    *used = static_cast<int>(p - text);
  return word;
}

std::string CMD_QuoteWord(std::string_view text) {
  bool quote = false;
  // The signed comparison also catches bytes from 0x80 up, so such words are quoted too;
  // CMD_ReadWord gives them back unchanged.
  for (char c : text)
    if (c == '"' || static_cast<signed char>(c) <= ' ')
      quote = true;
  if (!quote)
    return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Brackets of the same kind nest: "(a(b)c)d" gives "a(b)c" with used 7. Other kinds inside are
// plain text.
bool CMD_ReadBracketed(const char *text, std::string &out, int *used) {
  out.clear();
  char open = *text;
  char close = 0;
  switch (open) {
  case '"':
  case '\'':
    close = open;
    break;
  case '(':
    close = ')';
    break;
  case '[':
    close = ']';
    break;
  case '{':
    close = '}';
    break;
  default: {
    const char *e = text;
    while (Visible(*e))
      ++e;
    out.assign(text, e);
    if (used)
      *used = static_cast<int>(e - text);
    return true;
  }
  }
  const char *p = text + 1;
  int depth = 1;
  while (*p) {
    // Quotes open and close with the same character, so they cannot nest and the first one met
    // ends the text.
    if (close != open && *p == open) {
      ++depth;
    } else if (*p == close) {
      if (--depth == 0)
        break;
    }
    out += *p++;
  }
  // The text ended before the closing character: out holds what was read so far and used is not
  // set.
  if (*p != close || depth != 0)
    return false;
  if (used)
    *used = static_cast<int>(p + 1 - text);
  return true;
}

// Picks an enclosure that CMD_ReadBracketed can undo for a text with blanks. For a "b" ( the round
// pair is unbalanced, so the result is [a "b" (].
bool CMD_BracketWord(std::string_view text, std::string &out) {
  auto balanced = [&](char open, char close) {
    int depth = 0;
    for (char c : text) {
      // A closing bracket ahead of its opening one, as in ")(", would end the reading too early,
      // so a matching total is not enough.
      if (c == open)
        ++depth;
      else if (c == close && --depth < 0)
        return false;
    }
    return depth == 0;
  };
  bool blanks = text.find_first_of(" \t") != std::string_view::npos;
  if (!blanks) {
    out = std::string(text);
    return true;
  }
  if (text.find('"') == std::string_view::npos) {
    out = '"' + std::string(text) + '"';
    return true;
  }
  static constexpr char pairs[][2] = {{'(', ')'}, {'[', ']'}, {'{', '}'}};
  for (const auto &p : pairs) {
    if (balanced(p[0], p[1])) {
      out = std::string(1, p[0]) + std::string(text) + std::string(1, p[1]);
      return true;
    }
  }
  return false;
}
