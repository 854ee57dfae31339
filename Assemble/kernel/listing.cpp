#include "listing.h"

#include <algorithm>
#include <cstdio>

#include "COMMON/files.h"
#include "driver.h"
#include "kpools.h"
#include "listrec.h"
#include "target.h"
#include "targethelp.h"

namespace {

constexpr int32_t kCodeColumn = 20;
constexpr int32_t kCodeWidth = 10;
constexpr int32_t kPrefix = 32;
constexpr int32_t kContinuation = 31;
constexpr int32_t kBufferLimit = 32000;
constexpr int32_t kBufferGrowth = 200;
constexpr int32_t kBufferSlack = 100;
constexpr size_t kFlushSize = 1 << 16;

bool IsSourceKind(char kind) {
  switch (kind) {
  case 'n':
  case 'm':
  case 'i':
  case 'N':
  case 'M':
  case 'I':
    return true;
  default:
    return false;
  }
}

// Column 10: where the line comes from. Lines of pseudo-instruction expansions are marked in included files
// as well.
char OriginMark(char kind) {
  switch (kind) {
  case 'm':
  case 'M':
    return 'm';
  case 'N':
    return 'i';
  case 'i':
  case 'I':
    return 'p';
  default:
    return ' ';
  }
}

// Column 31: lines produced by an expansion.
bool Expanded(char kind) { return kind == 'm' || kind == 'M' || kind == 'i' || kind == 'I'; }

// A line number right-aligned in five columns; a longer number keeps its five lowest digits so that the
// columns after it stay in place.
void PutNumber(std::string &line, size_t at, int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%5ld", static_cast<long>(value < 0 ? 0 : value % 100000));
  line.replace(at, 5, digits, 5);
}

// A location: six upper-case hexadecimal digits, the six lowest.
void PutLocation(std::string &line, size_t at, int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06lX",
                static_cast<unsigned long>(static_cast<uint32_t>(value) & 0xFFFFFF));
  line.replace(at, 6, digits, 6);
}

struct ListingFile {
  std::string pending;
  void Flush() {
    size_t done = 0;
    while (done < pending.size()) {
      int32_t piece = static_cast<int32_t>(std::min<size_t>(pending.size() - done, kFlushSize));
      if (KFILE_WriteListing(pending.data() + done, piece) != piece)
        break; // the file could not be opened or written: the writes are dropped
      done += static_cast<size_t>(piece);
    }
    pending.clear();
  }
};

const ListingWriter kKernelWriter = {WriteCollectedDebugListing, WriteListingFile};

} // namespace

const ListingWriter &KernelListingWriter() { return kKernelWriter; }

FormattedCodeItem FormatItemBytes(const CodeItem &item) {
  FormattedCodeItem out;
  const TargetLayer &t = Target();
  const SectionObject *s = item.section;
  bool placeholder = item.kind == t.placeholderItemKind;
  out.absolute = !placeholder && s && s->kind == SECT_ABSOLUTE;
  out.address = placeholder ? -1 : item.offset + (out.absolute ? s->address : 0);
  if (item.kind == t.spaceItemKind)
    return out;
  int32_t size = placeholder ? 4 : std::min<int32_t>(item.size, 8);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < size; ++i) {
    uint8_t byte = ItemByte(item, i, size);
    bool fixed = item.operand.detail && ((item.operand.detail->fixupBytes >> i) & 1);
    out.text += fixed ? 'x' : kDigits[byte >> 4];
    out.text += fixed ? 'x' : kDigits[byte & 0xF];
    if (i % 2 == 1 || i == size - 1)
      out.text += ' ';
  }
  return out;
}

void ListingPager::StartPage() {
  inPageStart_ = true;
  lineInPage = 0;
  currentLength = configuredLength;
  if (pages > 0)
    out_ += '\f';
  for (int32_t slot = 0; slot < HeaderLineCount(); ++slot) {
    out_ += HeaderLine(slot);
    Newline();
  }
  ++pages;
  inPageStart_ = false;
}

bool ListingPager::Newline() {
  out_ += '\n';
  ++lineInPage;
  // A page that its header lines already fill breaks at the next line, not inside the header.
  if (currentLength > 0 && lineInPage >= currentLength && !inPageStart_) {
    StartPage();
    return true;
  }
  return false;
}

bool ListingPager::Apply(const ListingRecord &record, bool printing) {
  if (!record.listed)
    return false;
  switch (record.kind) {
  case 'l':
    lineWidth = record.value;
    return false;
  case 'p':
    if (record.value == -1) {
      if (printing)
        StartPage();
      return false;
    }
    configuredLength = record.value;
    if (record.value == 0)
      currentLength = 0;
    return false;
  case 'b':
    // A page break on the way drops the remaining blank lines.
    if (printing)
      for (int32_t i = 0; i < record.value; ++i)
        if (Newline())
          break;
    return false;
  default: // 't' keeps the tab width, which the listing does not use: tabs are copied as they stand
    return IsSourceKind(record.kind);
  }
}

bool CodeColumn::Add(std::string_view itemText) {
  if (room_ - static_cast<int32_t>(text_.size()) < kBufferSlack) {
    if (room_ + kBufferGrowth > kBufferLimit)
      return false;
    room_ += kBufferGrowth;
  }
  size_t before = text_.size();
  text_.append(itemText);
  if (!itemText.empty() && itemText.back() != ' ')
    text_ += ' ';
  // Single bytes pack into groups of two.
  if (text_.size() - before == 3 && text_.size() % 5 == 3)
    text_.pop_back();
  if (static_cast<int32_t>(text_.size()) > room_)
    text_.resize(static_cast<size_t>(room_));
  return true;
}

void FormatListingGroup(const ListingRecord &head, ListingPager &pager, CodeColumn &column) {
  const TargetLayer &t = Target();
  column.Clear();
  bool hasCode = false;
  int32_t location = -1;
  bool absolute = false;
  for (const ListingRecord *r = &head; r && (r == &head || r->kind == 'c'); r = r->next) {
    if (!r->code)
      continue;
    FormattedCodeItem f = t.formatCodeItem ? t.formatCodeItem(*r->code) : FormatItemBytes(*r->code);
    if (!hasCode) {
      hasCode = true;
      location = f.address;
      absolute = f.absolute;
    }
    if (!column.Add(f.text))
      break;
  }
  const std::string &code = column.Text();

  std::string line(kPrefix, ' ');
  PutNumber(line, 0, head.value);
  PutNumber(line, 5,
            !head.line              ? 0
            : head.line->sourceLine ? head.line->sourceLine
                                    : head.line->position.line);
  line[10] = OriginMark(head.kind);
  if (hasCode && location != -1) {
    if (absolute)
      line[12] = 'a';
    PutLocation(line, 13, location);
  }
  line.replace(kCodeColumn, std::min<size_t>(code.size(), kCodeWidth), code, 0, kCodeWidth);
  if (Expanded(head.kind))
    line[31] = '+';
  if (head.line && head.line->text)
    line.append(head.line->text, static_cast<size_t>(head.line->length));
  size_t width = static_cast<size_t>(kPrefix + std::max<int32_t>(pager.lineWidth, 0));
  if (line.size() > width)
    line.resize(width);
  pager.Write(line);
  pager.Newline();

  int32_t step = 1;
  for (size_t at = kCodeWidth; at < code.size(); at += kCodeWidth, ++step) {
    std::string more(kContinuation, ' ');
    if (hasCode && location >= 0)
      PutLocation(more, 13, location + 4 * step);
    more.replace(kCodeColumn, std::min<size_t>(code.size() - at, kCodeWidth), code, at, kCodeWidth);
    pager.Write(more);
    pager.Newline();
  }
}

void WriteListingFile(const char *inputPath) {
  if (ErrorFlag() || !ListingFileWanted())
    return;
  std::string dir, base, ext;
  FILE_SplitPath(inputPath ? inputPath : "", dir, base, ext);
  // A listing that cannot be opened has been reported by the file layer; the pass runs and its writes are
  // dropped.
  KFILE_OpenListing((base + ".LST").c_str());
  ListingFile file;
  ListingPager pager(file.pending);
  // The debug-listing pass applied every record without printing: the listing starts with the line width
  // and the page lengths that pass left, so the first page already has the file's last LLEN and PLEN.
  for (const ListingRecord *r = FirstListingRecord(); r; r = r->next)
    if (r->kind != 'c')
      pager.Apply(*r, false);
  CodeColumn column;
  pager.StartPage();
  for (const ListingRecord *r = FirstListingRecord(); r; r = r->next) {
    if (r->kind == 'c')
      continue;
    if (pager.Apply(*r, true))
      FormatListingGroup(*r, pager, column);
    if (file.pending.size() >= kFlushSize)
      file.Flush();
  }
  file.Flush();
  KFILE_CloseListing();
}
